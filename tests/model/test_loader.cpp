// Loaders of the binary model files: what a valid `.v` and `.vmd` file turns into, and that
// lying counts, sizes and truncations fail or skip with a red line and never read outside the
// file (the sanitizer build checks the latter).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/vkLog.h"
#include "model/vkMeshBase.h"
#include "model/vkModel.h"
#include "model/vkModelFile.h"
#include "model_builder.h"
#include "test_env.h"

using namespace modelfile;

namespace {

std::vector<std::string> gRed;
void Capture(const VKLOGRECORD* r) {
  if (r->color == VKLOG_ERROR) gRed.push_back(r->text);
}

class Loader : public ::testing::Test {
 protected:
  void SetUp() override {
    gRed.clear();
    vkLogSink = Capture;
  }
  void TearDown() override { vkLogSink = nullptr; }

  bool LoadV(const Bytes& b, vkModel& m) {
    return vkLoadVMemory(b.data.data(), (int)b.size(), "test.v", &m, nullptr, false);
  }
  bool LoadVmd(const Bytes& b, vkModel& m) {
    return vkLoadVMDMemory(b.data.data(), (int)b.size(), "test.vmd", &m, false);
  }
};

const float kZero[3] = {0, 0, 0};
const float kOne[3] = {1, 1, 1};
const float kNoTurn[4] = {0, 0, 0, 1};

Bytes BonesChunk(int count, const std::vector<Bytes>& subChunks) {
  Bytes body;
  body.I32(count);
  for (const Bytes& s : subChunks) body.Append(s);
  Bytes c;
  return c.Chunk(V_CHUNKID_BONES, body);
}

Bytes Sub(uint32_t id, const Bytes& body) {
  Bytes c;
  return c.Chunk(id, body);
}

Bytes MeshChunk(const std::vector<Bytes>& subChunks) {
  Bytes body;
  for (const Bytes& s : subChunks) body.Append(s);
  body.End();
  return Sub(V_CHUNKID_MESH, body);
}

Bytes ModelChunk(const std::vector<Bytes>& chunks) {
  Bytes body;
  for (const Bytes& c : chunks) body.Append(c);
  body.End();
  return Sub(V_CHUNKID_MODEL, body);
}

// Two bones (Root at the origin, Arm 10 along x with an inverse bind matrix) and two meshes: Box
// placed by Arm, Free placed by the world matrix and given an empty second level.
Bytes FullModelChunk() {
  const float armPos[3] = {10, 0, 0};
  Bytes arm = BoneBody("Arm", 6, 5, armPos, kNoTurn, kOne);
  for (int i = 0; i < 16; ++i) arm.F32((float)(i + 1));
  const float boxLo[3] = {0, 0, 0}, boxHi[3] = {1, 1, 0};
  const float freeLo[3] = {5, 0, 0}, freeHi[3] = {6, 1, 0};
  Bytes info2 = MeshInfoBody("Box", "crate.png", 1, 1, boxLo, boxHi);
  info2.U32(0x2002);  // kind 2 (not allowed in a static mesh chunk), flag 0x20
  return ModelChunk({
      Sub(V_CHUNKID_MODEL_INFO, ModelInfoBody("Crate", 0, 2, 2, 0, 0)),
      Sub(0x10099, Bytes().Str("not a chunk this loader knows")),
      BonesChunk(2, {Sub(V_CHUNKID_BONE, BoneBody("Root", 5, -1, kZero, kNoTurn, kOne)),
                     Sub(0x10077, Bytes().I32(1)),  // not a bone: stepped over, not counted
                     Sub(V_CHUNKID_BONE2, arm)}),
      MeshChunk({Sub(V_CHUNKID_MESH_INFO2, info2), Sub(V_CHUNKID_MESH_DATA, MeshDataBody(Triangle(), {0, 1, 2}))}),
      MeshChunk({Sub(V_CHUNKID_MESH_INFO, MeshInfoBody("Free", "", -1, 2, freeLo, freeHi)),
                 Sub(V_CHUNKID_MESH_DATA, MeshDataBody(Triangle(5), {0, 1, 2})),
                 Sub(V_CHUNKID_MESH_DATA, MeshDataBody({}, {}))}),
      Sub(V_CHUNKID_ANIMATION, Bytes().F32(1).I32(0)),
  });
}

Bytes FullFile() {
  Bytes f;
  f.Chunk(0x20000, Bytes().Str("leading chunk"));  // the model chunk need not come first
  f.Append(FullModelChunk());
  f.End();
  return f;
}

void ExpectFullModel(vkModel& m) {
  EXPECT_STREQ(m.name.c_str(), "Crate");
  ASSERT_EQ(m.meshes.count, 2);
  EXPECT_EQ(m.staticMeshes.count, 2);
  EXPECT_EQ(m.skinMeshes.count, 0);

  vkMesh* box = m.meshes.items[0];
  EXPECT_STREQ(box->name.c_str(), "Box");
  EXPECT_STREQ(box->textureName.c_str(), "crate.png");
  EXPECT_EQ(box->kind, VKMESH_STATIC);
  EXPECT_EQ(box->flags, 0x20);
  EXPECT_EQ(box->bone, 1);
  ASSERT_EQ(box->levels.count, 1);
  ASSERT_EQ(box->current, box->levels.items[0]);
  EXPECT_EQ(box->current->format & ~0x4000u, 0x2112u);
  EXPECT_EQ(box->current->vertexCount, 3);
  EXPECT_EQ(box->current->triangleCount, 1);
  EXPECT_EQ(box->current->GetIndex(2), 2);
  VKVEC3* pos = nullptr;
  ASSERT_TRUE(box->current->GetVertex(1, &pos, nullptr, nullptr, nullptr));
  EXPECT_EQ(pos->x, 1.0f);

  vkMesh* freeMesh = m.meshes.items[1];
  EXPECT_STREQ(freeMesh->name.c_str(), "Free");
  EXPECT_EQ(freeMesh->bone, -1);
  EXPECT_EQ(freeMesh->levels.count, 1);  // the empty mesh data adds no level

  ASSERT_EQ(m.bones.Count(), 2);
  EXPECT_TRUE(m.flags & VKMODEL_BONES);
  EXPECT_EQ(m.boneCache.count, 2);
  defBone& root = m.bones.bones.items[0];
  defBone& armB = m.bones.bones.items[1];
  EXPECT_STREQ(root.name.c_str(), "Root");
  EXPECT_EQ(root.parent, nullptr);
  EXPECT_EQ(armB.parent, &root);
  EXPECT_EQ(armB.index, 1);
  EXPECT_EQ(armB.inverseBind.m[0], 1.0f);
  EXPECT_EQ(armB.inverseBind.m[15], 16.0f);
  EXPECT_EQ(root.inverseBind.m[0], 0.0f);  // BONE gives none
  EXPECT_EQ(m.bones.FindByName("arm"), 1);

  // Box sits at the Arm bone (10 along x) once the bones are evaluated; Free at its own bounds.
  m.Update(0);
  m.ComputeBoundingBox();
  EXPECT_FLOAT_EQ(m.boundsMin.x, 5.0f);
  EXPECT_FLOAT_EQ(m.boundsMax.x, 11.0f);
  EXPECT_FLOAT_EQ(m.boundsMax.y, 1.0f);
  EXPECT_FLOAT_EQ(m.boundsMin.z, 0.0f);
}

TEST_F(Loader, ChunkFileWithLeadingChunkLoadsEverything) {
  vkModel m;
  ASSERT_TRUE(LoadV(FullFile(), m));
  ExpectFullModel(m);
  EXPECT_TRUE(gRed.empty()) << gRed[0];
}

TEST_F(Loader, ChunkFileFromDisk) {
  std::string path = testenv::Dir() + "/crate.v";
  ASSERT_TRUE(WriteFile(path, FullFile()));
  vkModel m;
  ASSERT_TRUE(vkLoadV(path.c_str(), &m, nullptr, false));
  ExpectFullModel(m);
  vkModel missing;
  EXPECT_FALSE(vkLoadV((testenv::Dir() + "/nowhere.v").c_str(), &missing, nullptr, false));
}

TEST_F(Loader, ChunkFileWithoutModelChunkFails) {
  Bytes onlyOther;
  onlyOther.Chunk(0x20000, Bytes().I32(3)).End();
  Bytes noEnd;
  noEnd.Chunk(0x20000, Bytes().I32(3));
  for (const Bytes* b : {&onlyOther, &noEnd}) {
    vkModel m;
    EXPECT_FALSE(LoadV(*b, m));
  }
  vkModel m;
  EXPECT_FALSE(vkLoadVMemory("", 0, "empty.v", &m, nullptr, false));
  Bytes endOnly;
  endOnly.End();
  EXPECT_FALSE(LoadV(endOnly, m));
}

// Corruptions of the full file that must fail the load: a size that runs past its container
// cannot be stepped over.
TEST_F(Loader, ChunkSizesPastTheirContainerFail) {
  Bytes f = FullFile();
  // Offsets: leading chunk header at 0, its body of 14 bytes, then the model chunk's header.
  size_t model = 8 + 14;
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"leading chunk size", 4, 0x7FFFFFF0u},
      {"model chunk size", model + 4, (uint32_t)f.size()},
      {"model info size", model + 8 + 4, 0x10000u},
  };
  for (const Case& c : cases) {
    Bytes bad = f;
    bad.Patch(c.at, c.value);
    gRed.clear();
    vkModel m;
    EXPECT_FALSE(LoadV(bad, m)) << c.what;
    EXPECT_FALSE(gRed.empty()) << c.what;
  }
}

