// D3DX texture helpers: creation with defaults, loading image files through the decoder the
// engine installs, format conversion between surfaces, cube and 2D fills, mip generation.
#include <cmath>
#include <fstream>
#include <iterator>

#include "internal.h"
#include "shader_blob.h"

namespace d3dx {
namespace {
// Null until SetImageDecoder runs, and Decode answers D3DXERR_INVALIDDATA while it is null. It is
// a plain pointer with no synchronisation, so install the decoder before other threads start
// loading images.
ImageDecoder gDecoder = nullptr;
}
void SetImageDecoder(ImageDecoder decoder) { gDecoder = decoder; }
ImageDecoder GetImageDecoder() { return gDecoder; }
}  // namespace d3dx

namespace {
using namespace d3d;

// Smallest power of two not below v: 300 gives 512, 256 stays 256, and 0 or 1 gives 1. The
// 0x80000000 bound ends the loop for larger v; without it the next shift would wrap p to 0 and the
// loop would not finish.
UINT NextPow2(UINT v) {
  UINT p = 1;
  while (p < v && p < 0x80000000u) p <<= 1;
  return p;
}

// Size arguments for which Load falls back to the file's own size. Load tests D3DX_DEFAULT before
// calling this, because that value rounds up to a power of two instead.
bool Defaulted(UINT v) { return v == 0 || v == D3DX_DEFAULT || v == D3DX_DEFAULT_NONPOW2 || v == D3DX_FROM_FILE; }

// D3DX fills and reads levels of every pool: where the driver cannot lock (default-pool textures)
// it goes through memory of its own, so the platform's lock rules do not apply to it.
HRESULT LockAny(TexCore* c, UINT face, UINT level, DWORD flags, void** bits, INT* pitch, INT* slice) {
  // The flag is raised just around the Lock call and lowered whether or not it succeeded, so later
  // locks made by the application meet the normal rules again. A successful lock must still be
  // paired with Unlock by the caller.
  c->internalLock = true;
  HRESULT hr = c->Lock(face, level, nullptr, nullptr, flags, bits, pitch, slice);
  c->internalLock = false;
  return hr;
}
HRESULT LockAny(Surface* s, D3DLOCKED_RECT* lr, const RECT* r, DWORD flags) {
  // The flag lives on the texture storage behind the surface, the same one the TexCore overload
  // uses, so both overloads bypass the same check.
  s->Store()->internalLock = true;
  HRESULT hr = s->LockRect(lr, r, flags);
  s->Store()->internalLock = false;
  return hr;
}

// An RGBA float image (rows top first, slices front first).
struct Image {
  // Depth starts at 1 so that 2D code can set w and h alone. px must hold w * h * d * 4 floats
  // before at() is used, since at() does no range check.
  UINT w = 0, h = 0, d = 1;
  std::vector<float> px;
  // Four floats per texel, in R, G, B, A order. The size_t cast on z makes the whole index 64-bit
  // on 64-bit builds. With w = 4 and h = 2, texel (1, 1, 1) starts at ((1 * 2 + 1) * 4 + 1) * 4 =
  // 52.
  float* at(UINT x, UINT y, UINT z) { return &px[(((size_t)z * h + y) * w + x) * 4]; }
  const float* at(UINT x, UINT y, UINT z) const { return &px[(((size_t)z * h + y) * w + x) * 4]; }
};

// The 8-bit channel values as ReadPixel gives them (v / 255), looked up instead of divided.
struct ByteLevels {
  float v[256];
  ByteLevels() {
    for (int i = 0; i < 256; ++i) v[i] = i / 255.f;
  }
};
const ByteLevels& Bytes() {
  // Built on first use; C++ makes the initialisation of a local static thread-safe, and the table
  // is read-only afterwards.
  static const ByteLevels table;
  return table;
}

// The 8-bit BGR(A) layouts every image file comes in: read channel by channel through the table,
// the same values ReadPixel computes. False for any other format.
bool ToImageBytes(D3DFORMAT f, const uint8_t* src, UINT pitch, UINT slicePitch, UINT w, UINT h, UINT d, Image* out) {
  // Only A8R8G8B8 carries alpha. The fourth byte of X8R8G8B8 is padding with no defined value, so
  // it is skipped and alpha becomes 1, as for the three-byte format.
  const bool alpha = f == D3DFMT_A8R8G8B8;
  const UINT step = f == D3DFMT_R8G8B8 ? 3 : 4;
  if (!alpha && f != D3DFMT_X8R8G8B8 && f != D3DFMT_R8G8B8) return false;
  const float* v = Bytes().v;
  // Writes straight through the pixel array in x, y, z order, so the caller must have sized
  // out->px already; ToImage does that before calling.
  float* dst = out->px.data();
  for (UINT z = 0; z < d; ++z)
    for (UINT y = 0; y < h; ++y) {
      const uint8_t* s = src + (size_t)z * slicePitch + (size_t)y * pitch;
      for (UINT x = 0; x < w; ++x, s += step, dst += 4) {
        // These formats store blue at the lowest address, so bytes 2, 1, 0 become red, green,
        // blue.
        dst[0] = v[s[2]], dst[1] = v[s[1]], dst[2] = v[s[0]];
        dst[3] = alpha ? v[s[3]] : 1.f;
      }
    }
  return true;
}

// Turns one level of pixel memory into a float Image. The byte-table path is tried first, then
// block decoding, then the general per-pixel ReadPixel path. False means an unknown format, a
// compressed volume or a format ReadPixel cannot handle; out may already be resized by then.
bool ToImage(D3DFORMAT f, const void* src, UINT pitch, UINT slicePitch, UINT w, UINT h, UINT d, Image* out) {
  const FormatInfo* fi = Format(f);
  if (!fi) return false;
  out->w = w, out->h = h, out->d = d;
  out->px.assign((size_t)w * h * d * 4, 0.f);
  if (!fi->compressed && ToImageBytes(f, (const uint8_t*)src, pitch, slicePitch, w, h, d, out)) return true;
  if (fi->compressed) {
    // The block decoder handles a single slice, so compressed volumes are refused here.
    if (d != 1) return false;
    std::vector<uint8_t> argb((size_t)w * h * 4);
    // DecodeDxt is given no pitch, so on this path pitch and slicePitch have no effect and src
    // must hold tightly packed block rows. D3DXLoadSurfaceFromMemory repacks its source for this
    // reason.
    DecodeDxt(f, (const uint8_t*)src, w, h, argb.data());
    for (size_t i = 0; i < (size_t)w * h; ++i) ReadPixel(D3DFMT_A8R8G8B8, &argb[i * 4], &out->px[i * 4]);
    return true;
  }
  if (!CanConvert(f)) return false;
  for (UINT z = 0; z < d; ++z)
    for (UINT y = 0; y < h; ++y) {
      const uint8_t* row = (const uint8_t*)src + (size_t)z * slicePitch + (size_t)y * pitch;
      for (UINT x = 0; x < w; ++x) ReadPixel(f, row + (size_t)x * fi->bytes, out->at(x, y, z));
    }
  return true;
}

// A mip step of a 2D image: each axis halved or kept (a side already 1), so every texel is the
// average of a 1 x 1, 2 x 1, 1 x 2 or 2 x 2 block with weights 1. The sums run in the general
// filter's order (rows outer, columns inner, from 0) and divide by the same weight sum, so the
// result is the same to the bit; only the weights are not worked out per source texel.
bool HalveExactly(const Image& s, Image* o) {
  if (s.d != 1 || o->d != 1) return false;
  // The factor per axis is 1, 2, or 0 when the step is neither. 8 x 1 to 4 x 1 gives fx = 2, fy =
  // 1 and a weight sum of 2; 5 to 2 gives 0, and Resample then uses its general filter.
  const UINT fx = s.w == o->w ? 1 : (s.w == 2 * o->w ? 2 : 0), fy = s.h == o->h ? 1 : (s.h == 2 * o->h ? 2 : 0);
  if (!fx || !fy) return false;
  const float wsum = (float)(fx * fy);
  for (UINT y = 0; y < o->h; ++y)
    for (UINT x = 0; x < o->w; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (UINT sy = y * fy; sy < y * fy + fy; ++sy)
        for (UINT sx = x * fx; sx < x * fx + fx; ++sx) {
          const float* p = s.at(sx, sy, 0);
          for (int c = 0; c < 4; ++c) acc[c] += p[c];
        }
      float* dst = o->at(x, y, 0);
      for (int c = 0; c < 4; ++c) dst[c] = acc[c] / wsum;
    }
  return true;
}

// Bilinear resampling (box-like for halving, since halving samples between texel pairs).
Image Resample(const Image& s, UINT w, UINT h, UINT d, bool point) {
  Image o;
  o.w = w, o.h = h, o.d = d;
  o.px.assign((size_t)w * h * d * 4, 0.f);
  // The shortcut averages, so point sampling must not take it. When it returns false it has
  // written nothing to o.
  if (!point && HalveExactly(s, &o)) return o;
  for (UINT z = 0; z < d; ++z)
    for (UINT y = 0; y < h; ++y)
      for (UINT x = 0; x < w; ++x) {
        float* dst = o.at(x, y, z);
        if (point) {
          // Integer scaling picks the source texel at or before the scaled position: going from 8
          // to 4, x = 3 reads 6; going from 2 to 4, x = 3 reads 6 / 4 = 1.
          const float* p = s.at(std::min(s.w - 1, x * s.w / w), std::min(s.h - 1, y * s.h / h), std::min(s.d - 1, z * s.d / d));
          memcpy(dst, p, 16);
          continue;
        }
        // Average of the source texels this texel covers.
        const float x0 = (float)x * s.w / w, x1 = (float)(x + 1) * s.w / w;
        const float y0 = (float)y * s.h / h, y1 = (float)(y + 1) * s.h / h;
        const float z0 = (float)z * s.d / d, z1 = (float)(z + 1) * s.d / d;
        // Each target texel covers the source span x0 to x1 on each axis, and source texels count
        // by how much of them lies inside. From 5 to 2, texel 0 covers 0 to 2.5 with weights 1, 1,
        // 0.5, and texel 1 covers 2.5 to 5 with 0.5, 1, 1.
        float acc[4] = {0, 0, 0, 0}, wsum = 0;
        for (UINT sz = (UINT)z0; sz < std::min<UINT>(s.d, (UINT)std::ceil(z1)); ++sz)
          for (UINT sy = (UINT)y0; sy < std::min<UINT>(s.h, (UINT)std::ceil(y1)); ++sy)
            for (UINT sx = (UINT)x0; sx < std::min<UINT>(s.w, (UINT)std::ceil(x1)); ++sx) {
              // Overlap of the source texel's unit interval with the covered span. From 2 to 4,
              // texel 1 covers 0.5 to 1, lies wholly in source texel 0 and gets weight 0.5; after
              // division by wsum that texel comes out unchanged, so enlarging by a whole factor
              // repeats texels instead of blending them.
              const float wx = std::min(x1, (float)sx + 1) - std::max(x0, (float)sx);
              const float wy = std::min(y1, (float)sy + 1) - std::max(y0, (float)sy);
              const float wz = std::min(z1, (float)sz + 1) - std::max(z0, (float)sz);
              const float wt = wx * wy * wz;
              // Float rounding can let a texel that merely touches the span into the loop with a
              // zero or negative weight; it must not disturb the sums.
              if (wt <= 0) continue;
              const float* p = s.at(sx, sy, sz);
              for (int c = 0; c < 4; ++c) acc[c] += p[c] * wt;
              wsum += wt;
            }
        for (int c = 0; c < 4; ++c) dst[c] = wsum > 0 ? acc[c] / wsum : 0;
      }
  return o;
}

// Clears texels that equal the key to transparent black. Key 0 means no colour key. Load and
// D3DXLoadSurfaceFromMemory call it before resampling, because averaged edge texels would no
// longer match the key.
void ApplyColorKey(Image* im, D3DCOLOR key) {
  if (!key) return;
  float k[4];
  ColorToFloats(key, k);
  for (size_t i = 0; i < im->px.size(); i += 4) {
    bool eq = true;
    // Alpha is compared as well, so for a source without alpha, read as 1, the key needs alpha 255
    // to match. The tolerance is half of one 8-bit step, which absorbs rounding without accepting
    // a neighbouring 8-bit value.
    for (int c = 0; c < 4; ++c)
      if (std::fabs(im->px[i + c] - k[c]) > 0.5f / 255.f) eq = false;
    if (eq) im->px[i] = im->px[i + 1] = im->px[i + 2] = im->px[i + 3] = 0.f;
  }
}

// Converts an Image into one level of the texture. Where the image and the level differ in size
// only the shared corner is written, and the remaining texels keep their contents; callers that
// want a full fill resample first.
HRESULT WriteImage(TexCore* c, UINT face, UINT level, const Image& im) {
  void* bits = nullptr;
  INT pitch = 0, slice = 0;
  // Checked before locking, so a refusal leaves no lock behind. There is no encoder for block
  // formats, hence compressed targets fail.
  if (c->fmt->compressed || !CanConvert(c->fmt->format)) return D3DERR_INVALIDCALL;
  HRESULT hr = LockAny(c, face, level, 0, &bits, &pitch, &slice);
  if (FAILED(hr)) return hr;
  const UINT w = c->LevelW(level), h = c->LevelH(level), d = c->LevelD(level);
  for (UINT z = 0; z < d && z < im.d; ++z)
    for (UINT y = 0; y < h && y < im.h; ++y) {
      uint8_t* row = (uint8_t*)bits + (size_t)z * slice + (size_t)y * pitch;
      for (UINT x = 0; x < w && x < im.w; ++x) WritePixel(c->fmt->format, row + (size_t)x * c->fmt->bytes, im.at(x, y, z));
    }
  return c->Unlock(face, level);
}

// Reads one level back as floats. The level is unlocked whether or not the conversion worked, and
// a failed conversion is reported as D3DERR_INVALIDCALL.
HRESULT ReadImage(TexCore* c, UINT face, UINT level, Image* im) {
  void* bits = nullptr;
  INT pitch = 0, slice = 0;
  HRESULT hr = LockAny(c, face, level, D3DLOCK_READONLY, &bits, &pitch, &slice);
  if (FAILED(hr)) return hr;
  bool ok = ToImage(c->fmt->format, bits, (UINT)pitch, (UINT)slice, c->LevelW(level), c->LevelH(level), c->LevelD(level), im);
  c->Unlock(face, level);
  return ok ? D3D_OK : D3DERR_INVALIDCALL;
}

// Fills the levels below `from` of every face by filtering down.
HRESULT FilterLevels(TexCore* c, UINT from, bool point) {
  // The new levels would have to be block encoded, which WriteImage cannot do, so compressed
  // textures are refused before anything is read.
  if (c->fmt->compressed) return D3DERR_INVALIDCALL;
  for (UINT face = 0; face < c->faces; ++face) {
    Image cur;
    HRESULT hr = ReadImage(c, face, from, &cur);
    if (FAILED(hr)) return hr;
    for (UINT l = from + 1; l < c->levels; ++l) {
      // Each level is made from the one above it, and cur keeps the float values instead of
      // reading back what WriteImage stored, so rounding to the texture format does not build up
      // down the chain.
      cur = Resample(cur, c->LevelW(l), c->LevelH(l), c->LevelD(l), point);
      hr = WriteImage(c, face, l, cur);
      if (FAILED(hr)) return hr;
    }
  }
  return D3D_OK;
}

// Owns what the decoder returned and hands it back through img.release on destruction. Pass it by
// pointer and do not copy it, since two copies would both release the same image.
struct Decoded {
  d3dx::DecodedImage img{};
  bool ok = false;
  ~Decoded() {
    if (ok && img.release) img.release(&img);
  }
};

// Runs the installed decoder and checks its output, so that Load can index levels and read pixels
// without further range checks. Missing input gives D3DERR_INVALIDCALL; a missing decoder, a
// failed decode or inconsistent output gives D3DXERR_INVALIDDATA.
HRESULT Decode(LPCVOID data, UINT size, const char* name, Decoded* out) {
  if (!data || !size) return D3DERR_INVALIDCALL;
  d3dx::ImageDecoder dec = d3dx::GetImageDecoder();
  if (!dec) return D3DXERR_INVALIDDATA;
  // Fields the decoder leaves alone then read as zero, so a decoder that sets no release callback
  // is simply not called back.
  memset(&out->img, 0, sizeof(out->img));
  if (!dec(data, size, name, &out->img)) return D3DXERR_INVALIDDATA;
  // Set before the checks below, so an image they reject is still released by the destructor.
  out->ok = true;
  const auto& im = out->img;
  const FormatInfo* f = Format(im.format);
  // One face or six are the accepted counts; Load picks the face index from this.
  if (!f || !im.width || !im.height || !im.levelCount || !im.levels || (im.faceCount != 1 && im.faceCount != 6))
    return D3DXERR_INVALIDDATA;
  // The decoder's sizes must cover each level it claims.
  for (UINT i = 0; i < im.levelCount * im.faceCount; ++i) {
    const auto& l = im.levels[i];
    // Zero height or depth must be ruled out before the size sum below, which subtracts 1 from the
    // row count and the depth.
    if (!l.pixels || !l.width || !l.height || !l.depth) return D3DXERR_INVALIDDATA;
    // Bytes from the first pixel to the end of the last row; the last row needs just its own
    // bytes, not the full pitch. A 4 x 4 A8R8G8B8 level with rowPitch 32 needs 32 * 3 + 16 = 112.
    // The 64-bit casts keep large pitches from wrapping and passing the test.
    const uint64_t need = (uint64_t)l.slicePitch * (l.depth - 1) + (uint64_t)l.rowPitch * (RowsOf(f, l.height) - 1) +
                          Pitch(f, l.width);
    if (l.rowPitch < Pitch(f, l.width) || need > l.size) return D3DXERR_INVALIDDATA;
  }
  return D3D_OK;
}

// Reports the file's own properties, not those of the texture made from it. A null info is
// allowed, and a depth of 0 is reported as 1.
void Info(const d3dx::DecodedImage& im, D3DXIMAGE_INFO* info) {
  if (!info) return;
  info->Width = im.width;
  info->Height = im.height;
  info->Depth = im.depth ? im.depth : 1;
  info->MipLevels = im.levelCount;
  info->Format = im.format;
  info->ResourceType = im.type;
  info->ImageFileFormat = im.fileFormat;
}

// Picks a format the device accepts for this resource type. An unspecified request starts from the
// file's format, then float formats fall back to wider or more common float ones, and others to
// 8-bit RGB. The final A8R8G8B8 is returned without asking the device, so an unsupported one shows
// up as a failed texture creation.
D3DFORMAT ChooseFormat(Device* dev, D3DFORMAT want, D3DFORMAT file, D3DRESOURCETYPE rt, DWORD usage) {
  D3DFORMAT f = (want == D3DFMT_UNKNOWN || want == D3DFMT_FROM_FILE || want == (D3DFORMAT)D3DX_DEFAULT) ? file : want;
  auto ok = [&](D3DFORMAT x) {
    // Only the render-target and depth-stencil bits are passed on; other usage flags do not
    // influence the choice.
    return SUCCEEDED(dev->d3d->CheckDeviceFormat(dev->creation.AdapterOrdinal, dev->creation.DeviceType, DisplayFormat(),
                                                 usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL), rt, x));
  };
  if (ok(f)) return f;
  const FormatInfo* fi = Format(f);
  // A float format that is unsupported tries 16-bit and then 32-bit channels, keeping range beyond
  // 0 to 1 where possible. If both are refused it drops through to the 8-bit result.
  if (fi && fi->isFloat) {
    if (ok(D3DFMT_A16B16G16R16F)) return D3DFMT_A16B16G16R16F;
    if (ok(D3DFMT_A32B32G32R32F)) return D3DFMT_A32B32G32R32F;
  }
  // These formats have no alpha, so the X8 variant is preferred; A8R8G8B8 also works because
  // ReadPixel and the byte table supply alpha 1 for them.
  if (f == D3DFMT_X8R8G8B8 || f == D3DFMT_R8G8B8 || f == D3DFMT_R5G6B5) return ok(D3DFMT_X8R8G8B8) ? D3DFMT_X8R8G8B8 : D3DFMT_A8R8G8B8;
  return D3DFMT_A8R8G8B8;
}

