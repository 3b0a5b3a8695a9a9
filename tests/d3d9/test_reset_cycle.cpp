// The Direct3D back end across device resets with every kind of resource alive, the stand-in's
// platform rules that keep the engine honest (locks, mip generation, volume targets, pitches,
// what a failed or successful Reset leaves), and mip chains the platform really fills.
#include <cmath>

#include "d3d9/d3dx9.h"
#include "dxrdev_fixture.h"
#include "render/d3d9/DXFilterHDR.h"
#include "render/d3d9/DXMesh.h"
#include "render/d3d9/DXShader.h"
#include "render/d3d9/DXTexture.h"

using namespace dxtest;

namespace {

class ResetCycleTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_TRUE(Open());
  }
  int MakeImage(int w, int h, const uint32_t* pixels, D3DPOOL pool, uint32_t flags = VKRT_TEXTURE2D, int levels = 1) {
    VKIMAGEDESC d{};
    d.size = sizeof d;
    d.width = w;
    d.height = h;
    d.bytesPerPixel = 4;
    d.pixels = pixels;
    d.flags = flags;
    d.mipLevels = levels;
    d.format = D3DFMT_A8R8G8B8;
    d.pool = pool;
    return dev->CreateTexture(d);
  }
  D3DFORMAT FormatOfTarget(int id) {
    DXTexture* r = dev->textures.Get(id);
    D3DSURFACE_DESC d{};
    if (r && r->surfaces.count > 0 && r->surfaces.items[0]) r->surfaces.items[0]->GetDesc(&d);
    return d.Format;
  }
  // A frame: the managed texture on the left half, the default-pool one on the right.
  std::vector<uint32_t> Frame(int managed, int defaultPool) {
    Start2D();
    dev->SetQuadColor(0xFFFFFFFF);
    const float left[4] = {0, 0, W / 2.0f, (float)H}, right[4] = {W / 2.0f, 0, (float)W, (float)H};
    dev->SetTexture(managed, 0);
    dev->DrawRect(left);
    dev->SetTexture(defaultPool, 0);
    dev->DrawRect(right);
    dev->SetTexture(0, 0);
    return Finish();
  }
};

