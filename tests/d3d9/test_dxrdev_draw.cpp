// Pixels drawn through the device's fixed-function path, read back from the presented frame.
#include <cstring>

#include "dxrdev_fixture.h"

using namespace dxtest;

namespace {

class DrawTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_TRUE(Open());
  }
  void Rect(float x0, float y0, float x1, float y1) {
    const float r[4] = {x0, y0, x1, y1};
    dev->DrawRect(r);
  }
};

TEST_F(DrawTest, ClearFillsTheFrameWithTheClearColour) {
  dev->SetClearColor(0xFF336699);
  ASSERT_TRUE(dev->BeginFrame());
  dev->Clear(VKCLEAR_TARGET | VKCLEAR_DEPTH);
  std::vector<uint32_t> px = Finish();
  EXPECT_TRUE(Near(At(px, 0, 0), 0xFF336699, 0));
  EXPECT_TRUE(Near(At(px, W - 1, H - 1), 0xFF336699, 0));
}

// A 2 x 2 texture drawn over the left half with point filtering, modulated by a grey quad.
TEST_F(DrawTest, TexturedRectIsModulatedByTheQuadColour) {
  const uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  int tex = MakeTexture(2, 2, texels);
  ASSERT_GT(tex, 0);
  dev->SetClearColor(0xFF000000);
  Start2D();
  dev->Clear(VKCLEAR_TARGET);
  dev->SetTexture(tex, 0);
  dev->SetTextureFilter(VKFILTER_POINT, 0);
  dev->SetQuadColor(0xFF808080);
  Rect(0, 0, 32, 32);
  std::vector<uint32_t> px = Finish();
  EXPECT_TRUE(Near(At(px, 8, 8), 0xFF800000));    // red, halved
  EXPECT_TRUE(Near(At(px, 24, 8), 0xFF008000));   // green
  EXPECT_TRUE(Near(At(px, 8, 24), 0xFF000080));   // blue
  EXPECT_TRUE(Near(At(px, 24, 24), 0xFF808080));  // white
  EXPECT_TRUE(Near(At(px, 48, 8), 0xFF000000)) << "outside the rectangle";
  EXPECT_TRUE(Near(At(px, 8, 40), 0xFF000000));
}

TEST_F(DrawTest, QuadCornersKeepTheirVertexColours) {
  dev->SetClearColor(0xFF000000);
  Start2D();
  dev->Clear(VKCLEAR_TARGET);
  VKVEC3 tl{0, 0, 0}, tr{(float)W, 0, 0}, br{(float)W, (float)H, 0}, bl{0, (float)H, 0};
  dev->DrawQuadColors(tl, tr, br, bl, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00);
  std::vector<uint32_t> px = Finish();
  // Near each corner its own colour dominates; the middle, on the fan's shared diagonal, mixes
  // the top-left and bottom-right corners only.
  EXPECT_TRUE(Near(At(px, 0, 0), 0xFFFF0000, 24));
  EXPECT_TRUE(Near(At(px, W - 1, 0), 0xFF00FF00, 24));
  EXPECT_TRUE(Near(At(px, W - 1, H - 1), 0xFF0000FF, 24));
  EXPECT_TRUE(Near(At(px, 0, H - 1), 0xFFFFFF00, 24));
  uint32_t mid = At(px, W / 2, H / 2);
  EXPECT_NEAR(Channel(mid, 16), 128, 24);
  EXPECT_NEAR(Channel(mid, 0), 128, 24);
  EXPECT_LT(Channel(mid, 8), 24);
}

