#include "render/vkGizmos.h"

#include <cmath>

#include "core/vkInput.h"
#include "render/vkRDevBase.h"

namespace {

const float kPickThreshold = 0.001f;  // ray distance / camera distance below which a segment is hit
// The band around a segment that picks it is at least this many pixels wide on each side: a
// thousandth of the camera distance alone is about one pixel in an 800 x 600 view, too thin to
// grab by hand.
const float kPickPixels = 4.0f;
const float kPlaneHandle = 0.4f;      // plane handle corners at 0.4 × handle length
const float kRingRadius = 0.8f;
const float kViewRingRadius = 0.9f;
const float kFreeRotate = 0.025f;     // radians per pixel for the centre square
const float kUniformScale = 0.01f;    // per pixel of vertical movement
const float kMinScaleLength = 0.1f;   // scale axes never drawn shorter than 0.1 × handle length
const float kMinScaleFactor = 0.01f;  // smallest factor a scale drag applies
const float kParallel = 1e-6f;
const char* const kAxisLabels[3] = {"x", "y", "z"};
const char* const kModeLabels[3] = {"M", "R", "S"};

// Plane handle p: the two axes it spans and the third (its normal). Order xy, yz, xz.
const int kPlaneAxes[3][3] = {{0, 1, 2}, {1, 2, 0}, {0, 2, 1}};
// Ring r about axis r: the two axes (u, v) with u × v = axis, so angles grow right-handedly.
const int kRingBasis[3][2] = {{1, 2}, {2, 0}, {0, 1}};

VKVEC3 Row(const VKMATRIX& m, int r) { return {m.m[r * 4], m.m[r * 4 + 1], m.m[r * 4 + 2]}; }

// The point of the line p + t·a closest to the line o + s·d (both directions unit length).
bool ClosestOnLine(const VKVEC3& p, const VKVEC3& a, const VKVEC3& o, const VKVEC3& d, VKVEC3& out) {
  VKVEC3 w = p - o;
  float b = vk::Dot(a, d);
  float denom = 1.0f - b * b;
  if (!(denom > kParallel)) return false;
  float t = (b * vk::Dot(d, w) - vk::Dot(a, w)) / denom;
  out = p + a * t;
  return true;
}

// Where the ray o + s·d (s ≥ 0) meets the plane through q with normal n.
bool RayPlane(const VKVEC3& o, const VKVEC3& d, const VKVEC3& q, const VKVEC3& n, VKVEC3& out) {
  float denom = vk::Dot(d, n);
  if (!(fabsf(denom) > kParallel)) return false;
  float s = vk::Dot(q - o, n) / denom;
  if (!(s >= 0.0f)) return false;
  out = o + d * s;
  return true;
}

// Shortest distance between the ray o + s·d (s ≥ 0, d unit) and the segment a + t·e (0 ≤ t ≤ 1).
float RaySegmentDistance(const VKVEC3& o, const VKVEC3& d, const VKVEC3& a, const VKVEC3& e) {
  VKVEC3 r = o - a;
  float ee = vk::Dot(e, e), f = vk::Dot(e, r), c = vk::Dot(d, r), b = vk::Dot(d, e);
  float s, t;
  if (!(ee > 0.0f)) {
    t = 0.0f;
    s = fmaxf(0.0f, -c);
  } else {
    float denom = ee - b * b;  // |d|² |e|² − (d·e)², |d| = 1
    s = denom > 0.0f ? fmaxf(0.0f, (b * f - c * ee) / denom) : 0.0f;
    t = (b * s + f) / ee;
    if (t < 0.0f) {
      t = 0.0f;
      s = fmaxf(0.0f, -c);
    } else if (t > 1.0f) {
      t = 1.0f;
      s = fmaxf(0.0f, b - c);
    }
  }
  return vk::Length((o + d * s) - (a + e * t));
}

// The angle of w in the basis (u, v).
float AngleIn(const VKVEC3& w, const VKVEC3& u, const VKVEC3& v) { return atan2f(vk::Dot(w, v), vk::Dot(w, u)); }

bool Pressed() {
  return (vkInput.mouseEvents & VKMOUSE_DOWN) && vkInput.lastButton == 0 && vkInput.buttons[0];
}

// m with its translation row replaced.
void SetTranslation(VKMATRIX& m, const VKVEC3& t) {
  m.m[12] = t.x;
  m.m[13] = t.y;
  m.m[14] = t.z;
}

}  // namespace

