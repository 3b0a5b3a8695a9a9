// The transform overlay driven as the 3D view drives it: mouse messages through the message
// dispatch (which keeps vkInput), a copy of the view camera, one Draw per frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "../camera/camera_device.h"
#include "camera/vkCamera.h"
#include "core/vkInput.h"
#include "core/vkMsgMgr.h"
#include "render/vkGizmos.h"

namespace {

const VKVEC3 kX = {1, 0, 0}, kY = {0, 1, 0}, kZ = {0, 0, 1};

void Send(UINT msg, WPARAM wp, LPARAM lp) { vkMsg.Dispatch((HWND)(intptr_t)0x42, msg, wp, lp); }

// The point of the line p + t·a nearest to the line o + s·d, from the normal equations.
VKVEC3 NearestOnLine(const VKVEC3& p, const VKVEC3& a, const VKVEC3& o, const VKVEC3& d) {
  float aa = vk::Dot(a, a), ad = vk::Dot(a, d), dd = vk::Dot(d, d);
  VKVEC3 w = o - p;
  float r1 = vk::Dot(w, a), r2 = vk::Dot(w, d);
  // aa·t − ad·s = r1; ad·t − dd·s = r2
  float det = -aa * dd + ad * ad;
  float t = (-r1 * dd + ad * r2) / det;
  return p + a * t;
}

VKVEC3 OnPlane(const VKVEC3& o, const VKVEC3& d, const VKVEC3& q, const VKVEC3& n) {
  float s = vk::Dot(q - o, n) / vk::Dot(d, n);
  return o + d * s;
}

VKMATRIX RotZTranslated(float degrees, const VKVEC3& t) {
  VKMATRIX m = vk::Identity();
  float c = cosf(degrees * 0.017453292f), s = sinf(degrees * 0.017453292f);
  m.m[0] = c;
  m.m[1] = s;
  m.m[4] = -s;
  m.m[5] = c;
  m.m[12] = t.x;
  m.m[13] = t.y;
  m.m[14] = t.z;
  return m;
}

VKVEC3 RowOf(const VKMATRIX& m, int r) { return {m.m[r * 4], m.m[r * 4 + 1], m.m[r * 4 + 2]}; }

void ExpectVec(const VKVEC3& v, const VKVEC3& w, float eps) {
  EXPECT_NEAR(v.x, w.x, eps);
  EXPECT_NEAR(v.y, w.y, eps);
  EXPECT_NEAR(v.z, w.z, eps);
}

class GizmoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vkMsg.Clear();
    vkInputReset();
    dev = new camtest::CameraDevice();
    view.SetScreenSize(800.0f, 600.0f, 0.0f, 1.0f);
    view.SetLens(45.0f, 800.0f / 600.0f, 1.0f, 1000.0f);
    view.target = kP;
    view.orbit = {30.0f, 50.0f, 15.0f};
    view.OrbitTarget();
    g.camera.CopyFrom(view);
    g.SetChangedCallback(this, [](void* u, vkGizmos* gz) {
      auto* t = static_cast<GizmoTest*>(u);
      EXPECT_EQ(gz, &t->g);
      ++t->changed;
    });
    g.SetEndCallback(this, [](void* u, vkGizmos*) { ++static_cast<GizmoTest*>(u)->ended; });
    g.SetMatrix(RotZTranslated(30.0f, kP));
    Away();
    Frame();
  }
  void TearDown() override {
    delete dev;
    vkMsg.Clear();
  }

  struct Pixel {
    int x, y;
  };
  Pixel PixelOf(const VKVEC3& w) {
    VKVEC3 s;
    view.ProjectToScreen(s, w);
    return {(int)lroundf(s.x), (int)lroundf(s.y)};
  }
  void MoveTo(Pixel p) { Send(WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y)); }
  void Away() { MoveTo({3, 3}); }
  void LeftDown() { Send(WM_LBUTTONDOWN, 0, MAKELPARAM(vkInput.x, vkInput.y)); }
  void LeftUp() { Send(WM_LBUTTONUP, 0, MAKELPARAM(vkInput.x, vkInput.y)); }
  void RightDown() { Send(WM_RBUTTONDOWN, 0, MAKELPARAM(vkInput.x, vkInput.y)); }
  void Frame() { g.Draw(); }
  // The view's pick ray through a pixel.
  void Ray(Pixel p, VKVEC3& o, VKVEC3& d) {
    o = view.eye;
    view.UnprojectFromScreen(d, (float)p.x, (float)p.y, 1.0f);
    d = d - o;
    vk::Normalize(d);
  }
  // Hover over w and press the left button there: the frame after the press starts the drag.
  void Grab(const VKVEC3& w) {
    MoveTo(PixelOf(w));
    Frame();
    LeftDown();
    Frame();
  }
  // A point on the ring about the y axis at angle a (degrees, from z towards x).
  VKVEC3 RingY(float a) {
    float r = 0.8f * g.HandleLength(), rad = a * 0.017453292f;
    return kP + kZ * (r * cosf(rad)) + kX * (r * sinf(rad));
  }
  bool Lit(int seg) { return g.segs[seg].color == g.colors[vkGizmos::kColorHighlight]; }

  static constexpr VKVEC3 kP = {0.5f, 0.25f, -0.5f};
  camtest::CameraDevice* dev = nullptr;
  vkCamera view;
  vkGizmos g;
  int changed = 0, ended = 0;
};

