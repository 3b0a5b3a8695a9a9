// Memory-resident mesh levels and meshes: the vertex layouts of the format word, level
// bookkeeping, format conversion, normals, tangents, flips and subdivision. No render device is
// current here, so every level lives in memory.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/vkLog.h"
#include "model/vkMesh.h"
#include "model/vkModel.h"
#include "render/vkRDevBase.h"

namespace {

struct Vtx {  // one vertex of a test mesh before it is written into a layout
  VKVEC3 p;
  float u, v;
};

// A mesh of one memory level in format (which must have position, and here normal and one set
// at the offsets of the layout), filled with positions and set-0 coordinates.
vkMesh* MakeMesh(uint32_t format, const std::vector<Vtx>& vs, const std::vector<int>& idx, const char* name = "m") {
  vkMesh* m = new vkMesh;
  m->name = name;
  EXPECT_TRUE(m->Create(format, (int)vs.size(), (int)idx.size(), false));
  vkMeshBase* l = m->current;
  void *v = nullptr, *ix = nullptr;
  m->Lock(&v, &ix);
  for (size_t i = 0; i < vs.size(); ++i) {
    uint8_t* at = (uint8_t*)v + i * l->stride;
    memcpy(at, &vs[i].p, 12);
    if (l->texCount > 0) {
      float uv[2] = {vs[i].u, vs[i].v};
      memcpy(at + l->texOffset[0], uv, 8);
    }
  }
  for (size_t i = 0; i < idx.size(); ++i) m->SetIndex((int)i, idx[i]);
  m->Unlock();
  return m;
}

VKVEC3 VecAt(vkMeshBase* l, int vertex, int offset) {
  VKVEC3 r;
  memcpy(&r, l->vertices.items + (size_t)vertex * l->stride + offset, 12);
  return r;
}

::testing::AssertionResult NearVec(const VKVEC3& got, const VKVEC3& want, float tol = 1e-5f) {
  // Written so that a NaN component fails.
  if (!(std::fabs(got.x - want.x) <= tol && std::fabs(got.y - want.y) <= tol && std::fabs(got.z - want.z) <= tol))
    return ::testing::AssertionFailure() << "(" << got.x << ", " << got.y << ", " << got.z << ") want (" << want.x
                                         << ", " << want.y << ", " << want.z << ")";
  return ::testing::AssertionSuccess();
}

std::vector<std::string> gLines;
std::vector<uint32_t> gColors;
void Capture(const VKLOGRECORD* r) {
  gLines.push_back(r->text);
  gColors.push_back(r->color);
}

class MeshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(vkRDevice.device, nullptr);
    gLines.clear();
    gColors.clear();
    vkLogSink = Capture;
  }
  void TearDown() override { vkLogSink = nullptr; }
  static bool Logged(const std::string& text, uint32_t color) {
    for (size_t i = 0; i < gLines.size(); ++i)
      if (gLines[i] == text && gColors[i] == color) return true;
    return false;
  }
};

// ---- the vertex format word ----------------------------------------------------------------------

TEST_F(MeshTest, FormatWordGivesStrideOffsetsAndAttributeMask) {
  struct Case {
    uint32_t format;
    int stride, normal, pointSize, diffuse, specular;
    std::vector<int> tex;
    uint32_t attributes;
    int tangentSet, indexSize;
  };
  const Case cases[] = {
      // position, normal, one 2-float set, 32-bit indices
      {0x2112, 32, 12, -1, -1, -1, {24}, 0x023, 0, 4},
      // a light-map set
      {0x2212, 40, 12, -1, -1, -1, {24, 32}, 0x063, 0, 4},
      // two 3-float sets for tangent and binormal
      {0x142312, 56, 12, -1, -1, -1, {24, 32, 44}, 0x1A3, 1, 4},
      // light map and tangent frame
      {0x502412, 64, 12, -1, -1, -1, {24, 32, 40, 52}, 0x1E3, 2, 4},
      // every element: blend data (32 bytes) after the position, then the rest in order
      {0x01FE, 76, 44, 56, 60, 64, {68}, 0x63F, 0, 2},
      // a lone 3-float set is no texture coordinate of the pipeline's
      {0x10112, 36, 12, -1, -1, -1, {24}, 0x003, 0, 2},
      // one of each size code: 2, 3, 4 and 1 floats
      {0xE40402, 12 + 8 + 12 + 16 + 4, -1, -1, -1, -1, {12, 20, 32, 48}, 0x1E1, 2, 2},
      {0, 0, -1, -1, -1, -1, {}, 0, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "format 0x" << c.format);
    vkMeshBase m;
    m.SetFormat(c.format);
    EXPECT_EQ(m.stride, c.stride);
    EXPECT_EQ(vkMeshBase::StrideOf(c.format), c.stride);
    EXPECT_EQ(m.normalOffset, c.normal);
    EXPECT_EQ(m.pointSizeOffset, c.pointSize);
    EXPECT_EQ(m.diffuseOffset, c.diffuse);
    EXPECT_EQ(m.specularOffset, c.specular);
    ASSERT_EQ(m.texCount, (int)c.tex.size());
    for (size_t i = 0; i < c.tex.size(); ++i) EXPECT_EQ(m.texOffset[i], c.tex[i]) << "set " << i;
    EXPECT_EQ(m.attributes, c.attributes);
    EXPECT_EQ(m.tangentSet, c.tangentSet);
    EXPECT_EQ(m.indexSize, c.indexSize);
  }
}

