#include "material/vkShaderMgr.h"

#include <strings.h>

vkShaderMgr::~vkShaderMgr() {
  // The materials go first: they hold handles of the cache, which releases them itself.
  materials.DeleteAll();
}

int vkShaderMgr::Register(vkShader* material) {
  if (!material) return -1;
  int index = materials.Add(material);
  if (index < 0) {
    delete material;
    return -1;
  }
  material->owner = this;
  material->index = index;
  if (material->name.text) {
    auto* node = byName.Get(material->name.text);
    if (node) node->value = material;
  }
  return index;
}

vkShader* vkShaderMgr::FindMaterial(const char* name, vkModel* model) {
  if (!name) return nullptr;
  for (int i = materials.count - 1; i >= 0; --i) {
    vkShader* m = materials.items[i];
    if (m && m->model == model && strcasecmp(m->name.c_str(), name) == 0) return m;
  }
  return nullptr;
}

void vkShaderMgr::Clear() {
  lastFile.Set(nullptr);
  materials.DeleteAll();
  textures.ReleaseAll();
  byName.Reset(17);
}
