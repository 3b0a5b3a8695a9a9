// The scene file (.ibl): models by file name, then the scene cameras, then the point lights.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/vkIFace.h"
#include "core/vkLog.h"
#include "core/vkReader.h"
#include "gMgr.h"
#include "model/vkModel.h"
#include "render/d3d9/DXRDev.h"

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

// Whether text can stand as a model's file name in a scene file: the reader ends the name at a
// blank or tab, and a control character would break the line structure.
bool Writable(const char* text) {
  if (!text || !*text) return false;
  for (const unsigned char* c = (const unsigned char*)text; *c; ++c)
    if (*c <= ' ' || *c == 127) return false;
  return true;
}

// The path of the file full (a full path) as seen from the folder folder (a full path ending
// with "/"): relative when the two share a folder below the root, else full itself.
void RelativePath(const char* folder, const char* full, char* out, size_t size) {
  // The longest run of whole leading folders the two have in common.
  size_t common = 0;
  for (size_t i = 0; folder[i] && folder[i] == full[i]; ++i)
    if (folder[i] == '/') common = i + 1;
  if (common <= 1) {
    snprintf(out, size, "%s", full);
    return;
  }
  size_t at = 0;
  out[0] = 0;
  for (const char* c = folder + common; *c; ++c)
    if (*c == '/' && at + 3 < size) {
      memcpy(out + at, "../", 4);
      at += 3;
    }
  snprintf(out + at, size - at, "%s", full + common);
}

// Whether the opened file holds a scene: text (no zero byte in it) whose meaningful lines, when
// there are any, include at least one scene entry. An empty or comment-only file is an empty
// scene; anything else with no entry (another kind of file, random text) is refused before the
// current scene is cleared. The scan reads a copy, as the reader changes the text it reads.
bool IsSceneText(const vkFile* file) {
  if (file->size <= 0) return true;
  if (memchr(file->data, 0, (size_t)file->size)) return false;
  char* copy = static_cast<char*>(malloc((size_t)file->size + 1));
  if (!copy) return false;
  memcpy(copy, file->data, (size_t)file->size);
  copy[file->size] = 0;
  vkFile text;
  if (!text.Attach(file->name.c_str(), copy, file->size)) {
    free(copy);
    return false;
  }
  vkReader r(&text);
  bool lines = false;
  while (char* key = r.NextLine()) {
    if (!strcasecmp(key, "Model") || !strcasecmp(key, "Camera") || !strcasecmp(key, "PointLight")) return true;
    lines = true;
  }
  return !lines;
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
  // Each model is named by the path it was read from, relative to the scene file's folder, so
  // that the file loads the same models back wherever the program runs.
  char folder[VK_MAX_PATH] = {};
  if (vkFullPath(path, folder)) *const_cast<char*>(vkFileName(folder)) = 0;
  for (int i = 0; i < models.count; ++i) {
    const vkModel* m = models.items[i];
    char written[VK_MAX_PATH * 2] = {};
    if (m->fileName.length > 0 && folder[0]) RelativePath(folder, m->fileName.c_str(), written, sizeof written);
    if (!Writable(written)) {
      if (written[0]) vkLog(VKLOG_ERROR, "Save Scene:%s Model %s: only its name can be written", path, written);
      snprintf(written, sizeof written, "%s", m->name.c_str());
    }
    if (!Writable(written)) {
      vkLog(VKLOG_ERROR, "Save Scene:%s Model %s cannot be written", path, written);
      continue;
    }
    fprintf(f, "Model %s\r\n", written);
  }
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
  // The file is looked for without the folders the current scene added (they would find a
  // same-named file of that scene first); they come back when nothing is loaded.
  vk::List<VKSTR*> previous;
  if (vkRoot) {
    EnterCriticalSection(&vkRoot->pathLock);
    previous.Copy(vkRoot->path.sceneDirectories);
    vkRoot->path.sceneDirectories.SetCount(0);
    LeaveCriticalSection(&vkRoot->pathLock);
  }
  vkReader r;
  vkFile* file = r.Open(path, nullptr);
  bool scene = file && IsSceneText(file);
  if (!scene && file) vkLog(VKLOG_ERROR, "Load Scene:%s Failed (not a scene file)", path);
  if (vkRoot) {
    EnterCriticalSection(&vkRoot->pathLock);
    if (scene) {
      vkRoot->path.ClearScene();
    } else {
      vkRoot->path.sceneDirectories.Copy(previous);
      previous.SetCount(0);
    }
    LeaveCriticalSection(&vkRoot->pathLock);
  }
  previous.DeleteAll();
  if (!scene) return false;

  // The view keeps its size over a load, so the targets given back here are the ones made again
  // below (and the new lights' ones): the device recycles them instead of making them anew.
  DXRDev* recycler = dynamic_cast<DXRDev*>(vkRDevice.device);
  if (recycler) recycler->BeginTargetRecycling();
  ClearScene();
  ReleaseRenderTargets();
  // Model files next to the scene file are found by their bare names, before anything else.
  if (vkRoot) {
    EnterCriticalSection(&vkRoot->pathLock);
    vkRoot->path.AddSceneDirectoryOf(file->path[0] ? file->path : path);
    LeaveCriticalSection(&vkRoot->pathLock);
  }
  loadingScene = true;
  ReadScene(r);
  loadingScene = false;
  CreateRenderTargets();
  if (recycler) recycler->EndTargetRecycling();
  activeCamera = cameras.count > 0 ? cameras.items[0] : nullptr;
  flags |= SCENE_GEOMETRY_DIRTY;
  return true;
}

void gMgr::ReadScene(vkReader& r) {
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
}
