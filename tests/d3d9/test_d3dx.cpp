// D3DX texture helpers through an installed decoder: defaults, conversions, mip generation,
// block formats, cube and volume files, surface loads and cube fills.
#include <cmath>

#include "d3d_fixture.h"
#include "test_env.h"

namespace {

// A tiny in-memory "file": kind, format, width, height, depth, levels, faces, then the levels
// tightly packed face by face. The decoder hands the pixels out without copying.
struct FakeFile {
  std::vector<uint8_t> bytes;
};
// Seven 32-bit fields leave no padding, so the header takes exactly 28 bytes and can be moved with
// memcpy in both directions. MakeFile writes it and Decode reads it; a new field has to be handled
// in both.
struct Header {
  uint32_t type, format, w, h, d, levels, faces;
};
// Size of one tightly packed level. Block formats round each side up to whole 4x4 blocks: a 6x4
// DXT1 level is 2 * 1 blocks of 8 bytes, so 16 bytes per slice. Formats not named here count as 4
// bytes per texel.
UINT BytesOf(D3DFORMAT f, UINT w, UINT h, UINT d) {
  if (f == D3DFMT_DXT1) return ((w + 3) / 4) * ((h + 3) / 4) * 8 * d;
  if (f == D3DFMT_DXT5 || f == D3DFMT_DXT3) return ((w + 3) / 4) * ((h + 3) / 4) * 16 * d;
  UINT bpp = f == D3DFMT_R5G6B5 ? 2 : f == D3DFMT_R8G8B8 ? 3 : f == D3DFMT_A32B32G32R32F ? 16 : 4;
  return w * h * d * bpp;
}
// Bytes from one row to the next, where a row of a block format is a row of blocks: a DXT5 level 6
// texels wide has a pitch of 2 * 16 = 32. Keep the format cases in step with BytesOf, since Decode
// uses both for the same level.
UINT PitchOf(D3DFORMAT f, UINT w) {
  if (f == D3DFMT_DXT1) return ((w + 3) / 4) * 8;
  if (f == D3DFMT_DXT5 || f == D3DFMT_DXT3) return ((w + 3) / 4) * 16;
  UINT bpp = f == D3DFMT_R5G6B5 ? 2 : f == D3DFMT_R8G8B8 ? 3 : f == D3DFMT_A32B32G32R32F ? 16 : 4;
  return w * bpp;
}

// Writes the header and then the data entries in the order given, with no check that they match
// it. The entries must run through all levels of face 0, then all levels of face 1 and so on,
// because Decode walks them that way.
std::vector<uint8_t> MakeFile(D3DRESOURCETYPE type, D3DFORMAT f, UINT w, UINT h, UINT d, UINT levels, UINT faces,
                              const std::vector<std::vector<uint8_t>>& data) {
  Header hd = {(uint32_t)type, (uint32_t)f, w, h, d, levels, faces};
  std::vector<uint8_t> out(sizeof(hd));
  memcpy(out.data(), &hd, sizeof(hd));
  for (auto& v : data) out.insert(out.end(), v.begin(), v.end());
  return out;
}

// Turns a MakeFile buffer into a DecodedImage, or returns false and leaves out untouched. The
// levels point into data, so the input buffer must stay alive and unchanged for as long as the
// image is used.
bool Decode(const void* data, UINT size, const char*, d3dx::DecodedImage* out) {
  if (size < sizeof(Header)) return false;
  Header h;
  memcpy(&h, data, sizeof(h));
  // The cap of 16 levels keeps the shifts below in range and, with at most 6 faces, the level
  // array at 96 entries or fewer. Depth is not tested here because a zero depth is raised to 1 in
  // the loop.
  if (!h.w || !h.h || !h.levels || (h.faces != 1 && h.faces != 6) || h.levels > 16) return false;
  auto* lv = new d3dx::DecodedLevel[h.levels * h.faces];
  size_t off = sizeof(Header);
  for (UINT f = 0; f < h.faces; ++f)
    for (UINT l = 0; l < h.levels; ++l) {
      // Each side halves per level and stops at 1, so a 6x4 image goes 6x4, 3x2, 1x1.
      UINT w = std::max(1u, h.w >> l), hh = std::max(1u, h.h >> l), d = std::max(1u, h.d >> l);
      UINT n = BytesOf((D3DFORMAT)h.format, w, hh, d);
      // The level must lie wholly inside the input before a pointer to it is stored. On failure
      // the array is freed here, since out has not received it yet and its release function will
      // not run.
      if (off + n > size) {
        delete[] lv;
        return false;
      }
      UINT pitch = PitchOf((D3DFORMAT)h.format, w);
      UINT rows = (h.format == D3DFMT_DXT1 || h.format == D3DFMT_DXT5) ? (hh + 3) / 4 : hh;
      // Levels of one face are adjacent: with 3 levels, level 1 of face 2 is entry 2 * 3 + 1 = 7.
      lv[f * h.levels + l] = {(const uint8_t*)data + off, w, hh, d, pitch, pitch * rows, n};
      off += n;
    }
  out->format = (D3DFORMAT)h.format;
  out->type = (D3DRESOURCETYPE)h.type;
  out->fileFormat = D3DXIFF_DDS;
  out->width = h.w, out->height = h.h, out->depth = h.d;
  out->levelCount = h.levels;
  out->faceCount = h.faces;
  out->levels = lv;
  out->owner = nullptr;
  // Frees only the level array. The pixels belong to whoever passed in the file buffer.
  out->release = [](d3dx::DecodedImage* im) { delete[] im->levels; };
  return true;
}

// Builds n texels of the same colour. The value is copied in host byte order, so on a
// little-endian machine the bytes are blue, green, red, alpha, as A8R8G8B8 is laid out in memory.
std::vector<uint8_t> Argb(UINT n, uint32_t c) {
  std::vector<uint8_t> v(n * 4);
  for (UINT i = 0; i < n; ++i) memcpy(&v[i * 4], &c, 4);
  return v;
}

// Reads one texel of a format with 4 bytes per texel; the x * 4 step would be wrong for others. A
// failed lock returns 0xDEADBEEF, a value no test here expects, so the comparison fails instead of
// reading through an unset pointer.
uint32_t Texel(IDirect3DTexture9* t, UINT level, UINT x, UINT y) {
  D3DLOCKED_RECT lr;
  if (t->LockRect(level, &lr, nullptr, D3DLOCK_READONLY) != D3D_OK) return 0xDEADBEEF;
  uint32_t v;
  memcpy(&v, (uint8_t*)lr.pBits + y * lr.Pitch + x * 4, 4);
  t->UnlockRect(level);
  return v;
}

}  // namespace

