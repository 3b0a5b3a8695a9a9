// Meshes on the Direct3D back end: device levels in vertex and index buffers and memory levels
// drawn from their arrays, lit by the fixed-function pipeline and read back; the device lock a
// locked level holds; levels surviving a lost device; chunks read into device levels.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "dxrdev_fixture.h"
#include "model/vkMesh.h"
#include "render/d3d9/DXMesh.h"

using namespace dxtest;

namespace {

// The tests build a small quad through vkMesh, draw it in one lit frame and compare the pixels
// read back, or lock a level and compare its bytes. SetUp opens the device and makes it current
// before a test creates its meshes, and TearDown clears the current device before the base class
// takes its own setup down. Quad hands back a mesh that the calling test deletes; DrawLit sets all
// the camera, light and material state it relies on, so a test can call it again after changing
// the mesh or resetting the device.
class DXMeshTest : public DeviceTest {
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

  // A 2 x 2 quad at z = -3 facing the camera (+z), with normals computed by the mesh.
  vkMesh* Quad(bool hardware, uint32_t format = 0x2112) {
    vkMesh* m = new vkMesh;
    m->name = "quad";
    // The checks here are EXPECT because gtest's ASSERT macros return without a value, which a
    // function returning a pointer cannot do.
    EXPECT_TRUE(m->Create(format, 4, 6, hardware));
    // Seen from the camera the corners run counter-clockwise. For triangle 0, 1, 2 the edges
    // (2,0,0) and (2,2,0) have the cross product (0,0,4), so the computed normal is +z.
    const float p[4][3] = {{-1, -1, -3}, {1, -1, -3}, {1, 1, -3}, {-1, 1, -3}};
    const int idx[6] = {0, 1, 2, 0, 2, 3};
    void *v = nullptr, *ix = nullptr;
    m->Lock(&v, &ix);
    EXPECT_NE(v, nullptr);
    EXPECT_NE(ix, nullptr);
    if (v)
      for (int i = 0; i < 4; ++i) memcpy((uint8_t*)v + i * m->current->stride, p[i], 12);
    for (int i = 0; i < 6; ++i) m->SetIndex(i, idx[i]);
    m->Unlock();
    m->ComputeNormal(true, nullptr);
    return m;
  }

  // One lit frame of the mesh with light 0 and a white diffuse material.
  std::vector<uint32_t> DrawLit(vkMesh* m, const vkVLight& light) {
    dev->SetClearColor(0xFF000000);
    EXPECT_TRUE(dev->BeginFrame());
    dev->Clear(VKCLEAR_TARGET | VKCLEAR_DEPTH);
    dev->SetPerspective(60, (float)W / H, 0.1f, 100);
    dev->ResetView();
    dev->ResetWorld();
    // With culling off the winding cannot hide the quad, so its colour depends on the normals and
    // the light alone.
    dev->SetCullMode(VKCULL_NONE);
    dev->SetLight(0, light);
    const float white[4] = {1, 1, 1, 1}, black[4] = {0, 0, 0, 1};
    // Only the diffuse colour is non-black, so a pixel is the light's diffuse colour times N.L,
    // with nothing added.
    dev->SetMaterialColors(0, black, white, black, black, 0);
    m->Draw();
    // SetLight switches lighting on, so it is switched off again before the frame is finished.
    dev->EnableLighting(false);
    return Finish();
  }

