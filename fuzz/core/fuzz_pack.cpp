// Feeds arbitrary bytes to the pack reader twice: as a raw-data resource of the program (the
// in-memory path the built-in pack takes) and as a pack file on disk. Every entry the directory
// yields is then opened. A damaged pack may be refused or trimmed, never read out of bounds.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/vkFile.h"
#include "core/vkLog.h"
#include "core/vkPack.h"
#include "win32/win32.h"

namespace {

// Formats every message, as the application's log pane would, and drops it.
void Discard(const VKLOGRECORD*) {}

// One registered resource whose bytes are replaced for every input.
w32res::Entry gResource = {"FuzzPack", 0, nullptr, 10, nullptr, 0};

void OpenEverything(vkPack& pack) {
  for (int i = 0; i < pack.files.count; ++i) {
    vkFile file;
    if (pack.OpenFile(pack.files.items[i]->name.c_str(), &file)) {
      // The content is terminated, as text readers rely on.
      volatile char last = file.data[file.size];
      (void)last;
    }
  }
  vkFile file;
  pack.OpenFile("some/dir/NOT-THERE.txt", &file);
}

const std::string& PackPath() {
  static const std::string path = "/tmp/fuzz_pack_" + std::to_string(getpid()) + ".pack";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vkLogSink = Discard;
  w32res::Register(&gResource, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // A copy the exact size of the input, so that any read past its end is caught.
  std::string bytes((const char*)data, size);
  gResource.data = (const unsigned char*)bytes.data();
  gResource.size = (unsigned)size;
  {
    vkPack pack;
    if (pack.LoadResource("fuzzpack")) OpenEverything(pack);
  }
  gResource.data = nullptr;
  gResource.size = 0;

  FILE* f = fopen(PackPath().c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  {
    vkPack pack;
    if (pack.LoadFile(PackPath().c_str())) OpenEverything(pack);
  }
  remove(PackPath().c_str());
  return 0;
}
