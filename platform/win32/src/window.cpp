// Windows of this process: the class table, window records, the one message queue of the
// process, window timers and dispatch.
//
// A window is a HWND__ record; it lives offscreen (a size and no pixels) unless a display exists,
// in which case display.cpp gives top-level windows a real window. Top-level windows are also
// published (ipc.cpp) so that other processes find them and send to them.
//
// The queue follows the platform's order: posted messages first in the order they were posted,
// then the quit message once nothing else is posted, then timer messages. Timer messages are not
// queued: a due timer is reported when the queue is read, so at most one is pending per timer.
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD kErrorInvalidWindowHandle = 1400;
constexpr DWORD kErrorClassAlreadyExists = 1410;
constexpr DWORD kErrorClassDoesNotExist = 1411;
constexpr DWORD kErrorClassHasWindows = 1412;
constexpr DWORD kErrorCannotFindWndClass = 1407;
constexpr UINT kTimerMinimumMs = 10;  // shorter periods are raised to this, as on the platform

// Owns copies of the class strings, and wc points into them. The record must therefore stay where
// it is; std::map never moves its nodes, so the pointers hold until the class is erased.
struct ClassRecord {
  WNDCLASSA wc{};
  std::string name;
  std::string menuName;
  ATOM atom = 0;
};

// The device context GetDC hands out: one per window for its whole life.
struct DcRecord {
  static constexpr uint32_t kMagic = 0x57444320;  // "WDC "
  uint32_t magic = kMagic;
  HWND hwnd = nullptr;
};

// The address of this record is the HDROP. It counts as valid while it is in State::drops.
struct DropRecord {
  std::vector<std::string> paths;
};

// Created or updated by SetTimer. No message exists for it until TakeLocked finds due in the past
// and builds one.
struct Timer {
  HWND hwnd;  // null: a thread timer
  UINT_PTR id;
  UINT ms;
  TIMERPROC proc;
  Clock::time_point due;
};

// Everything of the window side. Window records, classes and the focus are touched by the
// thread that owns the windows; the queue and timers are shared with other threads.
struct State {
  std::recursive_mutex winLock;  // windows, classes, drops
  // A HWND is the address of its record, and membership here is what makes it valid. Handles are
  // looked up in this set before they are dereferenced.
  std::unordered_set<HWND__*> windows;
  std::vector<HWND__*> order;  // creation order, for finding
  // Windows inside DestroyWindow. It stops a second destruction from within WM_DESTROY and keeps
  // LocalFind from returning a dying window.
  std::unordered_set<HWND__*> destroying;
  // Filled when ShowWindow shows a window and emptied by UpdateWindow, which turns the mark into
  // one WM_PAINT.
  std::unordered_set<HWND__*> needsPaint;
  std::map<std::string, ClassRecord> classes;  // key: lower-case name
  // Atoms count up from here and fit in 16 bits, so FindClass can tell an atom passed as a class
  // name from a text pointer.
  ATOM nextAtom = 0xC000;
  std::unordered_set<DropRecord*> drops;
  HWND focus = nullptr;
  HWND foreground = nullptr;
  // Above zero while SetForegroundWindow is sending WM_ACTIVATE; nested calls then change the
  // foreground window without sending messages.
  int activating = 0;

  // Lock order is qLock first, then winLock, because TakeLocked runs under qLock and WindowMatches
  // takes winLock. Code holding winLock must not take qLock, or two threads can deadlock. This
  // mutex is not recursive.
  std::mutex qLock;  // queue, quit flag and timers
  std::condition_variable qWake;
  std::deque<MSG> queue;
  // A flag and not a queued message: several PostQuitMessage calls before the next read yield a
  // single WM_QUIT carrying the last code.
  bool quitPending = false;
  int quitCode = 0;
  // Set by WakeQueue so that a wait can end although no message was posted; WaitSources clears it.
  bool woken = false;
  std::vector<Timer> timers;
  UINT_PTR nextThreadTimer = 0x7FF0;
};

State& S() {
  static State* s = new State;  // never destroyed: windows may be used from atexit handlers
  return *s;
}

// The desktop record is not in State::windows. LocalWindow accepts it by a separate comparison, so
// functions that alter or destroy windows have to refuse it themselves.
HWND__* Desktop() {
  static HWND__* d = [] {
    HWND__* w = new HWND__;
    w->className = "#32769";
    w->visible = true;
    return w;
  }();
  return d;
}

std::string Lower(const char* s) {
  std::string r = s ? s : "";
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return r;
}

// The caller must hold winLock, and the returned pointer is good only until the class is erased.
// The name may be a text in any case or an atom.
ClassRecord* FindClass(LPCSTR name) {
  State& s = S();
  if (!name) return nullptr;
  if (IS_INTRESOURCE(name)) {
    ATOM a = (ATOM)(ULONG_PTR)name;
    for (auto& kv : s.classes)
      if (kv.second.atom == a) return &kv.second;
    return nullptr;
  }
  auto it = s.classes.find(Lower(name));
  return it == s.classes.end() ? nullptr : &it->second;
}

bool TopLevel(const HWND__* w) { return !(w->style & WS_CHILD); }

// The four fields are the thickness of the frame on each side, not a rectangle. Child windows have
// no frame here, so their client area equals their window rectangle.
RECT FrameOf(DWORD style, DWORD exStyle) {
  if (style & WS_CHILD) return RECT{0, 0, 0, 0};
  return w32::DisplayFrame(style, exStyle);
}

