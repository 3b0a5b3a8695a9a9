/*
 * Keeps the docked tree and the list of floating windows, and passes mouse, key and paint events
 * of a host to the tree it shows. A press on a caption leads to BeginDrag, moves update the drop
 * target and the outline, and a release leads through EndDrag to Dock; Escape or the right button
 * cancels. Dock detaches the node, inserts it at its new place, lays the tree out and only then
 * deletes collapsed containers, because their addresses are still needed to find what replaced
 * them. The docked tree is laid out to the size that resizeEvent last recorded.
 */
#include "CVKDockPaneMgr.h"

#include <QCursor>
#include <QFrame>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

#include "CVKDockDragFrame.h"
#include "CVKMiniWnd.h"

namespace {

// True where the new node goes behind its neighbour in display order; a new tab therefore lands to
// the right of the tab it was dropped on.
bool IsAfter(int pos) { return pos == VKDOCK_RIGHT || pos == VKDOCK_BOTTOM || pos == VKDOCK_TAB; }
bool IsHorizontalPos(int pos) { return pos == VKDOCK_LEFT || pos == VKDOCK_RIGHT; }

unsigned MouseFlags(const QMouseEvent* e) {
  // The held buttons and keys as the window system reports them with a mouse message.
  unsigned f = 0;
  // buttons() gives the held set, which on a press already includes the button just pressed.
  if (e->buttons() & Qt::LeftButton) f |= 0x0001;
  if (e->buttons() & Qt::RightButton) f |= 0x0002;
  if (e->modifiers() & Qt::ShiftModifier) f |= 0x0004;
  if (e->modifiers() & Qt::ControlModifier) f |= 0x0008;
  if (e->buttons() & Qt::MiddleButton) f |= 0x0010;
  return f;
}

}  // namespace

CVKDockPaneMgr::CVKDockPaneMgr(QWidget* parent) : QWidget(parent) {
  // Without tracking, Qt sends moves only while a button is held, and the cursor would not change
  // over a caption.
  setMouseTracking(true);
  setFont(CVKDockPane::GuiFont());
}

CVKDockPaneMgr::~CVKDockPaneMgr() {
  // A grab left in place would keep mouse and keyboard tied to the host after the drag has lost
  // its manager.
  if (dragHost) CVKDockGrabInput(dragHost, false);
  dragNode = nullptr;
  delete dragFrame;
  dragFrame = nullptr;
  std::vector<CVKMiniWnd*> wnds;
  // The list is swapped out so that the loop does not run over a member that could change while
  // windows are being deleted.
  wnds.swap(floating);
  for (CVKMiniWnd* w : wnds) {
    w->manager = nullptr;
    delete w;
  }
  // Emptied floating windows still waiting for deletion are children too; this manager will be
  // gone when they go.
  for (CVKMiniWnd* w : findChildren<CVKMiniWnd*>(Qt::FindDirectChildrenOnly)) w->manager = nullptr;
  // The tree has to go while the child widgets still exist: the nodes delete their splitters,
  // which QWidget's destructor would otherwise have deleted already.
  delete root;
  root = nullptr;
  DeleteQueued();
}

// ---- creation and panes -------------------------------------------------------------------

bool CVKDockPaneMgr::Create(QWidget* parent) {
  if (!parent) return false;
  owner = parent;
  setParent(parent);
  setCursor(Qt::ArrowCursor);
  // The docking area draws its own edges; the parent's sunken edge goes.
  if (auto* frame = qobject_cast<QFrame*>(parent)) frame->setFrameShape(QFrame::NoFrame);
  // The filter only watches the parent's resizes. The event still goes on to the parent, since
  // eventFilter returns the base class's answer.
  parent->installEventFilter(this);
  FollowParent();
  // Needed even if the manager was visible before, because setParent hides a widget.
  show();
  return true;
}

void CVKDockPaneMgr::FollowParent() {
  // A parent that lays out its children itself (a main window's central area) places the
  // manager; any other parent gives it its whole client area.
  if (owner && !owner->layout()) setGeometry(owner->contentsRect());
}

bool CVKDockPaneMgr::eventFilter(QObject* watched, QEvent* event) {
  if (watched == owner && event->type() == QEvent::Resize) FollowParent();
  return QWidget::eventFilter(watched, event);
}

