// The scene file at the level of its text, without a device and without opening the file: the
// text reader and the scene parser on arbitrary bytes, property texts typed into the lights that
// were read, and the writer. Whatever was read and edited must leave every light usable, and the
// file written for it must read back into a scene that writes the same file again.
//
// Input: the scene text up to the first zero byte; after it, zero-separated edits, each a byte
// choosing the light (low four bits) and the row (high four bits) followed by the text typed.
// Model lines name files, which this level does not open: they read as models that fail to load.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/vkFile.h"
#include "core/vkIFace.h"
#include "core/vkReader.h"
#include "gMgr.h"

namespace {

class TextScene : public gMgr {
 public:
  vkModel* LoadModel(const char*) override { return nullptr; }
};

// The writer writes files; they go to memory-backed storage where there is some, and are
// removed when the run ends.
char gOutPath[128];

const char* OutPath() {
  if (!gOutPath[0]) {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    snprintf(gOutPath, sizeof gOutPath, "%s/fuzz-scene-text-%d.ibl", base, (int)getpid());
    atexit([] { remove(gOutPath); });
  }
  return gOutPath;
}

// Reads a scene text held in memory into scene (cleared first).
void Read(TextScene& scene, const char* data, size_t size) {
  scene.ClearScene();
  char* buf = static_cast<char*>(malloc(size + 1));
  if (!buf) return;
  memcpy(buf, data, size);
  buf[size] = 0;
  vkFile f;
  if (!f.Attach("scene.ibl", buf, size ? (int)size : 1)) {
    free(buf);
    return;
  }
  f.size = (int)size;
  vkReader r(&f);
  scene.ReadScene(r);
}

// The scene as SaveScene writes it.
std::string Write(TextScene& scene) {
  scene.SaveScene(OutPath());
  std::string text;
  if (FILE* f = fopen(OutPath(), "rb")) {
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
    fclose(f);
  }
  return text;
}

bool Finite(const float* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// Every light can be drawn: finite position and colour, a positive finite radius.
void CheckLights(TextScene& scene) {
  for (int i = 0; i < scene.lights.count; ++i) {
    gLightPoint* l = static_cast<gLightPoint*>(scene.lights.items[i]);
    if (!Finite(&l->position.x, 3) || !Finite(&l->color.x, 4) || !Finite(&l->radius, 1) || !(l->radius > 0.0f))
      __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  static vkIFace* root = new vkIFace();
  (void)root;
  static TextScene first, second;

  const char* text = reinterpret_cast<const char*>(data);
  const char* nul = static_cast<const char*>(memchr(text, 0, size));
  size_t sceneSize = nul ? (size_t)(nul - text) : size;
  Read(first, text, sceneSize);
  CheckLights(first);

  // The edits, each through the light's property text as the grid commits it.
  if (nul && first.lights.count > 0) {
    std::string rest(nul + 1, size - sceneSize - 1);
    size_t at = 0;
    while (at < rest.size()) {
      size_t end = rest.find('\0', at);
      if (end == std::string::npos) end = rest.size();
      if (end > at) {
        unsigned char sel = (unsigned char)rest[at];
        gLightBase* light = first.lights.items[(sel & 0x0F) % first.lights.count];
        int row = (sel >> 4) % 7 - 1;  // -1 to 5: the five rows and one on each side
        std::string typed = rest.substr(at + 1, end - at - 1);
        light->SetPropertyText(row, typed.c_str());
        if (row == 1)
          for (const char* c = light->name.c_str(); *c; ++c)
            if ((unsigned char)*c < 0x20 || *c == 0x7F) __builtin_trap();
        for (int r = -1; r <= 5; ++r) {
          int kind = 0;
          (void)light->GetPropertyText(r, &kind);
        }
      }
      at = end + 1;
    }
    CheckLights(first);
  }

  const std::string saved = Write(first);
  Read(second, saved.data(), saved.size());
  CheckLights(second);
  if (second.cameras.count != first.cameras.count || second.lights.count != first.lights.count) __builtin_trap();
  if (Write(second) != saved) __builtin_trap();
  return 0;
}
