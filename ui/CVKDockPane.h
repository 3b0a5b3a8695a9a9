// CVKDockPane: one node of the docking layout's tree. A leaf shows a caption strip with its title
// and hosts one window under it; a container is either a split container (children side by side or
// stacked, separated by CVKSplitter bars, each child holding a weight of the container's length)
// or a tab container (one child visible at a time, a strip of tabs along its bottom edge).
//
// A node is not a window: the window whose client area holds it (the manager, or a floating
// CVKMiniWnd) paints it and forwards mouse input to it. All rectangles are in that host's client
// coordinates, as (left, top, right, bottom) with right and bottom outside the area.
#pragma once

#include <QFont>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <cstdio>
#include <vector>

class CVKDockPaneMgr;
class CVKSplitter;
class QPainter;

// flags
#define VKDOCK_CONTAINER 0x01
#define VKDOCK_HORIZONTAL 0x02  // split container: children side by side

// position: how a node was docked (and where a drop puts it)
#define VKDOCK_LEFT 0
#define VKDOCK_RIGHT 1
#define VKDOCK_TOP 2
#define VKDOCK_BOTTOM 3
#define VKDOCK_FLOAT 4
#define VKDOCK_TAB 5

// container kind
#define VKDOCK_KIND_TAB 5
#define VKDOCK_KIND_SPLIT 6

// Fixed geometry of the layout, in pixels.
#define VKDOCK_SPLITTER_SIZE 4
#define VKDOCK_TAB_STRIP 20
#define VKDOCK_TAB_PADDING 24
#define VKDOCK_EMPTY_CAPTION 20  // caption strip height of a leaf with no caption text

// A rectangle as the layout computes it: right and bottom are outside.
struct CVKDockRect {
  int left = 0, top = 0, right = 0, bottom = 0;

  CVKDockRect() = default;
  CVKDockRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
  static CVKDockRect FromQRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
  QRect ToQRect() const { return QRect(left, top, right - left, bottom - top); }
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  CVKDockRect Moved(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
  bool operator==(const CVKDockRect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
  bool operator!=(const CVKDockRect& o) const { return !(*this == o); }
};

class CVKDockPane {
 public:
  uint8_t flags = 0;
  QString name;
  QString caption;
  uint8_t position = VKDOCK_LEFT;
  uint8_t kind = 0;  // containers only
  CVKDockRect rect;
  CVKDockRect captionRect;  // leaf: caption strip; tab container: tab strip
  CVKDockRect clientRect;   // leaf: the window's area; tab container: the current child's area
  float weight = 1.0f;
  QWidget* host = nullptr;
  QPointer<QWidget> window;  // leaf: the hosted window (not owned: it is a child of the host)
  CVKDockPaneMgr* manager = nullptr;
  CVKDockPane* parent = nullptr;
  std::vector<CVKDockPane*> children;   // display order; owned
  std::vector<CVKSplitter*> splitters;  // split containers: one fewer than children
  std::vector<CVKDockRect> tabRects;    // tab containers: one per child
  QIcon icon;                           // drawn before the node's tab text
  int currentTab = 0;

  explicit CVKDockPane(CVKDockPaneMgr* mgr);
  CVKDockPane(const CVKDockPane&) = delete;
  CVKDockPane& operator=(const CVKDockPane&) = delete;
  // Deletes the children (the whole subtree) and the splitters; hosted windows stay with their
  // host window, which owns them.
  virtual ~CVKDockPane();

  bool IsContainer() const { return flags & VKDOCK_CONTAINER; }
  bool IsHorizontal() const { return flags & VKDOCK_HORIZONTAL; }
  bool IsTab() const { return IsContainer() && kind == VKDOCK_KIND_TAB; }
  bool IsSplit() const { return IsContainer() && kind == VKDOCK_KIND_SPLIT; }

  // Hosts `w` (a leaf): it becomes a visible child of the host, placed at the client rect, shown
  // only while every tab container above shows this branch.
  virtual void SetWindow(QWidget* w);
  // Depth-first search of the leaves (names compare case-sensitively).
  virtual CVKDockPane* FindPane(const QString& paneName);
  // Writes this subtree's layout dump, one tab of indentation per depth.
  virtual void Dump(FILE* file, int depth);
  // Tab container: `child` becomes the current tab; only its windows stay visible.
  virtual void ActivateTab(CVKDockPane* child);
  // Asks the parent tab container to make this node current.
  virtual void ShowPane();
  // Moves this subtree (windows and splitters) into the client area of `w`.
  virtual void SetHost(QWidget* w);
  // Whether a drop at `pos` can become a child of this container without a new container.
  virtual bool Accepts(int pos) const;
  // Mouse over the host at (x, y); returns whether the node handled it.
  virtual bool OnMouseMove(unsigned flags, int x, int y);
  // Left button pressed at (x, y): a leaf's caption starts the caption drag, a tab switches tabs.
  virtual bool OnLButtonDown(unsigned flags, int x, int y);
  // Drop target under (x, y), skipping `dragged`; fills the drop rectangle and position.
  virtual CVKDockPane* HitTest(int x, int y, CVKDockPane* dragged, CVKDockRect* dropRect, int* dropPos,
                               int margin);
  // The cursor shown over a caption: the four-way move cursor.
  virtual void SetDragCursor();
  virtual void Layout(int left, int top, int right, int bottom);
  virtual void Draw(QPainter* dc);
  // Inserts `child` before or after `relative` (null: at the front, or at the end when `after`);
  // a tab container makes it the current tab. `rebuild` also rebuilds splitters and weights.
  virtual void AddChild(CVKDockPane* child, bool after, CVKDockPane* relative, bool rebuild);
  // `newChild` takes `oldChild`'s place and weight.
  virtual void ReplaceChild(CVKDockPane* oldChild, CVKDockPane* newChild);
  virtual void RebuildSplitters();
  virtual void LayoutSplit();
  virtual void LayoutTabs();
  // Each child's weight := its share of the children's summed widths (side by side) or heights.
  virtual void ComputeWeights();
  virtual void ChildExtents(int* sumWidth, int* sumHeight) const;
  // Takes `child` out; a container left with one child is replaced by it, an empty one removes
  // itself; either is queued with the manager for deletion. Returns whether child was found.
  virtual bool RemoveChild(CVKDockPane* child);
  // Moves `child` to the end (or the front) of the children.
  virtual void MoveChild(CVKDockPane* child, bool toEnd);
  virtual CVKDockPane* Root();
  // Shows the windows of every child (split) or only of the current tab (tab).
  virtual void ShowChildren();

  // Whether this node's windows are on screen: no tab container above shows another branch.
  bool IsShown() const;
  // Shows or hides every window and splitter of the subtree, respecting tab containers.
  void ShowWindows(bool visible);
  int IndexOf(const CVKDockPane* child) const;
  // From the node's top to its caption strip's bottom: the caption's text height in the layout's
  // font + 6, or 20 with no caption.
  int CaptionHeight() const;
  // The layout's font: the default GUI font, for caption heights and tab widths.
  static QFont GuiFont();
};
