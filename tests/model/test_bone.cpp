// Bone table: hierarchy evaluation (plain and length-preserving), parent resolution, lookups,
// pose blending, and the skeleton's update and root rotation.
#include <gtest/gtest.h>

#include <cmath>

#include "model/vkBone.h"
#include "model/vkSkeleton.h"

namespace {

const float kPi = 3.14159265358979f;

VKQUAT AxisAngle(float x, float y, float z, float degrees) {
  VKQUAT q;
  VKVEC3 axis{x, y, z};
  vk::Normalize(axis);
  return vk::FromAxisAngle(q, axis, degrees * kPi / 180.0f);
}

// One bone record as a loader fills it.
void SetBone(vkBone& t, int i, const char* name, int id, int parentID, VKVEC3 pos, VKQUAT rot,
             VKVEC3 scale = {1, 1, 1}) {
  defBone& b = t.bones.items[i];
  b.name.Set(name);
  b.ID = id;
  b.parentID = parentID;
  b.position = pos;
  b.rotation = rot;
  b.scale = scale;
  b.flags = VKBONE_POSITION | VKBONE_ROTATION;
}

// The local matrix of a bone (rotation, then translation), the way the hierarchy composes.
VKMATRIX LocalMatrix(const defBone& b) {
  VKMATRIX m = vk::Identity();
  vk::FromQuat(m, b.rotation);
  m.m[12] = b.position.x;
  m.m[13] = b.position.y;
  m.m[14] = b.position.z;
  return m;
}

void ExpectMatrixNear(const VKMATRIX& a, const VKMATRIX& b, float eps = 1e-5f) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], eps) << "entry " << i;
}

VKVEC3 Pos(const VKMATRIX& m) { return {m.m[12], m.m[13], m.m[14]}; }

// A three-bone chain stored child first, so that evaluation has to reach parents before their
// children: index 0 = tip (ID 30, parent 20), 1 = root (ID 10), 2 = middle (ID 20, parent 10).
void MakeChain(vkBone& t) {
  ASSERT_TRUE(t.Resize(3));
  SetBone(t, 0, "Tip", 30, 20, {1, 0, 0}, AxisAngle(0, 0, 1, 90));
  SetBone(t, 1, "Root", 10, -1, {0, 0, 5}, AxisAngle(0, 0, 1, 90));
  SetBone(t, 2, "Middle", 20, 10, {1, 0, 0}, AxisAngle(1, 0, 0, 0));
  t.Finalize();
}

TEST(BoneTable, ResizeGivesIndexedNeutralBones) {
  vkBone t;
  ASSERT_TRUE(t.Resize(40));  // more than one word of evaluated bits
  EXPECT_EQ(t.Count(), 40);
  for (int i = 0; i < 40; ++i) {
    const defBone& b = t.bones.items[i];
    EXPECT_EQ(b.index, i);
    EXPECT_EQ(b.scale.x, 1.0f);
    EXPECT_EQ(b.poseScale.z, 1.0f);
    EXPECT_EQ(b.position.x, 0.0f);
    EXPECT_EQ(b.rotation.w, 0.0f);
    EXPECT_EQ(b.flags, 0);
    EXPECT_EQ(b.inverseBind.m[0], 0.0f);
  }
  EXPECT_FALSE(t.Resize(-1));
  EXPECT_EQ(t.Count(), 0);
}

