// Shader assembly through the D3DX stand-in: assembled vertex and pixel shaders drawn on the
// device (constants from the device and from def, m4x4, texld from a stage, relative addressing,
// flow control), a table of instructions with the colour each must give, assembled shaders paired
// with compiled ones and with fixed function, and the error lines of bad text.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dxrdev_fixture.h"
#include "render/d3d9/DXShader.h"
#include "shader_fixture.h"

namespace {

struct Assembled {
  HRESULT hr = E_FAIL;
  ID3DXBuffer* code = nullptr;
  std::string errors;
  ~Assembled() {
    if (code) code->Release();
  }
  const DWORD* Function() const { return code ? (const DWORD*)code->GetBufferPointer() : nullptr; }
};

void Assemble(const std::string& text, Assembled* out, const D3DXMACRO* defines = nullptr) {
  ID3DXBuffer* err = nullptr;
  out->hr = D3DXAssembleShader(text.c_str(), (UINT)text.size(), defines, nullptr, 0, &out->code, &err);
  if (err) {
    out->errors.assign((const char*)err->GetBufferPointer());
    err->Release();
  }
}

// 0xRRGGBB of colour components in [0, 1].
uint32_t Rgb(float r, float g, float b) {
  auto c = [](float v) { return (uint32_t)std::lround(std::fmin(std::fmax(v, 0.f), 1.f) * 255.f); };
  return c(r) << 16 | c(g) << 8 | c(b);
}

struct XyzVertex {
  float x, y, z;
};
const XyzVertex kQuad[4] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};

class AsmShaders : public shaderfix::ShaderDevice {
 protected:
  IDirect3DPixelShader9* AsmPS(const std::string& text) {
    Assembled a;
    Assemble(text, &a);
    EXPECT_EQ(a.hr, D3D_OK) << a.errors << text;
    IDirect3DPixelShader9* ps = nullptr;
    if (a.code) {
      EXPECT_EQ(dev->CreatePixelShader(a.Function(), &ps), D3D_OK) << text;
    }
    return ps;
  }
  IDirect3DVertexShader9* AsmVS(const std::string& text) {
    Assembled a;
    Assemble(text, &a);
    EXPECT_EQ(a.hr, D3D_OK) << a.errors << text;
    IDirect3DVertexShader9* vs = nullptr;
    if (a.code) {
      EXPECT_EQ(dev->CreateVertexShader(a.Function(), &vs), D3D_OK) << text;
    }
    return vs;
  }
  // A full-window quad of untransformed positions (for vertex shaders), cleared first.
  void Quad(DWORD clear = 0) {
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetFVF(D3DFVF_XYZ);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1, 0);
    dev->BeginScene();
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kQuad, sizeof(XyzVertex)), D3D_OK);
    dev->EndScene();
  }
};

// The definitions every instruction case can read.
const char* kDefs = R"(
def c0, 0.25, 0.5, 0.75, 1.0
def c1, 0.5, 0.25, -0.5, 2.0
def c2, -0.25, 1.0, 0.125, 0.0
def c3, 4.0, 0.0625, 0.0, -1.0
def c4, 1.25, -0.25, 2.5, 0.0
def c5, 3.0, 0.0, 4.0, 0.0
def c6, 0.5235988, 0.0, 0.0, 0.0
def c12, 0.5, 0.5, 0.0, 2.0
def c13, 0.0, 1.0, 0.0, 0.0
def c14, 1.0, 0.0, 0.0, 0.0
def c15, 0.0, 0.0, 0.5, 0.0
def c16, 0.0, 0.0, 0.0, 1.0
def c17, 1.6, 0.0, 0.0, 0.0
def c20, 1.0, 0.0, 0.0, 0.0
def c21, 0.0, 1.0, 0.0, 0.0
def c22, 0.0, 0.0, 1.0, 0.0
)";

struct InstrCase {
  const char* what;
  const char* body;  // leaves its result in r0
  uint32_t rgb;
};