TEST_F(DrawTest, AlphaBlendingAndAdditiveBlending) {
  struct Case {
    int src, dst;
    uint32_t clear, quad, want;
  };
  const Case cases[] = {
      {VKBLEND_SRCALPHA, VKBLEND_INVSRCALPHA, 0xFF0000FF, 0x80FF0000, 0xFF80007F},
      {VKBLEND_ONE, VKBLEND_ONE, 0xFF402010, 0xFF404040, 0xFF806050},
      {VKBLEND_ONE, VKBLEND_ONE, 0xFFC0C0C0, 0xFF808080, 0xFFFFFFFF},  // saturates
  };
  for (const Case& c : cases) {
    dev->SetClearColor(c.clear);
    Start2D();
    dev->Clear(VKCLEAR_TARGET);
    dev->SetBlend(c.src, c.dst);
    dev->SetQuadColor(c.quad);
    Rect(0, 0, 32, (float)H);
    dev->EnableBlend(false);
    std::vector<uint32_t> px = Finish();
    EXPECT_TRUE(Near(At(px, 10, 10), c.want, 3)) << c.src << "," << c.dst;
    EXPECT_TRUE(Near(At(px, 50, 10), c.clear, 0)) << "untouched half";
  }
}

TEST_F(DrawTest, AlphaTestDiscardsTexelsBelowTheReference) {
  // Left texel transparent, right texel opaque.
  const uint32_t texels[2] = {0x20FFFFFF, 0xF0FFFFFF};
  int tex = MakeTexture(2, 1, texels);
  ASSERT_GT(tex, 0);
  dev->SetClearColor(0xFF000000);
  Start2D();
  dev->Clear(VKCLEAR_TARGET);
  dev->SetTexture(tex, 0);
  dev->SetTextureFilter(VKFILTER_POINT, 0);
  dev->SetQuadColor(0xFFFFFFFF);
  dev->SetAlphaTest(VKCMP_GREATER, 128);
  Rect(0, 0, (float)W, (float)H);
  dev->EnableAlphaTest(false);
  std::vector<uint32_t> px = Finish();
  EXPECT_TRUE(Near(At(px, 8, 20), 0xFF000000, 0)) << "alpha 0x20 fails GREATER 128";
  EXPECT_TRUE(Near(At(px, 56, 20), 0xFFFFFFFF, 0));
}

// Two overlapping quads at different depths: with the depth test the nearer one wins whatever
// the drawing order; without it the later one does.
TEST_F(DrawTest, DepthTestKeepsTheNearerQuad) {
  dev->SetClearColor(0xFF000000);
  auto drawPair = [&](bool depthTest, bool nearFirst) {
    Start2D();
    dev->Clear(VKCLEAR_TARGET | VKCLEAR_DEPTH);
    dev->EnableDepthTest(depthTest);
    VKMATRIX p;
    dev->GetProjection(p);
    // Object z of a given window depth under the pixel projection.
    auto zOf = [&](float depth) { return (depth - p.m[14]) / p.m[10]; };
    float zNear = zOf(0.25f), zFar = zOf(0.75f);
    auto quad = [&](float z, uint32_t colour) {
      VKVEC3 a{0, 0, z}, b{(float)W, 0, z}, c{(float)W, (float)H, z}, d{0, (float)H, z};
      dev->DrawQuad(a, b, c, d, colour);
    };
    if (nearFirst) {
      quad(zNear, 0xFFFF0000);
      quad(zFar, 0xFF00FF00);
    } else {
      quad(zFar, 0xFF00FF00);
      quad(zNear, 0xFFFF0000);
    }
    return At(Finish(), W / 2, H / 2);
  };
  EXPECT_TRUE(Near(drawPair(true, true), 0xFFFF0000, 0));
  EXPECT_TRUE(Near(drawPair(true, false), 0xFFFF0000, 0));
  EXPECT_TRUE(Near(drawPair(false, true), 0xFF00FF00, 0));
  EXPECT_TRUE(Near(drawPair(false, false), 0xFFFF0000, 0));
}

