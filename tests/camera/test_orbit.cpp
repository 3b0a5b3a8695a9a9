// The mouse-driven edit camera, driven the way the 3D view drives it: window messages through the
// message dispatch, then a frame (Draw) that runs the update scheme.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "camera/vkEnviroEditUtil.h"
#include "camera_device.h"
#include "core/vkInput.h"
#include "core/vkMsgMgr.h"

namespace {

// Checks how the edit camera turns mouse, wheel and key input into camera changes and device
// calls. Mouse messages fill the shared vkEditInput, Draw lets the scheme in util->update consume
// it, and the tests compare the camera with worked numbers or read the calls kept by CameraDevice.
// The input, the message lists and the window size are globals, so the fixture resets them before
// each test. Movement is the difference from the last mouse position, so each drag has to start
// from a known one.
void ExpectVec(const VKVEC3& v, const VKVEC3& w, float eps = 1e-4f) {
  EXPECT_NEAR(v.x, w.x, eps);
  EXPECT_NEAR(v.y, w.y, eps);
  EXPECT_NEAR(v.z, w.z, eps);
}

// The window handle is a made-up number: the message goes straight to the dispatcher and no window
// exists.
void Send(UINT msg, WPARAM wp, LPARAM lp) { vkMsg.Dispatch((HWND)(intptr_t)0x42, msg, wp, lp); }
void MoveTo(int x, int y) { Send(WM_MOUSEMOVE, 0, MAKELPARAM(x, y)); }
// WM_MOUSEWHEEL carries its delta in the high word of wParam. The casts keep the sign bits, so
// -240 travels as 0xFF10.
void Wheel(int delta) { Send(WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(short)delta), 0); }
void Key(int vk, bool down) { Send(down ? WM_KEYDOWN : WM_KEYUP, (WPARAM)vk, 0); }

// Gives each test a fresh device and utility in an 800 by 600 window, with no callbacks or input
// left from the test before.
class OrbitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vkMsg.Clear();
    vkInputReset();
    memset(&vkEditInput, 0, sizeof vkEditInput);
    // The size must be set before the utility is built, because its constructor takes the aspect
    // and the screen size from it.
    vkWindowWidth = 800;
    vkWindowHeight = 600;
    // The device comes before the utility: it makes itself current, and the lens and screen that
    // the utility's constructor sets go through the current device.
    dev = new camtest::CameraDevice();
    util = new vkEnviroEditUtil();
    MoveTo(400, 300);  // a known last position
  }
  void TearDown() override {
    // A test may already have deleted the utility and set the pointer to null, which delete
    // accepts.
    delete util;
    delete dev;
    vkMsg.Clear();
  }
  // The camera at the orbit (pitch, yaw, dist) around target.
  void Place(float pitch, float yaw, float dist, VKVEC3 target = {0, 0, 0}) {
    // Target and orbit go in first, as OrbitTarget works out the eye and the view from them.
    util->camera.target = target;
    util->camera.orbit = {pitch, yaw, dist};
    util->camera.OrbitTarget();
  }
  camtest::CameraDevice* dev = nullptr;
  vkEnviroEditUtil* util = nullptr;
};

