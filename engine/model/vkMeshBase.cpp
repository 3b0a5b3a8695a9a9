#include "model/vkMeshBase.h"

#include <climits>
#include <cstring>
#include <typeinfo>
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "core/vkLog.h"
#include "render/vkRDevBase.h"

void vkReportProgress(const vkProgress* progress, const char* text, int percent) {
  if (progress && progress->func) progress->func(progress->user, text, percent);
}

namespace {

const int kTexBytes[4] = {8, 12, 16, 4};  // by size code

// A fresh level of the same storage as like: a device level through the current device when like
// has device buffers, a memory level otherwise. Null when the device cannot make one.
vkMeshBase* NewLevelLike(const vkMeshBase* like) {
  if (like->kind == VKMESHBASE_HARDWARE || (like->state & VKMESHBASE_BUFFERS)) {
    vkRDevBase* dev = vkRDevice.device;
    if (!dev) {
      vkLog(VKLOG_ERROR, "vkMeshBase: no render device for a device level");
      return nullptr;
    }
    return dev->CreateMesh(true);
  }
  return new vkMeshBase;
}

// One element of a vertex layout: where it is and how many bytes it has (0: absent).
struct Element {
  int offset;
  int size;
};

// The elements of a layout in a fixed order: position, blend data, normal, point size, diffuse,
// specular, texture sets 0..7.
void Elements(const vkMeshBase* m, Element* out) {
  for (int i = 0; i < 6 + VKMESH_MAXTEXSETS; ++i) out[i] = Element{0, 0};
  if (m->format & VKFVF_POSITION) out[0] = Element{0, 12};
  if (m->format & VKFVF_BLEND) out[1] = Element{(m->format & VKFVF_POSITION) ? 12 : 0, 32};
  if (m->normalOffset >= 0) out[2] = Element{m->normalOffset, 12};
  if (m->pointSizeOffset >= 0) out[3] = Element{m->pointSizeOffset, 4};
  if (m->diffuseOffset >= 0) out[4] = Element{m->diffuseOffset, 4};
  if (m->specularOffset >= 0) out[5] = Element{m->specularOffset, 4};
  for (int i = 0; i < m->texCount; ++i) out[6 + i] = Element{m->texOffset[i], m->texSize[i]};
}

}  // namespace

// ---- layout ------------------------------------------------------------------------------------

int vkMeshBase::TexCountOf(uint32_t format) {
  int n = (int)((format & VKFVF_TEXCOUNT_MASK) >> VKFVF_TEXCOUNT_SHIFT);
  return n > VKMESH_MAXTEXSETS ? VKMESH_MAXTEXSETS : n;
}

int vkMeshBase::TexSizeOf(uint32_t format, int set) {
  if (set < 0 || set >= VKMESH_MAXTEXSETS) return 0;
  return kTexBytes[(format >> VKFVF_TEXSIZE_SHIFT(set)) & 3u];
}

int vkMeshBase::StrideOf(uint32_t format) {
  int stride = 0;
  if (format & VKFVF_POSITION) stride += 12;
  if (format & VKFVF_BLEND) stride += 32;
  if (format & VKFVF_NORMAL) stride += 12;
  if (format & VKFVF_PSIZE) stride += 4;
  if (format & VKFVF_DIFFUSE) stride += 4;
  if (format & VKFVF_SPECULAR) stride += 4;
  int sets = TexCountOf(format);
  for (int i = 0; i < sets; ++i) stride += TexSizeOf(format, i);
  return stride;
}

