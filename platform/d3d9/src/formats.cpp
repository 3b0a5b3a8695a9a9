// The pixel formats the stand-in holds, how their locked bytes read in GL, and conversions
// between them for D3DX.
#include <cmath>

#include "internal.h"

namespace d3d {
namespace {

// Describes each supported Direct3D pixel format as a row of a constant table and does the
// CPU-side arithmetic on such pixels. A caller looks its row up once with Format and passes the
// pointer to Pitch, RowsOf and LevelBytes to size the locked layout. Conversion between
// uncompressed formats goes through four floats: ReadPixel unpacks the source and WritePixel packs
// the result, with CanConvert telling beforehand whether both know the format. DXT data takes a
// separate path, where DecodeDxt expands whole blocks straight to 8-bit pixels. Nothing here keeps
// mutable state, so calls can come in any order.
#define SW_RGBA {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}
// Forces alpha to one for formats without it. X1R5G5B5 and X4R4G4B4 sit in GL storage that does
// have alpha, so without this their unused bits would be sampled as transparency.
#define SW_RGB1 {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}
// Fields follow FormatInfo's order; the four flags are compressed, depth, stencil, isFloat.
// Compressed rows carry 0 for glFormat and glType because their blocks have no per-pixel layout.
// D24X8 uses the same GL storage as D24S8 but reports no stencil. The swizzle supplies what GL
// storage lacks, such as luminance copied to three channels or a missing blue read as one.
const FormatInfo kFormats[] = {
    {D3DFMT_R8G8B8, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, 3, false, false, false, false, SW_RGB1},
    {D3DFMT_A8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, false, false, false, false, SW_RGBA},
    {D3DFMT_X8R8G8B8, GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, 4, false, false, false, false, SW_RGB1},
    {D3DFMT_R5G6B5, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, false, false, false, false, SW_RGB1},
    {D3DFMT_X1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, false, false, false, false, SW_RGB1},
    {D3DFMT_A1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, false, false, false, false, SW_RGBA},
    {D3DFMT_A4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, false, false, false, false, SW_RGBA},
    {D3DFMT_X4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, false, false, false, false, SW_RGB1},
    {D3DFMT_A8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false, false, false, false, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}},
    {D3DFMT_A2B10G10R10, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4, false, false, false, false, SW_RGBA},
    {D3DFMT_A8B8G8R8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false, false, false, false, SW_RGBA},
    {D3DFMT_X8B8G8R8, GL_RGB8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false, false, false, false, SW_RGB1},
    {D3DFMT_G16R16, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 4, false, false, false, false, {GL_RED, GL_GREEN, GL_ONE, GL_ONE}},
    {D3DFMT_A2R10G10B10, GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, 4, false, false, false, false, SW_RGBA},
    {D3DFMT_A16B16G16R16, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 8, false, false, false, false, SW_RGBA},
    {D3DFMT_L8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false, false, false, false, {GL_RED, GL_RED, GL_RED, GL_ONE}},
    {D3DFMT_A8L8, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, false, false, false, false, {GL_RED, GL_RED, GL_RED, GL_GREEN}},
    {D3DFMT_L16, GL_R16, GL_RED, GL_UNSIGNED_SHORT, 2, false, false, false, false, {GL_RED, GL_RED, GL_RED, GL_ONE}},
    {D3DFMT_V8U8, GL_RG8_SNORM, GL_RG, GL_BYTE, 2, false, false, false, false, {GL_RED, GL_GREEN, GL_ONE, GL_ONE}},
    {D3DFMT_Q8W8V8U8, GL_RGBA8_SNORM, GL_RGBA, GL_BYTE, 4, false, false, false, false, SW_RGBA},
    {D3DFMT_V16U16, GL_RG16_SNORM, GL_RG, GL_SHORT, 4, false, false, false, false, {GL_RED, GL_GREEN, GL_ONE, GL_ONE}},
    {D3DFMT_DXT1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 8, true, false, false, false, SW_RGBA},
    {D3DFMT_DXT2, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 16, true, false, false, false, SW_RGBA},
    {D3DFMT_DXT3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 16, true, false, false, false, SW_RGBA},
    {D3DFMT_DXT4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 16, true, false, false, false, SW_RGBA},
    {D3DFMT_DXT5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 16, true, false, false, false, SW_RGBA},
    {D3DFMT_D16_LOCKABLE, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, false, true, false, false, SW_RGBA},
    {D3DFMT_D16, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, false, true, false, false, SW_RGBA},
    {D3DFMT_D32, GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4, false, true, false, false, SW_RGBA},
    {D3DFMT_D24S8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, false, true, true, false, SW_RGBA},
    {D3DFMT_D24X8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, false, true, false, false, SW_RGBA},
    {D3DFMT_D32F_LOCKABLE, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4, false, true, false, true, SW_RGBA},
    {D3DFMT_R16F, GL_R16F, GL_RED, GL_HALF_FLOAT, 2, false, false, false, true, {GL_RED, GL_ONE, GL_ONE, GL_ONE}},
    {D3DFMT_G16R16F, GL_RG16F, GL_RG, GL_HALF_FLOAT, 4, false, false, false, true, {GL_RED, GL_GREEN, GL_ONE, GL_ONE}},
    {D3DFMT_A16B16G16R16F, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, false, false, false, true, SW_RGBA},
    {D3DFMT_R32F, GL_R32F, GL_RED, GL_FLOAT, 4, false, false, false, true, {GL_RED, GL_ONE, GL_ONE, GL_ONE}},
    {D3DFMT_G32R32F, GL_RG32F, GL_RG, GL_FLOAT, 8, false, false, false, true, {GL_RED, GL_GREEN, GL_ONE, GL_ONE}},
    {D3DFMT_A32B32G32R32F, GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, false, false, false, true, SW_RGBA},
};

// Splits a half into 1 sign, 5 exponent and 10 mantissa bits. Normal values get the implied bit
// 0x400 back, and the 25 is the bias 15 plus the 10 mantissa bits: 0x3C00 has exponent 15, giving
// 1024 * 2^-10 = 1.
float HalfToFloat(uint16_t h) {
  uint32_t sign = (h >> 15) & 1, exp = (h >> 10) & 0x1F, man = h & 0x3FF;
  float v;
  // Zero and subnormals have no implied bit and share one fixed scale, so 0x0001 is 2^-24.
  if (exp == 0) v = std::ldexp((float)man, -24);
  else if (exp == 31) v = man ? NAN : INFINITY;
  else v = std::ldexp((float)(man | 0x400), (int)exp - 25);
  // The sign is applied last so that negative zero and negative infinity survive.
  return sign ? -v : v;
}
// Rebiases the exponent from 127 to 15 and shortens the mantissa from 23 to 10 bits. The special
// cases are tested from the top of the range downwards, and their order matters.
uint16_t FloatToHalf(float f) {
  uint32_t x;
  memcpy(&x, &f, 4);
  uint32_t sign = (x >> 16) & 0x8000;
  int exp = (int)((x >> 23) & 0xFF) - 127 + 15;
  uint32_t man = x & 0x7FFFFF;
  // Has to precede the overflow test, which would turn a NaN into infinity. A NaN keeps its sign
  // but not its payload.
  if (((x >> 23) & 0xFF) == 0xFF) return (uint16_t)(sign | 0x7C00 | (man ? 0x200 : 0));
  // 65536 and above have no finite half: 2^16 gives exponent 31, which becomes infinity.
  if (exp >= 31) return (uint16_t)(sign | 0x7C00);
  if (exp <= 0) {
    // Below 2^-25 even rounding up cannot reach the smallest subnormal, so just the signed zero is
    // left.
    if (exp < -10) return (uint16_t)sign;
    man |= 0x800000;
    // The implied bit is now explicit and the shift runs from 14 to 24. For 2^-15 the exponent is
    // 0, and 0x800000 >> 14 gives 0x200, which is 0x200 * 2^-24.
    uint32_t shift = (uint32_t)(14 - exp);
    uint32_t h = man >> shift;
    // Rounds on the highest bit shifted out. A carry into 0x400 is correct as it stands, since
    // that pattern is the smallest normal half.
    if ((man >> (shift - 1)) & 1) h++;
    return (uint16_t)(sign | h);
  }
  uint32_t h = sign | ((uint32_t)exp << 10) | (man >> 13);
  // A carry out of the mantissa runs into the exponent, as it should: 65520 packs to 0x7BFF and
  // rounds to 0x7C00, infinity.
  if (man & 0x1000) h++;  // round half up
  return (uint16_t)h;
}
float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
// Clamping keeps an out-of-range channel from spilling into its neighbours' bits when fields are
// packed together. Rounds to nearest: Q(0.5, 255) is 128.
uint32_t Q(float v, uint32_t max) { return (uint32_t)std::lround(Clamp01(v) * (float)max); }

}  // namespace

