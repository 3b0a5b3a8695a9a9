// Render targets, copies between them, swap chains for further windows and the recovery from a
// lost device.
#include "dxrdev_fixture.h"

using namespace dxtest;

namespace {

class TargetTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_TRUE(Open());
  }
  D3DFORMAT FormatOf(int id) {
    DXTexture* r = dev->textures.Get(id);
    D3DSURFACE_DESC d{};
    if (r && r->surfaces.count > 0 && r->surfaces.items[0]) r->surfaces.items[0]->GetDesc(&d);
    return d.Format;
  }
  // Fills a target with a colour through the device.
  void FillTarget(int id, uint32_t colour) {
    ASSERT_TRUE(dev->BeginFrame());
    dev->SetRenderTarget(id, 0, 0);
    dev->SetClearColor(colour);
    dev->Clear(VKCLEAR_TARGET | VKCLEAR_DEPTH);
    dev->SetRenderTarget(0, 0, 0);
    dev->EndFrame();
  }
};

TEST_F(TargetTest, CreateRenderTargetPicksTheDefaultFormatFromTheFlags) {
  struct Case {
    uint32_t flags;
    int format;
    D3DFORMAT want;
  };
  const Case cases[] = {
      {VKRT_TEXTURE2D, 0, dev->params.BackBufferFormat},
      {VKRT_TEXTURE2D | VKRT_A8R8G8B8, 0, D3DFMT_A8R8G8B8},
      {VKRT_TEXTURE2D | VKRT_A16B16G16R16F, 0, D3DFMT_A16B16G16R16F},
      {VKRT_TEXTURE2D | VKRT_A32B32G32R32F, 0, D3DFMT_A32B32G32R32F},
      {VKRT_TEXTURE2D | VKRT_A16B16G16R16F | VKRT_A32B32G32R32F, 0, D3DFMT_A16B16G16R16F},
      {VKRT_TEXTURE2D | VKRT_A8R8G8B8, D3DFMT_A32B32G32R32F, D3DFMT_A32B32G32R32F},
  };
  for (const Case& c : cases) {
    int id = dev->CreateRenderTarget(32, 16, c.flags, 0, c.format);
    ASSERT_GT(id, 0) << c.flags;
    EXPECT_EQ(FormatOf(id), c.want) << std::hex << c.flags;
    DXTexture* r = dev->textures.Get(id);
    EXPECT_EQ(r->state & DXTEXTURE_RENDERTARGET, DXTEXTURE_RENDERTARGET);
    EXPECT_EQ(r->width, 32);
    EXPECT_EQ(r->height, 16);
    EXPECT_EQ(r->surfaces.count, 1);
    EXPECT_EQ(r->depthSurface, nullptr);
    dev->ReleaseTexture(id);
  }
  Lines().clear();
  EXPECT_EQ(dev->CreateRenderTarget(32, 16, VKRT_A8R8G8B8, 0, 0), 0) << "no kind flag";
  EXPECT_TRUE(Lines().empty()) << "and no message";
}

TEST_F(TargetTest, CubeTargetsBindTheirFaces) {
  int id = dev->CreateRenderTarget(16, 0, VKRT_CUBE | VKRT_A8R8G8B8, 0, 0);
  ASSERT_GT(id, 0);
  DXTexture* r = dev->textures.Get(id);
  ASSERT_EQ(r->surfaces.count, 6);
  EXPECT_EQ(r->height, 16);
  dev->SetRenderTarget(id, 3, 0);
  IDirect3DSurface9* bound = nullptr;
  dev->device->GetRenderTarget(0, &bound);
  EXPECT_EQ(bound, r->surfaces.items[3]);
  IDirect3DSurface9* face = nullptr;
  static_cast<IDirect3DCubeTexture9*>(r->texture)->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Y, 0, &face);
  EXPECT_EQ(face, bound) << "surface 3 is the negative-y face";
  if (face) face->Release();
  if (bound) bound->Release();
  dev->SetRenderTarget(0, 0, 0);
}