DWORD Now() { return GetTickCount(); }

// Stamps the time and cursor position of this moment. For posted messages that is when they were
// posted; for quit and timer messages it is when the queue is read.
MSG MakeMsg(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  MSG m{};
  m.hwnd = hwnd;
  m.message = msg;
  m.wParam = wp;
  m.lParam = lp;
  m.time = Now();
  GetCursorPos(&m.pt);
  return m;
}

bool InRange(UINT msg, UINT first, UINT last) {
  if (first == 0 && last == 0) return true;
  return msg >= first && msg <= last;
}

// hwnd filter of PeekMessage/GetMessage: null = any message of the thread, -1 = only messages
// without a window, otherwise that window and its descendants.
bool WindowMatches(HWND filter, HWND target) {
  if (!filter) return true;
  if (filter == (HWND)-1) return target == nullptr;
  State& s = S();
  std::lock_guard<std::recursive_mutex> g(s.winLock);
  // Climbs from the target through its parents until the filter is met. A record no longer in the
  // set ends the climb before its parent is read, and a null target never matches a specific
  // window.
  for (HWND h = target; h;) {
    if (h == filter) return true;
    HWND__* w = s.windows.count(h) ? h : nullptr;
    if (!w) break;
    h = w->parent;
  }
  return false;
}

// The set decides ownership: erasing succeeds once, so an unknown handle or one already freed is
// ignored.
void FreeDrop(HDROP drop) {
  State& s = S();
  std::lock_guard<std::recursive_mutex> g(s.winLock);
  DropRecord* d = static_cast<DropRecord*>(drop);
  if (s.drops.erase(d)) delete d;
}

// Takes (or with remove false, copies) the first message that passes the filters. qLock held.
bool TakeLocked(MSG* out, HWND filter, UINT first, UINT last, bool remove) {
  State& s = S();
  // Oldest first. A message that fails the filters keeps its place in the queue for a later read
  // with other filters.
  for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
    if (!InRange(it->message, first, last) || !WindowMatches(filter, it->hwnd)) continue;
    *out = *it;
    if (remove) s.queue.erase(it);
    return true;
  }
  if (s.quitPending) {
    // The quit message passes every filter.
    *out = MakeMsg(nullptr, WM_QUIT, (WPARAM)s.quitCode, 0);
    if (remove) s.quitPending = false;
    return true;
  }
  // Reached only when no posted message passes and no quit is pending, which gives timers the
  // lowest priority.
  if (!InRange(WM_TIMER, first, last)) return false;
  Clock::time_point now = Clock::now();
  Timer* best = nullptr;
  for (Timer& t : s.timers) {
    if (t.due > now || !WindowMatches(filter, t.hwnd)) continue;
    // Among the due timers the one overdue longest is reported, so a timer with a short period
    // cannot starve the others.
    if (!best || t.due < best->due) best = &t;
  }
  if (!best) return false;
  *out = MakeMsg(best->hwnd, WM_TIMER, best->id, (LPARAM)best->proc);
  // The next period starts at this read, not at the old due time. A 100 ms timer read 350 ms late
  // fires once and is next due 100 ms from now, without a burst to catch up. A peek that does not
  // remove leaves it due.
  if (remove) best->due = now + std::chrono::milliseconds(best->ms);
  return true;
}

// Milliseconds until the next timer is due (0 when one is due now), or -1 without timers.
int NextTimerMs() {
  State& s = S();
  std::lock_guard<std::mutex> g(s.qLock);
  if (s.timers.empty()) return -1;
  Clock::time_point now = Clock::now();
  int64_t best = INT64_MAX;
  for (const Timer& t : s.timers) {
    // Overdue timers give a negative difference, raised to 0. The conversion truncates, so 0.6 ms
    // left also counts as 0.
    int64_t d = std::chrono::duration_cast<std::chrono::milliseconds>(t.due - now).count();
    best = std::min(best, std::max<int64_t>(0, d));
  }
  // Capped before narrowing, so a very long period cannot overflow int.
  return (int)std::min<int64_t>(best, 1 << 30);
}

bool AnyDisplayWindow() {
  State& s = S();
  std::lock_guard<std::recursive_mutex> g(s.winLock);
  for (HWND__* w : s.windows)
    if (w->display) return true;
  return false;
}

// Requests from other processes are served and display events become messages before the
// queue is looked at, as the platform delivers sent messages first.
void ServeSources() {
  w32::ServeEndpoints(0);
  if (AnyDisplayWindow()) w32::DisplayPump(0);
}

// Waits up to timeoutMs for something to arrive: a request from another process ends the wait
// at once, so do posts from other threads; display events are looked at after a short slice.
void WaitSources(int timeoutMs) {
  State& s = S();
  bool display = AnyDisplayWindow();
  // ReadQueue asks for 1 to 10 ms. With a display window the slice is at most 4 ms, because
  // display events do not end this wait and are seen on the next pass.
  int slice = std::min(timeoutMs, display ? 4 : 10);
  Clock::time_point start = Clock::now();
  if (w32::ServeEndpoints(slice)) return;
  auto left = std::chrono::milliseconds(slice) - (Clock::now() - start);
  if (left.count() > 0) {
    std::unique_lock<std::mutex> g(s.qLock);
    s.qWake.wait_for(g, left, [&] { return s.woken || !s.queue.empty() || s.quitPending; });
    // Cleared under qLock, so a wake-up that arrives after this point is kept for the next wait.
    s.woken = false;
  }
}

