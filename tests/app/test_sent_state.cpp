// The Direct3D stand-in sends GL only the draw state that changed since the previous draw of the
// scene. A frame of the pipeline changes nearly every kind of state between its draws (geometry
// pass with depth, light passes under the scissor, the additive sum, the final pass, the copy to
// the back buffer, lines, alpha-blended icons and the move overlay), so a sequence of such frames
// is drawn once with the tracking and once with BRIVANE_D3D_FULL_STATE=1 (every draw sends
// everything); a state the tracking fails to send again shows as a pixel that differs.
#include <stdlib.h>

#include <string>
#include <vector>

#include "app_fixture.h"
#include "core/vkIFace.h"

using namespace apptest;

namespace {

class SentStateTest : public SceneTest {
 protected:
  void TearDown() override {
    unsetenv("BRIVANE_D3D_FULL_STATE");
    SceneTest::TearDown();
  }

  // The editing sequence with light 0 dragged through its "Pos" row (the move overlay shows).
  std::vector<std::vector<uint32_t>> Sequence() { return EditSequence(true); }

  void ExpectSameAsFullResend(const char* what) {
    unsetenv("BRIVANE_D3D_FULL_STATE");
    const std::vector<std::vector<uint32_t>> tracked = Sequence();
    setenv("BRIVANE_D3D_FULL_STATE", "1", 1);
    const std::vector<std::vector<uint32_t>> full = Sequence();
    unsetenv("BRIVANE_D3D_FULL_STATE");
    ExpectSameFrames(tracked, full, (size_t)W * H, W, what, "tracked", "full");
    // The frames are lit and differ from one another, so the comparison sees the changes.
    int lit = 0;
    for (uint32_t px : full[0]) lit += (px & 0xFFFFFFu) != 0;
    EXPECT_GT(lit, W * H / 20) << what;
    EXPECT_NE(full[0], full[1]) << what;
    EXPECT_NE(full[2], full[3]) << what;
  }

  // A frame of 20 x 20 rectangles ("cells", four to a row 24 pixels apart) in the 2D state, drawn
  // by cells() between the frame's start and its presentation; returns the presented frame.
  template <class Cells>
  std::vector<uint32_t> CellFrame(Cells cells) {
    EXPECT_TRUE(dev->BeginFrame());
    dev->SetRenderTarget(0, 0, 0);
    dev->Clear(VKCLEAR_TARGET | VKCLEAR_DEPTH);
    dev->SetOrtho((float)W - 1.0f, (float)H - 1.0f, 0.0f, 1.0f);
    dev->EnableDepthTest(false);
    dev->EnableLighting(false);
    dev->SetCullMode(VKCULL_NONE);
    cells();
    dev->SetTexture(0, 0);
    dev->EnableBlend(false);
    dev->EndFrame();
    EXPECT_TRUE(dev->Present());
    std::vector<uint32_t> frame = testframe::Presented(window, W, H);
    EXPECT_EQ(frame.size(), (size_t)W * H);
    return frame;
  }
  static void DrawCell(vkRDevBase* d, int i) {
    const float x = (float)(i % 4) * 24.0f, y = (float)(i / 4) * 24.0f;
    const float rect[4] = {x, y, x + 20.0f, y + 20.0f};
    d->DrawRect(rect);
  }
  // Cell ia of frame a looks like cell ib of frame b.
  static bool SameCell(const std::vector<uint32_t>& a, int ia, const std::vector<uint32_t>& b, int ib) {
    if (a.size() != (size_t)W * H || b.size() != (size_t)W * H) return false;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x)
        if (At(a, (ia % 4) * 24 + x, (ia / 4) * 24 + y) != At(b, (ib % 4) * 24 + x, (ib / 4) * 24 + y)) return false;
    return true;
  }
  // The frame draw() makes, with the tracking and with every draw sending everything.
  template <class Draw>
  void TrackedAndFull(Draw draw, std::vector<uint32_t>* tracked, std::vector<uint32_t>* full) {
    unsetenv("BRIVANE_D3D_FULL_STATE");
    *tracked = draw();
    setenv("BRIVANE_D3D_FULL_STATE", "1", 1);
    *full = draw();
    unsetenv("BRIVANE_D3D_FULL_STATE");
  }
};

