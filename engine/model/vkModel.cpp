/*
 * Moves, bounds, draws and edits a model made of bones, meshes, hit spheres and attached
 * sub-models. The model owns what meshes and effectMeshes hold; the lists by kind and multiLevel
 * only point to the same objects, so they must be changed together. Drawing and bounds place a
 * mesh by world or by a bone's world matrix. Bone world matrices are computed on demand into
 * boneCache, which has to be invalidated whenever the skeleton or world changes. Attached models
 * are owned too, take their world from a bone of the parent, and are reached by recursion.
 */
#include "model/vkModel.h"

#include <cfloat>
#include <new>
#include <strings.h>

#include "core/vkLog.h"
#include "material/vkShader.h"
#include "render/vkRDevBase.h"

namespace {

// The box is inverted so that the first merge replaces it: merging a range 1..3 gives min(FLT_MAX,
// 1) = 1 and max(-FLT_MAX, 3) = 3. Merging an empty box into another one changes nothing.
void EmptyBox(VKVEC3& lo, VKVEC3& hi) {
  lo = {FLT_MAX, FLT_MAX, FLT_MAX};
  hi = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
}

void MergeBox(VKVEC3& lo, VKVEC3& hi, const VKVEC3& a, const VKVEC3& b) {
  vk::Min(lo, lo, a);
  vk::Max(hi, hi, b);
}

// The translation sits in the fourth row, so vectors are rows and a product a × b applies a first.
VKVEC3 Translation(const VKMATRIX& m) { return {m.m[12], m.m[13], m.m[14]}; }

bool Visible(const vkMesh* mesh) { return mesh && !(mesh->flags & VKMESH_HIDDEN); }

}  // namespace

vkModel::vkModel() { vk::Identity(world); }

vkModel::~vkModel() { Release(); }

// The lists by kind are emptied without deleting, since their meshes belong to meshes and
// effectMeshes, which DeleteAll frees once. Scale, world and the link to a parent are left as they
// are.
void vkModel::Release() {
  name.Set(nullptr);
  fileName.Set(nullptr);
  scriptName.Set(nullptr);
  multiLevel.SetCount(0);
  staticMeshes.SetCount(0);
  skinMeshes.SetCount(0);
  morphMeshes.SetCount(0);
  trailBeams.SetCount(0);
  electricBeams.SetCount(0);
  meshes.DeleteAll();
  effectMeshes.DeleteAll();
  children.DeleteAll();
  spheres.SetCount(0);
  boneCache.SetCount(0);
  attachBones.SetCount(0);
  lodCount = 0;
  flags = 0;
  vkSkeleton::Release();
}

// Scales columns 0..2 of the three axis rows, so the scale acts along the axes of the space m
// leads to, after m's rotation. The translation row is left alone: a scale of 2 enlarges the model
// without moving its origin.
void vkModel::ApplyScale(VKMATRIX& m) const {
  const float s[3] = {scale.x, scale.y, scale.z};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m.m[r * 4 + c] *= s[c];
}

// Only the valid mark is cleared. The old matrix stays in place, because GetBoneWorldMatrix moves
// it to spare when it computes the next one.
void vkModel::InvalidateBoneCache() {
  for (int i = 0; i < boneCache.count; ++i) boneCache.items[i].valid = 0;
}

// To be called once the bones are filled in or replaced: VKMODEL_BONES, which Update and Placement
// test, is derived from the bone count here, and the cache gets its size.
void vkModel::FinishBones() {
  bones.Finalize();
  // The matrices hold the bind pose from the start, so that bounds and placements are right
  // before the first Update.
  bones.Evaluate();
  if (bones.Count() > 0) flags |= VKMODEL_BONES;
  else flags &= ~VKMODEL_BONES;
  SizeBoneCache();
}

void vkModel::SizeBoneCache() {
  int n = bones.Count();
  // When the list cannot be sized, GetBoneWorldMatrix tries again on its next call and falls back
  // to world for bones without an entry.
  if (!boneCache.SetCount(n)) return;
  for (int i = 0; i < n; ++i) {
    boneCache.items[i].valid = 0;
    vk::Identity(boneCache.items[i].world);
    vk::Identity(boneCache.items[i].spare);
  }
}

