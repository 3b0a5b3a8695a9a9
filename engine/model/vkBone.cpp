#include "model/vkBone.h"

#include <cmath>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <strings.h>

#include "core/vkLog.h"

namespace {

const VKMATRIX kIdentity = vk::Identity();

// The bone's matrix function, whichever evaluation the table uses.
inline void CallEvaluate(vkBone* table, int i) { (table->*(table->evaluateBone))(i); }

inline bool Near(float a, float b) { return fabsf(a - b) <= 0.0001f; }

// A key and the bone it belongs to, for sorting the table by IDs or by name hashes.
struct IdEntry {
  int id;
  int index;
};

// By ID, then by position in the table.
int CompareIds(const void* a, const void* b) {
  const IdEntry& x = *(const IdEntry*)a;
  const IdEntry& y = *(const IdEntry*)b;
  if (x.id != y.id) return x.id < y.id ? -1 : 1;
  return x.index < y.index ? -1 : (x.index > y.index ? 1 : 0);
}

// The same with the key read as an unsigned hash.
int CompareHashes(const void* a, const void* b) {
  const IdEntry& x = *(const IdEntry*)a;
  const IdEntry& y = *(const IdEntry*)b;
  if (x.id != y.id) return (uint32_t)x.id < (uint32_t)y.id ? -1 : 1;
  return x.index < y.index ? -1 : (x.index > y.index ? 1 : 0);
}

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

void vkBone::Truncate(int count) {
  if (count >= bones.count) return;
  if (count <= 0) {
    Resize(0);
    return;
  }
  // Shrinking keeps the storage, so none of this can fail.
  bones.SetCount(count);
  skinMatrices.SetCount(count);
  evaluated.SetCount((count + 31) >> 5);
  for (int i = 0; i < count; ++i) bones.items[i].parent = nullptr;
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
  // One walk up collects the unevaluated ancestors of i (nearest first); they are then evaluated
  // top-most first, so each bone's parent is done before it and no bone is walked over twice.
  // LinkParents guarantees every walk ends within the bone count.
  if (i < 0 || i >= bones.count || IsEvaluated(i)) return;
  if (chain.capacity < bones.count && !chain.Reserve(bones.count)) {
    // Without room for the walk, one ancestor at a time (slower, same result).
    while (!IsEvaluated(i)) {
      int k = i;
      for (int steps = 0; steps < bones.count; ++steps) {
        defBone* p = bones.items[k].parent;
        if (!p || IsEvaluated(p->index)) break;
        k = p->index;
      }
      CallEvaluate(this, k);
      if (!IsEvaluated(k)) MarkEvaluated(k);
    }
    return;
  }
  int depth = 0;
  int k = i;
  while (depth < bones.count) {
    chain.items[depth++] = k;
    defBone* p = bones.items[k].parent;
    if (!p || IsEvaluated(p->index)) break;
    k = p->index;
  }
  while (depth > 0) {
    int b = chain.items[--depth];
    if (IsEvaluated(b)) continue;
    CallEvaluate(this, b);
    if (!IsEvaluated(b)) MarkEvaluated(b);  // a function that gave up still ends the walk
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
  flags |= VKBONES_NAMEMAP;
  const int n = bones.count;
  if (n <= 0) return;
  // The map keeps each bucket sorted by hash: names handed to it in hash order are appended at
  // the end of their bucket instead of shifting it, so a table of any size maps in n log n.
  vk::List<IdEntry> order;  // (hash of the lower-cased name, bone index)
  if (!order.Reserve(n)) {
    vkLog(VKLOG_ERROR, "vkBone.BuildNameMap(): no room for %d bones, names are looked up one by one", n);
    flags &= ~VKBONES_NAMEMAP;
    return;
  }
  VKSTR lower;
  for (int i = 0; i < n; ++i) {
    const defBone& b = bones.items[i];
    if (!b.name.text) continue;
    lower.Set(b.name.text);
    for (int c = 0; c < lower.length; ++c) lower.text[c] = (char)tolower((unsigned char)lower.text[c]);
    order.Add(IdEntry{(int)vk::HashText(lower.c_str()), i});
  }
  qsort(order.items, (size_t)order.count, sizeof(IdEntry), CompareHashes);
  // Among bones of one name the first in the table wins, as the scan without the map finds it:
  // equal names have equal hashes and come in table order.
  for (int k = 0; k < order.count; ++k) {
    defBone& b = bones.items[order.items[k].index];
    auto* node = names.Get(b.name.text);
    if (node && !node->value) node->value = &b;
  }
}

void vkBone::LinkParents() {
  const int n = bones.count;
  for (int i = 0; i < n; ++i) bones.items[i].parent = nullptr;
  if (n <= 0) return;
  // Parents are looked up in the IDs sorted with their indices, so that a table of any size
  // links in n log n; among bones sharing an ID the first in the table wins, as FindByID finds it.
  vk::List<IdEntry> ids;
  vk::List<uint8_t> state;  // 0 not seen, 1 on the walk being made, 2 known to end at a root
  vk::List<int> walk;
  if (!ids.SetCount(n) || !state.SetCount(n) || !walk.Reserve(n)) {
    vkLog(VKLOG_ERROR, "vkBone.LinkParents(): no room for %d bones, every bone left a root", n);
    return;
  }
  for (int i = 0; i < n; ++i) ids.items[i] = IdEntry{bones.items[i].ID, i};
  qsort(ids.items, (size_t)n, sizeof(IdEntry), CompareIds);
  for (int i = 0; i < n; ++i) {
    defBone& b = bones.items[i];
    // A bone is never its own parent, even when a file says so.
    if (b.parentID == b.ID) continue;
    int lo = 0, hi = n;
    while (lo < hi) {
      int mid = lo + (hi - lo) / 2;
      if (ids.items[mid].id < b.parentID) lo = mid + 1;
      else hi = mid;
    }
    if (lo < n && ids.items[lo].id == b.parentID) b.parent = &bones.items[ids.items[lo].index];
  }
  // A chain that returns to where it started is cut at its first bone in table order, so every
  // walk up the hierarchy ends at a root. Each bone is walked over once: a walk stops at a bone
  // an earlier walk has already settled.
  memset(state.items, 0, (size_t)n);
  for (int i = 0; i < n; ++i) {
    if (state.items[i]) continue;
    int length = 0;  // room for every bone was reserved
    int k = i;
    while (k >= 0 && state.items[k] == 0) {
      state.items[k] = 1;
      walk.items[length++] = k;
      defBone* p = bones.items[k].parent;
      k = p ? p->index : -1;
    }
    if (k >= 0 && state.items[k] == 1) {
      // The walk met itself: the bones from k to the end of the walk form a loop.
      int first = k;
      for (int w = length - 1; w >= 0 && walk.items[w] != k; --w)
        if (walk.items[w] < first) first = walk.items[w];
      bones.items[first].parent = nullptr;
    }
    for (int w = 0; w < length; ++w) state.items[walk.items[w]] = 2;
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
