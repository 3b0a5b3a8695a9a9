// The 3D view host: device lifetime, the frame loop drawing the scene manager's lit scene into
// the view, size changes reaching the device and the scene, input reaching the engine's message
// dispatch, dropped files reaching the drop callback; and, under Xvfb, frames presented straight
// into the view's own X11 window beside ordinary widgets.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QUrl>
#include <QWheelEvent>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

#include "core/vkApp.h"
#include "core/vkMsgMgr.h"
#include "log_capture.h"
#include "render/d3d9/DXRDev.h"
#include "view3d_scene.h"

using namespace view3dtest;

namespace {

// ---- device lifetime ----------------------------------------------------------------------------

struct Recorder {
  std::vector<std::string> events;
  std::vector<std::string> paths;
  int resizeW = -1, resizeH = -1;
  static void Resize(void* u, CVK3dView*, int w, int h) {
    auto* r = static_cast<Recorder*>(u);
    r->events.push_back("resize");
    r->resizeW = w, r->resizeH = h;
  }
  static void Tick(void* u, CVK3dView*, float dt) {
    auto* r = static_cast<Recorder*>(u);
    if (dt < 0.0f) r->events.push_back("negative elapsed");
    r->events.push_back("tick");
  }
  static void Draw(void* u, CVK3dView*) { static_cast<Recorder*>(u)->events.push_back("draw"); }
  static void Move(void* u, CVK3dView*) { static_cast<Recorder*>(u)->events.push_back("move"); }
  static void Destroy(void* u, CVK3dView* v) {
    auto* r = static_cast<Recorder*>(u);
    // The device still exists and is current while the owner lets go of it.
    r->events.push_back(v->GetDevice() && vkRDevice.device == v->GetDevice() ? "destroy" : "destroy without device");
  }
  static void Drop(void* u, CVK3dView*, const char* path) { static_cast<Recorder*>(u)->paths.push_back(path); }
  int Count(const std::string& e) const {
    int n = 0;
    for (const auto& x : events) n += x == e;
    return n;
  }
};

TEST_F(ViewTest, DeviceExistsFromCreateUntilDestroyDevice) {
  EXPECT_EQ(view->GetDevice(), nullptr);
  EXPECT_EQ(vkRDevice.device, nullptr);
  Recorder rec;
  view->SetDestroyCallback(&rec, Recorder::Destroy);
  view->SetTickCallback(&rec, Recorder::Tick);
  view->SetDrawCallback(&rec, Recorder::Draw);
  ASSERT_TRUE(view->Create(host));
  EXPECT_EQ(view->objectName(), "VK3D View");
  EXPECT_EQ(view->size(), QSize(640, 480));
  ASSERT_NE(view->GetDevice(), nullptr);
  EXPECT_EQ(vkRDevice.device, view->GetDevice());
  EXPECT_EQ(view->deviceType, CVK3dView::DEVICE_D3D9);
  // The default font: index 0.
  EXPECT_NE(view->GetDevice()->GetFont(0), nullptr);
  EXPECT_FALSE(view->PresentsNatively());  // the offscreen platform has no X11 window

  // The timer draws frames: each tick first, then the draw between BeginFrame and EndFrame.
  for (int i = 0; i < 400 && rec.Count("draw") < 3; ++i) uitest::Pump(5);
  ASSERT_GE(rec.Count("draw"), 3);
  EXPECT_EQ(rec.events[0], "tick");
  EXPECT_EQ(rec.events[1], "draw");
  EXPECT_EQ(rec.Count("negative elapsed"), 0);

  view->DestroyDevice();
  EXPECT_EQ(view->GetDevice(), nullptr);
  EXPECT_EQ(vkRDevice.device, nullptr);
  EXPECT_EQ(rec.Count("destroy"), 1);
  EXPECT_EQ(rec.Count("destroy without device"), 0);
  // The timer stopped with the device, and a second DestroyDevice does nothing.
  const size_t n = rec.events.size();
  uitest::Pump(30);
  EXPECT_EQ(rec.events.size(), n);
  view->DestroyDevice();
  EXPECT_EQ(rec.Count("destroy"), 1);
}

TEST_F(ViewTest, DeviceTypesWithoutABackEndLeaveNoDevice) {
  testlog::Lines().clear();
  vkLogSink = testlog::Capture;
  ASSERT_TRUE(view->Create(host));
  for (int type : {CVK3dView::DEVICE_GL, CVK3dView::DEVICE_DDRAW, CVK3dView::DEVICE_GDI}) {
    view->SetDeviceType(type);
    EXPECT_EQ(view->GetDevice(), nullptr) << type;
    EXPECT_EQ(vkRDevice.device, nullptr) << type;
  }
  EXPECT_TRUE(testlog::LoggedPrefix("CVK3dView: device type 3", VKLOG_ERROR));
  view->SetDeviceType(CVK3dView::DEVICE_D3D9);
  EXPECT_NE(view->GetDevice(), nullptr);
}

TEST_F(ViewTest, LostDeviceSkipsDrawingUntilResizeRestoresIt) {
  Recorder rec;
  ASSERT_TRUE(view->Create(host));
  host->show();
  view->resize(64, 48);
  uitest::Pump();
  view->SetDrawCallback(&rec, Recorder::Draw);
  for (int i = 0; i < 400 && rec.Count("draw") < 1; ++i) uitest::Pump(5);
  ASSERT_GE(rec.Count("draw"), 1);

  d3dtest::SetDeviceLost(true);
  for (int i = 0; i < 10; ++i) view->Tick();  // Present reports the loss, then no frame begins
  rec.events.clear();
  for (int i = 0; i < 5; ++i) view->Tick();
  EXPECT_EQ(rec.Count("draw"), 0);

  // Once the device can be reset, the Resize that each failed frame makes brings it back.
  d3dtest::SetDeviceLost(false);
  for (int i = 0; i < 5; ++i) view->Tick();
  EXPECT_GE(rec.Count("draw"), 3);
}

// ---- frames of the scene ------------------------------------------------------------------------

TEST_F(ViewTest, FrameOfLitSceneIsPaintedIntoTheView) {
  constexpr int W = 160, H = 120;
  CreateWithScene(W, H);
  DrawCounter counter{mgr};
  view->SetDrawCallback(&counter, DrawCounter::Draw);
  BuildLitScene();
  ASSERT_EQ(mgr->width, W);
  RunFrames(4, &counter.draws);
  ASSERT_GE(counter.draws, 4);

  // What the widget shows (its paint of the read-back frame) is the lit scene.
  QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
  shot.save(QString::fromStdString(ShotPath("view3d_lit_scene")));
  ASSERT_EQ(shot.size(), QSize(W, H));
  const QRgb centre = shot.pixel(W / 2, H / 2);
  // Red light 2 units above the square, radius 3: lit red at the centre, black past its range.
  EXPECT_GT(Channel(centre, 16), 60);
  EXPECT_LT(Channel(centre, 8), 20);
  EXPECT_LT(Channel(centre, 0), 20);
  for (QPoint corner : {QPoint(2, 2), QPoint(W - 3, 2), QPoint(2, H - 3), QPoint(W - 3, H - 3)}) {
    const QRgb c = shot.pixel(corner);
    EXPECT_LT(Channel(c, 16), 20) << corner.x() << "," << corner.y();
  }
  // Red falls off from the centre towards the edge of the light's range.
  EXPECT_GT(Channel(centre, 16), Channel(shot.pixel(W / 2 + 20, H / 2), 16));
  EXPECT_EQ(view->LastFrame().pixel(W / 2, H / 2), centre);
}

// ---- size changes -------------------------------------------------------------------------------

TEST_F(ViewTest, ResizeReachesDeviceSceneAndWindowSize) {
  CreateWithScene(160, 120);
  testlog::Lines().clear();
  vkLogSink = testlog::Capture;
  auto* dev = static_cast<DXRDev*>(view->GetDevice());

  struct Case {
    int w, h;
    bool deviceResized;
  };
  const Case cases[] = {{200, 100, true}, {96, 64, true}, {0, 50, false}, {120, 0, false}};
  int lastW = 160, lastH = 120;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    testlog::Lines().clear();
    const int before = mgr->colorTarget;
    view->setFixedSize(c.w, c.h);
    uitest::Pump();
    // The size is stored in the view and in the engine's window size either way.
    EXPECT_EQ(view->width, c.w);
    EXPECT_EQ(view->height, c.h);
    EXPECT_EQ(vkRoot->app->width, c.w);
    EXPECT_EQ(vkRoot->app->height, c.h);
    EXPECT_TRUE(testlog::Logged("Resize " + std::to_string(c.w) + " " + std::to_string(c.h), VKLOG_STEP));
    // The scene re-created its targets at the new size (none while a side is zero).
    EXPECT_EQ(mgr->width, c.w);
    EXPECT_TRUE(testlog::Logged("Release Render Target", VKLOG_STEP));
    EXPECT_EQ(testlog::Logged("Create Render Target", VKLOG_STEP), c.w > 0);
    if (c.w > 0 && c.h > 0) {
      EXPECT_NE(mgr->colorTarget, 0);
    }
    (void)before;
    if (c.deviceResized) {
      lastW = c.w;
      lastH = c.h;
    }
    // The back buffer itself: after a reset in a window the parameters read 0 and unknown.
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(dev->device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DSURFACE_DESC desc = {};
    back->GetDesc(&desc);
    back->Release();
    EXPECT_EQ((int)desc.Width, lastW);
    EXPECT_EQ((int)desc.Height, lastH);
  }

  // Frames after the last real size show the scene at that size.
  view->setFixedSize(96, 64);
  DrawCounter counter{mgr};
  view->SetDrawCallback(&counter, DrawCounter::Draw);
  uitest::Pump();
  RunFrames(2, &counter.draws);
  EXPECT_EQ(view->LastFrame().size(), QSize(96, 64));
}

// ---- input --------------------------------------------------------------------------------------

std::vector<std::string>* gDispatched = nullptr;
void OnButtonDown(int b, int x, int y) {
  if (gDispatched) gDispatched->push_back("down " + std::to_string(b) + " " + std::to_string(x) + "," + std::to_string(y));
}
void OnButtonUp(int b, int x, int y) {
  if (gDispatched) gDispatched->push_back("up " + std::to_string(b) + " " + std::to_string(x) + "," + std::to_string(y));
}
void OnSize(int w, int h) {
  if (gDispatched) gDispatched->push_back("size " + std::to_string(w) + "x" + std::to_string(h));
}

TEST_F(ViewTest, MouseWheelAndKeysReachTheMessageDispatch) {
  std::vector<std::string> dispatched;
  gDispatched = &dispatched;
  vkMsg.buttonDown.Add(OnButtonDown);
  vkMsg.buttonUp.Add(OnButtonUp);
  vkMsg.size.Add(OnSize);
  Recorder rec;
  ASSERT_TRUE(view->Create(host));
  QWidget other(host);
  other.setFocusPolicy(Qt::StrongFocus);
  host->show();
  view->resize(200, 150);
  uitest::Pump();
  view->SetMouseMoveCallback(&rec, Recorder::Move);
  other.setFocus();
  uitest::Pump();
  QMouseEvent to(QEvent::MouseMove, QPointF(30, 40), view->mapToGlobal(QPointF(30, 40)), Qt::NoButton,
                 Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(view, &to);
  rec.events.clear();
  dispatched.clear();

  // Buttons: held state, event bits, last button; the press and release reach the lists.
  const struct {
    Qt::MouseButton qt;
    int index;
  } buttons[] = {{Qt::LeftButton, 0}, {Qt::RightButton, 1}, {Qt::MiddleButton, 2}};
  for (const auto& b : buttons) {
    QTest::mousePress(view, b.qt, {}, QPoint(30, 40));
    EXPECT_EQ(vkInput.buttons[b.index], 1);
    EXPECT_EQ(vkInput.lastButton, b.index);
    EXPECT_TRUE(vkInput.mouseEvents & VKMOUSE_DOWN);
    QTest::mouseRelease(view, b.qt, {}, QPoint(30, 40));
    EXPECT_EQ(vkInput.buttons[b.index], 0);
    EXPECT_TRUE(vkInput.mouseEvents & VKMOUSE_UP);
  }
  EXPECT_EQ(dispatched, (std::vector<std::string>{"down 0 30,40", "up 0 30,40", "down 1 30,40", "up 1 30,40",
                                                    "down 2 30,40", "up 2 30,40"}));

  // A click alone leaves the focus; a move with a button held takes it and calls the mouse-move
  // callback.
  EXPECT_FALSE(view->hasFocus());
  QTest::mousePress(view, Qt::LeftButton, {}, QPoint(30, 40));
  QTest::mouseMove(view, QPoint(50, 45));
  EXPECT_EQ(vkInput.x, 50);
  EXPECT_EQ(vkInput.y, 45);
  EXPECT_EQ(vkInput.dx, 20);
  EXPECT_EQ(vkInput.dy, 5);
  EXPECT_EQ(vkInput.mouseEvents, VKMOUSE_MOVE);  // the move cleared the down bit
  EXPECT_EQ(rec.Count("move"), 1);
  EXPECT_TRUE(view->hasFocus());
  QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(50, 45));

  // A move without a button held leaves the focus where it is.
  other.setFocus();
  uitest::Pump();
  QMouseEvent plain(QEvent::MouseMove, QPointF(60, 70), view->mapToGlobal(QPointF(60, 70)), Qt::NoButton,
                    Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(view, &plain);
  EXPECT_EQ(vkInput.x, 60);
  EXPECT_EQ(rec.Count("move"), 2);
  EXPECT_FALSE(view->hasFocus());

  // The wheel's signed delta.
  for (int delta : {120, -240}) {
    QWheelEvent w(QPointF(10, 10), view->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &w);
    EXPECT_EQ(vkInput.wheel, delta);
  }

  // Keys by their virtual-key codes.
  view->setFocus();
  const struct {
    Qt::Key key;
    int vk;
  } keys[] = {{Qt::Key_A, 'A'}, {Qt::Key_7, '7'}, {Qt::Key_F5, VK_F1 + 4}, {Qt::Key_Left, VK_LEFT},
              {Qt::Key_Escape, VK_ESCAPE}, {Qt::Key_Space, VK_SPACE}, {Qt::Key_Tab, VK_TAB},
              {Qt::Key_Delete, VK_DELETE}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k.vk);
    vkInput.keyDown = vkInput.keyUp = 0;
    QTest::keyPress(view, k.key);
    EXPECT_EQ(vkInput.keys[k.vk], 1);
    EXPECT_EQ(vkInput.lastKey, k.vk);
    EXPECT_EQ(vkInput.keyDown, 1);
    QTest::keyRelease(view, k.key);
    EXPECT_EQ(vkInput.keys[k.vk], 0);
    EXPECT_EQ(vkInput.keyUp, 1);
  }
  EXPECT_TRUE(view->hasFocus());  // Tab stayed a key of the view

  // The size message reaches the dispatch too.
  dispatched.clear();
  view->resize(120, 90);
  uitest::Pump();
  EXPECT_EQ(dispatched, (std::vector<std::string>{"size 120x90"}));

  vkMsg.buttonDown.Remove(OnButtonDown);
  vkMsg.buttonUp.Remove(OnButtonUp);
  vkMsg.size.Remove(OnSize);
  gDispatched = nullptr;
}

// ---- dropped files ------------------------------------------------------------------------------

bool Drop(QWidget* target, const QList<QUrl>& urls, const QString& text = QString()) {
  QMimeData mime;
  if (!urls.isEmpty()) mime.setUrls(urls);
  if (!text.isEmpty()) mime.setText(text);
  const QPointF at(20, 20);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

TEST_F(ViewTest, DroppedFilesReachTheDropCallbackInOrder) {
  Recorder rec;
  ASSERT_TRUE(view->Create(host));
  host->show();
  uitest::Pump();
  EXPECT_TRUE(view->acceptDrops());

  // Without a drop callback a drop is accepted and goes nowhere.
  EXPECT_TRUE(Drop(view, {QUrl::fromLocalFile("/tmp/a.v")}));
  view->SetDropCallback(&rec, Recorder::Drop);

  const std::vector<std::string> three = {"/data/scenes/one.ibl", "/data/models/two.v", "/data/models/三.vmd"};
  QList<QUrl> urls;
  for (const auto& p : three) urls << QUrl::fromLocalFile(QString::fromStdString(p));
  EXPECT_TRUE(Drop(view, urls));
  EXPECT_EQ(rec.paths, three);

  // Only local files count: remote addresses and plain text are refused.
  rec.paths.clear();
  EXPECT_FALSE(Drop(view, {QUrl("https://example.org/x.v")}));
  EXPECT_FALSE(Drop(view, {}, "just text"));
  EXPECT_TRUE(Drop(view, {QUrl("https://example.org/x.v"), QUrl::fromLocalFile("/tmp/local.v")}));
  EXPECT_EQ(rec.paths, (std::vector<std::string>{"/tmp/local.v"}));

  // A path longer than the platform's path length arrives cut to 259 bytes, never inside a
  // multi-byte character.
  rec.paths.clear();
  std::string longPath = "/" + std::string(250, 'a') + "/模型模型模型.v";
  EXPECT_TRUE(Drop(view, {QUrl::fromLocalFile(QString::fromStdString(longPath))}));
  ASSERT_EQ(rec.paths.size(), 1u);
  EXPECT_LE(rec.paths[0].size(), 259u);
  EXPECT_EQ(rec.paths[0], longPath.substr(0, rec.paths[0].size()));
  EXPECT_TRUE(QString::fromUtf8(rec.paths[0].c_str()).toUtf8().toStdString() == rec.paths[0]);
  EXPECT_GE(rec.paths[0].size(), 257u);
}

// ---- a real X11 window under Xvfb ---------------------------------------------------------------

// Run by the test below in a child process under xvfb-run with QT_QPA_PLATFORM=xcb; skipped
// otherwise. The view presents through an EGL window surface on its own X11 window, beside a
// plain label; a screenshot of the whole screen shows both.
TEST(View3dX11, PresentsFramesIntoItsNativeWindow) {
  const char* shotPath = getenv("BRIVANE_VIEW3D_SHOT");
  if (!getenv("BRIVANE_VIEW3D_X11") || !shotPath) GTEST_SKIP() << "run under Xvfb by View3dXvfb";
  // The test support turns the display off for every test program; this one needs it.
  unsetenv("BRIVANE_OFFSCREEN");
  uitest::App();
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");

  class Fixture : public ViewTest {
   public:
    void TestBody() override {}
    using ViewTest::BuildLitScene;
    using ViewTest::CreateWithScene;
    using ViewTest::host;
    using ViewTest::mgr;
    using ViewTest::RunFrames;
    using ViewTest::view;
    void Up() { SetUp(); }
    void Down() { TearDown(); }
  } f;
  f.Up();
  auto* label = new QLabel("Brivane 編輯器");
  label->setFixedSize(200, 240);
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet("background: rgb(200, 220, 255); color: black;");
  f.CreateWithScene(320, 240, label);
  f.host->move(100, 100);
  EXPECT_TRUE(f.view->PresentsNatively());
  DrawCounter counter{f.mgr};
  f.view->SetDrawCallback(&counter, DrawCounter::Draw);
  f.BuildLitScene();
  f.RunFrames(20, &counter.draws);
  EXPECT_GE(counter.draws, 20);
  uitest::Pump(200);

  std::string cmd = std::string("xwd -root -silent | convert xwd:- '") + shotPath + "'";
  ASSERT_EQ(system(cmd.c_str()), 0);
  QImage screen(QString::fromUtf8(shotPath));
  ASSERT_FALSE(screen.isNull());
  const QPoint v = f.view->mapToGlobal(QPoint(0, 0));
  const QPoint l = label->mapToGlobal(QPoint(0, 0));
  const QRgb centre = screen.pixel(v + QPoint(160, 120));
  EXPECT_GT(Channel(centre, 16), 60) << "view centre " << std::hex << centre;
  EXPECT_LT(Channel(centre, 8), 30);
  const QRgb corner = screen.pixel(v + QPoint(4, 4));
  EXPECT_LT(Channel(corner, 16), 30) << std::hex << corner;
  const QRgb beside = screen.pixel(l + QPoint(10, 10));
  EXPECT_EQ(beside & 0xFFFFFF, 0xC8DCFFu) << std::hex << beside;
  f.Down();
  // The font layer's exit handler and Qt's xcb platform both finalise fontconfig at exit, which
  // aborts the process; the result is reported here and the child leaves without exit handlers.
  const bool failed = ::testing::Test::HasFailure();
  printf("view3d-x11: %s after %d frames\n", failed ? "FAILED" : "presented", counter.draws);
  fflush(stdout);
  fflush(stderr);
  _exit(failed ? 1 : 0);
}

TEST(View3dXvfb, ViewPresentsOnARealX11Window) {
  if (getenv("BRIVANE_VIEW3D_X11")) GTEST_SKIP() << "the child itself";
  uitest::App();
  const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
  if (xvfb.isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
  for (const char* tool : {"xwd", "convert"})
    if (QStandardPaths::findExecutable(tool).isEmpty()) GTEST_SKIP() << tool << " is not installed";
  const std::string shot = ShotPath("view3d_xvfb_screen");
  QFile::remove(QString::fromStdString(shot));
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("BRIVANE_VIEW3D_X11", "1");
  env.insert("BRIVANE_VIEW3D_SHOT", QString::fromStdString(shot));
  env.remove("BRIVANE_OFFSCREEN");
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(xvfb, {"-a", "-s", "-screen 0 1280x1024x24", QCoreApplication::applicationFilePath(),
                     "--gtest_filter=View3dX11.*"});
  ASSERT_TRUE(child.waitForStarted(10000));
  const bool finished = child.waitForFinished(120000);
  const QString out = QString::fromUtf8(child.readAll());
  if (!finished) child.kill();
  ASSERT_TRUE(finished) << out.toStdString();
  EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
  EXPECT_TRUE(out.contains("view3d-x11: presented")) << out.toStdString();
  EXPECT_TRUE(QFile::exists(QString::fromStdString(shot)));
}

}  // namespace
