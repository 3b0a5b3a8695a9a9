// Windows, the message queue, timers, finding windows, dropped files, cursors and file search of
// the Win32 stand-in, all offscreen.
#include <gtest/gtest.h>

#include "test_env.h"
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../../platform/win32/src/internal.h"

namespace {

struct Seen {
  HWND hwnd;
  UINT msg;
  WPARAM wp;
  LPARAM lp;
};
// Global because a window procedure has no fixture to write to. Entries stand in order of arrival,
// and tests index them by position.
std::vector<Seen> gSeen;
LPVOID gCreateParam = nullptr;

// Records before handling, so a message that DefWindowProcA sends from inside another one is
// listed after the message that caused it.
LRESULT CALLBACK RecordProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  gSeen.push_back({h, m, wp, lp});
  // For WM_CREATE, lp points to a structure valid only during the call, so the parameter is copied
  // out here. The lp kept in gSeen must not be dereferenced later.
  if (m == WM_CREATE) gCreateParam = reinterpret_cast<CREATESTRUCTA*>(lp)->lpCreateParams;
  // The reply depends on the order of both parameters: wp 4 and lp 2 give 42, swapped they would
  // give 24.
  if (m == WM_USER + 50) return (LRESULT)(wp * 10 + lp);
  return DefWindowProcA(h, m, wp, lp);
}

// Returning -1 from WM_CREATE tells CreateWindowExA to abandon the window and return null.
LRESULT CALLBACK FailCreateProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  return m == WM_CREATE ? -1 : DefWindowProcA(h, m, wp, lp);
}

// Reuses Seen for timer callbacks: wp holds the timer id and lp the time passed to the callback.
std::vector<Seen> gTimerCalls;
void CALLBACK TimerProcA(HWND h, UINT m, UINT_PTR id, DWORD time) { gTimerCalls.push_back({h, m, id, (LPARAM)time}); }

// Searches the whole record without regard to the window, so a caller interested in one step has
// to clear gSeen before it.
bool HasMessage(UINT msg) {
  for (const Seen& s : gSeen)
    if (s.msg == msg) return true;
  return false;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSA wc{};
    wc.lpfnWndProc = RecordProc;
    wc.lpszClassName = "TestWindow";
    WNDCLASSA probe;
    // The class stays registered for the process and a second registration returns 0, so tests
    // after the first must find it here instead of registering again.
    if (!GetClassInfoA(nullptr, "TestWindow", &probe)) {
      ASSERT_NE(RegisterClassA(&wc), 0);
    }
    hwnd = Make("first");
    ASSERT_NE(hwnd, nullptr);
    // Drops the creation messages of the first window, so positions in gSeen count from the test's
    // own actions.
    gSeen.clear();
    gTimerCalls.clear();
  }
  void TearDown() override {
    // The list may hold windows a test has already destroyed, hence the IsWindow check.
    for (HWND h : made)
      if (IsWindow(h)) DestroyWindow(h);
    MSG m;
    // The queue belongs to the thread, not to a window. Thread messages or a pending WM_QUIT left
    // here would turn up in the next test.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  // Position 10, 20 and size 300 x 200 are relied on by the creation test, which expects them back
  // in WM_MOVE and WM_SIZE. Successful handles are remembered for TearDown.
  HWND Make(const char* title, DWORD style = WS_OVERLAPPEDWINDOW, HWND parent = nullptr, LPVOID param = nullptr) {
    HWND h = CreateWindowExA(0, "TestWindow", title, style, 10, 20, 300, 200, parent, nullptr, nullptr, param);
    if (h) made.push_back(h);
    return h;
  }
  HWND hwnd = nullptr;
  std::vector<HWND> made;
};

