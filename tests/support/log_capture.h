// The log as a test sees it: a sink that records every line (colour and text) and the queries the
// tests ask of it. Capture is the sink a test installs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/vkLog.h"

namespace testlog {

struct LogLine {
  uint32_t color;
  std::string text;
};

inline std::vector<LogLine>& Lines() {
  static std::vector<LogLine> lines;
  return lines;
}

inline void Capture(const VKLOGRECORD* r) { Lines().push_back({r->color, r->text}); }

inline bool Logged(const std::string& text, uint32_t color) {
  for (const LogLine& l : Lines())
    if (l.text == text && l.color == color) return true;
  return false;
}

inline bool LoggedPrefix(const std::string& prefix, uint32_t color) {
  for (const LogLine& l : Lines())
    if (l.text.compare(0, prefix.size(), prefix) == 0 && l.color == color) return true;
  return false;
}

inline int CountLogged(const std::string& text) {
  int n = 0;
  for (const LogLine& l : Lines())
    if (l.text == text) ++n;
  return n;
}

}  // namespace testlog
