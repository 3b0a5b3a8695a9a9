// The texture table (ids, records, loading through the engine's decoders, refills) and the
// vertex-declaration cache.
#include <cstdio>
#include <cstring>

#include "bmp_fixture.h"
#include "dxrdev_fixture.h"

using namespace dxtest;

namespace {

// Each test gets a fresh fixture with an opened device, so its texture table starts empty and ids
// can be predicted from 1. If Open fails, the assertion in SetUp keeps the test body from running.
class TextureTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_TRUE(Open());
  }
  // Makes the cheapest possible table entry, one opaque white pixel, for tests that look at the id
  // and not at the contents.
  int White() {
    static const uint32_t px = 0xFFFFFFFF;
    return MakeTexture(1, 1, &px);
  }
};

TEST_F(TextureTest, IdsStartAtOneAndTheLastFreedIsReusedFirst) {
  int ids[6];
  for (int i = 0; i < 6; ++i) ids[i] = White();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(ids[i], i + 1);
  // Freed ids behave like a stack. Releasing 5 and then 2 leaves 2 on top, so the next three
  // textures get 2, 5 and, with the stack empty, the new index 7.
  dev->ReleaseTexture(5);
  dev->ReleaseTexture(2);
  EXPECT_EQ(dev->textures.Get(2), nullptr);
  EXPECT_EQ(White(), 2) << "last freed, first reused";
  EXPECT_EQ(White(), 5);
  EXPECT_EQ(White(), 7) << "then new indices again";
  // Releasing twice or releasing 0 changes nothing.
  dev->ReleaseTexture(7);
  // If the second release put 7 on the free list again, the next two textures would both get id 7
  // and share one record. Getting 7 and then 8 shows that it went on once.
  dev->ReleaseTexture(7);
  dev->ReleaseTexture(0);
  EXPECT_EQ(White(), 7);
  EXPECT_EQ(White(), 8);
  // Render targets share the ids.
  dev->ReleaseTexture(3);
  EXPECT_EQ(dev->CreateRenderTarget(8, 8, VKRT_TEXTURE2D, 0, 0), 3);
  // Entry 0 stays empty for good, which lets 0 mean failure or no texture in the calls that return
  // or take an id.
  EXPECT_EQ(dev->textures.entries.items[0], nullptr);
}

TEST_F(TextureTest, LoadTextureDecodesFilesFromMemoryAndFromDisk) {
  const uint32_t px[8] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF102030,
                          0xFF405060, 0xFF708090, 0xFFA0B0C0, 0xFFFFFFFF};
  std::vector<uint8_t> bmp = MakeBMP(4, 2, px);
  // With data passed in memory, the size argument must give its length; the name does not have to
  // exist on disk.
  int id = dev->LoadTexture("pic.bmp", (int)bmp.size(), VKTEX_2D, bmp.data());
  ASSERT_GT(id, 0);
  DXTexture* r = dev->textures.Get(id);
  EXPECT_EQ(r->width, 4);
  EXPECT_EQ(r->height, 2);
  EXPECT_EQ(r->surfaces.count, 0) << "loaded textures have no bindable surfaces";
  IDirect3DTexture9* t = static_cast<IDirect3DTexture9*>(r->texture);
  EXPECT_EQ(t->GetLevelCount(), 1u);
  // The pixels as decoded, top row first.
  D3DLOCKED_RECT lr;
  ASSERT_TRUE(SUCCEEDED(t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY)));
  D3DSURFACE_DESC d;
  t->GetLevelDesc(0, &d);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      // Rows are stepped by Pitch, which can be larger than the width times the pixel size. The
      // decoder may choose a 24-bit or a 32-bit format, so the step is 3 or 4 bytes; both hold
      // blue, green, red in that order.
      const uint8_t* p = (const uint8_t*)lr.pBits + y * lr.Pitch + x * (d.Format == D3DFMT_R8G8B8 ? 3 : 4);
      // Alpha is forced to FF because a 24-bit format has none. The bytes 30 20 10 thus become
      // 0xFF102030, the fourth source pixel.
      uint32_t got = 0xFF000000u | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
      EXPECT_EQ(got, px[y * 4 + x]) << x << "," << y;
    }
  t->UnlockRect(0);

  // With the mip flag the whole chain exists.
  int mipped = dev->LoadTexture("pic.bmp", (int)bmp.size(), VKTEX_2D | VKTEX_MIPMAP, bmp.data());
  ASSERT_GT(mipped, 0);
  // Halving 4x2 down to one pixel gives 4x2, 2x1 and 1x1, hence three levels.
  EXPECT_EQ(static_cast<IDirect3DTexture9*>(dev->textures.Get(mipped)->texture)->GetLevelCount(), 3u);

  // From a path with flag 0x1000.
  std::string path = testenv::Dir() + "/disk.bmp";
  // Binary mode keeps the C library from rewriting bytes that look like newlines. The file is
  // closed before loading so that the buffered bytes are on disk.
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(bmp.data(), 1, bmp.size(), f);
  fclose(f);
  // Here the name is a real path, so the size is 0 and the data pointer is null.
  int fromDisk = dev->LoadTexture(path.c_str(), 0, VKTEX_2D | VKTEX_FILE, nullptr);
  ASSERT_GT(fromDisk, 0);
  EXPECT_EQ(dev->textures.Get(fromDisk)->width, 4);
}