vkGizmos::~vkGizmos() = default;

void vkGizmos::SetMatrix(const VKMATRIX& m) {
  startMatrix = matrix = m;
  position = Row(m, 3);
}

void vkGizmos::Notify(VKGIZMOCALLBACK f, void* user) {
  if (f) f(user, this);
}

void vkGizmos::RayThrough(float sx, float sy, VKVEC3& origin, VKVEC3& dir) {
  origin = camera.eye;
  VKVEC3 p;
  camera.UnprojectFromScreen(p, sx, sy, 1.0f);
  dir = p - camera.eye;
  vk::Normalize(dir);
}

// ---- per frame ----------------------------------------------------------------------------------

void vkGizmos::Draw() {
  vkRDevBase* dev = vkRDevice.device;
  if (!dev) return;
  if (!colorsMade) {
    colors[kColorX] = dev->MakeColor(255, 0, 0, 255);
    colors[kColorY] = dev->MakeColor(0, 255, 0, 255);
    colors[kColorZ] = dev->MakeColor(0, 0, 255, 255);
    colors[kColorHighlight] = dev->MakeColor(255, 255, 0, 255);
    colors[kColorHandle] = dev->MakeColor(150, 150, 150, 255);
    colors[kColorDragLine] = dev->MakeColor(0, 155, 155, 255);
    colors[kColorCyan] = dev->MakeColor(0, 255, 255, 255);
    colors[kColorMode] = dev->MakeColor(0, 200, 0, 255);
    colorsMade = true;
  }
  dev->SetTexture(0, 0);
  if (camera.frustum.Contains(position)) state |= VKGIZMO_VISIBLE;
  else state &= (uint8_t)~VKGIZMO_VISIBLE;

  RayThrough((float)vkInput.x, (float)vkInput.y, rayOrigin, rayDir);
  if (!IsDragging()) camDistance = vk::Length(position - camera.eye);
  float len = HandleLength();
  for (int i = 0; i < 3; ++i) {
    VKVEC3 tip, s;
    tip = position + Axis(i) * len;
    camera.ProjectToScreen(s, tip);
    if (i == 0) anchor = s;
    else vk::Min(anchor, anchor, s);
  }

  // Picking follows visibility: behind the camera the centre square and the tips project
  // mirrored onto the screen, where nothing is drawn but a click would still grab them. A drag
  // that is already running goes on (and can still be ended or cancelled).
  bool pick = IsVisible();
  switch (mode) {
    case VKGIZMO_ROTATE:
      BuildRotate();
      if (IsDragging()) DragRotate(); else if (pick) PickRotate();
      break;
    case VKGIZMO_SCALE:
      BuildScale();
      if (IsDragging()) DragScale(); else if (pick) PickScale();
      break;
    default:
      BuildMove();
      if (IsDragging()) DragMove(); else if (pick) PickMove();
      break;
  }

  if (IsDragging()) {
    VKVEC3 line[2] = {dragStart, position};
    dev->SetQuadColor(colors[kColorDragLine]);
    dev->DrawLineStrip(line, 2, 0, 1.0f);
  }
  for (int i = 0; i < segs.count; ++i) {
    dev->SetQuadColor(segs[i].color);
    dev->DrawLineStrip(&segs[i].start, 2, 0, 1.0f);
  }
}

void vkGizmos::DrawOverlay() {
  vkRDevBase* dev = vkRDevice.device;
  if (!dev || !IsVisible()) return;
  dev->SetTexture(0, 0);
  for (int i = 0; i < rects.count; ++i) {
    dev->SetQuadColor(rects[i].color);
    dev->DrawRect(rects[i].rect);
  }
  for (int i = 0; i < texts.count; ++i) {
    dev->SetQuadColor(texts[i].color);
    dev->PrintText(0, texts[i].x, texts[i].y, texts[i].text);
  }
  float cx = (float)vkInput.x, cy = (float)vkInput.y;
  for (int i = 0; i < 3; ++i) {
    float bx = anchor.x + 20.0f * (float)i, by = anchor.y + 16.0f;
    bool hover = cx >= bx && cx < bx + 16.0f && cy >= by && cy < by + 8.0f;
    uint32_t color;
    if (hover) {
      color = colors[kColorHighlight];
      if (Pressed() && !IsDragging()) mode = (uint8_t)i;
    } else {
      color = (i == mode) ? colors[kColorMode] : colors[kColorHandle];
    }
    dev->SetQuadColor(color);
    dev->PrintText(0, bx, by, kModeLabels[i]);
  }
}