TEST_F(MeshTest, TangentOffsetFollowsTheTangentSet) {
  vkMeshBase m;
  m.SetFormat(0x2112);
  EXPECT_EQ(m.GetTangentOffset(), -1);
  m.SetFormat(0x142312);
  EXPECT_EQ(m.GetTangentOffset(), 32);
  m.SetFormat(0x502412);
  EXPECT_EQ(m.GetTangentOffset(), 40);
}

// ---- a level's arrays ----------------------------------------------------------------------------------

TEST_F(MeshTest, CreateSizesTheArraysAndAccessorsStayInside) {
  vkMeshBase m;
  ASSERT_TRUE(m.Create(0x152, 3, 6));  // position, normal, diffuse, one set; 16-bit indices
  EXPECT_EQ(m.stride, 36);
  EXPECT_EQ(m.vertexBytes, 108);
  EXPECT_EQ(m.indexBytes, 12);
  EXPECT_EQ(m.triangleCount, 2);
  VKVEC3 *p, *n;
  uint32_t* c;
  float* uv;
  uint8_t* v1 = (uint8_t*)m.GetVertex(1, &p, &n, &c, &uv);
  ASSERT_EQ(v1, m.vertices.items + 36);
  EXPECT_EQ((uint8_t*)p, v1);
  EXPECT_EQ((uint8_t*)n, v1 + 12);
  EXPECT_EQ((uint8_t*)c, v1 + 24);
  EXPECT_EQ((uint8_t*)uv, v1 + 28);
  EXPECT_EQ(m.GetVertex(3, &p, &n, &c, &uv), nullptr);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(m.GetVertex(-1, nullptr, nullptr, nullptr, nullptr), nullptr);
  // Without a normal the diffuse colour follows the position.
  vkMeshBase q;
  ASSERT_TRUE(q.Create(0x42, 1, 0));
  q.GetVertex(0, &p, &n, &c, &uv);
  EXPECT_EQ(n, nullptr);
  EXPECT_EQ(uv, nullptr);
  EXPECT_EQ((uint8_t*)c, q.vertices.items + 12);

  // Indices at the level's width; values beyond 16 bits wrap, out-of-range positions do nothing.
  m.SetIndex(0, 0x12345);
  EXPECT_EQ(m.GetIndex(0), 0x2345);
  m.SetIndex(6, 7);
  EXPECT_EQ(m.GetIndex(6), 0);
  EXPECT_EQ(m.GetIndex(-1), 0);
  vkMeshBase w;
  ASSERT_TRUE(w.Create(0x2002, 1, 3));
  w.SetIndex(2, 0x12345);
  EXPECT_EQ(w.GetIndex(2), 0x12345);

  void *vp, *ip;
  m.Lock(&vp, &ip);
  EXPECT_TRUE(m.state & VKMESHBASE_LOCKED);
  EXPECT_EQ(vp, m.vertices.items);
  EXPECT_EQ(ip, m.indices.items);
  m.Unlock();
  EXPECT_FALSE(m.state & VKMESHBASE_LOCKED);
  m.Release();
  EXPECT_EQ(m.vertexCount + m.indexCount + m.vertexBytes + m.indexBytes + m.triangleCount, 0);
  m.Lock(&vp, &ip);
  EXPECT_EQ(vp, nullptr);
  EXPECT_EQ(ip, nullptr);
  m.Unlock();
  EXPECT_FALSE(m.Create(0x2, -1, 0));
}