// Registered bones have their world matrix brought up to date by every Update. Out-of-range and
// repeated bones are ignored.
void vkModel::RegisterBone(int bone) {
  if (bone < 0 || bone >= bones.Count()) return;
  for (int i = 0; i < attachBones.count; ++i)
    if (attachBones.items[i] == bone) return;
  attachBones.Add(bone);
}

// The centre is the bone's position at this moment; with a bone out of range it stays at the
// origin. ResolveHitSpheres places it anew later.
void vkModel::AddHitSphere(int bone, float radius) {
  defSphere s{bone, {0, 0, 0}, radius};
  if (bone >= 0 && bone < bones.Count()) s.center = Translation(GetBoneWorldMatrix(bone));
  spheres.Add(s);
}

// ---- per frame -------------------------------------------------------------------------------

void vkModel::Update(float dt) {
  if (flags & VKMODEL_BONES) {
    vkSkeleton::Update(dt);
    InvalidateBoneCache();
  }
  // An attached model follows its parent's bone as it is after the parent's skeleton moved: the
  // parent updates its sub-models last.
  if (parent && parentBone >= 0 && parentBone < parent->bones.Count()) {
    // The parent's matrix already contains the parent's scale; this model's own scale comes on
    // top. The cache was built on the old world, so it is invalidated a second time.
    world = parent->GetBoneWorldMatrix(parentBone);
    ApplyScale(world);
    InvalidateBoneCache();
  }
  // Computed after both invalidations, so the registered bones reflect this frame's skeleton and
  // world before any child reads them.
  for (int i = 0; i < attachBones.count; ++i) GetBoneWorldMatrix(attachBones.items[i]);
  for (int i = 0; i < children.count; ++i)
    if (children.items[i]) children.items[i]->Update(dt);
}

// Advances the skeletons of the whole tree without moving anything: world stays as it is, for
// attached models too, and bone matrices are left to be computed on demand.
void vkModel::UpdateSkeleton(float dt) {
  if (flags & VKMODEL_BONES) {
    vkSkeleton::Update(dt);
    InvalidateBoneCache();
  }
  for (int i = 0; i < children.count; ++i)
    if (children.items[i]) children.items[i]->UpdateSkeleton(dt);
}

// Takes a matrix without scale and applies the model's own. Passing in a world that was already
// scaled would scale it twice.
void vkModel::SetWorldMatrix(const VKMATRIX& m) {
  world = m;
  ApplyScale(world);
  InvalidateBoneCache();
  for (int i = 0; i < children.count; ++i) {
    vkModel* child = children.items[i];
    if (!child) continue;
    VKMATRIX w;
    // Bone first, then this model's scaled world. The child adds its own scale in its
    // SetWorldMatrix, so the result is built the same way as in Update.
    vk::Multiply(w, GetBoneMatrix(child->parentBone), world);
    child->SetWorldMatrix(w);
  }
}

// The reference points into boneCache or to world, so it holds only until the cache is resized or
// the matrix is computed again. A bone out of range yields world, which lets callers pass -1 for
// "no bone".
const VKMATRIX& vkModel::GetBoneWorldMatrix(int bone) {
  if (bone < 0 || bone >= bones.Count()) return world;
  if (boneCache.count != bones.Count()) SizeBoneCache();
  if (bone >= boneCache.count) return world;
  defBoneMatrix& e = boneCache.items[bone];
  if (!e.valid) {
    // spare receives the matrix of the previous computation, which is the previous frame's only if
    // the bone was asked for then.
    e.spare = e.world;
    vk::Multiply(e.world, bones.GetMatrix(bone), world);
    e.valid = 1;
  }
  return e.world;
}

// A skin mesh is placed by world even when it names a bone. Other meshes follow their bone if the
// model has bones.
const VKMATRIX& vkModel::Placement(vkMesh* mesh) {
  if (mesh && mesh->kind != VKMESH_SKIN && (flags & VKMODEL_BONES) && mesh->bone >= 0)
    return GetBoneWorldMatrix(mesh->bone);
  return world;
}

// ---- bounds ----------------------------------------------------------------------------------

