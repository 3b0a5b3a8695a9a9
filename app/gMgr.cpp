// The scene manager: start-up and shutdown, view size, render targets, the scene's lights and
// cameras, and the frame of the deferred lighting pipeline.
#include "gMgr.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/vkIFace.h"
#include "core/vkInput.h"
#include "core/vkLog.h"
#include "render/d3d9/DXFilterHDR.h"
#include "render/d3d9/DXRDev.h"
#include "model/vkModel.h"
#include "render/d3d9/DXShader.h"
#include "render/vkRDevBase.h"

namespace {

vkRDevBase* Dev() { return vkRDevice.device; }

// The high-precision format of the geometry targets: the HDR filter's choice for a colour
// target, asked of a filter made for the question and dropped again.
int ChooseGeometryFormat(vkRDevBase* dev) {
  DXRDev* dx = dynamic_cast<DXRDev*>(dev);
  if (!dx) return 0;  // another back end: its default colour format
  DXFilterHDR filter(dx);
  return filter.ChooseFormat(true);
}

}  // namespace

gMgr::~gMgr() {
  // Normally Shutdown has run while the device existed; whatever is left is freed without it.
  for (int i = lights.count - 1; i >= 0; --i) delete lights.items[i];
  lights.SetCount(0);
  cameras.DeleteAll();
  for (int i = models.count - 1; i >= 0; --i) delete models.items[i];
  models.SetCount(0);
  shaders.DeleteAll();
  delete editUtil;
  editUtil = nullptr;
}

// ---- start-up and shutdown --------------------------------------------------------------------

DXShader* gMgr::MakeShader(const char* file, const char* entry, const char* profile) {
  vkRDevBase* dev = Dev();
  if (!dev) return nullptr;
  DXShader* s = static_cast<DXShader*>(dev->CreateShader());
  if (!s) return nullptr;
  s->LoadFile(file, entry, profile);
  shaders.Add(s);
  return s;
}

void gMgr::Init() {
  if (vkRoot) {
    // Bounded: start-up does not depend on how much lies below the current folder. Walked when
    // a lookup first needs it: a start that finds its files elsewhere lists no folder at all.
    EnterCriticalSection(&vkRoot->pathLock);
    vkRoot->path.AddCurrentTreeOnUse();
    LeaveCriticalSection(&vkRoot->pathLock);
    vkRoot->Mount(MAKEINTRESOURCE(GMGR_PACK_RESOURCE), nullptr);
  }
  lightIcon = (int32_t)textures.Load("icon_light.png", 11);
  if (vkRDevBase* dev = Dev()) {
    const uint32_t white = 0xFFFFFFFFu;
    VKIMAGEDESC d{};
    d.size = 52;
    d.width = 1;
    d.height = 1;
    d.bytesPerPixel = 4;
    d.pixels = &white;
    d.flags = VKRT_TEXTURE2D;
    d.mipLevels = 1;
    d.format = VKFMT_A8R8G8B8;
    d.pool = 1;  // managed: survives a device reset
    whiteTexture = dev->CreateTexture(d);
  }

  delete editUtil;
  editUtil = new vkEnviroEditUtil();
  vkCamera& cam = editUtil->camera;
  cam.SetLens(fov, aspect, nearPlane, farPlane);
  cam.orbit = {45.0f, 315.0f, 20.0f};
  cam.OrbitTarget();
  editUtil->SetGrid(1, 20);
  editUtil->update = &vkEnviroEditUtil::UpdateOrbit;

  transformShader = MakeShader("pnt.hlsl", "VS_Transform", "vs_2_0");
  gbufferShader = MakeShader("pnt.hlsl", "PS_PNT", "ps_2_0");
  pointLightShader = MakeShader("ibl.hlsl", "PS_PointLight", "ps_2_0");
  finalShader = MakeShader("final.hlsl", "PS_Final", "ps_2_0");

  NewScene();
}

void gMgr::Shutdown() {
  textures.ReleaseAll();
  lightIcon = 0;
  if (whiteTexture && Dev()) Dev()->ReleaseTexture(whiteTexture);
  whiteTexture = 0;
  shaders.DeleteAll();
  transformShader = gbufferShader = pointLightShader = finalShader = nullptr;
  ReleaseRenderTargets();
  ClearScene();
  delete editUtil;
  editUtil = nullptr;
}

