// Feeds arbitrary bytes to the PNG decoder. A damaged file may be refused, never read past its
// end or written past the picture; a decoded picture is exactly width x height x bytes per pixel
// and survives a copy and the row helpers.
#include "fuzz_image_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return FuzzImageInit(); }
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzImageOne(data, size, "fuzz.png");
}
