// The device's effects: the effect table, what an effect finds of the engine's values when it is
// compiled, the values it sets before a draw (read back from the effect), the technique a
// material's lights select (counted in pixels), and lost/reset devices.
#include <cmath>
#include <cstring>

#include "effect_fixture.h"
#include "render/d3d9/DXMesh.h"

using namespace dxtest;
using namespace fxtest;

namespace {

// Every group of engine values, found by name or by semantic.
const char* kAllGroups = R"(
float4x4 World;
float4x4 View;
float4x4 wvp : WorldViewProjection;
float4x4 ViewInverse;
float4 ambientColour : materialAmbient;
float4 materialDiffuse;
float SpecularPower;
float4 lightPos;
float4 lightColor;
float FogStart;
float fogEnd;
float FogDensity;
float4 FogColor;
float Time;
float ScrW;
float ScrH;
float4 eyePos;
float4x4 BoneWorldMatrix[2];
texture Texture0;
texture Texture1;
float4 Other;
sampler2D s0 = sampler_state { Texture = <Texture0>; };
sampler2D s1 = sampler_state { Texture = <Texture1>; };
float4 PS(float2 uv : TEXCOORD0) : COLOR {
  return tex2D(s0, uv) * materialDiffuse + tex2D(s1, uv) * lightColor + Other * Time;
}
technique T { pass P { PixelShader = compile ps_2_0 PS(); } }
)";

// Three techniques, each adding its own colour (blending one + one): technique 0 red 0.2,
// technique 1 green 0.4, technique 2 the light's colour times 0.5.
const char* kLit = R"(
float4 lightColor;
float4 PS0() : COLOR { return float4(0.2, 0, 0, 1); }
float4 PS1() : COLOR { return float4(0, 0.4, 0, 1); }
float4 PS2() : COLOR { return lightColor * 0.5; }
technique Base { pass P { PixelShader = compile ps_2_0 PS0(); AlphaBlendEnable = true; SrcBlend = One; DestBlend = One; } }
technique One { pass P { PixelShader = compile ps_2_0 PS1(); AlphaBlendEnable = true; SrcBlend = One; DestBlend = One; } }
technique Each { pass P { PixelShader = compile ps_2_0 PS2(); AlphaBlendEnable = true; SrcBlend = One; DestBlend = One; } }
)";

VKMATRIX Numbered(int n) {
  VKMATRIX m;
  for (int i = 0; i < 16; ++i) m.m[i] = (float)(n * 100 + i);
  return m;
}

bool SameMatrix(const D3DXMATRIX& a, const VKMATRIX& b) { return memcmp(&a, &b, sizeof b) == 0; }

vkVLight Light(float r, float g, float b) {
  vkVLight l{};
  l.type = 1;
  l.diffuse = {r, g, b, 1.0f};
  l.ambient = {0.1f, 0.1f, 0.1f, 1.0f};
  l.position = {1.0f, 2.0f, 3.0f};
  l.direction = {0.0f, -1.0f, 0.0f};
  return l;
}

class EffectTable : public EffectDevice {};

TEST_F(EffectTable, CreatesReleasesAndReusesIds) {
  int a = Effect("a.fx", kAllGroups);
  int b = Effect("b.fx", kLit);
  ASSERT_GT(a, 0);  // id 0 never names an effect
  ASSERT_GT(b, a);
  dev->ReleaseEffect(a);
  EXPECT_EQ(Fx(a), nullptr);
  EXPECT_EQ(Effect("c.fx", kLit), a);  // the freed id comes back
  // Ids outside the table, 0 and -1 are ignored by every operation.
  for (int bad : {-1, 0, 99}) {
    dev->SetEffectValue(bad, "Time", "abcd", 4);
    dev->BindEffectSemantic(bad, "Other", "World");
    dev->SetEffectTexture(bad, "Texture0", 0);
    dev->ReleaseEffect(bad);
  }
  EXPECT_NE(Fx(b), nullptr);
}

TEST_F(EffectTable, BadSourcesFailWithTheCompilersLine) {
  Lines().clear();
  EXPECT_EQ(Effect("bad.fx", "float4 x;\nfloat4 PS() : COLOR { return y; }\ntechnique T { pass P { PixelShader = compile ps_2_0 PS(); } }\n"), -1);
  EXPECT_TRUE(Logged("DXEffect.CreateEffect() D3DXERR_INVALIDDATA!", VKLOG_ERROR));
  ASSERT_TRUE(LoggedPrefix("DXEffect.CreateEffect() memory(2", VKLOG_ERROR));
  EXPECT_EQ(dev->CreateEffect("no/such/effect.fx"), -1);
  EXPECT_EQ(dev->effects.items.count, 0);  // nothing was registered
}

