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
  dev->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
  EXPECT_EQ(dev->ValidateDevice(&passes), D3DERR_UNSUPPORTEDCOLOROPERATION);
  dev->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_MULTIPLYADD);
  EXPECT_EQ(dev->ValidateDevice(&passes), D3D_OK);
  dev->SetTextureStageState(2, D3DTSS_RESULTARG, D3DTA_TFACTOR);
  EXPECT_EQ(dev->ValidateDevice(&passes), D3DERR_UNSUPPORTEDCOLORARG);
  dev->SetTextureStageState(2, D3DTSS_RESULTARG, D3DTA_CURRENT);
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

// Every stage operation on known arguments: texture 0x604080C0, diffuse 0xC0804020, texture factor
// 0x40FF8000 (arguments 1, 2 and 0). The colour result is read directly, the alpha result through a
// second stage that replicates the current alpha into the colour.
TEST_F(D3DStages, OperationTable) {
  IDirect3DTexture9* t = Solid(dev, 0x604080C0);
  dev->SetTexture(0, t);
  dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0x40FF8000);
  struct Case {
    DWORD op;
    uint32_t color;
    int alpha;  // -1: a colour-only operation
  } cases[] = {
      {D3DTOP_SELECTARG1, 0x4080C0u, 0x60},
      {D3DTOP_SELECTARG2, 0x804020u, 0xC0},
      {D3DTOP_MODULATE, 0x202018u, 0x48},
      {D3DTOP_MODULATE2X, 0x404030u, 0x91},
      {D3DTOP_MODULATE4X, 0x818160u, 0xFF},
      {D3DTOP_ADD, 0xC0C0E0u, 0xFF},
      {D3DTOP_ADDSIGNED, 0x404060u, 0xA0},
      {D3DTOP_ADDSIGNED2X, 0x8181C1u, 0xFF},
      {D3DTOP_SUBTRACT, 0x0040A0u, 0x00},
      {D3DTOP_ADDSMOOTH, 0xA0A0C8u, 0xD8},
      {D3DTOP_BLENDDIFFUSEALPHA, 0x507098u, 0x78},
      {D3DTOP_BLENDTEXTUREALPHA, 0x68585Cu, 0x9C},
      {D3DTOP_BLENDFACTORALPHA, 0x705048u, 0xA8},
      {D3DTOP_BLENDCURRENTALPHA, 0x507098u, 0x78},
      {D3DTOP_BLENDTEXTUREALPHAPM, 0x90A8D4u, 0xD8},
      {D3DTOP_MODULATEALPHA_ADDCOLOR, 0x7098CCu, -1},
      {D3DTOP_MODULATECOLOR_ADDALPHA, 0x808078u, -1},
      {D3DTOP_MODULATEINVALPHA_ADDCOLOR, 0x90A8D4u, -1},
      {D3DTOP_MODULATEINVCOLOR_ADDALPHA, 0xC08068u, -1},
      {D3DTOP_MULTIPLYADD, 0xFFA018u, 0x88},
      {D3DTOP_LERP, 0x406020u, 0xA8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, c.op);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG0, D3DTA_TFACTOR);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, c.alpha < 0 ? DWORD(D3DTOP_SELECTARG1) : c.op);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG0, D3DTA_TFACTOR);
    DWORD passes = 0;
    EXPECT_EQ(dev->ValidateDevice(&passes), D3D_OK);
    Quad(0xC0804020);
    auto px = ReadBack();
    EXPECT_TRUE(Near(At(px, 32, 32), c.color, 2)) << std::hex << At(px, 32, 32) << " want " << c.color;
    if (c.alpha < 0) continue;
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT | D3DTA_ALPHAREPLICATE);
    Quad(0xC0804020);
    px = ReadBack();
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    const uint32_t a = (uint32_t)c.alpha;
    EXPECT_TRUE(Near(At(px, 32, 32), a << 16 | a << 8 | a, 2)) << std::hex << At(px, 32, 32) << " want alpha " << a;
  }
  dev->SetTexture(0, nullptr);
  t->Release();
}

