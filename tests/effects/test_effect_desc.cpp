// Effect descriptions and the effect manager: what each keyword line sets, lines with a missing
// token, the source a device picks, loading once per path or name, sending values, aliases and
// textures to the compiled effect, failures that stay registered, reloading and clearing.
#include <cstdlib>
#include <cstring>

#include "../d3d9/bmp_fixture.h"
#include "core/vkReader.h"
#include "effect_fixture.h"
#include "effects/vkEffect.h"
#include "effects/vkEffectMgr.h"
#include "material/vkShaderMgr.h"

using namespace dxtest;
using namespace fxtest;

namespace {

const char* kSource = R"(
float4 Tint;
float4 colourOfLight;
float Gain;
texture Diffuse;
texture Lookup;
sampler2D s0 = sampler_state { Texture = <Diffuse>; };
sampler2D s1 = sampler_state { Texture = <Lookup>; };
float4 PS(float2 uv : TEXCOORD0) : COLOR { return tex2D(s0, uv) * Tint * Gain + tex2D(s1, uv) * colourOfLight; }
technique T { pass P { PixelShader = compile ps_2_0 PS(); } }
)";

// Parses a description held in memory.
void Parse(vkEffect& e, std::string text, const char* name = "test.fxd") {
  vkFile f;
  char* buf = (char*)malloc(text.size() + 1);  // the file takes it over
  memcpy(buf, text.c_str(), text.size() + 1);
  f.Attach(name, buf, (int)text.size());
  vkReader r(&f);
  e.Parse(r);
}

class Descriptions : public ::testing::Test {
 protected:
  void SetUp() override {
    Lines().clear();
    vkLogSink = Capture;
  }
  void TearDown() override { vkLogSink = nullptr; }
};

