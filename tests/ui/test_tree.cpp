// The typed tree: records and look-ups, clicks and the selection callback with type and data,
// Ctrl/Shift multiple selection, context menus per item and their commands, dragging an item
// onto another one.
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QMenu>
#include <QTimer>

#include <string>
#include <vector>

#include "CVKImageList.h"
#include "CVKTreeView.h"
#include "ui_fixture.h"

namespace {

struct Event {
  std::string kind;
  int type;
  void* data;
  bool operator==(const Event& o) const { return kind == o.kind && type == o.type && data == o.data; }
};
std::ostream& operator<<(std::ostream& os, const Event& e) {
  return os << e.kind << "(" << e.type << "," << e.data << ")";
}

struct Log {
  std::vector<Event> events;
  std::vector<std::pair<int, intptr_t>> commands;
  std::vector<std::pair<QTreeWidgetItem*, QTreeWidgetItem*>> drops;
  static void Click(void* u, CVKTreeView*, int type, void* data) { static_cast<Log*>(u)->events.push_back({"click", type, data}); }
  static void Select(void* u, CVKTreeView*, int type, void* data) { static_cast<Log*>(u)->events.push_back({"select", type, data}); }
  static void Command(void* u, CVKTreeView*, int cmd, intptr_t extra) { static_cast<Log*>(u)->commands.push_back({cmd, extra}); }
  static void Drop(void* u, CVKTreeView*, QTreeWidgetItem* a, QTreeWidgetItem* b) { static_cast<Log*>(u)->drops.push_back({a, b}); }
};

// The scene tree as the main frame fills it: groups without data, cameras and lights with data.
class TreeTest : public uitest::UiTest {
 protected:
  QWidget host;
  CVKTreeView* tree = nullptr;
  int cameras[2] = {0, 0};
  int lights[3] = {0, 0, 0};
  QTreeWidgetItem *scene = nullptr, *cameraGroup = nullptr, *lightGroup = nullptr;
  QTreeWidgetItem* cam[2] = {};
  QTreeWidgetItem* light[3] = {};
  Log log;

  void SetUp() override {
    host.move(200, 200);
    host.resize(240, 360);
    tree = new CVKTreeView(&host);
    tree->setGeometry(0, 0, 240, 360);
    scene = tree->InsertItem("Scene", nullptr, 1, nullptr, 0, 1);
    cameraGroup = tree->InsertItem("Camera", nullptr, 2, nullptr, 0, 1);
    lightGroup = tree->InsertItem("Light", nullptr, 3, nullptr, 0, 1);
    for (int i = 0; i < 2; ++i) cam[i] = tree->InsertItem(QString("Camera %1").arg(i + 1), cameraGroup, 2, &cameras[i], 19, 19);
    for (int i = 0; i < 3; ++i) light[i] = tree->InsertItem(QString("Light %1").arg(i), lightGroup, 3, &lights[i], 18, 18);
    tree->Expand(cameraGroup, true);
    tree->Expand(lightGroup, true);
    tree->SetClickCallback(&log, Log::Click);
    tree->SetSelectCallback(&log, Log::Select);
    tree->SetCommandCallback(&log, Log::Command);
    host.show();
    uitest::Pump();
  }

