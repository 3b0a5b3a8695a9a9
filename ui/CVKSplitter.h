// CVKSplitter: the 4-pixel bar between two neighbouring children of a split container. Dragging it
// with the left button moves an inverted bar along the container's axis; releasing gives the two
// neighbours their new lengths and shares of the container (Escape or the right button cancels).
#pragma once

#include <QWidget>

#include "CVKDockPane.h"

class CVKDockDragFrame;

class CVKSplitter : public QWidget {
  Q_OBJECT

 public:
  CVKDockPane* container = nullptr;
  CVKDockPane* first = nullptr;   // left or upper neighbour
  CVKDockPane* second = nullptr;  // right or lower neighbour

  CVKSplitter(CVKDockPane* container, CVKDockPane* first, CVKDockPane* second, QWidget* host);
  ~CVKSplitter() override;

  bool IsDragging() const { return dragging; }
  // The bar's current rectangle in host coordinates while dragging.
  CVKDockRect BarRect() const { return bar; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void EndDrag(bool confirm);
  QPoint HostPoint(const QPointF& globalPos) const;

  bool dragging = false;
  QPoint pressHost;         // press point in host coordinates
  CVKDockRect startBar;     // the splitter's own rectangle when the drag began
  CVKDockRect bar;          // where the inverted bar is now
  CVKDockDragFrame* frame = nullptr;
};
