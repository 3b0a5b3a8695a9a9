// The docking layout: the tree that the main frame's panes build, the rectangles and weights of
// its layout, caption drags that split, tab, float and re-dock panes, splitter drags and host
// resizes. Input is real Qt mouse and key events on the manager, its splitters and floating windows.
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QPointer>

#include <cmath>
#include <string>
#include <vector>

#include "CVKDockDragFrame.h"
#include "CVKSplitter.h"
#include "dock_helpers.h"

namespace {

using docktest::CaptionPoint;
using docktest::DockHost;
using docktest::Drag;
using docktest::Shape;
using uitest::Pump;

class DockTest : public uitest::UiTest {};

int TextHeight() { return QFontMetrics(CVKDockPane::GuiFont()).height(); }
int TextWidth(const QString& s) { return QFontMetrics(CVKDockPane::GuiFont()).horizontalAdvance(s); }

std::string SaveToString(CVKDockPaneMgr* mgr) {
  const QString path = QDir::temp().filePath("brivane_dock_layout.txt");
  EXPECT_TRUE(mgr->SaveLayout(path));
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  const std::string text = f.readAll().toStdString();
  f.remove();
  return text;
}

float WeightSum(const CVKDockPane* c) {
  float s = 0;
  for (const CVKDockPane* k : c->children) s += k->weight;
  return s;
}

// ---- the main frame's layout --------------------------------------------------------------

TEST_F(DockTest, FramePanesBuildTwoColumnsWithWeightsFromTheirRectangles) {
  DockHost h(1000, 700);
  docktest::AddFramePanes(h.mgr);

  CVKDockPane* root = h.mgr->root;
  ASSERT_EQ(Shape(root), "H[V[Node,Value],V[View,Log]]");
  CVKDockPane* left = root->children[0];
  CVKDockPane* right = root->children[1];
  EXPECT_FLOAT_EQ(left->weight, 160.0f / 600.0f);
  EXPECT_FLOAT_EQ(right->weight, 440.0f / 600.0f);
  EXPECT_FLOAT_EQ(h.Pane("Node")->weight, 350.0f / 550.0f);
  EXPECT_FLOAT_EQ(h.Pane("Value")->weight, 200.0f / 550.0f);
  EXPECT_FLOAT_EQ(h.Pane("View")->weight, 700.0f / 860.0f);
  EXPECT_FLOAT_EQ(h.Pane("Log")->weight, 160.0f / 860.0f);
  EXPECT_EQ(root->splitters.size(), 1u);
  EXPECT_EQ(left->splitters.size(), 1u);

  // Names are keys compared case-sensitively; containers are no panes.
  EXPECT_EQ(h.Pane("node"), nullptr);
  EXPECT_EQ(h.Pane(""), nullptr);

  // Before any layout the panes keep the rectangles they were given.
  EXPECT_EQ(SaveToString(h.mgr),
            "Container:<Splitter Horizon>\r\n"
            "{\r\n"
            "\tContainer:<Splitter Vertical>\r\n"
            "\t{\r\n"
            "\t\tPane:<Node> (0,0,160,350)\r\n"
            "\t\tPane:<Value> (0,0,160,200)\r\n"
            "\t}\r\n"
            "\tContainer:<Splitter Vertical>\r\n"
            "\t{\r\n"
            "\t\tPane:<View> (0,0,440,700)\r\n"
            "\t\tPane:<Log> (0,0,440,160)\r\n"
            "\t}\r\n"
            "}\r\n");
  EXPECT_FALSE(h.mgr->SaveLayout("/nonexistent-dir/layout.txt"));
}

TEST_F(DockTest, LayoutGivesLeavesCaptionAndClientRectsAndPlacesSplittersAndWindows) {
  DockHost h(1000, 700);
  docktest::AddFramePanes(h.mgr);
  h.Show();
  const int cap = TextHeight() + 6;

  // Root: 996 free pixels, the left column truncate(996 * 160/600) = 265 wide, then a bar.
  const struct { const char* name; CVKDockRect rect; } leaves[] = {
      {"Node", {0, 0, 265, 442}},      // 696 * 350/550 = 442.9
      {"Value", {0, 446, 265, 700}},
      {"View", {269, 0, 1000, 566}},   // 696 * 700/860 = 566.5
      {"Log", {269, 570, 1000, 700}},
  };
  for (const auto& row : leaves) {
    SCOPED_TRACE(row.name);
    CVKDockPane* p = h.Pane(row.name);
    ASSERT_NE(p, nullptr);
    const CVKDockRect& r = row.rect;
    EXPECT_EQ(p->rect, r);
    EXPECT_EQ(p->captionRect, CVKDockRect(r.left + 1, r.top + 1, r.right - 1, r.top + cap));
    EXPECT_EQ(p->clientRect, CVKDockRect(r.left + 1, r.top + cap, r.right - 1, r.bottom - 1));
    ASSERT_TRUE(p->window);
    EXPECT_EQ(p->window->parentWidget(), h.mgr);
    EXPECT_EQ(p->window->geometry(), p->clientRect.ToQRect());
    EXPECT_TRUE(p->window->isVisible());
  }
  CVKDockPane* root = h.mgr->root;
  EXPECT_EQ(root->splitters[0]->geometry(), QRect(265, 0, 4, 700));
  EXPECT_EQ(root->children[0]->splitters[0]->geometry(), QRect(0, 442, 265, 4));
  EXPECT_EQ(root->children[1]->splitters[0]->geometry(), QRect(269, 566, 731, 4));
  EXPECT_EQ(root->splitters[0]->cursor().shape(), Qt::SizeHorCursor);
  EXPECT_EQ(root->children[0]->splitters[0]->cursor().shape(), Qt::SizeVerCursor);

  // The caption strip's height follows the caption: 20 when empty, the text height + 6 otherwise.
  h.mgr->SetCaption("Node", "");
  EXPECT_EQ(h.Pane("Node")->captionRect, CVKDockRect(1, 1, 264, 20));
  EXPECT_EQ(h.Pane("Node")->clientRect.top, 20);
  h.mgr->SetCaption("Node", QString::fromUtf8("場景"));
  EXPECT_EQ(h.Pane("Node")->captionRect.bottom, cap);
  EXPECT_EQ(h.Pane("Node")->name, "Node");  // the key stays
}

TEST_F(DockTest, HostResizeLaysTheTreeOutAgainWithTheSameWeights) {
  DockHost h(1000, 700);
  docktest::AddFramePanes(h.mgr);
  h.Show();
  const float nodeWeight = h.Pane("Node")->weight;

  h.top.resize(800, 500);
  Pump();
  EXPECT_EQ(h.mgr->geometry(), QRect(0, 0, 800, 500));
  EXPECT_EQ(h.mgr->lastLayout, CVKDockRect(0, 0, 800, 500));
  // 796 * 160/600 = 212.3; 496 * 350/550 = 315.6; 496 * 700/860 = 403.7
  EXPECT_EQ(h.Pane("Node")->rect, CVKDockRect(0, 0, 212, 315));
  EXPECT_EQ(h.Pane("Value")->rect, CVKDockRect(0, 319, 212, 500));
  EXPECT_EQ(h.Pane("View")->rect, CVKDockRect(216, 0, 800, 403));
  EXPECT_EQ(h.Pane("Log")->rect, CVKDockRect(216, 407, 800, 500));
  EXPECT_EQ(h.Pane("Log")->window->geometry(), h.Pane("Log")->clientRect.ToQRect());
  EXPECT_FLOAT_EQ(h.Pane("Node")->weight, nodeWeight);
}

// ---- caption drags ------------------------------------------------------------------------

// Drags "Log" by its caption to a point of the laid-out main frame layout and drops it there.
TEST_F(DockTest, CaptionDragDocksAtTheDropPositionTheCursorPointsAt) {
  const int cap = TextHeight() + 6;
  // Node's client rect is (1, cap, 264, 441); its margin is 20 (root 10, column 15, leaf 20).
  const int midY = (cap + 441) / 2;
  const struct {
    const char* what;
    QPoint at;
    const char* target;  // null: the root container
    int position;
    std::string shape;
  } cases[] = {
      {"top edge of Node", {132, cap + 3}, "Node", VKDOCK_TOP, "H[V[Log,Node,Value],View]"},
      {"bottom edge of Node", {132, 438}, "Node", VKDOCK_BOTTOM, "H[V[Node,Log,Value],View]"},
      {"left edge of Node", {18, midY}, "Node", VKDOCK_LEFT, "H[V[H[Log,Node],Value],View]"},
      {"right edge of Node", {246, midY}, "Node", VKDOCK_RIGHT, "H[V[H[Node,Log],Value],View]"},
      {"tab zone of Node", {20, 1 + 20 + cap / 2}, "Node", VKDOCK_TAB, "H[V[T[Node,Log],Value],View]"},
      // The root is split side by side: a top drop wraps it in a new stacked container.
      {"top edge of the root", {500, 4}, nullptr, VKDOCK_TOP, "V[Log,H[V[Node,Value],View]]"},
      {"right edge of the root", {995, 300}, nullptr, VKDOCK_RIGHT, "H[V[Node,Value],View,Log]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DockHost h(1000, 700);
    docktest::AddFramePanes(h.mgr);
    h.Show();
    CVKDockPane* log = h.Pane("Log");
    CVKDockPane* node = h.Pane("Node");
    const CVKDockRect nodeClient = node->clientRect;
    CVKDockPane* oldRoot = h.mgr->root;

    Drag(h.mgr, CaptionPoint(log), c.at, /*release=*/false);
    ASSERT_TRUE(h.mgr->IsDragging());
    EXPECT_EQ(h.mgr->dragPosition, c.position);
    EXPECT_EQ(h.mgr->dragTarget, c.target ? h.Pane(c.target) : oldRoot);
    // The drop rectangle: a third of the target's client area on its side, or the whole leaf for a tab.
    const CVKDockRect r = c.target ? nodeClient : oldRoot->rect;
    const int w3 = r.Width() / 3, h3 = r.Height() / 3;
    CVKDockRect want;
    switch (c.position) {
      case VKDOCK_TOP: want = {r.left, r.top, r.right, r.top + h3}; break;
      case VKDOCK_BOTTOM: want = {r.left, r.bottom - h3, r.right, r.bottom}; break;
      case VKDOCK_LEFT: want = {r.left, r.top, r.left + w3, r.bottom}; break;
      case VKDOCK_RIGHT: want = {r.right - w3, r.top, r.right, r.bottom}; break;
      default: want = node->rect; break;
    }
    EXPECT_EQ(h.mgr->dragRect, want);
    ASSERT_NE(h.mgr->dragFrame, nullptr);
    EXPECT_TRUE(h.mgr->dragFrame->isVisible());
    const QPoint g = h.mgr->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(h.mgr->dragFrame->geometry(), want.ToQRect().translated(g));

    QTest::mouseRelease(h.mgr, Qt::LeftButton, Qt::NoModifier, c.at);
    Pump();
    EXPECT_FALSE(h.mgr->IsDragging());
    EXPECT_FALSE(h.mgr->dragFrame->isVisible());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(Shape(h.mgr->root), c.shape);
    EXPECT_TRUE(h.mgr->deleteQueue.empty());
    EXPECT_TRUE(h.mgr->floating.empty());
    // Every window sits in its leaf's client area; in a tab container only the current one shows.
    for (const char* name : {"Node", "Value", "View", "Log"}) {
      SCOPED_TRACE(name);
      CVKDockPane* p = h.Pane(name);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->window->geometry(), p->clientRect.ToQRect());
      EXPECT_EQ(p->window->isVisible(), p->IsShown());
      EXPECT_EQ(p->host, h.mgr);
    }
    for (CVKDockPane* p : {h.Pane("Log")->parent, h.Pane("Node")->parent})
      if (p && p->IsSplit()) {
        EXPECT_NEAR(WeightSum(p), 1.0f, 1e-5f);
      }
  }
}

TEST_F(DockTest, DragThatIsCancelledOrReleasedWhereItStartedChangesNothing) {
  enum End { kEscape, kRightButton, kReleaseAtStart };
  for (End end : {kEscape, kRightButton, kReleaseAtStart}) {
    SCOPED_TRACE(int(end));
    DockHost h(1000, 700);
    docktest::AddFramePanes(h.mgr);
    h.Show();
    const std::string before = SaveToString(h.mgr);
    const QPoint start = CaptionPoint(h.Pane("Log"));

    if (end == kReleaseAtStart) {
      Drag(h.mgr, start, start);
    } else {
      Drag(h.mgr, start, QPoint(132, 438), /*release=*/false);
      ASSERT_TRUE(h.mgr->IsDragging());
      if (end == kEscape)
        QTest::keyClick(h.mgr, Qt::Key_Escape);
      else
        QTest::mousePress(h.mgr, Qt::RightButton, Qt::NoModifier, QPoint(132, 438));
      EXPECT_FALSE(h.mgr->IsDragging());
      // The left button's release after a cancel does nothing either.
      QTest::mouseRelease(h.mgr, Qt::LeftButton, Qt::NoModifier, QPoint(132, 438));
    }
    Pump();
    EXPECT_FALSE(h.mgr->IsDragging());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(SaveToString(h.mgr), before);
    EXPECT_TRUE(h.mgr->floating.empty());
  }
}

TEST_F(DockTest, DragOutsideFloatsThePaneAndDraggingItsFloatingCaptionDocksItBack) {
  DockHost h(1000, 700);
  docktest::AddFramePanes(h.mgr);
  h.Show();
  CVKDockPane* log = h.Pane("Log");
  QWidget* logWindow = log->window;
  const CVKDockRect logGlobal = log->rect.Moved(h.mgr->mapToGlobal(QPoint(0, 0)).x(),
                                                h.mgr->mapToGlobal(QPoint(0, 0)).y());
  const QPoint from = CaptionPoint(log);
  const QPoint to = from + QPoint(-400, 300);  // below the manager: no drop target

  Drag(h.mgr, from, to);
  ASSERT_EQ(h.mgr->floating.size(), 1u);
  CVKMiniWnd* mini = h.mgr->floating[0];
  EXPECT_EQ(mini->root, log);
  EXPECT_EQ(log->position, VKDOCK_FLOAT);
  EXPECT_EQ(log->host, mini);
  EXPECT_EQ(log->parent, nullptr);
  EXPECT_TRUE(mini->isVisible());
  // The floating window's client area is the pane's rectangle moved with the cursor (the
  // platform may shift a framed window by its frame).
  const QRect floated = mini->geometry();
  EXPECT_EQ(floated.size(), logGlobal.ToQRect().size());
  EXPECT_LE((floated.topLeft() - logGlobal.Moved(-400, 300).ToQRect().topLeft()).manhattanLength(), 16);
  EXPECT_EQ(log->rect, CVKDockRect(0, 0, 731, 130));
  EXPECT_EQ(logWindow->parentWidget(), mini);
  EXPECT_EQ(logWindow->geometry(), log->clientRect.ToQRect());
  EXPECT_TRUE(logWindow->isVisible());
  // The right column held View and Log: View takes its place.
  EXPECT_EQ(Shape(h.mgr->root), "H[V[Node,Value],View]");
  EXPECT_EQ(h.Pane("Log"), nullptr);
  EXPECT_EQ(h.Pane("View")->rect, CVKDockRect(269, 0, 1000, 700));

  // Dragging the floating caption elsewhere off the layout moves the window.
  Drag(mini, CaptionPoint(log), CaptionPoint(log) + QPoint(50, 20));
  ASSERT_EQ(h.mgr->floating.size(), 1u);
  EXPECT_EQ(mini->size(), floated.size());
  EXPECT_LE((mini->pos() - floated.topLeft() - QPoint(50, 20)).manhattanLength(), 16);

  // Dragged back onto View's bottom edge (inside View's margin of 15, outside the root's 10) it
  // docks there and its window returns to the manager.
  const CVKDockPane* view = h.Pane("View");
  const QPoint viewBottom = h.mgr->mapToGlobal(QPoint(600, view->clientRect.bottom - 12));
  QPointer<CVKMiniWnd> gone(mini);
  Drag(mini, CaptionPoint(log), mini->mapFromGlobal(viewBottom));
  EXPECT_TRUE(h.mgr->floating.empty());
  EXPECT_EQ(Shape(h.mgr->root), "H[V[Node,Value],V[View,Log]]");
  EXPECT_EQ(h.Pane("Log"), log);
  EXPECT_EQ(log->host, h.mgr);
  EXPECT_EQ(log->position, VKDOCK_BOTTOM);
  EXPECT_EQ(logWindow->parentWidget(), h.mgr);
  EXPECT_EQ(logWindow->geometry(), log->clientRect.ToQRect());
  EXPECT_TRUE(logWindow->isVisible());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(gone.isNull());
}

TEST_F(DockTest, ClosingAFloatingWindowDeletesItsPane) {
  DockHost h(1000, 700);
  docktest::AddFramePanes(h.mgr);
  h.Show();
  CVKDockPane* log = h.Pane("Log");
  QPointer<QWidget> logWindow(log->window);
  h.mgr->Dock(log, VKDOCK_FLOAT, nullptr, CVKDockRect(50, 60, 350, 260));
  ASSERT_EQ(h.mgr->floating.size(), 1u);
  QPointer<CVKMiniWnd> mini(h.mgr->floating[0]);
  EXPECT_EQ(mini->geometry(), QRect(50, 60, 300, 200));
  mini->close();
  Pump();
  EXPECT_TRUE(mini.isNull());
  EXPECT_TRUE(logWindow.isNull());
  EXPECT_TRUE(h.mgr->floating.empty());
  EXPECT_EQ(Shape(h.mgr->root), "H[V[Node,Value],View]");
}

TEST_F(DockTest, FloatingTheOnlyPaneLeavesAnEmptyAreaThatTakesItBack) {
  DockHost h(600, 400);
  h.mgr->AddPane("Only", 0, 0, 100, 100, VKDOCK_LEFT, nullptr);
  h.Show();
  CVKDockPane* only = h.Pane("Only");
  Drag(h.mgr, CaptionPoint(only), CaptionPoint(only) + QPoint(0, 600));
  ASSERT_EQ(h.mgr->floating.size(), 1u);
  EXPECT_EQ(h.mgr->root, nullptr);
  const QImage empty = h.mgr->grab().toImage();
  EXPECT_EQ(empty.pixelColor(300, 200), QColor(Qt::white));

  CVKMiniWnd* mini = h.mgr->floating[0];
  Drag(mini, CaptionPoint(only), mini->mapFromGlobal(h.mgr->mapToGlobal(QPoint(300, 200))));
  // Not over any node: the cursor lies outside the empty area's tree, so it floats on.
  ASSERT_EQ(h.mgr->floating.size(), 1u);
  h.mgr->Dock(only, VKDOCK_LEFT, nullptr, CVKDockRect(0, 0, 100, 100));
  EXPECT_EQ(h.mgr->root, only);
  EXPECT_EQ(only->rect, CVKDockRect(0, 0, 600, 400));
  EXPECT_TRUE(h.mgr->floating.empty());
}

// ---- tabs ---------------------------------------------------------------------------------

TEST_F(DockTest, TabContainerShowsOneWindowAndPressingATabSwitches) {
  DockHost h(1000, 700);
  docktest::AddFramePanes(h.mgr);
  h.Show();
  CVKDockPane* value = h.Pane("Value");
  CVKDockPane* log = h.Pane("Log");
  const CVKDockRect tabZone = value->captionRect;
  // The left quarter of Value's caption strip moved down by Value's margin of 20.
  Drag(h.mgr, CaptionPoint(log), QPoint(tabZone.left + 30, tabZone.top + 20 + tabZone.Height() / 2));
  ASSERT_EQ(Shape(h.mgr->root), "H[V[Node,T[Value,Log]],View]");

  CVKDockPane* tabs = value->parent;
  const CVKDockRect r = tabs->rect;
  EXPECT_EQ(r, CVKDockRect(0, 446, 265, 700));
  EXPECT_EQ(tabs->captionRect, CVKDockRect(0, 680, 265, 700));  // the bottom 20 pixels
  EXPECT_EQ(tabs->clientRect, CVKDockRect(0, 446, 265, 680));
  EXPECT_EQ(value->rect, tabs->clientRect);
  EXPECT_EQ(log->rect, tabs->clientRect);
  const int w0 = TextWidth("Value") + 24, w1 = TextWidth("Log") + 24;
  ASSERT_EQ(tabs->tabRects.size(), 2u);
  EXPECT_EQ(tabs->tabRects[0], CVKDockRect(1, 681, 1 + w0, 699));
  EXPECT_EQ(tabs->tabRects[1], CVKDockRect(1 + w0, 681, 1 + w0 + w1, 699));
  // The dropped pane is the current tab.
  EXPECT_EQ(tabs->currentTab, 1);
  EXPECT_TRUE(log->window->isVisible());
  EXPECT_FALSE(value->window->isVisible());

  const CVKDockRect& t0 = tabs->tabRects[0];
  QTest::mousePress(h.mgr, Qt::LeftButton, Qt::NoModifier, QPoint(t0.left + 5, t0.top + 5));
  QTest::mouseRelease(h.mgr, Qt::LeftButton, Qt::NoModifier, QPoint(t0.left + 5, t0.top + 5));
  Pump();
  EXPECT_FALSE(h.mgr->IsDragging());  // a tab press only switches
  EXPECT_EQ(tabs->currentTab, 0);
  EXPECT_TRUE(value->window->isVisible());
  EXPECT_FALSE(log->window->isVisible());
  h.mgr->ShowPane("Log");
  EXPECT_EQ(tabs->currentTab, 1);
  EXPECT_TRUE(log->window->isVisible());

  EXPECT_NE(SaveToString(h.mgr).find("\tContainer:<Tab>\r\n\t\t{\r\n\t\t\tPane:<Value> (0,446,265,680)\r\n"),
            std::string::npos);

  // Dragging the current tab away leaves one child: the tab container gives way to Value.
  Drag(h.mgr, CaptionPoint(log), QPoint(600, 4));
  EXPECT_EQ(Shape(h.mgr->root), "V[Log,H[V[Node,Value],View]]");
  EXPECT_TRUE(value->window->isVisible());
}

TEST_F(DockTest, TabsTooWideForTheStripShareItEqually) {
  const char* names[] = {"第一頁", "Second", "Third", "Fourth", "Fifth"};
  // Narrow: five tabs cannot fit at their text widths + 24.
  DockHost h(180, 300);
  CVKDockPane* first = h.mgr->AddPane(QString::fromUtf8(names[0]), 0, 0, 180, 300, VKDOCK_LEFT, nullptr);
  CVKDockPane* last = first;
  for (int i = 1; i < 5; ++i) last = h.mgr->AddPane(names[i], 0, 0, 180, 300, VKDOCK_TAB, last);
  h.Show();
  CVKDockPane* tabs = h.mgr->root;
  ASSERT_TRUE(tabs->IsTab());
  ASSERT_EQ(tabs->children.size(), 5u);
  EXPECT_EQ(tabs->children[0], first);
  EXPECT_EQ(tabs->currentTab, 4);  // the last pane added
  const int w = (180 - 2) / 5;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(tabs->tabRects[i], CVKDockRect(i * w, 281, (i + 1) * w, 299)) << i;
  int visible = 0;
  for (CVKDockPane* c : tabs->children) visible += c->IsShown() ? 1 : 0;
  EXPECT_EQ(visible, 1);

  // Wide enough, they sit side by side at their own widths.
  h.top.resize(900, 300);
  Pump();
  int x = 1;
  for (int i = 0; i < 5; ++i) {
    const int tw = TextWidth(QString::fromUtf8(names[i])) + 24;
    EXPECT_EQ(tabs->tabRects[i], CVKDockRect(x, 281, x + tw, 299)) << i;
    x += tw;
  }
}

// ---- splitters ----------------------------------------------------------------------------

TEST_F(DockTest, SplitterDragMovesTheEdgeAndKeepsWeightsSummingToOne) {
  const struct {
    const char* what;
    bool rootBar;  // the bar between the columns, else the one between Node and Value
    int delta;     // along the bar's axis
    int firstEnd;  // the first neighbour's right or bottom after the drop
  } cases[] = {
      {"columns, right", true, 100, 365},
      {"columns, left", true, -65, 200},
      {"columns, clamped", true, 2000, 996},
      {"rows, up", false, -42, 400},
      {"rows, clamped", false, -1000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DockHost h(1000, 700);
    docktest::AddFramePanes(h.mgr);
    h.Show();
    CVKDockPane* container = c.rootBar ? h.mgr->root : h.mgr->root->children[0];
    CVKSplitter* bar = container->splitters[0];
    const QPoint p0(2, 2);
    const QPoint step = c.rootBar ? QPoint(c.delta, 0) : QPoint(0, c.delta);
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, p0);
    QTest::mouseMove(bar, p0 + step / 2);
    QTest::mouseMove(bar, p0 + step + (c.rootBar ? QPoint(0, 37) : QPoint(37, 0)));  // off-axis is ignored
    ASSERT_TRUE(bar->IsDragging());
    const CVKDockRect shown = bar->BarRect();
    EXPECT_EQ(c.rootBar ? shown.left : shown.top, c.firstEnd);
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, p0 + step);
    Pump();

    CVKDockPane* a = container->children[0];
    CVKDockPane* b = container->children[1];
    EXPECT_EQ(c.rootBar ? a->rect.right : a->rect.bottom, c.firstEnd);
    EXPECT_EQ(c.rootBar ? b->rect.left : b->rect.top, c.firstEnd + 4);
    EXPECT_EQ(c.rootBar ? b->rect.right : b->rect.bottom, c.rootBar ? 1000 : 700);
    EXPECT_NEAR(a->weight + b->weight, 1.0f, 1e-6f);
    EXPECT_EQ(c.rootBar ? bar->geometry().left() : bar->geometry().top(), c.firstEnd);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    // The neighbours' windows follow.
    if (!c.rootBar) {
      EXPECT_EQ(b->window->geometry(), b->clientRect.ToQRect());
    }
  }
}

