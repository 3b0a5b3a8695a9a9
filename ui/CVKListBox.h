// A list box in the default GUI font, used as a pop-up list (owned by another window, with a
// border and a vertical scroll bar) or as a docked child such as the log, whose lines each keep
// their own colour.
#pragma once

#include <QListWidget>
#include <QRect>

#include <cstdint>

// Selection commands of the selection callback.
#define VKLBN_SELCHANGE 1
#define VKLBN_DBLCLK 2

class CVKListBox : public QListWidget {
  Q_OBJECT

 public:
  typedef void (*KEYCALLBACK)(void* user, CVKListBox* list, unsigned key, unsigned repeat, unsigned flags);
  typedef void (*LISTCALLBACK)(void* user, CVKListBox* list);  // focus lost, left button released
  typedef void (*SELCALLBACK)(void* user, int code, CVKListBox* list);

  void* keyUser = nullptr;
  KEYCALLBACK keyCallback = nullptr;
  void* focusUser = nullptr;
  LISTCALLBACK focusCallback = nullptr;
  void* selUser = nullptr;
  SELCALLBACK selCallback = nullptr;
  void* upUser = nullptr;
  LISTCALLBACK upCallback = nullptr;

  explicit CVKListBox(QWidget* parent = nullptr);

  // A pop-up list owned by `owner`: border, vertical scroll bar, rows a blank's height + 3.
  virtual void CreatePopup(QWidget* owner);
  // A child list at `rect` of parent with a sunken edge; `style` WS_VISIBLE shows it.
  virtual void CreateList(uint32_t style, const QRect& rect, QWidget* parent, int id);

  // Appends a line in a colour (red in the low byte, as the log gives it); returns its index.
  int AddString(const QString& text, uint32_t colorRef = 0);
  // Scrolls so that line `index` is the top visible line, as far as the list can scroll.
  void SetTopIndex(int index);
  int GetTopIndex() const;
  int GetCount() const { return count(); }
  int itemHeight = 0;  // row height in pixels

  void SetKeyCallback(void* user, KEYCALLBACK f) { keyUser = user, keyCallback = f; }
  void SetFocusLostCallback(void* user, LISTCALLBACK f) { focusUser = user, focusCallback = f; }
  void SetSelectionCallback(void* user, SELCALLBACK f) { selUser = user, selCallback = f; }
  void SetButtonUpCallback(void* user, LISTCALLBACK f) { upUser = user, upCallback = f; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  void UseGuiFont();
};
