// Fixed-function vertex processing: buffers and declarations, the lighting equation, fog,
// texture coordinate generation and texture transforms, checked pixel by pixel.
#include <cmath>

#include "d3d_fixture.h"

using d3dfix::Near;

namespace {
D3DMATRIX Identity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1;
  return m;
}
// Left-handed orthographic projection of a 2 x 2 view volume, depth 0..1.
D3DMATRIX Ortho() {
  D3DMATRIX m = Identity();
  m._33 = 1.f;  // z 0..1 maps to depth 0..1
  return m;
}
uint32_t Rgb(float r, float g, float b) {
  auto q = [](float v) { return (uint32_t)std::lround(std::min(1.f, std::max(0.f, v)) * 255.f); };
  return (q(r) << 16) | (q(g) << 8) | q(b);
}
struct NVertex {
  float x, y, z, nx, ny, nz;
};
}  // namespace

class D3DFixedFunction : public d3dfix::Device {
 protected:
  void SetUp() override {
    d3dfix::Device::SetUp();
    D3DMATRIX id = Identity(), o = Ortho();
    dev->SetTransform(D3DTS_WORLD, &id);
    dev->SetTransform(D3DTS_VIEW, &id);
    dev->SetTransform(D3DTS_PROJECTION, &o);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.f, 0);
  }
  // A full-view quad at depth z facing the viewer (normal -z), clockwise.
  void LitQuad(float z) {
    NVertex v[4] = {{-1, 1, z, 0, 0, -1}, {1, 1, z, 0, 0, -1}, {-1, -1, z, 0, 0, -1}, {1, -1, z, 0, 0, -1}};
    ASSERT_EQ(dev->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL), D3D_OK);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(NVertex)), D3D_OK);
  }
};

TEST_F(D3DFixedFunction, IndexedDrawFromBuffersWithDeclaration) {
  struct V {
    float x, y, z;
    DWORD c;
  };
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(8 * sizeof(V), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
  ASSERT_EQ(dev->CreateIndexBuffer(6 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
  V* pv = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, (void**)&pv, 0), D3D_OK);
  // Four unused vertices, then the quad over the left half: the base vertex skips the first four.
  for (int i = 0; i < 4; ++i) pv[i] = {5, 5, 5, 0xFFFF00FF};
  pv[4] = {-1, 1, 0.5f, 0xFF00FFFF};
  pv[5] = {0, 1, 0.5f, 0xFF00FFFF};
  pv[6] = {-1, -1, 0.5f, 0xFF00FFFF};
  pv[7] = {0, -1, 0.5f, 0xFF00FFFF};
  vb->Unlock();
  WORD* pi = nullptr;
  ASSERT_EQ(ib->Lock(0, 0, (void**)&pi, 0), D3D_OK);
  const WORD idx[6] = {0, 1, 2, 2, 1, 3};
  memcpy(pi, idx, sizeof(idx));
  ib->Unlock();
  const D3DVERTEXELEMENT9 elems[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                     {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
                                     D3DDECL_END()};
  IDirect3DVertexDeclaration9* decl = nullptr;
  ASSERT_EQ(dev->CreateVertexDeclaration(elems, &decl), D3D_OK);
  UINT n = 0;
  decl->GetDeclaration(nullptr, &n);
  EXPECT_EQ(n, 3u);
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetVertexDeclaration(decl);
  dev->SetStreamSource(0, vb, 0, sizeof(V));
  dev->SetIndices(ib);
  ASSERT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2), D3D_OK);
  auto px = ReadBack();
  EXPECT_EQ(At(px, 10, 10), 0x00FFFFu);
  EXPECT_EQ(At(px, 31, 63), 0x00FFFFu);
  EXPECT_EQ(At(px, 32, 10), 0u);
  // Reading past the index buffer is refused rather than drawn.
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 3, 2), D3DERR_INVALIDCALL);
  dev->SetStreamSource(0, nullptr, 0, 0);
  dev->SetIndices(nullptr);
  dev->SetVertexDeclaration(nullptr);
  decl->Release();
  vb->Release();
  ib->Release();
}

