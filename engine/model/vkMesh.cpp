/*
 * Manages the owned list of mesh levels and computes normals, tangent frames, bounds and finer
 * meshes directly on their raw vertex bytes. Most processing follows one path: Lock a level, read
 * its vertices through its stride and offsets, accumulate into temporary arrays, write back,
 * Unlock. Changing the layout replaces the level objects, so a level pointer taken before
 * ConvertFormat must not be used after it. One level's conversion can fail while others succeed,
 * which is why the loops test each level's own layout rather than relying on the current one's.
 */
#include "model/vkMesh.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/vkLog.h"
#include "model/vkPointBox.h"
#include "render/vkRDevBase.h"

namespace {

// Copied bytewise because a vertex address is a plain byte pointer; casting it to a vector would
// assume alignment and type that raw buffers don't promise.
VKVEC3 ReadVec(const uint8_t* p) {
  VKVEC3 v;
  memcpy(&v, p, sizeof v);
  return v;
}

void WriteVec(uint8_t* p, const VKVEC3& v) { memcpy(p, &v, sizeof v); }

// A zero vector comes back unchanged instead of being divided by zero, so a vertex that no usable
// triangle touches ends up with (0, 0, 0) and not with NaNs.
VKVEC3 Unit(const VKVEC3& v) {
  float len = vk::Length(v);
  return len > 0 ? v / len : v;
}

// Reports a loop's progress only when the percentage moves, so a callback that repaints is not
// run once per vertex.
struct Reporter {
  const vkProgress* progress;
  const char* text;
  int last = -1;
  // The 64-bit product keeps done * 100 from overflowing on big meshes. As last starts at -1, the
  // first call reports even at 0 percent.
  void At(int64_t done, int64_t total) {
    if (!progress || !progress->func || total <= 0) return;
    int percent = (int)(done * 100 / total);
    if (percent == last) return;
    last = percent;
    vkReportProgress(progress, text, percent);
  }
};

// A new level from the current device (a memory level without one).
vkMeshBase* NewLevel(bool device) {
  vkRDevBase* dev = vkRDevice.device;
  return dev ? dev->CreateMesh(device) : new vkMeshBase;
}

// Float bits as an ordering key in which the two zeros are one value.
uint32_t KeyBits(float f) {
  // Negative zero also compares equal to 0.0f, so this store turns its bits 0x80000000 into 0;
  // otherwise two equal positions would get different keys.
  if (f == 0.0f) f = 0.0f;
  uint32_t u;
  memcpy(&u, &f, sizeof u);
  return u;
}

// Sort record of one vertex: the bits of its position, its place in the buffer, and whether any
// component is a NaN.
struct PositionKey {
  uint32_t k[3];
  int index;
  bool nan;
};

// Orders by raw bits, not by numeric value, which is enough to bring equal positions together. NaN
// positions go last. The index as final tie-break makes the order complete, so each run of equals
// begins with its lowest vertex although qsort itself is not stable.
int ComparePositionKeys(const void* a, const void* b) {
  const PositionKey* x = (const PositionKey*)a;
  const PositionKey* y = (const PositionKey*)b;
  if (x->nan != y->nan) return x->nan ? 1 : -1;
  for (int i = 0; i < 3; ++i)
    if (x->k[i] != y->k[i]) return x->k[i] < y->k[i] ? -1 : 1;
  return x->index < y->index ? -1 : (x->index > y->index ? 1 : 0);
}

// For every vertex the first vertex of its group of exactly equal positions (all three floats
// compare equal). A position holding a NaN equals nothing, so it stays alone. Sorting finds the
// same groups as comparing every pair would, in n log n.
bool WeldGroups(const uint8_t* vertices, int count, int stride, vk::List<int>& group, Reporter& report) {
  vk::List<PositionKey> keys;
  if (!keys.SetCount(count) || !group.SetCount(count)) return false;
  for (int i = 0; i < count; ++i) {
    VKVEC3 p = ReadVec(vertices + (size_t)i * stride);
    PositionKey& k = keys.items[i];
    k.k[0] = KeyBits(p.x);
    k.k[1] = KeyBits(p.y);
    k.k[2] = KeyBits(p.z);
    k.index = i;
    k.nan = std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z);
    // Filling the keys is the first half of the progress and grouping the second: with 100
    // vertices, i = 50 reports 25 percent here and j = 50 reports 75 percent below.
    report.At(i, (int64_t)count * 2);
  }
  qsort(keys.items, (size_t)count, sizeof(PositionKey), ComparePositionKeys);
  for (int i = 0; i < count;) {
    int j = i + 1;
    if (!keys.items[i].nan)
      while (j < count && !keys.items[j].nan && !memcmp(keys.items[j].k, keys.items[i].k, sizeof keys.items[i].k)) ++j;
    // The run i .. j-1 holds one position, and its first key carries the lowest index. If vertices
    // 2, 5 and 9 coincide, group[2], group[5] and group[9] all become 2.
    for (int m = i; m < j; ++m) group.items[keys.items[m].index] = keys.items[i].index;
    report.At(count + j, (int64_t)count * 2);
    i = j;
  }
  return true;
}

