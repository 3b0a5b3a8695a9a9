// Models in the scene: loading by extension, the geometry-pass drawing of a model and its
// attachments, and their release.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "core/vkFile.h"
#include "core/vkIFace.h"
#include "core/vkLog.h"
#include "core/vkReader.h"
#include "material/vkShader.h"
#include "gMgr.h"
#include "model/vkMeshBase.h"
#include "model/vkModel.h"
#include "model/vkModelFile.h"
#include "render/d3d9/DXShader.h"
#include "render/vkRDevBase.h"

vkModel* gMgr::LoadModel(const char* path) {
  if (!path) return nullptr;
  // The model is read from the place the search finds (the scene's folders first), and that
  // place's folder, as a full path, is searched first for the textures the model names and
  // stays a folder of the scene. What is not found on disk goes to the loaders as written, so a
  // mounted pack can still supply it and a missing file is reported under its own name.
  // The text models (.axp) have no loader in this program yet: they fail like an unknown
  // extension.
  char full[VK_MAX_PATH];
  vkModel* model = new vkModel();
  const bool ok = vkLoadModelFile(path, model, &materials, full);
  if (ok && full[0] && vkRoot) {
    EnterCriticalSection(&vkRoot->pathLock);
    vkRoot->path.AddSceneDirectoryOf(full);
    LeaveCriticalSection(&vkRoot->pathLock);
  }
  if (!ok) {
    vkLog(VKLOG_ERROR, "Load Model:%s Failed", path);
    materials.ForgetModel(model);
    delete model;
    return nullptr;
  }
  vkLog(VKLOG_STEP, "Load Model:%s", path);
  // Where the model was read from, so that a saved scene names the same file.
  model->fileName = full[0] ? full : nullptr;
  AddModel(model, path);
  return model;
}

void gMgr::AddModel(vkModel* model, const char* path) {
  if (!model) return;
  model->name = vkFileName(path);
  flags |= SCENE_NAVIGATE;
  if (editUtil) editUtil->flags &= ~VKEDIT_DISABLED;
  model->ComputeBoundingBox();
  model->Update(0.0f);

  vk::Min(boundsMin, boundsMin, model->boundsMin);
  vk::Max(boundsMax, boundsMax, model->boundsMax);
  UpdateSceneDiagonal();

  models.Add(model);
  int faces = 0;
  for (int i = 0; i < model->meshes.count; ++i) {
    vkMeshBase* level = model->meshes.items[i]->current;
    if (!level) continue;
    vertexTotal += level->vertexCount;
    faces += level->triangleCount;
  }
  faceCount = faces;
  RenderGeometry();
}

void gMgr::DrawModel(vkModel* model) {
  vkRDevBase* dev = vkRDevice.device;
  if (!model || !dev) return;
  for (int i = 0; i < model->meshes.count; ++i) {
    vkMesh* mesh = model->meshes.items[i];
    if (!mesh || (mesh->flags & VKMESH_HIDDEN)) continue;
    bool byBone = mesh->kind != VKMESH_SKIN && (model->flags & VKMODEL_BONES) && mesh->bone >= 0;
    dev->SetWorld(byBone ? model->GetBoneWorldMatrix(mesh->bone) : model->world);

    // Materials of the material scripts carry their own diffuse colour and texture, and the
    // texture coordinates of their first pass move with the material clock (scrolling,
    // rotating, ...); a mesh without one is drawn in a neutral grey with its own texture.
    VKVEC4 diffuse = {0.6f, 0.6f, 0.6f, 1.0f};
    long texture = mesh->texture;
    VKMATRIX uvTransform = vk::Identity();
    vkShader* material = mesh->material;
    if (material && material->passes.count > 0 && material->passes.items[0]) {
      const vkShaderPass* first = material->passes.items[0];
      diffuse = {material->diffuse[0], material->diffuse[1], material->diffuse[2], material->diffuse[3]};
      texture = first->baseHandle;
      if (first->flags & VKPASS_TCMOD) uvTransform = first->texMatrix;
    }
    // A mesh without any texture shows its lighting on a white surface.
    dev->SetTexture(texture ? (int)texture : whiteTexture, 0);

    if (transformShader) {
      VKMATRIX m;
      transformShader->SetVector("materialDiffuse", &diffuse);
      transformShader->SetMatrix("uvTransform", &uvTransform);
      transformShader->SetMatrix("world", &dev->GetWorld(m));
      transformShader->SetMatrix("worldViewProj", &dev->GetWorldViewProjection(m));
      transformShader->SetMatrix("worldInverseTranspose", &dev->GetWorldInverseTranspose(m));
    }
    if (mesh->current) mesh->current->Draw();
  }
  for (int i = 0; i < model->children.count; ++i) DrawModel(model->children.items[i]);
}

void gMgr::ReleaseModels() {
  materials.Clear();
  for (int i = models.count - 1; i >= 0; --i) delete models.items[i];
  models.SetCount(0);
}