class D3DX : public d3dfix::Device {
 protected:
  void SetUp() override {
    d3dfix::Device::SetUp();
    // The decoder is set for the whole program and not per device, which is why TearDown has to
    // take it out again.
    d3dx::SetImageDecoder(Decode);
  }
  void TearDown() override {
    // Runs after tests that have already removed the decoder too; setting null twice is fine.
    d3dx::SetImageDecoder(nullptr);
    d3dfix::Device::TearDown();
  }
};

TEST_F(D3DX, CreateTextureDefaultsAndFromMemoryWithMips) {
  IDirect3DTexture9* t = nullptr;
  // Only the height is given, and the default width is expected to follow it. A level count of
  // D3DX_DEFAULT asks for the full chain: 64, 32, 16, 8, 4, 2, 1, which makes 7.
  ASSERT_EQ(D3DXCreateTexture(dev, D3DX_DEFAULT, 64, D3DX_DEFAULT, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
  D3DSURFACE_DESC d;
  t->GetLevelDesc(0, &d);
  EXPECT_EQ(d.Width, 64u);
  EXPECT_EQ(t->GetLevelCount(), 7u);
  t->Release();

  // A 6x4 file: D3DX_DEFAULT rounds to 8x4 and builds the whole chain; the full-size variant keeps 6x4.
  std::vector<uint8_t> px = Argb(24, 0xFF204080);
  // The file carries a single level, so any further level in the texture must have been generated.
  auto file = MakeFile(D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, 6, 4, 1, 1, 1, {px});
  D3DXIMAGE_INFO info{};
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(dev, file.data(), (UINT)file.size(), D3DX_DEFAULT, D3DX_DEFAULT,
                                                D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                D3DX_DEFAULT, 0, &info, nullptr, &t),
            D3D_OK);
  // The info describes the file, so it reports 6 although the texture below is 8 wide.
  EXPECT_EQ(info.Width, 6u);
  EXPECT_EQ(info.Format, D3DFMT_A8R8G8B8);
  t->GetLevelDesc(0, &d);
  EXPECT_EQ(d.Width, 8u);
  EXPECT_EQ(d.Height, 4u);
  // 8x4, 4x2, 2x1 and 1x1.
  EXPECT_EQ(t->GetLevelCount(), 4u);
  // Column 7 does not exist in the 6-wide source, so this texel can only come from scaling.
  EXPECT_EQ(Texel(t, 0, 7, 3), 0xFF204080u);
  EXPECT_EQ(Texel(t, 3, 0, 0), 0xFF204080u);  // generated levels of a flat image stay flat
  t->Release();
  // Exactly one level is requested here, so no chain is built.
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(dev, file.data(), (UINT)file.size(), D3DX_DEFAULT_NONPOW2, 0, 1, 0,
                                                D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                                nullptr, &t),
            D3D_OK);
  t->GetLevelDesc(0, &d);
  EXPECT_EQ(d.Width, 6u);
  EXPECT_EQ(t->GetLevelCount(), 1u);
  t->Release();
  // Data the decoder refuses, and no decoder at all.
  const uint8_t junk[4] = {1, 2, 3, 4};
  EXPECT_EQ(D3DXCreateTextureFromFileInMemory(dev, junk, 4, &t), D3DXERR_INVALIDDATA);
  // t still held the address of the texture released above, so this shows that a failing call
  // clears the output pointer.
  EXPECT_EQ(t, nullptr);
  d3dx::SetImageDecoder(nullptr);
  // The file is the valid one from above, which leaves the absent decoder as the only cause of the
  // failure.
  EXPECT_EQ(D3DXCreateTextureFromFileInMemory(dev, file.data(), (UINT)file.size(), &t), D3DXERR_INVALIDDATA);
}