CVKDockPane* CVKDockPaneMgr::AddPane(const QString& name, int left, int top, int right, int bottom, int position,
                                     CVKDockPane* relative) {
  auto* node = new CVKDockPane(this);
  node->name = name;
  node->caption = name;
  // Set before Insert, which derives the weights from the children's rectangles. The next layout
  // replaces these numbers with real positions.
  node->rect = {left, top, right, bottom};
  node->position = uint8_t(position);
  Insert(node, position, relative);
  // Panes added once the manager has a size appear at the next turn of the event loop; panes
  // added in a row keep the rectangles they were given for their weights.
  if (lastLayout.Width() > 0 && lastLayout.Height() > 0 && !layoutPending) {
    layoutPending = true;
    // Passing `this` as context drops the queued call if the manager is destroyed first. The
    // pending flag makes several panes added in a row share one layout.
    QMetaObject::invokeMethod(
        this,
        [this] {
          layoutPending = false;
          Relayout();
        },
        Qt::QueuedConnection);
  }
  return node;
}

// Searches the docked tree only; the trees of floating windows are not visited.
CVKDockPane* CVKDockPaneMgr::FindPane(const QString& name) { return root ? root->FindPane(name) : nullptr; }

void CVKDockPaneMgr::AttachWindow(const QString& name, QWidget* window) {
  CVKDockPane* leaf = FindPane(name);
  if (!leaf || !window) return;
  leaf->SetWindow(window);
}

QWidget* CVKDockPaneMgr::CreateView(const QString& name, VIEWCLASS viewClass, void* context) {
  // The pane is looked up before anything is built, so an unknown name does not leave a view
  // without a place.
  if (!viewClass || !FindPane(name)) return nullptr;
  auto* frame = new QFrame(this);
  frame->setFrameShape(QFrame::NoFrame);
  auto* lay = new QVBoxLayout(frame);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  QWidget* view = viewClass(frame, context);
  if (!view) {
    // The frame has not been attached or recorded yet, so deleting it undoes the whole attempt.
    delete frame;
    return nullptr;
  }
  lay->addWidget(view);
  frames.push_back(frame);
  views.push_back(view);
  AttachWindow(name, frame);
  return view;
}

void CVKDockPaneMgr::SetCaption(const QString& name, const QString& text) {
  CVKDockPane* leaf = FindPane(name);
  if (!leaf) return;
  // Only the shown text changes. Lookups go on using the name the pane was added with.
  leaf->caption = text;
  // The caption's height and its tab's width follow the text.
  Relayout();
}

void CVKDockPaneMgr::ShowPane(const QString& name) {
  if (CVKDockPane* leaf = FindPane(name)) leaf->ShowPane();
  update();
}

bool CVKDockPaneMgr::SaveLayout(const QString& path) {
  FILE* f = std::fopen(path.toLocal8Bit().constData(), "wb");
  if (!f) return false;
  if (root) root->Dump(f, 0);
  // Buffered output may fail only when it is flushed, so the result of closing decides. With no
  // panes the file is empty and the call still succeeds.
  const bool ok = std::fclose(f) == 0;
  return ok;
}

// ---- hosts --------------------------------------------------------------------------------

CVKDockPane* CVKDockPaneMgr::HostRoot(QWidget* host) const {
  if (host == this) return root;
  for (CVKMiniWnd* w : floating)
    if (w == host) return w->root;
  return nullptr;
}

// Does not delete the previous root; the caller has moved or queued it. A null node leaves the
// host empty.
void CVKDockPaneMgr::SetHostRoot(QWidget* host, CVKDockPane* node) {
  if (host == this) {
    root = node;
  } else {
    for (CVKMiniWnd* w : floating)
      if (w == host) w->root = node;
  }
  if (!node) return;
  // Cleared before SetHost, whose IsShown check would otherwise climb into the tree the node came
  // from.
  node->parent = nullptr;
  node->SetHost(host);
  node->ShowWindows(true);
}

void CVKDockPaneMgr::FloatingClosed(CVKMiniWnd* wnd) {
  floating.erase(std::remove(floating.begin(), floating.end(), wnd), floating.end());
  // The drag is cancelled with its window, since dragHost would otherwise point to a host that is
  // going away.
  if (dragHost == wnd) EndDrag(false, QPoint());
}

void CVKDockPaneMgr::QueueDelete(CVKDockPane* container, CVKDockPane* replacement) {
  deleteQueue.push_back(container);
  replacements.emplace_back(container, replacement);
}