void vkModel::ComputeBoundingBox() {
  EmptyBox(boundsMin, boundsMax);
  for (int i = 0; i < meshes.count; ++i) {
    vkMesh* mesh = meshes.items[i];
    if (!mesh) continue;
    VKVEC3 lo = mesh->boundMin, hi = mesh->boundMax;
    // A mesh without points has the empty box (minimum above maximum); its eight corners would
    // span the whole space once transformed.
    if (lo.x > hi.x || lo.y > hi.y || lo.z > hi.z) continue;
    vk::TransformBox(lo, hi, Placement(mesh));
    MergeBox(boundsMin, boundsMax, lo, hi);
  }
  for (int i = 0; i < children.count; ++i) {
    vkModel* child = children.items[i];
    if (!child) continue;
    child->ComputeBoundingBox();
    // A child without any points returns the inverted box, which leaves the merged bounds
    // unchanged, so no test is needed.
    MergeBox(boundsMin, boundsMax, child->boundsMin, child->boundsMax);
  }
}

// Writes the same boundsMin and boundsMax as ComputeBoundingBox, so the last one called decides.
// Centres come straight from the bones, so ResolveHitSpheres need not run first. A centre at x = 1
// with radius 2 covers -1..3.
void vkModel::ComputeSphereBox() {
  EmptyBox(boundsMin, boundsMax);
  for (int i = 0; i < spheres.count; ++i) {
    defSphere& s = spheres.items[i];
    VKVEC3 c = Translation(GetBoneWorldMatrix(s.bone));
    VKVEC3 r{s.radius, s.radius, s.radius};
    MergeBox(boundsMin, boundsMax, c - r, c + r);
  }
  for (int i = 0; i < children.count; ++i) {
    vkModel* child = children.items[i];
    if (!child) continue;
    child->ComputeSphereBox();
    MergeBox(boundsMin, boundsMax, child->boundsMin, child->boundsMax);
  }
}

void vkModel::ComputeBounds() {
  for (int i = 0; i < meshes.count; ++i)
    if (meshes.items[i]) meshes.items[i]->ComputeBound();
  for (int i = 0; i < children.count; ++i)
    if (children.items[i]) children.items[i]->ComputeBounds();
  // Has to come last, since it reads the boundMin and boundMax that each mesh has just recomputed.
  ComputeBoundingBox();
}

void vkModel::SetLOD(int level) {
  for (int i = 0; i < multiLevel.count; ++i)
    if (multiLevel.items[i]) multiLevel.items[i]->SetLOD(level);
  for (int i = 0; i < children.count; ++i)
    if (children.items[i]) children.items[i]->SetLOD(level);
}

// ---- drawing ---------------------------------------------------------------------------------

void vkModel::Draw() {
  vkRDevBase* dev = vkRDevice.device;
  if (!dev) return;
  for (int i = 0; i < meshes.count; ++i) {
    vkMesh* mesh = meshes.items[i];
    if (!Visible(mesh)) continue;
    dev->SetWorld(Placement(mesh));
    mesh->Draw();
  }
  for (int i = 0; i < children.count; ++i)
    if (children.items[i]) children.items[i]->Draw();
}

// Calls func after the world matrix is set and before the draw, so that it can set up device state
// for the mesh. The current level is drawn directly, bypassing the mesh's own Draw; with a null
// func the levels are still drawn.
void vkModel::DrawEach(void* user, VKMESHDRAWFUNC func) {
  vkRDevBase* dev = vkRDevice.device;
  if (!dev) return;
  for (int i = 0; i < meshes.count; ++i) {
    vkMesh* mesh = meshes.items[i];
    if (!Visible(mesh)) continue;
    dev->SetWorld(Placement(mesh));
    if (func) func(user, mesh);
    if (mesh->current) mesh->current->Draw();
  }
  dev->ResetWorldCached();
  for (int i = 0; i < children.count; ++i)
    if (children.items[i]) children.items[i]->DrawEach(user, func);
}

void vkModel::QueueDraw() {
  vkRDevBase* dev = vkRDevice.device;
  if (!dev) return;
  for (int i = 0; i < meshes.count; ++i) {
    vkMesh* mesh = meshes.items[i];
    if (!Visible(mesh)) continue;
    dev->SetWorldCached(Placement(mesh));
    dev->QueueMesh(mesh, mesh->material, 0.0f);
  }
  // Effect meshes are queued without a placement from this model, so the cached world of the last
  // mesh must not carry over to them.
  dev->ResetWorldCached();
  for (int i = 0; i < effectMeshes.count; ++i) {
    vkMesh* mesh = effectMeshes.items[i];
    if (!Visible(mesh)) continue;
    dev->QueueSortedMesh(mesh, mesh->material, 0.0f);
  }
  for (int i = 0; i < children.count; ++i)
    if (children.items[i]) children.items[i]->QueueDraw();
}