// Index of triangle corner k of level m, or -1 when it names no vertex.
int Corner(vkMeshBase* m, int k) {
  int v = m->GetIndex(k);
  return (v >= 0 && v < m->vertexCount) ? v : -1;
}

}  // namespace

// ---- levels --------------------------------------------------------------------------------------

vkMesh::~vkMesh() { vkMesh::Release(); }

// Only the level state goes: name, texture, material, bounds and the other flags stay. current
// points at one of the deleted levels, so it has to be cleared along with them.
void vkMesh::Release() {
  levels.DeleteAll();
  current = nullptr;
  lodCount = 0;
  flags &= (uint8_t)~VKMESH_MULTILEVEL;
}

// With three levels, index 7 selects level 2 and -1 selects level 0. Without levels current is
// left alone.
void vkMesh::SetLOD(int index) {
  if (levels.count == 0) return;
  if (index < 0) index = 0;
  if (index >= levels.count) index = levels.count - 1;
  current = levels.items[index];
}

// Ownership passes at the call, whatever the outcome: when the list cannot take the level, it is
// deleted here, so the caller must neither free nor keep using it.
void vkMesh::AddLevel(vkMeshBase* level) {
  if (!level) return;
  if (levels.Add(level) < 0) {
    delete level;
    return;
  }
  current = level;
  if (levels.count > 1) flags |= VKMESH_MULTILEVEL;
  lodCount = levels.count;
}

// The old levels are released before the new one is tried, so a false result leaves the mesh empty
// rather than as it was. The level joins the list only after its buffers exist.
bool vkMesh::Create(uint32_t format, int vertexCount, int indexCount, bool device) {
  Release();
  vkMeshBase* level = NewLevel(device);
  if (!level) return false;
  if (!level->Create(format, vertexCount, indexCount)) {
    delete level;
    return false;
  }
  AddLevel(level);
  return true;
}

// The current level is remembered by position, because its object may be deleted and replaced
// below and the old pointer would dangle.
void vkMesh::ConvertFormat(uint32_t format) {
  int at = 0;
  for (int i = 0; i < levels.count; ++i)
    if (levels.items[i] == current) at = i;
  for (int i = 0; i < levels.count; ++i) {
    vkMeshBase* converted = levels.items[i]->ConvertFormat(format);
    if (!converted) continue;  // the level keeps its old layout
    delete levels.items[i];
    levels.items[i] = converted;
  }
  current = levels.count ? levels.items[at] : nullptr;
}

// Without a current level the outputs are set to null, so callers can test the pointers instead of
// checking for a level first.
void vkMesh::Lock(void** vertices, void** indices) {
  if (current) {
    current->Lock(vertices, indices);
    return;
  }
  if (vertices) *vertices = nullptr;
  if (indices) *indices = nullptr;
}

void vkMesh::Unlock() {
  if (current) current->Unlock();
}

int vkMesh::GetIndex(int i) { return current ? current->GetIndex(i) : 0; }

void vkMesh::SetIndex(int i, int value) {
  if (current) current->SetIndex(i, value);
}

void* vkMesh::GetVertex(int i, VKVEC3** position, VKVEC3** normal, uint32_t** diffuse, float** uv) {
  if (current) return current->GetVertex(i, position, normal, diffuse, uv);
  if (position) *position = nullptr;
  if (normal) *normal = nullptr;
  if (diffuse) *diffuse = nullptr;
  if (uv) *uv = nullptr;
  return nullptr;
}

