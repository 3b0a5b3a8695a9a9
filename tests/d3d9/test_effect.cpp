// Effects through the D3DX stand-in: what an effect file declares (parameters, semantics,
// annotations, techniques, passes), the setters and look-ups, errors with their lines, technique
// validation, lost and reset devices, and pixel tests of effect passes against the same shaders,
// states and textures set up by hand.
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "shader_fixture.h"

namespace {

// Reads a whole file as bytes, without newline translation. A file that cannot be opened gives an
// empty string and no error of its own.
std::string ReadText(const std::string& name) {
  std::ifstream f(std::string(BRIVANE_SOURCE_DIR) + "/tests/d3d9/test_effect_fx/" + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Result of one compile attempt. The caller owns fx and must release it; hr starts as a failure
// and fx as null, so an untouched value cannot pass for success.
struct Created {
  HRESULT hr = E_FAIL;
  ID3DXEffect* fx = nullptr;
  std::string errors;
};

// Compiles a source given by pointer and length, with no macros, include handler, flags or pool.
// The messages are copied into a string before the buffer is released, so they outlive it.
Created Create(IDirect3DDevice9* dev, const std::string& src) {
  Created c;
  ID3DXBuffer* err = nullptr;
  c.hr = D3DXCreateEffect(dev, src.data(), (UINT)src.size(), nullptr, nullptr, 0, nullptr, &c.fx, &err);
  if (err) {
    c.errors = (const char*)err->GetBufferPointer();
    err->Release();
  }
  return c;
}

// Takes a real handle or a parameter name, as D3DX allows either. A failed query is recorded but
// does not stop the test; the caller then sees a zeroed description.
D3DXPARAMETER_DESC Desc(ID3DXEffect* fx, D3DXHANDLE h) {
  D3DXPARAMETER_DESC d{};
  EXPECT_EQ(fx->GetParameterDesc(h, &d), D3D_OK);
  return d;
}

// Helpers for comparing frames: Checker supplies the texture, Quad the geometry, Frame wraps a
// draw in clear and scene calls and returns the pixels, and ExpectSame compares two such results.
class Effects : public shaderfix::ShaderDevice {
 protected:
  // A 2x2 texture: red, green / blue, white.
  IDirect3DTexture9* Checker() {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(dev->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    // The expectation above does not leave the function, so this keeps the lock below from using a
    // null pointer. The caller owns the returned reference.
    if (!t) return nullptr;
    D3DLOCKED_RECT lr;
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    const uint32_t px[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    // The two rows are copied separately, 8 bytes each, because the pitch of a locked surface may
    // be larger than a row.
    memcpy(lr.pBits, px, 8);
    memcpy((uint8_t*)lr.pBits + lr.Pitch, px + 2, 8);
    t->UnlockRect(0);
    return t;
  }
  // Draws a rectangle covering the window with texture coordinates 0..2 (so that addressing
  // shows) under whatever is bound.
  void Quad() {
    // The positions are already in window pixels, so no transforms are involved. The strip runs
    // top left, top right, bottom left, bottom right; the last two numbers of each vertex are its
    // texture coordinates.
    d3dfix::TVertex v[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {(float)W, 0, 0.5f, 1, 0xFFFFFFFF, 2, 0},
                            {0, (float)H, 0.5f, 1, 0xFFFFFFFF, 0, 2}, {(float)W, (float)H, 0.5f, 1, 0xFFFFFFFF, 2, 2}};
    ASSERT_EQ(dev->SetFVF(d3dfix::kTVertexFVF), D3D_OK);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(d3dfix::TVertex)), D3D_OK);
  }
  // Clears first, so that blending has a known colour beneath it. A failed ASSERT inside draw
  // leaves just that lambda, so EndScene and the read-back still run.
  std::vector<uint32_t> Frame(const std::function<void()>& draw, uint32_t clear = 0xFF202020) {
    EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.f, 0), D3D_OK);
    EXPECT_EQ(dev->BeginScene(), D3D_OK);
    draw();
    EXPECT_EQ(dev->EndScene(), D3D_OK);
    return ReadBack();
  }
  // Frames must agree everywhere within a small tolerance.
  void ExpectSame(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    // Equal sizes are required first because the loop indexes both frames by the size of the
    // first.
    ASSERT_EQ(a.size(), b.size());
    // Counts every differing pixel but describes the first three alone, so that a wholly wrong
    // frame does not flood the output.
    int bad = 0;
    for (size_t i = 0; i < a.size(); ++i)
      if (!d3dfix::Near(a[i], b[i], 2) && bad++ < 3)
        ADD_FAILURE() << "pixel " << i % W << "," << i / W << ": " << std::hex << a[i] << " vs " << b[i];
    EXPECT_EQ(bad, 0);
  }
};

// ---- what the file declares ----------------------------------------------------------------------

TEST_F(Effects, ParametersTechniquesAndPassesOfEveryConstruct) {
  Created c = Create(dev, ReadText("constructs.fx"));
  ASSERT_EQ(c.hr, D3D_OK) << c.errors;
  ID3DXEffect* fx = c.fx;
  D3DXEFFECT_DESC ed{};
  ASSERT_EQ(fx->GetDesc(&ed), D3D_OK);
  EXPECT_EQ(ed.Techniques, 2u);

  // Type, shape and semantic of each parameter; the static global is none.
  const struct Want {
    // The rows below stand in declaration order, since they are matched by index. A null semantic
    // means the parameter has none, and 0 elements means it is not an array.
    const char* name;
    const char* semantic;
    D3DXPARAMETER_CLASS cls;
    D3DXPARAMETER_TYPE type;
    UINT rows, columns, elements, annotations;
  } wants[] = {
      {"WorldViewProj", "WorldViewProjection", D3DXPC_MATRIX_COLUMNS, D3DXPT_FLOAT, 4, 4, 0, 1},
      {"Bones", "BONES", D3DXPC_MATRIX_ROWS, D3DXPT_FLOAT, 4, 3, 2, 0},
      {"Tint", "DIFFUSE", D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4, 0, 3},
      {"Gain", nullptr, D3DXPC_SCALAR, D3DXPT_FLOAT, 1, 1, 0, 0},
      {"Mode", nullptr, D3DXPC_SCALAR, D3DXPT_INT, 1, 1, 0, 0},
      {"UseTexture", nullptr, D3DXPC_SCALAR, D3DXPT_BOOL, 1, 1, 0, 0},
      {"Offsets", nullptr, D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 2, 3, 0},
      {"Basis", nullptr, D3DXPC_MATRIX_COLUMNS, D3DXPT_FLOAT, 3, 3, 0, 0},
      {"Shared", "TIME", D3DXPC_SCALAR, D3DXPT_FLOAT, 1, 1, 0, 0},
      {"Notes", nullptr, D3DXPC_OBJECT, D3DXPT_STRING, 0, 0, 0, 0},
      {"DiffuseTex", "TEXTURE0", D3DXPC_OBJECT, D3DXPT_TEXTURE, 0, 0, 0, 2},
      {"EnvTex", nullptr, D3DXPC_OBJECT, D3DXPT_TEXTURECUBE, 0, 0, 0, 0},
      {"DiffuseSampler", nullptr, D3DXPC_OBJECT, D3DXPT_SAMPLER2D, 0, 0, 0, 0},
      {"EnvSampler", nullptr, D3DXPC_OBJECT, D3DXPT_SAMPLERCUBE, 0, 0, 0, 0},
  };
  // Guards the indexing of wants in the loop: a missing or extra parameter stops the test here.
  ASSERT_EQ(ed.Parameters, std::size(wants));
  for (UINT i = 0; i < ed.Parameters; ++i) {
    const Want& w = wants[i];
    SCOPED_TRACE(w.name);
    D3DXHANDLE h = fx->GetParameter(nullptr, i);
    ASSERT_NE(h, nullptr);
    // Look-up by index and by name must give the same handle, which is what allows handles to be
    // compared as pointers further down.
    EXPECT_EQ(fx->GetParameterByName(nullptr, w.name), h);
    const D3DXPARAMETER_DESC d = Desc(fx, h);
    EXPECT_STREQ(d.Name, w.name);
    if (w.semantic) {
      EXPECT_STREQ(d.Semantic, w.semantic);
    } else {
      EXPECT_EQ(d.Semantic, nullptr);
    }
    EXPECT_EQ(d.Class, w.cls);
    EXPECT_EQ(d.Type, w.type);
    EXPECT_EQ(d.Rows, w.rows);
    EXPECT_EQ(d.Columns, w.columns);
    EXPECT_EQ(d.Elements, w.elements);
    EXPECT_EQ(d.Annotations, w.annotations);
  }
  EXPECT_EQ(fx->GetParameterByName(nullptr, "Hidden"), nullptr);
  EXPECT_NE(Desc(fx, "Shared").Flags & D3DX_PARAMETER_SHARED, 0u);

  // Semantics compare without regard to case.
  EXPECT_EQ(fx->GetParameterBySemantic(nullptr, "worldviewprojection"), fx->GetParameterByName(nullptr, "WorldViewProj"));
  EXPECT_EQ(fx->GetParameterBySemantic(nullptr, "NOSUCH"), nullptr);

  // Initial values.
  D3DXVECTOR4 tint{};
  ASSERT_EQ(fx->GetVector("Tint", &tint), D3D_OK);
  EXPECT_FLOAT_EQ(tint.y, 0.5f);
  EXPECT_FLOAT_EQ(tint.z, 0.25f);
  INT mode = 0;
  ASSERT_EQ(fx->GetInt("Mode", &mode), D3D_OK);
  EXPECT_EQ(mode, 3);
  BOOL use = FALSE;
  ASSERT_EQ(fx->GetBool("UseTexture", &use), D3D_OK);
  EXPECT_TRUE(use);
  // The array of three two-component vectors is read as six consecutive floats, so index 5 is the
  // second component of the last vector.
  float offs[6] = {};
  ASSERT_EQ(fx->GetFloatArray("Offsets", offs, 6), D3D_OK);
  EXPECT_FLOAT_EQ(offs[5], 6.f);
  LPCSTR notes = nullptr;
  ASSERT_EQ(fx->GetString("Notes", &notes), D3D_OK);
  EXPECT_STREQ(notes, "plain text");
  // Array elements have handles of their own.
  D3DXHANDLE e1 = fx->GetParameterElement("Offsets", 1);
  ASSERT_NE(e1, nullptr);
  float e1v[2] = {};
  // Element 1 begins two floats into the array, so its first value is the third of the six, 3.
  ASSERT_EQ(fx->GetFloatArray(e1, e1v, 2), D3D_OK);
  EXPECT_FLOAT_EQ(e1v[0], 3.f);
  // The array has elements 0 to 2; the index one past the end gives null.
  EXPECT_EQ(fx->GetParameterElement("Offsets", 3), nullptr);

  // Annotations by index and name, with their values.
  D3DXHANDLE tintH = fx->GetParameterByName(nullptr, "Tint");
  D3DXHANDLE uiName = fx->GetAnnotationByName(tintH, "UIName");
  ASSERT_NE(uiName, nullptr);
  LPCSTR text = nullptr;
  ASSERT_EQ(fx->GetString(uiName, &text), D3D_OK);
  EXPECT_STREQ(text, "Tint colour");
  float uiMax = 0;
  // Indices count from 0, so 2 is the last of Tint's three annotations. An annotation handle goes
  // through the same getters as a parameter.
  ASSERT_EQ(fx->GetFloat(fx->GetAnnotation(tintH, 2), &uiMax), D3D_OK);
  EXPECT_FLOAT_EQ(uiMax, 1.f);
  EXPECT_NE(Desc(fx, uiName).Flags & D3DX_PARAMETER_ANNOTATION, 0u);
  ASSERT_EQ(fx->GetString(fx->GetAnnotationByName("DiffuseTex", "ResourceName"), &text), D3D_OK);
  EXPECT_STREQ(text, "stone.dds");

  // Techniques and passes.
  D3DXHANDLE main = fx->GetTechnique(0);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(fx->GetTechniqueByName("Main"), main);
  EXPECT_EQ(fx->GetTechnique(2), nullptr);
  // No technique has been set yet, so the first one in the file is current by default.
  EXPECT_EQ(fx->GetCurrentTechnique(), main);
  D3DXTECHNIQUE_DESC td{};
  ASSERT_EQ(fx->GetTechniqueDesc(main, &td), D3D_OK);
  EXPECT_STREQ(td.Name, "Main");
  EXPECT_EQ(td.Passes, 2u);
  EXPECT_EQ(td.Annotations, 2u);
  INT order = 0;
  ASSERT_EQ(fx->GetInt(fx->GetAnnotationByName(main, "Order"), &order), D3D_OK);
  EXPECT_EQ(order, 1);
  D3DXHANDLE base = fx->GetPass(main, 0), glow = fx->GetPassByName(main, "Glow");
  ASSERT_NE(base, nullptr);
  ASSERT_EQ(glow, fx->GetPass(main, 1));
  D3DXPASS_DESC pd{};
  ASSERT_EQ(fx->GetPassDesc(base, &pd), D3D_OK);
  EXPECT_STREQ(pd.Name, "Base");
  EXPECT_EQ(pd.Annotations, 1u);
  ASSERT_NE(pd.pVertexShaderFunction, nullptr);
  ASSERT_NE(pd.pPixelShaderFunction, nullptr);
  // The version word of the compiled code shows that the profile named in the compile statement
  // was used.
  EXPECT_EQ(D3DXGetShaderVersion(pd.pVertexShaderFunction), (DWORD)D3DVS_VERSION(2, 0));
  EXPECT_EQ(D3DXGetShaderVersion(pd.pPixelShaderFunction), (DWORD)D3DPS_VERSION(2, 0));
  // From here pd describes Glow and no longer Base, which is why Base is fetched again into bd for
  // the comparison of the two pixel shaders.
  ASSERT_EQ(fx->GetPassDesc(glow, &pd), D3D_OK);
  EXPECT_EQ(pd.pVertexShaderFunction, nullptr);  // VertexShader = NULL
  // The two compile statements of PS with different arguments are two shaders.
  D3DXPASS_DESC bd{};
  fx->GetPassDesc(base, &bd);
  EXPECT_NE(bd.pPixelShaderFunction, pd.pPixelShaderFunction);

  D3DXHANDLE fallback = fx->GetTechniqueByName("Fallback");
  ASSERT_NE(fallback, nullptr);
  ASSERT_EQ(fx->SetTechnique(fallback), D3D_OK);
  EXPECT_EQ(fx->GetCurrentTechnique(), fallback);
  EXPECT_NE(fx->SetTechnique("NoSuch"), D3D_OK);

  // What the passes read.
  EXPECT_TRUE(fx->IsParameterUsed("Tint", main));
  EXPECT_TRUE(fx->IsParameterUsed("DiffuseTex", main));  // through the sampler
  EXPECT_TRUE(fx->IsParameterUsed("Mode", main));        // AlphaRef = <Mode>
  EXPECT_FALSE(fx->IsParameterUsed("Basis", main));
  EXPECT_TRUE(fx->IsParameterUsed("EnvTex", fallback));
  EXPECT_FALSE(fx->IsParameterUsed("Tint", fallback));
  fx->Release();
}

TEST_F(Effects, SettersStoreValuesOfEachShape) {
  Created c = Create(dev, ReadText("constructs.fx"));
  ASSERT_EQ(c.hr, D3D_OK) << c.errors;
  ID3DXEffect* fx = c.fx;
  // A matrix keeps rows and columns as given; the transpose swaps them.
  D3DXMATRIX m{};
  // Each cell holds row * 4 + column, so a value tells where it came from: [1][2] is 6 and [2][1]
  // is 9. After the transposed set, reading [1][2] therefore gives 9.
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) m.m[r][k] = (float)(r * 4 + k);
  D3DXMATRIX back{};
  ASSERT_EQ(fx->SetMatrix("WorldViewProj", &m), D3D_OK);
  ASSERT_EQ(fx->GetMatrix("WorldViewProj", &back), D3D_OK);
  EXPECT_FLOAT_EQ(back.m[1][2], 6.f);
  ASSERT_EQ(fx->SetMatrixTranspose("WorldViewProj", &m), D3D_OK);
  ASSERT_EQ(fx->GetMatrix("WorldViewProj", &back), D3D_OK);
  EXPECT_FLOAT_EQ(back.m[1][2], 9.f);
  // A matrix array of 4x3 elements takes three columns of each matrix.
  D3DXMATRIX two[2] = {m, m};
  // Marks the last cell that is still copied. An element takes 4 rows of 3 floats, 12 in all, so
  // row 3, column 2 of the second matrix lands at 12 + 3 * 3 + 2 = 23.
  two[1].m[3][2] = 99.f;
  ASSERT_EQ(fx->SetMatrixArray("Bones", two, 2), D3D_OK);
  float bones[24] = {};
  ASSERT_EQ(fx->GetFloatArray("Bones", bones, 24), D3D_OK);
  EXPECT_FLOAT_EQ(bones[2], 2.f);
  EXPECT_FLOAT_EQ(bones[23], 99.f);
  // SetValue copies raw bytes; SetFloat converts into an int parameter.
  const float raw[3] = {0.1f, 0.2f, 0.3f};
  // Three floats are 12 bytes and cover x, y and z of the four-component parameter.
  ASSERT_EQ(fx->SetValue("Tint", raw, sizeof raw), D3D_OK);
  D3DXVECTOR4 tint{};
  fx->GetVector("Tint", &tint);
  EXPECT_FLOAT_EQ(tint.z, 0.3f);
  EXPECT_FLOAT_EQ(tint.w, 1.f);  // beyond the 12 bytes: unchanged
  ASSERT_EQ(fx->SetFloat("Mode", 5.f), D3D_OK);
  INT mode = 0;
  fx->GetInt("Mode", &mode);
  EXPECT_EQ(mode, 5);
  // Vector arrays fill each element's columns.
  const D3DXVECTOR4 vs[2] = {{7, 8, 0, 0}, {9, 10, 0, 0}};
  // Two of the three elements are written, with x and y of each vector. Float 3 is the second
  // element's y, now 10, while float 4 belongs to the untouched third element and keeps 5 from the
  // file.
  ASSERT_EQ(fx->SetVectorArray("Offsets", vs, 2), D3D_OK);
  float offs[6] = {};
  fx->GetFloatArray("Offsets", offs, 6);
  EXPECT_FLOAT_EQ(offs[3], 10.f);
  EXPECT_FLOAT_EQ(offs[4], 5.f);
  // Textures take a reference; wrong kinds and unknown names are refused.
  IDirect3DTexture9* t = Checker();
  ASSERT_EQ(fx->SetTexture("DiffuseTex", t), D3D_OK);
  IDirect3DBaseTexture9* got = nullptr;
  ASSERT_EQ(fx->GetTexture("DiffuseTex", &got), D3D_OK);
  EXPECT_EQ(got, t);
  // GetTexture handed out a reference of its own. Without this release the final count at the end
  // of the test could not reach 0.
  got->Release();
  // These must fail because Tint is no texture, NoSuch does not exist, and a matrix cannot take a
  // single vector.
  EXPECT_NE(fx->SetTexture("Tint", t), D3D_OK);
  EXPECT_NE(fx->SetFloat("NoSuch", 1.f), D3D_OK);
  EXPECT_NE(fx->SetVector("WorldViewProj", &tint), D3D_OK);
  // The effect goes first, so that the texture's last Release below shows whether the effect still
  // held it.
  fx->Release();
  // The effect gave its reference back.
  EXPECT_EQ(t->Release(), 0u);
}

