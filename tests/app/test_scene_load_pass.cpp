// A scene load reads its models while the geometry targets are given back. The geometry pass each
// arriving model asks for then draws nothing (it could only reach the back buffer, which every
// frame clears before it shows anything), the load's first frame draws it into the new targets,
// and the load leaves the draw state that pass leaves (a progress frame drawn during the load,
// as the editor draws one while the log is written, inherits the texture stage's sampling).
#include <string>

#include "app_fixture.h"

using namespace apptest;

namespace {

class LoadPassTest : public SceneTest {
 protected:
  // A scene of n copies of the demo's model, its camera and one light.
  std::string WriteScene(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "Model " BRIVANE_SOURCE_DIR "/samples/models/duck.v\r\n";
    text +=
        "Camera Front\r\n{\r\n\tEye 2.2 1.9 2.8\r\n\tViewTo 0.13 0.85 0\r\n\tViewUp 0 1 0\r\n}\r\n"
        "PointLight Key\r\n{\r\n\tPos 2 2.6 2.2\r\n\tColor 1 0.85 0.6 1\r\n\tRadius 9\r\n}\r\n";
    const std::string path = testenv::Dir() + "/load_pass_" + std::to_string(n) + ".ibl";
    testenv::WriteAll(path, text);
    return path;
  }
  DWORD Sampler(D3DSAMPLERSTATETYPE type) {
    DWORD v = 0xDEADu;
    EXPECT_EQ(dev->device->GetSamplerState(0, type, &v), D3D_OK);
    return v;
  }
};

TEST_F(LoadPassTest, TheLoadDrawsNoGeometryPassAndItsFirstFrameDoes) {
  for (int models : {1, 3}) {
    SCOPED_TRACE(models);
    // Sampling unlike the geometry pass's, so that the state the load leaves shows.
    dev->SetTextureFilter(VKFILTER_POINT, 0);
    dev->SetTextureAddress(VKADDRESS_CLAMP, 0);
    dev->EnableDepthTest(false);
    dev->ResetCounts();
    ASSERT_TRUE(mgr->LoadScene(WriteScene(models).c_str()));
    ASSERT_EQ(mgr->models.count, models);
    EXPECT_EQ(dev->Clears(0), 0) << "no pass into the back buffer while the targets are given back";
    EXPECT_EQ(Sampler(D3DSAMP_MINFILTER), (DWORD)D3DTEXF_LINEAR);
    EXPECT_EQ(Sampler(D3DSAMP_MAGFILTER), (DWORD)D3DTEXF_LINEAR);
    EXPECT_EQ(Sampler(D3DSAMP_ADDRESSU), (DWORD)D3DTADDRESS_WRAP);
    EXPECT_EQ(Sampler(D3DSAMP_ADDRESSV), (DWORD)D3DTADDRESS_WRAP);
    DWORD z = 0;
    EXPECT_EQ(dev->device->GetRenderState(D3DRS_ZENABLE, &z), D3D_OK);
    EXPECT_NE(z, 0u) << "the geometry pass leaves the depth test on";

    dev->ResetCounts();
    const std::vector<uint32_t> first = Frame();
    EXPECT_EQ(dev->Clears(mgr->colorTarget), 1) << "the first frame draws the geometry pass";
    int lit = 0;
    for (uint32_t px : first) lit += (px & 0xFFFFFFu) != 0;
    EXPECT_GT(lit, W * H / 20) << "the model shows, lit";
    // A full redraw from a finished frame: the first frame was already the whole picture.
    mgr->flags |= SCENE_GEOMETRY_DIRTY;
    const std::string what = "load-" + std::to_string(models);
    ExpectSameFrames({first}, {Frame()}, (size_t)W * H, W, what.c_str(), "first", "redrawn");
  }
}

}  // namespace