TEST_F(TextureTest, LoadFailuresAreLoggedByKind) {
  const char junk[] = "not an image at all";
  struct Case {
    uint32_t flags;
    const char* line;
  };
  const Case cases[] = {
      {VKTEX_2D, "D3D 建立2D材質失敗 junk.bmp"},
      {VKTEX_CUBE, "D3D 建立Cube材質失敗 junk.bmp"},
      {VKTEX_VOLUME, "D3D 建立Volume材質失敗 junk.bmp"},
  };
  for (const Case& c : cases) {
    // The log is emptied before each case so that a line left by an earlier load cannot satisfy
    // the check.
    Lines().clear();
    // With a kind flag, a failed decode gives id 0 and one error line whose wording depends on the
    // kind.
    EXPECT_EQ(dev->LoadTexture("junk.bmp", (int)sizeof junk, c.flags, junk), 0);
    EXPECT_TRUE(Logged(c.line, VKLOG_ERROR)) << c.line;
  }
  // Without a kind flag an id without a texture comes back; it binds nothing.
  int empty = dev->LoadTexture("junk.bmp", (int)sizeof junk, 0, junk);
  ASSERT_GT(empty, 0);
  EXPECT_EQ(dev->textures.Get(empty)->texture, nullptr);
  dev->SetTexture(empty, 0);
  // The pointer starts at a value that is neither null nor a real texture, so a null afterwards
  // proves that GetTexture wrote it. It is never dereferenced.
  IDirect3DBaseTexture9* bound = reinterpret_cast<IDirect3DBaseTexture9*>(1);
  dev->device->GetTexture(0, &bound);
  EXPECT_EQ(bound, nullptr);
}