TEST_F(OrbitTest, ConstructionSetsUpTheCameraAndTheCallbacksOnce) {
  vkCamera& c = util->camera;
  EXPECT_EQ(util->speed, 0.006f);
  EXPECT_EQ(util->flags, 0);
  EXPECT_TRUE(util->update == &vkEnviroEditUtil::UpdateDefault);
  EXPECT_FLOAT_EQ(vkAspect, 800.0f / 600.0f);
  // One less than the window each way, so that the last pixel, 799 or 599, falls on the edge of
  // the screen matrix.
  EXPECT_EQ(c.screenWidth, 799.0f);
  EXPECT_EQ(c.screenHeight, 599.0f);
  EXPECT_EQ(c.fov, 45.0f);
  EXPECT_FLOAT_EQ(c.aspect, 800.0f / 600.0f);
  EXPECT_EQ(c.viewNear, 1.0f);
  EXPECT_EQ(c.viewFar, 1000.0f);
  ExpectVec(c.orbit, {45, 45, 10});
  // Height is 10 × sin 45° = 7.071. The flat distance is also 7.071, and the yaw of 45° splits it
  // into 5 along x and 5 along z.
  ExpectVec(c.eye, {5.0f, 7.0710678f, 5.0f});

  EXPECT_EQ(vkMsg.mouseMove.count, 1);
  // The callbacks are shared: the first utility registers them, a second adds none, and they go
  // away with the last one.
  vkEnviroEditUtil* second = new vkEnviroEditUtil();
  EXPECT_EQ(vkEnviroEditUtil::utils.count, 2);
  EXPECT_EQ(vkMsg.mouseMove.count, 1);
  EXPECT_EQ(vkMsg.buttonDown.count, 1);
  EXPECT_EQ(vkMsg.buttonUp.count, 1);
  EXPECT_EQ(vkMsg.wheel.count, 1);
  delete util;  // the other one still needs the callbacks
  // Cleared so that TearDown does not delete the utility a second time.
  util = nullptr;
  EXPECT_EQ(vkMsg.mouseMove.count, 1);
  delete second;
  EXPECT_EQ(vkEnviroEditUtil::utils.count, 0);
  EXPECT_EQ(vkMsg.mouseMove.count, 0);
  EXPECT_EQ(vkMsg.buttonDown.count, 0);
  EXPECT_EQ(vkMsg.buttonUp.count, 0);
  EXPECT_EQ(vkMsg.wheel.count, 0);
}

TEST_F(OrbitTest, MessagesFillTheSharedInput) {
  MoveTo(410, 295);
  EXPECT_EQ(vkEditInput.dx, 10);
  EXPECT_EQ(vkEditInput.dy, -5);
  // Each move replaces the movement rather than adding to it.
  MoveTo(413, 299);
  EXPECT_EQ(vkEditInput.dx, 3);
  EXPECT_EQ(vkEditInput.dy, 4);
  Send(WM_MBUTTONDOWN, 0, MAKELPARAM(413, 299));
  EXPECT_EQ(vkEditInput.buttons[2], 1);
  Send(WM_MBUTTONUP, 0, MAKELPARAM(413, 299));
  EXPECT_EQ(vkEditInput.buttons[2], 0);
  Wheel(-240);
  EXPECT_EQ(vkEditInput.wheel, -240);
}

TEST_F(OrbitTest, WheelDolliesEyeAndTargetTogether) {
  util->update = &vkEnviroEditUtil::UpdateOrbit;
  Place(30.0f, 10.0f, 100.0f, {1, 2, 3});
  struct Case {
    int delta;
    float travel;  // delta × 0.006 × √100
  };
  // The second pass starts where the first ended. The distance is still 100, so the same factor
  // applies and only the sign differs.
  for (const Case& k : {Case{120, 7.2f}, Case{-120, -7.2f}}) {
    vkCamera& c = util->camera;
    VKVEC3 eye0 = c.eye, target0 = c.target, dir = c.target - c.eye;
    vk::Normalize(dir);
    Wheel(k.delta);
    util->Draw();
    // A positive wheel delta moves along dir, from the eye towards the target: 120 × 0.006 × 10 =
    // 7.2.
    ExpectVec(c.target, target0 + dir * k.travel, 1e-3f);
    ExpectVec(c.eye, eye0 + dir * k.travel, 1e-3f);
    EXPECT_NEAR(vk::Length(c.eye - c.target), 100.0f, 1e-3f);
    EXPECT_EQ(vkEditInput.wheel, 0);  // consumed
  }
  // Near the target the step never shrinks below the plain factor: √d is held at 1 and more.
  Place(30.0f, 10.0f, 0.25f);
  VKVEC3 t0 = util->camera.target;
  Wheel(120);
  util->Draw();
  // The distance of 0.25 has a root of 0.5, which would give a step of 0.36; with the root held at
  // 1 it is 0.72.
  EXPECT_NEAR(vk::Length(util->camera.target - t0), 120 * 0.006f, 1e-4f);
}