TEST_F(WindowTest, CreationAndDestructionReachTheProcedure) {
  int cookie = 0;
  gCreateParam = nullptr;
  gSeen.clear();
  HWND h = Make("second", WS_OVERLAPPEDWINDOW, nullptr, &cookie);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(gCreateParam, &cookie);
  // WM_CREATE, then the size and position of the new window.
  ASSERT_EQ(gSeen.size(), 3u);
  EXPECT_EQ(gSeen[0].msg, (UINT)WM_CREATE);
  EXPECT_EQ(gSeen[1].msg, (UINT)WM_SIZE);
  // Width is in the low word and height in the high word: 200 * 65536 + 300. The full window size
  // arrives as client size, so the frame takes up no room here.
  EXPECT_EQ(gSeen[1].lp, MAKELPARAM(300, 200));
  EXPECT_EQ(gSeen[2].msg, (UINT)WM_MOVE);
  EXPECT_EQ(gSeen[2].lp, MAKELPARAM(10, 20));
  EXPECT_TRUE(IsWindow(h));
  char buf[64];
  // The result counts characters without the terminator, so "second" gives 6.
  EXPECT_EQ(GetWindowTextA(h, buf, sizeof buf), 6);
  EXPECT_STREQ(buf, "second");
  EXPECT_EQ(GetWindowTextA(h, buf, 4), 3);  // truncated, still terminated
  EXPECT_STREQ(buf, "sec");
  EXPECT_EQ(GetClassNameA(h, buf, sizeof buf), 10);
  EXPECT_STREQ(buf, "TestWindow");

  // The class cannot go while a window of it exists.
  EXPECT_FALSE(UnregisterClassA("testwindow", nullptr));

  gSeen.clear();
  EXPECT_TRUE(DestroyWindow(h));
  EXPECT_TRUE(HasMessage(WM_DESTROY));
  EXPECT_FALSE(IsWindow(h));
  // The handle is stale after the first call, so destroying it again reports failure.
  EXPECT_FALSE(DestroyWindow(h));

  // A procedure that refuses WM_CREATE gets no window.
  WNDCLASSA wc{};
  wc.lpfnWndProc = FailCreateProc;
  wc.lpszClassName = "Refuses";
  ASSERT_NE(RegisterClassA(&wc), 0);
  EXPECT_EQ(RegisterClassA(&wc), 0);  // registered once only
  EXPECT_EQ(CreateWindowExA(0, "Refuses", "x", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
  // The class is still registered at this point, so a null result shows that no half-created
  // window stayed in the list.
  EXPECT_EQ(FindWindowA("Refuses", nullptr), nullptr);
  // Succeeds because the refused window does not count as a window of the class; the different
  // case shows that class names are compared ignoring case.
  EXPECT_TRUE(UnregisterClassA("REFUSES", nullptr));
  EXPECT_EQ(CreateWindowExA(0, "Refuses", "x", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(WindowTest, ClientAreaIsWhatTheCallerAdjustedFor) {
  // The wanted client area, given as edges: 640 x 480 at 100, 50 has its right edge at 740 and its
  // bottom edge at 530.
  RECT r{100, 50, 100 + 640, 50 + 480};
  DWORD style = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
  ASSERT_TRUE(AdjustWindowRectEx(&r, style, FALSE, WS_EX_APPWINDOW));
  // The adjusted rectangle supplies both position and outer size. Passing 640 x 480 directly would
  // skip the allowance AdjustWindowRectEx may add for the frame.
  HWND h = CreateWindowExA(WS_EX_APPWINDOW, "TestWindow", "sized", style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  made.push_back(h);
  RECT c, w;
  ASSERT_TRUE(GetClientRect(h, &c));
  EXPECT_EQ(c.left, 0);
  EXPECT_EQ(c.right, 640);
  EXPECT_EQ(c.bottom, 480);
  ASSERT_TRUE(GetWindowRect(h, &w));
  EXPECT_EQ(w.left, r.left);
  EXPECT_EQ(w.bottom, r.bottom);

  // Moving and sizing: the default procedure turns the change into WM_MOVE and WM_SIZE.
  gSeen.clear();
  // Flags of 0 suppress neither the move nor the resize, so both messages are expected from one
  // call.
  ASSERT_TRUE(SetWindowPos(h, HWND_TOP, 5, 6, 320, 240, 0));
  ASSERT_TRUE(GetClientRect(h, &c));
  EXPECT_EQ(c.right, 320);
  EXPECT_EQ(c.bottom, 240);
  bool sized = false;
  // Later WM_SIZE messages overwrite the verdict, so the last one has to carry 320 x 240.
  for (const Seen& s : gSeen)
    if (s.msg == WM_SIZE) sized = LOWORD(s.lp) == 320 && HIWORD(s.lp) == 240;
  EXPECT_TRUE(sized);
  EXPECT_TRUE(HasMessage(WM_WINDOWPOSCHANGED));
  EXPECT_TRUE(HasMessage(WM_MOVE));

  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);  // the offscreen desktop
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
  ASSERT_TRUE(GetClientRect(GetDesktopWindow(), &c));
  EXPECT_EQ(c.right, 1920);
}

// Posting order is +1, +2, quit, +3. The range filter takes +3 out first, then +1 and +2 follow in
// order, and the quit is reported once no posted message is left.
TEST_F(WindowTest, QueueKeepsPostingOrderAndQuitComesAfterPostedMessages) {
  ASSERT_TRUE(PostMessageA(hwnd, WM_USER + 1, 11, 12));
  ASSERT_TRUE(PostMessageA(nullptr, WM_USER + 2, 21, 22));  // a message of the thread
  // The exit code 7 comes back as wParam of WM_QUIT.
  PostQuitMessage(7);
  ASSERT_TRUE(PostMessageA(hwnd, WM_USER + 3, 31, 32));

  MSG m;
  // Looking without removing leaves the message in place.
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, (UINT)WM_USER + 1);
  // A range filter takes the first message inside the range.
  ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_USER + 3, WM_USER + 3, PM_REMOVE));
  EXPECT_EQ(m.message, (UINT)WM_USER + 3);
  EXPECT_EQ(m.wParam, 31u);

  ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), TRUE);
  EXPECT_EQ(m.hwnd, hwnd);
  EXPECT_EQ(m.message, (UINT)WM_USER + 1);
  EXPECT_EQ(m.lParam, 12);
  ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), TRUE);
  EXPECT_EQ(m.hwnd, nullptr);
  EXPECT_EQ(m.message, (UINT)WM_USER + 2);
  // GetMessageA returns FALSE for WM_QUIT, which ends a normal message loop, yet it still fills in
  // the message.
  EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), FALSE);
  EXPECT_EQ(m.message, (UINT)WM_QUIT);
  EXPECT_EQ(m.wParam, 7u);
  // The quit request is used up by the GetMessageA above and is not reported a second time.
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));

  // Nothing is dispatched before DispatchMessage, and then to the window's procedure.
  PostMessageA(hwnd, WM_USER + 4, 1, 2);
  EXPECT_FALSE(HasMessage(WM_USER + 4));
  ASSERT_TRUE(PeekMessageA(&m, hwnd, 0, 0, PM_REMOVE));
  DispatchMessageA(&m);
  EXPECT_TRUE(HasMessage(WM_USER + 4));

  // Messages posted to a window die with it.
  PostMessageA(hwnd, WM_USER + 5, 0, 0);
  DestroyWindow(hwnd);
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(PostMessageA(hwnd, WM_USER + 6, 0, 0));
}

