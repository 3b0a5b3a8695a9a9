/*
 * Creates one Win32 window and pumps its messages. Create stores the parameters, then CreateWindow
 * registers the class if needed, picks a style and hands the object to the window procedure. The
 * flags are the state they share: WindowProc sets the quit and size-move bits, Run polls them
 * between messages, and Destroy reads the full-screen bit to decide whether to restore the display
 * mode. Destroy therefore has to run before that bit is cleared. Changing between full screen and
 * windowed tears the window down and builds a new one.
 */
#include "core/vkApp.h"

#include "core/vkMsgMgr.h"

namespace {

void ShutdownError(const char* text) { MessageBoxA(nullptr, text, "SHUTDOWN ERROR", MB_OK | MB_ICONINFORMATION); }

}  // namespace

vkApp::~vkApp() {
  // After Run there is normally nothing left to do here, since Destroy resets both fields.
  if (hWnd || classRegistered) vkApp::Destroy();
}

bool vkApp::Create(const char* title_, int width_, int height_, int bits_, bool fullScreen, uint32_t extraFlags,
                   const char* className_) {
  SetParameters(title_, width_, height_, bits_, fullScreen);
  // Full screen comes from its own parameter, and the quit and size-move bits are run-time state,
  // so extraFlags cannot set them. Other bits left from an earlier Create stay on, because this
  // only adds.
  flags |= extraFlags & ~(VKAPP_FULLSCREEN | VKAPP_QUIT | VKAPP_SIZEMOVE);
  className = className_ ? className_ : "VK_2";
  return CreateWindow();
}

// Full screen outranks a custom style, which outranks the default; VKAPP_RESIZABLE counts only for
// the default.
void vkApp::ChooseStyle(DWORD* style, DWORD* exStyle) const {
  if (flags & VKAPP_FULLSCREEN) {
    *style = WS_POPUP;
    *exStyle = WS_EX_APPWINDOW;
  } else if (flags & VKAPP_CUSTOMSTYLE) {
    *style = customStyle;
    *exStyle = customExStyle;
  } else {
    *style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    if (flags & VKAPP_RESIZABLE) *style |= WS_THICKFRAME;
    *exStyle = WS_EX_APPWINDOW | WS_EX_WINDOWEDGE;
  }
}