void CVKDockPaneMgr::DeleteQueued() {
  std::vector<CVKDockPane*> queue;
  queue.swap(deleteQueue);
  // The pairs refer to containers about to be deleted. A later node could get the same address and
  // be mistaken for one of them.
  replacements.clear();
  for (CVKDockPane* c : queue) {
    c->children.clear();  // any child has found a new parent
    delete c;
  }
}

void CVKDockPaneMgr::Relayout() {
  // Before the first resize there is no size to lay out to; resizeEvent does the first layout.
  // Floating windows are not laid out here.
  if (root && lastLayout.Width() > 0 && lastLayout.Height() > 0)
    root->Layout(lastLayout.left, lastLayout.top, lastLayout.right, lastLayout.bottom);
  update();
}

CVKDockRect CVKDockPaneMgr::ToGlobal(QWidget* host, const CVKDockRect& r) const {
  if (!host) return r;
  const QPoint o = host->mapToGlobal(QPoint(0, 0));
  return r.Moved(o.x(), o.y());
}

// ---- docking ------------------------------------------------------------------------------

void CVKDockPaneMgr::Insert(CVKDockPane* node, int position, CVKDockPane* target) {
  const bool horizontal = IsHorizontalPos(position);
  const bool after = IsAfter(position);
  node->manager = this;
  // The first node becomes the root whatever its position says, as there is nothing to place it
  // against.
  if (!root) {
    root = node;
    node->parent = nullptr;
    node->SetHost(this);
    node->ShowWindows(true);
    return;
  }
  if (!target) target = root;
  // `p` is the container to insert into and `r` the sibling to insert beside. For a container
  // target there is no sibling; for a leaf that is itself the root, `p` is null and a container
  // must be created.
  CVKDockPane* p = target->IsContainer() ? target : target->parent;
  CVKDockPane* r = target->IsContainer() ? nullptr : target;
  if (!p || !p->Accepts(position)) {
    // When a container target does not accept the position, the whole tree of its host is wrapped.
    // Dropping N at the top of a root that holds A and B side by side gives a vertical container
    // with N above the old root.
    if (!r) r = HostRoot(p->host);
    auto* c = new CVKDockPane(this);
    c->kind = position == VKDOCK_TAB ? VKDOCK_KIND_TAB : VKDOCK_KIND_SPLIT;
    c->position = uint8_t(position);
    c->flags = VKDOCK_CONTAINER | (horizontal ? VKDOCK_HORIZONTAL : 0);
    c->rect = node->rect;
    if (!r->parent) {
      c->weight = r->weight;
      SetHostRoot(r->host, c);
    } else {
      r->parent->ReplaceChild(r, c);
    }
    // Added without a rebuild because a lone child needs no bar. The AddChild below makes the
    // splitter and the weights for both children.
    c->AddChild(r, false, nullptr, false);
    p = c;
  }
  // Dropping N to the right of leaf A in a vertical split gives a horizontal container holding A,
  // then N, in A's old place. If A is 300 wide and N's rectangle 100, their weights become 0.75
  // and 0.25.
  p->AddChild(node, after, r && r->parent == p ? r : nullptr, true);
}

