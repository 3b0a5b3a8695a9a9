// brivane-render: renders a scene file to a PNG without a display. It drives the scene manager
// exactly as the editor's 3D view does (Init, Resize, LoadScene, then frames) on an offscreen
// window, stops once a frame left nothing to redraw, and writes that frame's back buffer.
//
//   brivane-render SCENE.ibl -o OUT.png [--size WxH] [--camera NAME] [--helpers] [--time SECONDS]
//
// The exit status says what went wrong (kHelp below lists them): a scene that cannot be read
// gives no picture; a model or texture the scene names that does not load still gives the
// picture, with one warning line each and a status of its own.
#include "frame_png.h"

#include <cmath>
#include <cstdint>
#include <set>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

#include "core/vkIFace.h"
#include "core/vkLog.h"
#include "d3d9/d3d9.h"
#include "gMgr.h"
#include "model/vkMesh.h"
#include "model/vkModel.h"
#include "render/d3d9/DXRDev.h"
#include "win32/win32.h"
#include "run_guarded.h"

namespace {

// Exit statuses.
enum {
  kExitOk = 0,              // the picture is written and everything the scene names loaded
  kExitBadScene = 1,        // the scene file cannot be read; no picture
  kExitUsage = 2,           // bad arguments; no picture
  kExitNoCamera = 3,        // --camera names no camera of the scene; no picture
  kExitNoPicture = 4,       // the picture could not be rendered or written
  kExitModelFailed = 5,     // the picture is written, but a model of the scene did not load
  kExitTextureMissing = 6,  // the picture is written, but a texture of a model did not load
};

const char kUsage[] =
    "usage: brivane-render SCENE.ibl -o OUT.png [--size WxH] [--camera NAME] [--helpers] [--time SECONDS]\n";

const char kHelp[] =
    "Renders a scene file (.ibl) to a PNG without a display.\n"
    "\n"
    "  -o OUT.png      the picture to write\n"
    "  --size WxH      its size in pixels (default 640x480, at most 8192 each)\n"
    "  --camera NAME   the scene camera to look through (any letter case; default: the first)\n"
    "  --helpers       also draw the light markers, icons and the move overlay\n"
    "  --time SECONDS  the material clock: scrolling, rotating and animated textures and colour\n"
    "                  waves as they stand at that time (default 0)\n"
    "  --help          this text\n"
    "\n"
    "The engine's log goes to stderr. Exit status:\n"
    "  0  the picture is written and everything the scene names loaded\n"
    "  1  the scene file cannot be read (missing, a folder, not a scene file, or empty); no picture\n"
    "  2  bad arguments; no picture\n"
    "  3  --camera names no camera of the scene; no picture\n"
    "  4  the picture could not be rendered or written\n"
    "  5  the picture is written, but a model the scene names did not load (one warning each)\n"
    "  6  the picture is written, but a texture of a model did not load (one warning each)\n"
    "When both 5 and 6 apply, the status is 5.\n";

// Models that failed to load while the scene was read, by the name the scene gave them.
bool gLoading = false;
std::vector<std::string> gFailedModels;

void LogToStderr(const VKLOGRECORD* r) {
  fprintf(stderr, "%s\n", r->text);
  // The scene manager reports a model it could not load with this line and goes on.
  static const char kPrefix[] = "Load Model:";
  static const char kSuffix[] = " Failed";
  size_t n = strlen(r->text), p = sizeof kPrefix - 1, q = sizeof kSuffix - 1;
  if (gLoading && r->color == VKLOG_ERROR && n > p + q && !strncmp(r->text, kPrefix, p) &&
      !strcmp(r->text + n - q, kSuffix))
    gFailedModels.emplace_back(r->text + p, n - p - q);
}

int Usage() {
  fputs(kUsage, stderr);
  return kExitUsage;
}

// Textures that a model (or a model attached to it) names but did not get, one entry per
// texture name and model.
void MissingTextures(const vkModel* model, const char* owner, std::set<std::string>& out) {
  for (int i = 0; i < model->meshes.count; ++i) {
    const vkMesh* m = model->meshes.items[i];
    if (m && m->textureName.length > 0 && m->texture <= 0)
      out.insert(std::string("texture \"") + m->textureName.c_str() + "\" of model \"" + owner + "\"");
  }
  for (int i = 0; i < model->children.count; ++i) MissingTextures(model->children.items[i], owner, out);
}

LRESULT CALLBACK ViewProc(HWND h, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(h, m, wp, lp); }

HWND MakeView(int width, int height) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = ViewProc;
  wc.lpszClassName = "BrivaneRenderView";
  RegisterClassA(&wc);
  return CreateWindowExA(0, "BrivaneRenderView", "Brivane", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                         nullptr, nullptr);
}

