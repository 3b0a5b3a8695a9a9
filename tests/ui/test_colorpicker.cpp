// The colour picker: its texts, number boxes, picks by dragging in the ramps, the hexagon and
// the brightness ramp, the cross-hair, and the grid's colour rows receiving picks in their formats.
#include <QDir>
#include <QImage>

#include <string>
#include <vector>

#include "CVKColorPick.h"
#include "CVKEdit.h"
#include "CVKEditGrid.h"
#include "ui_fixture.h"

namespace {

using uitest::Pump;

// Drives the colour picker with key and mouse events and checks its colour, texts, geometry and
// painted pixels. Colours are packed with red in the lowest byte and alpha in the highest; Rgba()
// packs them and Ch() takes one channel out. PickerTest shows a picker for each test and counts
// its change callbacks, so a test can tell a pick from an event that did nothing. The last test
// uses the picker owned by a grid instead, and collects the grid's edits through OnValue().
uint32_t Rgba(int r, int g, int b, int a) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24; }
// Index 0 is red and 3 is alpha, the same order as ChannelBox() and ChannelArea().
int Ch(uint32_t c, int i) { return int((c >> (8 * i)) & 255); }

// user must point to an int; the fixture passes the address of its changes counter.
void Count(void* user, CVKColorPick*) { ++*static_cast<int*>(user); }

// GoogleTest builds a new fixture for each test, so the picker has not been given a colour yet and
// changes starts at 0.
class PickerTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    picker.Create(nullptr);
    picker.SetChangeCallback(&changes, Count);
    picker.show();
    Pump();
  }
  // Press, move with the button held, release: the picker picks on the move only.
  void Drag(QPoint from, QPoint to) {
    QTest::mousePress(&picker, Qt::LeftButton, {}, from);
    // mouseMove takes no button argument; Qt Test carries over the button from the press before
    // it, so the press must come first.
    QTest::mouseMove(&picker, to);
    QTest::mouseRelease(&picker, Qt::LeftButton, {}, to);
    Pump();
  }
  std::string Box(int i) const { return picker.ChannelBox(i)->text().toStdString(); }
  CVKColorPick picker;
  int changes = 0;
};

TEST_F(PickerTest, SetColorShowsNumbersOnceAndOpaqueWhiteSitsInTheCentre) {
  EXPECT_EQ(picker.windowTitle(), QStringLiteral("Color Picker"));
  // The very first colour updates everything even if it matches the starting value.
  picker.SetColor(0xFFFFFFFFu);
  EXPECT_EQ(changes, 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Box(i), "255");
  // The last number is the packed colour read as a signed 32-bit value: 0xFFFFFFFF prints as -1.
  EXPECT_EQ(picker.TextBox()->text(), QStringLiteral("RGBA(255,255,255,255) RGB(255,255,255) -1"));
  const QRect sq = picker.PictureArea();
  EXPECT_EQ(picker.CrossHair(), QPoint(sq.left() + sq.width() / 2 - 1, sq.top() + sq.height() / 2));
  picker.SetColor(0xFFFFFFFFu);
  // Setting the same colour again must not call back.
  EXPECT_EQ(changes, 1);

  picker.SetColor(Rgba(12, 200, 7, 99));
  EXPECT_EQ(changes, 2);
  // Brightness is the largest of red, green and blue, here max(12, 200, 7) = 200; alpha has no
  // part in it.
  EXPECT_EQ(picker.GetBrightness(), 200);
  EXPECT_EQ(Box(0) + "," + Box(1) + "," + Box(2) + "," + Box(3), "12,200,7,99");
  EXPECT_EQ(picker.TextBox()->text(), QStringLiteral("RGBA(12,200,7,99) RGB(12,200,7) %1").arg(int32_t(Rgba(12, 200, 7, 99))));
}

