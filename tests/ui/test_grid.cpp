// The property grid: each row kind's editor, commits through the value-committed callback,
// Escape, the number drag, the divider drag, current-row and hover callbacks, scrolling.
// Everything goes through real Qt mouse and key events on the grid and its editors.
#include <QDir>
#include <QKeyEvent>
#include <QListWidget>
#include <QScrollBar>
#include <QWheelEvent>

#include <string>
#include <vector>

#include "CVKColorPick.h"
#include "CVKEdit.h"
#include "CVKEditGrid.h"
#include "CVKSlider.h"
#include "ui_fixture.h"

namespace {

using uitest::Pump;

// The four grid callbacks append to one list in this form, so a test can check which callback
// fired, for which row, with what text, in what order and how often.
struct Call {
  char what;  // 'v' value committed, 'b' item button, 'c' current row, 'h' hover
  int row;
  std::string text;
  // Lets EXPECT_EQ compare whole vectors of calls, so an unexpected extra report fails a test just
  // as a missing one does.
  bool operator==(const Call& o) const { return what == o.what && row == o.row && text == o.text; }
};
// GoogleTest finds this operator when an expectation fails and prints a readable call such as v(0,
// "41").
std::ostream& operator<<(std::ostream& os, const Call& c) {
  return os << c.what << "(" << c.row << ", \"" << c.text << "\")";
}

// The letter is a template argument because the callback signature has no room for it; Record<'v'>
// and Record<'b'> are separate functions that share one user pointer. That pointer must be a
// std::vector<Call>*. A null text is stored as an empty string, since building a std::string from
// null is not allowed.
template <char W>
void Record(void* user, CVKEditGrid*, int row, const char* text) {
  static_cast<std::vector<Call>*>(user)->push_back({W, row, text ? text : ""});
}

// Scripts the answer of the file dialog and keeps the filters it was asked with. The length of
// filters is the number of times the dialog opened, cancelled ones included.
struct FileHook {
  bool ok = true;
  std::string path = "/data/scenes/壁紙.png";
  std::vector<std::string> filters;
};
// Takes the place of the real dialog, which would block the test. The filter is recorded before
// the answer is decided, and path stays untouched when ok is false, as with a cancelled dialog.
bool PickFile(void* user, QWidget*, const QString& filter, QString& path) {
  auto* h = static_cast<FileHook*>(user);
  h->filters.push_back(filter.toStdString());
  if (h->ok) path = QString::fromStdString(h->path);
  return h->ok;
}

class GridTest : public uitest::UiTest {
 protected:
  // The callbacks are installed before a test adds its rows, so reports made while rows are being
  // added are recorded too. The window has to be active before a test starts, because focus
  // changes are part of what is tested; if it does not become active, the ASSERT ends the set-up
  // and the test fails there.
  void SetUp() override {
    top = new QWidget;
    top->resize(340, 260);
    grid = new CVKEditGrid(top);
    grid->setGeometry(0, 0, 300, 200);
    // A second focus target outside the grid: it starts at y 220, below the grid's 200 pixels, so
    // tests can take the focus away from the grid's editors.
    other = new CVKEdit(top);
    other->CreateBordered(QRect(0, 220, 100, 20), top);
    grid->SetValueCallback(&calls, Record<'v'>);
    grid->SetButtonCallback(&calls, Record<'b'>);
    grid->SetCurrentRowCallback(&calls, Record<'c'>);
    grid->SetHoverCallback(&calls, Record<'h'>);
    CVKEditGrid::SetFileDialog(PickFile, &files);
    top->show();
    top->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(top));
    Pump();
  }
  void TearDown() override {
    // The dialog hook is static, not part of one grid, and points at this fixture's files member.
    // Left in place, it would outlive the fixture and dangle in the next test.
    CVKEditGrid::SetFileDialog(nullptr, nullptr);
    // The grid and the other edit box are children of top, so Qt deletes them with it; deleting
    // them separately as well would be a double delete.
    delete top;
  }

