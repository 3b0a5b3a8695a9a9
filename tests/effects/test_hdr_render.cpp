// The HDR filter run on the device against the processor model of its passes: the bright pass
// and its threshold, the bloom chain, the luminance reduction's average and maximum, adaptation
// over time (float and 8-bit paths) and the tone-mapped output.
#include <cmath>
#include <vector>

#include "hdr_fixture.h"

using hdrtest::Address;
using hdrtest::Close;
using hdrtest::HDRTest;
using hdrtest::Image;
using hdrtest::Model;
using hdrtest::Px;

namespace {

// A dim gradient (everything below the default threshold) with three 8 x 8 blocks: one far above
// the threshold, one just above it and one just below it.
Image Scene() {
  Image img(64, 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) img.at(x, y) = {0.1f + 0.3f * x / 63, 0.2f + 0.2f * y / 47, 0.15f, 1};
  auto block = [&](int x0, int y0, Px c) {
    for (int y = y0; y < y0 + 8; ++y)
      for (int x = x0; x < x0 + 8; ++x) img.at(x, y) = c;
  };
  block(16, 8, {3.0f, 2.0f, 1.0f, 1});
  block(40, 24, {0.2f, 0.9f, 0.4f, 1});
  block(40, 8, {0.7f, 0.75f, 0.79f, 1});
  return img;
}

::testing::AssertionResult SameImage(const Image& got, const Image& want, double rel = 2e-3, double abs = 2e-4,
                                     bool twoChannels = false) {
  if (got.w != want.w || got.h != want.h)
    return ::testing::AssertionFailure() << "size " << got.w << "x" << got.h << " want " << want.w << "x" << want.h;
  for (int y = 0; y < got.h; ++y)
    for (int x = 0; x < got.w; ++x) {
      const Px &g = got.at(x, y), &w = want.at(x, y);
      const float gc[3] = {g.r, g.g, g.b}, wc[3] = {w.r, w.g, w.b};
      for (int c = 0; c < (twoChannels ? 2 : 3); ++c)
        if (!Close(gc[c], wc[c], rel, abs))
          return ::testing::AssertionFailure()
                 << "texel (" << x << "," << y << ") channel " << c << ": got " << gc[c] << " want " << wc[c];
    }
  return ::testing::AssertionSuccess();
}

bool IsColor(const Px& p, float r, float g, float b) {
  return Close(p.r, r) && Close(p.g, g) && Close(p.b, b);
}

}  // namespace

class HDRRenderTest : public HDRTest {
 protected:
  Image scene = Scene();
  DXFilterHDR* filter = nullptr;
  int source = 0;
  int destination = 0;

  void Make() {
    ASSERT_TRUE(Open());
    filter = new DXFilterHDR(dev);
    filter->Create(W, H);
    // These tests are about the float path: the adapter must offer filterable float targets.
    ASSERT_EQ(filter->luminanceFormat, D3DFMT_G32R32F);
    source = FloatTexture(scene);
    ASSERT_NE(source, 0);
    destination = dev->CreateRenderTarget(W, H, VKRT_TEXTURE2D, 0, D3DFMT_A32B32G32R32F);
    ASSERT_NE(destination, 0);
  }
  void TearDown() override {
    delete filter;
    filter = nullptr;
    HDRTest::TearDown();
  }
  Px Adapted() { return Read(filter->adaptedTarget[0]).at(0, 0); }
};

TEST_F(HDRRenderTest, BrightPassKeepsOnlyWhatReachesTheThreshold) {
  ASSERT_NO_FATAL_FAILURE(Make());
  for (float threshold : {0.8f, 0.95f}) {
    SCOPED_TRACE(threshold);
    filter->Threshold = threshold;
    RunFrame(*filter, 0.1f, source, destination);
    Image half = Read(filter->halfTarget);
    ASSERT_EQ(half.w, 32);
    ASSERT_EQ(half.h, 24);
    EXPECT_TRUE(SameImage(half, Model(*filter).BrightPass(scene, 32, 24)));
    // Texels whose taps lie inside one block, and the dim background.
    EXPECT_TRUE(IsColor(half.at(9, 5), 3.0f, 2.0f, 1.0f));
    EXPECT_TRUE(IsColor(half.at(21, 5), 0, 0, 0));  // grey 0.79
    if (threshold < 0.9f)
      EXPECT_TRUE(IsColor(half.at(21, 13), 0.2f, 0.9f, 0.4f));
    else
      EXPECT_TRUE(IsColor(half.at(21, 13), 0, 0, 0));
    EXPECT_TRUE(IsColor(half.at(2, 20), 0, 0, 0));
  }
}