// Rectangles run clockwise on the screen (y grows downwards): the default cull mode (clockwise)
// removes them, counter-clockwise culling keeps them, and a reversed quad is the opposite.
TEST_F(DrawTest, CullingFollowsTheClockwiseConvention) {
  struct Case {
    int cull;
    bool reversed;
    bool drawn;
  };
  const Case cases[] = {{VKCULL_CW, false, false}, {VKCULL_CCW, false, true}, {VKCULL_NONE, false, true},
                        {VKCULL_CW, true, true},   {VKCULL_CCW, true, false}, {VKCULL_NONE, true, true}};
  for (const Case& c : cases) {
    dev->SetClearColor(0xFF000000);
    Start2D();
    dev->Clear(VKCLEAR_TARGET);
    dev->SetCullMode(c.cull);
    VKVEC3 tl{0, 0, 0}, tr{(float)W, 0, 0}, br{(float)W, (float)H, 0}, bl{0, (float)H, 0};
    if (c.reversed)
      dev->DrawQuad(tl, bl, br, tr, 0xFFFFFFFF);
    else
      dev->DrawQuad(tl, tr, br, bl, 0xFFFFFFFF);
    uint32_t got = At(Finish(), W / 2, H / 2);
    EXPECT_TRUE(Near(got, c.drawn ? 0xFFFFFFFF : 0xFF000000, 0)) << c.cull << " reversed " << c.reversed;
  }
}

// The shadow-volume state counts clockwise faces up and counter-clockwise faces down in the
// stencil buffer (increment and decrement wrap around, as the platform's INCR and DECR do); the
// overlay then darkens where the count is at least 1.
TEST_F(DrawTest, StencilIncrementsAndDecrementsThenTheOverlayDarkens) {
  ASSERT_TRUE(gDXCaps.StencilCaps & D3DSTENCILCAPS_TWOSIDED) << "two-sided stencil expected";
  dev->SetClearColor(0xFFFFFFFF);
  Start2D();
  dev->Clear(VKCLEAR_TARGET | VKCLEAR_DEPTH | VKCLEAR_STENCIL);
  dev->BeginShadowVolume();
  auto quad = [&](float x0, float x1, bool ccw) {
    VKVEC3 tl{x0, 0, 0}, tr{x1, 0, 0}, br{x1, (float)H, 0}, bl{x0, (float)H, 0};
    if (ccw)
      dev->DrawQuad(tl, bl, br, tr, 0xFFFFFFFF);
    else
      dev->DrawQuad(tl, tr, br, bl, 0xFFFFFFFF);
  };
  quad(0, 32, false);   // +1 over x 0..32
  quad(16, 32, true);   // -1 over x 16..32: back to 0
  quad(40, 64, true);   // -1 over x 40..64: wraps to 255
  quad(48, 64, false);  // +1 over x 48..64: wraps back to 0
  dev->EndShadowVolume();
  dev->DrawShadowOverlay();
  std::vector<uint32_t> px = Finish();
  const uint32_t dark = 0xFF808080;  // white under 0x7F000000 with alpha blending
  EXPECT_TRUE(Near(At(px, 8, 20), dark, 2));
  EXPECT_TRUE(Near(At(px, 24, 20), 0xFFFFFFFF, 0));
  EXPECT_TRUE(Near(At(px, 36, 20), 0xFFFFFFFF, 0));
  EXPECT_TRUE(Near(At(px, 44, 20), dark, 2));
  EXPECT_TRUE(Near(At(px, 56, 20), 0xFFFFFFFF, 0));
}

TEST_F(DrawTest, ColourWriteMaskKeepsMaskedChannels) {
  dev->SetClearColor(0xFF000000);
  Start2D();
  dev->Clear(VKCLEAR_TARGET);
  dev->SetColorWriteMask(0x2);  // green only
  dev->SetQuadColor(0xFFFFFFFF);
  Rect(0, 0, (float)W, (float)H);
  dev->SetColorWriteMask(0xFFFFFFFF);
  EXPECT_TRUE(Near(At(Finish(), 10, 10), 0xFF00FF00, 0));
}

