// The editor as a program: `brivane samples/demo.ibl` under Xvfb shows the lit demo model in its
// View pane and exits with status 0 when its window is closed. The test runs itself again under
// `xvfb-run -a` (a free display number, whatever other X servers run) and skips where there is no
// xvfb-run.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

// After Qt: Xlib's macros (Status, CursorShape, ...) would break Qt's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>


namespace {

const char* const kInner = "BRIVANE_EDITOR_UNDER_XVFB";

std::string ShotDir() {
  std::string dir = std::string(BRIVANE_BIN_DIR) + "/../editor-shots";
  std::string cmd = "mkdir -p '" + dir + "'";
  if (std::system(cmd.c_str()) != 0) return ".";
  return dir;
}

bool Which(const char* program) {
  std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

bool WaitFor(double seconds, const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

// ---- the X side ---------------------------------------------------------------------------------

std::vector<Window> Children(Display* d, Window w) {
  Window root = 0, parent = 0, *kids = nullptr;
  unsigned n = 0;
  std::vector<Window> out;
  if (XQueryTree(d, w, &root, &parent, &kids, &n) && kids) {
    out.assign(kids, kids + n);
    XFree(kids);
  }
  return out;
}

bool Viewable(Display* d, Window w, XWindowAttributes* a) {
  return XGetWindowAttributes(d, w, a) && a->map_state == IsViewable;
}

// The mapped top-level window titled "Brivane".
Window FindFrame(Display* d) {
  for (Window w : Children(d, DefaultRootWindow(d))) {
    XWindowAttributes a;
    if (!Viewable(d, w, &a)) continue;
    char* name = nullptr;
    bool match = XFetchName(d, w, &name) && name && std::strcmp(name, "Brivane") == 0;
    if (name) XFree(name);
    if (match) return w;
  }
  return 0;
}

// The frame's largest mapped descendant window: the 3D view's own native window.
Window FindView(Display* d, Window frame, int* area) {
  Window best = 0;
  *area = 0;
  std::vector<Window> todo = Children(d, frame);
  while (!todo.empty()) {
    Window w = todo.back();
    todo.pop_back();
    XWindowAttributes a;
    if (!Viewable(d, w, &a)) continue;
    if (a.width * a.height > *area) {
      *area = a.width * a.height;
      best = w;
    }
    for (Window c : Children(d, w)) todo.push_back(c);
  }
  return best;
}

// What the screen shows over window w.
QImage Grab(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return QImage();
  int x = 0, y = 0;
  Window child = 0;
  Window root = DefaultRootWindow(d);
  XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child);
  XImage* img = XGetImage(d, root, x, y, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
  if (!img) return QImage();
  QImage out(a.width, a.height, QImage::Format_RGB32);
  for (int j = 0; j < a.height; ++j)
    for (int i = 0; i < a.width; ++i) out.setPixel(i, j, 0xFF000000u | (uint32_t)XGetPixel(img, i, j));
  XDestroyImage(img);
  return out;
}

// Share of the view covered by a warm, lit surface (the yellow duck under its key light), and
// how many brightness levels it shows (shading, not a flat fill).
void LitModel(const QImage& view, double* cover, int* levels) {
  long lit = 0;
  bool seen[256] = {};
  for (int y = 0; y < view.height(); ++y)
    for (int x = 0; x < view.width(); ++x) {
      const QRgb p = view.pixel(x, y);
      if (qRed(p) > 80 && qRed(p) > qBlue(p) + 30 && qGreen(p) > 30) {
        ++lit;
        seen[qGray(p)] = true;
      }
    }
  *cover = view.isNull() ? 0.0 : double(lit) / (double(view.width()) * view.height());
  *levels = 0;
  for (bool s : seen) *levels += s;
}

void Close(Display* d, Window frame) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = frame;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, frame, False, NoEventMask, &e);
  XFlush(d);
}

// The checks, run inside the Xvfb display.
void RunUnderXvfb() {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr) << "no X display inside xvfb-run";
  const std::string program = std::string(BRIVANE_BIN_DIR) + "/brivane";
  const std::string scene = std::string(BRIVANE_SOURCE_DIR) + "/samples/demo.ibl";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    execl(program.c_str(), program.c_str(), scene.c_str(), (char*)nullptr);
    _exit(127);
  }

  Window frame = 0;
  EXPECT_TRUE(WaitFor(60, [&] { return (frame = FindFrame(d)) != 0; })) << "no window titled Brivane";
  Window view = 0;
  QImage shot;
  double cover = 0;
  int levels = 0, area = 0;
  if (frame) {
    // The scene loads and draws within a few frames; allow a slow machine its time.
    WaitFor(60, [&] {
      view = FindView(d, frame, &area);
      if (!view) return false;
      shot = Grab(d, view);
      LitModel(shot, &cover, &levels);
      return cover > 0.03 && levels > 40;
    });
    const std::string dir = ShotDir();
    std::string cmd = "xwd -root -silent | convert xwd:- '" + dir + "/process-screen.png' 2>/dev/null";
    if (Which("xwd") && Which("convert") && std::system(cmd.c_str()) != 0) fprintf(stderr, "no whole-screen shot\n");
    shot.save(QString::fromStdString(dir + "/process-view.png"));
    EXPECT_NE(view, 0u);
    EXPECT_GT(area, 200 * 150);
    EXPECT_GT(cover, 0.03) << "the View pane does not show the lit model";
    EXPECT_GT(levels, 40) << "the model is not shaded";
    Close(d, frame);
  }

  int status = 0;
  pid_t done = 0;
  const bool ended = WaitFor(60, [&] { return (done = waitpid(pid, &status, WNOHANG)) == pid; });
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  EXPECT_TRUE(ended) << "the editor did not end after its window was closed";
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
  XCloseDisplay(d);
}

TEST(EditorProcess, ShowsTheLitDemoUnderXvfbAndExitsCleanlyWhenClosed) {
  if (getenv(kInner)) {
    RunUnderXvfb();
    return;
  }
  if (!Which("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  const std::string log = ShotDir() + "/process-inner.log";
  const std::string cmd = std::string(kInner) + "=1 xvfb-run -a -s '-screen 0 1280x1024x24' '" + self +
                          "' --gtest_filter=EditorProcess.* > '" + log + "' 2>&1";
  const int rc = std::system(cmd.c_str());
  std::string out;
  if (FILE* f = fopen(log.c_str(), "rb")) {
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, got);
    fclose(f);
  }
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << out;
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

}  // namespace