TEST_F(WindowTest, PostFromAnotherThreadWakesGetMessage) {
  std::thread t([] {
    // The delay gives the main thread time to block in GetMessageA, so that the post has to wake
    // it.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    PostMessageA(nullptr, WM_USER + 9, 99, 0);
  });
  MSG m;
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), TRUE);
  auto waited = std::chrono::steady_clock::now() - start;
  t.join();
  EXPECT_EQ(m.message, (UINT)WM_USER + 9);
  EXPECT_EQ(m.wParam, 99u);
  // A loose limit that tolerates a slow machine but catches a late wake-up. If no wake-up came,
  // GetMessageA would go on blocking and this line would not be reached.
  EXPECT_LT(waited, std::chrono::seconds(2));
}

TEST_F(WindowTest, TimersBecomeTimerMessagesWhenTheQueueIsRead) {
  // A timer of a window keeps the id it was given, which later identifies it in wParam and in
  // KillTimer.
  ASSERT_EQ(SetTimer(hwnd, 7, 10, TimerProcA), 7u);
  ASSERT_NE(SetTimer(hwnd, 8, 10, nullptr), 0u);
  // Six periods of 10 ms, enough to show that missed periods are merged and do not pile up.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  // Several periods have passed; each timer still has one message pending, and a posted
  // message goes first.
  PostMessageA(hwnd, WM_USER + 1, 0, 0);
  MSG m;
  std::vector<MSG> got;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) got.push_back(m);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].message, (UINT)WM_USER + 1);
  // The order of the two timer messages is left open, so they are found by id. -1 means not found
  // and is ruled out before either value is used as an index.
  int with = -1, without = -1;
  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(got[i].message, (UINT)WM_TIMER);
    EXPECT_EQ(got[i].hwnd, hwnd);
    if (got[i].wParam == 7) with = i;
    if (got[i].wParam == 8) without = i;
  }
  ASSERT_GE(with, 0);
  ASSERT_GE(without, 0);
  // The callback's address travels in lParam, and DispatchMessageA uses it to choose between
  // callback and window procedure.
  EXPECT_EQ(got[with].lParam, (LPARAM)TimerProcA);
  EXPECT_EQ(got[without].lParam, 0);

  // With a procedure, DispatchMessage calls it instead of the window's procedure.
  gSeen.clear();
  DispatchMessageA(&got[with]);
  ASSERT_EQ(gTimerCalls.size(), 1u);
  EXPECT_EQ(gTimerCalls[0].hwnd, hwnd);
  EXPECT_EQ(gTimerCalls[0].msg, (UINT)WM_TIMER);
  EXPECT_EQ(gTimerCalls[0].wp, 7u);
  EXPECT_FALSE(HasMessage(WM_TIMER));
  DispatchMessageA(&got[without]);
  EXPECT_TRUE(HasMessage(WM_TIMER));

  // GetMessage waits for the next period.
  ASSERT_TRUE(KillTimer(hwnd, 8));
  EXPECT_FALSE(KillTimer(hwnd, 8));
  // The queue is empty here, so GetMessageA must wake for a timer falling due and not just for a
  // post.
  ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), TRUE);
  EXPECT_EQ(m.message, (UINT)WM_TIMER);
  EXPECT_EQ(m.wParam, 7u);

  // A killed timer sends nothing more; a window's timers end with the window.
  ASSERT_TRUE(KillTimer(hwnd, 7));
  // Without a window the given id is ignored and a new one is returned; KillTimer needs that
  // returned value.
  UINT_PTR thread = SetTimer(nullptr, 0, 10, TimerProcA);
  ASSERT_NE(thread, 0u);
  ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), TRUE);
  EXPECT_EQ(m.hwnd, nullptr);
  EXPECT_EQ(m.wParam, thread);
  ASSERT_TRUE(KillTimer(nullptr, thread));
  SetTimer(hwnd, 9, 10, nullptr);
  DestroyWindow(hwnd);
  // Three periods pass, so a timer that survived its window would have a message ready.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowTest, SendMessageCallsTheLocalProcedureAtOnce) {
  EXPECT_EQ(SendMessageA(hwnd, WM_USER + 50, 4, 2), 42);
  // Exactly one entry shows the procedure ran inside SendMessageA and was called once.
  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(gSeen[0].hwnd, hwnd);
  EXPECT_EQ(gSeen[0].wp, 4u);
  MSG m;
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));  // nothing went through the queue

  // WM_CLOSE to a window whose procedure leaves it to the default destroys the window.
  SendMessageA(hwnd, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(hwnd));
  // A live window would answer 1 * 10 + 1 = 11, so 0 shows that the procedure was not called.
  EXPECT_EQ(SendMessageA(hwnd, WM_USER + 50, 1, 1), 0);
}

