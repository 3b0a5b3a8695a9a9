// The editor's only top-level window: menu bar, tool bar, status bar and the four panes "Node"
// (scene tree), "Value" (property grid), "View" (3D view) and "Log". It holds the scene manager by
// value and is the glue between the controls and the scene: menu, tool-bar, tree and grid events
// become scene operations, and the selected object's properties fill the grid.
//
// Every control reports through a (user pointer, plain function) pair; the functions are small
// forwarders that call the virtual operation of the same name on the user pointer.
#pragma once

#include <QHash>
#include <QMainWindow>
#include <QString>

#include <cstdint>

#include "CVK3dView.h"
#include "CVKImageList.h"
#include "CVKListBox.h"
#include "CVKToolBar.h"
#include "gMgr.h"

class CVKDockPaneMgr;
class CVKEditGrid;
class CVKTreeView;
class QAction;
class QLabel;
class QMenu;
class QTreeWidgetItem;
class vkGizmos;

// Command numbers of the menu, the tool bar, the accelerators and the tree's context menus.
#define ID_FILE_NEW 57600
#define ID_FILE_OPEN 57601
#define ID_FILE_SAVE 57603
#define ID_APP_EXIT 57665
#define ID_EDIT_UNDO 57643
#define ID_EDIT_CUT 57635
#define ID_EDIT_COPY 57634
#define ID_EDIT_PASTE 57637
#define ID_VIEW_TOOLBAR 59392
#define ID_VIEW_STATUS_BAR 59393
#define ID_VIEW_HELPERS 32774
#define ID_APP_ABOUT 57664
#define ID_NEXT_PANE 57680
#define ID_PREV_PANE 57681
#define ID_SCENE_OPEN 1
#define ID_ADD_CAMERA 5
#define ID_ADD_POINT_LIGHT 7

// Tree item types; they are also the grid modes.
#define TREE_SCENE 1
#define TREE_CAMERA 2
#define TREE_LIGHT 3
#define TREE_MODEL 4

// Tree images (16 x 16 strip).
#define TREE_IMAGE_GROUP 0
#define TREE_IMAGE_GROUP_OPEN 1
#define TREE_IMAGE_MODEL 8
#define TREE_IMAGE_LIGHT 18
#define TREE_IMAGE_CAMERA 19
#define TREE_IMAGE_COUNT 20

class QPixmap;

// The application's icon (a lit sphere), drawn at `size` pixels: window icon and about box.
QPixmap BrivaneAppIcon(int size);

class CMainFrame : public QMainWindow {
  Q_OBJECT

 public:
  // Shows a file dialog (open or save) with a Qt name filter; true with the chosen path. Replaceable
  // so that tests choose a path without a modal dialog.
  typedef bool (*FileDialogFn)(void* user, QWidget* parent, bool save, const QString& filter, QString& path);
  // Shows the about box. Replaceable for the same reason.
  typedef void (*AboutFn)(void* user, QWidget* parent);

  // In declaration order, as the frame builds and tears them down.
  QStatusBar* statusBarWnd = nullptr;
  CVKToolBar toolBar;
  CVKDockPaneMgr* dock = nullptr;
  CVK3dView view;
  CVKListBox logList;
  CVKImageList treeImages;
  CVKTreeView* tree = nullptr;
  CVKEditGrid* grid = nullptr;
  QMenu* sceneMenu = nullptr;
  QMenu* cameraMenu = nullptr;
  QMenu* lightMenu = nullptr;
  gMgr scene;

  CMainFrame();
  ~CMainFrame() override;

  // The window's creation: tool bar, status bar, panes and their controls, the device, the
  // scene's Init and the first tree. False when the frame cannot be made (it must then be deleted).
  virtual bool Create();

  virtual void AddLogLine(const char* text, uint32_t color = 0);
  virtual void OnDropFile(CVK3dView* view, const char* path);
  virtual void OnTreeEvent(CVKTreeView* tree, intptr_t a, intptr_t b);
  virtual void OnTreeSelect(CVKTreeView* tree, int type, void* data);
  virtual void OnGridValueChanged(CVKEditGrid* grid, int row, const char* text);
  virtual void OnGridHover(CVKEditGrid* grid, int row, const char* label);
  virtual void OnGridRowSelected(CVKEditGrid* grid, int row, const char* text);
  virtual void OnGridButton(CVKEditGrid* grid, int row, const char* text);
  virtual void OnTreeCommand(CVKTreeView* tree, int command, intptr_t item);
  virtual void OnGizmoMoved(vkGizmos* overlay);
  virtual void OnGizmoEvent(vkGizmos* overlay);
  virtual void OnLightPicked(gMgr* scene, gLightBase* light);
  virtual void RebuildTree();
  virtual void ShowScene();
  virtual void ShowCamera(vkCamera* camera);
  virtual void ShowLight(gLightBase* light);

  // Runs a command as the menu, the tool bar or an accelerator would.
  void OnCommand(int command);
  // The menu action of a command (null for none).
  QAction* Action(int command) const;
  // Opens a scene file as the Open command does after its dialog; false leaves the scene as it was.
  bool OpenScene(const QString& path);
  void SaveSceneAs(const QString& path);
  // The tree groups made by RebuildTree.
  QTreeWidgetItem* SceneGroup() const { return sceneGroup; }
  QTreeWidgetItem* CameraGroup() const { return cameraGroup; }
  QTreeWidgetItem* LightGroup() const { return lightGroup; }
  // The text of the status bar's message pane.
  QString StatusText() const;
  // The window hosted by a pane ("Node", "Value", "View", "Log"): the pane's area on screen.
  QWidget* PaneWindow(const QString& name) const;

  static void SetFileDialog(FileDialogFn fn, void* user);
  static void SetAboutBox(AboutFn fn, void* user);
  // The frame that receives log lines (the application's main window), null while none.
  static CMainFrame* LogFrame();

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  bool CreateToolBar();
  bool CreateStatusBar();
  void CreateMenus();
  // Makes the four panes and returns false when the layout cannot be made.
  bool CreatePanes();
  void AttachPane(const QString& name, QWidget* window);
  QWidget* PaneHost(const QString& name);
  void CreateContextMenus();
  void SetHelpers(bool on);
  void FocusPane(int step);
  void OnDestroy();
  bool ChooseFile(bool save, QString& path);
  QTreeWidgetItem* InsertModelItem(vkModel* model);
  void LoadDroppedModel(const char* path);

  QTreeWidgetItem* sceneGroup = nullptr;
  QTreeWidgetItem* cameraGroup = nullptr;
  QTreeWidgetItem* lightGroup = nullptr;
  QHash<int, QAction*> actions;
  QLabel* statusIndicators[3] = {};
  bool created = false;
  bool destroyed = false;
  int busy = 0;  // > 0 while a command loads or saves: frames show the progress box

  friend struct CMainFrameThunks;
};