void vkMesh::Draw() {
  vkRDevBase* dev = vkRDevice.device;
  if (!dev) return;
  if (material) {
    dev->UpdateEffectMatrices(material);
    dev->DrawMeshMaterial(this, material);
    return;
  }
  dev->SetTexture((int)texture, 0);
  if (current) current->Draw();
}

void vkMesh::SetPrimitiveType(int type) {
  for (int i = 0; i < levels.count; ++i) levels.items[i]->SetPrimitiveType(type);
}

// ---- preprocessing -----------------------------------------------------------------------------------

void vkMesh::ComputeBound() {
  vkbox::PointBox box;
  // Taken from a box without points first, so bounds of earlier geometry do not survive when there
  // is no level or no position to read.
  boundMin = box.Min();
  boundMax = box.Max();
  if (!current) return;
  void *v = nullptr, *ix = nullptr;
  current->Lock(&v, &ix);
  if (v && (current->format & VKFVF_POSITION)) {
    const uint8_t* p = (const uint8_t*)v;
    const size_t stride = (size_t)current->stride;
    // The position is the first element of a vertex layout, so the vertex address is also the
    // address of its position.
    for (int i = 0; i < current->vertexCount; ++i, p += stride) box.Add(p);
    boundMin = box.Min();
    boundMax = box.Max();
  }
  current->Unlock();
}

void vkMesh::Optimize(const vkProgress* /*progress*/) {
  vkLog(VKLOG_ERROR, "vkMesh[%s].Optimize(): mesh optimisation is not available", name.c_str());
}

void vkMesh::ComputeLOD(int levelCount, const vkProgress* /*progress*/) {
  vkLog(VKLOG_ERROR, "vkMesh[%s].ComputeLOD(%d): progressive meshes are not available", name.c_str(), levelCount);
}

// Per level: group coincident vertices if asked, add every triangle's unit normal to its corners,
// then normalise the sums into the vertices. Since face normals have unit length before adding, a
// large triangle counts no more than a small one.
void vkMesh::ComputeNormal(bool weld, const vkProgress* progress) {
  vkLog(VKLOG_COMPUTE, "vkMesh[%s].ComputeNormal()", name.c_str());
  // Converts all levels, not just the current one. It has to come before the loop, which picks up
  // the level pointers the conversion may have replaced.
  if (current && !(current->format & VKFVF_NORMAL)) ConvertFormat(current->format | VKFVF_NORMAL);
  const char* meshName = name.c_str();
  for (int li = 0; li < levels.count; ++li) {
    vkMeshBase* level = levels.items[li];
    if (level->vertexCount <= 0) continue;
    vkReportProgress(progress, "Mesh List...", li * 100 / levels.count);
    // A level that kept its old layout (its conversion failed) has no normal to write.
    if (!(level->format & VKFVF_POSITION) || level->normalOffset < 0 || level->stride < 12) continue;
    vk::List<VKVEC3> sum;
    if (!sum.SetCount(level->vertexCount)) continue;
    memset(sum.items, 0, sizeof(VKVEC3) * (size_t)sum.count);
    void *vp = nullptr, *ip = nullptr;
    level->Lock(&vp, &ip);
    // A level without indices returns a null index pointer and is skipped, which keeps its
    // existing normals from being overwritten with zero sums. Unlock is still needed, as Lock
    // marks the level either way.
    if (!vp || !ip) {
      level->Unlock();
      continue;
    }
    uint8_t* verts = (uint8_t*)vp;
    const int stride = level->stride;
    vk::List<int> group;
    if (weld) {
      VKSTR repeatText(vkFormat("%s.CheckRepeat", meshName));  // vkFormat's buffer is shared
      Reporter report{progress, repeatText.c_str()};
      // When there is no memory for the groups, normals are still computed, but per vertex, for
      // this level and those after it.
      if (!WeldGroups(verts, level->vertexCount, stride, group, report)) weld = false;
    }
    VKSTR normalText(vkFormat("%s.ComputeNormal", meshName));
    Reporter report{progress, normalText.c_str()};
    const int triangles = level->indexCount / 3;
    for (int t = 0; t < triangles; ++t) {
      int a = Corner(level, t * 3), b = Corner(level, t * 3 + 1), c = Corner(level, t * 3 + 2);
      if (a < 0 || b < 0 || c < 0) continue;
      VKVEC3 pa = ReadVec(verts + (size_t)a * stride);
      VKVEC3 pb = ReadVec(verts + (size_t)b * stride);
      VKVEC3 pc = ReadVec(verts + (size_t)c * stride);
      // Crossing two consecutive edges gives the same vector as two edges from one corner. For
      // (0,0,0), (1,0,0), (0,1,0) it is (1,0,0) × (-1,1,0) = (0,0,1). A triangle without area
      // yields zero and adds nothing.
      VKVEC3 n = Unit(vk::Cross(pb - pa, pc - pb));
      // Welded: the sum is kept per group of coincident vertices, which is what adding the face
      // to every vertex of each corner's repeat list amounts to.
      if (weld) {
        sum.items[group.items[a]] += n;
        sum.items[group.items[b]] += n;
        sum.items[group.items[c]] += n;
      } else {
        sum.items[a] += n;
        sum.items[b] += n;
        sum.items[c] += n;
      }
      report.At(t * 3 + 2, level->indexCount);
    }
    for (int i = 0; i < level->vertexCount; ++i) {
      // Every vertex of a group reads the same sum, which hides the seam between split vertices.
      // Three coincident vertices with one face each, facing x, y and z, sum to (1,1,1) and all
      // receive about (0.577, 0.577, 0.577).
      VKVEC3 n = Unit(sum.items[weld ? group.items[i] : i]);
      WriteVec(verts + (size_t)i * stride + level->normalOffset, n);
    }
    level->Unlock();
  }
}

