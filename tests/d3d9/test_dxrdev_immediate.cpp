// Meshes drawn immediately from their arrays in the engine's vertex layout: with blend weights and
// indices in the vertex (four floats each), positions, normals and texture coordinates must still
// be read from their own offsets, so the picture equals that of the same mesh without blend data.
#include <cstring>
#include <vector>

#include "dxrdev_fixture.h"
#include "model/vkMeshBase.h"

using namespace dxtest;

namespace {

class ImmediateMeshTest : public DeviceTest {
 protected:
  int texture = 0;

  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_TRUE(Open());
    vkSetCurrentDevice(dev);
    // Four texels in four colours: a coordinate read from the wrong place shows as a wrong colour.
    const uint32_t px[4] = {0xFFFF4040, 0xFF40FF40, 0xFF4040FF, 0xFFFFFFFF};
    texture = MakeTexture(2, 2, px);
    ASSERT_GT(texture, 0);
  }
  void TearDown() override {
    vkSetCurrentDevice(nullptr);
    DeviceTest::TearDown();
  }

  // A quad at z = -3 facing the camera; each corner's normal leans its own way so the lighting
  // varies over the quad. Blend weights and indices, when the format has them, hold values no
  // normal or coordinate has.
  vkMeshBase* Quad(uint32_t format) {
    vkMeshBase* m = dev->CreateMesh(false);
    EXPECT_NE(m, nullptr);
    if (!m || !m->Create(format, 4, 6)) return m;
    const float p[4][3] = {{-1, -1, -3}, {1, -1, -3}, {1, 1, -3}, {-1, 1, -3}};
    const float n[4][3] = {{0, 0, 1}, {0.6f, 0, 0.8f}, {0, 0.6f, 0.8f}, {-0.6f, -0.48f, 0.64f}};
    const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    const int idx[6] = {0, 1, 2, 0, 2, 3};
    void *v = nullptr, *ix = nullptr;
    m->Lock(&v, &ix);
    EXPECT_NE(v, nullptr);
    // Written at the layout's own offsets (GetVertex's split knows no blend data): position, then
    // with blend bits 4 weights and 4 indices, normal, first texture set.
    for (int i = 0; v && i < 4; ++i) {
      uint8_t* vertex = (uint8_t*)v + (size_t)i * m->stride;
      memcpy(vertex, p[i], 12);
      memcpy(vertex + m->normalOffset, n[i], 12);
      memcpy(vertex + m->texOffset[0], uv[i], 8);
      if (format & VKFVF_BLEND) {
        const float blend[8] = {7.5f, -3, 0.25f, 9, 3, 1, 2, 0};  // weights, then indices
        memcpy(vertex + 12, blend, sizeof blend);
      }
    }
    m->Unlock();
    for (int i = 0; i < 6; ++i) m->SetIndex(i, idx[i]);
    return m;
  }

  // One lit, textured frame of the mesh drawn immediately.
  std::vector<uint32_t> Draw(vkMeshBase* m) {
    dev->SetClearColor(0xFF000000);
    EXPECT_TRUE(dev->BeginFrame());
    dev->Clear(VKCLEAR_TARGET | VKCLEAR_DEPTH);
    dev->SetPerspective(60, (float)W / H, 0.1f, 100);
    dev->ResetView();
    dev->ResetWorld();
    dev->SetCullMode(VKCULL_NONE);
    vkVLight light{};
    light.type = 3;
    light.diffuse = {1, 1, 1, 1};
    light.direction = {0.3f, -0.4f, -0.866f};
    dev->SetLight(0, light);
    const float white[4] = {1, 1, 1, 1}, black[4] = {0, 0, 0, 1};
    dev->SetMaterialColors(0, black, white, black, black, 0);
    dev->SetTexture(texture, 0);
    dev->SetTextureFilter(VKFILTER_POINT, 0);
    dev->DrawMeshImmediate(m);
    dev->SetTexture(0, 0);
    dev->EnableLighting(false);
    return Finish();
  }
};

TEST_F(ImmediateMeshTest, BlendDataInTheVertexChangesNothingOnScreen) {
  const uint32_t plain = VKFVF_POSITION | VKFVF_NORMAL | (1u << VKFVF_TEXCOUNT_SHIFT);
  vkMeshBase* without = Quad(plain);
  ASSERT_NE(without, nullptr);
  ASSERT_EQ(without->stride, 32);
  const std::vector<uint32_t> want = Draw(without);
  ASSERT_EQ(want.size(), (size_t)W * H);
  // The reference shows the texture's four colours, lit unevenly.
  const uint32_t corners[4] = {At(want, W / 2 - 6, H / 2 + 6), At(want, W / 2 + 6, H / 2 + 6), At(want, W / 2 + 6, H / 2 - 6),
                               At(want, W / 2 - 6, H / 2 - 6)};
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) EXPECT_FALSE(Near(corners[i], corners[j], 8)) << "quadrants " << i << " and " << j;

  for (uint32_t blend : {VKFVF_BLEND_A, VKFVF_BLEND_B}) {
    vkMeshBase* with = Quad(plain | blend);
    ASSERT_NE(with, nullptr);
    ASSERT_EQ(with->stride, 64) << "4 blend weights and 4 indices, all floats";
    ASSERT_EQ(with->normalOffset, 44);
    const std::vector<uint32_t> got = Draw(with);
    ASSERT_EQ(got.size(), want.size());
    int differing = 0;
    for (size_t i = 0; i < got.size(); ++i)
      if (!Near(got[i], want[i], 1)) ++differing;
    EXPECT_EQ(differing, 0) << "blend bits " << blend << "; at the centre " << std::hex << At(got, W / 2, H / 2)
                            << " want " << At(want, W / 2, H / 2);
    delete with;
  }
  delete without;
}

}  // namespace
