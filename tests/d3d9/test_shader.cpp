// HLSL through the D3DX stand-in: compilation and its constant tables, the profile rules, error
// lines, and shaders drawing on the device (constants by name, mul(v, M), pixel shaders over
// fixed-function and pre-transformed vertices, vertex shaders over the fixed-function stages).
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "shader_fixture.h"

namespace {

using shaderfix::Compile;
using shaderfix::Compiled;

const char* kSample = R"(
float4x4 worldViewProj;
row_major float4x3 bones;
float4 materialDiffuse;
float k = 0.5;
float2 offs[4];
sampler2D tex0 : register(s1);
sampler2D tex1;
struct VSIn { float4 pos : POSITION; float3 n : NORMAL; float2 uv : TEXCOORD0; float4 c : COLOR0; };
struct VSOut { float4 pos : POSITION; float2 uv : TEXCOORD0; float4 c : COLOR0; float3 n : TEXCOORD3; };
VSOut VS(VSIn i) {
  VSOut o;
  o.pos = mul(i.pos, worldViewProj);
  o.uv = i.uv + offs[1] + mul(i.pos, bones).xy;
  o.c = i.c * materialDiffuse * k;
  o.n = i.n;
  return o;
}
struct PSOut { float4 c0 : COLOR0; float4 c1 : COLOR1; float4 c2 : COLOR2; float4 c3 : COLOR3; };
PSOut PS(float2 uv : TEXCOORD0, float4 col : COLOR0) {
  PSOut o;
  o.c0 = tex2D(tex0, uv) * col;
  o.c1 = tex2D(tex1, uv + offs[2]);
  o.c2 = materialDiffuse;
  o.c3 = k;
  return o;
}
)";

D3DXCONSTANT_DESC Desc(ID3DXConstantTable* t, const char* name) {
  D3DXCONSTANT_DESC d{};
  UINT n = 1;
  D3DXHANDLE h = t->GetConstantByName(nullptr, name);
  EXPECT_NE(h, nullptr) << name;
  if (h) {
    EXPECT_EQ(t->GetConstantDesc(h, &d, &n), D3D_OK) << name;
  }
  return d;
}