// The demo scene with helpers shown: its model and lights, the grid, markers, the selected
// light's sphere, icons and the move overlay.
TEST_F(SentStateTest, DemoFramesWithHelpersMatchFullResend) {
  ASSERT_TRUE(mgr->LoadScene(BRIVANE_SOURCE_DIR "/samples/demo.ibl"));
  ASSERT_GT(mgr->models.count, 0);
  ASSERT_GT(mgr->lights.count, 0);
  mgr->flags |= SCENE_SHOW_HELPERS;
  ExpectSameAsFullResend("demo");
}

// Small lights over a textured plane and a clear colour that is not black: light passes limited
// by the scissor between clears that are limited by it too, and the sum over a saturating pair.
TEST_F(SentStateTest, ScissoredLightPassesMatchFullResend) {
  int tex = SolidTexture(0xFFC89664);
  ASSERT_GT(tex, 0);
  AddModel({Quad(0, 0, 0, 10, tex)});
  LookDown(12.0f);
  dev->SetClearColor(0x80203040u);
  AddPointLight({0.0f, 1.0f, 0.0f}, {1.0f, 0.9f, 0.7f, 1.0f}, 3.0f);
  AddPointLight({-7.0f, 0.5f, -4.0f}, {0.3f, 0.5f, 1.0f, 1.0f}, 2.5f);
  AddPointLight({2.0f, 0.3f, 1.0f}, {2.0f, 2.0f, 2.0f, 1.0f}, 2.0f);
  AddPointLight({6.5f, 0.8f, 4.5f}, {1.0f, 0.2f, 0.2f, 1.0f}, 4.0f);
  ExpectSameAsFullResend("plane");
}

// One frame of small rectangles, each drawn over a grey backdrop with state that differs from the
// rectangle before it in one value only (a blend factor, the filter, the addressing, the texture
// coordinates' reach, the alpha test, the quad colour): a value left out of the tracking keeps the previous
// rectangle's state and changes its pixels.
TEST_F(SentStateTest, OneValueChangesBetweenDrawsMatchFullResend) {
  const uint32_t px[4] = {0xFFFF2000u, 0x4000FF40u, 0x802040FFu, 0xFFFFFF00u};
  const int checker = Texture2x2(px);
  ASSERT_GT(checker, 0);
  struct Step {
    int src, dst, filter, address;
    float uvScale;  // texture coordinates from 0 to this
    bool alphaTest;
    uint32_t color;
  };
  const Step steps[] = {
      {VKBLEND_ONE, VKBLEND_ONE, VKFILTER_POINT, VKADDRESS_WRAP, 1.0f, false, 0x80FFFFFFu},
      {VKBLEND_ONE, VKBLEND_ZERO, VKFILTER_POINT, VKADDRESS_WRAP, 1.0f, false, 0x80FFFFFFu},
      {VKBLEND_ONE, VKBLEND_INVSRCALPHA, VKFILTER_POINT, VKADDRESS_WRAP, 1.0f, false, 0x80FFFFFFu},
      {VKBLEND_SRCALPHA, VKBLEND_INVSRCALPHA, VKFILTER_POINT, VKADDRESS_WRAP, 1.0f, false, 0x80FFFFFFu},
      {VKBLEND_SRCALPHA, VKBLEND_INVSRCALPHA, VKFILTER_LINEAR, VKADDRESS_WRAP, 1.0f, false, 0x80FFFFFFu},
      {VKBLEND_SRCALPHA, VKBLEND_INVSRCALPHA, VKFILTER_LINEAR, VKADDRESS_CLAMP, 2.5f, false, 0x80FFFFFFu},
      {VKBLEND_SRCALPHA, VKBLEND_INVSRCALPHA, VKFILTER_LINEAR, VKADDRESS_WRAP, 2.5f, false, 0x80FFFFFFu},
      {VKBLEND_SRCALPHA, VKBLEND_INVSRCALPHA, VKFILTER_LINEAR, VKADDRESS_WRAP, 1.0f, false, 0x80FFFFFFu},
      {VKBLEND_SRCALPHA, VKBLEND_INVSRCALPHA, VKFILTER_LINEAR, VKADDRESS_WRAP, 1.0f, true, 0x80FFFFFFu},
      {VKBLEND_SRCALPHA, VKBLEND_INVSRCALPHA, VKFILTER_LINEAR, VKADDRESS_WRAP, 1.0f, true, 0x8040C0FFu},
      {VKBLEND_DESTCOLOR, VKBLEND_ZERO, VKFILTER_LINEAR, VKADDRESS_WRAP, 1.0f, true, 0x8040C0FFu},
      {VKBLEND_DESTCOLOR, VKBLEND_ONE, VKFILTER_LINEAR, VKADDRESS_WRAP, 1.0f, true, 0x8040C0FFu},
  };
  const int count = (int)(sizeof steps / sizeof steps[0]);
  auto draw = [&]() {
    return CellFrame([&]() {
      const float backdrop[4] = {0, 0, (float)W, (float)H};
      dev->EnableBlend(false);
      dev->SetTexture(0, 0);
      dev->SetQuadColor(0xFF808080u);
      dev->DrawRect(backdrop);
      dev->SetTexture(checker, 0);
      for (int i = 0; i < count; ++i) {
        const Step& s = steps[i];
        dev->SetBlend(s.src, s.dst);
        dev->SetTextureFilter(s.filter, 0);
        dev->SetTextureAddress(s.address, 0);
        const float uv[4] = {0.0f, 0.0f, s.uvScale, s.uvScale};
        dev->SetQuadUVRect(uv, 0);
        dev->EnableAlphaTest(s.alphaTest);
        dev->SetQuadColor(s.color);
        DrawCell(dev, i);
      }
      dev->EnableAlphaTest(false);
      dev->ResetQuadUV(0);
    });
  };
  std::vector<uint32_t> tracked, full;
  TrackedAndFull(draw, &tracked, &full);
  for (int i = 0; i < count; ++i) EXPECT_TRUE(SameCell(tracked, i, full, i)) << "rectangle " << i;
  // Each step changes the picture of the one before, so every value is seen.
  for (int i = 1; i < count; ++i)
    EXPECT_FALSE(SameCell(full, i - 1, full, i)) << "rectangles " << i - 1 << " and " << i << " look alike";
}

