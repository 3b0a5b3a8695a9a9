// CVKEditGrid: the kit's two-column property list. Each row (CVKEditItem) has a name on the left
// and a value text on the right; the row's kind decides how the value is shown and edited (text,
// check box, colour swatch with the shared colour picker, file button, drop-down, slider, link,
// button, read-only). One shared edit box, drop-down list, slider and colour picker edit whichever
// row is current. Owners drive the grid through its operations and hear from it through four
// (user pointer, function) callbacks; texts cross that boundary as UTF-8 C strings.
#pragma once

#include <QColor>
#include <QListWidget>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <vector>

class CVKColorPick;
class CVKEdit;
class CVKEditGrid;
class CVKSlider;
class QPainter;
class QScrollBar;

// Row kinds: the numbers owners pass to AddRow / SetRowValue.
enum CVKRowKind : int {
  kRowText = 0,
  kRowCheck = 1,
  kRowNumber = 10,   // text; dragging on the name changes the number
  kRowColor = 13,    // "RGBA(r,g,b,a) packed"
  kRowFile = 14,     // any file
  kRowImage = 15,
  kRowModelV = 19,
  kRowModel = 22,
  kRowParticle = 23,
  kRowShader = 27,
  kRowDropDown = 28,
  kRowSlider = 29,
  kRowReadOnly = 30,
  kRowLink = 31,
  kRowButton = 32,
  kRowColor2 = 39,   // same text as 13
  kRowColorF = 40,   // "%3.2f %3.2f %3.2f %3.2f"
};

class CVKEditItem {
 public:
  enum Style { STYLE_TEXT, STYLE_CHECK, STYLE_COLOR, STYLE_FILE, STYLE_DROPDOWN, STYLE_SLIDER,
               STYLE_READONLY, STYLE_LINK, STYLE_BUTTON };

  explicit CVKEditItem(CVKEditGrid* owner);
  virtual ~CVKEditItem();
  // Sets the kind and what follows from it: editor style, value indent and file filter.
  virtual void SetKind(int kind);
  // Kind 1 becomes "true"/"false"; other kinds keep the text.
  virtual QString Normalise(const QString& text) const;
  virtual void Draw(QPainter& p);
  // Acts on a click at (x, y) in the row's button area; returns whether it was hit.
  virtual bool ClickButton(int x, int y);
  virtual void LayoutRow(int left, int top, int right, int bottom);
  // Mouse over the row (flags: the held buttons); links and buttons show the hand cursor.
  virtual void TrackMouse(unsigned flags, int x, int y);
  virtual bool CanFocus() const;

  int index = 0;
  int kind = 0;
  Style style = STYLE_TEXT;
  QString name, value, label;
  uint32_t nameColor = 0, valueColor = 0;  // packed, red in the low byte
  // (left, top, right, bottom) areas, right and bottom outside (QRect holds the same area).
  QRect rowRect, nameRect, textRect, buttonRect;
  QString filter;  // "description|patterns" as given for the kind; empty: any file
  QString caption = QStringLiteral(">>");
  int indent = 3;
  float minimum = 0.0f, maximum = 100.0f, scale = 1.0f, step = 10.0f;
  QPoint mouse{-1, -1};
  unsigned mouseFlags = 0;
  bool mouseIn = false;
  CVKEditGrid* grid = nullptr;
  QStringList options;
  int top = 0, height = 16;
};

// What SetSource reads a grid's rows from.
class CVKPropertySource {
 public:
  virtual ~CVKPropertySource() = default;
  virtual int GetCount() = 0;
  virtual QString GetName(int row) = 0;
  virtual QString GetText(int row, int& kind) = 0;
  virtual QStringList GetOptions(int row) { (void)row; return {}; }
  virtual void GetRange(int row, float& minimum, float& maximum, float& scale) {
    (void)row; minimum = 0.0f; maximum = 100.0f; scale = 1.0f;
  }
};

class CVKEditGrid : public QWidget {
  Q_OBJECT
 public:
  typedef void (*RowFn)(void* user, CVKEditGrid* grid, int row, const char* text);
  // Shows a file-open dialog with a Qt name filter (empty: any file); true with the chosen path,
  // false on cancel. Replaceable so tests pick a path without a modal dialog.
  typedef bool (*FileDialogFn)(void* user, QWidget* parent, const QString& nameFilter, QString& path);

  explicit CVKEditGrid(QWidget* parent = nullptr);
  ~CVKEditGrid() override;