// ---- geometry -----------------------------------------------------------------------------------

void vkGizmos::ClearGeometry() {
  // Keep the storage from frame to frame.
  segs.count = 0;
  rects.count = 0;
  texts.count = 0;
}

void vkGizmos::AddSeg(const VKVEC3& a, const VKVEC3& b, uint32_t color, uint32_t flags) {
  segs.Add(defSeg{a, b, b - a, color, flags});
}

void vkGizmos::AddLabel(const VKVEC3& at, uint32_t color, const char* text) {
  VKVEC3 s;
  camera.ProjectToScreen(s, at);
  texts.Add(defText{s.x, s.y, color, text});
}

void vkGizmos::AddCentreSquare() {
  VKVEC3 s;
  camera.ProjectToScreen(s, position);
  rects.Add(defRect{s, {s.x - 5.0f, s.y - 5.0f, s.x + 5.0f, s.y + 5.0f}, colors[kColorHandle]});
}

void vkGizmos::BuildMove() {
  ClearGeometry();
  float len = HandleLength();
  for (int i = 0; i < 3; ++i) {
    VKVEC3 tip = position + Axis(i) * len;
    AddSeg(position, tip, colors[kColorX + i], VKGIZMO_PICKABLE);
    AddLabel(tip, colors[kColorX + i], kAxisLabels[i]);
  }
  float h = kPlaneHandle * len;
  for (int p = 0; p < 3; ++p) {
    VKVEC3 a = position + Axis(kPlaneAxes[p][0]) * h;
    VKVEC3 b = position + Axis(kPlaneAxes[p][1]) * h;
    VKVEC3 corner = a + Axis(kPlaneAxes[p][1]) * h;
    AddSeg(a, corner, colors[kColorHandle], VKGIZMO_PICKABLE);
    AddSeg(b, corner, colors[kColorHandle], VKGIZMO_PICKABLE);
  }
  AddCentreSquare();
}

void vkGizmos::BuildRotate() {
  ClearGeometry();
  float len = HandleLength();
  const float step = 6.2831853f / (float)kRingSegments;
  for (int r = 0; r < 4; ++r) {
    VKVEC3 u, v;
    float radius;
    uint32_t color;
    if (r < 3) {
      u = Axis(kRingBasis[r][0]);
      v = Axis(kRingBasis[r][1]);
      radius = kRingRadius * len;
      color = colors[kColorX + r];
    } else {
      u = camera.Right();
      v = camera.Up();
      vk::Normalize(u);
      vk::Normalize(v);
      radius = kViewRingRadius * len;
      color = colors[kColorCyan];
    }
    VKVEC3 prev = position + u * radius;
    for (int k = 1; k <= kRingSegments; ++k) {
      float a = step * (float)k;
      VKVEC3 next = position + u * (radius * cosf(a)) + v * (radius * sinf(a));
      AddSeg(prev, next, color, VKGIZMO_PICKABLE);
      prev = next;
    }
    // The axis rings carry their axis's letter an eighth of the way round.
    if (r < 3) AddLabel(position + (u + v) * (radius * 0.70710678f), color, kAxisLabels[r]);
  }
  AddCentreSquare();
}

void vkGizmos::BuildScale() {
  ClearGeometry();
  float len = HandleLength();
  VKVEC3 tips[3];
  for (int i = 0; i < 3; ++i) {
    float l = fmaxf(len * scales[i], kMinScaleLength * len);
    tips[i] = position + Axis(i) * l;
    AddSeg(position, tips[i], colors[kColorX + i], VKGIZMO_PICKABLE);
    AddLabel(tips[i], colors[kColorX + i], kAxisLabels[i]);
  }
  // The segments joining the tips are the plane handles, in plane order xy, yz, xz.
  for (int p = 0; p < 3; ++p)
    AddSeg(tips[kPlaneAxes[p][0]], tips[kPlaneAxes[p][1]], colors[kColorHandle], VKGIZMO_PICKABLE);
  AddCentreSquare();
}

// ---- picking ------------------------------------------------------------------------------------

void vkGizmos::Highlight(int first, int count) {
  for (int i = first; i < first + count && i < segs.count; ++i) segs[i].color = colors[kColorHighlight];
}