  QPoint At(QTreeWidgetItem* item) {
    QRect r = tree->visualItemRect(item);
    return QPoint(r.left() + 12, r.center().y());
  }
  void Click(QTreeWidgetItem* item, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = {}) {
    QTest::mouseClick(tree->viewport(), b, m, At(item));
  }
  std::vector<QTreeWidgetItem*> Selected() {
    std::vector<QTreeWidgetItem*> out;
    for (QTreeWidgetItem* it = tree->topLevelItem(0); it; it = tree->itemBelow(it))
      if (it->isSelected()) out.push_back(it);
    return out;
  }
};

// ---- records and look-ups -----------------------------------------------------------------------

TEST_F(TreeTest, LookUpsFindItemsByDataTypeAndAncestry) {
  EXPECT_EQ(tree->FindItem(&lights[1], 3), light[1]);
  EXPECT_EQ(tree->FindItem(&lights[1], 2), nullptr);       // right data, wrong type
  EXPECT_EQ(tree->FindItem(nullptr, 2), cameraGroup);      // a group: no data and its type
  EXPECT_EQ(tree->FindItem(nullptr, 3), lightGroup);
  EXPECT_EQ(tree->FindItemByData(&cameras[1]), cam[1]);
  EXPECT_EQ(tree->FindItemByData(nullptr), nullptr);       // never a group
  EXPECT_EQ(tree->FindAncestor(light[2], 3), lightGroup);
  EXPECT_EQ(tree->FindAncestor(light[2], 1), nullptr);
  EXPECT_EQ(tree->FindChild(lightGroup, 3), light[0]);
  EXPECT_EQ(tree->FindChild(scene, 4), nullptr);

  int type = -1;
  EXPECT_EQ(tree->GetItemTypeData(cam[0], &type), &cameras[0]);
  EXPECT_EQ(type, 2);
  tree->SetItem(cam[0], "Renamed", 5, &lights[0]);
  EXPECT_EQ(cam[0]->text(0), "Renamed");
  EXPECT_EQ(tree->GetItemTypeData(cam[0], &type), &lights[0]);
  EXPECT_EQ(type, 5);
  EXPECT_EQ(tree->FindItem(&lights[0], 3), light[0]);   // the type tells the two apart
  EXPECT_EQ(tree->FindItemByData(&lights[0]), cam[0]);  // the first record holding that data

  // The selected item's parent and ancestors.
  tree->Select(light[1]);
  EXPECT_EQ(tree->GetParentData(), nullptr);  // the group has no data
  EXPECT_EQ(tree->FindSelectedAncestor(3), lightGroup);
  QTreeWidgetItem* deep = tree->InsertItem("Child", light[1], 7, &cameras[1], 0, 0);
  tree->Select(deep);
  EXPECT_EQ(tree->GetParentData(), &lights[1]);
  EXPECT_EQ(tree->FindAncestorData(3), &lights[1]);  // the first ancestor of type 3 is the light
  EXPECT_EQ(tree->FindAncestorData(1), nullptr);
}

TEST_F(TreeTest, DeletedRecordsAreReusedAndDeleteAllStartsAtZero) {
  const int lightRecord = tree->Record(light[1])->item == light[1] ? (int)(tree->Record(light[1]) - tree->records.data()) : -1;
  ASSERT_GE(lightRecord, 0);
  const int count = (int)tree->records.size();
  tree->DeleteItem(light[1]);
  EXPECT_EQ(tree->FindItemByData(&lights[1]), nullptr);
  QTreeWidgetItem* again = tree->InsertItem("New", lightGroup, 3, &lights[1], 18, 18);
  EXPECT_EQ(tree->Record(again) - tree->records.data(), lightRecord);  // the freed record
  EXPECT_EQ((int)tree->records.size(), count);

  // Deleting a group frees its children's records too.
  tree->DeleteItem(cameraGroup);
  EXPECT_EQ(tree->freeRecords.size(), 3);
  EXPECT_EQ(tree->FindItem(&cameras[0], 2), nullptr);

  tree->DeleteAllItems();
  EXPECT_TRUE(tree->records.isEmpty());
  EXPECT_TRUE(tree->freeRecords.isEmpty());
  EXPECT_EQ(tree->current, nullptr);
  QTreeWidgetItem* first = tree->InsertItem("Scene", nullptr, 1, nullptr, 0, 1);
  EXPECT_EQ(tree->Record(first) - tree->records.data(), 0);
}

TEST_F(TreeTest, ItemsShowTheirImagesFromTheImageList) {
  // Four 16 x 16 images in one strip, each a colour of its own; the first stored pixel (bottom
  // left) is magenta, the mask.
  QImage strip(64, 16, QImage::Format_RGB32);
  const QRgb colours[4] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 0)};
  for (int x = 0; x < 64; ++x)
    for (int y = 0; y < 16; ++y) strip.setPixel(x, y, colours[x / 16]);
  strip.setPixel(0, 15, qRgb(255, 0, 255));
  QByteArray bmp;
  {
    QBuffer buf(&bmp);
    buf.open(QIODevice::WriteOnly);
    strip.save(&buf, "BMP");
  }
  CVKImageList images;
  ASSERT_TRUE(images.CreateFromBitmapData(bmp.constData(), (size_t)bmp.size(), 16));
  tree->SetImageList(&images);
  QTreeWidgetItem* item = tree->InsertItem("Imaged", nullptr, 9, nullptr, 2, 3);
  const QIcon icon = item->icon(0);
  EXPECT_EQ(icon.pixmap(16, 16, QIcon::Normal).toImage().pixel(8, 8), colours[2]);
  EXPECT_EQ(icon.pixmap(16, 16, QIcon::Selected).toImage().pixel(8, 8), colours[3]);
}

// ---- clicks and selection -----------------------------------------------------------------------

