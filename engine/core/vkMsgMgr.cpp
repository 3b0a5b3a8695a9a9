/*
 * Routes each window message to the callbacks registered for its kind. Dispatch first records
 * mouse and keyboard changes in the shared vkInput, then runs the list for that kind and last the
 * list that sees every message, so a callback reading vkInput finds the state as it is after the
 * message. CallAll walks the lists for both Dispatch and Idle and rereads them at each step, since
 * a callback may change them.
 */
#include "core/vkMsgMgr.h"

#include "core/vkInput.h"

// Constant-initialised, so it is usable from any other global's construction.
constinit vkMsgMgr vkMsg;

namespace {

// Calls every callback of a list in order. A callback may remove itself during its call: the
// loop then stays at the same index so that the one after it is not skipped, and it never reads
// past the end.
template <class F, class... A>
void CallAll(const vk::List<F>& list, A... args) {
  // The count is read again on each pass, so a Clear made from inside a callback ends the walk.
  for (int i = 0; i < list.count;) {
    F f = list.items[i];
    if (f) f(args...);
    // With A, B, C and B removing itself at index 1, C moves to index 1; it differs from f, so i
    // stays 1 and C is called next.
    if (i < list.count && list.items[i] == f) ++i;
  }
}

int ButtonOf(UINT msg) {
  switch (msg) {
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_LBUTTONDBLCLK: return 0;
    case WM_RBUTTONDOWN: case WM_RBUTTONUP: case WM_RBUTTONDBLCLK: return 1;
    // Dispatch calls this from its button cases alone, so only middle-button messages arrive here.
    default: return 2;
  }
}

}  // namespace

void vkMsgMgr::Dispatch(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Signed extraction, because a captured mouse can report negative positions. Only the mouse
  // cases below use the two values.
  int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
  switch (msg) {
    case WM_SIZE:
      CallAll(size, (int)LOWORD(lParam), (int)HIWORD(lParam));
      break;
    case WM_WINDOWPOSCHANGED:
      CallAll(windowPos, reinterpret_cast<WINDOWPOS*>(lParam));
      break;
    case WM_COPYDATA:
      CallAll(copyData, reinterpret_cast<COPYDATASTRUCT*>(lParam), reinterpret_cast<HWND>(wParam));
      break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      vkInput.keys[wParam & 0xFF] = 1;
      vkInput.lastKey = (uint8_t)(wParam & 0xFF);
      vkInput.keyDown = 1;
      CallAll(keyDown, (UINT)wParam, lParam);
      break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      vkInput.keys[wParam & 0xFF] = 0;
      vkInput.lastKey = (uint8_t)(wParam & 0xFF);
      vkInput.keyUp = 1;
      CallAll(keyUp, (UINT)wParam, lParam);
      break;
    case WM_TIMER:
      CallAll(timer, (UINT_PTR)wParam, reinterpret_cast<TIMERPROC>(lParam));
      break;
    case WM_MOUSEMOVE:
      // The movement is taken before the old position is overwritten: going from 100 to 107 gives
      // dx = 7.
      vkInput.dx = x - vkInput.x;
      vkInput.dy = y - vkInput.y;
      vkInput.x = x;
      vkInput.y = y;
      vkInput.mouseEvents = (uint8_t)((vkInput.mouseEvents & ~(VKMOUSE_DOWN | VKMOUSE_UP)) | VKMOUSE_MOVE);
      CallAll(mouseMove, x, y);
      break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: {
      int b = ButtonOf(msg);
      vkInput.buttons[b] = 1;
      vkInput.mouseEvents |= VKMOUSE_DOWN;
      vkInput.lastButton = (uint8_t)b;
      CallAll(buttonDown, b, x, y);
      break;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
      int b = ButtonOf(msg);
      vkInput.buttons[b] = 0;
      vkInput.mouseEvents |= VKMOUSE_UP;
      vkInput.lastButton = (uint8_t)b;
      CallAll(buttonUp, b, x, y);
      break;
    }
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK: {
      int b = ButtonOf(msg);
      // Windows sends this message in place of the second button-down, so the button is marked as
      // held here too.
      vkInput.buttons[b] = 1;
      CallAll(dblClick, b, wParam, x, y);
      break;
    }
    case WM_MOUSEWHEEL:
      vkInput.wheel = GET_WHEEL_DELTA_WPARAM(wParam);
      CallAll(wheel, wParam);
      break;
  }
  // Messages without a case above also get here.
  CallAll(all, hwnd, msg, wParam, lParam);
}

void vkMsgMgr::Idle() { CallAll(idle); }

void vkMsgMgr::Clear() {
  size.SetCount(0);
  windowPos.SetCount(0);
  copyData.SetCount(0);
  keyDown.SetCount(0);
  keyUp.SetCount(0);
  timer.SetCount(0);
  mouseMove.SetCount(0);
  buttonDown.SetCount(0);
  buttonUp.SetCount(0);
  dblClick.SetCount(0);
  wheel.SetCount(0);
  all.SetCount(0);
  idle.SetCount(0);
}