// Reads the queue; waits when wait is set and nothing passes the filters.
bool ReadQueue(MSG* out, HWND filter, UINT first, UINT last, bool remove, bool wait) {
  State& s = S();
  for (;;) {
    // Runs without qLock: turning events into messages goes through the queue, and taking the lock
    // a second time on this thread would deadlock.
    ServeSources();
    {
      std::lock_guard<std::mutex> g(s.qLock);
      if (TakeLocked(out, filter, first, last, remove)) return true;
    }
    if (!wait) return false;
    int t = NextTimerMs();
    // No timers gives 10, a timer due now gives 1 and one due in 500 ms gives 10. The upper bound
    // makes the loop return to ServeSources regularly.
    int timeout = t < 0 ? 10 : std::clamp(t, 1, 10);  // a due timer filtered out must not spin
    WaitSources(timeout);
  }
}

// Drops the messages and timers of a window that is going away. Since a handle is an address, a
// new window could get the same one and would otherwise receive the leftovers.
void RemoveQueued(HWND hwnd) {
  State& s = S();
  std::vector<HDROP> drops;
  {
    std::lock_guard<std::mutex> g(s.qLock);
    for (auto it = s.queue.begin(); it != s.queue.end();) {
      if (it->hwnd == hwnd) {
        // An undelivered WM_DROPFILES still owns its file list, as no handler will call DragFinish
        // for it. The handles are collected here and freed once the queue is unlocked.
        if (it->message == WM_DROPFILES) drops.push_back((HDROP)it->wParam);
        it = s.queue.erase(it);
      } else {
        ++it;
      }
    }
    s.timers.erase(std::remove_if(s.timers.begin(), s.timers.end(), [&](const Timer& t) { return t.hwnd == hwnd; }),
                   s.timers.end());
  }
  for (HDROP d : drops) FreeDrop(d);
}

// The client size travels in one LPARAM, width in the low 16 bits and height in the high 16.
void SendSize(HWND__* w) {
  w32::CallProc(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(w->clientW, w->clientH));
}

// WM_MOVE carries where the client area begins.
void SendMove(HWND__* w) {
  // With the window at left 100 and a frame 8 wide on the left, the message carries x 108. For a
  // child the frame is zero and the position is passed unchanged.
  RECT f = FrameOf(w->style, w->exStyle);
  w32::CallProc(w, WM_MOVE, 0, MAKELPARAM(w->rect.left + f.left, w->rect.top + f.top));
}

}  // namespace

namespace w32 {

// The validity check for handles: null for one that was destroyed, never existed or belongs to
// another process. It compares addresses only. A window procedure may destroy its window, so call
// this again after each CallProc before touching the record.
HWND__* LocalWindow(HWND hwnd) {
  if (!hwnd) return nullptr;
  State& s = S();
  std::lock_guard<std::recursive_mutex> g(s.winLock);
  if (hwnd == Desktop()) return Desktop();
  return s.windows.count(hwnd) ? hwnd : nullptr;
}

// A null class or title matches anything. The class is compared ignoring case, the title exactly,
// and the window created first wins. Children and windows being destroyed are skipped.
HWND LocalFind(const char* cls, const char* title) {
  State& s = S();
  std::lock_guard<std::recursive_mutex> g(s.winLock);
  for (HWND__* w : s.order) {
    if (!TopLevel(w) || s.destroying.count(w)) continue;
    if (cls && strcasecmp(cls, w->className.c_str()) != 0) continue;
    if (title && w->title != title) continue;
    return w;
  }
  return nullptr;
}

// Does not check the handle; PostMessageA does that for its callers. The message is built before
// locking, and the reader is notified after unlocking so that it does not wake straight into a
// held lock.
void PostLocal(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  State& s = S();
  MSG m = MakeMsg(hwnd, msg, wp, lp);
  {
    std::lock_guard<std::mutex> g(s.qLock);
    s.queue.push_back(m);
  }
  s.qWake.notify_all();
}

void WakeQueue() {
  State& s = S();
  {
    std::lock_guard<std::mutex> g(s.qLock);
    s.woken = true;
  }
  s.qWake.notify_all();
}

// Calls the procedure directly on the current thread, or the default one when the window has none.
// Callers here hold neither lock, since the procedure may post, send, or create and destroy
// windows.
LRESULT CallProc(HWND__* w, UINT msg, WPARAM wp, LPARAM lp) {
  if (!w) return 0;
  if (w->proc) return w->proc((HWND)w, msg, wp, lp);
  return DefWindowProcA((HWND)w, msg, wp, lp);
}

// The handle stays valid until FreeDrop, reached through DragFinish or, for an undelivered
// message, through RemoveQueued.
HDROP NewDrop(const std::vector<std::string>& paths) {
  State& s = S();
  DropRecord* d = new DropRecord{paths};
  std::lock_guard<std::recursive_mutex> g(s.winLock);
  s.drops.insert(d);
  return (HDROP)d;
}

}  // namespace w32

// ---- classes ---------------------------------------------------------------------------------