namespace {

// The texture set that takes the tangent (the binormal goes into the next one), or -1.
int TangentSetOf(const vkMeshBase* m) {
  int set = -1;
  if (m->texCount > 1 && m->texSize[1] == 12)
    set = 1;
  else if ((m->attributes & VKATTR_LIGHTMAP) && m->texCount > 2 && m->texSize[2] == 12)
    set = 2;
  // The binormal is written as three floats, so the following set must exist and hold at least 12
  // bytes. Set sizes 8, 12, 12 give 1; with a light map, 8, 8, 12, 12 give 2; 8, 12 alone gives
  // -1.
  if (set < 0 || set + 1 >= m->texCount || m->texSize[set + 1] < 12) return -1;
  return set;
}

}  // namespace

void vkMesh::ComputeTangent() {
  vkLog(VKLOG_COMPUTE, "vkMesh[%s].ComputeTangent()", name.c_str());
  if (!current || !(current->attributes & VKATTR_TEXCOORD)) return;
  // By SetFormat's rules, a layout that has texture coordinates but no tangent attribute has
  // either one set of 8 bytes or two, the second being the light map. Layouts of three or four
  // sets already count as having tangents and are not extended.
  if (!(current->attributes & (VKATTR_TANGENT | VKATTR_BINORMAL))) {
    uint32_t word = current->format;
    if ((current->attributes & VKATTR_LIGHTMAP) && current->texCount == 2) {
      ConvertFormat((word & ~0xB00u) | 0x500400u);
    } else if (current->texCount == 1) {
      ConvertFormat((word & ~0xC00u) | 0x140300u);
    } else if (TangentSetOf(current) < 0) {
      return;
    }
  }
  // Tested afresh because the conversion replaces current, or leaves it in its old layout when it
  // fails; in that case there is nowhere to write and the mesh must not be flagged.
  if (!current || TangentSetOf(current) < 0) return;
  flags |= VKMESH_TANGENT;
  for (int li = 0; li < levels.count; ++li) {
    vkMeshBase* level = levels.items[li];
    int set = TangentSetOf(level);
    if (set < 0 || !(level->format & VKFVF_POSITION) || level->texSize[0] < 8) continue;
    // Set ahead of the vertex count test, so an empty level with a suitable layout carries the
    // mark too.
    level->state |= VKMESHBASE_TANGENTS;
    if (level->vertexCount <= 0) continue;
    vk::List<VKVEC3> tangent, binormal;
    if (!tangent.SetCount(level->vertexCount) || !binormal.SetCount(level->vertexCount)) continue;
    memset(tangent.items, 0, sizeof(VKVEC3) * (size_t)tangent.count);
    memset(binormal.items, 0, sizeof(VKVEC3) * (size_t)binormal.count);
    void *vp = nullptr, *ip = nullptr;
    level->Lock(&vp, &ip);
    if (!vp || !ip) {
      level->Unlock();
      continue;
    }
    uint8_t* verts = (uint8_t*)vp;
    const int stride = level->stride;
    const int uvOffset = level->texOffset[0];
    const int triangles = level->indexCount / 3;
    for (int t = 0; t < triangles; ++t) {
      int corner[3] = {Corner(level, t * 3), Corner(level, t * 3 + 1), Corner(level, t * 3 + 2)};
      if (corner[0] < 0 || corner[1] < 0 || corner[2] < 0) continue;
      VKVEC3 p[3];
      float s[3], tc[3];
      for (int k = 0; k < 3; ++k) {
        const uint8_t* v = verts + (size_t)corner[k] * stride;
        p[k] = ReadVec(v);
        float uv[2];
        memcpy(uv, v + uvOffset, sizeof uv);
        s[k] = uv[0];
        tc[k] = uv[1];
      }
      // Each edge is a mix of tangent and binormal: e1 = ds1 * T + dt1 * B and e2 = ds2 * T + dt2
      // * B. The lines below solve this pair by determinants. With edges (2,0,0) and (0,2,0) and
      // texture steps (1,0) and (0,1), det is 1, T is (2,0,0) and B is (0,2,0).
      float ds1 = s[1] - s[0], dt1 = tc[1] - tc[0], ds2 = s[2] - s[0], dt2 = tc[2] - tc[0];
      float det = ds1 * dt2 - dt1 * ds2;
      // det is twice the signed area of the triangle in texture space. Near zero the mapping has
      // no usable direction and the division would explode, so the triangle is left out; a right
      // triangle with legs of 0.0003 has det 9e-8 and is skipped.
      if (fabsf(det) <= 1e-7f) continue;
      VKVEC3 e1 = p[1] - p[0], e2 = p[2] - p[0];
      VKVEC3 tan = (e1 * dt2 - e2 * dt1) / det;
      VKVEC3 bin = (e2 * ds1 - e1 * ds2) / det;
      // Unlike the face normals, these vectors are added at full length, so triangles where the
      // texture is stretched further weigh more. Split vertices are not welded here, so each side
      // of a texture seam keeps its own frame.
      for (int k = 0; k < 3; ++k) {
        tangent.items[corner[k]] += tan;
        binormal.items[corner[k]] += bin;
      }
    }
    for (int i = 0; i < level->vertexCount; ++i) {
      uint8_t* v = verts + (size_t)i * stride;
      // Tangent and binormal are normalised separately and not made perpendicular to each other or
      // to the normal.
      WriteVec(v + level->texOffset[set], Unit(tangent.items[i]));
      WriteVec(v + level->texOffset[set + 1], Unit(binormal.items[i]));
    }
    level->Unlock();
  }
}