TEST_F(GizmoTest, GeometryOfEachMode) {
  float L = g.HandleLength();
  EXPECT_NEAR(g.camDistance, 15.0f, 1e-4f);
  EXPECT_NEAR(L, 15.0f * 0.15f, 1e-4f);
  struct Case {
    uint8_t mode;
    int segs;
  };
  for (const Case& k : {Case{VKGIZMO_MOVE, 9}, Case{VKGIZMO_ROTATE, 96}, Case{VKGIZMO_SCALE, 6}}) {
    g.mode = k.mode;
    dev->calls.clear();
    Frame();
    ASSERT_EQ(g.segs.count, k.segs);
    EXPECT_EQ(g.rects.count, 1);
    EXPECT_EQ(g.texts.count, 3);
    std::vector<camtest::Call> lines = dev->Only("DrawLineStrip");
    ASSERT_EQ((int)lines.size(), k.segs);
    for (int i = 0; i < k.segs; ++i) {
      ExpectVec(lines[i].points[0], g.segs[i].start, 0.0f);
      ExpectVec(lines[i].points[1], g.segs[i].end, 0.0f);
      EXPECT_EQ(lines[i].color, g.segs[i].color);
      ExpectVec(g.segs[i].dir, g.segs[i].end - g.segs[i].start, 0.0f);
    }
    EXPECT_EQ(dev->calls[0].name, "SetTexture");
  }
  // Move: axes out of the position, plane corners at 0.4 L.
  g.mode = VKGIZMO_MOVE;
  Frame();
  const VKVEC3 axes[3] = {kX, kY, kZ};
  for (int i = 0; i < 3; ++i) {
    ExpectVec(g.segs[i].start, kP, 0.0f);
    ExpectVec(g.segs[i].end, kP + axes[i] * L, 1e-6f);
    EXPECT_EQ(g.segs[i].color, g.colors[vkGizmos::kColorX + i]);
  }
  ExpectVec(g.segs[3].end, kP + (kX + kY) * (0.4f * L), 1e-5f);  // xy corner
  ExpectVec(g.segs[5].end, kP + (kY + kZ) * (0.4f * L), 1e-5f);  // yz corner
  ExpectVec(g.segs[7].end, kP + (kX + kZ) * (0.4f * L), 1e-5f);  // xz corner
  for (int i = 3; i < 9; ++i) EXPECT_EQ(g.segs[i].color, dev->MakeColor(150, 150, 150, 255));
  // The centre square is 10 pixels around the projected position.
  VKVEC3 s;
  view.ProjectToScreen(s, kP);
  EXPECT_FLOAT_EQ(g.rects[0].rect[0], s.x - 5);
  EXPECT_FLOAT_EQ(g.rects[0].rect[3], s.y + 5);
  // Rotate: each axis ring lies in its plane at 0.8 L; the view ring faces the camera at 0.9 L.
  g.mode = VKGIZMO_ROTATE;
  Frame();
  for (int r = 0; r < 4; ++r) {
    VKVEC3 n = r < 3 ? axes[r] : view.Back();
    float radius = (r < 3 ? 0.8f : 0.9f) * L;
    for (int k = 0; k < 24; ++k) {
      VKVEC3 rel = g.segs[r * 24 + k].start - kP;
      EXPECT_NEAR(vk::Length(rel), radius, 1e-4f);
      EXPECT_NEAR(vk::Dot(rel, n), 0.0f, 1e-4f);
    }
    ExpectVec(g.segs[r * 24 + 23].end, g.segs[r * 24].start, 1e-4f);  // closed
  }
  // Scale: axes scaled by their factor, never below 0.1 L; tips joined.
  g.mode = VKGIZMO_SCALE;
  g.scales[0] = 2.0f;
  g.scales[1] = 0.01f;
  g.BuildScale();
  ExpectVec(g.segs[0].end, kP + kX * (2.0f * L), 1e-5f);
  ExpectVec(g.segs[1].end, kP + kY * (0.1f * L), 1e-5f);
  ExpectVec(g.segs[3].start, g.segs[0].end, 0.0f);
  ExpectVec(g.segs[3].end, g.segs[1].end, 0.0f);
}

