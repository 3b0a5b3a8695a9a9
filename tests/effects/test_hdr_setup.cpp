// The HDR filter's set-up: the format query, the targets Create makes, the tap tables against
// values computed here, the settings file and the release of everything it made.
#include <cmath>
#include <cstdio>
#include <string>

#include "hdr_fixture.h"

using hdrtest::HDRTest;

namespace {

// One adapter to imitate and what the format query must answer for it. refuseFloat turns down
// float targets as a group, while refused names single formats and D3DFMT_UNKNOWN fills an unused
// slot.
struct FormatCase {
  const char* name;
  bool refuseFloat;
  D3DFORMAT refused[2];
  // Expected results of ChooseFormat(true) and ChooseFormat(false) as plain D3DFORMAT numbers: 116
  // and 113 are the four-channel 32- and 16-bit float formats, 115 and 112 the two-channel ones. 0
  // means no float format was usable.
  int color, luminance;
  const char* colorLog;
  const char* luminanceLog;
};

// Colour and luminance fall back independently: the third row refuses just G32R32F, so colour
// stays at 116 while luminance drops from 115 to 112.
const FormatCase kFormatCases[] = {
    {"all float formats", false, {D3DFMT_UNKNOWN, D3DFMT_UNKNOWN}, 116, 115, "HDR Select A32B32G32R32F Format",
     "HDR Select G32R32F Format"},
    {"no 32-bit float", false, {D3DFMT_A32B32G32R32F, D3DFMT_G32R32F}, 113, 112, "HDR Select A16B16G16R16F Format",
     "HDR Select G16R16F Format"},
    {"no two-channel 32-bit", false, {D3DFMT_G32R32F, D3DFMT_UNKNOWN}, 116, 112, "HDR Select A32B32G32R32F Format",
     "HDR Select G16R16F Format"},
    {"no float targets", true, {D3DFMT_UNKNOWN, D3DFMT_UNKNOWN}, 0, 0, "HDR Select RGBA8 Format",
     "HDR Select RGB8 Format"},
};

// Gaussian density at d / 4 from the centre tap, scaled by multiplier. With 0.4, 0 and 0.8 the
// centre tap gets about 0.199 and the outermost, at x = 1 or -1, about 0.091. sigma must not be
// zero because it is a divisor; the no-spread table is therefore checked without this function.
double Weight(double multiplier, double mean, double sigma, int d) {
  double x = d * 0.25 - mean;
  return multiplier * std::exp(-x * x / (2 * sigma * sigma)) / std::sqrt(2 * M_PI * sigma * sigma);
}

// Binary mode keeps the line ends as given. The full path is returned because the loader's error
// line begins with it.
std::string WriteFile(const char* name, const char* text) {
  std::string path = testenv::Dir() + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  fputs(text, f);
  fclose(f);
  return path;
}

}  // namespace

TEST_F(HDRTest, FormatQueryFollowsWhatTheAdapterRendersAndFilters) {
  ASSERT_TRUE(Open());
  for (const FormatCase& c : kFormatCases) {
    SCOPED_TRACE(c.name);
    d3dtest::RefuseFloatTargets(c.refuseFloat);
    // Drops the single-format refusals of the previous case. Without this the third case could not
    // get 116, since the second one refused A32B32G32R32F.
    d3dtest::RefuseFormat(D3DFMT_UNKNOWN);
    for (D3DFORMAT r : c.refused)
      if (r != D3DFMT_UNKNOWN) d3dtest::RefuseFormat(r);
    // Cleared before the filter is constructed, so the count of two below also shows that
    // construction logs nothing.
    dxtest::Lines().clear();
    DXFilterHDR f(dev);
    EXPECT_EQ(f.ChooseFormat(true), c.color);
    EXPECT_EQ(f.ChooseFormat(false), c.luminance);
    ASSERT_EQ(dxtest::Lines().size(), 2u);
    EXPECT_TRUE(dxtest::Logged(c.colorLog, VKLOG_COMPUTE));
    EXPECT_TRUE(dxtest::Logged(c.luminanceLog, VKLOG_COMPUTE));
  }
}