TEST(ShaderCompile, SampleShadersGiveFunctionsAndConstantTables) {
  shaderfix::PrivateCache();
  Compiled vs = Compile(kSample, "VS", "vs_2_0");
  ASSERT_EQ(vs.hr, D3D_OK) << vs.errors;
  ASSERT_NE(vs.code, nullptr);
  ASSERT_NE(vs.table, nullptr);
  EXPECT_EQ(D3DXGetShaderVersion(vs.Function()), (DWORD)D3DVS_VERSION(2, 0));

  struct Want {
    const char* name;
    D3DXPARAMETER_CLASS cls;
    UINT rows, columns, elements, registers;
  } wants[] = {{"worldViewProj", D3DXPC_MATRIX_COLUMNS, 4, 4, 1, 4},
               {"bones", D3DXPC_MATRIX_ROWS, 4, 3, 1, 4},
               {"materialDiffuse", D3DXPC_VECTOR, 1, 4, 1, 1},
               {"k", D3DXPC_SCALAR, 1, 1, 1, 1},
               {"offs", D3DXPC_VECTOR, 1, 2, 4, 4}};
  std::vector<std::pair<UINT, UINT>> ranges;
  for (const Want& w : wants) {
    D3DXCONSTANT_DESC d = Desc(vs.table, w.name);
    EXPECT_STREQ(d.Name, w.name);
    EXPECT_EQ(d.RegisterSet, D3DXRS_FLOAT4) << w.name;
    EXPECT_EQ(d.Class, w.cls) << w.name;
    EXPECT_EQ(d.Type, D3DXPT_FLOAT) << w.name;
    EXPECT_EQ(d.Rows, w.rows) << w.name;
    EXPECT_EQ(d.Columns, w.columns) << w.name;
    EXPECT_EQ(d.Elements, w.elements) << w.name;
    EXPECT_EQ(d.RegisterCount, w.registers) << w.name;
    EXPECT_EQ(d.Bytes, w.rows * w.columns * w.elements * 4) << w.name;
    ranges.push_back({d.RegisterIndex, d.RegisterIndex + d.RegisterCount});
  }
  // No two constants share a register.
  for (size_t i = 0; i < ranges.size(); ++i)
    for (size_t j = i + 1; j < ranges.size(); ++j)
      EXPECT_TRUE(ranges[i].second <= ranges[j].first || ranges[j].second <= ranges[i].first) << i << " " << j;
  // The initializer is the default value.
  D3DXCONSTANT_DESC kd = Desc(vs.table, "k");
  ASSERT_NE(kd.DefaultValue, nullptr);
  EXPECT_FLOAT_EQ(*(const float*)kd.DefaultValue, 0.5f);
  EXPECT_EQ(vs.table->GetConstantByName(nullptr, "missing"), nullptr);
  // Elements have handles of their own, one register each.
  D3DXHANDLE e2 = vs.table->GetConstantElement(vs.table->GetConstantByName(nullptr, "offs"), 2);
  ASSERT_NE(e2, nullptr);
  D3DXCONSTANT_DESC ed{};
  UINT n = 1;
  ASSERT_EQ(vs.table->GetConstantDesc(e2, &ed, &n), D3D_OK);
  EXPECT_EQ(ed.RegisterIndex, Desc(vs.table, "offs").RegisterIndex + 2);
  EXPECT_EQ(ed.RegisterCount, 1u);

  // The constant table inside the function is the same.
  ID3DXConstantTable* again = nullptr;
  ASSERT_EQ(D3DXGetShaderConstantTable(vs.Function(), &again), D3D_OK);
  EXPECT_EQ(Desc(again, "offs").RegisterIndex, Desc(vs.table, "offs").RegisterIndex);
  again->Release();
  vs.Free();

  Compiled ps = Compile(kSample, "PS", "ps_2_0");
  ASSERT_EQ(ps.hr, D3D_OK) << ps.errors;
  EXPECT_EQ(D3DXGetShaderVersion(ps.Function()), (DWORD)D3DPS_VERSION(2, 0));
  // Samplers: an explicit register stays, the other takes the first free one.
  D3DXCONSTANT_DESC s0 = Desc(ps.table, "tex0"), s1 = Desc(ps.table, "tex1");
  EXPECT_EQ(s0.RegisterSet, D3DXRS_SAMPLER);
  EXPECT_EQ(s0.Type, D3DXPT_SAMPLER2D);
  EXPECT_EQ(s0.RegisterIndex, 1u);
  EXPECT_EQ(s1.RegisterIndex, 0u);
  EXPECT_EQ(ps.table->GetSamplerIndex(ps.table->GetConstantByName(nullptr, "tex0")), 1u);
  // A sampler takes no values.
  IDirect3DDevice9* none = nullptr;
  EXPECT_NE(ps.table->SetFloat(none, "tex0", 1.f), D3D_OK);
  ps.Free();
}

