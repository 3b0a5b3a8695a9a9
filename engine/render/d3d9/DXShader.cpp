// Shader objects of the Direct3D 9 device. Constants go through the constant table of the last
// compilation with this object's Direct3D device; callers compile before they set constants.
#include "render/d3d9/DXShader.h"

#include <cstring>

#include "core/vkFile.h"
#include "core/vkLog.h"

namespace {

// Gives back the reference held in p and nulls it, so a second call does nothing and p can serve
// as a fresh output argument.
template <class T>
void Drop(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// Yields "" for a missing buffer because the logs print the result with %s. The error buffer can
// be null, for instance when the text assembled but the device refused the shader.
const char* Text(ID3DXBuffer* b) {
  return b && b->GetBufferPointer() ? (const char*)b->GetBufferPointer() : "";
}

}  // namespace

DXShader::DXShader(vkRDevBase* owner, IDirect3DDevice9* d3d) : device(owner), d3dDevice(d3d) {}

DXShader::~DXShader() { Release(); }

// Leaves the object usable: with null pointers Bind, Unbind and the setters do nothing until
// something is compiled or assembled again.
void DXShader::Release() {
  Drop(vertexShader);
  Drop(pixelShader);
  Drop(constants);
}

// Sets just the stages this object has; a stage it lacks keeps whatever shader was bound before.
void DXShader::Bind() {
  if (!d3dDevice) return;
  if (vertexShader) d3dDevice->SetVertexShader(vertexShader);
  if (pixelShader) d3dDevice->SetPixelShader(pixelShader);
}

// Clears the stages for which this object holds a shader now, so the two pointers must not change
// between Bind and Unbind.
void DXShader::Unbind() {
  if (!d3dDevice) return;
  if (vertexShader) d3dDevice->SetVertexShader(nullptr);
  if (pixelShader) d3dDevice->SetPixelShader(nullptr);
}

// Without a table the value is dropped silently. With one, D3DX finds the constant by name and
// writes the device's registers at once, so a shader sharing those registers can overwrite it.
void DXShader::SetFloat(const char* name, float value) {
  if (constants) constants->SetFloat(d3dDevice, name, value);
}
void DXShader::SetInt(const char* name, int value) {
  if (constants) constants->SetInt(d3dDevice, name, value);
}
void DXShader::SetVector(const char* name, const VKVEC4* value) {
  if (constants) constants->SetVector(d3dDevice, name, reinterpret_cast<const D3DXVECTOR4*>(value));
}
void DXShader::SetMatrix(const char* name, const VKMATRIX* value) {
  if (constants) constants->SetMatrix(d3dDevice, name, reinterpret_cast<const D3DXMATRIX*>(value));
}
void DXShader::SetFloatArray(const char* name, const float* values, int count) {
  if (constants && count > 0) constants->SetFloatArray(d3dDevice, name, values, (UINT)count);
}
// count is in vectors, not floats, and the cast needs VKVEC4 to be laid out as four consecutive
// floats.
void DXShader::SetVectorArray(const char* name, const VKVEC4* values, int count) {
  if (constants && count > 0)
    constants->SetVectorArray(d3dDevice, name, reinterpret_cast<const D3DXVECTOR4*>(values), (UINT)count);
}
void DXShader::SetMatrixArray(const char* name, const VKMATRIX* values, int count) {
  if (constants && count > 0)
    constants->SetMatrixArray(d3dDevice, name, reinterpret_cast<const D3DXMATRIX*>(values), (UINT)count);
}
void DXShader::SetIntArray(const char* name, const int* values, int count) {
  if (constants && count > 0) constants->SetIntArray(d3dDevice, name, values, (UINT)count);
}
void DXShader::SetValue(const char* name, const void* data, int bytes) {
  if (constants && bytes > 0) constants->SetValue(d3dDevice, name, data, (UINT)bytes);
}

// The old shader goes first, so a failure leaves none. The tests stop at the first failure, so
// code is read only once the assembler has produced it.
void DXShader::AssemblePixelShader(const char* text) {
  Drop(pixelShader);
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* errors = nullptr;
  const UINT len = text ? (UINT)strlen(text) : 0;
  if (FAILED(D3DXAssembleShader(text, len, nullptr, nullptr, 0, &code, &errors)) || !code || !d3dDevice ||
      FAILED(d3dDevice->CreatePixelShader((const DWORD*)code->GetBufferPointer(), &pixelShader))) {
    vkLog(VKLOG_ERROR, "%s PixelShader錯誤", Text(errors));
    pixelShader = nullptr;
  }
  Drop(code);
  Drop(errors);
}

void DXShader::AssembleVertexShader(const char* text) {
  Drop(vertexShader);
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* errors = nullptr;
  const UINT len = text ? (UINT)strlen(text) : 0;
  if (FAILED(D3DXAssembleShader(text, len, nullptr, nullptr, 0, &code, &errors)) || !code || !d3dDevice ||
      FAILED(d3dDevice->CreateVertexShader((const DWORD*)code->GetBufferPointer(), &vertexShader))) {
    vkLog(VKLOG_ERROR, "%s VertexShader錯誤", Text(errors));
    vertexShader = nullptr;
  }
  Drop(code);
  Drop(errors);
}

// Replaces the shader of the profile's kind and keeps the other kind. A source that fails to
// compile leaves both shaders in place but already costs the constant table.
bool DXShader::Compile(const char* source, const char* entry, const char* profile) {
  Drop(constants);
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* errors = nullptr;
  ID3DXConstantTable* table = nullptr;
  const UINT len = source ? (UINT)strlen(source) : 0;
  const HRESULT hr = D3DXCompileShader(source, len, nullptr, nullptr, entry, profile, 0, &code, &errors, &table);
  bool ok = false;
  if (FAILED(hr) || !code) {
    vkLog(VKLOG_ERROR, "%s Shader錯誤 %s", Text(errors), entry ? entry : "");
    Drop(table);
  } else {
    // Setting bit 0x20 lowers an ASCII letter, so "VS_2_0" and "vs_2_0" both select the vertex
    // branch: 'V' is 0x56, and 0x56 | 0x20 is 0x76, 'v'. Null or one-letter profiles match neither
    // branch.
    const char a = profile && profile[0] ? (char)(profile[0] | 0x20) : 0;
    const char b = a && profile[1] ? (char)(profile[1] | 0x20) : 0;
    if (a == 'v' && b == 's') {
      Drop(vertexShader);
      if (d3dDevice && SUCCEEDED(d3dDevice->CreateVertexShader((const DWORD*)code->GetBufferPointer(), &vertexShader))) {
        constants = table;
        // Ownership moves to constants; the null keeps the Drop after the branches from releasing
        // the table.
        table = nullptr;
        constants->SetDefaults(d3dDevice);
        ok = true;
      } else {
        vertexShader = nullptr;
      }
    } else if (a == 'p' && b == 's') {
      Drop(pixelShader);
      if (d3dDevice && SUCCEEDED(d3dDevice->CreatePixelShader((const DWORD*)code->GetBufferPointer(), &pixelShader))) {
        constants = table;
        table = nullptr;
        constants->SetDefaults(d3dDevice);
        ok = true;
      } else {
        pixelShader = nullptr;
      }
    }
    // Still holds the table when the device refused the shader or the profile is of neither kind.
    Drop(table);
  }
  Drop(code);
  Drop(errors);
  return ok;
}

// A file that cannot be opened leaves the current shaders and constants untouched, since Compile
// is not reached.
bool DXShader::LoadFile(const char* file, const char* entry, const char* profile) {
  vkFile* f = vkOpenFile(file, nullptr);
  if (!f) return false;
  // The file's content as zero-terminated text.
  const int size = f->Size();
  // One byte more than the file for the terminator, because Compile measures the text with strlen:
  // 100 bytes need 101, an empty file needs 1.
  char* text = new char[size > 0 ? size + 1 : 1];
  if (size > 0 && f->data) memcpy(text, f->data, (size_t)size);
  text[size > 0 ? size : 0] = 0;
  delete f;
  const bool ok = Compile(text, entry, profile);
  delete[] text;
  return ok;
}
