// Small controls of the kit: the edit box's key and focus callbacks, the slider's move callback,
// the link and gradient button's clicks and looks. Real Qt input events throughout.
#include <QEnterEvent>
#include <QImage>
#include <QLineEdit>
#include <QVBoxLayout>

#include <string>
#include <vector>

#include "CVKButton.h"
#include "CVKEdit.h"
#include "CVKSlider.h"
#include "ui_fixture.h"

namespace {

using uitest::Pump;

// Reaches the callbacks as their user pointer. One log serves both the key and the focus callback,
// so a test reads only the part it registered for.
struct KeyLog {
  std::vector<unsigned> keys;
  std::vector<std::string> textBefore;  // the box's text when the callback ran
  int focusLost = 0;
};

// Copies the text at call time, since reading it after the test would show only the final state.
// Both vectors grow by one per call, so textBefore[i] belongs to keys[i].
void OnKey(void* user, CVKEdit* e, unsigned key, unsigned, unsigned) {
  auto* log = static_cast<KeyLog*>(user);
  log->keys.push_back(key);
  log->textBefore.push_back(e->text().toStdString());
}
void OnFocusLost(void* user, CVKEdit*) { ++static_cast<KeyLog*>(user)->focusLost; }

// Parent that records keys reaching it, to see which keys the box keeps.
class KeySink : public QWidget {
 public:
  std::vector<int> keys;
 protected:
  // Qt passes a key event on to the parent when the child ignores it, so an entry here means the
  // box let that key go. The base class isn't called, and the event ends here.
  void keyPressEvent(QKeyEvent* e) override { keys.push_back(e->key()); }
};

class ControlsTest : public uitest::UiTest {};

TEST_F(ControlsTest, EditReportsVirtualKeysBeforeTypingAndKeepsOwnerKeys) {
  KeySink parent;
  parent.resize(200, 40);
  CVKEdit edit;
  ASSERT_TRUE(edit.CreateBordered(QRect(2, 2, 150, 20), &parent));
  KeyLog log;
  edit.SetKeyCallback(&log, OnKey);
  parent.show();
  Pump();

  // The letter is typed in lower case but expected as 'A': the callback gets a virtual key code,
  // which is the same for both cases. Digits report their own character code.
  QTest::keyClicks(&edit, "a1");
  // Return and Enter are different Qt keys that must both arrive as 13.
  const struct { Qt::Key key; unsigned vk; } table[] = {
      {Qt::Key_Return, 13}, {Qt::Key_Enter, 13}, {Qt::Key_Escape, 27}, {Qt::Key_Up, 38},
      {Qt::Key_Down, 40}, {Qt::Key_Left, 37}, {Qt::Key_Delete, 46}};
  for (const auto& row : table) QTest::keyClick(&edit, row.key);

  // Two typed characters, then the seven table rows in order. Comparing whole vectors also catches
  // a key reported twice or not at all.
  const std::vector<unsigned> want = {'A', '1', 13, 13, 27, 38, 40, 37, 46};
  EXPECT_EQ(log.keys, want);
  // The callback sees the key before the box inserts its character.
  ASSERT_GE(log.textBefore.size(), 2u);
  EXPECT_EQ(log.textBefore[0], "");
  EXPECT_EQ(log.textBefore[1], "a");
  // Only the first character is compared, because the Left and Delete sent after typing can remove
  // the 1.
  EXPECT_EQ(edit.text().toStdString().substr(0, 1), "a");
  // Enter, Escape and the vertical arrows belong to the owner: none travels on to the parent.
  for (int k : parent.keys)
    EXPECT_TRUE(k != Qt::Key_Return && k != Qt::Key_Enter && k != Qt::Key_Escape && k != Qt::Key_Up &&
                k != Qt::Key_Down)
        << "key " << k << " reached the parent";
}

TEST_F(ControlsTest, EditReportsFocusLoss) {
  QWidget top;
  top.resize(200, 80);
  CVKEdit edit;
  edit.CreateInPlace(&top);
  edit.setGeometry(0, 0, 100, 18);
  QLineEdit other(&top);
  other.setGeometry(0, 30, 100, 18);
  KeyLog log;
  edit.SetFocusLostCallback(&log, OnFocusLost);
  top.show();
  top.activateWindow();
  // A widget gets keyboard focus only in the active window, so without this wait the focus checks
  // below could fail by timing.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&top));
  edit.setFocus();
  Pump();
  ASSERT_TRUE(edit.hasFocus());
  // Gaining the focus must not count as losing it.
  EXPECT_EQ(log.focusLost, 0);
  QTest::mouseClick(&other, Qt::LeftButton);
  // Makes sure the focus moves even if the synthetic click did not move it. Setting focus on a
  // widget that already has it sends no second event, so the count stays at one either way.
  other.setFocus(Qt::MouseFocusReason);
  Pump();
  EXPECT_EQ(log.focusLost, 1);
  EXPECT_FALSE(edit.HasBorder());  // in-place boxes have no border
}

// last starts at -1, below the slider's range, so it can't be mistaken for a reported value.
struct MoveLog { int moves = 0; int last = -1; };
void OnSlider(void* user, CVKSlider* s) {
  auto* log = static_cast<MoveLog*>(user);
  ++log->moves;
  log->last = s->value();
}

TEST_F(ControlsTest, SliderReportsUserMovesOnly) {
  QWidget top;
  top.resize(220, 40);
  CVKSlider slider;
  ASSERT_TRUE(slider.CreateWith(CVKSlider::kVisible | CVKSlider::kAutoTicks, QRect(0, 0, 200, 30), &top, 7));
  EXPECT_EQ(slider.tickPosition(), QSlider::TicksBelow);
  MoveLog log;
  slider.SetMoveCallback(&log, OnSlider);
  top.show();
  Pump();

  slider.Configure(0, 50, 5, 10, 20);  // the owner placing the slider is no move
  EXPECT_EQ(log.moves, 0);
  EXPECT_EQ(slider.value(), 20);
  EXPECT_EQ(slider.pageStep(), 5);

  // Each key builds on the value the previous one left: 20 plus a single step of 1 is 21, plus the
  // page step of 5 is 26, and End jumps to the maximum of 50.
  QTest::keyClick(&slider, Qt::Key_Right);
  EXPECT_EQ(log.moves, 1);
  EXPECT_EQ(log.last, 21);
  QTest::keyClick(&slider, Qt::Key_PageUp);
  EXPECT_EQ(log.last, 26);
  QTest::keyClick(&slider, Qt::Key_End);
  EXPECT_EQ(log.last, 50);
}

// Openings and clicks share one list so that their order can be checked too.
struct ClickLog {
  std::vector<std::string> events;
};
// Records the address instead of starting a browser.
bool OpenUrl(void* user, const QString& url) {
  static_cast<ClickLog*>(user)->events.push_back("open " + url.toStdString());
  return true;
}
void OnClick(void* user, CVKButton*) { static_cast<ClickLog*>(user)->events.push_back("click"); }

class ButtonTest : public uitest::UiTest {
 protected:
  void SetUp() override { CVKButton::SetUrlOpener(OpenUrl, &log); }
  // The opener is set on the class, not on one button, so it would outlive the test and keep
  // pointing at this fixture's log. Clearing it here happens before the log is destroyed.
  void TearDown() override { CVKButton::SetUrlOpener(nullptr, nullptr); }
  ClickLog log;
};

TEST_F(ButtonTest, LinkWithoutUrlOnlyCallsItsClickCallback) {
  QWidget top;
  top.resize(200, 60);
  CVKButton link;
  link.setText(QStringLiteral("說明"));
  ASSERT_TRUE(link.CreateLink(CVKButton::kVisible, QPoint(5, 5), &top, nullptr));
  link.SetClickCallback(&log, OnClick);
  top.show();
  Pump();
  // CreateLink was given a position but no size, so the click point is taken from the link's own
  // height, just inside its left edge.
  QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(3, link.height() / 2));
  EXPECT_EQ(log.events, std::vector<std::string>({"click"}));
  EXPECT_TRUE(link.toolTip().isEmpty());
  EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(ButtonTest, LinkWithUrlOpensItThenCallsBack) {
  QWidget top;
  top.resize(200, 60);
  CVKButton link;
  link.setText(QStringLiteral("home page"));
  link.CreateLink(CVKButton::kVisible, QPoint(5, 5), &top, "https://example.org/brivane");
  link.SetClickCallback(&log, OnClick);
  top.show();
  Pump();
  QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(3, link.height() / 2));
  EXPECT_EQ(log.events, std::vector<std::string>({"open https://example.org/brivane", "click"}));
  EXPECT_EQ(link.toolTip(), QStringLiteral("https://example.org/brivane"));
  EXPECT_TRUE(link.GetFlags() & CVKButton::FLAG_TOOLTIP);
  // A press that ends outside the button is no click.
  log.events.clear();
  QTest::mousePress(&link, Qt::LeftButton, {}, QPoint(3, 3));
  // The release is sent to the link itself, as Qt does for the widget that took the press, with a
  // point 30 pixels past its right edge.
  QTest::mouseRelease(&link, Qt::LeftButton, {}, QPoint(link.width() + 30, 3));
  EXPECT_TRUE(log.events.empty());
}