  // The row must exist, as the pointer from GetItem is dereferenced unchecked. The helpers below
  // read the rectangles at the moment of the call, so they follow scrolling and a moved divider; a
  // point kept from before such a change may hit something else.
  const CVKEditItem& Item(int row) const { return *grid->GetItem(row); }
  QPoint ValueAt(int row) const { return Item(row).textRect.center(); }
  QPoint NameAt(int row) const { return Item(row).nameRect.center(); }
  QPoint ButtonAt(int row) const { return Item(row).buttonRect.center(); }
  // Pumping the event loop after the click lets queued work finish before the test looks at the
  // result.
  void Click(QPoint p) { QTest::mouseClick(grid, Qt::LeftButton, {}, p); Pump(); }
  std::vector<Call> Only(char what) const {
    std::vector<Call> out;
    for (const Call& c : calls) if (c.what == what) out.push_back(c);
    return out;
  }
  // Types into the edit box over the current row, replacing what it holds.
  void Type(const char* text) {
    CVKEdit* e = grid->GetEditBox();
    // With everything selected, the first character typed replaces the old text. An empty string
    // types nothing and so leaves the old text in place.
    e->selectAll();
    // Characters outside ASCII come as key events that carry only their text (an input method).
    for (QChar ch : QString::fromUtf8(text)) {
      if (ch.unicode() < 128) {
        QTest::keyClick(e, char(ch.unicode()));
      } else {
        // Each QChar is one UTF-16 unit, so a character such as 燈 arrives as one event, while one
        // outside the basic plane would arrive as two halves.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(e, &press);
      }
    }
  }

  QWidget* top = nullptr;
  CVKEditGrid* grid = nullptr;
  CVKEdit* other = nullptr;
  std::vector<Call> calls;
  FileHook files;
};

TEST_F(GridTest, TextRowCommitsOnEnterOnFocusLossAndOnlyWhenChanged) {
  grid->AddRow("Name", "Light 1", kRowText);
  grid->AddRow("Radius", "100.000", kRowNumber);
  // The kind is given as the bare number 34; in this test such a row is edited and committed as
  // plain text.
  grid->AddRow("Pos", "0.000 0.000 0.000", 34);
  Click(ValueAt(0));
  ASSERT_TRUE(grid->GetEditBox()->isVisible());
  EXPECT_EQ(grid->GetEditBox()->text(), QStringLiteral("Light 1"));

  Type("燈 A");
  QTest::keyClick(grid->GetEditBox(), Qt::Key_Return);
  EXPECT_EQ(Only('v'), std::vector<Call>({{'v', 0, "燈 A"}}));
  EXPECT_EQ(grid->GetRowValue(0), QStringLiteral("燈 A"));
  EXPECT_EQ(grid->GetCurrentRow(), 1);  // Enter moves on

  // Enter on an unchanged value moves on without reporting.
  calls.clear();
  QTest::keyClick(grid->GetEditBox(), Qt::Key_Return);
  EXPECT_TRUE(Only('v').empty());
  EXPECT_EQ(grid->GetCurrentRow(), 2);

  // Leaving the grid keeps what was typed.
  Type("1 2 3");
  QTest::mouseClick(other, Qt::LeftButton);
  // Moves the focus explicitly, so the commit does not depend on whether the simulated click alone
  // would have moved it.
  other->setFocus(Qt::MouseFocusReason);
  Pump();
  EXPECT_EQ(Only('v'), std::vector<Call>({{'v', 2, "1 2 3"}}));
}

TEST_F(GridTest, EscapeRestoresTheStoredValue) {
  grid->AddRow("Name", "Light 1", kRowText);
  grid->AddRow("Radius", "100.000", kRowNumber);
  Click(ValueAt(0));
  Type("garbage");
  QTest::keyClick(grid->GetEditBox(), Qt::Key_Escape);
  EXPECT_EQ(grid->GetEditBox()->text(), QStringLiteral("Light 1"));
  // Nothing typed is left to commit, whichever way editing ends.
  QTest::keyClick(grid->GetEditBox(), Qt::Key_Down);
  other->setFocus();
  Pump();
  EXPECT_TRUE(Only('v').empty());
  EXPECT_EQ(grid->GetRowValue(0), QStringLiteral("Light 1"));
}