// Corruptions inside a chunk that its size still frames: the chunk is skipped with a red line
// and the rest of the model loads.
TEST_F(Loader, LyingCountsInsideChunksAreSkipped) {
  const float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  Bytes meshData = MeshDataBody(Triangle(), {0, 1, 2});
  Bytes lyingVertices = meshData;
  lyingVertices.Patch(4, 0x10000000u);  // vertex count
  Bytes indexPast = MeshDataBody(Triangle(), {0, 1, 7});
  Bytes noNul;
  noNul.Raw("Box", 3);  // a name that never ends
  struct Case {
    const char* what;
    Bytes chunk;
    int bones, meshes, levels;
  } cases[] = {
      // The one bone it holds is kept.
      {"bone count larger than the chunk", BonesChunk(1000000, {Sub(V_CHUNKID_BONE, BoneBody("A", 0, -1, kZero, kNoTurn, kOne))}), 1, 0, 0},
      {"negative bone count", BonesChunk(-3, {}), 0, 0, 0},
      {"fewer bones than announced",
       BonesChunk(1, {Sub(0x10077, Bytes().I32(1).I32(2).I32(3).I32(4).I32(5).I32(6).I32(7).I32(8).I32(9).I32(10).I32(11).I32(12).I32(13).I32(14).I32(15))}), 0, 0, 0},
      {"bone record cut short", BonesChunk(1, {Sub(V_CHUNKID_BONE, Bytes().Str("A").I32(0)),
                                               Bytes().Raw("padding padding padding padding padding padding padding", 56)}), 0, 0, 0},
      {"vertex count of mesh data", MeshChunk({Sub(V_CHUNKID_MESH_INFO, MeshInfoBody("Box", "", -1, 1, lo, hi)),
                                               Sub(V_CHUNKID_MESH_DATA, lyingVertices)}), 0, 1, 0},
      {"index past the vertices", MeshChunk({Sub(V_CHUNKID_MESH_DATA, indexPast)}), 0, 1, 0},
      {"mesh name without end", MeshChunk({Sub(V_CHUNKID_MESH_INFO, noNul), Sub(V_CHUNKID_MESH_DATA, meshData)}), 0, 1, 1},
      {"model info cut short", Sub(V_CHUNKID_MODEL_INFO, Bytes().Str("M").I32(1)), 0, 0, 0},
  };
  for (Case& c : cases) {
    Bytes f;
    f.Append(ModelChunk({c.chunk, MeshChunk({Sub(V_CHUNKID_MESH_DATA, meshData)})})).End();
    gRed.clear();
    vkModel m;
    ASSERT_TRUE(LoadV(f, m)) << c.what;
    EXPECT_FALSE(gRed.empty()) << c.what;
    EXPECT_EQ(m.bones.Count(), c.bones) << c.what;
    EXPECT_EQ((m.flags & VKMODEL_BONES) != 0, c.bones > 0) << c.what;
    // The mesh after the bad chunk always loads.
    ASSERT_EQ(m.meshes.count, c.meshes + 1) << c.what;
    if (c.meshes) {
      EXPECT_EQ(m.meshes.items[0]->levels.count, c.levels) << c.what;
    }
    EXPECT_EQ(m.meshes.items[c.meshes]->levels.count, 1) << c.what;
  }
}