TEST_F(MeshTest, ConvertFormatKeepsCommonElementsAndClearsNewOnes) {
  vkMesh* m = MakeMesh(0x2112, {{{1, 2, 3}, 0.25f, 0.75f}, {{4, 5, 6}, 0.5f, 1}}, {0, 1, 1});
  vkMeshBase* l = m->current;
  const VKVEC3 up{0, 0, 1};
  memcpy(l->vertices.items + 12, &up, 12);
  vkMeshBase* c = l->ConvertFormat(0x142352);  // adds diffuse and two 3-float sets
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->format, 0x142352u);
  EXPECT_EQ(c->stride, 60);
  EXPECT_EQ(c->vertexCount, 2);
  EXPECT_TRUE(NearVec(VecAt(c, 0, 0), {1, 2, 3}, 0));
  EXPECT_TRUE(NearVec(VecAt(c, 1, 0), {4, 5, 6}, 0));
  EXPECT_TRUE(NearVec(VecAt(c, 0, 12), {0, 0, 1}, 0));
  float uv[2];
  memcpy(uv, c->vertices.items + c->stride + c->texOffset[0], 8);
  EXPECT_EQ(uv[0], 0.5f);
  EXPECT_EQ(uv[1], 1.0f);
  uint32_t diffuse;
  memcpy(&diffuse, c->vertices.items + c->diffuseOffset, 4);
  EXPECT_EQ(diffuse, 0u);
  EXPECT_TRUE(NearVec(VecAt(c, 1, c->texOffset[2]), {0, 0, 0}, 0));
  EXPECT_EQ(c->GetIndex(1), 1);
  EXPECT_EQ(c->GetIndex(2), 1);
  // Dropping the normal and the set; widening the indices converts them one by one.
  vkMeshBase* d = l->ConvertFormat(0x0002);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->stride, 12);
  EXPECT_EQ(d->indexSize, 2);
  EXPECT_TRUE(NearVec(VecAt(d, 1, 0), {4, 5, 6}, 0));
  EXPECT_EQ(d->GetIndex(1), 1);
  // The same format gives a copy.
  vkMeshBase* e = l->ConvertFormat(0x2112);
  ASSERT_NE(e, nullptr);
  EXPECT_NE(e, l);
  EXPECT_EQ(0, memcmp(e->vertices.items, l->vertices.items, (size_t)l->vertexBytes));
  delete c;
  delete d;
  delete e;
  delete m;
}

// ---- levels of a mesh ----------------------------------------------------------------------------------

TEST_F(MeshTest, LevelsAddClampAndConvertInPlace) {
  vkMesh m;
  ASSERT_TRUE(m.Create(0x112, 3, 3, false));
  EXPECT_EQ(m.lodCount, 1);
  EXPECT_EQ(m.flags & VKMESH_MULTILEVEL, 0);
  vkMeshBase* l0 = m.current;
  vkMeshBase* l1 = new vkMeshBase;
  l1->Create(0x112, 2, 3);
  vkMeshBase* l2 = new vkMeshBase;
  l2->Create(0x112, 1, 0);
  m.AddLevel(l1);
  EXPECT_EQ(m.current, l1);
  EXPECT_TRUE(m.flags & VKMESH_MULTILEVEL);
  m.AddLevel(l2);
  EXPECT_EQ(m.lodCount, 3);
  m.SetLOD(-5);
  EXPECT_EQ(m.current, l0);
  m.SetLOD(99);
  EXPECT_EQ(m.current, l2);
  m.SetLOD(1);
  m.SetPrimitiveType(VKPT_TRIANGLESTRIP);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(m.levels.items[i]->primitiveType, VKPT_TRIANGLESTRIP);
  m.ConvertFormat(0x2112);
  ASSERT_EQ(m.levels.count, 3);
  EXPECT_EQ(m.current, m.levels.items[1]);
  EXPECT_EQ(m.current->vertexCount, 2);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(m.levels.items[i]->format, 0x2112u);
  EXPECT_EQ(m.levels.items[0]->primitiveType, VKPT_TRIANGLESTRIP);
  // Create starts over with one level.
  ASSERT_TRUE(m.Create(0x2, 4, 6, false));
  EXPECT_EQ(m.levels.count, 1);
  EXPECT_EQ(m.lodCount, 1);
  EXPECT_EQ(m.flags & VKMESH_MULTILEVEL, 0);
}