// Per-vertex Direct3D lighting: ambient = Ma * (Ga + sum La * att), diffuse = Md * Ld * (N.L) * att,
// attenuation 1 / (a0 + a1 d + a2 d^2); tolerance 2 of 255 per channel.
TEST_F(D3DFixedFunction, LightingMatchesTheDirect3DEquation) {
  D3DMATERIAL9 m{};
  m.Diffuse = {0.5f, 0.25f, 1.f, 1.f};
  m.Ambient = {1.f, 0.5f, 0.25f, 1.f};
  dev->SetMaterial(&m);
  dev->SetRenderState(D3DRS_LIGHTING, TRUE);
  dev->SetRenderState(D3DRS_AMBIENT, 0x00404040);
  const float ga = 0x40 / 255.f;
  struct Case {
    const char* what;
    D3DLIGHT9 light;
    float ndotl, att;
  };
  D3DLIGHT9 dir{};
  dir.Type = D3DLIGHT_DIRECTIONAL;
  dir.Diffuse = {1.f, 1.f, 0.5f, 1.f};
  dir.Ambient = {0.1f, 0.1f, 0.1f, 1.f};
  dir.Direction = {0.f, -std::sin(1.0471976f), std::cos(1.0471976f)};  // 60 degrees off the normal
  D3DLIGHT9 point = dir;
  point.Type = D3DLIGHT_POINT;
  point.Position = {0.f, 0.f, -1.f};
  point.Range = 100.f;
  point.Attenuation1 = 1.f;
  // At each corner (+-1, +-1, 0.5) of the quad the point light is sqrt(1 + 1 + 1.5^2) away.
  const float d = std::sqrt(2.f + 2.25f);
  const Case cases[] = {{"directional", dir, 0.5f, 1.f}, {"point", point, 1.5f / d, 1.f / d}};
  for (const auto& c : cases) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.f, 0);
    ASSERT_EQ(dev->SetLight(0, &c.light), D3D_OK);
    ASSERT_EQ(dev->LightEnable(0, TRUE), D3D_OK);
    LitQuad(0.5f);
    auto px = ReadBack();
    const float la = c.light.Ambient.r * c.att;
    const uint32_t expect = Rgb(m.Ambient.r * (ga + la) + m.Diffuse.r * c.light.Diffuse.r * c.ndotl * c.att,
                                m.Ambient.g * (ga + la) + m.Diffuse.g * c.light.Diffuse.g * c.ndotl * c.att,
                                m.Ambient.b * (ga + la) + m.Diffuse.b * c.light.Diffuse.b * c.ndotl * c.att);
    EXPECT_TRUE(Near(At(px, 32, 32), expect, 2)) << c.what << " " << std::hex << At(px, 32, 32) << " vs " << expect;
    EXPECT_TRUE(Near(At(px, 3, 60), expect, 2)) << c.what << " " << std::hex << At(px, 3, 60) << " vs " << expect;
  }
  // A light facing away from the surface leaves ambient only; disabling it removes its ambient.
  dir.Direction = {0, 0, -1};
  dev->SetLight(0, &dir);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.f, 0);
  LitQuad(0.5f);
  auto px = ReadBack();
  EXPECT_TRUE(Near(At(px, 32, 32), Rgb(1.f * (ga + 0.1f), 0.5f * (ga + 0.1f), 0.25f * (ga + 0.1f)), 2)) << std::hex << At(px, 32, 32);
  dev->LightEnable(0, FALSE);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.f, 0);
  LitQuad(0.5f);
  px = ReadBack();
  EXPECT_TRUE(Near(At(px, 32, 32), Rgb(ga, 0.5f * ga, 0.25f * ga), 2)) << std::hex << At(px, 32, 32);
  BOOL on = TRUE;
  dev->GetLightEnable(0, &on);
  EXPECT_FALSE(on);
}

