// The scene-file reader on arbitrary text, without a device: the scene it builds is saved and read
// back, which must give the same cameras and lights.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/vkIFace.h"
#include "gMgr.h"

namespace {

std::string Dir() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/fuzz-scene-XXXXXX";
    const char* d = mkdtemp(tmpl);
    return std::string(d ? d : "/tmp");
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  static vkIFace* root = new vkIFace();
  (void)root;
  const std::string in = Dir() + "/in.ibl", out = Dir() + "/out.ibl";
  FILE* f = fopen(in.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  gMgr first;
  if (!first.LoadScene(in.c_str())) return 0;
  first.SaveScene(out.c_str());
  gMgr second;
  if (!second.LoadScene(out.c_str())) __builtin_trap();
  if (second.cameras.count != first.cameras.count || second.lights.count != first.lights.count) __builtin_trap();
  first.ClearScene();
  second.ClearScene();
  return 0;
}
