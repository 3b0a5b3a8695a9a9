// The Direct3D 9 shader object: a vertex and/or a pixel shader compiled from HLSL (or assembled),
// with the constant table of the most recent successful compilation.
#pragma once
#include "d3d9/d3d9.h"
#include "d3d9/d3dx9.h"
#include "effects/vkHWShader.h"

class vkRDevBase;

// Owns one reference to each shader and to the table, and gives them back in Release. Compiling
// one kind leaves the other kind's shader but replaces the table, so the setters reach just the
// constants of the last compilation.
class DXShader : public vkHWShader {
 public:
  vkRDevBase* device = nullptr;
  // Borrowed: Release does not give it back, so it must outlive this object.
  IDirect3DDevice9* d3dDevice = nullptr;
  IDirect3DVertexShader9* vertexShader = nullptr;
  IDirect3DPixelShader9* pixelShader = nullptr;
  // Null before the first successful Compile and after a failed one; the setters then do nothing.
  ID3DXConstantTable* constants = nullptr;

  DXShader(vkRDevBase* owner, IDirect3DDevice9* d3d);
  ~DXShader() override;
  void Bind() override;
  void Unbind() override;
  void SetFloat(const char* name, float value) override;
  void SetInt(const char* name, int value) override;
  void SetVector(const char* name, const VKVEC4* value) override;
  void SetMatrix(const char* name, const VKMATRIX* value) override;
  void SetFloatArray(const char* name, const float* values, int count) override;
  void SetVectorArray(const char* name, const VKVEC4* values, int count) override;
  void SetMatrixArray(const char* name, const VKMATRIX* values, int count) override;
  void SetIntArray(const char* name, const int* values, int count) override;

  virtual void Release();
  virtual void AssemblePixelShader(const char* text);
  virtual void AssembleVertexShader(const char* text);
  // True only when the device also accepted the compiled code.
  virtual bool Compile(const char* source, const char* entry, const char* profile);
  virtual bool LoadFile(const char* file, const char* entry, const char* profile);
  // bytes is the size of data; zero or less sets nothing.
  virtual void SetValue(const char* name, const void* data, int bytes);
};
