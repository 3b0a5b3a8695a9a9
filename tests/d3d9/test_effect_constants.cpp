// The constant tables effects and callers rely on: only the globals a shader reads are listed,
// from register 0, except those placed with register(...), which keep their register in every
// register file (c, i, b, s). A caller that writes a placed register directly must reach the
// constant, which the pixel tests check on the device.
#include <string>
#include <vector>

#include "shader_fixture.h"

namespace {

using shaderfix::Compile;
using shaderfix::Compiled;

// "name set first count" per constant, in table order.
std::vector<std::string> Table(ID3DXConstantTable* t) {
  std::vector<std::string> out;
  D3DXCONSTANTTABLE_DESC td{};
  t->GetDesc(&td);
  for (UINT i = 0; i < td.Constants; ++i) {
    D3DXCONSTANT_DESC d{};
    // The count is both input and output: it goes in as the room available in d and comes back as
    // the number of descriptions written, so it is set to 1 afresh for each constant.
    UINT n = 1;
    EXPECT_EQ(t->GetConstantDesc(t->GetConstant(nullptr, i), &d, &n), D3D_OK);
    // The string is indexed by the register set enumeration: bool is 0, int4 is 1, float4 is 2 and
    // sampler is 3. A float4 in c1 therefore gives "p1 c 1 1". The std::string on the left makes
    // the indexed character append as text.
    out.push_back(std::string(d.Name) + " " + "bics"[d.RegisterSet] + " " + std::to_string(d.RegisterIndex) + " " +
                  std::to_string(d.RegisterCount));
  }
  return out;
}

TEST(ConstantPlacement, RegistersFollowUseAndExplicitPlacement) {
  shaderfix::PrivateCache();
  const struct Case {
    const char* what;
    const char* src;
    const char* profile;
    // Order counts as well as content, and it follows registers, not declarations. With a placed
    // at c1 and c at c3, b takes c0, but the four-register matrix m cannot fit in the hole at c2
    // and starts at c4.
    std::vector<std::string> want;
  } cases[] = {
      {"a placed constant alone keeps its register",
       "float4 p1 : register(c1);\n"
       "float4 PS() : COLOR { return p1; }",
       "ps_2_0", {"p1 c 1 1"}},
      {"a placed constant keeps its register when the one before it is unused",
       "float4 p0; float4 p1 : register(c1);\n"
       "float4 PS() : COLOR { return p1; }",
       "ps_2_0", {"p1 c 1 1"}},
      {"unused globals take no registers; the used ones start at 0",
       "float4 unused; float4 a; float4 b;\n"
       "float4 PS() : COLOR { return a + b; }",
       "ps_2_0", {"a c 0 1", "b c 1 1"}},
      {"unplaced constants fill the holes around placed ones",
       "float4 a : register(c1); float4 b; float4x4 m; float4 c : register(c3);\n"
       "float4 PS(float4 v : TEXCOORD0) : COLOR { return a + b + c + mul(v, m); }",
       "ps_2_0", {"b c 0 1", "a c 1 1", "c c 3 1", "m c 4 4"}},
      {"a placed matrix with a profile in the placement",
       "float4x4 wvp : register(vs_2_0, c8); float4 tint;\n"
       "float4 VS(float4 p : POSITION) : POSITION { return mul(p, wvp) * tint; }",
       "vs_2_0", {"tint c 0 1", "wvp c 8 4"}},
      {"a placement for the other stage is ignored; the one for this stage holds",
       "float4 k : register(vs, c7) : register(ps, c2); float4 x;\n"
       "float4 PS() : COLOR { return k + x; }",
       "ps_2_0", {"x c 0 1", "k c 2 1"}},
      {"arrays are placed as a whole",
       "float4 k[3] : register(c2); float4 x;\n"
       "float4 PS() : COLOR { return k[0] + k[2] + x; }",
       "ps_2_0", {"x c 0 1", "k c 2 3"}},
      {"samplers: placed ones keep theirs, the rest fill from 0, unused ones are not listed",
       "sampler2D a : register(s3); sampler2D b; sampler2D never;\n"
       "float4 PS(float2 uv : TEXCOORD0) : COLOR { return tex2D(a, uv) + tex2D(b, uv); }",
       "ps_2_0", {"b s 0 1", "a s 3 1"}},
      {"integer and boolean registers",
       "bool flag : register(b2); int4 counts : register(i1); float4 f;\n"
       "float4 PS() : COLOR { return flag ? f : f * counts.x; }",
       "ps_3_0", {"f c 0 1", "counts i 1 1", "flag b 2 1"}},
  };
  for (const Case& c : cases) {
    // Names the case in any failure below, including those raised inside Table, which doesn't know
    // which shader it is reading.
    SCOPED_TRACE(c.what);
    // The first letter of the profile selects the entry point, so a vs_ source must define VS and
    // any other source PS.
    Compiled r = Compile(c.src, c.profile[0] == 'v' ? "VS" : "PS", c.profile);
    // A failed compile ends the test here, before its table is dereferenced.
    ASSERT_EQ(r.hr, D3D_OK) << r.errors;
    EXPECT_EQ(Table(r.table), c.want);
    // The table inside the function says the same.
    ID3DXConstantTable* again = nullptr;
    // This parses the table back out of the bytecode into a separate object with its own
    // reference, which is released apart from the compile result.
    ASSERT_EQ(D3DXGetShaderConstantTable(r.Function(), &again), D3D_OK);
    EXPECT_EQ(Table(again), c.want);
    again->Release();
    r.Free();
  }
}

TEST(ConstantPlacement, ImpossiblePlacementsAreErrors) {
  shaderfix::PrivateCache();
  const struct Case {
    const char* src;
    // A fragment of the expected error text. In the first case m would cover c0 to c3 and so
    // collide with a at c1; in the second it would need c222 to c225, past the float registers of
    // ps_2_0; in the third a float is put in an integer register.
    const char* message;
  } cases[] = {
      {"float4 a : register(c1); float4x4 m : register(c0);\n"
       "float4 PS(float4 v : TEXCOORD0) : COLOR { return a + mul(v, m); }",
       "overlapping register"},
      {"float4x4 m : register(c222);\n"
       "float4 PS(float4 v : TEXCOORD0) : COLOR { return mul(v, m); }",
       "does not fit"},
      {"float4 f : register(i0);\n"
       "float4 PS() : COLOR { return f; }",
       "cannot be placed"},
  };
  for (const Case& c : cases) {
    Compiled r = Compile(c.src, "PS", "ps_2_0");
    // These checks don't stop the test, so Free runs and the later cases are still tried when one
    // fails.
    EXPECT_NE(r.hr, D3D_OK) << c.src;
    EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
    EXPECT_EQ(r.table, nullptr);
    r.Free();
  }
}

// Adds nothing to the device fixture; it only gives these tests their own suite name.
class PlacedConstants : public shaderfix::ShaderDevice {};

// Registers written directly reach the constants placed in them, around unplaced ones the
// table moved to register 0.
TEST_F(PlacedConstants, DirectRegisterWritesReachPlacedConstants) {
  ID3DXConstantTable* table = nullptr;
  IDirect3DPixelShader9* ps = MakePS(
      "float4 p0; float4 p1 : register(c1); float4 scale : register(c5); bool red : register(b3);\n"
      "float4 PS() : COLOR { return red ? float4(1, 0, 0, 1) : p1 * scale.x + p0 * 0.0; }",
      "PS", &table);
  ASSERT_NE(ps, nullptr);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(dev->SetPixelShader(ps), D3D_OK);
  // With scale.x at 1 the expected colour is p1 itself. Had p1 been moved to register 0, it would
  // read junk and the result would be white.
  const float p1[4] = {0.f, 0.5f, 1.f, 1.f}, scale[4] = {1.f, 0, 0, 0}, junk[4] = {1.f, 1.f, 1.f, 1.f};
  ASSERT_EQ(dev->SetPixelShaderConstantF(0, junk, 1), D3D_OK);  // p0 sits here, multiplied by 0
  ASSERT_EQ(dev->SetPixelShaderConstantF(1, p1, 1), D3D_OK);
  ASSERT_EQ(dev->SetPixelShaderConstantF(5, scale, 1), D3D_OK);
  const BOOL no = FALSE, yes = TRUE;
  ASSERT_EQ(dev->SetPixelShaderConstantB(3, &no, 1), D3D_OK);
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0), D3D_OK);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  // The shader takes no inputs, so the white vertex colour has no effect on the result.
  Rect(0, 0, W, H, 0xFFFFFFFF);
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  auto px = ReadBack();
  // 0.5 scales to 127.5 of 255, which may round either way, hence the tolerance.
  EXPECT_TRUE(d3dfix::Near(At(px, 10, 10), 0x0080FF, 2)) << std::hex << At(px, 10, 10);

  // The boolean register switches the branch.
  ASSERT_EQ(dev->SetPixelShaderConstantB(3, &yes, 1), D3D_OK);
  // The float registers keep their values and the rectangle covers the same area again, so only
  // the boolean can account for the change to red.
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  Rect(0, 0, W, H, 0xFFFFFFFF);
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  px = ReadBack();
  EXPECT_TRUE(d3dfix::Near(At(px, 10, 10), 0xFF0000, 2)) << std::hex << At(px, 10, 10);

  // Setting by name through the table lands in the same register.
  const D3DXVECTOR4 half = {0.5f, 0.5f, 0.5f, 1.f};
  ASSERT_EQ(dev->SetPixelShaderConstantB(3, &no, 1), D3D_OK);
  ASSERT_EQ(table->SetVector(dev, "p1", &half), D3D_OK);
  float back[4] = {};
  // Reading the register back needs no draw. Its x was 0 from the direct write, so 0.5 can only
  // come from the call by name.
  ASSERT_EQ(dev->GetPixelShaderConstantF(1, back, 1), D3D_OK);
  EXPECT_FLOAT_EQ(back[0], 0.5f);
  // Unbinds the shader first, so the device no longer refers to it when the test gives up its own
  // reference.
  dev->SetPixelShader(nullptr);
  ps->Release();
  table->Release();
}

}  // namespace
