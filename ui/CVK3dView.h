// The 3D view host: the child window that owns the render device, drives the frame loop from its
// timer and hands every input message to the engine's message dispatch.
//
// The device draws into a window record of the Win32 stand-in made for this widget. On an X11
// display the widget is a native child window (no Qt paint engine) whose handle the stand-in
// turns into an EGL window surface, so frames are presented straight into it. Where Qt has no
// native X11 window (the offscreen platform), the device renders offscreen and the widget paints
// the frame the device presented last.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QWidget>

#include "win32/win32.h"

class vkRDevBase;

class CVK3dView : public QWidget {
  Q_OBJECT

 public:
  // Device types of SetDeviceType.
  enum { DEVICE_D3D9 = 0, DEVICE_GL = 1, DEVICE_DDRAW = 2, DEVICE_GDI = 3 };

  typedef void (*RESIZECALLBACK)(void* user, CVK3dView* view, int width, int height);
  typedef void (*TICKCALLBACK)(void* user, CVK3dView* view, float elapsed);
  typedef void (*VIEWCALLBACK)(void* user, CVK3dView* view);  // draw, mouse move, destroy
  typedef void (*DROPCALLBACK)(void* user, CVK3dView* view, const char* path);

  void* resizeUser = nullptr;
  RESIZECALLBACK resizeCallback = nullptr;
  void* tickUser = nullptr;
  TICKCALLBACK tickCallback = nullptr;
  void* drawUser = nullptr;
  VIEWCALLBACK drawCallback = nullptr;
  void* mouseMoveUser = nullptr;
  VIEWCALLBACK mouseMoveCallback = nullptr;
  void* destroyUser = nullptr;
  VIEWCALLBACK destroyCallback = nullptr;
  void* dropUser = nullptr;
  DROPCALLBACK dropCallback = nullptr;

  QElapsedTimer frameTimer;  // time since the previous tick
  int deviceType = DEVICE_D3D9;
  int width = 0, height = 0;  // client size
  int timerPeriod = 1;        // milliseconds
  vkRDevBase* device = nullptr;
  HWND hwnd = nullptr;        // the stand-in's window record of this view

  CVK3dView();
  ~CVK3dView() override;

  // Makes the view a child of parent ("VK3D View", 640 x 480, accepting dropped files), shows it
  // and creates the device of the current type.
  virtual bool Create(QWidget* parent);
  virtual vkRDevBase* GetDevice() { return device; }
  // One frame: tick callback, then BeginFrame / draw callback / EndFrame / Present, or a Resize
  // that recovers a lost device.
  virtual void Tick();
  virtual void SetDeviceType(int type);
  virtual void DestroyDevice();
  // The message handling of the view's window: every message goes to the engine's dispatch first.
  virtual LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);

  void SetResizeCallback(void* user, RESIZECALLBACK f) { resizeUser = user, resizeCallback = f; }
  void SetTickCallback(void* user, TICKCALLBACK f) { tickUser = user, tickCallback = f; }
  void SetDrawCallback(void* user, VIEWCALLBACK f) { drawUser = user, drawCallback = f; }
  void SetMouseMoveCallback(void* user, VIEWCALLBACK f) { mouseMoveUser = user, mouseMoveCallback = f; }
  void SetDestroyCallback(void* user, VIEWCALLBACK f) { destroyUser = user, destroyCallback = f; }
  void SetDropCallback(void* user, DROPCALLBACK f) { dropUser = user, dropCallback = f; }

  // True when frames go straight to the native window; false when the view paints read-back frames.
  bool PresentsNatively() const { return native; }
  // The frame shown in the view (the last presented one when painting read-back frames).
  QImage LastFrame() const;

  QPaintEngine* paintEngine() const override;

  // The virtual-key code of a Qt key event (0 for keys without one); shared by the kit's controls.
  static UINT VirtualKey(const QKeyEvent* e);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void timerEvent(QTimerEvent* e) override;
  bool event(QEvent* e) override;

 private:
  void OnSize(int w, int h);
  void OnDropFiles();
  void SendKey(QKeyEvent* e, bool down);
  void SendButton(QMouseEvent* e, int kind);  // 0 down, 1 up, 2 double click
  static LRESULT CALLBACK StandInProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);

  int timerId = 0;
  bool native = false;     // the device presents into this widget's X11 window
  unsigned long xid = 0;   // that window
  QStringList pendingDrop; // paths of the drop being delivered as WM_DROPFILES
};
