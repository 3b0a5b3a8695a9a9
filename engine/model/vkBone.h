// The bone table of a skeleton and its evaluation into model-space matrices.
//
// Bones are held by value in file order. Each bone carries its local pose (relative to its
// parent) and a pose being accumulated by the animation mixer; evaluation turns the local pose
// into model-space position, rotation and matrix, parents before children. After Prepare the
// table switches to an evaluation that keeps every bone at its bind-pose distance from its
// parent, whatever position an animation asks for.
#pragma once
#include <cstdint>

#include "core/vkList.h"
#include "core/vkMap.h"
#include "core/vkMath.h"
#include "core/vkStr.h"

// Bone flags.
#define VKBONE_POSITION 0x01u  // the local position is used
#define VKBONE_ROTATION 0x02u  // the local rotation is used
#define VKBONE_SCALED 0x04u    // the scale is applied to the matrix
#define VKBONE_VECTOR 0x08u    // the bone has a bind-pose vector towards its parent

// Table flags.
#define VKBONES_PREPARED 0x01u
#define VKBONES_NAMEMAP 0x02u

struct defBone {
  int index = 0;
  VKSTR name;
  defBone* parent = nullptr;  // resolved from parentID by LinkParents; null for a root
  int ID = 0;
  int parentID = 0;  // an ID that matches no bone makes a root
  uint8_t flags = 0;
  VKVEC3 position{0, 0, 0};
  VKQUAT rotation{0, 0, 0, 0};
  VKVEC3 scale{1, 1, 1};
  // The pose the mixer accumulates; after evaluation the model-space position and rotation.
  VKVEC3 posePosition{0, 0, 0};
  VKQUAT poseRotation{0, 0, 0, 0};
  VKVEC3 poseScale{1, 1, 1};
  VKVEC3 boneVector{0, 0, 0};  // unit direction to the parent in the parent's bind frame
  float boneLength = 0.0f;
  VKMATRIX matrix{};
  VKMATRIX inverseBind{};  // all zeros when the file gives none
};

// True when a scale differs from (1, 1, 1) by more than 0.0001 in some component and is not
// (0, 0, 0) within the same tolerance: such a bone gets VKBONE_SCALED.
bool vkIsScaled(const VKVEC3& scale);

class vkBone {
 public:
  typedef void (vkBone::*BoneFunction)(int index);

  BoneFunction evaluateBone = &vkBone::EvaluatePlain;
  uint32_t flags = 0;  // VKBONES_*
  vk::List<defBone> bones;
  vk::List<uint32_t> evaluated;  // one bit per bone
  float weightTotal = 0.0f;      // the mixer's accumulators
  float weightPending = 0.0f;
  vk::vkIMap<defBone*> names;
  vk::List<VKMATRIX> skinMatrices;  // inverse bind × bone matrix, one per bone

  vkBone() = default;
  vkBone(const vkBone&) = delete;
  vkBone& operator=(const vkBone&) = delete;

  virtual ~vkBone();
  // Empties the table and returns to the plain evaluation.
  virtual void Release();
  // count bones, each with index i, scale and pose scale (1, 1, 1) and everything else zero.
  // False (and an empty table) when the storage cannot be had.
  virtual bool Resize(int count);
  // Every bone's model-space matrix (parents first) and the skinning matrices.
  virtual void Evaluate();
  // Moves the local pose towards the pose the mixer accumulated, by the pending weight.
  virtual void BlendPose();
  // Computes the bind-pose bone vectors and switches to the length-preserving evaluation.
  virtual void Prepare();
  virtual int FindByID(int id);
  virtual defBone* GetByID(int id);
  virtual int FindByName(const char* name);
  virtual defBone* GetByName(const char* name);
  virtual void BuildNameMap();
  // Resolves every parent ID (to the first bone of that ID); an ID that matches no bone makes a
  // root, and a parent chain that leads back to where it started is cut at its first bone in
  // table order. n log n in the bone count, without recursion.
  virtual void LinkParents();
  // The bone's model-space matrix; identity for an index outside the table.
  virtual const VKMATRIX& GetMatrix(int i);
  virtual void EvaluatePlain(int i);
  virtual void EvaluateKeepLength(int i);
  virtual void BlendBoneVectors(vkBone* other, float factor);

  int Count() const { return bones.count; }
  // Keeps the first count bones as they are (and their skinning matrices); a count at or above
  // the table's size changes nothing. Parents must be linked again afterwards.
  void Truncate(int count);
  // LinkParents, the name map and the scaled marks: what a loader calls once the records are in.
  void Finalize();

 private:
  bool IsEvaluated(int i) const { return (evaluated.items[i >> 5] >> (i & 31)) & 1u; }
  void MarkEvaluated(int i) { evaluated.items[i >> 5] |= 1u << (i & 31); }
  // Evaluates i after every unevaluated ancestor, without recursion.
  void EvaluateChain(int i);
  // Matrix from the model-space rotation and position, then the scale.
  void BuildMatrix(defBone& b);

  vk::List<int> chain;  // EvaluateChain's ancestors still to evaluate, nearest first
};