// ---- errors ----------------------------------------------------------------------------------------

TEST_F(Effects, BadSourcesFailWithTheLineOfTheError) {
  const struct Case {
    const char* what;
    const char* src;
    // Ends at the comma after the line number, so the column is left unchecked.
    const char* where;  // "memory(line," of the message
    const char* text;
  } cases[] = {
      {"an HLSL error inside a function, at its line in the file",
       "float4 k;\n"
       "technique T { pass P { PixelShader = compile ps_2_0 PS(); } }\n"
       "float4 PS() : COLOR {\n"
       "  return k * undefinedThing;\n"
       "}\n",
       "memory(4,", "undefinedThing"},
      {"an unknown state", "float4 PS() : COLOR { return 1; }\ntechnique T {\n  pass P {\n    NoSuchState = 1;\n  }\n}\n",
       "memory(4,", "unknown state 'NoSuchState'"},
      {"a value the state does not know",
       "technique T { pass P {\n  CullMode = Sideways;\n} }\n", "memory(2,", "Sideways"},
      {"a compile statement naming no function",
       "technique T { pass P {\n  PixelShader = compile ps_2_0 Missing();\n} }\n", "memory(2,", "Missing"},
      {"a vertex profile for the pixel shader",
       "float4 PS() : COLOR { return 1; }\ntechnique T { pass P {\n  PixelShader = compile vs_2_0 PS();\n} }\n",
       "memory(3,", "does not fit"},
      {"a missing semicolon in a pass", "technique T {\n  pass P {\n    ZEnable = true\n  }\n}\n", "memory(4,",
       "unexpected token '}'"},
      {"a technique left open", "technique T {\n  pass P {\n", "memory(3,", "end of file"},
      {"a texture reference to a number", "float4 x;\nsampler S = sampler_state {\n  Texture = <x>;\n};\n",
       "memory(3,", "not a texture"},
      {"a parameter declared twice", "float a;\nfloat a;\n", "memory(2,", "redefinition"},
      {"arguments for a function without uniform parameters",
       "float4 PS() : COLOR { return 1; }\ntechnique T { pass P {\n  PixelShader = compile ps_2_0 PS(1);\n} }\n",
       "memory(3,", "too many arguments"},
      {"an unterminated comment", "float a;\n/* open\n", "memory(2,", "unterminated comment"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Created r = Create(dev, c.src);
    // A rejected source must give this code and leave the effect null; the messages are then
    // searched for both fragments, so their full wording may vary.
    EXPECT_EQ(r.hr, D3DXERR_INVALIDDATA);
    EXPECT_EQ(r.fx, nullptr);
    EXPECT_NE(r.errors.find(c.where), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find(c.text), std::string::npos) << r.errors;
    if (r.fx) r.fx->Release();
  }
  // Bad arguments.
  ID3DXEffect* fx = nullptr;
  // The length 8 matches "float a;", so the null device or null source is the one thing wrong.
  // Such calls give a different code from a source that does not compile. The error buffer may be
  // null, as here.
  EXPECT_EQ(D3DXCreateEffect(nullptr, "float a;", 8, nullptr, nullptr, 0, nullptr, &fx, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXCreateEffect(dev, nullptr, 8, nullptr, nullptr, 0, nullptr, &fx, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(fx, nullptr);
}

TEST_F(Effects, ValidationAndBeginEndRules) {
  // The first technique compiles but cannot be validated, since it sets texture stage 15. The
  // second has two valid, unnamed passes.
  Created c = Create(dev,
                     "float4 PS() : COLOR { return 1; }\n"
                     "technique TooManyStages { pass { ColorOp[15] = Modulate; } }\n"
                     "technique Good { pass { PixelShader = compile ps_2_0 PS(); } pass { ZEnable = false; } }\n");
  ASSERT_EQ(c.hr, D3D_OK) << c.errors;
  ID3DXEffect* fx = c.fx;
  EXPECT_NE(fx->ValidateTechnique("TooManyStages"), D3D_OK);
  EXPECT_EQ(fx->ValidateTechnique("Good"), D3D_OK);
  // An unknown name gets its own error code, distinct from a technique that exists but does not
  // validate.
  EXPECT_EQ(fx->ValidateTechnique("Nothing"), D3DERR_INVALIDCALL);
  D3DXHANDLE next = nullptr;
  // A null start searches from the first technique; TooManyStages is skipped because it fails
  // validation.
  ASSERT_EQ(fx->FindNextValidTechnique(nullptr, &next), D3D_OK);
  EXPECT_EQ(next, fx->GetTechniqueByName("Good"));
  // The search resumes after the given technique. S_FALSE counts as success to the SUCCEEDED
  // macro, so the end of the search must be recognised by comparing the code or by the null
  // handle. The old handle is passed by value, so it can share the variable with the output.
  EXPECT_EQ(fx->FindNextValidTechnique(next, &next), S_FALSE);
  EXPECT_EQ(next, nullptr);

  // The calls must nest as Begin, BeginPass, EndPass, End. Those made out of order below are
  // expected to fail without spoiling the sequence, which continues after each refusal.
  ASSERT_EQ(fx->SetTechnique("Good"), D3D_OK);
  EXPECT_NE(fx->BeginPass(0), D3D_OK);  // before Begin
  UINT passes = 0;
  ASSERT_EQ(fx->Begin(&passes, 0), D3D_OK);
  EXPECT_EQ(passes, 2u);
  EXPECT_NE(fx->Begin(&passes, 0), D3D_OK);  // already begun
  // Between Begin and End the technique is fixed.
  EXPECT_NE(fx->SetTechnique("TooManyStages"), D3D_OK);
  // There are two passes, numbered 0 and 1, so 2 is just out of range.
  EXPECT_NE(fx->BeginPass(2), D3D_OK);
  ASSERT_EQ(fx->BeginPass(0), D3D_OK);
  EXPECT_NE(fx->BeginPass(1), D3D_OK);  // a pass is open
  EXPECT_EQ(fx->CommitChanges(), D3D_OK);
  ASSERT_EQ(fx->EndPass(), D3D_OK);
  EXPECT_NE(fx->EndPass(), D3D_OK);
  // CommitChanges needs an open pass, not merely a begun effect.
  EXPECT_NE(fx->CommitChanges(), D3D_OK);
  ASSERT_EQ(fx->End(), D3D_OK);
  EXPECT_NE(fx->End(), D3D_OK);
  fx->Release();
}

// ---- drawing ---------------------------------------------------------------------------------------

const char* kDrawFx = R"(
float4 Tint = {1, 1, 1, 1};
texture Tex;
sampler2D Smp = sampler_state {
  Texture = <Tex>;
  MinFilter = Point; MagFilter = Point; MipFilter = None;
  AddressU = Clamp; AddressV = Mirror;
};
float4 PS(float2 uv : TEXCOORD0, uniform float scale) : COLOR {
  return tex2D(Smp, uv) * Tint * scale;
}
technique Draw {
  pass Full {
    PixelShader = compile ps_2_0 PS(1.0);
    AlphaBlendEnable = true;
    SrcBlend = One;
    DestBlend = One;
    CullMode = None;
    ZEnable = false;
  }
  pass Half {
    PixelShader = compile ps_2_0 PS(0.5);
  }
}
)";

// The same pixel shader, without the effect's argument: scale is a constant here.
const char* kDrawPs = R"(
float4 Tint;
float scale;
sampler2D Smp;
float4 PS(float2 uv : TEXCOORD0) : COLOR {
  return tex2D(Smp, uv) * Tint * scale;
}
)";

// Draws each pass through the effect and again with a separately compiled shader and explicit
// states; the frames must agree. A few pixels are also checked against calculated colours, so that
// two equally wrong frames do not pass.
TEST_F(Effects, PassDrawsAsTheSameShaderSetUpByHand) {
  IDirect3DTexture9* tex = Checker();
  ASSERT_NE(tex, nullptr);
  Created c = Create(dev, kDrawFx);
  ASSERT_EQ(c.hr, D3D_OK) << c.errors;
  ID3DXEffect* fx = c.fx;
  const D3DXVECTOR4 tint = {1.f, 0.5f, 1.f, 1.f};
  ASSERT_EQ(fx->SetVector("Tint", &tint), D3D_OK);
  ASSERT_EQ(fx->SetTexture("Tex", tex), D3D_OK);

  // Each call is a complete Begin to End, so the device has its earlier state back before the next
  // frame is drawn by hand.
  auto viaEffect = [&](UINT pass) {
    return Frame([&] {
      UINT n = 0;
      ASSERT_EQ(fx->Begin(&n, 0), D3D_OK);
      ASSERT_EQ(fx->BeginPass(pass), D3D_OK);
      Quad();
      ASSERT_EQ(fx->EndPass(), D3D_OK);
      ASSERT_EQ(fx->End(), D3D_OK);
    });
  };
  // The hand-made shader's registers are chosen by the compiler, so constants and the sampler are
  // found by name through this table.
  ID3DXConstantTable* table = nullptr;
  IDirect3DPixelShader9* ps = MakePS(kDrawPs, "PS", &table);
  ASSERT_NE(ps, nullptr);
  // The scale takes the place of the argument in the effect's compile statement. Blending is
  // optional because the pass Half does not switch it on.
  auto byHand = [&](float scale, bool blend) {
    return Frame([&] {
      dev->SetPixelShader(ps);
      table->SetVector(dev, "Tint", &tint);
      table->SetFloat(dev, "scale", scale);
      const UINT s = table->GetSamplerIndex("Smp");
      dev->SetTexture(s, tex);
      dev->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_POINT);
      dev->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
      dev->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
      dev->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
      dev->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
      if (blend) {
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
      }
      Quad();
      // Back to the device's defaults, as the effect's End does.
      dev->SetPixelShader(nullptr);
      dev->SetTexture(s, nullptr);
      dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
      dev->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_POINT);
      dev->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
      dev->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
      dev->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
      dev->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    });
  };
  const auto full = viaEffect(0);
  // At a green texel, the tint halves green to about 0x80, and adding the clear colour 0x202020
  // gives about 0x20A020.
  ExpectSame(full, byHand(1.f, true));
  // Additive blending over the clear colour and clamped addressing: the right half repeats the
  // texture's last column, the bottom half mirrors it.
  EXPECT_TRUE(d3dfix::Near(At(full, 60, 4), 0x20A020, 3)) << std::hex << At(full, 60, 4);   // green x tint, clamped
  // Near the bottom, v is close to 2 and mirroring brings it back close to 0, the red and green
  // row. Red plus the clear colour saturates at FF, while green and blue keep 20.
  EXPECT_TRUE(d3dfix::Near(At(full, 4, 60), 0xFF2020, 3)) << std::hex << At(full, 4, 60);   // red, mirrored
  ExpectSame(viaEffect(1), byHand(0.5f, false));

  // Values set between passes reach the shader with CommitChanges.
  const auto redOnly = Frame([&] {
    UINT n = 0;
    ASSERT_EQ(fx->Begin(&n, 0), D3D_OK);
    ASSERT_EQ(fx->BeginPass(1), D3D_OK);
    const D3DXVECTOR4 red = {1.f, 0.f, 0.f, 1.f};
    // The pass is already open, so the new tint is merely stored in the effect. Without
    // CommitChanges the draw would use the tint sent by BeginPass.
    fx->SetVector("Tint", &red);
    ASSERT_EQ(fx->CommitChanges(), D3D_OK);
    Quad();
    fx->EndPass();
    fx->End();
  });
  EXPECT_TRUE(d3dfix::Near(At(redOnly, 40, 8), 0x000000, 2)) << std::hex << At(redOnly, 40, 8);  // green texel
  // A red texel times the red tint and the scale 0.5 gives about 0x80. It replaces the clear
  // colour, since this pass does not blend.
  EXPECT_TRUE(d3dfix::Near(At(redOnly, 8, 8), 0x800000, 3)) << std::hex << At(redOnly, 8, 8);
  ps->Release();
  table->Release();
  fx->Release();
  tex->Release();
}