TEST(BoneTable, ThreeBoneChainModelSpaceMatrices) {
  vkBone t;
  MakeChain(t);
  t.Evaluate();

  // Root turned 90° about z at (0, 0, 5): the middle bone's local (1, 0, 0) lands on (0, 1, 5),
  // the tip one further along the turned x axis at (0, 2, 5), turned by 180° in all.
  EXPECT_NEAR(Pos(t.GetMatrix(1)).z, 5.0f, 1e-6f);
  VKVEC3 mid = Pos(t.GetMatrix(2)), tip = Pos(t.GetMatrix(0));
  EXPECT_NEAR(mid.x, 0.0f, 1e-5f);
  EXPECT_NEAR(mid.y, 1.0f, 1e-5f);
  EXPECT_NEAR(mid.z, 5.0f, 1e-5f);
  EXPECT_NEAR(tip.x, 0.0f, 1e-5f);
  EXPECT_NEAR(tip.y, 2.0f, 1e-5f);
  EXPECT_NEAR(tip.z, 5.0f, 1e-5f);
  const VKMATRIX& mt = t.GetMatrix(0);
  EXPECT_NEAR(mt.m[0], -1.0f, 1e-5f);
  EXPECT_NEAR(mt.m[5], -1.0f, 1e-5f);
  EXPECT_NEAR(mt.m[10], 1.0f, 1e-5f);

  // Every model-space matrix is the product of the local matrices up the chain.
  const defBone& tipB = t.bones.items[0];
  const defBone& rootB = t.bones.items[1];
  const defBone& midB = t.bones.items[2];
  ExpectMatrixNear(t.GetMatrix(1), LocalMatrix(rootB));
  ExpectMatrixNear(t.GetMatrix(2), LocalMatrix(midB) * LocalMatrix(rootB));
  ExpectMatrixNear(t.GetMatrix(0), LocalMatrix(tipB) * LocalMatrix(midB) * LocalMatrix(rootB));

  // Out-of-range lookups give the identity rather than touching memory.
  ExpectMatrixNear(t.GetMatrix(3), vk::Identity());
  ExpectMatrixNear(t.GetMatrix(-1), vk::Identity());
}

TEST(BoneTable, SkinningMatrixIsInverseBindTimesBoneMatrix) {
  vkBone t;
  MakeChain(t);
  // The inverse of the bind pose itself: the skinning matrices come out as identities.
  t.Evaluate();
  for (int i = 0; i < 3; ++i) vk::Inverse(t.bones.items[i].inverseBind, t.bones.items[i].matrix);
  t.Evaluate();
  for (int i = 0; i < 3; ++i) ExpectMatrixNear(t.skinMatrices.items[i], vk::Identity(), 1e-4f);
  // Moving the root moves every skinning matrix by the same translation.
  t.bones.items[1].position = {0, 0, 7};
  t.Evaluate();
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(t.skinMatrices.items[i].m[14], 2.0f, 1e-4f) << i;
}

TEST(BoneTable, ScaleShapesOnlyItsOwnBone) {
  vkBone t;
  ASSERT_TRUE(t.Resize(2));
  SetBone(t, 0, "A", 0, -1, {0, 0, 0}, AxisAngle(0, 0, 1, 0), {2, 3, 4});
  SetBone(t, 1, "B", 1, 0, {1, 0, 0}, AxisAngle(0, 0, 1, 0));
  t.Finalize();
  EXPECT_TRUE(t.bones.items[0].flags & VKBONE_SCALED);
  EXPECT_FALSE(t.bones.items[1].flags & VKBONE_SCALED);
  t.Evaluate();
  const VKMATRIX& a = t.GetMatrix(0);
  EXPECT_FLOAT_EQ(a.m[0], 2.0f);
  EXPECT_FLOAT_EQ(a.m[5], 3.0f);
  EXPECT_FLOAT_EQ(a.m[10], 4.0f);
  // The child is placed from positions and rotations: its offset is not stretched.
  const VKMATRIX& b = t.GetMatrix(1);
  EXPECT_FLOAT_EQ(b.m[0], 1.0f);
  EXPECT_FLOAT_EQ(b.m[12], 1.0f);
}