TEST_F(D3DFixedFunction, LinearVertexFogBlendsTowardsTheFogColour) {
  auto fbits = [](float f) {
    DWORD d;
    memcpy(&d, &f, 4);
    return d;
  };
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
  dev->SetRenderState(D3DRS_FOGCOLOR, 0x00FF0000);
  dev->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
  dev->SetRenderState(D3DRS_FOGSTART, fbits(0.f));
  dev->SetRenderState(D3DRS_FOGEND, fbits(1.f));
  struct V {
    float x, y, z;
    DWORD c;
  };
  // Vertex fog on eye depth, table fog on window depth (the same here: the projection keeps z),
  // and table fog of pre-transformed vertices on their own z.
  enum { kVertex, kTable, kTableRhw };
  const float depths[] = {0.25f, 0.5f, 0.75f};
  for (int mode : {kVertex, kTable, kTableRhw}) {
    dev->SetRenderState(D3DRS_FOGTABLEMODE, mode == kVertex ? D3DFOG_NONE : D3DFOG_LINEAR);
    dev->SetRenderState(D3DRS_FOGVERTEXMODE, mode == kVertex ? D3DFOG_LINEAR : D3DFOG_NONE);
    for (float z : depths) {
      dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.f, 0);
      if (mode == kTableRhw) {
        Rect(0, 0, 64, 64, 0xFFFFFFFF, z);
      } else {
        V v[4] = {{-1, 1, z, 0xFFFFFFFF}, {1, 1, z, 0xFFFFFFFF}, {-1, -1, z, 0xFFFFFFFF}, {1, -1, z, 0xFFFFFFFF}};
        dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V));
      }
      auto px = ReadBack();
      const float f = 1.f - z;  // (end - z) / (end - start)
      EXPECT_TRUE(Near(At(px, 32, 32), Rgb(1.f, f, f), 3)) << mode << " " << z << " " << std::hex << At(px, 32, 32);
    }
  }
}

TEST_F(D3DFixedFunction, CoordinateGenerationAndTextureTransforms) {
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(dev->CreateTexture(2, 2, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
  D3DLOCKED_RECT lr;
  tex->LockRect(0, &lr, nullptr, 0);
  uint32_t* r0 = (uint32_t*)lr.pBits;
  uint32_t* r1 = (uint32_t*)((uint8_t*)lr.pBits + lr.Pitch);
  r0[0] = 0xFFFF0000, r0[1] = 0xFF00FF00, r1[0] = 0xFF0000FF, r1[1] = 0xFFFFFFFF;
  tex->UnlockRect(0);
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetTexture(0, tex);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  // Camera-space position mapped to (u, v) = (x / 2 + 0.5, -y / 2 + 0.5).
  D3DMATRIX t{};
  t._11 = 0.5f, t._22 = -0.5f, t._41 = 0.5f, t._42 = 0.5f;
  dev->SetTransform(D3DTS_TEXTURE0, &t);
  dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
  dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  LitQuad(0.5f);
  auto px = ReadBack();
  EXPECT_EQ(At(px, 10, 10), 0xFF0000u);
  EXPECT_EQ(At(px, 54, 10), 0x00FF00u);
  EXPECT_EQ(At(px, 10, 54), 0x0000FFu);
  EXPECT_EQ(At(px, 54, 54), 0xFFFFFFu);
  // Two-component coordinates take their translation from the third row.
  dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  D3DMATRIX shift = Identity();
  shift._31 = 0.5f;
  dev->SetTransform(D3DTS_TEXTURE0, &shift);
  struct V {
    float x, y, z, u, v;
  } q[4] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 0.5f, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 0.5f, 1}};
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.f, 0);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V));
  px = ReadBack();
  EXPECT_EQ(At(px, 10, 10), 0x00FF00u);
  EXPECT_EQ(At(px, 10, 54), 0xFFFFFFu);
  dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.f, 0);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V));
  px = ReadBack();
  EXPECT_EQ(At(px, 10, 10), 0xFF0000u);
  EXPECT_EQ(At(px, 10, 54), 0x0000FFu);
  // Projected: the lookup divides by the third output (here 2), so v stays in the top row.
  D3DMATRIX half = Identity();
  half._33 = 2.f;
  dev->SetTransform(D3DTS_TEXTURE0, &half);
  dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.f, 0);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V));
  px = ReadBack();
  EXPECT_EQ(At(px, 10, 10), 0xFF0000u);
  EXPECT_EQ(At(px, 10, 54), 0xFF0000u);
  // The same output without the projection flag is not divided.
  dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.f, 0);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V));
  px = ReadBack();
  EXPECT_EQ(At(px, 10, 54), 0x0000FFu);
  dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  dev->SetTexture(0, nullptr);
  tex->Release();
}

