/*
 * Lays out, paints and edits a scrolling two-column grid of name/value rows, sharing one edit box,
 * slider, list and colour picker among the rows instead of giving each row its own. UpdateScroll
 * settles the scroll range, then LayoutRows rebuilds visible_ and the row rectangles that hit
 * testing and painting read. SelectRow moves current_, and BeginEdit puts the editors over that
 * row and records it in editRow_. The slider, list, picker and row buttons write their result as
 * text into the edit box, and CommitEdit stores that text and reports it. Owner callbacks may
 * replace rows, so row pointers have to be fetched again after one has run.
 */
#include "CVKEditGrid.h"

#include <QApplication>
#include <QFileDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "CVKColorPick.h"
#include "CVKEdit.h"
#include "CVKSlider.h"

namespace {

// Areas are given as (left, top, right, bottom) with right and bottom outside.
QRect R(int l, int t, int r, int b) { return QRect(l, t, std::max(0, r - l), std::max(0, b - t)); }
// QRect::right() gives the last pixel inside, one less than the outside edge used here. An area
// made by R from 10 to 30 has width 20, so this returns 30 where right() would return 29.
int Right(const QRect& r) { return r.left() + r.width(); }
int Bottom(const QRect& r) { return r.top() + r.height(); }

// Red sits in the lowest byte, then green, then blue; the top byte (alpha) is dropped. 0x0000FF is
// therefore pure red.
QColor FromPacked(uint32_t c) { return QColor(int(c & 255), int((c >> 8) & 255), int((c >> 16) & 255)); }

const QColor kShadow(128, 128, 128);
const QColor kDarkShadow(64, 64, 64);
const QColor kLight(255, 255, 255);
const QColor kFace(240, 240, 240);

// 1-pixel 3D edge around r (inside it): raised = light top/left, dark bottom/right.
void DrawEdge(QPainter& p, const QRect& r, bool sunken) {
  // Lines include their end points, so the last column and row inside r are one less than its
  // outside edges.
  const int l = r.left(), t = r.top(), rr = Right(r) - 1, b = Bottom(r) - 1;
  p.setPen(sunken ? kShadow : kLight);
  p.drawLine(l, t, rr, t);
  p.drawLine(l, t, l, b);
  p.setPen(sunken ? kLight : kDarkShadow);
  p.drawLine(l, b, rr, b);
  p.drawLine(rr, t, rr, b);
}

// Draws a grey frame and a white one offset by a pixel, which gives a groove. The white right and
// bottom lines lie on the last pixels of r, and the grey frame ends one pixel before them.
void DrawEtched(QPainter& p, const QRect& r) {
  const int l = r.left(), t = r.top(), rr = Right(r) - 1, b = Bottom(r) - 1;
  p.setPen(kShadow);
  p.drawRect(l, t, rr - l - 1, b - t - 1);
  p.setPen(kLight);
  p.drawLine(l + 1, t + 1, rr - 1, t + 1);
  p.drawLine(l + 1, t + 1, l + 1, b - 1);
  p.drawLine(l, b, rr, b);
  p.drawLine(rr, t, rr, b);
}

// Besides the four words, text counts as true when it starts with a non-zero whole number: "2" is
// true, while "0", "0.5" (read as 0) and "abc" are false.
bool TextIsTrue(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return false;
  if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
      t.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
    return true;
  if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 ||
      t.compare(QLatin1String("no"), Qt::CaseInsensitive) == 0)
    return false;
  const QByteArray b = t.toLatin1();
  return strtol(b.constData(), nullptr, 10) != 0;
}

// Reads the leading number and ignores what follows it; text that does not start with a number
// gives 0.
double TextNumber(const QString& text) {
  const QByteArray b = text.trimmed().toLatin1();
  return strtod(b.constData(), nullptr);
}

// Cancelling the dialog gives an empty path, which is reported as false so that the caller leaves
// the edit box alone.
bool OpenFileDialog(void*, QWidget* parent, const QString& filter, QString& path) {
  path = QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
  return !path.isEmpty();
}

// These two belong to the program, not to one grid, so a replaced dialog applies to all grids at
// once.
CVKEditGrid::FileDialogFn g_fileDialog = OpenFileDialog;
void* g_fileUser = nullptr;

}  // namespace

// =============================================================================================
// CVKEditItem

CVKEditItem::CVKEditItem(CVKEditGrid* owner) : grid(owner) {}
CVKEditItem::~CVKEditItem() = default;

// Sets everything that follows from the kind, so a row can change kind at any time. A kind without
// a case here, such as kRowNumber, becomes a plain text row; what sets number rows apart is the
// check of kind in ClickAt.
void CVKEditItem::SetKind(int k) {
  kind = k;
  // Cleared first so that a row which was an image or model row does not keep its old file
  // patterns.
  filter.clear();
  switch (k) {
    case kRowCheck: style = STYLE_CHECK; break;
    case kRowColor: case kRowColor2: case kRowColorF: style = STYLE_COLOR; break;
    case kRowFile: style = STYLE_FILE; break;
    case kRowImage:
      style = STYLE_FILE;
      // Filters are pairs of description and patterns separated by '|', with ';' between patterns;
      // QtFilter turns them into Qt's form when the dialog opens.
      filter = QStringLiteral("*.jpg;*.tga;*.bmp;*.dds;*.png|*.jpg;*.tga;*.bmp;*.dds;*.png");
      break;
    case kRowModelV: style = STYLE_FILE; filter = QStringLiteral("*.v;*.axp|*.v;*.axp"); break;
    case kRowModel:
      style = STYLE_FILE;
      filter = QStringLiteral("*.v;*.vxp;*.axp|*.v;*.vxp;*.axp");
      break;
    case kRowParticle: style = STYLE_FILE; filter = QStringLiteral("*.emi|*.emi"); break;
    case kRowShader: style = STYLE_FILE; filter = QStringLiteral("*.shader|*.shader"); break;
    case kRowDropDown: style = STYLE_DROPDOWN; break;
    case kRowSlider: style = STYLE_SLIDER; break;
    case kRowReadOnly: style = STYLE_READONLY; break;
    case kRowLink: style = STYLE_LINK; break;
    case kRowButton: style = STYLE_BUTTON; break;
    default: style = STYLE_TEXT; break;
  }
  // Check and colour rows start their text 20 pixels in to clear the box or swatch, which takes
  // pixels 2 to 14 of the value cell.
  indent = (style == STYLE_CHECK || style == STYLE_COLOR) ? 20 : 3;
}