TEST_F(WindowTest, FindWindowMatchesClassIgnoringCaseAndTitleExactly) {
  HWND second = Make("second");
  // Created directly and so not listed in made; it depends on its parent's destruction for
  // cleanup.
  HWND child = CreateWindowExA(0, "TestWindow", "inner", WS_CHILD, 0, 0, 10, 10, second, nullptr, nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(FindWindowA("testwindow", "second"), second);
  EXPECT_EQ(FindWindowA(nullptr, "second"), second);
  EXPECT_EQ(FindWindowA("TESTWINDOW", nullptr), hwnd);  // the first created
  EXPECT_EQ(FindWindowA(nullptr, "SECOND"), nullptr);
  EXPECT_EQ(FindWindowA("Other", "second"), nullptr);
  EXPECT_EQ(FindWindowA(nullptr, "inner"), nullptr);  // child windows are not top-level

  // The search has to use the current title, not the one given at creation.
  ASSERT_TRUE(SetWindowTextA(second, "renamed"));
  EXPECT_EQ(FindWindowA(nullptr, "second"), nullptr);
  EXPECT_EQ(FindWindowA(nullptr, "renamed"), second);

  // Destroying the parent takes the child with it.
  DestroyWindow(second);
  EXPECT_FALSE(IsWindow(child));
  EXPECT_EQ(FindWindowA(nullptr, "renamed"), nullptr);
}

TEST_F(WindowTest, WindowLongsFocusAndActivation) {
  EXPECT_EQ(SetWindowLongPtrA(hwnd, GWLP_USERDATA, 1234), 0);
  EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_USERDATA), 1234);
  // WS_CAPTION consists of two bits, so the masked value is compared with the whole constant; a
  // nonzero test would accept one bit alone.
  EXPECT_EQ(GetWindowLongPtrA(hwnd, GWL_STYLE) & WS_CAPTION, WS_CAPTION);

  HWND second = Make("second");
  // Fixes which window is active before recording starts, so the next switch gives one
  // deactivation followed by one activation.
  ASSERT_TRUE(SetForegroundWindow(hwnd));
  gSeen.clear();
  ASSERT_TRUE(SetForegroundWindow(second));
  EXPECT_EQ(GetForegroundWindow(), second);
  ASSERT_EQ(gSeen.size(), 2u);
  EXPECT_EQ(gSeen[0].hwnd, hwnd);
  EXPECT_EQ(gSeen[0].msg, (UINT)WM_ACTIVATE);
  EXPECT_EQ(LOWORD(gSeen[0].wp), WA_INACTIVE);
  EXPECT_EQ(gSeen[1].hwnd, second);
  EXPECT_EQ(LOWORD(gSeen[1].wp), WA_ACTIVE);

  // The previous focus is null although a window is in the foreground: here, activation alone does
  // not move the keyboard focus.
  EXPECT_EQ(SetFocus(hwnd), nullptr);
  EXPECT_EQ(GetFocus(), hwnd);
  EXPECT_EQ(SetFocus(second), hwnd);
  DestroyWindow(second);
  // Focus and foreground are cleared with the window and do not pass to the remaining one.
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_EQ(GetForegroundWindow(), nullptr);

  HDC dc = GetDC(hwnd);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDC(hwnd), dc);  // one context per window
  EXPECT_EQ(WindowFromDC(dc), hwnd);
  EXPECT_EQ(ReleaseDC(hwnd, dc), 1);
  // The address of a local variable serves as a handle that GetDC did not return; it must be
  // rejected with 0.
  EXPECT_EQ(ReleaseDC(hwnd, (HDC)&dc), 0);
}