// One descriptor is reused and changed step by step, so the later blocks inherit every field they
// do not set, such as the format and the managed pool.
TEST_F(TextureTest, CreateTextureFillsLevelZeroAndConvertsOtherFormats) {
  // R8G8B8 source pixels into an A8R8G8B8 texture go through the conversion path.
  VKIMAGEDESC d{};
  d.size = 52;
  d.width = 2;
  d.height = 1;
  d.bytesPerPixel = 4;
  const uint32_t same[2] = {0x80112233, 0xFF445566};
  d.pixels = same;
  d.flags = VKRT_TEXTURE2D;
  d.mipLevels = 1;
  d.format = D3DFMT_A8R8G8B8;
  d.pool = D3DPOOL_MANAGED;
  int id = dev->CreateTexture(d);
  ASSERT_GT(id, 0);
  IDirect3DTexture9* t = static_cast<IDirect3DTexture9*>(dev->textures.Get(id)->texture);
  D3DLOCKED_RECT lr;
  ASSERT_TRUE(SUCCEEDED(t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY)));
  // Source and texture have the same format here, so the pixel arrives unchanged, including its
  // partial alpha of 0x80.
  EXPECT_EQ(((const uint32_t*)lr.pBits)[0], 0x80112233u);
  EXPECT_EQ(((const uint32_t*)lr.pBits)[1], 0xFF445566u);
  t->UnlockRect(0);

  const uint8_t rgb[6] = {0x33, 0x22, 0x11, 0x66, 0x55, 0x44};  // B, G, R per pixel
  dev->UpdateTexture(id, rgb, 3, 0, 0, 0);                       // 0: R8G8B8 for 3 bytes
  ASSERT_TRUE(SUCCEEDED(t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY)));
  // The bytes 33 22 11 are blue, green, red and read back as 0x112233. Alpha is masked out because
  // the three-byte source carries none.
  EXPECT_EQ(((const uint32_t*)lr.pBits)[0] & 0xFFFFFF, 0x112233u);
  EXPECT_EQ(((const uint32_t*)lr.pBits)[1] & 0xFFFFFF, 0x445566u);
  t->UnlockRect(0);
  IDirect3DBaseTexture9* bound = nullptr;
  dev->device->GetTexture(0, &bound);
  EXPECT_EQ(bound, t) << "UpdateTexture binds the texture to stage 0";
  // GetTexture adds a reference to what it returns, and this gives it back.
  if (bound) bound->Release();

  // A mip chain is generated when asked for.
  d.width = 8;
  d.height = 8;
  const std::vector<uint32_t> grey(64, 0xFF808080);
  d.pixels = grey.data();
  d.flags = VKRT_TEXTURE2D | VKTEX_MIPMAP;
  // Zero levels together with the mip flag asks for the full chain: 8, 4, 2 and 1 pixels wide,
  // four levels.
  d.mipLevels = 0;
  int mipped = dev->CreateTexture(d);
  ASSERT_GT(mipped, 0);
  EXPECT_EQ(static_cast<IDirect3DTexture9*>(dev->textures.Get(mipped)->texture)->GetLevelCount(), 4u);

  // Failures name the sizes (render-target usage cannot live in the managed pool).
  Lines().clear();
  d.width = 3;
  d.height = 5;
  // No pixels are needed, since creation itself must fail: the pool is still D3DPOOL_MANAGED from
  // above and the usage set next does not go with it.
  d.pixels = nullptr;
  d.usage = D3DUSAGE_RENDERTARGET;
  EXPECT_EQ(dev->CreateTexture(d), 0);
  EXPECT_TRUE(Logged("D3D 建立2D材質失敗 3 5", VKLOG_ERROR));
  d.flags = VKRT_CUBE;
  EXPECT_EQ(dev->CreateTexture(d), 0);
  EXPECT_TRUE(Logged("D3D 建立Cube材質失敗 3", VKLOG_ERROR));
  d.flags = VKRT_VOLUME;
  // Depth matters to the volume case alone, whose message lists width, height and depth.
  d.depth = 2;
  EXPECT_EQ(dev->CreateTexture(d), 0);
  EXPECT_TRUE(Logged("D3D 建立Volume材質失敗 3 5 2", VKLOG_ERROR));
}

TEST_F(TextureTest, NormalCubeHoldsNormalisedDirections) {
  int id = dev->CreateNormalCube(8);
  ASSERT_GT(id, 0);
  DXTexture* r = dev->textures.Get(id);
  ASSERT_NE(r->texture, nullptr);
  EXPECT_EQ(r->texture->GetType(), D3DRTYPE_CUBETEXTURE);
  EXPECT_EQ(r->width, 8);
  IDirect3DCubeTexture9* cube = static_cast<IDirect3DCubeTexture9*>(r->texture);
  // The chain is complete: 8, 4, 2 and 1.
  EXPECT_EQ(cube->GetLevelCount(), 4u);
  D3DLOCKED_RECT lr;
  ASSERT_TRUE(SUCCEEDED(cube->LockRect(D3DCUBEMAP_FACE_POSITIVE_X, 0, &lr, nullptr, D3DLOCK_READONLY)));
  // The centre of +X points along +x: red full, green and blue at the middle, alpha set.
  uint16_t c = *(const uint16_t*)((const uint8_t*)lr.pBits + 4 * lr.Pitch + 4 * 2);
  cube->UnlockRect(D3DCUBEMAP_FACE_POSITIVE_X, 0);
  // The texel is 16 bits wide: alpha in bit 15, then five bits each of red, green and blue. Column
  // 4 of 8 has its centre at 0.125, slightly off the middle, so the direction is about (0.98,
  // 0.12, 0.12) with signs depending on the face. With zero mapped to half range, red is near 31
  // and the others lie between about 13 and 18, hence the tolerances.
  EXPECT_EQ(c >> 15, 1);
  EXPECT_GE((c >> 10) & 31, 29);
  EXPECT_NEAR((c >> 5) & 31, 16, 3);
  EXPECT_NEAR(c & 31, 16, 3);
}