TEST_F(Loader, AnnouncedCapacitiesDoNotReserveMoreThanTheFileHolds) {
  Bytes f;
  f.Append(ModelChunk({Sub(V_CHUNKID_MODEL_INFO, ModelInfoBody("Big", 0, 0x7FFFFFFF, 0x40000000, 5, 5))})).End();
  vkModel m;
  ASSERT_TRUE(LoadV(f, m));
  EXPECT_LT(m.meshes.capacity, 1000);
  EXPECT_LT(m.staticMeshes.capacity, 1000);
}

TEST_F(Loader, EveryTruncationOfAChunkFileIsSafe) {
  Bytes f = FullFile();
  int loaded = 0;
  for (size_t n = 0; n < f.size(); ++n) {
    vkModel m;
    if (vkLoadVMemory(f.data.data(), (int)n, "cut.v", &m, nullptr, false)) ++loaded;
  }
  // A cut inside the model chunk never loads; only cuts into the final end marker keep the
  // model chunk whole.
  EXPECT_EQ(loaded, 4);
}

// Framing faults that still leave the model readable: what can be read is kept and every loss
// is named in red. Each file holds a mesh on bone 0 (ID 7, at y = 5), so a table that went
// missing shows as a mesh moved back to the origin.
TEST_F(Loader, FramingFaultsKeepWhatCanBeRead) {
  const float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 0};
  const float up[3] = {0, 5, 0};
  Bytes bone = Sub(V_CHUNKID_BONE, BoneBody("Root", 7, -1, up, kNoTurn, kOne));
  Bytes second = Sub(V_CHUNKID_BONE, BoneBody("Extra", 8, 7, up, kNoTurn, kOne));
  Bytes info = Sub(V_CHUNKID_MESH_INFO, MeshInfoBody("Box", "", 0, 1, lo, hi));
  Bytes data = Sub(V_CHUNKID_MESH_DATA, MeshDataBody(Triangle(), {0, 1, 2}));
  Bytes padded = Sub(V_CHUNKID_MESH_DATA, MeshDataBody(Triangle(), {0, 1, 2}).U32(0));
  // The model chunk of a writer that never filled in its size: header with size 0, then the body.
  Bytes unsized;
  unsized.U32(V_CHUNKID_MODEL).U32(0).Append(BonesChunk(1, {bone})).Append(MeshChunk({info, data})).End();
  struct Case {
    const char* what;
    Bytes file;
    int bones;
    const char* red;  // a piece of the red line that names the loss
  } cases[] = {
      {"two bones announced, one held", Bytes().Append(ModelChunk({BonesChunk(2, {bone}), MeshChunk({info, data})})).End(),
       1, "announces 2 bones but holds 1"},
      {"one bone announced, two held", Bytes().Append(ModelChunk({BonesChunk(1, {bone, second}), MeshChunk({info, data})})).End(),
       1, "holds 1 more bone than the 1 it announces"},
      {"bone chunk running past its table",
       Bytes().Append(ModelChunk({BonesChunk(2, {bone, Bytes().U32(V_CHUNKID_BONE).U32(500)}), MeshChunk({info, data})})).End(),
       1, "announces 2 bones but holds 1"},
      {"model chunk of size 0", unsized.End(), 1, "V_CHUNKID_MODEL gives its size as 0"},
      {"padding after the mesh data", Bytes().Append(ModelChunk({BonesChunk(1, {bone}), MeshChunk({info, padded})})).End(),
       1, "4 bytes after its mesh data are ignored"},
  };
  // Each case in a function of its own, so that a failed assertion still lets the others run.
  auto check = [&](Case& c) {
    gRed.clear();
    vkModel m;
    ASSERT_TRUE(LoadV(c.file, m));
    bool named = false;
    for (const std::string& line : gRed) named = named || line.find(c.red) != std::string::npos;
    EXPECT_TRUE(named) << (gRed.empty() ? "no red line" : gRed[0]);
    EXPECT_EQ(m.bones.Count(), c.bones);
    ASSERT_EQ(m.meshes.count, 1);
    ASSERT_EQ(m.meshes.items[0]->levels.count, 1);
    EXPECT_EQ(m.meshes.items[0]->current->vertexCount, 3);
    m.Update(0);
    m.ComputeBoundingBox();
    EXPECT_FLOAT_EQ(m.boundsMin.y, 5.0f) << "the mesh left its bone";
    EXPECT_FLOAT_EQ(m.boundsMax.y, 6.0f);
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    check(c);
  }
}