TEST_F(OrbitTest, MiddleDragPansAlongTheCameraAxes) {
  util->update = &vkEnviroEditUtil::UpdateOrbit;
  struct Case {
    int dx, dy;
    float right, up;  // expected travel along the camera's right and up axes
  };
  // Ten pixels × 0.006 × the distance 20 gives 1.2. Moving the mouse right takes the target along
  // the right axis, and moving it down takes the target against the up axis.
  const Case cases[] = {{10, 0, 1.2f, 0.0f}, {0, 10, 0.0f, -1.2f}, {-5, -5, -0.6f, 0.6f}};
  for (const Case& k : cases) {
    Place(30.0f, 60.0f, 20.0f, {2, 0, -1});
    vkCamera& c = util->camera;
    // The axes and the target are read before the drag, since the expected travel is measured from
    // them.
    VKVEC3 right = c.Right(), up = c.Up(), target0 = c.target;
    Send(WM_MBUTTONDOWN, 0, MAKELPARAM(400, 300));
    MoveTo(400 + k.dx, 300 + k.dy);
    util->Draw();
    ExpectVec(c.target, target0 + right * k.right + up * k.up, 1e-4f);
    EXPECT_NEAR(vk::Length(c.eye - c.target), 20.0f, 1e-3f);
    ExpectVec(c.orbit, {30.0f, 60.0f, 20.0f});
    Send(WM_MBUTTONUP, 0, MAKELPARAM(400 + k.dx, 300 + k.dy));
    // With the button up, this puts the last position back to 400, 300 for the next case, and the
    // extra frame consumes the return movement without panning.
    MoveTo(400, 300);
    util->Draw();
  }
}

TEST_F(OrbitTest, RightDragChangesTheOrbitDistanceNotBelowOne) {
  util->update = &vkEnviroEditUtil::UpdateOrbit;
  Place(45.0f, 315.0f, 20.0f);
  Send(WM_RBUTTONDOWN, 0, MAKELPARAM(400, 300));
  MoveTo(400, 290);  // up: dy = −10
  util->Draw();
  // Ten pixels up take off 10 × 0.6 = 6, leaving 14.
  EXPECT_NEAR(util->camera.orbit.z, 20.0f - 10 * 0.006f * 100, 1e-4f);
  EXPECT_NEAR(vk::Length(util->camera.eye - util->camera.target), 14.0f, 1e-3f);
  MoveTo(400, 310);  // down: dy = +20
  util->Draw();
  // From 290 to 310 is 20 pixels down, adding 12 to the 14.
  EXPECT_NEAR(util->camera.orbit.z, 26.0f, 1e-4f);
  MoveTo(400, 0);  // far up
  util->Draw();
  // The move from 310 to 0 would take 186 off 26, so the lower limit of 1 applies.
  EXPECT_EQ(util->camera.orbit.z, 1.0f);
  // Without movement the next frame changes nothing.
  util->Draw();
  // The frame before has used up the movement; if it stayed pending, the distance would change
  // again on every frame.
  EXPECT_EQ(util->camera.orbit.z, 1.0f);
}

TEST_F(OrbitTest, RotationByScheme) {
  struct Case {
    VKEDITUPDATE scheme;
    UINT down, up;
    bool alt;
    bool rotates;
  };
  // Each row pairs a scheme with a button and the Alt state. The rows marked as pans check only
  // that the orbit angles and distance stay put.
  const Case cases[] = {
      {&vkEnviroEditUtil::UpdateOrbit, WM_LBUTTONDOWN, WM_LBUTTONUP, false, true},
      {&vkEnviroEditUtil::UpdateDefault, WM_LBUTTONDOWN, WM_LBUTTONUP, false, false},
      {&vkEnviroEditUtil::UpdateDefault, WM_MBUTTONDOWN, WM_MBUTTONUP, true, true},
      {&vkEnviroEditUtil::UpdateDefault, WM_MBUTTONDOWN, WM_MBUTTONUP, false, false},  // pans
      {&vkEnviroEditUtil::UpdateOrbit, WM_MBUTTONDOWN, WM_MBUTTONUP, true, false},     // pans
  };
  int n = 0;
  for (const Case& k : cases) {
    util->update = k.scheme;
    Place(20.0f, 30.0f, 15.0f);
    // A row without Alt sends a key-up, so the state is set explicitly either way, and before the
    // button goes down.
    Key(VK_MENU, k.alt);
    Send(k.down, 0, MAKELPARAM(400, 300));
    MoveTo(405, 303);
    util->Draw();
    // One degree per pixel: the 3 pixels down add to pitch, 20 to 23, and the 5 pixels right add
    // to yaw, 30 to 35.
    if (k.rotates) ExpectVec(util->camera.orbit, {23.0f, 35.0f, 15.0f});
    else ExpectVec(util->camera.orbit, {20.0f, 30.0f, 15.0f});
    // The movement is consumed even when the scheme has no use for the button, so it can't turn
    // the camera in a later frame.
    EXPECT_EQ(vkEditInput.dx, 0) << n;
    EXPECT_EQ(vkEditInput.dy, 0) << n;
    // Button, Alt and mouse position are put back so that nothing carries over into the next row.
    Send(k.up, 0, MAKELPARAM(405, 303));
    Key(VK_MENU, false);
    MoveTo(400, 300);
    util->Draw();
    ++n;
  }
}