// ---- scene ------------------------------------------------------------------------------------

void gMgr::ClearScene() {
  boundsMin = {FLT_MAX, FLT_MAX, FLT_MAX};
  boundsMax = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
  activeCamera = nullptr;
  selectedLight = nullptr;
  pickedLight = nullptr;
  vertexTotal = 0;
  faceCount = 0;
  ReleaseModels();
  // A light leaving the scene gives its target back: nothing else would release it.
  for (int i = lights.count - 1; i >= 0; --i) {
    lights.items[i]->ReleaseTargets();
    delete lights.items[i];
  }
  lights.SetCount(0);
  cameras.DeleteAll();
}

void gMgr::UpdateSceneDiagonal() {
  float d = vk::Length(boundsMax - boundsMin);
  // Bounds of no extent (every vertex on one point) have no length to divide by: every position
  // then lies on boundsMin and stores as 0 whatever the scale, so 1 serves (as it does for bounds
  // of no number). A diagonal too long for a float becomes the largest one, so that 0 × diagonal
  // stays 0 in the light pass.
  if (!(d > 0.0f) || !std::isfinite(1.0f / d)) d = 1.0f;
  if (!std::isfinite(d)) d = FLT_MAX;
  sceneDiagonal = d;
  invSceneDiagonal = 1.0f / d;
}

void gMgr::NewScene() {
  ClearScene();
  // The folders the previous scene added are not searched for the new one's files.
  if (vkRoot) {
    EnterCriticalSection(&vkRoot->pathLock);
    vkRoot->path.ClearScene();
    LeaveCriticalSection(&vkRoot->pathLock);
  }
  vkCamera* cam = AddCamera();
  if (cam) {
    cam->name = "Default";
    activeCamera = cam;
  }
  CreateRenderTargets();
}

gLightBase* gMgr::AddLight(int type) {
  if (type != GMGR_ADD_POINT_LIGHT) return nullptr;
  gLightPoint* light = new gLightPoint(this);
  if (editUtil) light->position = editUtil->camera.target;
  light->CreateTargets();
  light->name = vkFormat("Light %d", lights.count);
  light->flags |= LIGHT_CHANGED;
  lights.Add(light);
  return light;
}

vkCamera* gMgr::AddCamera() {
  vkCamera* cam = new vkCamera();
  cameras.Add(cam);
  if (editUtil) cam->CopyFrom(editUtil->camera);
  cam->name = vkFormat("Camera %d", cameras.count);
  return cam;
}

void gMgr::SetProgress(const char* text, int percent) {
  progressText = text;
  progressPercent = percent;
}

// ---- view size and targets --------------------------------------------------------------------

void gMgr::Resize(void* view, int w, int h) {
  ReleaseRenderTargets();
  width = w;
  height = h;
  aspect = h != 0 ? (float)w / (float)h : 1.0f;
  if (editUtil) {
    editUtil->Resize(w, h);
    editUtil->camera.SetLens(fov, aspect, nearPlane, farPlane);
    editUtil->camera.SetScreenSize((float)w, (float)h, 0.0f, 1.0f);
  }
  for (int i = 0; i < cameras.count; ++i) {
    vkCamera* c = cameras.items[i];
    c->SetLens(fov, aspect, c->viewNear, c->viewFar);
    c->SetScreenSize((float)w, (float)h, 0.0f, 1.0f);
  }
  CreateRenderTargets();
  flags |= SCENE_GEOMETRY_DIRTY;
  float vw = editUtil ? editUtil->camera.screenWidth : (float)w;
  float vh = editUtil ? editUtil->camera.screenHeight : (float)h;
  texelOffset = {vw > 0 ? 0.5f / vw : 0.0f, vh > 0 ? 0.5f / vh : 0.0f, vw, vh};
}

