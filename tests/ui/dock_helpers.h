// Helpers of the docking-layout tests: a host window with a manager, the main frame's four panes,
// a compact text form of the tree, and caption drags made of real mouse events.
#pragma once

#include <QLabel>
#include <QTest>
#include <QWidget>

#include <ostream>
#include <string>

#include "CVKDockPane.h"
#include "CVKDockPaneMgr.h"
#include "CVKMiniWnd.h"
#include "ui_fixture.h"

inline std::ostream& operator<<(std::ostream& os, const CVKDockRect& r) {
  return os << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
}

namespace docktest {

// A top-level window whose whole client area is the docking area.
struct DockHost {
  QWidget top;
  CVKDockPaneMgr* mgr = new CVKDockPaneMgr;

  DockHost(int w, int h) {
    top.resize(w, h);
    mgr->Create(&top);
  }
  void Show() {
    top.show();
    (void)QTest::qWaitForWindowExposed(&top);
    uitest::Pump();
  }
  CVKDockPane* Pane(const char* name) { return mgr->FindPane(QString::fromUtf8(name)); }
};

// The main frame's panes, each hosting a label named after it.
inline void AddFramePanes(CVKDockPaneMgr* mgr) {
  CVKDockPane* node = mgr->AddPane("Node", 0, 0, 160, 350, VKDOCK_LEFT, nullptr);
  mgr->AddPane("Value", 0, 0, 160, 200, VKDOCK_BOTTOM, node);
  CVKDockPane* view = mgr->AddPane("View", 0, 0, 440, 700, VKDOCK_RIGHT, nullptr);
  mgr->AddPane("Log", 0, 0, 440, 160, VKDOCK_BOTTOM, view);
  for (const char* name : {"Node", "Value", "View", "Log"}) {
    auto* label = new QLabel(QString::fromUtf8(name));
    label->setObjectName(name);
    mgr->AttachWindow(name, label);
  }
}

// The tree as text: leaves by name, H[..] and V[..] split containers, T[..] tab containers.
inline std::string Shape(const CVKDockPane* n) {
  if (!n) return "-";
  if (!n->IsContainer()) return n->name.toStdString();
  std::string s = n->IsTab() ? "T[" : (n->IsHorizontal() ? "H[" : "V[");
  for (size_t i = 0; i < n->children.size(); ++i) s += (i ? "," : "") + Shape(n->children[i]);
  return s + "]";
}

inline QPoint CaptionPoint(const CVKDockPane* leaf) {
  const CVKDockRect& c = leaf->captionRect;
  return QPoint(c.left + c.Width() / 2, c.top + c.Height() / 2);
}

// Presses the left button at `from` on `src`, moves through a point 30 pixels away to `to`
// (both in src's coordinates) and, with `release`, lets go there.
inline void Drag(QWidget* src, QPoint from, QPoint to, bool release = true) {
  QTest::mousePress(src, Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseMove(src, from + QPoint(30, 30));
  QTest::mouseMove(src, to);
  if (release) QTest::mouseRelease(src, Qt::LeftButton, Qt::NoModifier, to);
  uitest::Pump();
}

}  // namespace docktest