TEST_F(EffectTable, CompilationFindsTheEngineValuesByNameOrSemantic) {
  DXEffectBase* fx = Fx(Effect("all.fx", kAllGroups));
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(fx->groups, DXFX_MATRICES | DXFX_MATERIAL | DXFX_LIGHT | DXFX_TEXTURES | DXFX_FOG | DXFX_MISC | DXFX_BONES);
  // World 0x1, View 0x8, WorldViewProjection 0x100 (semantic), ViewInverse 0x1000.
  EXPECT_EQ(fx->matrixMask, 0x1 | 0x8 | 0x100 | 0x1000);
  EXPECT_NE(fx->materialHandles[DXFX_MAMBIENT], nullptr);  // by semantic
  EXPECT_NE(fx->materialHandles[DXFX_MPOWER], nullptr);
  EXPECT_EQ(fx->materialHandles[DXFX_MSPECULAR], nullptr);
  EXPECT_NE(fx->miscHandles[DXFX_FOGEND], nullptr);  // the lower-case spelling
  EXPECT_EQ(fx->techniques.count, 1);

  DXEffectBase* lit = Fx(Effect("lit.fx", kLit));
  ASSERT_NE(lit, nullptr);
  EXPECT_EQ(lit->groups, DXFX_LIGHT);
  EXPECT_EQ(lit->matrixMask, 0);
  EXPECT_EQ(lit->techniques.count, 3);
}

// Aliases bind a parameter of any name to a built-in value: the first group that lists the name.
TEST_F(EffectTable, AliasesBindParametersToBuiltins) {
  struct Case {
    const char* builtin;
    int groups;  // added group bits
    int mask;    // added matrix mask bits
  } const cases[] = {
      {"ProjectionInverse", DXFX_MATRICES, 0x10000},
      {"shininess", DXFX_MATERIAL, 0},  // names compare without regard to case
      {"lightAmbient", DXFX_LIGHT, 0},
      {"EnvCube", DXFX_TEXTURES, 0},
      {"fogDensity", DXFX_FOG, 0},
      {"ScrH", DXFX_MISC, 0},
      {"NoSuchValue", 0, 0},
      {"BoneWorldMatrix", 0, 0},  // bones are found by name only, never bound
  };
  for (const Case& c : cases) {
    int id = Effect("lit.fx", kLit);
    DXEffectBase* fx = Fx(id);
    ASSERT_NE(fx, nullptr);
    dev->BindEffectSemantic(id, "lightColor", c.builtin);
    EXPECT_EQ(fx->groups, DXFX_LIGHT | c.groups) << c.builtin;
    EXPECT_EQ(fx->matrixMask, c.mask) << c.builtin;
    dev->BindEffectSemantic(id, "Absent", "World");  // the effect lacks the parameter
    EXPECT_EQ(fx->matrixMask, c.mask) << c.builtin;
    dev->ReleaseEffect(id);
  }
  int id = Effect("lit.fx", kLit);
  dev->BindEffectSemantic(id, "lightColor", "ViewProjection");
  EXPECT_EQ(Fx(id)->matrixHandles[DXFX_VIEWPROJECTION], Fx(id)->effect->GetParameterByName(nullptr, "lightColor"));
}

TEST_F(EffectTable, ValuesAndTexturesBySettersReachTheEffect) {
  int id = Effect("all.fx", kAllGroups);
  ID3DXEffect* e = Fx(id)->effect;
  const float v[3] = {1.5f, 2.5f, 3.5f};
  dev->SetEffectValue(id, "Other", v, sizeof v);  // 12 bytes of a float4
  D3DXVECTOR4 got{};
  ASSERT_EQ(e->GetVector(e->GetParameterByName(nullptr, "Other"), &got), D3D_OK);
  EXPECT_EQ(got.x, 1.5f);
  EXPECT_EQ(got.z, 3.5f);
  dev->SetEffectValue(id, "WorldViewProjection", v, 4);  // by semantic
  D3DXMATRIX m{};
  e->GetMatrix(e->GetParameterByName(nullptr, "wvp"), &m);
  EXPECT_EQ(m.m[0][0], 1.5f);

  const uint32_t texel = 0xFFFF0000;
  int tex = MakeTexture(1, 1, &texel);
  dev->SetEffectTexture(id, "Texture1", tex);
  IDirect3DBaseTexture9* bound = nullptr;
  e->GetTexture(e->GetParameterByName(nullptr, "Texture1"), &bound);
  EXPECT_EQ(bound, dev->textures.Get(tex)->texture);
  if (bound) bound->Release();
  dev->SetEffectTexture(id, "Texture1", 0);
  bound = nullptr;
  e->GetTexture(e->GetParameterByName(nullptr, "Texture1"), &bound);
  EXPECT_EQ(bound, nullptr);
}

