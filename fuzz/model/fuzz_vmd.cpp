// The flat loader on arbitrary bytes, then the model's box and a normal pass over its meshes.
#include <cstddef>
#include <cstdint>

#include "model/vkModel.h"
#include "model/vkModelFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  vkModel model;
  if (!vkLoadVMDMemory(data, (int)size, "fuzz.vmd", &model, false)) return 0;
  model.ComputeBoundingBox();
  model.FlipFace();
  return 0;
}
