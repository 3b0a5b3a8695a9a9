/*
 * Hosts one tree of dock panes in a floating tool window. The constructor makes the node the root,
 * sizes it to the client area and shows it; after that, painting, mouse and key events go to the
 * manager together with this window.
 */
#include "CVKMiniWnd.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

#include "CVKDockPaneMgr.h"

CVKMiniWnd::CVKMiniWnd(CVKDockPaneMgr* mgr, CVKDockPane* node, const CVKDockRect& screenRect)
    : QWidget(mgr, Qt::Tool), root(node), manager(mgr) {
  setAttribute(Qt::WA_DeleteOnClose);
  setMouseTracking(true);
  setFont(CVKDockPane::GuiFont());
  if (node) setWindowTitle(node->caption);
  // The geometry of a top-level window is its client area; the window manager adds the frame.
  setGeometry(screenRect.left, screenRect.top, std::max(1, screenRect.Width()), std::max(1, screenRect.Height()));
  if (node) {
    node->parent = nullptr;
    node->SetHost(this);
    LayoutRoot();
    node->ShowWindows(true);
  }
  show();
}

CVKMiniWnd::~CVKMiniWnd() {
  // The manager is told while the root still exists. A node that is to outlive the window must be
  // taken out of `root` beforehand, since whatever is there gets deleted.
  if (manager) manager->FloatingClosed(this);
  delete root;
  root = nullptr;
}

void CVKMiniWnd::LayoutRoot() {
  if (root) root->Layout(0, 0, width(), height());
  update();
}

void CVKMiniWnd::paintEvent(QPaintEvent*) {
  if (manager) manager->PaintHost(this, root);
}

void CVKMiniWnd::resizeEvent(QResizeEvent*) { LayoutRoot(); }

void CVKMiniWnd::mousePressEvent(QMouseEvent* e) {
  if (manager) manager->HostMousePress(this, e);
}

void CVKMiniWnd::mouseMoveEvent(QMouseEvent* e) {
  if (manager) manager->HostMouseMove(this, e);
}

void CVKMiniWnd::mouseReleaseEvent(QMouseEvent* e) {
  if (manager) manager->HostMouseRelease(this, e);
}

void CVKMiniWnd::keyPressEvent(QKeyEvent* e) {
  // Keys the manager does not take get the default handling.
  if (!manager || !manager->HostKeyPress(this, e)) QWidget::keyPressEvent(e);
}
