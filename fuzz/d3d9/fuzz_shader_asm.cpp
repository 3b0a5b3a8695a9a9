// The shader assembler on arbitrary text; an accepted shader must read back as a well-formed
// shader function.
#include <cstddef>
#include <cstdint>

#include "d3d9/d3dx9.h"
#include "shader_blob.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* errors = nullptr;
  HRESULT hr = D3DXAssembleShader((const char*)data, (UINT)size, nullptr, nullptr, 0, &code, &errors);
  if (SUCCEEDED(hr) && code) {
    d3d::ShaderInfo info;
    if (!d3d::ReadShaderFunction((const uint8_t*)code->GetBufferPointer(), code->GetBufferSize(), &info))
      __builtin_trap();
  }
  if (code) code->Release();
  if (errors) errors->Release();
  return 0;
}
