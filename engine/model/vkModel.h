// A model: a skeleton, the meshes sorted into lists by kind, sub-models attached to bones, hit
// spheres, a world matrix with the model's scale in it, and a bounding box in world space.
//
// Meshes are placed either by the model's world matrix or, for a mesh that is not skinned in a
// model with bones, by the world matrix of its bone. Bone world matrices are cached: each is
// computed at most once between two Update / SetWorldMatrix calls, however many meshes and
// attachments ask for it.
#pragma once
#include <cstdint>

#include "core/vkList.h"
#include "core/vkMath.h"
#include "core/vkStr.h"
#include "model/vkMesh.h"
#include "model/vkSkeleton.h"

class vkShader;

// Model flags.
#define VKMODEL_MULTILEVEL 0x0002u   // has meshes with more than one level
#define VKMODEL_BONES 0x0004u        // has a skeleton
#define VKMODEL_SKIN 0x0008u         // has skinned meshes
#define VKMODEL_MORPH 0x0010u        // has morph meshes
#define VKMODEL_EFFECTS 0x0020u      // has effect meshes
#define VKMODEL_SHADOWS 0x0100u      // has shadow meshes
#define VKMODEL_SHADOWSPLACED 0x0200u
#define VKMODEL_SINGLESKIN 0x0400u   // single-influence skinning forced
#define VKMODEL_LOADED 0x2000u
#define VKMODEL_CARDSKIN 0x4000u     // skinning on the graphics card requested

// Kind of a plain effect mesh (beams have their own kinds, model/vkMesh.h).
#define VKMESH_EFFECT 3

// A hit sphere around a bone; centre is where the bone put it last.
struct defSphere {
  int bone;
  VKVEC3 center;
  float radius;
};

// One entry of the bone world-matrix cache.
struct defBoneMatrix {
  int valid;
  VKMATRIX world;  // bone matrix × model world matrix
  VKMATRIX spare;  // the world matrix of the previous frame's fill, kept for motion effects
};

// Called by DrawEach for every visible mesh, after its placement became the device's world.
typedef void (*VKMESHDRAWFUNC)(void* user, vkMesh* mesh);

class vkModel : public vkSkeleton {
 public:
  uint32_t flags = 0;  // VKMODEL_*
  VKSTR name;
  VKSTR fileName;
  VKSTR scriptName;  // material script file
  vk::List<vkMesh*> meshes;        // owned: every static, morph and skinned mesh, in load order
  vk::List<vkMesh*> multiLevel;    // those with more than one level
  vk::List<vkMesh*> staticMeshes;
  vk::List<vkMesh*> skinMeshes;
  vk::List<vkMesh*> morphMeshes;
  vk::List<vkMesh*> effectMeshes;  // owned: beams and other effects
  vk::List<vkMesh*> trailBeams;
  vk::List<vkMesh*> electricBeams;
  int lodCount = 0;                // the largest level count of any mesh
  int parentBone = -1;
  vkModel* parent = nullptr;       // null when not attached
  vk::List<vkModel*> children;     // owned: sub-models attached to bones
  VKMATRIX world;                  // scale already applied
  vk::List<defSphere> spheres;
  vk::List<defBoneMatrix> boneCache;  // one per bone
  VKVEC3 scale{1, 1, 1};
  VKVEC3 boundsMin{0, 0, 0};  // world space
  VKVEC3 boundsMax{0, 0, 0};
  vk::List<int> attachBones;  // bones whose world matrix attachments read, no duplicates

  vkModel();
  vkModel(const vkModel&) = delete;
  vkModel& operator=(const vkModel&) = delete;

  ~vkModel() override;
  // Empties the names and lists and deletes the owned meshes, effect meshes and sub-models.
  void Release() override;