void vkMeshBase::SetFormat(uint32_t word) {
  format = word;
  attributes = 0;
  stride = 0;
  normalOffset = pointSizeOffset = diffuseOffset = specularOffset = -1;
  for (int i = 0; i < VKMESH_MAXTEXSETS; ++i) {
    texOffset[i] = -1;
    texSize[i] = 0;
  }
  tangentSet = 0;
  if (word & VKFVF_POSITION) {
    attributes |= VKATTR_POSITION;
    stride += 12;
  }
  if (word & VKFVF_BLEND) {
    attributes |= VKATTR_BLEND;
    stride += 32;
  }
  if (word & VKFVF_NORMAL) {
    attributes |= VKATTR_NORMAL;
    normalOffset = stride;
    stride += 12;
  }
  if (word & VKFVF_PSIZE) {
    attributes |= VKATTR_PSIZE;
    pointSizeOffset = stride;
    stride += 4;
  }
  if (word & VKFVF_DIFFUSE) {
    attributes |= VKATTR_DIFFUSE;
    diffuseOffset = stride;
    stride += 4;
  }
  if (word & VKFVF_SPECULAR) {
    attributes |= VKATTR_SPECULAR;
    specularOffset = stride;
    stride += 4;
  }
  texCount = (uint8_t)TexCountOf(word);
  for (int i = 0; i < texCount; ++i) {
    texOffset[i] = stride;
    texSize[i] = (uint8_t)TexSizeOf(word, i);
    stride += texSize[i];
  }
  // The texture sets the lighting pipeline knows: base coordinates, a light map, and a tangent
  // and binormal pair after them.
  switch (texCount) {
    case 1:
      if (texSize[0] == 8) attributes |= VKATTR_TEXCOORD;
      break;
    case 2:
      if (texSize[0] == 8 && texSize[1] == 8) attributes |= VKATTR_TEXCOORD | VKATTR_LIGHTMAP;
      break;
    case 3:
      attributes |= VKATTR_TEXCOORD | VKATTR_TANGENT | VKATTR_BINORMAL;
      tangentSet = 1;
      break;
    case 4:
      attributes |= VKATTR_TEXCOORD | VKATTR_LIGHTMAP | VKATTR_TANGENT | VKATTR_BINORMAL;
      tangentSet = 2;
      break;
    default:
      break;
  }
  indexSize = (word & VKFVF_INDEX32) ? 4 : 2;
}

void vkMeshBase::SetPrimitiveType(int type) { primitiveType = type; }

// ---- lifetime ------------------------------------------------------------------------------------

vkMeshBase::vkMeshBase() {
  for (int i = 0; i < VKMESH_MAXTEXSETS; ++i) {
    texOffset[i] = -1;
    texSize[i] = 0;
  }
}

vkMeshBase::~vkMeshBase() { vkMeshBase::Release(); }

void vkMeshBase::Release() {
  vertices.SetCount(0);
  indices.SetCount(0);
  vertexCount = vertexBytes = 0;
  indexCount = indexBytes = 0;
  triangleCount = 0;
  state &= (uint8_t)~VKMESHBASE_LOCKED;
}

bool vkMeshBase::Create(uint32_t word, int vCount, int iCount) { return Allocate(word, vCount, iCount, true, false); }

vkMeshBase* vkMeshBase::NewToFill(uint32_t format, int vertexCount, int indexCount) {
  vkMeshBase* level = new vkMeshBase;
  if (level->CreateToFill(format, vertexCount, indexCount, true)) return level;
  delete level;
  return nullptr;
}

bool vkMeshBase::CreateToFill(uint32_t word, int vCount, int iCount, bool quiet) {
  // Only this class is known to keep nothing but the two arrays; a derived level may own more
  // that its own Create prepares.
  if (typeid(*this) != typeid(vkMeshBase)) return Create(word, vCount, iCount);
  return Allocate(word, vCount, iCount, false, quiet);
}