TEST_F(MeshTest, BoundsCoverTheCurrentLevel) {
  vkMesh* m = MakeMesh(0x112, {{{1, -2, 3}, 0, 0}, {{-4, 5, 0.5f}, 0, 0}, {{0, 0, 9}, 0, 0}}, {0, 1, 2});
  m->ComputeBound();
  EXPECT_TRUE(NearVec(m->boundMin, {-4, -2, 0.5f}, 0));
  EXPECT_TRUE(NearVec(m->boundMax, {1, 5, 9}, 0));
  // An empty level leaves the box inverted (it widens with the first point added).
  m->Create(0x112, 0, 0, false);
  m->ComputeBound();
  EXPECT_EQ(m->boundMin.x, FLT_MAX);
  EXPECT_EQ(m->boundMax.x, -FLT_MAX);
  delete m;
}

// A vertex with non-finite components takes no part in the box wherever it stands; its finite
// components still count. The model's box, built from the mesh boxes, stays finite too.
TEST_F(MeshTest, BoundsIgnoreNonFiniteValuesWhereverTheyStand) {
  const float nan = std::nanf(""), inf = INFINITY;
  const std::vector<Vtx> good = {{{1, -2, 3}, 0, 0}, {{-4, 5, 0.5f}, 0, 0}, {{0, 0, 9}, 0, 0}};
  const VKVEC3 bads[] = {{nan, 20, -20}, {inf, 20, -20}, {-inf, 20, -20}, {nan, 20, -inf}};
  for (const VKVEC3& bad : bads) {
    for (size_t place = 0; place <= good.size(); ++place) {
      SCOPED_TRACE(testing::Message() << "bad x " << bad.x << " at " << place);
      std::vector<Vtx> vs = good;
      vs.insert(vs.begin() + (long)place, Vtx{bad, 0, 0});
      vkMesh* m = MakeMesh(0x112, vs, {0, 1, 2, 1, 2, 3});
      m->ComputeBound();
      const float zMin = std::isfinite(bad.z) ? -20.0f : 0.5f;
      EXPECT_TRUE(NearVec(m->boundMin, {-4, -2, zMin}, 0));
      EXPECT_TRUE(NearVec(m->boundMax, {1, 20, 9}, 0));
      vkModel model;
      ASSERT_TRUE(model.AddMesh(m));
      model.ComputeBoundingBox();
      EXPECT_TRUE(NearVec(model.boundsMin, {-4, -2, zMin}, 0));
      EXPECT_TRUE(NearVec(model.boundsMax, {1, 20, 9}, 0));
    }
  }
}

// ---- normals ---------------------------------------------------------------------------------------------

// Two triangles folded along the x axis with their ridge vertices split (own texture
// coordinates): A lies in z = 0 facing +z, B in y = 0 facing +y. A third, degenerate triangle
// (two equal corners) repeats a ridge vertex and must change nothing.
std::vector<Vtx> Fold() {
  return {
      {{0, 0, 0}, 0, 0}, {{1, 0, 0}, 1, 0}, {{0, 1, 0}, 0, 1},   // A: 0 1 2
      {{1, 0, 0}, 0.5f, 0}, {{0, 0, 0}, 0.5f, 1}, {{0, 0, 1}, 1, 1},  // B: 3 4 5
      {{2, 2, 2}, 0, 0},                                           // only in the degenerate one
  };
}
const std::vector<int> kFoldIndices = {0, 1, 2, 3, 4, 5, 6, 6, 0};