// Negates stored normals only; the winding of the triangles stays as it is, and FlipFace is the
// counterpart that changes it.
void vkMesh::FlipNormal() {
  for (int li = 0; li < levels.count; ++li) {
    vkMeshBase* level = levels.items[li];
    if (level->normalOffset < 0) continue;
    void *vp = nullptr, *ip = nullptr;
    level->Lock(&vp, &ip);
    if (vp) {
      uint8_t* verts = (uint8_t*)vp;
      for (int i = 0; i < level->vertexCount; ++i) {
        uint8_t* at = verts + (size_t)i * level->stride + level->normalOffset;
        WriteVec(at, -ReadVec(at));
      }
    }
    level->Unlock();
  }
}

// Exchanging the second and third corner reverses the winding: 4, 5, 6 becomes 4, 6, 5. Stored
// normals are untouched. Going through GetIndex and SetIndex makes this work for both index
// widths.
void vkMesh::FlipFace() {
  for (int li = 0; li < levels.count; ++li) {
    vkMeshBase* level = levels.items[li];
    void *vp = nullptr, *ip = nullptr;
    level->Lock(&vp, &ip);
    if (ip) {
      // The t + 2 bound leaves an incomplete triangle at the end of the buffer alone.
      for (int t = 0; t + 2 < level->indexCount; t += 3) {
        int b = level->GetIndex(t + 1);
        level->SetIndex(t + 1, level->GetIndex(t + 2));
        level->SetIndex(t + 2, b);
      }
    }
    level->Unlock();
  }
}

