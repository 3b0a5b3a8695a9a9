// Texts that reach a scene, from a scene file or from the property grid: what is taken, what is
// refused and said so, and that whatever was taken saves into a file that reads back the same.
// Also the two frame faults such texts exposed: bounds of no extent and the helpers' blending.
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include "app_fixture.h"

using namespace apptest;

using testenv::ReadAll;
using testenv::WriteAll;

namespace {

class SceneTextTest : public SceneTest {
 protected:
  std::string dir;
  void SetUp() override {
    SceneTest::SetUp();
    dir = testenv::Dir() + "/";
  }
  gLightPoint* Light(int i) { return static_cast<gLightPoint*>(mgr->lights.items[i]); }
  // Saves the scene, loads the file and saves again: the two files must be the same bytes.
  std::string SaveLoadSave(const std::string& name) {
    const std::string path = dir + name;
    mgr->SaveScene(path.c_str());
    const std::string first = ReadAll(path);
    EXPECT_TRUE(mgr->LoadScene(path.c_str()));
    mgr->SaveScene(path.c_str());
    EXPECT_EQ(ReadAll(path), first) << "a saved scene reads back as it was";
    return first;
  }
};

// Scene files by hand: the light block's values, comments and a byte-order mark. A refused line
// keeps the light's value (the new light's defaults here: at the edit camera's look-at point,
// the origin; white; radius 100) and is reported with the file name and its line number.
TEST_F(SceneTextTest, SceneFileTextsLoadOrAreRefusedLineByLine) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> names;  // the lights read, in order
    VKVEC3 pos;                      // of the last light
    VKVEC4 color;
    float radius;
    int errorLine;  // 0: nothing refused
  };
  const VKVEC3 origin = {0, 0, 0};
  const VKVEC4 white = {1, 1, 1, 1};
  const std::string bom = "\xEF\xBB\xBF";
  const Case cases[] = {
      {"plain values", "PointLight L\r\n{\r\n\tPos 1 -2 3.5\r\n\tColor 0.5 0.25 0 0.3\r\n\tRadius 7\r\n}\r\n",
       {"L"}, {1, -2, 3.5f}, {0.5f, 0.25f, 0, 0.3f}, 7, 0},
      {"expressions", "PointLight L\n{\nPos 2*3-1 1+1 -4/2\nRadius 1/0\n}\n", {"L"}, {5, 2, -2}, white, 1, 0},
      {"missing numbers are 0", "PointLight L\n{\nPos 4\nColor 1 1\n}\n", {"L"}, {4, 0, 0}, {1, 1, 0, 0}, 100, 0},
      {"radius 0", "PointLight L\n{\nRadius 0\n}\n", {"L"}, origin, white, 100, 3},
      {"negative radius", "PointLight L\n{\nRadius -5\n}\n", {"L"}, origin, white, 100, 3},
      {"radius by expression below 0", "PointLight L\n{\nRadius 2-5\n}\n", {"L"}, origin, white, 100, 3},
      {"radius without a number", "PointLight L\n{\nRadius\n}\n", {"L"}, origin, white, 100, 3},
      {"nan position", "PointLight L\n{\nPos nan 1 1\nRadius 3\n}\n", {"L"}, origin, white, 3, 3},
      {"infinite colour", "PointLight L\n{\nColor 1 inf 0 1\n}\n", {"L"}, origin, white, 100, 3},
      {"beyond a float", "PointLight L\n{\nPos 1e39 0 0\n}\n", {"L"}, origin, white, 100, 3},
      {"overflow by expression", "PointLight L\n{\nRadius 1e30*1e30\n}\n", {"L"}, origin, white, 100, 3},
      {"one-line block comment", "/* note */\nPointLight After\n{\nRadius 2\n}\n", {"After"}, origin, white, 2, 0},
      {"comment packed into one token", "/*note*/\nPointLight After\n{\n}\n", {"After"}, origin, white, 100, 0},
      {"block over lines", "/* open\nPointLight Hidden\n*/\nPointLight Shown\n{\n}\n", {"Shown"}, origin, white,
       100, 0},
      {"comment inside a block", "PointLight L\n{\n/* Radius 1 */\n// Radius 2\nRadius 3\n}\n", {"L"}, origin,
       white, 3, 0},
      {"byte-order mark", bom + "PointLight First\r\n{\r\n}\r\nPointLight Second\r\n{\r\n}\r\n",
       {"First", "Second"}, origin, white, 100, 0},
      {"byte-order mark before a comment", bom + "// note\nPointLight L\n{\n}\n", {"L"}, origin, white, 100, 0},
  };
  const std::string path = dir + "case.ibl";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(path, c.text);
    Lines().clear();
    ASSERT_TRUE(mgr->LoadScene(path.c_str()));
    ASSERT_EQ(mgr->lights.count, (int)c.names.size());
    for (size_t i = 0; i < c.names.size(); ++i) EXPECT_STREQ(Light((int)i)->name.c_str(), c.names[i].c_str());
    gLightPoint* l = Light(mgr->lights.count - 1);
    EXPECT_FLOAT_EQ(l->position.x, c.pos.x);
    EXPECT_FLOAT_EQ(l->position.y, c.pos.y);
    EXPECT_FLOAT_EQ(l->position.z, c.pos.z);
    EXPECT_FLOAT_EQ(l->color.x, c.color.x);
    EXPECT_FLOAT_EQ(l->color.y, c.color.y);
    EXPECT_FLOAT_EQ(l->color.z, c.color.z);
    EXPECT_FLOAT_EQ(l->color.w, c.color.w);
    EXPECT_FLOAT_EQ(l->radius, c.radius);
    if (c.errorLine) {
      EXPECT_TRUE(Logged(path + " Line " + std::to_string(c.errorLine) + " Error!", VKLOG_ERROR));
    } else {
      EXPECT_FALSE(LoggedPrefix(path + " Line", VKLOG_ERROR));
    }
    SaveLoadSave("case_saved.ibl");
  }
}