TEST_F(ResetCycleTest, EveryKindOfResourceSurvivesALostDeviceAndAResize) {
  const uint32_t managedPx[2] = {0xFFFF0000, 0xFF00FF00}, defaultPx[2] = {0xFF0000FF, 0xFFFFFF00};
  const int managed = MakeImage(2, 1, managedPx, D3DPOOL_MANAGED);
  const int inDefault = MakeImage(2, 1, defaultPx, D3DPOOL_DEFAULT);
  VKIMAGEDESC depthDesc{};
  depthDesc.size = sizeof depthDesc;
  depthDesc.width = 16;
  depthDesc.height = 16;
  depthDesc.flags = VKRT_DEPTH;
  depthDesc.format = D3DFMT_D24S8;
  const int depthTex = dev->CreateTexture(depthDesc);
  depthDesc.flags = VKRT_TEXTURE2D | VKRT_DEPTH;  // 0x48: still a depth-stencil texture
  const int depthTex2 = dev->CreateTexture(depthDesc);
  const int targets[] = {
      dev->CreateRenderTarget(16, 16, VKRT_TEXTURE2D, 0, 0),
      dev->CreateRenderTarget(16, 16, VKRT_TEXTURE2D | VKRT_A8R8G8B8 | VKRT_DEPTH, 0, 0),
      dev->CreateRenderTarget(16, 16, VKRT_TEXTURE2D | VKRT_A16B16G16R16F, 0, 0),
      dev->CreateRenderTarget(16, 16, VKRT_TEXTURE2D | VKRT_A32B32G32R32F, 0, 0),
      dev->CreateRenderTarget(8, 8, VKRT_CUBE | VKRT_A8R8G8B8, 0, 0),
  };
  for (int id : {managed, inDefault, depthTex, depthTex2}) ASSERT_GT(id, 0);
  for (int id : targets) ASSERT_GT(id, 0);
  EXPECT_NE(dev->textures.Get(depthTex)->depthSurface, nullptr);
  EXPECT_NE(dev->textures.Get(depthTex2)->depthSurface, nullptr);
  HWND second = MakeWindow(W, H);
  const int chain = dev->CreateSwapChain(second);
  ASSERT_GT(chain, 0);
  DXFilterHDR* hdr = new DXFilterHDR(dev);
  hdr->Create(W, H);
  ASSERT_GT(hdr->adaptedTarget[0], 0);
  vkMeshBase* mesh = dev->CreateMesh(true);
  ASSERT_NE(mesh, nullptr);
  ASSERT_TRUE(mesh->Create(0x2 | 0x40, 4, 6));

  const std::vector<uint32_t> before = Frame(managed, inDefault);
  ASSERT_EQ(before.size(), (size_t)W * H);
  // Both textures show (filtered, so only their tint is checked): red-green left, blue-yellow right.
  EXPECT_GT(Channel(At(before, 2, H / 2), 16), 128);
  EXPECT_LT(Channel(At(before, 2, H / 2), 0), 16);
  EXPECT_GT(Channel(At(before, W / 2 + 2, H / 2), 0), 64) << "the default-pool texture was filled";
  const int live = d3dtest::LiveDefaultPoolResources(dev->device);

  // A loss noticed by Present, recovered by the next frame on its own.
  d3dtest::SetDeviceLost(true);
  Start2D();
  dev->EndFrame();
  EXPECT_FALSE(dev->Present());
  d3dtest::SetDeviceLost(false);
  // The adapted luminance holds a value the reset must not carry over.
  dev->device->ColorFill(dev->textures.Get(hdr->adaptedTarget[0])->surfaces.items[0], nullptr, 0xFFFFFFFF);
  EXPECT_EQ(Frame(managed, inDefault), before);
  EXPECT_FALSE(dev->stateFlags & DXRDEV_LOST);
  EXPECT_EQ(d3dtest::LiveDefaultPoolResources(dev->device), live) << "everything was re-created";
  EXPECT_NE(dev->textures.Get(depthTex)->depthSurface, nullptr);
  EXPECT_NE(dev->textures.Get(targets[1])->depthSurface, nullptr);
  EXPECT_EQ(FormatOfTarget(targets[3]), D3DFMT_A32B32G32R32F);
  EXPECT_EQ(FormatOfTarget(targets[0]), D3DFMT_X8R8G8B8) << "format 0: the back buffer's, read after the reset";
  DXTexture* adaptedRec = dev->textures.Get(hdr->adaptedTarget[0]);
  ASSERT_TRUE(adaptedRec && adaptedRec->surfaces.count > 0 && adaptedRec->surfaces.items[0]);
  // A re-created target starts undefined (the stand-in fills it with NaN): only a clear gives 0.
  std::vector<uint32_t> adapted = ReadSurface(adaptedRec->surfaces.items[0]);
  ASSERT_FALSE(adapted.empty());
  EXPECT_EQ(adapted[0], 0u) << "adapted luminance cleared when re-created";
  // Targets of format 0 made after the reset take the back buffer's format, and the HDR filter
  // chooses against it (the scene manager asks a fresh filter before making its targets).
  const int afterReset = dev->CreateRenderTarget(16, 16, VKRT_TEXTURE2D, 0, 0);
  ASSERT_GT(afterReset, 0);
  EXPECT_EQ(FormatOfTarget(afterReset), D3DFMT_X8R8G8B8);
  {
    DXFilterHDR probe(dev);
    EXPECT_EQ(probe.ChooseFormat(true), D3DFMT_A32B32G32R32F);
  }

  // Resize takes the same path, the second window included.
  dev->Resize(W, H);
  EXPECT_FALSE(dev->stateFlags & DXRDEV_LOST);
  EXPECT_EQ(Frame(managed, inDefault), before);
  dev->SetSwapChain(chain);
  ASSERT_TRUE(dev->BeginFrame());
  dev->SetClearColor(0xFF204080);
  dev->Clear(VKCLEAR_TARGET);
  dev->EndFrame();
  EXPECT_TRUE(dev->Present());
  dev->SetSwapChain(0);
  std::vector<uint32_t> shown = Presented(second);
  ASSERT_FALSE(shown.empty());
  EXPECT_TRUE(Near(shown[0], 0xFF204080));

  delete mesh;
  delete hdr;
  dev->ReleaseSwapChain(chain);
  DestroyWindow(second);
}

