// The main frame: window creation in the design's order, the commands, the tree and grid glue,
// the move overlay and light picking, the log pane and shutdown while the device still exists.
#include "CMainFrame.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QShortcut>
#include <QStatusBar>
#include <QStatusTipEvent>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CVKDockPaneMgr.h"
#include "CVKEditGrid.h"
#include "CVKTreeView.h"
#include "camera/vkCamera.h"
#include "core/vkLog.h"
#include "gdi/gdi.h"
#include "model/vkModel.h"
#include "render/vkGizmos.h"
#include "render/vkRDevBase.h"

namespace {

const char* const kReady = "就緒";

CMainFrame* gLogFrame = nullptr;
CMainFrame::FileDialogFn gFileDialog = nullptr;
void* gFileDialogUser = nullptr;
CMainFrame::AboutFn gAbout = nullptr;
void* gAboutUser = nullptr;
// > 0 while the scene manager is inside a frame callback (resize, tick, draw): the log must not
// dispatch events then, or the view's timer would start a frame inside the frame.
int gInFrame = 0;
// > 0 while a command loads or saves; frames drawn meanwhile (the log dispatches events) show the
// progress box instead of a half-built scene.
int gBusy = 0;

bool DefaultFileDialog(void*, QWidget* parent, bool save, const QString& filter, QString& path) {
  QString chosen = save ? QFileDialog::getSaveFileName(parent, QString(), path, filter)
                        : QFileDialog::getOpenFileName(parent, QString(), path, filter);
  if (chosen.isEmpty()) return false;
  path = chosen;
  return true;
}

// ---- images drawn in code -----------------------------------------------------------------------

// Pixels of this colour are the transparent ones of the image strips (the first pixel of the
// bits is the mask colour, so every image keeps its corners in it).
const QColor kMask(255, 0, 255);

QByteArray BmpBytes(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.convertToFormat(QImage::Format_RGB888).save(&buffer, "BMP");
  return bytes;
}

// Drawing in a 16-unit grid placed over a square cell, whatever its pixel size.
struct Cell {
  QPainter& p;
  QRectF r;
  qreal s;
  Cell(QPainter& painter, QRectF rect) : p(painter), r(rect), s(rect.width() / 16.0) {}
  QPointF P(qreal x, qreal y) const { return QPointF(r.left() + x * s, r.top() + y * s); }
  QRectF R(qreal x, qreal y, qreal w, qreal h) const { return QRectF(P(x, y), QSizeF(w * s, h * s)); }
  void Pen(QColor c, qreal w = 1.0) { p.setPen(QPen(c, w * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin)); }
};

void DrawFolder(Cell c, bool open) {
  c.Pen(QColor(120, 90, 20));
  c.p.setBrush(QColor(235, 190, 70));
  c.p.drawRect(c.R(1.5, 3, 5, 2.5));
  c.p.drawRect(c.R(1.5, 4.5, 12, 8.5));
  if (open) {
    c.p.setBrush(QColor(255, 225, 120));
    c.p.drawPolygon(QPolygonF() << c.P(4, 7.5) << c.P(15, 7.5) << c.P(13.5, 13) << c.P(1.5, 13));
  }
}

void DrawCube(Cell c) {
  c.Pen(QColor(25, 50, 100), 0.8);
  c.p.setBrush(QColor(130, 175, 240));
  c.p.drawPolygon(QPolygonF() << c.P(2, 5) << c.P(8, 2) << c.P(14, 5) << c.P(8, 8));
  c.p.setBrush(QColor(70, 120, 205));
  c.p.drawPolygon(QPolygonF() << c.P(2, 5) << c.P(8, 8) << c.P(8, 14.5) << c.P(2, 11.5));
  c.p.setBrush(QColor(40, 80, 160));
  c.p.drawPolygon(QPolygonF() << c.P(8, 8) << c.P(14, 5) << c.P(14, 11.5) << c.P(8, 14.5));
}

void DrawBulb(Cell c) {
  QRadialGradient glow(c.P(7, 5), 6 * c.s);
  glow.setColorAt(0, QColor(255, 255, 225));
  glow.setColorAt(1, QColor(250, 195, 30));
  c.Pen(QColor(140, 100, 0), 0.8);
  c.p.setBrush(glow);
  c.p.drawEllipse(c.R(3.5, 1.5, 9, 9));
  c.Pen(QColor(70, 70, 70), 0.8);
  c.p.setBrush(QColor(160, 160, 160));
  c.p.drawRect(c.R(6, 10.5, 4, 3.5));
}

void DrawCamera(Cell c) {
  c.Pen(QColor(30, 30, 30), 0.8);
  c.p.setBrush(QColor(90, 90, 100));
  c.p.drawRect(c.R(1.5, 5, 10, 7));
  c.p.drawPolygon(QPolygonF() << c.P(11.5, 7.5) << c.P(14.5, 5.5) << c.P(14.5, 11.5) << c.P(11.5, 9.5));
  c.p.setBrush(QColor(170, 210, 255));
  c.p.drawEllipse(c.R(4, 6.5, 4, 4));
}

void DrawPage(Cell c) {
  c.Pen(QColor(60, 60, 60), 0.7);
  c.p.setBrush(Qt::white);
  c.p.drawPolygon(QPolygonF() << c.P(3, 1.5) << c.P(10, 1.5) << c.P(13, 4.5) << c.P(13, 14.5) << c.P(3, 14.5));
  c.p.setBrush(QColor(220, 220, 220));
  c.p.drawPolygon(QPolygonF() << c.P(10, 1.5) << c.P(10, 4.5) << c.P(13, 4.5));
  c.Pen(QColor(250, 190, 0), 1.2);  // a spark: something new
  c.p.drawLine(c.P(6, 8), c.P(10, 12));
  c.p.drawLine(c.P(10, 8), c.P(6, 12));
  c.p.drawLine(c.P(8, 7), c.P(8, 13));
}

void DrawDisk(Cell c) {
  c.Pen(QColor(20, 30, 70), 0.7);
  c.p.setBrush(QColor(50, 80, 170));
  c.p.drawPolygon(QPolygonF() << c.P(2, 2) << c.P(12.5, 2) << c.P(14, 3.5) << c.P(14, 14) << c.P(2, 14));
  c.p.setBrush(QColor(235, 235, 235));
  c.p.drawRect(c.R(4, 2, 8, 5));
  c.p.setBrush(QColor(170, 170, 180));
  c.p.drawRect(c.R(4.5, 9.5, 7, 4.5));
}

void DrawHelpers(Cell c) {
  c.Pen(QColor(220, 40, 40), 1.3);
  c.p.drawLine(c.P(8, 9), c.P(14.5, 9));
  c.Pen(QColor(40, 170, 40), 1.3);
  c.p.drawLine(c.P(8, 9), c.P(8, 2));
  c.Pen(QColor(40, 80, 230), 1.3);
  c.p.drawLine(c.P(8, 9), c.P(3, 14));
  c.Pen(QColor(230, 180, 0), 1.0);
  c.p.setBrush(QColor(255, 230, 90));
  c.p.drawEllipse(c.P(8, 9), 2.0 * c.s, 2.0 * c.s);
}

void DrawAbout(Cell c) {
  c.Pen(QColor(20, 60, 140), 0.8);
  c.p.setBrush(QColor(70, 130, 220));
  c.p.drawEllipse(c.R(1.5, 1.5, 13, 13));
  QFont f = c.p.font();
  f.setBold(true);
  f.setPixelSize(int(10 * c.s));
  c.p.setFont(f);
  c.p.setPen(Qt::white);
  c.p.drawText(c.R(1.5, 1.5, 13, 13), Qt::AlignCenter, QStringLiteral("?"));
}

// A strip of `count` square images of `size` pixels on the mask colour.
QImage Strip(int size, int count) {
  QImage strip(size * count, size, QImage::Format_RGB32);
  strip.fill(kMask);
  return strip;
}

// The tree's 16 x 16 strip: closed and open group, model, light, camera at their indices.
QImage TreeStrip() {
  QImage strip = Strip(16, TREE_IMAGE_COUNT);
  QPainter p(&strip);
  p.setRenderHint(QPainter::Antialiasing, false);  // no blend into the mask colour
  auto cell = [&](int i) { return Cell(p, QRectF(i * 16, 0, 16, 16)); };
  DrawFolder(cell(TREE_IMAGE_GROUP), false);
  DrawFolder(cell(TREE_IMAGE_GROUP_OPEN), true);
  DrawCube(cell(TREE_IMAGE_MODEL));
  DrawBulb(cell(TREE_IMAGE_LIGHT));
  DrawCamera(cell(TREE_IMAGE_CAMERA));
  return strip;
}

// The tool bar's 32 x 32 strip, one image per button in bar order: New, Open, Save, helpers,
// about. `hot` brightens them for the button under the mouse.
QImage ToolStrip(bool hot) {
  QImage strip = Strip(32, 5);
  QPainter p(&strip);
  p.setRenderHint(QPainter::Antialiasing, false);
  auto cell = [&](int i) { return Cell(p, QRectF(i * 32 + 2, 2, 28, 28)); };
  DrawPage(cell(0));
  DrawFolder(cell(1), true);
  DrawDisk(cell(2));
  DrawHelpers(cell(3));
  DrawAbout(cell(4));
  p.end();
  if (hot) {
    for (int y = 0; y < strip.height(); ++y) {
      QRgb* line = reinterpret_cast<QRgb*>(strip.scanLine(y));
      for (int x = 0; x < strip.width(); ++x) {
        if ((line[x] & 0xFFFFFF) == (kMask.rgb() & 0xFFFFFF)) continue;
        line[x] = qRgb(std::min(255, qRed(line[x]) + 40), std::min(255, qGreen(line[x]) + 40),
                       std::min(255, qBlue(line[x]) + 40));
      }
    }
  }
  return strip;
}

// ---- forwarders: (user pointer, function) pairs onto the frame's and the scene's operations ----

struct FrameGuard {
  FrameGuard() { ++gInFrame; }
  ~FrameGuard() { --gInFrame; }
};

void LogSink(const VKLOGRECORD* record) {
  if (gLogFrame && record) gLogFrame->AddLogLine(record->text, record->color);
}

}  // namespace

