// Light passes limited to each light's rectangle on screen draw exactly the picture of passes
// over the whole view: every frame of a sequence (full redraw, one light moved, one recoloured,
// the camera moved) is rendered both ways and compared pixel for pixel, alpha included. The
// light targets are filled with a loud colour before the limited run, so a pass or a sum that
// reads outside its rectangle shows.
#include <string>
#include <vector>

#include "app_fixture.h"
#include "core/vkIFace.h"

using namespace apptest;

namespace {

struct LightSetup {
  VKVEC3 pos;
  VKVEC4 color;
  float radius;
};

class LightRectTest : public SceneTest {
 protected:
  // Every light target full of magenta: stale content a limited pass must never let through.
  void SpoilLightTargets() {
    const uint32_t keep = dev->clearColor;
    dev->SetClearColor(0xFFFF00FFu);
    ASSERT_TRUE(dev->BeginFrame());
    for (int i = 0; i < mgr->lights.count; ++i) {
      dev->SetRenderTarget(mgr->lights.items[i]->target, 0, 0);
      dev->Clear(VKCLEAR_TARGET);
    }
    dev->SetRenderTarget(0, 0, 0);
    dev->EndFrame();
    dev->SetClearColor(keep);
  }

  // The editing sequence with whole-view or limited light passes.
  std::vector<std::vector<uint32_t>> Sequence(bool full) {
    mgr->fullLightPasses = full;
    return EditSequence(false);
  }

  // The limited run first (on spoilt targets), then the whole-view run; every frame equal.
  void ExpectSamePictures(const char* what) {
    SpoilLightTargets();
    std::vector<std::vector<uint32_t>> limited = Sequence(false);
    std::vector<std::vector<uint32_t>> whole = Sequence(true);
    ExpectSameFrames(limited, whole, (size_t)W * H, W, what, "limited", "whole");
    // The scene is lit at all (the comparison is not between two black pictures).
    int lit = 0;
    for (uint32_t px : whole[0]) lit += (px & 0xFFFFFFu) != 0;
    EXPECT_GT(lit, W * H / 20) << what;
  }

  void AddLights(const std::vector<LightSetup>& setups) {
    for (const LightSetup& l : setups) AddPointLight(l.pos, l.color, l.radius);
  }
};

// Small lights over a textured plane seen from above: inside the view, across its edges and
// corners, one above the camera (its sphere reaches behind the eye), one far outside the view
// (reaching nothing on screen), two overlapping so that their sum saturates.
const std::vector<LightSetup> kPlaneLights = {
    {{0.0f, 1.0f, 0.0f}, {1.0f, 0.9f, 0.7f, 1.0f}, 3.0f},
    {{-7.0f, 0.5f, -4.0f}, {0.3f, 0.5f, 1.0f, 1.0f}, 2.5f},    // across the left edge
    {{6.5f, 0.8f, 4.5f}, {1.0f, 0.2f, 0.2f, 1.0f}, 4.0f},      // across a corner
    {{2.0f, 0.3f, 1.0f}, {2.0f, 2.0f, 2.0f, 1.0f}, 2.0f},      // saturates with the first
    {{1.0f, 13.0f, 0.0f}, {0.5f, 0.5f, 0.5f, 1.0f}, 13.5f},    // above the eye
    {{60.0f, 0.5f, 60.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, 3.0f},    // off screen
    {{-3.0f, 0.05f, 2.5f}, {0.6f, 1.0f, 0.3f, 1.0f}, 0.4f},    // a few pixels
};

TEST_F(LightRectTest, PlaneUnderSmallLightsIsUnchanged) {
  int tex = SolidTexture(0xFFC89664);
  ASSERT_GT(tex, 0);
  AddModel({Quad(0, 0, 0, 10, tex)});
  LookDown(12.0f);
  AddLights(kPlaneLights);
  ExpectSamePictures("plane");
}

// Large lights close to the eye (their spheres stop short of the eye's plane by less than a
// quarter of their radius) whose lit discs on the plane end inside the view: the screen bounds
// of such a sphere come from tangent planes meeting it at a grazing angle, and a bound that is
// too tight cuts off the edge of the disc.
const std::vector<LightSetup> kNearLights = {
    {{2.5f, 1.2f, 1.0f}, {1.0f, 0.8f, 0.6f, 1.0f}, 4.0f},     // 0.8 short of the eye's plane
    {{-2.0f, 1.2f, -1.5f}, {0.4f, 0.6f, 1.0f, 1.0f}, 2.5f},   // across the top left corner
    {{-4.0f, 2.0f, 1.5f}, {1.0f, 0.3f, 0.8f, 1.0f}, 3.5f},    // centre outside the view, 0.5 short
    {{0.8f, 0.6f, 2.0f}, {0.7f, 1.0f, 0.2f, 1.0f}, 1.5f},     // across the bottom edge
};

TEST_F(LightRectTest, PlaneUnderLightsNearTheEyeIsUnchanged) {
  int tex = SolidTexture(0xFFB4A08C);
  ASSERT_GT(tex, 0);
  AddModel({Quad(0, 0, 0, 10, tex)});
  LookDown(6.0f);
  AddLights(kNearLights);
  ExpectSamePictures("near the eye");
}

// A clear colour that is not black gives pixels without geometry a position and a diffuse
// colour of their own: a light reaching that position lights them wherever they are.
TEST_F(LightRectTest, BackgroundLitThroughClearColourIsUnchanged) {
  int tex = SolidTexture(0xFF808080);
  ASSERT_GT(tex, 0);
  AddModel({Quad(0, 0, 0, 3, tex)});
  LookDown(12.0f);
  dev->SetClearColor(0x80406080u);
  // The background's position: clear colour × diagonal above the bounds' lower corner.
  const float d = mgr->sceneDiagonal;
  const VKVEC3 bg = {mgr->boundsMin.x + 0x40 / 255.0f * d, mgr->boundsMin.y + 0x60 / 255.0f * d,
                     mgr->boundsMin.z + 0x80 / 255.0f * d};
  AddLights({{bg, {1.0f, 1.0f, 1.0f, 1.0f}, 1.0f}, {{0.0f, 0.5f, 0.0f}, {1.0f, 0.5f, 0.2f, 1.0f}, 1.5f}});
  ExpectSamePictures("clear colour");
}

// The demo model under many small lights, from the demo's camera.
TEST_F(LightRectTest, DemoModelUnderManyLightsIsUnchanged) {
  ASSERT_TRUE(mgr->LoadScene(BRIVANE_SOURCE_DIR "/samples/demo.ibl"));
  ASSERT_GT(mgr->models.count, 0);
  for (int i = mgr->lights.count - 1; i >= 0; --i) {
    mgr->lights.items[i]->ReleaseTargets();
    delete mgr->lights.items[i];
  }
  mgr->lights.SetCount(0);
  const VKVEC3 c = (mgr->boundsMin + mgr->boundsMax) * 0.5f;
  const float d = mgr->sceneDiagonal;
  std::vector<LightSetup> setups;
  for (int i = 0; i < 12; ++i) {
    float a = 6.2831853f * (float)i / 12.0f;
    setups.push_back({{c.x + 0.4f * d * cosf(a), c.y + 0.15f * d * (float)(i % 3), c.z + 0.4f * d * sinf(a)},
                     {0.4f + 0.05f * (float)i, 1.0f - 0.05f * (float)i, 0.7f, 1.0f},
                     d * (0.3f + 0.05f * (float)(i % 4))});
  }
  AddLights(setups);
  ExpectSamePictures("demo");
}

}  // namespace