void CVKDockPaneMgr::Dock(CVKDockPane* node, int position, CVKDockPane* target, const CVKDockRect& rect) {
  if (!node) return;
  // A node cannot be its own neighbour, so the drop falls back to the root of the docked tree.
  if (target == node) target = nullptr;
  auto* mini = qobject_cast<CVKMiniWnd*>(node->host);
  // True only when the node is the entire content of a floating window; such a window is moved or
  // dissolved as a whole.
  const bool floats = mini && mini->root == node;
  if (position == VKDOCK_FLOAT) {
    if (floats) {
      mini->setGeometry(rect.ToQRect());
    } else {
      if (node->parent)
        node->parent->RemoveChild(node);
      else if (root == node)
        root = nullptr;
      node->position = VKDOCK_FLOAT;
      floating.push_back(new CVKMiniWnd(this, node, rect));
    }
  } else {
    if (floats) {
      // Back into the layout: the floating window is emptied and goes.
      floating.erase(std::remove(floating.begin(), floating.end(), mini), floating.end());
      mini->root = nullptr;
      mini->manager = nullptr;
      // The hosted windows move to the manager before the floating window is deleted, or they
      // would be destroyed as its children. Clearing its root above detaches the node from it.
      node->SetHost(this);
      mini->hide();
      mini->deleteLater();
    }
    // Has to precede the insertion, because the weights are computed from this rectangle.
    node->rect = rect;
    node->position = uint8_t(position);
    CVKDockPane* parent = node->parent;
    // The node already lives in the target, so it is only reordered. Taking it out first could
    // collapse the very container it is meant to stay in.
    if (target && target == parent && parent->Accepts(position)) {
      parent->MoveChild(node, IsAfter(position));
    } else {
      if (parent)
        parent->RemoveChild(node);
      else if (root == node)
        root = nullptr;
      // A target container that collapsed as the node left it is now the child that took its
      // place.
      for (bool moved = true; moved && target;) {
        moved = false;
        for (const auto& [gone, successor] : replacements)
          if (gone == target) {
            // The loop repeats because a successor may itself have been replaced. A null successor
            // ends it, and Insert then uses the root.
            target = successor;
            moved = true;
            break;
          }
      }
      Insert(node, position, target);
    }
  }
  Relayout();
  // Last, since the replacement pairs were needed up to the insertion and are cleared here.
  DeleteQueued();
}

CVKDockPane* CVKDockPaneMgr::HitTest(const QPoint& cursor, CVKDockPane* dragged, CVKDockRect* rect, int* position,
                                     int margin) {
  if (!root) return nullptr;
  // The point is in the manager's client coordinates. Only the docked tree is searched, so a
  // floating window is not a drop target.
  return root->HitTest(cursor.x(), cursor.y(), dragged, rect, position, margin);
}

// ---- the caption drag ---------------------------------------------------------------------

void CVKDockPaneMgr::DrawDragFrame(QPainter* dc, const CVKDockRect& rect, int position) {
  // The same region masks the outline window, so the painted pattern and the window's shape agree.
  const QRegion shape = CVKDockDragFrame::FrameRegion(rect.Width(), rect.Height(), position)
                            .translated(rect.left, rect.top);
  dc->save();
  dc->setClipRegion(shape);
  dc->fillRect(rect.ToQRect(), Qt::white);
  dc->fillRect(rect.ToQRect(), QBrush(Qt::black, Qt::Dense4Pattern));
  dc->restore();
}

void CVKDockPaneMgr::BeginDrag(CVKDockPane* node) {
  // A second drag cannot start while one is running, and a node without a host has no window to
  // take the grab.
  if (!node || dragNode || !node->host) return;
  dragNode = node;
  dragHost = node->host;
  // A drag started by a caption press measures from the press; any other from the cursor.
  dragStart = inPress ? pressGlobal : QCursor::pos();
  dragTarget = nullptr;
  dragPosition = VKDOCK_FLOAT;
  dragRect = ToGlobal(node->host, node->rect);
  CVKDockGrabInput(dragHost, true);
  if (!dragFrame) dragFrame = new CVKDockDragFrame(this);
  dragFrame->ShowFrame(dragRect, VKDOCK_FLOAT);
}

void CVKDockPaneMgr::DragMove(const QPoint& globalPos) {
  if (!dragNode) return;
  CVKDockRect r;
  int pos = VKDOCK_FLOAT;
  CVKDockPane* target = HitTest(mapFromGlobal(globalPos), dragNode, &r, &pos, 10);
  CVKDockRect shown;
  if (target) {
    // A docking target keeps its rectangle in the manager's coordinates, because Dock stores it in
    // the node. A floating one stays global, because it becomes a window's geometry. Only the
    // outline is global in both cases.
    dragRect = r;
    shown = ToGlobal(this, r);
  } else {
    // Floating: the node's own rectangle follows the cursor.
    pos = VKDOCK_FLOAT;
    const QPoint d = globalPos - dragStart;
    // Measured from the start of the drag each time, so errors do not add up. A press at (100,100)
    // and a cursor at (130,90) move the rectangle by (30,-10).
    dragRect = ToGlobal(dragNode->host, dragNode->rect).Moved(d.x(), d.y());
    shown = dragRect;
  }
  dragTarget = target;
  dragPosition = pos;
  if (dragFrame) dragFrame->ShowFrame(shown, pos);
}