  // The per-frame update: the skeleton, the world matrix of an attached model from its parent's
  // bone, the bones attachments read, then the sub-models.
  void Update(float dt) override;
  // Only the bone part of Update, for this model and its sub-models.
  virtual void UpdateSkeleton(float dt);
  // world = m with the columns of its 3 × 3 part multiplied by the scale; every sub-model gets
  // its bone's matrix × this world.
  virtual void SetWorldMatrix(const VKMATRIX& m);
  // Bone matrix × world matrix, from the cache when this frame already computed it; the world
  // matrix for an index outside the table.
  virtual const VKMATRIX& GetBoneWorldMatrix(int bone);
  // The box of every mesh's bounds (hidden ones too) placed in world space, merged with the
  // sub-models' boxes.
  virtual void ComputeBoundingBox();
  // The box of every hit sphere at its bone's current position, merged with the sub-models'.
  virtual void ComputeSphereBox();
  virtual void SetLOD(int level);
  // Every visible mesh with its placement as the device's world matrix, then the sub-models.
  virtual void Draw();
  // As Draw, but with func called for each mesh before its current level draws itself; the
  // device's cached world is reset at the end.
  virtual void DrawEach(void* user, VKMESHDRAWFUNC func);
  // Into the device's draw stack: every visible mesh with its placement and material, every
  // visible effect mesh into the sorted list; then the sub-models.
  virtual void QueueDraw();
  // Sorts a mesh into the lists by its kind; the model owns it from then on. False when it
  // could not be stored (the mesh is then still the caller's).
  virtual bool AddMesh(vkMesh* mesh);
  // Rebuilds the lists by kind from the list of all meshes.
  virtual void RebuildMeshLists();
  // Appends a sub-model (owned from then on), placed at the bone of this model.
  virtual void AttachModel(vkModel* model, int bone);
  // Replaces every mesh by its subdivided copy (vkMesh::Subdivide), which keeps its hidden mark.
  virtual void Subdivide(int segments, int option);
  // A new model (the caller's) with this one's names, scale, world matrix, bones, hit spheres and
  // flags, whose meshes are subdivided copies of these and whose sub-models are cloned the same
  // way and attached at the same bones.
  virtual vkModel* Clone(int segments, int option);
  // Smooth normals of every mesh (welded), negated when the scale mirrors; recursively.
  virtual void ComputeNormal(const vkProgress* progress);
  virtual void ComputeTangent();
  // Every mesh's bounds, then the bounding box; recursively.
  virtual void ComputeBounds();
  virtual void FlipNormal();
  virtual void FlipFace();
  // Moves the sphere centres to their bones and removes every sphere that lies wholly inside
  // another; recursively.
  virtual void ResolveHitSpheres();
  // The first mesh of this model, then of the sub-models, whose name equals, ignoring case.
  virtual vkMesh* FindMesh(const char* name);
  // The first material of a mesh whose name equals, ignoring case.
  virtual vkShader* FindMaterial(const char* name);
  virtual void DeleteMesh(vkMesh* mesh);
  virtual void DeleteStaticMeshes();
  virtual void DeleteMeshByName(const char* name);
  virtual void RemoveMeshFromLists(vkMesh* mesh);
  // Sets or clears flag 0x80 on every skinned mesh and flag 0x4000 on the model.
  virtual void SetSkinOnCard(bool on);

  // ---- helpers (not virtual) ----
  // What a loader calls once the bone records are in: parents, name map and scaled marks, the
  // bind-pose matrices, the bones flag and a cache entry per bone.
  void FinishBones();
  // The matrix that places mesh in the world.
  const VKMATRIX& Placement(vkMesh* mesh);
  // Appends bone to the attachment bones unless it is there already (or outside the table).
  void RegisterBone(int bone);
  // Every cache entry invalid.
  void InvalidateBoneCache();
  // Adds a hit sphere around a bone (its centre is set by ResolveHitSpheres or Update).
  void AddHitSphere(int bone, float radius);

 private:
  void ApplyScale(VKMATRIX& m) const;
  // One invalid entry per bone.
  void SizeBoneCache();
  void ForgetMesh(vk::List<vkMesh*>& list, vkMesh* mesh);
};