TEST_F(DrawTest, TriangleUsesTheFirstThreeCorners) {
  dev->SetClearColor(0xFF000000);
  Start2D();
  dev->Clear(VKCLEAR_TARGET);
  dev->SetQuadColor(0xFF00FFFF);
  VKVEC3 a{0, 0, 0}, b{(float)W, 0, 0}, c{0, (float)H, 0};
  dev->DrawTriangle(a, b, c);
  std::vector<uint32_t> px = Finish();
  EXPECT_TRUE(Near(At(px, 5, 5), 0xFF00FFFF, 0));
  EXPECT_TRUE(Near(At(px, W - 5, H - 5), 0xFF000000, 0));
}

TEST_F(DrawTest, LinesAreDrawnBetweenConsecutivePoints) {
  dev->SetClearColor(0xFF000000);
  Start2D();
  dev->Clear(VKCLEAR_TARGET);
  dev->SetQuadColor(0xFFFFFFFF);
  // A horizontal strip at y = 10.5 and y = 30.5 through three points.
  const float strip[9] = {2.0f, 10.5f, 0, 60.0f, 10.5f, 0, 60.0f, 30.5f, 0};
  dev->DrawLineStrip(strip, 3, 0, 1.0f);
  std::vector<uint32_t> px = Finish();
  int lit = 0;
  for (int y = 9; y <= 12; ++y) lit += Channel(At(px, 30, y), 16) > 128;
  EXPECT_GE(lit, 1) << "the first segment";
  lit = 0;
  for (int x = 58; x <= 62 && x < W; ++x) lit += Channel(At(px, x, 20), 16) > 128;
  EXPECT_GE(lit, 1) << "the second segment";
  EXPECT_TRUE(Near(At(px, 30, 40), 0xFF000000, 0));
}

// Projective texturing from camera-space positions: with the identity view the camera-space
// position of a pixel-space vertex is its pixel position, so a matrix scaling by the window size
// maps the window onto the texture. Turning generation off gives back the quad's own coordinates.
TEST_F(DrawTest, TextureCoordinatesFromCameraSpaceThroughTheTextureMatrix) {
  const uint32_t texels[2] = {0xFFFF0000, 0xFF00FF00};
  int tex = MakeTexture(2, 1, texels);
  ASSERT_GT(tex, 0);
  VKMATRIX m;
  memset(m.m, 0, sizeof m.m);
  m.m[0] = 1.0f / (float)W;
  m.m[5] = 1.0f / (float)H;
  m.m[10] = 1.0f;
  m.m[15] = 1.0f;
  for (int pass = 0; pass < 2; ++pass) {
    dev->SetClearColor(0xFF000000);
    Start2D();
    dev->Clear(VKCLEAR_TARGET);
    dev->SetTexture(tex, 0);
    dev->SetTextureFilter(VKFILTER_POINT, 0);
    dev->SetQuadColor(0xFFFFFFFF);
    dev->ResetQuadUV(0);
    if (pass == 0) {
      dev->TexGenProjective(m);
    } else {
      dev->TexGenOff();
      dev->ResetTextureMatrix(0);
    }
    // Only the right half is drawn: generated coordinates put green there, the quad's own
    // coordinates span the texture across the half (red then green).
    Rect((float)(W / 2), 0, (float)W, (float)H);
    std::vector<uint32_t> px = Finish();
    if (pass == 0) {
      EXPECT_TRUE(Near(At(px, W / 2 + 4, 10), 0xFF00FF00, 0)) << "generated";
      EXPECT_TRUE(Near(At(px, W - 4, 10), 0xFF00FF00, 0));
    } else {
      EXPECT_TRUE(Near(At(px, W / 2 + 4, 10), 0xFFFF0000, 0)) << "own coordinates";
      EXPECT_TRUE(Near(At(px, W - 4, 10), 0xFF00FF00, 0));
    }
    EXPECT_TRUE(Near(At(px, 4, 10), 0xFF000000, 0));
  }
}