TEST_F(DockTest, SplitterDragBetweenTwoOfThreeKeepsTheThirdsShare) {
  DockHost h(600, 400);
  CVKDockPane* a = h.mgr->AddPane("A", 0, 0, 100, 400, VKDOCK_LEFT, nullptr);
  CVKDockPane* b = h.mgr->AddPane("B", 0, 0, 200, 400, VKDOCK_RIGHT, a);
  CVKDockPane* c = h.mgr->AddPane("C", 0, 0, 300, 400, VKDOCK_RIGHT, b);
  h.Show();
  ASSERT_EQ(Shape(h.mgr->root), "H[A,B,C]");
  EXPECT_FLOAT_EQ(c->weight, 0.5f);
  // 592 free: A 98, bar, B 197, bar, C the rest.
  EXPECT_EQ(b->rect, CVKDockRect(102, 0, 299, 400));

  CVKSplitter* bar = h.mgr->root->splitters[1];  // between B and C
  QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, QPoint(1, 10));
  QTest::mouseMove(bar, QPoint(51, 10));
  QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(51, 10));
  Pump();
  EXPECT_FLOAT_EQ(c->weight + b->weight, 0.5f + 2.0f / 6.0f);
  EXPECT_FLOAT_EQ(b->weight, (0.5f + 2.0f / 6.0f) * 247.0f / 494.0f);  // B 102..349, C 353..600
  EXPECT_NEAR(WeightSum(h.mgr->root), 1.0f, 1e-6f);
  // Laid out again from the weights: A's truncated share moves B's end one pixel back.
  EXPECT_EQ(b->rect.right, 348);
  EXPECT_EQ(a->rect, CVKDockRect(0, 0, 98, 400));

  // Escape during a splitter drag leaves everything as it was.
  const float bw = b->weight;
  QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, QPoint(1, 10));
  QTest::mouseMove(bar, QPoint(-80, 10));
  QTest::keyClick(bar, Qt::Key_Escape);
  QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(-80, 10));
  Pump();
  EXPECT_FALSE(bar->IsDragging());
  EXPECT_FLOAT_EQ(b->weight, bw);
  EXPECT_EQ(b->rect.right, 348);
}