// Instructions both kinds have, run as a pixel shader over pre-transformed vertices.
const InstrCase kPixelCases[] = {
    {"mov", "mov r0, c0", Rgb(0.25f, 0.5f, 0.75f)},
    {"add", "add r0, c0, c1", Rgb(0.75f, 0.75f, 0.25f)},
    {"sub", "sub r0, c0, c1", Rgb(0.f, 0.25f, 1.f)},
    {"mul", "mul r0, c0, c1", Rgb(0.125f, 0.125f, 0.f)},
    {"mad", "mad r0, c0, c1, c0", Rgb(0.375f, 0.625f, 0.375f)},
    {"dp3", "dp3 r0, c0, c0", Rgb(0.875f, 0.875f, 0.875f)},
    {"dp4", "dp4 r0, c0, c2", Rgb(0.53125f, 0.53125f, 0.53125f)},
    {"rcp", "rcp r0, c1.w", Rgb(0.5f, 0.5f, 0.5f)},
    {"rcp of no swizzle reads w", "rcp r0, c1", Rgb(0.5f, 0.5f, 0.5f)},
    {"rsq of the absolute value", "rsq r0, -c3.x", Rgb(0.5f, 0.5f, 0.5f)},
    {"exp", "exp r0, -c0.w", Rgb(0.5f, 0.5f, 0.5f)},
    {"log", "log r1, c3.y\nmul r0, -r1, c2.z", Rgb(0.5f, 0.5f, 0.5f)},
    {"abs", "abs r0, c2", Rgb(0.25f, 1.f, 0.125f)},
    {"min", "min r0, c0, c1", Rgb(0.25f, 0.25f, 0.f)},
    {"max", "max r0, c0, c1", Rgb(0.5f, 0.5f, 0.75f)},
    {"frc of negatives", "frc r0, c4", Rgb(0.25f, 0.75f, 0.5f)},
    {"lrp", "lrp r0, c0, c2.y, c2.w", Rgb(0.25f, 0.5f, 0.75f)},
    {"crs keeps the order", "crs r0.xyz, c2.ywww, c2.wyww", Rgb(0.f, 0.f, 1.f)},
    {"nrm", "nrm r0, c5", Rgb(0.6f, 0.f, 0.8f)},
    {"pow", "pow r0, c0.y, c1.w", Rgb(0.25f, 0.25f, 0.25f)},
    {"sincos", "sincos r0.xy, c6.x, c0, c1", Rgb(0.8660254f, 0.5f, 0.f)},
    {"cmp", "cmp r0, c1, c0, c2", Rgb(0.25f, 0.5f, 0.125f)},
    {"dp2add", "dp2add r0, c0, c1, c2.z", Rgb(0.375f, 0.375f, 0.375f)},
    {"m3x3", "m3x3 r0.xyz, c0, c13", Rgb(0.5f, 0.25f, 0.375f)},
    {"m3x2 writes two rows", "mov r0, c2.y\nm3x2 r0.xy, c0, c13", Rgb(0.5f, 0.25f, 1.f)},
    {"_sat", "mov_sat r1, c4\nmul r0, r1, c0.x", Rgb(0.25f, 0.f, 0.25f)},
    {"write mask", "mov r0, c0\nmov r0.y, c2.y", Rgb(0.25f, 1.f, 0.75f)},
    {"colour-letter mask", "mov r0, c0\nmov r0.b, c2.y", Rgb(0.25f, 0.5f, 1.f)},
    {"swizzle", "mov r0, c0.zyx", Rgb(0.75f, 0.5f, 0.25f)},
    {"replicate swizzle", "mov r0, c0.y", Rgb(0.5f, 0.5f, 0.5f)},
    {"short swizzle repeats its last", "mov r0, c0.wx", Rgb(1.f, 0.25f, 0.25f)},
    {"negation", "add r0, c2.y, -c2", Rgb(1.f, 0.f, 0.875f)},
    {"negated absolute value", "add r0, c2.y, -c2_abs", Rgb(0.75f, 0.f, 0.875f)},
    {"texkill keeps", "mov r1, c0\ntexkill r1\nmov r0, c0", Rgb(0.25f, 0.5f, 0.75f)},
    {"texkill discards", "mov r1, c1\ntexkill r1\nmov r0, c0", 0xFF00FF},
    {"register set on the device", "mov r0, c30", Rgb(0.2f, 0.4f, 0.6f)},
    {"def wins over the device", "def c31, 1.0, 0.0, 0.0, 0.0\nmov r0, c31", Rgb(1.f, 0.f, 0.f)},
    {"_pp is accepted", "mul_pp r0, c0, c2.y", Rgb(0.25f, 0.5f, 0.75f)},
};

