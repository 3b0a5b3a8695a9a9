// The 2D pixel projection on the Direct3D device: what is drawn through SetOrtho reaches the
// frame, both at z = 0 (where the 2D passes draw) and in front of it up to the far value.
#include "../d3d9/dxrdev_fixture.h"

using namespace dxtest;

namespace {

class Ortho2DTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_TRUE(Open());
  }
};

TEST_F(Ortho2DTest, QuadsBetweenNearAndFarAreDrawn) {
  dev->SetClearColor(0xFF000000);
  Start2D();
  dev->Clear(VKCLEAR_TARGET | VKCLEAR_DEPTH);
  struct Case {
    float z;
    uint32_t color;
  };
  // One column each, 16 pixels wide.
  const Case cases[] = {{0.0f, 0xFFFF0000}, {0.25f, 0xFF00FF00}, {0.75f, 0xFF0000FF}, {1.0f, 0xFFFFFF00}};
  for (int i = 0; i < 4; ++i) {
    float x0 = 16.0f * (float)i, x1 = x0 + 16.0f, z = cases[i].z;
    dev->DrawQuad({x0, 0, z}, {x1, 0, z}, {x1, (float)H, z}, {x0, (float)H, z}, cases[i].color);
  }
  // With the depth test on, a rectangle (z = 0) still lands on a cleared depth buffer.
  dev->EnableDepthTest(true);
  dev->SetQuadColor(0xFFFFFFFF);
  const float r[4] = {0, 40, (float)W, (float)H};
  dev->DrawRect(r);
  std::vector<uint32_t> px = Finish();
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(Near(At(px, 16 * i + 8, 20), cases[i].color)) << "z " << cases[i].z;
  EXPECT_TRUE(Near(At(px, 8, 44), 0xFFFFFFFF));
  EXPECT_TRUE(Near(At(px, 56, 44), 0xFFFFFFFF));
}

}  // namespace