int vkGizmos::PickCommon(uint8_t centreHandle) {
  scales[0] = scales[1] = scales[2] = 1.0f;
  if (rects.count > 0) {
    defRect& sq = rects[0];
    float cx = (float)vkInput.x, cy = (float)vkInput.y;
    if (cx >= sq.rect[0] && cx <= sq.rect[2] && cy >= sq.rect[1] && cy <= sq.rect[3]) {
      sq.color = colors[kColorHighlight];
      if (Pressed()) {
        StartDrag(centreHandle);
        dragOffset = {cx, cy, 0.0f};
      }
      return -2;
    }
  }
  int best = -1;
  float bestDist = 0.0f;
  for (int i = 0; i < segs.count; ++i) {
    if (!(segs[i].flags & VKGIZMO_PICKABLE)) continue;
    float d = RaySegmentDistance(rayOrigin, rayDir, segs[i].start, segs[i].dir);
    if (best < 0 || d < bestDist) {
      best = i;
      bestDist = d;
    }
  }
  if (best < 0 || !(camDistance > 0.0f)) return -1;
  float tolerance = kPickThreshold * camDistance;
  // World size of kPickPixels at the object's distance, from the camera's lens and screen.
  if (camera.screenHeight > 0.0f && camera.tanHalfFov > 0.0f)
    tolerance = fmaxf(tolerance, kPickPixels * 2.0f * camDistance * camera.tanHalfFov / camera.screenHeight);
  if (!(bestDist < tolerance)) return -1;
  return best;
}

void vkGizmos::PickMove() {
  int s = PickCommon(VKGIZMO_HANDLE_CENTRE);
  if (s < 0) return;
  uint8_t h;
  if (s < 3) {
    Highlight(s, 1);
    h = (uint8_t)(VKGIZMO_HANDLE_AXIS + s);
  } else {
    int p = (s - 3) / 2;
    Highlight(3 + 2 * p, 2);
    h = (uint8_t)(VKGIZMO_HANDLE_PLANE + p);
  }
  if (Pressed()) StartDrag(h);
}

void vkGizmos::PickRotate() {
  int s = PickCommon(VKGIZMO_HANDLE_CENTRE);
  if (s < 0) return;
  int ring = s / kRingSegments;
  Highlight(ring * kRingSegments, kRingSegments);
  if (Pressed()) StartDrag((uint8_t)ring);
}

void vkGizmos::PickScale() {
  int s = PickCommon(VKGIZMO_HANDLE_SCALE_CENTRE);
  if (s < 0) return;
  Highlight(s, 1);
  uint8_t h = s < 3 ? (uint8_t)(VKGIZMO_HANDLE_AXIS + s) : (uint8_t)(VKGIZMO_HANDLE_PLANE + (s - 3));
  if (Pressed()) StartDrag(h);
}

void vkGizmos::StartDrag(uint8_t h) {
  state |= VKGIZMO_DRAGGING;
  handle = h;
  dragStart = position;
  startMatrix = matrix;
  dragOffset = {0.0f, 0.0f, 0.0f};
  VKVEC3 grab;
  bool rings = mode == VKGIZMO_ROTATE;
  if (rings) {
    if (h > 3) return;  // the centre square records the cursor (PickCommon)
    VKVEC3 n = h < 3 ? Axis(h) : camera.Back();
    if (RayPlane(rayOrigin, rayDir, position, n, grab)) dragOffset = position - grab;
    return;
  }
  if (h >= VKGIZMO_HANDLE_AXIS && h < VKGIZMO_HANDLE_AXIS + 3) {
    if (ClosestOnLine(position, Axis(h - VKGIZMO_HANDLE_AXIS), rayOrigin, rayDir, grab)) dragOffset = position - grab;
  } else if (h >= VKGIZMO_HANDLE_PLANE && h < VKGIZMO_HANDLE_PLANE + 3) {
    VKVEC3 n = Axis(kPlaneAxes[h - VKGIZMO_HANDLE_PLANE][2]);
    if (RayPlane(rayOrigin, rayDir, position, n, grab)) dragOffset = position - grab;
  }
}

// ---- dragging -----------------------------------------------------------------------------------

bool vkGizmos::CheckDragEnd() {
  if (vkInput.buttons[1]) {
    position = dragStart;
    matrix = startMatrix;
    state &= (uint8_t)~VKGIZMO_DRAGGING;
    Notify(changed, changedUser);
    return true;
  }
  if (!vkInput.buttons[0]) {
    state &= (uint8_t)~VKGIZMO_DRAGGING;
    Notify(end, endUser);
    return true;
  }
  return false;
}