TEST_F(D3DX, ConvertsFormatsAndBlockImages) {
  // R5G6B5 pure red converts to A8R8G8B8 exactly.
  std::vector<uint8_t> red(4 * 2);
  // Low byte first, each texel is 0xF800: the five red bits set, green and blue zero.
  for (int i = 0; i < 4; ++i) red[i * 2] = 0x00, red[i * 2 + 1] = 0xF8;
  auto file = MakeFile(D3DRTYPE_TEXTURE, D3DFMT_R5G6B5, 2, 2, 1, 1, 1, {red});
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(dev, file.data(), (UINT)file.size(), 0, 0, 1, 0, D3DFMT_A8R8G8B8,
                                                D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, nullptr, nullptr, &t),
            D3D_OK);
  // Red 31 of 31 becomes 255. The source has no alpha channel, so alpha is filled with 0xFF.
  EXPECT_EQ(Texel(t, 0, 1, 1), 0xFFFF0000u);
  t->Release();
  // One DXT1 block of colour 0 = pure green (0x07E0), all indices 0: kept as DXT1 when the size is
  // unchanged, decoded when another format is asked for.
  std::vector<uint8_t> block = {0xE0, 0x07, 0x00, 0x00, 0, 0, 0, 0};
  file = MakeFile(D3DRTYPE_TEXTURE, D3DFMT_DXT1, 4, 4, 1, 1, 1, {block});
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(dev, file.data(), (UINT)file.size(), 0, 0, 1, 0, D3DFMT_UNKNOWN,
                                                D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &t),
            D3D_OK);
  D3DSURFACE_DESC d;
  t->GetLevelDesc(0, &d);
  EXPECT_EQ(d.Format, D3DFMT_DXT1);
  // Drawn, the block shows green.
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetTexture(0, t);
  // Takes the first colour argument alone, which is the texture by default, so the white vertex
  // colour plays no part.
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.f, 0);
  Rect(0, 0, 64, 64, 0xFFFFFFFF);
  auto px = ReadBack();
  EXPECT_EQ(At(px, 20, 20), 0x00FF00u);
  // The device holds a reference to a bound texture; unbinding first lets the Release below drop
  // the last one.
  dev->SetTexture(0, nullptr);
  t->Release();
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(dev, file.data(), (UINT)file.size(), 0, 0, 1, 0, D3DFMT_A8R8G8B8,
                                                D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &t),
            D3D_OK);
  // Index 0 selects colour 0, whose six green bits are all set and expand to 255. The block has no
  // transparent texels, so alpha is 0xFF.
  EXPECT_EQ(Texel(t, 0, 3, 3), 0xFF00FF00u);
  t->Release();
  // A colour key turns matching texels transparent black.
  std::vector<uint8_t> two = Argb(2, 0xFFFF00FF);
  uint32_t other = 0xFF123456;
  // Texel 1 starts at byte 4; texel 0 keeps the key colour.
  memcpy(&two[4], &other, 4);
  file = MakeFile(D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, 2, 1, 1, 1, 1, {two});
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(dev, file.data(), (UINT)file.size(), 0, 0, 1, 0, D3DFMT_A8R8G8B8,
                                                D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0xFFFF00FF, nullptr,
                                                nullptr, &t),
            D3D_OK);
  // The key 0xFFFF00FF equals the whole texel, alpha included, and all four channels become zero.
  EXPECT_EQ(Texel(t, 0, 0, 0), 0u);
  EXPECT_EQ(Texel(t, 0, 1, 0), 0xFF123456u);
  t->Release();
}

