// The deferred lighting pipeline end to end on the Direct3D device: pixels of a textured plane
// under point lights against the lighting formula, and which passes each kind of change redraws.
#include <algorithm>

#include "app_fixture.h"

using namespace apptest;

namespace {

constexpr uint32_t kTexture = 0xFFC89664;  // (200, 150, 100)

struct Light {
  VKVEC3 pos;
  VKVEC4 color;
  float radius;
};

// colour × Σ light colour × diffuse 0.6 × max(0, N·L) × max(0, 1 − d²/r²), each light's share
// and the sum clamped to 1 as the 8-bit light targets do; N = +y.
uint32_t Expected(const VKVEC3& p, const std::vector<Light>& lights) {
  const float tex[3] = {200.0f / 255.0f, 150.0f / 255.0f, 100.0f / 255.0f};
  float sum[3] = {0, 0, 0};
  for (const Light& l : lights) {
    VKVEC3 d = l.pos - p;
    float dist2 = vk::LengthSq(d);
    float ndotl = std::max(0.0f, d.y / sqrtf(dist2));
    float att = std::min(1.0f, std::max(0.0f, 1.0f - dist2 / (l.radius * l.radius)));
    const float lc[3] = {l.color.x, l.color.y, l.color.z};
    for (int c = 0; c < 3; ++c) sum[c] += std::min(1.0f, lc[c] * 0.6f * ndotl * att);
  }
  int out[3];
  for (int c = 0; c < 3; ++c) out[c] = (int)lroundf(std::min(1.0f, sum[c]) * tex[c] * 255.0f);
  return 0xFF000000u | ((uint32_t)out[0] << 16) | ((uint32_t)out[1] << 8) | (uint32_t)out[2];
}

::testing::AssertionResult Near(uint32_t got, uint32_t want, int tol) { return testpix::Near(got, want, tol); }

class PipelineTest : public SceneTest {
 protected:
  int tex = 0;
  vkModel* plane = nullptr;
  std::vector<Light> lights;

