// The shader function this stand-in hands out from D3DXCompileShader and takes back in
// CreateVertexShader/CreatePixelShader: GLSL text plus what the device and the constant table need
// to know about it (constants with their registers and their place in the GLSL uniform block,
// samplers, vertex inputs by semantic).
//
// Layout (32-bit little-endian words):
//   [0] version token (D3DVS_VERSION / D3DPS_VERSION of the profile), as a platform function starts
//   [1] magic 'BRSH'   [2] total bytes of the function   [3] checksum of the bytes after word 4
//   [4] layout version, then the payload (see shader_blob.cpp).
// Every reader checks each count and length against the bytes it has: the same bytes are also
// read back from the on-disk cache.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "d3d9/d3dx9.h"

namespace d3d {

// A D3DX buffer holding a copy of n bytes, with a terminating zero added for texts (error
// messages). Shared by every D3DX call that hands out code or messages.
ID3DXBuffer* MakeBuffer(const void* p, size_t n, bool terminate);

inline constexpr uint32_t kShaderMagic = 0x48535242;  // "BRSH"
inline constexpr uint32_t kShaderLayout = 3;
inline constexpr uint32_t kShaderHeaderWords = 5;

// How a constant's registers reach the uniform block: element e, register j of the element, goes
// to bytes offset + e * arrayStride + j * regStride, `comps` components of kind `kind`.
enum ConstKind : uint32_t { kKindFloat = 0, kKindInt = 1, kKindBool = 2 };

struct ShaderConstant {
  std::string name;
  uint32_t set = D3DXRS_FLOAT4;   // D3DXREGISTER_SET
  uint32_t reg = 0, regCount = 0; // first register and registers in all
  uint32_t cls = D3DXPC_SCALAR, type = D3DXPT_FLOAT;
  uint32_t rows = 1, columns = 1, elements = 1;
  // Uniform-block placement (float registers) or the sampler's texture dimension (samplers).
  uint32_t offset = 0, arrayStride = 0, regStride = 16, regsPerElem = 1, comps = 1, kind = kKindFloat;
  std::vector<float> defaults;  // the source's initializer, elements then rows then columns; may be empty
};

struct ShaderInput {
  uint32_t usage = 0, usageIndex = 0;  // D3DDECLUSAGE and its index
  uint32_t location = 0;               // GL attribute location
};

struct ShaderInfo {
  uint32_t version = 0;  // version token
  bool pixel = false;
  std::string glsl;
  uint32_t blockSize = 0;  // bytes of the uniform block (0: none)
  std::vector<ShaderConstant> constants;
  std::vector<ShaderInput> inputs;
  uint32_t outputs = 0;  // pixel shaders: bit i set when COLORi is written
};

std::vector<uint8_t> WriteShaderFunction(const ShaderInfo& info);
// Reads a function of `size` bytes; false for anything malformed.
bool ReadShaderFunction(const uint8_t* data, size_t size, ShaderInfo* out);
// The byte count the function's header claims, 0 when the header is not one of ours. Used for
// functions passed by pointer alone (CreateVertexShader); the header must be readable.
size_t ShaderFunctionSize(const DWORD* function);

// The GL uniform block binding points of each stage.
inline constexpr uint32_t kVertexBlockBinding = 0;
inline constexpr uint32_t kPixelBlockBinding = 1;

}  // namespace d3d
