// A named mesh of a model: an ordered list of buffer objects (levels of detail, most detailed
// first) with one current level, a texture or material, an optional placing bone and bounds.
// The base of the skinned and morphing meshes and of the beam effects.
//
// The render device's draw queues call Draw ("the mesh draws itself"). Lock ... GetVertex forward
// to the current level. The preprocessing every lit mesh goes through lives here too: smooth
// vertex normals (optionally welded across split vertices) and tangent frames from texture set 0.
#pragma once
#include <cstdint>

#include "core/vkList.h"
#include "core/vkMath.h"
#include "core/vkStr.h"
#include "model/vkMeshBase.h"

class vkShader;  // material/vkShader.h

// Kinds of mesh (low byte of the kind-and-flags word the model files store).
#define VKMESH_STATIC 0
#define VKMESH_MORPH 1
#define VKMESH_SKIN 2
#define VKMESH_TRAILBEAM 4
#define VKMESH_ELECTRICBEAM 5

// Mesh flags (second byte of that word).
#define VKMESH_MULTILEVEL 0x01u  // more than one level
#define VKMESH_HIDDEN 0x02u      // neither updated nor drawn; still counted in the model's bounds
#define VKMESH_TANGENT 0x20u     // has tangents
#define VKMESH_GPUSKIN 0x80u     // skinned on the graphics card

class vkMesh {
 public:
  uint8_t kind = VKMESH_STATIC;
  uint8_t flags = 0;        // VKMESH_* flags
  VKSTR name;
  VKSTR textureName;        // also the key for material lookup
  int bone = -1;            // bone whose world matrix places the mesh; -1: the model's world matrix
  long texture = 0;         // render-device texture handle (of a texture cache; not owned), 0 none
  int lodCount = 0;         // number of levels
  VKVEC3 boundMin{0, 0, 0};  // bounds in the mesh's own space
  VKVEC3 boundMax{0, 0, 0};
  vkShader* material = nullptr;  // not owned; may be null
  vkMeshBase* current = nullptr;  // one of levels
  vk::List<vkMeshBase*> levels;  // owned, most detailed first

  vkMesh() = default;
  vkMesh(const vkMesh&) = delete;
  vkMesh& operator=(const vkMesh&) = delete;

  virtual ~vkMesh();
  // Deletes every level.
  virtual void Release();
  // Clamps index to 0 .. level count - 1 and makes that level current.
  virtual void SetLOD(int index);
  // Appends (and owns) level and makes it current; flag 0x01 with more than one level.
  virtual void AddLevel(vkMeshBase* level);
  // Releases all levels and makes one new level through the render device's CreateMesh(device)
  // (a memory level when there is no device).
  virtual bool Create(uint32_t format, int vertexCount, int indexCount, bool device);
  // Converts every level and keeps the same position current.
  virtual void ConvertFormat(uint32_t format);
  // Lock ... GetVertex forward to the current level (nothing / null / 0 without one).
  virtual void Lock(void** vertices, void** indices);
  virtual void Unlock();
  virtual int GetIndex(int i);
  virtual void SetIndex(int i, int value);
  virtual void* GetVertex(int i, VKVEC3** position, VKVEC3** normal, uint32_t** diffuse, float** uv);
  virtual void Unused11() {}
  // With a material: the device's UpdateEffectMatrices and DrawMeshMaterial; without: the mesh
  // texture on stage 0 and the current level's Draw.
  virtual void Draw();
  // Forwards to every level.
  virtual void SetPrimitiveType(int type);
  // Bounds of the current level's positions.
  virtual void ComputeBound();
  // Vertex-cache and duplicate optimisation of the current level, and further levels of detail
  // from a progressive mesh. Both belong to the mesh-processing module; until it is part of the
  // engine they log (red) that they are not available and change nothing.
  virtual void Optimize(const vkProgress* progress);
  virtual void ComputeLOD(int levelCount, const vkProgress* progress);
  // Smooth per-vertex normals from unit face normals; with weld, vertices at exactly the same
  // position share their faces. Adds the normal to the layout when it has none.
  virtual void ComputeNormal(bool weld, const vkProgress* progress);
  // Tangent and binormal per vertex from texture set 0, written into the two texture sets after
  // it (the layout is extended when it has none).
  virtual void ComputeTangent();
  virtual void FlipNormal();
  virtual void FlipFace();
  virtual void Unused22() {}
  // A new mesh whose one level splits every triangle of the current level into
  // (segments + 1)² triangles on a curved patch through the corners and their normals. The caller
  // owns it. Without normals in the layout its level is empty. Option bit 0x1 keeps the pieces
  // flat (positions and normals interpolated linearly) instead of curved.
  virtual vkMesh* Subdivide(int segments, int option);
};