// Loads a decoded image into a texture of the given kind.
HRESULT Load(Device* dev, const d3dx::DecodedImage& im, D3DRESOURCETYPE kind, UINT W, UINT H, UINT D, UINT mips,
             DWORD usage, D3DFORMAT fmt, D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR key,
             IDirect3DBaseTexture9** out) {
  // A cube texture needs all six faces from the file; a 2D image is not spread over them.
  if (kind == D3DRTYPE_CUBETEXTURE && (im.type != D3DRTYPE_CUBETEXTURE || im.faceCount != 6)) return D3DXERR_INVALIDDATA;
  if (kind == D3DRTYPE_TEXTURE && im.type == D3DRTYPE_CUBETEXTURE) {
    // A cube file read as a 2D texture gives its first face.
  }
  const UINT fileD = im.type == D3DRTYPE_VOLUMETEXTURE ? std::max<UINT>(1, im.depth) : 1;
  // D3DX_DEFAULT rounds the file size up to a power of two, so a 300 x 200 file becomes 512 x 256
  // and is resampled. Zero, D3DX_DEFAULT_NONPOW2 and D3DX_FROM_FILE keep 300 x 200; other values
  // are taken as given.
  auto size = [&](UINT req, UINT file) {
    if (req == D3DX_DEFAULT) return NextPow2(file);
    return Defaulted(req) ? file : req;
  };
  UINT w = size(W, im.width), h = size(H, im.height), d = kind == D3DRTYPE_VOLUMETEXTURE ? size(D, fileD) : 1;
  // Cube faces are square, so the width decides and the requested height is ignored.
  if (kind == D3DRTYPE_CUBETEXTURE) h = w;
  // A level count of 0 asks the create call for the full chain down to 1 x 1, while D3DX_FROM_FILE
  // takes as many levels as the file holds.
  UINT levels = mips == D3DX_FROM_FILE ? im.levelCount : (mips == D3DX_DEFAULT || mips == 0) ? 0 : mips;
  D3DFORMAT f = ChooseFormat(dev, fmt, im.format, kind, usage);
  const FormatInfo* fi = Format(f);
  const FormatInfo* srcFi = Format(im.format);
  // Without a block encoder, images only stay compressed when copied as they are.
  const bool sameSize = w == im.width && h == im.height && d == fileD;
  // A changed size, another format or a colour key means editing pixels, which needs uncompressed
  // storage. This must happen before the texture is created, and fi must change together with f
  // because the copy below takes its row sizes from fi.
  if (fi->compressed && !(f == im.format && sameSize && !key)) f = D3DFMT_A8R8G8B8, fi = Format(f);
  IDirect3DBaseTexture9* base = nullptr;
  HRESULT hr;
  if (kind == D3DRTYPE_TEXTURE) {
    IDirect3DTexture9* t = nullptr;
    hr = dev->CreateTexture(w, h, levels, usage, f, pool, &t, nullptr);
    base = t;
  } else if (kind == D3DRTYPE_CUBETEXTURE) {
    IDirect3DCubeTexture9* t = nullptr;
    hr = dev->CreateCubeTexture(w, levels, usage, f, pool, &t, nullptr);
    base = t;
  } else {
    IDirect3DVolumeTexture9* t = nullptr;
    hr = dev->CreateVolumeTexture(w, h, d, levels, usage, f, pool, &t, nullptr);
    base = t;
  }
  if (FAILED(hr)) return hr;
  TexCore* c = CoreOf(base);
  const UINT faces = c->faces;
  // The low byte holds the filter kind and higher bits are modifiers. D3DX_DEFAULT has 0xFF there,
  // which matches neither test, so the default is averaging.
  const bool point = (filter & 0xFF) == D3DX_FILTER_POINT || (filter & 0xFF) == D3DX_FILTER_NONE;
  const bool mipPoint = (mipFilter & 0xFF) == D3DX_FILTER_POINT;
  UINT filled = 0;  // levels taken from the file
  for (UINT face = 0; face < faces && SUCCEEDED(hr); ++face) {
    // A file with a single face supplies index 0; a six-face file supplies the matching face.
    const UINT fileFace = im.faceCount == 6 ? face : 0;
    for (UINT l = 0; l < c->levels && SUCCEEDED(hr); ++l) {
      const bool fromFile = l < im.levelCount && sameSize;
      // When the size changed, or past the file's last level, nothing more is taken from the file.
      // Level 0 still goes through, resampled if needed, and FilterLevels makes the rest.
      if (!fromFile && l > 0) break;
      // Levels are stored face by face, with the full chain of one face before the next: with 5
      // levels per face, face 2 level 3 is entry 2 * 5 + 3 = 13.
      const d3dx::DecodedLevel& src = im.levels[fileFace * im.levelCount + (fromFile ? l : 0)];
      // This path does not go through floats, so it is exact and is the one way compressed data
      // reaches the texture. A colour key has to look at single pixels, which sends uncompressed
      // images down the other branch.
      if (f == im.format && sameSize && (!key || fi->compressed)) {
        // Same format and size: copy rows as they are.
        void* bits;
        INT pitch, slice;
        hr = LockAny(c, face, l, 0, &bits, &pitch, &slice);
        if (FAILED(hr)) break;
        // For compressed formats rows are rows of 4 x 4 blocks: an 8 x 8 DXT1 level is 2 rows of
        // 16 bytes. rowBytes leaves out padding, so the source and the locked memory may have
        // different pitches.
        const UINT rows = RowsOf(fi, c->LevelH(l)), rowBytes = Pitch(fi, c->LevelW(l));
        for (UINT z = 0; z < c->LevelD(l); ++z)
          for (UINT y = 0; y < rows; ++y)
            memcpy((uint8_t*)bits + (size_t)z * slice + (size_t)y * pitch,
                   (const uint8_t*)src.pixels + (size_t)z * src.slicePitch + (size_t)y * src.rowPitch, rowBytes);
        c->Unlock(face, l);
      } else {
        Image img;
        if (!ToImage(im.format, src.pixels, src.rowPitch, src.slicePitch, src.width, src.height, src.depth, &img)) {
          hr = D3DXERR_INVALIDDATA;
          break;
        }
        // Keying comes before the resize so the comparison sees the file's original colours.
        ApplyColorKey(&img, key);
        if (img.w != c->LevelW(l) || img.h != c->LevelH(l) || img.d != c->LevelD(l))
          img = Resample(img, c->LevelW(l), c->LevelH(l), c->LevelD(l), point);
        hr = WriteImage(c, face, l, img);
      }
      // The faces run through the same levels, so counting on the first is enough.
      if (face == 0) filled = l + 1;
    }
  }
  (void)srcFi;
  // Continues from the last level the file supplied. With 10 levels in the texture and 4 in the
  // file, filled is 4, level 3 is the source and levels 4 to 9 are generated.
  if (SUCCEEDED(hr) && filled < c->levels && filled > 0) hr = FilterLevels(c, filled - 1, mipPoint);
  // The texture is released on failure and out is not written, so the caller keeps the null that
  // FromMemory stored.
  if (FAILED(hr)) {
    base->Release();
    return hr;
  }
  *out = base;
  return D3D_OK;
}

