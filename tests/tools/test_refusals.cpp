// The command-line tools turn down inputs they cannot use with a message naming the input and
// the failure status 1; nothing they call may end them with an uncaught exception (an abort).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Result {
  bool exited = false;  // false: killed by a signal (an abort, say)
  int status = -1;
  std::string output;  // stdout and stderr together
};

Result RunCommand(const std::string& command) {
  Result r;
  FILE* p = popen((command + " 2>&1 </dev/null").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  int status = pclose(p);
  r.exited = WIFEXITED(status);
  r.status = r.exited ? WEXITSTATUS(status) : -1;
  return r;
}

std::string Tool(const char* name) { return std::string(BRIVANE_BIN_DIR) + "/" + name; }
std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

class Refusals : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    char tmpl[] = "/tmp/vkrefuseXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    fs::create_directories(dir / "folder");
  }
  void TearDown() override { fs::remove_all(dir); }
};

TEST_F(Refusals, ADirectoryWhereAFileBelongsIsAClearFailure) {
  fs::path folder = dir / "folder";
  struct Case {
    const char* what;
    std::string command;
    const char* message;
  } cases[] = {
      {"vkimage input", Tool("vkimage") + " " + Quote(folder), "is a directory"},
      {"vkimage output", "", "cannot write"},
      {"vkimport input", Tool("vkimport") + " " + Quote(folder) + " " + Quote(dir / "out.v"), "cannot open"},
      {"vkdebugwin log file", Tool("vkdebugwin") + " --once --file " + Quote(folder), "cannot open"},
      {"vkpack input", Tool("vkpack") + " create " + Quote(dir / "p.pack") + " " + Quote(folder), "is a directory"},
  };
  // A picture that decodes, written to a directory's name.
  fs::path tga = dir / "pixel.tga";
  {
    const unsigned char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0};
    const unsigned char pixel[3] = {10, 20, 30};
    FILE* f = fopen(tga.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(header, 1, sizeof header, f);
    fwrite(pixel, 1, sizeof pixel, f);
    fclose(f);
  }
  cases[1].command = Tool("vkimage") + " " + Quote(tga) + " -o " + Quote(folder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result r = RunCommand(c.command);
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(folder.string()), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
  }
  // Nothing was left behind beside the inputs.
  EXPECT_FALSE(fs::exists(dir / "p.pack.tmp"));
  EXPECT_FALSE(fs::exists(dir / "p.pack"));
  EXPECT_FALSE(fs::exists(dir / "out.v"));
}

}  // namespace
