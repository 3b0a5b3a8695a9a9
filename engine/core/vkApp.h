// The engine's own window: creates a stand-alone window (windowed or full screen), runs its
// message loop with idle work, and passes every message to the message manager (vkMsg).
// Without a display the window is offscreen; everything else behaves the same.
#pragma once
#include <cstdint>

#include "core/vkCursor.h"
#include "core/vkStr.h"
#include "win32/win32.h"

#define VKAPP_FULLSCREEN 0x1   // full-screen mode active
#define VKAPP_TOPMOST 0x2      // the window stays on top
#define VKAPP_RESIZABLE 0x4    // resizable frame
#define VKAPP_QUIT 0x8         // quit requested
#define VKAPP_OWNCURSOR 0x10   // the application sets its own cursor on mouse moves
#define VKAPP_CUSTOMSTYLE 0x20 // custom window style in use
#define VKAPP_SIZEMOVE 0x40    // the window is being moved or sized (idle work paused)

class vkApp : public vkCursor {
 public:
  HWND hWnd = nullptr;
  HDC hDC = nullptr;
  HINSTANCE hInstance = nullptr;
  int width = 800;
  int height = 600;
  int bits = 32;
  uint32_t flags = 0;  // VKAPP_* bits
  VKSTR title;
  VKSTR className = "VK_2";
  DWORD customStyle = 0;
  DWORD customExStyle = 0;
  bool classRegistered = false;  // this program registered className

  vkApp() = default;
  ~vkApp() override;

  using vkCursor::Show;

  // Sets the parameters and creates the window. extraFlags adds VKAPP_TOPMOST, VKAPP_RESIZABLE,
  // VKAPP_OWNCURSOR, ...; a null class name means "VK_2".
  virtual bool Create(const char* title, int width, int height, int bits, bool fullScreen, uint32_t extraFlags,
                      const char* className);
  virtual bool CreateWindow();
  // Restores the display mode, releases the device context, destroys the window and
  // unregisters the class; each failure is shown and the rest still runs.
  virtual void Destroy();
  // Colour depth of the desktop.
  virtual int DesktopBits();
  virtual void SetParameters(const char* title, int width, int height, int bits, bool fullScreen);
  // Re-creates the window in full-screen mode / as a window.
  virtual void EnterFullScreen();
  virtual void LeaveFullScreen();
  // The window grows to the size of the desktop.
  virtual void FillDesktop();
  // Switches the display to width x height x bits in full-screen mode.
  virtual bool ChangeDisplayMode();
  virtual void DesktopSize(int* w, int* h);
  // A custom style pair; style 0 goes back to the default style.
  virtual void SetStyle(DWORD style, DWORD exStyle = 0);
  virtual void AcceptFiles(bool on);
  // The message loop: until a quit is requested, dispatch messages, and when none is waiting
  // (and the window is not being moved or sized) run the message manager's idle functions.
  // Destroys the window at the end.
  virtual void Run();
  virtual void Hide();
  virtual void Show();
  virtual void UseOwnCursor(bool on = true);
  virtual UINT_PTR SetTimer(UINT_PTR id, UINT ms, TIMERPROC proc);
  virtual BOOL KillTimer(UINT_PTR id);

  // The window procedure of the engine's window class.
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

 private:
  void ChooseStyle(DWORD* style, DWORD* exStyle) const;
};
