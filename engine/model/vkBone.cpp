#include "model/vkBone.h"

#include <cmath>
#include <cstring>
#include <strings.h>

namespace {

const VKMATRIX kIdentity = vk::Identity();

// The bone's matrix function, whichever evaluation the table uses.
inline void CallEvaluate(vkBone* table, int i) { (table->*(table->evaluateBone))(i); }

inline bool Near(float a, float b) { return fabsf(a - b) <= 0.0001f; }

}  // namespace

bool vkIsScaled(const VKVEC3& s) {
  bool one = Near(s.x, 1.0f) && Near(s.y, 1.0f) && Near(s.z, 1.0f);
  bool zero = Near(s.x, 0.0f) && Near(s.y, 0.0f) && Near(s.z, 0.0f);
  return !one && !zero;
}

vkBone::~vkBone() = default;

void vkBone::Release() {
  bones.SetCount(0);
  evaluated.SetCount(0);
  skinMatrices.SetCount(0);
  names.Reset(17);
  flags = 0;
  weightTotal = weightPending = 0.0f;
  evaluateBone = &vkBone::EvaluatePlain;
}

bool vkBone::Resize(int count) {
  Release();
  if (count <= 0) return count == 0;
  int words = (count + 31) >> 5;
  if (!bones.SetCount(count) || !evaluated.SetCount(words) || !skinMatrices.SetCount(count)) {
    Release();
    return false;
  }
  for (int i = 0; i < count; ++i) {
    bones.items[i] = defBone();
    bones.items[i].index = i;
    skinMatrices.items[i] = kIdentity;
  }
  memset(evaluated.items, 0, sizeof(uint32_t) * (size_t)words);
  return true;
}

void vkBone::BuildMatrix(defBone& b) {
  VKMATRIX& m = b.matrix;
  vk::Identity(m);
  if (b.flags & VKBONE_ROTATION) vk::FromQuat(m, b.poseRotation);
  if (b.flags & VKBONE_POSITION) {
    m.m[12] = b.posePosition.x;
    m.m[13] = b.posePosition.y;
    m.m[14] = b.posePosition.z;
  }
  // The scale works along the bone's own axes: it scales the rows of the rotation part, so it
  // does not reach the children (they are placed from positions and rotations).
  if (b.flags & VKBONE_SCALED) {
    const float s[3] = {b.scale.x, b.scale.y, b.scale.z};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) m.m[r * 4 + c] *= s[r];
  }
}

void vkBone::EvaluatePlain(int i) {
  if (i < 0 || i >= bones.count) return;
  defBone& b = bones.items[i];
  defBone* p = b.parent;
  if (p && !IsEvaluated(p->index)) EvaluateChain(p->index);
  if (p) {
    // A bone without its own position sits at its parent; without its own rotation it turns
    // with its parent.
    if (b.flags & VKBONE_POSITION) {
      VKVEC3 r;
      vk::Rotate(r, b.position, p->poseRotation);
      b.posePosition = r + p->posePosition;
    } else {
      b.posePosition = p->posePosition;
    }
    if (b.flags & VKBONE_ROTATION) {
      vk::Multiply(b.poseRotation, p->poseRotation, b.rotation);
    } else {
      b.poseRotation = p->poseRotation;
    }
    // The parent's rotation and position are inherited even when this bone has neither of its
    // own, so the matrix always carries the model-space values.
    uint8_t keep = b.flags;
    b.flags |= VKBONE_POSITION | VKBONE_ROTATION;
    BuildMatrix(b);
    b.flags = keep;
  } else {
    if (b.flags & VKBONE_ROTATION) b.poseRotation = b.rotation;
    else vk::Identity(b.poseRotation);
    if (b.flags & VKBONE_POSITION) b.posePosition = b.position;
    else b.posePosition = {0, 0, 0};
    BuildMatrix(b);
  }
  MarkEvaluated(i);
}

void vkBone::EvaluateKeepLength(int i) {
  if (i < 0 || i >= bones.count) return;
  defBone& b = bones.items[i];
  defBone* p = b.parent;
  if (!p) {
    EvaluatePlain(i);
    return;
  }
  if (!IsEvaluated(p->index)) EvaluateChain(p->index);
  if (b.flags & VKBONE_POSITION) {
    // The animated position only says where the bone would like to be; the bind-pose vector,
    // turned with the parent, fixes where it is.
    VKVEC3 dir;
    vk::Rotate(dir, b.boneVector, p->poseRotation);
    vk::Normalize(dir);
    b.posePosition = p->posePosition - dir * b.boneLength;
  } else {
    b.posePosition = p->posePosition;
  }
  if (b.flags & VKBONE_ROTATION) vk::Multiply(b.poseRotation, p->poseRotation, b.rotation);
  else b.poseRotation = p->poseRotation;
  uint8_t keep = b.flags;
  b.flags |= VKBONE_POSITION | VKBONE_ROTATION;
  BuildMatrix(b);
  b.flags = keep;
  MarkEvaluated(i);
}

void vkBone::EvaluateChain(int i) {
  // Each round evaluates the top-most unevaluated ancestor of i (its parent is evaluated or it
  // is a root), until i itself is done. LinkParents guarantees every walk ends within the bone
  // count.
  while (!IsEvaluated(i)) {
    int k = i;
    for (int steps = 0; steps < bones.count; ++steps) {
      defBone* p = bones.items[k].parent;
      if (!p || IsEvaluated(p->index)) break;
      k = p->index;
    }
    CallEvaluate(this, k);
    if (!IsEvaluated(k)) MarkEvaluated(k);  // a function that gave up still ends the walk
  }
}