ATOM RegisterClassA(const WNDCLASSA* wc) {
  // A class is registered by text only; a number or an empty name is refused.
  if (!wc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) || !*wc->lpszClassName) {
    SetLastError(87);  // invalid parameter
    return 0;
  }
  State& s = S();
  std::lock_guard<std::recursive_mutex> g(s.winLock);
  // The key is lower case, so "View" and "VIEW" collide, while the record keeps the spelling given
  // for GetClassNameA.
  std::string key = Lower(wc->lpszClassName);
  if (s.classes.count(key)) {
    SetLastError(kErrorClassAlreadyExists);
    return 0;
  }
  ClassRecord& r = s.classes[key];
  r.wc = *wc;
  r.name = wc->lpszClassName;
  // The caller's strings need not outlive this call, so both are copied and the pointers
  // redirected to the copies. A menu given as a number is no string and stays as it is.
  if (wc->lpszMenuName && !IS_INTRESOURCE(wc->lpszMenuName)) {
    r.menuName = wc->lpszMenuName;
    r.wc.lpszMenuName = r.menuName.c_str();
  }
  r.wc.lpszClassName = r.name.c_str();
  r.atom = s.nextAtom++;
  return r.atom;
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance) {
  State& s = S();
  std::lock_guard<std::recursive_mutex> g(s.winLock);
  ClassRecord* r = FindClass(className);
  if (!r) {
    SetLastError(kErrorClassDoesNotExist);
    return FALSE;
  }
  // A class cannot go while a window of it exists, children included.
  for (HWND__* w : s.windows) {
    if (strcasecmp(w->className.c_str(), r->name.c_str()) == 0) {
      SetLastError(kErrorClassHasWindows);
      return FALSE;
    }
  }
  // Erases by the recorded name, because className may have been an atom.
  s.classes.erase(Lower(r->name.c_str()));
  return TRUE;
}

BOOL GetClassInfoA(HINSTANCE instance, LPCSTR className, WNDCLASSA* out) {
  State& s = S();
  std::lock_guard<std::recursive_mutex> g(s.winLock);
  ClassRecord* r = FindClass(className);
  if (!r) {
    SetLastError(kErrorClassDoesNotExist);
    return FALSE;
  }
  // The strings in the copy point into the class record and are valid until the class is
  // unregistered.
  if (out) *out = r->wc;
  return TRUE;
}

// ---- window records --------------------------------------------------------------------------

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int w, int h,
                     HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  State& s = S();
  WNDPROC proc;
  std::string cls;
  {
    std::lock_guard<std::recursive_mutex> g(s.winLock);
    ClassRecord* r = FindClass(className);
    if (!r) {
      SetLastError(kErrorCannotFindWndClass);
      return nullptr;
    }
    // Copied while locked, because the record could be erased once the lock is released.
    proc = r->wc.lpfnWndProc;
    cls = r->name;
  }
  // A child of the desktop window stands for a window that another toolkit shows inside one of
  // its own (the editor's 3D view in a Qt widget): no parent record, no display window of its own,
  // not published. A child without any parent is an error.
  bool desktopChild = parent == Desktop() && (style & WS_CHILD);
  if (parent == Desktop()) parent = nullptr;
  if (parent && !w32::LocalWindow(parent)) {
    SetLastError(kErrorInvalidWindowHandle);
    return nullptr;
  }
  if ((style & WS_CHILD) && !parent && !desktopChild) {
    SetLastError(1406);  // a child window needs a parent
    return nullptr;
  }

  HWND__* win = new HWND__;
  win->className = cls;
  win->title = title ? title : "";
  win->proc = proc;
  // The window starts hidden whatever the style asks. ShowWindow at the end sets the bit, so
  // WM_SHOWWINDOW follows WM_CREATE, WM_SIZE and WM_MOVE.
  win->style = style & ~WS_VISIBLE;
  win->exStyle = exStyle;
  win->parent = parent;
  int dw = 0, dh = 0;
  if (!parent) {
    dw = GetSystemMetrics(SM_CXSCREEN);
    dh = GetSystemMetrics(SM_CYSCREEN);
  }
  // A default x makes y default as well, and a default width does the same for the height; the
  // values passed for y and h are then ignored.
  if (x == CW_USEDEFAULT) x = y = 0;
  if (w == CW_USEDEFAULT) {
    // Three quarters of the screen: 1920 by 1080 gives 1440 by 810. A child with a parent gets
    // zero, and its owner has to size it.
    w = parent ? 0 : dw * 3 / 4;
    h = parent ? 0 : dh * 3 / 4;
  }
  if (w < 0) w = 0;
  if (h < 0) h = 0;
  win->rect = RECT{x, y, x + w, y + h};
  RECT f = FrameOf(style, exStyle);
  // The size asked for includes the frame: width 800 with 8 on each side leaves a client width of
  // 784. A window smaller than its frame gets 0 instead of a negative size.
  win->clientW = std::max(0, w - (int)(f.left + f.right));
  win->clientH = std::max(0, h - (int)(f.top + f.bottom));
  {
    std::lock_guard<std::recursive_mutex> g(s.winLock);
    // Registered before WM_CREATE is sent, so that the procedure can already use the handle with
    // the other functions.
    s.windows.insert(win);
    s.order.push_back(win);
  }
  if (TopLevel(win) && w32::DisplayAvailable()) {
    if (!w32::DisplayCreate(win)) {
      win->display = nullptr;  // stays offscreen
    }
  }

  // Carries the position and size after defaults were resolved, and the style as requested,
  // including WS_VISIBLE, which win->style does not have yet.
  CREATESTRUCTA cs{};
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.cx = w;
  cs.cy = h;
  cs.x = x;
  cs.y = y;
  cs.style = (LONG)style;
  cs.lpszName = win->title.c_str();
  cs.lpszClass = win->className.c_str();
  cs.dwExStyle = exStyle;
  // A procedure cancels the creation by returning -1. The window then goes through the normal
  // DestroyWindow and receives WM_DESTROY.
  if (w32::CallProc(win, WM_CREATE, 0, (LPARAM)&cs) == -1) {
    DestroyWindow(win);
    SetLastError(1400);
    return nullptr;
  }
  if (!w32::LocalWindow(win)) return nullptr;  // destroyed during its creation
  // As on the platform, a new window hears its size and position right after WM_CREATE.
  SendSize(win);
  if (!w32::LocalWindow(win)) return nullptr;
  SendMove(win);
  if (!w32::LocalWindow(win)) return nullptr;
  // Published only after the creation messages went through, so other processes do not find a
  // window that may still be cancelled.
  if (TopLevel(win)) w32::Publish(win);
  if (style & WS_VISIBLE) ShowWindow(win, SW_SHOW);
  return win;
}