// Rectangles that differ from the one before only in the texture of stage 0 (a switch between two
// textures, none, and back), and one whose texture is made during the frame right after another
// was released, so that GL may give it the released one's name: a unit binding the tracking keeps
// although the texture changed or was deleted shows as a rectangle in the wrong colours.
TEST_F(SentStateTest, TextureOnlyChangesBetweenDrawsMatchFullResend) {
  const uint32_t pa[4] = {0xFFFF2000u, 0xFF00FF40u, 0xFF2040FFu, 0xFFFFFF00u};
  const uint32_t pb[4] = {0xFF10E0E0u, 0xFFE010E0u, 0xFF606060u, 0xFFF0F0F0u};
  const uint32_t pc[4] = {0xFF802000u, 0xFF008020u, 0xFF200080u, 0xFFC0C0C0u};
  const int texA = Texture2x2(pa);
  ASSERT_GT(texA, 0);
  // Which texture each rectangle uses: 1 = A, 2 = B, 0 = none, 3 = the texture made in the frame
  // after B is released.
  const int order[] = {1, 2, 1, 0, 1, 2, 3, 1, 3};
  const int count = (int)(sizeof order / sizeof order[0]);
  auto draw = [&]() {
    const int texB = Texture2x2(pb);
    EXPECT_GT(texB, 0);
    int texC = 0;
    std::vector<uint32_t> frame = CellFrame([&]() {
      dev->EnableBlend(false);
      dev->SetTextureFilter(VKFILTER_POINT, 0);
      dev->SetQuadColor(0xFFFFFFFFu);
      for (int i = 0; i < count; ++i) {
        if (order[i] == 3 && !texC) {
          dev->ReleaseTexture(texB);
          texC = Texture2x2(pc);
          EXPECT_GT(texC, 0);
        }
        dev->SetTexture(order[i] == 1 ? texA : order[i] == 2 ? texB : order[i] == 3 ? texC : 0, 0);
        DrawCell(dev, i);
      }
    });
    dev->ReleaseTexture(texC);
    return frame;
  };
  std::vector<uint32_t> tracked, full;
  TrackedAndFull(draw, &tracked, &full);
  for (int i = 0; i < count; ++i) {
    EXPECT_TRUE(SameCell(tracked, i, full, i)) << "rectangle " << i;
    // Rectangles with different textures differ, so every switch is seen.
    for (int j = 0; j < i; ++j) {
      if (order[j] != order[i]) {
        EXPECT_FALSE(SameCell(full, j, full, i)) << "rectangles " << j << " and " << i;
      }
    }
  }
}

}  // namespace
