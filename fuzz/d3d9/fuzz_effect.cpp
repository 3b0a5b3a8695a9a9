// The effect file reader on arbitrary text. What it accepts must hold together: the HLSL text it
// hands the compiler keeps the source's length and line breaks (so that compiler messages keep
// their lines), and a failure always comes with one message naming a line.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "effect_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  const char* src = (const char*)data;
  d3d::fx::Parsed parsed;
  std::string error;
  if (!d3d::fx::ParseEffect(src, size, &parsed, &error)) {
    if (error.compare(0, 7, "memory(") != 0 || error.find("error X") == std::string::npos) __builtin_trap();
    return 0;
  }
  if (!error.empty() || parsed.hlsl.size() != size) __builtin_trap();
  for (size_t i = 0; i < size; ++i)
    if ((src[i] == '\n') != (parsed.hlsl[i] == '\n')) __builtin_trap();
  for (const auto& t : parsed.techniques)
    for (const auto& p : t.passes)
      for (const auto& s : p.states)
        if (s.name.empty() || s.value.kind == d3d::fx::Value::kNone) __builtin_trap();
  for (const auto& f : parsed.functions)
    for (const auto& text : f.params) {
      bool uniform = false;
      d3d::fx::ParamName(text, &uniform);
    }
  return 0;
}
