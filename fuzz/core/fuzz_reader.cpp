// Feeds arbitrary bytes to the line tokenizer and the three value parsers the text loaders use.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/vkFile.h"
#include "core/vkReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  char* buf = static_cast<char*>(malloc(size + 1));
  memcpy(buf, data, size);
  buf[size] = 0;
  vkFile f;
  if (!f.Attach("fuzz.txt", buf, size ? (int)size : 1)) {
    free(buf);
    return 0;
  }
  f.size = (int)size;
  vkReader r(&f);
  int lines = 0;
  while (char* tok = r.NextLine()) {
    // Alternate the ways loaders consume the rest of a line.
    switch (lines++ % 4) {
      case 0:
        while (char* t = r.Token(" \t")) EvalInt(t);
        break;
      case 1:
        while (char* t = r.Token(" \t")) EvalFloat(t);
        break;
      case 2:
        ParseColor(tok);
        if (char* rest = r.Token("")) ParseColor(rest);
        break;
      case 3: {
        vkReader inner(tok, '(');
        while (inner.ReadUntil(",")) {
        }
        break;
      }
    }
    vkParseError = 0;
  }
  return 0;
}
