// The chunk loader on arbitrary bytes, then what a scene does with a fresh model: update, box,
// bone placements.
#include <cstddef>
#include <cstdint>

#include "model/vkModel.h"
#include "model/vkModelFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  vkModel model;
  if (!vkLoadVMemory(data, (int)size, "fuzz.v", &model, nullptr, false)) return 0;
  model.Update(0.0f);
  model.ComputeBoundingBox();
  for (int i = 0; i < model.meshes.count; ++i) model.Placement(model.meshes.items[i]);
  for (int i = 0; i < model.bones.Count(); ++i) model.bones.FindByName(model.bones.bones.items[i].name.text);
  model.bones.Prepare();
  model.Update(0.0f);
  return 0;
}
