/*
 * Builds and runs a tree widget in which each inserted item stores an index into a table of
 * records holding its type, owner pointer, menu and drag flags. Lookups go from item to index to
 * record, and deletion returns the index to a free list before the item itself goes. Mouse presses
 * and Qt's own current-item changes both end in the same caret, marks and selection callback, and
 * a quiet flag tells the tree's own caret moves from Qt's. A press that moves far enough becomes a
 * drag, which ends in the drop callback or is cancelled.
 */
#include "CVKTreeView.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "CVKImageList.h"

namespace {

constexpr int kRecordRole = Qt::UserRole + 1;  // the item's parameter word: its record index
constexpr int kDropRole = Qt::UserRole + 2;    // drop-highlighted

// Paints drop-highlighted items as selected ones.
class TreeDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Only the paint options change here, so a drop highlight looks like a selection without
  // touching the real selection or the current item.
  void initStyleOption(QStyleOptionViewItem* o, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(o, index);
    if (index.data(kDropRole).toBool()) o->state |= QStyle::State_Selected;
  }
};

}  // namespace

CVKTreeView::CVKTreeView(QWidget* parent) : QTreeWidget(parent) {
  setObjectName("SysTreeView32");
  setHeaderHidden(true);
  setColumnCount(1);
  setRootIsDecorated(true);  // expand buttons, lines at the root
  setFrameShape(QFrame::StyledPanel);
  // Selection marks are the tree's own (Ctrl/Shift clicks, ranges); Qt only keeps the current item.
  setSelectionMode(QAbstractItemView::NoSelection);
  // With this policy Qt delivers right clicks to mousePressEvent, which opens the item's own menu
  // there.
  setContextMenuPolicy(Qt::PreventContextMenu);
  setItemDelegate(new TreeDelegate(this));
  setDragEnabled(false);
  setExpandsOnDoubleClick(true);
  connect(this, &QTreeWidget::currentItemChanged, this, &CVKTreeView::OnCurrentChanged);
}

CVKTreeView::~CVKTreeView() {
  delete dragImage;
  // The items go with the widget; nothing is notified any more.
  quiet = true;
}

// ---- records ----------------------------------------------------------------------------------

VKTREERECORD* CVKTreeView::Record(QTreeWidgetItem* item) {
  // The stored index counts only if its record points back at the same item, so a stale index
  // yields null. The returned pointer goes into the list's storage: do not keep it across
  // InsertItem, which may grow the list, or DeleteAllItems, which empties it.
  if (!item || item->treeWidget() != this) return nullptr;
  bool ok = false;
  int i = item->data(0, kRecordRole).toInt(&ok);
  if (!ok || i < 0 || i >= records.size() || records[i].item != item) return nullptr;
  return &records[i];
}

QTreeWidgetItem* CVKTreeView::InsertItem(const QString& text, QTreeWidgetItem* parent, int type, void* data,
                                         int image, int selectedImage) {
  // A parent from another tree is refused before anything is created. Icons are set only here, so
  // the image list must be in place before the items are inserted.
  if (parent && parent->treeWidget() != this) return nullptr;
  auto* item = new QTreeWidgetItem(QStringList(text));
  if (imageList) item->setIcon(0, imageList->Icon(image, selectedImage));
  int index;
  // The last freed slot is reused first: after records 1 and then 3 are freed, the next two items
  // get 3 and then 1. Record order is therefore not tree order.
  if (!freeRecords.isEmpty()) {
    index = freeRecords.takeLast();
  } else {
    index = (int)records.size();
    records.append(VKTREERECORD());
  }
  records[index] = VKTREERECORD{0, type, data, item, nullptr};
  item->setData(0, kRecordRole, index);
  quiet = true;  // inserting may make Qt pick a first current item
  if (parent) parent->addChild(item);
  else addTopLevelItem(item);
  quiet = false;
  // Puts Qt's current item back to the tree's own, which may be none, so inserting an item selects
  // nothing.
  if (currentItem() != current) SetCaret(current);
  return item;
}

// Children go before their parent, and every pointer the tree keeps to a freed item is dropped.
// The items must still exist, because the walk reads their children and indices and EndDrag may
// clear a highlight.
void CVKTreeView::FreeRecords(QTreeWidgetItem* item) {
  for (int i = 0; i < item->childCount(); ++i) FreeRecords(item->child(i));
  if (VKTREERECORD* r = Record(item)) {
    int index = (int)(r - records.data());
    *r = VKTREERECORD();
    freeRecords.append(index);
  }
  if (current == item) current = nullptr;
  if (highlighted == item) highlighted = nullptr;
  if (dropTarget == item) dropTarget = nullptr;
  if (pressItem == item) pressItem = nullptr;
  if (dragItem == item) EndDrag(false, QPoint());
}

