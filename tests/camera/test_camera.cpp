// The engine camera: orbit placement, lens and screen matrices, frustum planes, screen projection
// and unprojection, copying, and the key store.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "camera/vkCamera.h"
#include "camera_device.h"

namespace {

void ExpectVec(const VKVEC3& v, float x, float y, float z, float eps = 1e-4f) {
  EXPECT_NEAR(v.x, x, eps);
  EXPECT_NEAR(v.y, y, eps);
  EXPECT_NEAR(v.z, z, eps);
}

// A camera with a lens and a screen, placed by its orbit around the target.
vkCamera Orbiting(float pitch, float yaw, float dist, VKVEC3 target = {0, 0, 0}) {
  vkCamera c;
  c.SetScreenSize(640.0f, 480.0f, 0.0f, 1.0f);
  c.SetLens(45.0f, 640.0f / 480.0f, 1.0f, 100.0f);
  c.target = target;
  c.orbit = {pitch, yaw, dist};
  c.OrbitTarget();
  return c;
}

TEST(CameraTest, InitialValues) {
  vkCamera c;
  EXPECT_EQ(c.name.text, nullptr);
  EXPECT_EQ(c.fov, 45.0f);
  EXPECT_EQ(c.viewFar, 5000.0f);
  EXPECT_EQ(c.viewNear, 1.0f);
  ExpectVec(c.up, 0, 1, 0, 0);
  EXPECT_EQ(c.viewProjValid, 0);
  const VKMATRIX id = vk::Identity();
  EXPECT_EQ(memcmp(&c.view, &id, sizeof id), 0);
  for (const VKVEC4& p : c.frustum.planes) EXPECT_TRUE(p.x == 0 && p.y == 0 && p.z == 0 && p.w == 0);
  EXPECT_EQ(c.times.count, 0);
  EXPECT_EQ(c.keys.count, 0);
}

TEST(CameraTest, OrbitPlacesTheEyeAroundTheTarget) {
  vkCamera c = Orbiting(45.0f, 315.0f, 20.0f);
  ExpectVec(c.eye, 10.0f, 14.1421f, -10.0f);
  ExpectVec(c.up, 0, 1, 0, 0);

  // The view takes the eye to the origin and the target straight ahead at the orbit distance.
  VKVEC3 v;
  vk::TransformCoord(v, c.eye, c.view);
  ExpectVec(v, 0, 0, 0);
  vk::TransformCoord(v, c.target, c.view);
  ExpectVec(v, 0, 0, -20.0f);
  // The orientation rows are the camera's axes: back points from the target to the eye.
  VKVEC3 back = c.Back();
  ExpectVec(back, 10.0f / 20, 14.1421f / 20, -10.0f / 20);
  EXPECT_NEAR(vk::Dot(c.Right(), c.Up()), 0.0f, 1e-6f);
  EXPECT_EQ(c.orientation.m[12], 0.0f);

  // Around another target the offset is the same.
  vkCamera moved = Orbiting(45.0f, 315.0f, 20.0f, {1, 2, 3});
  ExpectVec(moved.eye, 11.0f, 16.1421f, -7.0f);
}

TEST(CameraTest, PitchIsWrappedAndFlipsUpPastThePoles) {
  struct Case {
    float pitch, stored, upY;
  };
  const Case cases[] = {
      {200.0f, -160.0f, -1.0f}, {-200.0f, 160.0f, -1.0f}, {180.0f, 180.0f, -1.0f}, {-180.0f, 180.0f, -1.0f},
      {540.0f, 180.0f, -1.0f},  {450.0f, 90.0f, 1.0f},    {91.0f, 91.0f, -1.0f},   {90.5f, 90.5f, 1.0f},
      {-90.0f, -90.0f, 1.0f},   {30.0f, 30.0f, 1.0f},     {-721.0f, -1.0f, 1.0f},
  };
  for (const Case& k : cases) {
    vkCamera c = Orbiting(k.pitch, 0.0f, 10.0f);
    EXPECT_FLOAT_EQ(c.orbit.x, k.stored) << k.pitch;
    EXPECT_EQ(c.up.y, k.upY) << k.pitch;
    EXPECT_NEAR(vk::Length(c.eye - c.target), 10.0f, 1e-3f) << k.pitch;
  }
}

TEST(CameraTest, StraightOverThePoleTheViewStaysDefined) {
  for (float pitch : {90.0f, 90.9f, -90.0f}) {
    vkCamera c = Orbiting(pitch, 30.0f, 10.0f);
    // The eye is a hair off the vertical, so look direction and up are not parallel.
    EXPECT_NE(c.eye.x, 0.0f) << pitch;
    EXPECT_NEAR(c.eye.x, 0.001f * cosf(30.0f * 0.017453292f) * 10.0f, 1e-6f) << pitch;
    for (float e : c.view.m) EXPECT_TRUE(std::isfinite(e)) << pitch;
    VKVEC3 r = c.Right();
    EXPECT_NEAR(vk::Length(r), 1.0f, 1e-3f) << pitch;
  }
}

TEST(CameraTest, NearAndFarPlanesProjectToDepthZeroAndOne) {
  vkCamera c = Orbiting(20.0f, 70.0f, 10.0f, {1, -2, 0.5f});
  VKVEC3 ahead = c.target - c.eye;
  vk::Normalize(ahead);
  struct Case {
    float dist;
    float depth;
  };
  const Case cases[] = {{1.0f, 0.0f}, {100.0f, 1.0f}};
  for (const Case& k : cases) {
    VKVEC3 s;
    c.ProjectToScreen(s, c.eye + ahead * k.dist);
    EXPECT_NEAR(s.z, k.depth, 1e-5f) << k.dist;
    // Straight ahead is the centre of the screen.
    EXPECT_NEAR(s.x, 320.0f, 1e-2f);
    EXPECT_NEAR(s.y, 240.0f, 1e-2f);
  }
  VKVEC3 s;
  c.ProjectToScreen(s, c.eye + ahead * 10.0f);
  EXPECT_GT(s.z, 0.0f);
  EXPECT_LT(s.z, 1.0f);
  c.ProjectToScreen(s, c.eye - ahead * 5.0f);  // behind the camera
  EXPECT_TRUE(s.z < 0.0f || s.z > 1.0f) << s.z;
  c.ProjectToScreen(s, c.eye + ahead * 200.0f);  // past the far plane
  EXPECT_GT(s.z, 1.0f);
}

TEST(CameraTest, ScreenAxesGrowRightAndDown) {
  vkCamera c = Orbiting(0.0f, 90.0f, 10.0f);  // on +z looking down −z
  VKVEC3 s;
  c.ProjectToScreen(s, {1, 0, 0});
  EXPECT_GT(s.x, 320.0f);
  EXPECT_NEAR(s.y, 240.0f, 1e-3f);
  c.ProjectToScreen(s, {0, 1, 0});
  EXPECT_LT(s.y, 240.0f);
  EXPECT_NEAR(s.x, 320.0f, 1e-3f);
}

TEST(CameraTest, ProjectAndUnprojectInvertEachOther) {
  vkCamera c = Orbiting(35.0f, 200.0f, 25.0f, {3, 1, -4});
  const float pixels[][2] = {{0, 0}, {639, 479}, {320, 240}, {17.5f, 400}, {600, 33}};
  for (const auto& px : pixels) {
    for (float d : {1.0f, 7.5f, 60.0f}) {
      VKVEC3 w, s;
      c.UnprojectFromScreen(w, px[0], px[1], d);
      // d is the distance along the view axis, not along the ray.
      VKVEC3 cam;
      vk::TransformCoord(cam, w, c.view);
      EXPECT_NEAR(cam.z, -d, 1e-3f * d);
      c.ProjectToScreen(s, w);
      EXPECT_NEAR(s.x, px[0], 2e-3f) << px[0] << " " << px[1] << " " << d;
      EXPECT_NEAR(s.y, px[1], 2e-3f) << px[0] << " " << px[1] << " " << d;
    }
  }
  // And the other way round: a world point comes back at its own view distance.
  const VKVEC3 points[] = {{3, 1, -4}, {0, 0, 0}, {5, 4, -2}, {-1, 2, 3}};
  for (const VKVEC3& p : points) {
    VKVEC3 s, cam, back;
    c.ProjectToScreen(s, p);
    vk::TransformCoord(cam, p, c.view);
    c.UnprojectFromScreen(back, s.x, s.y, -cam.z);
    ExpectVec(back, p.x, p.y, p.z, 2e-3f);
  }
}

// The scene manager builds its camera at aspect 1 and the window then sets the real lens: the
// projections and the frustum must follow the new lens at once.
TEST(CameraTest, ALensChangeReachesProjectionsAndTheFrustumAtOnce) {
  vkCamera c;
  c.SetScreenSize(1280.0f, 720.0f, 0.0f, 1.0f);
  c.SetLens(45.0f, 1.0f, 0.1f, 20000.0f);
  c.orbit = {45.0f, 315.0f, 20.0f};
  c.OrbitTarget();
  c.SetLens(45.0f, 1280.0f / 720.0f, 0.1f, 20000.0f);

  vkCamera fresh;
  fresh.SetScreenSize(1280.0f, 720.0f, 0.0f, 1.0f);
  fresh.SetLens(45.0f, 1280.0f / 720.0f, 0.1f, 20000.0f);
  fresh.orbit = {45.0f, 315.0f, 20.0f};
  fresh.OrbitTarget();

  const VKVEC3 points[] = {{3, 0, 0}, {0, 3, 0}, {0, 0, 3}, {-2, 1, 4}};
  for (const VKVEC3& p : points) {
    VKVEC3 got, want;
    c.ProjectToScreen(got, p);
    fresh.ProjectToScreen(want, p);
    ExpectVec(got, want.x, want.y, want.z, 1e-3f);
  }
  for (int i = 0; i < vkFrustum::kPlaneCount; ++i) {
    const VKVEC4 &a = c.frustum.planes[i], &b = fresh.frustum.planes[i];
    EXPECT_NEAR(a.x, b.x, 1e-5f) << i;
    EXPECT_NEAR(a.y, b.y, 1e-5f) << i;
    EXPECT_NEAR(a.z, b.z, 1e-5f) << i;
    EXPECT_NEAR(a.w, b.w, 1e-5f) << i;
  }
  // A point drawn near the right edge of the wide screen is inside the frustum; with the square
  // lens's planes it was outside.
  VKVEC3 edge;
  c.UnprojectFromScreen(edge, 1200.0f, 360.0f, 20.0f);
  EXPECT_TRUE(c.frustum.Contains(edge));

  // Moving the eye alone does not change the view.
  VKVEC3 p = {1, 1, 0}, before, after;
  c.ProjectToScreen(before, p);
  c.eye = c.eye * 2.0f;
  c.ProjectToScreen(after, p);
  ExpectVec(after, before.x, before.y, before.z, 0.0f);
}

TEST(CameraTest, FrustumPlanesBoundTheView) {
  vkCamera c = Orbiting(0.0f, 90.0f, 10.0f);  // eye (0, 0, 10) looking at the origin
  EXPECT_TRUE(c.frustum.Contains({0, 0, 0}));
  // Just inside and just outside each side; which plane rejects is checked by its index.
  float halfH = tanf(22.5f * 0.017453292f) * 10.0f, halfW = halfH * 640.0f / 480.0f;
  struct Case {
    VKVEC3 p;
    int plane;  // the one plane that fails, -1 for inside
  };
  const Case cases[] = {
      {{halfW * 0.99f, 0, 0}, -1},  {{halfW * 1.01f, 0, 0}, vkFrustum::kRight},
      {{-halfW * 1.01f, 0, 0}, vkFrustum::kLeft}, {{0, halfH * 1.01f, 0}, vkFrustum::kTop},
      {{0, -halfH * 1.01f, 0}, vkFrustum::kBottom}, {{0, 0, -95.0f}, vkFrustum::kFar},
      {{0, 0, -85.0f}, -1},
      // Near distance 1: depth runs 0..1, so 0.7 in front of the eye is already cut away.
      {{0, 0, 10.0f - 0.7f}, vkFrustum::kNear}, {{0, 0, 10.0f - 1.05f}, -1},
  };
  for (const Case& k : cases) {
    for (int i = 0; i < vkFrustum::kPlaneCount; ++i) {
      const VKVEC4& pl = c.frustum.planes[i];
      bool inside = pl.x * k.p.x + pl.y * k.p.y + pl.z * k.p.z + pl.w >= 0.0f;
      EXPECT_EQ(inside, i != k.plane) << "plane " << i << " point " << k.p.x << " " << k.p.y << " " << k.p.z;
    }
    EXPECT_EQ(c.frustum.Contains(k.p), k.plane < 0);
  }
  // Behind the eye is outside.
  EXPECT_FALSE(c.frustum.Contains({0, 0, 12}));
}

bool Finite(const VKMATRIX& m) {
  for (float e : m.m)
    if (!std::isfinite(e)) return false;
  return true;
}

// Sizes of zero must leave every matrix finite and the camera usable.
TEST(CameraTest, ZeroSizesKeepTheMatricesFinite) {
  auto expectFinite = [](const vkCamera& c) {
    EXPECT_TRUE(Finite(c.view));
    EXPECT_TRUE(Finite(c.inverseView));
    EXPECT_TRUE(Finite(c.viewProj));
    for (const VKVEC4& p : c.frustum.planes)
      EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.w));
  };
  {
    SCOPED_TRACE("orbit distance 0: the eye sits on the target and looks as the angles say");
    vkCamera c = Orbiting(30.0f, 60.0f, 0.0f, {1, 2, 3});
    expectFinite(c);
    ExpectVec(c.eye, 1, 2, 3);
    vkCamera away = Orbiting(30.0f, 60.0f, 5.0f, {1, 2, 3});
    VKVEC3 b = c.Back(), want = away.Back();
    ExpectVec(b, want.x, want.y, want.z, 1e-4f);
  }
  {
    SCOPED_TRACE("eye moved onto the target: the view keeps its direction");
    vkCamera c = Orbiting(10.0f, 80.0f, 8.0f);
    VKVEC3 was = c.Back();
    c.eye = c.target;
    c.LookAt();
    expectFinite(c);
    VKVEC3 b = c.Back();
    ExpectVec(b, was.x, was.y, was.z, 1e-5f);
  }
  struct UpCase {
    const char* what;
    VKVEC3 eye, up;
  };
  const UpCase ups[] = {{"up along the view", {0, 10, 0}, {0, 1, 0}},
                        {"up against the view", {0, -10, 0}, {0, 1, 0}},
                        {"no up at all", {3, 4, 5}, {0, 0, 0}}};
  for (const UpCase& k : ups) {
    SCOPED_TRACE(k.what);
    vkCamera c = Orbiting(0.0f, 0.0f, 10.0f);
    c.eye = k.eye;
    c.up = k.up;
    c.LookAt();
    expectFinite(c);
    // Still looking at the target: it projects to the centre.
    VKVEC3 s;
    c.ProjectToScreen(s, c.target);
    EXPECT_NEAR(s.x, 320.0f, 1e-2f);
    EXPECT_NEAR(s.y, 240.0f, 1e-2f);
    EXPECT_NEAR(vk::Length(c.Right()), 1.0f, 1e-5f);
  }
  {
    SCOPED_TRACE("a screen of 0 pixels unprojects to its centre");
    vkCamera c = Orbiting(20.0f, 40.0f, 10.0f);
    c.SetScreenSize(0.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_TRUE(Finite(c.screen));
    VKVEC3 p;
    c.UnprojectFromScreen(p, 0.0f, 0.0f, 10.0f);
    ExpectVec(p, c.target.x, c.target.y, c.target.z, 1e-4f);
  }
}

