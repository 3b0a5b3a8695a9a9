// Converted models through the engine's own loaders: the `.v` and `.vmd` files vkimport writes
// for Assimp's test models load into a vkModel whose meshes have the vertex and triangle counts
// Assimp reports for the sources, whose bounding box is the source's, whose texture names are
// the source's diffuse textures, and whose triangles (after the `.vmd` loader's winding turn)
// face the way the source's front faces do.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "import_fixture.h"
#include "model/vkMeshBase.h"
#include "model/vkModel.h"
#include "model/vkModelFile.h"

using namespace importfix;

namespace {

void CheckModel(const Source& src, vkModel& model, const Case& c, bool textureNames) {
  ASSERT_EQ(model.meshes.count, int(src.meshes.size()));
  size_t tri = 0;
  int agree = 0, disagree = 0;
  for (int i = 0; i < model.meshes.count; ++i) {
    vkMesh* mesh = model.meshes.items[i];
    SCOPED_TRACE("mesh " + std::to_string(i) + " " + mesh->name.c_str());
    ASSERT_NE(mesh->current, nullptr);
    vkMeshBase* level = mesh->current;
    EXPECT_EQ(level->vertexCount, src.meshes[i].vertices);
    ASSERT_EQ(level->indexCount, src.meshes[i].triangles * 3);
    EXPECT_EQ(level->format & ~VKFVF_ENGINE_BITS, VMD_FORMAT & ~VKFVF_ENGINE_BITS);
    if (textureNames) {
      EXPECT_STREQ(mesh->textureName.c_str(), c.texture);
    }
    void* vp = nullptr;
    void* ip = nullptr;
    level->Lock(&vp, &ip);
    ASSERT_NE(vp, nullptr);
    const uint8_t* vb = static_cast<const uint8_t*>(vp);
    auto pos = [&](int v) {
      float p[3];
      memcpy(p, vb + size_t(v) * level->stride, sizeof p);
      return aiVector3D(p[0], p[1], p[2]);
    };
    for (int t = 0; t + 2 < level->indexCount; t += 3, ++tri) {
      int a = level->GetIndex(t), b = level->GetIndex(t + 1), d = level->GetIndex(t + 2);
      ASSERT_TRUE(a >= 0 && a < level->vertexCount && b >= 0 && b < level->vertexCount && d >= 0 &&
                  d < level->vertexCount);
      float s = ((pos(b) - pos(a)) ^ (pos(d) - pos(a))) * src.faceNormals[tri];
      if (s > 0) agree++;
      else if (s < 0) disagree++;
    }
    level->Unlock();
  }
  EXPECT_GT(agree, 0);
  EXPECT_EQ(disagree, 0);
  const float mn[3] = {model.boundsMin.x, model.boundsMin.y, model.boundsMin.z};
  const float mx[3] = {model.boundsMax.x, model.boundsMax.y, model.boundsMax.z};
  for (int k = 0; k < 3; ++k) {
    float tol = 1e-5f * std::max(1.0f, src.max[k] - src.min[k]);
    EXPECT_NEAR(mn[k], src.min[k], tol) << "axis " << k;
    EXPECT_NEAR(mx[k], src.max[k], tol) << "axis " << k;
  }
}

class EngineLoad : public ::testing::TestWithParam<Case> {};

TEST_P(EngineLoad, ConvertedFilesLoadLikeTheirSource) {
  const Case& c = GetParam();
  std::string in = kModels + "/" + c.source;
  Source src;
  ASSERT_TRUE(ReadSource(in, &src)) << in;
  std::string v = testenv::Dir() + "/" + c.stem + ".v";
  std::string vmd = testenv::Dir() + "/" + c.stem + ".vmd";
  std::string why;
  ASSERT_TRUE(vkimport::ConvertFile(in, v, &why)) << why;
  ASSERT_TRUE(vkimport::ConvertFile(in, vmd, &why)) << why;
  {
    SCOPED_TRACE(".v");
    vkModel model;
    ASSERT_TRUE(vkLoadV(v.c_str(), &model, nullptr, false));
    CheckModel(src, model, c, true);
    // The node tree came along as the skeleton.
    EXPECT_TRUE(model.flags & VKMODEL_BONES);
    EXPECT_EQ(model.bones.bones.count, src.nodes);
  }
  {
    SCOPED_TRACE(".vmd");
    vkModel model;
    ASSERT_TRUE(vkLoadVMD(vmd.c_str(), &model, false));
    CheckModel(src, model, c, false);
  }
}

INSTANTIATE_TEST_SUITE_P(Models, EngineLoad, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.stem); });

}  // namespace