// Specular = Ms * Ls * (N.H)^P with H = normalize(L + V) towards a local viewer, added after the
// texture stages only while specular is enabled.
TEST_F(D3DFixedFunction, SpecularHighlightWithLocalViewer) {
  D3DMATERIAL9 m{};
  m.Specular = {1, 1, 1, 1};
  m.Power = 4.f;
  dev->SetMaterial(&m);
  D3DLIGHT9 l{};
  l.Type = D3DLIGHT_DIRECTIONAL;
  l.Specular = {1, 0.5f, 0.25f, 1};
  l.Direction = {0, 0, 1};
  dev->SetLight(0, &l);
  dev->LightEnable(0, TRUE);
  dev->SetRenderState(D3DRS_LIGHTING, TRUE);
  // At a corner (1, 1, 0.5): V = -P / |P|, L = (0, 0, -1).
  const float pl = std::sqrt(2.25f);
  const float vx = -1 / pl, vz = -0.5f / pl;
  const float hx = vx, hz = vz - 1, hl = std::sqrt(2 * hx * hx + hz * hz);
  const float s = std::pow(-hz / hl, 4.f);
  for (DWORD on : {FALSE, TRUE}) {
    dev->SetRenderState(D3DRS_SPECULARENABLE, on);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.f, 0);
    LitQuad(0.5f);
    auto px = ReadBack();
    const uint32_t expect = on ? Rgb(s, 0.5f * s, 0.25f * s) : 0u;
    EXPECT_TRUE(Near(At(px, 32, 32), expect, 3)) << on << " " << std::hex << At(px, 32, 32) << " vs " << expect;
  }
}

TEST_F(D3DFixedFunction, DeclarationAcrossTwoStreams) {
  const float pos[4][3] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
  const DWORD col[4] = {0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00};
  IDirect3DVertexBuffer9* vb[2] = {};
  ASSERT_EQ(dev->CreateVertexBuffer(sizeof(pos), 0, 0, D3DPOOL_DEFAULT, &vb[0], nullptr), D3D_OK);
  ASSERT_EQ(dev->CreateVertexBuffer(sizeof(col), 0, 0, D3DPOOL_DEFAULT, &vb[1], nullptr), D3D_OK);
  void* p = nullptr;
  vb[0]->Lock(0, 0, &p, 0);
  memcpy(p, pos, sizeof(pos));
  vb[0]->Unlock();
  vb[1]->Lock(0, 0, &p, D3DLOCK_DISCARD);
  memcpy(p, col, sizeof(col));
  vb[1]->Unlock();
  const D3DVERTEXELEMENT9 e[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                 {1, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
                                 D3DDECL_END()};
  IDirect3DVertexDeclaration9* decl = nullptr;
  ASSERT_EQ(dev->CreateVertexDeclaration(e, &decl), D3D_OK);
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetVertexDeclaration(decl);
  dev->SetStreamSource(0, vb[0], 0, 12);
  dev->SetStreamSource(1, vb[1], 0, 4);
  ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  auto px = ReadBack();
  EXPECT_EQ(At(px, 40, 40), 0x00FF00u);
  EXPECT_EQ(d3dtest::LiveDefaultPoolResources(dev), 2);
  dev->SetStreamSource(0, nullptr, 0, 0);
  dev->SetStreamSource(1, nullptr, 0, 0);
  dev->SetVertexDeclaration(nullptr);
  decl->Release();
  vb[0]->Release();
  vb[1]->Release();
  EXPECT_EQ(d3dtest::LiveDefaultPoolResources(dev), 0);
}

namespace {
// Centre of pixel p of the 64-pixel view in view-volume units (-1 .. 1; y up). Pixel centres
// sit on integer screen coordinates, and the view's edge at -1 is screen coordinate 0.
float ViewX(int px) { return (float)px / 32.f - 1.f; }
float ViewY(int py) { return 1.f - (float)py / 32.f; }
DWORD Bits(float f) {
  DWORD d;
  memcpy(&d, &f, 4);
  return d;
}
}  // namespace

class D3DFixedFunctionGrid : public D3DFixedFunction {
 protected:
  // The full view as an n x n grid of cells at depth z facing the viewer, so that values computed
  // per vertex come close to the same equation evaluated per pixel.
  void Grid(float z, DWORD color, int n = 32) {
    std::vector<d3dfix::LVertex> v;
    auto at = [&](int i, int j) {
      const float x = -1.f + 2.f * (float)i / (float)n, y = 1.f - 2.f * (float)j / (float)n;
      return d3dfix::LVertex{x, y, z, 0, 0, -1, color};
    };
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const d3dfix::LVertex q[6] = {at(i, j), at(i + 1, j), at(i, j + 1), at(i, j + 1), at(i + 1, j), at(i + 1, j + 1)};
        v.insert(v.end(), q, q + 6);
      }
    ASSERT_EQ(dev->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE), D3D_OK);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, (UINT)(v.size() / 3), v.data(), sizeof(d3dfix::LVertex)), D3D_OK);
  }
};