TEST_F(GridTest, CheckBoxRowNormalisesAndToggles) {
  // What is stored is one of the two words, whatever came in: case does not matter, the non-zero
  // number 7 counts as true, and empty or unknown text falls back to false.
  const struct { const char* in; const char* stored; } table[] = {
      {"yes", "true"}, {"TRUE", "true"}, {"No", "false"}, {"", "false"}, {"0", "false"},
      {"7", "true"}, {"maybe", "false"}};
  for (const auto& row : table) {
    const int r = grid->AddRow("Flag", row.in, kRowCheck);
    EXPECT_EQ(grid->GetRowValue(r).toStdString(), row.stored) << "input \"" << row.in << "\"";
  }
  Click(ButtonAt(0));  // the box of the "yes" row
  EXPECT_EQ(Only('v'), std::vector<Call>({{'v', 0, "false"}}));
  EXPECT_EQ(grid->GetEditBox()->text(), QStringLiteral("false"));
  Click(ButtonAt(0));
  EXPECT_EQ(Only('v').back(), (Call{'v', 0, "true"}));

  // Typed text is stored the same way.
  calls.clear();
  // Row 2 came in as "No" and is stored as "false", so "yes" is a real change. The report carries
  // the normalised "true", not the typed word.
  Click(ValueAt(2));
  Type("yes");
  QTest::keyClick(grid->GetEditBox(), Qt::Key_Return);
  EXPECT_EQ(Only('v'), std::vector<Call>({{'v', 2, "true"}}));
}

TEST_F(GridTest, FileRowsAskWithTheirFilterAndCommitThePath) {
  const struct { int kind; const char* filter; } table[] = {
      {kRowFile, ""},
      {kRowImage, "*.jpg;*.tga;*.bmp;*.dds;*.png (*.jpg *.tga *.bmp *.dds *.png)"},
      {kRowModelV, "*.v;*.axp (*.v *.axp)"},
      {kRowModel, "*.v;*.vxp;*.axp (*.v *.vxp *.axp)"},
      {kRowParticle, "*.emi (*.emi)"},
      {kRowShader, "*.shader (*.shader)"}};
  for (const auto& row : table) grid->AddRow("File", "", row.kind);
  for (int i = 0; i < 6; ++i) {
    // A different path for each row shows that the commit carries this dialog's answer and not one
    // left from the row before.
    files.path = "/tmp/file" + std::to_string(i);
    Click(ButtonAt(i));
    ASSERT_EQ(files.filters.size(), size_t(i + 1));
    EXPECT_EQ(files.filters.back(), table[i].filter) << "kind " << table[i].kind;
    EXPECT_EQ(Only('v').back(), (Call{'v', i, files.path}));
    EXPECT_EQ(grid->GetEditBox()->text().toStdString(), files.path);
  }
  // A cancelled dialog changes nothing.
  calls.clear();
  files.ok = false;
  Click(ButtonAt(2));
  EXPECT_TRUE(Only('v').empty());
  EXPECT_EQ(grid->GetRowValue(2), QStringLiteral("/tmp/file2"));
  // A click on the path text only edits it.
  files.ok = true;
  Click(ValueAt(3));
  // Six dialogs from the loop and the cancelled one make seven; the click on the text must not add
  // an eighth.
  EXPECT_EQ(files.filters.size(), 7u);
}

