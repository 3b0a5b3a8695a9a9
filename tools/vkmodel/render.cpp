// vkmodel render: the material preview. The editor's scene draws a model in its deferred geometry
// pass with a material's diffuse colour, its first pass's texture and that pass's coordinate
// animation only; whoever writes a material wants to see all of it. So this loads the model as
// the editor does (its material scripts, textures and effects through the material manager),
// creates the Direct3D 9 device on an offscreen window, frames the model's bounding box from the
// front and above, lights it with one directional light, moves the material clock to --time and
// draws every visible mesh through the device's material path: each pass with its own state, an
// effect pass through its effect. The frame is read back and written as a PNG.
#include "render.h"

#include "frame_png.h"
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <set>
#include <string>
#include <strings.h>
#include <vector>

#include "core/vkFile.h"
#include "core/vkIFace.h"
#include "core/vkLog.h"
#include "core/vkReader.h"
#include "d3d9/d3d9.h"
#include "material/vkShaderMgr.h"
#include "model/vkMesh.h"
#include "model/vkModel.h"
#include "model/vkModelFile.h"
#include "render/d3d9/DXRDev.h"
#include "win32/win32.h"
#include "run_guarded.h"

namespace {

// Exit statuses (kRenderHelp explains them).
enum {
  kExitOk = 0,
  kExitNoPicture = 1,
  kExitTextureMissing = 2,
  kExitEffectFailed = 3,
};

const char kRenderUsage[] = "usage: vkmodel render FILE --out PNG [--size WxH] [--time SECONDS]\n";

const char kRenderHelp[] =
    "Draws a model (.v, .vmd or .vxp, with the material scripts a .vxp names) into a PNG without a\n"
    "display: every visible mesh with every pass of its material, effect passes included, as the\n"
    "render device draws a mesh through its material. The model's bounding box is framed from the\n"
    "front and above and lit by one directional light from the upper left.\n"
    "\n"
    "  --out PNG       the picture to write\n"
    "  --size WxH      its size in pixels (default 640x480, at most 8192 each)\n"
    "  --time SECONDS  the material clock: scrolling, rotating and animated textures, colour waves\n"
    "                  and the effects' Time as they stand at that time (default 0)\n"
    "  --help          this text\n"
    "\n"
    "The engine's log goes to stderr. Exit status:\n"
    "  0  the picture is written and everything the model names loaded\n"
    "  1  no picture: the file does not load (missing, a folder, not a model of its kind, or an\n"
    "     extension other than .v, .vmd and .vxp), bad arguments (a bad size or time, no --out),\n"
    "     or the picture could not be rendered or written\n"
    "  2  the picture is written, but a texture did not load; the pass drew without it (one\n"
    "     warning each)\n"
    "  3  the picture is written, but an effect a pass names did not load or compile; the pass\n"
    "     drew with its own fixed-function state (one warning each)\n"
    "When both 2 and 3 apply, the status is 2.\n";

// The background, a dark blue-grey that no lit texture is likely to match exactly.
constexpr uint32_t kBackground = 0xFF28303C;
// Vertical field of view of the framing camera, degrees.
constexpr float kFovDegrees = 40.0f;

void LogToStderr(const VKLOGRECORD* r) { fprintf(stderr, "%s\n", r->text); }

int Fail(const char* format, const char* what) {
  fprintf(stderr, "vkmodel: ");
  fprintf(stderr, format, what);
  fputc('\n', stderr);
  return kExitNoPicture;
}

// ---- loading ----------------------------------------------------------------------------------

// What the model names but did not get, one entry per name and owner: textures (the pass or
// mesh then draws without them) and effects (the pass then draws with its own state).
struct Problems {
  std::set<std::string> textures, effects;
};

void Quote(std::string& out, const char* what, const char* name, const char* ownerKind, const char* owner) {
  out = std::string(what) + " \"" + (name ? name : "") + "\" of " + ownerKind + " \"" + (owner ? owner : "") + "\"";
}

void FindProblems(vkModel* model, DXRDev* dev, Problems& out) {
  std::string line;
  for (int i = 0; i < model->meshes.count; ++i) {
    const vkMesh* mesh = model->meshes.items[i];
    if (!mesh) continue;
    const vkShader* m = mesh->material;
    if (!m) {
      if (mesh->textureName.length > 0 && mesh->texture <= 0) {
        Quote(line, "texture", mesh->textureName.c_str(), "mesh", mesh->name.c_str());
        out.textures.insert(line);
      }
      continue;
    }
    for (int k = 0; k < m->passes.count; ++k) {
      const vkShaderPass* p = m->passes.items[k];
      if (!p) continue;
      const vk::List<defTex*>* lists[2] = {&p->textures, &p->frames};
      for (const vk::List<defTex*>* list : lists)
        for (int t = 0; t < list->count; ++t) {
          const defTex* tex = list->items[t];
          if (tex && tex->handle <= 0) {
            Quote(line, "texture", tex->name.c_str(), "material", m->name.c_str());
            out.textures.insert(line);
          }
        }
      const VKSTR& effect = p->effectFile.length > 0 ? p->effectFile : p->descFile;
      if (effect.length > 0 && !dev->GetEffect(p->effectId)) {
        Quote(line, "effect", effect.c_str(), "material", m->name.c_str());
        out.effects.insert(line);
      }
    }
  }
  for (int i = 0; i < model->children.count; ++i)
    if (model->children.items[i]) FindProblems(model->children.items[i], dev, out);
}

// ---- drawing ----------------------------------------------------------------------------------

LRESULT CALLBACK ViewProc(HWND h, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(h, m, wp, lp); }

HWND MakeView(int width, int height) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = ViewProc;
  wc.lpszClassName = "VkModelPreview";
  RegisterClassA(&wc);
  return CreateWindowExA(0, "VkModelPreview", "vkmodel", WS_POPUP, 0, 0, width, height, nullptr, nullptr, nullptr,
                         nullptr);
}