TEST_F(GizmoTest, AxisMoveFollowsTheRaysClosestPoint) {
  float L = g.HandleLength();
  Pixel grab = PixelOf(kP + kX * (0.6f * L));
  MoveTo(grab);
  Frame();
  EXPECT_TRUE(Lit(0));
  EXPECT_FALSE(Lit(1));
  EXPECT_FALSE(g.IsDragging());
  LeftDown();
  Frame();
  ASSERT_TRUE(g.IsDragging());
  EXPECT_EQ(g.handle, 1);
  EXPECT_EQ(changed, 0);

  VKVEC3 o, d, o0, d0;
  Ray(grab, o0, d0);
  VKVEC3 grabbed = NearestOnLine(kP, kX, o0, d0);
  for (Pixel now : {Pixel{grab.x + 40, grab.y + 10}, Pixel{grab.x - 90, grab.y - 30}}) {
    MoveTo(now);
    Frame();
    Ray(now, o, d);
    VKVEC3 want = kP + (NearestOnLine(kP, kX, o, d) - grabbed);
    ExpectVec(g.position, want, 2e-4f);
    EXPECT_EQ(g.position.y, kP.y);  // exactly on the axis line
    EXPECT_EQ(g.position.z, kP.z);
    ExpectVec(RowOf(g.matrix, 3), g.position, 0.0f);
    for (int r = 0; r < 3; ++r) ExpectVec(RowOf(g.matrix, r), RowOf(g.startMatrix, r), 0.0f);
  }
  EXPECT_EQ(changed, 2);
  // The drag line runs from the start position to the position.
  std::vector<camtest::Call> lines = dev->Only("DrawLineStrip");
  const camtest::Call& dragLine = lines[lines.size() - 10];
  ExpectVec(dragLine.points[0], kP, 0.0f);
  ExpectVec(dragLine.points[1], g.position, 0.0f);
  EXPECT_EQ(dragLine.color, dev->MakeColor(0, 155, 155, 255));

  LeftUp();
  Frame();
  EXPECT_FALSE(g.IsDragging());
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(changed, 2);
}