TEST(BoneTable, ScaledMarkTolerance) {
  struct Case {
    VKVEC3 scale;
    bool scaled;
  } cases[] = {
      {{1, 1, 1}, false},          {{1.00005f, 0.99995f, 1}, false}, {{0, 0, 0}, false},
      {{0.00005f, 0, 0}, false},   {{1.001f, 1, 1}, true},           {{2, 2, 2}, true},
      {{-1, 1, 1}, true},          {{0, 0, 1}, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vkIsScaled(c.scale), c.scaled) << c.scale.x << " " << c.scale.y << " " << c.scale.z;
}

TEST(BoneTable, ParentResolution) {
  vkBone t;
  ASSERT_TRUE(t.Resize(6));
  SetBone(t, 0, "Orphan", 1, 99, {1, 2, 3}, AxisAngle(0, 0, 1, 0));  // parent ID matches no bone
  SetBone(t, 1, "Self", 2, 2, {0, 0, 0}, AxisAngle(0, 0, 1, 0));     // its own parent
  SetBone(t, 2, "LoopA", 3, 4, {1, 0, 0}, AxisAngle(0, 0, 1, 0));    // 3 -> 4 -> 5 -> 3
  SetBone(t, 3, "LoopB", 4, 5, {1, 0, 0}, AxisAngle(0, 0, 1, 0));
  SetBone(t, 4, "LoopC", 5, 3, {1, 0, 0}, AxisAngle(0, 0, 1, 0));
  SetBone(t, 5, "Child", 6, 1, {0, 1, 0}, AxisAngle(0, 0, 1, 0));
  t.Finalize();
  EXPECT_EQ(t.bones.items[0].parent, nullptr);
  EXPECT_EQ(t.bones.items[1].parent, nullptr);
  EXPECT_EQ(t.bones.items[5].parent, &t.bones.items[0]);
  // The loop is cut in one place, leaving a chain with one root.
  int roots = 0;
  for (int i = 2; i <= 4; ++i) roots += t.bones.items[i].parent == nullptr;
  EXPECT_EQ(roots, 1);
  t.Evaluate();  // must end
  VKVEC3 orphan = Pos(t.GetMatrix(0));
  EXPECT_FLOAT_EQ(orphan.x, 1.0f);
  EXPECT_FLOAT_EQ(orphan.z, 3.0f);
  EXPECT_FLOAT_EQ(Pos(t.GetMatrix(5)).y, 3.0f);
}

// Deep hierarchies: a 100,000-bone chain stored leaf first (bone i is the child of bone i + 1)
// links and evaluates without recursion, plain and prepared; closing it into one loop cuts the
// loop at its first bone in table order. Each bone sits 1 along x from its parent.
TEST(BoneTable, DeepChainsAndLoops) {
  const int n = 100000;
  struct Case {
    const char* what;
    int rootParentID;  // the last bone's parent: none, or the first bone (closing the loop)
    int root;          // the bone that ends as the root
    int deepest;       // the bone at depth n - 1
  } cases[] = {
      {"chain", -1, n - 1, 0},
      {"loop", 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vkBone t;
    ASSERT_TRUE(t.Resize(n));
    for (int i = 0; i < n; ++i) SetBone(t, i, "", i, i + 1 < n ? i + 1 : c.rootParentID, {1, 0, 0}, {0, 0, 0, 1});
    t.Finalize();
    int roots = 0;
    for (int i = 0; i < n; ++i) roots += t.bones.items[i].parent == nullptr;
    EXPECT_EQ(roots, 1);
    EXPECT_EQ(t.bones.items[c.root].parent, nullptr);
    for (int prepared = 0; prepared < 2; ++prepared) {
      if (prepared) t.Prepare();
      t.Evaluate();
      EXPECT_FLOAT_EQ(Pos(t.GetMatrix(c.root)).x, 1.0f);
      EXPECT_FLOAT_EQ(Pos(t.GetMatrix(c.deepest)).x, (float)n);
    }
  }
}

// Among bones sharing an ID, a child links to the first of them in the table, whatever the order
// the bones are stored in.
TEST(BoneTable, ParentIsTheFirstBoneOfItsId) {
  vkBone t;
  ASSERT_TRUE(t.Resize(4));
  SetBone(t, 0, "Child", 1, 5, {0, 1, 0}, {0, 0, 0, 1});
  SetBone(t, 1, "Second", 9, -1, {0, 0, 0}, {0, 0, 0, 1});
  SetBone(t, 2, "FirstFive", 5, -1, {2, 0, 0}, {0, 0, 0, 1});
  SetBone(t, 3, "OtherFive", 5, -1, {3, 0, 0}, {0, 0, 0, 1});
  t.Finalize();
  EXPECT_EQ(t.bones.items[0].parent, &t.bones.items[2]);
  EXPECT_EQ(t.FindByID(5), 2);
}

TEST(BoneTable, BoneWithoutOwnPoseFollowsItsParent) {
  vkBone t;
  ASSERT_TRUE(t.Resize(2));
  SetBone(t, 0, "Root", 0, -1, {3, 0, 0}, AxisAngle(0, 1, 0, 90));
  SetBone(t, 1, "Follower", 1, 0, {9, 9, 9}, AxisAngle(1, 0, 0, 45));
  t.Finalize();
  t.bones.items[1].flags = 0;  // neither position nor rotation of its own
  t.Evaluate();
  ExpectMatrixNear(t.GetMatrix(1), t.GetMatrix(0));
}

TEST(BoneTable, LookupsByIdAndName) {
  vkBone t;
  MakeChain(t);
  EXPECT_EQ(t.FindByID(20), 2);
  EXPECT_EQ(t.FindByID(11), -1);
  EXPECT_EQ(t.GetByID(10), &t.bones.items[1]);
  EXPECT_EQ(t.GetByID(11), nullptr);
  // With the map (Finalize built it) and without it, names ignore case.
  EXPECT_TRUE(t.flags & VKBONES_NAMEMAP);
  EXPECT_EQ(t.FindByName("mIdDlE"), 2);
  EXPECT_EQ(t.FindByName("Nowhere"), -1);
  EXPECT_EQ(t.FindByName(nullptr), -1);
  t.flags &= ~VKBONES_NAMEMAP;
  EXPECT_EQ(t.FindByName("TIP"), 0);
  EXPECT_EQ(t.GetByName("root"), &t.bones.items[1]);
}

// A chain along x: root at the origin, child 2 units out, grandchild 3 further.
void MakeStraightChain(vkBone& t) {
  ASSERT_TRUE(t.Resize(3));
  SetBone(t, 0, "A", 0, -1, {0, 0, 0}, AxisAngle(0, 0, 1, 0));
  SetBone(t, 1, "B", 1, 0, {2, 0, 0}, AxisAngle(0, 0, 1, 0));
  SetBone(t, 2, "C", 2, 1, {3, 0, 0}, AxisAngle(0, 0, 1, 0));
  t.Finalize();
}

TEST(BoneTable, PrepareRecordsBindVectorsAndLengths) {
  vkBone t;
  MakeStraightChain(t);
  t.Prepare();
  EXPECT_TRUE(t.flags & VKBONES_PREPARED);
  EXPECT_FALSE(t.bones.items[0].flags & VKBONE_VECTOR);
  EXPECT_EQ(t.bones.items[0].boneLength, 0.0f);
  EXPECT_TRUE(t.bones.items[1].flags & VKBONE_VECTOR);
  EXPECT_NEAR(t.bones.items[1].boneLength, 2.0f, 1e-6f);
  EXPECT_NEAR(t.bones.items[2].boneLength, 3.0f, 1e-6f);
  // From the bone towards its parent, in the parent's frame.
  EXPECT_NEAR(t.bones.items[2].boneVector.x, -1.0f, 1e-6f);
}

TEST(BoneTable, LengthPreservingEvaluationKeepsBoneLengths) {
  vkBone plain, kept;
  MakeStraightChain(plain);
  MakeStraightChain(kept);
  kept.Prepare();
  // An animation that stretches both bones and turns the root by 90° about z.
  for (vkBone* t : {&plain, &kept}) {
    t->bones.items[0].rotation = AxisAngle(0, 0, 1, 90);
    t->bones.items[1].position = {7, 0, 0};
    t->bones.items[2].position = {0, 11, 0};
    t->Evaluate();
  }
  // The plain evaluation follows the animation...
  EXPECT_NEAR(vk::Length(Pos(plain.GetMatrix(1)) - Pos(plain.GetMatrix(0))), 7.0f, 1e-5f);
  // ...the prepared one keeps the bind lengths and turns the chain with its parents.
  VKVEC3 a = Pos(kept.GetMatrix(0)), b = Pos(kept.GetMatrix(1)), c = Pos(kept.GetMatrix(2));
  EXPECT_NEAR(vk::Length(b - a), 2.0f, 1e-5f);
  EXPECT_NEAR(vk::Length(c - b), 3.0f, 1e-5f);
  EXPECT_NEAR(b.x, 0.0f, 1e-5f);
  EXPECT_NEAR(b.y, 2.0f, 1e-5f);
  EXPECT_NEAR(c.y, 5.0f, 1e-5f);
  // Without an animation that changes anything the prepared chain is the bind pose.
  vkBone again;
  MakeStraightChain(again);
  again.Prepare();
  again.Evaluate();
  EXPECT_NEAR(Pos(again.GetMatrix(2)).x, 5.0f, 1e-5f);
}

TEST(BoneTable, BlendBoneVectorsMovesTowardsTheOtherTable) {
  vkBone a, b;
  MakeStraightChain(a);
  MakeStraightChain(b);
  b.bones.items[1].position = {0, 4, 0};  // other table: bone B 4 units up instead of 2 along x
  a.BlendBoneVectors(&b, 0.5f);           // prepares both on the way
  EXPECT_TRUE(a.flags & VKBONES_PREPARED);
  EXPECT_TRUE(b.flags & VKBONES_PREPARED);
  EXPECT_NEAR(a.bones.items[1].boneLength, 3.0f, 1e-5f);
  EXPECT_NEAR(a.bones.items[1].boneVector.x, -0.5f, 1e-5f);
  EXPECT_NEAR(a.bones.items[1].boneVector.y, -0.5f, 1e-5f);
  EXPECT_NEAR(a.bones.items[2].boneLength, 3.0f, 1e-5f);  // same in both
  a.BlendBoneVectors(nullptr, 1.0f);                      // ignored
  vkBone small;
  ASSERT_TRUE(small.Resize(1));
  small.Finalize();
  a.BlendBoneVectors(&small, 1.0f);  // only the common bones
  EXPECT_NEAR(a.bones.items[1].boneLength, 3.0f, 1e-5f);
}

TEST(BoneTable, BlendPoseWeights) {
  vkBone t;
  ASSERT_TRUE(t.Resize(1));
  defBone& b = t.bones.items[0];
  b.position = {0, 0, 0};
  b.posePosition = {10, 0, 0};
  b.rotation = b.poseRotation = {0, 0, 0, 1};
  // Nothing pending: the local pose stays.
  t.BlendPose();
  EXPECT_EQ(b.position.x, 0.0f);
  // First contribution replaces the pose.
  t.weightPending = 0.5f;
  t.BlendPose();
  EXPECT_FLOAT_EQ(b.position.x, 10.0f);
  EXPECT_FLOAT_EQ(t.weightTotal, 0.5f);
  EXPECT_EQ(t.weightPending, 0.0f);
  // A second one of equal weight lands halfway; it is clamped to what is left up to 1.
  b.posePosition = {20, 0, 0};
  t.weightPending = 0.9f;
  t.BlendPose();
  EXPECT_FLOAT_EQ(b.position.x, 15.0f);
  EXPECT_FLOAT_EQ(t.weightTotal, 1.0f);
  // A full table takes nothing more.
  b.posePosition = {99, 0, 0};
  t.weightPending = 1.0f;
  t.BlendPose();
  EXPECT_FLOAT_EQ(b.position.x, 15.0f);
}

TEST(Skeleton, UpdateEvaluatesKeepsPoseAndCallsHook) {
  static int calls;
  static float step;
  calls = 0;
  vkSkeleton s;
  MakeChain(s.bones);
  s.afterUpdate = [](vkSkeleton*, float dt) {
    ++calls;
    step = dt;
  };
  s.Update(0.25f);
  EXPECT_EQ(calls, 1);
  EXPECT_FLOAT_EQ(step, 0.25f);
  EXPECT_NEAR(Pos(s.GetBoneMatrix(0)).y, 2.0f, 1e-5f);
  // Repeated updates without play records leave the pose where it is.
  s.Update(0.25f);
  s.Update(0.25f);
  EXPECT_NEAR(Pos(s.GetBoneMatrix(0)).y, 2.0f, 1e-5f);
  EXPECT_NEAR(s.bones.bones.items[2].position.x, 1.0f, 1e-6f);
}

TEST(Skeleton, RotateRootsTurnsOnlyRoots) {
  vkSkeleton s;
  MakeStraightChain(s.bones);
  VKMATRIX turn = vk::Identity();
  vk::FromQuat(turn, AxisAngle(0, 0, 1, 90));
  s.RotateRoots(turn);
  s.Update(0);
  // The whole chain turns: C ends on the y axis, 5 units out.
  VKVEC3 c = Pos(s.GetBoneMatrix(2));
  EXPECT_NEAR(c.x, 0.0f, 1e-5f);
  EXPECT_NEAR(c.y, 5.0f, 1e-5f);
  EXPECT_NEAR(s.bones.bones.items[1].rotation.w, 1.0f, 1e-6f);  // child untouched
}

}  // namespace
