/*
 * Implements a docking tree in which split and tab containers hold leaves, and a leaf shows a
 * caption with one hosted window under it. Layout works from the top down and stores the
 * rectangles that painting, mouse handling and drop tests read later, so those see the tree as it
 * was last laid out. Adding, moving or removing a child also renews the splitters, the weights
 * (each child's share of the length) and the visibility of the windows. A container that collapses
 * is queued with the manager, because its own code is still running at that moment.
 */
#include "CVKDockPane.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

#include "CVKDockPaneMgr.h"
#include "CVKSplitter.h"

namespace {

// The system colours the layout paints with, taken from the host's palette.
struct DockColors {
  QColor face, shadow, highlight, text, grey;
};

DockColors ColorsOf(const QWidget* host) {
  const QPalette pal = host ? host->palette() : QApplication::palette();
  // The values follow the declaration order of DockColors. The five members share one type, so a
  // swapped pair would still compile and paint wrongly.
  return {pal.color(QPalette::Button), pal.color(QPalette::Dark), pal.color(QPalette::Light),
          pal.color(QPalette::ButtonText), pal.color(QPalette::Disabled, QPalette::Text)};
}

// Horizontal and vertical one-pixel lines of a rectangle whose right and bottom are outside.
void HLine(QPainter* dc, int x0, int x1, int y, const QColor& c) {
  if (x1 > x0) dc->fillRect(x0, y, x1 - x0, 1, c);
}
void VLine(QPainter* dc, int x, int y0, int y1, const QColor& c) {
  if (y1 > y0) dc->fillRect(x, y0, 1, y1 - y0, c);
}

// A two-tone frame: top and left in `tl`, bottom and right in `br`.
void Frame3d(QPainter* dc, const CVKDockRect& r, const QColor& tl, const QColor& br) {
  // The top and left lines stop one pixel short, so the top right and bottom left corners belong
  // to `br`. For (0,0,10,10) the top line covers x 0 to 8 and the right line fills x 9 from y 0 to
  // 9.
  if (r.Width() <= 0 || r.Height() <= 0) return;
  HLine(dc, r.left, r.right - 1, r.top, tl);
  VLine(dc, r.left, r.top, r.bottom - 1, tl);
  HLine(dc, r.left, r.right, r.bottom - 1, br);
  VLine(dc, r.right - 1, r.top, r.bottom, br);
}

// An etched (sunken outer, raised inner) two-pixel edge.
void EtchedEdge(QPainter* dc, const CVKDockRect& r, const DockColors& c) {
  Frame3d(dc, r, c.shadow, c.highlight);
  Frame3d(dc, {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, c.highlight, c.shadow);
}

}  // namespace

QFont CVKDockPane::GuiFont() { return QFontDatabase::systemFont(QFontDatabase::GeneralFont); }

CVKDockPane::CVKDockPane(CVKDockPaneMgr* mgr) : manager(mgr) {}

CVKDockPane::~CVKDockPane() {
  for (CVKSplitter* s : splitters) delete s;
  splitters.clear();
  // Hosted windows are not touched here. A container whose children have moved elsewhere must have
  // its list cleared before it is deleted, as DeleteQueued does, or the moved nodes would go with
  // it.
  for (CVKDockPane* c : children) {
    c->parent = nullptr;
    delete c;
  }
  children.clear();
}

int CVKDockPane::IndexOf(const CVKDockPane* child) const {
  auto it = std::find(children.begin(), children.end(), child);
  return it == children.end() ? -1 : int(it - children.begin());
}

int CVKDockPane::CaptionHeight() const {
  if (caption.isEmpty()) return VKDOCK_EMPTY_CAPTION;
  return QFontMetrics(GuiFont()).height() + 6;
}

// Climbs to the root with `node` one level behind `p`, so each tab container is asked whether the
// branch climbed through is its current one. Split containers do not hide anything and are passed
// over. A current index out of range counts as not shown.
bool CVKDockPane::IsShown() const {
  const CVKDockPane* node = this;
  for (const CVKDockPane* p = parent; p; node = p, p = p->parent) {
    if (p->IsTab() && (p->currentTab < 0 || p->currentTab >= int(p->children.size()) ||
                       p->children[p->currentTab] != node))
      return false;
  }
  return true;
}

// Does not look at the containers above, so callers pass IsShown(), or true for a root. Inside a
// tab container only the current child receives `visible`; the others are told to hide, with
// everything below them.
void CVKDockPane::ShowWindows(bool visible) {
  if (!IsContainer()) {
    // A window without a parent would become a top-level window of its own.
    if (window && window->parentWidget()) window->setVisible(visible);
    return;
  }
  for (CVKSplitter* s : splitters)
    if (s->parentWidget()) s->setVisible(visible);
  for (size_t i = 0; i < children.size(); ++i)
    children[i]->ShowWindows(visible && (!IsTab() || int(i) == currentTab));
}

// ---- windows and hosts ---------------------------------------------------------------------

void CVKDockPane::SetWindow(QWidget* w) {
  // The previous window is only hidden. It keeps its parent, so it lives on until that parent or
  // its owner deletes it.
  if (window && window != w) window->hide();
  window = w;
  if (!w) return;
  if (host && w->parentWidget() != host) w->setParent(host, Qt::Widget);
  w->setGeometry(clientRect.ToQRect().normalized());
  // Qt hides a widget when its parent changes, so visibility is set after setParent. This also
  // keeps a window attached to a background tab hidden.
  if (w->parentWidget()) w->setVisible(IsShown());
}

void CVKDockPane::SetHost(QWidget* w) {
  host = w;
  if (IsContainer()) {
    for (CVKSplitter* s : splitters) {
      if (s->parentWidget() != w) s->setParent(w);
    }
    for (CVKDockPane* c : children) c->SetHost(w);
    // Reparenting has hidden the splitters, so the subtree is shown again once the children have
    // moved too.
    if (w) ShowWindows(IsShown());
    return;
  }
  // A window already in the right host is left alone, which avoids hiding and showing it
  // needlessly. With a null host the window keeps its old parent.
  if (window && w && window->parentWidget() != w) {
    window->setParent(w, Qt::Widget);
    window->setGeometry(clientRect.ToQRect());
    window->setVisible(IsShown());
  }
}

// Compares the leaf's name, not its caption, so a caption can change freely. With duplicate names
// the first leaf in display order is returned.
CVKDockPane* CVKDockPane::FindPane(const QString& paneName) {
  if (!IsContainer()) return name == paneName ? this : nullptr;
  for (CVKDockPane* c : children)
    if (CVKDockPane* hit = c->FindPane(paneName)) return hit;
  return nullptr;
}

CVKDockPane* CVKDockPane::Root() {
  CVKDockPane* n = this;
  while (n->parent) n = n->parent;
  return n;
}

// ---- the dump -----------------------------------------------------------------------------

void CVKDockPane::Dump(FILE* file, int depth) {
  // One tab per level. The line ends are spelled out as \r\n because SaveLayout opens the file in
  // binary mode, where nothing is translated.
  auto indent = [&] {
    for (int i = 0; i < depth; ++i) std::fputc('\t', file);
  };
  indent();
  if (IsContainer()) {
    std::fputs("Container:<", file);
    std::fputs(IsTab() ? "Tab" : (IsHorizontal() ? "Splitter Horizon" : "Splitter Vertical"), file);
    std::fputs(">\r\n", file);
  } else {
    std::fprintf(file, "Pane:<%s> (%d,%d,%d,%d)\r\n", name.toUtf8().constData(), rect.left, rect.top, rect.right,
                 rect.bottom);
  }
  if (children.empty()) return;
  indent();
  std::fputs("{\r\n", file);
  for (CVKDockPane* c : children) c->Dump(file, depth + 1);
  indent();
  std::fputs("}\r\n", file);
}

// ---- tabs ---------------------------------------------------------------------------------

void CVKDockPane::ActivateTab(CVKDockPane* child) {
  const int idx = IndexOf(child);
  if (!IsTab() || idx < 0) return;
  currentTab = idx;
  // The new index must be set first, since ShowChildren picks the visible branch by it. No layout
  // is needed: LayoutTabs has given every child the same area. The repaint below covers the tab
  // strip and the captions, which the host draws.
  ShowChildren();
  if (host) host->update();
}

void CVKDockPane::ShowPane() {
  // Every tab container above makes this branch current, so the pane ends up on screen.
  CVKDockPane* node = this;
  // Works from the inside out. An inner tab container may still be hidden when its tab is
  // switched; activating the next tab container above then shows the branch with the inner choice
  // already in place.
  for (CVKDockPane* p = parent; p; node = p, p = p->parent)
    if (p->IsTab()) p->ActivateTab(node);
}

// A leaf accepts nothing, and no container accepts VKDOCK_FLOAT. When the answer is false, Insert
// creates a new container around an existing node.
bool CVKDockPane::Accepts(int pos) const {
  if (!IsContainer()) return false;
  if (IsTab()) return pos == VKDOCK_TAB;
  if (IsHorizontal()) return pos == VKDOCK_LEFT || pos == VKDOCK_RIGHT;
  return pos == VKDOCK_TOP || pos == VKDOCK_BOTTOM;
}

// ---- mouse --------------------------------------------------------------------------------

void CVKDockPane::SetDragCursor() {
  if (host) host->setCursor(Qt::SizeAllCursor);
}

bool CVKDockPane::OnMouseMove(unsigned flags, int x, int y) {
  if (!IsContainer()) {
    if (!captionRect.Contains(x, y)) return false;
    SetDragCursor();
    return true;
  }
  // Children behind the current tab keep rectangles in the same area, so asking them would find
  // captions that are not visible.
  if (IsTab()) {
    if (currentTab >= 0 && currentTab < int(children.size()))
      return children[currentTab]->OnMouseMove(flags, x, y);
    return false;
  }
  for (CVKDockPane* c : children)
    if (c->OnMouseMove(flags, x, y)) return true;
  return false;
}

bool CVKDockPane::OnLButtonDown(unsigned flags, int x, int y) {
  if (!IsContainer()) {
    if (!captionRect.Contains(x, y)) return false;
    // The caption press only starts the drag. The manager handles the moves and the release from
    // here on, and treats a release at the press point as a plain click.
    if (manager) manager->BeginDrag(this);
    return true;
  }
  if (IsTab()) {
    // Both sizes are checked because the tab rectangles date from the last layout, while the
    // children may have changed since then.
    for (size_t i = 0; i < tabRects.size() && i < children.size(); ++i) {
      if (tabRects[i].Contains(x, y)) {
        ActivateTab(children[i]);
        return true;
      }
    }
    if (currentTab >= 0 && currentTab < int(children.size()))
      return children[currentTab]->OnLButtonDown(flags, x, y);
    return false;
  }
  for (CVKDockPane* c : children)
    if (c->OnLButtonDown(flags, x, y)) return true;
  return false;
}

// Tests a node's own edges before its children, so outer containers win. The margin grows by 5 per
// level to leave nested nodes a band of their own: with 10 at the root, a child container sharing
// the root's left edge still answers for pixels 10 to 14. The outputs are written only on a hit.
CVKDockPane* CVKDockPane::HitTest(int x, int y, CVKDockPane* dragged, CVKDockRect* dropRect, int* dropPos,
                                  int margin) {
  // Stopping here leaves out the whole dragged subtree, so a node cannot be dropped into itself.
  if (this == dragged) return nullptr;
  if (!IsContainer()) {
    // The tab zone: the left quarter of the caption strip, moved down by the margin.
    const CVKDockRect tabZone(captionRect.left, captionRect.top + margin,
                              captionRect.left + captionRect.Width() / 4, captionRect.bottom + margin);
    // Moving the zone down keeps it clear of the top bands of containers sharing that edge. A
    // strip from 1 to 20 with margin 15 gives y 16 to 34. The zone is tested before the leaf's own
    // edges and so wins where it overlaps the top band.
    if (tabZone.Contains(x, y)) {
      *dropPos = VKDOCK_TAB;
      *dropRect = parent && parent->Accepts(VKDOCK_TAB) ? parent->rect : rect;
      return this;
    }
  }
  // A direct child of a tab container offers no edges; the tab container offers its own instead,
  // so an edge drop lands beside the whole group of tabs.
  if (!(parent && parent->IsTab())) {
    const CVKDockRect& r = IsContainer() ? rect : clientRect;
    if (r.Contains(x, y)) {
      // The drop rectangle takes a third of the side: an area 300 wide gives 100 for a left or
      // right drop. Top and bottom are tested first, so the corners belong to them.
      const int w3 = r.Width() / 3, h3 = r.Height() / 3;
      if (y < r.top + margin) {
        *dropPos = VKDOCK_TOP;
        *dropRect = {r.left, r.top, r.right, r.top + h3};
        return this;
      }
      if (y >= r.bottom - margin) {
        *dropPos = VKDOCK_BOTTOM;
        *dropRect = {r.left, r.bottom - h3, r.right, r.bottom};
        return this;
      }
      if (x < r.left + margin) {
        *dropPos = VKDOCK_LEFT;
        *dropRect = {r.left, r.top, r.left + w3, r.bottom};
        return this;
      }
      if (x >= r.right - margin) {
        *dropPos = VKDOCK_RIGHT;
        *dropRect = {r.right - w3, r.top, r.right, r.bottom};
        return this;
      }
    }
  }
  if (IsTab()) {
    if (currentTab >= 0 && currentTab < int(children.size()))
      return children[currentTab]->HitTest(x, y, dragged, dropRect, dropPos, margin + 5);
    return nullptr;
  }
  for (CVKDockPane* c : children)
    if (CVKDockPane* hit = c->HitTest(x, y, dragged, dropRect, dropPos, margin + 5)) return hit;
  return nullptr;
}

// ---- layout -------------------------------------------------------------------------------

void CVKDockPane::Layout(int left, int top, int right, int bottom) {
  rect = {left, top, right, bottom};
  if (IsTab()) {
    LayoutTabs();
    return;
  }
  if (IsContainer()) {
    LayoutSplit();
    return;
  }
  // Without a caption, a leaf laid out at (0,0,200,100) gets the caption strip (1,1,199,20) and
  // the client area (1,20,199,99). The outermost pixel is left for the edge.
  const int captionBottom = top + CaptionHeight();
  captionRect = {left + 1, top + 1, right - 1, captionBottom};
  clientRect = {left + 1, captionBottom, right - 1, bottom - 1};
  if (window && host) {
    // Changing the parent hides the window, so it is shown again only in that case. Otherwise its
    // visibility stays as the tab handling left it.
    const bool moved = window->parentWidget() != host;
    if (moved) window->setParent(host, Qt::Widget);
    QRect r = clientRect.ToQRect();
    // A leaf smaller than its caption strip yields a negative height, which is cut to zero.
    r.setWidth(std::max(0, r.width()));
    r.setHeight(std::max(0, r.height()));
    window->setGeometry(r);
    if (moved) window->setVisible(IsShown());
  }
}

void CVKDockPane::LayoutSplit() {
  if (children.empty()) return;
  const bool horz = IsHorizontal();
  const int n = int(splitters.size());
  const int length = horz ? rect.Width() : rect.Height();
  // The weights share what the splitters leave. With a width of 408, three children and weights
  // 0.5, 0.25 and 0.25, 400 pixels are free: the children take 0 to 200, 204 to 304 and 308 to
  // 408.
  const int freeLength = std::max(0, length - VKDOCK_SPLITTER_SIZE * n);
  int pos = horz ? rect.left : rect.top;
  for (size_t i = 0; i < children.size(); ++i) {
    CVKDockPane* c = children[i];
    // The last child runs to the container's edge whatever its weight, so it takes up the pixels
    // lost by truncating the others.
    const bool last = i + 1 == children.size();
    // Truncated; the small bias keeps a weight computed from a length (a splitter drag) from
    // landing one pixel short through float rounding.
    const int end = last ? (horz ? rect.right : rect.bottom) : pos + int(float(freeLength) * c->weight + 1e-3f);
    if (horz)
      c->Layout(pos, rect.top, end, rect.bottom);
    else
      c->Layout(rect.left, pos, rect.right, end);
    if (last) break;
    if (i < splitters.size()) {
      if (horz)
        splitters[i]->setGeometry(c->rect.right, rect.top, VKDOCK_SPLITTER_SIZE, rect.Height());
      else
        splitters[i]->setGeometry(rect.left, c->rect.bottom, rect.Width(), VKDOCK_SPLITTER_SIZE);
    }
    pos = end + VKDOCK_SPLITTER_SIZE;
  }
}

void CVKDockPane::LayoutTabs() {
  captionRect = {rect.left, rect.bottom - VKDOCK_TAB_STRIP, rect.right, rect.bottom};
  clientRect = {rect.left, rect.top, rect.right, rect.bottom - VKDOCK_TAB_STRIP};
  // Every child is laid out, not just the current one, so that switching tabs only has to show and
  // hide windows.
  for (CVKDockPane* c : children) c->Layout(clientRect.left, clientRect.top, clientRect.right, clientRect.bottom);

  const QFontMetrics fm(GuiFont());
  const int n = int(children.size());
  tabRects.assign(n, CVKDockRect());
  const int top = captionRect.top + 1, bottom = captionRect.bottom - 1;
  int x = captionRect.left + 1, total = 0;
  for (int i = 0; i < n; ++i) {
    const int w = fm.horizontalAdvance(children[i]->caption) + VKDOCK_TAB_PADDING;
    tabRects[i] = {x, top, x + w, bottom};
    x += w;
    total += w;
  }
  // Tabs too wide for the strip give up their natural widths and share it equally. Four tabs in a
  // strip 200 wide get (200 - 2) / 4 = 49 pixels each, and Draw elides the captions.
  if (n > 0 && total > captionRect.Width()) {
    const int w = (captionRect.Width() - 2) / n;
    for (int i = 0; i < n; ++i) tabRects[i] = {captionRect.left + i * w, top, captionRect.left + (i + 1) * w, bottom};
  }
}

// ---- painting -----------------------------------------------------------------------------

void CVKDockPane::Draw(QPainter* dc) {
  const DockColors c = ColorsOf(host);
  // A split container paints nothing itself, since its bars are windows of their own.
  if (IsSplit()) {
    for (CVKDockPane* child : children) child->Draw(dc);
    return;
  }
  // The font must be the one LayoutTabs and CaptionHeight measured with, or the text would not
  // match its rectangles.
  dc->setFont(GuiFont());
  if (IsTab()) {
    const CVKDockRect& strip = captionRect;
    dc->fillRect(strip.ToQRect(), c.face);
    EtchedEdge(dc, strip, c);
    dc->fillRect(strip.left, strip.top, strip.Width(), 2, c.shadow);
    EtchedEdge(dc, clientRect, c);
    for (size_t i = 0; i < tabRects.size() && i < children.size(); ++i) {
      const CVKDockRect& r = tabRects[i];
      const bool current = int(i) == currentTab;
      if (current) {
        dc->fillRect(r.ToQRect(), c.face);
        Frame3d(dc, r, c.highlight, c.shadow);
      } else if (int(i) + 1 != currentTab) {
        // Draws a divider at the tab's right end, except just before the current tab, whose frame
        // already marks that boundary. With tab 2 current, tab 1 gets none.
        VLine(dc, r.right - 1, r.top + 2, r.bottom - 2, c.grey);
      }
      CVKDockRect textRect = r;
      if (!children[i]->icon.isNull()) {
        children[i]->icon.paint(dc, QRect(r.left + 2, r.top + (r.Height() - 16) / 2, 16, 16));
        // The icon takes 2 + 16 + 2 pixels out of the 24 of padding, which leaves a tab of natural
        // width 4 pixels more than its caption needs.
        textRect.left += 20;
      }
      const QRect tr = textRect.ToQRect();
      dc->setPen(current ? c.text : c.grey);
      dc->drawText(tr, Qt::AlignCenter | Qt::TextSingleLine,
                   dc->fontMetrics().elidedText(children[i]->caption, Qt::ElideRight, tr.width()));
    }
    if (currentTab >= 0 && currentTab < int(children.size())) children[currentTab]->Draw(dc);
    return;
  }
  // A leaf: white area with an etched edge, the caption strip in button face in a shadow frame.
  dc->fillRect(rect.ToQRect(), Qt::white);
  EtchedEdge(dc, rect, c);
  dc->fillRect(captionRect.ToQRect(), c.face);
  Frame3d(dc, captionRect, c.shadow, c.shadow);
  const QRect tr(captionRect.left + 5, captionRect.top, captionRect.Width() - 10, captionRect.Height());
  dc->setPen(c.text);
  dc->drawText(tr, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               dc->fontMetrics().elidedText(caption, Qt::ElideRight, std::max(0, tr.width())));
  // The hosted window paints itself: Qt repaints a child wherever its parent repaints, and asking
  // it for a repaint from here would make a window that is not opaque and its host repaint each
  // other without end.
}

// ---- children -----------------------------------------------------------------------------

void CVKDockPane::AddChild(CVKDockPane* child, bool after, CVKDockPane* relative, bool rebuild) {
  int idx = relative ? IndexOf(relative) : -1;
  // A `relative` that is not a child is treated like null. With children A and B, adding after A
  // gives index 1 and the order A, new, B.
  if (idx < 0)
    idx = after ? int(children.size()) : 0;
  else if (after)
    ++idx;
  children.insert(children.begin() + idx, child);
  child->parent = this;
  child->manager = manager;
  // The parent link has to be set before this call, because SetHost asks IsShown, which climbs
  // through it.
  child->SetHost(host);
  if (IsTab()) currentTab = idx;
  if (rebuild) {
    RebuildSplitters();
    // Weights come from the rectangles, so the new child's rect must hold its wanted size before
    // it is added.
    ComputeWeights();
  }
  ShowChildren();
}

void CVKDockPane::ReplaceChild(CVKDockPane* oldChild, CVKDockPane* newChild) {
  const int idx = IndexOf(oldChild);
  if (idx < 0) return;
  children[idx] = newChild;
  newChild->parent = this;
  // Taking over the weight leaves the siblings' shares as they were, so no weights are recomputed.
  newChild->weight = oldChild->weight;
  newChild->manager = manager;
  // The old child is detached but not deleted; the caller decides what becomes of it.
  oldChild->parent = nullptr;
  newChild->SetHost(host);
  // The bars stay where they are and only change the neighbours they refer to, so a rebuild is not
  // needed.
  for (CVKSplitter* s : splitters) {
    if (s->first == oldChild) s->first = newChild;
    if (s->second == oldChild) s->second = newChild;
  }
  newChild->ShowWindows(newChild->IsShown());
}

void CVKDockPane::RebuildSplitters() {
  for (CVKSplitter* s : splitters) {
    // A splitter may be the window whose input is being handled right now.
    s->hide();
    // The bar outlives this call until the event loop deletes it, and this node may be gone by
    // then, so the link is cut now.
    s->container = nullptr;
    s->deleteLater();
  }
  splitters.clear();
  if (!IsSplit()) return;
  const bool shown = IsShown();
  // Written as i + 1 < size because size - 1 would wrap around for an empty list.
  for (size_t i = 0; i + 1 < children.size(); ++i) {
    auto* s = new CVKSplitter(this, children[i], children[i + 1], host);
    splitters.push_back(s);
    if (host) s->setVisible(shown);
  }
}

void CVKDockPane::ChildExtents(int* sumWidth, int* sumHeight) const {
  int w = 0, h = 0;
  for (const CVKDockPane* c : children) {
    w += c->rect.Width();
    h += c->rect.Height();
  }
  *sumWidth = w;
  *sumHeight = h;
}

void CVKDockPane::ComputeWeights() {
  if (!IsSplit() || children.empty()) return;
  int sw = 0, sh = 0;
  ChildExtents(&sw, &sh);
  const int sum = IsHorizontal() ? sw : sh;
  for (CVKDockPane* c : children) {
    // Children 100 and 300 wide get 0.25 and 0.75. The bars are not counted, so the weights add up
    // to 1 apart from rounding.
    const int len = IsHorizontal() ? c->rect.Width() : c->rect.Height();
    // Children without a size yet share the length equally.
    c->weight = sum > 0 ? float(len) / float(sum) : 1.0f / float(children.size());
  }
}

bool CVKDockPane::RemoveChild(CVKDockPane* child) {
  const int idx = IndexOf(child);
  if (idx < 0) return false;
  children.erase(children.begin() + idx);
  child->parent = nullptr;
  if (IsTab()) {
    // Keeps the same tab current when an earlier one goes: current 2 becomes 1 after removing 0.
    // If the current tab itself goes, the next one moves into its index, or the previous one when
    // it was the last.
    if (idx < currentTab || currentTab >= int(children.size())) --currentTab;
    if (currentTab < 0) currentTab = 0;
  }
  if (children.size() == 1) {
    // The last child takes this container's place.
    CVKDockPane* rest = children[0];
    // Emptied before anything else so that deleting this container later does not delete the
    // surviving child.
    children.clear();
    rest->parent = nullptr;
    RebuildSplitters();
    if (parent) {
      parent->ReplaceChild(this, rest);
    } else {
      // With no parent to hand over the weight, the survivor takes it here and becomes the root of
      // the host.
      rest->weight = weight;
      if (manager) manager->SetHostRoot(host, rest);
    }
    // Deletion is put off because this method is still running on the object. The successor is
    // recorded so that Dock can redirect a drop target that has just collapsed.
    if (manager) manager->QueueDelete(this, rest);
  } else if (children.empty()) {
    RebuildSplitters();
    // The removal goes on upwards: the parent may collapse in turn and queue itself as well.
    if (parent)
      parent->RemoveChild(this);
    else if (manager)
      manager->SetHostRoot(host, nullptr);
    if (manager) manager->QueueDelete(this, nullptr);
  } else {
    RebuildSplitters();
    ComputeWeights();
    ShowChildren();
  }
  return true;
}

void CVKDockPane::MoveChild(CVKDockPane* child, bool toEnd) {
  const int idx = IndexOf(child);
  if (idx < 0) return;
  children.erase(children.begin() + idx);
  if (toEnd)
    children.push_back(child);
  else
    children.insert(children.begin(), child);
  // The moved child becomes the current tab, at index 0 or at the last one.
  if (IsTab()) currentTab = toEnd ? int(children.size()) - 1 : 0;
  RebuildSplitters();
  ComputeWeights();
  ShowChildren();
}

// Asking IsShown first keeps a container inside a background tab hidden when its children change.
void CVKDockPane::ShowChildren() { ShowWindows(IsShown()); }
