#include "core/vkReader.h"

#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/vkIFace.h"
#include "core/vkLog.h"

int vkParseError = 0;

vkReader::vkReader(vkFile* f) { Attach(f); }

vkReader::vkReader(char* text, char c) {
  char* p = text ? strchr(text, c) : nullptr;
  start = cursor = p ? p + 1 : nullptr;
  size = -1;
}

vkReader::~vkReader() { delete file; }

void vkReader::Attach(vkFile* f) {
  tokenNext_ = nullptr;
  inBlock_ = false;
  line = 0;
  if (!f || !f->data) {
    start = cursor = nullptr;
    size = 0;
    name = f ? f->name.c_str() : nullptr;
    return;
  }
  name = f->name.c_str();
  start = cursor = f->data;
  size = f->size;
  // A UTF-8 byte-order mark (editors put one in front of a text they save) is not part of the
  // first line's first token.
  if (size >= 3 && memcmp(start, "\xEF\xBB\xBF", 3) == 0) cursor += 3;
}

vkFile* vkReader::Open(const char* p, const char* pack) {
  delete file;
  file = vkOpenFile ? vkOpenFile(p, pack) : nullptr;
  Attach(file);
  return file;
}

char* vkReader::ReadLine() {
  if (!cursor) return nullptr;
  char* end = size >= 0 ? start + size : nullptr;
  char* nl = end ? static_cast<char*>(memchr(cursor, '\n', (size_t)(end - cursor))) : strchr(cursor, '\n');
  if (nl) {
    *nl = 0;
    if (nl > cursor && nl[-1] == '\r') nl[-1] = 0;
    char* l = cursor;
    cursor = nl + 1;
    ++line;
    return l;
  }
  if (!end) return nullptr;  // an open-ended text yields no unterminated last line
  int n = (int)(end - cursor);
  if (n <= 0) return nullptr;
  if (!lineBuffer.SetCount(n + 1)) return nullptr;
  memcpy(lineBuffer.items, cursor, (size_t)n);
  lineBuffer.items[n] = 0;
  cursor = end;
  ++line;
  return lineBuffer.items;
}

namespace {

// Byte classes for the token scan: a table lookup per byte instead of a compare per delimiter.
// kEnd marks the line's terminator, kDelim the bytes of the delimiter set.
constexpr uint8_t kDelim = 1, kEnd = 2;

struct BlankTable {
  uint8_t c[256] = {};
  constexpr BlankTable() {
    c[0] = kEnd;
    c[(unsigned char)' '] = kDelim;
    c[(unsigned char)'\t'] = kDelim;
  }
};
constexpr BlankTable kBlankTable;

// strtok's scan over the line: skip leading delimiters, then find the end of the token.
inline char* Scan(char* s, char** next, const uint8_t* cls) {
  while (cls[(unsigned char)*s] == kDelim) ++s;
  if (!*s) {
    *next = nullptr;
    return nullptr;
  }
  char* e = s + 1;
  while (!cls[(unsigned char)*e]) ++e;
  if (*e) {
    *e = 0;
    *next = e + 1;
  } else {
    *next = nullptr;
  }
  return s;
}

}  // namespace

char* vkReader::Token(const char* delimiters) {
  char* s = tokenNext_;
  if (!s) return nullptr;
  if (!delimiters || !*delimiters) {
    // No delimiters: the rest of the line is one token.
    tokenNext_ = nullptr;
    return *s ? s : nullptr;
  }
  // The common " \t" set has its table ready; another set gets one made for this call.
  if (delimiters[0] == ' ' && delimiters[1] == '\t' && delimiters[2] == 0) return Scan(s, &tokenNext_, kBlankTable.c);
  uint8_t cls[256] = {};
  for (const char* d = delimiters; *d; ++d) cls[(unsigned char)*d] = kDelim;
  cls[0] = kEnd;
  return Scan(s, &tokenNext_, cls);
}

char* vkReader::NextLine() {
  for (;;) {
    char* l = ReadLine();
    if (!l) {
      tokenNext_ = nullptr;
      return nullptr;
    }
    tokenNext_ = l;
    char* tok = Token(" \t");
    if (!tok) continue;
    if (inBlock_) {
      if (tok[0] == '*' && tok[1] == '/') inBlock_ = false;
      continue;
    }
    // Comment markers (case plays no part in them).
    if ((tok[0] == '\r' && tok[1] == '\n') || tok[0] == '\n' || (tok[0] == '\\' && tok[1] == '\\') ||
        (tok[0] == '/' && tok[1] == '/'))
      continue;
    if (tok[0] == '/' && tok[1] == '*') {
      // A block closed on the line that opened it ("/* note */") ends there; the closing marker
      // may sit in the first token ("/*note*/") or anywhere after it, never overlapping the
      // opening one ("/*/" stays open).
      bool closed = strstr(tok + 2, "*/") || (tokenNext_ && strstr(tokenNext_, "*/"));
      if (!closed) inBlock_ = true;
      continue;
    }
    return tok;
  }
}

