// The headless renderer as a program, on what can go wrong: each kind of failure has its exit
// status and its message, a model or texture that does not load still gives the picture with one
// warning line each, the chosen camera is the view with or without models, and the picture does
// not depend on the folder the program was started in.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "test_env.h"
#include "vmd_file.h"

namespace fs = std::filesystem;

using testenv::ReadAll;
using testenv::WriteAll;

namespace {

// Runs the built renderer through the shell, once for each command line under test, and judges it
// from outside by exit status, captured stderr and picture file. Render() packs the first two into
// a RunResult, and Count() tells how many warning lines its text holds. The fixture empties its
// folder before each test, and the scenes and pictures are written there, so scene files can name
// models by relative path when the renderer starts in that folder.
struct RunResult {
  // The exit code, or -1 when the shell did not end normally or could not be started; no case
  // expects -1.
  int status;
  std::string err;
};

// Runs the renderer with args from the folder from.
RunResult Render(const std::string& from, const std::string& args) {
  std::string errFile = testenv::Dir() + "/render_exit.err";
  // If cd fails, && keeps the renderer from running in the wrong folder, and the shell's own
  // failure status comes back. args stays unquoted so that the shell splits it into options, so
  // paths inside it must hold no blanks.
  std::string cmd = "cd '" + from + "' && " + std::string(BRIVANE_BIN_DIR) + "/brivane-render " + args + " 2>" + errFile;
  int rc = std::system(cmd.c_str());
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ReadAll(errFile)};
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class RenderExitTest : public ::testing::Test {
 protected:
  std::string dir = testenv::Dir() + "/render_exit";
  std::string samples = std::string(BRIVANE_SOURCE_DIR) + "/samples";
  void SetUp() override {
    // A picture left by an earlier test or run would otherwise pass for a new one.
    fs::remove_all(dir);
    fs::create_directories(dir + "/models");
  }
  void Write(const std::string& rel, const std::string& text) {
    // Binary mode keeps the line ends and control bytes as given. The parent folder must already
    // exist, since ofstream creates none.
    std::ofstream f(dir + "/" + rel, std::ios::binary);
    f << text;
  }
};

// Near must stay first: one test relies on it being the view when no camera is named.
const char kCameras[] =
    "Camera Near\r\n{\r\n\tEye 0 4 4\r\n\tViewTo 0 0 0\r\n\tViewUp 0 1 0\r\n\tViewNear 0.1\r\n\tViewFar 100\r\n}\r\n"
    "Camera Side\r\n{\r\n\tEye 30 1 0\r\n\tViewTo 0 0 0\r\n\tViewUp 0 1 0\r\n\tViewNear 0.1\r\n\tViewFar 100\r\n}\r\n";

TEST_F(RenderExitTest, EachKindOfFailureHasItsStatus) {
  apptest::WriteVmd(dir + "/models/plane.vmd", {{0.0f, 0.0f, 0.0f, 5.0f}});
  fs::copy_file(samples + "/models/duck.v", dir + "/models/duck.v");  // without its texture
  Write("ok.ibl", "Model models/plane.vmd\r\n" + std::string(kCameras));
  // The length is given because the text holds a NUL; without it the string would end after 9 of
  // its 12 bytes.
  Write("garbage.ibl", std::string("\x01\x02garbage\0\xff\xfe", 12));
  Write("text.ibl", "this is\nno scene\n");
  Write("empty.ibl", "");
  fs::copy_file(samples + "/models/duckCM.tga", dir + "/image.ibl");
  Write("badmodel.ibl", "Model models/plane.vmd\r\nModel models/nothere.vmd\r\nModel nothing.v\r\n" + std::string(kCameras));
  Write("notexture.ibl", "Model models/duck.v\r\n" + std::string(kCameras));

  struct Case {
    const char* what;
    std::string args;
    int status;
    bool picture;
    // An empty message checks nothing, because find("") succeeds at position 0.
    const char* message;  // on stderr
    int warnings;         // lines "brivane-render: warning:"
  };
  const std::string out = " -o " + dir + "/out.png --size 48x36";
  // The bad-arguments case passes --size twice, 3 and then 48x36, so a later good value must not
  // hide the bad one.
  const Case cases[] = {
      {"everything loads", "ok.ibl" + out, 0, true, "", 0},
      {"garbage", "garbage.ibl" + out, 1, false, "cannot read scene file", 0},
      {"text that is no scene", "text.ibl" + out, 1, false, "cannot read scene file", 0},
      {"an empty file", "empty.ibl" + out, 1, false, "cannot read scene file", 0},
      {"an image given as the scene", "image.ibl" + out, 1, false, "cannot read scene file", 0},
      {"a missing scene", "none.ibl" + out, 1, false, "cannot read scene file", 0},
      {"bad arguments", "ok.ibl --size 3" + out, 2, false, "bad size", 0},
      {"an unknown camera", "ok.ibl --camera Nowhere" + out, 3, false, "no camera \"Nowhere\"", 0},
      {"an output that cannot be written", "ok.ibl -o " + dir + "/no/such/folder.png", 4, false, "cannot write", 0},
      {"two models that do not load", "badmodel.ibl" + out, 5, true, "warning: model \"models/nothere.vmd\"", 2},
      {"a missing texture", "notexture.ibl" + out, 6, true, "warning: texture \"duckCM.tga\" of model \"duck.v\"", 1},
  };
  for (const Case& c : cases) {
    // Each case has to make its own picture, or the one before it would satisfy the exists check.
    fs::remove(dir + "/out.png");
    RunResult r = Render(dir, c.args);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
    EXPECT_EQ(fs::exists(dir + "/out.png"), c.picture) << c.what;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_EQ(Count(r.err, "brivane-render: warning:"), c.warnings) << c.what << "\n" << r.err;
  }
}

// A scene of cameras only: the picture is the grid seen through the chosen camera.
TEST_F(RenderExitTest, TheCameraIsTheViewAlsoWithoutModels) {
  Write("cams.ibl", kCameras);
  const std::string first = dir + "/first.png", near = dir + "/near.png", side = dir + "/side.png";
  ASSERT_EQ(Render(dir, "cams.ibl -o " + first + " --size 48x36").status, 0);
  // The scene spells the names Near and Side, so these two calls also need camera names to match
  // regardless of case.
  ASSERT_EQ(Render(dir, "cams.ibl -o " + near + " --size 48x36 --camera near").status, 0);
  ASSERT_EQ(Render(dir, "cams.ibl -o " + side + " --size 48x36 --camera SIDE").status, 0);
  EXPECT_EQ(ReadAll(first), ReadAll(near)) << "without --camera the scene's first camera";
  // Without this check, a renderer that ignored --camera would pass the comparison above.
  EXPECT_NE(ReadAll(near), ReadAll(side)) << "another camera, another view";
}

TEST_F(RenderExitTest, TheDemoLooksTheSameFromAnyFolder) {
  fs::create_directories(dir + "/elsewhere");
  const std::string atRoot = dir + "/root.png", away = dir + "/away.png";
  RunResult r = Render(BRIVANE_SOURCE_DIR, "samples/demo.ibl -o " + atRoot + " --size 64x48");
  ASSERT_EQ(r.status, 0) << r.err;
  r = Render(dir + "/elsewhere", samples + "/demo.ibl -o " + away + " --size 64x48");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("File not Found"), std::string::npos) << r.err;
  std::string a = ReadAll(atRoot), b = ReadAll(away);
  // Two empty strings would compare equal below.
  ASSERT_FALSE(a.empty());
  // Compared inside EXPECT_TRUE so that a failure does not print the bytes of both pictures.
  EXPECT_TRUE(a == b) << "the picture from another folder differs from the one at the root";
}

}  // namespace