TEST_F(GridTest, DropDownShowsOptionsUnderTheRowAndCommitsTheChoice) {
  grid->AddRow("Name", "a", kRowText);
  grid->AddRow("Blend", "Add", kRowDropDown);
  const char* opts[] = {"Add", "Multiply", "透明"};
  grid->SetRowOptions(1, opts, 3);
  Click(ButtonAt(1));
  QListWidget* list = grid->GetDropDown();
  ASSERT_TRUE(list->isVisible());
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->currentRow(), 0);  // the row's value is the selected option
  // QRect's right() and bottom() are the last pixels inside, hence the + 1. Row 1 covers y 16 to
  // 31, so the list starts at 32; it runs from the divider to the row's right edge and is 100
  // pixels high.
  EXPECT_EQ(list->geometry(), QRect(grid->GetNameWidth(), Item(1).rowRect.bottom() + 1,
                                    Item(1).rowRect.right() + 1 - grid->GetNameWidth(), 100));
  EXPECT_TRUE(Only('v').empty());

  const QRect third = list->visualItemRect(list->item(2));
  // Item views take mouse input on their viewport, and visualItemRect is in viewport coordinates,
  // so the click goes there and not to the list itself.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, third.center());
  Pump();
  EXPECT_FALSE(list->isVisible());
  EXPECT_EQ(Only('v'), std::vector<Call>({{'v', 1, "透明"}}));

  // Escape in the list closes it and keeps the value.
  Click(ValueAt(1));
  // In a drop-down row a click on the value opens the list just as the button does, unlike a file
  // row, where it only edits.
  ASSERT_TRUE(list->isVisible());
  QTest::keyClick(list, Qt::Key_Escape);
  EXPECT_FALSE(list->isVisible());
  EXPECT_EQ(grid->GetRowValue(1), QStringLiteral("透明"));
}

TEST_F(GridTest, SliderRowTakesItsRangeAndCommitsScaledPositions) {
  grid->AddRow("Level", "40", kRowSlider);
  grid->AddRow("Gloss", "0.5", kRowSlider);
  // The slider works in whole positions, so the value range is divided by the fourth argument,
  // 0.25: 2.0 gives a maximum of 8, the value 0.5 becomes position 2, and the page of 0.5 becomes
  // 2 positions. One key press then goes to position 3, which is committed as 3 * 0.25 = "0.750".
  // Row 0 has no range set and runs from 0 to 100 in steps of 1, written without decimals.
  grid->SetRowRange(1, 0.0f, 2.0f, 0.25f, 0.5f);
  Click(ValueAt(0));
  CVKSlider* s = grid->GetSlider();
  ASSERT_TRUE(s->isVisible());
  EXPECT_EQ(s->geometry(), Item(0).buttonRect);
  EXPECT_LT(Item(0).textRect.right(), Item(0).buttonRect.left());
  EXPECT_EQ(s->minimum(), 0);
  EXPECT_EQ(s->maximum(), 100);
  EXPECT_EQ(s->value(), 40);
  // Qt sliders signal value changes made by code as well as by the user, so showing the slider at
  // 40 must not come back as a commit.
  EXPECT_TRUE(Only('v').empty());  // placing the slider is no edit
  QTest::keyClick(s, Qt::Key_Right);
  EXPECT_EQ(Only('v'), std::vector<Call>({{'v', 0, "41"}}));

  calls.clear();
  Click(ValueAt(1));
  EXPECT_EQ(s->maximum(), 8);
  EXPECT_EQ(s->value(), 2);
  EXPECT_EQ(s->pageStep(), 2);
  QTest::keyClick(s, Qt::Key_Right);
  EXPECT_EQ(Only('v'), std::vector<Call>({{'v', 1, "0.750"}}));
  EXPECT_EQ(grid->GetEditBox()->text(), QStringLiteral("0.750"));
}