TEST_F(OrbitTest, DisabledEditingLeavesCameraAndPendingInputAlone) {
  for (VKEDITUPDATE scheme :
       {&vkEnviroEditUtil::UpdateOrbit, &vkEnviroEditUtil::UpdateDefault, &vkEnviroEditUtil::UpdateWalk}) {
    util->update = scheme;
    Place(45.0f, 315.0f, 20.0f);
    util->flags |= VKEDIT_DISABLED;
    vkCamera before;
    // The snapshot is taken after Place, so it holds the exact state that the disabled frame has
    // to preserve.
    before.CopyFrom(util->camera);
    Send(WM_RBUTTONDOWN, 0, MAKELPARAM(400, 300));
    Send(WM_LBUTTONDOWN, 0, MAKELPARAM(400, 300));
    Key('W', true);
    MoveTo(420, 290);
    Wheel(360);
    util->Draw();
    // The bytes are compared, so even a rounding difference in the last bit would fail.
    EXPECT_EQ(memcmp(&util->camera.eye, &before.eye, sizeof(VKVEC3)), 0);
    EXPECT_EQ(memcmp(&util->camera.target, &before.target, sizeof(VKVEC3)), 0);
    EXPECT_EQ(memcmp(&util->camera.orbit, &before.orbit, sizeof(VKVEC3)), 0);
    EXPECT_EQ(memcmp(&util->camera.view, &before.view, sizeof(VKMATRIX)), 0);
    EXPECT_EQ(vkEditInput.dx, 20);
    EXPECT_EQ(vkEditInput.dy, -10);
    EXPECT_EQ(vkEditInput.wheel, 360);

    // Enabled again, the pending input takes effect in the next frame.
    util->flags &= (uint8_t)~VKEDIT_DISABLED;
    util->Draw();
    EXPECT_EQ(vkEditInput.dx, 0);
    EXPECT_EQ(vkEditInput.dy, 0);
    // Both buttons, the W key, the wheel and a move are all pending, which gives each of the three
    // schemes something that moves the eye.
    EXPECT_NE(memcmp(&util->camera.eye, &before.eye, sizeof(VKVEC3)), 0);
    Send(WM_RBUTTONUP, 0, MAKELPARAM(420, 290));
    Send(WM_LBUTTONUP, 0, MAKELPARAM(420, 290));
    Key('W', false);
    memset(&vkEditInput, 0, sizeof vkEditInput);
    MoveTo(400, 300);
    // The return to 400, 300 counts as a movement itself, so it is zeroed before the next scheme
    // starts.
    vkEditInput.dx = vkEditInput.dy = 0;
  }
}

TEST_F(OrbitTest, NoUpdateWhileDrawingKeepsTheInputForLater) {
  // This flag only stops Draw from running the scheme. A direct call to the scheme, as at the end
  // of this test, still consumes the input.
  util->flags |= VKEDIT_NOUPDATE;
  Wheel(120);
  VKVEC3 eye0 = util->camera.eye;
  util->Draw();
  EXPECT_EQ(vkEditInput.wheel, 120);
  ExpectVec(util->camera.eye, eye0, 0.0f);
  util->UpdateDefault();
  EXPECT_EQ(vkEditInput.wheel, 0);
}

