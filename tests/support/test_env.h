// What every test program shares: before any test runs it works offscreen and in a private
// directory of window endpoints (so parallel test programs never find each other's windows or
// debug viewers); the directory is removed when the program ends.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testenv {

// The program's private temporary directory; the endpoints live in its "run" sub-directory.
const std::string& Dir();
// Milliseconds of a monotonic clock.
int64_t NowMs();
// Names in a directory without "." and "..", sorted.
std::vector<std::string> ListDir(const std::string& dir);
// A whole file's bytes (empty when it cannot be read).
std::string ReadAll(const std::string& path);
// Writes the bytes as the whole file, creating its folder first.
void WriteAll(const std::string& path, const std::string& text);

}  // namespace testenv