// Linear table fog under a perspective projection (fog over the eye distance):
// f = (end - d) / (end - start), colour f * c + (1 - f) * fog.
TEST_F(DrawTest, LinearFogMixesTowardsTheFogColourWithDistance) {
  vkFog f;
  f.tableMode = D3DFOG_LINEAR;
  f.vertexMode = D3DFOG_NONE;
  f.start = 0.0f;
  f.end = 20.0f;
  f.color = 0xFF0000FF;
  struct Case {
    float distance;
    uint32_t want;
  };
  const Case cases[] = {{10.0f, 0xFF800080}, {5.0f, 0xFFBF0040}, {30.0f, 0xFF0000FF}};
  for (const Case& c : cases) {
    dev->SetClearColor(0xFF000000);
    ASSERT_TRUE(dev->BeginFrame());
    dev->Clear(VKCLEAR_TARGET | VKCLEAR_DEPTH);
    dev->SetPerspective(90.0f, (float)W / (float)H, 1.0f, 100.0f);
    dev->ResetView();
    dev->ResetWorld();
    dev->SetCullMode(VKCULL_NONE);
    dev->SetTexture(0, 0);
    dev->SetFog(f);
    float z = -c.distance, e = c.distance * 0.5f;
    VKVEC3 a{-e, e, z}, b{e, e, z}, cc{e, -e, z}, d{-e, -e, z};
    dev->DrawQuad(a, b, cc, d, 0xFFFF0000);
    dev->EnableFog(false);
    std::vector<uint32_t> px = Finish();
    EXPECT_TRUE(Near(At(px, W / 2, H / 2), c.want, 4)) << c.distance;
  }
  EXPECT_FLOAT_EQ(dev->fog.colorValue[2], 1.0f);
  EXPECT_FLOAT_EQ(dev->fog.colorValue[0], 0.0f);
  EXPECT_FLOAT_EQ(dev->fog.end, 20.0f);
}

// Independent segments take the points in pairs: an odd last point draws nothing, and neither
// does a strip of one point.
TEST_F(DrawTest, LinesUsePairsAndIgnoreAnOddPoint) {
  dev->SetClearColor(0xFF000000);
  Start2D();
  dev->Clear(VKCLEAR_TARGET);
  dev->SetQuadColor(0xFFFFFFFF);
  dev->SetTextureFactor(0xFFFFFFFF);
  // DrawLines has no per-vertex colour: the stage takes the texture factor.
  dev->SetColorOp(0, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE);
  struct P {
    float x, y, z, pad;
  };
  const P pts[3] = {{2.0f, 10.5f, 0, 0}, {60.0f, 10.5f, 0, 0}, {60.0f, 40.5f, 0, 0}};
  dev->DrawLines(pts, 3, sizeof(P));
  const float one[3] = {30.0f, 30.5f, 0};
  dev->DrawLineStrip(one, 1, 0, 1.0f);
  std::vector<uint32_t> px = Finish();
  int lit = 0;
  for (int y = 9; y <= 12; ++y) lit += Channel(At(px, 30, y), 16) > 128;
  EXPECT_GE(lit, 1) << "the pair";
  for (int x = 56; x < W; ++x) EXPECT_TRUE(Near(At(px, x, 30), 0xFF000000, 0)) << "no segment to the odd point";
  EXPECT_TRUE(Near(At(px, 30, 30), 0xFF000000, 0)) << "a one-point strip";
}

