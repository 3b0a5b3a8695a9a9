// Feeds arbitrary bytes to the DDS reader as a file in memory. Whatever it accepts is flipped
// twice (which must restore it), every level is read in full, and an uncompressed top level is
// rescaled to a small size chosen by the input. A damaged file may be refused, never read or
// written out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/vkLog.h"
#include "image/ImgScale.h"
#include "image/vkDDS.h"

namespace {

// Formats every message, as a log pane would, and drops it.
void Discard(const VKLOGRECORD*) {}

uint32_t Checksum(const vkDDSImage& level) {
  uint32_t sum = 0;
  for (int i = 0; i < level.size; ++i) sum = sum * 31 + level.data[i];
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vkLogSink = Discard;
  if (size > (1u << 24)) return 0;
  // An exact-size copy, so a read past the content is caught.
  std::vector<uint8_t> content(data, data + size);
  VKDDS dds;
  if (!dds.Load(content.empty() ? nullptr : content.data(), "fuzz.dds", (int)content.size())) return 0;

  std::vector<uint32_t> before;
  for (int i = 0; i < dds.images.count; ++i) {
    const vkDDSImage& top = *dds.images.items[i];
    before.push_back(Checksum(top));
    for (int m = 0; m < top.mips.count; ++m) before.push_back(Checksum(top.mips.items[m]));
  }
  dds.FlipAll();
  dds.FlipAll();
  size_t k = 0;
  for (int i = 0; i < dds.images.count; ++i) {
    const vkDDSImage& top = *dds.images.items[i];
    if (Checksum(top) != before[k++]) abort();
    for (int m = 0; m < top.mips.count; ++m)
      if (Checksum(top.mips.items[m]) != before[k++]) abort();
  }

  // The scaler on the first slice of an uncompressed top level, to a size and filter taken from
  // the last bytes of the input.
  const vkDDSImage& top = *dds.images.items[0];
  if (!(dds.kind & VKDDS_COMPRESSED) && top.width <= 256 && top.height <= 256 && size >= 3) {
    vkImage img;
    img.width = top.width;
    img.height = top.height;
    img.bpp = top.bpp;
    img.size = top.width * top.height * top.bpp;
    img.data = static_cast<unsigned char*>(malloc((size_t)img.size));
    if (!img.data) return 0;
    memcpy(img.data, top.data, (size_t)img.size);
    ImgScale scaler(data[size - 1] % 8);
    int w = 1 + data[size - 2] % 64, h = 1 + data[size - 3] % 64;
    if (!scaler.Scale(&img, w, h) || img.width != w || img.height != h || img.size != w * h * img.bpp) abort();
  }
  return 0;
}