// ---- the material's values before a draw ----

class EffectBinding : public EffectDevice {
 protected:
  vkShader material;
  vkShaderPass* pass = nullptr;
  DXEffectBase* fx = nullptr;
  int id = -1;

  void SetUp() override {
    EffectDevice::SetUp();
    id = Effect("all.fx", kAllGroups);
    fx = Fx(id);
    ASSERT_NE(fx, nullptr);
    pass = new vkShaderPass;
    pass->effectId = id;
    material.passes.Add(pass);
  }
  D3DXHANDLE P(const char* name) { return fx->effect->GetParameterByName(nullptr, name); }
  float F(const char* name) {
    float f = -1.0f;
    EXPECT_EQ(fx->effect->GetFloat(P(name), &f), D3D_OK) << name;
    return f;
  }
  D3DXVECTOR4 V(const char* name) {
    D3DXVECTOR4 v{};
    EXPECT_EQ(fx->effect->GetVector(P(name), &v), D3D_OK) << name;
    return v;
  }
  D3DXMATRIX M(const char* name) {
    D3DXMATRIX m{};
    EXPECT_EQ(fx->effect->GetMatrix(P(name), &m), D3D_OK) << name;
    return m;
  }
};

TEST_F(EffectBinding, EveryGroupIsFilledFromTheMaterialAndPass) {
  material.matrices.SetCount(DXFX_MATRIXCOUNT);
  for (int n = 0; n < DXFX_MATRIXCOUNT; ++n) material.matrices.items[n] = Numbered(n);
  const float amb[4] = {0.1f, 0.2f, 0.3f, 0.4f}, dif[4] = {0.5f, 0.6f, 0.7f, 0.8f};
  memcpy(material.ambient, amb, sizeof amb);
  memcpy(material.diffuse, dif, sizeof dif);
  material.shininess = 42.0f;
  material.fog.start = 3.0f;
  material.fog.end = 90.0f;
  material.fog.density = 0.25f;
  const float fogColour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  memcpy(material.fog.colorValue, fogColour, sizeof fogColour);
  material.boneMatrices.Add(Numbered(7));
  material.boneMatrices.Add(Numbered(8));
  pass->time = 2.75f;
  const uint32_t texel = 0xFF00FF00;
  int t0 = MakeTexture(1, 1, &texel), t1 = MakeTexture(1, 1, &texel);
  defTex* base = new defTex;
  base->handle = t0;
  defTex* second = new defTex;
  second->handle = t1;
  pass->textures.Add(base);
  pass->textures.Add(second);
  pass->baseMap = base;

  fx->ApplyParameters(&material, pass);

  EXPECT_TRUE(SameMatrix(M("World"), Numbered(1)));
  EXPECT_TRUE(SameMatrix(M("View"), Numbered(4)));
  EXPECT_TRUE(SameMatrix(M("wvp"), Numbered(9)));
  EXPECT_TRUE(SameMatrix(M("ViewInverse"), Numbered(13)));
  D3DXVECTOR4 a = V("ambientColour"), d = V("materialDiffuse");
  EXPECT_EQ(memcmp(&a, amb, 16), 0);
  EXPECT_EQ(memcmp(&d, dif, 16), 0);
  EXPECT_EQ(F("SpecularPower"), 42.0f);
  EXPECT_EQ(F("FogStart"), 3.0f);
  EXPECT_EQ(F("fogEnd"), 90.0f);
  EXPECT_EQ(F("FogDensity"), 0.25f);
  D3DXVECTOR4 fc = V("FogColor");
  EXPECT_EQ(memcmp(&fc, fogColour, 16), 0);
  EXPECT_EQ(F("Time"), 2.75f);
  EXPECT_EQ(F("ScrW"), (float)W);
  EXPECT_EQ(F("ScrH"), (float)H);
  // The eye is the fourth row of the inverse view.
  D3DXVECTOR4 eye = V("eyePos");
  EXPECT_EQ(eye.x, 1312.0f);
  EXPECT_EQ(eye.w, 1315.0f);
  D3DXMATRIX bones[2];
  ASSERT_EQ(fx->effect->GetValue(P("BoneWorldMatrix"), bones, sizeof bones), D3D_OK);
  EXPECT_TRUE(SameMatrix(bones[0], Numbered(7)));
  EXPECT_TRUE(SameMatrix(bones[1], Numbered(8)));
  IDirect3DBaseTexture9 *got0 = nullptr, *got1 = nullptr;
  fx->effect->GetTexture(P("Texture0"), &got0);
  fx->effect->GetTexture(P("Texture1"), &got1);
  EXPECT_EQ(got0, dev->textures.Get(t0)->texture);
  EXPECT_EQ(got1, dev->textures.Get(t1)->texture);
  if (got0) got0->Release();
  if (got1) got1->Release();
}

