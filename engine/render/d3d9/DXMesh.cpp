/*
 * Keeps one mesh level in a vertex buffer and an index buffer and draws it through the device.
 * Create sizes and clears the buffers; callers then fill them between Lock and Unlock, where
 * GetVertex, GetIndex and SetIndex work on the pointers that Lock stored. Lock enters the device's
 * critical section and Unlock leaves it, so both must run on the same thread. Draw refuses a
 * locked level and otherwise binds, draws and unbinds.
 */
#include "render/d3d9/DXMesh.h"

#include <cstring>

#include "core/vkLog.h"
#include "render/d3d9/DXRDev.h"
#include "render/d3d9/DXShaderMgr.h"

DXMesh::DXMesh(DXRDev* owner) : device(owner) { kind = VKMESHBASE_HARDWARE; }

DXMesh::~DXMesh() { DXMesh::Release(); }

IDirect3DDevice9* DXMesh::Device() const { return device ? device->device : nullptr; }

void DXMesh::Release() {
  // Unlocking comes first because it needs the buffers still alive, and because it leaves the
  // device's critical section.
  if (state & VKMESHBASE_LOCKED) Unlock();
  if (declaration) declaration->Release();
  if (vertexBuffer) vertexBuffer->Release();
  if (indexBuffer) indexBuffer->Release();
  declaration = nullptr;
  vertexBuffer = nullptr;
  indexBuffer = nullptr;
  state &= (uint8_t)~VKMESHBASE_BUFFERS;
  vkMeshBase::Release();
}

bool DXMesh::Create(uint32_t word, int vCount, int iCount) {
  Release();
  kind = VKMESHBASE_HARDWARE;
  SetFormat(word);
  if (vCount < 0 || iCount < 0) return false;
  // The sizes are worked out in 64 bits so that the limit below can catch them: 70,000,000
  // vertices of 32 bytes make 2,240,000,000 bytes, which no longer fits an int.
  int64_t vBytes = (int64_t)vCount * stride;
  int64_t iBytes = (int64_t)iCount * indexSize;
  if (vBytes > 0x7FFFFFFF || iBytes > 0x7FFFFFFF) {
    vkLog(VKLOG_ERROR, "DXMesh::Create(%d, %d): too large", vCount, iCount);
    return false;
  }
  IDirect3DDevice9* dev = Device();
  if (!dev) {
    vkLog(VKLOG_ERROR, "DXMesh::Create(%d, %d): no device", vCount, iCount);
    return false;
  }
  bufferFormat = word & ~VKFVF_ENGINE_BITS;
  bool ok = true;
  EnterCriticalSection(&device->lock);
  // Direct3D refuses a buffer of zero bytes, so a count of 0 leaves the pointer null and still
  // counts as success.
  if (vBytes > 0 && FAILED(dev->CreateVertexBuffer((UINT)vBytes, 0, bufferFormat, D3DPOOL_MANAGED, &vertexBuffer, nullptr))) {
    vertexBuffer = nullptr;
    ok = false;
  }
  if (ok && iBytes > 0 &&
      FAILED(dev->CreateIndexBuffer((UINT)iBytes, 0, indexSize == 4 ? D3DFMT_INDEX32 : D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                    &indexBuffer, nullptr))) {
    indexBuffer = nullptr;
    ok = false;
  }
  // A null declaration does not fail the mesh: BindBuffers then relies on the vertex format it
  // sets first.
  if (ok) declaration = BuildDeclaration(word);
  LeaveCriticalSection(&device->lock);
  if (!ok) {
    vkLog(VKLOG_ERROR, "DXMesh::Create(%d, %d): the device refused a buffer", vCount, iCount);
    Release();
    return false;
  }
  state |= VKMESHBASE_BUFFERS;
  vertexCount = vCount;
  vertexBytes = (int)vBytes;
  indexCount = iCount;
  indexBytes = (int)iBytes;
  triangleCount = iCount / 3;
  // Fresh buffers read as zeros, as memory levels do, so that elements a caller leaves alone
  // are defined.
  void *v = nullptr, *ix = nullptr;
  Lock(&v, &ix);
  if (v) memset(v, 0, (size_t)vBytes);
  if (ix) memset(ix, 0, (size_t)iBytes);
  Unlock();
  return true;
}

IDirect3DVertexDeclaration9* DXMesh::BuildDeclaration(uint32_t word) {
  IDirect3DDevice9* dev = Device();
  if (!dev) return nullptr;
  if (declaration) {
    declaration->Release();
    declaration = nullptr;
  }
  // Sets past the eighth have no size code; the layout stops at eight as the stride does.
  uint32_t sets = (word & VKFVF_TEXCOUNT_MASK) >> VKFVF_TEXCOUNT_SHIFT;
  // A word asking for ten sets is rewritten to ask for eight.
  if (sets > VKMESH_MAXTEXSETS) word = (word & ~VKFVF_TEXCOUNT_MASK) | ((uint32_t)VKMESH_MAXTEXSETS << VKFVF_TEXCOUNT_SHIFT);
  bool tangent = (attributes & VKATTR_TANGENT) != 0;
  bool binormal = (attributes & VKATTR_BINORMAL) != 0;
  D3DVERTEXELEMENT9 elements[24];
  // The set number is passed only when a tangent or binormal is wanted; otherwise -1 says that no
  // set is to be treated that way.
  DXShaderMgr::BuildElements(word, elements, 24, true, (tangent || binormal) ? tangentSet : -1, tangent, binormal);
  IDirect3DVertexDeclaration9* made = nullptr;
  if (FAILED(dev->CreateVertexDeclaration(elements, &made)) || !made) {
    vkLog(VKLOG_ERROR, "CreateVertexDeclaration(%d) Failed", (int)word);
    return nullptr;
  }
  return made;
}