TEST_F(MeshTest, NormalsWithAndWithoutWelding) {
  const float h = std::sqrt(0.5f);
  struct Case {
    bool weld;
    VKVEC3 ridge0, ridge1, ridge3, ridge4;
  };
  const Case cases[] = {
      {false, {0, 0, 1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}},
      {true, {0, h, h}, {0, h, h}, {0, h, h}, {0, h, h}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.weld ? "welded" : "split");
    gLines.clear();
    // Without a normal in the layout the mesh is converted first.
    vkMesh* m = MakeMesh(0x2102, Fold(), kFoldIndices, "fold");
    int reports = 0;
    vkProgress progress{&reports, [](void* user, const char*, int percent) {
                          ++*(int*)user;
                          EXPECT_GE(percent, 0);
                          EXPECT_LE(percent, 100);
                        }};
    m->ComputeNormal(c.weld, &progress);
    EXPECT_GT(reports, 0);
    EXPECT_TRUE(Logged("vkMesh[fold].ComputeNormal()", VKLOG_COMPUTE));
    vkMeshBase* l = m->current;
    ASSERT_EQ(l->format, 0x2112u);
    EXPECT_TRUE(NearVec(VecAt(l, 0, 12), c.ridge0));
    EXPECT_TRUE(NearVec(VecAt(l, 1, 12), c.ridge1));
    EXPECT_TRUE(NearVec(VecAt(l, 3, 12), c.ridge3));
    EXPECT_TRUE(NearVec(VecAt(l, 4, 12), c.ridge4));
    EXPECT_TRUE(NearVec(VecAt(l, 2, 12), {0, 0, 1}));
    EXPECT_TRUE(NearVec(VecAt(l, 5, 12), {0, 1, 0}));
    // Only in a degenerate triangle: no face reached it.
    EXPECT_TRUE(NearVec(VecAt(l, 6, 12), {0, 0, 0}, 0));
    // Texture coordinates survived the conversion.
    float uv[2];
    memcpy(uv, l->vertices.items + 5 * l->stride + 24, 8);
    EXPECT_EQ(uv[0], 1.0f);
    EXPECT_EQ(uv[1], 1.0f);
    delete m;
  }
}

TEST_F(MeshTest, NormalsSkipEmptyLevelsAndIgnoreBadIndices) {
  vkMesh* m = MakeMesh(0x112, {{{0, 0, 0}, 0, 0}, {{1, 0, 0}, 0, 0}, {{0, 1, 0}, 0, 0}}, {0, 1, 2, 0, 1, 77});
  vkMeshBase* empty = new vkMeshBase;
  empty->Create(0x112, 0, 0);
  m->AddLevel(empty);
  m->SetLOD(0);
  m->ComputeNormal(true, nullptr);
  EXPECT_TRUE(NearVec(VecAt(m->levels.items[0], 0, 12), {0, 0, 1}));
  EXPECT_EQ(m->levels.items[1]->vertexCount, 0);
  delete m;
}

// ---- tangents ---------------------------------------------------------------------------------------------

// A 2 x 1 quad in z = 0 as two triangles.
std::vector<Vtx> Quad(bool flipV) {
  float v0 = flipV ? 1.0f : 0.0f, v1 = flipV ? 0.0f : 1.0f;
  return {{{0, 0, 0}, 0, v0}, {{2, 0, 0}, 1, v0}, {{2, 1, 0}, 1, v1}, {{0, 1, 0}, 0, v1}};
}
const std::vector<int> kQuadIndices = {0, 1, 2, 0, 2, 3};

TEST_F(MeshTest, TangentsOfATexturedQuad) {
  struct Case {
    uint32_t from, to;
    int stride, tangentOffset;
    bool flipV;
    VKVEC3 binormal;
  };
  const Case cases[] = {
      {0x2112, 0x142312, 56, 32, false, {0, 1, 0}},
      {0x2112, 0x142312, 56, 32, true, {0, -1, 0}},
      {0x2212, 0x502412, 64, 40, false, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "from 0x" << c.from << (c.flipV ? " v down" : ""));
    gLines.clear();
    vkMesh* m = MakeMesh(c.from, Quad(c.flipV), kQuadIndices, "quad");
    m->ComputeNormal(false, nullptr);
    m->ComputeTangent();
    EXPECT_TRUE(Logged("vkMesh[quad].ComputeTangent()", VKLOG_COMPUTE));
    vkMeshBase* l = m->current;
    EXPECT_EQ(l->format, c.to);
    EXPECT_EQ(l->stride, c.stride);
    EXPECT_EQ(l->GetTangentOffset(), c.tangentOffset);
    EXPECT_TRUE(m->flags & VKMESH_TANGENT);
    EXPECT_TRUE(l->state & VKMESHBASE_TANGENTS);
    for (int i = 0; i < 4; ++i) {
      EXPECT_TRUE(NearVec(VecAt(l, i, c.tangentOffset), {1, 0, 0})) << "vertex " << i;
      EXPECT_TRUE(NearVec(VecAt(l, i, c.tangentOffset + 12), c.binormal)) << "vertex " << i;
      // The old elements keep their values.
      EXPECT_TRUE(NearVec(VecAt(l, i, 0), Quad(c.flipV)[i].p, 0));
      EXPECT_TRUE(NearVec(VecAt(l, i, 12), {0, 0, 1}));
      float uv[2];
      memcpy(uv, l->vertices.items + (size_t)i * l->stride + 24, 8);
      EXPECT_EQ(uv[0], Quad(c.flipV)[i].u);
      EXPECT_EQ(uv[1], Quad(c.flipV)[i].v);
    }
    delete m;
  }
}