void gMgr::CreateRenderTargets() {
  vkRDevBase* dev = Dev();
  if (width == 0 || !dev) return;
  // A second creation without a release in between (a new scene made from the menu) gives the
  // old targets back first instead of losing them.
  for (int i = 0; i < renderTargets.count; ++i)
    if (renderTargets.items[i]) dev->ReleaseTexture(renderTargets.items[i]);
  renderTargets.SetCount(0);

  vkLog(VKLOG_STEP, "Create Render Target");
  int f = ChooseGeometryFormat(dev);
  colorTarget = dev->CreateRenderTarget(width, height, VKRT_TEXTURE2D | VKRT_DEPTH, 0, f);
  positionTarget = dev->CreateRenderTarget(width, height, VKRT_TEXTURE2D, 0, f);
  normalTarget = dev->CreateRenderTarget(width, height, VKRT_TEXTURE2D, 0, f);
  diffuseTarget = dev->CreateRenderTarget(width, height, VKRT_TEXTURE2D, 0, f);
  lightAccumTarget = dev->CreateRenderTarget(width, height, VKRT_TEXTURE2D, 0, 0);
  sceneTarget = dev->CreateRenderTarget(width, height, VKRT_TEXTURE2D | VKRT_DEPTH, 0, 0);
  renderTargets.Add(colorTarget);
  renderTargets.Add(positionTarget);
  renderTargets.Add(normalTarget);
  renderTargets.Add(diffuseTarget);
  renderTargets.Add(lightAccumTarget);
  renderTargets.Add(sceneTarget);
  for (int i = 0; i < lights.count; ++i) lights.items[i]->CreateTargets();
}

void gMgr::ReleaseRenderTargets() {
  vkRDevBase* dev = Dev();
  vkLog(VKLOG_STEP, "Release Render Target");
  if (dev)
    for (int i = 0; i < renderTargets.count; ++i)
      if (renderTargets.items[i]) dev->ReleaseTexture(renderTargets.items[i]);
  renderTargets.SetCount(0);
  colorTarget = positionTarget = normalTarget = diffuseTarget = lightAccumTarget = sceneTarget = 0;
  for (int i = 0; i < lights.count; ++i) lights.items[i]->ReleaseTargets();
}

// ---- the frame --------------------------------------------------------------------------------

void gMgr::Begin2D() {
  vkRDevBase* dev = Dev();
  float w = editUtil ? editUtil->camera.screenWidth : (float)width;
  float h = editUtil ? editUtil->camera.screenHeight : (float)height;
  dev->SetOrtho(w - 1.0f, h - 1.0f, 0.0f, 1.0f);
  dev->EnableDepthTest(false);
  dev->SetBlend(VKBLEND_SRCALPHA, VKBLEND_INVSRCALPHA);
  dev->EnableLighting(false);
  dev->SetCullMode(VKCULL_NONE);
}

void gMgr::FullRect(float* rect) {
  rect[0] = 0.0f;
  rect[1] = 0.0f;
  rect[2] = editUtil ? editUtil->camera.screenWidth : (float)width;
  rect[3] = editUtil ? editUtil->camera.screenHeight : (float)height;
}

void gMgr::Render(void* view) {
  vkRDevBase* dev = Dev();
  if (!dev || !editUtil) return;
  vkCamera& cam = editUtil->camera;

  if (models.count == 0) {
    dev->Clear(VKCLEAR_TARGET | VKCLEAR_DEPTH);
    dev->SetProjection(cam.projection);
    dev->SetView(cam.view);
    dev->ResetWorld();
    if (selectedLight)
      editUtil->flags |= VKEDIT_DISABLED;
    else
      editUtil->flags &= ~VKEDIT_DISABLED;
    editUtil->Draw();
    RenderHelpers();
    Begin2D();
    PickLightIcons();
    return;
  }

  if ((flags & SCENE_NAVIGATE) && (vkInput.buttons[0] || vkInput.buttons[1] || vkInput.buttons[2]))
    flags |= SCENE_GEOMETRY_DIRTY;
  if (flags & SCENE_GEOMETRY_DIRTY) {
    RenderGeometry();
    flags &= ~SCENE_GEOMETRY_DIRTY;
  }

  Begin2D();
  float rect[4];
  FullRect(rect);

  if (lights.count == 0) {
    // The unlit surface colour becomes the image.
    dev->SetRenderTarget(sceneTarget, 0, 0);
    dev->Clear(VKCLEAR_TARGET | VKCLEAR_DEPTH);
    dev->SetTexture(colorTarget, 0);
    dev->SetTextureFilter(VKFILTER_POINT, 0);
    dev->SetTextureAddress(VKADDRESS_CLAMP, 0);
    dev->DrawRect(rect);
  } else {
    RenderLights();
  }

  if (flags & SCENE_LIGHTS_CHANGED) {
    dev->SetRenderTarget(sceneTarget, 0, 0);
    dev->Clear(VKCLEAR_TARGET | VKCLEAR_DEPTH);
    if (finalShader) {
      finalShader->Bind();
      finalShader->SetVector("offset", &texelOffset);
    }
    dev->SetTexture(colorTarget, 0);
    dev->SetTextureFilter(VKFILTER_POINT, 0);
    dev->SetTextureAddress(VKADDRESS_CLAMP, 0);
    dev->SetTexture(lightAccumTarget, 1);
    dev->SetTextureFilter(VKFILTER_LINEAR, 1);
    dev->SetTextureAddress(VKADDRESS_CLAMP, 1);
    dev->DrawRect(rect);
    if (finalShader) finalShader->Unbind();
    dev->SetTexture(0, 1);
    flags &= ~SCENE_LIGHTS_CHANGED;
  }

  dev->SetRenderTarget(0, 0, 0);
  dev->Clear(VKCLEAR_TARGET | VKCLEAR_DEPTH);
  dev->EnableDepthTest(false);
  dev->SetTexture(sceneTarget, 0);
  dev->SetTextureFilter(VKFILTER_POINT, 0);
  dev->SetTextureAddress(VKADDRESS_CLAMP, 0);
  dev->DrawRect(rect);
  dev->SetTexture(0, 0);
  if (!(flags & SCENE_SHOW_HELPERS)) return;

  RenderHelpers();
  Begin2D();
  PickLightIcons();
}

