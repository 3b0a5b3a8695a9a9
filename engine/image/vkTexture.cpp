#include "image/vkTexture.h"

#include "core/vkFile.h"
#include "core/vkLog.h"
#include "render/vkRDevBase.h"

vkTexture::~vkTexture() { ReleaseAll(); }

bool vkTexture::Find(const char* name, long* handle) {
  vk::vkIMap<long>::defNode* n = names.Find(name);
  if (!n) return false;
  if (handle) *handle = n->value;
  return true;
}

long vkTexture::Load(const char* name, int flags) {
  if (!name || !*name) return 0;
  long handle = 0;
  if (Find(name, &handle)) return handle;

  long result = 0;
  vkRDevBase* dev = vkRDevice.device;
  if (vkFile* file = vkOpenFile(name, nullptr)) {
    if (dev) result = dev->LoadTexture(name, file->Size(), (uint32_t)flags, file->data);
    delete file;
  }
  if (result > 0) {
    vk::vkIMap<long>::defNode* n = names.Get(name);
    if (n) n->value = result;
    handles.Add(result);
    return result;
  }
  vkLog(VKLOG_ERROR, "%s 圖片檔載入失敗", name);
  return result;
}

void vkTexture::ReleaseAll() {
  vkRDevBase* dev = vkRDevice.device;
  for (int i = 0; i < handles.count; ++i)
    if (handles.items[i] != 0 && dev) dev->ReleaseTexture((int)handles.items[i]);
  handles.SetCount(0);
  names.Reset(17);
}
