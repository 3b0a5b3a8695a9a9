// The scene manager of the lighting editor: the scene's models, point lights and cameras, the
// mouse-driven edit camera, the off-screen targets and the four shader programs of the deferred
// lighting pipeline, and the frame that draws them.
//
// A frame has four stages, each skipped when nothing it depends on changed: the geometry pass
// (every mesh into four targets at once: surface colour, normalised position, encoded normal,
// diffuse colour), one screen-space pass per changed light into that light's own target plus
// their sum, the final pass (colour × summed light), and the copy to the back buffer with the
// helper objects on top. The pass flags below carry what changed from one frame to the next.
#pragma once
#include <cstdint>

#include "camera/vkCamera.h"
#include "camera/vkEnviroEditUtil.h"
#include "core/vkList.h"
#include "core/vkMath.h"
#include "core/vkStr.h"
#include "gLight.h"
#include "image/vkTexture.h"
#include "material/vkShaderMgr.h"
#include "render/vkGizmos.h"

class DXShader;
class vkModel;
class vkMesh;

// The framework's base object: run-time class, destructor, serialization. The scene manager
// uses none of it; the slots are kept so that the scene manager's own operations follow them.
class CObject {
 public:
  virtual const void* GetRuntimeClass() const { return nullptr; }
  virtual ~CObject() = default;
  virtual void Serialize(void* archive) {}
};

// Pass and display switches (gMgr::flags).
#define SCENE_NAVIGATE 0x01         // a held mouse button moves the camera: redraw the geometry
#define SCENE_GEOMETRY_DIRTY 0x02   // run the geometry pass this frame
#define SCENE_GEOMETRY_DRAWN 0x04   // the geometry pass ran: every light pass must be redrawn
#define SCENE_LIGHTS_CHANGED 0x08   // some light pass ran: run the final pass
#define SCENE_SHOW_HELPERS 0x10     // draw light helpers, icons and the overlay, pick icons
#define SCENE_SHOW_GIZMO 0x20       // draw the move overlay on the selected light

// AddLight's type of a point light (the command number of "Add Point Light").
#define GMGR_ADD_POINT_LIGHT 7

// Raw-data resource of the built-in pack.
#define GMGR_PACK_RESOURCE 133

class gMgr;
typedef void (*GMGRSELECT)(void* user, gMgr* mgr, gLightBase* light);

class gMgr : public CObject {
 public:
  int32_t width = 0;
  int32_t height = 0;
  float fov = 45.0f;
  float aspect = 1.0f;
  float nearPlane = 0.1f;
  float farPlane = 20000.0f;
  VKSTR progressText;
  int32_t progressPercent = 0;
  vkEnviroEditUtil* editUtil = nullptr;  // owned, made by Init
  vkGizmos gizmos;
  uint8_t flags = 0;                     // SCENE_*
  vkCamera* activeCamera = nullptr;      // not owned
  gLightBase* selectedLight = nullptr;   // not owned
  gLightBase* pickedLight = nullptr;     // not owned
  float sceneDiagonal = 0.0f;
  float invSceneDiagonal = 0.0f;
  VKVEC3 boundsMin = {0.0f, 0.0f, 0.0f};
  VKVEC3 boundsMax = {0.0f, 0.0f, 0.0f};
  VKVEC4 texelOffset = {0.0f, 0.0f, 0.0f, 0.0f};  // (0.5 / w, 0.5 / h, w, h): shader "offset"
  int32_t vertexTotal = 0;
  int32_t faceCount = 0;
  vkTexture textures;
  vkShaderMgr materials;
  vk::List<vkModel*> models;    // owned
  vk::List<gLightBase*> lights; // owned
  vk::List<vkCamera*> cameras;  // owned
  int32_t colorTarget = 0;
  int32_t positionTarget = 0;
  int32_t normalTarget = 0;
  int32_t diffuseTarget = 0;
  int32_t lightAccumTarget = 0;
  int32_t sceneTarget = 0;
  vk::List<int> renderTargets;  // the six above in that order, for release
  DXShader* transformShader = nullptr;
  DXShader* gbufferShader = nullptr;
  DXShader* pointLightShader = nullptr;
  DXShader* finalShader = nullptr;
  vk::List<DXShader*> shaders;  // the four above, owned
  int32_t lightIcon = 0;
  void* selectionUser = nullptr;
  GMGRSELECT selectionCallback = nullptr;
  int32_t whiteTexture = 0;  // 1 x 1 white: the surface of meshes without a texture
  // A light adds nothing beyond its radius, so its pass and its share of the sum are drawn only
  // inside the light's rectangle on screen (a scissor rectangle over the full-view quad, so every
  // pixel inside is computed exactly as before). Set, every light covers the whole view: the
  // check that the rectangles leave the picture as it is.
  bool fullLightPasses = false;
  // View × projection and view size of the last geometry pass: the frame the geometry targets
  // (and so the light rectangles) are in.
  VKMATRIX geometryViewProj = {};
  float geometryWidth = 0.0f;
  float geometryHeight = 0.0f;
  // The rectangle of the light pass being drawn (set by RenderLights around BeginPass), and
  // whether the pass overwrites every pixel of it (drawn without blending into the light's own
  // target, so the target needs no clear first).
  bool passLimited = false;
  long passRect[4] = {0, 0, 0, 0};
  bool passOverwrites = false;
  // Set by LoadScene while it reads the scene's entries: the targets are given back then, so a
  // geometry pass would only draw into the back buffer (see RenderGeometry).
  bool loadingScene = false;