// A null device or one that is not this library's Device gives null, which the callers turn into
// D3DERR_INVALIDCALL.
Device* Dev(LPDIRECT3DDEVICE9 d) { return d ? dynamic_cast<Device*>(d) : nullptr; }

// Reads the whole file in binary mode, so no newline translation touches image bytes. An empty
// file counts as a failure, and callers report it as D3DERR_NOTFOUND like a missing one.
bool ReadFile(LPCSTR path, std::vector<char>* out) {
  if (!path) return false;
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return !out->empty();
}

// Reference-counted byte block behind ID3DXBuffer. It starts with one reference, which belongs to
// whoever created it, and the pointer from GetBufferPointer is valid while the buffer lives and
// bytes is not resized.
class Buffer : public ID3DXBuffer {
 public:
  std::atomic<ULONG> refs{1};
  std::vector<uint8_t> bytes;
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Answers to IUnknown alone; any other interface id yields E_NOINTERFACE with the output
    // already set to null.
    if (riid == IID_IUnknown) {
      *out = this;
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return DropRef(this, refs); }
  LPVOID GetBufferPointer() override { return bytes.data(); }
  DWORD GetBufferSize() override { return (DWORD)bytes.size(); }
};

}  // namespace

namespace d3d {
// Copies n bytes, so the source may be freed afterwards, and p is not read when n is 0. With
// terminate a zero byte is appended and counted in GetBufferSize: 3 characters give a size of 4.
// The caller owns the one reference.
ID3DXBuffer* MakeBuffer(const void* p, size_t n, bool terminate) {
  auto* b = new Buffer;
  if (n) b->bytes.assign((const uint8_t*)p, (const uint8_t*)p + n);
  if (terminate) b->bytes.push_back(0);
  return b;
}
}  // namespace d3d