void CVKDockPaneMgr::EndDrag(bool confirm, const QPoint& globalPos) {
  CVKDockPane* node = dragNode;
  if (!node) return;
  // Target and rectangle are worked out again for the release point, which may differ from the
  // last move received.
  if (confirm) DragMove(globalPos);
  if (dragFrame) dragFrame->HideFrame();
  if (dragHost) CVKDockGrabInput(dragHost, false);
  // The drag is over before Dock runs, so hosts that close or receive input during docking do not
  // see a drag still in progress.
  dragHost = nullptr;
  dragNode = nullptr;
  // A press and release at the same place is a click on the caption, not a move.
  if (confirm && globalPos != dragStart) Dock(node, dragPosition, dragTarget, dragRect);
  dragTarget = nullptr;
}

// ---- host input and painting --------------------------------------------------------------

void CVKDockPaneMgr::HostMousePress(QWidget* host, QMouseEvent* e) {
  if (dragNode) {
    // During a drag the right button cancels and other presses are ignored.
    if (e->button() == Qt::RightButton) EndDrag(false, e->globalPosition().toPoint());
    return;
  }
  if (e->button() != Qt::LeftButton) return;
  pressGlobal = e->globalPosition().toPoint();
  // Set only while the press is being passed down, so that a BeginDrag called from it measures
  // from pressGlobal.
  inPress = true;
  if (CVKDockPane* r = HostRoot(host)) {
    const QPoint p = e->position().toPoint();
    r->OnLButtonDown(MouseFlags(e), p.x(), p.y());
  }
  inPress = false;
}

void CVKDockPaneMgr::HostMouseMove(QWidget* host, QMouseEvent* e) {
  if (dragNode) {
    DragMove(e->globalPosition().toPoint());
    return;
  }
  CVKDockPane* r = HostRoot(host);
  const QPoint p = e->position().toPoint();
  // When no caption claims the point, the arrow is restored; otherwise the move cursor would stay
  // after leaving a caption.
  if (!r || !r->OnMouseMove(MouseFlags(e), p.x(), p.y())) host->setCursor(Qt::ArrowCursor);
}

void CVKDockPaneMgr::HostMouseRelease(QWidget*, QMouseEvent* e) {
  if (dragNode && e->button() == Qt::LeftButton) EndDrag(true, e->globalPosition().toPoint());
}

// Returns whether the key was used. Escape outside a drag is left to the caller's normal handling.
bool CVKDockPaneMgr::HostKeyPress(QWidget*, QKeyEvent* e) {
  if (!dragNode || e->key() != Qt::Key_Escape) return false;
  EndDrag(false, QPoint());
  return true;
}

void CVKDockPaneMgr::PaintHost(QWidget* host, CVKDockPane* hostRoot) {
  QPainter p(host);
  if (hostRoot) {
    hostRoot->Draw(&p);
    return;
  }
  // An empty docking area: white inside an etched edge.
  const QRect r = host->rect();
  p.fillRect(r, Qt::white);
  const QPalette pal = host->palette();
  p.setPen(pal.color(QPalette::Dark));
  // With a one-pixel pen drawRect covers one pixel more than the rectangle's size. In a host 100
  // wide the dark frame spans x 0 to 98 and the light one 1 to 99.
  p.drawRect(r.adjusted(0, 0, -2, -2));
  p.setPen(pal.color(QPalette::Light));
  p.drawRect(r.adjusted(1, 1, -1, -1));
}

void CVKDockPaneMgr::paintEvent(QPaintEvent*) { PaintHost(this, root); }

void CVKDockPaneMgr::resizeEvent(QResizeEvent*) {
  // Recorded even without a tree, so that panes added later have a size to be laid out to.
  lastLayout = {0, 0, width(), height()};
  if (root) root->Layout(0, 0, width(), height());
  update();
}

void CVKDockPaneMgr::mousePressEvent(QMouseEvent* e) { HostMousePress(this, e); }
void CVKDockPaneMgr::mouseMoveEvent(QMouseEvent* e) { HostMouseMove(this, e); }
void CVKDockPaneMgr::mouseReleaseEvent(QMouseEvent* e) { HostMouseRelease(this, e); }

void CVKDockPaneMgr::keyPressEvent(QKeyEvent* e) {
  // Unused keys go to the base class, which lets them travel on to the parent widget.
  if (!HostKeyPress(this, e)) QWidget::keyPressEvent(e);
}
