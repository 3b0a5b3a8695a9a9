// Drawing paths the engine relies on: the 80-byte static quad drawn from user memory with 16-bit
// indices, multi-stage texture blending, texture factor stages, flat shading, point sprites and
// generated mip levels.
#include "d3d_fixture.h"

using d3dfix::Near;

namespace {
struct QuadVertex {  // XYZ | DIFFUSE | TEX8: 80 bytes
  float x, y, z;
  DWORD c;
  float uv[8][2];
};
static_assert(sizeof(QuadVertex) == 80, "static quad vertex");

IDirect3DTexture9* Solid(IDirect3DDevice9* dev, uint32_t c, UINT size = 2) {
  IDirect3DTexture9* t = nullptr;
  dev->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
  D3DLOCKED_RECT lr;
  t->LockRect(0, &lr, nullptr, 0);
  for (UINT y = 0; y < size; ++y)
    for (UINT x = 0; x < size; ++x) ((uint32_t*)((uint8_t*)lr.pBits + y * lr.Pitch))[x] = c;
  t->UnlockRect(0);
  return t;
}
}  // namespace

class D3DStages : public d3dfix::Device {
 protected:
  void SetUp() override {
    d3dfix::Device::SetUp();
    D3DMATRIX id{};
    id._11 = id._22 = id._33 = id._44 = 1;
    dev->SetTransform(D3DTS_WORLD, &id);
    dev->SetTransform(D3DTS_VIEW, &id);
    dev->SetTransform(D3DTS_PROJECTION, &id);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.f, 0);
  }
  void Quad(DWORD color) {
    QuadVertex v[4] = {};
    const float pos[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};  // a clockwise fan
    for (int i = 0; i < 4; ++i) {
      v[i].x = pos[i][0], v[i].y = pos[i][1], v[i].z = 0.5f, v[i].c = color;
      for (int s = 0; s < 8; ++s) v[i].uv[s][0] = (pos[i][0] + 1) / 2, v[i].uv[s][1] = (1 - pos[i][1]) / 2;
    }
    const WORD idx[4] = {0, 1, 2, 3};
    ASSERT_EQ(dev->SetFVF(0x842), D3D_OK);
    ASSERT_EQ(dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLEFAN, 0, 4, 2, idx, D3DFMT_INDEX16, v, sizeof(QuadVertex)), D3D_OK);
  }
};

TEST_F(D3DStages, StaticQuadAndTwoStageBlending) {
  IDirect3DTexture9* a = Solid(dev, 0xFF80FF80);
  IDirect3DTexture9* b = Solid(dev, 0xFF8080FF);
  dev->SetTexture(0, a);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  Quad(0xFFFFFFFF);
  auto px = ReadBack();
  EXPECT_TRUE(Near(At(px, 32, 32), 0x80FF80, 1)) << std::hex << At(px, 32, 32);
  EXPECT_TRUE(Near(At(px, 0, 0), 0x80FF80, 1));
  EXPECT_TRUE(Near(At(px, 63, 63), 0x80FF80, 1));
  // Stage 1 modulates the current colour with a light map; stage 2 adds the texture factor.
  dev->SetTexture(1, b);
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
  dev->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_ADD);
  dev->SetTextureStageState(2, D3DTSS_COLORARG1, D3DTA_TFACTOR);
  dev->SetTextureStageState(2, D3DTSS_COLORARG2, D3DTA_CURRENT);
  dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0x00100000);
  Quad(0xFFFFFFFF);
  px = ReadBack();
  EXPECT_TRUE(Near(At(px, 32, 32), 0x508080, 2)) << std::hex << At(px, 32, 32);
  DWORD passes = 0;
  EXPECT_EQ(dev->ValidateDevice(&passes), D3D_OK);
  dev->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_MULTIPLYADD);
  EXPECT_EQ(dev->ValidateDevice(&passes), D3DERR_UNSUPPORTEDCOLOROPERATION);
  dev->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  // Stage 0 colour = texture x texture factor (the material pass's 0x80 bit).
  dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
  dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF808080);
  Quad(0xFFFFFFFF);
  px = ReadBack();
  EXPECT_TRUE(Near(At(px, 32, 32), 0x408040, 2)) << std::hex << At(px, 32, 32);
  dev->SetTexture(0, nullptr);
  dev->SetTexture(1, nullptr);
  a->Release();
  b->Release();
}