char* vkReader::ReadUntil(const char* delimiter) {
  if (!delimiter || !*delimiter || !cursor) return nullptr;
  size_t n = strlen(delimiter);
  if (size > 0 && cursor + n >= start + size) return nullptr;
  char* hit = strstr(cursor, delimiter);
  if (!hit) return nullptr;
  if (size >= 0 && hit + n > start + size) return nullptr;
  memset(hit, 0, n);
  char* r = cursor;
  cursor = hit + n;
  return r;
}

bool vkReader::CheckError() {
  if (!vkParseError) return false;
  vkLog(VKLOG_ERROR, "%s Line %d Error!", name ? name : "", line);
  vkParseError = 0;
  return true;
}

// ---- value parsers --------------------------------------------------------------------------

namespace {

bool IsOperator(char c) { return c == '+' || c == '-' || c == '*' || c == '/'; }

// The integer arithmetic wraps at 32 bits, as the engine's integers do.
int32_t Combine(int32_t acc, char op, int32_t v) {
  int64_t a = acc, b = v, r = acc;
  switch (op) {
    case '+': r = a + b; break;
    case '-': r = a - b; break;
    case '*': r = a * b; break;
    case '/': r = b ? a / b : a; break;
  }
  return (int32_t)(uint32_t)(uint64_t)r;
}

float Combine(float acc, char op, float v) {
  switch (op) {
    case '+': return acc + v;
    case '-': return acc - v;
    case '*': return acc * v;
    case '/': return v != 0.0f ? acc / v : acc;
  }
  return acc;
}

int32_t ToInt(const char* s) { return (int32_t)(uint32_t)(uint64_t)strtoll(s, nullptr, 10); }
float ToFloat(const char* s) { return (float)strtod(s, nullptr); }

// Every character after the first is examined; an operator ends the operand before it. The first
// operand is the running value as it stands: 0 + x is x but for -0, which must read back as the
// -0.0000 a writer gave it.
template <class T, class Convert>
T Evaluate(const char* text, Convert convert) {
  T acc = 0;
  char pending = '+', seen = 0;
  bool afterOperator = false, first = true;
  const char* operand = text;
  if (!*text) return convert(text);
  auto take = [&](T v) {
    acc = first ? v : Combine(acc, pending, v);
    first = false;
  };
  for (const char* p = text + 1; *p; ++p) {
    if (afterOperator) {
      take(convert(operand));
      operand = p;
      pending = seen;
    }
    afterOperator = IsOperator(*p);
    if (afterOperator) seen = *p;
  }
  take(convert(operand));
  return acc;
}

}  // namespace

int32_t EvalInt(const char* text) {
  if (!text) {
    vkParseError = 1;
    return 0;
  }
  return Evaluate<int32_t>(text, ToInt);
}

float EvalFloat(const char* text) {
  if (!text) {
    vkParseError = 1;
    return 0.0f;
  }
  return Evaluate<float>(text, ToFloat);
}

uint32_t ParseColor(const char* text) {
  if (!text) {
    vkParseError = 1;
    return 0;
  }
  int c[4] = {0, 0, 0, 255};
  int parts = strncasecmp(text, "RGBA", 4) == 0 ? 4 : strncasecmp(text, "RGB", 3) == 0 ? 3 : 0;
  if (parts) {
    // The components are split in a private copy; the caller's text stays as it was.
    char work[256];
    size_t n = strlen(text);
    if (n >= sizeof work) n = sizeof work - 1;
    memcpy(work, text, n);
    work[n] = 0;
    vkReader r(work, '(');
    for (int i = 0; i < parts - 1; ++i) c[i] = EvalInt(r.ReadUntil(","));
    c[parts - 1] = EvalInt(r.cursor);
  } else {
    uint32_t v = (uint32_t)EvalInt(text);
    c[0] = v & 0xFF;
    c[1] = (v >> 8) & 0xFF;
    c[2] = (v >> 16) & 0xFF;
    c[3] = (v >> 24) & 0xFF;
  }
  if (vkDevicePackColor) return vkDevicePackColor(c[0], c[1], c[2], c[3]);
  return (uint32_t)(c[0] & 0xFF) | (uint32_t)(c[1] & 0xFF) << 8 | (uint32_t)(c[2] & 0xFF) << 16 |
         (uint32_t)(c[3] & 0xFF) << 24;
}