VKVEC3 Unit(const VKVEC3& v) {
  float l = vk::Length(v);
  return l > 0.0f ? v / l : VKVEC3{0, 0, 1};
}

// The light: white, from the upper left in front of the model. Its ambient part keeps the faces
// turned away from it readable.
vkVLight PreviewLight() {
  vkVLight l;
  memset(&l, 0, sizeof l);
  l.type = D3DLIGHT_DIRECTIONAL;
  l.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
  l.specular = {1.0f, 1.0f, 1.0f, 1.0f};
  l.ambient = {0.5f, 0.5f, 0.5f, 1.0f};
  l.direction = Unit({0.4f, -1.0f, -0.5f});
  l.position = -20.0f * l.direction;
  l.range = 1e6f;
  l.attenuation0 = 1.0f;
  return l;
}

// A camera from the front (+z) and above (about 30 degrees) looking at the centre of the box,
// as close as it can be with all eight corners inside the view (and a small margin), and the
// depth range just around the box.
void FrameBox(DXRDev* dev, const VKVEC3& lo, const VKVEC3& hi, float aspect) {
  const VKVEC3 centre = (lo + hi) * 0.5f;
  const VKVEC3 back = Unit({0.0f, 0.6f, 1.0f});  // from the centre towards the eye
  const VKVEC3 forward = -back;
  const VKVEC3 right = Unit(vk::Cross(forward, {0.0f, 1.0f, 0.0f}));
  const VKVEC3 up = vk::Cross(right, forward);
  const float tanY = tanf(kFovDegrees * 0.5f * 3.14159265f / 180.0f), tanX = tanY * aspect;
  // A corner at offset o from the centre lies at depth distance - o·back in front of the eye; it is
  // inside the view when its sideways and upward offsets fit the field of view at that depth.
  float distance = 0.0f, reach = 0.0f;
  for (int k = 0; k < 8; ++k) {
    const VKVEC3 corner = {(k & 1) ? hi.x : lo.x, (k & 2) ? hi.y : lo.y, (k & 4) ? hi.z : lo.z};
    const VKVEC3 o = corner - centre;
    const float along = vk::Dot(o, back);
    distance = fmaxf(distance, along + fmaxf(fabsf(vk::Dot(o, right)) / tanX, fabsf(vk::Dot(o, up)) / tanY));
    reach = fmaxf(reach, vk::Length(o));
  }
  if (!std::isfinite(distance) || !std::isfinite(reach) || reach < 1e-4f) {
    // Nothing to frame (no meshes, or a single point): a unit's worth of room around the centre.
    distance = 1.0f / tanY;
    reach = 1.0f;
  }
  distance *= 1.08f;
  const VKVEC3 eye = centre + back * distance;
  VKMATRIX view;
  vk::LookAt(view, eye, centre, {0.0f, 1.0f, 0.0f});
  dev->SetView(view);
  dev->SetPerspective(kFovDegrees, aspect, fmaxf(distance - reach * 1.05f, distance * 0.01f),
                      distance + reach * 1.05f);
}