TEST_F(PickerTest, ChannelBoxesTakeTheLowEightBitsOnEnterAndPassTheFocusOn) {
  picker.SetColor(Rgba(10, 20, 30, 255));
  // A widget gets the keyboard focus only in an active window, and the hasFocus() checks below
  // rely on that.
  picker.activateWindow();
  picker.ChannelBox(0)->setFocus();
  Pump();
  // 300 is 256 + 44, so its low eight bits are 44; 256 leaves 0, and text without digits counts as
  // 0.
  const struct { int box; const char* typed; int stored; const char* shown; } table[] = {
      {0, "300", 44, "44"}, {1, "256", 0, "0"}, {2, "x", 0, "0"}, {3, "128", 128, "128"}};
  for (const auto& row : table) {
    CVKEdit* box = picker.ChannelBox(row.box);
    // Selecting everything makes the typed text replace the old number instead of adding to it.
    box->selectAll();
    QTest::keyClicks(box, row.typed);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(Ch(picker.GetColor(), row.box), row.stored) << "typed " << row.typed;
    EXPECT_EQ(Box(row.box), row.shown);
    // The remainder brings the focus from box 3 back to box 0.
    CVKEdit* next = picker.ChannelBox((row.box + 1) % 4);
    EXPECT_TRUE(next->hasFocus()) << "after box " << row.box;
    EXPECT_EQ(next->selectedText(), next->text());
  }
  EXPECT_EQ(picker.GetColor(), Rgba(44, 0, 0, 128));
  // Other keys only type.
  const uint32_t before = picker.GetColor();
  // No Return follows, so the digit stays in the box and the colour is unchanged.
  QTest::keyClicks(picker.ChannelBox(0), "9");
  EXPECT_EQ(picker.GetColor(), before);
}

TEST_F(PickerTest, DraggingInTheRampsAndTheHexagonPicks) {
  picker.SetColor(Rgba(255, 255, 255, 255));
  const QRect alpha = picker.ChannelArea(3), green = picker.ChannelArea(1);
  Drag(alpha.center(), QPoint(alpha.left(), alpha.center().y()));
  EXPECT_EQ(picker.GetColor(), Rgba(255, 255, 255, 0));
  Drag(alpha.center(), QPoint(alpha.right(), alpha.center().y()));
  EXPECT_EQ(Ch(picker.GetColor(), 3), 255);
  // QRect::right() is left + width - 1, so the ramp's 0 to 255 spans width - 1 steps. In a ramp
  // 324 wide, x lies 107 pixels in and the value is 107 * 255 / 323 = 84.
  const int x = green.left() + (green.width() - 1) / 3;
  Drag(green.center(), QPoint(x, green.center().y()));
  EXPECT_EQ(Ch(picker.GetColor(), 1), (x - green.left()) * 255 / (green.width() - 1));

  // Near the top corner of the hexagon: red at full brightness, alpha kept.
  picker.SetColor(Rgba(255, 255, 255, 77));
  const QRect sq = picker.PictureArea();
  Drag(sq.center(), QPoint(sq.left() + sq.width() / 2, sq.top() + 2));
  const uint32_t red = picker.GetColor();
  // The point lies two pixels below the top edge, not exactly on the corner, so the channels get
  // some tolerance.
  EXPECT_GE(Ch(red, 0), 240);
  EXPECT_LE(Ch(red, 1), 20);
  EXPECT_LE(Ch(red, 2), 20);
  EXPECT_EQ(Ch(red, 3), 77);

  // Inside the square but outside the hexagon, and a click without movement: nothing.
  const int before = changes;
  const uint32_t was = picker.GetColor();
  Drag(QPoint(sq.left() + 2, sq.top() + 2), QPoint(sq.left() + 3, sq.top() + 3));
  // The colour is red at this point and the centre stands for white, so a pick made by the click
  // alone would show.
  QTest::mouseClick(&picker, Qt::LeftButton, {}, QPoint(sq.left() + sq.width() / 2, sq.top() + sq.height() / 2));
  EXPECT_EQ(picker.GetColor(), was);
  EXPECT_EQ(changes, before);
}