void CVKTreeView::DeleteItem(QTreeWidgetItem* item) {
  // An item of this tree that has no record is still deleted; null and items of other trees are
  // ignored.
  if (!Record(item) && (!item || item->treeWidget() != this)) return;
  // Must come before the delete. It also empties the caret, and if Qt then picks a neighbour,
  // OnCurrentChanged selects that one and runs the select callback from inside this call.
  FreeRecords(item);
  // Qt moves the current item to a neighbour, which is the tree's own selection change.
  delete item;
}

void CVKTreeView::DeleteAllItems() {
  // The drag ends first because EndDrag still touches the drop target, which clear() destroys.
  // Unlike DeleteItem, this sends no selection callback.
  if (dragItem) EndDrag(false, QPoint());
  quiet = true;
  clear();
  quiet = false;
  records.clear();
  freeRecords.clear();
  current = highlighted = dropTarget = pressItem = nullptr;
}

void CVKTreeView::SetItemMenu(QTreeWidgetItem* item, QMenu* menu) {
  if (VKTREERECORD* r = Record(item)) r->menu = menu;
}

void CVKTreeView::SetItemFlags(QTreeWidgetItem* item, bool mayDrag, bool acceptsDrops) {
  VKTREERECORD* r = Record(item);
  if (!r) return;
  // Both bits are replaced and other bits are kept: flags 0x06 with mayDrag true and acceptsDrops
  // false become 0x02.
  r->flags = (r->flags & ~(uint32_t)(VKTREE_DRAG | VKTREE_DROP)) | (mayDrag ? VKTREE_DRAG : 0) |
             (acceptsDrops ? VKTREE_DROP : 0);
}

QTreeWidgetItem* CVKTreeView::FindItem(void* data, int type) {
  // Freed records have a null item and are skipped. The first match in record order wins, and a
  // null data pointer is matched like any other value.
  for (const VKTREERECORD& r : records)
    if (r.item && r.data == data && r.type == type) return r.item;
  return nullptr;
}

QTreeWidgetItem* CVKTreeView::FindItemByData(void* data) {
  // Null is refused, since it would match the first item that was inserted without data.
  if (!data) return nullptr;
  for (const VKTREERECORD& r : records)
    if (r.item && r.data == data) return r.item;
  return nullptr;
}

QTreeWidgetItem* CVKTreeView::FindAncestor(QTreeWidgetItem* item, int type) {
  if (!item) return nullptr;
  // The search starts at the parent, so the item's own type is not considered.
  for (QTreeWidgetItem* p = item->parent(); p; p = p->parent()) {
    VKTREERECORD* r = Record(p);
    if (r && r->type == type) return p;
  }
  return nullptr;
}

void* CVKTreeView::FindAncestorData(int type) {
  QTreeWidgetItem* a = FindAncestor(current, type);
  // The record needs no null test, because FindAncestor returns only items whose record it has
  // just read.
  return a ? Record(a)->data : nullptr;
}

void* CVKTreeView::GetParentData() {
  QTreeWidgetItem* p = current ? current->parent() : nullptr;
  // Record accepts null, so no selection and a top-level selection both give null.
  VKTREERECORD* r = Record(p);
  return r ? r->data : nullptr;
}

QTreeWidgetItem* CVKTreeView::FindSelectedAncestor(int type) { return FindAncestor(current, type); }

QTreeWidgetItem* CVKTreeView::FindChild(QTreeWidgetItem* item, int type) {
  if (!item) return nullptr;
  // Looks at direct children only, not at deeper descendants.
  for (int i = 0; i < item->childCount(); ++i) {
    VKTREERECORD* r = Record(item->child(i));
    if (r && r->type == type) return item->child(i);
  }
  return nullptr;
}

void CVKTreeView::SetItem(QTreeWidgetItem* item, const QString& text, int type, void* data) {
  // Flags, menu and icon stay as they were; only text, type and data are replaced.
  VKTREERECORD* r = Record(item);
  if (!r) return;
  item->setText(0, text);
  r->type = type;
  r->data = data;
}

void* CVKTreeView::GetItemData(QTreeWidgetItem* item) {
  VKTREERECORD* r = Record(item);
  return r ? r->data : nullptr;
}

