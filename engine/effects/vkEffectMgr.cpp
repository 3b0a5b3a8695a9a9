/*
 * Loads each effect once and owns it through the effects list, while three maps point at the same
 * objects for look-up by source name, description path and device id. Load keeps a description's
 * effect even when its source does not compile, whereas LoadEffect registers only sources that do.
 * The map entries own nothing, so Clear empties them together with the list.
 */
#include "effects/vkEffectMgr.h"

#include <new>

#include "core/vkLog.h"
#include "core/vkReader.h"
#include "material/vkShaderMgr.h"
#include "render/vkRDevBase.h"

vkEffectMgr::~vkEffectMgr() { Clear(); }

void vkEffectMgr::Clear() {
  effects.DeleteAll();
  byName.Reset();
  byId.Reset();
  byPath.Reset();
}

vkEffect* vkEffectMgr::FindQuiet(const char* name) {
  if (!name) return nullptr;
  if (vk::vkIMap<vkEffect*>::defNode* n = byName.Find(name)) return n->value;
  if (vk::vkIMap<vkEffect*>::defNode* n = byPath.Find(name)) return n->value;
  return nullptr;
}

vkEffect* vkEffectMgr::Find(const char* name) {
  vkEffect* e = FindQuiet(name);
  if (!e) vkLog(VKLOG_ERROR, "%s not found", name ? name : "");
  return e;
}

int vkEffectMgr::IsValid(int id) { return byId.Find((uint32_t)id) ? id : 0; }

int vkEffectMgr::Load(const char* file, vkShaderMgr* materials) {
  if (!file || !*file) return 0;
  // A description whose source failed to compile is found here too, so repeated calls return its
  // -1 without compiling again.
  if (vk::vkIMap<vkEffect*>::defNode* n = byPath.Find(file)) return n->value->id;
  vkReader r;
  if (!r.Open(file, nullptr)) return 0;
  vkEffect* e = new (std::nothrow) vkEffect;
  if (!e) return 0;
  e->descPath = file;
  // The description is the default source. It has to be set before Parse, which may replace it
  // from an FX or GLSL line.
  e->source = file;
  e->id = 0;
  e->Parse(r);
  vkRDevBase* dev = vkRDevice.device;
  e->id = dev ? dev->CreateEffect(e->source.c_str()) : -1;
  // Textures come before Apply because Apply sends the handles stored by this step.
  if (materials) e->LoadTextures(&materials->textures);
  e->Apply();
  if (effects.Add(e) < 0) {
    delete e;
    return -1;
  }
  if (vk::vkIMap<vkEffect*>::defNode* n = byPath.Get(file)) n->value = e;
  // Registered by id too, so that IsValid knows the effects of descriptions as well.
  if (e->id >= 0)
    if (vk::vkVMap<vkEffect*>::defNode* n = byId.Get((uint32_t)e->id)) n->value = e;
  return e->id;
}

int vkEffectMgr::LoadEffect(const char* file) {
  if (!file || !*file) return 0;
  // A source seen for the first time is not an error: the look-up is quiet, and a source that
  // does not compile is reported by the device with the compiler's message.
  if (vkEffect* e = FindQuiet(file)) return e->id;
  vkRDevBase* dev = vkRDevice.device;
  int id = dev ? dev->CreateEffect(file) : -1;
  // Nothing is registered for a failed source, so the next call tries to compile it again.
  if (id < 0) return id;
  vkEffect* e = new (std::nothrow) vkEffect;
  if (!e) {
    // No vkEffect holds the id yet, so it is released by hand. Once e->id is set, deleting the
    // effect does this.
    dev->ReleaseEffect(id);
    return -1;
  }
  e->source = file;
  e->id = id;
  if (effects.Add(e) < 0) {
    delete e;
    return -1;
  }
  if (vk::vkIMap<vkEffect*>::defNode* n = byName.Get(file)) n->value = e;
  if (vk::vkVMap<vkEffect*>::defNode* n = byId.Get((uint32_t)id)) n->value = e;
  return id;
}

void vkEffectMgr::ReloadAll(vkShaderMgr* materials) {
  for (int i = 0; i < effects.count; ++i) {
    vkEffect* e = effects.items[i];
    e->Reload();
    if (materials) e->LoadTextures(&materials->textures);
    e->Apply();
  }
}
