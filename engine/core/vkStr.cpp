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
  // The source lies in our own storage: the text itself after the caller edited it in place
  // (SetLength, then filled), or a suffix of it. Measure it within the storage, never past it,
  // and move it to the front; the storage is kept.
  if (text && s >= text && s < text + buffer.count) {
    size_t room = (size_t)(text + buffer.count - s);
    size_t n = strnlen(s, room);
    if (n == room) n = room - 1;  // no terminator inside the storage: the last byte makes room for it
    if (n == 0) {
      Set(nullptr);
      return;
    }
    memmove(text, s, n);
    text[n] = 0;
    length = (int)n;
    buffer.count = length + 1;
    return;
  }
  size_t n = strlen(s);
  if (n >= 0x7FFFFFFF) return;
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
  if (text && s >= text && s < text + buffer.count) {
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
