// The main frame driven as a person drives it, with Qt input events on its real controls: the
// start-up state, selecting and editing lights in the tree and the grid, the context menus, the
// move overlay, picking a light in the view, dropped files, Save / New / Open and a failed open.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWheelEvent>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>

#include <algorithm>
#include <cstdio>

#include "CBrivaneApp.h"
#include "CVKButton.h"
#include "editor_fixture.h"
#include "model/vkModel.h"
#include "render/d3d9/DXRDev.h"
#include "render/vkGizmos.h"

using namespace editortest;

namespace {

gLightPoint* PointLight(gMgr& scene, int i) { return static_cast<gLightPoint*>(scene.lights.items[i]); }

TEST_F(EditorTest, StartsWithDefaultCameraHelpersOnAndFourPanes) {
  EXPECT_EQ(Tree()->topLevelItemCount(), 3);
  EXPECT_EQ(frame->SceneGroup()->text(0), QStringLiteral("Scene"));
  EXPECT_EQ(Children(frame->CameraGroup()), std::vector<std::string>({"Default"}));
  EXPECT_TRUE(Children(frame->LightGroup()).empty());
  EXPECT_TRUE(frame->CameraGroup()->isExpanded());
  EXPECT_EQ(frame->scene.activeCamera, frame->scene.cameras.items[0]);
  EXPECT_EQ(frame->StatusText(), QStringLiteral("就緒"));

  // Each pane hosts its control, and the view got its size from its pane.
  EXPECT_EQ(frame->PaneWindow("Node"), Tree());
  EXPECT_EQ(frame->PaneWindow("Value"), Grid());
  EXPECT_EQ(frame->PaneWindow("View"), View());
  EXPECT_EQ(frame->PaneWindow("Log"), &frame->logList);
  EXPECT_EQ(frame->scene.width, View()->size().width());
  EXPECT_EQ(frame->scene.height, View()->size().height());
  EXPECT_GT(View()->size().width(), Tree()->width());
  EXPECT_GT(View()->size().height(), frame->logList.height());

  // The helpers toggle: on at start; two clicks on its button come back, the check mark and the
  // menu item following the scene's flag each time.
  QAction* menuItem = frame->Action(ID_VIEW_HELPERS);
  ASSERT_NE(menuItem, nullptr);
  for (bool expected : {true, false, true}) {
    SCOPED_TRACE(expected);
    EXPECT_EQ((frame->scene.flags & SCENE_SHOW_HELPERS) != 0, expected);
    EXPECT_EQ(frame->toolBar.GetButton(ID_VIEW_HELPERS)->isChecked(), expected);
    EXPECT_EQ(menuItem->isChecked(), expected);
    ClickTool(ID_VIEW_HELPERS);
    if (!expected) break;
  }
  // The edit items are there and disabled; their accelerators do nothing.
  for (int id : {ID_EDIT_UNDO, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE}) {
    ASSERT_NE(frame->Action(id), nullptr) << id;
    EXPECT_FALSE(frame->Action(id)->isEnabled()) << id;
  }
  EXPECT_EQ(frame->Action(ID_EDIT_COPY)->text(), QStringLiteral("複製(&C)\tCtrl+C"));
  SaveShot("start");
}

TEST_F(EditorTest, SelectingItemsSetsGridModeAndSceneSelection) {
  ContextCommand(frame->LightGroup(), "Add Point Light");
  ASSERT_EQ(frame->scene.lights.count, 1);
  QTreeWidgetItem* light = ItemNamed(frame->LightGroup(), "Light 0");
  ASSERT_NE(light, nullptr);
  QTreeWidgetItem* camera = ItemNamed(frame->CameraGroup(), "Default");

  struct Case {
    QTreeWidgetItem* item;
    int mode;
    std::vector<std::string> rows;  // row values
    bool lightSelected, cameraActive, navigate;
  };
  const Case cases[] = {
      {light, TREE_LIGHT, {"Point Light", "Light 0"}, true, false, false},
      {frame->LightGroup(), TREE_LIGHT, {}, false, false, false},  // a group item clears the grid
      {camera, TREE_CAMERA, {"Default"}, false, true, true},
      {frame->SceneGroup(), TREE_SCENE, {""}, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item->text(0).toStdString());
    ClickItem(c.item);
    EXPECT_EQ(Grid()->GetMode(), c.mode);
    ASSERT_GE(Grid()->GetRowCount(), (int)c.rows.size());
    for (size_t r = 0; r < c.rows.size(); ++r) EXPECT_EQ(Grid()->GetRowValue((int)r).toStdString(), c.rows[r]);
    EXPECT_EQ(frame->scene.selectedLight != nullptr, c.lightSelected);
    EXPECT_EQ(frame->scene.activeCamera != nullptr, c.cameraActive);
    EXPECT_EQ((frame->scene.flags & SCENE_NAVIGATE) != 0, c.navigate);
    if (c.rows.empty()) {
      EXPECT_EQ(Grid()->GetRowCount(), 0);
    }
  }
  // The light's page has its five rows with their labels; the scene page shows the view's size.
  ClickItem(light);
  ASSERT_EQ(Grid()->GetRowCount(), 5);
  EXPECT_EQ(Grid()->GetRowLabel(3), QStringLiteral("顏色"));
  ClickItem(frame->SceneGroup());
  EXPECT_EQ(Grid()->GetRowValue(1), QString::number(View()->size().width()));
  EXPECT_EQ(Grid()->GetRowValue(2), QString::number(View()->size().height()));

  // Hovering a row puts its label in the status bar.
  QTest::mouseMove(Grid(), Grid()->GetItem(3)->nameRect.center());
  uitest::Pump();
  EXPECT_EQ(frame->StatusText(), QStringLiteral("模型頂點數量"));
}

TEST_F(EditorTest, RecolouringALightInTheGridChangesThePicture) {
  DropOnView({Sample("models/duck.v")});
  ASSERT_EQ(frame->scene.models.count, 1);
  ContextCommand(frame->LightGroup(), "Add Point Light");
  ASSERT_EQ(frame->scene.lights.count, 1);
  gLightPoint* light = PointLight(frame->scene, 0);
  // The new light is selected: its item, its page, the scene's selection.
  EXPECT_EQ(Tree()->current, ItemNamed(frame->LightGroup(), "Light 0"));
  EXPECT_EQ(Grid()->GetMode(), TREE_LIGHT);
  EXPECT_EQ(frame->scene.selectedLight, light);
  // Out of the duck, in front of it and above.
  EditRow(2, "2 3 3");
  const QImage white = Frame();

  EditRow(3, "1 0 0 1");
  EXPECT_EQ(Grid()->GetRowValue(3), QStringLiteral("1.00 0.00 0.00 1.00"));
  EXPECT_FLOAT_EQ(light->color.x, 1.0f);
  EXPECT_FLOAT_EQ(light->color.y, 0.0f);
  EXPECT_FLOAT_EQ(light->color.z, 0.0f);
  const QImage red = Frame();
  // Most of what the white light lit changed colour.
  long lit = 0, changed = 0;
  for (int y = 0; y < white.height(); ++y)
    for (int x = 0; x < white.width(); ++x) {
      const QRgb p = white.pixel(x, y), q = red.pixel(x, y);
      if (std::max({qRed(p), qGreen(p), qBlue(p)}) < 24) continue;
      ++lit;
      if (std::abs(qGreen(p) - qGreen(q)) > 8 || std::abs(qBlue(p) - qBlue(q)) > 8) ++changed;
    }
  EXPECT_GT(lit, 100);
  EXPECT_GT(changed, lit / 2);

  // A new name reaches the tree; a name the light refuses leaves tree and grid as the light has it.
  EditRow(1, "Key");
  EXPECT_EQ(light->name, VKSTR("Key"));
  EXPECT_EQ(Tree()->current->text(0), QStringLiteral("Key"));
  EXPECT_EQ(Grid()->GetRowValue(1), QStringLiteral("Key"));
  EditRow(4, "-5");
  EXPECT_FLOAT_EQ(light->radius, 100.0f);
  EXPECT_EQ(Grid()->GetRowValue(4), QStringLiteral("100.000"));
  SaveShot("recoloured");
}

TEST_F(EditorTest, DraggingTheMoveOverlayMovesTheLightAndItsPosRow) {
  ContextCommand(frame->LightGroup(), "Add Point Light");
  gLightPoint* light = PointLight(frame->scene, 0);
  // Selecting the "Pos" row attaches the overlay to the light.
  QTest::mouseClick(Grid(), Qt::LeftButton, {}, Grid()->GetItem(2)->nameRect.center());
  uitest::Pump();
  ASSERT_TRUE(frame->scene.flags & SCENE_SHOW_GIZMO);
  Settle();
  ASSERT_TRUE(frame->scene.gizmos.IsVisible());
  const VKVEC3 start = light->position;

  // Grab the x axis two thirds of the way out and pull it to the right.
  vkCamera* cam = frame->scene.EditCamera();
  const float len = frame->scene.gizmos.HandleLength();
  VKVEC3 a, b;
  cam->ProjectToScreen(a, start);
  cam->ProjectToScreen(b, VKVEC3{start.x + len * 0.66f, start.y, start.z});
  const QPointF grab(b.x, b.y);
  const QPointF dir = QPointF(b.x - a.x, b.y - a.y) / std::hypot(b.x - a.x, b.y - a.y);
  ViewMouse(QEvent::MouseMove, grab, Qt::NoButton);
  Settle(40);
  ViewMouse(QEvent::MouseButtonPress, grab, Qt::LeftButton);
  Settle(40);
  for (int step = 1; step <= 4; ++step) {
    ViewMouse(QEvent::MouseMove, grab + dir * (15.0 * step), Qt::LeftButton);
    Settle(40);
  }
  ViewMouse(QEvent::MouseButtonRelease, grab + dir * 60.0, Qt::NoButton);
  Settle(40);

  EXPECT_GT(light->position.x, start.x + 0.5f);
  EXPECT_FLOAT_EQ(light->position.y, start.y);
  EXPECT_FLOAT_EQ(light->position.z, start.z);
  char expected[160];
  snprintf(expected, sizeof expected, "%3.3f %3.3f %3.3f", light->position.x, light->position.y, light->position.z);
  EXPECT_EQ(Grid()->GetRowValue(2), QString::fromLatin1(expected));
  SaveShot("moved");
}

TEST_F(EditorTest, WheelOverTheViewMovesTheSelectedCamera) {
  DropOnView({Sample("models/duck.v")});
  ClickItem(ItemNamed(frame->CameraGroup(), "Default"));
  Settle();
  vkCamera* cam = frame->scene.activeCamera;
  ASSERT_NE(cam, nullptr);
  const VKVEC3 eye = cam->eye;
  const QPointF at(View()->size().width() / 2.0, View()->size().height() / 2.0);
  QWheelEvent wheel(at, View()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(View(), &wheel);
  Settle();
  const float moved = std::fabs(cam->eye.x - eye.x) + std::fabs(cam->eye.y - eye.y) + std::fabs(cam->eye.z - eye.z);
  EXPECT_GT(moved, 0.01f);
}

TEST_F(EditorTest, ClickingALightIconSelectsItsItemAndPosRow) {
  ContextCommand(frame->LightGroup(), "Add Point Light");
  ContextCommand(frame->LightGroup(), "Add Point Light");
  ASSERT_EQ(frame->scene.lights.count, 2);
  // Move Light 0 aside so that the two icons do not overlap, then select the camera group.
  ClickItem(ItemNamed(frame->LightGroup(), "Light 0"));
  EditRow(2, "3 0 0");
  ClickItem(frame->SceneGroup());
  Settle();
  gLightPoint* light = PointLight(frame->scene, 0);
  ASSERT_TRUE(light->flags & LIGHT_ICON_VISIBLE);
  const QPointF icon((light->iconRect[0] + light->iconRect[2]) / 2, (light->iconRect[1] + light->iconRect[3]) / 2);
  // The pointer comes to rest on the icon before the click, as a hand does.
  ViewMouse(QEvent::MouseMove, icon, Qt::NoButton);
  Settle(40);
  ViewMouse(QEvent::MouseButtonPress, icon, Qt::LeftButton);
  Settle(30);
  ViewMouse(QEvent::MouseButtonRelease, icon, Qt::NoButton);
  Settle();
  EXPECT_EQ(Tree()->current, ItemNamed(frame->LightGroup(), "Light 0"));
  EXPECT_EQ(Grid()->GetMode(), TREE_LIGHT);
  EXPECT_EQ(Grid()->GetObject(), light);
  EXPECT_EQ(Grid()->GetCurrentRow(), 2);
  EXPECT_TRUE(frame->scene.flags & SCENE_SHOW_GIZMO);  // the "Pos" row attached the overlay
}

TEST_F(EditorTest, ContextMenusAddCamerasAndLightsAndChangeThePicture) {
  const QImage before = Frame();
  ContextCommand(frame->LightGroup(), "Add Point Light");
  ContextCommand(frame->CameraGroup(), "Add Camera");
  EXPECT_EQ(Children(frame->LightGroup()), std::vector<std::string>({"Light 0"}));
  EXPECT_EQ(Children(frame->CameraGroup()), std::vector<std::string>({"Default", "Camera 2"}));
  // The last one added is selected and shown.
  EXPECT_EQ(Tree()->current->text(0), QStringLiteral("Camera 2"));
  EXPECT_EQ(Grid()->GetMode(), TREE_CAMERA);
  EXPECT_EQ(frame->scene.activeCamera, frame->scene.cameras.items[1]);
  // The light's helper and icon are in the picture now.
  EXPECT_GT(Difference(before, Frame()), 0.0005);
  // The scene group's menu has only "Open", which does nothing.
  ContextCommand(frame->SceneGroup(), "Open");
  EXPECT_EQ(frame->scene.lights.count, 1);
  EXPECT_EQ(frame->scene.cameras.count, 2);
}

TEST_F(EditorTest, DroppedModelsJoinTheTreeAndThePicture) {
  const QImage empty = Frame();
  // Two files at once: both are handled; a file that is no model adds nothing.
  const std::string junk = OutDir("editor-files") + "/junk.v";
  {
    QFile f(QString::fromStdString(junk));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a model at all");
  }
  DropOnView({Sample("models/duck.v"), junk});
  EXPECT_EQ(Children(frame->SceneGroup()), std::vector<std::string>({"duck.v"}));
  EXPECT_TRUE(frame->SceneGroup()->isExpanded());
  ASSERT_EQ(frame->scene.models.count, 1);
  QTreeWidgetItem* duck = frame->SceneGroup()->child(0);
  EXPECT_EQ(Tree()->GetItemData(duck), frame->scene.models.items[0]);
  const QImage withDuck = Frame();
  EXPECT_GT(Difference(empty, withDuck), 0.05);
  // The scene page counts the duck's vertices.
  ClickItem(frame->SceneGroup());
  EXPECT_EQ(Grid()->GetRowValue(3), QString::number(frame->scene.vertexTotal));
  EXPECT_GT(frame->scene.vertexTotal, 0);
  SaveShot("dropped");
}

TEST_F(EditorTest, SaveNewOpenGivesTheSameScene) {
  DropOnView({Sample("models/duck.v")});
  ContextCommand(frame->LightGroup(), "Add Point Light");
  EditRow(3, "0.25 0.5 1 1");
  EditRow(2, "1 2 3");
  // The edit camera follows the saved camera, so the reopened scene can draw the same picture.
  ClickItem(ItemNamed(frame->CameraGroup(), "Default"));
  const std::string path = OutDir("editor-files") + "/saved.ibl";
  std::remove(path.c_str());
  dialogs.next = QString::fromStdString(OutDir("editor-files") + "/saved");  // the default extension
  ClickTool(ID_FILE_SAVE);
  EXPECT_EQ(dialogs.saves, 1);
  ASSERT_TRUE(QFile::exists(QString::fromStdString(path)));
  const QImage saved = Frame();

  ClickItem(ItemNamed(frame->LightGroup(), "Light 0"));
  ClickTool(ID_FILE_NEW);
  // The page of the deleted light is gone with it.
  EXPECT_EQ(Grid()->GetRowCount(), 0);
  EXPECT_EQ(Grid()->GetObject(), nullptr);
  EXPECT_EQ(frame->scene.selectedLight, nullptr);
  EXPECT_EQ(frame->scene.models.count, 0);
  EXPECT_EQ(frame->scene.lights.count, 0);
  EXPECT_TRUE(Children(frame->LightGroup()).empty());
  EXPECT_EQ(Children(frame->CameraGroup()), std::vector<std::string>({"Default"}));

  dialogs.next = QString::fromStdString(path);
  ClickTool(ID_FILE_OPEN);
  EXPECT_EQ(dialogs.opens, 1);
  EXPECT_EQ(Children(frame->SceneGroup()), std::vector<std::string>({"duck.v"}));
  EXPECT_EQ(Children(frame->LightGroup()), std::vector<std::string>({"Light 0"}));
  ASSERT_EQ(frame->scene.lights.count, 1);
  gLightPoint* light = PointLight(frame->scene, 0);
  EXPECT_FLOAT_EQ(light->color.x, 0.25f);
  EXPECT_FLOAT_EQ(light->color.z, 1.0f);
  EXPECT_FLOAT_EQ(light->position.z, 3.0f);
  ClickItem(ItemNamed(frame->LightGroup(), "Light 0"));
  EXPECT_EQ(Grid()->GetRowValue(2), QStringLiteral("1.000 2.000 3.000"));
  // The same camera and lights draw the same picture.
  ClickItem(ItemNamed(frame->CameraGroup(), "Default"));
  EXPECT_LT(Difference(saved, Frame()), 0.01);

  // A cancelled dialog changes nothing.
  dialogs.next.clear();
  ClickTool(ID_FILE_OPEN);
  EXPECT_EQ(frame->scene.lights.count, 1);
}

TEST_F(EditorTest, AFailedOpenKeepsTheSceneAndSaysWhyInTheLog) {
  DropOnView({Sample("models/duck.v")});
  ContextCommand(frame->LightGroup(), "Add Point Light");
  const QImage before = Frame();
  struct Case {
    const char* name;
    const char* bytes;  // null: the file does not exist
  };
  const Case cases[] = {{"garbage.ibl", "\x01\x02 garbage {{{ \xff\xfe"}, {"missing.ibl", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = OutDir("editor-files") + "/" + c.name;
    std::remove(path.c_str());
    if (c.bytes) {
      QFile f(QString::fromStdString(path));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.bytes);
    }
    const int lines = frame->logList.count();
    dialogs.next = QString::fromStdString(path);
    ClickTool(ID_FILE_OPEN);
    EXPECT_EQ(frame->scene.models.count, 1);
    EXPECT_EQ(frame->scene.lights.count, 1);
    EXPECT_EQ(Children(frame->SceneGroup()), std::vector<std::string>({"duck.v"}));
    EXPECT_EQ(Children(frame->LightGroup()), std::vector<std::string>({"Light 0"}));
    // The reason is the last line of the log, in red ...
    ASSERT_GT(frame->logList.count(), lines);
    QListWidgetItem* last = frame->logList.item(frame->logList.count() - 1);
    EXPECT_NE(last->text().indexOf(QString::fromUtf8(c.name)), -1) << last->text().toStdString();
    EXPECT_EQ(last->foreground().color(), QColor(255, 0, 0));
    // ... and scrolled into view.
    const QRect lastRect = frame->logList.visualItemRect(last);
    EXPECT_TRUE(frame->logList.viewport()->rect().contains(lastRect)) << lastRect.y();
  }
  EXPECT_LT(Difference(before, Frame()), 0.001);
}

// A save that cannot complete keeps the file that was there and says so in the Log pane: the
// temporary file cannot be made (a folder stands in its place), or the finished file cannot take
// the old one's place (the name is a folder).
TEST_F(EditorTest, AFailedSaveKeepsTheOldFileAndSaysWhyInTheLog) {
  DropOnView({Sample("models/duck.v")});
  ContextCommand(frame->LightGroup(), "Add Point Light");
  const std::string dir = OutDir("editor-files") + "/failed-save";
  QDir(QString::fromStdString(dir)).removeRecursively();
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir + "/blocked.ibl.tmp")));
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir + "/folder.ibl")));
  const QByteArray old = "PointLight Old\r\n{\r\n\tRadius 2.0000\r\n}\r\n";
  {
    QFile f(QString::fromStdString(dir + "/blocked.ibl"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(old);
  }
  for (const char* name : {"blocked.ibl", "folder.ibl"}) {
    SCOPED_TRACE(name);
    const std::string path = dir + "/" + name;
    const int lines = frame->logList.count();
    dialogs.next = QString::fromStdString(path);
    ClickTool(ID_FILE_SAVE);
    ASSERT_GT(frame->logList.count(), lines);
    QListWidgetItem* last = frame->logList.item(frame->logList.count() - 1);
    EXPECT_NE(last->text().indexOf(QStringLiteral("Save Scene")), -1) << last->text().toStdString();
    EXPECT_NE(last->text().indexOf(QStringLiteral("Failed")), -1) << last->text().toStdString();
    EXPECT_EQ(last->foreground().color(), QColor(255, 0, 0));
    // The scene in the editor is untouched.
    EXPECT_EQ(frame->scene.models.count, 1);
    EXPECT_EQ(frame->scene.lights.count, 1);
  }
  QFile kept(QString::fromStdString(dir + "/blocked.ibl"));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), old);
  EXPECT_TRUE(QFileInfo(QString::fromStdString(dir + "/folder.ibl")).isDir());
  // No half-written temporary file is left beside the folder that could not be replaced.
  EXPECT_FALSE(QFile::exists(QString::fromStdString(dir + "/folder.ibl.tmp")));
}