TEST_F(TextureTest, VertexDeclarationsAreBuiltOncePerWord) {
  IDirect3DVertexDeclaration9* a = dev->GetVertexDeclaration(0x142);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(dev->GetVertexDeclaration(0x142), a) << "cached";
  IDirect3DVertexDeclaration9* b = dev->GetVertexDeclaration(0xC2);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  // Three look-ups have created two declarations; the repeated word added nothing.
  EXPECT_EQ(dev->created.count, 2);

  // Each inner vector holds four numbers in the order of the comment below, and the elements must
  // be listed in declaration order. The end marker is left out.
  struct Case {
    uint32_t word;
    std::vector<std::vector<int>> elements;  // offset, type, usage, index
  };
  // Offsets are running sums of the parts before. In the second case the position takes 12 bytes,
  // the normal 12 and the first colour 4, giving 0, 12, 24 and 28. In the third, the position and
  // the point size end at 16, and texture sets of 8 and 12 bytes put the next ones at 24 and 36.
  // Word 0 yields the end marker alone.
  const Case cases[] = {
      {0, {}},
      {0x2 | 0x10 | 0x40 | 0x80,
       {{0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0},
        {12, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0},
        {24, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0},
        {28, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1}}},
      // Three texture sets of sizes 2, 3 (code 1) and 1 (code 3) floats; point size has no
      // element, but the sets after it start past its float.
      {0x2 | 0x20 | 0x300 | (1u << 18) | (3u << 20),
       {{0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0},
        {16, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0},
        {24, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TEXCOORD, 1},
        {36, D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_TEXCOORD, 2}}},
      {0x2 | 0x10 | 0x20 | 0x40 | 0x100,
       {{0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0},
        {12, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0},
        {28, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0},
        {32, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0}}},
      // The engine bits do not change the layout; blend bits get no element in the cache.
      {0x2 | 0x4 | 0x2000 | 0x4000 | 0x100 | (2u << 16),
       {{0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0}, {12, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_TEXCOORD, 0}}},
  };
  for (const Case& c : cases) {
    IDirect3DVertexDeclaration9* decl = dev->GetVertexDeclaration(c.word);
    ASSERT_NE(decl, nullptr) << c.word;
    D3DVERTEXELEMENT9 e[32];
    UINT n = 32;
    ASSERT_TRUE(SUCCEEDED(decl->GetDeclaration(e, &n)));
    // GetDeclaration counts the end marker too, so n is one more than the elements listed.
    // Asserting it first keeps the loop below within what was written.
    ASSERT_EQ(n, c.elements.size() + 1) << std::hex << c.word;
    for (size_t i = 0; i < c.elements.size(); ++i) {
      EXPECT_EQ(e[i].Stream, 0);
      EXPECT_EQ(e[i].Offset, c.elements[i][0]) << std::hex << c.word << " element " << i;
      EXPECT_EQ(e[i].Type, c.elements[i][1]) << std::hex << c.word << " element " << i;
      EXPECT_EQ(e[i].Usage, c.elements[i][2]) << std::hex << c.word << " element " << i;
      EXPECT_EQ(e[i].UsageIndex, c.elements[i][3]) << std::hex << c.word << " element " << i;
    }
    EXPECT_EQ(e[n - 1].Stream, 0xFF) << "end marker";
  }

  // Tangent and binormal sets replace texture coordinates in the mesh builder.
  D3DVERTEXELEMENT9 e[24];
  // The returned count leaves out the end marker: six elements, of which the binormal is the last,
  // at index 5.
  int n = DXShaderMgr::BuildElements(0x2 | 0x8 | 0x300, e, 24, true, 1, true, true);
  ASSERT_EQ(n, 6);
  EXPECT_EQ(e[1].Usage, D3DDECLUSAGE_BLENDWEIGHT);
  EXPECT_EQ(e[2].Usage, D3DDECLUSAGE_BLENDINDICES);
  EXPECT_EQ(e[3].Usage, D3DDECLUSAGE_TEXCOORD);
  EXPECT_EQ(e[4].Usage, D3DDECLUSAGE_TANGENT);
  EXPECT_EQ(e[5].Usage, D3DDECLUSAGE_BINORMAL);
  // The sum follows the element sizes: position 12, blend weights 16, blend indices 16, texture
  // coordinates 8 and tangent 8, so the binormal starts at byte 60.
  EXPECT_EQ(e[5].Offset, 12 + 16 + 16 + 8 + 8);

  // Release-all empties the cache; the next lookup builds anew.
  int before = dev->created.count;
  // Makes sure the cases above really filled the cache, so that the zero after ReleaseAll means
  // something.
  EXPECT_GT(before, 2);
  dev->ReleaseAll();
  EXPECT_EQ(dev->created.count, 0);
  EXPECT_NE(dev->GetVertexDeclaration(0x142), nullptr);
  EXPECT_EQ(dev->created.count, 1);
}