// Hides the window, sends WM_DESTROY, destroys the children, then withdraws the window from the
// other sides and frees the record. The handle remains valid until the children are gone, so
// handlers may still use it.
BOOL DestroyWindow(HWND hwnd) {
  State& s = S();
  HWND__* w = w32::LocalWindow(hwnd);
  if (!w || w == Desktop()) {
    SetLastError(kErrorInvalidWindowHandle);
    return FALSE;
  }
  {
    std::lock_guard<std::recursive_mutex> g(s.winLock);
    if (!s.destroying.insert(w).second) return TRUE;  // already on its way out
  }
  if (w->visible) {
    w->visible = false;
    w32::DisplayShow(w, false);
  }
  w32::CallProc(w, WM_DESTROY, 0, 0);
  // Children go after their parent has seen WM_DESTROY, as on the platform.
  std::vector<HWND__*> children;
  {
    std::lock_guard<std::recursive_mutex> g(s.winLock);
    for (HWND__* c : s.order)
      if (c->parent == w) children.push_back(c);
  }
  for (HWND__* c : children) DestroyWindow(c);

  w32::Unpublish(w);
  w32::DisplayDestroy(w);
  // Done after the last message to the window, so that whatever the handlers posted or started
  // during WM_DESTROY is removed too.
  RemoveQueued(w);
  {
    std::lock_guard<std::recursive_mutex> g(s.winLock);
    s.windows.erase(w);
    s.order.erase(std::remove(s.order.begin(), s.order.end(), w), s.order.end());
    s.destroying.erase(w);
    s.needsPaint.erase(w);
    // Focus and foreground are simply cleared; no window is told or chosen in its place.
    if (s.focus == w) s.focus = nullptr;
    if (s.foreground == w) s.foreground = nullptr;
  }
  // The window owns its device context, which ends here and not in ReleaseDC.
  delete reinterpret_cast<DcRecord*>(w->dc);
  w->magic = 0;
  delete w;
  return TRUE;
}

// A handle that is not local may stand for a window of another process, which is then asked
// whether it still lives.
BOOL IsWindow(HWND hwnd) {
  if (w32::LocalWindow(hwnd)) return TRUE;
  if (hwnd && w32::IsRemote(hwnd)) return w32::RemoteAlive(hwnd) ? TRUE : FALSE;
  return FALSE;
}