// Resolves defaulted arguments and passes them to the device. D3DX_DEFAULT levels become 0, the
// full chain, and a default or unknown format starts from A8R8G8B8 before ChooseFormat checks it
// against the device.
HRESULT D3DXCreateTexture(LPDIRECT3DDEVICE9 pDevice, UINT Width, UINT Height, UINT MipLevels, DWORD Usage,
                          D3DFORMAT Format, D3DPOOL Pool, LPDIRECT3DTEXTURE9* ppTexture) {
  Device* d = Dev(pDevice);
  if (!d || !ppTexture) return D3DERR_INVALIDCALL;
  // A size of 0 makes 1; D3DX_DEFAULT takes the other size, or 256 when both are defaulted.
  const bool dw = Width == D3DX_DEFAULT || Width == D3DX_DEFAULT_NONPOW2, dh = Height == D3DX_DEFAULT || Height == D3DX_DEFAULT_NONPOW2;
  UINT w = dw ? 256 : Width ? Width : 1, h = dh ? 256 : Height ? Height : 1;
  // At most one of these two lines applies: a defaulted width with height 128 gives 128 x 128, and
  // with both defaulted both stay 256.
  if (dw && !dh) w = h;
  if (dh && !dw) h = w;
  const UINT lv = MipLevels == D3DX_DEFAULT ? 0 : MipLevels;
  D3DFORMAT f = ChooseFormat(d, Format == (D3DFORMAT)D3DX_DEFAULT ? D3DFMT_A8R8G8B8 : Format, D3DFMT_A8R8G8B8,
                             D3DRTYPE_TEXTURE, Usage);
  return d->CreateTexture(w, h, lv, Usage, f, Pool, ppTexture, nullptr);
}