// ---- subdivision -----------------------------------------------------------------------------------

namespace {

// The curved patch of one triangle: a cubic Bézier triangle through the corners whose edge
// control points are the corners' tangent-plane projections, with normals varying
// quadratically. On a flat triangle (all normals equal to the face normal) it is the plane.
struct Patch {
  // The digits are the powers of u, v and w that a control point is weighted with: b210 belongs to
  // u²v, on the first-to-second edge nearer the first corner. They add up to 3 for positions and
  // to 2 for normals.
  VKVEC3 b300, b030, b003, b210, b120, b021, b012, b102, b201, b111;
  VKVEC3 n200, n020, n002, n110, n011, n101;

  // Takes the point a third of the way from pi to pj and drops it onto the tangent plane at pi; w
  // is the height of pj above that plane. For pi (0,0,0), pj (3,0,3) and normal (0,0,1), w is 3
  // and the result is (1,0,0) instead of (1,0,1). The argument order therefore decides which end
  // the point belongs to.
  static VKVEC3 EdgePoint(const VKVEC3& pi, const VKVEC3& pj, const VKVEC3& ni) {
    float w = vk::Dot(pj - pi, ni);
    return (pi * 2.0f + pj - ni * w) / 3.0f;
  }
  // Mirrors the summed normals in the plane perpendicular to the edge. If both normals are
  // (0.6,0,0.8) on an edge along x, the sum (1.2,0,1.6) becomes (-1.2,0,1.6), so the middle normal
  // is (-0.6,0,0.8): it leans back where the edge curves in an S. A plain average would miss that.
  static VKVEC3 EdgeNormal(const VKVEC3& pi, const VKVEC3& pj, const VKVEC3& ni, const VKVEC3& nj) {
    VKVEC3 d = pj - pi;
    float len2 = vk::Dot(d, d);
    VKVEC3 s = ni + nj;
    // Coincident corners have no edge direction, and the division below would be by zero.
    if (len2 <= 0) return Unit(s);
    float v = 2.0f * vk::Dot(d, s) / len2;
    return Unit(s - d * v);
  }

  Patch(const VKVEC3* p, const VKVEC3* n) {
    b300 = p[0];
    b030 = p[1];
    b003 = p[2];
    b210 = EdgePoint(p[0], p[1], n[0]);
    b120 = EdgePoint(p[1], p[0], n[1]);
    b021 = EdgePoint(p[1], p[2], n[1]);
    b012 = EdgePoint(p[2], p[1], n[2]);
    b102 = EdgePoint(p[2], p[0], n[2]);
    b201 = EdgePoint(p[0], p[2], n[0]);
    VKVEC3 e = (b210 + b120 + b021 + b012 + b102 + b201) / 6.0f;
    VKVEC3 c = (p[0] + p[1] + p[2]) / 3.0f;
    // Lifts the centre beyond the mean of the edge points by half that mean's distance from the
    // flat centroid. On a flat triangle both means coincide and the centre stays in the plane.
    b111 = e + (e - c) * 0.5f;
    n200 = n[0];
    n020 = n[1];
    n002 = n[2];
    n110 = EdgeNormal(p[0], p[1], n[0], n[1]);
    n011 = EdgeNormal(p[1], p[2], n[1], n[2]);
    n101 = EdgeNormal(p[2], p[0], n[2], n[0]);
  }

