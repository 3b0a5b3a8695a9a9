#include "camera/vkCamera.h"

#include <cstring>

#include "render/vkRDevBase.h"

namespace {

const float kHalfDegree = 0.008726646f;  // radians per half degree
const float kDegree = 0.017453292f;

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
}

void vkCamera::SetScreenSize(float width, float height, float minDepth, float maxDepth) {
  screenWidth = width;
  screenHeight = height;
  if (vkRDevBase* dev = vkRDevice.device) {
    dev->SetOrtho(width, height, minDepth, maxDepth);
    dev->GetProjection(screen);
  } else {
    vk::Ortho(screen, 0.0f, width, height, 0.0f, minDepth, maxDepth);
  }
}

void vkCamera::LookAt() {
  vk::LookAt(view, eye, target, up);
  UpdateInverseView();
  UpdateFrustum();
}

void vkCamera::OrbitTarget() {
  VKVEC3 offset;
  up.y = (float)vk::FromSpherical(offset, orbit);
  eye = target + offset;
  LookAt();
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
  p[vkFrustum::kNear] = c3 + c2;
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
  VKVEC3 c = {(2.0f * sx / screenWidth - 1.0f) * aspect * tanHalfFov * d,
              (1.0f - 2.0f * sy / screenHeight) * tanHalfFov * d, -d};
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