HRESULT D3DXCreateCubeTexture(LPDIRECT3DDEVICE9 pDevice, UINT Size, UINT MipLevels, DWORD Usage, D3DFORMAT Format,
                              D3DPOOL Pool, LPDIRECT3DCUBETEXTURE9* ppCubeTexture) {
  Device* d = Dev(pDevice);
  if (!d || !ppCubeTexture) return D3DERR_INVALIDCALL;
  // There is no second side to copy from, so a defaulted size is 256 and a size of 0 becomes 1.
  const UINT s = Size == D3DX_DEFAULT || Size == D3DX_DEFAULT_NONPOW2 ? 256 : Size ? Size : 1;
  const UINT lv = MipLevels == D3DX_DEFAULT ? 0 : MipLevels;
  D3DFORMAT f = ChooseFormat(d, Format == (D3DFORMAT)D3DX_DEFAULT ? D3DFMT_A8R8G8B8 : Format, D3DFMT_A8R8G8B8,
                             D3DRTYPE_CUBETEXTURE, Usage);
  return d->CreateCubeTexture(s, lv, Usage, f, Pool, ppCubeTexture, nullptr);
}

HRESULT D3DXCreateVolumeTexture(LPDIRECT3DDEVICE9 pDevice, UINT Width, UINT Height, UINT Depth, UINT MipLevels,
                                DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, LPDIRECT3DVOLUMETEXTURE9* ppVolumeTexture) {
  Device* d = Dev(pDevice);
  if (!d || !ppVolumeTexture) return D3DERR_INVALIDCALL;
  // Unlike the 2D version, each side defaults on its own: a defaulted width with height 64 gives
  // 256 x 64. A defaulted depth is a single slice.
  auto size = [](UINT v, UINT byDefault) { return v == D3DX_DEFAULT || v == D3DX_DEFAULT_NONPOW2 ? byDefault : v ? v : 1; };
  const UINT w = size(Width, 256), h = size(Height, 256), dp = size(Depth, 1);
  const UINT lv = MipLevels == D3DX_DEFAULT ? 0 : MipLevels;
  D3DFORMAT f = ChooseFormat(d, Format == (D3DFORMAT)D3DX_DEFAULT ? D3DFMT_A8R8G8B8 : Format, D3DFMT_A8R8G8B8,
                             D3DRTYPE_VOLUMETEXTURE, Usage);
  return d->CreateVolumeTexture(w, h, dp, lv, Usage, f, Pool, ppVolumeTexture, nullptr);
}

