// The line tokenizer every text format of the engine is read with, and the value parsers.
//
// A loader takes the first token of each meaningful line with NextLine and the further tokens
// of the same line with Token(" \t"); Token("") yields the rest of the line (how names with
// blanks are read). The tokenizer state lives in the reader, so two readers never disturb each
// other. The text is changed in place (line breaks and token ends become zeros).
#pragma once
#include <bit>
#include <cstdint>

#include "core/vkFile.h"
#include "core/vkList.h"

// Set by the value parsers on a missing or malformed argument; loaders report and clear it.
extern int vkParseError;

class vkReader {
 public:
  vkFile* file = nullptr;     // opened by Open and deleted with the reader; null otherwise
  const char* name = nullptr; // for messages
  char* start = nullptr;
  char* cursor = nullptr;     // start of the next line
  int size = 0;               // bytes of text; -1 for an open-ended text
  int line = 0;               // number of lines returned so far
  vk::List<char> lineBuffer;  // the last line when the text does not end with a line break

  vkReader() = default;
  // Reads f's content (after a UTF-8 byte-order mark, if it has one); f stays the caller's.
  explicit vkReader(vkFile* f);
  // Reads the zero-terminated text after the first occurrence of c (size -1). When c does not
  // occur there is nothing to read.
  vkReader(char* text, char c);
  vkReader(const vkReader&) = delete;
  vkReader& operator=(const vkReader&) = delete;
  virtual ~vkReader();

  // Opens path through vkOpenFile and reads it; the reader owns the file.
  virtual vkFile* Open(const char* path, const char* pack);

  char* ReadLine();
  // First token of the next line that is not empty and not a comment, or null at the end.
  // Comments are lines whose first token begins with "//" or two backslashes, and blocks from a
  // line whose first token begins with "/*" up to a line whose first token begins with "*/"; a
  // block whose "*/" stands on its opening line is that line alone.
  char* NextLine();
  // The next token of the current line (strtok rules); an empty delimiter set gives the rest.
  // The blank set " \t", which nearly every loader passes as a literal, goes straight to its
  // own scan.
  char* Token(const char* delimiters = " \t") {
    if (delimiters && delimiters[0] == ' ' && delimiters[1] == '\t' && delimiters[2] == 0) return BlankToken();
    return OtherToken(delimiters);
  }
  char* ReadUntil(const char* delimiter);
  // Logs "%s Line %d Error!" in red when a parser raised vkParseError, and clears it.
  bool CheckError();

 private:
  // What one pass over a line learned about its first 64 bytes: where its blank-delimited
  // tokens start and end, so that Token takes them from bit masks instead of scanning the line
  // again (and never reloads bytes the reader has just written its zeros into). Bit i stands
  // for byte base[i]; each call takes the lowest start and end and clears them.
  struct LineMasks {
    // starts and ends are apart on purpose: side by side the compiler reads them as one
    // 16-byte pair, which cannot be forwarded from the two 8-byte writes before it and stalls.
    char* base = nullptr;    // the line the masks describe; null when there are none
    uint64_t starts = 0;     // first bytes of the tokens not taken yet
    char* limit = nullptr;   // end of the bytes a byte scan may read for this line
    uint64_t ends = 0;       // the byte just after each of those tokens (a blank or the end)
    uint64_t blank = 0;      // bytes that are a space or a tab
    bool open = false;       // the line runs on past the 64 bytes
  };

  void Attach(vkFile* f);
  // ReadLine, leaving what it learned about the line in m.
  char* ReadLine(LineMasks& m);

  // Token(" \t"). The common case, a token the masks hold, is cut here at the call site, with
  // no call and no scan; the rest is BlankTokenPastMasks.
  char* BlankToken() {
    char* const s = tokenNext_;
    char* const base = tokens_.base;
    const uint64_t starts = tokens_.starts, ends = tokens_.ends, blank = tokens_.blank;
    if (!s || !base || !ends) return BlankTokenPastMasks(s);
    const unsigned i = (unsigned)std::countr_zero(starts), e = (unsigned)std::countr_zero(ends);
    // e is a blank or the line's end, whose byte is already zero. The zero is written before
    // the reader's own fields, so that nothing of them has to be read again after it.
    base[e] = 0;
    tokens_.starts = starts & (starts - 1);
    tokens_.ends = ends & (ends - 1);
    tokenNext_ = base + e + ((blank >> e) & 1);
    return base + i;
  }
  char* BlankTokenPastMasks(char* s);
  char* OtherToken(const char* delimiters);

  char* tokenNext_ = nullptr;
  LineMasks tokens_;  // the current line's, for Token
  bool inBlock_ = false;
};

// Left-to-right evaluation of numbers joined by + - * / (no precedence); null sets vkParseError.
int32_t EvalInt(const char* text);
float EvalFloat(const char* text);
// "RGBA(r,g,b,a)", "RGB(r,g,b)" or an integer; packed by the render device when there is one,
// otherwise as the bytes r, g, b, a of a little-endian integer.
uint32_t ParseColor(const char* text);