// Property texts from the grid. A refused text leaves the light, its changed mark and the move
// overlay alone and says which light, row and text it was.
TEST_F(SceneTextTest, PropertyTextsApplyOrAreRefused) {
  struct Case {
    int row;
    const char* text;
    bool taken;
    float want[4];  // Pos: x y z; Color: r g b a; Radius: r
  };
  const Case cases[] = {
      {2, "1 2", true, {1, 2, 3}},  // the third number keeps its value
      {2, "nan 1 1", false, {}},
      {2, "1 inf", false, {}},
      {2, "-inf 0 0", false, {}},
      {2, "1e39 0 0", false, {}},  // a double, but no float
      {2, "abc 5 6", true, {0, 5, 6}},  // text that is no number reads as 0
      {3, "0.5 nan", false, {}},
      {3, "0.5 0.5 2 -1", true, {0.5f, 0.5f, 2, -1}},  // any finite colour is the user's to give
      {4, "0", false, {}},
      {4, "-3", false, {}},
      {4, "inf", false, {}},
      {4, "nan", false, {}},
      {4, "abc", false, {}},  // reads as 0
      {4, "2.5", true, {2.5f}},
      {4, "0.0001", true, {0.0001f}},
      {4, "0.00004", false, {}},  // written with four decimals it would read back as 0
      {4, "1e-30", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.row) + " \"" + c.text + "\"");
    gLightPoint* l = AddPointLight({1, 2, 3}, {0.1f, 0.2f, 0.3f, 0.4f}, 9.0f);
    l->flags = 0;
    mgr->flags |= SCENE_SHOW_GIZMO;
    Lines().clear();
    l->SetPropertyText(c.row, c.text);
    const float before[3][4] = {{1, 2, 3}, {0.1f, 0.2f, 0.3f, 0.4f}, {9.0f}};
    const float* got = c.row == 2 ? &l->position.x : c.row == 3 ? &l->color.x : &l->radius;
    const float* want = c.taken ? c.want : before[c.row - 2];
    for (int i = 0; i < (c.row == 2 ? 3 : c.row == 3 ? 4 : 1); ++i) EXPECT_FLOAT_EQ(got[i], want[i]) << i;
    EXPECT_EQ((l->flags & LIGHT_CHANGED) != 0, c.taken);
    const char* rowName = c.row == 2 ? "Pos" : c.row == 3 ? "Color" : "Radius";
    EXPECT_EQ(Logged(l->name.c_str() + std::string(" ") + rowName + ":" + c.text + " Error!", VKLOG_ERROR), !c.taken);
    if (!c.taken) {
      EXPECT_TRUE(mgr->flags & SCENE_SHOW_GIZMO) << "the overlay stays where it was";
    }
  }
  // Every light made above loads back with what it was given.
  for (int i = 0; i < mgr->lights.count; ++i) ASSERT_TRUE(std::isfinite(Light(i)->radius));
  SaveLoadSave("props.ibl");
  EXPECT_EQ(mgr->lights.count, (int)(sizeof cases / sizeof cases[0]));
}

