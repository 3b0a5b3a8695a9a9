// The tool bar (buttons from a tool-bar resource, images cut from bitmap strips with their mask
// colour, drop-down buttons), the image list, the list box as pop-up and as coloured log, and the
// scoped font selection.
#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include <cstdint>
#include <string>
#include <vector>

#include "CVKFont.h"
#include "CVKImageList.h"
#include "CVKListBox.h"
#include "CVKToolBar.h"
#include "core/vkLog.h"
#include "log_capture.h"
#include "ui_fixture.h"
#include "win32/win32.h"

namespace {

void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x) { v[at] = (uint8_t)x, v[at + 1] = (uint8_t)(x >> 8); }
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) { Put16(v, at, x), Put16(v, at + 2, x >> 16); }

// A 24-bit bitmap resource (info header and bits, no file header) of `images` images of w x h;
// image i is filled with colours[i]; the top-left pixel is `topLeft`, the bottom-left `bottomLeft`.
std::vector<uint8_t> Bitmap(int w, int h, const std::vector<QRgb>& colours, QRgb topLeft, QRgb bottomLeft,
                            bool topDown = false) {
  const int width = w * (int)colours.size();
  const int stride = (width * 3 + 3) & ~3;
  std::vector<uint8_t> v(40 + (size_t)stride * h, 0);
  Put32(v, 0, 40);
  Put32(v, 4, (uint32_t)width);
  Put32(v, 8, (uint32_t)(topDown ? -h : h));
  Put16(v, 12, 1);
  Put16(v, 14, 24);
  for (int y = 0; y < h; ++y) {  // y counts rows from the top
    const int stored = topDown ? y : h - 1 - y;
    for (int x = 0; x < width; ++x) {
      QRgb c = colours[(size_t)(x / w)];
      if (x == 0 && y == 0) c = topLeft;
      if (x == 0 && y == h - 1) c = bottomLeft;
      uint8_t* p = &v[40 + (size_t)stored * stride + (size_t)x * 3];
      p[0] = (uint8_t)qBlue(c), p[1] = (uint8_t)qGreen(c), p[2] = (uint8_t)qRed(c);
    }
  }
  return v;
}

std::vector<uint8_t> ToolBarResource(int w, int h, const std::vector<int>& buttons) {
  std::vector<uint8_t> v(8 + buttons.size() * 2);
  Put16(v, 0, 1);
  Put16(v, 2, (uint32_t)w);
  Put16(v, 4, (uint32_t)h);
  Put16(v, 6, (uint32_t)buttons.size());
  for (size_t i = 0; i < buttons.size(); ++i) Put16(v, 8 + i * 2, (uint32_t)buttons[i]);
  return v;
}

const QRgb kMask = qRgb(255, 0, 255);
const QRgb kRed = qRgb(255, 0, 0), kGreen = qRgb(0, 200, 0), kBlue = qRgb(0, 0, 255), kGrey = qRgb(128, 128, 128);

// Resources of the program, registered once: tool bar 128, bitmaps 128 (normal), 130 (hot), 131
// (16-pixel tree images).
struct Resources {
  std::vector<uint8_t> bar = ToolBarResource(32, 32, {57600, 57601, 57603, 0, 32774, 0, 57664});
  std::vector<uint8_t> normal = Bitmap(32, 32, {kRed, kGreen, kBlue, kGrey, kRed}, kRed, kMask);
  std::vector<uint8_t> hot = Bitmap(32, 32, {kBlue, kBlue, kRed, kRed, kBlue}, kBlue, kMask);
  std::vector<uint8_t> small = Bitmap(16, 16, {kRed, kGreen, kBlue}, kGreen, kMask);
  std::vector<uint8_t> damaged = ToolBarResource(32, 32, {57600, 57601});
  Resources() {
    damaged.resize(damaged.size() - 1);  // the count promises more buttons than there are
    static w32res::Entry entries[5];
    entries[0] = {nullptr, 128, nullptr, 241, bar.data(), (unsigned)bar.size()};
    entries[1] = {nullptr, 128, nullptr, 2, normal.data(), (unsigned)normal.size()};
    entries[2] = {nullptr, 130, nullptr, 2, hot.data(), (unsigned)hot.size()};
    entries[3] = {nullptr, 131, nullptr, 2, small.data(), (unsigned)small.size()};
    entries[4] = {nullptr, 129, nullptr, 241, damaged.data(), (unsigned)damaged.size()};
    w32res::Register(entries, 5);
  }
};
Resources& Res() {
  static Resources r;
  return r;
}

class KitTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    Res();
    testlog::Lines().clear();
    vkLogSink = testlog::Capture;
  }
  void TearDown() override { vkLogSink = nullptr; }
  static std::string Shot(const char* name) {
    std::string dir = std::string(BRIVANE_BIN_DIR) + "/../ui-shots";
    QDir().mkpath(QString::fromStdString(dir));
    return dir + "/" + name + ".png";
  }
};

// ---- image lists --------------------------------------------------------------------------------

TEST_F(KitTest, ImageListCutsTheStripWithTheFirstStoredPixelAsMask) {
  CVKImageList list;
  ASSERT_TRUE(list.CreateFromBitmap(131, 16));
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.imageSize, QSize(16, 16));
  // A bottom-up bitmap stores its bottom row first: the mask is the bottom-left colour, so the
  // green top-left pixel stays and the magenta one goes.
  EXPECT_EQ(list.maskColor & 0xFFFFFF, kMask & 0xFFFFFF);
  QImage first = list.Image(0).toImage();
  EXPECT_EQ(qAlpha(first.pixel(0, 15)), 0);
  EXPECT_EQ(first.pixel(0, 0), kGreen | 0xFF000000u);
  EXPECT_EQ(first.pixel(8, 8), kRed | 0xFF000000u);
  EXPECT_EQ(list.Image(2).toImage().pixel(8, 8), kBlue | 0xFF000000u);
  EXPECT_TRUE(list.Image(3).isNull());

  // Stored top row first, the mask is the top-left colour; a strip wider than whole images
  // gives as many as fit.
  std::vector<uint8_t> topDown = Bitmap(10, 8, {kRed, kGreen}, kMask, kBlue, true);
  CVKImageList td;
  ASSERT_TRUE(td.CreateFromBitmapData(topDown.data(), topDown.size(), 8));
  EXPECT_EQ(td.Count(), 2);  // 20 pixels wide, 8 per image
  EXPECT_EQ(qAlpha(td.Image(0).toImage().pixel(0, 0)), 0);
  EXPECT_EQ(td.Image(0).toImage().pixel(0, 7), kBlue | 0xFF000000u);
}

TEST_F(KitTest, DamagedOrMissingBitmapsAreRefusedWithAMessage) {
  std::vector<uint8_t> good = Bitmap(4, 4, {kRed}, kRed, kRed);
  std::vector<uint8_t> badHeader = good;
  Put32(badHeader, 0, 12);  // a header too small for an info header
  std::vector<uint8_t> palette = good;
  Put16(palette, 14, 8);  // 8 bits per pixel: a 1 KiB palette that is not there
  std::vector<uint8_t> badBits = good;
  Put16(badBits, 14, 0);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t size;
  };
  const Case cases[] = {{"too short", good, 20},
                        {"bad header", badHeader, badHeader.size()},
                        {"palette past the end", palette, 60},
                        {"no bits per pixel", badBits, badBits.size()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testlog::Lines().clear();
    CVKImageList list;
    EXPECT_FALSE(list.CreateFromBitmapData(c.bytes.data(), c.size, 4));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_TRUE(testlog::LoggedPrefix("CVKImageList: ", VKLOG_ERROR));
  }
  CVKImageList missing;
  EXPECT_FALSE(missing.CreateFromBitmap(4242, 16));
  EXPECT_TRUE(testlog::Logged("CVKImageList: no bitmap resource 4242", VKLOG_ERROR));
}

// ---- tool bar -----------------------------------------------------------------------------------

struct Commands {
  std::vector<int> commands;
  std::vector<std::pair<int, int>> dropDowns;
  static void Command(void* u, CVKToolBar*, int c) { static_cast<Commands*>(u)->commands.push_back(c); }
  static void DropDown(void* u, CVKToolBar*, int c, int v, QMenu* menu) {
    static_cast<Commands*>(u)->dropDowns.push_back({c, v});
    menu->addAction("Recent");
  }
};

