/*
 * Turns shared mouse and key state into camera movement and draws the helpers around a scene.
 * Message callbacks store movement, buttons and wheel in vkEditInput as they arrive; once per Draw
 * the selected update reads them, changes orbit, eye or target and has the camera rebuild its
 * view. The input is one global, so with several utilities the first enabled update to run uses up
 * the movement. Draw depends on its order: the backdrop replaces the device's projection, and the
 * grid needs the view the update has just produced.
 */
#include "camera/vkEnviroEditUtil.h"

#include <cmath>
#include <cstdint>

#include "core/vkInput.h"
#include "core/vkMsgMgr.h"
#include "render/vkRDevBase.h"

VKEDITINPUT vkEditInput;
int vkWindowWidth = 800;
int vkWindowHeight = 600;
float vkAspect = 800.0f / 600.0f;

vk::List<vkEnviroEditUtil*> vkEnviroEditUtil::utils;

namespace {

// Windows virtual-key codes of letters equal their uppercase ASCII codes, so these index the key
// table just as VK_MENU does.
const int kKeyW = 'W', kKeyS = 'S', kKeyA = 'A', kKeyD = 'D';
const float kBackdropTile = 10.0f;  // pixels
const float kAxisLength = 30.0f;    // pixels of the axis indicator

// The four callbacks that fill vkEditInput. Each move replaces the movement; the updates zero it.
void OnMouseMove(int x, int y) {
  vkEditInput.dx = x - vkEditInput.x;
  vkEditInput.dy = y - vkEditInput.y;
  vkEditInput.x = x;
  vkEditInput.y = y;
}

void OnButtonDown(int button, int x, int y) {
  if (button >= 0 && button < 3) vkEditInput.buttons[button] = 1;
}

void OnButtonUp(int button, int x, int y) {
  if (button >= 0 && button < 3) vkEditInput.buttons[button] = 0;
}

void OnWheel(WPARAM wParam) { vkEditInput.wheel = GET_WHEEL_DELTA_WPARAM(wParam); }

// Adds f unless the list already holds it, so the callbacks are in the dispatch once however
// many edit utilities live (and again after someone emptied the dispatch lists).
template <class F>
void AddOnce(vk::List<F>& list, F f) {
  for (int i = 0; i < list.count; ++i)
    if (list.items[i] == f) return;
  list.Add(f);
}

void AddCallbacks() {
  AddOnce<VKMSGMOUSEMOVE>(vkMsg.mouseMove, OnMouseMove);
  AddOnce<VKMSGBUTTON>(vkMsg.buttonDown, OnButtonDown);
  AddOnce<VKMSGBUTTON>(vkMsg.buttonUp, OnButtonUp);
  AddOnce<VKMSGWHEEL>(vkMsg.wheel, OnWheel);
}

void RemoveCallbacks() {
  vkMsg.mouseMove.Remove(OnMouseMove);
  vkMsg.buttonDown.Remove(OnButtonDown);
  vkMsg.buttonUp.Remove(OnButtonUp);
  vkMsg.wheel.Remove(OnWheel);
}

VKVEC3 Unit(VKVEC3 v) { return vk::Normalize(v); }

bool KeyHeld(int key) { return vkInput.keys[key & 0xFF] != 0; }

}  // namespace

vkEnviroEditUtil::vkEnviroEditUtil() {
  AddCallbacks();
  utils.Add(this);
  int w = vkWindowWidth, h = vkWindowHeight;
  if (w > 0 && h > 0) vkAspect = (float)w / (float)h;
  camera.SetScreenSize((float)(w - 1), (float)(h - 1), 0.0f, 1.0f);
  camera.SetLens(45.0f, vkAspect, 1.0f, 1000.0f);
  camera.orbit = {45.0f, 45.0f, 10.0f};
  camera.OrbitTarget();
  update = &vkEnviroEditUtil::UpdateDefault;
}

vkEnviroEditUtil::~vkEnviroEditUtil() {
  utils.Remove(this);
  // The callbacks serve all utilities together, so they stay until the last one has gone.
  if (utils.count == 0) RemoveCallbacks();
}

void vkEnviroEditUtil::SetGrid(int step, int extent) {
  gridStep = step;
  gridExtent = extent;
  flags |= VKEDIT_GRID;
}

