// vkmodel render, the material preview, on the sample floor: the floor shows with its stripes,
// its effect pass (the glow) shows on top of the first pass although the scene's own picture
// leaves it out, the material clock moves both, and the exit statuses say what went missing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "image/vkImage.h"
#include "test_env.h"

namespace {

namespace fs = std::filesystem;

const std::string kModels = std::string(BRIVANE_SOURCE_DIR) + "/samples/models/";
constexpr int kW = 160, kH = 120;
// The preview's background colour.
constexpr int kBackground[3] = {0x28, 0x30, 0x3C};

struct Outcome {
  int status = -1;
  std::string err;
};

Outcome Execute(const std::string& program, const std::string& args) {
  const std::string errFile = testenv::Dir() + "/stderr.txt";
  const std::string cmd = std::string(BRIVANE_BIN_DIR) + "/" + program + " " + args + " 2>'" + errFile + "'";
  const int rc = std::system(cmd.c_str());
  Outcome r;
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.err = testenv::ReadAll(errFile);
  return r;
}

// A decoded picture as red, green, blue per pixel, rows from the top.
struct Picture {
  int width = 0, height = 0;
  std::vector<int> rgb;
  const int* At(int x, int y) const { return &rgb[((size_t)y * width + x) * 3]; }
  bool Background(int i) const {
    return rgb[i * 3] == kBackground[0] && rgb[i * 3 + 1] == kBackground[1] && rgb[i * 3 + 2] == kBackground[2];
  }
  int Count() const { return width * height; }
};

Picture Decode(const std::string& path) {
  Picture p;
  const std::string bytes = testenv::ReadAll(path);
  vkImage img;
  if (bytes.empty() || !img.Load(bytes.data(), path.c_str(), (int)bytes.size()) || img.bpp < 3) return p;
  p.width = img.width;
  p.height = img.height;
  p.rgb.resize((size_t)p.width * p.height * 3);
  for (int i = 0; i < p.width * p.height; ++i) {
    const unsigned char* s = img.data + (size_t)i * img.bpp;  // blue first
    p.rgb[i * 3] = s[2];
    p.rgb[i * 3 + 1] = s[1];
    p.rgb[i * 3 + 2] = s[0];
  }
  return p;
}

// The sample's material script without its effect pass: the block that names "FXFile" goes.
std::string WithoutEffectPass(const std::string& script) {
  std::vector<std::string> lines;
  std::istringstream in(script);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  auto trimmed = [](const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
  };
  size_t fx = 0;
  while (fx < lines.size() && lines[fx].find("FXFile") == std::string::npos) ++fx;
  if (fx == lines.size()) return script;
  size_t open = fx, close = fx;
  while (open > 0 && trimmed(lines[open]) != "{") --open;
  while (close + 1 < lines.size() && trimmed(lines[close]) != "}") ++close;
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i)
    if (i < open || i > close) out += lines[i] + "\n";
  return out;
}

class VkmodelRender : public ::testing::Test {
 protected:
  std::string dir;
  std::vector<std::string> pictures;  // kept under the build tree when the test fails

  void SetUp() override {
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = testenv::Dir() + "/" + t->name() + "/";
    fs::create_directories(dir);
  }
  void TearDown() override {
    if (!HasFailure()) return;
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::error_code ec;
    for (const std::string& p : pictures)
      fs::copy_file(p, "VkmodelRender_" + name + "_" + fs::path(p).filename().string(),
                    fs::copy_options::overwrite_existing, ec);
  }

  // A copy of the sample floor in a folder of its own; the script and the files left out can be
  // changed there.
  std::string CopyFloor(const std::string& folder, const std::vector<std::string>& leaveOut = {},
                        bool withEffectPass = true) {
    const std::string to = dir + folder + "/";
    fs::create_directories(to);
    for (const char* f : {"floor.vxp", "floor.v", "floor_stripes.tga", "floor_glow.fx"}) {
      bool skip = false;
      for (const std::string& l : leaveOut) skip |= l == f;
      if (!skip) fs::copy_file(kModels + f, to + f, fs::copy_options::overwrite_existing);
    }
    const std::string script = testenv::ReadAll(kModels + "floor.shader");
    testenv::WriteAll(to + "floor.shader", withEffectPass ? script : WithoutEffectPass(script));
    return to + "floor.vxp";
  }

