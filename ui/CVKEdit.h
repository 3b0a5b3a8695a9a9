// CVKEdit: the kit's single-line edit box in the default GUI font. Owners receive key presses
// (before the box handles them) as Windows virtual-key codes through a (user, function) pair, so
// the property grid and the colour picker can react to Enter, Escape and the arrow keys.
#pragma once

#include <QLineEdit>
#include <QRect>

class CVKEdit : public QLineEdit {
  Q_OBJECT
 public:
  // Window style bits understood by CreateWith (the values of the system's own constants).
  static constexpr unsigned kVisible = 0x10000000u;    // WS_VISIBLE
  static constexpr unsigned kBorder = 0x00800000u;     // WS_BORDER
  static constexpr unsigned kTabStop = 0x00010000u;    // WS_TABSTOP
  static constexpr unsigned kAutoHScroll = 0x0080u;    // ES_AUTOHSCROLL
  static constexpr unsigned kReadOnly = 0x0800u;       // ES_READONLY

  // Virtual-key codes handed to the key callback for the keys owners act on.
  enum : unsigned {
    VKEY_BACK = 8, VKEY_TAB = 9, VKEY_RETURN = 13, VKEY_ESCAPE = 27, VKEY_PRIOR = 33, VKEY_NEXT = 34,
    VKEY_END = 35, VKEY_HOME = 36, VKEY_LEFT = 37, VKEY_UP = 38, VKEY_RIGHT = 39, VKEY_DOWN = 40,
    VKEY_DELETE = 46
  };

  typedef void (*KeyFn)(void* user, CVKEdit* edit, unsigned key, unsigned repeat, unsigned flags);
  typedef void (*FocusFn)(void* user, CVKEdit* edit);

  explicit CVKEdit(QWidget* parent = nullptr);

  // Visible child without a frame, tab stop, horizontal auto-scroll (an in-place editor).
  bool CreateInPlace(QWidget* parent);
  bool CreateWith(unsigned style, const QRect& rect, QWidget* parent, int id);
  // Visible child with a border and tab stop.
  bool CreateBordered(const QRect& rect, QWidget* parent);

  void SetKeyCallback(void* user, KeyFn fn) { keyUser_ = user; keyFn_ = fn; }
  // Called when the box loses the keyboard focus (the grid commits its value then).
  void SetFocusLostCallback(void* user, FocusFn fn) { focusUser_ = user; focusFn_ = fn; }

  int GetId() const { return id_; }
  bool HasBorder() const { return bordered_; }

  // Qt key → Windows virtual-key code (letters and digits keep their upper-case character code;
  // keys without a counterpart give 0).
  static unsigned VirtualKey(int qtKey);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  void Init(QWidget* parent);
  int id_ = 0;
  bool bordered_ = false;
  void* keyUser_ = nullptr;
  KeyFn keyFn_ = nullptr;
  void* focusUser_ = nullptr;
  FocusFn focusFn_ = nullptr;
};