TEST_F(OrbitTest, WalkMovesTheEyeWithTheKeys) {
  util->update = &vkEnviroEditUtil::UpdateWalk;
  struct Case {
    int key;
    float back, right;  // steps along the back and right axes
  };
  // W steps against the back axis, which is forwards, and A steps against the right axis.
  const Case cases[] = {{'W', -1, 0}, {'S', 1, 0}, {'A', 0, -1}, {'D', 0, 1}};
  for (const Case& k : cases) {
    Place(10.0f, 40.0f, 50.0f, {1, 1, 1});
    vkCamera& c = util->camera;
    VKVEC3 eye0 = c.eye, back = c.Back(), right = c.Right();
    // One frame with a key held moves the eye by the orbit distance × speed, 50 × 0.006 = 0.3.
    float step = 50.0f * 0.006f;
    Key(k.key, true);
    util->Draw();
    // Released so that the next case has only its own key down.
    Key(k.key, false);
    VKVEC3 eye1 = eye0 + back * (k.back * step) + right * (k.right * step);
    ExpectVec(c.eye, eye1, 1e-3f);
    // The target is the orbit offset in front of the new eye.
    VKVEC3 offset, sph = c.orbit;
    vk::FromSpherical(offset, sph);
    ExpectVec(c.target, eye1 + offset, 1e-3f);
    VKVEC3 v;
    vk::TransformCoord(v, c.eye, c.view);
    // The eye lands on the origin of view space only if the view was rebuilt after the move.
    ExpectVec(v, {0, 0, 0}, 1e-3f);
  }
  // The mouse turns: yaw with x, pitch against y.
  Place(10.0f, 40.0f, 50.0f);
  MoveTo(406, 302);
  util->Draw();
  // No button is held. Six pixels right take yaw from 40 to 46, and two pixels down take pitch
  // from 10 to 8, the opposite sign to the orbit scheme.
  ExpectVec(util->camera.orbit, {8.0f, 46.0f, 50.0f});
  EXPECT_EQ(vkEditInput.dx, 0);
}

TEST_F(OrbitTest, DrawSetsTheStateAroundTheUpdate) {
  util->update = &vkEnviroEditUtil::UpdateOrbit;
  // Differs from the 800 / 600 the camera was built with, so the projection check shows that Draw
  // picks up the current value.
  vkAspect = 2.0f;
  Wheel(120);  // something for the update to do, so the view must be the updated one
  // Drops the calls made during construction, so that index 0 is the first call of Draw.
  dev->calls.clear();
  util->Draw();
  std::vector<std::string> names = dev->Names();
  const std::vector<std::string> want = {"SetTexture", "EnableBlend", "EnableFog", "EnableLighting", "SetProjection",
                                         "SetView", "EnableDepthTest", "SetQuadColor"};
  // Neither grid nor backdrop is switched on, so the whole list is state changes, in this order.
  EXPECT_EQ(names, want);
  EXPECT_EQ(dev->calls[0].args, (std::vector<float>{0, 0}));
  EXPECT_EQ(dev->calls[1].args[0], 0.0f);
  EXPECT_EQ(dev->calls[2].args[0], 0.0f);
  EXPECT_EQ(dev->calls[3].args[0], 0.0f);
  EXPECT_EQ(dev->calls[6].args[0], 1.0f);
  EXPECT_EQ(dev->calls[7].color, 0xFFFFFFFFu);
  // The projection takes the window aspect; the view is the camera's after the update.
  VKMATRIX p;
  vkRDevBase::PerspectiveMatrix(p, 45.0f, 2.0f, 1.0f, 1000.0f);
  // Exact equality holds because the expected matrix comes from the same function with the same
  // inputs.
  EXPECT_EQ(dev->calls[4].args, std::vector<float>(p.m, p.m + 16));
  EXPECT_EQ(util->camera.aspect, 2.0f);
  EXPECT_EQ(vkEditInput.wheel, 0);
  // The camera is read after Draw, so a view sent before the wheel was applied would not match.
  EXPECT_EQ(dev->calls[5].args, std::vector<float>(util->camera.view.m, util->camera.view.m + 16));
}