// ---- cursor and painting ------------------------------------------------------------------

TEST_F(DockTest, CaptionShowsTheMoveCursorAndPaintsCaptionsAndTabs) {
  DockHost h(700, 400);
  CVKDockPane* a = h.mgr->AddPane("A", 0, 0, 300, 400, VKDOCK_LEFT, nullptr);
  h.mgr->AddPane("B", 0, 0, 400, 400, VKDOCK_RIGHT, a);
  h.mgr->AddPane("C", 0, 0, 400, 400, VKDOCK_TAB, h.mgr->FindPane("B"));
  h.mgr->SetCaption("A", QString::fromUtf8("場景節點"));
  h.Show();
  ASSERT_EQ(Shape(h.mgr->root), "H[A,T[B,C]]");

  QTest::mouseMove(h.mgr, CaptionPoint(a));
  EXPECT_EQ(h.mgr->cursor().shape(), Qt::SizeAllCursor);
  QTest::mouseMove(h.mgr, QPoint(0, 200));  // the leaf's edge, outside its caption
  EXPECT_EQ(h.mgr->cursor().shape(), Qt::ArrowCursor);

  const QImage img = h.mgr->grab().toImage();
  QDir().mkpath(BRIVANE_BIN_DIR "/../ui-shots");
  img.save(BRIVANE_BIN_DIR "/../ui-shots/dock_layout.png");
  const QColor face = h.mgr->palette().color(QPalette::Button);
  // Caption strip: button face right of the text, the text drawn darker near its left.
  const CVKDockRect& cap = a->captionRect;
  EXPECT_EQ(img.pixelColor(cap.right - 10, cap.top + cap.Height() / 2), face);
  int dark = 0;
  for (int x = cap.left + 5; x < cap.left + 5 + TextWidth(a->caption); ++x)
    for (int y = cap.top + 1; y < cap.bottom - 1; ++y) dark += img.pixelColor(x, y).value() < 100 ? 1 : 0;
  EXPECT_GT(dark, 10);
  // Tab strip: the current tab (C) filled with button face, the strip's top line in shadow.
  CVKDockPane* tabs = h.mgr->root->children[1];
  const CVKDockRect& cur = tabs->tabRects[1];
  EXPECT_EQ(img.pixelColor(cur.right - 4, cur.top + 3), face);
  EXPECT_EQ(img.pixel(tabs->captionRect.right - 5, tabs->captionRect.top),
            h.mgr->palette().color(QPalette::Dark).rgb());
  // The splitter bar between the columns.
  EXPECT_EQ(img.pixelColor(h.mgr->root->splitters[0]->geometry().center()), face);
}

}  // namespace
