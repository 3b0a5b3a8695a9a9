// A skeleton: the bone table plus the animation mixer that drives it. The mixer's play, fade and
// stop operations and its play records arrive with the animation clips; until then Update
// blends no records (the bones keep their local pose) and evaluates the table.
#pragma once
#include "model/vkBone.h"

class vkSkeleton;
// Called at the end of every Update with the time step.
typedef void (*VKSKELETONHOOK)(vkSkeleton* skeleton, float dt);

class vkSkeleton {
 public:
  vkBone bones;
  VKSKELETONHOOK afterUpdate = nullptr;

  vkSkeleton() = default;
  vkSkeleton(const vkSkeleton&) = delete;
  vkSkeleton& operator=(const vkSkeleton&) = delete;

  virtual ~vkSkeleton();
  virtual void Release();
  // Multiplies the rotation of every root bone by the rotation part of m (applied after the
  // bone's own rotation).
  virtual void RotateRoots(const VKMATRIX& m);
  // Blends the pose the mixer accumulated into the local pose, evaluates the table, then the
  // after-update hook.
  virtual void Update(float dt);
  // The model-space matrix of bone i (identity outside the table).
  virtual const VKMATRIX& GetBoneMatrix(int i);
  virtual void BlendBoneVectors(vkSkeleton* other, float factor);
};