TEST_F(TargetTest, DepthFlagGivesTheTargetItsOwnDepthSurface) {
  int plain = dev->CreateRenderTarget(40, 24, VKRT_TEXTURE2D, 0, 0);
  int deep = dev->CreateRenderTarget(40, 24, VKRT_TEXTURE2D | VKRT_DEPTH, 0, 0);
  ASSERT_GT(plain, 0);
  ASSERT_GT(deep, 0);
  DXTexture* r = dev->textures.Get(deep);
  ASSERT_NE(r->depthSurface, nullptr);
  D3DSURFACE_DESC d{};
  r->depthSurface->GetDesc(&d);
  EXPECT_EQ(d.Width, 40u);
  EXPECT_EQ(d.Height, 24u);
  EXPECT_EQ(d.Format, dev->params.AutoDepthStencilFormat);
  EXPECT_EQ(dev->textures.Get(plain)->depthSurface, nullptr);

  auto boundDepth = [&]() {
    IDirect3DSurface9* s = nullptr;
    dev->device->GetDepthStencilSurface(&s);
    if (s) s->Release();
    return s;
  };
  dev->SetRenderTarget(deep, 0, 0);
  EXPECT_EQ(boundDepth(), r->depthSurface);
  dev->SetRenderTarget(plain, 0, 0);
  EXPECT_EQ(boundDepth(), r->depthSurface) << "a target without its own depth keeps the bound one";
  dev->SetRenderTarget(deep, 9, 0);
  EXPECT_EQ(boundDepth(), r->depthSurface);
  dev->SetRenderTarget(0, 0, 0);
  EXPECT_EQ(boundDepth(), dev->depthBuffer);
  IDirect3DSurface9* rt = nullptr;
  dev->device->GetRenderTarget(0, &rt);
  EXPECT_EQ(rt, dev->backBuffer);
  if (rt) rt->Release();

  // Target 1 is unbound by id 0 while target 0 stays.
  dev->SetRenderTarget(plain, 0, 1);
  dev->SetRenderTarget(0, 0, 1);
  IDirect3DSurface9* one = nullptr;
  dev->device->GetRenderTarget(1, &one);
  EXPECT_EQ(one, nullptr);
  if (one) one->Release();
}

TEST_F(TargetTest, CopyTextureStretchesBetweenTargetsAndTheBackBuffer) {
  int a = dev->CreateRenderTarget(W, H, VKRT_TEXTURE2D | VKRT_A8R8G8B8, 0, 0);
  int b = dev->CreateRenderTarget(16, 16, VKRT_TEXTURE2D | VKRT_A8R8G8B8, 0, 0);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  FillTarget(a, 0xFF20A040);
  // Target a onto the back buffer.
  ASSERT_TRUE(dev->BeginFrame());
  dev->SetClearColor(0xFF000000);
  dev->Clear(VKCLEAR_TARGET);
  dev->CopyTexture(a, 0);
  std::vector<uint32_t> px = Finish();
  EXPECT_TRUE(Near(At(px, 3, 3), 0xFF20A040, 0));
  EXPECT_TRUE(Near(At(px, W - 3, H - 3), 0xFF20A040, 0));
  // The back buffer (a new frame in another colour) into the small target b.
  ASSERT_TRUE(dev->BeginFrame());
  dev->SetClearColor(0xFF8040C0);
  dev->Clear(VKCLEAR_TARGET);
  dev->CopyTexture(0, b);
  dev->EndFrame();
  int w = 0, h = 0;
  std::vector<uint32_t> small = ReadSurface(dev->textures.Get(b)->surfaces.items[0], &w, &h);
  ASSERT_EQ(small.size(), 256u);
  EXPECT_TRUE(Near(small[0], 0xFF8040C0, 1));
  EXPECT_TRUE(Near(small[255], 0xFF8040C0, 1));
}