TEST_F(ResetCycleTest, PresentThroughASwapChainNoticesALostDeviceAndAFailedResetStopsThere) {
  HWND second = MakeWindow(W, H);
  const int chain = dev->CreateSwapChain(second);
  ASSERT_GT(chain, 0);
  dev->SetSwapChain(chain);
  d3dtest::SetDeviceLost(true);
  ASSERT_TRUE(dev->BeginFrame());
  dev->EndFrame();
  Lines().clear();
  EXPECT_FALSE(dev->Present());
  EXPECT_TRUE(Logged("D3DERR_DEVICELOST", VKLOG_ERROR));
  EXPECT_TRUE(dev->stateFlags & DXRDEV_LOST);
  d3dtest::SetDeviceLost(false);
  d3dtest::FailNextReset(1);
  EXPECT_FALSE(dev->BeginFrame());
  ASSERT_TRUE(dev->BeginFrame()) << "retried on the next frame";
  dev->EndFrame();
  EXPECT_TRUE(dev->Present()) << "the chain is current again";
  dev->SetSwapChain(0);
  dev->ReleaseSwapChain(chain);
  DestroyWindow(second);
}

// A Resize whose Reset fails calls nothing more on the device (only Reset, TestCooperativeLevel
// and Release are valid then) and marks it lost even when no Present noticed a loss; the next
// frame resets again and the targets work.
TEST_F(ResetCycleTest, AFailedResizeStopsAtTheResetAndTheNextFrameRecovers) {
  const int target = dev->CreateRenderTarget(16, 16, VKRT_TEXTURE2D | VKRT_A8R8G8B8, 0, 0);
  ASSERT_GT(target, 0);
  d3dtest::FailNextReset(1);
  Lines().clear();
  dev->Resize(W, H);
  EXPECT_TRUE(Logged("D3DERR_DEVICELOST", VKLOG_ERROR));
  EXPECT_TRUE(dev->stateFlags & DXRDEV_LOST);
  EXPECT_FALSE(Logged("DXTextureSlot::OnResetDevice()", VKLOG_STEP)) << "nothing re-created after the failed reset";
  EXPECT_EQ(dev->textures.Get(target)->texture, nullptr);

  ASSERT_TRUE(dev->BeginFrame()) << "the next frame resets";
  EXPECT_FALSE(dev->stateFlags & DXRDEV_LOST);
  dev->SetRenderTarget(target, 0, 0);
  dev->SetClearColor(0xFF336699);
  dev->Clear(VKCLEAR_TARGET);
  dev->SetRenderTarget(0, 0, 0);
  dev->EndFrame();
  EXPECT_TRUE(dev->Present());
  DXTexture* rec = dev->textures.Get(target);
  ASSERT_TRUE(rec && rec->surfaces.count > 0 && rec->surfaces.items[0]);
  std::vector<uint32_t> px = ReadSurface(rec->surfaces.items[0]);
  ASSERT_EQ(px.size(), 256u);
  EXPECT_TRUE(Near(px[0], 0xFF336699, 0, true));
}