TEST_F(TreeTest, ClickCallsClickThenSelectionWithTypeAndData) {
  Click(cam[1]);
  EXPECT_EQ(log.events, (std::vector<Event>{{"click", 2, &cameras[1]}, {"select", 2, &cameras[1]}}));
  EXPECT_EQ(tree->current, cam[1]);
  EXPECT_EQ(Selected(), (std::vector<QTreeWidgetItem*>{cam[1]}));

  // Clicking the selected item again only clicks; a group reports its type and no data.
  log.events.clear();
  Click(cam[1]);
  Click(lightGroup);
  EXPECT_EQ(log.events, (std::vector<Event>{{"click", 2, &cameras[1]}, {"click", 3, nullptr}, {"select", 3, nullptr}}));

  // Empty space below the items and the expand button are no item.
  log.events.clear();
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(100, 340));
  EXPECT_TRUE(log.events.empty());
  QRect r = tree->visualItemRect(cameraGroup);
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(r.left() - tree->indentation() / 2, r.center().y()));
  EXPECT_TRUE(log.events.empty());
  EXPECT_FALSE(cameraGroup->isExpanded());  // the button folded the group

  // The keyboard moves the selection as the tree's own selection change.
  log.events.clear();
  tree->setFocus();
  QTest::keyClick(tree, Qt::Key_Down);
  EXPECT_EQ(log.events, (std::vector<Event>{{"select", 3, &lights[0]}}));
  EXPECT_EQ(Selected(), (std::vector<QTreeWidgetItem*>{light[0]}));
}

TEST_F(TreeTest, SelectNotifiesOnceAndMarksTheItem) {
  tree->Select(light[2]);
  tree->Select(light[2]);  // already current: nothing
  EXPECT_EQ(log.events, (std::vector<Event>{{"select", 3, &lights[2]}}));
  EXPECT_EQ(tree->current, light[2]);
  EXPECT_EQ(tree->currentItem(), light[2]);
  EXPECT_TRUE(tree->IsDropHighlighted(light[2]));
  // A later click clears the marks of the item Select highlighted.
  Click(cam[0]);
  EXPECT_FALSE(tree->IsDropHighlighted(light[2]));
  EXPECT_EQ(Selected(), (std::vector<QTreeWidgetItem*>{cam[0]}));
}

TEST_F(TreeTest, CtrlAndShiftClicksSelectSeveralOnlyWithTheOption) {
  struct Case {
    bool multi;
    Qt::KeyboardModifiers mods;
    std::vector<int> expected;  // indices into the visible order below
  };
  // Visible order: Scene, Camera, Camera 1, Camera 2, Light, Light 0, Light 1, Light 2.
  const Case cases[] = {
      {true, Qt::ControlModifier, {2, 6}},      // both the previous and the clicked item
      {true, Qt::ShiftModifier, {2, 3, 4, 5, 6}},  // the range between them
      {false, Qt::ControlModifier, {6}},        // plain clicks without the option
      {false, Qt::ShiftModifier, {6}},
  };
  std::vector<QTreeWidgetItem*> visible;
  for (QTreeWidgetItem* it = tree->topLevelItem(0); it; it = tree->itemBelow(it)) visible.push_back(it);
  ASSERT_EQ(visible.size(), 8u);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.multi) + " " + std::to_string((int)c.mods));
    tree->SetOptions(c.multi ? VKTREE_MULTISELECT : 0);
    Click(visible[2]);
    log.events.clear();
    Click(visible[6], Qt::LeftButton, c.mods);
    std::vector<QTreeWidgetItem*> expected;
    for (int i : c.expected) expected.push_back(visible[i]);
    EXPECT_EQ(Selected(), expected);
    // The clicked item is the selected one either way.
    EXPECT_EQ(tree->current, visible[6]);
    EXPECT_EQ(log.events, (std::vector<Event>{{"click", 3, &lights[1]}, {"select", 3, &lights[1]}}));
  }
  // A plain click after a range leaves one item.
  tree->SetOptions(VKTREE_MULTISELECT);
  Click(visible[3]);
  EXPECT_EQ(Selected(), (std::vector<QTreeWidgetItem*>{visible[3]}));
}

// ---- context menus ------------------------------------------------------------------------------