// A vertex shader fed a matrix and a matrix array through the effect places the geometry as the
// same shader does with its constant table.
const char* kMoveHlsl = R"(
float4x4 WorldViewProj;
row_major float4x3 Bones[2];
float4 Color = {0, 1, 0, 1};
float4 VS(float4 pos : POSITION) : POSITION {
  return mul(pos, WorldViewProj) + float4(mul(pos, Bones[1]).xy, 0, 0);
}
float4 PS() : COLOR { return Color; }
)";
// Appends a technique to the same HLSL text, so the effect and the hand-made shaders share one
// source. The text pointer is a constant initialiser and so is set before this string is built.
const std::string kMoveFx = std::string(kMoveHlsl) +
    "technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); CullMode = None; } }\n";

TEST_F(Effects, VertexShaderMatricesMatchTheConstantTable) {
  Created c = Create(dev, kMoveFx);
  ASSERT_EQ(c.hr, D3D_OK) << c.errors;
  ID3DXEffect* fx = c.fx;
  // Half size, moved right and up; the second bone adds a further shift to the left.
  D3DXMATRIX m{};
  // Positions are multiplied as row vectors, so the shift belongs in row 3. x becomes 0.5x + 0.25,
  // taking -1..1 to -0.25..0.75, and y likewise.
  m.m[0][0] = 0.5f, m.m[1][1] = 0.5f, m.m[2][2] = 1.f, m.m[3][3] = 1.f;
  m.m[3][0] = 0.25f, m.m[3][1] = 0.25f;
  D3DXMATRIX bones[2] = {};
  // The position's w is 1, so this adds -0.5 to x and moves the range to -0.75..0.25. Bone 0 stays
  // all zero, so reading the wrong array element would leave the quad further right.
  bones[1].m[3][0] = -0.5f;
  ASSERT_EQ(fx->SetMatrix("WorldViewProj", &m), D3D_OK);
  // WorldViewProj has the default column order and Bones is declared row_major, so the two calls
  // cover both ways of laying a matrix out in registers.
  ASSERT_EQ(fx->SetMatrixArray("Bones", bones, 2), D3D_OK);
  struct V {
    float x, y, z;
  } quad[4] = {{-1, -1, 0.5f}, {-1, 1, 0.5f}, {1, -1, 0.5f}, {1, 1, 0.5f}};
  // The vertices carry a position and nothing else, as the format says; the missing w is filled in
  // as 1.
  auto drawQuad = [&] {
    ASSERT_EQ(dev->SetFVF(D3DFVF_XYZ), D3D_OK);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V)), D3D_OK);
  };
  const auto viaEffect = Frame([&] {
    UINT n = 0;
    ASSERT_EQ(fx->Begin(&n, 0), D3D_OK);
    ASSERT_EQ(fx->BeginPass(0), D3D_OK);
    drawQuad();
    fx->EndPass();
    fx->End();
  });
  ID3DXConstantTable *vt = nullptr, *pt = nullptr;
  IDirect3DVertexShader9* vs = MakeVS(kMoveHlsl, "VS", &vt);
  IDirect3DPixelShader9* ps = MakePS(kMoveHlsl, "PS", &pt);
  ASSERT_NE(vs, nullptr);
  ASSERT_NE(ps, nullptr);
  const auto byHand = Frame([&] {
    dev->SetVertexShader(vs);
    dev->SetPixelShader(ps);
    vt->SetMatrix(dev, "WorldViewProj", &m);
    vt->SetMatrixArray(dev, "Bones", bones, 2);
    const D3DXVECTOR4 green = {0, 1, 0, 1};
    // The effect takes green from the initial value in the source. Through the constant table it
    // has to be set explicitly.
    pt->SetVector(dev, "Color", &green);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    drawQuad();
    // The shaders are unbound before their references are released at the end of the test.
    dev->SetVertexShader(nullptr);
    dev->SetPixelShader(nullptr);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  });
  ExpectSame(viaEffect, byHand);
  // The quad spans x in [-0.75, 0.25] and y in [-0.25, 0.75] of the window.
  EXPECT_TRUE(d3dfix::Near(At(viaEffect, 20, 20), 0x00FF00, 2)) << std::hex << At(viaEffect, 20, 20);
  // The two probes to the right and below lie outside the quad and must still show the clear
  // colour.
  EXPECT_TRUE(d3dfix::Near(At(viaEffect, 50, 20), 0x202020, 2)) << std::hex << At(viaEffect, 50, 20);
  EXPECT_TRUE(d3dfix::Near(At(viaEffect, 20, 50), 0x202020, 2)) << std::hex << At(viaEffect, 20, 50);
  vs->Release();
  ps->Release();
  vt->Release();
  pt->Release();
  fx->Release();
}

