#include "test_env.h"

#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testenv {

namespace {

std::string MakeDir() {
  setenv("BRIVANE_OFFSCREEN", "1", 1);
  char tmpl[] = "/tmp/brivane-test-XXXXXX";
  const char* d = mkdtemp(tmpl);
  if (!d) abort();
  std::string dir = d;
  setenv("BRIVANE_RUNTIME_DIR", (dir + "/run").c_str(), 1);
  // Per-user caches (the translated shaders) stay out of the real home.
  setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
  // The GL driver's own shader cache would start cold in that fresh directory every time: it only
  // adds a writer thread (which the leak checker's thread walk trips over), so it stays off.
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
  return dir;
}

// Removed when the test program itself (not a forked child) ends.
struct Owner {
  pid_t pid = getpid();
  std::string dir = MakeDir();
  ~Owner() {
    std::error_code ec;
    if (getpid() == pid) std::filesystem::remove_all(dir, ec);
  }
};

Owner& TheOwner() {
  static Owner owner;
  return owner;
}

// Set up before main, so no test can publish a window or log before the directory is private.
const bool kReady = !TheOwner().dir.empty();

}  // namespace

const std::string& Dir() { return TheOwner().dir; }

int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void WriteAll(const std::string& path, const std::string& text) {
  std::error_code ec;
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  std::ofstream f(path, std::ios::binary);
  f << text;
}

}  // namespace testenv