// Every visible mesh of the model and its sub-models in one of two rounds: first the meshes
// without a material and those whose material writes depth, then the blended ones on top.
void DrawRound(vkModel* model, DXRDev* dev, bool opaque) {
  static const float kAmbient[4] = {0.2f, 0.2f, 0.2f, 1.0f}, kDiffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f},
                     kSpecular[4] = {0.0f, 0.0f, 0.0f, 1.0f}, kEmission[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  for (int i = 0; i < model->meshes.count; ++i) {
    vkMesh* mesh = model->meshes.items[i];
    if (!mesh || (mesh->flags & VKMESH_HIDDEN)) continue;
    vkShader* m = mesh->material;
    if ((!m || (m->flags & (VKSHADER_OPAQUE | VKSHADER_MASK))) != opaque) continue;
    dev->SetWorld(model->Placement(mesh));
    // A mesh without a material is drawn with a neutral grey and its own texture.
    if (!m) dev->SetMaterialColors(0, kAmbient, kDiffuse, kSpecular, kEmission, 20.0f);
    const bool unlit = m && (m->flags & VKSHADER_NOLIGHT);
    if (unlit) dev->EnableLighting(false);
    mesh->Draw();
    if (unlit) dev->EnableLighting(true);
  }
  for (int i = 0; i < model->children.count; ++i)
    if (model->children.items[i]) DrawRound(model->children.items[i], dev, opaque);
}


// Draws the loaded model once and writes the frame; false (with the message) when there is no
// picture.
bool RenderFrame(DXRDev* dev, vkModel* model, int width, int height, const char* out) {
  std::vector<uint32_t> px;
  int pw = 0, ph = 0;
  bool read = false;
  // A device that reports itself lost is reset and asked again; a handful of tries is plenty.
  for (int attempt = 0; attempt < 4 && !read; ++attempt) {
    if (!dev->BeginFrame()) {
      dev->Resize(width, height);
      continue;
    }
    dev->SetClearColor(kBackground);
    dev->Clear(VKCLEAR_TARGET | VKCLEAR_DEPTH);
    FrameBox(dev, model->boundsMin, model->boundsMax, (float)width / (float)height);
    const vkVLight light = PreviewLight();
    dev->SetLight(0, light);
    dev->EnableLighting(true);
    dev->EnableDepthTest(true);
    dev->EnableDepthWrite(true);
    dev->EnableMaterials(true);
    DrawRound(model, dev, true);
    DrawRound(model, dev, false);
    dev->ResetWorld();
    dev->EndFrame();
    read = ReadBackBuffer(dev, &pw, &ph, px);
    dev->Present();
  }
  if (!read) {
    fprintf(stderr, "vkmodel: could not read the rendered frame back\n");
    return false;
  }
  if (!WritePNG(out, pw, ph, px)) {
    fprintf(stderr, "vkmodel: cannot write \"%s\"\n", out);
    return false;
  }
  return true;
}

