// Shared between the stand-in's own source files; never included by the engine.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "win32/win32.h"

// A window of this process. HWND points to one of these; handles of windows of other processes
// are RemoteWindow records (see ipc.cpp) told apart by the magic word.
struct HWND__ {
  static constexpr uint32_t kMagic = 0x57494E44;  // "WIND"
  uint32_t magic = kMagic;
  std::string className;
  std::string title;
  WNDPROC proc = nullptr;
  DWORD style = 0, exStyle = 0;
  RECT rect{};        // window rectangle in screen coordinates
  int clientW = 0, clientH = 0;
  HWND parent = nullptr;
  bool visible = false;
  bool acceptFiles = false;
  LONG_PTR userData = 0;
  HDC dc = nullptr;
  void* display = nullptr;  // SDL_Window* when the window is shown on a display; null offscreen
  uint32_t displayId = 0;   // SDL window id
  void* endpoint = nullptr; // the published endpoint of a top-level window (ipc.cpp)
};

namespace w32 {

// ---- window.cpp: window records and the message queue of the process ----------------------
HWND__* LocalWindow(HWND hwnd);                  // null unless hwnd is a live window of this process
HWND LocalFind(const char* cls, const char* title);
void PostLocal(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);  // appends to the queue (any thread)
void WakeQueue();                                 // wakes a GetMessage/WaitMessage that is waiting
LRESULT CallProc(HWND__* w, UINT msg, WPARAM wp, LPARAM lp);
// A drop handle for WM_DROPFILES holding these paths; freed by DragFinish.
HDROP NewDrop(const std::vector<std::string>& paths);

// ---- display.cpp: the display, when there is one (SDL2) ------------------------------------
bool DisplayAvailable();                   // a video driver other than offscreen could start
bool DisplayCreate(HWND__* w);             // a real window for w (top-level windows only)
void DisplayDestroy(HWND__* w);
void DisplayShow(HWND__* w, bool show);
void DisplaySetTitle(HWND__* w);
void DisplaySetRect(HWND__* w, bool topmost);
void DisplayFocus(HWND__* w);
void DisplayAcceptFiles(HWND__* w, bool on);
// Translates pending display events into window messages, waiting up to timeoutMs (0: no wait)
// for the first one. Returns true when anything was posted.
bool DisplayPump(int timeoutMs);
bool DisplayDesktopSize(int* w, int* h, int* bits);
// The widths of the frame the display puts around the client area of a window of that style
// (left, top, right, bottom); all 0 offscreen and for frameless styles.
RECT DisplayFrame(DWORD style, DWORD exStyle);
// The virtual-key code of an SDL key code (SDL_Keycode), 0 for keys without one.
UINT VirtualKeyFromSdl(int32_t sdlKeycode);
int DisplayMessageBox(HWND owner, const char* text, const char* caption, UINT type);  // -1: no display

// ---- ipc.cpp: endpoints that other processes find and send to -----------------------------
void* Publish(HWND__* w);     // creates the endpoint of a top-level window; null when it cannot
void Unpublish(HWND__* w);
void Republish(HWND__* w);    // class or title changed
// Serves requests waiting on this process's endpoints (delivering WM_COPYDATA to the windows'
// procedures and answering). Returns true when one was served.
bool ServeEndpoints(int timeoutMs);
// Finds a window of another process; returns a handle whose SendMessageA goes to that process.
HWND RemoteFind(const char* cls, const char* title);
bool IsRemote(HWND hwnd);
LRESULT RemoteSend(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
bool RemoteAlive(HWND hwnd);

}  // namespace w32