TEST(ShaderCompile, ProfileRules) {
  shaderfix::PrivateCache();
  const char* src = R"(
float4 tint;
float4 VSMain(float4 p : POSITION) : POSITION { return p; }
float4 PSMain(float2 uv : TEXCOORD0) : COLOR { return tint * uv.x; }
)";
  struct Case {
    const char* entry;
    const char* profile;
    bool ok;
  } cases[] = {
      {"VSMain", "vs_1_1", true}, {"VSMain", "vs_2_0", true}, {"VSMain", "vs_3_0", true},
      {"VSMain", "VS_2_0", true}, {"PSMain", "ps_2_0", true}, {"PSMain", "PS_2_0", true},
      {"PSMain", "ps_2_b", true}, {"PSMain", "ps_3_0", true},
      {"PSMain", "vs_2_0", false},  // a pixel entry point has no position output
      {"VSMain", "ps_2_0", false},  // a position is no pixel shader input or output
      {"PSMain", "ps_1_4", false},  {"PSMain", "xs_2_0", false}, {"PSMain", "ps_9_9", false},
      {"PSMain", "", false},        {"Missing", "ps_2_0", false},
  };
  for (const Case& c : cases) {
    Compiled r = Compile(src, c.entry, c.profile);
    if (c.ok) {
      EXPECT_EQ(r.hr, D3D_OK) << c.entry << " " << c.profile << ": " << r.errors;
      EXPECT_NE(r.code, nullptr);
    } else {
      EXPECT_TRUE(FAILED(r.hr)) << c.entry << " " << c.profile;
      EXPECT_EQ(r.code, nullptr);
      EXPECT_EQ(r.table, nullptr);
      EXPECT_FALSE(r.errors.empty()) << c.entry << " " << c.profile;
    }
    r.Free();
  }
  EXPECT_EQ(D3DXCompileShader(nullptr, 0, nullptr, nullptr, "PSMain", "ps_2_0", 0, nullptr, nullptr, nullptr),
            D3DERR_INVALIDCALL);
}

TEST(ShaderCompile, ErrorsNameTheLine) {
  shaderfix::PrivateCache();
  const char* src = "float4 k;\n"
                    "float4 PS(float2 uv : TEXCOORD0) : COLOR {\n"
                    "  return k * undefinedThing;\n"
                    "}\n";
  Compiled r = Compile(src, "PS", "ps_2_0");
  EXPECT_EQ(r.hr, E_FAIL);
  EXPECT_EQ(r.code, nullptr);
  EXPECT_NE(r.errors.find("memory(3,"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("): error X"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("undefinedThing"), std::string::npos) << r.errors;
  // Defines reach the preprocessor: with the name defined the same source compiles.
  D3DXMACRO defs[] = {{"undefinedThing", "2.0"}, {nullptr, nullptr}};
  Compiled ok = Compile(src, "PS", "ps_2_0", defs);
  EXPECT_EQ(ok.hr, D3D_OK) << ok.errors;
  ok.Free();
}

// ---- on the device -------------------------------------------------------------------------------
class Shaders : public shaderfix::ShaderDevice {};

const char* kTint = R"(
float4 tint;
float scale = 0.5;
float4 PS(float4 c : COLOR0) : COLOR { return tint * scale; }
)";

TEST_F(Shaders, ConstantsSetByNameReachThePixelShader) {
  ID3DXConstantTable* table = nullptr;
  IDirect3DPixelShader9* ps = MakePS(kTint, "PS", &table);
  ASSERT_NE(ps, nullptr);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->SetDefaults(dev), D3D_OK);
  const D3DXVECTOR4 tint = {1.f, 0.5f, 0.25f, 1.f};
  ASSERT_EQ(table->SetVector(dev, table->GetConstantByName(nullptr, "tint"), &tint), D3D_OK);
  ASSERT_EQ(dev->SetPixelShader(ps), D3D_OK);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
  dev->BeginScene();
  Rect(0, 0, W, H, 0xFFFFFFFF);
  auto px = ReadBack();
  EXPECT_TRUE(d3dfix::Near(At(px, 10, 10), 0x804020, 2)) << std::hex << At(px, 10, 10);  // tint * default 0.5
  // A name as the handle works as well; the new value shows in the next draw.
  ASSERT_EQ(table->SetFloat(dev, "scale", 1.f), D3D_OK);
  Rect(0, 0, W, H, 0xFFFFFFFF);
  px = ReadBack();
  EXPECT_TRUE(d3dfix::Near(At(px, 40, 40), 0xFF8040, 2)) << std::hex << At(px, 40, 40);
  // Without the pixel shader the fixed-function stages draw the vertex colour again.
  ASSERT_EQ(dev->SetPixelShader(nullptr), D3D_OK);
  Rect(0, 0, W, H, 0xFF00FF00);
  px = ReadBack();
  EXPECT_EQ(At(px, 5, 5), 0x00FF00u);
  dev->EndScene();
  table->Release();
  ps->Release();
}