// A deep hierarchy stored leaf first (bone i is the child of bone i + 1, the root comes last):
// the loader links and evaluates it without recursion and keeps every bone at its place, before
// and after the table is prepared.
TEST_F(Loader, DeepBoneChainStoredLeafFirst) {
  const int n = 100000;
  const float step[3] = {1, 0, 0};
  const float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 0};
  Bytes body;
  body.I32(n);
  for (int i = 0; i < n; ++i) body.Chunk(V_CHUNKID_BONE, BoneBody("", i, i + 1 < n ? i + 1 : -1, step, kNoTurn, kOne));
  Bytes bones;
  bones.Chunk(V_CHUNKID_BONES, body);
  Bytes f;
  f.Append(ModelChunk({bones, MeshChunk({Sub(V_CHUNKID_MESH_INFO, MeshInfoBody("Tip", "", 0, 1, lo, hi)),
                                          Sub(V_CHUNKID_MESH_DATA, MeshDataBody(Triangle(), {0, 1, 2}))})}))
      .End();
  vkModel m;
  ASSERT_TRUE(LoadV(f, m));
  EXPECT_TRUE(gRed.empty()) << gRed[0];
  ASSERT_EQ(m.bones.Count(), n);
  EXPECT_EQ(m.bones.bones.items[n - 1].parent, nullptr);
  EXPECT_EQ(m.bones.bones.items[0].parent, &m.bones.bones.items[1]);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass ? "prepared" : "plain");
    m.Update(0);
    EXPECT_FLOAT_EQ(m.bones.GetMatrix(0).m[12], (float)n);
    EXPECT_FLOAT_EQ(m.bones.GetMatrix(n / 2).m[12], (float)(n - n / 2));
    m.ComputeBoundingBox();
    EXPECT_FLOAT_EQ(m.boundsMin.x, (float)n);
    m.bones.Prepare();
  }
}