TEST_F(GizmoTest, PlaneMoveStaysInItsPlane) {
  float L = g.HandleLength();
  struct Case {
    VKVEC3 grab;  // middle of the plane handle's first segment
    int seg;
    uint8_t handle;
    VKVEC3 normal;
  };
  const Case cases[] = {
      {kP + kX * (0.4f * L) + kY * (0.2f * L), 3, 5, kZ},
      {kP + kY * (0.4f * L) + kZ * (0.2f * L), 5, 6, kX},
      {kP + kX * (0.4f * L) + kZ * (0.2f * L), 7, 7, kY},
  };
  for (const Case& k : cases) {
    g.SetMatrix(RotZTranslated(30.0f, kP));
    Away();
    Frame();
    Pixel grab = PixelOf(k.grab);
    MoveTo(grab);
    Frame();
    EXPECT_TRUE(Lit(k.seg));
    EXPECT_TRUE(Lit(k.seg + 1));  // both segments of the handle
    LeftDown();
    Frame();
    ASSERT_TRUE(g.IsDragging());
    EXPECT_EQ(g.handle, k.handle);
    Pixel now = {grab.x + 25, grab.y - 35};
    MoveTo(now);
    Frame();
    VKVEC3 o0, d0, o, d;
    Ray(grab, o0, d0);
    Ray(now, o, d);
    VKVEC3 want = kP + (OnPlane(o, d, kP, k.normal) - OnPlane(o0, d0, kP, k.normal));
    ExpectVec(g.position, want, 2e-4f);
    EXPECT_NEAR(vk::Dot(g.position - kP, k.normal), 0.0f, 1e-5f);
    EXPECT_GT(vk::Length(g.position - kP), 0.1f);
    LeftUp();
    Frame();
  }
}

TEST_F(GizmoTest, CentreSquareMovesInTheViewPlane) {
  Pixel centre = PixelOf(kP);
  MoveTo(centre);
  Frame();
  EXPECT_EQ(g.rects[0].color, g.colors[vkGizmos::kColorHighlight]);
  LeftDown();
  Frame();
  ASSERT_TRUE(g.IsDragging());
  EXPECT_EQ(g.handle, 4);
  Pixel now = {centre.x + 30, centre.y + 20};
  MoveTo(now);
  Frame();
  // The moved point stays at the same view depth and sits under the cursor's offset.
  VKVEC3 c0, c1, s0, s1;
  vk::TransformCoord(c0, kP, view.view);
  vk::TransformCoord(c1, g.position, view.view);
  EXPECT_NEAR(c1.z, c0.z, 1e-4f);
  view.ProjectToScreen(s0, kP);
  view.ProjectToScreen(s1, g.position);
  EXPECT_NEAR(s1.x - s0.x, 30.0f, 0.05f);
  EXPECT_NEAR(s1.y - s0.y, 20.0f, 0.05f);
}

TEST_F(GizmoTest, RingDragRotatesByTheSweptAngle) {
  g.SetMatrix(RotZTranslated(0.0f, kP));
  g.mode = VKGIZMO_ROTATE;
  Frame();
  Pixel grab = PixelOf(RingY(30.0f));
  MoveTo(grab);
  Frame();
  for (int i = 0; i < 96; ++i) EXPECT_EQ(Lit(i), i >= 24 && i < 48) << i;
  LeftDown();
  Frame();
  ASSERT_TRUE(g.IsDragging());
  EXPECT_EQ(g.handle, 1);

  for (float to : {70.0f, -20.0f}) {
    MoveTo(PixelOf(RingY(to)));
    Frame();
    // The grabbed point is carried to the point under the cursor.
    VKVEC3 moved;
    vk::TransformNormal(moved, RingY(30.0f) - kP, g.matrix);
    float r = 0.8f * g.HandleLength();
    ExpectVec(moved, RingY(to) - kP, 0.03f * r);
    // A rotation about y: y stays, translation stays.
    ExpectVec(RowOf(g.matrix, 1), kY, 1e-5f);
    ExpectVec(RowOf(g.matrix, 3), kP, 0.0f);
    float angle = atan2f(-g.matrix.m[2], g.matrix.m[0]) / 0.017453292f;  // x axis turned about y
    EXPECT_NEAR(angle, to - 30.0f, 1.5f);
  }
  EXPECT_EQ(changed, 2);
}

TEST_F(GizmoTest, CentreSquareRotatesFreely) {
  g.mode = VKGIZMO_ROTATE;
  Frame();
  Pixel centre = PixelOf(kP);
  MoveTo(centre);
  Frame();
  LeftDown();
  Frame();
  ASSERT_TRUE(g.IsDragging());
  EXPECT_EQ(g.handle, 4);
  MoveTo({centre.x + 20, centre.y + 10});
  Frame();
  VKMATRIX want = g.startMatrix;
  want.m[12] = want.m[13] = want.m[14] = 0.0f;
  vk::RotateXYZ(want, 10 * 0.025f, 20 * 0.025f, 0.0f);
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(g.matrix.m[i], want.m[i], 1e-6f) << i;
  ExpectVec(RowOf(g.matrix, 3), kP, 0.0f);
}