struct XyzVertex {
  float x, y, z;
};

// Row-major matrix with a translation in the fourth row, as the engine passes it: mul(v, M)
// scales x and y by half and moves them by half, so a full-screen quad covers the top right quarter.
TEST_F(Shaders, MatrixConstantKeepsMulVectorMatrixMeaning) {
  const char* src = R"(
float4x4 M;
float4 color;
float4 VS(float4 p : POSITION) : POSITION { return mul(p, M); }
float4 PS() : COLOR { return color; }
)";
  ID3DXConstantTable* vt = nullptr;
  ID3DXConstantTable* pt = nullptr;
  IDirect3DVertexShader9* vs = MakeVS(src, "VS", &vt);
  IDirect3DPixelShader9* ps = MakePS(src, "PS", &pt);
  ASSERT_TRUE(vs && ps && vt && pt);
  D3DXMATRIX m{};
  m.m[0][0] = 0.5f, m.m[1][1] = 0.5f, m.m[2][2] = 1.f, m.m[3][3] = 1.f;
  m.m[3][0] = 0.5f, m.m[3][1] = 0.5f;
  ASSERT_EQ(vt->SetMatrix(dev, "M", &m), D3D_OK);
  const D3DXVECTOR4 c = {0.f, 0.f, 1.f, 1.f};
  ASSERT_EQ(pt->SetVector(dev, "color", &c), D3D_OK);
  dev->SetVertexShader(vs);
  dev->SetPixelShader(ps);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetRenderState(D3DRS_ZENABLE, FALSE);
  dev->SetFVF(D3DFVF_XYZ);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
  dev->BeginScene();
  const XyzVertex quad[4] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(XyzVertex)), D3D_OK);
  dev->EndScene();
  auto px = ReadBack();
  EXPECT_EQ(At(px, W * 3 / 4, H / 4), 0x0000FFu);  // top right
  EXPECT_EQ(At(px, W / 4, H / 4), 0u);
  EXPECT_EQ(At(px, W * 3 / 4, H * 3 / 4), 0u);
  EXPECT_EQ(At(px, W / 4, H * 3 / 4), 0u);
  // Edges land on pixel boundaries as on the platform: columns W/2.. and rows ..H/2-1.
  EXPECT_EQ(At(px, W / 2, 0), 0x0000FFu);
  EXPECT_EQ(At(px, W / 2 - 1, 0), 0u);
  EXPECT_EQ(At(px, W - 1, H / 2 - 1), 0x0000FFu);
  EXPECT_EQ(At(px, W - 1, H / 2), 0u);
  // The registers hold the matrix one column per register; the transposed setter one row each.
  const UINT reg = Desc(vt, "M").RegisterIndex;
  float r0[4];
  ASSERT_EQ(dev->GetVertexShaderConstantF(reg, r0, 1), D3D_OK);
  EXPECT_EQ(r0[0], 0.5f);
  EXPECT_EQ(r0[3], 0.5f);
  ASSERT_EQ(vt->SetMatrixTranspose(dev, "M", &m), D3D_OK);
  ASSERT_EQ(dev->GetVertexShaderConstantF(reg, r0, 1), D3D_OK);
  EXPECT_EQ(r0[0], 0.5f);
  EXPECT_EQ(r0[3], 0.f);
  dev->SetVertexShader(nullptr);
  dev->SetPixelShader(nullptr);
  vt->Release();
  pt->Release();
  vs->Release();
  ps->Release();
}