TEST_F(GridTest, LinkAndButtonRowsReportClicks) {
  grid->AddRow("Name", "x", kRowText);
  grid->AddRow("Help", "說明文件", kRowLink);
  grid->AddRow("Reset", "重設", kRowButton);
  Click(ValueAt(0));
  calls.clear();

  // Two pixels in from the left edge is still on the link's text, whose extent is buttonRect; the
  // click below lands 20 pixels past its right edge, in the same row.
  Click(QPoint(Item(1).buttonRect.left() + 2, ValueAt(1).y()));
  EXPECT_EQ(Only('b'), std::vector<Call>({{'b', 1, "說明文件"}}));
  EXPECT_EQ(grid->GetCurrentRow(), 0);  // a link never becomes current
  // Past the end of the link's text is no click.
  Click(QPoint(Item(1).buttonRect.right() + 20, ValueAt(1).y()));
  EXPECT_EQ(Only('b').size(), 1u);

  Click(ButtonAt(2));
  EXPECT_EQ(Only('b').back(), (Call{'b', 2, "重設"}));
  EXPECT_EQ(grid->GetCurrentRow(), 2);
  // The button's width comes from the fixed caption ">>" plus 20 pixels, not from the row's value,
  // which is handed to the callback instead.
  EXPECT_EQ(Item(2).buttonRect.width(), QFontMetrics(grid->font()).horizontalAdvance(">>") + 20);
  EXPECT_TRUE(Only('v').empty());
}

TEST_F(GridTest, ArrowKeysSkipRowsThatCannotBeCurrentAndReportEachCurrentRow) {
  grid->AddRow("Type", "Point Light", kRowReadOnly);
  grid->AddRow("Name", "L1", kRowText);
  grid->AddRow("Help", "link", kRowLink);
  grid->AddRow("Note", "ro", kRowReadOnly);
  grid->AddRow("Radius", "100.000", kRowNumber);
  grid->AddRow("Url", "end", kRowLink);
  Click(ValueAt(0));  // read-only: stays where it was, no editing
  EXPECT_FALSE(grid->GetEditBox()->isVisible());
  Click(ValueAt(1));
  // The comparison is with the full list, so it also shows that the click on read-only row 0
  // reported no current row.
  EXPECT_EQ(Only('c'), std::vector<Call>({{'c', 1, "L1"}}));

  QTest::keyClick(grid->GetEditBox(), Qt::Key_Down);
  // From row 1 the link in row 2 and the read-only row 3 are passed over, so one key press lands
  // on row 4.
  EXPECT_EQ(grid->GetCurrentRow(), 4);
  EXPECT_EQ(Only('c').back(), (Call{'c', 4, "100.000"}));
  QTest::keyClick(grid->GetEditBox(), Qt::Key_Down);  // only a link below: stay
  EXPECT_EQ(grid->GetCurrentRow(), 4);
  QTest::keyClick(grid->GetEditBox(), Qt::Key_Up);
  EXPECT_EQ(grid->GetCurrentRow(), 1);
  QTest::keyClick(grid->GetEditBox(), Qt::Key_Up);  // only read-only above: stay
  EXPECT_EQ(grid->GetCurrentRow(), 1);
  EXPECT_TRUE(Only('v').empty());
}

TEST_F(GridTest, HoverReportsTheRowLabel) {
  grid->AddRow("Name", "L1", kRowText);
  grid->AddRow("Pos", "0 0 0", 34);
  // The labels replace the row names in hover reports, so row 1 gives "位置" and not "Pos". There is
  // one label more than there are rows, and the extra one must do no harm.
  const char* labels[] = {"名稱", "位置", "ignored"};
  grid->SetLabels(labels, 3);
  // Moves without a button go through the window system's cursor, which may take a moment.
  QTest::mouseMove(grid, NameAt(1));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Only('h').empty(); }, 1000));
  QTest::mouseMove(grid, ValueAt(0) + QPoint(0, 1));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Only('h').empty() && Only('h').back().row == 0; }, 1000));
  const std::vector<Call> h = Only('h');
  ASSERT_GE(h.size(), 2u);
  // Just the first and last reports are compared, as the cursor may cause further ones on its way
  // between the two points.
  EXPECT_EQ(h.front(), (Call{'h', 1, "位置"}));
  EXPECT_EQ(h.back(), (Call{'h', 0, "名稱"}));
}