TEST_F(PickerTest, BrightnessRampScalesTheColourAndLeavesBlackBlack) {
  const QRect br = picker.BrightnessArea();
  // This is one past the last row, unlike QRect::bottom(), because the brightness formula below
  // measures from there.
  const int bottom = br.top() + br.height();
  picker.SetColor(Rgba(200, 100, 50, 9));
  const int y = br.top() + br.height() / 2;
  Drag(QPoint(br.center().x(), br.top() + 3), QPoint(br.center().x(), y));
  // In a ramp 411 high, y lies 205 below the top, so want is 206 * 255 / 411 = 127.
  const int want = (bottom - y) * 255 / br.height();
  // 200 is the largest channel, so each channel is scaled by want / 200 with the fraction dropped:
  // a want of 127 gives 127, 63 and 31. Alpha stays 9.
  EXPECT_EQ(picker.GetColor(), Rgba(want * 200 / 200, want * 100 / 200, want * 50 / 200, 9));
  EXPECT_EQ(picker.GetBrightness(), want);

  // Black has no proportions between its channels to scale up, so even a drag to the top neither
  // changes it nor calls back.
  picker.SetColor(Rgba(0, 0, 0, 255));
  const int before = changes;
  Drag(QPoint(br.center().x(), bottom - 3), QPoint(br.center().x(), br.top() + 1));
  EXPECT_EQ(picker.GetColor(), Rgba(0, 0, 0, 255));
  EXPECT_EQ(changes, before);
}

TEST_F(PickerTest, CrossHairFollowsTheStretchedHexagon) {
  const uint32_t orange = Rgba(255, 150, 40, 255);
  picker.SetColor(orange);
  // The two sizes differ in proportion as well as scale, so the cross-hair must follow the width
  // and the height separately.
  for (QSize size : {QSize(192, 270), QSize(380, 520)}) {
    picker.resize(size);
    Pump();
    const QImage shot = picker.grab().toImage();
    const QPoint ch = picker.CrossHair();
    // Stop here if the point is outside the picture, as the pixel read below would then say
    // nothing about the hexagon.
    ASSERT_TRUE(picker.PictureArea().contains(ch));
    // Just off the cross-hair's lines the hexagon shows the picked colour.
    const QColor seen = shot.pixelColor(ch + QPoint(3, 3));
    EXPECT_NEAR(seen.red(), 255, 20) << size.width();
    EXPECT_NEAR(seen.green(), 150, 20) << size.width();
    EXPECT_NEAR(seen.blue(), 40, 20) << size.width();
  }
  // Layout of the larger window follows the client's right and bottom edges.
  EXPECT_EQ(picker.ChannelArea(2), QRect(50, 44, 380 - 6 - 50, 14));
  // The ramp keeps 6 pixels from the right edge (22 - 16) and ends 26 above the bottom: 520 - 26 -
  // 83 = 411 high.
  EXPECT_EQ(picker.BrightnessArea(), QRect(380 - 22, 83, 16, 520 - 26 - 83));
  EXPECT_EQ(picker.TextBox()->geometry(), QRect(25, 520 - 21, 380 - 30, 16));
  EXPECT_EQ(picker.PictureArea().width() % 8, 0);
}

TEST_F(PickerTest, Screenshot) {
  picker.SetColor(Rgba(230, 120, 40, 160));
  Pump();
  const QString dir = QStringLiteral(BRIVANE_BIN_DIR "/../ui-shots");
  QDir().mkpath(dir);
  const QImage shot = picker.grab().toImage();
  EXPECT_TRUE(shot.save(dir + QStringLiteral("/colorpicker.png")));
  // The swatch shows the colour without its alpha.
  EXPECT_EQ(shot.pixelColor(12, picker.height() - 12), QColor(230, 120, 40));
}

// ---------------------------------------------------------------------------------------------
// The grid's colour rows