  // Renders model at kW x kH and the given time into name; the status and what was written.
  Picture Render(const std::string& model, const std::string& time, const std::string& name, int* status,
                 std::string* err = nullptr) {
    const std::string out = dir + name;
    pictures.push_back(out);
    Outcome r = Execute("vkmodel", "render '" + model + "' --out '" + out + "' --size " + std::to_string(kW) + "x" +
                                   std::to_string(kH) + " --time " + time);
    *status = r.status;
    if (err) *err = r.err;
    return Decode(out);
  }
};

// The floor fills a good part of the frame around its centre, the sky above it is the
// background, and the stripes' red and blue bands both show along the middle row.
TEST_F(VkmodelRender, TheFloorShowsWithItsStripes) {
  int status = -1;
  std::string err;
  Picture p = Render(kModels + "floor.vxp", "0.5", "floor.png", &status, &err);
  ASSERT_EQ(status, 0) << err;
  ASSERT_EQ(p.width, kW);
  ASSERT_EQ(p.height, kH);
  int floor = 0;
  for (int i = 0; i < p.Count(); ++i) floor += !p.Background(i);
  EXPECT_GT(floor, p.Count() / 4);
  EXPECT_LT(floor, p.Count());
  EXPECT_TRUE(p.Background(kW / 2)) << "the top row is above the floor";
  EXPECT_FALSE(p.Background((kH / 2) * kW + kW / 2));
  int red = 0, blue = 0;
  for (int x = 0; x < kW; ++x) {
    const int* c = p.At(x, kH * 2 / 3);
    red += c[0] > c[2] + 40;
    blue += c[2] > c[0] + 20;
  }
  EXPECT_GT(red, 5);
  EXPECT_GT(blue, 5);
}

// The same floor drawn with and without its effect pass: the floor covers the same pixels, and
// with the effect pass every one of them is at least as bright in every channel and most are
// clearly brighter, at the pulse's height, its low point and in between.
TEST_F(VkmodelRender, TheEffectPassBrightensTheFloor) {
  const std::string glowing = CopyFloor("glow");
  const std::string plain = CopyFloor("plain", {}, false);
  ASSERT_EQ(testenv::ReadAll(dir + "plain/floor.shader").find("FXFile"), std::string::npos);
  for (const char* time : {"0", "0.5", "1.5"}) {
    int s1 = -1, s2 = -1;
    std::string err;
    Picture a = Render(glowing, time, std::string("glow_") + time + ".png", &s1, &err);
    Picture b = Render(plain, time, std::string("plain_") + time + ".png", &s2);
    ASSERT_EQ(s1, 0) << err;
    ASSERT_EQ(s2, 0);
    ASSERT_EQ(a.Count(), b.Count());
    int floor = 0, brighter = 0, darker = 0;
    for (int i = 0; i < a.Count(); ++i) {
      ASSERT_EQ(a.Background(i), b.Background(i)) << "pixel " << i << " at " << time;
      if (b.Background(i)) continue;
      ++floor;
      int gain = 0;
      for (int c = 0; c < 3; ++c) {
        darker += a.rgb[i * 3 + c] < b.rgb[i * 3 + c];
        gain += a.rgb[i * 3 + c] - b.rgb[i * 3 + c];
      }
      brighter += gain >= 15;
    }
    ASSERT_GT(floor, 0);
    EXPECT_EQ(darker, 0) << time;
    EXPECT_GT(brighter, floor * 9 / 10) << time;
  }
}

// The scene renderer draws a material's first pass only: its picture of the demo scene is the
// same, byte for byte, whether the floor's material has the effect pass or not.
TEST_F(VkmodelRender, TheScenesPictureLeavesTheEffectPassOut) {
  CopyFloor("glow");
  CopyFloor("plain", {}, false);
  const std::string scene = testenv::ReadAll(std::string(BRIVANE_SOURCE_DIR) + "/samples/material_demo.ibl");
  ASSERT_NE(scene.find("models/floor.vxp"), std::string::npos);
  fs::copy_file(kModels + "duck.v", dir + "duck.v");
  fs::copy_file(kModels + "duckCM.tga", dir + "duckCM.tga");
  std::string pngs[2];
  const char* folders[2] = {"glow", "plain"};
  for (int k = 0; k < 2; ++k) {
    std::string text = scene;
    text.replace(text.find("models/duck.v"), 13, "duck.v");
    text.replace(text.find("models/floor.vxp"), 16, std::string(folders[k]) + "/floor.vxp");
    testenv::WriteAll(dir + folders[k] + ".ibl", text);
    const std::string out = dir + folders[k] + "_scene.png";
    pictures.push_back(out);
    Outcome r = Execute("brivane-render", "'" + dir + folders[k] + ".ibl' -o '" + out + "' --size 96x72 --time 0.5");
    ASSERT_EQ(r.status, 0) << r.err;
    pngs[k] = testenv::ReadAll(out);
  }
  ASSERT_FALSE(pngs[0].empty());
  EXPECT_EQ(pngs[0], pngs[1]);
}

