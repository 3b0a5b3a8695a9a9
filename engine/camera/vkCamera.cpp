#include "camera/vkCamera.h"

#include <cmath>
#include <cstring>

#include "render/vkRDevBase.h"

namespace {

const float kHalfDegree = 0.008726646f;  // radians per half degree
const float kDegree = 0.017453292f;
// Below this (relative) length a direction is taken as none.
const float kTiny = 1e-6f;

// Column k of m as a plane (m[0][k], m[1][k], m[2][k], m[3][k]).
VKVEC4 Column(const VKMATRIX& m, int k) { return {m.m[k], m.m[4 + k], m.m[8 + k], m.m[12 + k]}; }

}  // namespace

// ---- frustum ------------------------------------------------------------------------------------

vkFrustum::~vkFrustum() = default;

bool vkFrustum::Contains(const VKVEC3& p) const {
  for (const VKVEC4& pl : planes) {
    if (!(pl.x * p.x + pl.y * p.y + pl.z * p.z + pl.w >= 0.0f)) return false;
  }
  return true;
}

// ---- key store ----------------------------------------------------------------------------------

vkCameraTrack::~vkCameraTrack() = default;

void vkCameraTrack::ClearKeys() {
  times.SetCount(0);
  keys.SetCount(0);
}

bool vkCameraTrack::ResizeKeys(int count) {
  if (count < 0) return false;
  int oldTimes = times.count, oldKeys = keys.count;
  if (!times.SetCount(count) || !keys.SetCount(count)) {
    ClearKeys();
    return false;
  }
  for (int i = oldTimes; i < count; ++i) times.items[i] = 0.0f;
  for (int i = oldKeys; i < count; ++i) memset(&keys.items[i], 0, sizeof(defCameraKey));
  return true;
}

void vkCameraTrack::CopyTrack(const vkCameraTrack& other) {
  if (this == &other) return;
  vkTrackControl::CopyFrom(static_cast<const vkTrackControl&>(other));
  keys.Copy(other.keys);
}

// ---- camera -------------------------------------------------------------------------------------

vkCamera::~vkCamera() = default;

void vkCamera::SetLens(float fovDegrees, float aspectRatio, float zNear, float zFar) {
  fov = fovDegrees;
  aspect = aspectRatio;
  viewNear = zNear;
  viewFar = zFar;
  if (vkRDevBase* dev = vkRDevice.device) {
    dev->SetPerspective(fovDegrees, aspectRatio, zNear, zFar);
    dev->GetProjection(projection);
  } else {
    vk::Perspective(projection, fovDegrees * kDegree, aspectRatio, zNear, zFar);
  }
  tanHalfFov = tanf(fovDegrees * kHalfDegree);
  // The cached view × projection and the planes were made with the old lens; the edit camera
  // sets its lens every frame, so they must follow at once, not at the next view rebuild.
  viewProjValid = 0;
  UpdateFrustum();
}

void vkCamera::SetScreenSize(float width, float height, float minDepth, float maxDepth) {
  screenWidth = width;
  screenHeight = height;
  if (vkRDevBase* dev = vkRDevice.device) {
    dev->SetOrtho(width, height, minDepth, maxDepth);
    dev->GetProjection(screen);
  } else {
    vkRDevBase::OrthoMatrix(screen, width, height, minDepth, maxDepth);
  }
}

void vkCamera::LookAt() { BuildView(nullptr); }

void vkCamera::OrbitTarget() {
  VKVEC3 offset;
  up.y = (float)vk::FromSpherical(offset, orbit);
  eye = target + offset;
  // At distance 0 the eye sits on the target; the orbit's angles still say where it looks from.
  VKVEC3 from = orbit;
  from.z = 1.0f;
  VKVEC3 back;
  vk::FromSpherical(back, from);
  BuildView(&back);
}