// The result points into the static table, so it stays valid and is not to be freed. The size
// helpers below dereference it unchecked, so callers test for null first.
const FormatInfo* Format(D3DFORMAT f) {
  for (const auto& i : kFormats)
    if (i.format == f) return &i;
  return nullptr;
}

// Bytes in one tightly packed row, with no alignment padding. A compressed row is a row of blocks,
// and a partial block counts whole: width 5 in DXT1 is 2 blocks, 16 bytes.
UINT Pitch(const FormatInfo* f, UINT width) {
  if (f->compressed) return ((width + 3) / 4) * (UINT)f->bytes;
  return width * (UINT)f->bytes;
}
UINT RowsOf(const FormatInfo* f, UINT height) { return f->compressed ? (height + 3) / 4 : height; }
// Depth is 1 for flat images. An 8x8 DXT5 level has a pitch of 32 and 2 block rows, so 64 bytes.
UINT LevelBytes(const FormatInfo* f, UINT w, UINT h, UINT d) { return Pitch(f, w) * RowsOf(f, h) * d; }
// Length of the full chain down to 1x1x1, set by the largest dimension: 256x64x1 gives 9, and 5
// gives 3 (5, 2, 1). A size of zero still counts one level.
UINT MipCount(UINT w, UINT h, UINT d) {
  UINT m = w > h ? w : h;
  if (d > m) m = d;
  UINT n = 1;
  while (m > 1) m >>= 1, ++n;
  return n;
}