void vkEnviroEditUtil::Resize(int width, int height) {
  // A minimised window can report a client size of 0 × 0, which would divide by zero in the
  // aspect.
  if (width <= 0 || height <= 0) return;
  vkWindowWidth = width;
  vkWindowHeight = height;
  vkAspect = (float)width / (float)height;
  // One less than the pixel count makes the right edge of the view land on the last column: at
  // width 800, clip x = 1 projects to 799. The aspect keeps the full size.
  camera.SetScreenSize((float)(width - 1), (float)(height - 1), 0.0f, 1.0f);
  camera.SetLens(camera.fov, vkAspect, camera.viewNear, camera.viewFar);
}

void vkEnviroEditUtil::Draw() {
  vkRDevBase* dev = vkRDevice.device;
  if (!dev) return;
  dev->SetTexture(0, 0);
  dev->EnableBlend(false);
  dev->EnableFog(false);
  dev->EnableLighting(false);
  // Must precede SetLens: the backdrop leaves an orthographic projection and no depth test, which
  // the steps below replace.
  if (flags & VKEDIT_BACKDROP) DrawBackdrop();
  // The lens takes the window's current aspect; this also makes it the device's projection.
  camera.SetLens(camera.fov, vkAspect, camera.viewNear, camera.viewFar);
  if (!(flags & VKEDIT_NOUPDATE) && update) (this->*update)();
  dev->SetView(camera.view);
  dev->EnableDepthTest(true);
  if (flags & VKEDIT_GRID) DrawGrid();
  dev->SetQuadColor(dev->MakeColor(255, 255, 255, 255));
}

void vkEnviroEditUtil::OrbitStep(bool rotateOnLeft, bool rotateOnMiddle) {
  if (flags & VKEDIT_DISABLED) return;
  VKEDITINPUT& in = vkEditInput;
  vkCamera& c = camera;
  // Measured before the zoom below, so dolly and pan in this call use the distance the frame began
  // with.
  float d = vk::Length(c.eye - c.target);

  if (in.buttons[1]) {
    c.orbit.z += (float)in.dy * speed * 100.0f;
    // At distance 0 the eye would sit on the target, and a negative distance would put it on the
    // opposite side.
    if (c.orbit.z < 1.0f) c.orbit.z = 1.0f;
    c.OrbitTarget();
  }
  if (in.wheel != 0) {
    // Eye and target travel together along the view direction, faster when far away.
    VKVEC3 dir = Unit(c.target - c.eye);
    // With speed 0.006 and distance 10, a wheel delta of 120 gives 0.72 × 3.16, about 2.3 units.
    float step = (float)in.wheel * speed * fmaxf(1.0f, sqrtf(d));
    c.eye += dir * step;
    c.target += dir * step;
    // Recomputes the eye from target and orbit, so moving the target is what lasts.
    c.OrbitTarget();
    in.wheel = 0;
  }
  bool rotate = false, pan = false;
  if (rotateOnLeft && in.buttons[0]) {
    rotate = true;
  } else if (in.buttons[2]) {
    rotate = rotateOnMiddle;
    pan = !rotateOnMiddle;
  }
  if (rotate) {
    // One pixel is one degree.
    c.orbit.x += (float)in.dy;
    c.orbit.y += (float)in.dx;
    c.OrbitTarget();
  } else if (pan) {
    // Scaling by distance keeps the pan's apparent speed similar near and far: 0.06 units per
    // pixel at distance 10.
    float k = d * speed;
    c.target += Unit(c.Right()) * ((float)in.dx * k) + Unit(c.Up()) * (-(float)in.dy * k);
    c.OrbitTarget();
  }
  // Without a new mouse message the old movement would otherwise be applied again every frame.
  in.dx = in.dy = 0;
}

void vkEnviroEditUtil::UpdateOrbit() { OrbitStep(true, false); }

void vkEnviroEditUtil::UpdateDefault() { OrbitStep(false, KeyHeld(VK_MENU)); }

void vkEnviroEditUtil::UpdateWalk() {
  if (flags & VKEDIT_DISABLED) return;
  VKEDITINPUT& in = vkEditInput;
  vkCamera& c = camera;
  c.orbit.y += (float)in.dx;
  c.orbit.x -= (float)in.dy;
  in.dx = in.dy = 0;
  float step = vk::Length(c.eye - c.target) * speed;
  // These axes belong to the last built view, so this frame's turn affects walking only from the
  // next update on.
  VKVEC3 back = c.Back(), right = c.Right();
  if (KeyHeld(kKeyW)) c.eye -= back * step;
  if (KeyHeld(kKeyS)) c.eye += back * step;
  if (KeyHeld(kKeyA)) c.eye -= right * step;
  if (KeyHeld(kKeyD)) c.eye += right * step;
  VKVEC3 offset;
  c.up.y = (float)vk::FromSpherical(offset, c.orbit);
  // Here the orbit's angles point from eye to target, the reverse of OrbitTarget. The eye must
  // have moved already, or the target would lag behind it.
  c.target = c.eye + offset;
  c.LookAt();
}