// Returns whether the window was visible before, not whether the call succeeded. When nothing
// changes, no message is sent.
BOOL ShowWindow(HWND hwnd, int cmd) {
  HWND__* w = w32::LocalWindow(hwnd);
  if (!w || w == Desktop()) return FALSE;
  bool was = w->visible;
  bool show = cmd != SW_HIDE;
  if (was == show) return was ? TRUE : FALSE;
  w->visible = show;
  if (show)
    w->style |= WS_VISIBLE;
  else
    w->style &= ~WS_VISIBLE;
  w32::CallProc(w, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  // The handler may have destroyed the window, so w must not be read until the handle has been
  // checked again.
  if (!w32::LocalWindow(hwnd)) return was ? TRUE : FALSE;
  w32::DisplayShow(w, show);
  if (show) {
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.winLock);
    s.needsPaint.insert(w);
  }
  return was ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hwnd) {
  HWND__* w = w32::LocalWindow(hwnd);
  if (!w) return FALSE;
  State& s = S();
  bool paint;
  {
    std::lock_guard<std::recursive_mutex> g(s.winLock);
    // The mark is removed before WM_PAINT is sent, so an UpdateWindow call inside the handler does
    // not paint again. A hidden window keeps its mark.
    paint = w->visible && s.needsPaint.erase(w) > 0;
  }
  if (paint) w32::CallProc(w, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
  HWND__* w = w32::LocalWindow(hwnd);
  if (!w || w == Desktop()) {
    SetLastError(kErrorInvalidWindowHandle);
    return FALSE;
  }
  if (!(flags & SWP_NOZORDER)) {
    if (after == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
    if (after == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
  }
  RECT r = w->rect;
  if (!(flags & SWP_NOMOVE)) {
    // Moving keeps the size: a rectangle 100,100 to 300,200 moved to 50,60 ends at 250,160.
    LONG ww = r.right - r.left, wh = r.bottom - r.top;
    r.left = x;
    r.top = y;
    r.right = x + ww;
    r.bottom = y + wh;
  }
  if (!(flags & SWP_NOSIZE)) {
    // Sizing keeps the top left corner, which is the new one when both are changed. Negative sizes
    // become 0.
    r.right = r.left + std::max(0, cx);
    r.bottom = r.top + std::max(0, cy);
  }
  w->rect = r;
  RECT f = FrameOf(w->style, w->exStyle);
  w->clientW = std::max(0, (int)(r.right - r.left - f.left - f.right));
  w->clientH = std::max(0, (int)(r.bottom - r.top - f.top - f.bottom));
  w32::DisplaySetRect(w, (w->exStyle & WS_EX_TOPMOST) != 0);
  WINDOWPOS wp{hwnd, after, (int)r.left, (int)r.top, (int)(r.right - r.left), (int)(r.bottom - r.top), flags};
  // WM_MOVE and WM_SIZE come from DefWindowProcA in answer to this message. A procedure that
  // handles it without passing it on receives neither.
  w32::CallProc(w, WM_WINDOWPOSCHANGED, 0, (LPARAM)&wp);
  if (!w32::LocalWindow(hwnd)) return TRUE;
  if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOW);
  return TRUE;
}

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
  HWND__* w = w32::LocalWindow(hwnd);
  if (!w || w == Desktop()) return FALSE;
  w->title = text ? text : "";
  // Other processes find windows by title, so the published entry has to follow the change.
  // Children are not published.
  if (TopLevel(w)) w32::Republish(w);
  w32::DisplaySetTitle(w);
  return TRUE;
}

namespace {
// max counts the terminator: "Editor" with max 4 writes "Edi" and returns 3. Without a usable
// buffer nothing is written and 0 is returned.
int CopyOut(const std::string& s, LPSTR out, int max) {
  if (!out || max <= 0) return 0;
  int n = std::min((int)s.size(), max - 1);
  memcpy(out, s.data(), (size_t)n);
  out[n] = 0;
  return n;
}
}  // namespace

int GetWindowTextA(HWND hwnd, LPSTR out, int max) {
  HWND__* w = w32::LocalWindow(hwnd);
  if (!w) {
    // An unknown handle leaves an empty string, so a caller that ignores the result does not read
    // stale text.
    if (out && max > 0) out[0] = 0;
    return 0;
  }
  return CopyOut(w->title, out, max);
}

int GetClassNameA(HWND hwnd, LPSTR out, int max) {
  HWND__* w = w32::LocalWindow(hwnd);
  if (!w) {
    SetLastError(kErrorInvalidWindowHandle);
    return 0;
  }
  return CopyOut(w->className, out, max);
}

BOOL GetClientRect(HWND hwnd, RECT* r) {
  HWND__* w = w32::LocalWindow(hwnd);
  if (!w || !r) return FALSE;
  if (w == Desktop()) {
    *r = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return TRUE;
  }
  *r = RECT{0, 0, w->clientW, w->clientH};
  return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT* r) {
  HWND__* w = w32::LocalWindow(hwnd);
  if (!w || !r) return FALSE;
  if (w == Desktop()) return GetClientRect(hwnd, r);
  *r = w->rect;
  return TRUE;
}

// Grows a client rectangle to the window rectangle that contains it, the reverse of the
// calculation in CreateWindowExA. With a frame of 8, 30, 8, 8 the area 0,0,640,480 becomes
// -8,-30,648,488.
BOOL AdjustWindowRectEx(RECT* r, DWORD style, BOOL menu, DWORD exStyle) {
  if (!r) return FALSE;
  RECT f = FrameOf(style, exStyle);
  r->left -= f.left;
  r->top -= f.top;
  r->right += f.right;
  r->bottom += f.bottom;
  return TRUE;
}

BOOL SetForegroundWindow(HWND hwnd) {
  State& s = S();
  HWND__* w = w32::LocalWindow(hwnd);
  if (!w || w == Desktop()) return FALSE;
  HWND old;
  {
    std::lock_guard<std::recursive_mutex> g(s.winLock);
    old = s.foreground;
    if (old == hwnd) return TRUE;
    // Recorded before any message goes out, so handlers that call GetForegroundWindow see the new
    // window.
    s.foreground = hwnd;
  }
  w32::DisplayFocus(w);
  // A window that reactivates itself while being deactivated gets no second round of messages.
  if (s.activating > 0) return TRUE;
  ++s.activating;
  if (old && w32::LocalWindow(old)) w32::CallProc(old, WM_ACTIVATE, WA_INACTIVE, (LPARAM)hwnd);
  // The handler of the old window may have chosen another foreground window or destroyed this one;
  // activation is then left out.
  if (s.foreground == hwnd && w32::LocalWindow(hwnd)) w32::CallProc(w, WM_ACTIVATE, WA_ACTIVE, (LPARAM)old);
  --s.activating;
  return TRUE;
}

HWND GetForegroundWindow() {
  State& s = S();
  std::lock_guard<std::recursive_mutex> g(s.winLock);
  return s.foreground;
}

// Returns the previous focus window, so null can also mean that none had it. Passing null removes
// the focus.
HWND SetFocus(HWND hwnd) {
  State& s = S();
  HWND__* w = hwnd ? w32::LocalWindow(hwnd) : nullptr;
  if (hwnd && (!w || w == Desktop())) {
    SetLastError(kErrorInvalidWindowHandle);
    return nullptr;
  }
  HWND old;
  {
    std::lock_guard<std::recursive_mutex> g(s.winLock);
    old = s.focus;
    if (old == hwnd) return old;
    s.focus = hwnd;
  }
  // The new focus is already stored when the messages go out. Both windows are checked just before
  // their message, since either may be gone, the second through the handler of the first.
  if (old && w32::LocalWindow(old)) w32::CallProc(old, WM_KILLFOCUS, (WPARAM)hwnd, 0);
  if (w && w32::LocalWindow(hwnd)) w32::CallProc(w, WM_SETFOCUS, (WPARAM)old, 0);
  return old;
}

HWND GetFocus() {
  State& s = S();
  std::lock_guard<std::recursive_mutex> g(s.winLock);
  return s.focus;
}

HWND GetDesktopWindow() { return Desktop(); }

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  HWND__* w = w32::LocalWindow(hwnd);
  if (!w || w == Desktop()) {
    SetLastError(kErrorInvalidWindowHandle);
    return 0;
  }
  LONG_PTR old = 0;
  switch (index) {
    case GWLP_USERDATA:
      old = w->userData;
      w->userData = value;
      break;
    case GWL_STYLE:
      old = (LONG_PTR)w->style;
      w->style = (DWORD)value;
      // Keeps the visible flag in step with the style bit. No WM_SHOWWINDOW is sent, and the
      // display side is not called.
      w->visible = (w->style & WS_VISIBLE) != 0;
      break;
    case GWL_EXSTYLE:
      old = (LONG_PTR)w->exStyle;
      w->exStyle = (DWORD)value;
      break;
    default:
      SetLastError(1413);  // invalid index
      return 0;
  }
  // The old value may itself be 0, so clearing the error lets a caller tell that case from a
  // failure.
  SetLastError(0);
  return old;
}

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
  HWND__* w = w32::LocalWindow(hwnd);
  if (!w) {
    SetLastError(kErrorInvalidWindowHandle);
    return 0;
  }
  switch (index) {
    case GWLP_USERDATA:
      return w->userData;
    case GWL_STYLE:
      return (LONG_PTR)w->style;
    case GWL_EXSTYLE:
      return (LONG_PTR)w->exStyle;
  }
  SetLastError(1413);
  return 0;
}

