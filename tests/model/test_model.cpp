// The model: mesh lists by kind, placement, the bone world-matrix cache, the world matrix with
// scale, attached sub-models, the bounding box, drawing through the device, hit spheres, and
// the material manager's texture cache as the loaders bind through it.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <string>
#include <vector>

#include "../render/recording_device.h"
#include "material/vkShaderMgr.h"
#include "model/vkModel.h"
#include "model/vkModelFile.h"
#include "test_env.h"

namespace {

// The recording device with memory levels, so that meshes can be made and drawn through it.
class ModelDevice : public rectest::RecordingDevice {
 public:
  vkMeshBase* CreateMesh(bool hw) override {
    Rec("CreateMesh %d", hw);
    return new vkMeshBase;
  }
  void DrawMeshImmediate(vkMeshBase* level) override { Rec("DrawMeshImmediate %d", level ? level->vertexCount : -1); }
  void DrawMeshMaterial(vkMesh* mesh, vkShader* m) override {
    Rec("DrawMeshMaterial %s %s", mesh->name.c_str(), rectest::NameOf(m));
  }
};

class Model : public ::testing::Test {
 protected:
  ModelDevice dev;
  void SetUp() override { vkSetCurrentDevice(&dev); }
  void TearDown() override { vkSetCurrentDevice(nullptr); }
};

// A mesh with one memory level of `vertices` vertices (so draws can be told apart), the texture
// handle as its second identity, and bounds in its own space.
vkMesh* MakeMesh(const char* name, int kind, int bone, long texture, VKVEC3 lo = {0, 0, 0},
                 VKVEC3 hi = {1, 1, 1}, int vertices = 3) {
  vkMesh* m = new vkMesh;
  m->name = name;
  m->kind = (uint8_t)kind;
  m->bone = bone;
  m->texture = texture;
  m->Create(0x2112, vertices, 3, false);
  m->boundMin = lo;
  m->boundMax = hi;
  return m;
}

VKMATRIX Translate(float x, float y, float z) {
  VKMATRIX m = vk::Identity();
  m.m[12] = x;
  m.m[13] = y;
  m.m[14] = z;
  return m;
}

// Two bones: Root at the origin, Arm at (0, 5, 0) under it.
void AddBones(vkModel& m) {
  ASSERT_TRUE(m.bones.Resize(2));
  defBone* b = m.bones.bones.items;
  b[0].name = "Root";
  b[0].ID = 0;
  b[0].parentID = -1;
  b[1].name = "Arm";
  b[1].ID = 1;
  b[1].parentID = 0;
  b[1].position = {0, 5, 0};
  for (int i = 0; i < 2; ++i) {
    b[i].rotation = {0, 0, 0, 1};
    b[i].flags = VKBONE_POSITION | VKBONE_ROTATION;
  }
  m.FinishBones();
}

VKVEC3 Pos(const VKMATRIX& m) { return {m.m[12], m.m[13], m.m[14]}; }

void ExpectMatrixEq(const VKMATRIX& a, const VKMATRIX& b) {
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(a.m[i], b.m[i]) << "entry " << i;
}

TEST_F(Model, AddMeshSortsByKind) {
  vkModel m;
  vkMesh* multi = MakeMesh("Multi", VKMESH_STATIC, -1, 0);
  vkMeshBase* extra = new vkMeshBase;
  extra->Create(0x2112, 3, 3);
  multi->AddLevel(extra);
  ASSERT_TRUE(multi->flags & VKMESH_MULTILEVEL);
  struct Case {
    vkMesh* mesh;
    bool taken;
  } cases[] = {
      {MakeMesh("Static", VKMESH_STATIC, -1, 0), true},  {multi, true},
      {MakeMesh("Morph", VKMESH_MORPH, -1, 0), true},    {MakeMesh("Skin", VKMESH_SKIN, -1, 0), true},
      {MakeMesh("Effect", VKMESH_EFFECT, -1, 0), true},  {MakeMesh("Trail", VKMESH_TRAILBEAM, -1, 0), true},
      {MakeMesh("Elec", VKMESH_ELECTRICBEAM, -1, 0), true}, {MakeMesh("Odd", 9, -1, 0), false},
  };
  for (Case& c : cases) EXPECT_EQ(m.AddMesh(c.mesh), c.taken) << c.mesh->name.c_str();
  delete cases[7].mesh;  // refused: still the caller's
  EXPECT_EQ(m.meshes.count, 4);
  EXPECT_EQ(m.staticMeshes.count, 2);
  EXPECT_EQ(m.multiLevel.count, 1);
  EXPECT_EQ(m.morphMeshes.count, 1);
  EXPECT_EQ(m.skinMeshes.count, 1);
  EXPECT_EQ(m.effectMeshes.count, 3);
  EXPECT_EQ(m.trailBeams.count, 1);
  EXPECT_EQ(m.electricBeams.count, 1);
  EXPECT_EQ(m.lodCount, 2);
  EXPECT_EQ(m.flags, VKMODEL_MULTILEVEL | VKMODEL_MORPH | VKMODEL_SKIN | VKMODEL_EFFECTS);

  // Lookups ignore case and reach into sub-models; deleting removes a mesh from every list.
  vkModel* child = new vkModel;
  child->AddMesh(MakeMesh("ChildMesh", VKMESH_STATIC, -1, 0));
  m.AttachModel(child, -1);
  EXPECT_EQ(m.FindMesh("mORPH"), m.morphMeshes.items[0]);
  EXPECT_EQ(m.FindMesh("childmesh"), child->meshes.items[0]);
  EXPECT_EQ(m.FindMesh("none"), nullptr);
  m.DeleteMeshByName("MULTI");
  EXPECT_EQ(m.meshes.count, 3);
  EXPECT_EQ(m.multiLevel.count, 0);
  EXPECT_EQ(m.staticMeshes.count, 1);
  m.DeleteStaticMeshes();
  EXPECT_EQ(m.staticMeshes.count, 0);
  EXPECT_EQ(m.meshes.count, 2);
  vkMesh* stranger = MakeMesh("Stranger", VKMESH_STATIC, -1, 0);
  m.DeleteMesh(stranger);  // not the model's: left alone
  delete stranger;

  // A changed kind moves the mesh on rebuild.
  m.meshes.items[0]->kind = VKMESH_STATIC;  // was the morph mesh
  m.RebuildMeshLists();
  EXPECT_EQ(m.morphMeshes.count, 0);
  EXPECT_EQ(m.staticMeshes.count, 1);
  EXPECT_EQ(m.skinMeshes.count, 1);
  EXPECT_FALSE(m.flags & VKMODEL_MORPH);
}

TEST_F(Model, SetWorldMatrixAppliesScaleToTheColumns) {
  struct Case {
    VKVEC3 scale;
    VKMATRIX in;
  } cases[] = {
      {{2, 2, 2}, vk::Identity()},
      {{1, 2, 3}, Translate(4, 5, 6)},
  };
  for (Case& c : cases) {
    // A rotation part that is not diagonal shows which index is scaled.
    for (int r = 0; r < 3; ++r)
      for (int col = 0; col < 3; ++col) c.in.m[r * 4 + col] += (float)(r * 3 + col) * 0.125f;
    vkModel m;
    m.scale = c.scale;
    m.SetWorldMatrix(c.in);
    const float s[3] = {c.scale.x, c.scale.y, c.scale.z};
    for (int r = 0; r < 3; ++r)
      for (int col = 0; col < 3; ++col) EXPECT_FLOAT_EQ(m.world.m[r * 4 + col], c.in.m[r * 4 + col] * s[col]);
    for (int i = 12; i < 16; ++i) EXPECT_FLOAT_EQ(m.world.m[i], c.in.m[i]);
    for (int r = 0; r < 3; ++r) EXPECT_FLOAT_EQ(m.world.m[r * 4 + 3], c.in.m[r * 4 + 3]);
  }
}

TEST_F(Model, PlacementByBoneOrWorld) {
  vkModel m;
  AddBones(m);
  m.SetWorldMatrix(Translate(100, 0, 0));
  struct Case {
    int kind, bone;
    bool byBone;
  } cases[] = {
      {VKMESH_STATIC, 1, true}, {VKMESH_MORPH, 1, true}, {VKMESH_STATIC, -1, false},
      {VKMESH_SKIN, 1, false},  {VKMESH_STATIC, 7, false},  // outside the table: the world matrix
  };
  for (const Case& c : cases) {
    vkMesh* mesh = MakeMesh("M", c.kind, c.bone, 0);
    VKVEC3 at = Pos(m.Placement(mesh));
    EXPECT_FLOAT_EQ(at.x, 100.0f);
    EXPECT_FLOAT_EQ(at.y, c.byBone ? 5.0f : 0.0f) << c.kind << " " << c.bone;
    delete mesh;
  }
  // Without bones the bone index does not matter.
  vkModel flat;
  flat.SetWorldMatrix(Translate(0, 0, 9));
  vkMesh* mesh = MakeMesh("M", VKMESH_STATIC, 0, 0);
  EXPECT_FLOAT_EQ(Pos(flat.Placement(mesh)).z, 9.0f);
  delete mesh;
}

TEST_F(Model, BoneWorldMatrixIsComputedOncePerFrame) {
  vkModel m;
  AddBones(m);
  m.Update(0);
  m.SetWorldMatrix(Translate(1, 0, 0));
  VKVEC3 first = Pos(m.GetBoneWorldMatrix(1));
  EXPECT_FLOAT_EQ(first.x, 1.0f);
  EXPECT_FLOAT_EQ(first.y, 5.0f);
  // A change of the bone matrix behind the cache's back stays unseen within the frame...
  m.bones.bones.items[1].matrix.m[13] = 42.0f;
  EXPECT_FLOAT_EQ(Pos(m.GetBoneWorldMatrix(1)).y, 5.0f);
  EXPECT_EQ(m.boneCache.items[1].valid, 1);
  // ...and is taken up by the next world matrix or update.
  m.SetWorldMatrix(Translate(1, 0, 0));
  EXPECT_EQ(m.boneCache.items[1].valid, 0);
  EXPECT_FLOAT_EQ(Pos(m.GetBoneWorldMatrix(1)).y, 42.0f);
  m.bones.bones.items[1].position = {0, 7, 0};
  m.Update(0);
  EXPECT_FLOAT_EQ(Pos(m.GetBoneWorldMatrix(1)).y, 7.0f);
  // Outside the table: the world matrix, nothing cached.
  ExpectMatrixEq(m.GetBoneWorldMatrix(5), m.world);
  ExpectMatrixEq(m.GetBoneWorldMatrix(-1), m.world);
}

TEST_F(Model, AttachmentsFollowTheirParentBone) {
  vkModel parent;
  AddBones(parent);
  vkModel* child = new vkModel;
  child->scale = {3, 3, 3};
  vkModel* grandchild = new vkModel;
  AddBones(*child);
  child->AttachModel(grandchild, 1);
  parent.AttachModel(child, 1);
  EXPECT_EQ(child->parent, &parent);
  EXPECT_EQ(child->parentBone, 1);
  ASSERT_EQ(parent.attachBones.count, 1);
  parent.AttachModel(new vkModel, 1);  // the same bone is registered once
  EXPECT_EQ(parent.attachBones.count, 1);

  // SetWorldMatrix hands every sub-model its bone's matrix × the parent's world.
  parent.SetWorldMatrix(Translate(10, 0, 0));
  EXPECT_FLOAT_EQ(Pos(child->world).x, 10.0f);
  EXPECT_FLOAT_EQ(Pos(child->world).y, 5.0f);
  EXPECT_FLOAT_EQ(child->world.m[0], 3.0f);  // the child's own scale
  // The grandchild sits on the child's bone 1, 5 units up in the child's (scaled) space.
  EXPECT_FLOAT_EQ(Pos(grandchild->world).y, 5.0f + 15.0f);

  // Update: the parent's bones move, and the sub-models take the new place in the same update.
  parent.bones.bones.items[1].position = {0, 8, 0};
  parent.Update(0.1f);
  EXPECT_FLOAT_EQ(Pos(child->world).y, 8.0f);
  EXPECT_FLOAT_EQ(child->world.m[5], 3.0f);
  EXPECT_FLOAT_EQ(Pos(grandchild->world).y, 8.0f + 15.0f);
  EXPECT_EQ(parent.boneCache.items[1].valid, 1);  // attachment bones are filled by Update
}

TEST_F(Model, BoundingBoxOfAKnownModel) {
  vkModel m;
  AddBones(m);
  m.scale = {2, 2, 2};
  m.AddMesh(MakeMesh("A", VKMESH_STATIC, 1, 0, {-1, -1, -1}, {1, 1, 1}));  // at Arm
  vkMesh* hidden = MakeMesh("B", VKMESH_STATIC, -1, 0, {10, 0, 0}, {11, 1, 1});
  hidden->flags |= VKMESH_HIDDEN;  // still counted
  m.AddMesh(hidden);
  m.AddMesh(MakeMesh("C", VKMESH_SKIN, 1, 0, {0, 0, 0}, {1, 1, 1}));  // skinned: by the world
  vkModel* child = new vkModel;
  child->AddMesh(MakeMesh("D", VKMESH_STATIC, -1, 0, {0, 0, 0}, {1, 1, 1}));
  m.AttachModel(child, 1);
  // A mesh without points has the empty box, which adds nothing (its corners would span space).
  vkMesh* none = MakeMesh("None", VKMESH_STATIC, 1, 0, {0, 0, 0}, {0, 0, 0}, 0);
  none->ComputeBound();
  m.AddMesh(none);
  m.SetWorldMatrix(Translate(100, 0, 0));
  m.ComputeBoundingBox();
  // A: Arm puts it at y 4..6, the world doubles and moves it: x 98..102, y 8..12, z -2..2.
  // B: x 120..122. C: 100..102, 0..2. D: on Arm, unscaled child: 100..102 × 10..12 × 0..2.
  EXPECT_FLOAT_EQ(m.boundsMin.x, 98.0f);
  EXPECT_FLOAT_EQ(m.boundsMax.x, 122.0f);
  EXPECT_FLOAT_EQ(m.boundsMin.y, 0.0f);
  EXPECT_FLOAT_EQ(m.boundsMax.y, 12.0f);
  EXPECT_FLOAT_EQ(m.boundsMin.z, -2.0f);
  EXPECT_FLOAT_EQ(m.boundsMax.z, 2.0f);
  EXPECT_FLOAT_EQ(child->boundsMin.y, 10.0f);

  vkModel empty;
  empty.ComputeBoundingBox();
  EXPECT_EQ(empty.boundsMin.x, FLT_MAX);
  EXPECT_EQ(empty.boundsMax.x, -FLT_MAX);
  // ComputeBounds takes the bounds from the levels first (all zeros here: a point).
  vkModel fresh;
  fresh.AddMesh(MakeMesh("E", VKMESH_STATIC, -1, 0, {5, 5, 5}, {6, 6, 6}));
  fresh.ComputeBounds();
  EXPECT_EQ(fresh.boundsMax.x, 0.0f);
}

TEST_F(Model, DrawPlacesEachVisibleMeshThenTheSubModels) {
  vkModel m;
  AddBones(m);
  m.AddMesh(MakeMesh("A", VKMESH_STATIC, 1, 11, {0, 0, 0}, {1, 1, 1}, 3));
  vkMesh* hidden = MakeMesh("B", VKMESH_STATIC, -1, 12, {0, 0, 0}, {1, 1, 1}, 4);
  hidden->flags |= VKMESH_HIDDEN;
  m.AddMesh(hidden);
  m.AddMesh(MakeMesh("C", VKMESH_STATIC, -1, 13, {0, 0, 0}, {1, 1, 1}, 5));
  vkModel* child = new vkModel;
  child->AddMesh(MakeMesh("D", VKMESH_STATIC, -1, 14, {0, 0, 0}, {1, 1, 1}, 6));
  m.AttachModel(child, 1);
  m.SetWorldMatrix(Translate(2, 0, 0));

  dev.calls.clear();
  m.Draw();
  using rectest::MatrixText;
  std::vector<std::string> expect = {
      "SetWorld " + MatrixText(Translate(2, 5, 0)), "SetTexture 11 0", "DrawMeshImmediate 3",
      "SetWorld " + MatrixText(Translate(2, 0, 0)), "SetTexture 13 0", "DrawMeshImmediate 5",
      "SetWorld " + MatrixText(Translate(2, 5, 0)), "SetTexture 14 0", "DrawMeshImmediate 6",
  };
  EXPECT_EQ(dev.calls, expect);

  // DrawEach: the callback sees each visible mesh with its placement already the device's
  // world, then the level draws itself (no texture change); the cached world ends reset.
  struct Seen {
    std::vector<std::string> names;
    std::vector<float> y;
    ModelDevice* dev;
  } seen{{}, {}, &dev};
  dev.calls.clear();
  m.DrawEach(&seen, [](void* user, vkMesh* mesh) {
    Seen* s = (Seen*)user;
    s->names.push_back(mesh->name.c_str());
    s->y.push_back(s->dev->world.m[13]);
  });
  EXPECT_EQ(seen.names, (std::vector<std::string>{"A", "C", "D"}));
  EXPECT_EQ(seen.y, (std::vector<float>{5, 0, 5}));
  EXPECT_EQ(dev.Only("SetTexture").size(), 0u);
  EXPECT_EQ(dev.Only("DrawMeshImmediate").size(), 3u);
  ExpectMatrixEq(dev.world, vk::Identity());
}

TEST_F(Model, QueueDrawFillsTheDrawStack) {
  vkModel m;
  AddBones(m);
  rectest::TestMaterial opaque("Opaque", VKSHADER_OPAQUE);
  vkMesh* a = MakeMesh("A", VKMESH_STATIC, 1, 0);
  m.AddMesh(a);
  vkMesh* hidden = MakeMesh("B", VKMESH_STATIC, -1, 0);
  hidden->flags |= VKMESH_HIDDEN;
  m.AddMesh(hidden);
  vkMesh* c = MakeMesh("C", VKMESH_STATIC, -1, 0);
  c->material = &opaque;
  m.AddMesh(c);
  m.AddMesh(MakeMesh("Beam", VKMESH_TRAILBEAM, -1, 0));
  m.SetWorldMatrix(Translate(0, 0, 3));
  dev.calls.clear();
  m.QueueDraw();
  defDrawStack& s = dev.drawStacks.items[0];
  ASSERT_EQ(s.unsorted.count, 2);
  EXPECT_EQ(s.unsorted.items[0]->mesh, a);
  EXPECT_FLOAT_EQ(s.unsorted.items[0]->world.m[13], 5.0f);  // placed by the Arm bone
  EXPECT_FLOAT_EQ(s.unsorted.items[0]->world.m[14], 3.0f);
  EXPECT_EQ(s.unsorted.items[1]->mesh, c);
  EXPECT_EQ(s.unsorted.items[1]->material, &opaque);
  // A material draw takes its matrices when queued, with the mesh's placement as the world.
  EXPECT_EQ(dev.Only("UpdateEffectMatrices"), (std::vector<std::string>{"UpdateEffectMatrices Opaque"}));
  ASSERT_EQ(s.sorted.count, 1);
  EXPECT_STREQ(s.sorted.head->value->mesh->name.c_str(), "Beam");
  ExpectMatrixEq(dev.world, vk::Identity());
}

TEST_F(Model, HitSpheres) {
  vkModel m;
  AddBones(m);
  m.AddHitSphere(0, 1.0f);
  m.AddHitSphere(0, 3.0f);  // wholly contains the first
  m.AddHitSphere(1, 2.0f);  // at Arm, overlapping but not inside
  m.AddHitSphere(1, 2.0f);  // equal to the one before: neither lies inside the other
  m.ResolveHitSpheres();
  ASSERT_EQ(m.spheres.count, 3);
  EXPECT_EQ(m.spheres.items[0].radius, 3.0f);
  EXPECT_FLOAT_EQ(m.spheres.items[1].center.y, 5.0f);
  m.SetWorldMatrix(Translate(10, 0, 0));
  m.ComputeSphereBox();
  EXPECT_FLOAT_EQ(m.boundsMin.x, 7.0f);
  EXPECT_FLOAT_EQ(m.boundsMax.x, 13.0f);
  EXPECT_FLOAT_EQ(m.boundsMin.y, -3.0f);
  EXPECT_FLOAT_EQ(m.boundsMax.y, 7.0f);
}

// A counter-clockwise triangle in the z = 0 plane, (0,0,0) (1,0,0) (0,1,0), normals +z.
void FillTriangle(vkMesh* mesh) {
  float* v = (float*)mesh->current->vertices.items;
  const float pos[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k) v[i * 8 + k] = pos[i][k];
    v[i * 8 + 5] = 1.0f;
    mesh->SetIndex(i, i);
  }
}

