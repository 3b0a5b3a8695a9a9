// Compiling HLSL through the D3DX stand-in, for the shader tests: the translation cache goes into
// the test program's private directory.
#pragma once
#include <cstdlib>
#include <string>

#include "d3d_fixture.h"
#include "test_env.h"

namespace shaderfix {

// The last argument of setenv is 1, so a value inherited from the environment is replaced. With
// the default argument the cache path is testenv::Dir() + "/shadercache".
inline void PrivateCache(const std::string& sub = "shadercache") {
  setenv("BRIVANE_SHADER_CACHE", (testenv::Dir() + "/" + sub).c_str(), 1);
}

// Holds raw COM references. Copying the struct copies the pointers without AddRef, so only one
// copy may call Free.
struct Compiled {
  HRESULT hr = E_FAIL;
  ID3DXBuffer* code = nullptr;
  ID3DXConstantTable* table = nullptr;
  std::string errors;
  // Nulling the pointers makes a second call harmless.
  void Free() {
    if (code) code->Release();
    if (table) table->Release();
    code = nullptr;
    table = nullptr;
  }
  // The pointer leads into the code buffer and dies with it, so create the shader before calling
  // Free.
  const DWORD* Function() const { return code ? (const DWORD*)code->GetBufferPointer() : nullptr; }
};

inline Compiled Compile(const std::string& src, const char* entry, const char* profile,
                        const D3DXMACRO* defines = nullptr) {
  Compiled c;
  ID3DXBuffer* err = nullptr;
  c.hr = D3DXCompileShader(src.c_str(), (UINT)src.size(), defines, nullptr, entry, profile, 0, &c.code, &err,
                           &c.table);
  // The text is copied out before its buffer is released.
  if (err) {
    c.errors.assign((const char*)err->GetBufferPointer());
    err->Release();
  }
  return c;
}

// A device whose shaders tests bind; pixel helpers come from d3dfix::Device.
class ShaderDevice : public d3dfix::Device {
 protected:
  void SetUp() override {
    // The cache path has to be set before the base class brings the device up.
    PrivateCache();
    d3dfix::Device::SetUp();
    if (!dev) return;
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
  }
  // Returns null after recording a failure; otherwise the caller must release the shader.
  IDirect3DPixelShader9* MakePS(const std::string& src, const char* entry, ID3DXConstantTable** table = nullptr,
                                const char* profile = "ps_2_0") {
    Compiled c = Compile(src, entry, profile);
    EXPECT_EQ(c.hr, D3D_OK) << c.errors;
    IDirect3DPixelShader9* ps = nullptr;
    if (c.code) {
      EXPECT_EQ(dev->CreatePixelShader(c.Function(), &ps), D3D_OK);
    }
    if (table) {
      *table = c.table;
      // The reference now belongs to the caller; without this line Free would release it too.
      c.table = nullptr;
    }
    c.Free();
    return ps;
  }
  IDirect3DVertexShader9* MakeVS(const std::string& src, const char* entry, ID3DXConstantTable** table = nullptr,
                                 const char* profile = "vs_2_0") {
    Compiled c = Compile(src, entry, profile);
    EXPECT_EQ(c.hr, D3D_OK) << c.errors;
    IDirect3DVertexShader9* vs = nullptr;
    if (c.code) {
      EXPECT_EQ(dev->CreateVertexShader(c.Function(), &vs), D3D_OK);
    }
    if (table) {
      *table = c.table;
      // As in MakePS, ownership of the table has moved to the caller.
      c.table = nullptr;
    }
    c.Free();
    return vs;
  }
};

}  // namespace shaderfix