// A name typed into the grid may hold line breaks and other control characters; each becomes a
// blank, so the name stays one line of the file and the file reads back with the same lights.
TEST_F(SceneTextTest, NamesFromTheGridStayOneLine) {
  const struct {
    const char* text;
    const char* name;
  } cases[] = {
      {"A\r\nPointLight Evil", "A  PointLight Evil"},
      {"Key\n{\n\tRadius 1\n}", "Key {  Radius 1 }"},
      {"tab\there", "tab here"},
      {"bell\a del\x7F", "bell  del "},
      {"  Light  0  ", "  Light  0  "},  // blanks are part of a name
      {"暖光 1", "暖光 1"},             // and so is any text beyond ASCII
      {"", ""},
  };
  for (const auto& c : cases) {
    mgr->ClearScene();
    gLightPoint* l = AddPointLight({1, 2, 3}, {1, 1, 1, 1}, 5.0f);
    l->SetPropertyText(1, c.text);
    EXPECT_STREQ(l->name.c_str(), c.name);
    int kind = -1;
    EXPECT_STREQ(l->GetPropertyText(1, &kind).c_str(), c.name);
    SaveLoadSave("names.ibl");
    ASSERT_EQ(mgr->lights.count, 1) << c.text;
    EXPECT_STREQ(Light(0)->name.c_str(), c.name);
    EXPECT_FLOAT_EQ(Light(0)->radius, 5.0f);
  }
}

// A model whose vertices all lie on one point has bounds of no extent: the position target's scale
// must stay finite, or every stored position is 0 × ∞.
TEST_F(SceneTextTest, BoundsOfNoExtentKeepAFiniteScale) {
  vkModel* point = AddModel({Quad(2, 3, 4, 0.0f, 0)}, "point.vmd");
  ASSERT_NE(point, nullptr);
  ASSERT_FLOAT_EQ(mgr->boundsMin.x, mgr->boundsMax.x);
  EXPECT_TRUE(std::isfinite(mgr->sceneDiagonal));
  EXPECT_TRUE(std::isfinite(mgr->invSceneDiagonal));
  EXPECT_GT(mgr->sceneDiagonal, 0.0f);
  EXPECT_NEAR(mgr->sceneDiagonal * mgr->invSceneDiagonal, 1.0f, 1e-6f);

  // A second model with extent gives the ordinary diagonal again.
  AddModel({Quad(0, 0, 0, 1.0f, 0)}, "quad.vmd");
  VKVEC3 d = mgr->boundsMax - mgr->boundsMin;
  EXPECT_NEAR(mgr->sceneDiagonal, vk::Length(d), 1e-5f);
  EXPECT_NEAR(mgr->invSceneDiagonal, 1.0f / vk::Length(d), 1e-6f);
}

// The marker of a translucent light looks the same on a frame that ran its light pass and on a
// still frame after it: the helpers set their own drawing state.
TEST_F(SceneTextTest, HelpersLookTheSameWithAndWithoutALightPass) {
  int tex = SolidTexture(0xFF808080u);
  AddModel({Quad(0, 0, 0, 10, tex)});
  LookDown(12.0f);
  gLightPoint* l = AddPointLight({-2.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 1.0f, 0.3f}, 6.0f);
  mgr->selectedLight = l;  // with its range sphere
  std::vector<uint32_t> plain = Frame();  // helpers off: the picture alone
  mgr->flags |= SCENE_SHOW_HELPERS;
  l->SetPropertyText(3, "1 0 1 0.3");  // marks it changed: this frame runs its pass
  dev->ResetCounts();
  std::vector<uint32_t> withPass = Frame();
  ASSERT_EQ(dev->Rects(l->target), 1) << "the light pass ran";
  dev->ResetCounts();
  std::vector<uint32_t> still = Frame();
  ASSERT_EQ(dev->Rects(l->target), 0) << "no light pass";

  // The helper pixels: where the helpers changed the picture, outside the icon.
  const float* r = l->iconRect;
  int helperPixels = 0, differing = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      if (x >= r[0] - 1 && x <= r[2] + 1 && y >= r[1] - 1 && y <= r[3] + 1) continue;
      if (At(withPass, x, y) == At(plain, x, y) && At(still, x, y) == At(plain, x, y)) continue;
      ++helperPixels;
      if (At(withPass, x, y) != At(still, x, y)) ++differing;
    }
  EXPECT_GT(helperPixels, 10);
  EXPECT_EQ(differing, 0) << "of " << helperPixels << " helper pixels";
  // Opaque: the marker's own colour, not a blend with the grey picture.
  int magenta = 0;
  for (uint32_t p : still)
    if ((p & 0xFFFFFFu) == 0xFF00FFu) ++magenta;
  EXPECT_GT(magenta, 10);
  dev->ReleaseTexture(tex);
}

}  // namespace