TEST_F(D3DX, CubeAndVolumeFilesAndFills) {
  std::vector<std::vector<uint8_t>> faces;
  const uint32_t colours[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
  // Each face is 2x2 texels of its own colour, so swapped or repeated faces would show up in the
  // loop below.
  for (uint32_t c : colours) faces.push_back(Argb(4, c));
  auto cubeFile = MakeFile(D3DRTYPE_CUBETEXTURE, D3DFMT_A8R8G8B8, 2, 2, 1, 1, 6, faces);
  IDirect3DCubeTexture9* cube = nullptr;
  ASSERT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(dev, cubeFile.data(), (UINT)cubeFile.size(), 0, 1, 0, D3DFMT_UNKNOWN,
                                                    D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &cube),
            D3D_OK);
  for (int f = 0; f < 6; ++f) {
    D3DLOCKED_RECT lr;
    ASSERT_EQ(cube->LockRect((D3DCUBEMAP_FACES)f, 0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    // The file's face order has to match the D3DCUBEMAP_FACES values 0 to 5: +X, -X, +Y, -Y, +Z,
    // -Z.
    EXPECT_EQ(*(uint32_t*)lr.pBits, colours[f]);
    cube->UnlockRect((D3DCUBEMAP_FACES)f, 0);
  }
  cube->Release();
  // A 2D file is no cube.
  auto flat = MakeFile(D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, 2, 2, 1, 1, 1, {Argb(4, 0xFFFFFFFF)});
  // The file itself is well formed and Decode accepts it; the refusal comes from the cube loader.
  EXPECT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(dev, flat.data(), (UINT)flat.size(), 0, 1, 0, D3DFMT_UNKNOWN,
                                                    D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &cube),
            D3DXERR_INVALIDDATA);
  // A 2x2x2 volume.
  std::vector<uint8_t> vol = Argb(8, 0xFF000000);
  uint32_t back = 0xFF0000FF;
  // Each slice has 2 * 2 = 4 texels, so texel 4, at byte 16, is the first one of the second slice.
  memcpy(&vol[4 * 4], &back, 4);
  auto volFile = MakeFile(D3DRTYPE_VOLUMETEXTURE, D3DFMT_A8R8G8B8, 2, 2, 2, 1, 1, {vol});
  IDirect3DVolumeTexture9* v = nullptr;
  ASSERT_EQ(D3DXCreateVolumeTextureFromFileInMemoryEx(dev, volFile.data(), (UINT)volFile.size(), 0, 0, 0, 1, 0,
                                                      D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                      nullptr, nullptr, &v),
            D3D_OK);
  D3DLOCKED_BOX lb;
  ASSERT_EQ(v->LockBox(0, &lb, nullptr, D3DLOCK_READONLY), D3D_OK);
  // The second slice is reached through SlicePitch, which need not equal the packed 16 bytes of
  // the file.
  EXPECT_EQ(*(uint32_t*)((uint8_t*)lb.pBits + lb.SlicePitch), 0xFF0000FFu);
  EXPECT_EQ(*(uint32_t*)lb.pBits, 0xFF000000u);
  v->UnlockBox(0);
  v->Release();
  // The normalising cube fill: +X face centre points along +x.
  ASSERT_EQ(D3DXCreateCubeTexture(dev, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube), D3D_OK);
  auto fill = [](D3DXVECTOR4* out, const D3DXVECTOR3* dir, const D3DXVECTOR3*, LPVOID) {
    // The direction need not have unit length, so it is normalised first. Each component then
    // moves from -1..1 to 0..1: 0 lands on 0.5, about 128 in the stored byte, which is why the
    // checks below compare with 128 to find the sign.
    float l = std::sqrt(dir->x * dir->x + dir->y * dir->y + dir->z * dir->z);
    *out = {dir->x / l * 0.5f + 0.5f, dir->y / l * 0.5f + 0.5f, dir->z / l * 0.5f + 0.5f, 1.f};
  };
  ASSERT_EQ(D3DXFillCubeTexture(cube, fill, nullptr), D3D_OK);
  D3DLOCKED_RECT lr;
  cube->LockRect(D3DCUBEMAP_FACE_POSITIVE_X, 0, &lr, nullptr, D3DLOCK_READONLY);
  // On a face 4 texels wide the centre of texel 1 is at 2 * 1.5 / 4 - 1 = -0.25. The direction is
  // therefore about (1, 0.25, 0.25) with length 1.06, which gives bytes of roughly 248, 158 and
  // 158.
  uint32_t c = *(uint32_t*)((uint8_t*)lr.pBits + 1 * lr.Pitch + 1 * 4);  // texel (1, 1): just up-left of centre
  cube->UnlockRect(D3DCUBEMAP_FACE_POSITIVE_X, 0);
  EXPECT_GT((c >> 16) & 255, 200u);          // x strongly positive
  EXPECT_GT((c >> 8) & 255, 128u);           // up (v above centre means +y)
  EXPECT_GT(c & 255, 128u);                  // u left of centre on +X means +z
  cube->Release();
}

TEST_F(D3DX, LoadSurfaceFromMemoryConvertsAndScales) {
  IDirect3DTexture9* t = nullptr;
  // The target is twice the source size on both axes, so with point filtering each source texel
  // fills a 2x2 block.
  ASSERT_EQ(D3DXCreateTexture(dev, 4, 4, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &t), D3D_OK);
  IDirect3DSurface9* s = nullptr;
  t->GetSurfaceLevel(0, &s);
  const uint32_t src[4] = {0xFFFFFFFF, 0x80FF0000, 0x00000000, 0xFF00FF00};  // 2x2 A8R8G8B8
  RECT sr = {0, 0, 2, 2};
  // The pitch of 8 is two texels of 4 bytes. The null target rectangle means the whole surface.
  ASSERT_EQ(D3DXLoadSurfaceFromMemory(s, nullptr, nullptr, src, D3DFMT_A8R8G8B8, 8, nullptr, &sr, D3DX_FILTER_POINT, 0), D3D_OK);
  D3DLOCKED_RECT lr;
  t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY);
  // Reads a 16-bit texel through lr, so it is valid only between this LockRect and the UnlockRect
  // below.
  auto at = [&](int x, int y) { return *(uint16_t*)((uint8_t*)lr.pBits + y * lr.Pitch + x * 2); };
  EXPECT_EQ(at(0, 0), 0xFFFF);
  EXPECT_EQ(at(3, 0), 0x8F00);  // alpha 0x80 -> 8, red 15
  EXPECT_EQ(at(0, 3), 0x0000);
  EXPECT_EQ(at(3, 3), 0xF0F0);
  t->UnlockRect(0);
  // A source rectangle outside the pitch is refused.
  EXPECT_EQ(D3DXLoadSurfaceFromMemory(s, nullptr, nullptr, src, D3DFMT_A8R8G8B8, 4, nullptr, &sr, D3DX_FILTER_POINT, 0),
            D3DERR_INVALIDCALL);
  // The surface is a reference of its own and has to be released besides the texture.
  s->Release();
  t->Release();
}