TEST_F(Descriptions, EachKeywordSetsItsField) {
  vkEffect e;
  Parse(e,
        "Name  Glass\n"
        "vertex Pos Normal UV Tangent Bogus\n"
        "Vertex LMUV BoneIndex\n"
        "Set Gain 2.5\n"
        "SETVEC4 Tint 1 0.5 0.25\n"
        "SetMat4 Basis 1 0 0 0  0 1 0 0  0 0 1 0  0 0 0 1\n"
        "Alias a World\n"
        "Alias b WorldView\n"
        "Alias c fogcolor\n"
        "Alias d NotAnEngineValue\n"
        "TextureID Lookup shared_ramp\n"
        "Frobnicate 1 2 3\n");
  EXPECT_STREQ(e.name.c_str(), "Glass");
  EXPECT_EQ(e.attributes, 0x1 | 0x2 | 0x20 | 0x80 | 0x40 | 0x400);
  ASSERT_EQ(e.params.count, 3);
  struct {
    const char* name;
    int type;
    int count;
    float first;
  } const params[] = {{"Gain", 10, 1, 2.5f}, {"Tint", 35, 3, 1.0f}, {"Basis", 38, 16, 1.0f}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(e.params.items[i]->name.c_str(), params[i].name);
    EXPECT_EQ(e.params.items[i]->type, params[i].type);
    ASSERT_EQ(e.params.items[i]->values.count, params[i].count);
    EXPECT_EQ(e.params.items[i]->values.items[0], params[i].first);
  }
  EXPECT_EQ(e.FindParam("Tint"), e.params.items[1]);
  EXPECT_EQ(e.FindParam("Missing"), nullptr);
  ASSERT_EQ(e.aliases.count, 4);
  const int numbers[] = {1, 3, 45, 0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(e.aliases.items[i]->number, numbers[i]) << i;
  ASSERT_EQ(e.textureIds.count, 1);
  EXPECT_STREQ(e.textureIds.items[0]->file.c_str(), "shared_ramp");
  EXPECT_EQ(e.textureIds.items[0]->flags, 0);
  EXPECT_TRUE(Lines().empty());  // unknown keywords are ignored silently
}

TEST_F(Descriptions, TextureOptionsChangeTheLoadFlags) {
  struct {
    const char* options;
    int flags;
  } const cases[] = {
      {"", 11},  {"Cube NoMip", 0x12}, {"1D", 0x7}, {"2D NoCompress", 0x9}, {"3D", 0x23},
      {"cube 2d", 0xB},  // the last kind wins
      {"Shiny", 11},     // unknown options change nothing
  };
  for (const auto& c : cases) {
    vkEffect e;
    Parse(e, std::string("Texture Diffuse stone.bmp ") + c.options + "\n");
    ASSERT_EQ(e.textures.count, 1) << c.options;
    EXPECT_STREQ(e.textures.items[0]->file.c_str(), "stone.bmp");
    EXPECT_EQ(e.textures.items[0]->flags, c.flags) << c.options;
  }
}

TEST_F(Descriptions, LinesMissingATokenAreReportedAndTheRestLoads) {
  vkEffect e;
  Parse(e, "Name\nSet Gain 1\nAlias OnlyOne\n\nTexture Diffuse\nTextureID\nSet Tint 2\n", "broken.fxd");
  EXPECT_EQ(e.params.count, 2);
  EXPECT_EQ(e.aliases.count, 0);
  EXPECT_EQ(e.textures.count + e.textureIds.count, 0);
  for (int line : {1, 3, 5, 6}) EXPECT_TRUE(Logged("broken.fxd Line " + std::to_string(line) + " Error!", VKLOG_ERROR)) << line;
  int errors = 0;
  for (const auto& l : Lines()) errors += l.text.find(" Error!") != std::string::npos;
  EXPECT_EQ(errors, 4);
}

// ---- with a device ----

class EffectManager : public EffectDevice {
 protected:
  vkEffectMgr mgr;
  std::string src;
  void SetUp() override {
    EffectDevice::SetUp();
    src = WriteFile("glass.fx", kSource);
  }
  void TearDown() override {
    mgr.Clear();  // before the device goes
    EffectDevice::TearDown();
  }
  ID3DXEffect* Compiled(int id) {
    DXEffectBase* fx = dev->GetEffect(id);
    return fx ? fx->effect : nullptr;
  }
  D3DXVECTOR4 Vector(int id, const char* name) {
    D3DXVECTOR4 v{-1, -1, -1, -1};
    ID3DXEffect* e = Compiled(id);
    if (e) e->GetVector(e->GetParameterByName(nullptr, name), &v);
    return v;
  }
  IDirect3DBaseTexture9* Texture(int id, const char* name) {
    IDirect3DBaseTexture9* t = nullptr;
    ID3DXEffect* e = Compiled(id);
    if (e) e->GetTexture(e->GetParameterByName(nullptr, name), &t);
    if (t) t->Release();  // the effect keeps its own reference
    return t;
  }
};

TEST_F(EffectManager, LoadCompilesTheSourceAndSendsTheDescription) {
  const uint32_t px[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  std::vector<uint8_t> bmp = MakeBMP(2, 2, px);
  WriteFile("stone.bmp", std::string(bmp.begin(), bmp.end()));
  std::string desc = WriteFile("glass.fxd", "Name Glass\nFX " + src + "\nGLSL elsewhere.glsl\n" +
                                                "SetVec4 Tint 0.5 0.25 0.125\nAlias colourOfLight lightColor\n" +
                                                "Texture Diffuse " + testenv::Dir() + "/stone.bmp NoMip\n");
  vkShaderMgr materials;
  int id = mgr.Load(desc.c_str(), &materials);
  ASSERT_GT(id, 0);
  vkEffect* e = mgr.Find(desc.c_str());
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->source.c_str(), src.c_str());  // the FX line, not the GLSL line
  EXPECT_EQ(mgr.IsValid(id), id);

  D3DXVECTOR4 tint = Vector(id, "Tint");  // three floats: twelve bytes, the fourth untouched
  EXPECT_EQ(tint.x, 0.5f);
  EXPECT_EQ(tint.z, 0.125f);
  EXPECT_EQ(tint.w, 0.0f);
  EXPECT_TRUE(dev->GetEffect(id)->groups & DXFX_LIGHT);  // through the alias
  ASSERT_GT(e->textures.items[0]->texture, 0);
  long cached = 0;
  EXPECT_TRUE(materials.textures.Find((testenv::Dir() + "/stone.bmp").c_str(), &cached, 0xA));
  EXPECT_EQ(Texture(id, "Diffuse"), dev->textures.Get((int)cached)->texture);

  // A second load of the same path is the same effect.
  EXPECT_EQ(mgr.Load(desc.c_str(), &materials), id);
  EXPECT_EQ(mgr.effects.count, 1);
  mgr.Clear();
  EXPECT_EQ(dev->GetEffect(id), nullptr);  // the device effect went with it
  materials.textures.ReleaseAll();
}

TEST_F(EffectManager, FailuresOfFilesAndSources) {
  EXPECT_EQ(mgr.Load((testenv::Dir() + "/none.fxd").c_str(), nullptr), 0);
  EXPECT_EQ(mgr.effects.count, 0);

  // A source that does not compile: -1, still registered, and Apply sends nothing.
  std::string bad = WriteFile("bad.fx", "float4 PS() : COLOR { return nope; }\ntechnique T { pass P { PixelShader = compile ps_2_0 PS(); } }\n");
  std::string desc = WriteFile("bad.fxd", "FX " + bad + "\nSet Gain 1\n");
  EXPECT_EQ(mgr.Load(desc.c_str(), nullptr), -1);
  vkEffect* e = mgr.Find(desc.c_str());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->id, -1);
  EXPECT_EQ(mgr.Load(desc.c_str(), nullptr), -1);  // not compiled again
  EXPECT_EQ(mgr.IsValid(-1), 0);

  // Without a source line the description itself is the source (here: not an effect).
  std::string self = WriteFile("self.fxd", "Name Self\n");
  EXPECT_EQ(mgr.Load(self.c_str(), nullptr), -1);
  EXPECT_STREQ(mgr.Find(self.c_str())->source.c_str(), self.c_str());

  EXPECT_EQ(mgr.LoadEffect(""), 0);
  EXPECT_EQ(mgr.LoadEffect(bad.c_str()), -1);
  EXPECT_EQ(mgr.effects.count, 2);  // the two descriptions; a failed LoadEffect registers nothing
}

