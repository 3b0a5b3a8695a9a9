// The draw stacks: where a queued draw goes by its material's flags, the order in which the
// stacks play back, the 2048-entry limit of the sorted list and the stack bookkeeping.
#include <gtest/gtest.h>

#include <memory>

#include "recording_device.h"

using rectest::MatrixText;
using rectest::RecordingDevice;
using rectest::RecordingMesh;
using rectest::TestMaterial;

namespace {

class Queue : public ::testing::Test {
 protected:
  RecordingDevice d;
  std::vector<std::unique_ptr<RecordingMesh>> meshes;
  std::vector<std::unique_ptr<TestMaterial>> materials;

  vkMesh* Mesh(const std::string& name) {
    meshes.push_back(std::make_unique<RecordingMesh>(name.c_str(), &d.calls));
    return meshes.back().get();
  }
  vkShader* Material(const char* name, uint32_t flags) {
    materials.push_back(std::make_unique<TestMaterial>(name, flags));
    return materials.back().get();
  }
  // The draws of the log: "DrawMeshMaterial <mesh> <material>" and "Draw <mesh>" lines, plus
  // the state the flush sets between the lists.
  std::vector<std::string> Played() const {
    std::vector<std::string> r;
    for (const auto& c : d.calls)
      if (c.rfind("Draw", 0) == 0 || c.rfind("EnableLighting", 0) == 0 || c.rfind("SetFogColor", 0) == 0)
        r.push_back(c);
    return r;
  }
};

TEST_F(Queue, StartsWithTwoEmptyStacksOfTheReservedSizes) {
  ASSERT_EQ(d.drawStacks.count, 2);
  EXPECT_EQ(d.currentDrawStack, 0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(d.drawStacks[i].nodes.capacity, 4096);
    EXPECT_EQ(d.drawStacks[i].sorted.capacity, 2048);
    EXPECT_EQ(d.drawStacks[i].nodes.count, 0);
  }
}

// Routing by material flags and the playback order of FlushDrawStack: unsorted in queue order,
// second unsorted in queue order, lighting off and fog colour 0, then sorted by ascending key
// with equal keys in queue order.
TEST_F(Queue, RoutesByMaterialFlagsAndFlushesInListOrder) {
  vkShader* opaque = Material("opaque", VKSHADER_OPAQUE);
  vkShader* mask = Material("mask", VKSHADER_MASK);
  vkShader* both = Material("maskopaque", VKSHADER_MASK | VKSHADER_OPAQUE);  // mask wins
  vkShader* blended = Material("blend", VKSHADER_PREPARED | VKSHADER_NOLIGHT);
  vkShader* nodraw = Material("nodraw", VKSHADER_NODRAW | VKSHADER_OPAQUE);

  d.QueueMesh(Mesh("s5"), blended, 5.0f);
  d.QueueMesh(Mesh("u1"), opaque, 9.0f);
  d.QueueMesh(Mesh("m1"), mask, 1.0f);
  d.QueueMesh(Mesh("s1"), blended, 1.0f);
  d.QueueMesh(Mesh("n1"), nullptr, 0.0f);
  d.QueueMesh(Mesh("x"), nodraw, 0.0f);
  d.QueueMesh(Mesh("m2"), both, 0.0f);
  d.QueueMesh(Mesh("s5b"), blended, 5.0f);
  d.QueueMesh(Mesh("s-2"), blended, -2.0f);
  d.QueueMesh(Mesh("u2"), opaque, -100.0f);

  const defDrawStack& s = d.drawStacks[0];
  EXPECT_EQ(s.unsorted.count, 3);
  EXPECT_EQ(s.unsorted2.count, 2);
  EXPECT_EQ(s.sorted.count, 4);
  EXPECT_EQ(s.nodes.count, 9);  // the NoDraw draw takes no storage
  EXPECT_EQ(d.drawStacks[1].nodes.count, 0);

  // Every queued material got its effect matrices at queue time (the NoDraw one too, before it
  // was turned away); draws without material did not ask.
  EXPECT_EQ(d.Only("UpdateEffectMatrices").size(), 9u);

  d.calls.clear();
  d.SetWorld(vk::Identity());  // the node without material keeps the world of queue time anyway
  d.calls.clear();
  d.FlushDrawStack(0);
  std::vector<std::string> want = {
      "DrawMeshMaterial u1 opaque",
      "Draw n1",
      "DrawMeshMaterial u2 opaque",
      "DrawMeshMaterial m1 mask",
      "DrawMeshMaterial m2 maskopaque",
      "EnableLighting 0",
      "SetFogColor 00000000",
      "DrawMeshMaterial s-2 blend",
      "DrawMeshMaterial s1 blend",
      "DrawMeshMaterial s5 blend",
      "DrawMeshMaterial s5b blend",
  };
  EXPECT_EQ(Played(), want);

  // Flushing does not empty the stack; clearing does.
  d.calls.clear();
  d.FlushDrawStack(0);
  EXPECT_EQ(Played(), want);
  d.ClearDrawStack(0);
  EXPECT_EQ(s.nodes.count + s.unsorted.count + s.unsorted2.count + s.sorted.count, 0);
  d.calls.clear();
  d.FlushDrawStack(0);
  EXPECT_EQ(Played(), (std::vector<std::string>{"EnableLighting 0", "SetFogColor 00000000"}));
}

// A draw without material replays the world matrix of queue time with the default
// fixed-function material, then the mesh draws itself.
TEST_F(Queue, DrawWithoutMaterialUsesTheWorldOfQueueTime) {
  VKMATRIX w1 = vk::Identity(), w2 = vk::Identity();
  w1.m[12] = 7.0f;
  w2.m[13] = -3.0f;
  d.SetWorldCached(w1);
  d.QueueMesh(Mesh("a"), nullptr, 0.0f);
  d.SetWorldCached(w2);
  d.QueueMesh(Mesh("b"), nullptr, 0.0f);
  d.ResetWorldCached();
  d.calls.clear();
  d.FlushUnsorted(0);
  const std::string colors =
      "SetMaterialColors a=0.2,0.2,0.2,1 d=1,1,1,1 s=1,1,1,1 e=0,0,0,1 p=40";
  std::vector<std::string> want = {"SetWorld " + MatrixText(w1), colors, "Draw a",
                                   "SetWorld " + MatrixText(w2), colors, "Draw b"};
  EXPECT_EQ(d.calls, want);
  EXPECT_EQ(MatrixText(d.world), MatrixText(w2));  // DrawQueued sent it through SetWorld
}

// QueueSortedMesh ignores the opaque and mask bits but still refuses NoDraw materials.
TEST_F(Queue, SortedQueueIgnoresOpaqueAndMaskBits) {
  d.QueueSortedMesh(Mesh("o"), Material("opaque", VKSHADER_OPAQUE), 3.0f);
  d.QueueSortedMesh(Mesh("m"), Material("mask", VKSHADER_MASK), 1.0f);
  d.QueueSortedMesh(Mesh("x"), Material("nodraw", VKSHADER_NODRAW), 0.0f);
  d.QueueSortedMesh(Mesh("p"), Material("plain", 0), 2.0f);
  const defDrawStack& s = d.drawStacks[0];
  EXPECT_EQ(s.unsorted.count + s.unsorted2.count, 0);
  EXPECT_EQ(s.sorted.count, 3);
  d.calls.clear();
  d.FlushSortedLit(true, 0);
  std::vector<std::string> want = {"EnableLighting 1", "SetFogColor 00000000", "DrawMeshMaterial m mask",
                                   "DrawMeshMaterial p plain", "DrawMeshMaterial o opaque"};
  EXPECT_EQ(Played(), want);
  d.calls.clear();
  d.FlushSorted(0);
  want[0] = "EnableLighting 0";
  EXPECT_EQ(Played(), want);
  d.calls.clear();
  d.FlushUnsorted(0);
  EXPECT_TRUE(Played().empty());
}

// The sorted list holds 2048 draws per frame; the ones after are dropped silently, the unsorted
// lists go on, and clearing the stack makes room again.
TEST_F(Queue, DropsSortedDrawsPast2048) {
  vkShader* blend = Material("b", 0);
  vkShader* opaque = Material("o", VKSHADER_OPAQUE);
  for (int i = 0; i < 2050; ++i) d.QueueMesh(Mesh("s" + std::to_string(i)), blend, (float)(2050 - i));
  d.QueueMesh(Mesh("u"), opaque, 0.0f);
  const defDrawStack& s = d.drawStacks[0];
  EXPECT_EQ(s.sorted.count, 2048);
  EXPECT_EQ(s.unsorted.count, 1);
  EXPECT_EQ(s.nodes.count, 2049);
  d.calls.clear();
  d.FlushSorted(0);
  auto drawn = d.Only("DrawMeshMaterial");
  ASSERT_EQ(drawn.size(), 2048u);
  // Keys fall as they are queued, so the first played is the last accepted (s2047, key 3) and
  // the two dropped ones (keys 2 and 1) never appear.
  EXPECT_EQ(drawn.front(), "DrawMeshMaterial s2047 b");
  EXPECT_EQ(drawn.back(), "DrawMeshMaterial s0 b");
  for (const auto& c : drawn) {
    EXPECT_NE(c, "DrawMeshMaterial s2048 b");
    EXPECT_NE(c, "DrawMeshMaterial s2049 b");
  }
  EXPECT_TRUE(d.calls.size() == 2050u);  // lighting, fog colour and the 2048 draws; no message
  d.ClearDrawStack(0);
  d.QueueMesh(Mesh("again"), blend, 0.0f);
  EXPECT_EQ(s.sorted.count, 1);
}

// More draws than the reserved 4096 nodes: the storage grows and every list still plays back
// the draws it was given, in order.
TEST_F(Queue, NodeStorageGrowsPastItsReservation) {
  vkShader* blend = Material("b", 0);
  vkShader* mask = Material("m", VKSHADER_MASK);
  std::vector<std::string> unsorted, masked, sorted;
  for (int i = 0; i < 5000; ++i) {
    std::string n = std::to_string(i);
    if (i % 5 == 0) {
      d.QueueMesh(Mesh("s" + n), blend, (float)(i % 7));
    } else if (i % 5 == 1) {
      d.QueueMesh(Mesh("m" + n), mask, 0.0f);
      masked.push_back("DrawMeshMaterial m" + n + " m");
    } else {
      d.QueueMesh(Mesh("n" + n), nullptr, 0.0f);
      unsorted.push_back("Draw n" + n);
    }
  }
  for (int k = 0; k < 7; ++k)
    for (int i = 0; i < 5000; i += 5)
      if (i % 7 == k) sorted.push_back("DrawMeshMaterial s" + std::to_string(i) + " b");
  const defDrawStack& s = d.drawStacks[0];
  EXPECT_EQ(s.nodes.count, 5000);
  EXPECT_GT(s.nodes.capacity, 4096);
  auto inStorage = [&](const defRenderNode* p) { return p >= s.nodes.items && p < s.nodes.items + s.nodes.count; };
  for (int i = 0; i < s.unsorted.count; ++i) ASSERT_TRUE(inStorage(s.unsorted[i])) << i;
  for (int i = 0; i < s.unsorted2.count; ++i) ASSERT_TRUE(inStorage(s.unsorted2[i])) << i;
  for (auto* n = s.sorted.head; n; n = n->next) ASSERT_TRUE(inStorage(n->value));
  d.calls.clear();
  d.FlushDrawStack(0);
  std::vector<std::string> want = unsorted;
  want.insert(want.end(), masked.begin(), masked.end());
  want.push_back("EnableLighting 0");
  want.push_back("SetFogColor 00000000");
  want.insert(want.end(), sorted.begin(), sorted.end());
  EXPECT_EQ(Played(), want);
}

TEST_F(Queue, StackCountCurrentStackAndBadIndices) {
  d.SetDrawStackCount(3);
  ASSERT_EQ(d.drawStacks.count, 3);
  EXPECT_EQ(d.currentDrawStack, 0);
  vkShader* blend = Material("b", 0);
  d.currentDrawStack = 2;
  d.QueueMesh(Mesh("two"), blend, 0.0f);
  d.currentDrawStack = 0;
  d.QueueMesh(Mesh("zero"), blend, 0.0f);
  d.currentDrawStack = 3;  // no such stack: nothing is queued
  d.QueueMesh(Mesh("none"), blend, 0.0f);
  d.currentDrawStack = -1;
  d.QueueSortedMesh(Mesh("none"), blend, 0.0f);
  EXPECT_EQ(d.drawStacks[0].sorted.count, 1);
  EXPECT_EQ(d.drawStacks[1].sorted.count, 0);
  EXPECT_EQ(d.drawStacks[2].sorted.count, 1);

  d.calls.clear();
  d.FlushSorted(2);
  EXPECT_EQ(d.Only("DrawMeshMaterial"), (std::vector<std::string>{"DrawMeshMaterial two b"}));
  d.calls.clear();
  for (int bad : {-1, 3, 1000}) {
    d.FlushDrawStack(bad);
    d.FlushUnsorted(bad);
    d.FlushSorted(bad);
    d.FlushSortedLit(true, bad);
    d.UpdateQueuedEffects(bad);
    d.ClearDrawStack(bad);
  }
  EXPECT_TRUE(d.calls.empty());

  // A new count replaces every stack by an empty one.
  d.currentDrawStack = 1;
  d.SetDrawStackCount(1);
  ASSERT_EQ(d.drawStacks.count, 1);
  EXPECT_EQ(d.currentDrawStack, 0);
  EXPECT_EQ(d.drawStacks[0].sorted.count, 0);
  d.SetDrawStackCount(-4);
  EXPECT_EQ(d.drawStacks.count, 0);
  d.QueueMesh(Mesh("lost"), nullptr, 0.0f);  // no stack at all: ignored
}

TEST_F(Queue, UpdateQueuedEffectsVisitsEveryListsMaterials) {
  d.QueueMesh(Mesh("a"), Material("opaque", VKSHADER_OPAQUE), 0.0f);
  d.QueueMesh(Mesh("b"), Material("mask", VKSHADER_MASK), 0.0f);
  d.QueueMesh(Mesh("c"), nullptr, 0.0f);
  d.QueueMesh(Mesh("d"), Material("late", 0), 2.0f);
  d.QueueSortedMesh(Mesh("e"), Material("early", 0), 1.0f);
  d.calls.clear();
  d.UpdateQueuedEffects(0);
  std::vector<std::string> want = {"UpdateEffectMatrices opaque", "UpdateEffectMatrices mask",
                                   "UpdateEffectMatrices early", "UpdateEffectMatrices late"};
  EXPECT_EQ(d.calls, want);
}

// A stack copied (as the list of stacks does when it moves) keeps its draws and their order and
// no longer shares storage with the original.
TEST_F(Queue, CopiedStackOwnsItsDraws) {
  d.QueueMesh(Mesh("u"), nullptr, 0.0f);
  d.QueueMesh(Mesh("m"), Material("mask", VKSHADER_MASK), 0.0f);
  d.QueueMesh(Mesh("s2"), Material("b", 0), 2.0f);
  d.QueueMesh(Mesh("s1"), Material("b", 0), 1.0f);
  d.QueueMesh(Mesh("s1b"), Material("b", 0), 1.0f);
  defDrawStack copy(d.drawStacks[0]);
  d.ClearDrawStack(0);
  d.QueueMesh(Mesh("other"), nullptr, 0.0f);  // reuses the original's storage
  ASSERT_EQ(copy.unsorted.count, 1);
  ASSERT_EQ(copy.unsorted2.count, 1);
  ASSERT_EQ(copy.sorted.count, 3);
  EXPECT_EQ(rectest::NameOf(copy.unsorted[0]->mesh), std::string("u"));
  EXPECT_EQ(rectest::NameOf(copy.unsorted2[0]->mesh), std::string("m"));
  std::vector<std::string> order;
  for (auto* n = copy.sorted.head; n; n = n->next) {
    EXPECT_GE(n->value, copy.nodes.items);
    EXPECT_LT(n->value, copy.nodes.items + copy.nodes.count);
    order.push_back(rectest::NameOf(n->value->mesh));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"s1", "s1b", "s2"}));

  defDrawStack assigned;
  assigned = copy;
  EXPECT_EQ(assigned.sorted.count, 3);
  EXPECT_EQ(rectest::NameOf(assigned.sorted.head->value->mesh), std::string("s1"));
  EXPECT_NE(assigned.sorted.head->value, copy.sorted.head->value);
}

}  // namespace