bool vkApp::CreateWindow() {
  if (!hInstance) hInstance = GetModuleHandleA(nullptr);
  WNDCLASSA existing;
  // A class already known under this name is reused and classRegistered is left alone, so Destroy
  // does not unregister a class this object did not register.
  if (!GetClassInfoA(hInstance, className.c_str(), &existing)) {
    WNDCLASSA wc{};
    wc.style = CS_OWNDC | CS_CLASSDC | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = hInstance;
    wc.hIcon = LoadIconA(hInstance, MAKEINTRESOURCEA(101));
    wc.hCursor = hCursor;
    wc.hbrBackground = nullptr;
    wc.lpszClassName = className.c_str();
    if (!RegisterClassA(&wc)) {
      Destroy();
      MessageBoxA(nullptr, "Failed To Register The Window Class.", "ERROR", MB_OK | MB_ICONEXCLAMATION);
      return false;
    }
    classRegistered = true;
  }

  DWORD style, exStyle;
  ChooseStyle(&style, &exStyle);

  // A client area of width x height centred on the screen, grown by the frame.
  int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  RECT r;
  r.left = (flags & VKAPP_FULLSCREEN) ? 0 : (sw - width) / 2;
  r.top = (flags & VKAPP_FULLSCREEN) ? 0 : (sh - height) / 2;
  r.right = r.left + width;
  r.bottom = r.top + height;
  // Turns the client rectangle into the outer one. For a window of 800 x 600 on a 1920 x 1080
  // screen, r starts as 560, 240, 1360, 840, and the frame then pushes its edges outwards.
  AdjustWindowRectEx(&r, style, FALSE, exStyle);
  int x = r.left, y = r.top, w = r.right - r.left, h = r.bottom - r.top;

  // The last argument reaches WindowProc in WM_CREATE, which is handled before this call returns,
  // so hWnd is not yet set at that point.
  hWnd = CreateWindowExA(exStyle, className.c_str(), title.c_str(), style, x, y, w, h, GetDesktopWindow(), nullptr,
                         hInstance, this);
  if (!hWnd)
    hWnd = CreateWindowExA(exStyle, className.c_str(), title.c_str(), style, x, y, w, h, nullptr, nullptr, hInstance,
                           this);
  if (!hWnd) {
    Destroy();
    MessageBoxA(nullptr, "Window Creation Error.", "ERROR", MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  hDC = GetDC(hWnd);

  ShowWindow(hWnd, SW_SHOW);
  UpdateWindow(hWnd);
  // If the mode switch fails the bit is dropped, so Destroy does not restore a mode that was never
  // changed.
  if ((flags & VKAPP_FULLSCREEN) && !ChangeDisplayMode()) flags &= ~VKAPP_FULLSCREEN;
  SetWindowPos(hWnd, (flags & VKAPP_TOPMOST) ? HWND_TOPMOST : HWND_TOP, x, y, w, h, SWP_SHOWWINDOW);
  SetForegroundWindow(hWnd);
  SetFocus(hWnd);
  return true;
}

void vkApp::Destroy() {
  if (flags & VKAPP_FULLSCREEN) ChangeDisplaySettingsA(nullptr, 0);
  // The order matters: ReleaseDC needs the window still alive, and a class can be unregistered
  // only once its windows are gone.
  if (hDC && !ReleaseDC(hWnd, hDC)) ShutdownError("Release Device Context Failed.");
  hDC = nullptr;
  if (hWnd && !DestroyWindow(hWnd)) ShutdownError("Could Not Release hWnd.");
  hWnd = nullptr;
  if (classRegistered && !UnregisterClassA(className.c_str(), hInstance)) ShutdownError("Could Not Unregister Class.");
  classRegistered = false;
}

int vkApp::DesktopBits() {
  DEVMODEA dm{};
  dm.dmSize = sizeof dm;
  if (!EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &dm)) return 32;
  return (int)dm.dmBitsPerPel;
}

void vkApp::SetParameters(const char* title_, int width_, int height_, int bits_, bool fullScreen) {
  title = title_;
  width = width_;
  height = height_;
  bits = bits_;
  if (fullScreen)
    flags |= VKAPP_FULLSCREEN;
  else
    flags &= ~VKAPP_FULLSCREEN;
}

void vkApp::EnterFullScreen() {
  if (flags & VKAPP_FULLSCREEN) return;
  Destroy();
  flags |= VKAPP_FULLSCREEN;
  CreateWindow();
}

void vkApp::LeaveFullScreen() {
  if (!(flags & VKAPP_FULLSCREEN)) return;
  Destroy();  // restores the display mode while the flag is still set
  flags &= ~VKAPP_FULLSCREEN;
  CreateWindow();
}

void vkApp::FillDesktop() {
  int w, h;
  DesktopSize(&w, &h);
  width = w;
  height = h;
  if (!hWnd) return;
  DWORD style = (DWORD)GetWindowLongPtrA(hWnd, GWL_STYLE), exStyle = (DWORD)GetWindowLongPtrA(hWnd, GWL_EXSTYLE);
  // Starting at 0, 0 and growing by the frame puts the client area over the whole desktop, with
  // the borders and caption beyond its edges.
  RECT r{0, 0, w, h};
  AdjustWindowRectEx(&r, style, FALSE, exStyle);
  SetWindowPos(hWnd, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER);
}

bool vkApp::ChangeDisplayMode() {
  DEVMODEA dm{};
  dm.dmSize = sizeof dm;
  dm.dmPelsWidth = (DWORD)width;
  dm.dmPelsHeight = (DWORD)height;
  dm.dmBitsPerPel = (DWORD)bits;
  dm.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
  if (ChangeDisplaySettingsA(&dm, CDS_FULLSCREEN) != DISP_CHANGE_SUCCESSFUL) {
    MessageBoxA(nullptr, "Fullscreen Mode Failed!", "Error", MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  return true;
}

void vkApp::DesktopSize(int* w, int* h) {
  if (w) *w = GetSystemMetrics(SM_CXSCREEN);
  if (h) *h = GetSystemMetrics(SM_CYSCREEN);
}

void vkApp::SetStyle(DWORD style, DWORD exStyle) {
  if (!style) {
    flags &= ~VKAPP_CUSTOMSTYLE;
    customStyle = customExStyle = 0;
  } else {
    flags |= VKAPP_CUSTOMSTYLE;
    customStyle = style;
    customExStyle = exStyle;
  }
  if (!hWnd) return;
  DWORD s, e;
  ChooseStyle(&s, &e);
  // The default styles lack WS_VISIBLE, so writing them unchanged would drop the bit from a window
  // that is showing.
  if (GetWindowLongPtrA(hWnd, GWL_STYLE) & WS_VISIBLE) s |= WS_VISIBLE;
  SetWindowLongPtrA(hWnd, GWL_STYLE, (LONG_PTR)s);
  SetWindowLongPtrA(hWnd, GWL_EXSTYLE, (LONG_PTR)e);
}

void vkApp::AcceptFiles(bool on) {
  if (hWnd) DragAcceptFiles(hWnd, on ? TRUE : FALSE);
}

void vkApp::Run() {
  // Clears the quit left by an earlier run; a quit requested before this call is forgotten too.
  flags &= ~VKAPP_QUIT;
  MSG msg;
  while (!(flags & VKAPP_QUIT)) {
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        flags |= VKAPP_QUIT;
      } else {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
    } else if (!(flags & (VKAPP_QUIT | VKAPP_SIZEMOVE))) {
      vkMsg.Idle();
    }
  }
  Destroy();
}

void vkApp::Hide() {
  if (hWnd) ShowWindow(hWnd, SW_HIDE);
}

void vkApp::Show() {
  if (hWnd) ShowWindow(hWnd, SW_SHOW);
}

void vkApp::UseOwnCursor(bool on) {
  if (on)
    flags |= VKAPP_OWNCURSOR;
  else
    flags &= ~VKAPP_OWNCURSOR;
}

// The :: picks the Win32 function over this member. Without a window the result is 0, the same as
// a failed timer.
UINT_PTR vkApp::SetTimer(UINT_PTR id, UINT ms, TIMERPROC proc) { return hWnd ? ::SetTimer(hWnd, id, ms, proc) : 0; }

BOOL vkApp::KillTimer(UINT_PTR id) { return hWnd ? ::KillTimer(hWnd, id) : FALSE; }

LRESULT CALLBACK vkApp::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) {
    const CREATESTRUCTA* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    if (cs) SetWindowLongPtrA(hwnd, GWLP_USERDATA, (LONG_PTR)cs->lpCreateParams);
  }
  // Still null for messages that arrive before WM_CREATE, hence the checks on app below.
  vkApp* app = reinterpret_cast<vkApp*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  // Comes before the switch so that the manager also sees messages which return early below.
  vkMsg.Dispatch(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_ACTIVATE:
      // The engine's window keeps itself the active one.
      if (LOWORD(wParam) == WA_INACTIVE) SetForegroundWindow(hwnd);
      return 0;
    case WM_CREATE:
    case WM_MOVE:
      return 0;
    case WM_CLOSE:
      // Only a request: Run ends and destroys the window.
      if (!app) break;
      app->flags |= VKAPP_QUIT;
      return 0;
    case WM_SYSCOMMAND:
      // Windows uses the low four bits of wParam internally, so they are masked off: 0xF142
      // becomes 0xF140, SC_SCREENSAVE. Returning 0 keeps the screen saver and monitor power-down
      // from starting.
      if ((wParam & 0xFFF0) == SC_SCREENSAVE || (wParam & 0xFFF0) == SC_MONITORPOWER) return 0;
      break;
    case WM_MOUSEMOVE:
      if (app && (app->flags & VKAPP_OWNCURSOR)) SetCursor(app->hCursor);
      return 0;
    case WM_ENTERSIZEMOVE:
      if (app) app->flags |= VKAPP_SIZEMOVE;
      break;
    case WM_EXITSIZEMOVE:
      if (app) app->flags &= ~VKAPP_SIZEMOVE;
      break;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}
