#include "core/vkReader.h"

#include <strings.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/vkIFace.h"
#include "core/vkLog.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define VK_READER_SSE2 1
#endif

// The per-line and per-token steps are small and called from one or two places each; they are
// forced inline so that the line loop runs without calls.
// The rare ways out (long lines, the end of a buffer) are kept out of line, so that the common
// path needs no stack frame.
#ifdef _MSC_VER
#define VK_READER_INLINE __forceinline
#define VK_READER_NOINLINE __declspec(noinline)
#else
#define VK_READER_INLINE inline __attribute__((always_inline))
#define VK_READER_NOINLINE __attribute__((noinline))
#endif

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

namespace {

// ---- byte scans ------------------------------------------------------------------------------
//
// The reader spends its time finding line breaks and token ends. ReadLine looks at a line 16
// bytes at a time with SSE2 (always there on x86-64) and notes, besides the line break, where
// the blanks and zeros of the line's first 64 bytes are; from those NextLine keeps bit masks of
// where the line's tokens start and end, and the tokens are cut from the masks. Bytes past the
// first 64 of a line, lines in the last 16 bytes of a buffer and other processors take the
// byte scans below. No scan reads past the memory it was handed: a 16-byte block is only
// loaded when it lies wholly before the limit.

#ifdef VK_READER_SSE2
// One bit per byte of the block that equals the byte repeated in c.
inline unsigned Equal(__m128i block, __m128i c) { return (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(block, c)); }
inline __m128i Load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
#endif

// Byte classes for the byte-wise token scans: kEnd marks the line's terminator, kDelim the bytes
// of the delimiter set.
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

// Ends the token at e: a delimiter there becomes the token's zero and the next scan starts after
// it; at the line's zero the next scan starts on that zero and finds nothing. Written without a
// branch, as which of the two ends a token meets changes from token to token.
inline char* Cut(char* s, char* e, char** next) {
  char c = *e;
  *e = 0;
  *next = e + (c != 0);
  return s;
}

// strtok's scan with an arbitrary delimiter set (cls from the table above): skip leading
// delimiters, then find the end of the token.
inline char* Scan(char* s, char** next, const uint8_t* cls) {
  while (cls[(unsigned char)*s] == kDelim) ++s;
  if (!*s) {
    *next = nullptr;
    return nullptr;
  }
  char* e = s + 1;
  while (!cls[(unsigned char)*e]) ++e;
  return Cut(s, e, next);
}

// The first blank or zero at or after e; the line's zero lies before limit.
inline char* TokenEnd(char* e, const char* limit) {
#ifdef VK_READER_SSE2
  const __m128i space = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'), zero = _mm_setzero_si128();
  for (; limit - e >= 16; e += 16) {
    __m128i b = Load(e);
    if (unsigned m = Equal(b, space) | Equal(b, tab) | Equal(b, zero)) return e + std::countr_zero(m);
  }
#else
  (void)limit;
#endif
  while (!kBlankTable.c[(unsigned char)*e]) ++e;
  return e;
}

// Scan with the blank set " \t" over memory. Bytes in [s, limit) may be read; the line's zero
// lies before limit.
VK_READER_NOINLINE char* ScanBlank(char* s, const char* limit, char** next) {
#ifdef VK_READER_SSE2
  const __m128i space = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t');
  for (; limit - s >= 16; s += 16) {
    __m128i b = Load(s);
    unsigned word = ~(Equal(b, space) | Equal(b, tab)) & 0xFFFF;
    if (!word) continue;
    s += std::countr_zero(word);
    break;
  }
#endif
  while (*s == ' ' || *s == '\t') ++s;
  if (!*s) {
    *next = nullptr;
    return nullptr;
  }
  return Cut(s, TokenEnd(s + 1, limit), next);
}

// A token that starts at s and runs on at least to from.
VK_READER_NOINLINE char* LongToken(char* s, char* from, const char* limit, char** next) {
  return Cut(s, TokenEnd(from, limit), next);
}

}  // namespace

