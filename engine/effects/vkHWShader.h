// A compiled vertex or pixel shader with the constants of its last compilation, set by name. The
// render device makes them (CreateShader); the caller owns them. Each back end derives its own.
#pragma once
#include "core/vkMath.h"

class vkHWShader {
 public:
  virtual ~vkHWShader();
  // Makes this object's vertex shader current if it has one, and its pixel shader if it has one.
  virtual void Bind() = 0;
  // Sets no vertex shader if this object has one, no pixel shader if it has one; the other kind
  // stays as it is.
  virtual void Unbind() = 0;
  virtual void SetFloat(const char* name, float value) = 0;
  virtual void SetInt(const char* name, int value) = 0;
  virtual void SetVector(const char* name, const VKVEC4* value) = 0;
  virtual void SetMatrix(const char* name, const VKMATRIX* value) = 0;
  virtual void SetFloatArray(const char* name, const float* values, int count) = 0;
  virtual void SetVectorArray(const char* name, const VKVEC4* values, int count) = 0;
  virtual void SetMatrixArray(const char* name, const VKMATRIX* values, int count) = 0;
  virtual void SetIntArray(const char* name, const int* values, int count) = 0;
};