// Instructions of vertex shaders, whose colour output feeds the fixed-function pixel stages.
const InstrCase kVertexCases[] = {
    {"slt", "slt r0, c0, c1", Rgb(1.f, 0.f, 0.f)},
    {"sge", "sge r0, c0, c1", Rgb(0.f, 1.f, 1.f)},
    {"lit", "lit r0, c12", Rgb(1.f, 0.5f, 0.25f)},
    {"lit facing away", "lit r0, -c12", Rgb(1.f, 0.f, 0.f)},
    {"dst", "dst r0, c0, c1", Rgb(1.f, 0.125f, 0.75f)},
    {"m4x4", "m4x4 r0, c0, c13", Rgb(0.5f, 0.25f, 0.375f)},
    {"m4x3", "mov r0, c2.y\nm4x3 r0.xyz, c3, c13", Rgb(0.0625f, 1.f, 0.f)},
    {"m3x4", "m3x4 r0, c0, c13", Rgb(0.5f, 0.25f, 0.375f)},
    {"sgn", "sgn r0, c1, r1, r2", Rgb(1.f, 1.f, 0.f)},
    {"expp", "expp r0, -c0.w", Rgb(0.5f, 0.5f, 0.5f)},
    {"mova rounds to nearest", "mova a0.x, c17.x\nmov r0, c[a0.x + 20]", Rgb(0.f, 0.f, 1.f)},
    {"relative to device registers", "mova a0.y, c14.x\nmov r0, c[a0.y + 29]", Rgb(0.2f, 0.4f, 0.6f)},
    {"relative outside the registers reads zero", "mov r0, c2.y\nmova a0.x, -c3.x\nmov r0.x, c[a0.x + 2]",
     Rgb(0.f, 1.f, 1.f)},
    {"rep", "defi i0, 3, 0, 0, 0\nrep i0\nadd r0, r0, c0.x\nendrep", Rgb(0.75f, 0.75f, 0.75f)},
    {"loop with aL", "defi i1, 3, 20, 1, 0\nloop aL, i1\nadd r0, r0, c[aL]\nendloop", Rgb(1.f, 1.f, 1.f)},
    {"if true", "defb b0, true\nif b0\nmov r0, c14\nelse\nmov r0, c13\nendif", Rgb(1.f, 0.f, 0.f)},
    {"if false takes else", "defb b1, false\nif b1\nmov r0, c14\nelse\nmov r0, c13\nendif", Rgb(0.f, 1.f, 0.f)},
};

TEST_F(AsmShaders, PixelInstructionsGiveTheirColours) {
  const float reg30[4] = {0.2f, 0.4f, 0.6f, 0.8f}, reg31[4] = {0.f, 0.f, 1.f, 1.f};
  ASSERT_EQ(dev->SetPixelShaderConstantF(30, reg30, 1), D3D_OK);
  ASSERT_EQ(dev->SetPixelShaderConstantF(31, reg31, 1), D3D_OK);
  for (const InstrCase& c : kPixelCases) {
    SCOPED_TRACE(c.what);
    IDirect3DPixelShader9* ps = AsmPS(std::string("ps_2_0\n") + kDefs + c.body + "\nmov oC0, r0\n");
    if (!ps) continue;
    dev->SetPixelShader(ps);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF00FF, 1, 0);
    dev->BeginScene();
    Rect(0, 0, W, H, 0xFFFFFFFF);
    dev->EndScene();
    auto px = ReadBack();
    EXPECT_TRUE(d3dfix::Near(At(px, W / 2, H / 2), c.rgb, 2)) << std::hex << At(px, W / 2, H / 2) << " want " << c.rgb;
    dev->SetPixelShader(nullptr);
    ps->Release();
  }
}