// A pixel shader over the screen rectangle of pre-transformed vertices (no vertex shader): the
// texture coordinates and colour arrive, and the stage's sampler state applies.
TEST_F(Shaders, PixelShaderOverPretransformedRectangleUsesStageSamplerState) {
  const char* src = R"(
sampler2D img : register(s0);
float4 PS(float2 uv : TEXCOORD0, float4 c : COLOR0) : COLOR { return tex2D(img, uv * 2.0) * c; }
)";
  IDirect3DPixelShader9* ps = MakePS(src, "PS");
  ASSERT_NE(ps, nullptr);
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(dev->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
  ((uint32_t*)lr.pBits)[0] = 0xFFFF0000;
  ((uint32_t*)lr.pBits)[1] = 0xFF00FF00;
  tex->UnlockRect(0);
  dev->SetTexture(0, tex);
  dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  dev->SetPixelShader(ps);
  struct Case {
    DWORD address;
    uint32_t quarters[4];  // colour at x = 1/8, 3/8, 5/8, 7/8 of the width
  } cases[] = {{D3DTADDRESS_WRAP, {0xFF0000, 0x00FF00, 0xFF0000, 0x00FF00}},
               {D3DTADDRESS_CLAMP, {0xFF0000, 0x00FF00, 0x00FF00, 0x00FF00}}};
  for (const Case& c : cases) {
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, c.address);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
    dev->BeginScene();
    Rect(0, 0, W, H, 0xFFFFFFFF);
    dev->EndScene();
    auto px = ReadBack();
    for (int q = 0; q < 4; ++q)
      EXPECT_EQ(At(px, W * (2 * q + 1) / 8, H / 2), c.quarters[q]) << "address " << c.address << " quarter " << q;
  }
  // The vertex colour is the COLOR0 input.
  dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  dev->BeginScene();
  Rect(0, 0, W, H, 0xFF808080);
  dev->EndScene();
  auto px = ReadBack();
  EXPECT_TRUE(d3dfix::Near(At(px, W / 8, H / 2), 0x800000, 2)) << std::hex << At(px, W / 8, H / 2);
  dev->SetPixelShader(nullptr);
  dev->SetTexture(0, nullptr);
  tex->Release();
  ps->Release();
}

// A vertex shader alone: its COLOR0 and TEXCOORD0 outputs feed the fixed-function stages.
TEST_F(Shaders, VertexShaderFeedsFixedFunctionStages) {
  const char* src = R"(
float4 shade;
struct O { float4 p : POSITION; float4 c : COLOR0; };
O VS(float3 p : POSITION) { O o; o.p = float4(p, 1); o.c = shade; return o; }
)";
  ID3DXConstantTable* t = nullptr;
  IDirect3DVertexShader9* vs = MakeVS(src, "VS", &t);
  ASSERT_TRUE(vs && t);
  const D3DXVECTOR4 shade = {1.f, 1.f, 0.f, 1.f};
  ASSERT_EQ(t->SetVector(dev, "shade", &shade), D3D_OK);
  dev->SetVertexShader(vs);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetFVF(D3DFVF_XYZ);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0);
  dev->BeginScene();
  const XyzVertex quad[4] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(XyzVertex)), D3D_OK);
  dev->EndScene();
  auto px = ReadBack();
  EXPECT_EQ(At(px, 3, 3), 0xFFFF00u);
  EXPECT_EQ(At(px, W - 3, H - 3), 0xFFFF00u);
  // Unbinding the vertex shader leaves a draw of pre-transformed vertices on fixed function.
  dev->SetVertexShader(nullptr);
  dev->BeginScene();
  Rect(0, 0, W, H, 0xFF0000FF);
  dev->EndScene();
  px = ReadBack();
  EXPECT_EQ(At(px, 3, 3), 0x0000FFu);
  t->Release();
  vs->Release();
}