// Needs no device, but it does decode the whole image, which is released again on return. With a
// null pSrcInfo the call just tells whether the data decodes.
HRESULT D3DXGetImageInfoFromFileInMemory(LPCVOID pSrcData, UINT SrcDataSize, D3DXIMAGE_INFO* pSrcInfo) {
  Decoded dec;
  HRESULT hr = Decode(pSrcData, SrcDataSize, nullptr, &dec);
  if (FAILED(hr)) return hr;
  Info(dec.img, pSrcInfo);
  return D3D_OK;
}

// Common path of the file and memory loaders: decode, report the file's properties, then build the
// texture. dec must outlive Load, which reads pixels the decoder still owns. Info runs before
// Load, so pSrcInfo is filled even when creating the texture fails.
static HRESULT FromMemory(LPDIRECT3DDEVICE9 pDevice, LPCVOID data, UINT size, const char* name, D3DRESOURCETYPE kind,
                          UINT W, UINT H, UINT D, UINT mips, DWORD usage, D3DFORMAT fmt, D3DPOOL pool, DWORD filter,
                          DWORD mipFilter, D3DCOLOR key, D3DXIMAGE_INFO* info, IDirect3DBaseTexture9** out) {
  Device* d = Dev(pDevice);
  if (!d || !out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  Decoded dec;
  HRESULT hr = Decode(data, size, name, &dec);
  if (FAILED(hr)) return hr;
  Info(dec.img, info);
  return Load(d, dec.img, kind, W, H, D, mips, usage, fmt, pool, filter, mipFilter, key, out);
}

// The memory has no file name, so the decoder gets null for it and has to recognise the format
// from the bytes. The palette argument is ignored.
HRESULT D3DXCreateTextureFromFileInMemoryEx(LPDIRECT3DDEVICE9 pDevice, LPCVOID pSrcData, UINT SrcDataSize, UINT Width,
                                            UINT Height, UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                            DWORD Filter, DWORD MipFilter, D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo,
                                            PALETTEENTRY*, LPDIRECT3DTEXTURE9* ppTexture) {
  IDirect3DBaseTexture9* b = nullptr;
  HRESULT hr = FromMemory(pDevice, pSrcData, SrcDataSize, nullptr, D3DRTYPE_TEXTURE, Width, Height, 1, MipLevels, Usage,
                          Format, Pool, Filter, MipFilter, ColorKey, pSrcInfo, &b);
  if (ppTexture) *ppTexture = static_cast<IDirect3DTexture9*>(static_cast<Texture*>(CoreOf(b)));
  return hr;
}
// Sizes round up to powers of two, a full mip chain is made, the format follows the file and no
// colour key applies.
HRESULT D3DXCreateTextureFromFileInMemory(LPDIRECT3DDEVICE9 pDevice, LPCVOID pSrcData, UINT SrcDataSize,
                                          LPDIRECT3DTEXTURE9* ppTexture) {
  return D3DXCreateTextureFromFileInMemoryEx(pDevice, pSrcData, SrcDataSize, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                             D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                             nullptr, ppTexture);
}
HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(LPDIRECT3DDEVICE9 pDevice, LPCVOID pSrcData, UINT SrcDataSize, UINT Size,
                                                UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                                DWORD Filter, DWORD MipFilter, D3DCOLOR ColorKey,
                                                D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY*,
                                                LPDIRECT3DCUBETEXTURE9* ppCubeTexture) {
  IDirect3DBaseTexture9* b = nullptr;
  HRESULT hr = FromMemory(pDevice, pSrcData, SrcDataSize, nullptr, D3DRTYPE_CUBETEXTURE, Size, Size, 1, MipLevels,
                          Usage, Format, Pool, Filter, MipFilter, ColorKey, pSrcInfo, &b);
  // The result goes through CoreOf and the concrete class because FromMemory returns just the base
  // interface. After a failure b is null and the caller receives null.
  if (ppCubeTexture) *ppCubeTexture = b ? static_cast<IDirect3DCubeTexture9*>(static_cast<CubeTexture*>(CoreOf(b))) : nullptr;
  return hr;
}
// The one kind for which Load honours the requested depth; the 2D and cube loaders pass 1.
HRESULT D3DXCreateVolumeTextureFromFileInMemoryEx(LPDIRECT3DDEVICE9 pDevice, LPCVOID pSrcData, UINT SrcDataSize,
                                                  UINT Width, UINT Height, UINT Depth, UINT MipLevels, DWORD Usage,
                                                  D3DFORMAT Format, D3DPOOL Pool, DWORD Filter, DWORD MipFilter,
                                                  D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY*,
                                                  LPDIRECT3DVOLUMETEXTURE9* ppVolumeTexture) {
  IDirect3DBaseTexture9* b = nullptr;
  HRESULT hr = FromMemory(pDevice, pSrcData, SrcDataSize, nullptr, D3DRTYPE_VOLUMETEXTURE, Width, Height, Depth,
                          MipLevels, Usage, Format, Pool, Filter, MipFilter, ColorKey, pSrcInfo, &b);
  if (ppVolumeTexture)
    *ppVolumeTexture = b ? static_cast<IDirect3DVolumeTexture9*>(static_cast<VolumeTexture*>(CoreOf(b))) : nullptr;
  return hr;
}

HRESULT D3DXCreateTextureFromFileExA(LPDIRECT3DDEVICE9 pDevice, LPCSTR pSrcFile, UINT Width, UINT Height,
                                     UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, DWORD Filter,
                                     DWORD MipFilter, D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY*,
                                     LPDIRECT3DTEXTURE9* ppTexture) {
  std::vector<char> bytes;
  // Cleared before the file is read, so the early D3DERR_NOTFOUND return leaves a null result.
  if (ppTexture) *ppTexture = nullptr;
  if (!ReadFile(pSrcFile, &bytes)) return D3DERR_NOTFOUND;
  IDirect3DBaseTexture9* b = nullptr;
  // The path goes along as the name, which gives the decoder a hint besides the bytes themselves.
  HRESULT hr = FromMemory(pDevice, bytes.data(), (UINT)bytes.size(), pSrcFile, D3DRTYPE_TEXTURE, Width, Height, 1,
                          MipLevels, Usage, Format, Pool, Filter, MipFilter, ColorKey, pSrcInfo, &b);
  if (ppTexture) *ppTexture = b ? static_cast<IDirect3DTexture9*>(static_cast<Texture*>(CoreOf(b))) : nullptr;
  return hr;
}
HRESULT D3DXCreateTextureFromFileA(LPDIRECT3DDEVICE9 pDevice, LPCSTR pSrcFile, LPDIRECT3DTEXTURE9* ppTexture) {
  return D3DXCreateTextureFromFileExA(pDevice, pSrcFile, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                      D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, ppTexture);
}
// Size is passed as both width and height. bytes stays alive until FromMemory returns, which
// matters because decoded levels may point into it.
HRESULT D3DXCreateCubeTextureFromFileExA(LPDIRECT3DDEVICE9 pDevice, LPCSTR pSrcFile, UINT Size, UINT MipLevels,
                                         DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, DWORD Filter, DWORD MipFilter,
                                         D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY*,
                                         LPDIRECT3DCUBETEXTURE9* ppCubeTexture) {
  std::vector<char> bytes;
  if (ppCubeTexture) *ppCubeTexture = nullptr;
  if (!ReadFile(pSrcFile, &bytes)) return D3DERR_NOTFOUND;
  IDirect3DBaseTexture9* b = nullptr;
  HRESULT hr = FromMemory(pDevice, bytes.data(), (UINT)bytes.size(), pSrcFile, D3DRTYPE_CUBETEXTURE, Size, Size, 1,
                          MipLevels, Usage, Format, Pool, Filter, MipFilter, ColorKey, pSrcInfo, &b);
  if (ppCubeTexture) *ppCubeTexture = b ? static_cast<IDirect3DCubeTexture9*>(static_cast<CubeTexture*>(CoreOf(b))) : nullptr;
  return hr;
}
HRESULT D3DXCreateVolumeTextureFromFileExA(LPDIRECT3DDEVICE9 pDevice, LPCSTR pSrcFile, UINT Width, UINT Height,
                                           UINT Depth, UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                           DWORD Filter, DWORD MipFilter, D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo,
                                           PALETTEENTRY*, LPDIRECT3DVOLUMETEXTURE9* ppVolumeTexture) {
  std::vector<char> bytes;
  if (ppVolumeTexture) *ppVolumeTexture = nullptr;
  if (!ReadFile(pSrcFile, &bytes)) return D3DERR_NOTFOUND;
  IDirect3DBaseTexture9* b = nullptr;
  HRESULT hr = FromMemory(pDevice, bytes.data(), (UINT)bytes.size(), pSrcFile, D3DRTYPE_VOLUMETEXTURE, Width, Height,
                          Depth, MipLevels, Usage, Format, Pool, Filter, MipFilter, ColorKey, pSrcInfo, &b);
  if (ppVolumeTexture)
    *ppVolumeTexture = b ? static_cast<IDirect3DVolumeTexture9*>(static_cast<VolumeTexture*>(CoreOf(b))) : nullptr;
  return hr;
}

// Calls fn for each texel of every level instead of filtering level 0 down, so fn can adapt its
// detail to the texel size it receives. Values are converted to the texture format by WriteImage,
// which also rejects compressed textures.
HRESULT D3DXFillTexture(LPDIRECT3DTEXTURE9 pTexture, LPD3DXFILL2D fn, LPVOID data) {
  TexCore* c = CoreOf(pTexture);
  if (!c || !fn) return D3DERR_INVALIDCALL;
  for (UINT l = 0; l < c->levels; ++l) {
    const UINT w = c->LevelW(l), h = c->LevelH(l);
    Image im;
    im.w = w, im.h = h;
    im.px.assign((size_t)w * h * 4, 0.f);
    // Size of one texel in texture coordinates, which grows as levels shrink: 1/256 at a width of
    // 256 and 1 at the last level.
    const D3DXVECTOR2 size = {1.f / w, 1.f / h};
    for (UINT y = 0; y < h; ++y)
      for (UINT x = 0; x < w; ++x) {
        // Texel centres, not corners: at width 4 the columns sit at 0.125, 0.375, 0.625 and 0.875.
        D3DXVECTOR2 tc = {(x + 0.5f) / w, (y + 0.5f) / h};
        D3DXVECTOR4 o = {0, 0, 0, 0};
        fn(&o, &tc, &size, data);
        float* p = im.at(x, y, 0);
        p[0] = o.x, p[1] = o.y, p[2] = o.z, p[3] = o.w;
      }
    HRESULT hr = WriteImage(c, 0, l, im);
    if (FAILED(hr)) return hr;
  }
  return D3D_OK;
}

HRESULT D3DXFillCubeTexture(LPDIRECT3DCUBETEXTURE9 pCubeTexture, LPD3DXFILL3D fn, LPVOID data) {
  TexCore* c = CoreOf(pCubeTexture);
  if (!c || !fn || c->type != D3DRTYPE_CUBETEXTURE) return D3DERR_INVALIDCALL;
  for (UINT face = 0; face < 6; ++face)
    for (UINT l = 0; l < c->levels; ++l) {
      const UINT n = c->LevelW(l);
      Image im;
      im.w = im.h = n;
      im.px.assign((size_t)n * n * 4, 0.f);
      // A face spans -1 to 1, so a texel is 2 / n wide.
      const D3DXVECTOR3 size(2.f / n, 2.f / n, 2.f / n);
      for (UINT y = 0; y < n; ++y)
        for (UINT x = 0; x < n; ++x) {
          // Texel centre on the face in [-1, 1], then the direction the face's texel looks along.
          const float s = 2.f * (x + 0.5f) / n - 1.f, t = 2.f * (y + 0.5f) / n - 1.f;
          D3DXVECTOR3 dir;
          // Faces run in the Direct3D order +X, -X, +Y, -Y, +Z, -Z. The vector is not normalised;
          // its main axis is exactly 1 or -1. On face 0 with n = 2, the top left texel has s = t =
          // -0.5 and gives (1, 0.5, 0.5).
          switch (face) {
            case 0: dir = D3DXVECTOR3(1, -t, -s); break;
            case 1: dir = D3DXVECTOR3(-1, -t, s); break;
            case 2: dir = D3DXVECTOR3(s, 1, t); break;
            case 3: dir = D3DXVECTOR3(s, -1, -t); break;
            case 4: dir = D3DXVECTOR3(s, -t, 1); break;
            default: dir = D3DXVECTOR3(-s, -t, -1); break;
          }
          D3DXVECTOR4 o = {0, 0, 0, 0};
          fn(&o, &dir, &size, data);
          float* p = im.at(x, y, 0);
          p[0] = o.x, p[1] = o.y, p[2] = o.z, p[3] = o.w;
        }
      HRESULT hr = WriteImage(c, face, l, im);
      if (FAILED(hr)) return hr;
    }
  return D3D_OK;
}

HRESULT D3DXFilterTexture(LPDIRECT3DBASETEXTURE9 pBaseTexture, const PALETTEENTRY*, UINT SrcLevel, DWORD Filter) {
  TexCore* c = CoreOf(pBaseTexture);
  if (!c) return D3DERR_INVALIDCALL;
  const UINT from = SrcLevel == D3DX_DEFAULT ? 0 : SrcLevel;
  // The source level has to exist, since FilterLevels locks it without checking.
  if (from >= c->levels) return D3DERR_INVALIDCALL;
  // One level is visible to the application but the GL texture holds more, so the hidden ones
  // cannot be locked and written here; the storage generates them itself. The level check above
  // leaves 0 as the only possible source.
  if (c->levels == 1 && c->glLevels > 1) {
    c->GenerateMips();
    return D3D_OK;
  }
  return FilterLevels(c, from, (Filter & 0xFF) == D3DX_FILTER_POINT);
}

// Converts a rectangle of caller memory to the destination format, resizing where the rectangles
// differ. pSrcRect is required because nothing else gives the source size; a null pDestRect means
// the whole surface. All argument checks come before the lock, so a rejected call leaves the
// surface untouched.
HRESULT D3DXLoadSurfaceFromMemory(LPDIRECT3DSURFACE9 pDestSurface, const PALETTEENTRY*, const RECT* pDestRect,
                                  LPCVOID pSrcMemory, D3DFORMAT SrcFormat, UINT SrcPitch, const PALETTEENTRY*,
                                  const RECT* pSrcRect, DWORD Filter, D3DCOLOR ColorKey) {
  auto* s = pDestSurface ? dynamic_cast<Surface*>(pDestSurface) : nullptr;
  if (!s || !pSrcMemory || !pSrcRect) return D3DERR_INVALIDCALL;
  const FormatInfo* sf = Format(SrcFormat);
  // Empty or inverted rectangles are refused before the differences below are cast to unsigned,
  // where a negative size would turn into a huge one.
  if (!sf || pSrcRect->left < 0 || pSrcRect->top < 0 || pSrcRect->right <= pSrcRect->left ||
      pSrcRect->bottom <= pSrcRect->top)
    return D3DERR_INVALIDCALL;
  const UINT sw = (UINT)(pSrcRect->right - pSrcRect->left), sh = (UINT)(pSrcRect->bottom - pSrcRect->top);
  if (SrcPitch < Pitch(sf, sw)) return D3DERR_INVALIDCALL;
  TexCore* c = s->Store();
  if (c->fmt->compressed || !CanConvert(c->fmt->format)) return D3DERR_INVALIDCALL;  // no block encoder here
  const uint8_t* src = (const uint8_t*)pSrcMemory;
  if (sf->compressed) {
    // Blocks cover 4 x 4 pixels and cannot be entered midway, so the corner must lie on a multiple
    // of 4. Left 4 and top 8 then means one block across and two block rows down.
    if ((pSrcRect->left & 3) || (pSrcRect->top & 3)) return D3DERR_INVALIDCALL;
    src += (size_t)(pSrcRect->top / 4) * SrcPitch + (size_t)(pSrcRect->left / 4) * sf->bytes;
  } else {
    src += (size_t)pSrcRect->top * SrcPitch + (size_t)pSrcRect->left * sf->bytes;
  }
  Image img;
  if (sf->compressed) {
    // Decode block rows with the given pitch.
    std::vector<uint8_t> packed((size_t)Pitch(sf, sw) * RowsOf(sf, sh));
    // Copies the block rows together without padding, because ToImage cannot honour a pitch for
    // compressed data.
    for (UINT y = 0; y < RowsOf(sf, sh); ++y) memcpy(&packed[(size_t)y * Pitch(sf, sw)], src + (size_t)y * SrcPitch, Pitch(sf, sw));
    if (!ToImage(SrcFormat, packed.data(), Pitch(sf, sw), 0, sw, sh, 1, &img)) return D3DERR_INVALIDCALL;
  } else if (!ToImage(SrcFormat, src, SrcPitch, 0, sw, sh, 1, &img)) {
    return D3DERR_INVALIDCALL;
  }
  ApplyColorKey(&img, ColorKey);
  RECT dr = pDestRect ? *pDestRect : RECT{0, 0, (LONG)s->Width(), (LONG)s->Height()};
  if (dr.left < 0 || dr.top < 0 || dr.right > (LONG)s->Width() || dr.bottom > (LONG)s->Height() || dr.left >= dr.right ||
      dr.top >= dr.bottom)
    return D3DERR_INVALIDCALL;
  const UINT dw = (UINT)(dr.right - dr.left), dh = (UINT)(dr.bottom - dr.top);
  // Equal sizes skip the filter, so texels are converted without resampling. D3DX_FILTER_NONE is
  // treated as point sampling here.
  if (dw != sw || dh != sh) img = Resample(img, dw, dh, 1, (Filter & 0xFF) == D3DX_FILTER_POINT || (Filter & 0xFF) == D3DX_FILTER_NONE);
  D3DLOCKED_RECT lr;
  HRESULT hr = LockAny(s, &lr, &dr, 0);
  if (FAILED(hr)) return hr;
  // The lock was taken on the destination rectangle, so pBits already points at its top left
  // corner and the loops start from 0.
  for (UINT y = 0; y < dh; ++y)
    for (UINT x = 0; x < dw; ++x)
      WritePixel(c->fmt->format, (uint8_t*)lr.pBits + (size_t)y * lr.Pitch + (size_t)x * c->fmt->bytes, img.at(x, y, 0));
  return s->UnlockRect();
}

// Locks the source read-only and lets D3DXLoadSurfaceFromMemory do the conversion, so the same
// limits apply, including no compressed destination.
HRESULT D3DXLoadSurfaceFromSurface(LPDIRECT3DSURFACE9 pDestSurface, const PALETTEENTRY* pDestPalette,
                                   const RECT* pDestRect, LPDIRECT3DSURFACE9 pSrcSurface, const PALETTEENTRY* pSrcPalette,
                                   const RECT* pSrcRect, DWORD Filter, D3DCOLOR ColorKey) {
  auto* s = pSrcSurface ? dynamic_cast<Surface*>(pSrcSurface) : nullptr;
  if (!s || !pDestSurface) return D3DERR_INVALIDCALL;
  D3DLOCKED_RECT lr;
  // The whole surface is locked, not the source rectangle, because D3DXLoadSurfaceFromMemory adds
  // the rectangle's offset itself; locking the rectangle would apply it twice.
  HRESULT hr = LockAny(s, &lr, nullptr, D3DLOCK_READONLY);
  if (FAILED(hr)) return hr;
  RECT sr = pSrcRect ? *pSrcRect : RECT{0, 0, (LONG)s->Width(), (LONG)s->Height()};
  hr = D3DXLoadSurfaceFromMemory(pDestSurface, pDestPalette, pDestRect, lr.pBits, s->Fmt(), (UINT)lr.Pitch, pSrcPalette,
                                 &sr, Filter, ColorKey);
  // The source must stay locked until the copy is done, and it is unlocked on failure too; the
  // returned code is that of the copy.
  s->UnlockRect();
  return hr;
}

HRESULT D3DXCreateBuffer(DWORD NumBytes, LPD3DXBUFFER* ppBuffer) {
  if (!ppBuffer) return D3DERR_INVALIDCALL;
  auto* b = new Buffer;
  // The contents start as zeros, and the caller owns the single reference.
  b->bytes.assign(NumBytes, 0);
  *ppBuffer = b;
  return D3D_OK;
}