TEST_F(TreeTest, RightClickShowsTheItemsMenuAndReportsTheCommand) {
  QMenu cameraMenu;
  cameraMenu.addAction("Add Camera")->setData(5);
  QMenu lightMenu;
  lightMenu.addAction("Something")->setData(6);
  lightMenu.addAction("Add Point Light")->setData(7);
  tree->SetItemMenu(cameraGroup, &cameraMenu);
  tree->SetItemMenu(lightGroup, &lightMenu);

  struct Case {
    QTreeWidgetItem* item;
    QMenu* menu;
    const char* action;
    int command;
  };
  const Case cases[] = {{cameraGroup, &cameraMenu, "Add Camera", 5}, {lightGroup, &lightMenu, "Add Point Light", 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    log.commands.clear();
    QPoint shownAt;
    // The menu runs its own loop: choose the action with a real click once it is up.
    QTimer::singleShot(50, [&] {
      auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!popup) return;
      shownAt = popup->pos();
      for (QAction* a : popup->actions())
        if (a->text() == c.action) QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(a).center());
      if (popup->isVisible()) popup->close();
    });
    const QPoint at = At(c.item);
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, at);
    EXPECT_EQ(log.commands, (std::vector<std::pair<int, intptr_t>>{{c.command, (intptr_t)c.item}}));
    EXPECT_EQ(shownAt, tree->viewport()->mapToGlobal(at) + QPoint(10, -10));
    EXPECT_EQ(tree->current, c.item);
    EXPECT_EQ(tree->highlighted, c.item);
  }

  // Dismissing the menu sends no command.
  log.commands.clear();
  QTimer::singleShot(50, [] {
    if (QWidget* p = QApplication::activePopupWidget()) QTest::keyClick(p, Qt::Key_Escape);
  });
  Click(cameraGroup, Qt::RightButton);
  EXPECT_TRUE(log.commands.empty());

  // An item without a menu is selected by a right click and shows none.
  log.events.clear();
  bool popped = false;
  QTimer::singleShot(50, [&] {
    if (QWidget* p = QApplication::activePopupWidget()) popped = true, p->close();
  });
  Click(light[0], Qt::RightButton);
  uitest::Pump(80);
  EXPECT_FALSE(popped);
  EXPECT_EQ(log.events, (std::vector<Event>{{"select", 3, &lights[0]}}));
  EXPECT_EQ(Selected(), (std::vector<QTreeWidgetItem*>{light[0]}));
}

// ---- dragging -----------------------------------------------------------------------------------

TEST_F(TreeTest, DraggingAnItemOntoAnotherCallsTheDropCallback) {
  tree->SetDropCallback(&log, Log::Drop);
  for (QTreeWidgetItem* l : light) tree->SetItemFlags(l, true, false);
  tree->SetItemFlags(cameraGroup, false, true);

  auto drag = [&](QTreeWidgetItem* from, QTreeWidgetItem* over, bool cancel = false) {
    QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, At(from));
    QTest::mouseMove(tree->viewport(), At(from) + QPoint(0, 12));
    QTest::mouseMove(tree->viewport(), At(over));
    const bool highlighted = tree->IsDropHighlighted(over);
    if (cancel) {
      QTest::mousePress(tree->viewport(), Qt::RightButton, {}, At(over));
      QTest::mouseRelease(tree->viewport(), Qt::RightButton, {}, At(over));
    }
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, At(over));
    EXPECT_FALSE(tree->IsDragging());
    EXPECT_FALSE(tree->IsDropHighlighted(over));  // removed when the drag ends
    return highlighted;
  };

  // A draggable item onto one that accepts drops: highlighted on the way, reported at the end.
  EXPECT_TRUE(drag(light[0], cameraGroup));
  ASSERT_EQ(log.drops.size(), 1u);
  EXPECT_EQ(log.drops[0], std::make_pair(light[0], cameraGroup));

  // Over an item that accepts nothing: no highlight; the drop is still reported for that item.
  log.drops.clear();
  EXPECT_FALSE(drag(light[1], scene));
  EXPECT_EQ(log.drops.size(), 1u);

  // Ending on the dragged item itself, or cancelling with the right button: no drop.
  log.drops.clear();
  drag(light[2], light[2]);
  drag(light[2], cameraGroup, true);
  EXPECT_TRUE(log.drops.empty());

  // Items that may not be dragged start no drag: no flag, another type than the drag filter.
  drag(cam[0], cameraGroup);
  tree->dragType = 2;
  drag(light[0], cameraGroup);
  EXPECT_TRUE(log.drops.empty());
  tree->dragType = 0;

  // The drop type filter makes every item of that type a target.
  tree->dropType = 1;
  EXPECT_TRUE(drag(light[0], scene));
  EXPECT_EQ(log.drops.size(), 1u);

  // Without a drop callback nothing drags.
  log.drops.clear();
  tree->SetDropCallback(nullptr, nullptr);
  QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, At(light[0]));
  QTest::mouseMove(tree->viewport(), At(scene));
  EXPECT_FALSE(tree->IsDragging());
  QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, At(scene));
}

TEST_F(TreeTest, ScreenshotOfTwoSelectedItems) {
  tree->SetOptions(VKTREE_MULTISELECT);
  Click(cam[0]);
  Click(light[1], Qt::LeftButton, Qt::ControlModifier);
  QImage shot = host.grab().toImage();
  std::string dir = std::string(BRIVANE_BIN_DIR) + "/../ui-shots";
  QDir().mkpath(QString::fromStdString(dir));
  EXPECT_TRUE(shot.save(QString::fromStdString(dir + "/tree.png")));
}

}  // namespace