TEST_F(Effects, EndRestoresWhatThePassesChanged) {
  IDirect3DTexture9* tex = Checker();
  Created c = Create(dev, kDrawFx);
  ASSERT_EQ(c.hr, D3D_OK) << c.errors;
  ID3DXEffect* fx = c.fx;
  ASSERT_EQ(fx->SetTexture("Tex", tex), D3D_OK);
  // The three starting values differ from what pass 0 sets: none, one and clamp. They also differ
  // from Direct3D's defaults, so putting defaults back would not pass for restoring.
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
  // The effect has a single sampler, expected at register 0, so its states are watched there.
  dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER);
  auto state = [&](D3DRENDERSTATETYPE s) {
    DWORD v = 0;
    dev->GetRenderState(s, &v);
    return v;
  };
  auto sampler = [&](D3DSAMPLERSTATETYPE s) {
    DWORD v = 0;
    dev->GetSamplerState(0, s, &v);
    return v;
  };
  // With flags 0 the effect saves the state and restores it; with D3DXFX_DONOTSAVESTATE everything
  // the pass set stays on the device. The same checks run for both, with the expectation switched
  // by restored.
  for (DWORD flags : {0u, (DWORD)D3DXFX_DONOTSAVESTATE}) {
    SCOPED_TRACE(flags);
    UINT n = 0;
    ASSERT_EQ(fx->Begin(&n, flags), D3D_OK);
    ASSERT_EQ(fx->BeginPass(0), D3D_OK);
    EXPECT_EQ(state(D3DRS_CULLMODE), (DWORD)D3DCULL_NONE);
    EXPECT_EQ(state(D3DRS_SRCBLEND), (DWORD)D3DBLEND_ONE);
    EXPECT_EQ(sampler(D3DSAMP_ADDRESSU), (DWORD)D3DTADDRESS_CLAMP);
    IDirect3DPixelShader9* ps = nullptr;
    // GetPixelShader returns an added reference, hence the release after the check.
    dev->GetPixelShader(&ps);
    EXPECT_NE(ps, nullptr);
    if (ps) ps->Release();
    fx->EndPass();
    // The restored values are checked after End, not after EndPass, because End is the call that
    // puts the saved state back.
    fx->End();
    const bool restored = flags == 0;
    EXPECT_EQ(state(D3DRS_CULLMODE), restored ? (DWORD)D3DCULL_CW : (DWORD)D3DCULL_NONE);
    EXPECT_EQ(state(D3DRS_SRCBLEND), restored ? (DWORD)D3DBLEND_ZERO : (DWORD)D3DBLEND_ONE);
    EXPECT_EQ(sampler(D3DSAMP_ADDRESSU), restored ? (DWORD)D3DTADDRESS_BORDER : (DWORD)D3DTADDRESS_CLAMP);
    // The old pointer was already released, so it is cleared before being used again as output.
    ps = nullptr;
    dev->GetPixelShader(&ps);
    EXPECT_EQ(ps == nullptr, restored);
    if (ps) ps->Release();
    IDirect3DBaseTexture9* t = nullptr;
    dev->GetTexture(0, &t);
    EXPECT_EQ(t == nullptr, restored);
    if (t) t->Release();
    // Put the device back for the next round.
    dev->SetPixelShader(nullptr);
    dev->SetTexture(0, nullptr);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER);
  }
  fx->Release();
  tex->Release();
}