TEST_F(EffectManager, LoadEffectCompilesEachSourceOnce) {
  Lines().clear();
  int id = mgr.LoadEffect(src.c_str());
  ASSERT_GT(id, 0);
  // A first load is no failure: nothing red is said of it.
  EXPECT_FALSE(Logged(src + " not found", VKLOG_ERROR));
  for (const auto& line : Lines()) EXPECT_NE(line.color, VKLOG_ERROR) << line.text;
  EXPECT_EQ(mgr.LoadEffect(src.c_str()), id);
  EXPECT_EQ(dev->effects.items.count, 2);  // entry 0 and the one effect
  EXPECT_EQ(mgr.IsValid(id), id);
  EXPECT_EQ(mgr.IsValid(id + 1), 0);
  EXPECT_EQ(mgr.Find(src.c_str())->id, id);
}

TEST_F(EffectManager, ReloadAllReadsTheDescriptionsAgain) {
  std::string desc = WriteFile("re.fxd", "FX " + src + "\nSetVec4 Tint 1 1 1 1\n");
  int id = mgr.Load(desc.c_str(), nullptr);
  ASSERT_GT(id, 0);
  WriteFile("re.fxd", "FX " + src + "\nSetVec4 Tint 0.25 0.5 0.75 1\n");
  Lines().clear();
  mgr.ReloadAll(nullptr);
  EXPECT_TRUE(Logged("vkEffect::Reload " + desc, VKLOG_COMPUTE));
  EXPECT_EQ(Vector(id, "Tint").y, 0.5f);
  EXPECT_EQ(mgr.Find(desc.c_str())->params.count, 1);  // replaced, not added
  EXPECT_EQ(dev->GetEffect(id) != nullptr, true);  // the same device effect
}

TEST_F(EffectManager, TextureIdsFollowTheRegisteredNames) {
  const uint32_t texel = 0xFF808080;
  int tex = MakeTexture(1, 1, &texel);
  std::string desc = WriteFile("ids.fxd", "FX " + src + "\nTextureID Lookup ramp\n");
  int id = mgr.Load(desc.c_str(), nullptr);
  ASSERT_GT(id, 0);
  vkEffect* e = mgr.Find(desc.c_str());
  e->RefreshTextureIDs();
  EXPECT_EQ(e->textureIds.items[0]->texture, 0);  // nothing registered under the name
  vkRDevice.textureNames.Get("Ramp")->value = tex;
  e->RefreshTextureIDs();
  EXPECT_EQ(e->textureIds.items[0]->texture, tex);
  EXPECT_EQ(Texture(id, "Lookup"), dev->textures.Get(tex)->texture);
  vkRDevice.textureNames.Reset();
}

}  // namespace