  // u, v, w: weights of the first, second and third corner (sum 1).
  VKVEC3 Position(float u, float v, float w) const {
    // On an edge one weight is zero and only the four control points of that edge remain, which
    // depend on its two corners and their normals. Neighbouring triangles with equal positions and
    // normals there thus meet without a gap.
    return b300 * (u * u * u) + b030 * (v * v * v) + b003 * (w * w * w) + b210 * (3 * u * u * v) +
           b120 * (3 * u * v * v) + b201 * (3 * u * u * w) + b021 * (3 * v * v * w) + b102 * (3 * u * w * w) +
           b012 * (3 * v * w * w) + b111 * (6 * u * v * w);
  }
  VKVEC3 Normal(float u, float v, float w) const {
    // These factors don't sum to 1 (halfway along an edge three terms weigh 0.25 each), so the
    // result needs normalising even where all normals agree.
    return Unit(n200 * (u * u) + n020 * (v * v) + n002 * (w * w) + n110 * (u * v) + n011 * (v * w) +
                n101 * (u * w));
  }
};

// Everything of a vertex but position and normal, mixed from the three corners: float sets
// (texture coordinates, point size, blend weights) by their weights, colours per byte; blend
// indices come from the corner that weighs most.
void MixAttributes(const vkMeshBase* m, uint8_t* out, const uint8_t* const* corner, const float* w) {
  auto mixFloats = [&](int offset, int floats) {
    for (int f = 0; f < floats; ++f) {
      float sum = 0;
      for (int k = 0; k < 3; ++k) {
        float x;
        memcpy(&x, corner[k] + offset + f * 4, 4);
        sum += x * w[k];
      }
      memcpy(out + offset + f * 4, &sum, 4);
    }
  };
  auto mixColor = [&](int offset) {
    for (int b = 0; b < 4; ++b) {
      float sum = 0;
      for (int k = 0; k < 3; ++k) sum += corner[k][offset + b] * w[k];
      // Rounds to the nearest value, since truncation would turn a sum of 254.99 into 254; the
      // clamp absorbs drift in the weights.
      int x = (int)lrintf(sum);
      out[offset + b] = (uint8_t)(x < 0 ? 0 : (x > 255 ? 255 : x));
    }
  };
  if (m->format & VKFVF_BLEND) {
    int off = (m->format & VKFVF_POSITION) ? 12 : 0;
    mixFloats(off, 4);
    // On a tie the earlier corner wins. Indices are copied whole because they name bones:
    // averaging 2 and 8 would select the unrelated 5.
    int heaviest = w[0] >= w[1] ? (w[0] >= w[2] ? 0 : 2) : (w[1] >= w[2] ? 1 : 2);
    memcpy(out + off + 16, corner[heaviest] + off + 16, 16);
  }
  if (m->pointSizeOffset >= 0) mixFloats(m->pointSizeOffset, 1);
  if (m->diffuseOffset >= 0) mixColor(m->diffuseOffset);
  if (m->specularOffset >= 0) mixColor(m->specularOffset);
  for (int i = 0; i < m->texCount; ++i) mixFloats(m->texOffset[i], m->texSize[i] / 4);
}

}  // namespace

