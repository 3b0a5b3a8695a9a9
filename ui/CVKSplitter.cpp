/*
 * Lets the user drag the bar between two panes and shares their space anew on release. A press
 * records the pointer and the bar, each move computes a new bar from those starting values, and
 * EndDrag applies or drops the result. Until then only the drag frame moves, while the panes keep
 * their rectangles and weights. Bars are kept in host coordinates and shifted to global ones just
 * for the frame.
 */
#include "CVKSplitter.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "CVKDockDragFrame.h"

CVKSplitter::CVKSplitter(CVKDockPane* c, CVKDockPane* a, CVKDockPane* b, QWidget* host)
    : QWidget(host), container(c), first(a), second(b) {
  setCursor(c && c->IsHorizontal() ? Qt::SizeHorCursor : Qt::SizeVerCursor);
  setFocusPolicy(Qt::NoFocus);
}

// The frame is created without a parent, so no other widget deletes it.
CVKSplitter::~CVKSplitter() { delete frame; }

void CVKSplitter::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Button));
}

QPoint CVKSplitter::HostPoint(const QPointF& globalPos) const {
  const QWidget* host = parentWidget();
  return host ? host->mapFromGlobal(globalPos.toPoint()) : mapFromGlobal(globalPos.toPoint());
}

void CVKSplitter::mousePressEvent(QMouseEvent* e) {
  // During a drag a further press never starts a new one; the right button cancels.
  if (dragging) {
    if (e->button() == Qt::RightButton) EndDrag(false);
    return;
  }
  if (e->button() != Qt::LeftButton || !container || !first || !second) return;
  dragging = true;
  pressHost = HostPoint(e->globalPosition());
  startBar = CVKDockRect::FromQRect(geometry());
  bar = startBar;
  // EndDrag makes the matching call that releases the input.
  CVKDockGrabInput(this, true);
  if (!frame) frame = new CVKDockDragFrame();
  const QPoint g = parentWidget() ? parentWidget()->mapToGlobal(QPoint(0, 0)) : QPoint();
  frame->ShowFrame(bar.Moved(g.x(), g.y()), VKDOCK_FLOAT, true);
}

void CVKSplitter::mouseMoveEvent(QMouseEvent* e) {
  if (!dragging) return;
  const QPoint p = HostPoint(e->globalPosition());
  const CVKDockRect& a = first->rect;
  const CVKDockRect& b = second->rect;
  // The bar stays inside the two neighbours, its far edge pulled in by its own thickness.
  if (container->IsHorizontal()) {
    const int lo = std::min(a.left, b.left), hi = std::max(a.right, b.right) - VKDOCK_SPLITTER_SIZE;
    // With panes at 0..100 and 104..300 and a 4-pixel bar, x stays within 0..296. The inner max
    // keeps the bounds in order when the panes together are narrower than the bar, as std::clamp
    // requires.
    const int x = std::clamp(startBar.left + p.x() - pressHost.x(), lo, std::max(lo, hi));
    bar = {x, startBar.top, x + VKDOCK_SPLITTER_SIZE, startBar.bottom};
  } else {
    const int lo = std::min(a.top, b.top), hi = std::max(a.bottom, b.bottom) - VKDOCK_SPLITTER_SIZE;
    const int y = std::clamp(startBar.top + p.y() - pressHost.y(), lo, std::max(lo, hi));
    bar = {startBar.left, y, startBar.right, y + VKDOCK_SPLITTER_SIZE};
  }
  const QPoint g = parentWidget() ? parentWidget()->mapToGlobal(QPoint(0, 0)) : QPoint();
  if (frame) frame->ShowFrame(bar.Moved(g.x(), g.y()), VKDOCK_FLOAT, true);
}

void CVKSplitter::mouseReleaseEvent(QMouseEvent* e) {
  if (dragging && e->button() == Qt::LeftButton) EndDrag(true);
}

void CVKSplitter::keyPressEvent(QKeyEvent* e) {
  if (dragging && e->key() == Qt::Key_Escape) {
    EndDrag(false);
    return;
  }
  QWidget::keyPressEvent(e);
}

void CVKSplitter::EndDrag(bool confirm) {
  dragging = false;
  CVKDockGrabInput(this, false);
  if (frame) frame->HideFrame();
  // A bar back at its start changes nothing, so a mere click leaves the weights as they were.
  if (!confirm || bar == startBar || !container || !first || !second) return;
  const bool horz = container->IsHorizontal();
  if (horz) {
    first->rect.right = bar.left;
    second->rect.left = bar.right;
  } else {
    first->rect.bottom = bar.top;
    second->rect.top = bar.bottom;
  }
  const int len1 = horz ? first->rect.Width() : first->rect.Height();
  const int len2 = horz ? second->rect.Width() : second->rect.Height();
  if (len1 + len2 > 0) {
    // The two neighbours share what they had between them in their new proportion.
    const float g = first->weight + second->weight;
    // Weights 1 and 1 with new lengths 300 and 100 become 1.5 and 0.5.
    first->weight = g * float(len1) / float(len1 + len2);
    // Taking the remainder keeps the pair's sum, so the shares of other children in the container
    // are not disturbed.
    second->weight = g - first->weight;
  }
  const CVKDockRect r = container->rect;
  container->Layout(r.left, r.top, r.right, r.bottom);
  if (QWidget* host = parentWidget()) host->update();
}