// ---- .vmd ------------------------------------------------------------------------------------

std::vector<uint32_t> Indices(vkMesh* mesh) {
  std::vector<uint32_t> r;
  for (int i = 0; i < mesh->current->indexCount; ++i) r.push_back((uint32_t)mesh->GetIndex(i));
  return r;
}

TEST_F(Loader, VmdVersionDecidesTheWinding) {
  struct Case {
    int version;
    std::vector<uint32_t> indices;
  } cases[] = {
      {2, {0, 1, 2, 0, 2, 3}},
      {3, {2, 1, 0, 3, 2, 0}},
  };
  for (const Case& c : cases) {
    vkModel m;
    ASSERT_TRUE(LoadVmd(Vmd(c.version, {VmdMesh(VmdQuad(), {0, 1, 2, 0, 2, 3})}), m)) << c.version;
    ASSERT_EQ(m.meshes.count, 1);
    EXPECT_EQ(Indices(m.meshes.items[0]), c.indices) << c.version;
    // Version 2 sorts its meshes into the lists; version 3 fills the list of all meshes only.
    EXPECT_EQ(m.staticMeshes.count, c.version == 2 ? 1 : 0);
  }
}

TEST_F(Loader, VmdVertexLayoutAndSecondCoordinateSet) {
  vkModel m;
  std::vector<float> uv2 = {0.5f, 0.25f, 1.5f, 1.25f, 2.5f, 2.25f, 3.5f, 3.25f};
  ASSERT_TRUE(LoadVmd(Vmd(3, {VmdMesh(VmdQuad(), {0, 1, 2}), VmdMesh(VmdQuad(), {0, 1, 2}, uv2, 2)}), m));
  ASSERT_EQ(m.meshes.count, 2);
  vkMeshBase* one = m.meshes.items[0]->current;
  vkMeshBase* two = m.meshes.items[1]->current;
  EXPECT_EQ(one->format & ~0x4000u, VMD_FORMAT);
  EXPECT_EQ(two->format & ~0x4000u, VMD_FORMAT_UV2);
  EXPECT_EQ(one->stride, 32);
  EXPECT_EQ(two->stride, 40);
  std::vector<VmdVertex> quad = VmdQuad();
  for (int i = 0; i < 4; ++i) {
    const float* v = (const float*)(two->vertices.items + (size_t)i * two->stride);
    EXPECT_EQ(v[0], quad[i].p[0]);
    EXPECT_EQ(v[1], quad[i].p[1]);
    EXPECT_EQ(v[2], quad[i].p[2]);
    EXPECT_EQ(v[5], 1.0f);  // normal z
    EXPECT_EQ(v[6], quad[i].uv[0]);
    EXPECT_EQ(v[7], quad[i].uv[1]);
    EXPECT_EQ(v[8], uv2[2 * i]);  // texture set 1, right after set 0
    EXPECT_EQ(v[9], uv2[2 * i + 1]);
    const float* w = (const float*)(one->vertices.items + (size_t)i * one->stride);
    EXPECT_EQ(w[6], quad[i].uv[0]);  // the ignored word of the file is not in the vertex
  }
  // Bounds come from the positions; the box follows.
  EXPECT_EQ(m.meshes.items[0]->boundMax.y, 3.0f);
  EXPECT_EQ(m.boundsMin.z, -1.0f);
  EXPECT_EQ(m.boundsMax.x, 2.0f);
}