// ---- mesh lists ------------------------------------------------------------------------------

bool vkModel::AddMesh(vkMesh* mesh) {
  if (!mesh) return false;
  switch (mesh->kind) {
    case VKMESH_STATIC:
    case VKMESH_MORPH:
    case VKMESH_SKIN:
      if (meshes.Add(mesh) < 0) return false;
      if (mesh->flags & VKMESH_MULTILEVEL) {
        multiLevel.Add(mesh);
        flags |= VKMODEL_MULTILEVEL;
      }
      if (mesh->kind == VKMESH_STATIC) {
        staticMeshes.Add(mesh);
      } else if (mesh->kind == VKMESH_MORPH) {
        morphMeshes.Add(mesh);
        flags |= VKMODEL_MORPH;
      } else {
        skinMeshes.Add(mesh);
        flags |= VKMODEL_SKIN;
      }
      // The model's level count is the largest among its meshes.
      if (mesh->lodCount > lodCount) lodCount = mesh->lodCount;
      return true;
    case VKMESH_EFFECT:
    case VKMESH_TRAILBEAM:
    case VKMESH_ELECTRICBEAM:
      if (effectMeshes.Add(mesh) < 0) return false;
      if (mesh->kind == VKMESH_TRAILBEAM) trailBeams.Add(mesh);
      if (mesh->kind == VKMESH_ELECTRICBEAM) electricBeams.Add(mesh);
      flags |= VKMODEL_EFFECTS;
      return true;
    default:
      // A kind the model has no list for is not taken.
      return false;
  }
}

// Derives the lists by kind, their flags and lodCount afresh from meshes, for use after meshes
// were replaced or changed kind.
void vkModel::RebuildMeshLists() {
  multiLevel.SetCount(0);
  staticMeshes.SetCount(0);
  skinMeshes.SetCount(0);
  morphMeshes.SetCount(0);
  flags &= ~(VKMODEL_MULTILEVEL | VKMODEL_SKIN | VKMODEL_MORPH);
  lodCount = 0;
  // AddMesh appends to meshes, so the old contents are walked in a copy. Null entries drop out on
  // the way.
  vk::List<vkMesh*> all;
  all.Copy(meshes);
  meshes.SetCount(0);
  for (int i = 0; i < all.count; ++i) {
    // A mesh whose kind changed to one the model cannot hold is deleted, never lost.
    if (!AddMesh(all.items[i])) delete all.items[i];
  }
}

// Walks backwards so that RemoveAt does not shift an unvisited entry past the index; repeated
// entries go as well.
void vkModel::ForgetMesh(vk::List<vkMesh*>& list, vkMesh* mesh) {
  for (int i = list.count - 1; i >= 0; --i)
    if (list.items[i] == mesh) list.RemoveAt(i);
}

// Takes the mesh out without deleting it. Flags and lodCount keep their values until
// RebuildMeshLists.
void vkModel::RemoveMeshFromLists(vkMesh* mesh) {
  if (!mesh) return;
  ForgetMesh(meshes, mesh);
  ForgetMesh(multiLevel, mesh);
  ForgetMesh(staticMeshes, mesh);
  ForgetMesh(skinMeshes, mesh);
  ForgetMesh(morphMeshes, mesh);
  ForgetMesh(effectMeshes, mesh);
  ForgetMesh(trailBeams, mesh);
  ForgetMesh(electricBeams, mesh);
}

// A mesh this model does not own is left untouched, including one that FindMesh found in an
// attached model. Pointers are compared before anything is dereferenced.
void vkModel::DeleteMesh(vkMesh* mesh) {
  if (!mesh) return;
  bool mine = false;
  for (int i = 0; i < meshes.count && !mine; ++i) mine = meshes.items[i] == mesh;
  for (int i = 0; i < effectMeshes.count && !mine; ++i) mine = effectMeshes.items[i] == mesh;
  if (!mine) return;
  RemoveMeshFromLists(mesh);
  delete mesh;
}

// DeleteMesh also removes the entry from staticMeshes, which is what ends the loop.
void vkModel::DeleteStaticMeshes() {
  while (staticMeshes.count > 0) DeleteMesh(staticMeshes.items[staticMeshes.count - 1]);
}