// A lost device: Present fails and says why, frames cannot begin until a reset succeeded,
// render targets are re-created by Resize (a new depth surface only for flag 0x40), and managed
// textures keep their pixels.
TEST_F(TargetTest, LostDeviceRecoversThroughResize) {
  int plain = dev->CreateRenderTarget(32, 32, VKRT_TEXTURE2D | VKRT_A8R8G8B8, 0, 0);
  int deep = dev->CreateRenderTarget(32, 32, VKRT_TEXTURE2D | VKRT_A8R8G8B8 | VKRT_DEPTH, 0, 0);
  const uint32_t texel = 0xFF3366CC;
  int managed = MakeTexture(1, 1, &texel);
  ASSERT_GT(plain, 0);
  ASSERT_GT(deep, 0);
  ASSERT_GT(managed, 0);
  IDirect3DBaseTexture9* oldTexture = dev->textures.Get(plain)->texture;

  d3dtest::SetDeviceLost(true);
  ASSERT_TRUE(dev->BeginFrame());
  dev->Clear(VKCLEAR_TARGET);
  dev->EndFrame();
  Lines().clear();
  EXPECT_FALSE(dev->Present());
  EXPECT_TRUE(Logged("D3DERR_DEVICELOST", VKLOG_ERROR));
  EXPECT_TRUE(dev->stateFlags & DXRDEV_LOST);
  EXPECT_FALSE(dev->BeginFrame()) << "still lost";

  // Once the device can be reset the next frame brings it back by itself: the back buffer,
  // depth surface and render targets are released before the reset and re-created after it.
  d3dtest::SetDeviceLost(false);
  Lines().clear();
  ASSERT_TRUE(dev->BeginFrame());
  EXPECT_TRUE(Logged("DXTextureSlot::OnLostDevice()", VKLOG_STEP));
  EXPECT_TRUE(Logged("DXTextureSlot::OnResetDevice()", VKLOG_STEP));
  EXPECT_FALSE(dev->stateFlags & DXRDEV_LOST);
  dev->EndFrame();
  // Resize goes through the same cycle.
  Lines().clear();
  dev->Resize(W, H);
  EXPECT_TRUE(Logged("DXTextureSlot::OnLostDevice()", VKLOG_STEP));
  EXPECT_TRUE(Logged("DXTextureSlot::OnResetDevice()", VKLOG_STEP));

  DXTexture* p = dev->textures.Get(plain);
  DXTexture* d = dev->textures.Get(deep);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_NE(p->texture, nullptr);
  EXPECT_EQ(p->surfaces.count, 1);
  EXPECT_EQ(p->depthSurface, nullptr);
  EXPECT_NE(d->depthSurface, nullptr);
  (void)oldTexture;
  EXPECT_NE(dev->backBuffer, nullptr);
  EXPECT_NE(dev->depthBuffer, nullptr);

  // The targets work again and the managed texture still has its texel.
  FillTarget(deep, 0xFF00FF00);
  std::vector<uint32_t> t = ReadSurface(d->surfaces.items[0]);
  ASSERT_FALSE(t.empty());
  EXPECT_TRUE(Near(t[0], 0xFF00FF00, 0));
  ASSERT_TRUE(dev->BeginFrame());
  dev->SetOrtho((float)(W - 1), (float)(H - 1), 0, 1);
  dev->SetCullMode(VKCULL_NONE);
  dev->EnableDepthTest(false);
  dev->SetTexture(managed, 0);
  dev->SetQuadColor(0xFFFFFFFF);
  const float r[4] = {0, 0, (float)W, (float)H};
  dev->DrawRect(r);
  std::vector<uint32_t> px = Finish();
  EXPECT_TRUE(Near(At(px, W / 2, H / 2), texel, 1));
}