  // Clamps each channel to 0..1, rounds it to 8 bits and packs it with full alpha: (0.48, 0.36,
  // 0.24) gives 122, 92, 61, which is 0xFF7A5C3D.
  static uint32_t Rgb(float r, float g, float b) {
    auto c = [](float x) { return (uint32_t)std::lround(std::fmin(std::fmax(x, 0.f), 1.f) * 255); };
    return 0xFF000000u | (c(r) << 16) | (c(g) << 8) | c(b);
  }
};

vkVLight Directional() {
  vkVLight l{};
  l.type = 3;
  l.diffuse = {0.8f, 0.6f, 0.4f, 1};
  // The direction is the way the light travels, so N.L uses its negative: (0, 0.8, 0.6) . (0, 0,
  // 1) = 0.6. It already has unit length (0.64 + 0.36 = 1).
  l.direction = {0, -0.8f, -0.6f};  // N.L = 0.6 on the quad
  return l;
}

vkVLight Point() {
  vkVLight l{};
  l.type = 1;
  l.diffuse = {0.8f, 0.6f, 0.4f, 1};
  l.position = {0, 0, -2};  // 1 in front of the quad's centre: sqrt(3) from each corner
  l.range = 100;
  // The other attenuation factors stay 0, so distance does not dim the light and only the angle
  // counts.
  l.attenuation0 = 1;
  return l;
}

TEST_F(DXMeshTest, LitQuadMatchesTheLightingEquation) {
  struct Case {
    const char* what;
    vkVLight light;
    float ndotl;
  };
  // Fixed-function lighting is worked out at the vertices and interpolated. Each corner is sqrt(3)
  // from the point light and 1 along the normal, so N.L is 1/sqrt(3), about 0.577, at all four,
  // and the centre shows that too, not the 1 a per-pixel calculation would give.
  const Case cases[] = {{"directional", Directional(), 0.6f}, {"point", Point(), 1 / std::sqrt(3.f)}};
  for (bool hardware : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << (hardware ? " device level" : " memory level"));
      vkMesh* m = Quad(hardware);
      ASSERT_NE(m->current, nullptr);
      EXPECT_EQ(m->current->kind, hardware ? VKMESHBASE_HARDWARE : VKMESHBASE_MEMORY);
      EXPECT_EQ(dynamic_cast<DXMesh*>(m->current) != nullptr, hardware);
      std::vector<uint32_t> px = DrawLit(m, c.light);
      const uint32_t want = Rgb(0.8f * c.ndotl, 0.6f * c.ndotl, 0.4f * c.ndotl);
      EXPECT_TRUE(Near(At(px, W / 2, H / 2), want, 2));
      // A second sample towards a corner shows that the shade is even across the face.
      EXPECT_TRUE(Near(At(px, W / 2 - 8, H / 2 + 8), want, 2));
      EXPECT_TRUE(Near(At(px, 2, 2), 0xFF000000, 0)) << "outside the quad";
      delete m;
    }
  }
}

TEST_F(DXMeshTest, FlippedNormalsFaceAwayFromTheLight) {
  vkMesh* m = Quad(true);
  // N.L becomes -0.6, which lighting clamps to 0; with no ambient or emissive part the quad turns
  // black.
  m->FlipNormal();
  std::vector<uint32_t> px = DrawLit(m, Directional());
  EXPECT_TRUE(Near(At(px, W / 2, H / 2), 0xFF000000, 1));
  delete m;
}

TEST_F(DXMeshTest, LockedLevelHoldsTheDeviceLock) {
  vkMesh* m = Quad(true);
  std::atomic<bool> entered{false};
  void *v = nullptr, *ix = nullptr;
  m->Lock(&v, &ix);
  ASSERT_NE(v, nullptr);
  // A critical section can be entered again by the thread that owns it, so only a second thread
  // can show that Lock holds it.
  std::thread other([&] {
    EnterCriticalSection(&dev->lock);  // what BeginFrame takes
    entered = true;
    LeaveCriticalSection(&dev->lock);
  });
  // Gives the other thread time to reach the lock; were it free, entered would be true by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_FALSE(entered.load()) << "a frame could begin while the mesh is locked";
  // Vertex access works on the locked buffer.
  VKVEC3 *p = nullptr, *n = nullptr;
  float* uv = nullptr;
  ASSERT_NE(m->GetVertex(2, &p, &n, nullptr, &uv), nullptr);
  EXPECT_EQ(p->x, 1.0f);
  EXPECT_EQ(p->z, -3.0f);
  EXPECT_NEAR(n->z, 1.0f, 1e-6f);
  // Texture coordinates follow the position and the normal, 12 bytes each.
  EXPECT_EQ((uint8_t*)uv, (uint8_t*)p + 24);
  EXPECT_EQ(m->GetIndex(4), 2);
  // Must come before the join: the other thread waits for this lock and could not finish
  // otherwise.
  m->Unlock();
  other.join();
  EXPECT_TRUE(entered.load());
  // Unlocked, a device level hands out nothing.
  EXPECT_EQ(m->GetVertex(0, &p, nullptr, nullptr, nullptr), nullptr);
  // Index 4 is really 2, as read above, so 0 here means the access was refused.
  EXPECT_EQ(m->GetIndex(4), 0);
  delete m;
}

