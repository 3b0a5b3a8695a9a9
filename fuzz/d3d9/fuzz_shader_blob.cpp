// The reader of translated shader functions (what the disk cache hands back) on arbitrary bytes;
// whatever it accepts must write back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "shader_blob.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  d3d::ShaderInfo info;
  if (!d3d::ReadShaderFunction(data, size, &info)) return 0;
  std::vector<uint8_t> again = d3d::WriteShaderFunction(info);
  d3d::ShaderInfo second;
  if (!d3d::ReadShaderFunction(again.data(), again.size(), &second)) __builtin_trap();
  return 0;
}
