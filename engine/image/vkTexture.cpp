/*
 * Shares one device texture among loads that agree on file name and creation flags. Load asks Find
 * first, then opens the file and hands its bytes to the current device; only a positive result
 * enters the name map and the handle list. ReleaseAll walks that list, so it has to run while the
 * device that made the handles is still current.
 */
#include "image/vkTexture.h"

#include "core/vkFile.h"
#include "core/vkLog.h"
#include "core/vkStr.h"
#include "render/vkRDevBase.h"

vkTexture::~vkTexture() { ReleaseAll(); }

namespace {
// The map's key: the name, a separator no file name holds, and the creation flags in hex.
VKSTR Key(const char* name, int flags) {
  static const char kHex[] = "0123456789abcdef";
  // Flags 11 (0x0b) mask to 0x09, so the tail is the separator, '0' and '9'.
  char tail[4] = {'\x1f', kHex[(vkTexture::CreationFlags(flags) >> 4) & 0xF], kHex[vkTexture::CreationFlags(flags) & 0xF], 0};
  VKSTR key(name);
  key.Append(tail);
  return key;
}
}  // namespace

bool vkTexture::Find(const char* name, long* handle, int flags) {
  if (!name) return false;
  vk::vkIMap<long>::defNode* n = names.Find(Key(name, flags).c_str());
  if (!n) return false;
  if (handle) *handle = n->value;
  return true;
}

long vkTexture::Load(const char* name, int flags) {
  if (!name || !*name) return 0;
  long handle = 0;
  if (Find(name, &handle, flags)) return handle;

  long result = 0;
  vkRDevBase* dev = vkRDevice.device;
  if (vkFile* file = vkOpenFile(name, nullptr)) {
    if (dev) result = dev->LoadTexture(name, file->Size(), (uint32_t)flags, file->data);
    delete file;
  }
  if (result > 0) {
    vk::vkIMap<long>::defNode* n = names.Get(Key(name, flags).c_str());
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