// What the scene still held on the device when the view let go of it.
struct AtDeviceDestroy {
  CMainFrame* frame = nullptr;
  int calls = 0, shaders = -1, targets = -1, lights = -1, deviceResources = -1;
  static void Record(void* user, CVK3dView* v) {
    auto* r = static_cast<AtDeviceDestroy*>(user);
    ++r->calls;
    r->shaders = r->frame->scene.shaders.count;
    r->targets = r->frame->scene.renderTargets.count;
    r->lights = r->frame->scene.lights.count;
    r->deviceResources = d3dtest::LiveDefaultPoolResources(static_cast<DXRDev*>(v->GetDevice())->device);
  }
};

TEST_F(EditorTest, DestroyingTheFrameShutsTheSceneDownBeforeTheDevice) {
  ContextCommand(frame->LightGroup(), "Add Point Light");
  ASSERT_NE(View()->GetDevice(), nullptr);
  AtDeviceDestroy rec;
  rec.frame = frame;
  View()->SetDestroyCallback(&rec, AtDeviceDestroy::Record);
  ASSERT_GT(d3dtest::LiveDefaultPoolResources(static_cast<DXRDev*>(View()->GetDevice())->device), 0);
  delete frame;
  frame = nullptr;
  EXPECT_EQ(rec.calls, 1);
  EXPECT_EQ(rec.shaders, 0);
  EXPECT_EQ(rec.targets, 0);
  EXPECT_EQ(rec.lights, 0);
  EXPECT_EQ(rec.deviceResources, 0);
  // The log sink went with the frame, and no device is current.
  EXPECT_EQ(vkLogSink, nullptr);
  EXPECT_EQ(CMainFrame::LogFrame(), nullptr);
  EXPECT_EQ(vkRDevice.device, nullptr);
}