void* CVKTreeView::GetItemTypeData(QTreeWidgetItem* item, int* type) {
  VKTREERECORD* r = Record(item);
  // The type is written on failure too, as 0, so the caller never reads an unset value.
  if (type) *type = r ? r->type : 0;
  return r ? r->data : nullptr;
}

void CVKTreeView::Expand(QTreeWidgetItem* item, bool expand) {
  if (item && item->treeWidget() == this) item->setExpanded(expand);
}

// ---- selection --------------------------------------------------------------------------------

void CVKTreeView::Mark(QTreeWidgetItem* item, bool on) {
  if (item && item->treeWidget() == this) item->setSelected(on);
}

void CVKTreeView::SetDropHighlight(QTreeWidgetItem* item, bool on) {
  if (!item || item->treeWidget() != this) return;
  // The state lives in the item's data, where the delegate reads it while painting. Writing only
  // on a change avoids needless repaints.
  if (item->data(0, kDropRole).toBool() != on) item->setData(0, kDropRole, on ? QVariant(true) : QVariant());
}

bool CVKTreeView::IsDropHighlighted(QTreeWidgetItem* item) const {
  return item && item->treeWidget() == this && item->data(0, kDropRole).toBool();
}

// With top-level items A, B and C, passing B gives start 1 and count 3, so B and C are cleared
// with their subtrees and A is left alone. Null clears the whole tree. The highlighted pointer is
// not reset.
void CVKTreeView::ClearHighlight(QTreeWidgetItem* first) {
  // Clears `first`, its following siblings and all their descendants.
  QTreeWidgetItem* parent = first ? first->parent() : nullptr;
  int start = 0, count = 0;
  if (!first) {
    count = topLevelItemCount();
  } else {
    start = parent ? parent->indexOfChild(first) : indexOfTopLevelItem(first);
    count = parent ? parent->childCount() : topLevelItemCount();
  }
  for (int i = start; i < count; ++i) {
    QTreeWidgetItem* it = parent ? parent->child(i) : topLevelItem(i);
    if (!it) continue;
    Mark(it, false);
    SetDropHighlight(it, false);
    if (it->childCount() > 0) ClearHighlight(it->child(0));
  }
}

void CVKTreeView::SetCaret(QTreeWidgetItem* item) {
  // NoUpdate leaves the selection marks alone. Since OnCurrentChanged returns early while quiet is
  // set, current is assigned by hand below. The flag ends up false, so a caller that needs it must
  // set it again afterwards.
  quiet = true;
  if (item) setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
  else setCurrentIndex(QModelIndex());
  quiet = false;
  current = item;
}

void CVKTreeView::NotifySelection(QTreeWidgetItem* item) {
  if (!selectCallback) return;
  int type = 0;
  void* data = GetItemTypeData(item, &type);
  selectCallback(selectUser, this, type, data);
}

void CVKTreeView::OnCurrentChanged(QTreeWidgetItem* now, QTreeWidgetItem*) {
  // The tree's own selection change (keyboard, a deleted current item): single selection.
  if (quiet) return;
  // When no item is left current, only the caret is emptied; marks stay and the callback is not
  // run.
  current = now;
  if (!now) return;
  ClearHighlight();
  Mark(now, true);
  NotifySelection(now);
}

void CVKTreeView::HighlightRange(QTreeWidgetItem* anchor, QTreeWidgetItem* item) {
  ClearHighlight();
  if (!anchor || !item) return;
  // The anchor becomes the caret first, with its own notification, when it was not the caret
  // already.
  if (anchor != current) {
    SetCaret(anchor);
    NotifySelection(anchor);
  }
  // Visible items from the top: everything from the first of the two met to the second.
  bool inside = false;
  // The ends may come in either order: with visible items A, B, C, D, anchor D and item B, marking
  // starts at B and stops after D. Children of collapsed items are not visited.
  for (QTreeWidgetItem* it = topLevelItem(0); it; it = itemBelow(it)) {
    bool end = it == anchor || it == item;
    if (end && !inside) {
      inside = true;
      Mark(it, true);
      if (anchor == item) break;
      continue;
    }
    if (inside) Mark(it, true);
    if (end && inside) break;
  }
}

void CVKTreeView::Select(QTreeWidgetItem* item) {
  // Selecting the current item again does nothing, so the owner gets no repeated notification.
  if (!item || item == current || item->treeWidget() != this) return;
  ClearHighlight();
  SetCaret(item);
  SetDropHighlight(item, true);
  Mark(item, true);
  highlighted = item;
  scrollToItem(item);
  // Notified last, when caret, marks and scroll position are already final.
  NotifySelection(item);
}

// ---- mouse ------------------------------------------------------------------------------------