// Must list the same formats as the switches in ReadPixel and WritePixel, which report no error
// for others. Signed, depth and DXT formats are in the table above but are not convertible here.
bool CanConvert(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_R8G8B8: case D3DFMT_A8R8G8B8: case D3DFMT_X8R8G8B8: case D3DFMT_R5G6B5: case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: case D3DFMT_A4R4G4B4: case D3DFMT_X4R4G4B4: case D3DFMT_A8: case D3DFMT_L8:
    case D3DFMT_A8L8: case D3DFMT_A8B8G8R8: case D3DFMT_X8B8G8R8: case D3DFMT_G16R16: case D3DFMT_A16B16G16R16:
    case D3DFMT_A2R10G10B10: case D3DFMT_A2B10G10R10: case D3DFMT_L16: case D3DFMT_R16F: case D3DFMT_G16R16F:
    case D3DFMT_A16B16G16R16F: case D3DFMT_R32F: case D3DFMT_G32R32F: case D3DFMT_A32B32G32R32F:
      return true;
    default:
      return false;
  }
}

void ReadPixel(D3DFORMAT f, const uint8_t* s, float c[4]) {
  // These helpers index by element, not by byte, and copy with memcpy because a pixel address need
  // not be aligned for its type.
  auto u16 = [&](int i) { uint16_t v; memcpy(&v, s + 2 * i, 2); return v; };
  auto u32 = [&]() { uint32_t v; memcpy(&v, s, 4); return v; };
  auto f32 = [&](int i) { float v; memcpy(&v, s + 4 * i, 4); return v; };
  // Channels a format lacks keep these defaults unless its case overrides them; an unhandled
  // format reads as opaque black.
  c[0] = c[1] = c[2] = 0;
  c[3] = 1;
  switch (f) {
    case D3DFMT_R8G8B8: c[0] = s[2] / 255.f, c[1] = s[1] / 255.f, c[2] = s[0] / 255.f; break;
    // Alpha formats set just alpha and fall into their X twin for the colour. The little-endian
    // DWORD puts blue in the first byte.
    case D3DFMT_A8R8G8B8: c[3] = s[3] / 255.f; [[fallthrough]];
    case D3DFMT_X8R8G8B8: c[0] = s[2] / 255.f, c[1] = s[1] / 255.f, c[2] = s[0] / 255.f; break;
    case D3DFMT_A8B8G8R8: c[3] = s[3] / 255.f; [[fallthrough]];
    case D3DFMT_X8B8G8R8: c[0] = s[0] / 255.f, c[1] = s[1] / 255.f, c[2] = s[2] / 255.f; break;
    case D3DFMT_R5G6B5: { uint16_t v = u16(0); c[0] = (v >> 11) / 31.f, c[1] = ((v >> 5) & 63) / 63.f, c[2] = (v & 31) / 31.f; break; }
    case D3DFMT_A1R5G5B5: c[3] = (u16(0) >> 15) ? 1.f : 0.f; [[fallthrough]];
    case D3DFMT_X1R5G5B5: { uint16_t v = u16(0); c[0] = ((v >> 10) & 31) / 31.f, c[1] = ((v >> 5) & 31) / 31.f, c[2] = (v & 31) / 31.f; break; }
    case D3DFMT_A4R4G4B4: c[3] = (u16(0) >> 12) / 15.f; [[fallthrough]];
    case D3DFMT_X4R4G4B4: { uint16_t v = u16(0); c[0] = ((v >> 8) & 15) / 15.f, c[1] = ((v >> 4) & 15) / 15.f, c[2] = (v & 15) / 15.f; break; }
    case D3DFMT_A8: c[3] = s[0] / 255.f; break;
    case D3DFMT_L8: c[0] = c[1] = c[2] = s[0] / 255.f; break;
    case D3DFMT_A8L8: c[0] = c[1] = c[2] = s[0] / 255.f, c[3] = s[1] / 255.f; break;
    case D3DFMT_L16: c[0] = c[1] = c[2] = u16(0) / 65535.f; break;
    // The absent blue reads as one, matching this format's swizzle in the table; the one- and
    // two-channel float formats below do likewise.
    case D3DFMT_G16R16: c[0] = u16(0) / 65535.f, c[1] = u16(1) / 65535.f, c[2] = 1; break;
    case D3DFMT_A16B16G16R16: for (int i = 0; i < 4; ++i) c[i] = u16(i) / 65535.f; break;
    case D3DFMT_A2R10G10B10: { uint32_t v = u32(); c[2] = (v & 1023) / 1023.f, c[1] = ((v >> 10) & 1023) / 1023.f, c[0] = ((v >> 20) & 1023) / 1023.f, c[3] = (v >> 30) / 3.f; break; }
    case D3DFMT_A2B10G10R10: { uint32_t v = u32(); c[0] = (v & 1023) / 1023.f, c[1] = ((v >> 10) & 1023) / 1023.f, c[2] = ((v >> 20) & 1023) / 1023.f, c[3] = (v >> 30) / 3.f; break; }
    // Float formats are passed on unclamped, so values may lie outside 0..1.
    case D3DFMT_R16F: c[0] = HalfToFloat(u16(0)), c[1] = c[2] = 1; break;
    case D3DFMT_G16R16F: c[0] = HalfToFloat(u16(0)), c[1] = HalfToFloat(u16(1)), c[2] = 1; break;
    case D3DFMT_A16B16G16R16F: for (int i = 0; i < 4; ++i) c[i] = HalfToFloat(u16(i)); break;
    case D3DFMT_R32F: c[0] = f32(0), c[1] = c[2] = 1; break;
    case D3DFMT_G32R32F: c[0] = f32(0), c[1] = f32(1), c[2] = 1; break;
    case D3DFMT_A32B32G32R32F: for (int i = 0; i < 4; ++i) c[i] = f32(i); break;
    default: break;
  }
}

