// Material scripts as the manager reads them: what each keyword sets, the block structure, bad
// lines reported with their numbers while the rest loads, lookups by model, copies, the
// multiplying-pass and opaque marks, the colour wave and the texture matrix of the modifiers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "core/vkLog.h"
#include "log_capture.h"
#include "material/vkShaderMgr.h"
#include "model/vkModel.h"
#include "test_env.h"

namespace {

using testlog::Capture;
using testlog::Lines;
using testlog::Logged;

// Writes the text to a file of that name in the test directory and returns its path. Binary mode
// keeps each "\n" a single byte, and a name used again overwrites the earlier script.
std::string WriteScript(const std::string& name, const std::string& text) {
  std::string path = testenv::Dir() + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  if (f) {
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
  return path;
}

// The manager is a member, so each test starts with an empty one, while the log sink and the
// captured lines are shared by the whole program and have to be set up and put back around every
// test.
class ScriptTest : public ::testing::Test {
 protected:
  vkShaderMgr mgr;
  void SetUp() override {
    // Lines left by an earlier test would otherwise be counted or matched by the error checks of
    // this one.
    Lines().clear();
    vkLogSink = Capture;
  }
  void TearDown() override { vkLogSink = nullptr; }
  // Loads text as a script file of its own; the manager's materials from it.
  bool Load(const std::string& text, vkModel* model = nullptr, const char* name = "t.shader") {
    // The temporary path string lives until the end of the full expression, so the pointer from
    // c_str() is valid for the whole LoadScript call.
    return mgr.LoadScript(WriteScript(name, text).c_str(), model);
  }
};

// One pass of a material with the given lines: each case checks the fields the lines set.
TEST_F(ScriptTest, KeywordsSetTheirFieldsAndBits) {
  using Check = std::function<bool(const vkShader&, const vkShaderPass&)>;
  // Expected values follow the keyword arguments: Alpha 0.5 is stored as byte 128, a wave of 2
  // cycles per second as 2 * 2π = 12.566371, and Blend 5 1+1 as source 5 and destination 2. Order
  // counts too: Map before Mipmap off keeps texture flags 11, Map after it gets 10. An unknown
  // word such as frobnicate leaves the defaults alone.
  struct Case {
    const char* lines;
    // Takes the material as well as the pass because some keywords written inside a pass, such as
    // NoCull or RGBGen Vertex, change the flags of the material. The fixed parameter types also
    // let the table hold lambdas with auto parameters.
    Check check;
  } cases[] = {
      {"", [](auto& m, auto& p) { return p.flags == 0x10010 && p.texFlags == 3 && p.srcBlend == 2 && p.depthFunc == 4 && m.flags == 0; }},
      {"NoCollide\nNoBlock\nNoDraw\nNoCull\nNoLight\nNoFog\nMask\nFlat",
       [](auto& m, auto&) { return m.flags == (0x4 | 0x8 | 0x10 | 0x40 | 0x80 | 0x100 | 0x1000 | 0x200); }},
      {"Cull Front", [](auto&, auto& p) { return (p.flags & 0x30000) == 0x20000; }},
      {"Cull Disable", [](auto&, auto& p) { return (p.flags & 0x30000) == 0; }},
      {"Alpha Greater 0.5", [](auto&, auto& p) { return (p.flags & 0x9) == 0x9 && p.alphaFunc == 5 && p.alphaRefByte == 128; }},
      {"Blend One Zero", [](auto&, auto& p) { return (p.flags & 0x2) && !(p.flags & 0x8) && (p.flags & 0x10); }},
      {"Blend SrcAlpha InvSrcAlpha", [](auto&, auto& p) { return (p.flags & 0xA) == 0xA && p.srcBlend == 5 && p.dstBlend == 6; }},
      {"Blend SrcAlpha InvSrcAlpha\nDepthWrite true", [](auto&, auto& p) { return !(p.flags & 0x8) && (p.flags & 0x10); }},
      {"DepthWrite false", [](auto&, auto& p) { return (p.flags & 0x8) && !(p.flags & 0x10); }},
      {"DepthTest off", [](auto&, auto& p) { return (p.flags & 0x8) && (p.flags & 0x10); }},
      {"Blend DstColor Zero\nDepth Equal", [](auto&, auto& p) { return !(p.flags & 0x8) && (p.flags & 0x4) && p.depthFunc == 3; }},
      {"19 SrcAlpha InvSrcAlpha", [](auto&, auto& p) { return (p.flags & 0x2) && p.srcBlend == 5 && p.dstBlend == 6; }},
      {"Blend SrcAlhpa One", [](auto&, auto& p) { return p.srcBlend == 0 && p.dstBlend == 2; }},
      {"Blend 5 1+1", [](auto&, auto& p) { return p.srcBlend == 5 && p.dstBlend == 2; }},
      {"tcGen Sphere", [](auto&, auto& p) { return (p.flags & 0x40) && p.coordGen == 2; }},
      {"tcMod Rotate 30", [](auto&, auto& p) { return (p.flags & 0x20) && p.tcMods.count == 1 && p.tcMods.items[0].kind == 1 && p.tcMods.items[0].params.count == 1; }},
      {"tcMod Scroll 0.5", [](auto&, auto& p) { return p.tcMods.items[0].kind == 2 && p.tcMods.items[0].params.count == 1 && p.tcMods.items[0].params.items[0] == 0.5f; }},
      {"tcMod Stretch Triangle 1 0.2 0 2", [](auto&, auto& p) { return p.tcMods.items[0].params.count == 5 && p.tcMods.items[0].params.items[0] == 1.0f; }},
      {"tcID 2", [](auto&, auto& p) { return p.coordIndex == 2; }},
      {"RGBGen Wave Sin 0.5 0.5 0.25 2", [](auto&, auto& p) { return (p.flags & 0x80) && p.waveKind == 0 && p.waveFunc && p.wavePhase == 0.25f && p.waveCurrent == 0.25f && std::fabs(p.waveSpeed - 12.566371f) < 1e-4f; }},
      {"RGBGen Wave Program 1 1 1 1", [](auto&, auto& p) { return p.waveKind == 6 && p.waveCurrent == 0.0f; }},
      {"RGBGen RGB RGB(10,20,30)\nRGBGen Identity", [](auto&, auto& p) { return !(p.flags & 0x80) && p.colorGen == 0; }},
      {"RGBGen Vertex", [](auto& m, auto&) { return m.flags == 0x400; }},
      {"RGBGen Bump", [](auto& m, auto&) { return m.flags == 0x20; }},
      {"Map a.tga 1", [](auto&, auto& p) { return p.textures.count == 1 && p.baseMap == p.textures.items[0] && p.baseMap->flags == 11 && p.baseMap->coordIndex == 1; }},
      {"Map a.tga\nMipmap off", [](auto&, auto& p) { return p.baseMap->flags == 11 && p.texFlags == 2; }},
      {"Mipmap off\nMap a.tga", [](auto&, auto& p) { return p.baseMap->flags == 10; }},
      {"Compress no\nCubeMap sky.dds\nVolumeMap fog.dds", [](auto&, auto& p) { return p.textures.count == 2 && p.textures.items[0]->flags == 0x11 && p.textures.items[1]->flags == 0x21 && !p.baseMap; }},
      {"LightMap l.tga\nBumpMap b.tga\nSpecularMap s.tga", [](auto&, auto& p) { return p.textures.count == 3 && p.lightMap == p.textures.items[0] && p.bumpMap == p.textures.items[1] && p.specularMap == p.textures.items[2]; }},
      {"Nearest true\nRepeat false", [](auto&, auto& p) { return p.filter == 1 && p.address == 3; }},
      {"Nearest off\nRepeat yes", [](auto&, auto& p) { return p.filter == 2 && p.address == 1; }},
      {"TexFilter Anisotropic\nTexAddress Mirror", [](auto&, auto& p) { return p.filter == 3 && p.address == 2; }},
      {"Animap 4 f0.tga f1.tga f2.tga", [](auto&, auto& p) { return (p.flags & 0x200) && p.frameRate == 4.0f && p.frames.count == 3 && p.textures.count == 0; }},
      {"TexBind", [](auto&, auto& p) { return p.flags == 0x10010; }},
      {"PolyMode Line\nPointSize 3\nLineWidth 2\nDepthBias 0.25",
       [](auto&, auto& p) { return (p.flags & 0x3C0000) == 0x3C0000 && p.fillMode == 2 && p.pointSize == 3 && p.lineWidth == 2 && p.depthBias == 0.25f; }},
      {"FX 3\nFXFile glow.fx\nVHL glow.vhl", [](auto&, auto& p) { return p.effectId == 3 && p.effectFile == VKSTR("glow.fx") && p.descFile == VKSTR("glow.vhl"); }},
      {"BorderColor RGB(255,0,0)", [](auto&, auto& p) { return (p.texFlags & 0x400000) && p.borderColor == 0x000000FFu + 0xFF000000u; }},
      {"Diffuse 0.1 0.2 0.3 0.4", [](auto& m, auto& p) { return (p.flags & 0x800000) && p.diffuse[2] == 0.3f && m.diffuse[2] == 0.3f; }},
      {"Shininess 7", [](auto& m, auto& p) { return p.shininess == 7 && m.shininess == 7; }},
      {"frobnicate 1 2\n999 1", [](auto& m, auto& p) { return p.flags == 0x10010 && m.flags == 0; }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    // Without this the materials would pile up from case to case, and items[0] would still be the
    // one from the first case.
    mgr.Clear();
    // The first brace opens the material and the second its pass, so the lines of the case are
    // read at pass level. The empty case gives a bare pass, which shows the defaults.
    std::string text = std::string("Shader m\n{\n{\n") + c.lines + "\n}\n}\n";
    ASSERT_TRUE(Load(text, nullptr, ("k" + std::to_string(n++) + ".shader").c_str()));
    // These counts are asserted, not just expected, because the next lines index the arrays.
    ASSERT_EQ(mgr.materials.count, 1);
    const vkShader& m = *mgr.materials.items[0];
    ASSERT_EQ(m.passes.count, 1);
    EXPECT_TRUE(c.check(m, *m.passes.items[0]));
  }
}

// The script mixes two ordinary materials with a commented-out one, uneven braces and keywords
// outside any block, to show that none of these adds a material or stops the ones after it from
// loading.
TEST_F(ScriptTest, BlocksMakeMaterialsAndPassesInOrder) {
  ASSERT_TRUE(Load(
      "// two materials\n"
      "Shader stone\n{\n  Diffuse 1 0 0 1\n  {\n    Map s.tga\n  }\n  {\n    LightMap l.tga\n    Blend DstColor Zero\n  }\n}\n"
      "/* a comment block\n Shader hidden\n*/\n"
      "Shader glass\n{\n  { { Map deep.tga } }\n  {\n  }\n}\n"
      "}\n"  // a stray closing brace at the top
      "Map outside.tga\nNoDraw\n"
      "Shader late\n{\n}\n"));
  // The three are stone, glass and late. The Shader line within the block comment makes none, and
  // late proves that reading goes on after the stray top-level lines.
  ASSERT_EQ(mgr.materials.count, 3);
  vkShader* stone = mgr.materials.items[0];
  vkShader* glass = mgr.materials.items[1];
  EXPECT_STREQ(stone->name.c_str(), "stone");
  EXPECT_EQ(stone->index, 0);
  EXPECT_EQ(glass->index, 1);
  EXPECT_EQ(stone->passes.count, 2);
  EXPECT_EQ(stone->diffuse[0], 1.0f);
  EXPECT_EQ(stone->flags, 0u);
  // "{ { Map deep.tga } }" is one line: its first token opens the pass, the rest is ignored, so
  // the next "{" is a third level that only counts.
  EXPECT_EQ(glass->passes.count, 1);
  EXPECT_EQ(glass->passes.items[0]->textures.count, 0);
  // Counting only the first token of each line, the depth in glass goes 1, 2, 3 and back through 2
  // and 1 to 0. The brace after its block therefore closes the material, and the NoDraw below it
  // must not reach glass.
  EXPECT_EQ(glass->flags, 0u);
  // Load passes a full path, but only the file name without its directory is kept.
  EXPECT_STREQ(mgr.lastFile.c_str(), "t.shader");
  EXPECT_EQ(mgr.byName.Find("GLASS")->value, glass);
}

// In the first script the pass is the only one when Diffuse is read, so the colour goes to both.
// In the second, Diffuse stands in the second pass and must stay there.
TEST_F(ScriptTest, PassColoursReachTheMaterialOnlyWhileItHasOnePass) {
  ASSERT_TRUE(Load("Shader one\n{\n{\nDiffuse 0.5 0.5 0.5 1\n}\n}\n"
                   "Shader two\n{\n{\n}\n{\nDiffuse 0.5 0.5 0.5 1\n}\n}\n"));
  ASSERT_EQ(mgr.materials.count, 2);
  EXPECT_EQ(mgr.materials.items[0]->diffuse[0], 0.5f);
  // 0.8 is the value the material has when no Diffuse reaches it.
  EXPECT_EQ(mgr.materials.items[1]->diffuse[0], 0.8f);
  EXPECT_EQ(mgr.materials.items[1]->passes.items[1]->diffuse[0], 0.5f);
}

// Lines with missing numbers are reported with the file and their line number; every other
// line, before and after them, still takes effect.
TEST_F(ScriptTest, BadLinesAreReportedWithTheirNumbersAndTheRestLoads) {
  std::string path = WriteScript("bad.shader",
                                 "Shader m\n"        // 1
                                 "{\n"               // 2
                                 "  Diffuse 1 1\n"   // 3: two numbers missing
                                 "  {\n"             // 4
                                 "    Map a.tga\n"   // 5
                                 "    Alpha Less\n"  // 6: the reference is missing
                                 "    tcMod Scroll 0.5 0\n"
                                 "    Map\n"         // 8: no name
                                 "  }\n"
                                 "}\n"
                                 "Shader n\n{\n{\nBlend One One\n}\n}\n");
  // Refused lines don't make the load fail; they show up in the log alone.
  ASSERT_TRUE(mgr.LoadScript(path.c_str(), nullptr));
  EXPECT_TRUE(Logged(path + " Line 3 Error!", VKLOG_ERROR));
  EXPECT_TRUE(Logged(path + " Line 6 Error!", VKLOG_ERROR));
  EXPECT_TRUE(Logged(path + " Line 8 Error!", VKLOG_ERROR));
  int errors = 0;
  for (auto& l : Lines()) errors += l.text.find("Error!") != std::string::npos;
  EXPECT_EQ(errors, 3);
  ASSERT_EQ(mgr.materials.count, 2);
  const vkShaderPass* p = mgr.materials.items[0]->passes.items[0];
  // A reported line is still applied as far as it goes: "Diffuse 1 1" sets the first two
  // components to 1 and the third to 0.
  EXPECT_EQ(mgr.materials.items[0]->diffuse[0], 1.0f);
  EXPECT_EQ(mgr.materials.items[0]->diffuse[2], 0.0f);  // missing numbers read as 0
  // Only "Map a.tga" adds a texture; the Map without a name adds no empty entry.
  EXPECT_EQ(p->textures.count, 1);
  // The comparison from "Alpha Less" is kept although its reference value is missing.
  EXPECT_EQ(p->alphaFunc, 2);
  EXPECT_EQ(p->tcMods.count, 1);
  // The second material comes after all three bad lines, and its Blend still sets the blending
  // bit.
  EXPECT_EQ(mgr.materials.items[1]->passes.items[0]->flags & 0x2, 0x2u);
}

TEST_F(ScriptTest, MissingFileFailsAndLoadsNothing) {
  EXPECT_FALSE(mgr.LoadScript((testenv::Dir() + "/none.shader").c_str(), nullptr));
  EXPECT_EQ(mgr.materials.count, 0);
  EXPECT_TRUE(testlog::LoggedPrefix("File not Found:", VKLOG_ERROR));
}

// Two models each load a material whose name differs only in case, so the model is all that can
// tell them apart.
TEST_F(ScriptTest, FindMaterialMatchesModelAndNameAnyCase) {
  vkModel a, b;
  ASSERT_TRUE(Load("Shader Wall\n{\n}\n", &a, "a.shader"));
  ASSERT_TRUE(Load("Shader wall\n{\n}\n", &b, "b.shader"));
  ASSERT_EQ(mgr.materials.count, 2);
  EXPECT_EQ(mgr.FindMaterial("WALL", &a), mgr.materials.items[0]);
  EXPECT_EQ(mgr.FindMaterial("wall", &b), mgr.materials.items[1]);
  // A null model is not a wildcard: materials loaded for a model are not found through it.
  EXPECT_EQ(mgr.FindMaterial("wall", nullptr), nullptr);
  // The name map holds one material per name, and the one loaded last takes the entry. Code that
  // needs the material of a certain model has to go through FindMaterial.
  EXPECT_EQ(mgr.byName.Find("wall")->value, mgr.materials.items[1]);
  // Clear has to empty the name map and the remembered file name along with the list, or a lookup
  // could return a material that is gone.
  mgr.Clear();
  EXPECT_EQ(mgr.materials.count, 0);
  EXPECT_EQ(mgr.byName.Find("wall"), nullptr);
  EXPECT_EQ(mgr.lastFile.text, nullptr);
}

// The first pass is marked when it is plain or blends One Zero and the next pass multiplies with
// DstColor Zero. An alpha test or SrcAlpha blending in the first pass rules out both the mark and
// the opaque bit. A following One One pass leaves the material opaque but gives no mark.
TEST_F(ScriptTest, FinalizeMarksMultiplyingPassesAndOpaqueMaterials) {
  struct Case {
    const char* passes;
    uint32_t firstPassMark;
    bool opaque;
  } cases[] = {
      {"{\nMap a.tga\n}\n{\nBlend DstColor Zero\n}", 0x80000000u, true},
      {"{\nBlend One Zero\n}\n{\nBlend DstColor Zero\n}", 0x80000000u, true},
      {"{\nAlpha Greater 0.5\n}\n{\nBlend DstColor Zero\n}", 0, false},
      {"{\nBlend SrcAlpha InvSrcAlpha\n}\n{\nBlend DstColor Zero\n}", 0, false},
      {"{\n}\n{\nBlend One One\n}", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.passes);
    mgr.Clear();
    ASSERT_TRUE(Load(std::string("Shader m\n{\n") + c.passes + "\n}\n"));
    vkShader* m = mgr.materials.items[0];
    // The marks are checked after Prepare, since they depend on how the passes follow each other
    // and not on a single line.
    mgr.Prepare(m);
    EXPECT_EQ(m->flags & 0x1, 0x1u);
    EXPECT_EQ(m->passes.items[0]->flags & 0x80000000u, c.firstPassMark);
    // The mark belongs to the pass before the multiplying one, never to the multiplying pass
    // itself in these cases.
    EXPECT_EQ(m->passes.items[1]->flags & 0x80000000u, 0u);
    EXPECT_EQ((m->flags & 0x2) != 0, c.opaque);
  }
}

TEST_F(ScriptTest, PrepareAllReportsProgressAndStopsWhenCancelled) {
  ASSERT_TRUE(Load("Shader a\n{\n}\nShader b\n{\n}\nShader c\n{\n}\n"));
  // The callback can't capture anything, so the manager it cancels and the list it fills both
  // reach it through the user pointer.
  struct Seen {
    vkShaderMgr* mgr;
    std::vector<std::pair<std::string, float>> calls;
  } seen{&mgr, {}};
  mgr.progressUser = &seen;
  mgr.progress = [](void* user, const char* name, float percent) {
    Seen* s = static_cast<Seen*>(user);
    s->calls.emplace_back(name, percent);
    // Raises the cancel bit from inside the callback, as a caller would to stop in the middle of a
    // run.
    if (std::string(name) == "b") s->mgr->flags |= VKSHADERMGR_CANCEL;
  };
  mgr.PrepareAll();
  ASSERT_EQ(seen.calls.size(), 2u);
  // The percentage counts the materials already done: b is the second of three, so it is announced
  // at 1/3, or 33.3.
  EXPECT_FLOAT_EQ(seen.calls[1].second, 100.0f / 3.0f);
  EXPECT_TRUE(mgr.materials.items[0]->flags & VKSHADER_PREPARED);
  // The callback runs before the material is prepared, so cancelling at b leaves b itself
  // unprepared, not just c.
  EXPECT_FALSE(mgr.materials.items[1]->flags & VKSHADER_PREPARED);
  mgr.flags = 0;
  seen.calls.clear();
  mgr.PrepareAll();  // the prepared one is skipped
  // The finished a is passed over without a callback. b is announced and cancels again, which
  // leaves a single call.
  ASSERT_EQ(seen.calls.size(), 1u);
  // With no callback nothing raises the cancel bit, so this run gets through b and c.
  mgr.progress = nullptr;
  mgr.flags = 0;
  mgr.PrepareAll();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(mgr.materials.items[i]->flags & VKSHADER_PREPARED);
}

TEST_F(ScriptTest, ClonesAreDeepAndRegistered) {
  ASSERT_TRUE(Load("Shader m\n{\nDiffuse 0 1 0 1\n{\nMap a.tga\nLightMap l.tga\ntcMod Scroll 1 0\nAnimap 2 x.tga y.tga\n}\n}\n"));
  vkShader* m = mgr.materials.items[0];
  // A made-up handle, set before cloning, shows whether the copy takes over the loaded state of
  // the texture.
  m->passes.items[0]->textures.items[0]->handle = 7;
  vkShader* c = mgr.CloneMaterial(m);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(mgr.materials.count, 2);
  EXPECT_EQ(c->index, 1);
  EXPECT_EQ(c->diffuse[1], 1.0f);
  vkShaderPass* p = c->passes.items[0];
  vkShaderPass* o = m->passes.items[0];
  ASSERT_EQ(p->textures.count, 2);
  EXPECT_NE(p->textures.items[0], o->textures.items[0]);
  // The shortcuts baseMap and lightMap must point at the textures of the copy. Plain copied
  // pointers would still lead into the original pass.
  EXPECT_EQ(p->baseMap, p->textures.items[0]);
  EXPECT_EQ(p->lightMap, p->textures.items[1]);
  EXPECT_EQ(p->baseMap->handle, 7);
  EXPECT_EQ(p->frames.count, 2);
  EXPECT_NE(p->frames.items[0], o->frames.items[0]);
  EXPECT_EQ(p->tcMods.items[0].params.count, 2);
  // A clone keeps the name and registers last, so it replaces the original in the name map.
  EXPECT_EQ(mgr.byName.Find("m")->value, c);
}

// Bits 0x8 and 0x10 have to change together: writing on leaves just 0x10, writing off just 0x8.
// One pass blends and the other is plain, so the call must work from different starting flags.
TEST_F(ScriptTest, SetDepthWriteSwitchesEveryPass) {
  ASSERT_TRUE(Load("Shader m\n{\n{\nBlend SrcAlpha One\n}\n{\n}\n}\n"));
  vkShader* m = mgr.materials.items[0];
  m->SetDepthWrite(true);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(m->passes.items[i]->flags & 0x18, 0x10u);
  m->SetDepthWrite(false);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(m->passes.items[i]->flags & 0x18, 0x8u);
}

// Meshes take the material named after their texture: the first one the material itself, a
// second one its own copy; a mesh without a material of its model keeps its texture binding,
// and attached models bind against their own scripts.
TEST_F(ScriptTest, BindMaterialsClaimsOnceAndCopiesForFurtherMeshes) {
  vkModel model;
  // The first two names are equal but for case and compete for one material; the third has none.
  const char* names[] = {"wall", "WALL", "other.tga"};
  for (const char* n : names) {
    vkMesh* mesh = new vkMesh;
    mesh->textureName = n;
    ASSERT_TRUE(model.AddMesh(mesh));
  }
  vkModel* child = new vkModel;
  vkMesh* childMesh = new vkMesh;
  childMesh->textureName = "wall";
  ASSERT_TRUE(child->AddMesh(childMesh));
  model.AttachModel(child, -1);
  vkModel stranger;
  ASSERT_TRUE(Load("Shader wall\n{\nDiffuse 1 0 0 1\n{\nMap w.tga\n}\n}\n", &model, "w.shader"));
  // This load takes over the name map entry for "wall", so binding by name alone would give the
  // meshes the material of the wrong model.
  ASSERT_TRUE(Load("Shader wall\n{\n}\n", &stranger, "s.shader"));
  vkShader* wall = mgr.materials.items[0];
  mgr.BindMaterials(&model);
  EXPECT_EQ(model.meshes.items[0]->material, wall);
  vkShader* copy = model.meshes.items[1]->material;
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, wall);
  EXPECT_EQ(copy->model, &model);
  EXPECT_EQ(copy->diffuse[0], 1.0f);
  // The two loaded materials hold indices 0 and 1, so the copy is appended as 2.
  EXPECT_EQ(copy->index, 2);
  EXPECT_TRUE(wall->flags & VKSHADER_CLAIMED);
  EXPECT_TRUE(copy->flags & VKSHADER_CLAIMED);
  EXPECT_TRUE(wall->flags & VKSHADER_PREPARED);
  EXPECT_EQ(model.meshes.items[2]->material, nullptr);
  EXPECT_TRUE(Logged("other.tga 圖片檔載入失敗", VKLOG_ERROR));
  // The child's meshes look for materials loaded for the child: there are none.
  EXPECT_EQ(childMesh->material, nullptr);
  // The model is destroyed at the end of the test, before the manager that holds the materials, so
  // the meshes let go of them first.
  for (int i = 0; i < model.meshes.count; ++i) model.meshes.items[i]->material = nullptr;
}

TEST_F(ScriptTest, ForgetModelDropsItsMaterialsAndKeepsTheRestInOrder) {
  vkModel a, b;
  vkModel* child = new vkModel;
  a.AttachModel(child, -1);
  ASSERT_TRUE(Load("Shader one\n{\n}\nShader two\n{\n}\n", &b, "b1.shader"));
  ASSERT_TRUE(Load("Shader one\n{\n}\n", &a, "a.shader"));
  ASSERT_TRUE(Load("Shader kid\n{\n}\n", child, "c.shader"));
  ASSERT_TRUE(Load("Shader three\n{\n}\n", &b, "b2.shader"));
  // The list is now one and two of b, one of a, kid, three of b, and the clone of a's one.
  // Forgetting a removes entries 2, 3 and 5, and entries 0, 1 and 4 move up to 0, 1 and 2.
  mgr.CloneMaterial(mgr.materials.items[2]);
  mgr.ForgetModel(&a);
  ASSERT_EQ(mgr.materials.count, 3);
  const char* want[] = {"one", "two", "three"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(mgr.materials.items[i]->name.c_str(), want[i]);
    // The stored index has to be rewritten as entries move up: three goes from 4 to 2.
    EXPECT_EQ(mgr.materials.items[i]->index, i);
    EXPECT_EQ(mgr.materials.items[i]->model, &b);
  }
  EXPECT_EQ(mgr.FindMaterial("one", &a), nullptr);
  EXPECT_EQ(mgr.FindMaterial("kid", child), nullptr);
  // The name map entry had passed to the materials of a, so it has to fall back to the remaining
  // "one" of b instead of vanishing or pointing at a removed material.
  EXPECT_EQ(mgr.byName.Find("one")->value, mgr.materials.items[0]);
  EXPECT_EQ(mgr.byName.Find("kid"), nullptr);
}

// The colour wave: value v scales every byte of the source colour.
TEST(ShaderPassWave, WaveKindsGiveTheirValues) {
  // For the periodic kinds v is base plus amplitude times the wave: a sine at a quarter period
  // gives 0.5 + 0.5 * 1 = 1. For Program, base, amplitude and phase are the seconds of rise, hold
  // and fall, so the period is 4 s: t = 3.75 has 0.25 s of the fall left, and t = 4.5 is half way
  // up the next rise.
  struct Case {
    int kind;
    float base, amplitude, phase, cyclesPerSecond, t;
    float want;  // v
  } cases[] = {
      {VKWAVE_SIN, 0.5f, 0.5f, 0, 1, 0.25f, 1.0f},  // the phase moves by π/2
      {VKWAVE_SIN, 0.5f, 0.5f, 0, 1, 0.75f, 0.0f},
      {VKWAVE_SQUARE, 0.5f, 0.5f, 0, 1, 0.1f, 1.0f},
      {VKWAVE_SQUARE, 0.5f, 0.5f, 0, 1, 0.6f, 0.0f},
      {VKWAVE_TRIANGLE, 0.5f, 0.5f, 0, 1, 0.5f, 0.0f},
      {VKWAVE_SAW, 0.5f, 0.5f, 0, 1, 0.75f, 0.75f},
      {VKWAVE_INVSAW, 1.0f, 0.5f, 0, 1, 0.5f, 0.0f},
      {VKWAVE_SIN, 2.0f, 0.0f, 0, 1, 0.3f, 1.0f},  // clamped
      // Program: 1 s up, 2 s hold, 1 s down.
      {VKWAVE_PROGRAM, 1, 2, 1, 0, 0.5f, 0.5f},
      {VKWAVE_PROGRAM, 1, 2, 1, 0, 2.0f, 1.0f},
      {VKWAVE_PROGRAM, 1, 2, 1, 0, 3.75f, 0.25f},
      {VKWAVE_PROGRAM, 1, 2, 1, 0, 4.5f, 0.5f},  // the next period
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " t " << c.t);
    vkShaderPass p;
    p.colorGen = VKRGBGEN_WAVE;
    p.waveKind = c.kind;
    p.waveFunc = vkWaveFunction(c.kind);
    p.waveBase = c.base;
    p.waveAmplitude = c.amplitude;
    p.wavePhase = c.phase;
    // The pass stores its speed in radians per second, hence the factor 2π.
    p.waveSpeed = c.cyclesPerSecond * 6.2831855f;
    // Sets the same start a script gives: the phase for periodic waves, and 0 for Program, whose
    // third number is a duration.
    p.waveCurrent = c.kind == VKWAVE_PROGRAM ? 0.0f : c.phase;
    // Four different bytes make a swapped channel visible, and the last one shows that alpha is
    // scaled as well.
    const uint8_t src[4] = {200, 100, 50, 255};
    memcpy(p.sourceColor, src, 4);
    p.EvaluateWave(c.t);
    // The tolerance of just over 1 accepts either way of rounding: 50 * 0.75 = 37.5 may end as 37
    // or 38.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(p.currentColor[i], src[i] * c.want, 1.01) << i;
  }
}

// u, v of (u, v) through a texture matrix as the device uses it for two-component coordinates.
void Apply(const VKMATRIX& m, float u, float v, float* ou, float* ov) {
  *ou = u * m.m[0] + v * m.m[4] + m.m[12];
  *ov = u * m.m[1] + v * m.m[5] + m.m[13];
}

// Each pass tests one modifier, except the third, which chains two. There (0.25, 0.25) is scaled
// to (0.5, 1) and then scrolled to (1, 1); scrolling first would give u = (0.25 + 0.5) * 2 = 1.5.
TEST(ShaderPassModifiers, ModifiersComposeInScriptOrder) {
  vkShaderMgr mgr;
  std::string path = WriteScript("mods.shader",
                                 "Shader m\n{\n"
                                 "{\ntcMod Scroll 0.25 0.5\n}\n"
                                 "{\ntcMod Rotate 90\n}\n"
                                 "{\ntcMod Scale 2 4\ntcMod Scroll 0.5 0\n}\n"
                                 "{\ntcMod Transform 0 1 1 0\n}\n"
                                 "{\ntcMod Stretch Square 2 0 0 1\n}\n"
                                 "}\n");
  ASSERT_TRUE(mgr.LoadScript(path.c_str(), nullptr));
  vkShader* m = mgr.materials.items[0];
  struct Case {
    int pass;
    float t, u, v, wantU, wantV;
  } cases[] = {
      {0, 1.0f, 0.0f, 0.0f, 0.25f, 0.5f},
      {0, 4.0f, 0.1f, 0.2f, 0.1f, 0.2f},  // whole periods are dropped
      {1, 1.0f, 1.0f, 0.5f, 0.5f, 1.0f},  // a quarter turn about the centre
      {2, 1.0f, 0.25f, 0.25f, 1.0f, 1.0f},  // scaled, then scrolled
      {3, 0.0f, 0.25f, 0.75f, 0.75f, 0.25f},
      {4, 0.0f, 1.0f, 1.0f, 0.75f, 0.75f},  // stretched by 1 / 2 about the centre
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pass " << c.pass << " t " << c.t);
    // Setting the time on the manager brings the texture matrices of its passes up to date, so
    // they are read only after it.
    mgr.SetTime(c.t);
    float u, v;
    Apply(m->passes.items[c.pass]->texMatrix, c.u, c.v, &u, &v);
    EXPECT_NEAR(u, c.wantU, 1e-5f);
    EXPECT_NEAR(v, c.wantV, 1e-5f);
  }
}

// The frame is the whole part of time * rate, modulo the frame count: 1.2 s * 2 = 2.4 picks frame
// 2, and 1.5 s * 2 = 3 wraps to frame 0.
TEST(ShaderPassModifiers, AnimatedMapsStepAtTheirRate) {
  vkShaderPass p;
  p.flags |= VKPASS_ANIMAP;
  p.frameRate = 2.0f;
  for (int i = 0; i < 3; ++i) {
    defTex* t = new defTex;
    // The handles 10 to 12 let baseHandle alone tell which frame was chosen.
    t->handle = 10 + i;
    p.frames.Add(t);
  }
  const float times[] = {0.0f, 0.49f, 0.5f, 1.2f, 1.5f, 3.0f};
  const int want[] = {10, 10, 11, 12, 10, 10};
  for (int i = 0; i < 6; ++i) {
    p.Animate(times[i]);
    EXPECT_EQ(p.baseHandle, want[i]) << times[i];
  }
}

}  // namespace