TEST_F(WindowTest, DroppedFilesAreCountedAndCopiedSafely) {
  HDROP drop = w32::NewDrop({"/tmp/a.ibl", "/data/model.vxp"});
  // This index asks for the number of files instead of a name.
  EXPECT_EQ(DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0), 2u);
  char buf[64];
  EXPECT_EQ(DragQueryFileA(drop, 1, buf, sizeof buf), 15u);
  EXPECT_STREQ(buf, "/data/model.vxp");
  EXPECT_EQ(DragQueryFileA(drop, 1, nullptr, 0), 15u);  // the length needed
  EXPECT_EQ(DragQueryFileA(drop, 0, buf, 5), 4u);       // cut to the buffer, terminated
  EXPECT_STREQ(buf, "/tmp");
  // Two files have indexes 0 and 1, so index 2 is the first one out of range.
  EXPECT_EQ(DragQueryFileA(drop, 2, buf, sizeof buf), 0u);
  DragFinish(drop);
  EXPECT_EQ(DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0), 0u);  // a finished drop is gone

  DragAcceptFiles(hwnd, TRUE);
  EXPECT_TRUE(GetWindowLongPtrA(hwnd, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
  // A drop still queued when its window goes is freed with the window (checked by the
  // leak checker of the sanitizer build).
  w32::PostLocal(hwnd, WM_DROPFILES, (WPARAM)w32::NewDrop({"x"}), 0);
  DestroyWindow(hwnd);
}

// SDL gives printable keys their character code and other keys a scancode with bit 30 set. F12 is
// scancode 69, eleven after F1 at 58, just as the virtual keys are eleven apart.
TEST(Win32Keys, SdlKeysMapToVirtualKeys) {
  struct {
    int32_t sdl;
    UINT vk;
  } cases[] = {
      {'a', 'A'}, {'z', 'Z'}, {'0', '0'}, {'9', '9'}, {' ', VK_SPACE}, {'\r', VK_RETURN}, {27, VK_ESCAPE},
      {8, VK_BACK}, {'\t', VK_TAB}, {127, VK_DELETE},
      {(58 | (1 << 30)), VK_F1}, {(69 | (1 << 30)), VK_F12},                  // F1, F12
      {(80 | (1 << 30)), VK_LEFT}, {(82 | (1 << 30)), VK_UP},                 // arrows
      {(79 | (1 << 30)), VK_RIGHT}, {(81 | (1 << 30)), VK_DOWN},
      {(225 | (1 << 30)), VK_SHIFT}, {(229 | (1 << 30)), VK_SHIFT},           // both shifts
      {(224 | (1 << 30)), VK_CONTROL}, {(226 | (1 << 30)), VK_MENU},
      {(75 | (1 << 30)), VK_PRIOR}, {(78 | (1 << 30)), VK_NEXT},
      {(74 | (1 << 30)), VK_HOME}, {(77 | (1 << 30)), VK_END},
      {(89 | (1 << 30)), 0x61}, {(98 | (1 << 30)), 0x60},                     // keypad 1, 0
      {(83 | (1 << 30)), 0x90},                                                // num lock
      {(1 << 30) | 300, 0},                                                    // unknown
  };
  for (auto& c : cases) EXPECT_EQ(w32::VirtualKeyFromSdl(c.sdl), c.vk) << c.sdl;
}

// ---- message boxes and cursors -------------------------------------------------------------

TEST(Win32MessageBox, WithoutADisplayTheTextGoesToStderrAndTheDefaultIsTheAnswer) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxA(nullptr, "Window Creation Error.", "ERROR", MB_OK | MB_ICONEXCLAMATION), IDOK);
  // With no display, the first button of each box is the answer, so a yes/no question counts as
  // accepted.
  EXPECT_EQ(MessageBoxA(nullptr, "Go on?", "Ask", MB_YESNO), IDYES);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ERROR: Window Creation Error.\n"), std::string::npos);
  EXPECT_NE(err.find("Ask: Go on?\n"), std::string::npos);
}