// A target keeps the colour format it was made in across a reset: float targets of the lighting
// pipeline must not come back as 8-bit targets in the back-buffer format.
TEST_F(TargetTest, TargetsKeepTheirFormatAcrossAReset) {
  struct Case {
    int flags, format;
    D3DFORMAT expected;
  } cases[] = {
      {VKRT_TEXTURE2D, D3DFMT_A32B32G32R32F, D3DFMT_A32B32G32R32F},
      {VKRT_TEXTURE2D | VKRT_DEPTH, D3DFMT_A16B16G16R16F, D3DFMT_A16B16G16R16F},
      {VKRT_TEXTURE2D | VKRT_A32B32G32R32F, 0, D3DFMT_A32B32G32R32F},
      {VKRT_TEXTURE2D, 0, dev->params.BackBufferFormat},
  };
  int ids[4];
  for (int i = 0; i < 4; ++i) {
    ids[i] = dev->CreateRenderTarget(16, 16, (uint32_t)cases[i].flags, 0, cases[i].format);
    ASSERT_GT(ids[i], 0) << i;
  }
  dev->Resize(W, H);
  for (int i = 0; i < 4; ++i) {
    DXTexture* t = dev->textures.Get(ids[i]);
    ASSERT_NE(t, nullptr);
    ASSERT_GT(t->surfaces.count, 0) << i;
    D3DSURFACE_DESC desc{};
    ASSERT_TRUE(SUCCEEDED(t->surfaces.items[0]->GetDesc(&desc)));
    EXPECT_EQ(desc.Format, cases[i].expected) << "case " << i;
  }
}

TEST_F(TargetTest, AFailedResetIsLoggedAndTheNextResizeRecovers) {
  d3dtest::SetDeviceLost(true);
  ASSERT_TRUE(dev->BeginFrame());
  dev->EndFrame();
  EXPECT_FALSE(dev->Present());
  d3dtest::SetDeviceLost(false);
  d3dtest::FailNextReset(2);
  Lines().clear();
  dev->Resize(W, H);  // the reset fails, and says so; Resize stops there
  EXPECT_TRUE(Logged("D3DERR_DEVICELOST", VKLOG_ERROR));
  EXPECT_TRUE(dev->stateFlags & DXRDEV_LOST);
  EXPECT_EQ(dev->backBuffer, nullptr) << "no device call but Reset after a failed Reset";
  EXPECT_FALSE(dev->BeginFrame()) << "the retry fails too";
  dev->Resize(W, H);
  ASSERT_TRUE(dev->BeginFrame());
  dev->Clear(VKCLEAR_TARGET);
  dev->EndFrame();
  EXPECT_TRUE(dev->Present());
}

TEST_F(TargetTest, SecondSwapChainPresentsItsOwnWindow) {
  HWND second = MakeWindow(W, H);
  ASSERT_NE(second, nullptr);
  int chain = dev->CreateSwapChain(second);
  ASSERT_EQ(chain, 1) << "id 0 stays the device's own window";
  char line[64];
  snprintf(line, sizeof line, "Create SwapChain:%d", (int)(intptr_t)second);
  EXPECT_TRUE(Logged(line, VKLOG_DEVICE));

  // The device's own window shows red.
  ASSERT_TRUE(dev->BeginFrame());
  dev->SetClearColor(0xFFFF0000);
  dev->Clear(VKCLEAR_TARGET);
  Finish();
  // The second window shows green through its chain.
  dev->SetSwapChain(chain);
  ASSERT_TRUE(dev->BeginFrame());
  dev->SetClearColor(0xFF00FF00);
  dev->Clear(VKCLEAR_TARGET | VKCLEAR_DEPTH);
  std::vector<uint32_t> px = Finish(second);
  EXPECT_TRUE(Near(At(px, 5, 5), 0xFF00FF00, 0));
  EXPECT_TRUE(Near(At(Presented(window), 5, 5), 0xFFFF0000, 0)) << "the device window keeps its frame";

  // Released while current: Present goes back to the device's own window; ids are not reused.
  dev->ReleaseSwapChain(chain);
  EXPECT_EQ(dev->currentSwapChain, nullptr);
  dev->SetSwapChain(0);
  ASSERT_TRUE(dev->BeginFrame());
  dev->SetClearColor(0xFF0000FF);
  dev->Clear(VKCLEAR_TARGET);
  EXPECT_TRUE(Near(At(Finish(), 5, 5), 0xFF0000FF, 0));
  EXPECT_EQ(dev->CreateSwapChain(second), 2);
  DestroyWindow(second);
}

}  // namespace
