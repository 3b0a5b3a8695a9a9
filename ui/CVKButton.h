// CVKButton: an owner-drawn push button of the kit in two looks. As a link it draws its text in
// blue (purple while the mouse is over it, underlined), shows the hand cursor and opens its URL
// when clicked; as a button it draws a vertical grey gradient with a raised (pressed: sunken) edge.
// Either way a click reports through a (user, function) pair.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPoint>
#include <QRect>
#include <QString>

class QPainter;

class CVKButton : public QAbstractButton {
  Q_OBJECT
 public:
  enum : unsigned {
    FLAG_HOT = 0x01,        // mouse over the button
    FLAG_TRACKING = 0x02,   // leave tracking armed
    FLAG_DISABLED = 0x04,   // disabled look
    FLAG_UNDERLINE = 0x08,  // underline the link while hot
    FLAG_TOOLTIP = 0x10,    // a tool tip is set
    FLAG_PRESSED = 0x20,    // left button held on the button
  };
  static constexpr unsigned kVisible = 0x10000000u;  // WS_VISIBLE
  static constexpr unsigned kDisabled = 0x08000000u;  // WS_DISABLED

  typedef void (*ClickFn)(void* user, CVKButton* button);
  // Opens a URL; returns false when it could not. Replaceable so tests never start a browser.
  typedef bool (*UrlOpenFn)(void* user, const QString& url);

  explicit CVKButton(QWidget* parent = nullptr);

  bool CreateButton(unsigned style, const QRect& rect, QWidget* parent);
  bool CreateLink(unsigned style, const QPoint& topLeft, QWidget* parent, const char* url);
  // Sizes the button to its text (one line in its font).
  void FitToText();
  void SetURL(const char* url);
  void SetToolTip(const char* text);
  void SetClickCallback(void* user, ClickFn fn) { clickUser_ = user; clickFn_ = fn; }

  void DrawLink(QPainter& p);
  void DrawButton(QPainter& p);

  const QString& GetURL() const { return url_; }
  unsigned GetFlags() const { return flags_; }
  bool IsLink() const { return link_; }

  QColor normalColor{0, 0, 255};
  QColor hotColor{128, 0, 128};
  QColor disabledColor;  // the system's grey-text colour, taken at construction

  static void SetUrlOpener(UrlOpenFn fn, void* user);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  void OnClicked();
  QString url_;
  bool link_ = false;
  unsigned flags_ = FLAG_UNDERLINE;
  void* clickUser_ = nullptr;
  ClickFn clickFn_ = nullptr;
};