TEST_F(DXMeshTest, DeviceLevelSurvivesALostDevice) {
  vkMesh* m = Quad(true);
  const uint32_t want = Rgb(0.48f, 0.36f, 0.24f);
  std::vector<uint32_t> px = DrawLit(m, Directional());
  ASSERT_TRUE(Near(At(px, W / 2, H / 2), want, 2));

  d3dtest::SetDeviceLost(true);
  ASSERT_TRUE(dev->BeginFrame());
  dev->EndFrame();
  EXPECT_FALSE(dev->Present());
  d3dtest::SetDeviceLost(false);
  dev->Resize(W, H);  // the mesh's buffers are managed: nothing of it blocks the reset
  // The test does not refill the mesh, so the same colour shows that its contents outlived the
  // reset.
  px = DrawLit(m, Directional());
  EXPECT_TRUE(Near(At(px, W / 2, H / 2), want, 2));
  delete m;
}

TEST_F(DXMeshTest, DeclarationNamesTangentsAndBinormals) {
  vkMesh* m = Quad(true, 0x2112);
  void *v = nullptr, *ix = nullptr;
  m->Lock(&v, &ix);
  const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  // A vertex is 32 bytes: position at 0, normal at 12, texture coordinates at 24. U grows with x,
  // which makes the expected tangent (1, 0, 0).
  for (int i = 0; i < 4; ++i) memcpy((uint8_t*)v + i * 32 + 24, uv[i], 8);
  m->Unlock();
  m->ComputeTangent();  // becomes 0x142312: a device level again
  DXMesh* d = dynamic_cast<DXMesh*>(m->current);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->format, 0x142312u);
  EXPECT_EQ(d->bufferFormat, 0x140312u);
  ASSERT_NE(d->declaration, nullptr);
  D3DVERTEXELEMENT9 e[MAXD3DDECLLENGTH];
  UINT n = MAXD3DDECLLENGTH;
  ASSERT_EQ(d->declaration->GetDeclaration(e, &n), D3D_OK);
  ASSERT_EQ(n, 6u);  // five elements and the end marker
  struct Want {
    WORD offset;
    BYTE type, usage, index;
  };
  // Each offset is the sum of the sizes before it; the last element ends at 44 + 12 = 56, the new
  // stride.
  const Want want[5] = {{0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0},
                        {12, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0},
                        {24, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0},
                        {32, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TANGENT, 0},
                        {44, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_BINORMAL, 0}};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(e[i].Stream, 0);
    EXPECT_EQ(e[i].Offset, want[i].offset);
    EXPECT_EQ(e[i].Type, want[i].type);
    EXPECT_EQ(e[i].Usage, want[i].usage);
    EXPECT_EQ(e[i].UsageIndex, want[i].index);
  }
  EXPECT_EQ(e[5].Stream, 0xFF);
  // The tangents reached the device buffer, the old elements with them.
  m->Lock(&v, &ix);
  float t[3], pos[3];
  // Vertex 2 starts at 56 * 2 = 112 and its tangent 32 bytes further on, at 144.
  memcpy(t, (uint8_t*)v + 56 * 2 + 32, 12);
  memcpy(pos, (uint8_t*)v + 56 * 2, 12);
  m->Unlock();
  EXPECT_NEAR(t[0], 1, 1e-5f);
  EXPECT_NEAR(t[1], 0, 1e-5f);
  EXPECT_EQ(pos[0], 1.0f);
  EXPECT_EQ(pos[1], 1.0f);
  // The mesh still draws lit with the new layout.
  std::vector<uint32_t> px = DrawLit(m, Directional());
  EXPECT_TRUE(Near(At(px, W / 2, H / 2), Rgb(0.48f, 0.36f, 0.24f), 2));
  delete m;
}