TEST_F(Model, SubdivideAndCloneGiveSubdividedCopies) {
  vkModel m;
  m.name = "Src";
  AddBones(m);
  m.scale = {2, 2, 2};
  vkMesh* a = MakeMesh("A", VKMESH_STATIC, 1, 0);
  FillTriangle(a);
  m.AddMesh(a);
  vkMesh* b = MakeMesh("B", VKMESH_STATIC, -1, 0);
  FillTriangle(b);
  b->flags |= VKMESH_HIDDEN;
  m.AddMesh(b);
  vkModel* child = new vkModel;
  vkMesh* d = MakeMesh("D", VKMESH_STATIC, -1, 0);
  FillTriangle(d);
  child->AddMesh(d);
  m.AttachModel(child, 1);
  m.AddHitSphere(1, 2.0f);
  m.SetWorldMatrix(Translate(100, 0, 0));
  m.ComputeBounds();

  // One segment: 6 vertices and 4 triangles per source triangle; the flat option keeps the box.
  vkModel* copy = m.Clone(1, 1);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy->name.c_str(), "Src");
  ASSERT_EQ(copy->meshes.count, 2);
  EXPECT_EQ(copy->staticMeshes.count, 2);
  for (int i = 0; i < 2; ++i) {
    vkMesh* mesh = copy->meshes.items[i];
    EXPECT_NE(mesh, m.meshes.items[i]);
    ASSERT_TRUE(mesh->current);
    EXPECT_EQ(mesh->current->vertexCount, 6);
    EXPECT_EQ(mesh->current->indexCount, 12);
  }
  EXPECT_EQ(copy->meshes.items[0]->bone, 1);
  EXPECT_TRUE(copy->meshes.items[1]->flags & VKMESH_HIDDEN);
  // The bones are the copy's own, so placements follow its table.
  ASSERT_EQ(copy->bones.Count(), 2);
  EXPECT_TRUE(copy->flags & VKMODEL_BONES);
  EXPECT_EQ(copy->bones.bones.items[1].parent, &copy->bones.bones.items[0]);
  EXPECT_EQ(copy->bones.FindByName("ARM"), 1);
  ExpectMatrixEq(copy->world, m.world);
  ExpectMatrixEq(copy->GetBoneWorldMatrix(1), m.GetBoneWorldMatrix(1));
  EXPECT_EQ(copy->spheres.count, 1);
  ASSERT_EQ(copy->children.count, 1);
  vkModel* subCopy = copy->children.items[0];
  EXPECT_NE(subCopy, child);
  EXPECT_EQ(subCopy->parent, copy);
  EXPECT_EQ(subCopy->parentBone, 1);
  ASSERT_EQ(subCopy->meshes.count, 1);
  EXPECT_EQ(subCopy->meshes.items[0]->current->vertexCount, 6);
  // A on Arm: x 100..102, y 10..12; the hidden B at the world: 100..102, 0..2.
  EXPECT_FLOAT_EQ(copy->boundsMin.x, 100.0f);
  EXPECT_FLOAT_EQ(copy->boundsMax.x, 102.0f);
  EXPECT_FLOAT_EQ(copy->boundsMin.y, 0.0f);
  EXPECT_FLOAT_EQ(copy->boundsMax.y, 12.0f);
  // The source is untouched by the copy.
  EXPECT_EQ(m.meshes.items[0]->current->vertexCount, 3);
  delete copy;

  // Subdivide replaces the meshes in place; the lists follow the copies.
  m.Subdivide(1, 1);
  ASSERT_EQ(m.meshes.count, 2);
  EXPECT_EQ(m.staticMeshes.count, 2);
  EXPECT_EQ(m.staticMeshes.items[0], m.meshes.items[0]);
  EXPECT_EQ(m.meshes.items[0]->current->vertexCount, 6);
  EXPECT_STREQ(m.meshes.items[1]->name.c_str(), "B");
  EXPECT_TRUE(m.meshes.items[1]->flags & VKMESH_HIDDEN);
  EXPECT_EQ(child->meshes.items[0]->current->vertexCount, 3);  // sub-models are not subdivided
}

