// Device creation: the log lines of the chain, the description, the depth-format retry, the
// fallbacks down the device types and the wrong-adapter fallback.
#include "dxrdev_fixture.h"

using namespace dxtest;

namespace {

class CreateTest : public DeviceTest {};

// The creation lines in the order they were logged (only the device-creation colour).
std::vector<std::string> DeviceLines() {
  std::vector<std::string> r;
  for (const LogLine& l : Lines())
    if (l.color == VKLOG_DEVICE) r.push_back(l.text);
  return r;
}

TEST_F(CreateTest, HardwareFirstLogsTheChainAndDescribesTheAdapter) {
  ASSERT_TRUE(Open());
  std::vector<std::string> want = {"Direct3DCreate9(32)", "CreateDevice(HAL_D3DCREATE_HARDWARE_VERTEXPROCESSING)"};
  EXPECT_EQ(DeviceLines(), want);
  EXPECT_STREQ(dev->GetName(), "DX9");
  std::string d = dev->GetDescription();
  ASSERT_EQ(d.rfind("DX9 (HAL_HW) ", 0), 0u) << d;
  EXPECT_GT(d.size(), strlen("DX9 (HAL_HW) ")) << "the adapter's description follows the tags";
  EXPECT_EQ(d3dtest::LastCreateDeviceType(), D3DDEVTYPE_HAL);
  EXPECT_EQ(d3dtest::LastCreateDeviceFlags() & 0x60u, (DWORD)D3DCREATE_HARDWARE_VERTEXPROCESSING);
  // Windowed, discard, the display format, D24S8 for the default 24 depth bits.
  EXPECT_EQ(dev->params.Windowed, TRUE);
  EXPECT_EQ(dev->params.SwapEffect, D3DSWAPEFFECT_DISCARD);
  EXPECT_EQ(dev->params.BackBufferFormat, dev->displayMode.Format);
  EXPECT_EQ(dev->params.AutoDepthStencilFormat, D3DFMT_D24S8);
  EXPECT_EQ(dev->params.PresentationInterval, (UINT)D3DPRESENT_INTERVAL_IMMEDIATE);
  EXPECT_EQ(dev->params.Flags, (DWORD)D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL);
  EXPECT_TRUE(dev->stateFlags & DXRDEV_OWNED);
  EXPECT_NE(dev->backBuffer, nullptr);
  EXPECT_NE(dev->depthBuffer, nullptr);
  EXPECT_NE(dev->shadowQuad, nullptr);
  EXPECT_EQ(dev->clientRect.right - dev->clientRect.left, W);
  EXPECT_EQ(dev->clientRect.bottom - dev->clientRect.top, H);
}

// Each failing attempt still leaves its tag; the chain stops at the first success.
TEST_F(CreateTest, FallsDownTheDeviceTypesInOrder) {
  struct Case {
    std::vector<std::pair<D3DDEVTYPE, DWORD>> failing;
    bool hardwareTnL;
    const char* tags;
    std::vector<std::string> lines;
  };
  const char* hw = "CreateDevice(HAL_D3DCREATE_HARDWARE_VERTEXPROCESSING)";
  const char* hs = "CreateDevice(HAL_D3DCREATE_SOFTWARE_VERTEXPROCESSING)";
  const char* sw = "CreateDevice(SW_D3DCREATE_SOFTWARE_VERTEXPROCESSING)";
  const char* rf = "CreateDevice(REF_D3DCREATE_SOFTWARE_VERTEXPROCESSING)";
  const Case cases[] = {
      {{{D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING}}, true, "DX9 (HAL_HW) (HAL_SW) ",
       {"Direct3DCreate9(32)", hw, hs}},
      {{}, false, "DX9 (HAL_SW) ", {"Direct3DCreate9(32)", hs}},
      {{{D3DDEVTYPE_HAL, 0}}, true, "DX9 (HAL_HW) (HAL_SW) (SW) ", {"Direct3DCreate9(32)", hw, hs, sw}},
      {{{D3DDEVTYPE_HAL, 0}, {D3DDEVTYPE_SW, 0}}, false, "DX9 (HAL_SW) (SW) (REF) ",
       {"Direct3DCreate9(32)", hs, sw, rf}},
  };
  for (const Case& c : cases) {
    d3dtest::ResetAll();
    Lines().clear();
    for (auto& f : c.failing) d3dtest::FailCreateDevice(f.first, f.second);
    d3dtest::SetHardwareTnL(c.hardwareTnL);
    delete dev;
    ASSERT_TRUE(Open()) << c.tags;
    std::string d = dev->GetDescription();
    EXPECT_EQ(d.rfind(c.tags, 0), 0u) << d;
    EXPECT_EQ(DeviceLines(), c.lines) << c.tags;
  }
}

// A creation that fails with the first depth format is retried with the other one.
TEST_F(CreateTest, RetriesWithTheOtherDepthFormat) {
  struct Case {
    int depthBits;
    D3DFORMAT refused;
    D3DFORMAT used;
    const char* line;
  };
  const Case cases[] = {
      {16, D3DFMT_D16, D3DFMT_D24S8, "CreateDevice::D3DFMT_D16 failed...try D3DFMT_D24S8"},
      {24, D3DFMT_D24S8, D3DFMT_D16, "CreateDevice::D3DFMT_D24S8 failed...try D3DFMT_D16"},
      {32, D3DFMT_D24S8, D3DFMT_D16, "CreateDevice::D3DFMT_D24S8 failed...try D3DFMT_D16"},
  };
  for (const Case& c : cases) {
    d3dtest::ResetAll();
    Lines().clear();
    d3dtest::FailDepthFormat(c.refused);
    ctx.depthBits = c.depthBits;
    delete dev;
    ASSERT_TRUE(Open()) << c.depthBits;
    EXPECT_TRUE(Logged(c.line, VKLOG_ERROR)) << c.depthBits;
    EXPECT_EQ(dev->params.AutoDepthStencilFormat, c.used);
    EXPECT_EQ(d3dtest::LastCreateDeviceDepthFormat(), c.used);
    // The whole chain ran twice: four attempts refused, then the first of the second round.
    EXPECT_EQ(d3dtest::CreateDeviceCalls(), 5);
  }
}

TEST_F(CreateTest, FailsWhenNoDeviceCanBeMade) {
  d3dtest::FailNextCreateDevice(100);
  EXPECT_FALSE(Open());
  EXPECT_TRUE(Logged("D3D::CreateDevice() Failed!", VKLOG_ERROR));
  EXPECT_EQ(d3dtest::CreateDeviceCalls(), 8);
  EXPECT_EQ(dev->device, nullptr);
  EXPECT_EQ(dev->d3d, nullptr) << "the Direct3D object is given back";
}

TEST_F(CreateTest, AdapterSettingBeyondTheCountFallsBackToTheFirst) {
  ctx.adapter = 1;
  ASSERT_TRUE(Open());
  EXPECT_TRUE(Logged("AdapterCount 1", VKLOG_DEVICE));
  EXPECT_TRUE(Logged("Wrong Adapter ID:1", VKLOG_ERROR));
  EXPECT_EQ(ctx.adapter, 0);

  // With a second adapter the setting stands.
  d3dtest::SetAdapterCount(2);
  Lines().clear();
  delete dev;
  ctx.adapter = 1;
  ASSERT_TRUE(Open());
  EXPECT_TRUE(Logged("AdapterCount 2", VKLOG_DEVICE));
  EXPECT_EQ(CountLogged("Wrong Adapter ID:1"), 0);
  EXPECT_EQ(ctx.adapter, 1);
}

// A multisample type the adapter refuses is reported and creation goes on without it.
TEST_F(CreateTest, RefusedMultisampleFallsBackToNone) {
  d3dtest::RefuseMultiSample(true);
  ctx.multiSample = 4;
  ASSERT_TRUE(Open());
  EXPECT_TRUE(Logged("Not Support MultiSampleType(4)", VKLOG_ERROR));
  EXPECT_EQ(dev->params.MultiSampleType, D3DMULTISAMPLE_NONE);
  bool used = false;
  for (const LogLine& l : Lines()) used |= l.text.rfind("Use MultiSampleType", 0) == 0;
  EXPECT_FALSE(used);
}

TEST_F(CreateTest, ReleaseForgetsEverythingAndAttachedDevicesAreNotReleased) {
  ASSERT_TRUE(Open());
  uint32_t px = 0xFFFFFFFF;
  int t = MakeTexture(1, 1, &px);
  EXPECT_EQ(t, 1);
  dev->Release();
  EXPECT_EQ(dev->device, nullptr);
  EXPECT_EQ(dev->textures.entries.count, 1);
  EXPECT_EQ(dev->textures.entries.items[0], nullptr);

  // A device made elsewhere: the attaching device uses it and leaves it alive.
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  D3DPRESENT_PARAMETERS pp{};
  pp.Windowed = TRUE;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = window;
  pp.EnableAutoDepthStencil = TRUE;
  pp.AutoDepthStencilFormat = D3DFMT_D24S8;
  IDirect3DDevice9* other = nullptr;
  ASSERT_TRUE(SUCCEEDED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &other)));
  DXRDev attached(&ctx);
  attached.AttachDevice(other);
  EXPECT_FALSE(attached.stateFlags & DXRDEV_OWNED);
  DWORD cull = 0;
  other->GetRenderState(D3DRS_CULLMODE, &cull);
  EXPECT_EQ(cull, (DWORD)D3DCULL_CW);
  attached.Release();
  EXPECT_EQ(other->AddRef(), 2u) << "the attached device is still ours";
  other->Release();
  other->Release();
  d3d->Release();
}

// Effects and text fonts come with their own modules; until then the device says so.
TEST_F(CreateTest, MissingEffectsFailAndFontsAreReportedUnavailable) {
  ASSERT_TRUE(Open());
  // An effect file that cannot be opened gives no effect id (effects: tests/effects).
  EXPECT_EQ(dev->CreateEffect("glow.fx"), -1);
  EXPECT_EQ(dev->GetEffect(1), nullptr);
  // (Text fonts are covered by test_font.cpp.)
  EXPECT_EQ(dev->AddFont(nullptr), -1);
  // Effect ids outside the table are ignored.
  dev->ReleaseEffect(0);
  dev->SetEffectTexture(-1, "t", 1);
}

}  // namespace
