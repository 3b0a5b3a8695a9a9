// Feeds arbitrary bytes to the material script parser, then exercises what the parsed materials
// hold: preparation without a device (no textures), copies, the clock and binding to a model.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/vkFile.h"
#include "core/vkLog.h"
#include "core/vkReader.h"
#include "material/vkShaderMgr.h"
#include "model/vkModel.h"

namespace {
void Quiet(const VKLOGRECORD*) {}
int gNotes = 0;
void Note(void*, int, const char*, const char*) { ++gNotes; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  vkLogSink = Quiet;
  char* buf = static_cast<char*>(malloc(size + 1));
  memcpy(buf, data, size);
  buf[size] = 0;
  vkFile f;
  if (!f.Attach("fuzz.shader", buf, size ? (int)size : 1)) {
    free(buf);
    return 0;
  }
  f.size = (int)size;
  vkModel model;
  vkShaderMgr mgr;
  mgr.notes = Note;
  {
    vkReader r(&f);
    mgr.ParseScript(r, "fuzz.shader", &model);
  }
  int count = mgr.materials.count;
  for (int i = 0; i < count && i < 4; ++i) mgr.CloneMaterial(mgr.materials.items[i]);
  mgr.PrepareAll();
  mgr.SetTime(1.25f);
  mgr.SetTime(-3.5f);
  for (int i = 0; i < mgr.materials.count; ++i) {
    vkShader* m = mgr.materials.items[i];
    m->SetDepthWrite(i & 1);
    for (int k = 0; k < m->passes.count; ++k) m->passes.items[k]->EvaluateWave(0.1f);
  }
  // A mesh named after the first material takes it (and a second one a copy).
  if (count > 0) {
    for (int k = 0; k < 2; ++k) {
      vkMesh* mesh = new vkMesh;
      mesh->textureName = mgr.materials.items[0]->name;
      if (!model.AddMesh(mesh)) delete mesh;
    }
    mgr.BindMaterials(&model);
  }
  for (int i = 0; i < model.meshes.count; ++i) model.meshes.items[i]->material = nullptr;
  mgr.Clear();
  vkLogSink = nullptr;
  return 0;
}