// The device fills the block with the matrices the material's effects use, and only those.
TEST_F(EffectBinding, TheMaterialBlockHoldsTheMatricesItsEffectsUse) {
  int only = Effect("wv.fx", R"(
float4x4 World;
float4x4 mv : View;
float4 PS() : COLOR { return mul(float4(1, 1, 1, 1), World + mv); }
technique T { pass P { PixelShader = compile ps_2_0 PS(); } }
)");
  vkShader m;
  vkShaderPass* p = new vkShaderPass;
  p->effectId = only;
  m.passes.Add(p);
  vkShaderPass* plain = new vkShaderPass;  // no effect: adds nothing
  m.passes.Add(plain);
  dev->PrepareMaterialEffects(&m);
  EXPECT_EQ(m.matrixMask, 0x9);

  dev->SetWorld(Numbered(1));
  dev->SetView(Numbered(4));
  dev->SetProjection(Numbered(2));
  vkFog f;
  f.start = 12.0f;
  dev->SetFog(f);
  dev->UpdateEffectMatrices(&m);
  ASSERT_GE(m.matrices.count, DXFX_MATRIXCOUNT);
  EXPECT_EQ(memcmp(&m.matrices.items[1], Numbered(1).m, sizeof(VKMATRIX)), 0);
  EXPECT_EQ(memcmp(&m.matrices.items[4], Numbered(4).m, sizeof(VKMATRIX)), 0);
  // Projection is not in the mask: its entry keeps what it had.
  EXPECT_NE(memcmp(&m.matrices.items[2], Numbered(2).m, sizeof(VKMATRIX)), 0);
  EXPECT_EQ(m.fog.start, 12.0f);

  // A derived matrix comes from its getter; TextureMatrix is never filled.
  m.matrixMask = 0x100 | 0x40000;
  m.matrices.items[19] = Numbered(19);
  dev->UpdateEffectMatrices(&m);
  VKMATRIX wvp;
  dev->GetWorldViewProjection(wvp);
  EXPECT_EQ(memcmp(&m.matrices.items[9], &wvp, sizeof wvp), 0);
  EXPECT_EQ(memcmp(&m.matrices.items[19], Numbered(19).m, sizeof(VKMATRIX)), 0);

  // With no mask nothing is touched, not even the fog copy.
  vkShader none;
  none.fog.start = 1.0f;
  dev->UpdateEffectMatrices(&none);
  EXPECT_EQ(none.matrices.count, 0);
  EXPECT_EQ(none.fog.start, 1.0f);
}

// ---- technique choice, counted in pixels ----

class EffectDraw : public EffectDevice {
 protected:
  // Draws the mesh through the effect for a material with these lights; the centre pixel.
  uint32_t DrawWithLights(int effect, std::initializer_list<vkVLight> lights) {
    vkShader material;
    for (const vkVLight& l : lights) material.lights.Add(l);
    vkShaderPass pass;
    RectMesh mesh;
    mesh.owner = dev;
    const float r[4] = {0, 0, (float)W, (float)H};
    memcpy(mesh.rect, r, sizeof r);
    dev->SetClearColor(0xFF000000);
    Start2D();
    dev->Clear(VKCLEAR_TARGET);
    Fx(effect)->DrawMemoryMeshMaterial(&mesh, &material, &pass);
    return At(Finish(), W / 2, H / 2);
  }
};

TEST_F(EffectDraw, TheMaterialsLightsSelectTheTechniques) {
  int id = Effect("lit.fx", kLit);
  ASSERT_GT(id, 0);
  const vkVLight red = Light(0.4f, 0.0f, 0.0f), blue = Light(0.0f, 0.0f, 0.8f);
  // No light: technique 0 alone.
  EXPECT_TRUE(Near(DrawWithLights(id, {}), 0xFF330000, 3));
  // One light: technique 1 alone.
  EXPECT_TRUE(Near(DrawWithLights(id, {red}), 0xFF006600, 3));
  // Two lights: technique 0 once, then technique 2 once per light with that light set.
  EXPECT_TRUE(Near(DrawWithLights(id, {red, blue}), 0xFF660066, 3));
}