// Point and spot lights: no light beyond Range, and the spot cone's falloff between Theta and Phi,
// ((cos a - cos(Phi/2)) / (cos(Theta/2) - cos(Phi/2)))^Falloff. Diffuse only (white material, no
// ambient), compared with the equation at sample pixels away from the range edge.
TEST_F(D3DFixedFunctionGrid, PointAndSpotLightsFollowRangeAndCone) {
  D3DMATERIAL9 m{};
  m.Diffuse = {1, 1, 1, 1};
  dev->SetMaterial(&m);
  dev->SetRenderState(D3DRS_LIGHTING, TRUE);
  dev->SetRenderState(D3DRS_AMBIENT, 0);
  const float kDeg = 3.14159265f / 180.f;
  struct Case {
    const char* what;
    D3DLIGHTTYPE type;
    float range, theta, phi, falloff, a0, a1;
  };
  const Case cases[] = {
      {"point in range", D3DLIGHT_POINT, 100.f, 0, 0, 0, 1.f, 0.f},
      {"point cut off at 1.8", D3DLIGHT_POINT, 1.8f, 0, 0, 0, 0.5f, 0.25f},
      {"point beyond range everywhere", D3DLIGHT_POINT, 1.2f, 0, 0, 0, 1.f, 0.f},
      {"spot, linear falloff", D3DLIGHT_SPOT, 100.f, 20 * kDeg, 60 * kDeg, 1.f, 1.f, 0.f},
      {"spot, falloff 3", D3DLIGHT_SPOT, 100.f, 20 * kDeg, 60 * kDeg, 3.f, 1.f, 0.f},
      {"spot, falloff 0.5 and range", D3DLIGHT_SPOT, 1.7f, 10 * kDeg, 80 * kDeg, 0.5f, 1.f, 0.f},
  };
  const float lz = -1.f, z = 0.5f;  // light on the axis in front of the grid, pointing along +z
  for (const auto& c : cases) {
    D3DLIGHT9 l{};
    l.Type = c.type;
    l.Diffuse = {1.f, 0.75f, 0.5f, 1.f};
    l.Position = {0.f, 0.f, lz};
    l.Direction = {0.f, 0.f, 2.f};  // not unit length: only the direction counts
    l.Range = c.range;
    l.Theta = c.theta, l.Phi = c.phi, l.Falloff = c.falloff;
    l.Attenuation0 = c.a0, l.Attenuation1 = c.a1;
    ASSERT_EQ(dev->SetLight(0, &l), D3D_OK);
    dev->LightEnable(0, TRUE);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.f, 0);
    Grid(z, 0xFFFFFFFF);
    auto px = ReadBack();
    int checked = 0;
    for (int py = 2; py < 64; py += 5)
      for (int pxl = 2; pxl < 64; pxl += 5) {
        const float x = ViewX(pxl), y = ViewY(py);
        const float dx = x, dy = y, dz = z - lz;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (std::fabs(d - c.range) < 0.12f) continue;  // interpolated across the edge
        float k = 0.f;
        if (d <= c.range) {
          const float ndotl = dz / d;  // the normal faces the light: N = (0, 0, -1), L = -(dx, dy, dz) / d
          const float att = 1.f / (c.a0 + c.a1 * d);
          float spot = 1.f;
          if (c.type == D3DLIGHT_SPOT) {
            const float rho = dz / d, ct = std::cos(c.theta / 2), cp = std::cos(c.phi / 2);
            spot = rho > ct ? 1.f : rho <= cp ? 0.f : std::pow((rho - cp) / (ct - cp), c.falloff);
          }
          k = ndotl * att * spot;
        }
        const uint32_t expect = Rgb(k, 0.75f * k, 0.5f * k);
        ++checked;
        EXPECT_TRUE(Near(At(px, pxl, py), expect, 3))
            << c.what << " at " << pxl << "," << py << ": " << std::hex << At(px, pxl, py) << " vs " << expect;
      }
    EXPECT_GT(checked, 50) << c.what;
  }
}