TEST(CameraTest, CopyProjectsTheSamePixels) {
  vkCamera a = Orbiting(25.0f, 140.0f, 12.0f, {2, 0, 1});
  a.name = "Camera 2";
  a.ResizeKeys(2);
  a.times[1] = 1.5f;
  a.keys[1].v[11] = 7.0f;
  a.PlayAll(3);

  vkCamera b;
  b.CopyFrom(a);
  const VKVEC3 points[] = {{0, 0, 0}, {2, 0, 1}, {-3, 2, 5}};
  for (const VKVEC3& p : points) {
    VKVEC3 sa, sb;
    a.ProjectToScreen(sa, p);
    b.ProjectToScreen(sb, p);
    ExpectVec(sb, sa.x, sa.y, sa.z, 0.0f);
  }
  EXPECT_STREQ(b.name.text, "Camera 2");
  EXPECT_EQ(memcmp(b.frustum.planes, a.frustum.planes, sizeof a.frustum.planes), 0);
  EXPECT_EQ(memcmp(&b.inverseView, &a.inverseView, sizeof(VKMATRIX)), 0);
  EXPECT_EQ(memcmp(&b.screen, &a.screen, sizeof(VKMATRIX)), 0);
  EXPECT_EQ(b.tanHalfFov, a.tanHalfFov);
  EXPECT_EQ(b.screenWidth, 640.0f);
  ExpectVec(b.orbit, a.orbit.x, a.orbit.y, a.orbit.z, 0.0f);
  ASSERT_EQ(b.keys.count, 2);
  EXPECT_EQ(b.times[1], 1.5f);
  EXPECT_EQ(b.keys[1].v[11], 7.0f);
  EXPECT_TRUE(b.IsPlaying());
  EXPECT_EQ(b.loops, 3);
  // The copy owns its name and keys.
  a.name = "other";
  a.keys[1].v[11] = 0.0f;
  EXPECT_STREQ(b.name.text, "Camera 2");
  EXPECT_EQ(b.keys[1].v[11], 7.0f);
}

