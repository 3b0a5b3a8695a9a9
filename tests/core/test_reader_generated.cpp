// The line tokenizer against a plain model of its rules, over many generated texts.
//
// The reader scans several bytes at a time; the model below walks one byte at a time over
// std::string copies and never writes into the text. Every generated text is read from a buffer
// of exactly its own length, so a scan that reads past the content shows up under the address
// sanitizer, and every line length and token position around a 16-byte step gets exercised.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/vkFile.h"
#include "core/vkReader.h"

namespace {

// What a loader saw: each meaningful line's number and first token, then the further tokens it
// asked for, each tagged with the delimiter set used ("" is the rest of the line, "-" a null).
using Trace = std::vector<std::string>;

// The consumer pattern: which delimiter set the i-th further token of a line is asked with.
// Mostly blanks, now and then the rest of the line or a set of other bytes.
const char* DelimitersFor(uint32_t pattern, int i) {
  switch ((pattern >> (2 * (i % 16))) & 3) {
    case 0:
    case 1: return " \t";
    case 2: return (pattern & 0x80000000u) ? "" : " \t";
    default: return (pattern & 0x40000000u) ? ",*" : " \t";
  }
}

std::string Tag(const char* delimiters, const char* tok) {
  std::string s = delimiters[0] == ' ' ? "b:" : delimiters[0] ? "o:" : "r:";
  return tok ? s + tok : s + "-";
}

// ---- the model ------------------------------------------------------------------------------

struct ModelLine {
  std::string text;  // up to the first zero byte, as a C string would see it
  int number = 0;
};

// Lines as the rules split them: after a leading byte-order mark, at each "\n" (a "\r" before
// it belongs to the break); the last piece is a line when it is not empty.
std::vector<ModelLine> ModelLines(const std::string& text) {
  std::vector<ModelLine> out;
  size_t p = text.compare(0, 3, "\xEF\xBB\xBF") == 0 && text.size() >= 3 ? 3 : 0;
  int number = 0;
  while (p < text.size()) {
    size_t nl = text.find('\n', p);
    std::string raw = text.substr(p, nl == std::string::npos ? std::string::npos : nl - p);
    if (nl != std::string::npos && !raw.empty() && raw.back() == '\r') raw.pop_back();
    ModelLine l;
    l.text = raw.substr(0, raw.find('\0'));
    l.number = ++number;
    out.push_back(l);
    if (nl == std::string::npos) break;
    p = nl + 1;
  }
  return out;
}

// strtok over one line: pos is where the next scan starts, npos once the line is used up.
struct ModelTokens {
  std::string line;
  size_t pos = 0;
  const char* Next(const char* delimiters, std::string& out) {
    if (pos == std::string::npos) return nullptr;
    if (!*delimiters) {
      size_t p = pos;
      pos = std::string::npos;
      if (p >= line.size()) return nullptr;
      out = line.substr(p);
      return out.c_str();
    }
    size_t s = line.find_first_not_of(delimiters, pos);
    if (s == std::string::npos) {
      pos = std::string::npos;
      return nullptr;
    }
    size_t e = line.find_first_of(delimiters, s);
    out = line.substr(s, e == std::string::npos ? std::string::npos : e - s);
    pos = e == std::string::npos ? std::string::npos : e + 1;
    return out.c_str();
  }
};

bool StartsWith(const std::string& s, const char* m) { return s.compare(0, strlen(m), m) == 0; }

Trace ModelTrace(const std::string& text, uint32_t pattern, int maxFurther) {
  Trace trace;
  bool inBlock = false;
  for (const ModelLine& l : ModelLines(text)) {
    ModelTokens t{l.text};
    std::string first;
    if (!t.Next(" \t", first)) continue;
    if (inBlock) {
      if (StartsWith(first, "*/")) inBlock = false;
      continue;
    }
    if (StartsWith(first, "//") || StartsWith(first, "\\\\")) continue;
    if (StartsWith(first, "/*")) {
      std::string rest = t.pos == std::string::npos ? "" : l.text.substr(t.pos);
      if (first.find("*/", 2) == std::string::npos && rest.find("*/") == std::string::npos) inBlock = true;
      continue;
    }
    trace.push_back(std::to_string(l.number) + ":" + first);
    for (int i = 0; i < maxFurther; ++i) {
      const char* d = DelimitersFor(pattern, i);
      std::string tok;
      const char* r = t.Next(d, tok);
      trace.push_back(Tag(d, r));
      if (!r && *d) break;
    }
  }
  return trace;
}

// ---- the reader -----------------------------------------------------------------------------

Trace ReaderTrace(const std::string& text, uint32_t pattern, int maxFurther) {
  // Exactly the content's bytes: no terminator and no slack behind it.
  char* buf = static_cast<char*>(malloc(text.size() ? text.size() : 1));
  memcpy(buf, text.data(), text.size());
  vkFile f;
  f.data = f.cursor = text.empty() ? nullptr : buf;
  f.size = (int)text.size();
  Trace trace;
  {
    vkReader r(&f);
    while (char* first = r.NextLine()) {
      trace.push_back(std::to_string(r.line) + ":" + first);
      for (int i = 0; i < maxFurther; ++i) {
        const char* d = DelimitersFor(pattern, i);
        char* tok = r.Token(d);
        trace.push_back(Tag(d, tok));
        if (!tok && *d) break;
      }
    }
  }
  f.data = f.cursor = nullptr;
  free(buf);
  return trace;
}

// ---- generated texts ------------------------------------------------------------------------

// Bytes that matter to the rules, weighted towards blanks and markers, with runs long enough to
// cross several 16-byte steps.
std::string Generate(std::mt19937& rng, size_t maxLength) {
  static const char* const pieces[] = {" ",  "\t", "\n", "\r\n", "\r", "/",  "*",   "\\", "//",  "/*",
                                       "*/", "a",  "Key", ",",   "0",  "\x01", "\xEF\xBB\xBF", "\xFF",
                                       "Light Position 1.5 2.25 -3", "RGB(255,128,0)"};
  const size_t kPieces = sizeof pieces / sizeof pieces[0];
  std::string s;
  size_t length = rng() % (maxLength + 1);
  if (rng() % 8 == 0) s += "\xEF\xBB\xBF";
  while (s.size() < length) {
    uint32_t r = rng();
    if (r % 16 == 0) {
      s.append(1 + rng() % 40, (rng() & 1) ? ' ' : 'x');  // long blank or long token
    } else if (r % 64 == 1) {
      s.push_back('\0');  // a zero byte inside a line ends what a C string sees of it
    } else {
      s += pieces[(r >> 8) % kPieces];
    }
  }
  return s;
}

TEST(ReaderGenerated, MatchesTheModelOnManyTexts) {
  std::mt19937 rng(20240607);
  for (int i = 0; i < 20000; ++i) {
    std::string text = Generate(rng, i < 10000 ? 48 : 400);
    uint32_t pattern = rng();
    int maxFurther = (int)(rng() % 12);
    Trace want = ModelTrace(text, pattern, maxFurther);
    Trace got = ReaderTrace(text, pattern, maxFurther);
    if (got != want) {
      std::string shown;
      for (unsigned char c : text) {
        char hex[8];
        snprintf(hex, sizeof hex, "\\x%02X", c);
        shown += c >= 32 && c < 127 ? std::string(1, (char)c) : std::string(hex);
      }
      ADD_FAILURE() << "text #" << i << " pattern " << pattern << " further " << maxFurther << ": " << shown;
      ASSERT_EQ(got, want);
    }
  }
}

// Every token position and line length around a 16-byte step and around the 64th byte of a
// line, with the line at the very end of the buffer and in the middle of it.
TEST(ReaderGenerated, TokensAroundEveryOffset) {
  for (int lead = 0; lead < 80; ++lead) {
    for (int len = 1; len < 40; ++len) {
      for (const char* tail : {"", "\n", "\r\n", " \n", "\t", " B\nC"}) {
        std::string text = std::string((size_t)lead, lead % 3 ? ' ' : '\t') + std::string((size_t)len, 'k') + tail;
        for (uint32_t pattern : {0u, 0xAAAAAAAAu | 0x80000000u}) {
          ASSERT_EQ(ReaderTrace(text, pattern, 4), ModelTrace(text, pattern, 4))
              << "lead " << lead << " len " << len << " tail " << tail;
          std::string twice = text + "\n" + text;
          ASSERT_EQ(ReaderTrace(twice, pattern, 4), ModelTrace(twice, pattern, 4))
              << "lead " << lead << " len " << len << " tail " << tail;
        }
      }
    }
  }
}

}  // namespace
