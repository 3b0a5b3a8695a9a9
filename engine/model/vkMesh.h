// A named mesh of a model: an ordered list of buffer objects (levels of detail, most detailed
// first) with one current level, a texture or material, an optional placing bone and bounds.
// The base of the skinned and morphing meshes and of the beam effects.
//
// This header fixes the virtual operations in their order up to Draw, which is what the render
// device's draw queues call ("the mesh draws itself"). The members, the remaining operations
// and the implementation arrive with the mesh module.
#pragma once
#include <cstdint>

#include "core/vkMath.h"

class vkMeshBase;

class vkMesh {
 public:
  virtual ~vkMesh() = default;
  virtual void Release() = 0;
  virtual void SetLOD(int index) = 0;
  virtual void AddLevel(vkMeshBase* level) = 0;
  virtual bool Create(uint32_t format, int vertexCount, int indexCount, bool device) = 0;
  virtual void ConvertFormat(uint32_t format) = 0;
  // Lock ... GetVertex forward to the current level.
  virtual void Lock(void** vertices, void** indices) = 0;
  virtual void Unlock() = 0;
  virtual int GetIndex(int i) = 0;
  virtual void SetIndex(int i, int value) = 0;
  virtual void* GetVertex(int i, VKVEC3** position, VKVEC3** normal, uint32_t** diffuse, float** uv) = 0;
  virtual void Unused11() {}
  // With a material: the device's UpdateEffectMatrices and DrawMeshMaterial; without: the mesh
  // texture on stage 0 and the current level's Draw.
  virtual void Draw() = 0;
};