TEST_F(Model, NormalsOfAMirroredModelAreFlipped) {
  for (float sx : {1.0f, -1.0f}) {
    vkModel m;
    m.scale = {sx, 1, 1};
    vkMesh* mesh = MakeMesh("T", VKMESH_STATIC, -1, 0);
    // A counter-clockwise triangle in the z = 0 plane: its normal is +z.
    float* v = (float*)mesh->current->vertices.items;
    const float pos[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k) v[i * 8 + k] = pos[i][k];
    for (int i = 0; i < 3; ++i) mesh->SetIndex(i, i);
    m.AddMesh(mesh);
    m.ComputeNormal(nullptr);
    EXPECT_FLOAT_EQ(fabsf(v[5]), 1.0f);
    EXPECT_EQ(v[5] > 0, sx > 0) << sx;
  }
}

// The material manager's texture cache, the way loaders bind model textures through it.
TEST_F(Model, TexturesBindByNameThroughTheMaterialManager) {
  std::string a = testenv::Dir() + "/wood.png", b = testenv::Dir() + "/stone.png";
  for (const std::string& p : {a, b}) {
    FILE* f = fopen(p.c_str(), "wb");
    ASSERT_TRUE(f);
    fputs("pixels", f);
    fclose(f);
  }
  vkShaderMgr mgr;
  vkModel m;
  vkMesh* one = MakeMesh("One", VKMESH_STATIC, -1, 77);
  one->textureName = a.c_str();
  vkMesh* two = MakeMesh("Two", VKMESH_STATIC, -1, 77);
  two->textureName = a.c_str();  // the same file: one texture
  vkMesh* bare = MakeMesh("Bare", VKMESH_STATIC, -1, 77);
  m.AddMesh(one);
  m.AddMesh(two);
  m.AddMesh(bare);
  vkModel* child = new vkModel;
  vkMesh* sub = MakeMesh("Sub", VKMESH_STATIC, -1, 0);
  sub->textureName = b.c_str();
  child->AddMesh(sub);
  m.AttachModel(child, -1);

  dev.calls.clear();
  vkBindTextures(&m, &mgr.textures);
  EXPECT_EQ(dev.Only("LoadTexture").size(), 2u);
  EXPECT_GT(one->texture, 0);
  EXPECT_EQ(two->texture, one->texture);
  EXPECT_EQ(bare->texture, 0);
  EXPECT_GT(sub->texture, 0);
  EXPECT_NE(sub->texture, one->texture);

  // Materials are found by name for their model, the last registered first.
  mgr.Register(new rectest::TestMaterial("Wood", 0));
  vkShader* mine = new rectest::TestMaterial("wood", 0);
  mine->model = &m;
  mgr.Register(mine);
  EXPECT_EQ(mine->owner, &mgr);
  EXPECT_EQ(mine->index, 1);
  EXPECT_EQ(mgr.FindMaterial("WOOD", &m), mine);
  EXPECT_EQ(mgr.FindMaterial("Wood", nullptr), mgr.materials.items[0]);
  EXPECT_EQ(mgr.FindMaterial("Wood", child), nullptr);
  one->material = mine;
  EXPECT_EQ(m.FindMaterial("Wood"), mine);
  one->material = nullptr;

  // Clear gives everything back: both textures released, the materials gone.
  dev.calls.clear();
  mgr.Clear();
  EXPECT_EQ(dev.Only("ReleaseTexture").size(), 2u);
  EXPECT_EQ(mgr.materials.count, 0);
  EXPECT_EQ(mgr.FindMaterial("wood", &m), nullptr);
  EXPECT_EQ(mgr.byName.Find("wood"), nullptr);
  // A load after Clear makes a new texture.
  vkBindTextures(&m, &mgr.textures);
  EXPECT_EQ(dev.Only("LoadTexture").size(), 2u);
}

}  // namespace