// Packs with the same bit layouts ReadPixel uses. Integer formats are clamped and rounded by Q,
// while float formats keep their range. An unhandled format leaves the destination untouched.
void WritePixel(D3DFORMAT f, uint8_t* d, const float c[4]) {
  auto p16 = [&](int i, uint32_t v) { uint16_t x = (uint16_t)v; memcpy(d + 2 * i, &x, 2); };
  auto p32 = [&](uint32_t v) { memcpy(d, &v, 4); };
  auto pf = [&](int i, float v) { memcpy(d + 4 * i, &v, 4); };
  switch (f) {
    case D3DFMT_R8G8B8: d[2] = (uint8_t)Q(c[0], 255), d[1] = (uint8_t)Q(c[1], 255), d[0] = (uint8_t)Q(c[2], 255); break;
    case D3DFMT_A8R8G8B8: case D3DFMT_X8R8G8B8:
      d[2] = (uint8_t)Q(c[0], 255), d[1] = (uint8_t)Q(c[1], 255), d[0] = (uint8_t)Q(c[2], 255);
      // The unused byte is filled with ones, so the pixel is also opaque if its bytes are
      // reinterpreted with alpha.
      d[3] = f == D3DFMT_A8R8G8B8 ? (uint8_t)Q(c[3], 255) : 0xFF;
      break;
    case D3DFMT_A8B8G8R8: case D3DFMT_X8B8G8R8:
      d[0] = (uint8_t)Q(c[0], 255), d[1] = (uint8_t)Q(c[1], 255), d[2] = (uint8_t)Q(c[2], 255);
      d[3] = f == D3DFMT_A8B8G8R8 ? (uint8_t)Q(c[3], 255) : 0xFF;
      break;
    case D3DFMT_R5G6B5: p16(0, (Q(c[0], 31) << 11) | (Q(c[1], 63) << 5) | Q(c[2], 31)); break;
    case D3DFMT_A1R5G5B5: case D3DFMT_X1R5G5B5:
      // One-bit alpha is a threshold at one half. Opaque red becomes 0x8000 | 31 << 10 = 0xFC00.
      p16(0, ((f == D3DFMT_X1R5G5B5 || c[3] >= 0.5f) ? 0x8000u : 0u) | (Q(c[0], 31) << 10) | (Q(c[1], 31) << 5) | Q(c[2], 31));
      break;
    case D3DFMT_A4R4G4B4: case D3DFMT_X4R4G4B4:
      p16(0, ((f == D3DFMT_X4R4G4B4 ? 15u : Q(c[3], 15)) << 12) | (Q(c[0], 15) << 8) | (Q(c[1], 15) << 4) | Q(c[2], 15));
      break;
    case D3DFMT_A8: d[0] = (uint8_t)Q(c[3], 255); break;
    // Luminance weights add up to 1, so white stays 255; pure green gives 182.
    case D3DFMT_L8: d[0] = (uint8_t)Q(0.2125f * c[0] + 0.7154f * c[1] + 0.0721f * c[2], 255); break;
    case D3DFMT_A8L8: d[0] = (uint8_t)Q(0.2125f * c[0] + 0.7154f * c[1] + 0.0721f * c[2], 255), d[1] = (uint8_t)Q(c[3], 255); break;
    case D3DFMT_L16: p16(0, Q(0.2125f * c[0] + 0.7154f * c[1] + 0.0721f * c[2], 65535)); break;
    case D3DFMT_G16R16: p16(0, Q(c[0], 65535)), p16(1, Q(c[1], 65535)); break;
    case D3DFMT_A16B16G16R16: for (int i = 0; i < 4; ++i) p16(i, Q(c[i], 65535)); break;
    case D3DFMT_A2R10G10B10: p32(Q(c[2], 1023) | (Q(c[1], 1023) << 10) | (Q(c[0], 1023) << 20) | (Q(c[3], 3) << 30)); break;
    case D3DFMT_A2B10G10R10: p32(Q(c[0], 1023) | (Q(c[1], 1023) << 10) | (Q(c[2], 1023) << 20) | (Q(c[3], 3) << 30)); break;
    case D3DFMT_R16F: p16(0, FloatToHalf(c[0])); break;
    case D3DFMT_G16R16F: p16(0, FloatToHalf(c[0])), p16(1, FloatToHalf(c[1])); break;
    case D3DFMT_A16B16G16R16F: for (int i = 0; i < 4; ++i) p16(i, FloatToHalf(c[i])); break;
    case D3DFMT_R32F: pf(0, c[0]); break;
    case D3DFMT_G32R32F: pf(0, c[0]), pf(1, c[1]); break;
    case D3DFMT_A32B32G32R32F: for (int i = 0; i < 4; ++i) pf(i, c[i]); break;
    default: break;
  }
}