TEST_F(KitTest, ToolBarButtonsComeFromTheResourceAndSendTheirCommands) {
  QMainWindow frame;
  frame.resize(400, 200);
  CVKToolBar bar;
  ASSERT_TRUE(bar.CreateBar(128, &frame, QSize(32, 32), 128, 130, 0));
  EXPECT_EQ(frame.toolBarArea(&bar), Qt::TopToolBarArea);
  EXPECT_EQ(bar.iconSize(), QSize(32, 32));
  Commands got;
  bar.SetCommandCallback(&got, Commands::Command);
  frame.show();
  uitest::Pump();

  // The bar's order: buttons and separators as the resource lists them.
  std::vector<int> order;
  for (QAction* a : bar.actions()) order.push_back(a->isSeparator() ? 0 : a->data().toInt());
  EXPECT_EQ(order, (std::vector<int>{57600, 57601, 57603, 0, 32774, 0, 57664}));

  // Button i shows image i of each list (separators take none): normal, and hot under the mouse.
  const struct {
    int command;
    QRgb normal, hot;
  } images[] = {{57600, kRed, kBlue}, {57601, kGreen, kBlue}, {32774, kGrey, kRed}, {57664, kRed, kBlue}};
  for (const auto& im : images) {
    SCOPED_TRACE(im.command);
    QIcon icon = bar.GetButton(im.command)->icon();
    EXPECT_EQ(icon.pixmap(32, 32, QIcon::Normal).toImage().pixel(16, 16), im.normal | 0xFF000000u);
    EXPECT_EQ(icon.pixmap(32, 32, QIcon::Active).toImage().pixel(16, 16), im.hot | 0xFF000000u);
  }
  // The mask colour (bottom-left of the strip) is transparent.
  EXPECT_EQ(qAlpha(bar.GetButton(57600)->icon().pixmap(32, 32).toImage().pixel(0, 31)), 0);

  for (int command : {57601, 32774}) {
    QWidget* button = bar.widgetForAction(bar.GetButton(command));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
  }
  EXPECT_EQ(got.commands, (std::vector<int>{57601, 32774}));

  // The check mark and the disabled state follow the owner.
  bar.CheckButton(32774, true);
  EXPECT_TRUE(bar.GetButton(32774)->isChecked());
  bar.EnableButton(57603, false);
  QTest::mouseClick(bar.widgetForAction(bar.GetButton(57603)), Qt::LeftButton);
  EXPECT_EQ(got.commands.size(), 2u);
  EXPECT_TRUE(QImage(frame.grab().toImage()).save(QString::fromStdString(Shot("toolbar"))));
}

TEST_F(KitTest, DropDownButtonsReportCommandAndValueWhenTheArrowOpens) {
  QMainWindow frame;
  frame.resize(400, 200);
  CVKToolBar bar;
  ASSERT_TRUE(bar.CreateBar(128, &frame, QSize(32, 32), 128, 0, 0));
  Commands got;
  bar.SetDropDownCallback(&got, Commands::DropDown);
  bar.SetCommandCallback(&got, Commands::Command);
  EXPECT_FALSE(bar.dropDownArrows);
  bar.AddDropDown(57601, 3);
  EXPECT_TRUE(bar.dropDownArrows);
  ASSERT_EQ(bar.dropDowns.size(), 1);
  EXPECT_EQ(bar.dropDowns[0].command, 57601);
  EXPECT_EQ(bar.dropDowns[0].value, 3);
  EXPECT_EQ(bar.dropDowns[0].owner, &frame);
  frame.show();
  uitest::Pump();

  auto* button = qobject_cast<QToolButton*>(bar.widgetForAction(bar.GetButton(57601)));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->popupMode(), QToolButton::MenuButtonPopup);
  // The arrow part opens the menu (closed again once it is up); the button part sends the command.
  QTimer::singleShot(50, [] {
    if (QWidget* p = QApplication::activePopupWidget()) p->close();
  });
  QTest::mousePress(button, Qt::LeftButton, {}, QPoint(button->width() - 3, button->height() / 2));
  QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(button->width() - 3, button->height() / 2));
  uitest::Pump(80);
  EXPECT_EQ(got.dropDowns, (std::vector<std::pair<int, int>>{{57601, 3}}));
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
  EXPECT_EQ(got.commands, (std::vector<int>{57601}));

  // A drop-down for a command the bar does not have is refused.
  bar.AddDropDown(4711, 1);
  EXPECT_EQ(bar.dropDowns.size(), 1);
  EXPECT_TRUE(testlog::Logged("CVKToolBar: no button 4711 for a drop-down", VKLOG_ERROR));
}

