// The scene file (.ibl): models by file name, then the scene cameras, then the point lights.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/vkIFace.h"
#include "core/vkLog.h"
#include "core/vkReader.h"
#include "gMgr.h"
#include "model/vkModel.h"

namespace {

// Reads n numbers of the reader's current line (simple expressions allowed; a missing one is 0).
void ReadFloats(vkReader& r, float* v, int n) {
  for (int i = 0; i < n; ++i) v[i] = EvalFloat(r.Token(" \t"));
}

// Reads a camera block up to "}" or the end of the text.
void LoadCameraBlock(vkReader& r, vkCamera* cam) {
  while (char* key = r.NextLine()) {
    if (strcmp(key, "}") == 0) break;
    if (!strcasecmp(key, "Eye")) {
      ReadFloats(r, &cam->eye.x, 3);
    } else if (!strcasecmp(key, "ViewTo")) {
      ReadFloats(r, &cam->target.x, 3);
    } else if (!strcasecmp(key, "ViewUp")) {
      ReadFloats(r, &cam->up.x, 3);
    } else if (!strcasecmp(key, "ViewRot")) {
      ReadFloats(r, &cam->orbit.x, 3);
    } else if (!strcasecmp(key, "ViewNear")) {
      ReadFloats(r, &cam->viewNear, 1);
    } else if (!strcasecmp(key, "ViewFar")) {
      ReadFloats(r, &cam->viewFar, 1);
    }
  }
}

}  // namespace

void gMgr::SaveScene(const char* path) {
  if (!path || !*path) return;
  // The scene goes to a file beside the old one first; only a complete file replaces it.
  char temp[VK_MAX_PATH + 8];
  if (snprintf(temp, sizeof temp, "%s.tmp", path) >= (int)sizeof temp) {
    vkLog(VKLOG_ERROR, "Save Scene:%s Failed", path);
    return;
  }
  FILE* f = fopen(temp, "wb");
  if (!f) {
    vkLog(VKLOG_ERROR, "Save Scene:%s Failed (%s)", path, strerror(errno));
    return;
  }
  for (int i = 0; i < models.count; ++i) fprintf(f, "Model %s\r\n", models.items[i]->name.c_str());
  for (int i = 0; i < cameras.count; ++i) {
    const vkCamera* c = cameras.items[i];
    fprintf(f, "Camera %s\r\n{\r\n", c->name.c_str());
    fprintf(f, "\tEye %3.4f %3.4f %3.4f\r\n", c->eye.x, c->eye.y, c->eye.z);
    fprintf(f, "\tViewTo %3.4f %3.4f %3.4f\r\n", c->target.x, c->target.y, c->target.z);
    fprintf(f, "\tViewUp %3.4f %3.4f %3.4f\r\n", c->up.x, c->up.y, c->up.z);
    fprintf(f, "\tViewRot %3.4f %3.4f %3.4f\r\n", c->orbit.x, c->orbit.y, c->orbit.z);
    fprintf(f, "\tViewNear %3.4f\r\n", c->viewNear);
    fprintf(f, "\tViewFar %3.4f\r\n", c->viewFar);
    fprintf(f, "}\r\n");
  }
  for (int i = 0; i < lights.count; ++i) lights.items[i]->Save(f);
  bool ok = fflush(f) == 0 && !ferror(f);
  int err = ok ? 0 : errno;
  if (fclose(f) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && rename(temp, path) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    remove(temp);
    vkLog(VKLOG_ERROR, "Save Scene:%s Failed (%s)", path, strerror(err));
  }
}

bool gMgr::LoadScene(const char* path) {
  vkReader r;
  vkFile* file = r.Open(path, nullptr);
  if (!file) return false;

  ClearScene();
  ReleaseRenderTargets();
  // Model files next to the scene file are found by their bare names.
  if (vkRoot) vkRoot->path.AddDirectoryOf(file->path[0] ? file->path : path);

  while (char* key = r.NextLine()) {
    if (!strcasecmp(key, "Model")) {
      char* name = r.Token(" \t");
      // LoadModel reports a model that cannot be loaded; the rest of the file still loads.
      if (name) LoadModel(name);
    } else if (!strcasecmp(key, "Camera")) {
      vkCamera* cam = AddCamera();
      cam->name = r.Token("");
      LoadCameraBlock(r, cam);
      cam->SetLens(fov, aspect, cam->viewNear, cam->viewFar);
      cam->SetScreenSize((float)width, (float)height, 0.0f, 1.0f);
      cam->LookAt();
    } else if (!strcasecmp(key, "PointLight")) {
      gLightBase* light = AddLight(GMGR_ADD_POINT_LIGHT);
      if (!light) continue;
      light->name = r.Token("");
      light->Load(&r);
    }
  }

  CreateRenderTargets();
  activeCamera = cameras.count > 0 ? cameras.items[0] : nullptr;
  flags |= SCENE_GEOMETRY_DIRTY;
  return true;
}
