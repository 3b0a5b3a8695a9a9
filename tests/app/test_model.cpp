// Models entering the scene through their files: the loader by extension, the scene's bounds
// and counters, and what a failed load leaves behind.
#include "app_fixture.h"
#include "vmd_file.h"

using namespace apptest;

namespace {

// Writes the same small set of model files before each test: two with the usual extension, one of
// them in capitals, and three whose names no loader should accept.
class ModelTest : public SceneTest {
 protected:
  std::string dir;
  void SetUp() override {
    SceneTest::SetUp();
    dir = testenv::Dir() + "/models/";
    std::system(("mkdir -p " + dir).c_str());
    // Each entry is a square given by its centre x, y, z and its half size, and adds 4 vertices
    // and 2 faces.
    WriteVmd(dir + "a.vmd", {{0.0f, 0.0f, 0.0f, 1.0f}});                            // 4 vertices, 2 faces
    WriteVmd(dir + "B.VMD", {{5.0f, 2.0f, 0.0f, 1.0f}, {5.0f, 3.0f, 0.0f, 0.5f}});  // 8, 4
    // This file and the next two hold the same valid square as a.vmd, so only their names can make
    // a load fail.
    WriteVmd(dir + "noext", {{0.0f, 0.0f, 0.0f, 1.0f}});
    WriteVmd(dir + "c.axp", {{0.0f, 0.0f, 0.0f, 1.0f}});
    WriteVmd(dir + "d.vxp", {{0.0f, 0.0f, 0.0f, 1.0f}});
  }
};

TEST_F(ModelTest, TwoModelsGrowTheBoundsAndCountTheirVerticesAndTheLastFaces) {
  vkModel* a = mgr->LoadModel((dir + "a.vmd").c_str());
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->name.c_str(), "a.vmd");
  EXPECT_TRUE(Logged("Load Model:" + dir + "a.vmd", VKLOG_STEP));
  EXPECT_TRUE(mgr->flags & SCENE_NAVIGATE);
  EXPECT_TRUE(mgr->flags & SCENE_GEOMETRY_DRAWN) << "the geometry pass ran at once";
  EXPECT_EQ(mgr->vertexTotal, 4);
  EXPECT_EQ(mgr->faceCount, 2);

  vkModel* b = mgr->LoadModel((dir + "B.VMD").c_str());  // capitals select the same loader
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(b->name.c_str(), "B.VMD");
  ASSERT_EQ(mgr->models.count, 2);
  EXPECT_EQ(mgr->vertexTotal, 12) << "both models";
  // The vertex total adds up, 4 + 8 = 12, while the face count is replaced: 4, not 2 + 4 = 6.
  EXPECT_EQ(mgr->faceCount, 4) << "the second model alone";
  // The first model spans -1 to 1 in x and z at y = 0. The second adds a square around x = 5 with
  // half size 1, reaching x = 6, and a smaller one at y = 3.
  EXPECT_FLOAT_EQ(mgr->boundsMin.x, -1.0f);
  EXPECT_FLOAT_EQ(mgr->boundsMin.y, 0.0f);
  EXPECT_FLOAT_EQ(mgr->boundsMax.x, 6.0f);
  EXPECT_FLOAT_EQ(mgr->boundsMax.y, 3.0f);
  EXPECT_FLOAT_EQ(mgr->boundsMax.z, 1.0f);
  // The box measures 7 by 3 by 2, so the diagonal is the root of 62, about 7.87.
  float diag = sqrtf(7.0f * 7.0f + 3.0f * 3.0f + 2.0f * 2.0f);
  EXPECT_NEAR(mgr->sceneDiagonal, diag, 1e-4f);
  EXPECT_NEAR(mgr->invSceneDiagonal, 1.0f / diag, 1e-6f);

  // A smaller third model does not shrink them; clearing the scene resets them.
  ASSERT_NE(mgr->LoadModel((dir + "a.vmd").c_str()), nullptr);
  EXPECT_FLOAT_EQ(mgr->boundsMax.x, 6.0f);
  mgr->ClearScene();
  EXPECT_EQ(mgr->models.count, 0);
  EXPECT_EQ(mgr->vertexTotal, 0);
  // Cleared bounds are inside out, minimum above maximum, so any ordinary vertex lies below the
  // one and above the other.
  EXPECT_GT(mgr->boundsMin.x, 1e38f);
  EXPECT_LT(mgr->boundsMax.x, -1e38f);
}