int Render(int argc, char** argv) {
  const char* file = nullptr;
  const char* out = nullptr;
  int width = 640, height = 480;
  float materialTime = 0.0f;
  for (int i = 0; i < argc; ++i) {
    const char* a = argv[i];
    if (!strcmp(a, "--out") && i + 1 < argc) {
      out = argv[++i];
    } else if (!strcmp(a, "--size") && i + 1 < argc) {
      char tail = 0;
      if (sscanf(argv[++i], "%dx%d%c", &width, &height, &tail) != 2 || width < 1 || height < 1 || width > 8192 ||
          height > 8192)
        return Fail("bad size \"%s\" (expected WxH, 1 to 8192 each)", argv[i]);
    } else if (!strcmp(a, "--time") && i + 1 < argc) {
      char* end = nullptr;
      double t = strtod(argv[++i], &end);
      if (end == argv[i] || *end || !std::isfinite(t) || std::fabs(t) > 1e7)
        return Fail("bad time \"%s\" (expected seconds)", argv[i]);
      materialTime = (float)t;
    } else if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
      fputs(kRenderUsage, stdout);
      fputs(kRenderHelp, stdout);
      return kExitOk;
    } else if (a[0] == '-' || file) {
      fputs(kRenderUsage, stderr);
      return Fail("unexpected argument \"%s\"", a);
    } else {
      file = a;
    }
  }
  if (!file || !out) {
    fputs(kRenderUsage, stderr);
    return Fail("%s", !file ? "no model file given" : "no --out PNG given");
  }
  const char* ext = vkFileExt(file);
  if (!ext || (strcasecmp(ext, ".v") && strcasecmp(ext, ".vmd") && strcasecmp(ext, ".vxp")))
    return Fail("\"%s\" is not a .v, .vmd or .vxp file", file);
  struct stat st;
  if (stat(file, &st) == 0 && S_ISDIR(st.st_mode)) return Fail("\"%s\" is a folder", file);

  vkLogSink = LogToStderr;
  vkIFace root;
  HWND view = MakeView(width, height);
  if (!view) return Fail("%s", "cannot create the offscreen view");
  DXRDev* dev = new DXRDev(&vkRDevice);
  if (!dev->Create(view)) {
    delete dev;
    DestroyWindow(view);
    return Fail("%s", "cannot create the render device");
  }
  vkSetCurrentDevice(dev);

  int rc = kExitOk;
  {
    vkShaderMgr materials;
    vkModel* model = new vkModel();
    if (!vkLoadModelFile(file, model, &materials, nullptr)) {
      rc = Fail("cannot load \"%s\"", file);
    } else {
      model->Update(0.0f);
      model->ComputeBoundingBox();
      // Every material sees the one light, so that effects which read the light get it too.
      const vkVLight light = PreviewLight();
      for (int i = 0; i < materials.materials.count; ++i)
        if (vkShader* m = materials.materials.items[i]) {
          m->lights.SetCount(0);
          m->lights.Add(light);
        }
      materials.SetTime(materialTime);

      Problems problems;
      FindProblems(model, dev, problems);
      for (const std::string& t : problems.textures) fprintf(stderr, "vkmodel: warning: %s did not load\n", t.c_str());
      for (const std::string& e : problems.effects) fprintf(stderr, "vkmodel: warning: %s did not load\n", e.c_str());
      if (!RenderFrame(dev, model, width, height, out))
        rc = kExitNoPicture;
      else
        rc = !problems.textures.empty() ? kExitTextureMissing : !problems.effects.empty() ? kExitEffectFailed : kExitOk;
    }
    delete model;
    materials.Clear();
  }
  vkSetCurrentDevice(nullptr);
  delete dev;
  DestroyWindow(view);
  return rc;
}

}  // namespace

// Beneath the engine the standard library and the platform layer may throw (memory, say): the
// program then ends with a message and no picture instead of an abort.
int RenderMain(int argc, char** argv) {
  return vkRunGuarded("vkmodel", kExitNoPicture, [&] { return Render(argc, argv); });
}
