/*
 * Wraps QListWidget so that its owner hears of keys, selection, focus loss and button release
 * through plain function pointers. The constructor installs the row delegate and connects the
 * selection signals; CreatePopup or CreateList then gives the widget its role. Both call
 * UseGuiFont, which sets the row height that the delegate reads. Key presses are reported before
 * the list handles them, focus loss and button release afterwards.
 */
#include "CVKListBox.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include "CVK3dView.h"
#include "win32/win32.h"

namespace {

// Rows of one fixed height.
class RowDelegate : public QStyledItemDelegate {
 public:
  RowDelegate(CVKListBox* list) : QStyledItemDelegate(list), list(list) {}
  QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex& i) const override {
    QSize s = QStyledItemDelegate::sizeHint(o, i);
    // The height is 0 until UseGuiFont has run, and rows keep their default size until then.
    if (list->itemHeight > 0) s.setHeight(list->itemHeight);
    return s;
  }
  CVKListBox* list;
};

}  // namespace

CVKListBox::CVKListBox(QWidget* parent) : QListWidget(parent) {
  setItemDelegate(new RowDelegate(this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformItemSizes(true);
  // Fires for row changes made by code as well as by the user.
  connect(this, &QListWidget::currentRowChanged, this, [this](int) {
    if (selCallback) selCallback(selUser, VKLBN_SELCHANGE, this);
  });
  connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) {
    if (selCallback) selCallback(selUser, VKLBN_DBLCLK, this);
  });
}

void CVKListBox::UseGuiFont() {
  setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  // The height of a blank in that font, plus 3.
  itemHeight = QFontMetrics(font()).boundingRect(QLatin1Char(' ')).height();
  // A blank has no ink, so its rectangle may come out empty; the font's line height then stands
  // in.
  if (itemHeight <= 0) itemHeight = QFontMetrics(font()).height();
  itemHeight += 3;
}

void CVKListBox::CreatePopup(QWidget* owner) {
  // A window of its own that stays with its owner; a docking pane makes it a child again.
  setParent(owner, Qt::Tool | Qt::FramelessWindowHint);
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  UseGuiFont();
}

void CVKListBox::CreateList(uint32_t style, const QRect& rect, QWidget* parent, int id) {
  setParent(parent, Qt::Widget);
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setGeometry(rect);
  setProperty("controlId", id);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  UseGuiFont();
  // Changing the parent hides a widget, so without WS_VISIBLE the list stays hidden until someone
  // shows it.
  if (style & WS_VISIBLE) show();
}

int CVKListBox::AddString(const QString& text, uint32_t colorRef) {
  auto* item = new QListWidgetItem(text);
  // Red is the lowest byte: 0xFF8000 gives red 0, green 128, blue 255.
  item->setForeground(QColor((int)(colorRef & 0xFF), (int)((colorRef >> 8) & 0xFF), (int)((colorRef >> 16) & 0xFF)));
  addItem(item);
  return count() - 1;
}

void CVKListBox::SetTopIndex(int index) {
  if (index < 0 || index >= count()) return;
  scrollToItem(item(index), QAbstractItemView::PositionAtTop);
}

int CVKListBox::GetTopIndex() const {
  // Probes a point just inside the top left corner. With no item there the answer is 0, or -1 for
  // an empty list.
  QListWidgetItem* top = itemAt(2, 2);
  return top ? row(top) : (count() > 0 ? 0 : -1);
}

void CVKListBox::keyPressEvent(QKeyEvent* e) {
  if (keyCallback) {
    // Keys without a virtual key code are not reported but still reach the list. The callback must
    // not delete the list, which is used again below.
    UINT vk = CVK3dView::VirtualKey(e);
    // Flags as the key message's high word gives them: bit 14 the key was already down.
    if (vk) keyCallback(keyUser, this, vk, 1, e->isAutoRepeat() ? 0x4000u : 0u);
  }
  QListWidget::keyPressEvent(e);
}

void CVKListBox::focusOutEvent(QFocusEvent* e) {
  QListWidget::focusOutEvent(e);
  if (focusCallback) focusCallback(focusUser, this);
}

void CVKListBox::mouseReleaseEvent(QMouseEvent* e) {
  QListWidget::mouseReleaseEvent(e);
  if (e->button() == Qt::LeftButton && upCallback) upCallback(upUser, this);
}