TEST_F(MeshTest, TangentsNeedTextureCoordinatesAndSkipFlatMapping) {
  // No texture set: nothing changes.
  vkMesh* bare = MakeMesh(0x2012, Quad(false), kQuadIndices);
  bare->ComputeTangent();
  EXPECT_EQ(bare->current->format, 0x2012u);
  EXPECT_EQ(bare->flags & VKMESH_TANGENT, 0);
  delete bare;
  // The first triangle's coordinates are all equal: only the second one contributes, so the
  // vertex used by the first alone gets none.
  std::vector<Vtx> vs = Quad(false);
  vs[1].u = vs[0].u;
  vs[1].v = vs[0].v;
  vs[2].u = vs[0].u;
  vs[2].v = vs[0].v;
  vs[3].u = 0;
  vs[3].v = 1;
  vkMesh* m = MakeMesh(0x2112, vs, kQuadIndices);
  m->ComputeTangent();
  vkMeshBase* l = m->current;
  EXPECT_TRUE(NearVec(VecAt(l, 1, 32), {0, 0, 0}, 0));
  EXPECT_TRUE(NearVec(VecAt(l, 1, 44), {0, 0, 0}, 0));
  delete m;
}

// ---- flips -----------------------------------------------------------------------------------------------

TEST_F(MeshTest, FlipsNegateNormalsAndReverseWindingInEveryLevel) {
  for (uint32_t format : {0x0112u, 0x2112u}) {
    SCOPED_TRACE(testing::Message() << std::hex << "format 0x" << format);
    vkMesh* m = MakeMesh(format, Quad(false), kQuadIndices);
    vkMeshBase* second = m->current->Clone();
    m->AddLevel(second);
    m->ComputeNormal(false, nullptr);
    m->FlipNormal();
    for (int li = 0; li < 2; ++li)
      for (int i = 0; i < 4; ++i) EXPECT_TRUE(NearVec(VecAt(m->levels.items[li], i, 12), {0, 0, -1}));
    m->FlipFace();
    const int want[6] = {0, 2, 1, 0, 3, 2};
    for (int li = 0; li < 2; ++li)
      for (int i = 0; i < 6; ++i) EXPECT_EQ(m->levels.items[li]->GetIndex(i), want[i]) << "level " << li;
    // Reversed winding gives the opposite face normal.
    m->ComputeNormal(false, nullptr);
    EXPECT_TRUE(NearVec(VecAt(m->current, 0, 12), {0, 0, -1}));
    delete m;
  }
}

// ---- subdivision -------------------------------------------------------------------------------------------