// The flat loader takes the bounds while it copies the vertices: they must be what the mesh's
// own ComputeBound finds in the level, with components that are not finite left out.
TEST_F(Loader, VmdBoundsLeaveOutComponentsThatAreNotFinite) {
  const float nan = std::nanf(""), inf = INFINITY;
  std::vector<VmdVertex> quad = VmdQuad();
  quad[1].p[2] = -inf;  // z of (2, 0, 0)
  quad[2].p[1] = inf;   // y of (2, 3, 0)
  quad[3].p[0] = nan;   // x of (0, 3, -1), the last vertex, so nothing after it can mend a slip
  vkModel m;
  ASSERT_TRUE(LoadVmd(Vmd(3, {VmdMesh(quad, {0, 1, 2})}), m));
  vkMesh* mesh = m.meshes.items[0];
  const VKVEC3 lo = mesh->boundMin, hi = mesh->boundMax;
  EXPECT_EQ(lo.x, 0.0f);
  EXPECT_EQ(hi.x, 2.0f);
  EXPECT_EQ(hi.y, 3.0f);  // from the last vertex only
  EXPECT_EQ(lo.z, -1.0f);
  EXPECT_EQ(hi.z, 0.0f);
  mesh->ComputeBound();
  EXPECT_EQ(memcmp(&lo, &mesh->boundMin, sizeof lo), 0);
  EXPECT_EQ(memcmp(&hi, &mesh->boundMax, sizeof hi), 0);
}

TEST_F(Loader, VmdMagicAndVersion) {
  Bytes good = Vmd(2, {VmdMesh(VmdQuad(), {0, 1, 2})});
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"magic", 0, 0x00444D56u + 0x01000000u},  // "VMD\1"
      {"magic letters", 0, 0x00444D57u},         // "WMD\0"
      {"version 1", 4, 1},
      {"version 4", 4, 4},
      {"negative version", 4, 0xFFFFFFFEu},
  };
  for (const Case& c : cases) {
    Bytes bad = good;
    bad.Patch(c.at, c.value);
    vkModel m;
    EXPECT_FALSE(LoadVmd(bad, m)) << c.what;
  }
  vkModel m;
  EXPECT_FALSE(vkLoadVMDMemory("VMD", 4, "short.vmd", &m, false));
}

TEST_F(Loader, VmdLyingCountsFail) {
  std::vector<VmdVertex> tri = VmdQuad();
  tri.pop_back();
  Bytes base = Vmd(2, {VmdMesh(tri, {0, 1, 2}, {}, 1)});
  // Layout: 12 header bytes, reserved 4, name 13, vertex count at 29, 3 × 36 vertices, index
  // count at 141, 3 indices, second-set count at 157, extra count at 161, then one block.
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"mesh count", 8, 0x7FFFFFFFu},
      {"negative mesh count", 8, 0xFFFFFFFFu},
      {"second mesh that is not there", 8, 2},
      {"vertex count", 29, 0x0FFFFFFFu},
      {"negative vertex count", 29, 0x80000000u},
      {"index count", 141, 0x40000000u},
      {"index past the vertices", 149, 3},
      {"second set without room", 157, 3},
      {"extra block count", 161, 0x10000000u},
      {"extra block length", 169, 0x20000000u},
  };
  for (const Case& c : cases) {
    Bytes bad = base;
    bad.Patch(c.at, c.value);
    gRed.clear();
    vkModel m;
    EXPECT_FALSE(LoadVmd(bad, m)) << c.what;
    EXPECT_FALSE(gRed.empty()) << c.what;
  }
  vkModel m;
  EXPECT_TRUE(LoadVmd(base, m));
}