void vkGizmos::DragMove() {
  if (CheckDragEnd()) return;
  VKVEC3 hit;
  if (handle >= VKGIZMO_HANDLE_AXIS && handle < VKGIZMO_HANDLE_AXIS + 3) {
    if (ClosestOnLine(dragStart, Axis(handle - VKGIZMO_HANDLE_AXIS), rayOrigin, rayDir, hit))
      position = hit + dragOffset;
  } else if (handle >= VKGIZMO_HANDLE_PLANE && handle < VKGIZMO_HANDLE_PLANE + 3) {
    VKVEC3 n = Axis(kPlaneAxes[handle - VKGIZMO_HANDLE_PLANE][2]);
    if (RayPlane(rayOrigin, rayDir, dragStart, n, hit)) position = hit + dragOffset;
  } else if (handle == VKGIZMO_HANDLE_CENTRE) {
    // In the plane through the start position facing the camera, by how far the point under
    // the cursor moved since the grab.
    VKVEC3 n = camera.Back(), o0, d0, grab;
    RayThrough(dragOffset.x, dragOffset.y, o0, d0);
    if (RayPlane(o0, d0, dragStart, n, grab) && RayPlane(rayOrigin, rayDir, dragStart, n, hit))
      position = dragStart + (hit - grab);
  }
  matrix = startMatrix;
  SetTranslation(matrix, position);
  Notify(changed, changedUser);
}

void vkGizmos::DragRotate() {
  if (CheckDragEnd()) return;
  VKMATRIX m = startMatrix;
  SetTranslation(m, {0.0f, 0.0f, 0.0f});
  if (handle <= 3) {
    VKVEC3 n, u, v, hit;
    if (handle < 3) {
      n = Axis(handle);
      u = Axis(kRingBasis[handle][0]);
      v = Axis(kRingBasis[handle][1]);
    } else {
      u = camera.Right();
      v = camera.Up();
      n = camera.Back();
      vk::Normalize(u);
      vk::Normalize(v);
      vk::Normalize(n);
    }
    if (RayPlane(rayOrigin, rayDir, dragStart, n, hit)) {
      float swept = AngleIn(hit - dragStart, u, v) - AngleIn(-dragOffset, u, v);
      // RotateAxis turns row vectors by minus its angle.
      vk::RotateAxis(m, n, -swept);
    }
  } else {
    float ax = ((float)vkInput.y - dragOffset.y) * kFreeRotate;
    float ay = ((float)vkInput.x - dragOffset.x) * kFreeRotate;
    vk::RotateXYZ(m, ax, ay, 0.0f);
  }
  SetTranslation(m, Row(startMatrix, 3));
  matrix = m;
  Notify(changed, changedUser);
}

void vkGizmos::DragScale() {
  if (CheckDragEnd()) return;
  VKVEC3 hit;
  float grabDist = vk::Length(dragOffset);
  if (handle == VKGIZMO_HANDLE_SCALE_CENTRE) {
    float f = 1.0f + (dragOffset.y - (float)vkInput.y) * kUniformScale;
    scales[0] = scales[1] = scales[2] = f;
  } else if (handle >= VKGIZMO_HANDLE_AXIS && handle < VKGIZMO_HANDLE_AXIS + 3) {
    int a = handle - VKGIZMO_HANDLE_AXIS;
    if (grabDist > 0.0f && ClosestOnLine(dragStart, Axis(a), rayOrigin, rayDir, hit))
      scales[a] = vk::Length(hit - position) / grabDist;
  } else if (handle >= VKGIZMO_HANDLE_PLANE && handle < VKGIZMO_HANDLE_PLANE + 3) {
    const int* pa = kPlaneAxes[handle - VKGIZMO_HANDLE_PLANE];
    if (grabDist > 0.0f && RayPlane(rayOrigin, rayDir, dragStart, Axis(pa[2]), hit)) {
      float ratio = vk::Length(hit - position) / grabDist;
      scales[pa[0]] = scales[pa[1]] = ratio;
    }
  }
  // A factor of 0 would make the matrix singular (its inverse NaN for the lighting) and a
  // negative one would mirror the object: dragging past the centre stops at a small size.
  for (float& f : scales) f = fmaxf(f, kMinScaleFactor);
  // diag(scales) × start: each of the first three rows scaled, the translation row kept.
  VKMATRIX m = startMatrix;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) m.m[r * 4 + c] *= scales[r];
  matrix = m;
  Notify(changed, changedUser);
}
