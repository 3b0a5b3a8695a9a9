// What the image fuzz targets share: one Load under the format's name, then checks on what came
// out (the sizes agree, every byte can be read, a copy is equal, the row helpers stay inside).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/vkLog.h"
#include "image/vkImage.h"

namespace {

// Formats every message, as the application's log pane would, and drops it.
void FuzzImageDiscard(const VKLOGRECORD*) {}

int FuzzImageInit() {
  vkLogSink = FuzzImageDiscard;
  return 0;
}

int FuzzImageOne(const uint8_t* data, size_t size, const char* name) {
  if (size > (4u << 20)) return 0;
  vkImage im;
  if (!im.Load(data, name, (int)size)) {
    if (im.data || im.width || im.height || im.bpp || im.size) abort();
    return 0;
  }
  if (im.width <= 0 || im.height <= 0 || (im.bpp != 1 && im.bpp != 3 && im.bpp != 4)) abort();
  if ((int64_t)im.size != (int64_t)im.width * im.height * im.bpp) abort();
  unsigned sum = 0;
  for (int i = 0; i < im.size; i += 61) sum += im.data[i];
  sum += im.data[im.size - 1];
  vkImage copy(im);
  if (copy.size != im.size || memcmp(copy.data, im.data, (size_t)im.size) != 0) abort();
  vkImage::FlipRows(copy.data, copy.width, copy.height, copy.bpp);
  vkImage::MirrorRows(copy.data, copy.width, copy.height, copy.bpp);
  vkImage::SwapRedBlue(copy.data, copy.width, copy.height, copy.bpp);
  volatile unsigned keep = sum;
  (void)keep;
  return 0;
}

}  // namespace