TEST_F(D3DX, FileVariantsReadThePathAndReportMissingFiles) {
  const std::string path = testenv::Dir() + "/flat.img";
  auto file = MakeFile(D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, 4, 4, 1, 1, 1, {Argb(16, 0xFF336699)});
  // Binary mode keeps the pixel bytes from being translated on platforms that do so for text
  // files.
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(file.data(), 1, file.size(), f);
  // Closing flushes the data, so the loader below sees the complete file.
  fclose(f);
  IDirect3DTexture9* t = nullptr;
  D3DXIMAGE_INFO info{};
  ASSERT_EQ(D3DXCreateTextureFromFileExA(dev, path.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                         D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr, &t),
            D3D_OK);
  EXPECT_EQ(info.Width, 4u);
  // 4x4, 2x2 and 1x1.
  EXPECT_EQ(t->GetLevelCount(), 3u);
  EXPECT_EQ(Texel(t, 0, 3, 3), 0xFF336699u);
  t->Release();
  // Reading the info needs no device and creates no texture, yet goes through the same file
  // contents.
  ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(file.data(), (UINT)file.size(), &info), D3D_OK);
  EXPECT_EQ(info.ResourceType, D3DRTYPE_TEXTURE);
  IDirect3DVolumeTexture9* v = nullptr;
  // A path that cannot be opened gives D3DERR_NOTFOUND, distinct from the D3DXERR_INVALIDDATA used
  // for contents that do not decode.
  EXPECT_EQ(D3DXCreateVolumeTextureFromFileExA(dev, (path + ".missing").c_str(), 0, 0, 0, 1, 0, D3DFMT_UNKNOWN,
                                               D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &v),
            D3DERR_NOTFOUND);
  EXPECT_EQ(v, nullptr);
  // A truncated file: the decoder's level sizes do not fit, and it refuses.
  EXPECT_EQ(D3DXCreateTextureFromFileInMemory(dev, file.data(), (UINT)file.size() - 4, &t), D3DXERR_INVALIDDATA);
}