VK_READER_INLINE char* vkReader::ReadLine(LineMasks& m) {
  if (!cursor) return nullptr;
  m.base = nullptr;
  char* end = size >= 0 ? start + size : nullptr;
  char* nl = nullptr;
  if (!end) {
    nl = strchr(cursor, '\n');
  } else {
    char* p = cursor;
#ifdef VK_READER_SSE2
    // Whole blocks up to the break; the first four also fill the line's masks. A break in the
    // last bytes of the buffer is found byte-wise, and that line gets no masks.
    const __m128i lf = _mm_set1_epi8('\n'), space = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'),
                  zero = _mm_setzero_si128();
    uint64_t blank = 0, zeros = 0;
    unsigned known = 0;
    for (; end - p >= 16; p += 16) {
      __m128i b = Load(p);
      unsigned breaks = Equal(b, lf);
      if (known < 64) {
        blank |= (uint64_t)(Equal(b, space) | Equal(b, tab)) << known;
        zeros |= (uint64_t)Equal(b, zero) << known;
        known += 16;
      }
      if (breaks) {
        nl = p + std::countr_zero(breaks);
        break;
      }
    }
    if (nl) {
      // The line ends at its break, or at a "\r" before it; every byte from there on counts as
      // the end (the masks describe the bytes up to the break, and past 64 bytes there is
      // nothing to describe).
      size_t length = (size_t)(nl - cursor) - (nl > cursor && nl[-1] == '\r');
      uint64_t end = zeros | (length < 64 ? ~0ull << length : 0);
      // Token bytes lie before the first end (a zero inside the line ends it for a C string).
      uint64_t inLine = end ? (end & (0 - end)) - 1 : ~0ull;
      uint64_t text = ~blank & inLine;
      m.base = cursor;
      m.blank = blank;
      m.starts = text & ~(text << 1);
      m.ends = ~text & (text << 1);
      m.open = !end;
    } else {
      nl = static_cast<char*>(memchr(p, '\n', (size_t)(end - p)));
    }
#else
    nl = static_cast<char*>(memchr(p, '\n', (size_t)(end - p)));
#endif
  }
  if (nl) {
    *nl = 0;
    if (nl > cursor && nl[-1] == '\r') nl[-1] = 0;
    char* l = cursor;
    cursor = nl + 1;
    m.limit = end ? end : nl + 1;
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
  m.limit = lineBuffer.items + n + 1;
  ++line;
  return lineBuffer.items;
}

char* vkReader::ReadLine() {
  LineMasks unused;
  return ReadLine(unused);
}

// Token(" \t") when the masks hold no token to cut: there are none for this line, the line
// is used up, or it runs on past the 64 bytes the masks describe.
char* vkReader::BlankTokenPastMasks(char* s) {
  if (!s) return nullptr;
  char* const base = tokens_.base;
  if (!base) return ScanBlank(s, tokens_.limit, &tokenNext_);
  if (!tokens_.open) {
    tokenNext_ = nullptr;
    return nullptr;
  }
  // The rest of a long line is scanned from memory; a token the masks saw start runs on at
  // least to their end.
  const uint64_t starts = tokens_.starts;
  tokens_.base = nullptr;
  if (!starts) return ScanBlank(s, tokens_.limit, &tokenNext_);
  return LongToken(base + std::countr_zero(starts), base + 64, tokens_.limit, &tokenNext_);
}

char* vkReader::OtherToken(const char* delimiters) {
  char* s = tokenNext_;
  if (!s) return nullptr;
  if (!delimiters || !*delimiters) {
    // No delimiters: the rest of the line is one token.
    tokenNext_ = nullptr;
    return *s ? s : nullptr;
  }
  // Another set gets a table made for this call. The zero it writes is unknown to the line's
  // masks, so the rest of the line is scanned from memory.
  tokens_.base = nullptr;
  uint8_t cls[256] = {};
  for (const char* d = delimiters; *d; ++d) cls[(unsigned char)*d] = kDelim;
  cls[0] = kEnd;
  return Scan(s, &tokenNext_, cls);
}

char* vkReader::NextLine() {
  for (;;) {
    char* l = ReadLine(tokens_);
    if (!l) {
      tokenNext_ = nullptr;
      return nullptr;
    }
    tokenNext_ = l;
    char* tok = BlankToken();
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