TEST_F(GridTest, NumberDragOnTheNameChangesTheValueByTheCubeOfTheMove) {
  grid->AddRow("Radius", "1.000", kRowNumber);
  grid->AddRow("Name", "x", kRowText);
  const QPoint p = NameAt(0);
  QTest::mousePress(grid, Qt::LeftButton, {}, p);
  QTest::mouseMove(grid, p + QPoint(0, 2));
  // The change is the cube of the vertical move in pixels, divided by 1000, with down as minus: 2
  // down gives -8/1000, so 1.000 becomes 0.992. Each move is measured from the previous one, not
  // from the press: going from +2 to -1 is 3 up, +27/1000, which gives 1.019.
  EXPECT_EQ(Only('v'), std::vector<Call>({{'v', 0, "0.992"}}));
  QTest::mouseMove(grid, p + QPoint(5, 2));  // sideways: nothing
  QTest::mouseMove(grid, p + QPoint(5, -1));  // up 3: + 0.027
  EXPECT_EQ(Only('v').back(), (Call{'v', 0, "1.019"}));
  EXPECT_EQ(grid->GetEditBox()->text(), QStringLiteral("1.019"));
  QTest::mouseRelease(grid, Qt::LeftButton, {}, p + QPoint(5, -1));
  QTest::mouseMove(grid, p + QPoint(0, 10));  // drag over
  EXPECT_EQ(Only('v').size(), 2u);

  // Escape ends a drag too; a text row's name does not drag.
  QTest::mousePress(grid, Qt::LeftButton, {}, p);
  QTest::mouseMove(grid, p + QPoint(0, 1));
  EXPECT_EQ(Only('v').back(), (Call{'v', 0, "1.018"}));
  // The left button is still held here, so the next move shows that Escape itself ended the drag.
  // The count stays at three: two commits from the first drag and one from this.
  QTest::keyClick(grid->GetEditBox(), Qt::Key_Escape);
  QTest::mouseMove(grid, p + QPoint(0, 4));
  EXPECT_EQ(Only('v').size(), 3u);
  QTest::mouseRelease(grid, Qt::LeftButton, {}, p + QPoint(0, 4));
  QTest::mousePress(grid, Qt::LeftButton, {}, NameAt(1));
  QTest::mouseMove(grid, NameAt(1) + QPoint(0, 3));
  QTest::mouseRelease(grid, Qt::LeftButton, {}, NameAt(1) + QPoint(0, 3));
  EXPECT_EQ(Only('v').size(), 3u);
}

TEST_F(GridTest, DividerDragMovesTheNameColumnWithinTheClient) {
  grid->AddRow("Name", "L1", kRowText);
  const int y = 5;
  QTest::mousePress(grid, Qt::LeftButton, {}, QPoint(100, y));
  QTest::mouseMove(grid, QPoint(140, y));
  QTest::mouseRelease(grid, Qt::LeftButton, {}, QPoint(140, y));
  Pump();
  EXPECT_EQ(grid->GetNameWidth(), 140);
  EXPECT_EQ(Item(0).nameRect.right() + 1, 140);
  // The edit box follows the divider and starts two pixels to the right of it.
  EXPECT_EQ(grid->GetEditBox()->geometry().left(), 140 + 3 - 1);

  // Right button cancels; the bar stays 10 pixels inside the client.
  QTest::mousePress(grid, Qt::LeftButton, {}, QPoint(139, y));
  QTest::mouseMove(grid, QPoint(60, y));
  // The right press comes while the left button is still down, and the left release that follows
  // at 60 must not apply the abandoned position.
  QTest::mousePress(grid, Qt::RightButton, {}, QPoint(60, y));
  QTest::mouseRelease(grid, Qt::RightButton, {}, QPoint(60, y));
  QTest::mouseRelease(grid, Qt::LeftButton, {}, QPoint(60, y));
  EXPECT_EQ(grid->GetNameWidth(), 140);
  QTest::mousePress(grid, Qt::LeftButton, {}, QPoint(141, y));
  QTest::mouseMove(grid, QPoint(2, y));
  QTest::mouseRelease(grid, Qt::LeftButton, {}, QPoint(2, y));
  EXPECT_EQ(grid->GetNameWidth(), 10);
  EXPECT_TRUE(Only('v').empty());
}