void OnValue(void* user, CVKEditGrid*, int row, const char* text) {
  // Row and text go into one string, so a single comparison of the vector checks the row, its text
  // and the number of edits.
  static_cast<std::vector<std::string>*>(user)->push_back(std::to_string(row) + ":" + text);
}

TEST_F(PickerTest, GridColourRowsReceivePicksWithAlphaInTheirFormats) {
  QWidget top;
  top.resize(320, 120);
  // The grid is a child of top but lives on the stack, so it must be declared after top: it is
  // then destroyed first and leaves its parent before top deletes its children.
  CVKEditGrid grid(&top);
  grid.setGeometry(0, 0, 320, 100);
  std::vector<std::string> values;
  grid.SetValueCallback(&values, OnValue);
  grid.AddRow("Name", "x", kRowText);
  grid.AddRow("Ambient", "RGB(10,20,30)", kRowColor);
  // 67305985 is 0x04030201, which unpacks to red 1, green 2, blue 3 and alpha 4.
  grid.AddRow("Tint", "67305985", kRowColor2);
  grid.AddRow("Color", "0.5 0.5 0.5", kRowColorF);
  top.show();
  Pump();
  CVKColorPick* gp = grid.GetColorPicker();
  EXPECT_FALSE(gp->isVisible());

  // Rows 1 and 3 start without an alpha and show 255; 0.5 shows as 128. The trailing number is the
  // signed packed colour: for row 2, 0xC8030201 is -939326975. In the float row an alpha of 64
  // becomes 64 / 255, printed as 0.25.
  const struct { int row; uint32_t shown; int alpha; const char* text; } table[] = {
      {1, Rgba(10, 20, 30, 255), 128, "1:RGBA(10,20,30,128) -2145512438"},
      {2, Rgba(1, 2, 3, 4), 200, "2:RGBA(1,2,3,200) -939326975"},
      {3, Rgba(128, 128, 128, 255), 64, "3:0.50 0.50 0.50 0.25"}};
  for (const auto& row : table) {
    // Emptied before the click, so that an edit sent merely by opening the picker would be caught
    // below.
    values.clear();
    QTest::mouseClick(&grid, Qt::LeftButton, {}, grid.GetItem(row.row)->textRect.center());
    Pump();
    ASSERT_TRUE(gp->isVisible()) << "row " << row.row;
    EXPECT_EQ(gp->GetColor(), row.shown) << "row " << row.row;
    // GoogleTest evaluates the message only on failure, so front() is never called on an empty
    // vector.
    EXPECT_TRUE(values.empty()) << "showing a colour is no edit: " << values.front();
    CVKEdit* alpha = gp->ChannelBox(3);
    alpha->selectAll();
    QTest::keyClicks(alpha, QByteArray::number(row.alpha).constData());
    QTest::keyClick(alpha, Qt::Key_Return);
    EXPECT_EQ(values, std::vector<std::string>({row.text}));
    // substr(2) drops the "1:" prefix, which works while row numbers have one digit.
    EXPECT_EQ(grid.GetRowValue(row.row).toStdString(), std::string(row.text).substr(2));
  }

  // A mouse pick in the alpha ramp reaches the float row as well.
  values.clear();
  // Row 3 is still the one being edited after the loop, so this pick goes to the float row.
  const QRect a = gp->ChannelArea(3);
  QTest::mousePress(gp, Qt::LeftButton, {}, a.center());
  QTest::mouseMove(gp, QPoint(a.left(), a.center().y()));
  QTest::mouseRelease(gp, Qt::LeftButton, {}, QPoint(a.left(), a.center().y()));
  EXPECT_EQ(values, std::vector<std::string>({"3:0.50 0.50 0.50 0.00"}));

  // Leaving the colour rows puts the picker away.
  QTest::mouseClick(&grid, Qt::LeftButton, {}, grid.GetItem(0)->textRect.center());
  EXPECT_FALSE(gp->isVisible());
}

}  // namespace