bool vkMeshBase::Allocate(uint32_t word, int vCount, int iCount, bool clear, bool quiet) {
  Release();
  SetFormat(word);
  if (vCount < 0 || iCount < 0) return false;
  int64_t vBytes = (int64_t)vCount * stride;
  int64_t iBytes = (int64_t)iCount * indexSize;
  if (vBytes > INT_MAX || iBytes > INT_MAX) {
    if (!quiet) vkLog(VKLOG_ERROR, "vkMeshBase::Create(%d, %d): too large", vCount, iCount);
    return false;
  }
  if (!vertices.SetCount((int)vBytes) || !indices.SetCount((int)iBytes)) {
    vertices.SetCount(0);
    indices.SetCount(0);
    if (!quiet) vkLog(VKLOG_ERROR, "vkMeshBase::Create(%d, %d): out of memory", vCount, iCount);
    return false;
  }
  // Elements a caller does not fill read as zeros rather than as old heap contents.
  if (clear && vBytes) memset(vertices.items, 0, (size_t)vBytes);
  if (clear && iBytes) memset(indices.items, 0, (size_t)iBytes);
  vertexCount = vCount;
  vertexBytes = (int)vBytes;
  indexCount = iCount;
  indexBytes = (int)iBytes;
  triangleCount = iCount / 3;
  return true;
}

// ---- access ----------------------------------------------------------------------------------------

void vkMeshBase::Lock(void** v, void** i) {
  if (v) *v = vertexBytes > 0 ? vertices.items : nullptr;
  if (i) *i = indexBytes > 0 ? indices.items : nullptr;
  state |= VKMESHBASE_LOCKED;
}

void vkMeshBase::Unlock() { state &= (uint8_t)~VKMESHBASE_LOCKED; }

int vkMeshBase::GetIndex(int i) {
  if (i < 0 || i >= indexCount || (int64_t)(i + 1) * indexSize > indexBytes) return 0;
  if (indexSize == 4) {
    uint32_t v;
    memcpy(&v, indices.items + (size_t)i * 4, 4);
    return (int)v;
  }
  uint16_t v;
  memcpy(&v, indices.items + (size_t)i * 2, 2);
  return (int)v;
}

void vkMeshBase::SetIndex(int i, int value) {
  if (i < 0 || i >= indexCount || (int64_t)(i + 1) * indexSize > indexBytes) return;
  if (indexSize == 4) {
    uint32_t v = (uint32_t)value;
    memcpy(indices.items + (size_t)i * 4, &v, 4);
  } else {
    uint16_t v = (uint16_t)value;
    memcpy(indices.items + (size_t)i * 2, &v, 2);
  }
}

void* vkMeshBase::GetVertex(int i, VKVEC3** position, VKVEC3** normal, uint32_t** diffuse, float** uv) {
  if (position) *position = nullptr;
  if (normal) *normal = nullptr;
  if (diffuse) *diffuse = nullptr;
  if (uv) *uv = nullptr;
  if (i < 0 || i >= vertexCount || (int64_t)(i + 1) * stride > vertexBytes) return nullptr;
  return SplitVertex(vertices.items + (size_t)i * stride, position, normal, diffuse, uv);
}

void* vkMeshBase::SplitVertex(uint8_t* v, VKVEC3** position, VKVEC3** normal, uint32_t** diffuse,
                              float** uv) const {
  int offset = 0;
  if (format & VKFVF_POSITION) {
    if (position) *position = (VKVEC3*)v;
    offset += 12;
  }
  if (format & VKFVF_NORMAL) {
    if (normal) *normal = (VKVEC3*)(v + offset);
    offset += 12;
  }
  if (format & VKFVF_DIFFUSE) {
    if (diffuse) *diffuse = (uint32_t*)(v + offset);
    offset += 4;
  }
  if (texCount > 0 && uv) *uv = (float*)(v + offset);
  return v;
}

int vkMeshBase::GetTangentOffset() {
  if (!(attributes & VKATTR_TANGENT) || tangentSet >= texCount) return -1;
  return texOffset[tangentSet];
}

void vkMeshBase::Draw() {
  if (vkRDevice.device) vkRDevice.device->DrawMeshImmediate(this);
}

