// The engine's string and the shared formatter.
#pragma once
#include "core/vkList.h"

// An empty string has a null text pointer and no storage; a non-empty one keeps its characters
// and terminating zero in buffer (count = length + 1), with text pointing at them.
class VKSTR {
 public:
  vk::List<char> buffer;
  char* text = nullptr;
  int length = 0;

  VKSTR() = default;
  VKSTR(const char* s) { Set(s); }
  VKSTR(const VKSTR& o) : VKSTR() { Set(o.text); }
  VKSTR& operator=(const VKSTR& o) {
    if (this != &o) Set(o.text);
    return *this;
  }
  VKSTR& operator=(const char* s) {
    Set(s);
    return *this;
  }
  virtual ~VKSTR() = default;

  void Set(const char* s);
  void Append(const char* s);
  // Reserves n bytes (the caller fills them and the terminator); text is null for n = 0.
  void SetLength(int n);
  // The text, or "" for an empty string (for printing).
  const char* c_str() const { return text ? text : ""; }
  bool operator==(const VKSTR& o) const;
};

// printf into one shared 4096-byte buffer (truncating); valid until the next call.
char* vkFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