// Whether the last frame left anything for the next one to redraw. Without models a frame is
// the grid and the helpers only; without lights the geometry pass's mark is never consumed.
bool Dirty(const gMgr& mgr) {
  if (mgr.models.count == 0) return false;
  if (mgr.flags & (SCENE_GEOMETRY_DIRTY | SCENE_LIGHTS_CHANGED)) return true;
  if (mgr.lights.count == 0) return false;
  if (mgr.flags & SCENE_GEOMETRY_DRAWN) return true;
  for (int i = 0; i < mgr.lights.count; ++i)
    if (mgr.lights.items[i]->flags & LIGHT_CHANGED) return true;
  return false;
}

}  // namespace

static int RenderMain(int argc, char** argv) {
  const char* scene = nullptr;
  const char* out = nullptr;
  const char* cameraName = nullptr;
  int width = 640, height = 480;
  bool helpers = false;
  float materialTime = 0.0f;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!strcmp(a, "-o") && i + 1 < argc) {
      out = argv[++i];
    } else if (!strcmp(a, "--size") && i + 1 < argc) {
      char tail = 0;
      if (sscanf(argv[++i], "%dx%d%c", &width, &height, &tail) != 2 || width < 1 || height < 1 || width > 8192 ||
          height > 8192) {
        fprintf(stderr, "brivane-render: bad size \"%s\" (expected WxH, 1 to 8192 each)\n", argv[i]);
        return kExitUsage;
      }
    } else if (!strcmp(a, "--camera") && i + 1 < argc) {
      cameraName = argv[++i];
    } else if (!strcmp(a, "--time") && i + 1 < argc) {
      char* end = nullptr;
      double t = strtod(argv[++i], &end);
      if (end == argv[i] || *end || !std::isfinite(t) || std::fabs(t) > 1e7) {
        fprintf(stderr, "brivane-render: bad time \"%s\" (expected seconds)\n", argv[i]);
        return kExitUsage;
      }
      materialTime = (float)t;
    } else if (!strcmp(a, "--helpers")) {
      helpers = true;
    } else if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
      fputs(kUsage, stdout);
      fputs(kHelp, stdout);
      return kExitOk;
    } else if (a[0] == '-' || scene) {
      return Usage();
    } else {
      scene = a;
    }
  }
  if (!scene || !out) return Usage();

  // The scene file must be there and readable before anything starts.
  struct stat st;
  FILE* probe = fopen(scene, "rb");
  if (!probe || stat(scene, &st) != 0 || S_ISDIR(st.st_mode)) {
    if (probe) fclose(probe);
    fprintf(stderr, "brivane-render: cannot read scene file \"%s\"\n", scene);
    return kExitBadScene;
  }
  fclose(probe);

  vkLogSink = LogToStderr;
  vkIFace root;
  HWND view = MakeView(width, height);
  if (!view) {
    fprintf(stderr, "brivane-render: cannot create the offscreen view\n");
    return kExitNoPicture;
  }
  DXRDev* dev = new DXRDev(&vkRDevice);
  if (!dev->Create(view)) {
    fprintf(stderr, "brivane-render: cannot create the render device\n");
    delete dev;
    DestroyWindow(view);
    return kExitNoPicture;
  }
  vkSetCurrentDevice(dev);

  int rc = kExitOk;
  int warned = kExitOk;  // the status of a picture written despite a failure
  {
    gMgr mgr;
    mgr.Init();
    mgr.Resize(view, width, height);
    gLoading = true;
    bool loaded = mgr.LoadScene(scene);
    gLoading = false;
    if (!loaded) {
      fprintf(stderr, "brivane-render: cannot read scene file \"%s\"\n", scene);
      rc = kExitBadScene;
    } else if (mgr.models.count == 0 && mgr.cameras.count == 0 && mgr.lights.count == 0 && gFailedModels.empty()) {
      fprintf(stderr, "brivane-render: cannot read scene file \"%s\": it holds no model, camera or light\n", scene);
      rc = kExitBadScene;
    }
    if (rc == kExitOk) {
      for (const std::string& m : gFailedModels) fprintf(stderr, "brivane-render: warning: model \"%s\" did not load\n", m.c_str());
      std::set<std::string> textures;
      for (int i = 0; i < mgr.models.count; ++i)
        MissingTextures(mgr.models.items[i], mgr.models.items[i]->name.c_str(), textures);
      for (const std::string& t : textures) fprintf(stderr, "brivane-render: warning: %s did not load\n", t.c_str());
      warned = !gFailedModels.empty() ? kExitModelFailed : !textures.empty() ? kExitTextureMissing : kExitOk;
    }
    if (rc == kExitOk && cameraName) {
      vkCamera* found = nullptr;
      for (int i = 0; i < mgr.cameras.count; ++i)
        if (!strcasecmp(mgr.cameras.items[i]->name.c_str(), cameraName)) found = mgr.cameras.items[i];
      if (!found) {
        fprintf(stderr, "brivane-render: the scene has no camera \"%s\"\n", cameraName);
        rc = kExitNoCamera;
      } else {
        mgr.activeCamera = found;
        mgr.flags |= SCENE_GEOMETRY_DIRTY;
      }
    }
    // The view is the chosen camera's also where no geometry pass runs (a scene without models
    // draws with the edit camera as it stands).
    if (rc == kExitOk && mgr.activeCamera && mgr.EditCamera()) mgr.EditCamera()->CopyFrom(*mgr.activeCamera);
    if (rc == kExitOk) mgr.materials.SetTime(materialTime);
    if (rc == kExitOk && helpers) {
      mgr.flags |= SCENE_SHOW_HELPERS;
      // The overlay shows on the first light, as if it had just been selected and moved.
      if (mgr.lights.count > 0) {
        gLightPoint* first = static_cast<gLightPoint*>(mgr.lights.items[0]);
        mgr.selectedLight = first;
        VKMATRIX m = vk::Identity();
        m.m[12] = first->position.x;
        m.m[13] = first->position.y;
        m.m[14] = first->position.z;
        mgr.gizmos.mode = VKGIZMO_MOVE;
        mgr.gizmos.SetMatrix(m);
        mgr.flags |= SCENE_SHOW_GIZMO;
      }
    }

    std::vector<uint32_t> px;
    int pw = 0, ph = 0;
    if (rc == kExitOk) {
      bool read = false;
      // A frame that leaves nothing dirty is the finished picture; a handful always suffices.
      for (int frame = 0; frame < 16 && !read; ++frame) {
        if (!dev->BeginFrame()) {
          dev->Resize(width, height);
          continue;
        }
        mgr.Render(view);
        dev->EndFrame();
        if (!Dirty(mgr)) read = ReadBackBuffer(dev, &pw, &ph, px);
        dev->Present();
      }
      if (!read) {
        fprintf(stderr, "brivane-render: could not read the rendered frame back\n");
        rc = kExitNoPicture;
      } else if (!WritePNG(out, pw, ph, px)) {
        fprintf(stderr, "brivane-render: cannot write \"%s\"\n", out);
        rc = kExitNoPicture;
      } else {
        rc = warned;
      }
    }
    mgr.Shutdown();
  }
  vkSetCurrentDevice(nullptr);
  delete dev;
  DestroyWindow(view);
  return rc;
}

// Beneath the renderer the standard library and the platform layer may throw (memory, say): the
// program then ends with a message and a failure status instead of an abort.
int main(int argc, char** argv) {
  return vkRunGuarded("brivane-render", kExitNoPicture, [&] { return RenderMain(argc, argv); });
}