QString CVKEditItem::Normalise(const QString& text) const {
  if (kind == kRowCheck) return TextIsTrue(text) ? QStringLiteral("true") : QStringLiteral("false");
  return text;
}

// Rows refused here never get the edit box and are skipped by the arrow keys. Button rows are
// accepted, so their value can be typed.
bool CVKEditItem::CanFocus() const { return style != STYLE_LINK && style != STYLE_READONLY; }

// Splits a row into name, text and button areas; r and b lie outside the row. nw is an x position
// in the grid, not a width counted from l. With nw 100 and r 300 a third is 66, so a slider row
// has its text from 103 to 166 and its slider from 167 to 299.
void CVKEditItem::LayoutRow(int l, int t, int r, int b) {
  const int nw = grid ? grid->nameWidth_ : 100;
  rowRect = R(l, t, r, b);
  nameRect = R(l, t, nw, b);
  textRect = R(nw + indent, t, r, b);
  buttonRect = QRect();
  const int third = (r - nw) / 3;
  switch (style) {
    case STYLE_CHECK:
    case STYLE_COLOR:
      buttonRect = R(nw + 2, t, nw + 14, b);
      break;
    case STYLE_FILE:
    case STYLE_DROPDOWN:
      buttonRect = R(r - 16, t + 1, r - 1, b - 1);
      textRect = R(nw + indent, t, r - 16, b);
      break;
    case STYLE_SLIDER:
      textRect = R(nw + indent, t, nw + third, b);
      buttonRect = R(nw + third + 1, t + 1, r - 1, b - 1);
      break;
    case STYLE_BUTTON: {
      textRect = R(nw + indent, t, nw + third, b);
      const int w = QFontMetrics(grid ? grid->font() : QApplication::font()).horizontalAdvance(caption) + 20;
      // The button is as wide as its caption plus 20 pixels and sits at the right edge, but a long
      // caption cannot push it over the text part.
      buttonRect = R(std::max(nw + third + 1, r - 1 - w), t + 1, r - 1, b - 1);
      break;
    }
    case STYLE_READONLY:
      // Here the area covers the whole value cell because Draw uses it for the tint; ClickButton
      // ignores clicks in it.
      buttonRect = R(nw, t, r, b);
      break;
    case STYLE_LINK: {
      // Just the width of the text reacts to the mouse, so the row has to be laid out again
      // whenever the value of a link changes.
      const int w = QFontMetrics(grid ? grid->font() : QApplication::font()).horizontalAdvance(value);
      buttonRect = R(textRect.left(), t, std::min(r, textRect.left() + w), b);
      break;
    }
    default: break;
  }
}

// Called for each visible row on a mouse move, so it repaints just when the pointer enters or
// leaves the button area. The hand cursor is never taken back here; mouseMoveEvent resets the
// cursor before it calls the rows.
void CVKEditItem::TrackMouse(unsigned flags, int x, int y) {
  mouse = QPoint(x, y);
  mouseFlags = flags;
  const bool in = rowRect.contains(mouse) && buttonRect.contains(mouse);
  if (in && (style == STYLE_LINK || style == STYLE_BUTTON) && grid)
    grid->setCursor(Qt::PointingHandCursor);
  if (in != mouseIn) {
    mouseIn = in;
    if (grid) grid->update(rowRect);
  }
}

// Returns true when the click was used. Check and file rows change nothing but the edit box text,
// so the row must already be the edited one, and ClickAt has to commit afterwards. Links and
// buttons just report their row and value.
bool CVKEditItem::ClickButton(int x, int y) {
  if (!grid || !buttonRect.contains(x, y)) return false;
  switch (style) {
    case STYLE_CHECK:
      grid->edit_->setText(TextIsTrue(value) ? QStringLiteral("false") : QStringLiteral("true"));
      return true;
    case STYLE_FILE:
      grid->OpenFile(this);
      return true;
    case STYLE_LINK:
    case STYLE_BUTTON:
      grid->FireRow(grid->buttonUser_, grid->buttonFn_, index, value);
      return true;
    default:
      return false;
  }
}

void CVKEditItem::Draw(QPainter& p) {
  const QFontMetrics fm(p.font());
  const int nw = nameRect.left() + nameRect.width();
  const QColor back = FromPacked(grid ? grid->nameBackground : 0xF0F0F0u);
  p.fillRect(nameRect, back);

  // Name: 10 pixels in, one line, centred vertically, cut with an ellipsis.
  const QRect nr = R(nameRect.left() + 10, rowRect.top(), nw - 1, Bottom(rowRect));
  p.setPen(FromPacked(nameColor));
  p.drawText(nr, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
             fm.elidedText(name, Qt::ElideRight, nr.width()));

  // The tint goes down before the separator lines, which would otherwise be painted over.
  if (style == STYLE_READONLY) {
    p.fillRect(buttonRect, QColor(240, 250, 240));
    DrawEdge(p, buttonRect, true);
  }

  // Sunken lines at the name cell's right and at the row's bottom.
  p.setPen(kShadow);
  p.drawLine(nw - 1, rowRect.top(), nw - 1, Bottom(rowRect) - 1);
  p.drawLine(rowRect.left(), Bottom(rowRect) - 1, Right(rowRect) - 1, Bottom(rowRect) - 1);
  p.setPen(kLight);
  p.drawLine(nw, rowRect.top(), nw, Bottom(rowRect) - 2);

  const QColor valueCol = style == STYLE_LINK ? QColor(0, 0, 255) : FromPacked(valueColor);
  p.setPen(valueCol);
  // The lowest pixel row belongs to the separator line, so the text is centred in the space above
  // it.
  const QRect tr = textRect.adjusted(0, 0, 0, -1);
  p.drawText(tr, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
             fm.elidedText(value, Qt::ElideRight, std::max(0, tr.width())));

  switch (style) {
    case STYLE_CHECK: {
      const QRect box(buttonRect.left(), rowRect.top() + (rowRect.height() - 12) / 2, 12, 12);
      // The box is 12 pixels square whatever the row height: in a 20-pixel row it starts 4 pixels
      // down.
      p.fillRect(box, Qt::white);
      DrawEdge(p, box, true);
      if (TextIsTrue(value)) {
        QPen pen(Qt::black, 2);
        p.setPen(pen);
        p.drawLine(box.left() + 3, box.top() + 6, box.left() + 5, box.top() + 8);
        p.drawLine(box.left() + 5, box.top() + 8, box.left() + 9, box.top() + 3);
      }
      break;
    }
    case STYLE_COLOR: {
      // Leaves two pixels above and below; the etched frame takes one of them, so it stays within
      // the row.
      const QRect sw = R(buttonRect.left(), buttonRect.top() + 2, Right(buttonRect), Bottom(buttonRect) - 2);
      const uint32_t c = CVKEditGrid::ParseColor(kind, value);
      p.fillRect(sw, FromPacked(c));
      DrawEtched(p, sw.adjusted(-1, -1, 1, 1));
      break;
    }
    case STYLE_FILE:
    case STYLE_BUTTON: {
      // The label shifts by a pixel just while the left button is held over it. The edge of a file
      // button is also drawn sunken on mere hovering.
      const bool sunk = mouseIn && (mouseFlags & Qt::LeftButton);
      p.fillRect(buttonRect, kFace);
      DrawEdge(p, buttonRect, sunk || (style == STYLE_FILE && mouseIn));
      p.setPen(Qt::black);
      p.drawText(sunk ? buttonRect.translated(1, 1) : buttonRect, Qt::AlignCenter | Qt::TextSingleLine,
                 style == STYLE_FILE ? QStringLiteral("...") : caption);
      break;
    }
    case STYLE_DROPDOWN: {
      p.fillRect(buttonRect, kFace);
      DrawEdge(p, buttonRect, false);
      const int cx = buttonRect.left() + buttonRect.width() / 2, cy = buttonRect.top() + buttonRect.height() / 2;
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::black);
      const QPoint tri[3] = {QPoint(cx - 4, cy - 2), QPoint(cx + 4, cy - 2), QPoint(cx, cy + 2)};
      p.drawPolygon(tri, 3);
      p.setBrush(Qt::NoBrush);
      break;
    }
    case STYLE_LINK:
      if (mouseIn) {
        QStyleOptionFocusRect o;
        o.rect = buttonRect;
        o.backgroundColor = Qt::white;
        QApplication::style()->drawPrimitive(QStyle::PE_FrameFocusRect, &o, &p, grid);
      }
      break;
    default: break;
  }
}