TEST_F(GridTest, OverflowShowsTheScrollBarAndScrollsWithTheWheel) {
  grid->AddRow("R0", "v0", kRowText);
  EXPECT_FALSE(grid->GetScrollBar()->isVisible());
  // The 300-pixel grid leaves one pixel free on each side, so a row starts at x 1 and is 298 wide.
  EXPECT_EQ(Item(0).rowRect, QRect(1, 0, 298, 16));
  for (int i = 1; i < 20; ++i) grid->AddRow(QStringLiteral("R%1").arg(i), QStringLiteral("v%1").arg(i), kRowText);
  QScrollBar* bar = grid->GetScrollBar();
  ASSERT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->geometry(), QRect(300 - 16, 1, 16, 198));
  // The bar counts rows, not pixels: 200 / 16 gives 12 whole rows in view, so the highest first
  // row is 20 - 12 = 8.
  EXPECT_EQ(bar->maximum(), 20 - 200 / 16);
  EXPECT_EQ(Item(0).rowRect, QRect(1, 0, 298 - 16, 16));  // the value column loses 16 pixels

  Click(ValueAt(3));
  calls.clear();
  {
    const QPointF at(ValueAt(3));
    // Qt counts 120 units of angle per wheel notch and negative values scroll down, so -240 is two
    // notches.
    QWheelEvent wheel(at, grid->mapToGlobal(at), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid, &wheel);
    Pump();
  }
  // Two notches down: the window and the current row both move by two.
  EXPECT_EQ(grid->GetFirstVisible(), 2);
  EXPECT_EQ(grid->GetCurrentRow(), 5);
  EXPECT_EQ(Only('c'), std::vector<Call>({{'c', 5, "v5"}}));

  // Arrow keys past the bottom scroll the row into view.
  for (int i = 0; i < 12; ++i) QTest::keyClick(grid->GetEditBox(), Qt::Key_Down);
  EXPECT_EQ(grid->GetCurrentRow(), 17);
  // Twelve steps from row 5 end at row 17. A first row of 6 would already show it, but the
  // expected one is 8, the bar's maximum, with rows 8 to 19 in view.
  EXPECT_EQ(grid->GetFirstVisible(), 8);
  EXPECT_EQ(bar->value(), 8);
  EXPECT_TRUE(grid->GetEditBox()->isVisible());
  EXPECT_EQ(grid->GetEditBox()->geometry().top(), Item(17).rowRect.top() + 1);
}