  virtual int AddRow(const QString& name, const QString& value, int kind);
  virtual void SetRows(const char* const* names, int count);
  virtual void SetSource(CVKPropertySource* source);
  virtual void SetMode(int mode, void* object) { mode_ = mode; object_ = object; }
  virtual void SetNameWidth(int pixels);
  virtual void SetLabels(const char* const* labels, int count);
  virtual void ResizeRows(const char* const* names, int count);
  virtual void Clear();
  virtual int SelectRow(int row, bool scroll, int step);
  virtual int ClickAt(int x, int y);
  virtual void SetRowValue(int row, const QString& text, int kind);
  virtual void SetRowOptions(int row, const char* const* texts, int count);
  virtual void SetRowRange(int row, float minimum, float maximum, float scale, float step);
  virtual void SetRowColors(int row, uint32_t nameColor, uint32_t valueColor);
  virtual QString GetRowValue(int row) const;
  virtual QString GetRowLabel(int row) const;
  virtual void DragDivider();
  virtual void InvertRect(QPainter& p, const QRect& r);
  virtual void UpdateScroll();
  virtual void LayoutRows(int repaintRow = -1);
  virtual void ScrollTo(int row);
  virtual void CommitEdit();
  virtual void BeginEdit(int row);
  virtual void OnEditKey(CVKEdit* edit, unsigned key);
  virtual void OnColorPicked();
  virtual void ShowDropDown(int row);
  virtual void HideDropDown(QListWidget* list);
  virtual void OnEditorChosen(QWidget* editor);
  virtual void DragNumber(int row);

  void SetValueCallback(void* user, RowFn fn) { valueUser_ = user; valueFn_ = fn; }
  void SetButtonCallback(void* user, RowFn fn) { buttonUser_ = user; buttonFn_ = fn; }
  void SetCurrentRowCallback(void* user, RowFn fn) { currentUser_ = user; currentFn_ = fn; }
  void SetHoverCallback(void* user, RowFn fn) { hoverUser_ = user; hoverFn_ = fn; }
  static void SetFileDialog(FileDialogFn fn, void* user);

  int GetMode() const { return mode_; }
  void* GetObject() const { return object_; }
  int GetRowCount() const { return int(rows_.size()); }
  int GetCurrentRow() const { return current_; }
  int GetFirstVisible() const { return firstVisible_; }
  int GetNameWidth() const { return nameWidth_; }
  const CVKEditItem* GetItem(int row) const;
  CVKEdit* GetEditBox() const { return edit_; }
  CVKSlider* GetSlider() const { return slider_; }
  QListWidget* GetDropDown() const { return list_; }
  CVKColorPick* GetColorPicker() const { return picker_; }
  QScrollBar* GetScrollBar() const { return scroll_; }
  QRect GetDividerRect() const { return dividerRect_; }

  // Text forms of a colour row's value (kinds 13/39 and 40) and their reading.
  static QString ColorText(int kind, uint32_t color);
  static uint32_t ParseColor(int kind, const QString& text);
  // "desc|patterns|..." → Qt name filters ("desc (p1 p2);;...").
  static QString QtFilter(const QString& filter);

  uint32_t nameBackground = 0xF0F0F0u;
  int rowHeight = 16;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  friend class CVKEditItem;
  enum Drag { DRAG_NONE, DRAG_NUMBER, DRAG_DIVIDER };
  CVKEditItem* Row(int row) const;
  int VisibleRowAt(const QPoint& p) const;
  bool IsVisible(int row) const;
  void HideEditors();
  void PlaceEditors();
  void RepaintRow(int row);
  void EndDrag(bool apply);
  void OpenFile(CVKEditItem* item);
  void WriteEditAndCommit(const QString& text);
  void FireRow(void* user, RowFn fn, int row, const QString& text);
  static void EditKeyThunk(void* user, CVKEdit* edit, unsigned key, unsigned repeat, unsigned flags);
  static void EditFocusThunk(void* user, CVKEdit* edit);
  static void SliderThunk(void* user, CVKSlider* slider);
  static void PickerThunk(void* user, CVKColorPick* picker);

  void* valueUser_ = nullptr; RowFn valueFn_ = nullptr;
  void* buttonUser_ = nullptr; RowFn buttonFn_ = nullptr;
  void* currentUser_ = nullptr; RowFn currentFn_ = nullptr;
  void* hoverUser_ = nullptr; RowFn hoverFn_ = nullptr;
  int mode_ = 0;
  void* object_ = nullptr;
  CVKColorPick* picker_ = nullptr;
  CVKEdit* edit_ = nullptr;
  QListWidget* list_ = nullptr;
  CVKSlider* slider_ = nullptr;
  QScrollBar* scroll_ = nullptr;
  std::vector<CVKEditItem*> rows_;
  std::vector<CVKEditItem*> visible_;
  QRect clientRect_, dividerRect_;
  int nameWidth_ = 100;
  int visibleCount_ = 0;
  int firstVisible_ = 0;
  int current_ = 0;
  int editRow_ = -1;       // the row whose value the edit box holds, -1 while not editing
  bool quietPicker_ = false;
  bool scrolling_ = false;
  Drag drag_ = DRAG_NONE;
  int dragRow_ = -1;
  int dragLastY_ = 0;
  int barX_ = 0;
};