// =============================================================================================
// CVKEditGrid

void CVKEditGrid::SetFileDialog(FileDialogFn fn, void* user) {
  // A null function brings back the built-in dialog, and the user pointer is dropped with it.
  g_fileDialog = fn ? fn : OpenFileDialog;
  g_fileUser = fn ? user : nullptr;
}

CVKEditGrid::CVKEditGrid(QWidget* parent) : QWidget(parent) {
  setFont(QApplication::font());
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);

  scroll_ = new QScrollBar(Qt::Vertical, this);
  scroll_->hide();
  connect(scroll_, &QScrollBar::valueChanged, this, [this](int v) {
    // UpdateScroll, ScrollTo and wheelEvent set the bar themselves with scrolling_ raised; without
    // this test their setValue would come back here and select the row again in the middle of
    // their work.
    if (scrolling_) return;
    firstVisible_ = v;
    ScrollTo(current_);
  });

  edit_ = new CVKEdit(this);
  edit_->CreateInPlace(this);
  edit_->SetKeyCallback(this, &CVKEditGrid::EditKeyThunk);
  edit_->SetFocusLostCallback(this, &CVKEditGrid::EditFocusThunk);
  edit_->hide();

  list_ = new QListWidget(this);
  list_->setFont(font());
  list_->setFrameShape(QFrame::Box);
  list_->hide();
  list_->installEventFilter(this);
  // Both objects need the filter: the list receives the keys and the loss of focus, but its
  // viewport receives the mouse release.
  list_->viewport()->installEventFilter(this);

  slider_ = new CVKSlider(this);
  slider_->CreateInPlace(this);
  slider_->SetMoveCallback(this, &CVKEditGrid::SliderThunk);
  slider_->hide();

  picker_ = new CVKColorPick(this);
  picker_->Create(this);
  picker_->SetChangeCallback(this, &CVKEditGrid::PickerThunk);
  picker_->hide();
}

CVKEditGrid::~CVKEditGrid() {
  // The editors report to the grid while they go; cut them off first.
  edit_->SetFocusLostCallback(nullptr, nullptr);
  edit_->SetKeyCallback(nullptr, nullptr);
  slider_->SetMoveCallback(nullptr, nullptr);
  picker_->SetChangeCallback(nullptr, nullptr);
  list_->removeEventFilter(this);
  list_->viewport()->removeEventFilter(this);
  // The editors are child widgets and are still alive here. QWidget's destructor deletes them
  // later, when the rows are gone, which is why their callbacks had to be removed above.
  for (CVKEditItem* r : rows_) delete r;
  rows_.clear();
  visible_.clear();
}

void CVKEditGrid::EditKeyThunk(void* user, CVKEdit* edit, unsigned key, unsigned, unsigned) {
  static_cast<CVKEditGrid*>(user)->OnEditKey(edit, key);
}

void CVKEditGrid::EditFocusThunk(void* user, CVKEdit*) {
  auto* g = static_cast<CVKEditGrid*>(user);
  // Losing the focus commits what was typed (not while the box is being moved between rows).
  if (g->editRow_ >= 0 && g->editRow_ == g->current_) g->CommitEdit();
}

void CVKEditGrid::SliderThunk(void* user, CVKSlider* slider) {
  static_cast<CVKEditGrid*>(user)->OnEditorChosen(slider);
}

void CVKEditGrid::PickerThunk(void* user, CVKColorPick*) {
  static_cast<CVKEditGrid*>(user)->OnColorPicked();
}

// Gives null for an index out of range, and the other methods rely on that, so they can pass on -1
// or an index that a callback has made stale.
CVKEditItem* CVKEditGrid::Row(int row) const {
  return (row >= 0 && row < int(rows_.size())) ? rows_[size_t(row)] : nullptr;
}

const CVKEditItem* CVKEditGrid::GetItem(int row) const { return Row(row); }

// Answers for the last LayoutRows, not for the current scroll position. visible_ holds plain
// pointers into rows_, so code that deletes rows must clear it too.
bool CVKEditGrid::IsVisible(int row) const {
  return std::find(visible_.begin(), visible_.end(), Row(row)) != visible_.end() && Row(row);
}

int CVKEditGrid::VisibleRowAt(const QPoint& p) const {
  for (CVKEditItem* it : visible_)
    if (it->rowRect.contains(p)) return it->index;
  return -1;
}

void CVKEditGrid::FireRow(void* user, RowFn fn, int row, const QString& text) {
  if (!fn) return;
  // The callback gets a temporary UTF-8 copy that ends with this call, so a receiver that wants to
  // keep the text must copy it. The copy also stays valid if the callback deletes the row that
  // text came from.
  const QByteArray u = text.toUtf8();
  fn(user, this, row, u.constData());
}