TEST_F(HDRTest, CreateSizesTargetsFromTheSource) {
  ASSERT_TRUE(Open());
  DXFilterHDR f(dev);
  f.Create(100, 60);
  EXPECT_EQ(f.rect[0], 0.0f);
  EXPECT_EQ(f.rect[1], 0.0f);
  EXPECT_EQ(f.rect[2], 100.0f);
  EXPECT_EQ(f.rect[3], 60.0f);
  struct Want {
    int id, w, h;
    D3DFORMAT format;
  };
  // The half and bloom sizes are the source divided by 2 and 8, rounded down: 100 / 8 gives 12 and
  // 60 / 8 gives 7. The luminance chain ignores the source size and shrinks by 3 per step from 243
  // to 1.
  const Want want[] = {{f.halfTarget, 50, 30, D3DFMT_A32B32G32R32F},
                       {f.bloomTarget[0], 12, 7, D3DFMT_A32B32G32R32F},
                       {f.bloomTarget[1], 12, 7, D3DFMT_A32B32G32R32F},
                       {f.luminanceTarget[0], 243, 243, D3DFMT_G32R32F},
                       {f.luminanceTarget[1], 81, 81, D3DFMT_G32R32F},
                       {f.luminanceTarget[2], 27, 27, D3DFMT_G32R32F},
                       {f.luminanceTarget[3], 9, 9, D3DFMT_G32R32F},
                       {f.luminanceTarget[4], 3, 3, D3DFMT_G32R32F},
                       {f.luminanceTarget[5], 1, 1, D3DFMT_G32R32F},
                       {f.adaptedTarget[0], 1, 1, D3DFMT_G32R32F},
                       {f.adaptedTarget[1], 1, 1, D3DFMT_G32R32F}};
  for (const Want& w : want) {
    SCOPED_TRACE(w.w);
    ASSERT_NE(w.id, 0);
    DXTexture* t = dev->textures.Get(w.id);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, w.w);
    EXPECT_EQ(t->height, w.h);
    EXPECT_EQ(FormatOf(w.id), w.format);
  }
  EXPECT_EQ(f.luminanceFormat, D3DFMT_G32R32F);
  // Both adapted values start at nothing measured.
  for (int id : f.adaptedTarget) {
    hdrtest::Image a = Read(id);
    ASSERT_EQ(a.px.size(), 1u);
    EXPECT_EQ(a.at(0, 0).r, 0.0f);
    EXPECT_EQ(a.at(0, 0).g, 0.0f);
  }
  for (DXShader* s : f.shaders) {
    ASSERT_NE(s, nullptr);
    EXPECT_NE(s->pixelShader, nullptr);
  }
  // One log line per kind, although three targets share the colour format and eight the luminance
  // format: Create must query once and reuse the answer.
  EXPECT_EQ(dxtest::CountLogged("HDR Select A32B32G32R32F Format"), 1);
  EXPECT_EQ(dxtest::CountLogged("HDR Select G32R32F Format"), 1);
}

TEST_F(HDRTest, WithoutFloatTargetsEverythingIsEightBit) {
  d3dtest::RefuseFloatTargets(true);
  ASSERT_TRUE(Open());
  DXFilterHDR f(dev);
  f.Create(W, H);
  EXPECT_EQ(f.luminanceFormat, 0);
  // With no float format chosen, the targets take the back buffer's format, so the expected value
  // is read from the device instead of being written here.
  D3DFORMAT back = dev->params.BackBufferFormat;
  for (int id : {f.halfTarget, f.bloomTarget[0], f.luminanceTarget[0], f.luminanceTarget[5], f.adaptedTarget[1]}) {
    ASSERT_NE(id, 0);
    EXPECT_EQ(FormatOf(id), back);
  }
  for (DXShader* s : f.shaders) {
    ASSERT_NE(s, nullptr);
    EXPECT_NE(s->pixelShader, nullptr);
  }
}

TEST_F(HDRTest, TapTablesMatchTheirDefinitions) {
  ASSERT_TRUE(Open());
  DXFilterHDR f(dev);
  f.Create(100, 60);
  // Half-target texels are 1/50 by 1/30.
  const float tu = 1.0f / 50, tv = 1.0f / 30;
  const float bright[4][2] = {{-0.5f, 0.5f}, {0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(f.brightOffsets[i][0], bright[i][0] * tu);
    EXPECT_FLOAT_EQ(f.brightOffsets[i][1], bright[i][1] * tv);
  }
  // Unlike the other tables, these offsets stay in whole texels and are not scaled by a target
  // size. Tap 5 is (1, 0). Small integers are exact in float, hence the strict comparison.
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(f.offsets3x3[i].x, (float)(i % 3 - 1));
    EXPECT_EQ(f.offsets3x3[i].y, (float)(i / 3 - 1));
    EXPECT_EQ(f.offsets3x3[i].z, 0.0f);
    EXPECT_EQ(f.offsets3x3[i].w, 0.0f);
  }
  // Rows of four centred on the middle of the block: tap 0 is (-1.5, -1.5) texels, or (-0.03,
  // -0.05) here, and tap 6 is (0.5, -0.5) texels.
  for (int i = 0; i < 16; ++i) {
    EXPECT_FLOAT_EQ(f.offsets4x4[i][0], (i % 4 - 1.5f) * tu);
    EXPECT_FLOAT_EQ(f.offsets4x4[i][1], (i / 4 - 1.5f) * tv);
  }
  // The blur steps one bloom texel (12 by 7) per tap with Gaussian weights of d / 4.
  double sum = 0;
  for (int i = 0; i < 9; ++i) {
    int d = i - 4;
    // Float literals make the double calculation start from the same rounded values the filter
    // holds in its settings.
    double w = Weight(0.4f, 0.0f, 0.8f, d);
    sum += w;
    EXPECT_FLOAT_EQ(f.blurH[i].x, d / 12.0f);
    EXPECT_EQ(f.blurH[i].y, 0.0f);
    EXPECT_FLOAT_EQ(f.blurH[i].z, (float)w);
    EXPECT_EQ(f.blurV[i].x, 0.0f);
    EXPECT_FLOAT_EQ(f.blurV[i].y, d / 7.0f);
    EXPECT_FLOAT_EQ(f.blurV[i].z, (float)w);
  }
  // The default taps brighten what they blur: their weights add up to about 1.35.
  EXPECT_NEAR(sum, 1.3473, 1e-3);

  // A shifted mean moves the peak off the centre tap.
  f.GaussMean = 0.5f;
  f.GaussStdDev = 0.3f;
  f.GaussMultiplier = 1.0f;
  // Assigning the fields does not touch the tap tables; they change when this is called.
  f.ComputeGaussian();
  for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(f.blurV[i].z, (float)Weight(1.0, 0.5f, 0.3f, i - 4));
  // Tap 6 is d = 2, where 2 / 4 equals the mean of 0.5, so it holds the peak of about 1.33 against
  // about 0.33 at the centre.
  EXPECT_GT(f.blurV[6].z, f.blurV[4].z);
  // With no spread the centre tap passes the image through.
  f.GaussStdDev = 0.0f;
  f.ComputeGaussian();
  // GaussMean is still 0.5 here, yet the single non-zero tap stays at the centre: with no spread
  // the mean has no effect.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(f.blurH[i].z, i == 4 ? 1.0f : 0.0f);
}

