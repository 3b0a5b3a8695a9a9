// brivane-ui-gallery: every control of the editor kit with sample data, arranged in the docking
// layout the editor uses ("Node", "Value", "View", "Log"), plus a pane of the small controls as a
// tab next to the property grid. For looking at the kit and for screenshots:
//   brivane-ui-gallery [--shot FILE.png] [--no-3d] [--show PANE] [--scene FILE.ibl]
// --shot saves a picture of the window a moment after it shows and quits; --no-3d puts a plain
// placeholder where the 3D view would create its device; --show makes a pane the current tab;
// --scene names the scene the view shows through the scene manager (default: the demo scene of
// the source tree, when it is there).
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QScreen>
#include <string>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cstring>

#include "CVK3dView.h"
#include "CVKButton.h"
#include "CVKColorPick.h"
#include "CVKDockPaneMgr.h"
#include "CVKEdit.h"
#include "CVKEditGrid.h"
#include "CVKListBox.h"
#include "CVKSlider.h"
#include "CVKToolBar.h"
#include "CVKTreeView.h"
#include "core/vkIFace.h"
#include "render/vkRDevBase.h"
#include "gMgr.h"

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

uint32_t Rgb(int r, int g, int b) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; }

void FillTree(CVKTreeView* tree) {
  QTreeWidgetItem* scene = tree->InsertItem("Scene", nullptr, 1, nullptr, 0, 1);
  tree->InsertItem(U("茶壺 teapot.v"), scene, 4, nullptr, 8, 8);
  tree->InsertItem(U("地板 floor.v"), scene, 4, nullptr, 8, 8);
  QTreeWidgetItem* camera = tree->InsertItem("Camera", nullptr, 2, nullptr, 0, 1);
  tree->InsertItem("Default", camera, 2, nullptr, 19, 19);
  QTreeWidgetItem* light = tree->InsertItem("Light", nullptr, 3, nullptr, 0, 1);
  tree->InsertItem(U("點光源 1"), light, 3, nullptr, 18, 18);
  tree->InsertItem(U("點光源 2"), light, 3, nullptr, 18, 18);
  for (QTreeWidgetItem* group : {scene, camera, light}) tree->Expand(group, true);
}

void FillGrid(CVKEditGrid* grid) {
  grid->SetNameWidth(140);
  struct Row { const char* name; const char* value; int kind; };
  const Row rows[] = {
      {"名稱", "點光源 1", kRowText},
      {"啟用", "true", kRowCheck},
      {"最近距離", "0.100", kRowNumber},
      {"顏色", "RGBA(255,200,120,255)", kRowColor},
      {"材質檔案", "", kRowFile},
      {"開啟場景", "", kRowModel},
      {"種類", "點光源", kRowDropDown},
      {"強度", "60", kRowSlider},
      {"模型頂點數量", "1024", kRowReadOnly},
      {"說明", "https://example.org/brivane", kRowLink},
      {"重設", "重設", kRowButton},
      {"漫射", "1.00 0.80 0.50 1.00", kRowColorF},
  };
  for (const Row& r : rows) {
    const int row = grid->AddRow(U(r.name), U(r.value), r.kind);
    if (r.kind == kRowDropDown) {
      const char* options[] = {"點光源", "聚光燈", "平行光"};
      grid->SetRowOptions(row, options, 3);
    } else if (r.kind == kRowSlider) {
      grid->SetRowRange(row, 0.0f, 100.0f, 1.0f, 10.0f);
    }
  }
}

void FillLog(CVKListBox* log) {
  log->AddString(U("Brivane 啟動"), Rgb(0, 0, 0));
  log->AddString(U("載入場景 samples/room.ibl"), Rgb(0, 128, 0));
  log->AddString(U("Resize 731 566"), Rgb(0, 160, 0));
  log->AddString(U("警告：找不到材質 wood.dds，改用預設材質"), Rgb(200, 120, 0));
  log->AddString(U("錯誤：模型檔案 broken.v 格式不符"), Rgb(220, 0, 0));
  log->AddString(U("新增點光源 點光源 2"), Rgb(0, 0, 200));
  log->SetTopIndex(0);
}

// The small controls: colour picker, edit box, slider, link and gradient buttons.
QWidget* MakeControlsPane() {
  auto* pane = new QWidget;
  pane->setAutoFillBackground(true);
  auto* edit = new CVKEdit;
  edit->CreateBordered(QRect(4, 4, 180, 22), pane);
  edit->setText(U("編輯方塊"));
  auto* slider = new CVKSlider;
  slider->CreateWith(CVKSlider::kVisible, QRect(4, 30, 180, 26), pane, 1001);
  slider->setValue(40);
  auto* link = new CVKButton;
  link->CreateLink(CVKButton::kVisible, QPoint(4, 64), pane, "https://example.org/brivane");
  link->setText(U("Brivane 網站"));
  link->FitToText();
  auto* button = new CVKButton;
  button->CreateButton(CVKButton::kVisible, QRect(110, 60, 80, 24), pane);
  button->setText(U("套用"));
  auto* picker = new CVKColorPick;
  picker->Create(pane);
  // The picker is a small floating window; here it sits inside the pane to be seen with the rest.
  picker->setParent(pane, Qt::Widget);
  picker->SetColor(Rgb(255, 200, 120) | 0xFF000000u);
  picker->MoveTo(4, 90);
  picker->show();
  return pane;
}