TEST_F(HDRRenderTest, BloomIsTheReducedAndBlurredBrightPass) {
  ASSERT_NO_FATAL_FAILURE(Make());
  RunFrame(*filter, 0.1f, source, destination);
  Image bloom = Read(filter->bloomTarget[0]);
  Image want = Model(*filter).BloomChain(scene);
  ASSERT_EQ(bloom.w, 8);
  ASSERT_EQ(bloom.h, 6);
  EXPECT_TRUE(SameImage(bloom, want));
  // The blur spreads the bright block beyond its own bloom texels.
  EXPECT_GT(want.at(5, 1).r, 0.01f);
}

TEST_F(HDRRenderTest, LuminanceReductionMeasuresAverageAndMaximum) {
  ASSERT_NO_FATAL_FAILURE(Make());
  RunFrame(*filter, 0.1f, source, destination);
  Model m(*filter);
  Image l243 = Read(filter->luminanceTarget[0]);
  EXPECT_TRUE(SameImage(l243, m.Luminance(scene), 2e-3, 2e-4, true));
  Px want = m.Measure(scene);
  Px got = Read(filter->luminanceTarget[5]).at(0, 0);
  EXPECT_TRUE(Close(got.r, want.r)) << "average";
  EXPECT_TRUE(Close(got.g, want.g)) << "maximum";
  // The brightest block's grey is what the chain keeps as the maximum; the log-average lies
  // within the image's range of greys, well below it.
  EXPECT_FLOAT_EQ(want.g, 3.0f);
  EXPECT_GT(want.r, 0.3f);
  EXPECT_LT(want.r, 1.0f);
}

TEST_F(HDRRenderTest, AdaptationMovesTowardTheMeasurementEveryFrame) {
  ASSERT_NO_FATAL_FAILURE(Make());
  const Px measured = Model(*filter).Measure(scene);
  double avg = 0, max = 0;
  // With LuminSpeed 0.5 the last frame's step of 1.5 overshoots the measured value.
  for (float elapsed : {0.1f, 0.2f, 0.4f, 3.0f}) {
    SCOPED_TRACE(elapsed);
    int current = filter->adaptedTarget[0], next = filter->adaptedTarget[1];
    RunFrame(*filter, elapsed, source, destination);
    double speed = elapsed * 0.5;
    avg += (measured.r - avg) * speed;
    max += (measured.g - max) * speed;
    Px a = Adapted();
    EXPECT_TRUE(Close(a.r, avg));
    EXPECT_TRUE(Close(a.g, max));
    EXPECT_EQ(filter->adaptedTarget[0], next);
    EXPECT_EQ(filter->adaptedTarget[1], current);
    EXPECT_EQ(filter->adaptClock, 0.0f);
  }
  Px a = Adapted();
  EXPECT_GT(a.r, measured.r * 1.01f);
  EXPECT_GT(a.g, measured.g * 1.01f);
}

TEST_F(HDRRenderTest, ToneMapFollowsTheFormulaAndRestoresTheState) {
  ASSERT_NO_FATAL_FAILURE(Make());
  filter->Exposure = 0.7f;
  filter->Bloom = 0.5f;
  for (int i = 0; i < 3; ++i) RunFrame(*filter, 1.0f, source, destination);
  // The formula applied here to what the device holds: the adapted value and the bloom.
  Px l = Adapted();
  Image bloom = Read(filter->bloomTarget[0]);
  Image out = Read(destination);
  Model m(*filter);
  Image want = hdrtest::Pass(W, H, [&](double u, double v) {
    return m.ToneMap(hdrtest::Sample(scene, u, v, Address::Clamp), l.r, l.g, hdrtest::Sample(bloom, u, v, Address::Wrap));
  });
  EXPECT_TRUE(SameImage(out, want, 2e-3, 2e-4));
  // The tone map does change the image: the bright block is scaled, not copied.
  EXPECT_FALSE(Close(out.at(20, 12).r, 3.0f, 0.05));
  for (const Px& p : out.px) ASSERT_EQ(p.a, 1.0f);

  IDirect3DPixelShader9* ps = (IDirect3DPixelShader9*)1;
  dev->device->GetPixelShader(&ps);
  EXPECT_EQ(ps, nullptr);
  DWORD address = 0;
  dev->device->GetSamplerState(0, D3DSAMP_ADDRESSU, &address);
  EXPECT_EQ(address, (DWORD)D3DTADDRESS_WRAP);
}