TEST_F(KitTest, ToolBarRefusesMissingOrDamagedResources) {
  QMainWindow frame;
  CVKToolBar missing, damaged;
  EXPECT_FALSE(missing.CreateBar(4242, &frame, QSize(32, 32), 128, 0, 0));
  EXPECT_TRUE(testlog::Logged("CVKToolBar: no tool-bar resource 4242", VKLOG_ERROR));
  EXPECT_FALSE(damaged.CreateBar(129, &frame, QSize(32, 32), 128, 0, 0));
  EXPECT_TRUE(testlog::Logged("CVKToolBar: tool-bar resource 129 is damaged", VKLOG_ERROR));
  EXPECT_TRUE(damaged.actions().isEmpty());
  // A missing image bitmap leaves the buttons without images but working.
  CVKToolBar noImages;
  EXPECT_TRUE(noImages.CreateBar(128, &frame, QSize(32, 32), 999, 0, 0));
  EXPECT_TRUE(noImages.GetButton(57600)->icon().isNull());
  EXPECT_TRUE(testlog::Logged("CVKToolBar: no bitmap resource 999", VKLOG_ERROR));
}

// ---- list box -----------------------------------------------------------------------------------

struct ListEvents {
  std::vector<std::string> got;
  static void Key(void* u, CVKListBox*, unsigned key, unsigned repeat, unsigned flags) {
    static_cast<ListEvents*>(u)->got.push_back("key " + std::to_string(key) + " " + std::to_string(repeat));
  }
  static void Focus(void* u, CVKListBox*) { static_cast<ListEvents*>(u)->got.push_back("focus lost"); }
  static void Sel(void* u, int code, CVKListBox*) { static_cast<ListEvents*>(u)->got.push_back("sel " + std::to_string(code)); }
  static void Up(void* u, CVKListBox*) { static_cast<ListEvents*>(u)->got.push_back("up"); }
};

TEST_F(KitTest, PopupListIsOwnedWindowWithRowsOfBlankHeightPlusThree) {
  QWidget owner;
  owner.resize(300, 200);
  CVKListBox list;
  list.CreatePopup(&owner);
  EXPECT_TRUE(list.isWindow());
  EXPECT_EQ(list.parentWidget(), &owner);
  const int blank = QFontMetrics(list.font()).boundingRect(QLatin1Char(' ')).height();
  EXPECT_EQ(list.itemHeight, (blank > 0 ? blank : QFontMetrics(list.font()).height()) + 3);
  for (int i = 0; i < 3; ++i) list.AddString(QString("item %1").arg(i));
  list.resize(120, 100);
  list.show();
  uitest::Pump();
  EXPECT_EQ(list.visualItemRect(list.item(1)).height(), list.itemHeight);

  ListEvents ev;
  list.SetKeyCallback(&ev, ListEvents::Key);
  list.SetSelectionCallback(&ev, ListEvents::Sel);
  list.SetButtonUpCallback(&ev, ListEvents::Up);
  list.SetFocusLostCallback(&ev, ListEvents::Focus);
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.item(1)).center());
  EXPECT_EQ(list.currentRow(), 1);
  QTest::keyClick(&list, Qt::Key_Down);
  EXPECT_EQ(ev.got, (std::vector<std::string>{"sel 1", "up", "key 40 1", "sel 1"}));
  EXPECT_EQ(list.currentRow(), 2);
}