TEST_F(GizmoTest, ScaleRatios) {
  g.mode = VKGIZMO_SCALE;
  Frame();
  float L = g.HandleLength();
  const VKMATRIX start = g.matrix;

  // Axis: the distance from the position now over the distance at the grab.
  Grab(kP + kX * (0.5f * L));
  ASSERT_TRUE(g.IsDragging());
  EXPECT_EQ(g.handle, 1);
  MoveTo(PixelOf(kP + kX * (0.8f * L)));
  Frame();
  EXPECT_NEAR(g.scales[0], 1.6f, 0.02f);
  EXPECT_EQ(g.scales[1], 1.0f);
  EXPECT_EQ(g.scales[2], 1.0f);
  // scale × start: the object's own first row grows, the others and the translation stay.
  for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(g.matrix.m[c], start.m[c] * g.scales[0]);
  for (int i = 4; i < 16; ++i) EXPECT_EQ(g.matrix.m[i], start.m[i]) << i;
  LeftUp();
  Frame();

  // Plane handle: the ratio in the plane for both of its axes.
  Away();
  Frame();
  EXPECT_EQ(g.scales[0], 1.0f);  // picking starts from 1 again
  Grab(kP + (kX + kY) * (0.5f * L));
  ASSERT_TRUE(g.IsDragging());
  EXPECT_EQ(g.handle, 5);
  MoveTo(PixelOf(kP + (kX + kY) * (0.75f * L)));
  Frame();
  EXPECT_NEAR(g.scales[0], 1.5f, 0.02f);
  EXPECT_EQ(g.scales[1], g.scales[0]);
  EXPECT_EQ(g.scales[2], 1.0f);
  LeftUp();
  Frame();

  // Centre square: uniform, one hundredth per pixel upward.
  Away();
  Frame();
  Grab(kP);
  ASSERT_TRUE(g.IsDragging());
  EXPECT_EQ(g.handle, 0);
  MoveTo({vkInput.x, vkInput.y - 25});
  Frame();
  for (float s : g.scales) EXPECT_FLOAT_EQ(s, 1.25f);
  // Each drag starts from the matrix the earlier ones left.
  const VKMATRIX before = g.startMatrix;
  EXPECT_NE(memcmp(&before, &start, sizeof start), 0);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(g.matrix.m[r * 4 + c], before.m[r * 4 + c] * 1.25f);
  ExpectVec(RowOf(g.matrix, 3), kP, 0.0f);
}

// Dragging a scale handle past the object's centre neither flattens the matrix (its inverse
// would be NaN) nor mirrors it: every factor stays a small positive number.
TEST_F(GizmoTest, ScaleNeverReachesZeroOrMirrors) {
  g.mode = VKGIZMO_SCALE;
  Frame();
  float L = g.HandleLength();
  struct Case {
    const char* what;
    VKVEC3 grab;  // where the handle is taken
    int dy;       // centre square: cursor movement down (0: move onto `to`)
    VKVEC3 to;
  };
  const Case cases[] = {
      {"centre square 100 px down (factor 0)", kP, 100, {}},
      {"centre square 250 px down (factor -1.5)", kP, 250, {}},
      {"axis onto the centre", kP + kX * (0.5f * L), 0, kP},
      {"plane onto the centre", kP + (kX + kY) * (0.5f * L), 0, kP},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    g.SetMatrix(RotZTranslated(30.0f, kP));
    Away();
    Frame();
    Grab(k.grab);
    ASSERT_TRUE(g.IsDragging());
    if (k.dy) {
      MoveTo({vkInput.x, vkInput.y + k.dy});
    } else {
      MoveTo(PixelOf(k.to));
    }
    Frame();
    for (float f : g.scales) EXPECT_GT(f, 0.0f);
    VKMATRIX inv;
    vk::Inverse(inv, g.matrix);
    for (float e : inv.m) EXPECT_TRUE(std::isfinite(e));
    // Each row keeps its direction: no mirror.
    for (int r = 0; r < 3; ++r) EXPECT_GT(vk::Dot(RowOf(g.matrix, r), RowOf(g.startMatrix, r)), 0.0f) << r;
    LeftUp();
    Frame();
  }
}