TEST(CameraTest, KeyStoreKeepsOneKeyPerTime) {
  vkCameraTrack t;
  EXPECT_TRUE(t.ResizeKeys(3));
  ASSERT_EQ(t.times.count, 3);
  ASSERT_EQ(t.keys.count, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(t.times[i], 0.0f);
    for (float v : t.keys[i].v) EXPECT_EQ(v, 0.0f);
  }
  t.times[0] = 0.25f;
  t.keys[0].v[0] = 4.0f;
  EXPECT_TRUE(t.ResizeKeys(5));  // growing keeps what was there and zeroes the rest
  EXPECT_EQ(t.times[0], 0.25f);
  EXPECT_EQ(t.keys[0].v[0], 4.0f);
  EXPECT_EQ(t.keys[4].v[5], 0.0f);
  EXPECT_FALSE(t.ResizeKeys(-1));
  EXPECT_EQ(t.keys.count, 5);
  EXPECT_TRUE(t.ResizeKeys(0));
  EXPECT_EQ(t.times.items, nullptr);
  EXPECT_EQ(t.keys.items, nullptr);

  t.ResizeKeys(2);
  t.ClearKeys();
  EXPECT_EQ(t.times.count, 0);
  EXPECT_EQ(t.keys.count, 0);
}

TEST(CameraTest, LensAndScreenGoThroughTheCurrentDevice) {
  camtest::CameraDevice dev;
  vkCamera c;
  c.SetLens(60.0f, 2.0f, 0.5f, 300.0f);
  VKMATRIX want;
  vkRDevBase::PerspectiveMatrix(want, 60.0f, 2.0f, 0.5f, 300.0f);
  EXPECT_EQ(memcmp(&c.projection, &want, sizeof want), 0);
  EXPECT_EQ(memcmp(&dev.projection, &want, sizeof want), 0);
  EXPECT_FLOAT_EQ(c.tanHalfFov, tanf(30.0f * 0.017453292f));

  VKMATRIX moved = vk::Identity();
  moved.m[12] = 5.0f;  // something for SetScreenSize to reset
  dev.SetWorld(moved);
  c.SetScreenSize(400.0f, 300.0f, 0.0f, 1.0f);
  VKMATRIX ortho;
  vkRDevBase::OrthoMatrix(ortho, 400.0f, 300.0f, 0.0f, 1.0f);
  EXPECT_EQ(memcmp(&c.screen, &ortho, sizeof ortho), 0);
  EXPECT_EQ(memcmp(&dev.projection, &ortho, sizeof ortho), 0);
  const VKMATRIX id = vk::Identity();
  EXPECT_EQ(memcmp(&dev.world, &id, sizeof id), 0);
  // The camera's own perspective is untouched by the screen matrix.
  EXPECT_EQ(memcmp(&c.projection, &want, sizeof want), 0);

  // The screen matrix maps pixel corners to the clip square, y downward.
  VKVEC3 q;
  vk::TransformCoord(q, {0, 0, 0}, c.screen);
  ExpectVec(q, -1, 1, q.z);
  vk::TransformCoord(q, {400, 300, 0}, c.screen);
  ExpectVec(q, 1, -1, q.z);
}

}  // namespace
