// CVKMiniWnd: the small frame window of a floating pane. Its root node fills its client area,
// laid out again on every size change; it paints the node and forwards mouse input to it, so the
// caption can be dragged back into the layout. Closing the window deletes the node (and the
// window it hosts).
#pragma once

#include <QWidget>

#include "CVKDockPane.h"

class CVKDockPaneMgr;

class CVKMiniWnd : public QWidget {
  Q_OBJECT

 public:
  CVKDockPane* root = nullptr;
  CVKDockPaneMgr* manager = nullptr;

  // A tool window owned by the manager's top-level window, its client area at `screenRect`.
  CVKMiniWnd(CVKDockPaneMgr* mgr, CVKDockPane* node, const CVKDockRect& screenRect);
  ~CVKMiniWnd() override;

  // Lays the root out in the client rectangle.
  void LayoutRoot();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
};