// Index lists long enough to be checked and copied several indices at a time, with a tail
// after the last whole step: every index arrives (in version 3 with each whole triple's ends
// exchanged and the tail as it was), and one out-of-range index anywhere, however large,
// refuses the level. 0x80000000 and above are out of range read as unsigned, not negative.
TEST_F(Loader, LongIndexListsAreCheckedWherever) {
  const int kVertices = 4;
  std::vector<Vertex> quad = Triangle();
  quad.push_back({{1, 1, 0}, {0, 0, 1}, {1, 1}});
  const uint32_t bad[] = {kVertices, kVertices + 1, 0x7FFFFFFFu, 0x80000000u, 0x80000000u + kVertices - 1,
                          0xFFFFFFFFu};
  for (int n : {8, 9, 16, 23, 40}) {
    std::vector<uint32_t> good;
    for (int i = 0; i < n; ++i) good.push_back((uint32_t)((i * 3 + 1) % kVertices));  // uses kVertices - 1
    std::vector<uint32_t> reversed = good;
    for (int i = 0; i + 2 < n; i += 3) std::swap(reversed[i], reversed[i + 2]);

    // The chunk file and the flat file in both versions.
    auto loadV = [&](const std::vector<uint32_t>& is, vkModel& m) {
      Bytes f;
      f.Append(ModelChunk({MeshChunk({Sub(V_CHUNKID_MESH_DATA, MeshDataBody(quad, is))})})).End();
      return LoadV(f, m) && m.meshes.count == 1 && m.meshes.items[0]->levels.count == 1;
    };
    auto loadVmd = [&](int version, const std::vector<uint32_t>& is, vkModel& m) {
      return LoadVmd(Vmd(version, {VmdMesh(VmdQuad(), is)}), m);
    };
    {
      gRed.clear();
      vkModel v, v2, v3;
      ASSERT_TRUE(loadV(good, v)) << n;
      EXPECT_EQ(Indices(v.meshes.items[0]), good) << n;
      ASSERT_TRUE(loadVmd(2, good, v2)) << n;
      EXPECT_EQ(Indices(v2.meshes.items[0]), good) << n;
      ASSERT_TRUE(loadVmd(3, good, v3)) << n;
      EXPECT_EQ(Indices(v3.meshes.items[0]), reversed) << n;
      EXPECT_TRUE(gRed.empty()) << gRed[0];
    }
    for (int at : {0, n / 2, n - 1}) {
      for (uint32_t value : bad) {
        std::vector<uint32_t> is = good;
        is[at] = value;
        SCOPED_TRACE(testing::Message() << n << " indices, " << value << " at " << at);
        gRed.clear();
        vkModel v;
        EXPECT_FALSE(loadV(is, v));
        ASSERT_FALSE(gRed.empty());
        EXPECT_NE(gRed[0].find("index past the vertices"), std::string::npos) << gRed[0];
        for (int version : {2, 3}) {
          gRed.clear();
          vkModel m;
          EXPECT_FALSE(loadVmd(version, is, m)) << version;
          ASSERT_FALSE(gRed.empty());
          EXPECT_NE(gRed[0].find("index past the vertices"), std::string::npos) << gRed[0];
        }
      }
    }
  }
}

TEST_F(Loader, EveryTruncationOfAVmdFileFails) {
  Bytes f = Vmd(3, {VmdMesh(VmdQuad(), {0, 1, 2}), VmdMesh(VmdQuad(), {0, 2, 3}, {0, 0, 1, 0, 1, 1, 0, 1}, 1)});
  for (size_t n = 0; n < f.size(); ++n) {
    vkModel m;
    EXPECT_FALSE(vkLoadVMDMemory(f.data.data(), (int)n, "cut.vmd", &m, false)) << n;
  }
  vkModel m;
  EXPECT_TRUE(vkLoadVMDMemory(f.data.data(), (int)f.size(), "whole.vmd", &m, false));
}

}  // namespace