TEST_F(OrbitTest, GridLinesCoverTheExtentOnTheGround) {
  // The step comes first, then the extent; the call also switches the grid flag on.
  util->SetGrid(1, 2);
  EXPECT_TRUE(util->flags & VKEDIT_GRID);
  dev->calls.clear();
  util->Draw();
  std::vector<camtest::Call> lines = dev->Only("DrawLineStrip");
  ASSERT_EQ(lines.size(), 10u);  // b = −2 … 2, two lines each
  for (size_t i = 0; i < lines.size(); ++i) {
    const camtest::Call& l = lines[i];
    EXPECT_EQ(l.color, dev->MakeColor(100, 100, 100, 100));
    ASSERT_EQ(l.points.size(), 2u);
    EXPECT_EQ(l.args[2], 1.0f);
    // Integer division pairs the lines: 6 and 7 both give b = 1.
    float b = -2.0f + (float)(i / 2);
    const VKVEC3& a = l.points[0];
    const VKVEC3& e = l.points[1];
    EXPECT_EQ(a.y, 0.0f);
    EXPECT_EQ(e.y, 0.0f);
    // Even lines run along z at x = b, odd ones along x at z = b.
    if (i % 2 == 0) {
      ExpectVec(a, {b, 0, -2}, 0.0f);
      ExpectVec(e, {b, 0, 2}, 0.0f);
    } else {
      ExpectVec(a, {-2, 0, b}, 0.0f);
      ExpectVec(e, {2, 0, b}, 0.0f);
    }
  }
  // The grid is drawn with depth test on, after the view is set.
  EXPECT_LT(dev->Find("EnableDepthTest"), dev->Find("DrawLineStrip"));
  EXPECT_LT(dev->Find("SetView"), dev->Find("DrawLineStrip"));

  // Steps that do not divide the extent stop before passing it; a zero step draws nothing.
  util->SetGrid(3, 4);
  dev->calls.clear();
  util->Draw();
  // The next value after 2 would be 5, past the extent of 4, so three values with two lines each
  // remain.
  EXPECT_EQ(dev->Only("DrawLineStrip").size(), 6u);  // −4, −1, 2
  util->SetGrid(0, 4);
  dev->calls.clear();
  util->Draw();
  // Adding 0 would never reach the extent, so this also shows that Draw returns at all.
  EXPECT_EQ(dev->Only("DrawLineStrip").size(), 0u);
}

TEST_F(OrbitTest, BackdropTilesTheWindowColumnByColumn) {
  // Tiles are 10 pixels wide and high. The height of 15 takes two rows, the second reaching 5
  // pixels past the bottom edge.
  vkWindowWidth = 30;
  vkWindowHeight = 15;
  util->flags |= VKEDIT_BACKDROP;
  dev->calls.clear();
  util->Draw();
  std::vector<camtest::Call> rects = dev->Only("DrawRect");
  ASSERT_EQ(rects.size(), 6u);  // 3 columns of 2
  uint32_t dark = dev->MakeColor(100, 100, 100, 255), light = dev->MakeColor(200, 200, 200, 255);
  for (size_t i = 0; i < rects.size(); ++i) {
    // The index runs down a column before moving right: rectangle 3 is column 1, row 1, whose even
    // sum makes it dark.
    int col = (int)i / 2, row = (int)i % 2;
    EXPECT_EQ(rects[i].args, (std::vector<float>{col * 10.0f, row * 10.0f, col * 10.0f + 10, row * 10.0f + 10}));
    EXPECT_EQ(rects[i].color, ((col + row) & 1) ? light : dark) << i;
  }
  // Drawn in pixels without depth test, before the 3D projection is set.
  int first = dev->Find("DrawRect");
  // Ends as the last switch-off before the first rectangle, or -1 if there was none.
  int depthOff = -1;
  for (int i = 0; i < first; ++i)
    if (dev->calls[i].name == "EnableDepthTest" && dev->calls[i].args[0] == 0.0f) depthOff = i;
  EXPECT_GE(depthOff, 0);
  VKMATRIX ortho;
  // The utility was built for 800 by 600, so Draw has to take the screen size from the current
  // window, less one each way.
  vkRDevBase::OrthoMatrix(ortho, 29.0f, 14.0f, 0.0f, 1.0f);
  int proj = dev->Find("SetProjection");
  ASSERT_GE(proj, 0);
  EXPECT_LT(proj, first);
  EXPECT_EQ(dev->calls[proj].args, std::vector<float>(ortho.m, ortho.m + 16));
  // Searching from the first rectangle onwards finds the projection set after the backdrop.
  EXPECT_GT(dev->Find("SetProjection", first), first);
}

