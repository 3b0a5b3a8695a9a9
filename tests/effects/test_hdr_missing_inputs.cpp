// The HDR filter with inputs missing never samples a stage nothing is bound to, whatever such a
// stage reads on the device: an image too small for bloom targets (under 8 pixels high) tone-maps
// as with black bloom targets, and a frame without a source changes neither the destination nor
// the adapted luminance.
#include <vector>

#include "hdr_fixture.h"

using hdrtest::Close;
using hdrtest::HDRTest;
using hdrtest::Image;
using hdrtest::Px;

namespace {

constexpr int kW = 64, kH = 6;

// Everything below the bright-pass threshold, so that real bloom targets stay black too.
Image DimImage() {
  Image img(kW, kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) img.at(x, y) = {0.05f + 0.6f * x / (kW - 1), 0.1f + 0.1f * y, 0.3f, 1};
  return img;
}

class HDRMissingInputTest : public HDRTest {
 protected:
  int source = 0;

  void SetUp() override {
    HDRTest::SetUp();
    ASSERT_TRUE(Open());
    source = FloatTexture(DimImage());
    ASSERT_NE(source, 0);
  }

  void Frame(DXFilterHDR& f, int from, int destination) {
    EXPECT_TRUE(dev->BeginFrame());
    dev->SetOrtho((float)kW, (float)kH, 0, 1);
    dev->SetCullMode(VKCULL_NONE);
    dev->EnableDepthTest(false);
    f.Render(0.5f, from, destination);
    dev->EndFrame();
  }
  // One frame of the filter into a fresh float target, read back.
  Image Picture(DXFilterHDR& f) {
    const int destination = dev->CreateRenderTarget(kW, kH, VKRT_TEXTURE2D, 0, D3DFMT_A32B32G32R32F);
    EXPECT_NE(destination, 0);
    Frame(f, source, destination);
    Image out = Read(destination);
    dev->ReleaseTexture(destination);
    return out;
  }
};

::testing::AssertionResult Same(const Image& got, const Image& want) {
  if (got.w != want.w || got.h != want.h || got.w == 0)
    return ::testing::AssertionFailure() << "size " << got.w << "x" << got.h << " want " << want.w << "x" << want.h;
  for (int y = 0; y < got.h; ++y)
    for (int x = 0; x < got.w; ++x) {
      const Px &g = got.at(x, y), &w = want.at(x, y);
      if (!(Close(g.r, w.r) && Close(g.g, w.g) && Close(g.b, w.b)))
        return ::testing::AssertionFailure() << "texel " << x << "," << y << ": (" << g.r << "," << g.g << "," << g.b
                                             << ") want (" << w.r << "," << w.g << "," << w.b << ")";
    }
  return ::testing::AssertionSuccess();
}

TEST_F(HDRMissingInputTest, ToneMapWithoutBloomTargetsEqualsBlackBloom) {
  // The reference: the filter's own bloom targets replaced by black ones of the bloom size.
  DXFilterHDR withBlack(dev);
  withBlack.Create(kW, kH);
  ASSERT_EQ(withBlack.bloomTarget[0], 0) << "the fixture needs an image with no room for bloom";
  for (int& id : withBlack.bloomTarget) {
    id = dev->CreateRenderTarget(kW >> 3, 1, VKRT_TEXTURE2D, 0, D3DFMT_A32B32G32R32F);
    ASSERT_NE(id, 0);
    ASSERT_EQ(dev->device->ColorFill(dev->SurfaceOf(id), nullptr, 0), D3D_OK);
  }
  const Image want = Picture(withBlack);
  ASSERT_EQ(want.w, kW);
  // Not a trivial picture: the tone map brightened the dim image.
  EXPECT_GT(want.at(kW - 1, 0).r, 0.1f);

  // Without bloom targets, both with the device's unbound stages reading opaque black and with
  // them reading white: the picture may depend on neither.
  for (bool unboundBlack : {true, false}) {
    d3dtest::SetStrict(d3dtest::kStrictUnboundSampler, unboundBlack);
    DXFilterHDR missing(dev);
    missing.Create(kW, kH);
    ASSERT_EQ(missing.bloomTarget[0], 0);
    const Image got = Picture(missing);
    EXPECT_TRUE(Same(got, want)) << "unbound stages read " << (unboundBlack ? "black" : "white");
  }
}

TEST_F(HDRMissingInputTest, AFrameWithoutASourceChangesNothing) {
  const int destination = dev->CreateRenderTarget(kW, kH, VKRT_TEXTURE2D, 0, D3DFMT_A32B32G32R32F);
  ASSERT_NE(destination, 0);
  DXFilterHDR skipping(dev), steady(dev);
  skipping.Create(kW, kH);
  steady.Create(kW, kH);
  Frame(skipping, source, destination);
  const Image first = Read(destination);
  const Px adapted = Read(skipping.adaptedTarget[0]).at(0, 0);
  Frame(skipping, 0, destination);
  EXPECT_TRUE(Same(Read(destination), first)) << "the destination is left as it was";
  const Px after = Read(skipping.adaptedTarget[0]).at(0, 0);
  EXPECT_TRUE(Close(after.r, adapted.r) && Close(after.g, adapted.g)) << after.r << "," << after.g;
  Frame(skipping, source, destination);
  const Image got = Read(destination);

  // The same two frames with a source and nothing between them.
  Frame(steady, source, destination);
  Frame(steady, source, destination);
  EXPECT_TRUE(Same(got, Read(destination)));
}

}  // namespace