void CVKEditGrid::RepaintRow(int row) {
  if (CVKEditItem* it = Row(row)) update(it->rowRect.adjusted(-1, -1, 1, 1));
}

void CVKEditGrid::HideEditors() {
  // Must come before the hiding: an edit box that has the focus loses it when hidden, and
  // EditFocusThunk would then commit its text. With -1 set, uncommitted text is dropped, so
  // callers that want it must call CommitEdit first.
  editRow_ = -1;
  picker_->hide();
  slider_->hide();
  list_->hide();
  edit_->hide();
}

// ---------------------------------------------------------------------------------------------
// Rows

int CVKEditGrid::AddRow(const QString& name, const QString& value, int kind) {
  auto* it = new CVKEditItem(this);
  it->index = int(rows_.size());
  it->name = name;
  it->height = rowHeight;
  it->SetKind(kind);
  it->value = it->Normalise(value);
  rows_.push_back(it);
  // The order matters: LayoutRows starts at the firstVisible_ that UpdateScroll has clamped and
  // leaves room for the bar if it is shown.
  UpdateScroll();
  LayoutRows();
  return it->index;
}

// Replaces the rows by plain text rows without values and discards what was being typed. The names
// are copied; a null array or entry gives an empty name.
void CVKEditGrid::SetRows(const char* const* names, int count) {
  HideEditors();
  for (CVKEditItem* r : rows_) delete r;
  rows_.clear();
  visible_.clear();
  count = std::max(0, count);
  for (int i = 0; i < count; ++i) {
    auto* it = new CVKEditItem(this);
    it->index = i;
    it->name = names && names[i] ? QString::fromUtf8(names[i]) : QString();
    it->height = rowHeight;
    it->SetKind(kRowText);
    rows_.push_back(it);
  }
  if (current_ >= count) current_ = 0;
  UpdateScroll();
  LayoutRows();
  // Calls BeginEdit rather than SelectRow, so the owner gets no current-row callback for rows it
  // has just set itself.
  if (count > 0 && IsVisible(current_)) BeginEdit(current_);
}

void CVKEditGrid::SetSource(CVKPropertySource* source) {
  if (!source) {
    SetRows(nullptr, 0);
    return;
  }
  const int n = std::max(0, source->GetCount());
  // Owns the bytes that names points to, so it has to live until SetRows has copied them.
  std::vector<QByteArray> utf8;
  std::vector<const char*> names;
  for (int i = 0; i < n; ++i) utf8.push_back(source->GetName(i).toUtf8());
  for (const QByteArray& b : utf8) names.push_back(b.constData());
  SetRows(names.data(), n);
  for (int i = 0; i < n; ++i) {
    int kind = 0;
    const QString text = source->GetText(i, kind);
    SetRowValue(i, text, kind);
    if (kind == kRowDropDown) {
      const QStringList opts = source->GetOptions(i);
      if (CVKEditItem* it = Row(i)) it->options = opts;
    } else if (kind == kRowSlider) {
      float mn = 0, mx = 100, sc = 1;
      source->GetRange(i, mn, mx, sc);
      // A source supplies no step, so its slider rows get 10.
      SetRowRange(i, mn, mx, sc, 10.0f);
    }
  }
  LayoutRows();
}

void CVKEditGrid::SetNameWidth(int pixels) {
  nameWidth_ = pixels;
  LayoutRows();
}

void CVKEditGrid::SetLabels(const char* const* labels, int count) {
  if (!labels) return;
  const int n = std::min(count, int(rows_.size()));
  for (int i = 0; i < n; ++i) rows_[size_t(i)]->label = labels[i] ? QString::fromUtf8(labels[i]) : QString();
}

// Unlike SetRows, keeps the value, kind and options of the rows that remain. Rows come and go at
// the end, so the indices of the others stay right, and the editors are put away just when their
// own row is deleted.
void CVKEditGrid::ResizeRows(const char* const* names, int count) {
  count = std::max(0, count);
  while (int(rows_.size()) > count) {
    if (editRow_ == int(rows_.size()) - 1) HideEditors();
    delete rows_.back();
    rows_.pop_back();
  }
  while (int(rows_.size()) < count) {
    auto* it = new CVKEditItem(this);
    it->index = int(rows_.size());
    it->height = rowHeight;
    it->SetKind(kRowText);
    rows_.push_back(it);
  }
  for (int i = 0; i < count; ++i)
    rows_[size_t(i)]->name = names && names[i] ? QString::fromUtf8(names[i]) : QString();
  if (current_ >= count) current_ = 0;
  // It may still point to rows deleted above; LayoutRows fills it again.
  visible_.clear();
  UpdateScroll();
  LayoutRows();
}

void CVKEditGrid::Clear() {
  HideEditors();
  for (CVKEditItem* r : rows_) delete r;
  rows_.clear();
  visible_.clear();
  current_ = 0;
  firstVisible_ = 0;
  UpdateScroll();
  LayoutRows();
}

// Sets the value from the program's side: the value callback is not called, and text being typed
// in this row is replaced.
void CVKEditGrid::SetRowValue(int row, const QString& text, int kind) {
  CVKEditItem* it = Row(row);
  if (!it) return;
  const CVKEditItem::Style before = it->style;
  it->SetKind(kind);
  it->value = it->Normalise(text);
  // The text indent and button area depend on the style, and for links on the text, so the old
  // rectangle is divided up again.
  if (IsVisible(row)) it->LayoutRow(it->rowRect.left(), it->rowRect.top(), Right(it->rowRect), Bottom(it->rowRect));
  if (row == current_ && editRow_ == row) {
    if (!it->CanFocus()) HideEditors();
    else if (before != it->style) BeginEdit(row);  // another editor now
    else edit_->setText(it->value);
  }
  RepaintRow(row);
}

void CVKEditGrid::SetRowOptions(int row, const char* const* texts, int count) {
  CVKEditItem* it = Row(row);
  if (!it) return;
  it->options.clear();
  // A null entry becomes an empty option instead of being skipped, so the later options keep their
  // positions.
  for (int i = 0; texts && i < count; ++i) it->options << QString::fromUtf8(texts[i] ? texts[i] : "");
}

void CVKEditGrid::SetRowRange(int row, float minimum, float maximum, float scale, float step) {
  CVKEditItem* it = Row(row);
  if (!it) return;
  // BeginEdit reads these when it sets up the slider, so a slider already showing keeps its old
  // range until the row is opened again.
  it->minimum = minimum;
  it->maximum = maximum;
  it->scale = scale;
  it->step = step;
}

