// The mouse-driven edit camera: owns one vkCamera and turns mouse and keyboard input into orbit,
// pan, zoom and walk movements of it; draws a ground grid, a checkerboard backdrop and an axis
// indicator through the current render device.
//
// Every living edit utility is in one global list. While the list is not empty, four callbacks
// sit in the message dispatch (vkMsg) and fill one shared input state (vkEditInput) that all edit
// utilities read; keys come from the engine's key table (vkInput.keys).
#pragma once
#include <cstdint>

#include "camera/vkCamera.h"
#include "core/vkList.h"

// flags of vkEnviroEditUtil
#define VKEDIT_NOUPDATE 0x01  // Draw does not run the update function
#define VKEDIT_GRID 0x02      // Draw draws the ground grid
#define VKEDIT_BACKDROP 0x04  // Draw draws the checkerboard backdrop first
#define VKEDIT_DISABLED 0x08  // mouse editing disabled: updates leave camera and input alone

// The input the edit utilities share, filled by their message callbacks.
struct VKEDITINPUT {
  int dx, dy;          // movement of the last mouse move; zeroed by every update
  int x, y;            // last mouse position
  uint8_t buttons[3];  // left, right, middle held
  int wheel;           // signed delta of the last wheel message; consumed by the zoom
};
extern VKEDITINPUT vkEditInput;

// The engine's window size and aspect: the view host stores its client size here; the edit
// utilities keep the aspect.
extern int vkWindowWidth;   // 800 until a view says otherwise
extern int vkWindowHeight;  // 600
extern float vkAspect;      // width / height

class vkEnviroEditUtil;
// The mouse update that Draw runs: one of the schemes UpdateDefault, UpdateOrbit, UpdateWalk
// (called virtually through the pointer).
typedef void (vkEnviroEditUtil::*VKEDITUPDATE)();

class vkEnviroEditUtil {
 public:
  uint8_t flags = 0;  // VKEDIT_*
  VKEDITUPDATE update = &vkEnviroEditUtil::UpdateDefault;
  vkCamera camera;
  int32_t gridStep = 0;
  int32_t gridExtent = 0;  // the grid spans −extent … +extent on x and z
  float speed = 0.006f;    // movement per pixel or per wheel unit

  // Joins the global list (the first one registers the callbacks); the camera gets the window's
  // screen size, the lens (45°, window aspect, 1, 1000) and the orbit (45°, 45°, 10).
  vkEnviroEditUtil();
  vkEnviroEditUtil(const vkEnviroEditUtil&) = delete;
  vkEnviroEditUtil& operator=(const vkEnviroEditUtil&) = delete;
  // Leaves the list; the last one removes the callbacks.
  virtual ~vkEnviroEditUtil();

  // Per frame: state for 3D drawing, the backdrop, the projection, the mouse update, the view,
  // the grid. Nothing happens without a current device.
  virtual void Draw();
  // Orbit with the right button as zoom distance, the wheel as dolly, the middle button panning,
  // or rotating while Alt is held.
  virtual void UpdateDefault();
  // The scene manager's scheme: left button rotates, middle pans, right zooms, wheel dollies.
  virtual void UpdateOrbit();
  // First person: the mouse turns, W/S move along the view, A/D sideways.
  virtual void UpdateWalk();
  // The camera's screen matrix and the 2D state (no depth test, alpha blending, no filter, no
  // lighting, no culling).
  virtual void Begin2D();
  // The world axes as seen by the camera, from the pixel (50, window height − 50).
  virtual void DrawAxes();
  // The window's new client size: it becomes the engine's window size and aspect, the camera's
  // screen size (width − 1, height − 1) and its lens aspect. A zero or negative size is ignored.
  virtual void Resize(int width, int height);
  virtual void DrawGrid();
  virtual void DrawBackdrop();

  // Grid spacing and half extent; also switches the grid on.
  void SetGrid(int step, int extent);

  // Every living edit utility, oldest first.
  static vk::List<vkEnviroEditUtil*> utils;

 private:
  // The shared zoom, dolly and pan steps; rotateOnLeft selects the orbit scheme's left button,
  // rotateOnMiddle makes the middle button rotate instead of pan.
  void OrbitStep(bool rotateOnLeft, bool rotateOnMiddle);
};