TEST_F(GizmoTest, RightButtonCancelRestoresTheExactStartMatrix) {
  for (uint8_t mode : {VKGIZMO_MOVE, VKGIZMO_ROTATE, VKGIZMO_SCALE}) {
    const VKMATRIX start = RotZTranslated(30.0f, kP);
    g.SetMatrix(start);
    g.mode = mode;
    Away();
    Frame();
    changed = ended = 0;
    float L = g.HandleLength();
    Grab(mode == VKGIZMO_ROTATE ? RingY(30.0f) : kP + kX * (0.6f * L));
    ASSERT_TRUE(g.IsDragging()) << (int)mode;
    MoveTo({vkInput.x + 35, vkInput.y + 12});
    Frame();
    MoveTo({vkInput.x + 5, vkInput.y - 40});
    Frame();
    EXPECT_NE(memcmp(&g.matrix, &start, sizeof start), 0) << (int)mode;
    EXPECT_EQ(changed, 2);

    RightDown();
    Frame();
    EXPECT_FALSE(g.IsDragging());
    EXPECT_EQ(memcmp(&g.matrix, &start, sizeof start), 0) << (int)mode;
    EXPECT_EQ(memcmp(&g.position, &kP, sizeof kP), 0) << (int)mode;
    EXPECT_EQ(changed, 3);
    EXPECT_EQ(ended, 0);
    // Nothing more happens while the buttons are let go.
    Send(WM_RBUTTONUP, 0, MAKELPARAM(vkInput.x, vkInput.y));
    MoveTo({vkInput.x + 3, vkInput.y});
    Frame();
    LeftUp();
    Frame();
    EXPECT_EQ(changed, 3);
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(memcmp(&g.matrix, &start, sizeof start), 0);
  }
}

TEST_F(GizmoTest, PickBandIsAFewPixelsOrAThousandthOfTheCameraDistance) {
  // A ray parallel to z crossing the x axis segment (0 … 150) at x = 75, at a height h above it.
  // With the 800 x 600 screen and 45° lens, 4 pixels at distance 1000 are 4 × 2 × 1000 ×
  // tan 22.5° / 600 = 5.523 units; without a screen the band is a thousandth of the distance.
  g.SetMatrix(vk::Identity());
  g.camDistance = 1000.0f;
  struct Case {
    float screenHeight;
    float h;
    bool picked;
  };
  const Case cases[] = {{600.0f, 0.0f, true},  {600.0f, 5.5f, true},  {600.0f, 5.55f, false},
                        {0.0f, 0.999f, true},  {0.0f, 1.0f, false},   {0.0f, 1.001f, false}};
  for (const Case& k : cases) {
    g.camera.screenHeight = k.screenHeight;
    g.BuildMove();
    g.rayOrigin = {75.0f, k.h, 5.0f};
    g.rayDir = {0.0f, 0.0f, -1.0f};
    g.PickMove();
    EXPECT_EQ(Lit(0), k.picked) << k.screenHeight << " " << k.h;
    for (int i = 1; i < 9; ++i) EXPECT_FALSE(Lit(i)) << k.h;
  }
  // The ray is one-sided: the same line behind the origin does not pick.
  g.camera.screenHeight = 0.0f;
  g.BuildMove();
  g.rayOrigin = {75.0f, 0.5f, -5.0f};
  g.rayDir = {0.0f, 0.0f, -1.0f};
  g.PickMove();
  EXPECT_FALSE(Lit(0));
  g.camera.screenHeight = 600.0f;
}