TEST_F(ModelTest, AFailedLoadLeavesTheSceneAsItWas) {
  ASSERT_NE(mgr->LoadModel((dir + "a.vmd").c_str()), nullptr);
  const VKVEC3 min = mgr->boundsMin, max = mgr->boundsMax;
  // Three files exist under unsupported names, one has a good extension but no file, and the last
  // has neither.
  for (const char* name : {"noext", "c.axp", "d.vxp", "missing.vmd", "a.obj"}) {
    std::string path = dir + name;
    // Emptied on each round so that the failure line found below belongs to this name.
    Lines().clear();
    EXPECT_EQ(mgr->LoadModel(path.c_str()), nullptr) << name;
    EXPECT_TRUE(Logged("Load Model:" + path + " Failed", VKLOG_ERROR)) << name;
    EXPECT_EQ(mgr->models.count, 1) << name;
    EXPECT_EQ(mgr->vertexTotal, 4) << name;
    EXPECT_EQ(mgr->faceCount, 2) << name;
    EXPECT_FLOAT_EQ(mgr->boundsMin.x, min.x) << name;
    EXPECT_FLOAT_EQ(mgr->boundsMax.z, max.z) << name;
  }
}

// In a model with a skeleton a mesh is placed by its bone, unless it is skinned (its vertices
// carry their bones) or names none; a model without a skeleton places every mesh itself.
TEST_F(ModelTest, MeshesArePlacedByTheirBoneOnlyWhereOneApplies) {
  struct Case {
    const char* what;
    bool skeleton;
    int kind;
    int bone;
    bool byBone;
  };
  const Case cases[] = {
      {"static mesh on bone 1", true, VKMESH_STATIC, 1, true},
      {"static mesh on bone 0", true, VKMESH_STATIC, 0, true},
      {"static mesh without a bone", true, VKMESH_STATIC, -1, false},
      {"skinned mesh on bone 1", true, VKMESH_SKIN, 1, false},
      {"model without a skeleton", false, VKMESH_STATIC, 1, false},
  };
  for (const Case& c : cases) {
    vkModel* m = new vkModel();
    if (c.skeleton) {
      ASSERT_TRUE(m->bones.Resize(2));
      defBone* b = m->bones.bones.items;
      b[0].name = "Root";
      b[0].ID = 0;
      b[0].parentID = -1;
      b[0].position = {0, 0, 2};
      b[1].name = "Arm";
      b[1].ID = 1;
      b[1].parentID = 0;
      // Both bones are offset, so a mesh placed by either one ends up somewhere other than the
      // model's own matrix puts it.
      b[1].position = {0, 5, 0};
      for (int i = 0; i < 2; ++i) {
        b[i].rotation = {0, 0, 0, 1};
        b[i].flags = VKBONE_POSITION | VKBONE_ROTATION;
      }
      m->FinishBones();
    }
    vkMesh* mesh = Quad(0, 0, 0, 1, 0);
    mesh->kind = (uint8_t)c.kind;
    mesh->bone = c.bone;
    ASSERT_TRUE(m->AddMesh(mesh)) << c.what;
    m->world = vk::Identity();
    m->world.m[12] = 3.0f;  // the model stands at x = 3
    // Must come before AddModel, which draws at once; otherwise matrices recorded earlier would
    // shift the indices read below.
    dev->worlds.clear();
    mgr->AddModel(m, "boned.v");  // its geometry pass draws it at once
    ASSERT_EQ(dev->worlds.size(), 2u) << c.what << ": the pass's reset, then the mesh";
    const VKMATRIX want = c.byBone ? m->GetBoneWorldMatrix(c.bone) : m->world;
    if (c.byBone) {
      // Without this check a bone matrix equal to the model's would let the case pass even if the
      // bone were ignored.
      ASSERT_NE(memcmp(&want, &m->world, sizeof want), 0) << c.what << ": the bone must move it";
    }
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(dev->worlds[1].m[i], want.m[i]) << c.what << " entry " << i;
    mgr->ClearScene();
  }
}

TEST_F(ModelTest, ASceneFileFindsModelsBesideIt) {
  std::string scene = dir + "s.ibl";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before LoadScene reads it.
  std::ofstream(scene, std::ios::binary) << "Model a.vmd\r\nModel B.VMD\r\n";
  ASSERT_TRUE(mgr->LoadScene(scene.c_str()));
  ASSERT_EQ(mgr->models.count, 2);
  EXPECT_STREQ(mgr->models.items[1]->name.c_str(), "B.VMD");
}

}  // namespace