void CVKEditGrid::SetRowColors(int row, uint32_t nameColor, uint32_t valueColor) {
  CVKEditItem* it = Row(row);
  if (!it) return;
  it->nameColor = nameColor;
  it->valueColor = valueColor;
  RepaintRow(row);
}

QString CVKEditGrid::GetRowValue(int row) const {
  const CVKEditItem* it = Row(row);
  return it ? it->value : QString();
}

QString CVKEditGrid::GetRowLabel(int row) const {
  const CVKEditItem* it = Row(row);
  return it ? it->label : QString();
}

// ---------------------------------------------------------------------------------------------
// Layout and scrolling

void CVKEditGrid::UpdateScroll() {
  clientRect_ = rect();
  const int n = int(rows_.size());
  // Counts whole rows: 205 pixels at 20 a row give 10. With 30 rows the bar then runs from 0 to
  // 20, and at 20 the last row is the lowest one shown.
  visibleCount_ = rowHeight > 0 ? clientRect_.height() / rowHeight : 0;
  scrolling_ = true;
  if (n > visibleCount_) {
    scroll_->setGeometry(Right(clientRect_) - 16, clientRect_.top() + 1, 16, std::max(0, clientRect_.height() - 2));
    scroll_->setRange(0, n - visibleCount_);
    scroll_->setSingleStep(1);
    scroll_->setPageStep(std::max(1, visibleCount_ - 1));
    // The range shrinks when rows go or the grid grows, so the old position may lie past the new
    // end.
    firstVisible_ = std::clamp(firstVisible_, 0, n - visibleCount_);
    scroll_->setValue(firstVisible_);
    scroll_->show();
  } else {
    scroll_->hide();
    firstVisible_ = 0;
  }
  scrolling_ = false;
}

void CVKEditGrid::LayoutRows(int repaintRow) {
  clientRect_ = rect();
  const int left = clientRect_.left();
  const int right = Right(clientRect_) - (scroll_->isVisible() ? 16 : 0);
  const int bottom = Bottom(clientRect_);
  visible_.clear();
  int y = clientRect_.top();
  for (int i = std::max(0, firstVisible_); i < int(rows_.size()); ++i) {
    CVKEditItem* it = rows_[size_t(i)];
    // A row that does not fit completely is left out, so each row in visible_ has its full height
    // on screen.
    if (y + it->height > bottom) break;
    it->top = y;
    it->LayoutRow(left + 1, y, right - 1, y + it->height);
    visible_.push_back(it);
    y += it->height;
  }
  // The grip is 4 pixels wide around the column border: with a name width of 100 it covers pixels
  // 98 to 101.
  dividerRect_ = R(nameWidth_ - 2, clientRect_.top(), nameWidth_ + 2, bottom);
  // Has to follow the loop, because it asks IsVisible and reads the new rectangles.
  PlaceEditors();
  if (repaintRow >= 0) RepaintRow(repaintRow);
  else update();
}

void CVKEditGrid::PlaceEditors() {
  if (editRow_ < 0) return;
  CVKEditItem* it = Row(editRow_);
  if (!it || !IsVisible(editRow_)) {
    // The edited row scrolled away: keep what was typed, then put the editors away.
    if (it && editRow_ == current_) CommitEdit();
    HideEditors();
    return;
  }
  const QRect& t = it->textRect;
  edit_->setGeometry(t.left() - 1, t.top() + 1, t.width() + 1, std::max(0, t.height() - 2));
  if (it->style == CVKEditItem::STYLE_SLIDER) slider_->setGeometry(it->buttonRect);
}

void CVKEditGrid::ScrollTo(int row) {
  const int n = int(rows_.size());
  firstVisible_ = std::clamp(firstVisible_, 0, std::max(0, n - visibleCount_));
  scrolling_ = true;
  scroll_->setValue(firstVisible_);
  scrolling_ = false;
  LayoutRows();
  SelectRow(row, false, 0);
}

void CVKEditGrid::resizeEvent(QResizeEvent*) {
  UpdateScroll();
  LayoutRows();
}

// ---------------------------------------------------------------------------------------------
// Current row and editing

int CVKEditGrid::SelectRow(int row, bool scroll, int step) {
  const int n = int(rows_.size());
  if (n == 0) return -1;
  // An index outside the rows means staying put, so Down on the last row and Up on the first do
  // not wrap round.
  if (row < 0 || row >= n) row = current_;
  // Steps over rows that cannot be edited. From row 0 with a read-only row 1, Down asks for row 1
  // and lands on row 2. If the search reaches the end of the grid, or step is 0, the current row
  // is kept.
  while (row != current_ && !rows_[size_t(row)]->CanFocus()) {
    if (step > 0 && row < n - 1) ++row;
    else if (step < 0 && row > 0) --row;
    else row = current_;
  }
  if (row != current_) {
    RepaintRow(current_);
    // Must run before current_ changes, since CommitEdit refuses to work unless the edited row is
    // the current one.
    CommitEdit();
    current_ = std::clamp(row, 0, n - 1);
  }
  if (scroll && !IsVisible(current_)) {
    // Puts the row at the top, or as near to it as the end of the grid allows: with 30 rows, 10 of
    // them showing, row 25 gives a first row of 20.
    firstVisible_ = std::min(current_, std::max(0, n - visibleCount_));
    UpdateScroll();
    LayoutRows();
  }
  CVKEditItem* it = rows_[size_t(current_)];
  if (!IsVisible(current_) || !it->CanFocus()) {
    HideEditors();
    update();
    return current_;
  }
  // Runs even when the row was current already, so a receiver can be told the same row again.
  FireRow(currentUser_, currentFn_, current_, it->value);
  // The callback may have replaced the rows.
  if (!Row(current_)) return current_;
  BeginEdit(current_);
  RepaintRow(current_);
  return current_;
}