TEST_F(GizmoTest, BehindTheCameraNothingIsOverlaid) {
  g.SetMatrix(RotZTranslated(0.0f, view.eye + view.Back() * 5.0f));
  Frame();
  EXPECT_FALSE(g.IsVisible());
  dev->calls.clear();
  g.DrawOverlay();
  EXPECT_TRUE(dev->calls.empty());
  // Nor does it pick: its centre square projects mirrored onto the middle of the screen, and a
  // click there must not grab the hidden object, in any mode.
  for (uint8_t mode : {VKGIZMO_MOVE, VKGIZMO_ROTATE, VKGIZMO_SCALE}) {
    g.mode = mode;
    Frame();
    ASSERT_EQ(g.rects.count, 1);
    const float* sq = g.rects[0].rect;
    MoveTo({(int)lroundf((sq[0] + sq[2]) * 0.5f), (int)lroundf((sq[1] + sq[3]) * 0.5f)});
    Frame();
    LeftDown();
    Frame();
    EXPECT_FALSE(g.IsDragging()) << (int)mode;
    LeftUp();
    Frame();
  }
  EXPECT_EQ(changed, 0);
  g.mode = VKGIZMO_MOVE;

  g.SetMatrix(RotZTranslated(0.0f, kP));
  Frame();
  EXPECT_TRUE(g.IsVisible());
  dev->calls.clear();
  g.DrawOverlay();
  std::vector<camtest::Call> rects = dev->Only("DrawRect"), texts = dev->Only("PrintText");
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].args, std::vector<float>(g.rects[0].rect, g.rects[0].rect + 4));
  ASSERT_EQ(texts.size(), 6u);
  const char* want[6] = {"x", "y", "z", "M", "R", "S"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(texts[i].text, want[i]);
    EXPECT_EQ(texts[i].args[0], 0.0f);
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(texts[i].color, g.colors[vkGizmos::kColorX + i]);
    EXPECT_FLOAT_EQ(texts[3 + i].args[1], g.anchor.x + 20.0f * i);
    EXPECT_FLOAT_EQ(texts[3 + i].args[2], g.anchor.y + 16.0f);
  }
  EXPECT_EQ(texts[3].color, dev->MakeColor(0, 200, 0, 255));  // the current mode
  EXPECT_EQ(texts[4].color, dev->MakeColor(150, 150, 150, 255));
  // The anchor is the smallest projected coordinate of the axis tips.
  float L = g.HandleLength();
  VKVEC3 a, b, c;
  view.ProjectToScreen(a, kP + kX * L);
  view.ProjectToScreen(b, kP + kY * L);
  view.ProjectToScreen(c, kP + kZ * L);
  EXPECT_FLOAT_EQ(g.anchor.x, fminf(a.x, fminf(b.x, c.x)));
  EXPECT_FLOAT_EQ(g.anchor.y, fminf(a.y, fminf(b.y, c.y)));
}

TEST_F(GizmoTest, ModeButtonsSwitchOnlyWhileNoDragRuns) {
  Pixel s = {(int)g.anchor.x + 40 + 4, (int)g.anchor.y + 16 + 4};
  MoveTo(s);
  dev->calls.clear();
  g.DrawOverlay();
  std::vector<camtest::Call> texts = dev->Only("PrintText");
  EXPECT_EQ(texts[5].color, g.colors[vkGizmos::kColorHighlight]);  // hovered, not pressed
  EXPECT_EQ(g.mode, VKGIZMO_MOVE);
  LeftDown();
  g.DrawOverlay();
  EXPECT_EQ(g.mode, VKGIZMO_SCALE);
  LeftUp();

  // While dragging, a press on "M" does not switch.
  float L = g.HandleLength();
  Away();
  Frame();
  Grab(kP + kX * (0.6f * L));
  ASSERT_TRUE(g.IsDragging());
  MoveTo({(int)g.anchor.x + 4, (int)g.anchor.y + 16 + 4});
  Frame();
  Send(WM_LBUTTONDOWN, 0, MAKELPARAM(vkInput.x, vkInput.y));
  g.DrawOverlay();
  EXPECT_EQ(g.mode, VKGIZMO_SCALE);
  EXPECT_TRUE(g.IsDragging());
}

}  // namespace