QTreeWidgetItem* CVKTreeView::HitItem(QPoint pos) const {
  QTreeWidgetItem* it = itemAt(pos);
  // Qt's hit test covers the whole row, so the indentation has to be ruled out by position.
  if (!it) return nullptr;
  // The expand button and the indentation left of the icon are not the item.
  if (pos.x() < visualItemRect(it).left()) return nullptr;
  return it;
}

void CVKTreeView::mousePressEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  if (dragItem) {
    // The right button cancels a drag; the left one cannot be pressed again while it is held.
    if (e->button() == Qt::RightButton) EndDrag(false, pos);
    e->accept();
    return;
  }
  QTreeWidgetItem* item = HitItem(pos);
  if (!item) {
    QTreeWidget::mousePressEvent(e);  // expand buttons, empty space
    return;
  }
  if (e->button() == Qt::LeftButton) {
    // A Ctrl click does not clear the other marks, so the one left by a right click or Select is
    // removed here for every kind of left click.
    if (highlighted) {
      Mark(highlighted, false);
      SetDropHighlight(highlighted, false);
      highlighted = nullptr;
    }
    // Runs on every left press on an item and before the caret moves, so the callback still sees
    // the previous selection in current.
    if (clickCallback) {
      int type = 0;
      void* data = GetItemTypeData(item, &type);
      clickCallback(clickUser, this, type, data);
    }
    if (!Record(item) && item->treeWidget() != this) return;  // the callback removed it
    const bool multi = options & VKTREE_MULTISELECT;
    // Ctrl adds the item to the marks and does not toggle it.
    if (multi && (e->modifiers() & Qt::ControlModifier)) {
      QTreeWidgetItem* before = current;
      Mark(before, true);
      Mark(item, true);
    } else if (multi && (e->modifiers() & Qt::ShiftModifier)) {
      // The range starts at the caret, which then moves to the clicked item. With A current, Shift
      // clicks on C and then E leave C to E marked, not A to E.
      HighlightRange(current ? current : item, item);
    } else {
      ClearHighlight();
      Mark(item, true);
    }
    // The tree's own handling: the clicked item becomes the selected one.
    if (item != current) {
      SetCaret(item);
      NotifySelection(item);
    }
    // Only remembers a possible drag; mouseMoveEvent decides whether it starts.
    pressItem = item;
    pressPos = pos;
    e->accept();
    return;
  }
  if (e->button() == Qt::RightButton) {
    ClearHighlight();
    // The item is selected before its menu opens, so a command finds it as the current item.
    if (item != current) {
      SetCaret(item);
      NotifySelection(item);
    }
    Mark(item, true);
    highlighted = item;
    VKTREERECORD* r = Record(item);
    if (r && r->menu) {
      QMenu* menu = r->menu;
      const QPoint at = e->globalPosition().toPoint() + QPoint(10, -10);
      QAction* chosen = menu->exec(at);
      if (chosen && commandCallback) {
        bool ok = false;
        // Actions without an integer as data send no command. The callback gets the item pointer
        // as its extra value.
        int command = chosen->data().toInt(&ok);
        if (ok) commandCallback(commandUser, this, command, (intptr_t)item);
      }
    }
    e->accept();
    return;
  }
  QTreeWidget::mousePressEvent(e);
}

void CVKTreeView::mouseMoveEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  if (dragItem) {
    DragMove(pos);
    e->accept();
    return;
  }
  // The distance is horizontal plus vertical: with a limit of 10, a move of 3 and 4 is still a
  // click, while 6 and 4 starts a drag.
  if (pressItem && (e->buttons() & Qt::LeftButton) &&
      (pos - pressPos).manhattanLength() >= QApplication::startDragDistance()) {
    QTreeWidgetItem* item = pressItem;
    // Cleared before the attempt, so a refused drag is not tried again on every further move.
    pressItem = nullptr;
    // Starts from the press position, so the drag image hangs from the point that was grabbed.
    BeginDrag(item, pressPos);
    if (dragItem) DragMove(pos);
    e->accept();
    return;
  }
  QTreeWidget::mouseMoveEvent(e);
}

void CVKTreeView::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  pressItem = nullptr;
  if (dragItem) {
    // Releasing another button during a drag is swallowed and the drag goes on.
    if (e->button() == Qt::LeftButton) EndDrag(true, pos);
    e->accept();
    return;
  }
  QTreeWidget::mouseReleaseEvent(e);
}