// A cube map in a DDS file (six faces of one colour each) loads through the DDS reader.
TEST_F(TextureTest, CubeTexturesLoadFromDDSFiles) {
  const int e = 4;
  // The header is 128 bytes, four for the magic and 124 for the rest, followed by six faces of 4x4
  // pixels at 4 bytes: 512 in all. Fields not written below stay zero.
  std::vector<uint8_t> f(128 + (size_t)6 * e * e * 4, 0);
  // Copies a 32-bit value to a byte offset; memcpy avoids any alignment demand on the vector's
  // bytes.
  auto put = [&](size_t at, uint32_t v) { memcpy(&f[at], &v, 4); };
  memcpy(&f[0], "DDS ", 4);
  put(4, 124);
  put(8, 0x1 | 0x2 | 0x4 | 0x1000);
  put(12, e);
  put(16, e);
  put(20, e * 4);
  put(28, 1);
  put(76, 32);
  put(80, 0x41);
  put(88, 32);
  // The masks for red, green, blue and alpha match the 0xAARRGGBB values written below, so no
  // channels need swapping.
  put(92, 0x00FF0000);
  put(96, 0x0000FF00);
  put(100, 0x000000FF);
  put(104, 0xFF000000);
  put(108, 0x1000 | 0x8);
  // 0x200 marks a cube map and 0xFC00 is the sum of the six face bits, so all faces are declared
  // present.
  put(112, 0x200 | 0xFC00);
  const uint32_t faces[6] = {0xFF110000, 0xFF220000, 0xFF330000, 0xFF440000, 0xFF550000, 0xFF660000};
  // Faces follow one another without gaps, 64 bytes each: face 0 starts at 128, face 1 at 192.
  for (int face = 0; face < 6; ++face)
    for (int i = 0; i < e * e; ++i) put(128 + ((size_t)face * e * e + i) * 4, faces[face]);
  int id = dev->LoadTexture("sky.dds", (int)f.size(), VKTEX_CUBE, f.data());
  ASSERT_GT(id, 0);
  DXTexture* r = dev->textures.Get(id);
  ASSERT_EQ(r->texture->GetType(), D3DRTYPE_CUBETEXTURE);
  EXPECT_EQ(r->width, e);
  EXPECT_EQ(r->height, e);
  IDirect3DCubeTexture9* cube = static_cast<IDirect3DCubeTexture9*>(r->texture);
  for (int face = 0; face < 6; ++face) {
    D3DLOCKED_RECT lr;
    // The loop index can be cast because the face constants run from 0 to 5 in the order in which
    // a DDS file stores its faces. As a face has one colour, its first pixel stands for all.
    ASSERT_TRUE(SUCCEEDED(cube->LockRect((D3DCUBEMAP_FACES)face, 0, &lr, nullptr, D3DLOCK_READONLY)));
    EXPECT_EQ(*(const uint32_t*)lr.pBits, faces[face]) << face;
    cube->UnlockRect((D3DCUBEMAP_FACES)face, 0);
  }
  // As a two-dimensional texture the file gives its first face.
  int flat = dev->LoadTexture("sky.dds", (int)f.size(), VKTEX_2D, f.data());
  ASSERT_GT(flat, 0);
  EXPECT_EQ(dev->textures.Get(flat)->texture->GetType(), D3DRTYPE_TEXTURE);
}

}  // namespace
