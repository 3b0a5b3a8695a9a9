// Render targets recycled over a stretch that tears targets down and makes the same ones again
// (a scene load): a creation of the same kind gets the released object back, anything else is
// made anew, and nothing outlives the stretch or a reset.
#include "dxrdev_fixture.h"

using namespace dxtest;

namespace {

class RecyclingTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_TRUE(Open());
    baseline = d3dtest::LiveDefaultPoolResources(dev->device);
  }
  int Live() { return d3dtest::LiveDefaultPoolResources(dev->device) - baseline; }
  IDirect3DBaseTexture9* ObjectOf(int id) {
    DXTexture* r = dev->textures.Get(id);
    return r ? r->texture : nullptr;
  }
  int baseline = 0;
};

TEST_F(RecyclingTest, OnlyTheSameKindGetsTheReleasedTargetBack) {
  struct Case {
    const char* what;
    int width, height;
    uint32_t flags;
    int format;
    bool recycled;
  };
  const uint32_t kind = VKRT_TEXTURE2D | VKRT_DEPTH;
  const Case cases[] = {
      {"same size, flags and format", 32, 16, kind, D3DFMT_A32B32G32R32F, true},
      {"other width", 16, 16, kind, D3DFMT_A32B32G32R32F, false},
      {"other height", 32, 8, kind, D3DFMT_A32B32G32R32F, false},
      {"no depth surface", 32, 16, VKRT_TEXTURE2D, D3DFMT_A32B32G32R32F, false},
      {"other format", 32, 16, kind, D3DFMT_A16B16G16R16F, false},
      {"the same format asked for by a flag", 32, 16, kind | VKRT_A32B32G32R32F, 0, false},
  };
  for (const Case& c : cases) {
    dev->BeginTargetRecycling();
    int first = dev->CreateRenderTarget(32, 16, kind, 0, D3DFMT_A32B32G32R32F);
    ASSERT_GT(first, 0) << c.what;
    // Held, so that a new object cannot take the released one's address.
    IDirect3DBaseTexture9* object = ObjectOf(first);
    object->AddRef();
    IDirect3DSurface9* depth = dev->textures.Get(first)->depthSurface;
    dev->ReleaseTexture(first);
    int again = dev->CreateRenderTarget(c.width, c.height, c.flags, 0, c.format);
    ASSERT_GT(again, 0) << c.what;
    DXTexture* r = dev->textures.Get(again);
    EXPECT_EQ(r->texture == object, c.recycled) << c.what;
    if (c.recycled) {
      EXPECT_EQ(r->depthSurface, depth) << c.what;
      EXPECT_EQ(r->surfaces.count, 1) << c.what;
    }
    EXPECT_EQ(r->width, c.width) << c.what;
    EXPECT_EQ(r->height, c.height) << c.what;
    EXPECT_EQ(r->state, DXTEXTURE_RENDERTARGET) << c.what;
    dev->EndTargetRecycling();
    dev->ReleaseTexture(again);
    object->Release();
    EXPECT_EQ(Live(), 0) << c.what << ": the spare left over went with the stretch";
  }
}

TEST_F(RecyclingTest, ReleaseFreesAtOnceOutsideAStretchAndAtItsEndInside) {
  int a = dev->CreateRenderTarget(32, 16, VKRT_TEXTURE2D, 0, 0);
  ASSERT_GT(a, 0);
  const int one = Live();
  dev->ReleaseTexture(a);
  EXPECT_EQ(Live(), 0);

  // Stretches nest: the spares stay until the outer one ends.
  dev->BeginTargetRecycling();
  dev->BeginTargetRecycling();
  a = dev->CreateRenderTarget(32, 16, VKRT_TEXTURE2D, 0, 0);
  dev->ReleaseTexture(a);
  EXPECT_EQ(Live(), one) << "kept for a later creation";
  dev->EndTargetRecycling();
  EXPECT_EQ(Live(), one);
  dev->EndTargetRecycling();
  EXPECT_EQ(Live(), 0);
  dev->EndTargetRecycling();  // one end too many changes nothing
  a = dev->CreateRenderTarget(32, 16, VKRT_TEXTURE2D, 0, 0);
  dev->ReleaseTexture(a);
  EXPECT_EQ(Live(), 0);
}