void CVKTreeView::focusInEvent(QFocusEvent* e) {
  // Qt makes the first item current when the view gains focus without one; the tree only
  // selects on clicks, keys and Select.
  quiet = true;
  QTreeWidget::focusInEvent(e);
  quiet = false;
  // Undoes a current item that Qt chose on focus, restoring the tree's own caret or none.
  if (currentItem() != current) SetCaret(current);
}

// ---- dragging ---------------------------------------------------------------------------------

void CVKTreeView::BeginDrag(QTreeWidgetItem* item, QPoint pos) {
  VKTREERECORD* r = Record(item);
  // A refusal leaves dragItem null, which is how the caller learns of it. Without a drop callback
  // no drag can start.
  if (!dropCallback || !r || !(r->flags & VKTREE_DRAG)) return;
  if (dragType != 0 && r->type != dragType) return;
  dragItem = item;
  dropTarget = nullptr;
  // The drag image: the item as drawn, held at the point where it was grabbed.
  const QRect rect = visualItemRect(item);
  // An item drawn at (40, 60) and pressed at (55, 66) gives (15, 6); subtracting this from the
  // pointer position places the image's corner.
  dragHotSpot = pos - rect.topLeft();
  // Created once, then hidden and shown again for later drags. It has no parent, so the destructor
  // deletes it.
  if (!dragImage) {
    dragImage = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    dragImage->setAttribute(Qt::WA_TransparentForMouseEvents);
    dragImage->setWindowOpacity(0.7);
  }
  dragImage->setPixmap(viewport()->grab(rect));
  dragImage->resize(rect.size());
  dragImage->move(viewport()->mapToGlobal(pos - dragHotSpot));
  dragImage->show();
}

void CVKTreeView::DragMove(QPoint pos) {
  if (dragImage) dragImage->move(viewport()->mapToGlobal(pos - dragHotSpot));
  QTreeWidgetItem* hit = HitItem(pos);
  VKTREERECORD* r = Record(hit);
  // Either the tree-wide drop type or the item's own flag is enough. This decides the highlight
  // only.
  bool accepts = r && ((dropType != 0 && r->type == dropType) || (r->flags & VKTREE_DROP));
  QTreeWidgetItem* target = accepts ? hit : nullptr;
  if (target != dropTarget) {
    SetDropHighlight(dropTarget, false);
    dropTarget = target;
    SetDropHighlight(dropTarget, true);
  }
}

void CVKTreeView::EndDrag(bool drop, QPoint pos) {
  // Drag state is copied and cleared before the callback runs, so IsDragging is already false
  // there and the callback may change the tree.
  QTreeWidgetItem* dragged = dragItem;
  QTreeWidgetItem* over = drop ? HitItem(pos) : nullptr;
  SetDropHighlight(dropTarget, false);
  dropTarget = nullptr;
  dragItem = nullptr;
  if (dragImage) dragImage->hide();
  viewport()->update();
  // The target is the item under the release point, highlighted or not, so the callback decides
  // whether the pair makes sense. Dropping an item on itself is ignored.
  if (drop && over && dragged && over != dragged && dropCallback) dropCallback(dropUser, this, dragged, over);
}

// ---- connecting lines -------------------------------------------------------------------------

void CVKTreeView::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const {
  // Dotted lines join every item to its parent and its siblings; the style draws the buttons.
  painter->save();
  QPen pen(palette().color(QPalette::Mid));
  pen.setStyle(Qt::DotLine);
  painter->setPen(pen);
  // With a step of 20 and a branch area from 0 to 59, the item's column starts at 40 and its line
  // runs at 50; ancestors' lines follow at 30 and 10.
  const int step = indentation();
  const int midY = rect.center().y();
  // Column of this item's own button: the last `step` pixels of the branch area.
  int x = rect.right() - step + 1;
  const bool hasBelow = index.sibling(index.row() + 1, 0).isValid();
  const int cx = x + step / 2;
  // The last sibling's line stops at mid-height, forming a corner; otherwise it runs on to the row
  // below.
  painter->drawLine(cx, rect.top(), cx, hasBelow ? rect.bottom() : midY);
  painter->drawLine(cx, midY, x + step - 2, midY);
  // Ancestors' columns continue while the ancestor has a sibling below it.
  for (QModelIndex p = index.parent(); p.isValid(); p = p.parent()) {
    x -= step;
    if (p.sibling(p.row() + 1, 0).isValid()) painter->drawLine(x + step / 2, rect.top(), x + step / 2, rect.bottom());
  }
  painter->restore();
  // Called after the lines so that the expand buttons are painted over them.
  QTreeWidget::drawBranches(painter, rect, index);
}