// Deletes every match among the model's own meshes, ignoring case. Going backwards keeps the index
// right while DeleteMesh shrinks the list.
void vkModel::DeleteMeshByName(const char* meshName) {
  if (!meshName) return;
  for (int i = meshes.count - 1; i >= 0; --i) {
    vkMesh* mesh = meshes.items[i];
    if (mesh && strcasecmp(mesh->name.c_str(), meshName) == 0) DeleteMesh(mesh);
  }
}

// The model's own meshes come before those of attached models, which are searched depth first.
// Effect meshes are not searched.
vkMesh* vkModel::FindMesh(const char* meshName) {
  if (!meshName) return nullptr;
  for (int i = 0; i < meshes.count; ++i) {
    vkMesh* mesh = meshes.items[i];
    if (mesh && strcasecmp(mesh->name.c_str(), meshName) == 0) return mesh;
  }
  for (int i = 0; i < children.count; ++i) {
    vkMesh* mesh = children.items[i] ? children.items[i]->FindMesh(meshName) : nullptr;
    if (mesh) return mesh;
  }
  return nullptr;
}

// Unlike FindMesh, this does not look into attached models.
vkShader* vkModel::FindMaterial(const char* materialName) {
  if (!materialName) return nullptr;
  for (int i = 0; i < meshes.count; ++i) {
    vkMesh* mesh = meshes.items[i];
    if (mesh && mesh->material && strcasecmp(mesh->material->name.c_str(), materialName) == 0)
      return mesh->material;
  }
  return nullptr;
}

// Marks the skin meshes present now; AddMesh does not pass the setting on to meshes added later.
void vkModel::SetSkinOnCard(bool on) {
  for (int i = 0; i < skinMeshes.count; ++i) {
    vkMesh* mesh = skinMeshes.items[i];
    if (!mesh) continue;
    if (on) mesh->flags |= VKMESH_GPUSKIN;
    else mesh->flags &= (uint8_t)~VKMESH_GPUSKIN;
  }
  if (on) flags |= VKMODEL_CARDSKIN;
  else flags &= ~VKMODEL_CARDSKIN;
}

// ---- attachments -----------------------------------------------------------------------------

void vkModel::AttachModel(vkModel* model, int bone) {
  if (!model || model == this) return;
  if (children.Add(model) < 0) {
    delete model;
    return;
  }
  model->parent = this;
  model->parentBone = bone;
  RegisterBone(bone);
}

void vkModel::Subdivide(int segments, int option) {
  for (int i = 0; i < meshes.count; ++i) {
    vkMesh* mesh = meshes.items[i];
    if (!mesh) continue;
    vkMesh* finer = mesh->Subdivide(segments, option);
    // A mesh that yields no finer copy stays in the model as it is.
    if (!finer) continue;
    finer->flags |= mesh->flags & VKMESH_HIDDEN;
    // From here until RebuildMeshLists the lists by kind still hold the deleted mesh, so nothing
    // in between may read them.
    meshes.items[i] = finer;
    delete mesh;
  }
  // The copies are static one-level meshes: the lists by kind follow them.
  RebuildMeshLists();
}

