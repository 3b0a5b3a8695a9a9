// The programs around material scripts: vkmtl reports a script's materials and its refused
// lines by number, and brivane-render's material clock (--time) moves the sample's scrolling
// floor: different pictures at two times, the same picture one period (4 s) later.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "test_env.h"

namespace {

// A status of -1 means that the command could not be started or did not exit normally.
struct Outcome {
  int status;
  std::string out;
};

// Runs the command through the shell and collects its standard output, dropping the error stream.
// Reading to the end before pclose keeps the child from blocking on a full pipe.
Outcome Execute(const std::string& command) {
  Outcome r{-1, {}};
  FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// The variable in front of the path is set by the shell for that one command.
std::string Bin(const char* name) { return std::string("BRIVANE_OFFSCREEN=1 ") + BRIVANE_BIN_DIR + "/" + name; }

// A missing file gives an empty string, so callers have to check for that.
std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(MaterialTools, VkmtlPrintsMaterialsAndRefusedLines) {
  std::string path = testenv::Dir() + "/bad.shader";
  {
    // The inner block closes the stream, so the text is on disk before vkmtl reads it.
    std::ofstream f(path);
    f << "Shader first\n{\n  Diffuse 1 1\n  {\n    Map a.tga\n    frobnicate\n  }\n}\nNoDraw\n"
         "Shader second\n{\n  {\n    tcMod Scroll 0.5 0\n  }\n}\n";
  }
  // Exit status 1 stands for refused lines, 0 for none, and 2 for a missing file or argument.
  Outcome bad = Execute(Bin("vkmtl") + " " + path);
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("line 3: Diffuse: missing or bad value"), std::string::npos) << bad.out;
  EXPECT_NE(bad.out.find("line 6: frobnicate: unknown keyword"), std::string::npos) << bad.out;
  EXPECT_NE(bad.out.find("line 9: NoDraw: outside its block"), std::string::npos) << bad.out;
  // The lines after the refused ones still load.
  EXPECT_NE(bad.out.find("material 1 \"second\""), std::string::npos) << bad.out;
  EXPECT_NE(bad.out.find("tcMod Scroll 0.5 0"), std::string::npos) << bad.out;

  Outcome good = Execute(Bin("vkmtl") + " " + BRIVANE_SOURCE_DIR + "/samples/models/floor.shader");
  EXPECT_EQ(good.status, 0) << good.out;
  EXPECT_NE(good.out.find("0 lines refused"), std::string::npos) << good.out;

  EXPECT_EQ(Execute(Bin("vkmtl") + " " + testenv::Dir() + "/none.shader").status, 2);
  EXPECT_EQ(Execute(Bin("vkmtl")).status, 2);
}

TEST(MaterialTools, RenderTimeMovesTheScrollingFloor) {
  std::string scene = std::string(BRIVANE_SOURCE_DIR) + "/samples/material_demo.ibl";
  auto render = [&](const char* time) {
    // The time is part of the name, so no render overwrites another.
    std::string out = testenv::Dir() + "/t" + time + ".png";
    Outcome r = Execute(Bin("brivane-render") + " " + scene + " -o " + out + " --size 96x72 --time " + time);
    EXPECT_EQ(r.status, 0) << time;
    return ReadAll(out);
  };
  std::string a = render("0.5"), b = render("1.5"), c = render("4.5");
  // Two missing pictures would compare equal and let the period check pass.
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  EXPECT_EQ(a, c);
  // A time that is not a number is refused with status 2.
  EXPECT_EQ(Execute(Bin("brivane-render") + " " + scene + " -o x.png --time soon").status, 2);
}

}  // namespace