// The indices a file brings are checked before a level is made of them, so the check runs over
// every index of every mesh that is loaded: the largest index decides, and four running maxima
// keep the loads independent of one another.
namespace {

// The largest of `count` little-endian indices of Bytes bytes each.
template <int Bytes>
uint32_t LargestIndex(const uint8_t* p, int count) {
  auto at = [p](int k) {
    const uint8_t* q = p + (size_t)k * Bytes;
    uint32_t v = 0;
    for (int b = 0; b < Bytes; ++b) v |= (uint32_t)q[b] << (8 * b);
    return v;
  };
  uint32_t m0 = 0, m1 = 0, m2 = 0, m3 = 0;
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    uint32_t a = at(i), b = at(i + 1), c = at(i + 2), d = at(i + 3);
    m0 = a > m0 ? a : m0;
    m1 = b > m1 ? b : m1;
    m2 = c > m2 ? c : m2;
    m3 = d > m3 ? d : m3;
  }
  for (; i < count; ++i) {
    uint32_t a = at(i);
    m0 = a > m0 ? a : m0;
  }
  uint32_t m = m0 > m1 ? m0 : m1;
  uint32_t n = m2 > m3 ? m2 : m3;
  return m > n ? m : n;
}

}  // namespace

bool vkIndicesBelow(const uint8_t* p, int count, int indexSize, uint32_t limit) {
  if (count <= 0) return true;
  if (limit == 0 || !p) return false;
  return (indexSize == 4 ? LargestIndex<4>(p, count) : LargestIndex<2>(p, count)) < limit;
}

namespace {

// The copy of vkCopyIndicesBelow for one index width: every index is loaded once, taken into a
// running maximum (three of them, one per corner, so the loads stay independent) and stored,
// corners exchanged or not.
template <class Index>
bool CopyBelow(uint8_t* dst, const uint8_t* src, int count, uint32_t limit, bool reverse) {
  const size_t k = sizeof(Index);
  Index m0 = 0, m1 = 0, m2 = 0;
  int i = 0;
  for (; i + 2 < count; i += 3, src += 3 * k, dst += 3 * k) {
    Index a, b, c;
    memcpy(&a, src, k);
    memcpy(&b, src + k, k);
    memcpy(&c, src + 2 * k, k);
    m0 = a > m0 ? a : m0;
    m1 = b > m1 ? b : m1;
    m2 = c > m2 ? c : m2;
    memcpy(dst, reverse ? &c : &a, k);
    memcpy(dst + k, &b, k);
    memcpy(dst + 2 * k, reverse ? &a : &c, k);
  }
  for (; i < count; ++i, src += k, dst += k) {
    Index a;
    memcpy(&a, src, k);
    m0 = a > m0 ? a : m0;
    memcpy(dst, &a, k);
  }
  Index m = m0 > m1 ? m0 : m1;
  m = m > m2 ? m : m2;
  return (uint32_t)m < limit;
}

#if defined(__SSE2__) || defined(_M_X64)
// The straight 32-bit copy, four indices to a step: an index is out of range when, read as
// unsigned, it is above limit - 1 (SSE2 compares signed, so both sides are shifted by 2^31).
bool CopyBelow32Wide(uint8_t* dst, const uint8_t* src, int count, uint32_t limit) {
  const __m128i flip = _mm_set1_epi32((int)0x80000000u);
  const __m128i last = _mm_set1_epi32((int)((limit - 1) ^ 0x80000000u));
  __m128i bad = _mm_setzero_si128();
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    __m128i a = _mm_loadu_si128((const __m128i*)(src + (size_t)i * 4));
    __m128i b = _mm_loadu_si128((const __m128i*)(src + (size_t)i * 4 + 16));
    _mm_storeu_si128((__m128i*)(dst + (size_t)i * 4), a);
    _mm_storeu_si128((__m128i*)(dst + (size_t)i * 4 + 16), b);
    bad = _mm_or_si128(bad, _mm_cmpgt_epi32(_mm_xor_si128(a, flip), last));
    bad = _mm_or_si128(bad, _mm_cmpgt_epi32(_mm_xor_si128(b, flip), last));
  }
  bool inRange = _mm_movemask_epi8(bad) == 0;
  return CopyBelow<uint32_t>(dst + (size_t)i * 4, src + (size_t)i * 4, count - i, limit, false) && inRange;
}
#endif

}  // namespace