TEST_F(GridTest, SetRowsResetsTheCurrentRowAndSourceFillsRows) {
  for (int i = 0; i < 5; ++i) grid->AddRow("R", "v", kRowText);
  Click(ValueAt(4));
  const char* names[] = {"Type", "Name"};
  // Row 4 was current and does not exist among the two new rows, so the index has to go back to 0.
  // SetRows is given names alone, which leaves the values empty.
  grid->SetRows(names, 2);
  EXPECT_EQ(grid->GetRowCount(), 2);
  EXPECT_EQ(grid->GetCurrentRow(), 0);
  EXPECT_EQ(grid->GetRowValue(1), QString());

  // A source supplies the rows on demand, and GetText also chooses the row's kind through its
  // reference argument. The three rows cover a value to be normalised ("yes" becomes "true"), an
  // option list and a range.
  struct Source : CVKPropertySource {
    int GetCount() override { return 3; }
    QString GetName(int r) override { return QStringLiteral("P%1").arg(r); }
    QString GetText(int r, int& kind) override {
      kind = r == 0 ? kRowCheck : r == 1 ? kRowDropDown : kRowSlider;
      return r == 0 ? QStringLiteral("yes") : r == 1 ? QStringLiteral("b") : QStringLiteral("3");
    }
    QStringList GetOptions(int) override { return {QStringLiteral("a"), QStringLiteral("b")}; }
    void GetRange(int, float& mn, float& mx, float& sc) override { mn = 1; mx = 5; sc = 1; }
  } source;
  grid->SetSource(&source);
  ASSERT_EQ(grid->GetRowCount(), 3);
  EXPECT_EQ(Item(0).name, QStringLiteral("P0"));
  EXPECT_EQ(grid->GetRowValue(0), QStringLiteral("true"));
  EXPECT_EQ(Item(1).options, QStringList({QStringLiteral("a"), QStringLiteral("b")}));
  EXPECT_EQ(Item(2).maximum, 5.0f);
  // GetRange has no output for the step, so the row has 10 here.
  EXPECT_EQ(Item(2).step, 10.0f);
  // The source is a local object that ends with the test body, before TearDown deletes the grid,
  // so it is detached first. A null source also empties the grid.
  grid->SetSource(nullptr);
  EXPECT_EQ(grid->GetRowCount(), 0);
  EXPECT_TRUE(Only('v').empty());
}

TEST_F(GridTest, ScreenshotWithOneRowOfEachKind) {
  // Fourteen rows of 16 pixels need 224, more than the fixture's 200, so the grid is enlarged to
  // show them without scrolling.
  top->resize(420, 330);
  grid->setGeometry(0, 0, 400, 300);
  grid->SetNameWidth(110);
  // The order matters: the calls and pixel checks below address rows 0, 1, 2, 3, 9 and 11 by
  // index.
  struct { const char* name; const char* value; int kind; } rows[] = {
      {"名稱", "Light 1", kRowText},           {"啟用", "yes", kRowCheck},
      {"範圍", "100.000", kRowNumber},         {"顏色", "RGBA(255,128,0,255) -16744193", kRowColor},
      {"底色", "RGB(0,128,255)", kRowColor2},  {"光色", "0.20 0.60 1.00 1.00", kRowColorF},
      {"檔案", "/tmp/a.txt", kRowFile},        {"貼圖", "wood.png", kRowImage},
      {"模型", "duck.v", kRowModel},           {"混合", "Add", kRowDropDown},
      {"亮度", "40", kRowSlider},              {"燈光型態", "Point Light", kRowReadOnly},
      {"說明", "https://example.org", kRowLink}, {"重設", "預設值", kRowButton}};
  for (const auto& r : rows) grid->AddRow(QString::fromUtf8(r.name), QString::fromUtf8(r.value), r.kind);
  const char* opts[] = {"Add", "Multiply"};
  grid->SetRowOptions(9, opts, 2);
  grid->SetRowColors(0, 0x0000C0u, 0x800000u);
  Click(ValueAt(2));
  const QString dir = QStringLiteral(BRIVANE_BIN_DIR "/../ui-shots");
  // QImage::save does not create directories, so the folder has to exist first.
  QDir().mkpath(dir);
  // The pixel checks below use widget coordinates directly on this image, which fits a device
  // pixel ratio of 1.
  const QImage shot = grid->grab().toImage();
  EXPECT_TRUE(shot.save(dir + QStringLiteral("/grid.png")));
  // The read-only cell is filled with its green-white, the name column with its grey.
  EXPECT_EQ(shot.pixelColor(Item(11).buttonRect.center()), QColor(240, 250, 240));
  EXPECT_EQ(shot.pixelColor(Item(1).nameRect.left() + 2, Item(1).nameRect.top() + 2), QColor(240, 240, 240));
  // The colour swatch of the first colour row shows its colour.
  EXPECT_EQ(shot.pixelColor(Item(3).buttonRect.center()), QColor(255, 128, 0));
}

}  // namespace
