// The transform handle drawn over the 3D view for the selected object: three coloured axes with
// plane handles for moving, rings for rotating, axes for scaling, a small centre square and the
// three mode buttons "M", "R", "S". It keeps its own copy of the view's camera for picking,
// rebuilds its geometry every frame from the object's matrix and the camera distance, tests the
// cursor against it, drags the matrix while the left button is held, and reports each change.
//
// Input comes from the message manager's state (vkInput): cursor, buttons held and the
// button-pressed event. Drawing goes through the current render device: segments as two-point
// line strips, squares with DrawRect, labels with PrintText in font 0, colours with SetQuadColor.
// DrawOverlay draws in pixels: the caller sets the 2D projection first.
#pragma once
#include <cstdint>

#include "camera/vkCamera.h"
#include "core/vkList.h"
#include "core/vkMath.h"

class vkGizmos;
typedef void (*VKGIZMOCALLBACK)(void* user, vkGizmos* gizmo);

// The engine's callback holder: two (user pointer, function) pairs; the function receives the
// user pointer first.
class vkObject {
 public:
  void* changedUser = nullptr;
  VKGIZMOCALLBACK changed = nullptr;  // a drag changed the matrix, or a drag was cancelled
  void* endUser = nullptr;
  VKGIZMOCALLBACK end = nullptr;      // a drag ended because the left button was released

  void SetChangedCallback(void* user, VKGIZMOCALLBACK f) {
    changedUser = user;
    changed = f;
  }
  void SetEndCallback(void* user, VKGIZMOCALLBACK f) {
    endUser = user;
    end = f;
  }
};

// modes
#define VKGIZMO_MOVE 0
#define VKGIZMO_ROTATE 1
#define VKGIZMO_SCALE 2

// state bits
#define VKGIZMO_DRAGGING 0x1
#define VKGIZMO_VISIBLE 0x2  // the position lies inside the camera's six frustum planes

// Handles (the handle member while dragging). Move: centre 4, axes 1–3, planes 5–7 (xy, yz, xz).
// Rotate: rings 0–2 about x, y, z, ring 3 facing the camera, centre 4. Scale: centre 0, axes 1–3,
// planes 5–7.
#define VKGIZMO_HANDLE_AXIS 1
#define VKGIZMO_HANDLE_CENTRE 4
#define VKGIZMO_HANDLE_PLANE 5
#define VKGIZMO_HANDLE_SCALE_CENTRE 0

// segment flags
#define VKGIZMO_PICKABLE 0x1

struct defSeg {
  VKVEC3 start;
  VKVEC3 end;  // directly after start: the pair is a two-point line strip
  VKVEC3 dir;  // end − start
  uint32_t color;
  uint32_t flags;
};

struct defRect {
  VKVEC3 pos;     // projected position (pixels, depth)
  float rect[4];  // x0, y0, x1, y1
  uint32_t color;
};

struct defText {
  float x, y;
  uint32_t color;
  const char* text;  // static text
};

class vkGizmos : public vkObject {
 public:
  // colour slots
  enum { kColorX, kColorY, kColorZ, kColorHighlight, kColorHandle, kColorDragLine, kColorCyan, kColorMode, kColorCount };
  // segments per ring of the rotate geometry
  static constexpr int kRingSegments = 24;

  uint32_t colors[kColorCount] = {};
  float sizeFactor = 0.15f;  // handle length = camera distance × size factor
  float camDistance = 0.0f;  // eye to object, refreshed while no drag runs
  VKMATRIX startMatrix = vk::Identity();  // at drag start (also the matrix set from outside)
  VKMATRIX matrix = vk::Identity();       // the matrix being edited
  VKVEC3 position = {0.0f, 0.0f, 0.0f};   // translation of matrix
  VKVEC4 axes[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  VKVEC3 anchor = {0.0f, 0.0f, 0.0f};     // smallest projected coordinates of the axis tips
  VKVEC3 rayOrigin = {0.0f, 0.0f, 0.0f};
  VKVEC3 rayDir = {0.0f, 0.0f, -1.0f};    // unit
  // position − grabbed point for 3D handles; the start cursor (x, y, 0) for the centre square
  VKVEC3 dragOffset = {0.0f, 0.0f, 0.0f};
  VKVEC3 dragStart = {0.0f, 0.0f, 0.0f};  // position when the drag began
  float scales[3] = {1.0f, 1.0f, 1.0f};   // per-axis factors of a scale drag
  uint8_t mode = VKGIZMO_MOVE;
  uint8_t handle = 0;
  uint8_t state = 0;  // VKGIZMO_DRAGGING, VKGIZMO_VISIBLE
  vkCamera camera;    // copy of the view camera, set by the caller before Draw
  vk::List<defSeg> segs;
  vk::List<defRect> rects;
  vk::List<defText> texts;

  vkGizmos() = default;
  vkGizmos(const vkGizmos&) = delete;
  vkGizmos& operator=(const vkGizmos&) = delete;
  virtual ~vkGizmos();

  // One frame of the 3D part: visibility, pick ray, geometry of the current mode, picking (only
  // while visible) or dragging, then the segments (and the drag line). Nothing happens without a
  // current device.
  virtual void Draw();
  // The 2D part: squares, labels and the mode buttons; nothing while not visible.
  virtual void DrawOverlay();
  virtual void BuildMove();
  virtual void BuildRotate();
  virtual void BuildScale();
  virtual void PickMove();
  virtual void PickRotate();
  virtual void PickScale();
  virtual void DragMove();
  virtual void DragRotate();
  virtual void DragScale();
  // start matrix := matrix := m; position := its translation.
  virtual void SetMatrix(const VKMATRIX& m);

  bool IsDragging() const { return (state & VKGIZMO_DRAGGING) != 0; }
  bool IsVisible() const { return (state & VKGIZMO_VISIBLE) != 0; }
  // Handle length of the current frame.
  float HandleLength() const { return camDistance * sizeFactor; }

 private:
  bool colorsMade = false;

  VKVEC3 Axis(int i) const { return {axes[i].x, axes[i].y, axes[i].z}; }
  void AddSeg(const VKVEC3& a, const VKVEC3& b, uint32_t color, uint32_t flags);
  void AddLabel(const VKVEC3& at, uint32_t color, const char* text);
  void AddCentreSquare();
  void ClearGeometry();
  // Picking shared by the modes: the centre square first, then the nearest pickable segment.
  // Returns the index of the winning segment, -1 for none, -2 for the centre square.
  int PickCommon(uint8_t centreHandle);
  void Highlight(int first, int count);
  void StartDrag(uint8_t h);
  // Cancel (right button) or end (left released); true when the drag stopped.
  bool CheckDragEnd();
  void Notify(VKGIZMOCALLBACK f, void* user);
  // The pick ray through a pixel.
  void RayThrough(float sx, float sy, VKVEC3& origin, VKVEC3& dir);
};