// Builds a cursor file with one image: a 6-byte header, a 16-byte directory entry, then a bitmap
// header, palette, colour rows and mask rows. The image is assembled first because the entry
// stores its size.
std::vector<uint8_t> CursorFile(int w, int h, int bpp, int hotX, int hotY) {
  auto put16 = [](std::vector<uint8_t>& v, unsigned x) {
    v.push_back((uint8_t)x);
    v.push_back((uint8_t)(x >> 8));
  };
  auto put32 = [&](std::vector<uint8_t>& v, unsigned x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
  };
  std::vector<uint8_t> img;
  int palette = bpp <= 8 ? (1 << bpp) : 0;
  // Rows are padded to 4 bytes. A 16-pixel row at 8 bits takes 16 bytes, and its 1-bit mask row
  // takes 2, padded to 4.
  int stride = (w * bpp + 31) / 32 * 4, mstride = (w + 31) / 32 * 4;
  put32(img, 40);
  put32(img, (unsigned)w);
  // The stored height covers the colour rows and the mask rows together, hence twice the real one.
  put32(img, (unsigned)(h * 2));
  put16(img, 1);
  put16(img, (unsigned)bpp);
  // Six zero fields complete the 40-byte header. A colour count of zero means the full palette for
  // the bit depth, which the next line writes.
  for (int i = 0; i < 6; ++i) put32(img, 0);
  for (int i = 0; i < palette; ++i) put32(img, i ? 0xFFFFFF : 0);
  img.resize(img.size() + (size_t)(stride + mstride) * h, 0x55);
  std::vector<uint8_t> f;
  put16(f, 0);
  put16(f, 2);
  put16(f, 1);
  f.push_back((uint8_t)w);
  f.push_back((uint8_t)h);
  f.push_back(0);
  f.push_back(0);
  // In a cursor these two fields hold the hot spot; an icon has planes and bit depth in the same
  // place.
  put16(f, (unsigned)hotX);
  put16(f, (unsigned)hotY);
  put32(f, (unsigned)img.size());
  put32(f, 22);
  f.insert(f.end(), img.begin(), img.end());
  return f;
}

