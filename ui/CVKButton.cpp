/*
 * Draws and runs a clickable widget whose look depends on one flag word and a link switch. The
 * mouse and enable handlers update the flags and ask for a repaint, and painting then picks its
 * colours and edge from those flags. A click travels through Qt's clicked signal to OnClicked,
 * which opens the URL, if there is one, and then runs the owner's callback. The URL opener is one
 * setting shared by every button.
 */
#include "CVKButton.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEnterEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QUrl>

namespace {

// The unnamed user pointer is ignored. fromUserInput also accepts text without a scheme and works
// out a full URL from it.
bool OpenWithShell(void*, const QString& url) {
  return QDesktopServices::openUrl(QUrl::fromUserInput(url));
}

// Not null at any time, because SetUrlOpener puts the default back when given null, so OnClicked
// calls it without a test.
CVKButton::UrlOpenFn g_openUrl = OpenWithShell;
void* g_openUser = nullptr;

// A 1-pixel 3D edge: raised draws light at top/left and dark at bottom/right, sunken the reverse.
void DrawEdge(QPainter& p, const QRect& r, bool sunken) {
  const QColor light = QColor(255, 255, 255);
  const QColor dark = QColor(105, 105, 105);
  p.setPen(sunken ? dark : light);
  p.drawLine(r.topLeft(), r.topRight());
  p.drawLine(r.topLeft(), r.bottomLeft());
  p.setPen(sunken ? light : dark);
  p.drawLine(r.bottomLeft(), r.bottomRight());
  p.drawLine(r.topRight(), r.bottomRight());
}

}  // namespace

void CVKButton::SetUrlOpener(UrlOpenFn fn, void* user) {
  g_openUrl = fn ? fn : OpenWithShell;
  g_openUser = fn ? user : nullptr;
}

CVKButton::CVKButton(QWidget* parent) : QAbstractButton(parent) {
  disabledColor = QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
  setFont(QApplication::font());
  setMouseTracking(true);
  // Qt emits clicked for keyboard activation too, so both ways of pressing end in OnClicked.
  connect(this, &QAbstractButton::clicked, this, [this] { OnClicked(); });
}

bool CVKButton::CreateButton(unsigned style, const QRect& rect, QWidget* parent) {
  // Must come before setVisible, since Qt hides a widget when its parent changes.
  if (parent && parent != parentWidget()) setParent(parent);
  link_ = false;
  setCursor(Qt::ArrowCursor);
  setGeometry(rect);
  setEnabled((style & kDisabled) == 0);
  setVisible((style & kVisible) != 0);
  return true;
}

bool CVKButton::CreateLink(unsigned style, const QPoint& topLeft, QWidget* parent, const char* url) {
  if (parent && parent != parentWidget()) setParent(parent);
  link_ = true;
  setFont(QApplication::font());
  setCursor(Qt::PointingHandCursor);
  move(topLeft);
  // sizeHint depends on both link_ and the font, so both are set before this. The text must be set
  // by now as well, because later text changes do not resize the link.
  FitToText();
  SetURL(url);
  setEnabled((style & kDisabled) == 0);
  show();
  return true;
}

QSize CVKButton::sizeHint() const {
  const QFontMetrics fm(font());
  const int w = fm.horizontalAdvance(text());
  // A button gets 10 pixels of room on each side and 4 above and below: text 60 wide in a font 16
  // high gives 80 x 24.
  return link_ ? QSize(w, fm.height()) : QSize(w + 20, fm.height() + 8);
}

void CVKButton::FitToText() { resize(sizeHint()); }

void CVKButton::SetURL(const char* url) {
  url_ = url ? QString::fromUtf8(url) : QString();
  // The URL doubles as the tool tip, the way a browser shows where a link goes.
  SetToolTip(url_.isEmpty() ? nullptr : url);
}

void CVKButton::SetToolTip(const char* text) {
  if (text && *text) {
    setToolTip(QString::fromUtf8(text));
    flags_ |= FLAG_TOOLTIP;
  } else {
    setToolTip(QString());
    flags_ &= ~FLAG_TOOLTIP;
  }
}

void CVKButton::OnClicked() {
  if (!url_.isEmpty()) g_openUrl(g_openUser, url_);
  if (clickFn_) clickFn_(clickUser_, this);
}

void CVKButton::enterEvent(QEnterEvent* e) {
  flags_ |= FLAG_TRACKING | FLAG_HOT;
  update();
  QAbstractButton::enterEvent(e);
}

void CVKButton::leaveEvent(QEvent* e) {
  flags_ &= ~(FLAG_TRACKING | FLAG_HOT);
  update();
  QAbstractButton::leaveEvent(e);
}

void CVKButton::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) flags_ |= FLAG_PRESSED;
  QAbstractButton::mousePressEvent(e);
  update();
}

void CVKButton::mouseReleaseEvent(QMouseEvent* e) {
  // Cleared before the base handler, which emits clicked, so a click callback reading GetFlags
  // already sees the button released.
  if (e->button() == Qt::LeftButton) flags_ &= ~FLAG_PRESSED;
  QAbstractButton::mouseReleaseEvent(e);
  update();
}

void CVKButton::changeEvent(QEvent* e) {
  if (e->type() == QEvent::EnabledChange) {
    // Qt also sends this event when a parent is enabled or disabled, so the flag follows the
    // effective state.
    if (isEnabled()) flags_ &= ~FLAG_DISABLED;
    else flags_ |= FLAG_DISABLED;
    update();
  }
  QAbstractButton::changeEvent(e);
}

void CVKButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (link_) DrawLink(p);
  else DrawButton(p);
}

void CVKButton::DrawLink(QPainter& p) {
  const bool disabled = (flags_ & FLAG_DISABLED) != 0;
  const bool hot = (flags_ & FLAG_HOT) != 0;
  QFont f = font();
  f.setUnderline(hot && (flags_ & FLAG_UNDERLINE) && !disabled);
  p.setFont(f);
  p.setPen(disabled ? disabledColor : hot ? hotColor : normalColor);
  p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

void CVKButton::DrawButton(QPainter& p) {
  const bool disabled = (flags_ & FLAG_DISABLED) != 0;
  // isDown covers a press by the space bar, which does not set FLAG_PRESSED.
  const bool pressed = (flags_ & FLAG_PRESSED) != 0 || isDown();
  const QRect r = rect();
  if (!disabled) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0.0, (flags_ & FLAG_HOT) ? QColor(224, 224, 240) : QColor(224, 224, 224));
    g.setColorAt(1.0, QColor(144, 144, 144));
    p.fillRect(r, g);
  } else {
    p.fillRect(r, palette().color(QPalette::Button));
  }
  DrawEdge(p, r, pressed);
  p.setFont(font());
  p.setPen(disabled ? disabledColor : QColor(0, 0, 0));
  const QRect tr = pressed ? r.translated(1, 1) : r;
  p.drawText(tr, Qt::AlignCenter | Qt::TextSingleLine, text());
}