TEST_F(DrawTest, LightRecordsReachTheFixedFunctionLights) {
  vkVLight r{};
  r.type = D3DLIGHT_POINT;
  r.diffuse = {1, 0.5f, 0.25f, 1};
  r.specular = {0.1f, 0.2f, 0.3f, 1};
  r.ambient = {0.05f, 0.05f, 0.05f, 1};
  r.position = {1, 2, 3};
  r.direction = {0, 0, 1};
  r.range = 100;
  r.attenuation1 = 0.5f;
  r.theta = 0.1f;
  r.phi = 0.2f;
  dev->EnableLighting(false);
  dev->SetLight(2, r);
  D3DLIGHT9 l{};
  ASSERT_TRUE(SUCCEEDED(dev->device->GetLight(2, &l)));
  EXPECT_EQ(l.Type, D3DLIGHT_POINT);
  EXPECT_FLOAT_EQ(l.Diffuse.g, 0.5f);
  EXPECT_FLOAT_EQ(l.Specular.b, 0.3f);
  EXPECT_FLOAT_EQ(l.Position.z, 3.0f);
  EXPECT_FLOAT_EQ(l.Range, 100.0f);
  EXPECT_FLOAT_EQ(l.Attenuation1, 0.5f);
  EXPECT_FLOAT_EQ(l.Phi, 0.2f);
  BOOL on = FALSE;
  dev->device->GetLightEnable(2, &on);
  EXPECT_TRUE(on);
  DWORD lighting = 0;
  dev->device->GetRenderState(D3DRS_LIGHTING, &lighting);
  EXPECT_EQ(lighting, (DWORD)TRUE) << "every light operation switches lighting on";

  // A direction keeps the other fields; it is normalised and points the other way.
  dev->SetLightDirection(2, VKVEC3{0, 3, 4});
  dev->device->GetLight(2, &l);
  EXPECT_FLOAT_EQ(l.Direction.y, -0.6f);
  EXPECT_FLOAT_EQ(l.Direction.z, -0.8f);
  EXPECT_FLOAT_EQ(l.Position.y, 3.0f);
  EXPECT_FLOAT_EQ(l.Diffuse.g, 0.5f);
  dev->SetLightDirection(2, VKVEC3{0, 0, 0});
  dev->device->GetLight(2, &l);
  EXPECT_FLOAT_EQ(l.Direction.x, 0.0f);

  dev->SetLightColors(3, VKVEC4{0.1f, 0.1f, 0.1f, 1}, VKVEC4{0.9f, 0.8f, 0.7f, 1}, VKVEC3{0, 1, 0});
  dev->device->GetLight(3, &l);
  EXPECT_EQ(l.Type, D3DLIGHT_DIRECTIONAL);
  EXPECT_FLOAT_EQ(l.Diffuse.b, 0.7f);
  dev->DisableLight(3);
  dev->device->GetLightEnable(3, &on);
  EXPECT_FALSE(on);
}

TEST_F(DrawTest, ClipRectClipsAndDisablingForgetsThePlanes) {
  const float clip[4] = {16, 0, 48, (float)H};
  for (int pass = 0; pass < 2; ++pass) {
    dev->SetClearColor(0xFF000000);
    Start2D();
    dev->Clear(VKCLEAR_TARGET);
    dev->SetClipRect(clip);
    if (pass == 1) dev->EnableClipPlanes(false);
    dev->SetQuadColor(0xFFFFFFFF);
    Rect(0, 0, (float)W, (float)H);
    dev->EnableClipPlanes(false);
    std::vector<uint32_t> px = Finish();
    EXPECT_TRUE(Near(At(px, 32, 20), 0xFFFFFFFF, 0));
    EXPECT_TRUE(Near(At(px, 4, 20), pass == 0 ? 0xFF000000 : 0xFFFFFFFF, 0)) << pass;
    EXPECT_TRUE(Near(At(px, 60, 20), pass == 0 ? 0xFF000000 : 0xFFFFFFFF, 0)) << pass;
  }
  EXPECT_EQ(dev->clipPlaneMask, 0u);
  dev->EnableClipPlanes(true);
  DWORD mask = 1;
  dev->device->GetRenderState(D3DRS_CLIPPLANEENABLE, &mask);
  EXPECT_EQ(mask, 0u) << "forgotten planes stay off";
}

}  // namespace
