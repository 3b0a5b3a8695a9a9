// The message manager: turns window messages into calls of registered callbacks and keeps the
// mouse and keyboard state (vkInput). Both the engine's own window (vkApp) and a window of the
// editor that hosts the engine pass every message they receive to vkMsg.Dispatch, so the same
// state and callbacks serve both set-ups.
//
// Callbacks are plain functions, one list per kind of message; register with Add and remove
// with Remove on the list, e.g. vkMsg.mouseMove.Add(OnMove).
#pragma once
#include "core/vkList.h"
#include "win32/win32.h"

typedef void (*VKMSGSIZE)(int width, int height);
typedef void (*VKMSGWINDOWPOS)(WINDOWPOS* pos);
typedef void (*VKMSGCOPYDATA)(COPYDATASTRUCT* data, HWND sender);
typedef void (*VKMSGKEY)(UINT key, LPARAM lParam);
typedef void (*VKMSGTIMER)(UINT_PTR id, TIMERPROC proc);
typedef void (*VKMSGMOUSEMOVE)(int x, int y);
typedef void (*VKMSGBUTTON)(int button, int x, int y);  // button 0 left, 1 right, 2 middle
typedef void (*VKMSGDBLCLICK)(int button, WPARAM wParam, int x, int y);
typedef void (*VKMSGWHEEL)(WPARAM wParam);  // the signed delta is the high word
typedef void (*VKMSGANY)(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
typedef void (*VKMSGIDLE)();

class vkMsgMgr {
 public:
  vk::List<VKMSGSIZE> size;            // WM_SIZE: (width, height)
  vk::List<VKMSGWINDOWPOS> windowPos;  // WM_WINDOWPOSCHANGED: (position record)
  vk::List<VKMSGCOPYDATA> copyData;    // WM_COPYDATA: (record, sender)
  vk::List<VKMSGKEY> keyDown;          // WM_KEYDOWN, WM_SYSKEYDOWN: (key, lParam)
  vk::List<VKMSGKEY> keyUp;            // WM_KEYUP, WM_SYSKEYUP: (key, lParam)
  vk::List<VKMSGTIMER> timer;          // WM_TIMER: (id, timer procedure)
  vk::List<VKMSGMOUSEMOVE> mouseMove;  // WM_MOUSEMOVE: (x, y)
  vk::List<VKMSGBUTTON> buttonDown;    // WM_[LRM]BUTTONDOWN: (button, x, y)
  vk::List<VKMSGBUTTON> buttonUp;      // WM_[LRM]BUTTONUP: (button, x, y)
  vk::List<VKMSGDBLCLICK> dblClick;    // WM_[LRM]BUTTONDBLCLK: (button, wParam, x, y)
  vk::List<VKMSGWHEEL> wheel;          // WM_MOUSEWHEEL: (wParam)
  vk::List<VKMSGANY> all;              // every message, after the specific list
  vk::List<VKMSGIDLE> idle;            // run by vkApp::Run when no message is waiting

  constexpr vkMsgMgr() = default;
  vkMsgMgr(const vkMsgMgr&) = delete;
  vkMsgMgr& operator=(const vkMsgMgr&) = delete;
  virtual ~vkMsgMgr() = default;

  // Updates the input state for the message, calls the callbacks of its kind, then every
  // callback of the all-messages list.
  void Dispatch(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  // Calls every idle function in the order they were added.
  void Idle();
  // Empties every list.
  void Clear();
};

// The one message manager of the process; it exists before any other engine object.
extern vkMsgMgr vkMsg;
