// A cache of texture handles by file name: each file is loaded into a device texture once per
// cache, and the cache releases every handle it created in one go. The scene manager, the
// material scripts and the model and particle code each own one.
//
// Decoding and texture creation belong to the current render device; the cache only hands it
// the file's bytes.
#pragma once
#include "core/vkList.h"
#include "core/vkMap.h"

class vkTexture {
 public:
  vk::vkIMap<long> names;  // file name (any case) and creation flags (see Key) -> texture handle
  vk::List<long> handles;  // every handle created here, in creation order

  vkTexture() = default;
  vkTexture(const vkTexture&) = delete;
  vkTexture& operator=(const vkTexture&) = delete;
  virtual ~vkTexture();

  // The cached handle of name, or the file loaded through vkOpenFile and made a texture with the
  // device's texture flags (11 for ordinary 2D textures with mips). A failure is not cached, so
  // a later Load tries again; it returns the device's result (0 when the file is missing).
  long Load(const char* name, int flags);
  // Looks name up, as loaded with these flags, without loading; the handle goes to *handle when
  // found.
  bool Find(const char* name, long* handle, int flags = 11);
  // The flags that change what the device creates (kind and mip chain): a name loaded as a 2D
  // texture and as a cube are two textures. How the bytes arrive (0x1000) changes nothing.
  static int CreationFlags(int flags) { return flags & 0x39; }
  // Releases every handle through the current device and empties the cache.
  void ReleaseAll();
};