// A vertex shader's inputs come in every declaration type GL reads, the normalised integer types
// the fixed-function arrays do not take among them: each colour below reaches the picture.
TEST_F(Shaders, VertexShaderInputsTakeNormalisedIntegerTypes) {
  const char* src = R"(
struct O { float4 p : POSITION; float4 c : COLOR0; };
O VS(float3 p : POSITION, float4 c : COLOR0) { O o; o.p = float4(p, 1); o.c = c; return o; }
)";
  IDirect3DVertexShader9* vs = MakeVS(src, "VS");
  ASSERT_NE(vs, nullptr);
  struct Vertex {
    float p[3];
    uint8_t c[16];
  };
  struct Case {
    BYTE type;
    std::vector<uint8_t> bytes;  // the colour as the type stores it
    uint32_t expect;             // 0xRRGGBB
  };
  auto words = [](std::initializer_list<uint16_t> w) {
    std::vector<uint8_t> b;
    for (uint16_t v : w) b.push_back((uint8_t)v), b.push_back((uint8_t)(v >> 8));
    return b;
  };
  const float one = 1.f, zero = 0.f;
  std::vector<uint8_t> floats(16);
  memcpy(&floats[0], &zero, 4), memcpy(&floats[4], &one, 4), memcpy(&floats[8], &one, 4), memcpy(&floats[12], &one, 4);
  const Case cases[] = {
      {D3DDECLTYPE_FLOAT4, floats, 0x00FFFF},
      {D3DDECLTYPE_D3DCOLOR, {0x00, 0xFF, 0x00, 0xFF}, 0x00FF00},  // B, G, R, A in memory
      {D3DDECLTYPE_UBYTE4N, {0xFF, 0x00, 0xFF, 0xFF}, 0xFF00FF},
      {D3DDECLTYPE_SHORT4N, words({0x7FFF, 0x7FFF, 0, 0x7FFF}), 0xFFFF00},
      {D3DDECLTYPE_USHORT4N, words({0, 0, 0xFFFF, 0xFFFF}), 0x0000FF},
  };
  dev->SetVertexShader(vs);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetRenderState(D3DRS_ZENABLE, FALSE);
  for (const Case& c : cases) {
    const D3DVERTEXELEMENT9 elems[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                       {0, 12, c.type, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
                                       D3DDECL_END()};
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(dev->CreateVertexDeclaration(elems, &decl), D3D_OK);
    dev->SetVertexDeclaration(decl);
    Vertex quad[4] = {{{-1, 1, 0.5f}, {}}, {{1, 1, 0.5f}, {}}, {{-1, -1, 0.5f}, {}}, {{1, -1, 0.5f}, {}}};
    for (Vertex& v : quad) memcpy(v.c, c.bytes.data(), c.bytes.size());
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
    dev->BeginScene();
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK) << int(c.type);
    dev->EndScene();
    auto px = ReadBack();
    EXPECT_TRUE(d3dfix::Near(At(px, W / 2, H / 2), c.expect, 1)) << "type " << int(c.type) << ": " << std::hex
                                                                  << At(px, W / 2, H / 2);
    dev->SetVertexDeclaration(nullptr);
    decl->Release();
  }
  dev->SetVertexShader(nullptr);
  vs->Release();
}

TEST_F(Shaders, CreateRejectsForeignOrMismatchedFunctions) {
  Compiled c = Compile(kTint, "PS", "ps_2_0");
  ASSERT_EQ(c.hr, D3D_OK) << c.errors;
  IDirect3DVertexShader9* vs = nullptr;
  EXPECT_EQ(dev->CreateVertexShader(c.Function(), &vs), D3DERR_INVALIDCALL);  // a pixel shader's function
  EXPECT_EQ(vs, nullptr);
  // A damaged copy is refused, not read.
  std::vector<DWORD> copy((const DWORD*)c.Function(), (const DWORD*)c.Function() + c.code->GetBufferSize() / 4);
  copy[copy.size() / 2] ^= 0x5A5A5A5A;
  IDirect3DPixelShader9* ps = nullptr;
  EXPECT_EQ(dev->CreatePixelShader(copy.data(), &ps), D3DERR_INVALIDCALL);
  const DWORD junk[8] = {0xFFFF0200, 0x12345678, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(dev->CreatePixelShader(junk, &ps), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->CreatePixelShader(nullptr, &ps), D3DERR_INVALIDCALL);
  // The intact one works and gives its function back.
  ASSERT_EQ(dev->CreatePixelShader(c.Function(), &ps), D3D_OK);
  UINT size = 0;
  ASSERT_EQ(ps->GetFunction(nullptr, &size), D3D_OK);
  EXPECT_EQ(size, c.code->GetBufferSize());
  ps->Release();
  c.Free();
}

}  // namespace
