// The line tokenizer every text format of the engine is read with, and the value parsers.
//
// A loader takes the first token of each meaningful line with NextLine and the further tokens
// of the same line with Token(" \t"); Token("") yields the rest of the line (how names with
// blanks are read). The tokenizer state lives in the reader, so two readers never disturb each
// other. The text is changed in place (line breaks and token ends become zeros).
#pragma once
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
  char* Token(const char* delimiters = " \t");
  char* ReadUntil(const char* delimiter);
  // Logs "%s Line %d Error!" in red when a parser raised vkParseError, and clears it.
  bool CheckError();

 private:
  void Attach(vkFile* f);
  char* tokenNext_ = nullptr;
  bool inBlock_ = false;
};

// Left-to-right evaluation of numbers joined by + - * / (no precedence); null sets vkParseError.
int32_t EvalInt(const char* text);
float EvalFloat(const char* text);
// "RGBA(r,g,b,a)", "RGB(r,g,b)" or an integer; packed by the render device when there is one,
// otherwise as the bytes r, g, b, a of a little-endian integer.
uint32_t ParseColor(const char* text);