void gMgr::RenderGeometry() {
  vkRDevBase* dev = Dev();
  if (!dev || !editUtil) return;
  vkCamera& cam = editUtil->camera;
  if (activeCamera) {
    cam.CopyFrom(*activeCamera);
    vkEnviroEditUtil* util = editUtil;
    VKEDITUPDATE step = util->update;
    if (step) (util->*step)();
    activeCamera->CopyFrom(cam);
  }

  // A scene load gives the targets back before it reads the models and makes them again after,
  // so the pass each model's arrival asks for would draw into the back buffer alone, which every
  // frame clears before it shows anything; the load marks the geometry dirty, so its first frame
  // draws the pass into the new targets. During the load only the state the pass leaves behind
  // is set (a progress frame drawn meanwhile inherits the texture stage's filter and addressing).
  const bool draw = !loadingScene;

  dev->SetRenderTarget(colorTarget, 0, 0);
  dev->SetRenderTarget(positionTarget, 0, 1);
  dev->SetRenderTarget(normalTarget, 0, 2);
  dev->SetRenderTarget(diffuseTarget, 0, 3);
  if (draw) dev->Clear(VKCLEAR_TARGET | VKCLEAR_DEPTH);
  dev->EnableDepthTest(true);
  // Every pass after the first frame's begins with the 2D state's culling off; the first one
  // (a model load between frames) is drawn the same way.
  dev->SetCullMode(VKCULL_NONE);
  dev->SetProjection(cam.projection);
  dev->SetView(cam.view);
  dev->ResetWorld();
  geometryViewProj = cam.view * cam.projection;
  geometryWidth = cam.screenWidth;
  geometryHeight = cam.screenHeight;
  // Model textures are read with linear filtering and repeat.
  dev->SetTextureFilter(VKFILTER_LINEAR, 0);
  dev->SetTextureAddress(VKADDRESS_WRAP, 0);

  if (draw) {
    if (transformShader) transformShader->Bind();
    if (gbufferShader) gbufferShader->Bind();
    if (transformShader) {
      VKVEC4 minPos = {boundsMin.x, boundsMin.y, boundsMin.z, boundsMax.x};
      transformShader->SetVector("minVertPos", &minPos);
      transformShader->SetFloat("maxWidth", invSceneDiagonal);
    }
    for (int i = 0; i < models.count; ++i) DrawModel(models.items[i]);
    if (transformShader) transformShader->Unbind();
    if (gbufferShader) gbufferShader->Unbind();
  }
  dev->SetTexture(0, 0);

  dev->SetRenderTarget(0, 0, 3);
  dev->SetRenderTarget(0, 0, 2);
  dev->SetRenderTarget(0, 0, 1);
  dev->SetRenderTarget(0, 0, 0);
  flags |= SCENE_GEOMETRY_DRAWN;
}

