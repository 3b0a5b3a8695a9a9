// Meshes drawn through the Direct3D device's material path: with materials switched off a mesh
// that has a material draws its current level with its own texture (and returns: the mesh's own
// Draw hands a material back to the device), a never-drawn material draws nothing either way.
#include <cstring>
#include <vector>

#include "dxrdev_fixture.h"
#include "material/vkShader.h"
#include "model/vkMesh.h"

using namespace dxtest;

namespace {

class MaterialDrawTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_TRUE(Open());
    vkSetCurrentDevice(dev);
  }
  void TearDown() override {
    vkSetCurrentDevice(nullptr);
    DeviceTest::TearDown();
  }

  // A 2 x 2 quad at z = -3 facing the camera, normal +z, texture coordinates (0.25, 0.25).
  static vkMesh* Quad(bool hardware) {
    vkMesh* m = new vkMesh;
    m->name = "quad";
    EXPECT_TRUE(m->Create(0x2112, 4, 6, hardware));
    const float p[4][3] = {{-1, -1, -3}, {1, -1, -3}, {1, 1, -3}, {-1, 1, -3}};
    const int idx[6] = {0, 1, 2, 0, 2, 3};
    void *v = nullptr, *ix = nullptr;
    m->Lock(&v, &ix);
    EXPECT_NE(v, nullptr);
    if (v)
      for (int i = 0; i < 4; ++i) {
        const float vertex[8] = {p[i][0], p[i][1], p[i][2], 0, 0, 1, 0.25f, 0.25f};
        memcpy((uint8_t*)v + i * m->current->stride, vertex, sizeof vertex);
      }
    for (int i = 0; i < 6; ++i) m->SetIndex(i, idx[i]);
    m->Unlock();
    return m;
  }

  // One unlit frame of the mesh drawn by its own Draw; the centre pixel.
  uint32_t DrawCentre(vkMesh* m) {
    dev->SetClearColor(0xFF000000);
    EXPECT_TRUE(dev->BeginFrame());
    dev->Clear(VKCLEAR_TARGET | VKCLEAR_DEPTH);
    dev->SetPerspective(60, (float)W / H, 0.1f, 100);
    dev->ResetView();
    dev->ResetWorld();
    dev->SetCullMode(VKCULL_NONE);
    dev->EnableLighting(false);
    dev->SetTexture(0, 0);
    m->Draw();
    std::vector<uint32_t> px = Finish();
    return At(px, W / 2, H / 2);
  }
};

TEST_F(MaterialDrawTest, MaterialsOffDrawTheLevelWithTheMeshTexture) {
  const uint32_t red[4] = {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000};
  int tex = MakeTexture(2, 2, red);
  ASSERT_GT(tex, 0);
  struct Case {
    const char* what;
    bool hardware;
    uint32_t materialFlags;
    uint32_t want;
  } cases[] = {
      {"memory level", false, 0, 0xFFFF0000},
      {"device level", true, 0, 0xFFFF0000},
      {"never-drawn material", false, VKSHADER_NODRAW, 0xFF000000},
  };
  dev->EnableMaterials(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vkShader material;
    material.flags = c.materialFlags;
    vkMesh* m = Quad(c.hardware);
    m->texture = tex;
    m->material = &material;
    EXPECT_TRUE(Near(DrawCentre(m), c.want));
    m->material = nullptr;
    delete m;
  }
}

}  // namespace