TEST_F(DXMeshTest, ChunksReadIntoDeviceLevelsAndCopiesStayOnTheDevice) {
  vkMesh* m = Quad(false);
  std::vector<uint8_t> chunk((size_t)vkMeshDataChunkSize(m->current));
  uint8_t* w = chunk.data();
  ASSERT_TRUE(vkWriteMeshData(m->current, &w, chunk.data() + chunk.size()));
  // The reader starts after the chunk's first 8 bytes, so the length passed below is shortened by
  // 8 while the end pointer stays the same.
  const uint8_t* r = chunk.data() + 8;
  vkMeshBase* level = nullptr;
  ASSERT_TRUE(vkReadMeshData(&level, &r, chunk.data() + chunk.size(), (uint32_t)(chunk.size() - 8), true));
  ASSERT_NE(dynamic_cast<DXMesh*>(level), nullptr);
  EXPECT_EQ(level->kind, VKMESHBASE_HARDWARE);
  EXPECT_EQ(level->format, 0x6112u);
  EXPECT_EQ(static_cast<DXMesh*>(level)->bufferFormat, 0x0112u);
  void *v = nullptr, *ix = nullptr;
  level->Lock(&v, &ix);
  ASSERT_NE(v, nullptr);
  // The source is a memory level, so its arrays can be compared directly without a lock.
  EXPECT_EQ(0, memcmp(v, m->current->vertices.items, (size_t)m->current->vertexBytes));
  EXPECT_EQ(0, memcmp(ix, m->current->indices.items, (size_t)m->current->indexBytes));
  level->Unlock();

  vkMeshBase* copy = level->Clone();
  vkMeshBase* wider = level->ConvertFormat(0x6152);
  for (vkMeshBase* c : {copy, wider}) {
    ASSERT_NE(dynamic_cast<DXMesh*>(c), nullptr);
    EXPECT_EQ(c->kind, VKMESHBASE_HARDWARE);
    c->Lock(&v, &ix);
    ASSERT_NE(v, nullptr);
    float pos[3];
    // The stride comes from each level because the converted one has another format; vertex 2 is
    // (1, 1, -3) in both.
    memcpy(pos, (uint8_t*)v + 2 * c->stride, 12);
    EXPECT_EQ(pos[0], 1.0f);
    EXPECT_EQ(pos[2], -3.0f);
    EXPECT_EQ(c->GetIndex(5), 3);
    c->Unlock();
  }
  // The read level draws like the one it came from.
  vkMesh shown;
  // From here the level belongs to shown, which is why copy, wider and m are deleted below but
  // level is not.
  shown.AddLevel(level);
  std::vector<uint32_t> px = DrawLit(&shown, Directional());
  EXPECT_TRUE(Near(At(px, W / 2, H / 2), Rgb(0.48f, 0.36f, 0.24f), 2));
  delete copy;
  delete wider;
  delete m;
}

TEST_F(DXMeshTest, CreateMeshGivesDeviceAndMemoryLevels) {
  vkMeshBase* hw = dev->CreateMesh(true);
  vkMeshBase* mem = dev->CreateMesh(false);
  ASSERT_NE(hw, nullptr);
  ASSERT_NE(mem, nullptr);
  EXPECT_EQ(hw->kind, VKMESHBASE_HARDWARE);
  EXPECT_EQ(mem->kind, VKMESHBASE_MEMORY);
  EXPECT_EQ(dynamic_cast<DXMesh*>(mem), nullptr);
  // An empty device level has no buffers to lock and draws nothing.
  ASSERT_TRUE(hw->Create(0x112, 0, 0));
  // Starting from non-null values proves that Lock itself writes the nulls.
  void *v = (void*)1, *ix = (void*)1;
  hw->Lock(&v, &ix);
  EXPECT_EQ(v, nullptr);
  EXPECT_EQ(ix, nullptr);
  hw->Unlock();
  hw->Draw();
  delete hw;
  delete mem;
}

}  // namespace