// Mip levels of a created texture, read back level by level, are a box filter of the level above
// (the platform does not generate levels of a texture made without D3DUSAGE_AUTOGENMIPMAP).
TEST_F(ResetCycleTest, CreatedMipLevelsAreABoxFilterOfTheLevelAbove) {
  const int n = 8;
  std::vector<uint32_t> px((size_t)n * n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      px[(size_t)y * n + x] = 0xFF000000u | (uint32_t)((x * 37 + y * 11) & 255) << 16 | (uint32_t)((x * y * 9) & 255) << 8 |
                              (uint32_t)(((x ^ y) * 29) & 255);
  const int id = MakeImage(n, n, px.data(), D3DPOOL_MANAGED, VKRT_TEXTURE2D | VKTEX_MIPMAP, 0);
  ASSERT_GT(id, 0);
  auto* tex = static_cast<IDirect3DTexture9*>(dev->textures.Get(id)->texture);
  ASSERT_EQ(tex->GetLevelCount(), 4u);
  std::vector<uint32_t> above = px;
  for (UINT l = 1; l < 4; ++l) {
    const int w = n >> l, aw = n >> (l - 1);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(tex->LockRect(l, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    std::vector<uint32_t> level((size_t)w * w);
    for (int y = 0; y < w; ++y) memcpy(&level[(size_t)y * w], (const uint8_t*)lr.pBits + (size_t)y * lr.Pitch, w * 4u);
    tex->UnlockRect(l);
    for (int y = 0; y < w; ++y)
      for (int x = 0; x < w; ++x) {
        uint32_t want = 0;
        for (int shift = 0; shift < 32; shift += 8) {
          int sum = 0;
          for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) sum += Channel(above[(size_t)(2 * y + dy) * aw + 2 * x + dx], shift);
          want |= (uint32_t)((sum + 2) / 4) << shift;
        }
        EXPECT_TRUE(Near(level[(size_t)y * w + x], want, 1, true)) << "level " << l << " at " << x << "," << y;
      }
    above = level;
  }
}

// What the stand-in refuses as the platform does, and the switch that brings back the leniency.
TEST_F(ResetCycleTest, StandInIsAsStrictAsThePlatform) {
  IDirect3DDevice9* d = dev->device;
  D3DLOCKED_RECT lr;
  // Default-pool textures lock only when dynamic.
  IDirect3DTexture9* target = nullptr;
  ASSERT_EQ(d->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr), D3D_OK);
  EXPECT_EQ(target->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3DERR_INVALIDCALL);
  d3dtest::SetStrict(d3dtest::kStrictDefaultPoolLock, false);
  ASSERT_EQ(target->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  target->UnlockRect(0);
  d3dtest::SetStrict(d3dtest::kStrictDefaultPoolLock, true);
  target->Release();
  IDirect3DTexture9* dynamic = nullptr;
  ASSERT_EQ(d->CreateTexture(4, 4, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &dynamic, nullptr), D3D_OK);
  ASSERT_EQ(dynamic->LockRect(0, &lr, nullptr, 0), D3D_OK);
  dynamic->UnlockRect(0);
  dynamic->Release();

  // A new render target holds what no drawing makes (its contents are undefined on the platform).
  for (D3DFORMAT f : {D3DFMT_A8R8G8B8, D3DFMT_A32B32G32R32F}) {
    IDirect3DTexture9* fresh = nullptr;
    ASSERT_EQ(d->CreateTexture(1, 1, 1, D3DUSAGE_RENDERTARGET, f, D3DPOOL_DEFAULT, &fresh, nullptr), D3D_OK);
    IDirect3DSurface9 *level = nullptr, *copy = nullptr;
    fresh->GetSurfaceLevel(0, &level);
    ASSERT_EQ(d->CreateOffscreenPlainSurface(1, 1, f, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
    ASSERT_EQ(d->GetRenderTargetData(level, copy), D3D_OK);
    ASSERT_EQ(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    if (f == D3DFMT_A8R8G8B8) EXPECT_EQ(*(const uint32_t*)lr.pBits, 0xFFFF00FFu);
    else EXPECT_TRUE(std::isnan(*(const float*)lr.pBits));
    copy->UnlockRect();
    copy->Release();
    level->Release();
    fresh->Release();
  }

  // Volume textures are never render targets.
  IDirect3DVolumeTexture9* volume = nullptr;
  EXPECT_EQ(d->CreateVolumeTexture(4, 4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &volume, nullptr),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->CreateRenderTarget(4, 4, VKRT_VOLUME | VKRT_A8R8G8B8, 4, 0), 0);

  // Locked rows are padded: the pitch is wider than the row, and rows written at the pitch read
  // back in place.
  IDirect3DTexture9* managed = nullptr;
  ASSERT_EQ(d->CreateTexture(3, 2, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
  ASSERT_EQ(managed->LockRect(0, &lr, nullptr, 0), D3D_OK);
  EXPECT_EQ(lr.Pitch, (INT)(3 * 4 + d3dtest::PitchPadding()));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) ((uint32_t*)((uint8_t*)lr.pBits + y * lr.Pitch))[x] = 0xFF000000u | (uint32_t)(y * 3 + x);
  managed->UnlockRect(0);
  d3dtest::SetPitchPadding(0);
  ASSERT_EQ(managed->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(lr.Pitch, 12);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(((uint32_t*)lr.pBits)[i], 0xFF000000u | (uint32_t)i);
  managed->UnlockRect(0);

  // Without D3DUSAGE_AUTOGENMIPMAP the texture does not generate its own levels.
  managed->SetAutoGenFilterType(D3DTEXF_POINT);
  EXPECT_EQ(managed->GetAutoGenFilterType(), D3DTEXF_LINEAR) << "no effect, no failure";
  managed->GenerateMipSubLevels();
  ASSERT_EQ(managed->LockRect(1, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(((uint32_t*)lr.pBits)[0], 0u) << "level 1 untouched";
  managed->UnlockRect(1);
  managed->Release();

  // D3DXCreateTexture: a size of 0 makes 1; D3DX_DEFAULT takes the other size.
  struct Size {
    UINT w, h, wantW, wantH;
  };
  const Size sizes[] = {{0, 0, 1, 1}, {0, 5, 1, 5}, {D3DX_DEFAULT, 16, 16, 16}, {D3DX_DEFAULT, D3DX_DEFAULT, 256, 256}};
  for (const Size& s : sizes) {
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(D3DXCreateTexture(d, s.w, s.h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
    D3DSURFACE_DESC desc;
    t->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, s.wantW) << s.w << "x" << s.h;
    EXPECT_EQ(desc.Height, s.wantH) << s.w << "x" << s.h;
    t->Release();
  }
}

// A pixel shader sampling a stage with no texture reads opaque black, as the reference
// rasteriser does; the switch brings back white, on the live device too.
TEST_F(ResetCycleTest, UnboundSamplerReadsOpaqueBlack) {
  DXShader shader(dev, dev->device);
  ASSERT_TRUE(shader.Compile("sampler2D empty : register(s1);\n"
                             "float4 main(float2 uv : TEXCOORD0) : COLOR { return tex2D(empty, uv) + float4(0, 0, 0.25, 0); }\n",
                             "main", "ps_2_0"));
  const uint32_t px = 0xFF808080;
  const int bound = MakeImage(1, 1, &px, D3DPOOL_MANAGED);
  ASSERT_GT(bound, 0);
  struct Case {
    bool strict;
    int texture;
    uint32_t want;
  };
  const Case cases[] = {{true, 0, 0xFF000040}, {false, 0, 0xFFFFFFFF}, {true, bound, 0xFF8080C0}};
  for (const Case& c : cases) {
    d3dtest::SetStrict(d3dtest::kStrictUnboundSampler, c.strict);
    Start2D();
    dev->SetTexture(c.texture, 1);
    shader.Bind();
    const float all[4] = {0, 0, (float)W, (float)H};
    dev->DrawRect(all);
    shader.Unbind();
    dev->SetTexture(0, 1);
    const std::vector<uint32_t> frame = Finish();
    ASSERT_FALSE(frame.empty());
    EXPECT_TRUE(Near(At(frame, W / 2, H / 2), c.want, 2)) << std::hex << At(frame, W / 2, H / 2) << " want " << c.want;
  }
}

}  // namespace