TEST_F(EditorTest, AboutBoxShowsTheTextsAndTwoLinks) {
  CAboutDlg dlg(frame);
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("關於 Brivane"));
  QStringList texts;
  for (QLabel* l : dlg.findChildren<QLabel*>()) texts << l->text();
  EXPECT_TRUE(texts.contains(QStringLiteral("Brivane 1.0, Final Project for Rendering")));
  ASSERT_NE(dlg.links[0], nullptr);
  ASSERT_NE(dlg.links[1], nullptr);
  EXPECT_EQ(dlg.links[0]->pos(), QPoint(160, 80));
  EXPECT_EQ(dlg.links[1]->pos(), QPoint(160, 100));
  EXPECT_EQ(dlg.links[0]->text(), QString::fromLatin1(CBrivaneApp::kHomeUrl));
  EXPECT_NE(dlg.links[0]->GetURL(), dlg.links[1]->GetURL());
  // The links stay inside the box, and "確定" closes it.
  for (CVKButton* b : dlg.links) EXPECT_TRUE(dlg.rect().contains(b->geometry())) << b->geometry().x();
  auto* ok = dlg.findChild<QPushButton*>(QStringLiteral("IDOK"));
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->text(), QStringLiteral("確定"));
  dlg.show();
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_FALSE(dlg.isVisible());
}

}  // namespace
