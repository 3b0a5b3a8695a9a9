// Shader objects of the Direct3D device: compiling by profile, the compile-error log line, bind
// and unbind of exactly the kinds an object holds, constants by name reaching a full-screen pass.
#include "../d3d9/dxrdev_fixture.h"
#include "render/d3d9/DXShader.h"

namespace {

const char* kSource = R"(
float4 tint;
float4x4 M;
float4 VS_Main(float4 p : POSITION) : POSITION { return mul(p, M); }
float4 PS_Main(float2 uv : TEXCOORD0) : COLOR { return tint; }
)";

class HWShader : public dxtest::DeviceTest {
 protected:
  void SetUp() override {
    setenv("BRIVANE_SHADER_CACHE", (testenv::Dir() + "/shadercache").c_str(), 1);
    dxtest::DeviceTest::SetUp();
    ASSERT_TRUE(Open());
  }
  DXShader* Make() {
    vkHWShader* s = dev->CreateShader();
    EXPECT_NE(s, nullptr);
    return static_cast<DXShader*>(s);
  }
};

TEST_F(HWShader, CompileByProfileKindAndCase) {
  DXShader* s = Make();
  EXPECT_EQ(s->vertexShader, nullptr);
  EXPECT_EQ(s->constants, nullptr);
  EXPECT_TRUE(s->Compile(kSource, "PS_Main", "PS_2_0"));  // capitals as well
  EXPECT_NE(s->pixelShader, nullptr);
  ID3DXConstantTable* first = s->constants;
  ASSERT_NE(first, nullptr);
  // A second source of the other kind: both shaders, the new table only.
  EXPECT_TRUE(s->Compile(kSource, "VS_Main", "vs_2_0"));
  EXPECT_NE(s->vertexShader, nullptr);
  EXPECT_NE(s->pixelShader, nullptr);
  EXPECT_NE(s->constants, nullptr);
  EXPECT_NE(s->constants->GetConstantByName(nullptr, "M"), nullptr);
  // A profile the compiler does not know: false, no table, the shaders stay.
  EXPECT_FALSE(s->Compile(kSource, "PS_Main", "xx_2_0"));
  EXPECT_EQ(s->constants, nullptr);
  EXPECT_NE(s->pixelShader, nullptr);
  s->Release();
  EXPECT_EQ(s->vertexShader, nullptr);
  EXPECT_EQ(s->pixelShader, nullptr);
  delete s;
}

TEST_F(HWShader, CompileErrorLogsCompilerLineAndEntry) {
  DXShader* s = Make();
  const char* bad = "float4 k;\nfloat4 PS_Bad(float2 uv : TEXCOORD0) : COLOR {\n  return k * nothing;\n}\n";
  dxtest::Lines().clear();
  EXPECT_FALSE(s->Compile(bad, "PS_Bad", "ps_2_0"));
  EXPECT_EQ(s->pixelShader, nullptr);
  EXPECT_EQ(s->constants, nullptr);
  bool found = false;
  for (const auto& l : dxtest::Lines())
    if (l.color == VKLOG_ERROR && l.text.find("memory(3,") == 0 && l.text.find(" Shader錯誤 PS_Bad") != std::string::npos)
      found = true;
  EXPECT_TRUE(found);
  // A missing file: false, and no line of this object's own.
  dxtest::Lines().clear();
  EXPECT_FALSE(s->LoadFile("no_such_shader.hlsl", "PS_Main", "ps_2_0"));
  for (const auto& l : dxtest::Lines()) EXPECT_EQ(l.text.find("Shader錯誤"), std::string::npos);
  delete s;
}

TEST_F(HWShader, UnbindLeavesTheOtherKindAndPixelPassDrawsConstants) {
  DXShader* vsObj = Make();
  DXShader* psObj = Make();
  ASSERT_TRUE(vsObj->Compile(kSource, "VS_Main", "vs_2_0"));
  ASSERT_TRUE(psObj->Compile(kSource, "PS_Main", "ps_2_0"));
  vsObj->Bind();
  psObj->Bind();
  psObj->Unbind();
  IDirect3DVertexShader9* v = nullptr;
  IDirect3DPixelShader9* p = nullptr;
  dev->device->GetVertexShader(&v);
  dev->device->GetPixelShader(&p);
  EXPECT_EQ(v, vsObj->vertexShader);
  EXPECT_EQ(p, nullptr);
  if (v) v->Release();
  vsObj->Unbind();
  dev->device->GetVertexShader(&v);
  EXPECT_EQ(v, nullptr);

  // A pixel shader alone over the screen rectangle, its constant set by name.
  Start2D();
  psObj->Bind();
  const VKVEC4 tint = {0.f, 1.f, 0.5f, 1.f};
  psObj->SetVector("tint", &tint);
  const float r[4] = {0, 0, (float)W, (float)H};
  dev->DrawRect(r);
  psObj->Unbind();
  auto px = Finish();
  EXPECT_TRUE(dxtest::Near(At(px, W / 2, H / 2), 0x00FF80));
  delete vsObj;
  delete psObj;
}

}  // namespace