TEST_F(MeshTest, SubdivideCountsAndFlatSurfaces) {
  for (int segments : {0, 1, 2, 3}) {
    SCOPED_TRACE(testing::Message() << "segments " << segments);
    vkMesh* m = MakeMesh(0x112, Quad(false), kQuadIndices);
    m->ComputeNormal(false, nullptr);
    vkMesh* s = m->Subdivide(segments, 0);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->levels.count, 1);
    vkMeshBase* l = s->current;
    EXPECT_EQ(l->format, 0x112u);
    EXPECT_EQ(l->vertexCount, 2 * (segments + 2) * (segments + 3) / 2);
    EXPECT_EQ(l->indexCount, 2 * 3 * (segments + 1) * (segments + 1));
    // A flat piece stays flat: every vertex in z = 0 with the face normal, inside the quad, and
    // every small triangle keeps the winding of its source.
    for (int i = 0; i < l->vertexCount; ++i) {
      VKVEC3 p = VecAt(l, i, 0);
      EXPECT_NEAR(p.z, 0, 1e-6f);
      EXPECT_GE(p.x, -1e-6f);
      EXPECT_LE(p.x, 2 + 1e-6f);
      EXPECT_TRUE(NearVec(VecAt(l, i, 12), {0, 0, 1}));
    }
    for (int t = 0; t < l->triangleCount; ++t) {
      int a = l->GetIndex(t * 3), b = l->GetIndex(t * 3 + 1), c = l->GetIndex(t * 3 + 2);
      ASSERT_LT(std::max(a, std::max(b, c)), l->vertexCount);
      VKVEC3 pa = VecAt(l, a, 0), pb = VecAt(l, b, 0), pc = VecAt(l, c, 0);
      EXPECT_GT(vk::Cross(pb - pa, pc - pb).z, 0) << "triangle " << t;
    }
    // Texture coordinates follow the surface: the quad's u runs with x / 2.
    for (int i = 0; i < l->vertexCount; ++i) {
      float uv[2];
      memcpy(uv, l->vertices.items + (size_t)i * l->stride + 24, 8);
      EXPECT_NEAR(uv[0], VecAt(l, i, 0).x / 2, 1e-5f);
    }
    EXPECT_TRUE(NearVec(s->boundMin, {0, 0, 0}));
    EXPECT_TRUE(NearVec(s->boundMax, {2, 1, 0}));
    delete s;
    delete m;
  }
}

TEST_F(MeshTest, SubdivideBulgesTowardsTheNormals) {
  // One face of an octahedron with the sphere's normals: the new middle vertex leaves the flat
  // face (distance 1/sqrt(3) from the centre) towards the unit sphere; the corners stay.
  std::vector<Vtx> vs = {{{1, 0, 0}, 0, 0}, {{0, 1, 0}, 0, 0}, {{0, 0, 1}, 0, 0}};
  vkMesh* m = MakeMesh(0x112, vs, {0, 1, 2});
  vkMeshBase* l = m->current;
  for (int i = 0; i < 3; ++i) memcpy(l->vertices.items + (size_t)i * l->stride + 12, &vs[i].p, 12);
  vkMesh* s = m->Subdivide(2, 0);
  vkMeshBase* d = s->current;
  ASSERT_EQ(d->vertexCount, 10);
  bool corners[3] = {false, false, false};
  float farthestInside = 0;
  for (int i = 0; i < d->vertexCount; ++i) {
    VKVEC3 p = VecAt(d, i, 0);
    for (int k = 0; k < 3; ++k)
      if (vk::Length(p - vs[k].p) < 1e-6f) corners[k] = true;
    float len = vk::Length(p);
    EXPECT_LE(len, 1.0f + 1e-5f);
    // The centre vertex: equal weights of the three corners.
    if (std::fabs(p.x - p.y) < 1e-5f && std::fabs(p.y - p.z) < 1e-5f) {
      farthestInside = len;
      EXPECT_TRUE(NearVec(VecAt(d, i, 12), {0.57735f, 0.57735f, 0.57735f}, 1e-4f));
    }
  }
  EXPECT_TRUE(corners[0] && corners[1] && corners[2]);
  EXPECT_GT(farthestInside, 0.7f);
  // Option 1 keeps the flat face.
  vkMesh* flat = m->Subdivide(2, 1);
  for (int i = 0; i < flat->current->vertexCount; ++i) {
    VKVEC3 p = VecAt(flat->current, i, 0);
    EXPECT_NEAR(p.x + p.y + p.z, 1.0f, 1e-5f);
  }
  delete flat;
  delete s;
  delete m;
}

TEST_F(MeshTest, SubdivideWithoutNormalsGivesOneEmptyLevel) {
  vkMesh* m = MakeMesh(0x102, Quad(false), kQuadIndices);
  vkMesh* s = m->Subdivide(2, 0);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->levels.count, 1);
  EXPECT_EQ(s->current->vertexCount, 0);
  EXPECT_EQ(s->current->indexCount, 0);
  delete s;
  delete m;
}

}  // namespace
