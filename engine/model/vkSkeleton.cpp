#include "model/vkSkeleton.h"

vkSkeleton::~vkSkeleton() = default;

void vkSkeleton::Release() { bones.Release(); }

void vkSkeleton::RotateRoots(const VKMATRIX& m) {
  VKQUAT q;
  vk::FromMatrix(q, m);
  for (int i = 0; i < bones.bones.count; ++i) {
    defBone& b = bones.bones.items[i];
    if (b.parent) continue;
    vk::Multiply(b.rotation, q, b.rotation);
  }
}

void vkSkeleton::Update(float dt) {
  // No play records yet: nothing is pending, so the blend leaves the local pose as it is.
  bones.weightTotal = 0.0f;
  bones.weightPending = 0.0f;
  bones.BlendPose();
  bones.Evaluate();
  if (afterUpdate) afterUpdate(this, dt);
}

const VKMATRIX& vkSkeleton::GetBoneMatrix(int i) { return bones.GetMatrix(i); }

void vkSkeleton::BlendBoneVectors(vkSkeleton* other, float factor) {
  if (other) bones.BlendBoneVectors(&other->bones, factor);
}
