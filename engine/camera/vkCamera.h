// The engine's camera: a named viewpoint (eye, look-at point, up) with a perspective lens and a
// screen size, the matrices derived from them, the six frustum planes, and the conversions between
// world points and screen pixels. Scene cameras, the mouse-driven edit camera and the transform
// overlay's camera are all vkCamera objects; one is copied into another whenever the edit camera
// takes over or hands back a scene camera.
//
// Row vectors, right-handed view and projection (core/vkMath.h).
#pragma once
#include <cstdint>

#include "core/vkList.h"
#include "core/vkMath.h"
#include "core/vkStr.h"
#include "model/vkTrackTime.h"

// Six clip planes (a, b, c, d): a point p is inside a plane when a·x + b·y + c·z + d ≥ 0. The
// planes are left unnormalised.
class vkFrustum {
 public:
  enum { kRight = 0, kLeft, kTop, kBottom, kFar, kNear, kPlaneCount };
  VKVEC4 planes[kPlaneCount] = {};

  virtual ~vkFrustum();

  // True when p lies on the inner side of every plane.
  bool Contains(const VKVEC3& p) const;
};

// One camera key: twelve floats that the camera stores and copies but never reads. By convention
// eye, look-at point, up and orbit (pitch, yaw, distance), in that order.
struct defCameraKey {
  float v[12];
};

// The camera's key store: one key per key time, on top of the playback state.
class vkCameraTrack : public vkTrackControl {
 public:
  vk::List<defCameraKey> keys;

  vkCameraTrack() = default;
  vkCameraTrack(const vkCameraTrack&) = default;
  vkCameraTrack& operator=(const vkCameraTrack&) = default;
  ~vkCameraTrack() override;

  // Empties the key times and the keys.
  virtual void ClearKeys();
  // Both lists get count entries (new ones zeroed); 0 frees them. False for a negative count or
  // when the storage cannot be had (both lists are then empty).
  virtual bool ResizeKeys(int count);
  // The keys, the key times and the playback state of other.
  virtual void CopyTrack(const vkCameraTrack& other);
};

class vkCamera : public vkCameraTrack {
 public:
  VKSTR name;
  vkFrustum frustum;
  float screenWidth = 0.0f;  // pixels, set by SetScreenSize
  float screenHeight = 0.0f;
  float fov = 45.0f;         // vertical, degrees
  float aspect = 0.0f;       // width / height, set by SetLens
  float viewFar = 5000.0f;
  float viewNear = 1.0f;
  float tanHalfFov = 0.0f;   // tan(fov / 2), set by SetLens
  VKMATRIX projection = vk::Identity();
  VKMATRIX screen = vk::Identity();       // orthographic over the screen pixels, for 2D drawing
  VKMATRIX view = vk::Identity();         // world to camera
  VKMATRIX orientation = vk::Identity();  // rows: right, up and back axes in world space
  uint8_t viewProjValid = 0;              // whether viewProj is current
  VKMATRIX inverseView = vk::Identity();  // camera to world
  VKMATRIX viewProj = vk::Identity();     // view × projection, cached
  VKVEC3 orbit = {0.0f, 0.0f, 0.0f};      // pitch (degrees), yaw (degrees), distance
  VKVEC3 eye = {0.0f, 0.0f, 0.0f};
  VKVEC3 target = {0.0f, 0.0f, 0.0f};     // the look-at point
  VKVEC3 up = {0.0f, 1.0f, 0.0f};

  vkCamera() = default;
  vkCamera(const vkCamera&) = default;
  vkCamera& operator=(const vkCamera&) = default;
  ~vkCamera() override;

  // Stores the lens and takes the right-handed perspective matrix of it from the current device
  // (which is left with that projection); without a device the same matrix is built here. The
  // view × projection and the frustum are rebuilt with the new lens.
  void SetLens(float fovDegrees, float aspectRatio, float zNear, float zFar);
  // Stores the size and takes the device's orthographic screen projection over (0, width) ×
  // (height, 0) with the depth range; the device is left in its 2D state (world, view and
  // texture matrix 0 reset).
  void SetScreenSize(float width, float height, float minDepth, float maxDepth);
  // View from eye, target and up; then UpdateInverseView and UpdateFrustum. An eye on its
  // target keeps the current view direction and an up vector along the view is replaced, so the
  // matrices stay finite.
  void LookAt();
  // Puts the eye on the orbit around the target (the pitch is brought into (−180, 180] and
  // stored back; up.y becomes −1 beyond the poles), then as LookAt.
  void OrbitTarget();
  // orientation and inverse view from the view; invalidates view × projection.
  void UpdateInverseView();
  // Fills view × projection when invalid, then the six planes from it.
  void UpdateFrustum();
  // (x, y) in pixels from the top left and the projected depth (0 on the near plane, 1 on the
  // far plane).
  VKVEC3& ProjectToScreen(VKVEC3& out, const VKVEC3& p);
  // The world point at distance d in front of the camera under pixel (sx, sy).
  VKVEC3& UnprojectFromScreen(VKVEC3& out, float sx, float sy, float d) const;
  // Everything: name, planes, lens, screen size, matrices, the cache flag, orbit, eye, target,
  // up and the whole key track.
  using vkCameraTrack::CopyFrom;
  void CopyFrom(const vkCamera& other);

  // The unit right, up and back axes (rows of the orientation).
  VKVEC3 Right() const { return {orientation.m[0], orientation.m[1], orientation.m[2]}; }
  VKVEC3 Up() const { return {orientation.m[4], orientation.m[5], orientation.m[6]}; }
  VKVEC3 Back() const { return {orientation.m[8], orientation.m[9], orientation.m[10]}; }

 private:
  // LookAt, given for an eye that sits on its target the direction it looks from (eye side).
  void BuildView(const VKVEC3* backHint);
};