// Loads the stored value into the shared editors, so typed text that should survive has to be
// committed before. editRow_ stays -1 until the end; a loss of focus on the way then cannot commit
// the old row's text to the new one.
void CVKEditGrid::BeginEdit(int row) {
  editRow_ = -1;
  picker_->hide();
  slider_->hide();
  list_->hide();
  edit_->hide();
  CVKEditItem* it = Row(row);
  if (!it || !it->CanFocus() || !IsVisible(row)) return;

  if (it->style == CVKEditItem::STYLE_SLIDER) {
    const float sc = it->scale != 0.0f ? it->scale : 1.0f;
    // The slider works in whole steps of the scale: a range of 0 to 1 with scale 0.01 becomes 0 to
    // 100, and the value 0.25 sits at 25. OnEditorChosen multiplies the position by the scale
    // again.
    const int mn = int(std::lround(it->minimum / sc)), mx = int(std::lround(it->maximum / sc));
    const int page = int(std::lround(it->step / sc));
    const int ticks = it->step != 0.0f ? int(std::lround(sc * (it->maximum - it->minimum) / it->step)) : 1;
    slider_->setGeometry(it->buttonRect);
    slider_->Configure(mn, mx, page, ticks, int(std::lround(TextNumber(it->value) / sc)));
    slider_->show();
  } else if (it->style == CVKEditItem::STYLE_COLOR) {
    // Showing the row's colour is not a pick: keep the picker's report from committing it.
    quietPicker_ = true;
    picker_->SetColor(ParseColor(it->kind, it->value));
    quietPicker_ = false;
    picker_->show();
  }
  const QRect& t = it->textRect;
  edit_->setGeometry(t.left() - 1, t.top() + 1, t.width() + 1, std::max(0, t.height() - 2));
  edit_->setText(it->value);
  edit_->selectAll();
  edit_->show();
  edit_->raise();
  edit_->setFocus(Qt::OtherFocusReason);
  editRow_ = row;
}

// Stores the edit box text in the current row and reports it. Unchanged text returns early, so
// calling this repeatedly does not repeat the callback.
void CVKEditGrid::CommitEdit() {
  CVKEditItem* it = Row(current_);
  if (!it || editRow_ != current_) return;
  const QString text = edit_->text();
  if (text == it->value) return;
  // A check row turns what was typed into "true" or "false", so "yes" is stored as "true" and the
  // box is corrected on the next line.
  it->value = it->Normalise(text);
  if (edit_->text() != it->value) edit_->setText(it->value);
  if (it->style == CVKEditItem::STYLE_LINK) it->LayoutRow(it->rowRect.left(), it->rowRect.top(), Right(it->rowRect), Bottom(it->rowRect));
  RepaintRow(current_);
  // Comes last because the callback may delete the row; it must not be used after this.
  FireRow(valueUser_, valueFn_, current_, it->value);
}

void CVKEditGrid::WriteEditAndCommit(const QString& text) {
  edit_->setText(text);
  CommitEdit();
}

void CVKEditGrid::OnColorPicked() {
  if (quietPicker_) return;
  CVKEditItem* it = Row(current_);
  if (!it || it->style != CVKEditItem::STYLE_COLOR || editRow_ != current_) return;
  WriteEditAndCommit(ColorText(it->kind, picker_->GetColor()));
  RepaintRow(current_);
}

void CVKEditGrid::OnEditKey(CVKEdit*, unsigned key) {
  // During a drag Escape cancels and other keys do nothing, so the current row cannot change under
  // the drag.
  if (drag_ != DRAG_NONE) {
    if (key == CVKEdit::VKEY_ESCAPE) EndDrag(false);
    return;
  }
  switch (key) {
    case CVKEdit::VKEY_RETURN:
      // SelectRow commits just when it moves to another row, so without this line Enter on the
      // last row would not store the text.
      CommitEdit();
      SelectRow(current_ + 1, true, 1);
      break;
    case CVKEdit::VKEY_DOWN:
      SelectRow(current_ + 1, true, 1);
      break;
    case CVKEdit::VKEY_UP:
      SelectRow(current_ - 1, true, -1);
      break;
    case CVKEdit::VKEY_ESCAPE:
      // Throw away what was typed: the box shows the stored value again.
      if (CVKEditItem* it = Row(current_); it && editRow_ == current_) {
        edit_->setText(it->value);
        edit_->selectAll();
        if (it->style == CVKEditItem::STYLE_COLOR) {
          quietPicker_ = true;
          picker_->SetColor(ParseColor(it->kind, it->value));
          quietPicker_ = false;
        }
      }
      break;
    default: break;
  }
}

// Serves the same keys while the grid itself has the focus instead of the edit box. They are
// accepted so that they do not travel on to the parent.
void CVKEditGrid::keyPressEvent(QKeyEvent* e) {
  const unsigned vk = CVKEdit::VirtualKey(e->key());
  if (vk == CVKEdit::VKEY_RETURN || vk == CVKEdit::VKEY_UP || vk == CVKEdit::VKEY_DOWN ||
      vk == CVKEdit::VKEY_ESCAPE) {
    OnEditKey(nullptr, vk);
    e->accept();
    return;
  }
  QWidget::keyPressEvent(e);
}

// ---------------------------------------------------------------------------------------------
// Drop-down and slider

void CVKEditGrid::ShowDropDown(int row) {
  CVKEditItem* it = Row(row);
  if (!it) return;
  list_->clear();
  list_->addItems(it->options);
  // A value that is not among the options gives -1, and no entry is then preselected.
  const int sel = int(it->options.indexOf(it->value));
  if (sel >= 0) list_->setCurrentRow(sel);
  // The list is 100 pixels high. In a grid 300 high, a row from 240 to 260 has no room below it,
  // so the list starts at 140 and ends at the row's top.
  int y = Bottom(it->rowRect);
  // Open upwards when the grid has no room below the row.
  if (y + 100 > height() && it->rowRect.top() - 100 >= 0) y = it->rowRect.top() - 100;
  list_->setGeometry(nameWidth_, y, Right(it->rowRect) - nameWidth_, 100);
  list_->show();
  list_->raise();
  // Taking the focus from the edit box commits what was typed there. editRow_ keeps its value,
  // which OnEditorChosen needs when an entry is picked.
  list_->setFocus(Qt::PopupFocusReason);
}

void CVKEditGrid::HideDropDown(QListWidget* list) {
  if (list && list->isVisible()) list->hide();
}

void CVKEditGrid::OnEditorChosen(QWidget* editor) {
  CVKEditItem* it = Row(current_);
  if (!it || editRow_ != current_) return;
  if (editor == list_) {
    QListWidgetItem* sel = list_->currentItem();
    // Copied before the list is hidden and before the commit callback runs, so the text no longer
    // depends on the list entry.
    const QString text = sel ? sel->text() : QString();
    HideDropDown(list_);
    if (!sel) return;
    edit_->setText(text);
    edit_->setFocus(Qt::OtherFocusReason);
  } else if (editor == slider_) {
    const int pos = slider_->value();
    char buf[64];
    // A scale of 1 gives whole numbers, others three decimals: position 25 with scale 0.01 is
    // written as "0.250".
    if (it->scale == 1.0f) snprintf(buf, sizeof buf, "%d", pos);
    else snprintf(buf, sizeof buf, "%3.3f", double(pos) * double(it->scale));
    edit_->setText(QString::fromLatin1(buf));
  } else {
    return;
  }
  CommitEdit();
}