  gMgr() = default;
  gMgr(const gMgr&) = delete;
  gMgr& operator=(const gMgr&) = delete;
  ~gMgr() override;

  // One-time start-up once the device exists: search folders, the built-in pack, the light
  // icon, the edit camera, the pipeline's shaders and a new scene.
  virtual void Init();
  // Releases textures, shaders, targets and the scene while the device still exists.
  virtual void Shutdown();
  virtual void Update(void* view, float elapsed) {}
  // One frame between the device's BeginFrame and EndFrame.
  virtual void Render(void* view);
  virtual void Resize(void* view, int w, int h);
  virtual void DrawProgress(void* view);
  virtual void SetProgress(const char* text, int percent);
  virtual void ClearScene();
  // Empty scene with one camera "Default", which becomes the active camera.
  virtual void NewScene();
  // Type 7 makes a point light at the edit camera's look-at point; any other type gives null.
  virtual gLightBase* AddLight(int type);
  // A copy of the edit camera named "Camera %d".
  virtual vkCamera* AddCamera();
  virtual void ReleaseRenderTargets();
  virtual void CreateRenderTargets();
  // Loads one model file by its extension and adds it to the scene; null on failure.
  virtual vkModel* LoadModel(const char* path);
  // Every model into the four geometry targets. While a scene loads it sets the state the pass
  // leaves behind and draws nothing.
  virtual void RenderGeometry();
  // Light passes and their sum; true when a light was drawn.
  virtual bool RenderLights();
  virtual void RenderHelpers();
  virtual void PickLightIcons();
  // Geometry-pass drawing of one model's visible meshes, then of its attached models.
  virtual void DrawModel(vkModel* model);
  // Writes the scene file (models, cameras, lights). The old file survives a failed write.
  virtual void SaveScene(const char* path);
  // Replaces the scene by the file's; false, with the scene untouched, when it cannot be opened.
  virtual bool LoadScene(const char* path);
  // The entries of a scene text added to the scene as they are read (models through LoadModel,
  // cameras, lights); what LoadScene does between opening the file and making the targets. It
  // needs no device and no file.
  void ReadScene(vkReader& reader);

  // What follows a successful load: the model is named after the file part of path, joins the
  // scene's bounds and counters, and the geometry pass runs. The scene owns the model from then on.
  void AddModel(vkModel* model, const char* path);
  // The model step of ClearScene: the material manager is cleared and every model deleted.
  void ReleaseModels();
  // sceneDiagonal and its inverse from the scene bounds, the pair that scales positions into the
  // position target and back: always finite and positive, one the inverse of the other.
  void UpdateSceneDiagonal();
  // Called by a light's BeginPass once its target is bound (binding a target resets the
  // scissor rectangle): limits the pass's clear and drawing to the light's rectangle.
  void LimitLightPass();
  void SetSelectionCallback(void* user, GMGRSELECT callback) {
    selectionUser = user;
    selectionCallback = callback;
  }
  // The edit camera (null before Init).
  vkCamera* EditCamera() { return editUtil ? &editUtil->camera : nullptr; }

 private:
  // The facade's begin-2D step: pixel projection over the view, no depth test, alpha blending,
  // no lighting, no culling.
  void Begin2D();
  // The full-view rectangle (0, 0, W, H) with the edit camera's viewport size.
  void FullRect(float* rect);
  // The pixels a light's pass can change, as left, top, right, bottom (right and bottom
  // exclusive): false when they may be anywhere (then the whole view is drawn); an empty
  // rectangle when the light reaches nothing on screen.
  bool LightRect(const gLightBase* light, long* rect);
  // Limits the next clears and draws to rect (null: the whole view again).
  void Scissor(const long* rect);
  DXShader* MakeShader(const char* file, const char* entry, const char* profile);
};
