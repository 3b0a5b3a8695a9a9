// CVKDockDragFrame: the inverted outline shown while a caption or a splitter bar is dragged. It is
// a small frameless top-level window shaped (masked) to the outline, so that it shows over every
// window of the program without a compositor and never takes the mouse.
#pragma once

#include <QRegion>
#include <QWidget>

#include "CVKDockPane.h"

class CVKDockPaneMgr;

// Captures (or releases) mouse and keyboard of `w` for a drag.
void CVKDockGrabInput(QWidget* w, bool grab);

class CVKDockDragFrame : public QWidget {
  Q_OBJECT

 public:
  // `mgr` paints the outline (DrawDragFrame); without one a plain pattern is painted.
  explicit CVKDockDragFrame(CVKDockPaneMgr* mgr = nullptr);

  // Shows the outline of `screenRect` (global coordinates) for a drop at `position`: a 4-pixel
  // frame, with a tab notch at the bottom left for position 5. `solid` fills the whole area
  // instead (a splitter's bar).
  void ShowFrame(const CVKDockRect& screenRect, int position, bool solid = false);
  void HideFrame();

  CVKDockRect screenRect;  // what is shown now (global coordinates)
  int position = VKDOCK_FLOAT;
  CVKDockPaneMgr* manager = nullptr;

  // The outline's area inside a rectangle of width w and height h at the origin.
  static QRegion FrameRegion(int w, int h, int position);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool solid = false;
};