namespace {
// Scales each field to 0..255 with truncation, so full intensity reaches exactly 255 and a 5-bit
// 16 becomes 131.
void Color565(uint16_t v, uint8_t out[3]) {
  out[0] = (uint8_t)(((v >> 11) & 31) * 255 / 31);
  out[1] = (uint8_t)(((v >> 5) & 63) * 255 / 63);
  out[2] = (uint8_t)((v & 31) * 255 / 31);
}
// The colour part of a block: 4x4 indices into a palette of four; `dxt1` allows the 3-colour mode.
void ColourBlock(const uint8_t* b, bool dxt1, uint8_t px[16][4]) {
  uint16_t c0 = (uint16_t)(b[0] | (b[1] << 8)), c1 = (uint16_t)(b[2] | (b[3] << 8));
  uint8_t pal[4][4];
  Color565(c0, pal[0]);
  Color565(c1, pal[1]);
  pal[0][3] = pal[1][3] = 255;
  // In DXT1 the order of the endpoints selects the mode, and equal endpoints fall to the
  // three-colour one. Other DXT formats use four colours whatever the order.
  if (!dxt1 || c0 > c1) {
    for (int i = 0; i < 3; ++i) {
      // The two extra entries lie a third of the way in from either end: channels 255 and 0 give
      // 170 and 85.
      pal[2][i] = (uint8_t)((2 * pal[0][i] + pal[1][i]) / 3);
      pal[3][i] = (uint8_t)((pal[0][i] + 2 * pal[1][i]) / 3);
    }
    pal[2][3] = pal[3][3] = 255;
  } else {
    for (int i = 0; i < 3; ++i) pal[2][i] = (uint8_t)((pal[0][i] + pal[1][i]) / 2), pal[3][i] = 0;
    pal[2][3] = 255;
    // In three-colour mode index 3 is transparent black.
    pal[3][3] = 0;
  }
  uint32_t idx = (uint32_t)b[4] | ((uint32_t)b[5] << 8) | ((uint32_t)b[6] << 16) | ((uint32_t)b[7] << 24);
  // Two bits per pixel, row by row from the lowest bits: pixel 5 uses bits 10 and 11.
  for (int i = 0; i < 16; ++i) memcpy(px[i], pal[(idx >> (2 * i)) & 3], 4);
}
}  // namespace