TEST_F(KitTest, DockedLogListShowsColouredLinesAndScrollsToTheLast) {
  QWidget pane;
  pane.resize(300, 120);
  CVKListBox log;
  log.CreateList(WS_CHILD | WS_VISIBLE, QRect(0, 0, 300, 120), &pane, 7);
  EXPECT_FALSE(log.isWindow());
  EXPECT_EQ(log.geometry(), QRect(0, 0, 300, 120));
  EXPECT_EQ(log.frameShadow(), QFrame::Sunken);
  const struct {
    const char* text;
    uint32_t colour;
    QColor shown;
  } lines[] = {{"Create Render Target", VKLOG_STEP, QColor(0, 255, 0)},
               {"CreateRenderTarget failed! (0,0)", VKLOG_ERROR, QColor(255, 0, 0)},
               {"Use MultiSampleType(1) MaxQuality(1)", VKLOG_DEVICE, QColor(0, 155, 0)},
               {"模型載入", 0x00FF0000u, QColor(0, 0, 255)}};
  for (int round = 0; round < 5; ++round)
    for (const auto& l : lines) log.AddString(l.text, l.colour);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(log.item(i)->foreground().color(), lines[i].shown) << i;
  pane.show();
  uitest::Pump();
  log.SetTopIndex(log.GetCount() - 1);
  uitest::Pump();
  // The list scrolls as far as it can: the last line is visible at the bottom.
  EXPECT_EQ(log.verticalScrollBar()->value(), log.verticalScrollBar()->maximum());
  EXPECT_TRUE(log.viewport()->rect().contains(log.visualItemRect(log.item(log.GetCount() - 1))));
  EXPECT_GT(log.GetTopIndex(), 0);
  EXPECT_TRUE(pane.grab().save(QString::fromStdString(Shot("log_list"))));
}

// ---- fonts --------------------------------------------------------------------------------------

TEST_F(KitTest, ScopedFontSelectsCreatedFontsAndRestoresThePreviousOne) {
  QImage canvas(200, 60, QImage::Format_RGB32);
  QPainter p(&canvas);
  const QFont original = p.font();
  {
    CVKFont f;
    f.Attach(&p, QFont("DejaVu Sans", 9));
    EXPECT_EQ(p.font().family(), "DejaVu Sans");
    f.CreateAndSelect(-20, "新細明體", 0, 0, 0, 700, 1, 0, 1, 136, 0, 0, 3, 0);
    EXPECT_EQ(p.font().pixelSize(), 20);
    EXPECT_EQ(p.font().weight(), QFont::Bold);
    EXPECT_TRUE(p.font().italic());
    EXPECT_TRUE(p.font().strikeOut());
    EXPECT_FALSE(p.font().underline());
    EXPECT_EQ(p.font().styleStrategy(), QFont::NoAntialias);
    ASSERT_NE(f.owned, nullptr);
    p.fillRect(canvas.rect(), Qt::white);
    p.setPen(Qt::black);
    p.drawText(4, 40, "新細明體 Brivane");
  }
  EXPECT_EQ(p.font(), original);
  p.end();
  canvas.save(QString::fromStdString(Shot("font")));

  // A positive height is the cell height; a width stretches to that average character width;
  // weight 0 is normal; the pitch word picks a fixed-pitch face.
  for (int cell : {12, 16, 24}) {
    QFont f = CVKFont::MakeFont(cell, "DejaVu Sans", 0, 0, 0, 0, 0, 0, 0);
    EXPECT_NEAR(QFontMetricsF(f).height(), cell, 1.5) << cell;
    EXPECT_EQ(f.weight(), QFont::Normal);
  }
  QFont wide = CVKFont::MakeFont(-16, "DejaVu Sans", 14, 400, 0, 1, 0, 0, 0);
  EXPECT_NEAR(QFontMetricsF(wide).averageCharWidth(), 14, 2.0);
  EXPECT_TRUE(wide.underline());
  QFont fixed = CVKFont::MakeFont(-12, "", 0, 400, 0, 0, 0, 0, 0x31);
  EXPECT_TRUE(fixed.fixedPitch());
  EXPECT_EQ(fixed.styleHint(), QFont::TypeWriter);
}

}  // namespace