void vkEnviroEditUtil::Begin2D() {
  vkRDevBase* dev = vkRDevice.device;
  if (!dev) return;
  dev->SetScreenProjection(camera.screen);
  dev->EnableDepthTest(false);
  dev->SetBlend(VKBLEND_SRCALPHA, VKBLEND_INVSRCALPHA);
  dev->SetTextureFilter(VKFILTER_NONE, 0);
  dev->EnableLighting(false);
  dev->SetCullMode(VKCULL_NONE);
}

void vkEnviroEditUtil::DrawAxes() {
  vkRDevBase* dev = vkRDevice.device;
  if (!dev) return;
  Begin2D();
  static const char* const kLabels[3] = {"x", "y", "z"};
  const VKVEC3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const uint32_t colors[3] = {dev->MakeColor(255, 0, 0, 255), dev->MakeColor(0, 255, 0, 255),
                              dev->MakeColor(0, 0, 255, 255)};
  float ox = 50.0f, oy = (float)vkWindowHeight - 50.0f;
  for (int i = 0; i < 3; ++i) {
    // The axis turned into camera space; screen y grows downward.
    VKVEC3 v;
    vk::TransformNormal(v, axes[i], camera.view);
    // Depth is dropped, so an axis pointing at the viewer shrinks to a dot. With an unrotated view
    // and height 600, y runs from (50, 550) to (50, 520).
    VKVEC3 pts[2] = {{ox, oy, 0.0f}, {ox + v.x * kAxisLength, oy - v.y * kAxisLength, 0.0f}};
    dev->SetQuadColor(colors[i]);
    dev->DrawLineStrip(pts, 2, 0, 1.0f);
    dev->PrintText(0, pts[1].x, pts[1].y, kLabels[i]);
  }
}

void vkEnviroEditUtil::DrawGrid() {
  vkRDevBase* dev = vkRDevice.device;
  // A step of zero, the initial value, would never end the loop.
  if (!dev || gridStep <= 0 || gridExtent < 0) return;
  dev->SetTexture(0, 0);
  dev->EnableBlend(false);
  dev->EnableLighting(false);
  dev->SetQuadColor(dev->MakeColor(100, 100, 100, 100));
  float e = (float)gridExtent;
  // 64-bit so that a step near the integer limit cannot wrap the loop.
  for (int64_t b = -(int64_t)gridExtent; b <= (int64_t)gridExtent; b += gridStep) {
    float f = (float)b;
    VKVEC3 alongZ[2] = {{f, 0.0f, -e}, {f, 0.0f, e}};
    VKVEC3 alongX[2] = {{-e, 0.0f, f}, {e, 0.0f, f}};
    dev->DrawLineStrip(alongZ, 2, 0, 1.0f);
    dev->DrawLineStrip(alongX, 2, 0, 1.0f);
  }
}

void vkEnviroEditUtil::DrawBackdrop() {
  vkRDevBase* dev = vkRDevice.device;
  if (!dev) return;
  int w = vkWindowWidth, h = vkWindowHeight;
  dev->SetOrtho((float)(w - 1), (float)(h - 1), 0.0f, 1.0f);
  dev->SetTexture(0, 0);
  dev->EnableBlend(false);
  dev->EnableLighting(false);
  dev->EnableDepthTest(false);
  uint32_t dark = dev->MakeColor(100, 100, 100, 255), light = dev->MakeColor(200, 200, 200, 255);
  // Rounds up so a partial tile covers the remainder: width 805 gives 81 columns. The 10 must
  // match kBackdropTile.
  int columns = (w + 9) / 10, rows = (h + 9) / 10;
  for (int cx = 0; cx < columns; ++cx) {
    for (int cy = 0; cy < rows; ++cy) {
      float x0 = (float)cx * kBackdropTile, y0 = (float)cy * kBackdropTile;
      float rect[4] = {x0, y0, x0 + kBackdropTile, y0 + kBackdropTile};
      dev->SetQuadColor(((cx + cy) & 1) ? light : dark);
      dev->DrawRect(rect);
    }
  }
}