void DXMesh::Lock(void** v, void** ix) {
  // A second Lock hands out the same pointers without entering the critical section again. Locks
  // are not counted, so the first Unlock ends them all.
  if (!(state & VKMESHBASE_LOCKED)) {
    if (device) EnterCriticalSection(&device->lock);
    lockedVertices = lockedIndices = nullptr;
    if (vertexBuffer && FAILED(vertexBuffer->Lock(0, 0, &lockedVertices, 0))) lockedVertices = nullptr;
    if (indexBuffer && FAILED(indexBuffer->Lock(0, 0, &lockedIndices, 0))) lockedIndices = nullptr;
    state |= VKMESHBASE_LOCKED;
  }
  if (v) *v = lockedVertices;
  if (ix) *ix = lockedIndices;
}

void DXMesh::Unlock() {
  if (!(state & VKMESHBASE_LOCKED)) return;
  if (lockedVertices && vertexBuffer) vertexBuffer->Unlock();
  if (lockedIndices && indexBuffer) indexBuffer->Unlock();
  lockedVertices = lockedIndices = nullptr;
  // The flag is cleared while the critical section is still held; leaving it comes last so that
  // another thread never sees a half-unlocked mesh.
  state &= (uint8_t)~VKMESHBASE_LOCKED;
  if (device) LeaveCriticalSection(&device->lock);
}

int DXMesh::GetIndex(int i) {
  if (!lockedIndices || i < 0 || i >= indexCount) return 0;
  if (indexSize == 4) {
    uint32_t v;
    memcpy(&v, (const uint8_t*)lockedIndices + (size_t)i * 4, 4);
    return (int)v;
  }
  // Reading through an unsigned type keeps index 65535 positive instead of turning it into -1.
  uint16_t v;
  memcpy(&v, (const uint8_t*)lockedIndices + (size_t)i * 2, 2);
  return (int)v;
}

void DXMesh::SetIndex(int i, int value) {
  if (!lockedIndices || i < 0 || i >= indexCount) return;
  if (indexSize == 4) {
    uint32_t v = (uint32_t)value;
    memcpy((uint8_t*)lockedIndices + (size_t)i * 4, &v, 4);
  } else {
    uint16_t v = (uint16_t)value;
    memcpy((uint8_t*)lockedIndices + (size_t)i * 2, &v, 2);
  }
}

void* DXMesh::GetVertex(int i, VKVEC3** position, VKVEC3** normal, uint32_t** diffuse, float** uv) {
  if (position) *position = nullptr;
  if (normal) *normal = nullptr;
  if (diffuse) *diffuse = nullptr;
  if (uv) *uv = nullptr;
  if (!lockedVertices || i < 0 || i >= vertexCount) return nullptr;
  return SplitVertex((uint8_t*)lockedVertices + (size_t)i * stride, position, normal, diffuse, uv);
}

// Six indices make 6 points, 3 separate lines, 5 strip lines, 2 separate triangles, or 4 triangles
// as a strip or fan. Strips too short for one primitive give 0, never a negative count.
int DXMesh::PrimitiveCount() const {
  switch (primitiveType) {
    case VKPT_POINTLIST: return indexCount;
    case VKPT_LINELIST: return indexCount / 2;
    case VKPT_LINESTRIP: return indexCount > 1 ? indexCount - 1 : 0;
    case VKPT_TRIANGLESTRIP:
    case VKPT_TRIANGLEFAN: return indexCount > 2 ? indexCount - 2 : 0;
    default: return indexCount / 3;
  }
}

void DXMesh::BindBuffers(int stream) {
  IDirect3DDevice9* dev = Device();
  if (!dev || stream < 0) return;
  // The format first: the declaration set after it is what the draw uses.
  dev->SetFVF(bufferFormat);
  if (declaration) dev->SetVertexDeclaration(declaration);
  dev->SetStreamSource((UINT)stream, vertexBuffer, 0, (UINT)stride);
  dev->SetIndices(indexBuffer);
}

void DXMesh::UnbindBuffers(int stream) {
  IDirect3DDevice9* dev = Device();
  if (!dev || stream < 0) return;
  dev->SetStreamSource((UINT)stream, nullptr, 0, 0);
  dev->SetIndices(nullptr);
}

void DXMesh::Draw() {
  IDirect3DDevice9* dev = Device();
  int prims = PrimitiveCount();
  if (!dev || !vertexBuffer || !indexBuffer || prims <= 0) return;
  if (state & VKMESHBASE_LOCKED) return;  // a level is drawn only when unlocked
  BindBuffers(0);
  dev->DrawIndexedPrimitive((D3DPRIMITIVETYPE)primitiveType, 0, 0, (UINT)vertexCount, 0, (UINT)prims);
  UnbindBuffers(0);
}

void DXMesh::CopyMesh(vkMeshBase* mesh) { CopyFrom(mesh); }

// The copy is made on the same device and filled through CopyMesh; the caller owns it.
vkMeshBase* DXMesh::Clone() {
  DXMesh* copy = new DXMesh(device);
  copy->CopyMesh(this);
  return copy;
}