bool vkCopyIndicesBelow(uint8_t* dst, const uint8_t* src, int count, int indexSize, uint32_t limit, bool reverse) {
  if (count <= 0) return true;
  if (!dst || !src) return false;
#if defined(__SSE2__) || defined(_M_X64)
  if (indexSize == 4 && !reverse && limit > 0) return CopyBelow32Wide(dst, src, count, limit);
#endif
  // The two loops differ in the exchange only, which the compiler takes out of each.
  if (indexSize == 4) return reverse ? CopyBelow<uint32_t>(dst, src, count, limit, true)
                                     : CopyBelow<uint32_t>(dst, src, count, limit, false);
  return reverse ? CopyBelow<uint16_t>(dst, src, count, limit, true) : CopyBelow<uint16_t>(dst, src, count, limit, false);
}

// ---- copies and conversion ----------------------------------------------------------------------

void vkMeshBase::CopyFrom(vkMeshBase* other) {
  if (!other || other == this) return;
  // The storage kind stays this level's own: it says what its class keeps (arrays or device
  // buffers), and the device routes draws by it, so a memory level must never claim buffers.
  if (!Create(other->format, other->vertexCount, other->indexCount)) return;
  primitiveType = other->primitiveType;
  void *dv = nullptr, *di = nullptr, *sv = nullptr, *si = nullptr;
  Lock(&dv, &di);
  other->Lock(&sv, &si);
  if (dv && sv) {
    int n = vertexBytes < other->vertexBytes ? vertexBytes : other->vertexBytes;
    memcpy(dv, sv, (size_t)n);
  }
  if (di && si) {
    int n = indexBytes < other->indexBytes ? indexBytes : other->indexBytes;
    memcpy(di, si, (size_t)n);
  }
  other->Unlock();
  Unlock();
}

vkMeshBase* vkMeshBase::Clone() {
  vkMeshBase* copy = NewLevelLike(this);
  if (copy) copy->CopyFrom(this);
  return copy;
}

vkMeshBase* vkMeshBase::ConvertFormat(uint32_t word) {
  if (word == format) return Clone();
  vkMeshBase* out = NewLevelLike(this);
  if (!out) return nullptr;
  if (!out->Create(word, vertexCount, indexCount)) {
    delete out;
    return nullptr;
  }
  out->primitiveType = primitiveType;
  Element from[6 + VKMESH_MAXTEXSETS], to[6 + VKMESH_MAXTEXSETS];
  Elements(this, from);
  Elements(out, to);
  void *sv = nullptr, *si = nullptr, *dv = nullptr, *di = nullptr;
  Lock(&sv, &si);
  out->Lock(&dv, &di);
  if (sv && dv) {
    const uint8_t* s = (const uint8_t*)sv;
    uint8_t* d = (uint8_t*)dv;
    for (int v = 0; v < vertexCount; ++v) {
      for (int e = 0; e < 6 + VKMESH_MAXTEXSETS; ++e) {
        if (!from[e].size || !to[e].size) continue;
        // An element whose size changed keeps its leading components.
        int n = from[e].size < to[e].size ? from[e].size : to[e].size;
        memcpy(d + (size_t)v * out->stride + to[e].offset, s + (size_t)v * stride + from[e].offset, (size_t)n);
      }
    }
  }
  if (si && di) {
    if (indexSize == out->indexSize) {
      int n = indexBytes < out->indexBytes ? indexBytes : out->indexBytes;
      memcpy(di, si, (size_t)n);
    } else {
      for (int i = 0; i < indexCount; ++i) out->SetIndex(i, GetIndex(i));
    }
  }
  out->Unlock();
  Unlock();
  return out;
}