vkMesh* vkMesh::Subdivide(int segments, int option) {
  vkMesh* out = new vkMesh;
  out->name = name;
  out->textureName = textureName;
  out->bone = bone;
  out->texture = texture;
  out->material = material;
  out->kind = VKMESH_STATIC;
  if (segments < 0) segments = 0;
  const uint32_t format = current ? current->format : 0;
  const int parts = segments + 1;  // per edge
  // A triangle cut into n parts per edge has (n + 1)(n + 2) / 2 vertices and n² triangles. For
  // segments = 1, n is 2: 6 vertices and 12 indices. 64-bit arithmetic lets the totals be checked
  // before they are narrowed to int.
  const int64_t perVertex = (int64_t)(segments + 2) * (segments + 3) / 2;
  const int64_t perIndex = 3 * (int64_t)parts * parts;
  const int triangles = current ? current->indexCount / 3 : 0;
  int64_t vTotal = perVertex * triangles, iTotal = perIndex * triangles;
  bool usable = current && (format & VKFVF_NORMAL) && (format & VKFVF_POSITION) &&
                current->primitiveType == VKPT_TRIANGLELIST;
  int64_t indexLimit = (format & VKFVF_INDEX32) ? 0x7FFFFFFF : 0x10000;
  // Sixteen-bit indices address 65536 vertices: at 6 vertices per triangle, 10922 triangles
  // (65532) fit and 10923 (65538) do not. The index bound keeps the byte size within an int at 4
  // bytes each.
  if (usable && (vTotal > indexLimit || iTotal > 0x7FFFFFFF / 4)) {
    vkLog(VKLOG_ERROR, "vkMesh[%s].Subdivide(%d): too many vertices for the index format", name.c_str(), segments);
    usable = false;
  }
  if (!usable) vTotal = iTotal = 0;
  if (!out->Create(format, (int)vTotal, (int)iTotal, true) || !usable || vTotal == 0) {
    // Without normals (or anything to split) the new mesh keeps one empty level.
    if (!out->current) out->AddLevel(new vkMeshBase);
    return out;
  }
  vkMeshBase* dst = out->current;
  void *sv = nullptr, *si = nullptr, *dv = nullptr, *di = nullptr;
  current->Lock(&sv, &si);
  dst->Lock(&dv, &di);
  if (sv && si && dv && di) {
    const uint8_t* src = (const uint8_t*)sv;
    uint8_t* verts = (uint8_t*)dv;
    // One stride and one normal offset serve both buffers, because the new level was created with
    // the source's format.
    const int stride = current->stride;
    const int nOff = current->normalOffset;
    int vBase = 0, iAt = 0;
    for (int t = 0; t < triangles; ++t) {
      int idx[3] = {Corner(current, t * 3), Corner(current, t * 3 + 1), Corner(current, t * 3 + 2)};
      // A triangle with a bad index collapses onto vertex 0 instead of being skipped, so the
      // output still fills exactly the counts allocated above.
      if (idx[0] < 0 || idx[1] < 0 || idx[2] < 0) idx[0] = idx[1] = idx[2] = 0;
      const uint8_t* corner[3];
      VKVEC3 p[3], n[3];
      for (int k = 0; k < 3; ++k) {
        corner[k] = src + (size_t)idx[k] * stride;
        p[k] = ReadVec(corner[k]);
        n[k] = Unit(ReadVec(corner[k] + nOff));
      }
      Patch patch(p, n);
      // Row r holds r + 1 vertices from the first-to-second edge to the first-to-third edge.
      for (int r = 0; r <= parts; ++r) {
        for (int j = 0; j <= r; ++j) {
          // Row 0 is the first corner and the last row is the opposite edge. With two parts, r =
          // 1, j = 0 gives (0.5, 0.5, 0) and r = 2, j = 1 gives (0, 0.5, 0.5).
          float w[3] = {1.0f - (float)r / parts, (float)(r - j) / parts, (float)j / parts};
          uint8_t* v = verts + (size_t)(vBase + r * (r + 1) / 2 + j) * stride;
          memcpy(v, corner[0], (size_t)stride);
          MixAttributes(current, v, corner, w);
          VKVEC3 pos, nrm;
          if (option & 1) {
            pos = p[0] * w[0] + p[1] * w[1] + p[2] * w[2];
            nrm = Unit(n[0] * w[0] + n[1] * w[1] + n[2] * w[2]);
          } else {
            pos = patch.Position(w[0], w[1], w[2]);
            nrm = patch.Normal(w[0], w[1], w[2]);
          }
          WriteVec(v, pos);
          WriteVec(v + nOff, nrm);
        }
      }
      auto at = [&](int r, int j) { return vBase + r * (r + 1) / 2 + j; };
      for (int r = 0; r < parts; ++r) {
        // Each step emits the triangle widening towards the next row and, except at the row's end,
        // the inverted one beside it, both wound like the source. Two parts give 0 1 2, 1 3 4, 1 4
        // 2 and 2 4 5.
        for (int j = 0; j <= r; ++j) {
          dst->SetIndex(iAt++, at(r, j));
          dst->SetIndex(iAt++, at(r + 1, j));
          dst->SetIndex(iAt++, at(r + 1, j + 1));
          if (j < r) {
            dst->SetIndex(iAt++, at(r, j));
            dst->SetIndex(iAt++, at(r + 1, j + 1));
            dst->SetIndex(iAt++, at(r, j + 1));
          }
        }
      }
      // Vertices are not shared between source triangles; each one owns a block of perVertex
      // vertices.
      vBase += (int)perVertex;
    }
  }
  dst->Unlock();
  current->Unlock();
  // Recomputed rather than copied because a curved patch can bulge past the source's bounds. It
  // takes its own lock, so it follows the Unlock calls.
  out->ComputeBound();
  return out;
}
