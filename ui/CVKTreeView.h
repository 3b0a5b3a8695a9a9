// A tree whose items carry typed owner data: a type word, a data pointer, a context menu and two
// drag flags per item. Owners insert items with a type and a pointer, find them back by pointer
// and type, and are told through callbacks when an item is clicked, selected, commanded from its
// menu or dragged onto another item. Ctrl and Shift clicks select several items when the
// multiple-selection option is on.
//
// Items are QTreeWidgetItem pointers; context menus are QMenu pop-ups whose actions carry their
// command number as data (QAction::setData(int)).
#pragma once

#include <QList>
#include <QPoint>
#include <QTreeWidget>

#include <cstdint>

class CVKImageList;
class QLabel;
class QMenu;

#define VKTREE_DRAG 0x02  // record flag: the item may be dragged
#define VKTREE_DROP 0x04  // record flag: the item accepts drops
#define VKTREE_MULTISELECT 0x02  // option: Ctrl/Shift multiple selection

struct VKTREERECORD {
  uint32_t flags = 0;
  int type = 0;
  void* data = nullptr;
  QTreeWidgetItem* item = nullptr;
  QMenu* menu = nullptr;  // not owned
};

class CVKTreeView : public QTreeWidget {
  Q_OBJECT

 public:
  typedef void (*ITEMCALLBACK)(void* user, CVKTreeView* tree, int type, void* data);      // click, selection
  typedef void (*COMMANDCALLBACK)(void* user, CVKTreeView* tree, int command, intptr_t extra);
  typedef void (*DROPCALLBACK)(void* user, CVKTreeView* tree, QTreeWidgetItem* dragged, QTreeWidgetItem* target);
  typedef void (*EVENTCALLBACK)(void* user, CVKTreeView* tree, intptr_t a, intptr_t b);  // never called

  void* clickUser = nullptr;
  ITEMCALLBACK clickCallback = nullptr;
  void* selectUser = nullptr;
  ITEMCALLBACK selectCallback = nullptr;
  void* commandUser = nullptr;
  COMMANDCALLBACK commandCallback = nullptr;
  void* dropUser = nullptr;
  DROPCALLBACK dropCallback = nullptr;
  void* eventUser = nullptr;
  EVENTCALLBACK eventCallback = nullptr;

  QList<VKTREERECORD> records;  // indexed by the item's parameter word
  QList<int> freeRecords;       // indices of cleared records, reused first (last freed first)
  uint32_t options = 0;         // VKTREE_MULTISELECT
  QTreeWidgetItem* current = nullptr;      // the selected item (the caret)
  QTreeWidgetItem* highlighted = nullptr;  // marked by a right click or Select
  int dragType = 0;  // only items of this type may be dragged (0: any)
  int dropType = 0;  // items of this type accept drops (0: none by type)

  explicit CVKTreeView(QWidget* parent = nullptr);
  ~CVKTreeView() override;

  virtual QTreeWidgetItem* InsertItem(const QString& text, QTreeWidgetItem* parent, int type, void* data,
                                      int image, int selectedImage);
  virtual void DeleteAllItems();
  virtual void SetItemMenu(QTreeWidgetItem* item, QMenu* menu);
  virtual void SetItemFlags(QTreeWidgetItem* item, bool mayDrag, bool acceptsDrops);
  virtual QTreeWidgetItem* FindItem(void* data, int type);
  virtual QTreeWidgetItem* FindItemByData(void* data);
  virtual void* FindAncestorData(int type);
  virtual void* GetParentData();
  virtual QTreeWidgetItem* FindAncestor(QTreeWidgetItem* item, int type);
  virtual QTreeWidgetItem* FindSelectedAncestor(int type);
  virtual QTreeWidgetItem* FindChild(QTreeWidgetItem* item, int type);
  virtual void SetItem(QTreeWidgetItem* item, const QString& text, int type, void* data);
  virtual void* GetItemData(QTreeWidgetItem* item);
  virtual void* GetItemTypeData(QTreeWidgetItem* item, int* type);
  virtual void Expand(QTreeWidgetItem* item, bool expand);
  virtual void ClearHighlight(QTreeWidgetItem* first = nullptr);
  virtual void HighlightRange(QTreeWidgetItem* anchor, QTreeWidgetItem* item);
  virtual void Select(QTreeWidgetItem* item);

  // Deletes an item and its children; their records are cleared and become free.
  void DeleteItem(QTreeWidgetItem* item);
  void SetImageList(CVKImageList* list) { imageList = list; }
  void SetOptions(uint32_t o) { options = o; }

  void SetClickCallback(void* user, ITEMCALLBACK f) { clickUser = user, clickCallback = f; }
  void SetSelectCallback(void* user, ITEMCALLBACK f) { selectUser = user, selectCallback = f; }
  void SetCommandCallback(void* user, COMMANDCALLBACK f) { commandUser = user, commandCallback = f; }
  void SetDropCallback(void* user, DROPCALLBACK f) { dropUser = user, dropCallback = f; }
  void SetEventCallback(void* user, EVENTCALLBACK f) { eventUser = user, eventCallback = f; }

  // The record of an item (null for an item of another tree or without one).
  VKTREERECORD* Record(QTreeWidgetItem* item);
  bool IsDropHighlighted(QTreeWidgetItem* item) const;
  bool IsDragging() const { return dragItem != nullptr; }

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;

 private:
  QTreeWidgetItem* HitItem(QPoint viewportPos) const;  // an item's icon or label under the point
  void SetCaret(QTreeWidgetItem* item);                // makes it current without notifying
  void SetDropHighlight(QTreeWidgetItem* item, bool on);
  void Mark(QTreeWidgetItem* item, bool on);           // the selected state
  void OnCurrentChanged(QTreeWidgetItem* now, QTreeWidgetItem* before);
  void NotifySelection(QTreeWidgetItem* item);
  void BeginDrag(QTreeWidgetItem* item, QPoint viewportPos);
  void DragMove(QPoint viewportPos);
  void EndDrag(bool drop, QPoint viewportPos);
  void FreeRecords(QTreeWidgetItem* item);

  CVKImageList* imageList = nullptr;
  bool quiet = false;  // set while the tree itself moves the current item
  QTreeWidgetItem* pressItem = nullptr;
  QPoint pressPos;
  QTreeWidgetItem* dragItem = nullptr;
  QTreeWidgetItem* dropTarget = nullptr;  // drop-highlighted during a drag
  QLabel* dragImage = nullptr;
  QPoint dragHotSpot;
};