int GetSystemMetrics(int index) {
  // These values stand unless DisplayDesktopSize overwrites them, so window sizes can be computed
  // without a display.
  int w = 1920, h = 1080, bits = 32;
  w32::DisplayDesktopSize(&w, &h, &bits);
  switch (index) {
    case SM_CXSCREEN:
      return w;
    case SM_CYSCREEN:
      return h;
  }
  return 0;
}

HDC GetDC(HWND hwnd) {
  HWND__* w = w32::LocalWindow(hwnd);
  if (!w) return nullptr;
  // Created on first use and then returned again for each call, which lets WindowFromDC find the
  // window by comparing pointers.
  if (!w->dc) w->dc = reinterpret_cast<HDC>(new DcRecord{DcRecord::kMagic, hwnd});
  return w->dc;
}

int ReleaseDC(HWND hwnd, HDC dc) {
  HWND__* w = w32::LocalWindow(hwnd);
  if (!w || !dc || w->dc != dc) return 0;
  return 1;  // the window keeps its own context until it is destroyed
}

HWND WindowFromDC(HDC dc) {
  if (!dc) return nullptr;
  State& s = S();
  std::lock_guard<std::recursive_mutex> g(s.winLock);
  for (HWND__* w : s.windows)
    if (w->dc == dc) return w;
  // The desktop can have a context too but is not in the set just searched.
  if (Desktop()->dc == dc) return Desktop();
  return nullptr;
}

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_WINDOWPOSCHANGED: {
      // The platform's default turns a position change into the move and size messages.
      HWND__* w = w32::LocalWindow(hwnd);
      const WINDOWPOS* p = reinterpret_cast<const WINDOWPOS*>(lp);
      if (!w || !p) return 0;
      if (!(p->flags & SWP_NOMOVE)) SendMove(w);
      // The WM_MOVE handler may have destroyed the window, hence the new check before WM_SIZE.
      if (!(p->flags & SWP_NOSIZE) && w32::LocalWindow(hwnd)) SendSize(w);
      return 0;
    }
  }
  return 0;
}

// ---- finding and messages ------------------------------------------------------------------

HWND FindWindowA(LPCSTR className, LPCSTR title) {
  // Windows of this process take precedence; other processes are searched only when none matches.
  if (HWND h = w32::LocalFind(className, title)) return h;
  return w32::RemoteFind(className, title);
}

// Bypasses the queue: a local window's procedure has run when this returns, on the calling thread.
// Windows of other processes are reached through RemoteSend.
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (HWND__* w = w32::LocalWindow(hwnd)) return w32::CallProc(w, msg, wp, lp);
  if (hwnd && w32::IsRemote(hwnd)) return w32::RemoteSend(hwnd, msg, wp, lp);
  SetLastError(kErrorInvalidWindowHandle);
  return 0;
}

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // A null window is allowed and posts a message to the thread. Unlike SendMessageA this refuses
  // windows of other processes.
  if (hwnd && !w32::LocalWindow(hwnd)) {
    SetLastError(kErrorInvalidWindowHandle);
    return FALSE;
  }
  w32::PostLocal(hwnd, msg, wp, lp);
  return TRUE;
}

void PostQuitMessage(int code) {
  State& s = S();
  {
    std::lock_guard<std::mutex> g(s.qLock);
    s.quitPending = true;
    s.quitCode = code;
  }
  s.qWake.notify_all();
}

BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT first, UINT last, UINT remove) {
  MSG m;
  // Without PM_REMOVE the message stays, and the next read with the same filters can report it
  // again.
  if (!ReadQueue(&m, hwnd, first, last, (remove & PM_REMOVE) != 0, false)) return FALSE;
  if (msg) *msg = m;
  return TRUE;
}

BOOL GetMessageA(MSG* msg, HWND hwnd, UINT first, UINT last) {
  if (hwnd && hwnd != (HWND)-1 && !w32::LocalWindow(hwnd)) {
    SetLastError(kErrorInvalidWindowHandle);
    // This -1 is not zero, so a loop that only tests for non-zero keeps running with an unfilled
    // msg; callers must test for it.
    return -1;
  }
  MSG m;
  ReadQueue(&m, hwnd, first, last, true, true);
  if (msg) *msg = m;
  return m.message == WM_QUIT ? FALSE : TRUE;
}

BOOL WaitMessage() {
  MSG m;
  // Peeks without removing, so the message that ended the wait is still there for the next read.
  ReadQueue(&m, nullptr, 0, 0, false, true);
  return TRUE;
}

// Reports success for any message and posts no character messages.
BOOL TranslateMessage(const MSG* msg) { return msg ? TRUE : FALSE; }

LRESULT DispatchMessageA(const MSG* msg) {
  if (!msg) return 0;
  // TakeLocked puts the timer's callback in lParam. Such a timer bypasses the window procedure,
  // and this is how thread timers, which have no window, get delivered.
  if (msg->message == WM_TIMER && msg->lParam) {
    TIMERPROC proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  HWND__* w = w32::LocalWindow(msg->hwnd);
  if (!w || w == Desktop()) return 0;
  return w32::CallProc(w, msg->message, msg->wParam, msg->lParam);
}

// ---- timers ----------------------------------------------------------------------------------

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT ms, TIMERPROC proc) {
  if (hwnd && !w32::LocalWindow(hwnd)) {
    SetLastError(kErrorInvalidWindowHandle);
    return 0;
  }
  if (ms < kTimerMinimumMs) ms = kTimerMinimumMs;
  State& s = S();
  {
    std::lock_guard<std::mutex> g(s.qLock);
    Clock::time_point due = Clock::now() + std::chrono::milliseconds(ms);
    for (Timer& t : s.timers) {
      // The same window and id restart the existing timer with a new period and callback. A thread
      // timer with id 0 never matches, so each such call creates a new one.
      if (t.hwnd == hwnd && t.id == id && (hwnd || id)) {
        t.ms = ms;
        t.proc = proc;
        t.due = due;
        // 0 would mean failure, so a window timer with id 0 returns 1. It is stored as 0 all the
        // same, and KillTimer needs that 0.
        return hwnd ? (id ? id : 1) : id;
      }
    }
    if (!hwnd) {
      // A thread timer gets a fresh id that no other thread timer has.
      for (;;) {
        // The id passed in is replaced, so the caller must keep the returned one. The first is
        // 0x7FF1, as the counter is raised before use; 0 is skipped if it wraps.
        id = ++s.nextThreadTimer;
        if (!id) continue;
        bool taken = false;
        for (const Timer& t : s.timers) taken |= !t.hwnd && t.id == id;
        if (!taken) break;
      }
    }
    s.timers.push_back(Timer{hwnd, id, ms, proc, due});
  }
  s.qWake.notify_all();
  return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.qLock);
  for (auto it = s.timers.begin(); it != s.timers.end(); ++it) {
    if (it->hwnd == hwnd && it->id == id) {
      // Timer messages are not queued, so removing the record is enough: no later read can report
      // this timer.
      s.timers.erase(it);
      return TRUE;
    }
  }
  return FALSE;
}

// ---- dropped files ---------------------------------------------------------------------------

void DragAcceptFiles(HWND hwnd, BOOL accept) {
  HWND__* w = w32::LocalWindow(hwnd);
  if (!w || w == Desktop()) return;
  // The state is kept as a flag and as a style bit, so GetWindowLongPtrA reports it, and is then
  // passed to the display side.
  w->acceptFiles = accept != FALSE;
  if (accept)
    w->exStyle |= WS_EX_ACCEPTFILES;
  else
    w->exStyle &= ~WS_EX_ACCEPTFILES;
  w32::DisplayAcceptFiles(w, w->acceptFiles);
}

UINT DragQueryFileA(HDROP drop, UINT index, LPSTR out, UINT max) {
  State& s = S();
  std::lock_guard<std::recursive_mutex> g(s.winLock);
  DropRecord* d = static_cast<DropRecord*>(drop);
  if (!d || !s.drops.count(d)) return 0;
  // This index asks for the number of files instead of a path.
  if (index == 0xFFFFFFFFu) return (UINT)d->paths.size();
  if (index >= d->paths.size()) return 0;
  const std::string& p = d->paths[index];
  if (!out) return (UINT)p.size();  // the length without the terminator
  if (max == 0) return 0;
  // max includes the terminator: an 11-character path with max 5 copies 4 characters and returns
  // 4. Calling first with a null buffer gives the length, to which one must be added.
  UINT n = (UINT)std::min<size_t>(p.size(), max - 1);
  memcpy(out, p.data(), n);
  out[n] = 0;
  return n;
}

void DragFinish(HDROP drop) { FreeDrop(drop); }