TEST_F(EffectDraw, FewTechniquesDrawTechniqueZeroWithTheFirstLight) {
  int id = Effect("two.fx", R"(
float4 lightColor;
float4 PS() : COLOR { return lightColor; }
technique A { pass P { PixelShader = compile ps_2_0 PS(); } }
technique B { pass P { PixelShader = compile ps_2_0 PS(); } }
)");
  ASSERT_GT(id, 0);
  EXPECT_TRUE(Near(DrawWithLights(id, {Light(0.0f, 0.6f, 0.0f), Light(1.0f, 0.0f, 0.0f)}), 0xFF009900, 3));
}

// Every pass of the technique draws the mesh once.
TEST_F(EffectDraw, EveryPassDrawsTheMesh) {
  int id = Effect("passes.fx", R"(
float4 PS() : COLOR { return float4(0.1, 0.1, 0.1, 1); }
technique T {
  pass A { PixelShader = compile ps_2_0 PS(); AlphaBlendEnable = true; SrcBlend = One; DestBlend = One; }
  pass B { PixelShader = compile ps_2_0 PS(); }
  pass C { PixelShader = compile ps_2_0 PS(); }
}
)");
  RectMesh mesh;
  mesh.owner = dev;
  Start2D();
  Fx(id)->DrawMemoryMesh(&mesh);
  Finish();
  EXPECT_EQ(mesh.draws, 3);
}

// The block's matrices reach the vertex shader: a device mesh drawn with the WorldViewProjection
// of queue time lands where that matrix puts it, whatever the device's world is at draw time.
TEST_F(EffectDraw, TheBlocksMatricesPlaceADeviceMesh) {
  int id = Effect("place.fx", R"(
float4x4 wvp : WorldViewProjection;
float4 VS(float4 pos : POSITION) : POSITION { return mul(pos, wvp); }
float4 PS() : COLOR { return float4(0, 1, 0, 1); }
technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); ZEnable = false; CullMode = None; } }
)");
  ASSERT_GT(id, 0);
  vkMeshBase* level = dev->CreateMesh(true);
  ASSERT_NE(level, nullptr);
  ASSERT_TRUE(level->Create(VKFVF_POSITION, 4, 6));
  const float p[4][3] = {{-1, -1, 0.5f}, {1, -1, 0.5f}, {1, 1, 0.5f}, {-1, 1, 0.5f}};
  const int idx[6] = {0, 1, 2, 0, 2, 3};
  void *v = nullptr, *ix = nullptr;
  level->Lock(&v, &ix);
  ASSERT_NE(v, nullptr);
  for (int i = 0; i < 4; ++i) memcpy((uint8_t*)v + i * level->stride, p[i], 12);
  for (int i = 0; i < 6; ++i) level->SetIndex(i, idx[i]);
  level->Unlock();

  vkShader material;
  vkShaderPass* pass = new vkShaderPass;
  pass->effectId = id;
  material.passes.Add(pass);
  dev->PrepareMaterialEffects(&material);
  EXPECT_EQ(material.matrixMask, 0x100);

  dev->SetClearColor(0xFF000000);
  ASSERT_TRUE(dev->BeginFrame());
  dev->Clear(VKCLEAR_TARGET);
  VKMATRIX left = vk::Identity(), right = vk::Identity();
  left.m[0] = right.m[0] = 0.5f;  // half as wide, moved into the left or the right half
  left.m[12] = -0.5f;
  right.m[12] = 0.5f;
  dev->SetProjection(vk::Identity());
  dev->SetView(vk::Identity());
  dev->SetWorld(left);
  dev->UpdateEffectMatrices(&material);  // queue time
  dev->SetWorld(right);                   // draw time
  Fx(id)->DrawMeshMaterial(static_cast<DXMesh*>(level), &material, pass);
  std::vector<uint32_t> px = Finish();
  EXPECT_TRUE(Near(At(px, W / 4, H / 2), 0xFF00FF00));
  EXPECT_TRUE(Near(At(px, 3 * W / 4, H / 2), 0xFF000000));
  delete level;
}

// An effect that went through OnLostDevice refuses to begin until OnResetDevice: the device's
// reset path must carry both.
TEST_F(EffectDraw, ResizeCarriesEffectsThroughTheReset) {
  int id = Effect("lit.fx", kLit);
  EXPECT_TRUE(Near(DrawWithLights(id, {}), 0xFF330000, 3));
  dev->OnLostDevice();
  EXPECT_TRUE(Near(DrawWithLights(id, {}), 0xFF000000, 3));  // lost: draws nothing
  dev->Resize(W, H);
  EXPECT_TRUE(Near(DrawWithLights(id, {}), 0xFF330000, 3));
}

}  // namespace