void vkBone::Evaluate() {
  if (bones.count <= 0) return;
  memset(evaluated.items, 0, sizeof(uint32_t) * (size_t)evaluated.count);
  for (int i = 0; i < bones.count; ++i)
    if (!IsEvaluated(i)) EvaluateChain(i);
  for (int i = 0; i < bones.count && i < skinMatrices.count; ++i)
    vk::Multiply(skinMatrices.items[i], bones.items[i].inverseBind, bones.items[i].matrix);
}

void vkBone::BlendPose() {
  float pending = weightPending;
  if (pending > 1.0f - weightTotal) pending = 1.0f - weightTotal;
  if (!(pending > 0.0f)) return;
  if (weightTotal == 0.0f) {
    for (int i = 0; i < bones.count; ++i) {
      defBone& b = bones.items[i];
      b.position = b.posePosition;
      b.rotation = b.poseRotation;
      b.scale = b.poseScale;
    }
  } else {
    float f = pending / (weightTotal + pending);
    for (int i = 0; i < bones.count; ++i) {
      defBone& b = bones.items[i];
      vk::Lerp(b.position, b.position, b.posePosition, f);
      vk::Slerp(b.rotation, b.rotation, b.poseRotation, f);
      vk::Lerp(b.scale, b.scale, b.poseScale, f);
    }
  }
  for (int i = 0; i < bones.count; ++i) vk::Identity(bones.items[i].matrix);
  weightTotal += pending;
  weightPending = 0.0f;
}

void vkBone::Prepare() {
  // Bind-pose vectors come from the plain evaluation of the bind pose.
  evaluateBone = &vkBone::EvaluatePlain;
  Evaluate();
  for (int i = 0; i < bones.count; ++i) {
    defBone& b = bones.items[i];
    b.flags &= (uint8_t)~VKBONE_VECTOR;
    b.boneVector = {0, 0, 0};
    b.boneLength = 0.0f;
    defBone* p = b.parent;
    if (!p) continue;
    VKVEC3 d = p->posePosition - b.posePosition;
    VKVEC3 local;
    vk::Rotate(local, d, vk::Conjugate(p->poseRotation));
    float len = vk::Length(local);
    b.boneLength = len;
    if (len > 0.0f) {
      b.boneVector = local / len;
      b.flags |= VKBONE_VECTOR;
    } else {
      b.boneVector = local;
    }
  }
  flags |= VKBONES_PREPARED;
  evaluateBone = &vkBone::EvaluateKeepLength;
}

int vkBone::FindByID(int id) {
  for (int i = 0; i < bones.count; ++i)
    if (bones.items[i].ID == id) return i;
  return -1;
}

defBone* vkBone::GetByID(int id) {
  int i = FindByID(id);
  return i >= 0 ? &bones.items[i] : nullptr;
}

int vkBone::FindByName(const char* name) {
  defBone* b = GetByName(name);
  return b ? b->index : -1;
}

defBone* vkBone::GetByName(const char* name) {
  if (!name) return nullptr;
  if (flags & VKBONES_NAMEMAP) {
    auto* n = names.Find(name);
    return n ? n->value : nullptr;
  }
  for (int i = 0; i < bones.count; ++i)
    if (strcasecmp(bones.items[i].name.c_str(), name) == 0) return &bones.items[i];
  return nullptr;
}

void vkBone::BuildNameMap() {
  names.Reset(17);
  // The first bone of a name wins, as the scan without the map finds it.
  for (int i = 0; i < bones.count; ++i) {
    defBone& b = bones.items[i];
    if (!b.name.text) continue;
    if (names.Find(b.name.text)) continue;
    auto* n = names.Get(b.name.text);
    if (n) n->value = &b;
  }
  flags |= VKBONES_NAMEMAP;
}

void vkBone::LinkParents() {
  for (int i = 0; i < bones.count; ++i) {
    defBone& b = bones.items[i];
    // A bone is never its own parent, even when a file says so.
    b.parent = nullptr;
    if (b.parentID == b.ID) continue;
    b.parent = GetByID(b.parentID);
  }
  // A chain that returns to where it started is cut at that bone, so every walk up the
  // hierarchy ends at a root within the bone count.
  for (int i = 0; i < bones.count; ++i) {
    defBone* self = &bones.items[i];
    defBone* p = self->parent;
    for (int steps = 0; p && steps < bones.count; ++steps) {
      if (p == self) {
        self->parent = nullptr;
        break;
      }
      p = p->parent;
    }
  }
}

const VKMATRIX& vkBone::GetMatrix(int i) {
  if (i < 0 || i >= bones.count) return kIdentity;
  return bones.items[i].matrix;
}

void vkBone::BlendBoneVectors(vkBone* other, float factor) {
  if (!other) return;
  if (!(flags & VKBONES_PREPARED)) Prepare();
  if (!(other->flags & VKBONES_PREPARED)) other->Prepare();
  int n = bones.count < other->bones.count ? bones.count : other->bones.count;
  for (int i = 0; i < n; ++i) {
    defBone& a = bones.items[i];
    const defBone& b = other->bones.items[i];
    vk::Lerp(a.boneVector, a.boneVector, b.boneVector, factor);
    a.boneLength += (b.boneLength - a.boneLength) * factor;
  }
}

void vkBone::Finalize() {
  LinkParents();
  BuildNameMap();
  for (int i = 0; i < bones.count; ++i) {
    defBone& b = bones.items[i];
    if (vkIsScaled(b.scale)) b.flags |= VKBONE_SCALED;
    else b.flags &= (uint8_t)~VKBONE_SCALED;
  }
}