std::string WriteTemp(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::string path = testenv::Dir() + "/" + name;
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before a caller opens the path.
  std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
  return path;
}

TEST(Win32Cursor, CursorFilesAreReadAndBrokenOnesRefused) {
  for (int bpp : {1, 4, 8, 24, 32}) {
    HCURSOR c = LoadCursorFromFileA(WriteTemp("ok.cur", CursorFile(32, 32, bpp, 3, 4)).c_str());
    EXPECT_NE(c, nullptr) << bpp;
    EXPECT_TRUE(DestroyCursor(c));
    EXPECT_FALSE(DestroyCursor(c));
  }
  // The intact base is 22 + 40 + 1024 + 320 = 1406 bytes; the broken variants below are copies
  // with one change each.
  std::vector<uint8_t> good = CursorFile(16, 16, 8, 0, 0);
  std::vector<std::vector<uint8_t>> bad;
  bad.push_back(std::vector<uint8_t>(good.begin(), good.begin() + 30));      // header cut off
  bad.push_back(std::vector<uint8_t>(good.begin(), good.end() - 10));        // rows cut off
  std::vector<uint8_t> far = good;
  far[18] = 0xFF;  // image offset beyond the file
  bad.push_back(far);
  std::vector<uint8_t> none = good;
  none[4] = 0;  // no images
  bad.push_back(none);
  std::vector<uint8_t> huge = good;
  huge[22 + 4] = 0x00;
  huge[22 + 5] = 0x40;  // 16384 pixels wide
  bad.push_back(huge);
  // Keeps what loading prints about the broken files out of the test output; the captured text is
  // dropped.
  testing::internal::CaptureStderr();
  for (size_t i = 0; i < bad.size(); ++i)
    EXPECT_EQ(LoadCursorFromFileA(WriteTemp("bad.cur", bad[i]).c_str()), nullptr) << i;
  EXPECT_EQ(LoadCursorFromFileA((testenv::Dir() + "/missing.cur").c_str()), nullptr);
  testing::internal::GetCapturedStderr();
}