// Counts pixels of the grab that are close to a colour.
int CountNear(const QImage& img, QColor c, int tol = 24) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QColor p = img.pixelColor(x, y);
      // Every channel must be within the tolerance. With 24, (24,24,231) still counts as pure blue
      // but (25,0,255) does not. Blue and purple differ by 128 in red, so no pixel counts as both.
      if (abs(p.red() - c.red()) <= tol && abs(p.green() - c.green()) <= tol && abs(p.blue() - c.blue()) <= tol) ++n;
    }
  return n;
}

TEST_F(ButtonTest, LinkTurnsPurpleWhileHotAndGreyWhenDisabled) {
  QWidget top;
  top.setStyleSheet(QString());
  top.resize(200, 60);
  top.setAutoFillBackground(true);
  // A white ground keeps the background from matching any of the text colours counted below.
  top.setPalette(QPalette(Qt::white));
  CVKButton link;
  link.setText(QStringLiteral("Brivane 說明"));
  link.CreateLink(CVKButton::kVisible, QPoint(5, 5), &top, nullptr);
  top.show();
  Pump();
  QEvent leave0(QEvent::Leave);  // the test cursor may rest where the window opened
  QApplication::sendEvent(&link, &leave0);

  const QImage normal = link.grab().toImage();
  EXPECT_GT(CountNear(normal, QColor(0, 0, 255)), 5);
  EXPECT_EQ(CountNear(normal, QColor(128, 0, 128)), 0);

  // Sent directly, so the hot state doesn't depend on where the real cursor is.
  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), link.mapToGlobal(QPointF(2, 2)));
  QApplication::sendEvent(&link, &enter);
  EXPECT_TRUE(link.GetFlags() & CVKButton::FLAG_HOT);
  const QImage hot = link.grab().toImage();
  EXPECT_GT(CountNear(hot, QColor(128, 0, 128)), 5);
  EXPECT_EQ(CountNear(hot, QColor(0, 0, 255)), 0);

  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&link, &leave);
  // The mask joins both flags, so this passes only when neither is left set.
  EXPECT_FALSE(link.GetFlags() & (CVKButton::FLAG_HOT | CVKButton::FLAG_TRACKING));

  link.setEnabled(false);
  EXPECT_TRUE(link.GetFlags() & CVKButton::FLAG_DISABLED);
  const QImage off = link.grab().toImage();
  EXPECT_EQ(CountNear(off, QColor(0, 0, 255)), 0);
  // The expected grey is read from the button, so changing that colour doesn't break the test.
  EXPECT_GT(CountNear(off, link.disabledColor, 30), 5);
}