// Expects tightly packed blocks in src and room for width * height * 4 bytes in dst. Colours are
// written as stored, so the premultiplied ones of DXT2 and DXT4 stay premultiplied.
void DecodeDxt(D3DFORMAT f, const uint8_t* src, UINT width, UINT height, uint8_t* dst) {
  const bool dxt1 = f == D3DFMT_DXT1;
  const UINT bw = (width + 3) / 4, bh = (height + 3) / 4, bytes = dxt1 ? 8 : 16;
  for (UINT by = 0; by < bh; ++by)
    for (UINT bx = 0; bx < bw; ++bx) {
      const uint8_t* b = src + (by * bw + bx) * bytes;
      uint8_t px[16][4];
      // 16-byte blocks hold alpha first and colour second. Colour is decoded first because it also
      // writes an alpha of 255, which the branches below replace.
      ColourBlock(dxt1 ? b : b + 8, dxt1, px);
      if (f == D3DFMT_DXT3 || f == D3DFMT_DXT2) {
        for (int i = 0; i < 16; ++i) {
          // Two pixels share a byte, low half first: pixel 3 is the high half of byte 1.
          // Multiplying by 17 maps 15 to 255.
          int a = (b[i / 2] >> ((i & 1) * 4)) & 15;
          px[i][3] = (uint8_t)(a * 17);
        }
      } else if (f == D3DFMT_DXT5 || f == D3DFMT_DXT4) {
        uint8_t a[8];
        a[0] = b[0], a[1] = b[1];
        // Endpoint order picks the mode here too. A larger first endpoint gives six values in
        // between: 200 and 60 yield 180 as entry 2.
        if (a[0] > a[1])
          for (int i = 1; i < 7; ++i) a[i + 1] = (uint8_t)(((7 - i) * a[0] + i * a[1]) / 7);
        else {
          // Otherwise there are four values in between, and entries 6 and 7 are fixed at fully
          // transparent and fully opaque.
          for (int i = 1; i < 5; ++i) a[i + 1] = (uint8_t)(((5 - i) * a[0] + i * a[1]) / 5);
          a[6] = 0, a[7] = 255;
        }
        // The 16 three-bit indices fill 48 bits. Pixel 10 uses bits 30 to 32, so a 32-bit word
        // would not do.
        uint64_t bits = 0;
        for (int i = 0; i < 6; ++i) bits |= (uint64_t)b[2 + i] << (8 * i);
        for (int i = 0; i < 16; ++i) px[i][3] = a[(bits >> (3 * i)) & 7];
      }
      for (int i = 0; i < 16; ++i) {
        UINT x = bx * 4 + (UINT)(i % 4), y = by * 4 + (UINT)(i / 4);
        // Edge blocks may reach past the image: at width 6 the second block covers columns 4 to 7,
        // and 6 and 7 are dropped rather than written into the next row.
        if (x >= width || y >= height) continue;
        uint8_t* o = dst + ((size_t)y * width + x) * 4;
        o[0] = px[i][2], o[1] = px[i][1], o[2] = px[i][0], o[3] = px[i][3];  // B, G, R, A
      }
    }
}

}  // namespace d3d