// Meshes are copied through Subdivide, and attached models through their own Clone. Effect meshes
// are not copied. The caller owns the result, which has no parent.
vkModel* vkModel::Clone(int segments, int option) {
  vkModel* out = new (std::nothrow) vkModel;
  if (!out) return nullptr;
  out->name = name;
  out->fileName = fileName;
  out->scriptName = scriptName;
  out->scale = scale;
  if (bones.Count() > 0 && out->bones.Resize(bones.Count())) {
    for (int i = 0; i < bones.Count(); ++i) out->bones.bones.items[i] = bones.bones.items[i];
    out->bones.evaluateBone = bones.evaluateBone;
    out->bones.flags |= bones.flags & VKBONES_PREPARED;
    // Parents, the name map and the cache belong to the copy; the bone marks stay as they are.
    out->FinishBones();
    // The marks are copied once more in case FinishBones changed them, and the bones are evaluated
    // again so that the matrices match them.
    for (int i = 0; i < bones.Count(); ++i) out->bones.bones.items[i].flags = bones.bones.items[i].flags;
    out->bones.Evaluate();
  }
  // Only flags that nothing else sets are carried over: FinishBones derives VKMODEL_BONES, and
  // AddMesh those of the mesh lists.
  out->flags |= flags & (VKMODEL_SINGLESKIN | VKMODEL_LOADED | VKMODEL_CARDSKIN);
  out->spheres.Copy(spheres);
  out->attachBones.Copy(attachBones);
  for (int i = 0; i < meshes.count; ++i) {
    vkMesh* mesh = meshes.items[i];
    vkMesh* finer = mesh ? mesh->Subdivide(segments, option) : nullptr;
    if (!finer) continue;
    finer->flags |= mesh->flags & VKMESH_HIDDEN;
    if (!out->AddMesh(finer)) delete finer;
  }
  for (int i = 0; i < children.count; ++i) {
    vkModel* child = children.items[i];
    vkModel* copy = child ? child->Clone(segments, option) : nullptr;
    if (copy) out->AttachModel(copy, child->parentBone);
  }
  // Assigned directly because world already contains the scale; SetWorldMatrix would turn a scale
  // of 2 into 4. No bone matrix has been cached in the copy yet, so the bounds below are computed
  // with this world.
  out->world = world;
  out->ComputeBoundingBox();
  return out;
}

void vkModel::ResolveHitSpheres() {
  for (int i = 0; i < spheres.count; ++i) {
    defSphere& s = spheres.items[i];
    s.center = Translation(GetBoneWorldMatrix(s.bone));
  }
  // A sphere wholly inside another adds nothing to hit tests. Two equal spheres both stay: neither
  // lies strictly inside the other.
  for (int i = spheres.count - 1; i >= 0; --i) {
    const defSphere& a = spheres.items[i];
    for (int j = 0; j < spheres.count; ++j) {
      if (j == i) continue;
      const defSphere& b = spheres.items[j];
      // A radius of 1 at distance 2 from a sphere of radius 4 gives 3 < 4 and is dropped; a radius
      // of 2 gives 4 < 4, touches from inside and stays.
      if (vk::Length(a.center - b.center) + a.radius < b.radius) {
        spheres.RemoveAt(i);
        // a refers to the removed slot, so the inner loop must stop here.
        break;
      }
    }
  }
  for (int i = 0; i < children.count; ++i)
    if (children.items[i]) children.items[i]->ResolveHitSpheres();
}

// ---- preprocessing drivers -------------------------------------------------------------------

void vkModel::ComputeNormal(const vkProgress* progress) {
  // An odd number of negative axes mirrors the model: (-1, 1, 1) gives -1, while (-1, -1, 1) gives
  // 1 and is only a rotation. Each attached model judges by its own scale alone.
  bool mirror = scale.x * scale.y * scale.z < 0.0f;
  for (int i = 0; i < meshes.count; ++i) {
    vkLog(0xC8C800u, "vkModel[%s].ComputeNormal(%d/%d)", name.c_str(), i, meshes.count);
    vkMesh* mesh = meshes.items[i];
    if (!mesh) continue;
    mesh->ComputeNormal(true, progress);
    if (mirror) mesh->FlipNormal();
  }
  for (int i = 0; i < children.count; ++i)
    if (children.items[i]) children.items[i]->ComputeNormal(progress);
}

void vkModel::ComputeTangent() {
  for (int i = 0; i < meshes.count; ++i) {
    vkLog(0xC8C800u, "vkModel[%s].ComputeTangent(%d/%d)", name.c_str(), i, meshes.count);
    if (meshes.items[i]) meshes.items[i]->ComputeTangent();
  }
  for (int i = 0; i < children.count; ++i)
    if (children.items[i]) children.items[i]->ComputeTangent();
}

// Flips unconditionally, unlike ComputeNormal, which flips only for a mirroring scale.
void vkModel::FlipNormal() {
  for (int i = 0; i < meshes.count; ++i)
    if (meshes.items[i]) meshes.items[i]->FlipNormal();
  for (int i = 0; i < children.count; ++i)
    if (children.items[i]) children.items[i]->FlipNormal();
}

void vkModel::FlipFace() {
  for (int i = 0; i < meshes.count; ++i)
    if (meshes.items[i]) meshes.items[i]->FlipFace();
  for (int i = 0; i < children.count; ++i)
    if (children.items[i]) children.items[i]->FlipFace();
}