// The material clock moves the stripes and the glow's pulse: two moments differ, and the
// moment one period (4 s) later is the same picture.
TEST_F(VkmodelRender, TimeMovesTheMaterialAndRepeatsAfterAPeriod) {
  int s[3] = {-1, -1, -1};
  Picture a = Render(kModels + "floor.vxp", "0.5", "t0.5.png", &s[0]);
  Picture b = Render(kModels + "floor.vxp", "1.5", "t1.5.png", &s[1]);
  Picture c = Render(kModels + "floor.vxp", "4.5", "t4.5.png", &s[2]);
  for (int st : s) ASSERT_EQ(st, 0);
  ASSERT_FALSE(a.rgb.empty());
  EXPECT_NE(a.rgb, b.rgb);
  EXPECT_EQ(a.rgb, c.rgb);
}

// What cannot give a picture ends with 1, a message and no file; a texture or an effect that
// does not load still gives the picture, with the engine's line, one warning and a status each.
TEST_F(VkmodelRender, StatusesSayWhatWentWrong) {
  static const char kGarbage[] = "\x07\x13garbage that is no chunk file\xff\xfe";
  testenv::WriteAll(dir + "garbage.v", std::string(kGarbage, sizeof kGarbage - 1));
  testenv::WriteAll(dir + "garbage.vxp", "Model nothing_here.v\nShader none.shader\n");
  testenv::WriteAll(dir + "floor.obj", "v 0 0 0\n");
  const std::string floor = kModels + "floor.vxp";
  struct Case {
    std::string args, message;
  } const cases[] = {
      {"'" + dir + "garbage.v'", "cannot load"},
      {"'" + dir + "garbage.vxp'", "cannot load"},
      {"'" + dir + "missing.v'", "cannot load"},
      {"'" + dir + "floor.obj'", "is not a .v, .vmd or .vxp file"},
      {"'" + floor + "' --size 0x5", "bad size"},
      {"'" + floor + "' --size 64", "bad size"},
      {"'" + floor + "' --time soon", "bad time"},
  };
  const std::string out = dir + "none.png";
  for (const Case& c : cases) {
    Outcome r = Execute("vkmodel", "render " + c.args + " --out '" + out + "'");
    EXPECT_EQ(r.status, 1) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    EXPECT_FALSE(fs::exists(out)) << c.args;
  }
  EXPECT_EQ(Execute("vkmodel", "render '" + floor + "'").status, 1);  // no --out

  // Without the stripes: the engine's fallback draws the passes untextured, the floor still shows.
  int status = -1;
  std::string err;
  Picture p = Render(CopyFloor("notexture", {"floor_stripes.tga"}), "0", "notexture.png", &status, &err);
  EXPECT_EQ(status, 2) << err;
  EXPECT_NE(err.find("floor_stripes.tga 圖片檔載入失敗"), std::string::npos) << err;
  EXPECT_NE(err.find("warning: texture \"floor_stripes.tga\""), std::string::npos) << err;
  ASSERT_EQ(p.Count(), kW * kH);
  EXPECT_FALSE(p.Background((kH / 2) * kW + kW / 2));

  // Without the effect file: the effect pass draws with its own state.
  p = Render(CopyFloor("noeffect", {"floor_glow.fx"}), "0", "noeffect.png", &status, &err);
  EXPECT_EQ(status, 3) << err;
  EXPECT_NE(err.find("warning: effect \"floor_glow.fx\""), std::string::npos) << err;
  ASSERT_EQ(p.Count(), kW * kH);
  EXPECT_FALSE(p.Background((kH / 2) * kW + kW / 2));
}

}  // namespace
