// Feeds arbitrary bytes to the effect description parser and checks what it keeps: every entry
// has its names, texture flags are built only from the kind and mip/compress bits, built-in
// numbers are the engine's, and re-parsing the same text gives the same entries.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/vkFile.h"
#include "core/vkLog.h"
#include "core/vkReader.h"
#include "effects/vkEffect.h"

namespace {

void Quiet(const VKLOGRECORD*) {}

void ParseCopy(const uint8_t* data, size_t size, vkEffect& e) {
  char* buf = static_cast<char*>(malloc(size + 1));
  if (!buf) return;
  if (size) memcpy(buf, data, size);
  buf[size] = 0;
  vkFile f;
  if (!f.Attach("fuzz.fxd", buf, size ? (int)size : 1)) {
    free(buf);
    return;
  }
  f.size = (int)size;
  vkReader r(&f);
  e.Parse(r);
}

bool Named(const VKSTR& s) { return s.length > 0 && s.text && strlen(s.text) == (size_t)s.length; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 18)) return 0;
  vkLogSink = Quiet;
  vkEffect a, b;
  ParseCopy(data, size, a);
  ParseCopy(data, size, b);
  if (a.params.count != b.params.count || a.aliases.count != b.aliases.count ||
      a.textures.count != b.textures.count || a.textureIds.count != b.textureIds.count || a.attributes != b.attributes)
    __builtin_trap();
  if (a.attributes & ~0x7FB) __builtin_trap();
  for (int i = 0; i < a.params.count; ++i) {
    const defEffectParam* p = a.params.items[i];
    if (!Named(p->name) || (p->type != 10 && p->type != 35 && p->type != 38)) __builtin_trap();
    if (p->values.count != b.params.items[i]->values.count) __builtin_trap();
    if (p->values.count && memcmp(p->values.items, b.params.items[i]->values.items, 4u * p->values.count) != 0)
      __builtin_trap();
  }
  for (int i = 0; i < a.aliases.count; ++i) {
    const defEffectAlias* al = a.aliases.items[i];
    if (!Named(al->name) || !Named(al->builtin)) __builtin_trap();
    if (al->number != vkEffectBuiltin(al->builtin.c_str())) __builtin_trap();
    if (al->number < 0 || al->number > 49 || al->number == 20) __builtin_trap();
  }
  for (int i = 0; i < a.textures.count; ++i) {
    const defEffectTex* t = a.textures.items[i];
    if (!Named(t->name) || !Named(t->file) || (t->flags & ~0x3F) || t->texture != 0) __builtin_trap();
  }
  for (int i = 0; i < a.textureIds.count; ++i)
    if (!Named(a.textureIds.items[i]->name) || a.textureIds.items[i]->flags != 0) __builtin_trap();
  a.FindParam("Tint");
  a.Apply();  // no device: nothing to send
  a.RefreshTextureIDs();
  return 0;
}
