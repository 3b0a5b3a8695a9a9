#include "core/vkStr.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

void VKSTR::Set(const char* s) {
  if (!s || !*s) {
    buffer.SetCount(0);
    text = nullptr;
    length = 0;
    return;
  }
  if (s == text) return;
  size_t n = strlen(s);
  if (n >= 0x7FFFFFFF) return;
  // The source may lie inside our own storage (a suffix of text): keep it alive while copying.
  bool inside = text && s > text && s < text + length;
  if (inside) {
    memmove(text, s, n + 1);
    length = (int)n;
    buffer.count = length + 1;
    return;
  }
  if (!buffer.SetCount((int)n + 1)) return;
  text = buffer.items;
  length = (int)n;
  memcpy(text, s, n + 1);
}

void VKSTR::Append(const char* s) {
  if (!s || !*s) return;
  size_t n = strlen(s);
  if ((int64_t)length + (int64_t)n + 1 > 0x7FFFFFFF) return;
  // Appending a part of ourselves: the storage may move, so copy the source first.
  if (text && s >= text && s < text + length + 1) {
    VKSTR copy;
    copy.Set(s);
    Append(copy.text);
    return;
  }
  if (!buffer.SetCount(length + (int)n + 1)) return;
  text = buffer.items;
  memcpy(text + length, s, n + 1);
  length += (int)n;
}

void VKSTR::SetLength(int n) {
  if (n <= 0) {
    buffer.SetCount(0);
    text = nullptr;
    length = 0;
    return;
  }
  if (!buffer.SetCount(n)) return;
  text = buffer.items;
}

bool VKSTR::operator==(const VKSTR& o) const { return strcmp(c_str(), o.c_str()) == 0; }

char* vkFormat(const char* format, ...) {
  static char shared[4096];
  if (!format) {
    shared[0] = 0;
    return shared;
  }
  va_list ap;
  va_start(ap, format);
  vsnprintf(shared, sizeof shared, format, ap);
  va_end(ap);
  return shared;
}
