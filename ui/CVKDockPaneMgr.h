// CVKDockPaneMgr: the docking area of a frame window. It holds a tree of named panes (CVKDockPane)
// that split its client area side by side or stacked, group panes as tabs, resize them with
// splitter bars, move them by dragging their caption and float them in CVKMiniWnd frames.
//
// Owners add panes by name with a starting rectangle and a position relative to another node,
// then attach a window (or create a view) in each. The layout follows the host's size: the manager
// lays its root out in its own client area on every resize.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

#include "CVKDockPane.h"

class CVKDockDragFrame;
class CVKMiniWnd;

class CVKDockPaneMgr : public QWidget {
  Q_OBJECT

 public:
  // A view class: creates the view inside `frame` (its first pane) and returns it.
  typedef QWidget* (*VIEWCLASS)(QWidget* frame, void* context);

  QWidget* owner = nullptr;  // the frame window the manager lives in
  CVKDockPane* root = nullptr;
  std::vector<CVKMiniWnd*> floating;
  std::vector<CVKDockPane*> deleteQueue;  // containers emptied by a re-dock, deleted after it
  std::vector<QWidget*> frames;           // frames made by CreateView (children of the manager)
  std::vector<QWidget*> views;            // the view inside each of those frames
  CVKDockRect lastLayout;                 // where the root was laid out last

  explicit CVKDockPaneMgr(QWidget* parent = nullptr);
  // Deletes the whole tree and destroys every floating window.
  ~CVKDockPaneMgr() override;

  // Hosts `window` in the named leaf.
  virtual void AttachWindow(const QString& name, QWidget* window);
  // Makes a frame (no edge) in the manager, attaches it to the named leaf and lets `viewClass`
  // create the view inside it; returns the view, or null with no such leaf or class.
  virtual QWidget* CreateView(const QString& name, VIEWCLASS viewClass, void* context);
  // Becomes a child of `parent` with the arrow cursor, filling the parent's client area, and shows.
  virtual bool Create(QWidget* parent);
  // A new leaf with that name and caption, rectangle and position, docked relative to `relative`
  // (null: the root).
  virtual CVKDockPane* AddPane(const QString& name, int left, int top, int right, int bottom, int position,
                               CVKDockPane* relative);
  virtual CVKDockPane* FindPane(const QString& name);
  virtual void SetCaption(const QString& name, const QString& text);
  virtual void ShowPane(const QString& name);
  // Writes the layout dump to `path`; false when the file cannot be written.
  virtual bool SaveLayout(const QString& path);
  // Starts the caption drag of `node`: the mouse is captured by the node's host until the left
  // button is released (drop) or Escape or the right button cancels.
  virtual void BeginDrag(CVKDockPane* node);
  // Paints the drag outline of `rect` (painter coordinates) for a drop at `position`.
  virtual void DrawDragFrame(QPainter* dc, const CVKDockRect& rect, int position);
  // Docks `node` at `position` relative to `target` (null: the root).
  virtual void Insert(CVKDockPane* node, int position, CVKDockPane* target);
  // Moves `node` to `position` relative to `target`: floats it at `rect` (global coordinates)
  // for position 4, else docks it with `rect` (manager coordinates) as its new rectangle. The
  // layout is then redone in the last layout rectangle.
  virtual void Dock(CVKDockPane* node, int position, CVKDockPane* target, const CVKDockRect& rect);
  // The drop target under `cursor` (manager coordinates) for `dragged`, or null (the node would
  // float); fills the drop rectangle (manager coordinates) and position.
  virtual CVKDockPane* HitTest(const QPoint& cursor, CVKDockPane* dragged, CVKDockRect* rect, int* position,
                               int margin);

  // The root of a host window: this manager's root or a floating window's.
  CVKDockPane* HostRoot(QWidget* host) const;
  void SetHostRoot(QWidget* host, CVKDockPane* node);
  // Queues `container` for deletion; `replacement` took its place (null when it just vanished).
  void QueueDelete(CVKDockPane* container, CVKDockPane* replacement);
  void DeleteQueued();
  // Lays the root out again in the last layout rectangle and repaints.
  void Relayout();

  // The caption drag in progress (for hosts and observers).
  bool IsDragging() const { return dragNode != nullptr; }
  CVKDockPane* dragNode = nullptr;
  CVKDockPane* dragTarget = nullptr;
  int dragPosition = VKDOCK_FLOAT;
  CVKDockRect dragRect;  // drop rectangle: manager coordinates, or global for position 4
  CVKDockDragFrame* dragFrame = nullptr;

  // Mouse and key input of a host window (this manager or a floating window), in its coordinates.
  void HostMousePress(QWidget* host, QMouseEvent* e);
  void HostMouseMove(QWidget* host, QMouseEvent* e);
  void HostMouseRelease(QWidget* host, QMouseEvent* e);
  bool HostKeyPress(QWidget* host, QKeyEvent* e);
  // Paints the tree of a host window (white with an edge when it has none).
  void PaintHost(QWidget* host, CVKDockPane* hostRoot);

  void FloatingClosed(CVKMiniWnd* wnd);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void DragMove(const QPoint& globalPos);
  void EndDrag(bool confirm, const QPoint& globalPos);
  CVKDockRect ToGlobal(QWidget* host, const CVKDockRect& r) const;
  void FollowParent();

  std::vector<std::pair<CVKDockPane*, CVKDockPane*>> replacements;  // queued container → its successor
  QPointer<QWidget> dragHost;  // the window that captured the mouse for the drag
  QPoint pressGlobal;          // where the left press being handled happened
  bool inPress = false;
  QPoint dragStart;            // global cursor position when the drag began
  bool layoutPending = false;
};