// Vertex fog on eye depth, or on the distance to the eye with range fog; pixel (table) fog on
// window depth, which range fog leaves alone.
TEST_F(D3DFixedFunctionGrid, RangeFogUsesTheDistanceToTheEye) {
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
  dev->SetRenderState(D3DRS_FOGCOLOR, 0x00FF0000);
  dev->SetRenderState(D3DRS_FOGSTART, Bits(0.f));
  dev->SetRenderState(D3DRS_FOGEND, Bits(2.f));
  dev->SetRenderState(D3DRS_FOGDENSITY, Bits(0.8f));
  struct Case {
    const char* what;
    DWORD vertexMode, tableMode;
    BOOL range;
  };
  const Case cases[] = {
      {"linear on depth", D3DFOG_LINEAR, D3DFOG_NONE, FALSE},
      {"linear on distance", D3DFOG_LINEAR, D3DFOG_NONE, TRUE},
      {"exp on distance", D3DFOG_EXP, D3DFOG_NONE, TRUE},
      {"exp2 on depth", D3DFOG_EXP2, D3DFOG_NONE, FALSE},
      {"table fog ignores range", D3DFOG_NONE, D3DFOG_LINEAR, TRUE},
  };
  const float z = 0.5f;
  for (const auto& c : cases) {
    dev->SetRenderState(D3DRS_FOGVERTEXMODE, c.vertexMode);
    dev->SetRenderState(D3DRS_FOGTABLEMODE, c.tableMode);
    dev->SetRenderState(D3DRS_RANGEFOGENABLE, c.range);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.f, 0);
    Grid(z, 0xFFFFFFFF);
    auto px = ReadBack();
    for (int py = 1; py < 64; py += 9)
      for (int pxl = 1; pxl < 64; pxl += 9) {
        const float x = ViewX(pxl), y = ViewY(py);
        const float d = c.range && c.tableMode == D3DFOG_NONE ? std::sqrt(x * x + y * y + z * z) : z;
        const DWORD mode = c.tableMode != D3DFOG_NONE ? c.tableMode : c.vertexMode;
        const float f = mode == D3DFOG_LINEAR ? (2.f - d) / 2.f
                        : mode == D3DFOG_EXP  ? std::exp(-d * 0.8f)
                                              : std::exp(-(d * 0.8f) * (d * 0.8f));
        const uint32_t expect = Rgb(1.f, f, f);
        EXPECT_TRUE(Near(At(px, pxl, py), expect, 3))
            << c.what << " at " << pxl << "," << py << ": " << std::hex << At(px, pxl, py) << " vs " << expect;
      }
  }
  dev->SetRenderState(D3DRS_FOGENABLE, FALSE);
}