// Consecutive draws, each into its own cell of the target, that change the state of one texture
// unit only: the texture of stage 0 or of stage 1 (a ramp or flat grey), or the texture transform
// of stage 1 (a mirror of u). The device selects GL's active unit only when it sends a unit's own
// state, so a binding or matrix sent while another unit is active would land on the wrong stage
// and show in a cell.
TEST_F(D3DStages, UnitStateChangesBetweenDrawsReachTheirOwnUnits) {
  IDirect3DTexture9* solid[3] = {Solid(dev, 0xFFFF8040), Solid(dev, 0xFF40FF80), Solid(dev, 0xFF8040FF)};
  IDirect3DTexture9* grey = Solid(dev, 0xFF808080);
  // Stage 1's ramp: left half white, right half 50 % grey, so the mirror of u shows.
  IDirect3DTexture9* ramp = nullptr;
  ASSERT_EQ(dev->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &ramp, nullptr), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(ramp->LockRect(0, &lr, nullptr, 0), D3D_OK);
  ((uint32_t*)lr.pBits)[0] = 0xFFFFFFFF;
  ((uint32_t*)lr.pBits)[1] = 0xFF808080;
  ramp->UnlockRect(0);
  for (DWORD s = 0; s < 2; ++s) {
    dev->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    dev->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    dev->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetTextureStageState(s, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(s, D3DTSS_COLORARG2, s == 0 ? D3DTA_DIFFUSE : D3DTA_CURRENT);
  }
  D3DMATRIX identity{}, mirror{};
  identity._11 = identity._22 = identity._33 = identity._44 = 1;
  mirror = identity;
  mirror._11 = -1, mirror._31 = 1;  // u' = 1 - u (2D coordinates take the third row as translation)
  dev->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  struct Step {
    int stage0;     // which solid texture stage 0 samples
    bool ramp;      // stage 1 samples the ramp (else flat grey)
    bool mirrored;  // stage 1's coordinates mirrored
  } steps[] = {{0, true, false},  {1, true, false}, {1, true, true},  {1, false, true},
               {2, false, true},  {2, true, true},  {2, true, false}, {0, false, false},
               {0, true, false},  {1, true, true},  {1, false, false}, {2, true, false}};
  const int count = (int)(sizeof steps / sizeof steps[0]);
  for (int i = 0; i < count; ++i) {
    const D3DVIEWPORT9 vp = {(DWORD)(i % 4) * 16, (DWORD)(i / 4) * 16, 16, 16, 0.f, 1.f};
    dev->SetViewport(&vp);
    dev->SetTexture(0, solid[steps[i].stage0]);
    dev->SetTexture(1, steps[i].ramp ? ramp : grey);
    dev->SetTransform(D3DTS_TEXTURE1, steps[i].mirrored ? &mirror : &identity);
    Quad(0xFFFFFFFF);
  }
  const auto px = ReadBack();
  const uint32_t colours[3] = {0xFF8040, 0x40FF80, 0x8040FF};
  auto half = [](uint32_t c) { return (c >> 1) & 0x7F7F7Fu; };
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    const int x = (i % 4) * 16, y = (i / 4) * 16;
    const uint32_t c = colours[steps[i].stage0];
    // Left quarter and right quarter of the cell: white or grey from the ramp, mirrored or not.
    const bool whiteLeft = steps[i].ramp && !steps[i].mirrored, whiteRight = steps[i].ramp && steps[i].mirrored;
    const uint32_t left = whiteLeft ? c : half(c), right = whiteRight ? c : half(c);
    EXPECT_TRUE(Near(At(px, x + 3, y + 8), left, 2)) << std::hex << At(px, x + 3, y + 8) << " want " << left;
    EXPECT_TRUE(Near(At(px, x + 12, y + 8), right, 2)) << std::hex << At(px, x + 12, y + 8) << " want " << right;
  }
  dev->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  dev->SetTexture(0, nullptr);
  dev->SetTexture(1, nullptr);
  for (IDirect3DTexture9* t : solid) t->Release();
  grey->Release();
  ramp->Release();
}