TEST_F(AsmShaders, VertexInstructionsGiveTheirColours) {
  const float reg30[4] = {0.2f, 0.4f, 0.6f, 0.8f};
  ASSERT_EQ(dev->SetVertexShaderConstantF(30, reg30, 1), D3D_OK);
  for (const InstrCase& c : kVertexCases) {
    SCOPED_TRACE(c.what);
    IDirect3DVertexShader9* vs =
        AsmVS(std::string("vs_2_0\ndcl_position v0\n") + kDefs + "mov oPos, v0\n" + c.body + "\nmov oD0, r0\n");
    if (!vs) continue;
    dev->SetVertexShader(vs);
    Quad(0xFFFF00FF);
    auto px = ReadBack();
    EXPECT_TRUE(d3dfix::Near(At(px, W / 2, H / 2), c.rgb, 2)) << std::hex << At(px, W / 2, H / 2) << " want " << c.rgb;
    dev->SetVertexShader(nullptr);
    vs->Release();
  }
}

// Static flow control on registers the device sets: the repeat count from i2, the branch from b3,
// both read again at every draw.
TEST_F(AsmShaders, FlowControlReadsTheDeviceIntegerAndBooleanRegisters) {
  IDirect3DVertexShader9* vs = AsmVS(R"(vs_2_0
def c0, 0.25, 0.0, 0.0, 0.0
def c1, 0.0, 0.0, 1.0, 0.0
dcl_position v0
mov oPos, v0
mov r0, c1.x
rep i2
  add r0.x, r0.x, c0.x
endrep
if b3
  mov r0.z, c1.z
endif
mov oD0, r0
)");
  ASSERT_NE(vs, nullptr);
  dev->SetVertexShader(vs);
  struct Case {
    int count;
    BOOL branch;
    uint32_t rgb;
  } cases[] = {{0, FALSE, 0x000000}, {2, FALSE, Rgb(0.5f, 0, 0)}, {3, TRUE, Rgb(0.75f, 0, 1)}, {-4, TRUE, 0x0000FF}};
  for (const Case& c : cases) {
    const int ints[4] = {c.count, 0, 0, 0};
    ASSERT_EQ(dev->SetVertexShaderConstantI(2, ints, 1), D3D_OK);
    ASSERT_EQ(dev->SetVertexShaderConstantB(3, &c.branch, 1), D3D_OK);
    Quad(0xFFFF00FF);
    auto px = ReadBack();
    EXPECT_TRUE(d3dfix::Near(At(px, W / 2, H / 2), c.rgb, 2))
        << c.count << " " << c.branch << ": " << std::hex << At(px, W / 2, H / 2);
  }
  dev->SetVertexShader(nullptr);
  vs->Release();
}

// The pair of the brief: a vertex shader transforming by a matrix in c0..c3 (m4x4 with the rows of
// the transposed matrix, as the platform's programs set them) and passing the vertex colour; a
// pixel shader tinting it with a register set on the device.
TEST_F(AsmShaders, AssembledPairTransformsAndTints) {
  IDirect3DVertexShader9* vs = AsmVS(R"(vs_2_0
// transform and colour
dcl_position v0
dcl_color v1
m4x4 oPos, v0, c0   ; c0..c3: the matrix, one column each
mov oD0, v1
)");
  IDirect3DPixelShader9* ps = AsmPS(R"(ps_2_0
dcl v0
mul r0, v0, c2
mov oC0, r0
)");
  ASSERT_TRUE(vs && ps);
  // x and y halved and moved by half: the quad covers the top right quarter.
  const float columns[16] = {0.5f, 0, 0, 0.5f, 0, 0.5f, 0, 0.5f, 0, 0, 1, 0, 0, 0, 0, 1};
  ASSERT_EQ(dev->SetVertexShaderConstantF(0, columns, 4), D3D_OK);
  const float tint[4] = {1.f, 0.5f, 0.f, 1.f};
  ASSERT_EQ(dev->SetPixelShaderConstantF(2, tint, 1), D3D_OK);
  struct CVertex {
    float x, y, z;
    DWORD color;
  } quad[4] = {{-1, 1, 0.5f, 0xFFFFFFFF}, {1, 1, 0.5f, 0xFFFFFFFF}, {-1, -1, 0.5f, 0xFFFFFFFF}, {1, -1, 0.5f, 0xFF00FFFF}};
  dev->SetVertexShader(vs);
  dev->SetPixelShader(ps);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
  dev->BeginScene();
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(CVertex)), D3D_OK);
  dev->EndScene();
  auto px = ReadBack();
  EXPECT_TRUE(d3dfix::Near(At(px, W / 2 + 1, 1), 0xFF8000, 2)) << std::hex << At(px, W / 2 + 1, 1);
  EXPECT_EQ(At(px, W / 4, H / 4), 0u);
  EXPECT_EQ(At(px, W * 3 / 4, H * 3 / 4), 0u);
  // Edges land on pixel boundaries as with compiled shaders.
  EXPECT_NE(At(px, W / 2, 0), 0u);
  EXPECT_EQ(At(px, W / 2 - 1, 0), 0u);
  EXPECT_NE(At(px, W - 1, H / 2 - 1), 0u);
  EXPECT_EQ(At(px, W - 1, H / 2), 0u);
  // The bottom right vertex has no red: the colour is interpolated, not constant.
  EXPECT_LT(At(px, W - 2, H / 2 - 2) >> 16, 0x80u);
  // New register values show in the next draw without anything else.
  const float green[4] = {0.f, 1.f, 0.f, 1.f};
  ASSERT_EQ(dev->SetPixelShaderConstantF(2, green, 1), D3D_OK);
  dev->BeginScene();
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(CVertex)), D3D_OK);
  dev->EndScene();
  px = ReadBack();
  EXPECT_EQ(At(px, W / 2 + 1, 1), 0x00FF00u);
  dev->SetVertexShader(nullptr);
  dev->SetPixelShader(nullptr);
  vs->Release();
  ps->Release();
}