  void SetUp() override {
    SceneTest::SetUp();
    tex = SolidTexture(kTexture);
    ASSERT_GT(tex, 0);
    plane = AddModel({Quad(0, 0, 0, 10, tex)});
    LookDown(12.0f);
  }
  void TearDown() override {
    if (dev && tex) dev->ReleaseTexture(tex);
    SceneTest::TearDown();
  }
  void Add(VKVEC3 pos, VKVEC4 color, float radius) {
    AddPointLight(pos, color, radius);
    lights.push_back({pos, color, radius});
  }
  // Every 6th pixel of the frame against the formula. The passes are screen rectangles under
  // the 2D projection over (0, W - 1) x (0, H - 1), each stretching the picture by up to a pixel,
  // and the light targets have 8 bits: a pixel must lie within tol of the formula's range over
  // the pixels up to 4 away.
  void ExpectFormula(const std::vector<uint32_t>& px, int tol) {
    int checked = 0;
    for (int y = 3; y < H; y += 6)
      for (int x = 3; x < W; x += 6) {
        int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
        for (int dy = -4; dy <= 4; ++dy)
          for (int dx = -4; dx <= 4; ++dx) {
            uint32_t e = Expected(GroundAt(x + dx, y + dy), lights);
            for (int c = 0; c < 3; ++c) {
              lo[c] = std::min(lo[c], Channel(e, 16 - 8 * c));
              hi[c] = std::max(hi[c], Channel(e, 16 - 8 * c));
            }
          }
        uint32_t got = At(px, x, y);
        for (int c = 0; c < 3; ++c) {
          int g = Channel(got, 16 - 8 * c);
          EXPECT_TRUE(g >= lo[c] - tol && g <= hi[c] + tol)
              << "pixel " << x << "," << y << " channel " << c << ": " << g << " outside " << lo[c] << ".." << hi[c];
        }
        ++checked;
      }
    EXPECT_GT(checked, 100);
  }
};

TEST_F(PipelineTest, OneLightFollowsTheFormulaWithTheDefaultDiffuse) {
  Add({1.0f, 3.0f, 0.5f}, {1.0f, 0.8f, 0.6f, 1.0f}, 6.0f);
  std::vector<uint32_t> px = Frame();
  ExpectFormula(px, 5);
  // Right under the light: N·L = 1, d = 3, so 0.6 × 0.75 of the light reaches the surface.
  VKVEC3 under = {1.0f, 0.0f, 0.5f};
  VKVEC3 s;
  mgr->activeCamera->ProjectToScreen(s, under);
  uint32_t c = At(px, (int)s.x, (int)s.y);
  EXPECT_NEAR(Channel(c, 16), 200 * 0.45, 5);
  EXPECT_NEAR(Channel(c, 8), 150 * 0.8 * 0.45, 5);
  EXPECT_NEAR(Channel(c, 0), 100 * 0.6 * 0.45, 5);
}

TEST_F(PipelineTest, NothingBeyondTheRadius) {
  Add({0.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, 2.5f);
  std::vector<uint32_t> px = Frame();
  int inside = 0, outside = 0;
  for (int y = 0; y < H; y += 3)
    for (int x = 0; x < W; x += 3) {
      VKVEC3 p = GroundAt(x, y);
      float d = vk::Length(lights[0].pos - p);
      uint32_t c = At(px, x, y) & 0xFFFFFF;
      if (d > lights[0].radius + 0.8f) {
        EXPECT_EQ(c, 0u) << "pixel " << x << "," << y << " at distance " << d;
        ++outside;
      } else if (d < lights[0].radius - 1.0f) {
        EXPECT_NE(c, 0u) << "pixel " << x << "," << y << " at distance " << d;
        ++inside;
      }
    }
  EXPECT_GT(inside, 10);
  EXPECT_GT(outside, 100);
}

TEST_F(PipelineTest, TwoLightsAdd) {
  Add({-3.0f, 2.0f, 0.0f}, {0.9f, 0.2f, 0.1f, 1.0f}, 7.0f);
  Add({3.0f, 2.5f, 1.0f}, {0.1f, 0.3f, 1.0f, 1.0f}, 7.0f);
  ExpectFormula(Frame(), 6);
}

TEST_F(PipelineTest, WithoutLightsTheImageIsTheUnlitSurface) {
  std::vector<uint32_t> px = Frame();
  for (int y = 0; y < H; y += 5)
    for (int x = 0; x < W; x += 5) EXPECT_TRUE(Near(At(px, x, y), kTexture, 2)) << x << "," << y;
}

TEST_F(PipelineTest, HiddenMeshesLeaveNoTrace) {
  // A red square above the plane under the light: drawn, it would shade and colour the middle.
  int red = SolidTexture(0xFFFF0000);
  vkMesh* lid = Quad(0.0f, 1.0f, 0.0f, 2.0f, red);
  lid->flags |= VKMESH_HIDDEN;
  ASSERT_TRUE(plane->AddMesh(lid));
  Add({0.0f, 3.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, 8.0f);
  mgr->flags |= SCENE_GEOMETRY_DIRTY;
  ExpectFormula(Frame(), 5);

  lid->flags &= ~VKMESH_HIDDEN;
  mgr->flags |= SCENE_GEOMETRY_DIRTY;
  std::vector<uint32_t> px = Frame();
  uint32_t mid = At(px, W / 2, H / 2);
  EXPECT_GT(Channel(mid, 16), 100) << std::hex << mid;
  EXPECT_LT(Channel(mid, 8), 10) << std::hex << mid;
  dev->ReleaseTexture(red);
}

// ---- which passes a frame draws ----

class PassTest : public PipelineTest {
 protected:
  std::vector<gLightPoint*> pl;
  void SetUp() override {
    PipelineTest::SetUp();
    for (int i = 0; i < 3; ++i) {
      Add({-3.0f + 3.0f * (float)i, 2.0f, 0.0f}, {0.5f, 0.5f, 0.5f, 1.0f}, 5.0f);
      pl.push_back(static_cast<gLightPoint*>(mgr->lights.items[i]));
    }
    Frame();
    dev->ResetCounts();
  }
  int GeometryPasses() const { return dev->Clears(mgr->colorTarget); }
};

TEST_F(PassTest, AStillFrameIsOneCopy) {
  Frame();
  EXPECT_EQ(dev->TotalRects(), 1);
  EXPECT_EQ(dev->Rects(0), 1);
  EXPECT_EQ(GeometryPasses(), 0);
  for (gLightPoint* l : pl) EXPECT_EQ(dev->Rects(l->target), 0);
}

TEST_F(PassTest, ChangingOneLightRedrawsItsPassTheSumAndTheFinalPass) {
  pl[1]->SetPropertyText(3, "1 0 0 1");
  std::vector<uint32_t> px = Frame();
  EXPECT_EQ(GeometryPasses(), 0);
  EXPECT_EQ(dev->Rects(pl[0]->target), 0);
  EXPECT_EQ(dev->Rects(pl[1]->target), 1);
  EXPECT_EQ(dev->Rects(pl[2]->target), 0);
  EXPECT_EQ(dev->Rects(mgr->lightAccumTarget), 3) << "the sum reads every light's target";
  EXPECT_EQ(dev->Rects(mgr->sceneTarget), 1);
  EXPECT_EQ(dev->Rects(0), 1);
  // And the picture is the new one.
  lights[1].color = {1.0f, 0.0f, 0.0f, 1.0f};
  ExpectFormula(px, 6);
}

TEST_F(PassTest, MovingTheCameraRedrawsGeometryAndEveryLight) {
  VKVEC3 before = mgr->activeCamera->eye;
  vkInput.buttons[0] = 1;  // held over the view
  vkEditInput.buttons[0] = 1;
  vkEditInput.dx = 15;
  Frame();
  EXPECT_EQ(GeometryPasses(), 1);
  for (gLightPoint* l : pl) EXPECT_EQ(dev->Rects(l->target), 1);
  EXPECT_EQ(dev->Rects(mgr->sceneTarget), 1);
  EXPECT_GT(vk::Length(mgr->activeCamera->eye - before), 0.1f) << "the scene camera follows the edit camera";

  // Released and still: back to the copy alone.
  vkInput.buttons[0] = 0;
  vkEditInput.buttons[0] = 0;
  dev->ResetCounts();
  Frame();
  EXPECT_EQ(dev->TotalRects(), 1);
}

TEST_F(PassTest, AResizeRedrawsEverything) {
  mgr->Resize(window, W, H);
  Frame();
  EXPECT_EQ(GeometryPasses(), 1);
  for (gLightPoint* l : pl) EXPECT_EQ(dev->Rects(l->target), 1);
}

// ---- clicking light icons ----

void Remember(void* user, gMgr* mgr, gLightBase* light) {
  static_cast<std::vector<gLightBase*>*>(user)->push_back(light);
}

TEST_F(PipelineTest, ALeftClickReleasedOnAnIconSelectsThatLightTheLaterOneWinning) {
  std::vector<gLightBase*> picked;
  mgr->SetSelectionCallback(&picked, Remember);
  mgr->flags |= SCENE_SHOW_HELPERS;
  gLightPoint* a = AddPointLight({0.0f, 0.0f, 0.0f}, {1, 1, 1, 1}, 5.0f);
  gLightPoint* b = AddPointLight({0.5f, 0.0f, 0.5f}, {1, 1, 1, 1}, 5.0f);
  gLightPoint* far = AddPointLight({0.0f, 0.0f, 0.0f}, {1, 1, 1, 1}, 5.0f);
  far->position = {0.0f, 20.0f, 0.0f};  // above the camera: behind it, no icon
  Frame();
  ASSERT_TRUE(a->flags & LIGHT_ICON_VISIBLE);
  ASSERT_TRUE(b->flags & LIGHT_ICON_VISIBLE);
  EXPECT_FALSE(far->flags & LIGHT_ICON_VISIBLE);
  // A point inside both icons, and one inside a's only.
  int bothX = (int)b->iconRect[0] + 1, bothY = (int)b->iconRect[1] + 1;
  ASSERT_LE(a->iconRect[0], bothX);
  ASSERT_LE(a->iconRect[1], bothY);
  ASSERT_GE(a->iconRect[2], bothX);
  ASSERT_GE(a->iconRect[3], bothY);
  int aX = (int)ceilf(a->iconRect[0]), aY = (int)ceilf(a->iconRect[1]);  // edges count as inside
  ASSERT_LT(aX, b->iconRect[0]);

  struct Case {
    const char* what;
    uint8_t events;
    uint8_t button;
    int x, y;
    bool helpers;
    gLightBase* want;
  };
  const Case cases[] = {
      {"left release on both icons", VKMOUSE_UP, 0, bothX, bothY, true, b},
      {"left release on the first icon's corner", VKMOUSE_UP, 0, aX, aY, true, a},
      {"left press without release", VKMOUSE_DOWN, 0, bothX, bothY, true, nullptr},
      {"right release", VKMOUSE_UP, 1, bothX, bothY, true, nullptr},
      {"left release beside the icons", VKMOUSE_UP, 0, W - 2, H - 2, true, nullptr},
      {"helpers off", VKMOUSE_UP, 0, bothX, bothY, false, nullptr},
  };
  for (const Case& c : cases) {
    picked.clear();
    if (c.helpers)
      mgr->flags |= SCENE_SHOW_HELPERS;
    else
      mgr->flags &= ~SCENE_SHOW_HELPERS;
    vkInput.mouseEvents = c.events;
    vkInput.lastButton = c.button;
    vkInput.x = c.x;
    vkInput.y = c.y;
    Frame();
    if (c.want) {
      ASSERT_EQ(picked.size(), 1u) << c.what;
      EXPECT_EQ(picked[0], c.want) << c.what;
      EXPECT_EQ(mgr->pickedLight, c.want) << c.what;
    } else {
      EXPECT_TRUE(picked.empty()) << c.what;
    }
  }
}

TEST_F(PipelineTest, HelpersDrawIconsOverTheImageOnlyWhenSwitchedOn) {
  gLightPoint* l = AddPointLight({0.0f, 0.0f, 0.0f}, {1, 1, 1, 1}, 1.0f);
  std::vector<uint32_t> off = Frame();
  mgr->flags |= SCENE_SHOW_HELPERS;
  dev->ResetCounts();
  std::vector<uint32_t> on = Frame();
  EXPECT_EQ(dev->Rects(0), 2) << "the copy and the one icon";
  int x = (int)l->iconRect[0] + 8, y = (int)l->iconRect[1] + 6;  // inside the bulb
  EXPECT_NE(At(on, x, y), At(off, x, y));
}

}  // namespace

namespace {

// Before any model is loaded a frame is the edit camera's grid with the light helpers and icons
// on top, whatever the helpers switch says; the geometry and light passes never run.
TEST_F(SceneTest, WithoutModelsAFrameIsTheGridTheHelpersAndTheIcons) {
  std::vector<gLightBase*> picked;
  mgr->SetSelectionCallback(&picked, [](void* user, gMgr*, gLightBase* light) {
    static_cast<std::vector<gLightBase*>*>(user)->push_back(light);
  });
  gLightPoint* l = AddPointLight({0.0f, 0.0f, 0.0f}, {1, 1, 1, 1}, 5.0f);  // at the look-at point
  ASSERT_FALSE(mgr->flags & SCENE_SHOW_HELPERS);
  mgr->flags |= SCENE_GEOMETRY_DIRTY;
  dev->ResetCounts();
  Frame();
  EXPECT_EQ(dev->Clears(mgr->colorTarget), 0) << "no geometry pass";
  EXPECT_EQ(dev->Rects(l->target), 0) << "no light pass";
  EXPECT_TRUE(l->flags & LIGHT_CHANGED) << "its pass is still to come";
  ASSERT_TRUE(l->flags & LIGHT_ICON_VISIBLE);
  EXPECT_EQ(dev->Rects(0), 1) << "the icon, drawn with the helpers switched off";
  EXPECT_FALSE(mgr->editUtil->flags & VKEDIT_DISABLED);

  // The icon can be clicked; with a light selected the camera does not follow the mouse.
  vkInput.mouseEvents = VKMOUSE_UP;
  vkInput.lastButton = 0;
  vkInput.x = (int)l->iconRect[0] + 4;
  vkInput.y = (int)l->iconRect[1] + 4;
  mgr->selectedLight = l;
  Frame();
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(picked[0], l);
  EXPECT_TRUE(mgr->editUtil->flags & VKEDIT_DISABLED);
  mgr->selectedLight = nullptr;
  vkInput.mouseEvents = 0;
  Frame();
  EXPECT_FALSE(mgr->editUtil->flags & VKEDIT_DISABLED);
}

// The progress box: dark red, centred, 300 x 60 (wider than this view), with a red bar along its
// bottom filled to the percentage.
TEST_F(SceneTest, TheProgressBoxFillsItsBarToThePercentage) {
  mgr->SetProgress("Loading", 50);
  EXPECT_STREQ(mgr->progressText.c_str(), "Loading");
  ASSERT_TRUE(dev->BeginFrame());
  mgr->DrawProgress(window);
  dev->EndFrame();
  ASSERT_TRUE(dev->Present());
  std::vector<uint32_t> px((size_t)W * H);
  UINT pw = 0, ph = 0;
  ASSERT_TRUE(d3dtest::ReadPresented(window, &pw, &ph, px.data(), (UINT)px.size()));
  // Box rows 6 .. 66; the bar rows 51 .. 61 from x = -97 to -97 + 290 / 2 = 48.
  EXPECT_EQ(At(px, 70, 20) & 0xFFFFFF, 0x320000u);
  EXPECT_EQ(At(px, 20, 56) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(At(px, 70, 56) & 0xFFFFFF, 0x320000u) << "beyond the half";
  EXPECT_EQ(At(px, 48, 2) & 0xFFFFFF, 0u) << "above the box";
}

}  // namespace
