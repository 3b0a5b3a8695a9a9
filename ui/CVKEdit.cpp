#include "CVKEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>

CVKEdit::CVKEdit(QWidget* parent) : QLineEdit(parent) { setFont(QApplication::font()); }

void CVKEdit::Init(QWidget* parent) {
  if (parent && parent != parentWidget()) setParent(parent);
  setFont(QApplication::font());
}

bool CVKEdit::CreateInPlace(QWidget* parent) {
  return CreateWith(kVisible | kTabStop | kAutoHScroll, QRect(), parent, 0);
}

bool CVKEdit::CreateWith(unsigned style, const QRect& rect, QWidget* parent, int id) {
  Init(parent);
  id_ = id;
  // A bordered box has the thin one-pixel line of a plain window border, drawn by the box itself,
  // so that narrow boxes (three digits in 25 pixels) keep room for their text.
  bordered_ = (style & kBorder) != 0;
  setFrame(false);
  setTextMargins(bordered_ ? QMargins(-1, 1, -1, 1) : QMargins());
  setFocusPolicy((style & kTabStop) ? Qt::StrongFocus : Qt::ClickFocus);
  setReadOnly((style & kReadOnly) != 0);
  if (!rect.isNull()) setGeometry(rect);
  setVisible((style & kVisible) != 0);
  return true;
}

bool CVKEdit::CreateBordered(const QRect& rect, QWidget* parent) {
  return CreateWith(kVisible | kBorder | kTabStop | kAutoHScroll, rect, parent, 0);
}

unsigned CVKEdit::VirtualKey(int k) {
  switch (k) {
    case Qt::Key_Backspace: return VKEY_BACK;
    case Qt::Key_Tab: case Qt::Key_Backtab: return VKEY_TAB;
    case Qt::Key_Return: case Qt::Key_Enter: return VKEY_RETURN;
    case Qt::Key_Escape: return VKEY_ESCAPE;
    case Qt::Key_PageUp: return VKEY_PRIOR;
    case Qt::Key_PageDown: return VKEY_NEXT;
    case Qt::Key_End: return VKEY_END;
    case Qt::Key_Home: return VKEY_HOME;
    case Qt::Key_Left: return VKEY_LEFT;
    case Qt::Key_Up: return VKEY_UP;
    case Qt::Key_Right: return VKEY_RIGHT;
    case Qt::Key_Down: return VKEY_DOWN;
    case Qt::Key_Delete: return VKEY_DELETE;
    case Qt::Key_Space: return 32;
    default: break;
  }
  if ((k >= Qt::Key_0 && k <= Qt::Key_9) || (k >= Qt::Key_A && k <= Qt::Key_Z)) return unsigned(k);
  return 0;
}

void CVKEdit::keyPressEvent(QKeyEvent* e) {
  const unsigned vk = VirtualKey(e->key());
  if (keyFn_ && vk) {
    // The callback may move the box to another row or hide it; keep going only while it lives.
    QPointer<CVKEdit> self(this);
    keyFn_(keyUser_, this, vk, e->isAutoRepeat() ? 2u : 1u, 0u);
    if (!self) return;
    switch (vk) {
      case VKEY_RETURN: case VKEY_ESCAPE: case VKEY_UP: case VKEY_DOWN:
        // Owned by the callback: do not let the key travel on to the parent as well.
        e->accept();
        return;
      default: break;
    }
  }
  QLineEdit::keyPressEvent(e);
}

void CVKEdit::paintEvent(QPaintEvent* e) {
  QLineEdit::paintEvent(e);
  if (!bordered_) return;
  QPainter p(this);
  p.setPen(palette().color(QPalette::Shadow));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CVKEdit::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  if (focusFn_) focusFn_(focusUser_, this);
}