void vkCamera::BuildView(const VKVEC3* backHint) {
  // The right-handed look-at of eye, target and up, as the math library builds it, with the two
  // cases that would leave an axis zero (and the inverse view NaN) given a usable axis.
  VKVEC3 z = eye - target;
  if (!(vk::Length(z) > kTiny * fmaxf(1.0f, vk::Length(eye)))) {
    // No direction between eye and target: look the way the orbit says, else keep the way the
    // camera looked (a new camera looks down −z).
    z = backHint ? *backHint : Back();
    if (!(vk::Length(z) > 0.0f)) z = {0.0f, 0.0f, 1.0f};
  }
  vk::Normalize(z);
  VKVEC3 x = vk::Cross(up, z);
  if (!(vk::Length(x) > kTiny * vk::Length(up))) {
    // Up along the view (or no up at all) leaves no right axis: borrow the camera's current up,
    // and failing that the world axis furthest from the view direction.
    x = vk::Cross(Up(), z);
    if (!(vk::Length(x) > kTiny)) {
      float ax = fabsf(z.x), ay = fabsf(z.y), az = fabsf(z.z);
      VKVEC3 axis = (ay <= ax && ay <= az) ? VKVEC3{0.0f, 1.0f, 0.0f}
                    : (az <= ax)           ? VKVEC3{0.0f, 0.0f, 1.0f}
                                           : VKVEC3{1.0f, 0.0f, 0.0f};
      x = vk::Cross(axis, z);
    }
  }
  vk::Normalize(x);
  VKVEC3 y = vk::Cross(z, x);
  vk::Normalize(y);
  float* m = view.m;
  m[0] = x.x; m[4] = x.y; m[8] = x.z;
  m[1] = y.x; m[5] = y.y; m[9] = y.z;
  m[2] = z.x; m[6] = z.y; m[10] = z.z;
  m[3] = m[7] = m[11] = 0.0f;
  m[12] = -vk::Dot(x, eye);
  m[13] = -vk::Dot(y, eye);
  m[14] = -vk::Dot(z, eye);
  m[15] = 1.0f;
  UpdateInverseView();
  UpdateFrustum();
}

void vkCamera::UpdateInverseView() {
  orientation = view;
  vk::Inverse(inverseView, view);
  orientation = inverseView;
  orientation.m[12] = orientation.m[13] = orientation.m[14] = 0.0f;
  viewProjValid = 0;
}

void vkCamera::UpdateFrustum() {
  if (!viewProjValid) {
    vk::Multiply(viewProj, view, projection);
    viewProjValid = 1;
  }
  VKVEC4 c0 = Column(viewProj, 0), c1 = Column(viewProj, 1), c2 = Column(viewProj, 2), c3 = Column(viewProj, 3);
  VKVEC4* p = frustum.planes;
  p[vkFrustum::kRight] = c3 - c0;
  p[vkFrustum::kLeft] = c3 + c0;
  p[vkFrustum::kTop] = c3 - c1;
  p[vkFrustum::kBottom] = c3 + c1;
  p[vkFrustum::kFar] = c3 - c2;
  // The device's depth runs 0..1, so the near boundary is clip z ≥ 0 (column 2 alone); the sum
  // with column 3 would be the boundary of a −1..1 range, half way to the eye.
  p[vkFrustum::kNear] = c2;
}

VKVEC3& vkCamera::ProjectToScreen(VKVEC3& out, const VKVEC3& p) {
  if (!viewProjValid) {
    vk::Multiply(viewProj, view, projection);
    viewProjValid = 1;
  }
  VKVEC3 c;
  vk::TransformCoord(c, p, viewProj);
  out = {(c.x + 1.0f) * screenWidth * 0.5f, (1.0f - c.y) * screenHeight * 0.5f, c.z};
  return out;
}

VKVEC3& vkCamera::UnprojectFromScreen(VKVEC3& out, float sx, float sy, float d) const {
  // A screen without pixels has only its centre.
  float nx = screenWidth > 0.0f ? 2.0f * sx / screenWidth - 1.0f : 0.0f;
  float ny = screenHeight > 0.0f ? 1.0f - 2.0f * sy / screenHeight : 0.0f;
  VKVEC3 c = {nx * aspect * tanHalfFov * d, ny * tanHalfFov * d, -d};
  return vk::TransformCoord(out, c, inverseView);
}

void vkCamera::CopyFrom(const vkCamera& other) {
  if (this == &other) return;
  CopyTrack(other);
  name = other.name;
  memcpy(frustum.planes, other.frustum.planes, sizeof frustum.planes);
  screenWidth = other.screenWidth;
  screenHeight = other.screenHeight;
  fov = other.fov;
  aspect = other.aspect;
  viewFar = other.viewFar;
  viewNear = other.viewNear;
  tanHalfFov = other.tanHalfFov;
  projection = other.projection;
  screen = other.screen;
  view = other.view;
  orientation = other.orientation;
  viewProjValid = other.viewProjValid;
  inverseView = other.inverseView;
  viewProj = other.viewProj;
  orbit = other.orbit;
  eye = other.eye;
  target = other.target;
  up = other.up;
}