TEST_F(ButtonTest, GradientButtonShadesTopToBottomAndClicks) {
  QWidget top;
  top.resize(200, 60);
  CVKButton button;
  button.setText(QStringLiteral("套用"));
  ASSERT_TRUE(button.CreateButton(CVKButton::kVisible, QRect(10, 10, 120, 40), &top));
  button.SetClickCallback(&log, OnClick);
  top.show();
  Pump();
  const QImage img = button.grab().toImage();
  // Both samples lie in column 3, near the left edge and away from the middle of the button. The
  // row is counted from the image height, which may differ from the widget's on scaled displays.
  const QColor nearTop = img.pixelColor(3, 1), nearBottom = img.pixelColor(3, img.height() - 3);
  EXPECT_NEAR(nearTop.red(), 224, 6);
  EXPECT_NEAR(nearTop.blue(), 224, 6);
  EXPECT_NEAR(nearBottom.red(), 144, 8);
  EXPECT_LT(nearBottom.green(), nearTop.green());

  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(log.events, std::vector<std::string>({"click"}));  // no URL: nothing opened

  button.setEnabled(false);
  const QImage off = button.grab().toImage();
  // Samples the same pixel as nearBottom, which works because the button's size hasn't changed
  // between the two grabs.
  EXPECT_NE(off.pixelColor(3, img.height() - 3), nearBottom);  // no gradient when disabled
}

}  // namespace