TEST_F(Effects, EffectDrawsAgainAfterLostAndResetDevice) {
  IDirect3DTexture9* tex = Checker();
  Created c = Create(dev, kDrawFx);
  ASSERT_EQ(c.hr, D3D_OK) << c.errors;
  ID3DXEffect* fx = c.fx;
  ASSERT_EQ(fx->SetTexture("Tex", tex), D3D_OK);
  // Uses pass 1, which replaces the clear colour instead of adding to it. The same lambda runs
  // before the loss and after the reset.
  auto draw = [&] {
    return Frame([&] {
      UINT n = 0;
      ASSERT_EQ(fx->Begin(&n, 0), D3D_OK);
      fx->BeginPass(1);
      Quad();
      fx->EndPass();
      fx->End();
    });
  };
  const auto before = draw();

  d3dtest::SetDeviceLost(true);
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  // The effect must let go of its device-bound resources before Reset, because Direct3D refuses to
  // reset while such resources are held.
  ASSERT_EQ(fx->OnLostDevice(), D3D_OK);
  UINT n = 0;
  EXPECT_NE(fx->Begin(&n, 0), D3D_OK);  // no drawing between lost and reset
  d3dtest::SetDeviceLost(false);
  // Ending the simulated loss does not make the device usable yet; it now reports that it is
  // waiting for a Reset.
  ASSERT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  // A copy is passed because Reset may write to the structure, and pp should keep the original
  // values.
  D3DPRESENT_PARAMETERS again = pp;
  ASSERT_EQ(dev->Reset(&again), D3D_OK);
  ASSERT_EQ(fx->OnResetDevice(), D3D_OK);
  // Reset also puts render states back to their defaults, so lighting and depth testing are
  // switched off again before the comparison.
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetRenderState(D3DRS_ZENABLE, FALSE);
  // Neither the tint nor the texture is set again: the effect keeps its parameters across the
  // reset, and the texture survives because it is in the managed pool.
  ExpectSame(draw(), before);
  fx->Release();
  tex->Release();
}

}  // namespace