// texld from the sampler stage the s# register names, with that stage's sampler state; the
// coordinates come from t0 and may be computed (dependent read).
TEST_F(AsmShaders, TexldSamplesTheNamedStage) {
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(dev->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
  ((uint32_t*)lr.pBits)[0] = 0xFFFF0000;
  ((uint32_t*)lr.pBits)[1] = 0xFF00FF00;
  tex->UnlockRect(0);
  dev->SetTexture(2, tex);
  dev->SetSamplerState(2, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  dev->SetSamplerState(2, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  dev->SetSamplerState(2, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  struct Case {
    const char* text;
    uint32_t left, right;  // at x = W/8 and x = 7W/8
  } cases[] = {
      {"ps_2_0\ndcl t0.xy\ndcl_2d s2\ntexld r0, t0, s2\nmov oC0, r0\n", 0xFF0000, 0x00FF00},
      // u mirrored by a computed coordinate: 1 - u
      {"ps_2_0\ndef c0, 1, 0, 0, 0\ndcl t0.xy\ndcl_2d s2\nadd r1, c0, -t0\nmov r1.y, t0.y\ntexld r0, r1, s2\n"
       "mov oC0, r0\n",
       0x00FF00, 0xFF0000},
      // the vertex colour multiplies the sample
      {"ps_2_0\ndcl t0\ndcl v0\ndcl_2d s2\ntexld r0, t0, s2\nmul r0, r0, v0\nmov oC0, r0\n", 0x800000, 0x008000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    IDirect3DPixelShader9* ps = AsmPS(c.text);
    if (!ps) continue;
    dev->SetPixelShader(ps);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
    dev->BeginScene();
    Rect(0, 0, W, H, 0xFF808080);
    dev->EndScene();
    auto px = ReadBack();
    EXPECT_TRUE(d3dfix::Near(At(px, W / 8, H / 2), c.left, 2)) << std::hex << At(px, W / 8, H / 2);
    EXPECT_TRUE(d3dfix::Near(At(px, W * 7 / 8, H / 2), c.right, 2)) << std::hex << At(px, W * 7 / 8, H / 2);
    dev->SetPixelShader(nullptr);
    ps->Release();
  }
  dev->SetTexture(2, nullptr);
  tex->Release();
}

// Assembled shaders meet compiled ones through the same varyings: a compiled vertex shader's
// TEXCOORD0 is the assembled pixel shader's t0, an assembled vertex shader's oT0 and oD0 reach a
// compiled pixel shader, and an assembled pixel shader alone runs after fixed-function vertices.
TEST_F(AsmShaders, MixedPairsWithCompiledShadersAndFixedFunction) {
  const char* hlsl = R"(
struct O { float4 p : POSITION; float4 t : TEXCOORD0; };
O VS(float4 p : POSITION) { O o; o.p = p; o.t = float4(0.25, 0.5, 1.0, 1.0); return o; }
float4 PS(float4 t : TEXCOORD0, float4 c : COLOR0) : COLOR { return float4(t.x, c.y, 0, 1); }
)";
  IDirect3DVertexShader9* cvs = MakeVS(hlsl, "VS");
  IDirect3DPixelShader9* cps = MakePS(hlsl, "PS");
  IDirect3DPixelShader9* aps = AsmPS("ps_2_0\ndcl t0\nmov oC0, t0.zyxw\n");
  IDirect3DVertexShader9* avs = AsmVS(
      "vs_2_0\ndef c0, 0.75, 0.25, 0, 1\ndcl_position v0\nmov oPos, v0\nmov oT0, c0\nmov oD0, c0.yxzw\n");
  ASSERT_TRUE(cvs && cps && aps && avs);

  dev->SetVertexShader(cvs);
  dev->SetPixelShader(aps);
  Quad();
  auto px = ReadBack();
  EXPECT_TRUE(d3dfix::Near(At(px, W / 2, H / 2), Rgb(1.f, 0.5f, 0.25f), 2)) << std::hex << At(px, W / 2, H / 2);

  dev->SetVertexShader(avs);
  dev->SetPixelShader(cps);
  Quad();
  px = ReadBack();
  EXPECT_TRUE(d3dfix::Near(At(px, W / 2, H / 2), Rgb(0.75f, 0.75f, 0.f), 2)) << std::hex << At(px, W / 2, H / 2);

  // Fixed-function vertices (untransformed, identity transforms) under the assembled pixel shader.
  dev->SetVertexShader(nullptr);
  IDirect3DPixelShader9* swapped = AsmPS("ps_2_0\ndcl v0\nmov oC0, v0.bgra\n");
  ASSERT_NE(swapped, nullptr);
  dev->SetPixelShader(swapped);
  dev->BeginScene();
  Rect(0, 0, W, H, 0xFFFF8000);
  dev->EndScene();
  px = ReadBack();
  EXPECT_TRUE(d3dfix::Near(At(px, W / 2, H / 2), 0x0080FF, 2)) << std::hex << At(px, W / 2, H / 2);
  dev->SetPixelShader(nullptr);
  swapped->Release();

  // The assembled vertex shader with the fixed-function pixel stages (vertex colour only).
  dev->SetVertexShader(avs);
  Quad();
  px = ReadBack();
  EXPECT_TRUE(d3dfix::Near(At(px, W / 2, H / 2), Rgb(0.25f, 0.75f, 0.f), 2)) << std::hex << At(px, W / 2, H / 2);
  dev->SetVertexShader(nullptr);
  cvs->Release();
  cps->Release();
  aps->Release();
  avs->Release();
}

// Inputs are bound by the usage of their declaration, not by register or stream order.
TEST_F(AsmShaders, VertexInputsFollowTheirDeclarations) {
  IDirect3DVertexShader9* vs = AsmVS(R"(vs_2_0
dcl_texcoord1 v0
dcl_normal v3
dcl_position0 v7
mov oPos, v7
mul r0, v0, v3
mov oD0, r0
)");
  ASSERT_NE(vs, nullptr);
  struct V {
    float x, y, z;
    float nx, ny, nz;
    float u0, v0, u1, v1;
  };
  const V quad[4] = {{-1, 1, .5f, 1, .5f, .25f, 9, 9, 1, 1},
                     {1, 1, .5f, 1, .5f, .25f, 9, 9, 1, 1},
                     {-1, -1, .5f, 1, .5f, .25f, 9, 9, 1, 1},
                     {1, -1, .5f, 1, .5f, .25f, 9, 9, 1, 1}};
  dev->SetVertexShader(vs);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
  dev->BeginScene();
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V)), D3D_OK);
  dev->EndScene();
  auto px = ReadBack();
  // texcoord1 = (1, 1, 0, 1) missing components filled as the platform does; times the normal.
  EXPECT_TRUE(d3dfix::Near(At(px, W / 2, H / 2), Rgb(1.f, 0.5f, 0.f), 2)) << std::hex << At(px, W / 2, H / 2);
  dev->SetVertexShader(nullptr);
  vs->Release();
}

TEST(ShaderAssemble, FunctionDescribesItselfAndHasNoConstantTable) {
  Assembled vs, ps;
  Assemble("vs_2_0\ndcl_position v0\nmov oPos, v0\n", &vs);
  Assemble("PS_2_0\nDEF C0, 1, 0, 0, 1\nMOV oC0, C0\n", &ps);  // any case
  ASSERT_EQ(vs.hr, D3D_OK) << vs.errors;
  ASSERT_EQ(ps.hr, D3D_OK) << ps.errors;
  EXPECT_EQ(D3DXGetShaderVersion(vs.Function()), (DWORD)D3DVS_VERSION(2, 0));
  EXPECT_EQ(D3DXGetShaderVersion(ps.Function()), (DWORD)D3DPS_VERSION(2, 0));
  // Assembled code names no constants: its table is empty.
  for (Assembled* a : {&vs, &ps}) {
    ID3DXConstantTable* table = nullptr;
    ASSERT_EQ(D3DXGetShaderConstantTable(a->Function(), &table), D3D_OK);
    ASSERT_NE(table, nullptr);
    D3DXCONSTANTTABLE_DESC desc{};
    ASSERT_EQ(table->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Constants, 0u);
    EXPECT_EQ(table->GetConstantByName(nullptr, "$c"), nullptr);
    table->Release();
  }
  Assembled v11;
  Assemble("vs_1_1\ndcl_position v0\nmov a0.x, v0.x\nmov oPos, c[a0.x + 1]\n", &v11);
  ASSERT_EQ(v11.hr, D3D_OK) << v11.errors;
  EXPECT_EQ(D3DXGetShaderVersion(v11.Function()), (DWORD)D3DVS_VERSION(1, 1));
  // Macros replace whole words.
  const D3DXMACRO defines[] = {{"COLOR", "c7"}, {nullptr, nullptr}};
  Assembled m;
  Assemble("ps_2_0\n#define OUT oC0\nmov OUT, COLOR\n", &m, defines);
  EXPECT_EQ(m.hr, D3D_OK) << m.errors;
  // The text ends at its length, or at a terminator inside it; no byte past either is read.
  const std::string full = "ps_2_0\nmov oC0, c0\nnot an instruction\n";
  const size_t cut = full.find("not");
  std::vector<char> exact(full.begin(), full.begin() + (long)cut);  // no terminator
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* err = nullptr;
  EXPECT_EQ(D3DXAssembleShader(exact.data(), (UINT)exact.size(), nullptr, nullptr, 0, &code, &err), D3D_OK);
  if (code) code->Release();
  if (err) err->Release();
  code = err = nullptr;
  std::string nul = full;
  nul[cut] = '\0';
  EXPECT_EQ(D3DXAssembleShader(nul.data(), (UINT)nul.size(), nullptr, nullptr, 0, &code, &err), D3D_OK);
  if (code) code->Release();
  if (err) err->Release();
  EXPECT_EQ(D3DXAssembleShader(nullptr, 4, nullptr, nullptr, 0, &code, &err), D3DERR_INVALIDCALL);
  EXPECT_EQ(code, nullptr);
}

TEST(ShaderAssemble, ErrorsNameTheLine) {
  struct Case {
    const char* text;
    const char* line;  // the start of the first error line
    const char* says;  // a part of its text
  } cases[] = {
      {"ps_2_0\ndef c0, 1, 1, 1, 1\n\nfoo r0, c0\nmov oC0, r0\n", "memory(4): error X", "unknown instruction 'foo'"},
      {"ps_2_0\nmov oC0, q3\n", "memory(2): error X", "invalid register 'q3'"},
      {"ps_2_0\n/* a comment\n over lines */ mov oC0, c300\n", "memory(3): error X", "out of range"},
      {"\n\nmov r0, c0\n", "memory(3): error X", "shader version"},
      {"ps_1_1\nmov r0, c0\n", "memory(1): error X", "not supported"},
      {"ps_2_0\nadd r0, c0\nmov oC0, r0\n", "memory(2): error X", "takes 3 operands"},
      {"ps_2_0\nmov oC0, t0\n", "memory(2): error X", "without a dcl"},
      {"ps_2_0\ndcl t0\ntexld r0, t0, s0\nmov oC0, r0\n", "memory(3): error X", "sampler"},
      {"vs_2_0\ndcl_position v0\ntexld r0, v0, s0\nmov oPos, v0\n", "memory(3): error X", "not available in vertex"},
      {"vs_2_0\ndcl_position v0\nmov oPos.yx, v0\n", "memory(3): error X", "write mask"},
      {"vs_2_0\ndcl_position v0\nmov oPos, v0.xq\n", "memory(3): error X", "swizzle"},
      {"vs_2_0\ndcl_position v0\nmov oPos, v0\nrep i0\nmov r0, c0\n", "memory(4): error X", "not closed"},
      {"vs_2_0\ndcl_position v0\nmov r0, v0\n", "memory(3): error X", "must write oPos"},
      {"vs_2_0\ndcl_position v0\ndcl_normal v0\nmov oPos, v0\n", "memory(3): error X", "declared twice"},
      {"vs_2_0\ndcl_position v0\nmov oPos, v0\nmov oD0, c[a0.x + 3\n", "memory(4): error X", "missing ']'"},
      {"vs_2_0\ndcl_position v0\nmov oPos, v0\nm4x4 oD0, v0, c254\n", "memory(4): error X", "past the last register"},
      {"ps_2_0\nmov oC0, c0\ncrs r0, c0, c1\n", "memory(3): error X", "write mask"},
      {"ps_2_0\nmov oC0, c0_bx2\n", "memory(2): error X", "source modifier"},
      {"ps_2_0\nmov r0, oC0\n", "memory(2): error X", "cannot be read"},
      {"ps_2_0\n#include \"x.inc\"\n", "memory(2): error X", "not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Assembled a;
    Assemble(c.text, &a);
    EXPECT_EQ(a.hr, D3DXERR_INVALIDDATA);
    EXPECT_EQ(a.code, nullptr);
    EXPECT_EQ(a.errors.rfind(c.line, 0), 0u) << a.errors;
    EXPECT_NE(a.errors.find(c.says), std::string::npos) << a.errors;
  }
  // Every bad line is reported, each on a line of its own.
  Assembled two;
  Assemble("ps_2_0\nfoo r0\nmov oC0, c0\nbar r1\n", &two);
  EXPECT_NE(two.errors.find("memory(2): error"), std::string::npos) << two.errors;
  EXPECT_NE(two.errors.find("\nmemory(4): error"), std::string::npos) << two.errors;
}

// The engine's shader object: its assemble operations make a shader the device binds, and a bad
// text logs the assembler's message with the object's own words.
class DXShaderAsm : public dxtest::DeviceTest {
 protected:
  void SetUp() override {
    dxtest::DeviceTest::SetUp();
    ASSERT_TRUE(Open());
  }
};

TEST_F(DXShaderAsm, AssembleOperationsCreateShadersAndLogErrors) {
  auto* s = static_cast<DXShader*>(dev->CreateShader());
  ASSERT_NE(s, nullptr);
  s->AssemblePixelShader("ps_2_0\ndef c0, 0, 1, 0, 1\nmov oC0, c0\n");
  s->AssembleVertexShader("vs_2_0\ndcl_position v0\nmov oPos, v0\n");
  EXPECT_NE(s->pixelShader, nullptr);
  EXPECT_NE(s->vertexShader, nullptr);
  EXPECT_EQ(s->constants, nullptr);
  s->Bind();
  IDirect3DPixelShader9* bound = nullptr;
  dev->device->GetPixelShader(&bound);
  EXPECT_EQ(bound, s->pixelShader);
  if (bound) bound->Release();
  s->Unbind();

  dxtest::Lines().clear();
  s->AssemblePixelShader("ps_2_0\nmov oC0, nothing0\n");
  EXPECT_EQ(s->pixelShader, nullptr);
  s->AssembleVertexShader("vs_2_0\n\nfoo\n");
  EXPECT_EQ(s->vertexShader, nullptr);
  bool pixelLine = false, vertexLine = false;
  for (const auto& l : dxtest::Lines()) {
    if (l.color != VKLOG_ERROR) continue;
    pixelLine |= l.text.rfind("memory(2): error", 0) == 0 && l.text.find("PixelShader錯誤") != std::string::npos;
    vertexLine |= l.text.rfind("memory(3): error", 0) == 0 && l.text.find("VertexShader錯誤") != std::string::npos;
  }
  EXPECT_TRUE(pixelLine);
  EXPECT_TRUE(vertexLine);
  delete s;
}

}  // namespace