bool CVKEditGrid::eventFilter(QObject* watched, QEvent* e) {
  if (watched == list_ || watched == list_->viewport()) {
    switch (e->type()) {
      case QEvent::FocusOut:
        if (watched == list_) HideDropDown(list_);
        break;
      case QEvent::MouseButtonRelease:
        if (watched == list_->viewport() && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
          // Let the list take the press's item first.
          if (list_->itemAt(static_cast<QMouseEvent*>(e)->position().toPoint()))
            list_->setCurrentItem(list_->itemAt(static_cast<QMouseEvent*>(e)->position().toPoint()));
          OnEditorChosen(list_);
          return true;
        }
        break;
      case QEvent::KeyPress: {
        const int k = static_cast<QKeyEvent*>(e)->key();
        if (k == Qt::Key_Return || k == Qt::Key_Enter) {
          OnEditorChosen(list_);
          return true;
        }
        if (k == Qt::Key_Escape) {
          HideDropDown(list_);
          if (editRow_ >= 0) edit_->setFocus(Qt::OtherFocusReason);
          return true;
        }
        break;
      }
      default: break;
    }
  }
  return QWidget::eventFilter(watched, e);
}

// ---------------------------------------------------------------------------------------------
// Mouse

void CVKEditGrid::OpenFile(CVKEditItem* item) {
  QString path;
  // Fills in the edit box and leaves the commit to ClickAt, which runs it once ClickButton
  // returns.
  if (g_fileDialog(g_fileUser, this, QtFilter(item->filter), path)) edit_->setText(path);
}

int CVKEditGrid::ClickAt(int x, int y) {
  const QPoint pt(x, y);
  const int row = VisibleRowAt(pt);
  CVKEditItem* it = Row(row);
  if (!it) return -1;
  if (it->CanFocus()) {
    if (row != current_ || editRow_ != row) SelectRow(row, false, 0);
    else edit_->setFocus(Qt::MouseFocusReason);  // already current: keep what is typed
  }
  // SelectRow has run owner callbacks that may have replaced the rows, so the old pointer cannot
  // be used any more.
  it = Row(row);
  if (!it) return row;
  if (it->ClickButton(x, y)) {
    // Stores what ClickButton put in the edit box. For a link it stores what is typed in the
    // current row, which is a different one.
    CommitEdit();
    if (CVKEditItem* cur = Row(current_); cur && editRow_ == current_) edit_->setText(cur->value);
    RepaintRow(row);
  } else if (it->kind == kRowNumber && it->nameRect.contains(pt)) {
    dragLastY_ = y;
    DragNumber(row);
  }
  return row;
}

void CVKEditGrid::mousePressEvent(QMouseEvent* e) {
  const QPoint pt = e->position().toPoint();
  if (drag_ != DRAG_NONE) {
    // The right button cancels a divider drag. A number drag just stops, with the values it has
    // already committed left in place.
    if (e->button() == Qt::RightButton) EndDrag(drag_ == DRAG_NUMBER);
    return;
  }
  if (e->button() != Qt::LeftButton) return;
  // Tested before the rows because the grip overlaps their name and value cells.
  if (dividerRect_.contains(pt)) {
    setCursor(Qt::SplitHCursor);
    barX_ = std::clamp(pt.x(), clientRect_.left() + 10, Right(clientRect_) - 10);
    DragDivider();
    return;
  }
  for (CVKEditItem* it : visible_) {
    it->mouse = pt;
    it->mouseFlags = unsigned(e->buttons());
  }
  // Takes the focus from the edit box first, so typed text is committed to its old row before
  // ClickAt selects another.
  setFocus(Qt::MouseFocusReason);
  ClickAt(pt.x(), pt.y());
}

// Qt sends this in place of the second press, so without it every other click of a fast series on
// a check box would be lost.
void CVKEditGrid::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

void CVKEditGrid::mouseMoveEvent(QMouseEvent* e) {
  const QPoint pt = e->position().toPoint();
  if (drag_ == DRAG_NUMBER) {
    const int d = pt.y() - dragLastY_;
    CVKEditItem* it = Row(dragRow_);
    if (d != 0 && it && dragRow_ == current_) {
      dragLastY_ = pt.y();
      char buf[64];
      // The change is the cube of the pixels moved since the last event, divided by 1000, so slow
      // moves are fine and fast ones coarse. One pixel changes the value by 0.001, ten pixels up
      // add 1, and moving down subtracts.
      snprintf(buf, sizeof buf, "%3.3f", TextNumber(it->value) - double(d) * d * d * 0.001);
      WriteEditAndCommit(QString::fromLatin1(buf));
    }
    return;
  }
  if (drag_ == DRAG_DIVIDER) {
    const int x = std::clamp(pt.x(), clientRect_.left() + 10, Right(clientRect_) - 10);
    if (x != barX_) {
      // Both the old and the new place of the bar are repainted; nameWidth_ stays as it was until
      // EndDrag applies it.
      update(R(barX_ - 3, 0, barX_ + 3, height()));
      barX_ = x;
      update(R(barX_ - 3, 0, barX_ + 3, height()));
    }
    return;
  }
  // Has to come before the TrackMouse calls, which may put the hand cursor in its place.
  setCursor(dividerRect_.contains(pt) ? Qt::SplitHCursor : Qt::ArrowCursor);
  for (CVKEditItem* it : visible_) it->TrackMouse(unsigned(e->buttons()), pt.x(), pt.y());
  const int row = VisibleRowAt(pt);
  // Reported on each move over a row, not just on entering it, and with the row's label rather
  // than its value.
  if (CVKEditItem* it = Row(row)) FireRow(hoverUser_, hoverFn_, row, it->label);
}

void CVKEditGrid::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint pt = e->position().toPoint();
  if (drag_ != DRAG_NONE) {
    if (e->button() == Qt::LeftButton) EndDrag(true);
    return;
  }
  if (e->button() != Qt::LeftButton) return;
  for (CVKEditItem* it : visible_) it->TrackMouse(unsigned(e->buttons()), pt.x(), pt.y());
  const int row = VisibleRowAt(pt);
  CVKEditItem* it = Row(row);
  // Any release in the row opens the list, not just one on the arrow, provided the row is the one
  // being edited.
  if (it && it->style == CVKEditItem::STYLE_DROPDOWN && row == current_ && editRow_ == row)
    ShowDropDown(row);
}