// The 8-bit path: a uniform source whose grey is 0.8 in every reduction step.
class HDREightBitTest : public HDRTest {
 protected:
  DXFilterHDR* filter = nullptr;
  int source = 0;
  int destination = 0;
  uint32_t pixel = 0xFFCC6633u;  // r 0.8, g 0.4, b 0.2

  void Make() {
    d3dtest::RefuseFloatTargets(true);
    ASSERT_TRUE(Open());
    filter = new DXFilterHDR(dev);
    filter->Create(W, H);
    ASSERT_EQ(filter->luminanceFormat, 0);
    std::vector<uint32_t> px((size_t)W * H, pixel);
    source = MakeTexture(W, H, px.data());
    destination = dev->CreateRenderTarget(W, H, VKRT_TEXTURE2D, 0, 0);
    ASSERT_NE(source, 0);
    ASSERT_NE(destination, 0);
  }
  void TearDown() override {
    delete filter;
    filter = nullptr;
    HDRTest::TearDown();
  }
  // The current adapted texel as stored (0xXXRRGGBB) and decoded.
  uint32_t Stored(float* avg, float* max) {
    std::vector<uint32_t> raw;
    Read(filter->adaptedTarget[0], &raw);
    if (raw.size() != 1) return 0;
    uint32_t c = raw[0];
    hdrtest::DecodePair((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, avg, max);
    return c;
  }
};

TEST_F(HDREightBitTest, AdaptsOnlyAfterMoreThanFortyMilliseconds) {
  ASSERT_NO_FATAL_FAILURE(Make());
  const float measured = 204 / 255.0f;
  double want = 0;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    float avg = 0, max = 0;
    uint32_t before = Stored(&avg, &max);
    for (int frame = 1; frame <= 4; ++frame) {
      RunFrame(*filter, 0.01f, source, destination);
      EXPECT_EQ(Stored(&avg, &max) & 0xFFFFFFu, before & 0xFFFFFFu) << "frame " << frame;
    }
    EXPECT_GT(filter->adaptClock, 0.035f);
    // The fifth frame adapts by the 0.05 s gathered.
    RunFrame(*filter, 0.01f, source, destination);
    EXPECT_EQ(filter->adaptClock, 0.0f);
    double org = round == 0 ? 0.0 : want;
    want = org + (measured - org) * 0.05 * 0.5;
    uint32_t c = Stored(&avg, &max);
    EXPECT_TRUE(Close(avg, want, 1.0 / 128, 0)) << std::hex << c;
    EXPECT_TRUE(Close(max, want, 1.0 / 128, 0)) << std::hex << c;
    // The stored exponent is the one that fits the value: 2^-5 for 0.02, 2^-4 for 0.04.
    int e = (int)std::ceil(std::log2(want));
    EXPECT_EQ((int)(c & 0xFF), e + 128);
    want = avg;  // the next round starts from what was stored
  }
}

TEST_F(HDREightBitTest, ToneMapDecodesTheAdaptedLuminance) {
  ASSERT_NO_FATAL_FAILURE(Make());
  filter->Threshold = 2.0f;  // no bloom: the source alone is tone-mapped
  for (int i = 0; i < 4; ++i) RunFrame(*filter, 1.0f, source, destination);
  float avg = 0, max = 0;
  Stored(&avg, &max);
  EXPECT_GT(avg, 0.6f);  // three quarters and more of the way to 0.8
  Model m(*filter);
  Px s{0.8f, 0.4f, 0.2f, 1};
  Px want = m.ToneMap(s, avg, max, Px{});
  Image out = Read(destination);
  ASSERT_EQ(out.w, W);
  for (const Px& p : out.px) {
    ASSERT_NEAR(p.r, std::min(want.r, 1.0f), 1.5 / 255);
    ASSERT_NEAR(p.g, std::min(want.g, 1.0f), 1.5 / 255);
    ASSERT_NEAR(p.b, std::min(want.b, 1.0f), 1.5 / 255);
  }
  EXPECT_LT(want.r, 0.9f);  // a value the 8-bit output can show
}