bool gMgr::LightRect(const gLightBase* light, long* rect) {
  const gLightPoint* point = dynamic_cast<const gLightPoint*>(light);
  DXRDev* dx = dynamic_cast<DXRDev*>(Dev());
  // A light without a target draws into the back buffer and its sum reads no texture: that
  // keeps the whole view, as does anything but a point light.
  if (fullLightPasses || !point || !dx || !light->target || !editUtil) return false;
  const float w = editUtil->camera.screenWidth, h = editUtil->camera.screenHeight;
  if (w != geometryWidth || h != geometryHeight || !(w > 0.0f) || !(h > 0.0f)) return false;
  // Grown a little against the rounding of positions through the position target.
  const float r = point->radius * 1.01f + 1e-4f * sceneDiagonal;
  if (!std::isfinite(r) || !(r > 0.0f)) return false;

  // Pixels without geometry hold the cleared targets: a position of clear colour × diagonal
  // with the clear colour as diffuse colour. Where that colour is not black, such a pixel is lit
  // when that position lies within the light's reach, wherever it is on screen.
  const uint32_t clear = dx->clearColor;
  if (clear & 0x00FFFFFFu) {
    const VKVEC3 bg = {(float)((clear >> 16) & 0xFF) / 255.0f * sceneDiagonal + boundsMin.x,
                       (float)((clear >> 8) & 0xFF) / 255.0f * sceneDiagonal + boundsMin.y,
                       (float)(clear & 0xFF) / 255.0f * sceneDiagonal + boundsMin.z};
    if (!(vk::Length(bg - point->position) > r)) return false;
  }

  // The screen bounds of the light's sphere through the geometry pass's view and projection
  // (D3D row vectors: clip = (p, 1) × M). A clip-space plane x = k·w touches the sphere where
  // the centre's distance from it is r; its two values of k are the least and the greatest
  // x / w over the sphere (and likewise for y), as long as the whole sphere lies in front of the
  // eye (w > 0 on it). A sphere reaching the eye's plane gives the whole view. Worked in double:
  // the quadratic's terms cancel where the sphere nearly touches that plane.
  const float* m = geometryViewProj.m;
  const double c[3] = {point->position.x, point->position.y, point->position.z};
  auto clipRow = [&](int j, double* u) {
    u[0] = m[j], u[1] = m[4 + j], u[2] = m[8 + j];
    return c[0] * u[0] + c[1] * u[1] + c[2] * u[2] + m[12 + j];
  };
  auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  const double rr = (double)r * (double)r;
  double v[3];
  const double cw = clipRow(3, v);
  const double vv = dot(v, v);
  if (!(cw - (double)r * std::sqrt(vv) > 1e-6)) return false;
  const double qa = cw * cw - rr * vv;
  double lo[2], hi[2];
  for (int axis = 0; axis < 2; ++axis) {
    double u[3];
    const double cu = clipRow(axis, u);
    const double qb = cu * cw - rr * dot(u, v);
    const double qc = cu * cu - rr * dot(u, u);
    const double root = std::sqrt(std::max(0.0, qb * qb - qa * qc));
    lo[axis] = (qb - root) / qa;
    hi[axis] = (qb + root) / qa;
  }
  const double x0 = (lo[0] + 1.0) * 0.5 * w, x1 = (hi[0] + 1.0) * 0.5 * w;
  const double y0 = (1.0 - hi[1]) * 0.5 * h, y1 = (1.0 - lo[1]) * 0.5 * h;
  if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) return false;
  // The rectangle's texture coordinates run over the view with the 2D step's (W - 1, H - 1)
  // projection, so a pixel reads the texel up to one away from it: the pass's pixels that read
  // lit geometry lie within three pixels of the projected bounds, and the sum's pixels that read
  // those within two more. This is the sum's rectangle; the pass draws two pixels beyond it
  // (PassRect), so that every texel the sum reads was written by this pass.
  const double margin = 5.0;
  rect[0] = (long)std::min((double)w, std::max(0.0, std::floor(x0) - margin));
  rect[1] = (long)std::min((double)h, std::max(0.0, std::floor(y0) - margin));
  rect[2] = (long)std::max(0.0, std::min((double)w, std::ceil(x1) + margin));
  rect[3] = (long)std::max(0.0, std::min((double)h, std::ceil(y1) + margin));
  if (rect[2] < rect[0]) rect[2] = rect[0];
  if (rect[3] < rect[1]) rect[3] = rect[1];
  return true;
}