// Vertex blending: the position is w0 * World0 + ... + (1 - sum of the given weights) * the last
// matrix; with blending off the weights are ignored.
TEST_F(D3DFixedFunction, VertexBlendingMixesWorldMatrices) {
  struct V {
    float x, y, z, w0, w1;
    DWORD c;
  };
  D3DMATRIX shift1 = Identity(), shift2 = Identity();
  shift1._41 = 1.f;  // half the view to the right
  shift2._41 = 2.f;
  dev->SetTransform(D3DTS_WORLDMATRIX(1), &shift1);
  dev->SetTransform(D3DTS_WORLDMATRIX(2), &shift2);
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  struct Case {
    const char* what;
    DWORD fvf, blend;
    float w0, w1;
    float shift;  // expected shift of the quad in view units
  };
  const Case cases[] = {
      {"all on World0", D3DFVF_XYZB1 | D3DFVF_DIFFUSE, D3DVBF_1WEIGHTS, 1.f, 0.f, 0.f},
      {"all on World1", D3DFVF_XYZB1 | D3DFVF_DIFFUSE, D3DVBF_1WEIGHTS, 0.f, 0.f, 1.f},
      {"half and half", D3DFVF_XYZB1 | D3DFVF_DIFFUSE, D3DVBF_1WEIGHTS, 0.5f, 0.f, 0.5f},
      {"a quarter on World0", D3DFVF_XYZB1 | D3DFVF_DIFFUSE, D3DVBF_1WEIGHTS, 0.25f, 0.f, 0.75f},
      {"blending off", D3DFVF_XYZB1 | D3DFVF_DIFFUSE, D3DVBF_DISABLE, 0.f, 0.f, 0.f},
      {"three matrices", D3DFVF_XYZB2 | D3DFVF_DIFFUSE, D3DVBF_2WEIGHTS, 0.5f, 0.25f, 0.25f + 0.5f},
      {"one of two weights used", D3DFVF_XYZB2 | D3DFVF_DIFFUSE, D3DVBF_1WEIGHTS, 0.5f, 0.25f, 0.5f},
  };
  for (const auto& c : cases) {
    dev->SetRenderState(D3DRS_VERTEXBLEND, c.blend);
    // The left half of the view; with XYZB1 the second weight's place holds the colour.
    V v[4] = {{-1, 1, 0.5f, c.w0, c.w1, 0xFF00FF00}, {0, 1, 0.5f, c.w0, c.w1, 0xFF00FF00},
              {-1, -1, 0.5f, c.w0, c.w1, 0xFF00FF00}, {0, -1, 0.5f, c.w0, c.w1, 0xFF00FF00}};
    std::vector<uint8_t> bytes;
    const bool one = (c.fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZB1;
    const UINT stride = one ? 20 : 24;
    for (const V& x : v) {
      const uint8_t* p = reinterpret_cast<const uint8_t*>(&x);
      bytes.insert(bytes.end(), p, p + 16);
      if (!one) bytes.insert(bytes.end(), p + 16, p + 20);
      bytes.insert(bytes.end(), p + 20, p + 24);
    }
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.f, 0);
    ASSERT_EQ(dev->SetFVF(c.fvf), D3D_OK);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, bytes.data(), stride), D3D_OK);
    auto px = ReadBack();
    const int left = (int)std::lround(c.shift * 32.f), right = left + 32;  // covered: [left, right)
    for (int x : {left - 2, left + 1, right - 2, right + 1}) {
      if (x < 0 || x >= 64) continue;
      const uint32_t expect = x >= left && x < right ? 0x00FF00u : 0u;
      EXPECT_EQ(At(px, x, 32), expect) << c.what << " at x " << x;
    }
  }
  dev->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
}
