// The headless renderer as a program: a scene file with a model beside it becomes a PNG of the
// lit model; bad arguments and unreadable scenes end with a message and a failure status.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "image/vkImage.h"
#include "test_env.h"
#include "vmd_file.h"

namespace {

struct RunResult {
  int status;
  std::string err;
};

RunResult Render(const std::string& args) {
  std::string errFile = testenv::Dir() + "/render.err";
  std::string cmd = std::string(BRIVANE_BIN_DIR) + "/brivane-render " + args + " 2>" + errFile;
  int rc = std::system(cmd.c_str());
  std::ifstream f(errFile);
  std::stringstream s;
  s << f.rdbuf();
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, s.str()};
}

class RenderTest : public ::testing::Test {
 protected:
  std::string dir = testenv::Dir() + "/render/";
  void SetUp() override {
    std::system(("mkdir -p " + dir).c_str());
    apptest::WriteVmd(dir + "plane.vmd", {{0.0f, 0.0f, 0.0f, 10.0f}});
    std::ofstream f(dir + "top.ibl", std::ios::binary);
    f << "Model plane.vmd\r\n"
         "Camera Top\r\n{\r\n\tEye 0 12 0\r\n\tViewTo 0 0 0\r\n\tViewUp 0 0 -1\r\n"
         "\tViewNear 0.1\r\n\tViewFar 100\r\n}\r\n"
         "Camera Low\r\n{\r\n\tEye 0 1 30\r\n\tViewTo 0 1 0\r\n\tViewUp 0 1 0\r\n"
         "\tViewNear 0.1\r\n\tViewFar 100\r\n}\r\n"
         "PointLight Lamp\r\n{\r\n\tPos 0 3 0\r\n\tColor 1 1 1 1\r\n\tRadius 6\r\n}\r\n";
  }
  bool Decode(const std::string& path, vkImage& img) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return !bytes.empty() && img.Load(bytes.data(), path.c_str(), (int)bytes.size());
  }
  // Red, green, blue of a pixel of a decoded image (stored blue first).
  static void Rgb(const vkImage& img, int x, int y, int* c) {
    const unsigned char* p = img.data + ((size_t)y * img.width + x) * img.bpp;
    c[0] = p[2];
    c[1] = p[1];
    c[2] = p[0];
  }
};

TEST_F(RenderTest, ASceneBecomesAPictureOfTheLitModel) {
  std::string out = dir + "top.png";
  RunResult r = Render(dir + "top.ibl -o " + out + " --size 80x60");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Load Model:"), std::string::npos) << "the log goes to stderr";
  vkImage img;
  ASSERT_TRUE(Decode(out, img));
  EXPECT_EQ(img.width, 80);
  EXPECT_EQ(img.height, 60);
  int c[3];
  // Under the light: white surface × 0.6 × N·L 1 × (1 − 3² / 6²).
  Rgb(img, 40, 30, c);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(c[i], 255 * 0.6 * 0.75, 6) << i;
  // The corners lie beyond the light's radius.
  Rgb(img, 1, 1, c);
  EXPECT_EQ(c[0] + c[1] + c[2], 0);

  // Another camera of the file (named in any case) looks along the plane from the side: the
  // upper half of the picture is empty and the middle is no longer lit.
  std::string low = dir + "low.png";
  r = Render(dir + "top.ibl -o " + low + " --size 80x60 --camera low");
  ASSERT_EQ(r.status, 0) << r.err;
  vkImage side;
  ASSERT_TRUE(Decode(low, side));
  for (int y = 0; y < 25; y += 4) {
    Rgb(side, 40, y, c);
    EXPECT_EQ(c[0] + c[1] + c[2], 0) << "row " << y;
  }

  // With helpers the light's icon is drawn over the picture.
  std::string helpers = dir + "helpers.png";
  r = Render(dir + "top.ibl -o " + helpers + " --size 80x60 --helpers");
  ASSERT_EQ(r.status, 0) << r.err;
  vkImage h;
  ASSERT_TRUE(Decode(helpers, h));
  int differing = 0;
  for (int i = 0; i < img.size; ++i) differing += img.data[i] != h.data[i];
  EXPECT_GT(differing, 20);
}

TEST_F(RenderTest, BadInputEndsWithAMessage) {
  struct Case {
    std::string args;
    const char* message;
  };
  const Case cases[] = {
      {dir + "missing.ibl -o " + dir + "x.png", "cannot read scene file"},
      {dir + " -o " + dir + "x.png", "cannot read scene file"},  // a folder
      {dir + "top.ibl -o " + dir + "x.png --camera Nowhere", "no camera \"Nowhere\""},
      {dir + "top.ibl -o " + dir + "x.png --size 0x10", "bad size"},
      {dir + "top.ibl", "usage:"},
  };
  for (const Case& c : cases) {
    RunResult r = Render(c.args);
    EXPECT_NE(r.status, 0) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
  }
  std::ifstream none(dir + "x.png");
  EXPECT_FALSE(none.good()) << "no picture is written";
}

}  // namespace