void CVKEditGrid::wheelEvent(QWheelEvent* e) {
  // A wheel notch is 120 units. Turning away from the user is positive and moves the view and the
  // current row up; less than a full notch does nothing.
  const int notches = e->angleDelta().y() / 120;
  if (notches == 0 || rows_.empty()) return;
  const int n = int(rows_.size());
  firstVisible_ = std::clamp(firstVisible_ - notches, 0, std::max(0, n - visibleCount_));
  scrolling_ = true;
  scroll_->setValue(firstVisible_);
  scrolling_ = false;
  LayoutRows();
  SelectRow(std::clamp(current_ - notches, 0, n - 1), false, notches < 0 ? 1 : -1);
  e->accept();
}

void CVKEditGrid::leaveEvent(QEvent*) {
  // The point (-1, -1) lies outside the rows, so hover and pressed looks are removed when the
  // pointer leaves.
  for (CVKEditItem* it : visible_) it->TrackMouse(0, -1, -1);
}

// ---------------------------------------------------------------------------------------------
// Drags

void CVKEditGrid::DragNumber(int row) {
  drag_ = DRAG_NUMBER;
  dragRow_ = row;
  // The press that started the drag holds the mouse for the grid until it is released.
  setCursor(Qt::SizeVerCursor);
}

void CVKEditGrid::DragDivider() {
  drag_ = DRAG_DIVIDER;
  setCursor(Qt::SplitHCursor);
  update(R(barX_ - 3, 0, barX_ + 3, height()));
}

// The flag affects the divider alone, since a number drag commits its value on each move. drag_ is
// cleared first, so the repaint no longer shows the bar.
void CVKEditGrid::EndDrag(bool apply) {
  const Drag was = drag_;
  drag_ = DRAG_NONE;
  dragRow_ = -1;
  unsetCursor();
  if (was == DRAG_DIVIDER) {
    if (apply) {
      nameWidth_ = barX_;
      LayoutRows();
      if (IsVisible(current_)) BeginEdit(current_);
    }
    update();
  }
}

void CVKEditGrid::InvertRect(QPainter& p, const QRect& r) {
  p.save();
  // Combining white with the picture by exclusive-or inverts it, so the bar shows on light and
  // dark ground alike; the pattern leaves out half of the dots.
  p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  p.fillRect(r, QBrush(Qt::white, Qt::Dense4Pattern));
  p.restore();
}

// ---------------------------------------------------------------------------------------------
// Painting

void CVKEditGrid::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font());
  p.fillRect(rect(), Qt::white);
  for (CVKEditItem* it : visible_) it->Draw(p);
  // Drawn after the rows, whose own backgrounds would cover the frame.
  if (CVKEditItem* cur = Row(current_); cur && cur->CanFocus() && IsVisible(current_)) {
    QStyleOptionFocusRect o;
    o.initFrom(this);
    o.rect = cur->rowRect;
    o.backgroundColor = Qt::white;
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &o, &p, this);
  }
  if (drag_ == DRAG_DIVIDER) InvertRect(p, R(barX_ - 2, clientRect_.top(), barX_ + 2, Bottom(clientRect_)));
}

// ---------------------------------------------------------------------------------------------
// Colour texts and file filters

QString CVKEditGrid::ColorText(int kind, uint32_t c) {
  char buf[96];
  // Opaque red, 0xFF0000FF, becomes "RGBA(255,0,0,255) -16776961", or "1.00 0.00 0.00 1.00" for
  // the fraction kind. Two decimals are fewer than 256 levels: 127 is written as 0.50, which
  // ParseColor reads as 128.
  const int r = int(c & 255), g = int((c >> 8) & 255), b = int((c >> 16) & 255), a = int(c >> 24);
  if (kind == kRowColorF)
    snprintf(buf, sizeof buf, "%3.2f %3.2f %3.2f %3.2f", r / 255.0, g / 255.0, b / 255.0, a / 255.0);
  else
    snprintf(buf, sizeof buf, "RGBA(%d,%d,%d,%d) %d", r, g, b, a, int32_t(c));
  return QString::fromLatin1(buf);
}

uint32_t CVKEditGrid::ParseColor(int kind, const QString& text) {
  const QByteArray b = text.trimmed().toLatin1();
  const char* s = b.constData();
  auto byte = [](long v) { return uint32_t(std::clamp<long>(v, 0, 255)); };
  if (kind == kRowColorF) {
    // Components that are missing or unreadable stay at 1, so "1 0" means red 1, green 0, blue 1
    // and alpha 1.
    double v[4] = {1.0, 1.0, 1.0, 1.0};
    const char* p = s;
    for (int i = 0; i < 4; ++i) {
      while (*p == ' ' || *p == '\t') ++p;
      if (!*p) break;
      char* end = nullptr;
      const double d = strtod(p, &end);
      if (end == p) break;
      v[i] = d;
      p = end;
    }
    uint32_t c = 0;
    for (int i = 0; i < 4; ++i)
      c |= uint32_t(std::lround(std::clamp(v[i], 0.0, 1.0) * 255.0)) << (8 * i);
    return c;
  }
  int n = 0;
  if (qstrnicmp(s, "RGBA(", 5) == 0) n = 4;
  else if (qstrnicmp(s, "RGB(", 4) == 0) n = 3;
  if (n) {
    const char* p = s + (n == 4 ? 5 : 4);
    // RGB texts have no alpha and keep 255. Missing parts stay at their defaults, so "RGB(10,20)"
    // is 10, 20, 0, 255, and each part is limited to 0 to 255 below. The number that ColorText
    // adds after the bracket is not read.
    long v[4] = {0, 0, 0, 255};
    for (int i = 0; i < n; ++i) {
      char* end = nullptr;
      v[i] = strtol(p, &end, 10);
      if (end == p) break;
      p = end;
      while (*p == ' ' || *p == '\t') ++p;
      if (*p == ',') ++p;
      else break;
    }
    return byte(v[0]) | byte(v[1]) << 8 | byte(v[2]) << 16 | byte(v[3]) << 24;
  }
  // A plain number is the packed colour itself. Reading 64 bits accepts both signs: "-16776961"
  // and "4278190335" give the same 0xFF0000FF. Text without a leading number gives 0.
  return uint32_t(strtoll(s, nullptr, 10));
}

QString CVKEditGrid::QtFilter(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'), Qt::SkipEmptyParts);
  QStringList out;
  // Takes the parts two at a time: "*.jpg;*.tga|*.jpg;*.tga" becomes "*.jpg;*.tga (*.jpg *.tga)".
  // A last part without a partner is dropped, and an empty filter gives an empty result.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QStringList pats = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    out << parts[i] + QStringLiteral(" (") + pats.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return out.join(QStringLiteral(";;"));
}