void gMgr::LimitLightPass() {
  if (passLimited) Scissor(passRect);
}

void gMgr::Scissor(const long* rect) {
  DXRDev* dx = dynamic_cast<DXRDev*>(Dev());
  if (!dx || !dx->device) return;
  if (rect) {
    RECT r = {(LONG)rect[0], (LONG)rect[1], (LONG)rect[2], (LONG)rect[3]};
    dx->device->SetScissorRect(&r);
  }
  dx->device->SetRenderState(D3DRS_SCISSORTESTENABLE, rect ? TRUE : FALSE);
}

bool gMgr::RenderLights() {
  vkRDevBase* dev = Dev();
  if (!dev) return false;
  float rect[4];
  FullRect(rect);
  const int geometry[4] = {colorTarget, positionTarget, normalTarget, diffuseTarget};
  for (int s = 0; s < 4; ++s) {
    dev->SetTexture(geometry[s], s);
    dev->SetTextureFilter(VKFILTER_POINT, s);
    dev->SetTextureAddress(VKADDRESS_CLAMP, s);
  }

  // Each light's rectangle, worked out once for its pass and its share of the sum. Outside it
  // the pass would write nothing but zero light (with full alpha), so the pass, its clear and its
  // addition are limited to it; the light's target is read only inside it.
  const int n = lights.count;
  vk::List<long> rects;
  rects.SetCount(n * 5);  // per light: limited (0 or 1), then left, top, right, bottom
  for (int i = 0; i < n; ++i) {
    long* r = rects.items + i * 5;
    r[0] = LightRect(lights.items[i], r + 1) ? 1 : 0;
  }

  // The light shader gives every pixel full alpha, so under the 2D step's alpha blending a pass
  // stores exactly what it computes wherever it draws, whatever the target held. Passes into
  // the lights' own targets are drawn without blending: the same values, without the rasteriser
  // reading every target pixel back. A light without a target (drawing into the back buffer)
  // and the whole-view check keep the blending.
  const bool overwrite = !fullLightPasses && pointLightShader && pointLightShader->pixelShader;
  bool drawn = false;
  bool all = (flags & SCENE_GEOMETRY_DRAWN) != 0;
  for (int i = 0; i < n; ++i) {
    gLightBase* light = lights.items[i];
    if (!all && !(light->flags & LIGHT_CHANGED)) continue;
    const long* r = rects.items + i * 5;
    passLimited = r[0] != 0;
    if (passLimited) {
      const long w = (long)geometryWidth, h = (long)geometryHeight;
      passRect[0] = std::max(0L, r[1] - 2), passRect[1] = std::max(0L, r[2] - 2);
      passRect[2] = std::min(w, r[3] + 2), passRect[3] = std::min(h, r[4] + 2);
    }
    passOverwrites = overwrite && light->target;
    if (passOverwrites)
      dev->EnableBlend(false);
    else
      dev->SetBlend(VKBLEND_SRCALPHA, VKBLEND_INVSRCALPHA);
    light->BeginPass();  // binds the target, LimitLightPass, clears unless the pass overwrites
    if (!r[0] || (r[3] > r[1] && r[4] > r[2])) dev->DrawRect(rect);
    if (r[0]) Scissor(nullptr);
    passLimited = passOverwrites = false;
    light->EndPass();
    light->flags &= ~LIGHT_CHANGED;
    drawn = true;
  }
  for (int s = 0; s < 4; ++s) dev->SetTexture(0, s);

  if (drawn) {
    dev->SetRenderTarget(lightAccumTarget, 0, 0);
    // Every light's share over the whole view carried alpha 1 and the sum saturates, so the
    // sum's alpha is 1 everywhere whatever the clear colour's alpha: the clear gives it at once
    // and the shares outside their rectangles (zero light) can be left out.
    DXRDev* dx = dynamic_cast<DXRDev*>(dev);
    const uint32_t clear = dx ? dx->clearColor : 0;
    if (dx && !fullLightPasses) dx->clearColor = clear | 0xFF000000u;
    // Colour only, as for the light targets: the depth surface bound with the sum is the back
    // buffer's, cleared whole before the picture is copied into it.
    dev->Clear(VKCLEAR_TARGET);
    if (dx) dx->clearColor = clear;
    dev->SetBlend(VKBLEND_ONE, VKBLEND_ONE);
    for (int i = 0; i < n; ++i) {
      const long* r = rects.items + i * 5;
      if (r[0] && !(r[3] > r[1] && r[4] > r[2])) continue;  // reaches nothing on screen
      dev->SetTexture(lights.items[i]->target, 0);
      if (r[0]) Scissor(r + 1);
      dev->DrawRect(rect);
      if (r[0]) Scissor(nullptr);
    }
    dev->SetTexture(0, 0);
    dev->SetRenderTarget(0, 0, 0);
    dev->EnableBlend(false);
    flags |= SCENE_LIGHTS_CHANGED;
  }
  flags &= ~SCENE_GEOMETRY_DRAWN;
  return drawn;
}

