// Models in the scene: loading by extension, the geometry-pass drawing of a model and its
// attachments, and their release.
#include <cfloat>
#include <cmath>
#include <strings.h>

#include "core/vkFile.h"
#include "core/vkIFace.h"
#include "core/vkLog.h"
#include "gMgr.h"
#include "model/vkMeshBase.h"
#include "model/vkModel.h"
#include "model/vkModelFile.h"
#include "render/d3d9/DXShader.h"
#include "render/vkRDevBase.h"

vkModel* gMgr::LoadModel(const char* path) {
  if (!path) return nullptr;
  // Textures named relative to the model are found next to it.
  if (vkRoot) vkRoot->path.AddDirectoryOf(path);
  vkModel* model = new vkModel();
  const char* ext = vkFileExt(path);
  bool ok = false;
  // The text formats (.vxp compositions, .axp text models) have no loader in this program yet:
  // they fail like an unknown extension.
  if (ext && !strcasecmp(ext, ".v")) {
    ok = vkLoadV(path, model, &materials, false);
    if (ok) vkBindTextures(model, &materials.textures);
  } else if (ext && !strcasecmp(ext, ".vmd")) {
    ok = vkLoadVMD(path, model);
    if (ok) vkBindTextures(model, &materials.textures);
  }
  if (!ok) {
    vkLog(VKLOG_ERROR, "Load Model:%s Failed", path);
    delete model;
    return nullptr;
  }
  vkLog(VKLOG_STEP, "Load Model:%s", path);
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
  sceneDiagonal = vk::Length(boundsMax - boundsMin);
  invSceneDiagonal = 1.0f / sceneDiagonal;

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

    // Materials of the material scripts carry their own diffuse colour and texture; a mesh
    // without one is drawn in a neutral grey with its own texture.
    VKVEC4 diffuse = {0.6f, 0.6f, 0.6f, 1.0f};
    long texture = mesh->texture;
    // A mesh without any texture shows its lighting on a white surface.
    dev->SetTexture(texture ? (int)texture : whiteTexture, 0);

    if (transformShader) {
      VKMATRIX m;
      transformShader->SetVector("materialDiffuse", &diffuse);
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