// A missed creation of another size gives the old size's spares back first: a view resized in
// the middle of a stretch does not hold two sets of targets.
TEST_F(RecyclingTest, AMissOfAnotherSizeDropsTheOldSizesSpares) {
  dev->BeginTargetRecycling();
  int a = dev->CreateRenderTarget(32, 16, VKRT_TEXTURE2D, 0, 0);
  int b = dev->CreateRenderTarget(32, 16, VKRT_TEXTURE2D | VKRT_DEPTH, 0, 0);
  const int two = Live();
  dev->ReleaseTexture(a);
  dev->ReleaseTexture(b);
  int c = dev->CreateRenderTarget(8, 8, VKRT_TEXTURE2D, 0, 0);
  ASSERT_GT(c, 0);
  EXPECT_LT(Live(), two) << "the 32 x 16 spares are gone";
  dev->ReleaseTexture(c);
  dev->EndTargetRecycling();
  EXPECT_EQ(Live(), 0);
}

// Nothing of the default pool may be alive when the device is reset, spares included; the reset
// itself would fail otherwise.
TEST_F(RecyclingTest, AResetInsideAStretchReleasesTheSpares) {
  dev->BeginTargetRecycling();
  int a = dev->CreateRenderTarget(32, 16, VKRT_TEXTURE2D | VKRT_DEPTH, 0, 0);
  IDirect3DBaseTexture9* object = ObjectOf(a);
  dev->ReleaseTexture(a);
  Lines().clear();
  dev->Resize(W, H);
  EXPECT_FALSE(dev->stateFlags & DXRDEV_LOST) << "the reset went through";
  EXPECT_FALSE(LoggedPrefix("D3DERR", VKLOG_ERROR));
  int b = dev->CreateRenderTarget(32, 16, VKRT_TEXTURE2D | VKRT_DEPTH, 0, 0);
  ASSERT_GT(b, 0);
  EXPECT_NE(dev->textures.Get(b)->depthSurface, nullptr);
  (void)object;  // released by the reset: a new object, whatever its address
  dev->ReleaseTexture(b);
  dev->EndTargetRecycling();
  EXPECT_EQ(Live(), 0);
}

// A recycled target draws like a new one: the pass that clears it and draws into it gives the
// same pixels whatever the target held before.
TEST_F(RecyclingTest, ARecycledTargetDrawsLikeANewOne) {
  auto drawInto = [&](int id) {
    ASSERT_TRUE(dev->BeginFrame());
    dev->SetRenderTarget(id, 0, 0);
    dev->SetClearColor(0xFF102030);
    dev->Clear(VKCLEAR_TARGET | VKCLEAR_DEPTH);
    dev->SetOrtho(31.0f, 15.0f, 0, 1);
    dev->SetCullMode(VKCULL_NONE);
    dev->EnableDepthTest(false);
    dev->SetTexture(0, 0);
    dev->SetQuadColor(0xFFC08040);
    const float r[4] = {4, 4, 20, 12};
    dev->DrawRect(r);
    dev->SetRenderTarget(0, 0, 0);
    dev->EndFrame();
  };
  const uint32_t flags = VKRT_TEXTURE2D | VKRT_A8R8G8B8 | VKRT_DEPTH;
  int fresh = dev->CreateRenderTarget(32, 16, flags, 0, 0);
  drawInto(fresh);
  std::vector<uint32_t> want = ReadSurface(dev->textures.Get(fresh)->surfaces.items[0]);
  dev->ReleaseTexture(fresh);

  dev->BeginTargetRecycling();
  int used = dev->CreateRenderTarget(32, 16, flags, 0, 0);
  ASSERT_TRUE(dev->BeginFrame());
  dev->SetRenderTarget(used, 0, 0);
  dev->SetClearColor(0xFFFF00FF);
  dev->Clear(VKCLEAR_TARGET | VKCLEAR_DEPTH);
  dev->SetRenderTarget(0, 0, 0);
  dev->EndFrame();
  IDirect3DBaseTexture9* object = ObjectOf(used);
  dev->ReleaseTexture(used);
  int recycled = dev->CreateRenderTarget(32, 16, flags, 0, 0);
  ASSERT_EQ(ObjectOf(recycled), object);
  dev->EndTargetRecycling();
  drawInto(recycled);
  std::vector<uint32_t> got = ReadSurface(dev->textures.Get(recycled)->surfaces.items[0]);
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(got, want);
  dev->ReleaseTexture(recycled);
}

}  // namespace