// The scene manager behind the view, wired as the main frame wires it.
void OnResize(void* user, CVK3dView* v, int w, int h) { static_cast<gMgr*>(user)->Resize(v, w, h); }
void OnTick(void* user, CVK3dView* v, float dt) { static_cast<gMgr*>(user)->Update(v, dt); }
void OnDraw(void* user, CVK3dView* v) { static_cast<gMgr*>(user)->Render(v); }

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QString shot;
  bool no3d = false;
  QString show = "Value";
  std::string scene = BRIVANE_SOURCE_DIR "/samples/demo.ibl";
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--shot") && i + 1 < argc)
      shot = QString::fromLocal8Bit(argv[++i]);
    else if (!std::strcmp(argv[i], "--show") && i + 1 < argc)
      show = QString::fromLocal8Bit(argv[++i]);
    else if (!std::strcmp(argv[i], "--no-3d"))
      no3d = true;
    else if (!std::strcmp(argv[i], "--scene") && i + 1 < argc)
      scene = argv[++i];
  }
  vkIFace root;
  gMgr mgr;

  QMainWindow frame;
  frame.setWindowTitle(U("Brivane 控制項一覽"));
  frame.resize(1200, 960);

  auto* bar = new CVKToolBar;
  bar->CreateBarWith({57600, 57601, 57603, 0, 32774, 0, 57664}, &frame, QSize(32, 32), 0, 0, 0);
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  bar->SetButtonText(57600, U("新增"), U("新增場景"));
  bar->SetButtonText(57601, U("開啟"), U("開啟場景"));
  bar->SetButtonText(57603, U("儲存"), U("儲存場景"));
  bar->SetButtonText(32774, U("輔助物件"), U("顯示輔助物件"));
  bar->SetButtonText(57664, U("關於"), U("關於 Brivane"));
  if (QAction* helpers = bar->GetButton(32774)) helpers->setCheckable(true);
  bar->CheckButton(32774, true);
  frame.statusBar()->showMessage(U("就緒"));

  auto* dock = new CVKDockPaneMgr;
  dock->Create(&frame);
  frame.setCentralWidget(dock);
  // The editor's four panes, with a wider and taller property column so that the small controls
  // fit beside the grid.
  CVKDockPane* node = dock->AddPane("Node", 0, 0, 200, 300, VKDOCK_LEFT, nullptr);
  CVKDockPane* value = dock->AddPane("Value", 0, 0, 200, 260, VKDOCK_BOTTOM, node);
  CVKDockPane* view = dock->AddPane("View", 0, 0, 560, 700, VKDOCK_RIGHT, nullptr);
  dock->AddPane("Log", 0, 0, 560, 160, VKDOCK_BOTTOM, view);
  dock->AddPane("Controls", 0, 0, 160, 200, VKDOCK_TAB, value);
  dock->SetCaption("Controls", U("控制項"));

  auto* tree = new CVKTreeView;
  FillTree(tree);
  dock->AttachWindow("Node", tree);

  auto* grid = new CVKEditGrid;
  FillGrid(grid);
  dock->AttachWindow("Value", grid);
  dock->AttachWindow("Controls", MakeControlsPane());
  dock->ShowPane(show);

  auto* log = new CVKListBox;
  log->CreateList(0x10000000, QRect(0, 0, 400, 100), dock, 1002);
  FillLog(log);
  dock->AttachWindow("Log", log);

  CVK3dView* v3d = nullptr;
  if (no3d) {
    auto* placeholder = new QLabel(U("3D 檢視"));
    placeholder->setAlignment(Qt::AlignCenter);
    placeholder->setStyleSheet("background: #203040; color: white;");
    dock->AttachWindow("View", placeholder);
  } else {
    v3d = new CVK3dView;
    v3d->Create(dock);
    dock->AttachWindow("View", v3d);
    if (v3d->GetDevice()) {
      v3d->SetResizeCallback(&mgr, OnResize);
      v3d->SetTickCallback(&mgr, OnTick);
      v3d->SetDrawCallback(&mgr, OnDraw);
      mgr.Init();
      if (!scene.empty() && QFileInfo::exists(QString::fromStdString(scene))) mgr.LoadScene(scene.c_str());
    }
  }

  frame.show();
  if (!shot.isEmpty()) {
    QTimer::singleShot(1500, &frame, [&frame, shot] {
      QDir().mkpath(QFileInfo(shot).absolutePath());
      // From the screen where there is one: the 3D view's frames are on its own native window,
      // which a widget grab does not see.
      QPixmap pic;
      if (QScreen* screen = frame.screen()) {
        const QRect r = frame.frameGeometry();
        pic = screen->grabWindow(0, r.x(), r.y(), r.width(), r.height());
      }
      if (pic.isNull()) pic = frame.grab();
      pic.save(shot);
      QApplication::quit();
    });
  }
  const int rc = app.exec();
  // The scene goes while its device still exists, then the view takes the device with it.
  if (v3d && v3d->GetDevice()) {
    vkSetCurrentDevice(v3d->GetDevice());
    mgr.Shutdown();
    v3d->DestroyDevice();
  }
  return rc;
}