TEST_F(OrbitTest, ResizeTakesTheNewAspect) {
  // Changed from the default of 45 to show that Resize keeps the camera's own field of view.
  util->camera.fov = 60.0f;
  util->Resize(1024, 512);
  EXPECT_EQ(vkAspect, 2.0f);
  EXPECT_EQ(util->camera.screenWidth, 1023.0f);
  EXPECT_EQ(util->camera.screenHeight, 511.0f);
  EXPECT_EQ(util->camera.aspect, 2.0f);
  VKMATRIX p;
  vkRDevBase::PerspectiveMatrix(p, 60.0f, 2.0f, 1.0f, 1000.0f);
  EXPECT_EQ(memcmp(&util->camera.projection, &p, sizeof p), 0);
  util->Resize(0, 100);  // a minimised window keeps the last size
  // Taking the zero width would have made the aspect 0.
  EXPECT_EQ(vkAspect, 2.0f);
}

TEST_F(OrbitTest, AxesShowTheWorldAxesAsTheCameraSeesThem) {
  Place(0.0f, 90.0f, 10.0f);  // on +z looking down −z: x to the right, y up, z at the viewer
  dev->calls.clear();
  util->DrawAxes();
  // Begin2D first.
  int proj = dev->Find("SetProjection");
  ASSERT_GE(proj, 0);
  EXPECT_EQ(dev->calls[proj].args, std::vector<float>(util->camera.screen.m, util->camera.screen.m + 16));
  std::vector<camtest::Call> lines = dev->Only("DrawLineStrip");
  std::vector<camtest::Call> labels = dev->Only("PrintText");
  ASSERT_EQ(lines.size(), 3u);
  ASSERT_EQ(labels.size(), 3u);
  const uint32_t colors[3] = {dev->MakeColor(255, 0, 0, 255), dev->MakeColor(0, 255, 0, 255),
                              dev->MakeColor(0, 0, 255, 255)};
  const char* names[3] = {"x", "y", "z"};
  for (int i = 0; i < 3; ++i) {
    // The origin sits 50 pixels from the left edge and 50 above the bottom of the 600 pixel
    // window.
    ExpectVec(lines[i].points[0], {50, 550, 0}, 0.0f);
    EXPECT_EQ(lines[i].color, colors[i]);
    EXPECT_EQ(labels[i].text, names[i]);
    EXPECT_EQ(labels[i].args[0], 0.0f);  // font 0
    // Each label is placed exactly at the outer end of its line.
    EXPECT_EQ(labels[i].args[1], lines[i].points[1].x);
    EXPECT_EQ(labels[i].args[2], lines[i].points[1].y);
  }
  VKVEC3 dx = lines[0].points[1] - lines[0].points[0];
  VKVEC3 dy = lines[1].points[1] - lines[1].points[0];
  VKVEC3 dz = lines[2].points[1] - lines[2].points[0];
  // Only the direction and a minimum length are checked, so the drawn axis length can change
  // without breaking this.
  EXPECT_GT(dx.x, 10.0f);
  EXPECT_NEAR(dx.y, 0.0f, 1e-3f);
  // Up on the screen is negative, because pixel rows count downwards.
  EXPECT_LT(dy.y, -10.0f);
  EXPECT_NEAR(dy.x, 0.0f, 1e-3f);
  // The z axis points straight at the viewer, so its line shrinks to a point.
  EXPECT_NEAR(vk::Length(dz), 0.0f, 1e-3f);
}

TEST_F(OrbitTest, Begin2DSetsTheOverlayState) {
  dev->calls.clear();
  util->Begin2D();
  // Matrix calls are left out of the order check; their result is tested through the device's
  // projection at the end.
  std::vector<std::string> names;
  for (const camtest::Call& c : dev->calls)
    if (c.name != "SetView" && c.name != "SetWorld" && c.name != "SetProjection") names.push_back(c.name);
  const std::vector<std::string> want = {"EnableDepthTest", "SetBlend", "SetTextureFilter", "EnableLighting",
                                         "SetCullMode"};
  EXPECT_EQ(names, want);
  EXPECT_EQ(dev->Only("SetBlend")[0].args, (std::vector<float>{5, 6}));
  EXPECT_EQ(dev->Only("SetTextureFilter")[0].args, (std::vector<float>{0, 0}));
  EXPECT_EQ(dev->Only("SetCullMode")[0].args, (std::vector<float>{1}));
  EXPECT_EQ(dev->Only("EnableDepthTest")[0].args, (std::vector<float>{0}));
  // The device forwards SetProjection to its base, so this is the last matrix set, which has to be
  // the camera's screen matrix.
  EXPECT_EQ(memcmp(&dev->projection, &util->camera.screen, sizeof(VKMATRIX)), 0);
}

}  // namespace