void gMgr::RenderHelpers() {
  vkRDevBase* dev = Dev();
  if (!dev || !editUtil) return;
  vkCamera& cam = editUtil->camera;
  dev->SetProjection(cam.projection);
  dev->SetView(cam.view);
  dev->ResetWorld();
  // Markers and range spheres are drawn opaque over the picture on every frame. The state left
  // here differs from frame to frame (a frame with light passes ends them with blending off, a
  // still frame keeps the 2D step's alpha blending, the grid leaves the depth test on), so it is
  // set rather than inherited.
  dev->EnableBlend(false);
  dev->EnableDepthTest(false);
  for (int i = 0; i < lights.count; ++i) lights.items[i]->DrawHelper();
  if (selectedLight && (flags & SCENE_SHOW_GIZMO)) {
    dev->SetBlend(VKBLEND_SRCALPHA, VKBLEND_INVSRCALPHA);
    gizmos.camera.CopyFrom(cam);
    gizmos.Draw();
    // The overlay's squares, labels and mode buttons are in pixels.
    Begin2D();
    gizmos.DrawOverlay();
    dev->EnableBlend(false);
    dev->SetQuadColor(dev->MakeColor(255, 255, 255, 255));
  }
}

void gMgr::PickLightIcons() {
  vkRDevBase* dev = Dev();
  if (!dev) return;
  pickedLight = nullptr;
  dev->SetTexture(lightIcon, 0);
  dev->SetBlend(VKBLEND_SRCALPHA, VKBLEND_INVSRCALPHA);
  bool released = (vkInput.mouseEvents & VKMOUSE_UP) && vkInput.lastButton == 0;
  float mx = (float)vkInput.x, my = (float)vkInput.y;
  for (int i = 0; i < lights.count; ++i) {
    gLightBase* light = lights.items[i];
    if (!(light->flags & LIGHT_ICON_VISIBLE)) continue;
    dev->DrawRect(light->iconRect);
    const float* r = light->iconRect;
    if (released && mx >= r[0] && mx <= r[2] && my >= r[1] && my <= r[3]) pickedLight = light;
  }
  dev->SetTexture(0, 0);
  if (pickedLight && selectionUser && selectionCallback) selectionCallback(selectionUser, this, pickedLight);
}

void gMgr::DrawProgress(void* view) {
  vkRDevBase* dev = Dev();
  if (!dev) return;
  dev->Clear(VKCLEAR_TARGET | VKCLEAR_DEPTH);
  Begin2D();
  int cx = width / 2, cy = height / 2;
  float box[4] = {(float)(cx - 150), (float)(cy - 30), (float)(cx + 150), (float)(cy + 30)};
  dev->SetTexture(0, 0);
  dev->SetQuadColor(dev->MakeColor(50, 0, 0, 255));
  dev->DrawRect(box);
  dev->SetQuadColor(dev->MakeColor(255, 255, 255, 255));
  if (progressText.text) dev->PrintText(0, box[0] + 10.0f, box[1] + 10.0f, progressText.text);
  float left = box[0] + 5.0f, right = box[2] - 5.0f;
  float bar[4] = {left, box[3] - 15.0f, left + (right - left) * (float)progressPercent / 100.0f, box[3] - 5.0f};
  dev->SetQuadColor(dev->MakeColor(255, 0, 0, 255));
  dev->DrawRect(bar);
  dev->SetQuadColor(dev->MakeColor(255, 255, 255, 255));
}
