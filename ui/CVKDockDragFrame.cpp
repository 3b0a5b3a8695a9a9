#include "CVKDockDragFrame.h"

#include <QGuiApplication>
#include <QPainter>

#include <algorithm>

#include "CVKDockPaneMgr.h"

namespace {
// The offscreen platform has no pointer, keyboard or window stack: its input arrives at the
// widget it is sent to.
bool Offscreen() { return QGuiApplication::platformName() == QLatin1String("offscreen"); }
}  // namespace

void CVKDockGrabInput(QWidget* w, bool grab) {
  if (!w || Offscreen()) return;
  if (grab) {
    w->grabMouse();
    w->grabKeyboard();
  } else {
    w->releaseKeyboard();
    w->releaseMouse();
  }
}

CVKDockDragFrame::CVKDockDragFrame(CVKDockPaneMgr* mgr)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus),
      manager(mgr) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
}

QRegion CVKDockDragFrame::FrameRegion(int w, int h, int position) {
  const int t = 4;  // thickness
  QRegion r;
  if (position != VKDOCK_TAB || h <= 24 || w <= 40) {
    r += QRect(0, 0, w, t);
    r += QRect(0, h - t, w, t);
    r += QRect(0, 0, t, h);
    r += QRect(w - t, 0, t, h);
    return r;
  }
  // A tab's outline: the body ends 20 pixels above the bottom, where a 40-pixel-wide tab hangs
  // down at the left.
  const int body = h - 20;
  r += QRect(0, 0, w, t);              // top
  r += QRect(0, 0, t, h);              // left, down through the tab
  r += QRect(w - t, 0, t, body);       // right of the body
  r += QRect(40 - t, body - t, w - 40 + t, t);  // bottom of the body, right of the tab
  r += QRect(40 - t, body - t, t, 20 + t);      // right of the tab
  r += QRect(0, h - t, 40, t);                  // bottom of the tab
  return r;
}

void CVKDockDragFrame::ShowFrame(const CVKDockRect& rect, int pos, bool solidBar) {
  screenRect = rect;
  position = pos;
  solid = solidBar;
  const int w = std::max(1, rect.Width()), h = std::max(1, rect.Height());
  setGeometry(rect.left, rect.top, w, h);
  if (Offscreen())
    ;  // nothing is on a screen to shape
  else if (solid)
    clearMask();
  else
    setMask(FrameRegion(w, h, pos));
  if (!isVisible()) show();
  if (!Offscreen()) raise();
  update();
}

void CVKDockDragFrame::HideFrame() { hide(); }

void CVKDockDragFrame::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (manager && !solid) {
    manager->DrawDragFrame(&p, CVKDockRect(0, 0, width(), height()), position);
    return;
  }
  // The halftone look of an inverted bar: a 50% dot pattern.
  p.fillRect(rect(), Qt::white);
  p.fillRect(rect(), QBrush(Qt::black, Qt::Dense4Pattern));
}