// Argument registers and modifiers the combiners never had: the temporary register as a result
// and an argument, per-stage constants, complement and alpha replication, and the stage chain
// ending at the first disabled stage.
TEST_F(D3DStages, TempConstantAndModifiers) {
  IDirect3DTexture9* t = Solid(dev, 0x604080C0);
  dev->SetTexture(0, t);
  dev->SetTexture(1, t);
  dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0x00200000);
  // Stage 0 parks the factor in temp; stage 1 modulates texture and diffuse into current;
  // stage 2 adds temp to current.
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
  dev->SetTextureStageState(0, D3DTSS_RESULTARG, D3DTA_TEMP);
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  dev->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_ADD);
  dev->SetTextureStageState(2, D3DTSS_COLORARG1, D3DTA_CURRENT);
  dev->SetTextureStageState(2, D3DTSS_COLORARG2, D3DTA_TEMP);
  DWORD passes = 0;
  EXPECT_EQ(dev->ValidateDevice(&passes), D3D_OK);
  Quad(0xFFFFFFFF);
  auto px = ReadBack();
  EXPECT_TRUE(Near(At(px, 32, 32), 0x6080C0, 2)) << std::hex << At(px, 32, 32);
  // A disabled stage 1 ends the chain: stage 2's add is not run, and stage 0 wrote temp only,
  // so current is still the diffuse colour.
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  Quad(0xFF123456);
  px = ReadBack();
  EXPECT_TRUE(Near(At(px, 32, 32), 0x123456, 1)) << std::hex << At(px, 32, 32);
  dev->SetTextureStageState(0, D3DTSS_RESULTARG, D3DTA_CURRENT);
  dev->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
  struct Case {
    DWORD arg;
    uint32_t want;
  } cases[] = {
      {D3DTA_TEXTURE | D3DTA_COMPLEMENT, 0xBF7F3F},
      {D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, 0x606060},
      {D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE | D3DTA_COMPLEMENT, 0x9F9F9F},
      {D3DTA_CONSTANT, 0x336699},
      {D3DTA_CONSTANT | D3DTA_COMPLEMENT, 0xCC9966},
  };
  dev->SetTextureStageState(0, D3DTSS_CONSTANT, 0x80336699);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, c.arg);
    Quad(0xFFFFFFFF);
    px = ReadBack();
    EXPECT_TRUE(Near(At(px, 32, 32), c.want, 2)) << std::hex << At(px, 32, 32);
  }
  dev->SetTexture(0, nullptr);
  dev->SetTexture(1, nullptr);
  t->Release();
}

// The dot product of signed vectors goes to every channel, alpha included; a negative one is 0.
// LERP and MULTIPLYADD take their third argument from ARG0 and the temporary register.
TEST_F(D3DStages, DotProductLerpAndMultiplyAdd) {
  IDirect3DTexture9* t = Solid(dev, 0xFFFF8080);  // the normal (1, 0, 0)
  dev->SetTexture(0, t);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DOTPRODUCT3);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT | D3DTA_ALPHAREPLICATE);
  struct Case {
    DWORD factor;
    uint32_t want;
  } dots[] = {{0xFFC08080, 0x7F7F7F}, {0xFFFF8080, 0xFFFFFF}, {0xFF008080, 0x000000}, {0xFF80FF80, 0x000000}};
  for (const Case& c : dots) {
    SCOPED_TRACE(c.factor);
    dev->SetRenderState(D3DRS_TEXTUREFACTOR, c.factor);
    Quad(0x00000000);  // diffuse alpha 0: the alpha seen is the dot product's
    auto px = ReadBack();
    EXPECT_TRUE(Near(At(px, 32, 32), c.want, 2)) << std::hex << At(px, 32, 32);
  }
  // LERP by a temp computed in stage 0; MULTIPLYADD onto the same temp.
  dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF40C000);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
  dev->SetTextureStageState(0, D3DTSS_RESULTARG, D3DTA_TEMP);
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_LERP);
  dev->SetTextureStageState(1, D3DTSS_COLORARG0, D3DTA_TEMP);
  dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_DIFFUSE | D3DTA_COMPLEMENT);
  Quad(0xFF000000);  // temp*0 + (1-temp)*1
  auto px = ReadBack();
  EXPECT_TRUE(Near(At(px, 32, 32), 0xBF3FFF, 2)) << std::hex << At(px, 32, 32);
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MULTIPLYADD);
  dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  Quad(0xFF808080);  // temp + 0.5 * 0.5
  px = ReadBack();
  EXPECT_TRUE(Near(At(px, 32, 32), 0x80FF40, 2)) << std::hex << At(px, 32, 32);
  dev->SetTexture(0, nullptr);
  t->Release();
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
