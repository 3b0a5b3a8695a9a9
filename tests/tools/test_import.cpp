// vkimport on Assimp's test models: the files it writes hold, mesh for mesh, the vertex and
// triangle counts Assimp reports for the source, the source's bounding box, its diffuse texture
// names and its node tree, and their triangles face the way the source's do once loaded.
#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "import_fixture.h"
#include "model_bytes.h"
#include "test_env.h"
#include "vkImport.h"

using namespace importfix;

namespace {

class Converted : public ::testing::TestWithParam<Case> {};

// Checks one written file against its source. `file` holds meshes with triangles in draw order.
void CompareWithSource(const Source& src, const modelbytes::File& file, const Case& c, bool boundsInFile) {
  ASSERT_EQ(file.meshes.size(), src.meshes.size());
  float mn[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, mx[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
  size_t tri = 0;
  int agree = 0, disagree = 0;
  for (size_t i = 0; i < file.meshes.size(); ++i) {
    const modelbytes::Mesh& m = file.meshes[i];
    SCOPED_TRACE("mesh " + std::to_string(i) + " " + m.name);
    EXPECT_EQ(int(m.pos.size() / 3), src.meshes[i].vertices);
    ASSERT_EQ(int(m.idx.size()), src.meshes[i].triangles * 3);
    // A `.vmd` has no texture field: its name field carries the texture name, or the mesh
    // name for an untextured mesh.
    if (boundsInFile || c.texture[0]) {
      if (src.meshes[i].texture.size()) {
        EXPECT_EQ(m.texture, src.meshes[i].texture);
      }
      EXPECT_EQ(m.texture, c.texture);
    }
    float bmin[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, bmax[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (size_t v = 0; v < m.pos.size() / 3; ++v)
      for (int k = 0; k < 3; ++k) {
        bmin[k] = std::min(bmin[k], m.pos[v * 3 + k]), bmax[k] = std::max(bmax[k], m.pos[v * 3 + k]);
        mn[k] = std::min(mn[k], bmin[k]), mx[k] = std::max(mx[k], bmax[k]);
      }
    if (boundsInFile) {
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(m.min[k], bmin[k]);
        EXPECT_EQ(m.max[k], bmax[k]);
      }
    }
    // Every normal is unit length; texture coordinates are finite.
    for (size_t v = 0; v < m.nrm.size() / 3; ++v) {
      float l = std::sqrt(m.nrm[v * 3] * m.nrm[v * 3] + m.nrm[v * 3 + 1] * m.nrm[v * 3 + 1] +
                          m.nrm[v * 3 + 2] * m.nrm[v * 3 + 2]);
      ASSERT_NEAR(l, 1.0f, 1e-3f) << "vertex " << v;
      ASSERT_TRUE(std::isfinite(m.uv[v * 2]) && std::isfinite(m.uv[v * 2 + 1]));
    }
    // Facing: the drawn triangle's geometric normal points the way the source's front does.
    for (size_t t = 0; t + 2 < m.idx.size(); t += 3, ++tri) {
      ASSERT_LT(m.idx[t], m.pos.size() / 3);
      ASSERT_LT(m.idx[t + 1], m.pos.size() / 3);
      ASSERT_LT(m.idx[t + 2], m.pos.size() / 3);
      const float* a = &m.pos[m.idx[t] * 3];
      const float* b = &m.pos[m.idx[t + 1] * 3];
      const float* d = &m.pos[m.idx[t + 2] * 3];
      aiVector3D e1(b[0] - a[0], b[1] - a[1], b[2] - a[2]), e2(d[0] - a[0], d[1] - a[1], d[2] - a[2]);
      aiVector3D n = e1 ^ e2;
      float s = n * src.faceNormals[tri];
      if (s > 0) agree++;
      else if (s < 0) disagree++;
    }
  }
  EXPECT_GT(agree, 0);
  EXPECT_EQ(disagree, 0);
  for (int k = 0; k < 3; ++k) {
    float tol = 1e-5f * std::max(1.0f, src.max[k] - src.min[k]);
    EXPECT_NEAR(mn[k], src.min[k], tol) << "axis " << k;
    EXPECT_NEAR(mx[k], src.max[k], tol) << "axis " << k;
  }
}

TEST_P(Converted, VAndVmdMatchTheSource) {
  const Case& c = GetParam();
  std::string in = kModels + "/" + c.source;
  Source src;
  ASSERT_TRUE(ReadSource(in, &src)) << in;
  ASSERT_FALSE(src.meshes.empty());

  std::string v = testenv::Dir() + "/" + c.stem + ".v";
  std::string vmd = testenv::Dir() + "/" + c.stem + ".vmd";
  ToolRun r1 = Tool(Quote(in) + " " + Quote(v));
  ASSERT_EQ(r1.status, 0) << r1.err;
  ToolRun r2 = Tool(Quote(in) + " " + Quote(vmd));
  ASSERT_EQ(r2.status, 0) << r2.err;

  modelbytes::File fv;
  std::string why;
  ASSERT_TRUE(modelbytes::ReadV(Slurp(v), &fv, &why)) << why;
  {
    SCOPED_TRACE(".v");
    CompareWithSource(src, fv, c, true);
  }
  // Model info: the source's name and one static mesh slot per mesh.
  EXPECT_EQ(fv.modelName, std::filesystem::path(in).stem().string());
  EXPECT_EQ(fv.capacities[1], int(fv.meshes.size()));
  EXPECT_EQ(fv.capacities[2], int(fv.meshes.size()));
  for (const auto& m : fv.meshes) {
    EXPECT_EQ(m.boneIndex, -1);
    EXPECT_EQ(m.lodCount, 1);
  }
  // The node tree as bones: one per node, ids in order, every parent an earlier bone.
  ASSERT_EQ(int(fv.bones.size()), src.nodes);
  for (size_t i = 0; i < fv.bones.size(); ++i) {
    EXPECT_EQ(fv.bones[i].id, int(i));
    if (i == 0) {
      EXPECT_EQ(fv.bones[i].parent, -1);
    } else {
      EXPECT_TRUE(fv.bones[i].parent >= 0 && fv.bones[i].parent < int(i)) << fv.bones[i].name;
    }
    EXPECT_FALSE(fv.bones[i].name.empty());
  }

  modelbytes::File fm;
  int version = 0;
  ASSERT_TRUE(modelbytes::ReadVmd(Slurp(vmd), &fm, &why, &version)) << why;
  EXPECT_EQ(version, 3);
  {
    SCOPED_TRACE(".vmd");
    CompareWithSource(src, fm, c, false);
  }
  // Both files carry the same vertices.
  ASSERT_EQ(fm.meshes.size(), fv.meshes.size());
  for (size_t i = 0; i < fm.meshes.size(); ++i) {
    EXPECT_EQ(fm.meshes[i].pos, fv.meshes[i].pos);
    EXPECT_EQ(fm.meshes[i].nrm, fv.meshes[i].nrm);
    EXPECT_EQ(fm.meshes[i].uv, fv.meshes[i].uv);
    EXPECT_EQ(fm.meshes[i].idx, fv.meshes[i].idx);
  }
}

INSTANTIATE_TEST_SUITE_P(Models, Converted, ::testing::ValuesIn(kCases), [](const auto& info) {
  return std::string(info.param.stem);
});

// Texture coordinates take the engine's top-left image origin: every converted vertex has the
// coordinate (u, 1 - v) of the same vertex imported with Assimp's bottom-left convention.
TEST(Import, TextureCoordinatesTakeTheTopLeftOrigin) {
  for (const char* name : {"glTF2/BoxTextured-glTF/BoxTextured.gltf", "Collada/duck.dae"}) {
    SCOPED_TRACE(name);
    std::string in = kModels + "/" + name;
    Assimp::Importer imp;
      const aiScene* s = imp.ReadFile(in, vkimport::ImportSteps() & ~aiProcess_FlipUVs);
    ASSERT_TRUE(s && s->mNumMeshes == 1 && s->mMeshes[0]->mTextureCoords[0]);
    vkimport::Model model;
    std::string why;
    ASSERT_TRUE(vkimport::ImportFile(in, &model, nullptr, &why)) << why;
    ASSERT_EQ(model.meshes.size(), 1u);
    const vkimport::Mesh& m = model.meshes[0];
    const aiMesh* sm = s->mMeshes[0];
    ASSERT_EQ(unsigned(m.VertexCount()), sm->mNumVertices);
    int off = 0;
    for (int v = 0; v < m.VertexCount(); ++v) {
      const aiVector3D& t = sm->mTextureCoords[0][v];
      if (std::fabs(t.x - m.uvs[v * 2]) > 1e-6f || std::fabs((1 - t.y) - m.uvs[v * 2 + 1]) > 1e-6f) off++;
    }
    EXPECT_EQ(off, 0);
  }
}

// An embedded image is written next to the output under a name of its own, and the meshes
// name that file.
TEST(Import, EmbeddedTextureLandsNextToTheOutput) {
  std::string in = kModels + "/glTF2/BoxTextured-glTF-Embedded/BoxTextured.gltf";
  std::string out = testenv::Dir() + "/embedded.v";
  ToolRun r = Tool(Quote(in) + " " + Quote(out));
  ASSERT_EQ(r.status, 0) << r.err;
  modelbytes::File f;
  std::string why;
  ASSERT_TRUE(modelbytes::ReadV(Slurp(out), &f, &why)) << why;
  ASSERT_EQ(f.meshes.size(), 1u);
  EXPECT_EQ(f.meshes[0].texture, "embedded_tex0.png");
  std::vector<uint8_t> png = Slurp(testenv::Dir() + "/embedded_tex0.png");
  // The same image as the separate file of the non-embedded variant.
  EXPECT_EQ(png, Slurp(kModels + "/glTF2/BoxTextured-glTF/CesiumLogoFlat.png"));
}

// Bad input: each case fails with status 1 (2 for a wrong command line), says why on stderr
// and leaves no output file behind.
TEST(Import, RefusesWhatItCannotConvert) {
  std::string garbage = testenv::Dir() + "/garbage.obj";
  {
    std::ofstream f(garbage);
    f << "this is not a model\n\x01\x02\x03";
  }
  std::string lines = testenv::Dir() + "/lines.obj";
  {
    std::ofstream f(lines);
    f << "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2\nl 2 3\n";
  }
  struct Bad {
    std::string in, out;
    int status;
    std::string says;
  } bad[] = {
      {testenv::Dir() + "/missing.obj", "a.v", 1, "cannot open"},
      {garbage, "b.v", 1, "garbage.obj"},
      {lines, "c.vmd", 1, "no triangles"},
      {kModels + "/OBJ/box.obj", "d.obj", 1, ".vmd or .v"},
      {kModels + "/OBJ/box.obj", "", 2, "usage"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.in + " -> " + b.out);
    std::string out = b.out.empty() ? "" : testenv::Dir() + "/" + b.out;
    ToolRun r = Tool(Quote(b.in) + (out.empty() ? "" : " " + Quote(out)));
    EXPECT_EQ(r.status, b.status);
    EXPECT_NE(r.err.find(b.says), std::string::npos) << r.err;
    if (!out.empty()) {
      EXPECT_FALSE(std::filesystem::exists(out));
    }
  }
}

// Writer limits: an index past the mesh's vertices is refused by both writers rather than
// written into a file a loader would have to reject.
TEST(Import, WritersRefuseIndicesPastTheVertices) {
  vkimport::Model model;
  vkimport::Mesh m;
  m.name = "bad";
  m.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  m.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
  m.uvs = {0, 0, 1, 0, 0, 1};
  m.indices = {0, 1, 3};
  model.meshes.push_back(m);
  std::vector<uint8_t> out;
  std::string why;
  EXPECT_FALSE(vkimport::WriteV(model, &out, &why));
  EXPECT_NE(why.find("bad"), std::string::npos);
  EXPECT_FALSE(vkimport::WriteVmd(model, &out, &why));
  model.meshes[0].indices = {0, 1, 2};
  EXPECT_TRUE(vkimport::WriteV(model, &out, &why));
  EXPECT_TRUE(vkimport::WriteVmd(model, &out, &why));
}

}  // namespace