QPixmap BrivaneAppIcon(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  const qreal s = size / 32.0;
  // A sphere lit from the top left, the light's marker beside it.
  QRadialGradient lit(QPointF(12 * s, 11 * s), 16 * s);
  lit.setColorAt(0.0, QColor(255, 250, 220));
  lit.setColorAt(0.35, QColor(245, 170, 60));
  lit.setColorAt(1.0, QColor(60, 20, 10));
  p.setPen(Qt::NoPen);
  p.setBrush(lit);
  p.drawEllipse(QRectF(4 * s, 6 * s, 24 * s, 24 * s));
  p.setPen(QPen(QColor(255, 220, 0), 2 * s, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(6 * s, 2 * s), QPointF(6 * s, 8 * s));
  p.drawLine(QPointF(3 * s, 5 * s), QPointF(9 * s, 5 * s));
  return QPixmap::fromImage(image);
}

struct CMainFrameThunks {
  // The view's callbacks carry the scene as user pointer.
  static void Resize(void* user, CVK3dView* v, int w, int h) {
    FrameGuard g;
    static_cast<gMgr*>(user)->Resize(v, w, h);
  }
  static void Tick(void* user, CVK3dView* v, float dt) {
    FrameGuard g;
    static_cast<gMgr*>(user)->Update(v, dt);
  }
  static void Draw(void* user, CVK3dView* v) {
    FrameGuard g;
    if (gBusy > 0)
      static_cast<gMgr*>(user)->DrawProgress(v);
    else
      static_cast<gMgr*>(user)->Render(v);
  }
  static void Drop(void* user, CVK3dView* v, const char* path) { static_cast<CMainFrame*>(user)->OnDropFile(v, path); }
  static void TreeEvent(void* user, CVKTreeView* t, intptr_t a, intptr_t b) {
    static_cast<CMainFrame*>(user)->OnTreeEvent(t, a, b);
  }
  static void TreeSelect(void* user, CVKTreeView* t, int type, void* data) {
    static_cast<CMainFrame*>(user)->OnTreeSelect(t, type, data);
  }
  static void TreeCommand(void* user, CVKTreeView* t, int command, intptr_t item) {
    static_cast<CMainFrame*>(user)->OnTreeCommand(t, command, item);
  }
  static void GridValue(void* user, CVKEditGrid* g, int row, const char* text) {
    static_cast<CMainFrame*>(user)->OnGridValueChanged(g, row, text);
  }
  static void GridButton(void* user, CVKEditGrid* g, int row, const char* text) {
    static_cast<CMainFrame*>(user)->OnGridButton(g, row, text);
  }
  static void GridHover(void* user, CVKEditGrid* g, int row, const char* label) {
    static_cast<CMainFrame*>(user)->OnGridHover(g, row, label);
  }
  static void GridRow(void* user, CVKEditGrid* g, int row, const char* text) {
    static_cast<CMainFrame*>(user)->OnGridRowSelected(g, row, text);
  }
  static void GizmoMoved(void* user, vkGizmos* o) { static_cast<CMainFrame*>(user)->OnGizmoMoved(o); }
  static void GizmoEvent(void* user, vkGizmos* o) { static_cast<CMainFrame*>(user)->OnGizmoEvent(o); }
  static void LightPicked(void* user, gMgr* s, gLightBase* l) { static_cast<CMainFrame*>(user)->OnLightPicked(s, l); }
  static void ToolCommand(void* user, CVKToolBar*, int command) { static_cast<CMainFrame*>(user)->OnCommand(command); }
};

// ---- creation -----------------------------------------------------------------------------------

CMainFrame::CMainFrame() {
  // Qt's font database uses fontconfig until the process ends: the font stand-in leaves it be.
  GdiShareFontconfig();
  setWindowTitle(QStringLiteral("Brivane"));
  setObjectName(QStringLiteral("Brivane"));
}

CMainFrame::~CMainFrame() { OnDestroy(); }

bool CMainFrame::Create() {
  if (created) return true;
  // 1. The frame itself and its large icon.
  setWindowIcon(QIcon(BrivaneAppIcon(32)));
  CreateMenus();
  // 2. Tool bar and the tree's image list.
  if (!CreateToolBar()) return false;
  const QByteArray treeBmp = BmpBytes(TreeStrip());
  if (!treeImages.CreateFromBitmapData(treeBmp.constData(), (size_t)treeBmp.size(), 16)) return false;
  // 3. Status bar; without it there is no frame.
  if (!CreateStatusBar()) return false;
  // 4. The panes.
  if (!CreatePanes()) return false;
  // 5. Log list in "Log"; the tree in "Node".
  logList.CreateList(0x10000000u /* WS_VISIBLE */, QRect(0, 0, 440, 160), PaneHost("Log"), 0);
  logList.setObjectName(QStringLiteral("Log"));
  AttachPane("Log", &logList);
  tree = new CVKTreeView(PaneHost("Node"));
  tree->setObjectName(QStringLiteral("Node"));
  tree->SetImageList(&treeImages);
  tree->SetEventCallback(this, CMainFrameThunks::TreeEvent);
  tree->SetSelectCallback(this, CMainFrameThunks::TreeSelect);
  tree->SetCommandCallback(this, CMainFrameThunks::TreeCommand);
  tree->SetOptions(tree->options | VKTREE_MULTISELECT);
  AttachPane("Node", tree);
  // 6. The grid in "Value".
  grid = new CVKEditGrid(PaneHost("Value"));
  grid->setObjectName(QStringLiteral("Value"));
  grid->SetValueCallback(this, CMainFrameThunks::GridValue);
  grid->SetButtonCallback(this, CMainFrameThunks::GridButton);
  grid->SetHoverCallback(this, CMainFrameThunks::GridHover);
  grid->SetCurrentRowCallback(this, CMainFrameThunks::GridRow);
  grid->SetNameWidth(140);
  AttachPane("Value", grid);
  // 7. Device settings and the log sink.
  vkRDevice.multiSample = 1;
  gLogFrame = this;
  vkLogSink = LogSink;
  // 8. The 3D view with its device, in "View".
  if (!view.Create(PaneHost("View"))) return false;
  view.setObjectName(QStringLiteral("View"));
  AttachPane("View", &view);
  view.SetResizeCallback(&scene, CMainFrameThunks::Resize);
  view.SetTickCallback(&scene, CMainFrameThunks::Tick);
  view.SetDrawCallback(&scene, CMainFrameThunks::Draw);
  view.SetDropCallback(this, CMainFrameThunks::Drop);
  if (!view.GetDevice()) return false;
  // 9. The scene.
  vkSetCurrentDevice(view.GetDevice());
  scene.Init();
  // 10. Overlay and picking.
  scene.gizmos.SetChangedCallback(this, CMainFrameThunks::GizmoMoved);
  scene.gizmos.SetEndCallback(this, CMainFrameThunks::GizmoEvent);
  scene.SetSelectionCallback(this, CMainFrameThunks::LightPicked);
  // 11. Context menus; 12. the tree and the helpers switched on.
  CreateContextMenus();
  RebuildTree();
  OnCommand(ID_VIEW_HELPERS);
  // Keyboard focus given to the frame goes to the 3D view.
  setFocusProxy(&view);
  view.installEventFilter(this);
  created = true;
  // The view got its size from the layout before the scene existed; hand it over now.
  if (view.width > 0 && view.height > 0) CMainFrameThunks::Resize(&scene, &view, view.width, view.height);
  return true;
}

void CMainFrame::CreateMenus() {
  struct Item {
    int command;
    const char* text;
    const char* prompt;
  };
  auto add = [this](QMenu* menu, const Item& it) {
    QAction* a = menu->addAction(QString::fromUtf8(it.text));
    a->setData(it.command);
    a->setStatusTip(QString::fromUtf8(it.prompt));
    actions.insert(it.command, a);
    return a;
  };
  QMenu* file = menuBar()->addMenu(QStringLiteral("檔案(&F)"));
  add(file, {ID_FILE_NEW, "新增(&N)", "建立新的場景"});
  add(file, {ID_FILE_OPEN, "開啟(&O)", "開啟現有的場景檔"});
  add(file, {ID_FILE_SAVE, "儲存(&S)", "儲存目前的場景"});
  file->addSeparator();
  add(file, {ID_APP_EXIT, "結束(&X)", "結束應用程式"});
  // The edit commands have no handler: they stay disabled, and so do their accelerators.
  QMenu* edit = menuBar()->addMenu(QStringLiteral("編輯(&E)"));
  add(edit, {ID_EDIT_UNDO, "復原(&U)\tCtrl+Z", "復原上一個動作"});
  edit->addSeparator();
  add(edit, {ID_EDIT_CUT, "剪下(&T)\tCtrl+X", "剪下選取範圍並放到剪貼簿"});
  add(edit, {ID_EDIT_COPY, "複製(&C)\tCtrl+C", "複製選取範圍並放到剪貼簿"});
  add(edit, {ID_EDIT_PASTE, "貼上(&P)\tCtrl+V", "插入剪貼簿的內容"});
  for (int id : {ID_EDIT_UNDO, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE}) actions[id]->setEnabled(false);
  QMenu* viewMenu = menuBar()->addMenu(QStringLiteral("檢視(&V)"));
  add(viewMenu, {ID_VIEW_TOOLBAR, "工具列(&T)", "顯示或隱藏工具列"});
  add(viewMenu, {ID_VIEW_STATUS_BAR, "狀態列(&S)", "顯示或隱藏狀態列"});
  viewMenu->addSeparator();
  add(viewMenu, {ID_VIEW_HELPERS, "輔助物件(&H)", "顯示輔助物件"});
  for (int id : {ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, ID_VIEW_HELPERS}) actions[id]->setCheckable(true);
  actions[ID_VIEW_TOOLBAR]->setChecked(true);
  actions[ID_VIEW_STATUS_BAR]->setChecked(true);
  QMenu* help = menuBar()->addMenu(QStringLiteral("說明(&H)"));
  add(help, {ID_APP_ABOUT, "關於 Brivane(&A)...", "顯示程式資訊與版本"});

  // Menu items run their command; a checkable item's own toggle is undone first so that the
  // command alone decides the check mark.
  for (auto it = actions.begin(); it != actions.end(); ++it) {
    QAction* a = it.value();
    const int command = it.key();
    connect(a, &QAction::triggered, this, [this, a, command] {
      if (a->isCheckable()) a->setChecked(!a->isChecked());
      OnCommand(command);
    });
  }

  // Accelerators (the table's keys; Ctrl+C/V/X/Z go to the disabled edit items).
  struct Accel {
    QKeySequence keys;
    int command;
  };
  const Accel accels[] = {
      {QKeySequence(Qt::CTRL | Qt::Key_C), ID_EDIT_COPY},        {QKeySequence(Qt::CTRL | Qt::Key_Insert), ID_EDIT_COPY},
      {QKeySequence(Qt::CTRL | Qt::Key_V), ID_EDIT_PASTE},       {QKeySequence(Qt::SHIFT | Qt::Key_Insert), ID_EDIT_PASTE},
      {QKeySequence(Qt::CTRL | Qt::Key_X), ID_EDIT_CUT},         {QKeySequence(Qt::SHIFT | Qt::Key_Delete), ID_EDIT_CUT},
      {QKeySequence(Qt::CTRL | Qt::Key_Z), ID_EDIT_UNDO},        {QKeySequence(Qt::ALT | Qt::Key_Backspace), ID_EDIT_UNDO},
      {QKeySequence(Qt::Key_F6), ID_NEXT_PANE},                  {QKeySequence(Qt::SHIFT | Qt::Key_F6), ID_PREV_PANE},
  };
  for (const Accel& acc : accels) {
    auto* sc = new QShortcut(acc.keys, this);
    sc->setContext(Qt::WindowShortcut);
    const int command = acc.command;
    connect(sc, &QShortcut::activated, this, [this, command] {
      QAction* a = Action(command);
      if (a && !a->isEnabled()) return;
      OnCommand(command);
    });
  }
}

bool CMainFrame::CreateToolBar() {
  const QList<int> buttons = {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, 0, ID_VIEW_HELPERS, 0, ID_APP_ABOUT};
  if (!toolBar.CreateBarWith(buttons, this, QSize(32, 32), 0, 0, 0)) return false;
  const QByteArray normal = BmpBytes(ToolStrip(false));
  const QByteArray hot = BmpBytes(ToolStrip(true));
  if (!toolBar.LoadImageListData(VKTB_SETIMAGELIST, normal.constData(), (size_t)normal.size(), QSize(32, 32)))
    return false;
  toolBar.LoadImageListData(VKTB_SETHOTIMAGELIST, hot.constData(), (size_t)hot.size(), QSize(32, 32));
  toolBar.SetCommandCallback(this, CMainFrameThunks::ToolCommand);
  for (int id : {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, ID_VIEW_HELPERS, ID_APP_ABOUT}) {
    QAction* a = Action(id);
    if (!a) continue;
    QString tip = a->text();
    tip.remove(QLatin1Char('&'));
    toolBar.SetButtonText(id, tip.section(QLatin1Char('('), 0, 0), a->statusTip());
  }
  toolBar.setIconSize(QSize(32, 32));
  return true;
}

bool CMainFrame::CreateStatusBar() {
  statusBarWnd = statusBar();
  if (!statusBarWnd) return false;
  statusBarWnd->setSizeGripEnabled(true);
  // The lock indicators; the platform layer gives no lock state, so they show greyed as the
  // framework shows an indicator that is off.
  const char* names[3] = {"CAP", "NUM", "SCRL"};
  for (int i = 0; i < 3; ++i) {
    statusIndicators[i] = new QLabel(QString::fromLatin1(names[i]), statusBarWnd);
    statusIndicators[i]->setEnabled(false);
    statusIndicators[i]->setFrameShape(QFrame::Panel);
    statusIndicators[i]->setFrameShadow(QFrame::Sunken);
    statusBarWnd->addPermanentWidget(statusIndicators[i]);
  }
  statusBarWnd->showMessage(QString::fromUtf8(kReady));
  return true;
}

// ---- panes --------------------------------------------------------------------------------------

// The four panes: "Node" first, "Value" below it, "View" to the right of the whole layout and
// "Log" below "View"; their rectangles give the layout's first proportions.
bool CMainFrame::CreatePanes() {
  dock = new CVKDockPaneMgr();
  dock->setObjectName(QStringLiteral("Panes"));
  if (!dock->Create(this)) return false;
  setCentralWidget(dock);
  CVKDockPane* node = dock->AddPane(QStringLiteral("Node"), 0, 0, 160, 350, VKDOCK_LEFT, nullptr);
  dock->AddPane(QStringLiteral("Value"), 0, 0, 160, 200, VKDOCK_BOTTOM, node);
  CVKDockPane* view3d = dock->AddPane(QStringLiteral("View"), 0, 0, 440, 700, VKDOCK_RIGHT, nullptr);
  dock->AddPane(QStringLiteral("Log"), 0, 0, 440, 160, VKDOCK_BOTTOM, view3d);
  return dock->FindPane(QStringLiteral("Log")) != nullptr;
}

// Controls are made in the docking area; attaching moves them into their pane.
QWidget* CMainFrame::PaneHost(const QString&) { return dock; }

void CMainFrame::AttachPane(const QString& name, QWidget* window) {
  // A pane invalidates its window whenever it paints; a window that is not opaque makes its pane
  // paint again beneath it, and the two would repaint each other for ever.
  window->setAutoFillBackground(true);
  dock->AttachWindow(name, window);
}

QWidget* CMainFrame::PaneWindow(const QString& name) const {
  CVKDockPane* pane = dock ? dock->FindPane(name) : nullptr;
  return pane ? pane->window.data() : nullptr;
}

void CMainFrame::CreateContextMenus() {
  sceneMenu = new QMenu(this);
  sceneMenu->addAction(QStringLiteral("Open"))->setData(ID_SCENE_OPEN);
  lightMenu = new QMenu(this);
  lightMenu->addAction(QStringLiteral("Add Point Light"))->setData(ID_ADD_POINT_LIGHT);
  cameraMenu = new QMenu(this);
  cameraMenu->addAction(QStringLiteral("Add Camera"))->setData(ID_ADD_CAMERA);
}

// ---- destruction --------------------------------------------------------------------------------

void CMainFrame::closeEvent(QCloseEvent* e) { QMainWindow::closeEvent(e); }

// The scene goes while the device still exists; the view deletes the device afterwards.
void CMainFrame::OnDestroy() {
  if (destroyed) return;
  destroyed = true;
  if (vkRDevBase* dev = view.GetDevice()) {
    vkSetCurrentDevice(dev);
    if (created) scene.Shutdown();
  }
  if (gLogFrame == this) {
    gLogFrame = nullptr;
    vkLogSink = nullptr;
  }
  view.SetResizeCallback(nullptr, nullptr);
  view.SetTickCallback(nullptr, nullptr);
  view.SetDrawCallback(nullptr, nullptr);
  view.SetDropCallback(nullptr, nullptr);
  view.DestroyDevice();
}

// ---- commands -----------------------------------------------------------------------------------

QAction* CMainFrame::Action(int command) const { return actions.value(command, nullptr); }

void CMainFrame::SetHelpers(bool on) {
  if (on)
    scene.flags |= SCENE_SHOW_HELPERS;
  else
    scene.flags &= (uint8_t)~SCENE_SHOW_HELPERS;
  toolBar.CheckButton(ID_VIEW_HELPERS, on);
  if (QAction* a = Action(ID_VIEW_HELPERS)) a->setChecked(on);
}

void CMainFrame::OnCommand(int command) {
  switch (command) {
    case ID_FILE_NEW:
      vkSetCurrentDevice(view.GetDevice());
      scene.NewScene();
      scene.flags |= SCENE_GEOMETRY_DIRTY;
      RebuildTree();
      break;
    case ID_FILE_OPEN: {
      QString path;
      if (ChooseFile(false, path)) OpenScene(path);
      break;
    }
    case ID_FILE_SAVE: {
      QString path;
      if (ChooseFile(true, path)) SaveSceneAs(path);
      break;
    }
    case ID_APP_EXIT:
      close();
      break;
    case ID_VIEW_TOOLBAR:
      toolBar.setVisible(!toolBar.isVisible());
      if (QAction* a = Action(command)) a->setChecked(toolBar.isVisible());
      break;
    case ID_VIEW_STATUS_BAR:
      statusBarWnd->setVisible(!statusBarWnd->isVisible());
      if (QAction* a = Action(command)) a->setChecked(statusBarWnd->isVisible());
      break;
    case ID_VIEW_HELPERS:
      SetHelpers(!(scene.flags & SCENE_SHOW_HELPERS));
      break;
    case ID_APP_ABOUT:
      if (gAbout) gAbout(gAboutUser, this);
      break;
    case ID_NEXT_PANE:
      FocusPane(1);
      break;
    case ID_PREV_PANE:
      FocusPane(-1);
      break;
    default:
      break;
  }
}

// Moves the keyboard focus to the next (or previous) pane's window.
void CMainFrame::FocusPane(int step) {
  QWidget* order[4] = {tree, grid, &view, &logList};
  int at = 0;
  for (int i = 0; i < 4; ++i)
    if (order[i] && (order[i] == QApplication::focusWidget() || order[i]->isAncestorOf(QApplication::focusWidget())))
      at = i;
  for (int k = 1; k <= 4; ++k) {
    QWidget* w = order[((at + step * k) % 4 + 4) % 4];
    if (w && w->isVisible()) {
      w->setFocus(Qt::ShortcutFocusReason);
      return;
    }
  }
}

bool CMainFrame::ChooseFile(bool save, QString& path) {
  const QString filter = CVKEditGrid::QtFilter(QStringLiteral("IBL Files(*.ibl)|*.ibl||"));
  FileDialogFn fn = gFileDialog ? gFileDialog : DefaultFileDialog;
  if (!fn(gFileDialogUser, this, save, filter, path) || path.isEmpty()) return false;
  // The dialog's default extension.
  if (save && QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".ibl");
  return true;
}

bool CMainFrame::OpenScene(const QString& path) {
  vkSetCurrentDevice(view.GetDevice());
  ++gBusy;
  scene.SetProgress("Load Scene", 0);
  const bool ok = scene.LoadScene(path.toUtf8().constData());
  --gBusy;
  if (ok) RebuildTree();
  return ok;
}

void CMainFrame::SaveSceneAs(const QString& path) {
  vkSetCurrentDevice(view.GetDevice());
  ++gBusy;
  scene.SetProgress("Save Scene", 0);
  scene.SaveScene(path.toUtf8().constData());
  --gBusy;
}

// ---- the tree -----------------------------------------------------------------------------------

void CMainFrame::RebuildTree() {
  // The items (and what the grid shows) may belong to a scene that is gone: nothing stays selected.
  grid->SetMode(0, nullptr);
  grid->Clear();
  tree->DeleteAllItems();
  sceneGroup = tree->InsertItem(QStringLiteral("Scene"), nullptr, TREE_SCENE, nullptr, TREE_IMAGE_GROUP, TREE_IMAGE_GROUP_OPEN);
  cameraGroup = tree->InsertItem(QStringLiteral("Camera"), nullptr, TREE_CAMERA, nullptr, TREE_IMAGE_GROUP, TREE_IMAGE_GROUP_OPEN);
  lightGroup = tree->InsertItem(QStringLiteral("Light"), nullptr, TREE_LIGHT, nullptr, TREE_IMAGE_GROUP, TREE_IMAGE_GROUP_OPEN);
  tree->SetItemMenu(sceneGroup, sceneMenu);
  tree->SetItemMenu(cameraGroup, cameraMenu);
  tree->SetItemMenu(lightGroup, lightMenu);
  for (int i = 0; i < scene.models.count; ++i) InsertModelItem(scene.models.items[i]);
  for (int i = 0; i < scene.cameras.count; ++i)
    tree->InsertItem(QString::fromUtf8(scene.cameras.items[i]->name.c_str()), cameraGroup, TREE_CAMERA,
                     scene.cameras.items[i], TREE_IMAGE_CAMERA, TREE_IMAGE_CAMERA);
  for (int i = 0; i < scene.lights.count; ++i)
    tree->InsertItem(QString::fromUtf8(scene.lights.items[i]->name.c_str()), lightGroup, TREE_LIGHT,
                     scene.lights.items[i], TREE_IMAGE_LIGHT, TREE_IMAGE_LIGHT);
  tree->Expand(sceneGroup, true);
  tree->Expand(cameraGroup, true);
  tree->Expand(lightGroup, true);
}

QTreeWidgetItem* CMainFrame::InsertModelItem(vkModel* model) {
  return tree->InsertItem(QString::fromUtf8(model->name.c_str()), sceneGroup, TREE_MODEL, model, TREE_IMAGE_MODEL,
                          TREE_IMAGE_MODEL);
}

void CMainFrame::OnTreeEvent(CVKTreeView*, intptr_t, intptr_t) {}

void CMainFrame::OnTreeSelect(CVKTreeView*, int type, void* data) {
  scene.flags &= (uint8_t)~SCENE_NAVIGATE;
  scene.activeCamera = nullptr;
  scene.selectedLight = nullptr;
  grid->SetMode(type, data);
  switch (type) {
    case TREE_SCENE:
      ShowScene();
      break;
    case TREE_CAMERA:
      scene.activeCamera = static_cast<vkCamera*>(data);
      ShowCamera(static_cast<vkCamera*>(data));
      scene.flags |= SCENE_GEOMETRY_DIRTY;
      break;
    case TREE_LIGHT:
      scene.selectedLight = static_cast<gLightBase*>(data);
      ShowLight(static_cast<gLightBase*>(data));
      break;
    default:
      grid->Clear();
      break;
  }
}

void CMainFrame::OnTreeCommand(CVKTreeView*, int command, intptr_t) {
  vkSetCurrentDevice(view.GetDevice());
  QTreeWidgetItem* item = nullptr;
  if (command == ID_ADD_CAMERA) {
    vkCamera* cam = scene.AddCamera();
    item = tree->InsertItem(QString::fromUtf8(cam->name.c_str()), cameraGroup, TREE_CAMERA, cam, TREE_IMAGE_CAMERA,
                            TREE_IMAGE_CAMERA);
    tree->Expand(cameraGroup, true);
  } else if (command == ID_ADD_POINT_LIGHT) {
    gLightBase* light = scene.AddLight(GMGR_ADD_POINT_LIGHT);
    if (!light) return;
    item = tree->InsertItem(QString::fromUtf8(light->name.c_str()), lightGroup, TREE_LIGHT, light, TREE_IMAGE_LIGHT,
                            TREE_IMAGE_LIGHT);
    tree->Expand(lightGroup, true);
  }
  if (item) tree->Select(item);
}

// ---- the grid -----------------------------------------------------------------------------------

void CMainFrame::ShowScene() {
  static const char* const names[] = {"Open", "Width", "Height", "VertexNum", "FaceNum"};
  static const char* const labels[] = {"開啟場景", "影像寬", "影像高", "模型頂點數量", "模型面數"};
  grid->SetRows(names, 5);
  grid->SetLabels(labels, 5);
  grid->SetRowValue(0, QString(), kRowModel);
  grid->SetRowValue(1, QString::number(scene.width), 8);  // kind 8: text
  grid->SetRowValue(2, QString::number(scene.height), 8);
  grid->SetRowValue(3, QString::number(scene.vertexTotal), kRowReadOnly);
  grid->SetRowValue(4, QString::number(scene.faceCount), kRowReadOnly);
}

void CMainFrame::ShowCamera(vkCamera* camera) {
  if (!camera) {
    grid->Clear();
    return;
  }
  static const char* const names[] = {"Name", "Eye", "LookAt", "ViewUp", "ViewNear", "ViewFar"};
  static const char* const labels[] = {"名稱", "眼睛位置", "觀察位置", "射影機上方方向", "最近距離", "最遠距離"};
  auto vec = [](const VKVEC3& v) {
    char buf[128];
    snprintf(buf, sizeof buf, "%3.3f %3.3f %3.3f", v.x, v.y, v.z);
    return QString::fromLatin1(buf);
  };
  auto num = [](float f) {
    char buf[64];
    snprintf(buf, sizeof buf, "%3.3f", f);
    return QString::fromLatin1(buf);
  };
  grid->SetRows(names, 6);
  grid->SetLabels(labels, 6);
  grid->SetRowValue(0, QString::fromUtf8(camera->name.c_str()), kRowText);
  grid->SetRowValue(1, vec(camera->eye), 34);
  grid->SetRowValue(2, vec(camera->target), 34);
  grid->SetRowValue(3, vec(camera->up), 34);
  grid->SetRowValue(4, num(camera->viewNear), kRowNumber);
  grid->SetRowValue(5, num(camera->viewFar), kRowNumber);
  scene.flags |= SCENE_NAVIGATE;
}

void CMainFrame::ShowLight(gLightBase* light) {
  if (!light) {
    grid->Clear();
    return;
  }
  int count = 0;
  const char** names = light->GetPropertyNames(&count);
  int labelCount = 0;
  const char** labels = light->GetPropertyLabels(&labelCount);
  grid->SetRows(names, count);
  grid->SetLabels(labels, labelCount);
  for (int i = 0; i < count; ++i) {
    int kind = 0;
    VKSTR text = light->GetPropertyText(i, &kind);
    grid->SetRowValue(i, QString::fromUtf8(text.c_str()), kind);
  }
}

// Edits write back only to a light; a model file chosen in the scene page's "Open" row is added
// to the scene as a dropped one would be.
void CMainFrame::OnGridValueChanged(CVKEditGrid* g, int row, const char* text) {
  if (g->GetMode() == TREE_LIGHT) {
    auto* light = static_cast<gLightBase*>(g->GetObject());
    if (!light) return;
    light->SetPropertyText(row, text);
    if (row == 1) {
      // The tree shows the name the light kept.
      if (QTreeWidgetItem* item = tree->FindItem(light, TREE_LIGHT))
        item->setText(0, QString::fromUtf8(light->name.c_str()));
    }
    int kind = 0;
    VKSTR now = light->GetPropertyText(row, &kind);
    if (QString::fromUtf8(now.c_str()) != g->GetRowValue(row)) g->SetRowValue(row, QString::fromUtf8(now.c_str()), kind);
  } else if (g->GetMode() == TREE_SCENE && row == 0 && text && *text) {
    LoadDroppedModel(text);
  }
}

void CMainFrame::OnGridHover(CVKEditGrid*, int, const char* label) {
  statusBarWnd->showMessage(QString::fromUtf8(label ? label : ""));
}

void CMainFrame::OnGridRowSelected(CVKEditGrid* g, int row, const char* text) {
  if (g->GetMode() == TREE_LIGHT) OnGridValueChanged(g, row, text);
}

void CMainFrame::OnGridButton(CVKEditGrid* g, int row, const char* text) { OnGridValueChanged(g, row, text); }

// ---- the view: drops, overlay, picking ----------------------------------------------------------

void CMainFrame::LoadDroppedModel(const char* path) {
  vkSetCurrentDevice(view.GetDevice());
  ++gBusy;
  scene.SetProgress("Load Model", 0);
  vkModel* model = scene.LoadModel(path);
  --gBusy;
  if (!model) return;
  InsertModelItem(model);
  tree->Expand(sceneGroup, true);
  if (grid->GetMode() == TREE_SCENE) ShowScene();
}

void CMainFrame::OnDropFile(CVK3dView*, const char* path) {
  if (!path) return;
  const char* dot = strrchr(path, '.');
  if (dot && strcasecmp(dot, ".ibl") == 0) {
    OpenScene(QString::fromUtf8(path));
    return;
  }
  LoadDroppedModel(path);
}

void CMainFrame::OnGizmoMoved(vkGizmos* overlay) {
  gLightBase* light = scene.selectedLight;
  if (grid->GetMode() != TREE_LIGHT || !light || light->type != GLIGHT_POINT || grid->GetObject() != light) return;
  char text[160];
  snprintf(text, sizeof text, "%3.3f %3.3f %3.3f", overlay->position.x, overlay->position.y, overlay->position.z);
  light->SetPropertyText(2, text);
  grid->SetRowValue(2, QString::fromLatin1(text), 34);
}

void CMainFrame::OnGizmoEvent(vkGizmos*) {}

void CMainFrame::OnLightPicked(gMgr*, gLightBase* light) {
  QTreeWidgetItem* item = tree->FindItem(light, TREE_LIGHT);
  if (!item) return;
  if (tree->current != item) tree->Select(item);
  grid->SelectRow(2, true, 0);
}

// ---- the log ------------------------------------------------------------------------------------

void CMainFrame::AddLogLine(const char* text, uint32_t color) {
  if (!text) return;
  QString line = QString::fromUtf8(text);
  while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r'))) line.chop(1);
  const int index = logList.AddString(line, color);
  logList.SetTopIndex(index);
  // While a command loads or saves, pending events are dispatched so that the log (and the
  // view's progress box) repaint during the long operation. Anywhere else (inside a frame, a
  // resize, a show) dispatching could run deferred deletions under the caller: the list only
  // schedules its repaint.
  if (gBusy > 0 && gInFrame == 0 && created && !destroyed)
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  else
    logList.viewport()->update();
}

// ---- status bar ---------------------------------------------------------------------------------

QString CMainFrame::StatusText() const { return statusBarWnd ? statusBarWnd->currentMessage() : QString(); }

// While a modal dialog (file dialog, about box) runs, the view draws no frames: nothing in the
// scene can change then, and the dialog gets the whole event loop.
bool CMainFrame::eventFilter(QObject* watched, QEvent* e) {
  if (watched == &view && e->type() == QEvent::Timer && QApplication::activeModalWidget()) return true;
  // The camera follows the mouse only on frames that redraw the geometry; a held button asks for
  // them, and so does the wheel while a camera is being navigated.
  if (watched == &view && e->type() == QEvent::Wheel && (scene.flags & SCENE_NAVIGATE))
    scene.flags |= SCENE_GEOMETRY_DIRTY;
  return QMainWindow::eventFilter(watched, e);
}

bool CMainFrame::event(QEvent* e) {
  // Menu and tool-bar prompts go to the message pane; with no prompt it says it is ready.
  if (e->type() == QEvent::StatusTip) {
    const QString tip = static_cast<QStatusTipEvent*>(e)->tip();
    if (statusBarWnd) statusBarWnd->showMessage(tip.isEmpty() ? QString::fromUtf8(kReady) : tip);
    return true;
  }
  return QMainWindow::event(e);
}

void CMainFrame::SetFileDialog(FileDialogFn fn, void* user) {
  gFileDialog = fn;
  gFileDialogUser = user;
}

void CMainFrame::SetAboutBox(AboutFn fn, void* user) {
  gAbout = fn;
  gAboutUser = user;
}

CMainFrame* CMainFrame::LogFrame() { return gLogFrame; }