TEST_F(HDRTest, LoadSettingsReplacesNamedValuesAndReportsMissingOnes) {
  ASSERT_TRUE(Open());
  DXFilterHDR f(dev);
  f.Create(64, 48);
  std::string path = WriteFile("hdr.txt",
                               "// filter settings\n"
                               "threshold 1.5\n"
                               "GAUSSSTDDEV 1.25\n"
                               "GaussMean 0.5\n"
                               "GaussMultiplier 2*0.5\n"
                               "Exposure\n"
                               "Bloom 0.75\n"
                               "Colour 3\n"
                               "LuminSpeed 4\n"
                               "GaussianScalar 0.125\n");
  dxtest::Lines().clear();
  f.LoadSettings(path.c_str());
  EXPECT_EQ(f.Threshold, 1.5f);
  EXPECT_EQ(f.GaussStdDev, 1.25f);
  EXPECT_EQ(f.GaussMean, 0.5f);
  // The product 2*0.5 is evaluated; reading just the leading number would give 2.
  EXPECT_EQ(f.GaussMultiplier, 1.0f);
  EXPECT_EQ(f.Exposure, 0.5f);  // the line without a value keeps the default
  // Settings after the faulty line are still read.
  EXPECT_EQ(f.Bloom, 0.75f);
  EXPECT_EQ(f.LuminSpeed, 4.0f);
  EXPECT_EQ(f.GaussianScalar, 0.125f);
  EXPECT_TRUE(dxtest::Logged(path + " Line 6 Error!", VKLOG_ERROR));
  // The missing value is the sole complaint, so the unknown name Colour passes without a log line.
  EXPECT_EQ(dxtest::Lines().size(), 1u);
  // The blur follows the new settings.
  for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(f.blurH[i].z, (float)Weight(1.0, 0.5f, 1.25f, i - 4));

  // A missing file leaves every setting and table as it was.
  DXFilterHDR g(dev);
  g.Create(64, 48);
  VKVEC4 before[9];
  // A byte copy, so that the comparison at the end notices even a recomputation that differs in
  // the last bit.
  memcpy(before, g.blurV, sizeof before);
  g.LoadSettings((testenv::Dir() + "/none.txt").c_str());
  EXPECT_EQ(g.Threshold, 0.8f);
  EXPECT_EQ(g.GaussMultiplier, 0.4f);
  EXPECT_EQ(g.GaussMean, 0.0f);
  EXPECT_EQ(g.GaussStdDev, 0.8f);
  EXPECT_EQ(g.GaussianScalar, 0.4f);
  EXPECT_EQ(g.Exposure, 0.5f);
  EXPECT_EQ(g.Bloom, 0.25f);
  EXPECT_EQ(g.LuminSpeed, 0.5f);
  EXPECT_EQ(memcmp(before, g.blurV, sizeof before), 0);
}

// Half, two bloom, six luminance and two adapted targets.
TEST_F(HDRTest, DestructionReleasesEveryTarget) {
  ASSERT_TRUE(Open());
  // The device may own default-pool resources itself, so the counts are taken relative to this
  // one. Shaders belong to no pool and are not covered. A default-pool resource left behind would
  // make a later device Reset fail.
  int before = d3dtest::LiveDefaultPoolResources(dev->device);
  auto* f = new DXFilterHDR(dev);
  f->Create(W, H);
  EXPECT_EQ(d3dtest::LiveDefaultPoolResources(dev->device), before + 11);
  delete f;
  EXPECT_EQ(d3dtest::LiveDefaultPoolResources(dev->device), before);
}