TEST(Win32Cursor, SystemCursorsAreSharedAndTheCounterCounts) {
  HCURSOR a = LoadCursorA(nullptr, IDC_ARROW);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(LoadCursorA(nullptr, IDC_ARROW), a);
  EXPECT_NE(LoadCursorA(nullptr, IDC_HAND), a);
  EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(1)), nullptr);
  EXPECT_TRUE(DestroyCursor(a));  // shared: stays valid
  // SetCursor returns the previous cursor, so this needs a process in which no cursor has been
  // left set. The next line puts null back.
  EXPECT_EQ(SetCursor(a), nullptr);
  EXPECT_EQ(SetCursor(nullptr), a);
  // The display counter starts at 0. The two calls balance, leaving it as found.
  EXPECT_EQ(ShowCursor(FALSE), -1);
  EXPECT_EQ(ShowCursor(TRUE), 0);
  RECT r{0, 0, 10, 10};
  EXPECT_TRUE(ClipCursor(&r));
  EXPECT_TRUE(ClipCursor(nullptr));
  DEVMODEA dm{};
  EXPECT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &dm));
  EXPECT_EQ(dm.dmPelsWidth, 1920u);
  EXPECT_EQ(dm.dmBitsPerPel, 32u);
  dm.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
  EXPECT_EQ(ChangeDisplaySettingsA(&dm, CDS_FULLSCREEN), DISP_CHANGE_FAILED);  // no display to change
  EXPECT_EQ(ChangeDisplaySettingsA(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
}

// ---- system ----------------------------------------------------------------------------------

std::vector<std::string> List(const std::string& pattern, std::vector<DWORD>* attrs = nullptr) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA(pattern.c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    names.push_back(fd.cFileName);
    if (attrs) attrs->push_back(fd.dwFileAttributes);
  } while (FindNextFileA(h, &fd));
  // Read before FindClose, which could change the error. It tells a normal end of the list from a
  // failure midway.
  EXPECT_EQ(GetLastError(), 18u);  // no more files
  EXPECT_TRUE(FindClose(h));
  return names;
}

TEST(Win32System, FileSearchListsDotEntriesFirstAndFiltersByMask) {
  namespace fs = std::filesystem;
  std::string dir = testenv::Dir() + "/find";
  fs::create_directories(dir + "/sub");
  for (const char* n : {"b.TXT", "a.txt", "c.dat", "noext"}) std::ofstream(dir + "/" + n) << "12345";

  std::vector<DWORD> attrs;
  std::vector<std::string> all = List(dir + "/*", &attrs);
  // The files were created with b.TXT first, so this order shows sorting and not the order of
  // creation.
  ASSERT_EQ(all, (std::vector<std::string>{".", "..", "a.txt", "b.TXT", "c.dat", "noext", "sub"}));
  EXPECT_TRUE(attrs[0] & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_TRUE(attrs[1] & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_FALSE(attrs[2] & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_TRUE(attrs[6] & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(List(dir + "/*.*"), all);  // "*.*" takes names without a dot too
  EXPECT_EQ(List(dir + "/*.txt"), (std::vector<std::string>{"a.txt", "b.TXT"}));
  EXPECT_EQ(List(dir + "\\*.DAT"), (std::vector<std::string>{"c.dat"}));

  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((dir + "/c.dat").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(fd.nFileSizeLow, 5u);
  FindClose(h);
  EXPECT_EQ(FindFirstFileA((dir + "/*.none").c_str(), &fd), INVALID_HANDLE_VALUE);
  // The directory exists but nothing matches, which gives 2; a missing directory gives 3 below.
  EXPECT_EQ(GetLastError(), 2u);
  EXPECT_EQ(FindFirstFileA((dir + "/missing/*").c_str(), &fd), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), 3u);
  EXPECT_FALSE(FindClose((HANDLE)&fd));
}

TEST(Win32System, SmallerPieces) {
  char cwd[4096];
  DWORD n = GetCurrentDirectoryA(sizeof cwd, cwd);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(strlen(cwd), n);
  char tiny[2];
  // On success the length excludes the terminator, but the size reported for a short buffer
  // includes it, hence n + 1.
  EXPECT_EQ(GetCurrentDirectoryA(sizeof tiny, tiny), n + 1);  // the size needed

  EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
  EXPECT_EQ(GetModuleHandleA(nullptr), GetModuleHandleA(nullptr));
  EXPECT_EQ(GetModuleHandleA("no-such-module.dll"), nullptr);

  DWORD t0 = GetTickCount();
  Sleep(20);
  // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFF0 to 0x10 gives 32.
  EXPECT_GE(GetTickCount() - t0, 20u);

  SetLastError(42);
  std::thread([] { SetLastError(7); }).join();
  EXPECT_EQ(GetLastError(), 42u);  // one per thread

  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EnterCriticalSection(&cs);  // recursive
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  DeleteCriticalSection(&cs);
}

}  // namespace