TEST_F(D3DStages, FlatShadingTakesTheFirstVertex) {
  dev->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  d3dfix::TVertex v[3] = {{0, 0, 0.5f, 1, 0xFF00FF00, 0, 0}, {64, 0, 0.5f, 1, 0xFFFF0000, 0, 0}, {0, 64, 0.5f, 1, 0xFF0000FF, 0, 0}};
  dev->SetFVF(d3dfix::kTVertexFVF);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(d3dfix::TVertex));
  auto px = ReadBack();
  EXPECT_EQ(At(px, 5, 5), 0x00FF00u);
  EXPECT_EQ(At(px, 40, 5), 0x00FF00u);
}

TEST_F(D3DStages, PointSpritesCoverTheirSizeAndSpanTheTexture) {
  IDirect3DTexture9* t = nullptr;
  dev->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
  D3DLOCKED_RECT lr;
  t->LockRect(0, &lr, nullptr, 0);
  ((uint32_t*)lr.pBits)[0] = 0xFFFF0000, ((uint32_t*)lr.pBits)[1] = 0xFF00FF00;
  ((uint32_t*)((uint8_t*)lr.pBits + lr.Pitch))[0] = 0xFF0000FF, ((uint32_t*)((uint8_t*)lr.pBits + lr.Pitch))[1] = 0xFFFFFFFF;
  t->UnlockRect(0);
  dev->SetTexture(0, t);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  float size = 16.f;
  DWORD bits;
  memcpy(&bits, &size, 4);
  dev->SetRenderState(D3DRS_POINTSIZE, bits);
  dev->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
  struct P {
    float x, y, z;
  } p = {0, 0, 0.5f};
  dev->SetFVF(D3DFVF_XYZ);
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &p, sizeof(P)), D3D_OK);
  dev->SetRenderState(D3DRS_POINTSPRITEENABLE, FALSE);
  auto px = ReadBack();
  // The sprite's top-left quarter shows the texture's top-left texel.
  EXPECT_EQ(At(px, 27, 27), 0xFF0000u);
  EXPECT_EQ(At(px, 36, 27), 0x00FF00u);
  EXPECT_EQ(At(px, 27, 36), 0x0000FFu);
  EXPECT_EQ(At(px, 20, 20), 0u);
  dev->SetTexture(0, nullptr);
  t->Release();
}

TEST_F(D3DStages, AutoGeneratedMipsAndFilterTexture) {
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(dev->CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
  EXPECT_EQ(t->GetLevelCount(), 3u);
  D3DLOCKED_RECT lr;
  t->LockRect(0, &lr, nullptr, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) ((uint32_t*)((uint8_t*)lr.pBits + y * lr.Pitch))[x] = (x + y) % 2 ? 0xFFFFFFFF : 0xFF000000;
  t->UnlockRect(0);
  ASSERT_EQ(D3DXFilterTexture(t, nullptr, 0, D3DX_FILTER_BOX), D3D_OK);
  t->LockRect(2, &lr, nullptr, D3DLOCK_READONLY);
  EXPECT_TRUE(Near(*(uint32_t*)lr.pBits, 0xFF808080, 1)) << std::hex << *(uint32_t*)lr.pBits;
  t->UnlockRect(2);
  t->Release();
  // A render target with automatic mips exposes one level.
  ASSERT_EQ(dev->CreateTexture(8, 8, 0, D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                               &t, nullptr),
            D3D_OK);
  EXPECT_EQ(t->GetLevelCount(), 1u);
  t->SetAutoGenFilterType(D3DTEXF_LINEAR);
  t->GenerateMipSubLevels();
  t->Release();
}
