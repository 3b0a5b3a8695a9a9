// A mesh level whose vertices and indices live in Direct3D buffers. The buffers are in the
// managed pool, so they survive a device reset untouched: a lost device costs a mesh nothing.
// Locking holds the device's lock until Unlock, the same lock a frame holds from BeginFrame to
// EndFrame, so building mesh data and drawing a frame exclude each other.
//
// A DXMesh belongs to whoever asked the device for it and must be deleted before the device.
#pragma once
#include <cstdint>

#include "d3d9/d3d9.h"
#include "model/vkMeshBase.h"

class DXRDev;

class DXMesh : public vkMeshBase {
 public:
  uint32_t bufferFormat = 0;  // the vertex format word without the engine bits 0x2000 and 0x4000
  DXRDev* device = nullptr;
  IDirect3DVertexDeclaration9* declaration = nullptr;  // owned, built for this mesh's layout
  IDirect3DVertexBuffer9* vertexBuffer = nullptr;
  IDirect3DIndexBuffer9* indexBuffer = nullptr;
  void* lockedVertices = nullptr;
  void* lockedIndices = nullptr;

  explicit DXMesh(DXRDev* owner);

  // ---- the base's operations ----
  ~DXMesh() override;
  // Releases the buffers and the declaration, then the base's arrays.
  void Release() override;
  // Buffers of vertexCount × stride and indexCount × index size bytes (none for a count of 0)
  // and the declaration, made under the device lock. False when the device refuses a buffer.
  bool Create(uint32_t format, int vertexCount, int indexCount) override;
  // Enters the device lock and locks whichever buffers exist (null for a missing one).
  void Lock(void** vertices, void** indices) override;
  // Unlocks what was locked and leaves the device lock.
  void Unlock() override;
  // Read and write the locked index buffer; 0 / nothing when not locked or out of range.
  int GetIndex(int i) override;
  void SetIndex(int i, int value) override;
  // Addresses in the locked vertex buffer (null when not locked or out of range).
  void* GetVertex(int i, VKVEC3** position, VKVEC3** normal, uint32_t** diffuse, float** uv) override;
  // Binds the buffers on stream 0 and draws every primitive, then unbinds them.
  void Draw() override;
  vkMeshBase* Clone() override;

  // ---- the device mesh's own ----
  // The declaration of word for this mesh: blend data after the position, and its tangent and
  // binormal sets as tangent and binormal elements. Null (and logged) when the device refuses.
  virtual IDirect3DVertexDeclaration9* BuildDeclaration(uint32_t word);
  virtual void CopyMesh(vkMeshBase* mesh);
  // The format, declaration, vertex buffer (with the stride) and index buffer on a stream.
  virtual void BindBuffers(int stream);
  virtual void UnbindBuffers(int stream);

 private:
  IDirect3DDevice9* Device() const;
  int PrimitiveCount() const;
};
