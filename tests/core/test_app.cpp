// The engine's own window, offscreen: creation, the message loop with idle work, closing and
// the window procedure's handling of messages.
#include <gtest/gtest.h>

#include "test_env.h"
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/vkApp.h"
#include "core/vkInput.h"
#include "core/vkMsgMgr.h"

namespace {

std::vector<std::string> gLog;

// Records what the loop does at the moment Destroy runs.
class WatchedApp : public vkApp {
 public:
  bool windowAliveAtDestroy = false;
  bool quitSetAtDestroy = false;
  int destroys = 0;
  void Destroy() override {
    if (hWnd) {
      ++destroys;
      windowAliveAtDestroy = IsWindow(hWnd);
      quitSetAtDestroy = (flags & VKAPP_QUIT) != 0;
    }
    vkApp::Destroy();
  }
};

WatchedApp* gApp = nullptr;
int gTicks = 0;

void IdleFirst() { gLog.push_back("idle1"); }
void IdleSecond() {
  gLog.push_back("idle2");
  if (gLog.size() >= 6) PostMessageA(gApp->hWnd, WM_CLOSE, 0, 0);
}
void Seen(HWND, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_CLOSE) gLog.push_back("close");
  if (msg == WM_DESTROY) gLog.push_back("destroy");
}

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gLog.clear();
    gTicks = 0;
    vkInputReset();
    gApp = &app;
  }
  void TearDown() override {
    vkMsg.Clear();
    gApp = nullptr;
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  WatchedApp app;
};

TEST_F(AppTest, CreatesAnOffscreenWindowOfTheDefaultClass) {
  EXPECT_EQ(app.width, 800);
  EXPECT_EQ(app.height, 600);
  EXPECT_EQ(app.bits, 32);
  EXPECT_STREQ(app.className.c_str(), "VK_2");
  ASSERT_TRUE(app.Create("Engine", 640, 480, 32, false, VKAPP_RESIZABLE, nullptr));
  ASSERT_NE(app.hWnd, nullptr);
  EXPECT_NE(app.hDC, nullptr);
  EXPECT_EQ(FindWindowA("VK_2", "Engine"), app.hWnd);
  RECT c;
  ASSERT_TRUE(GetClientRect(app.hWnd, &c));
  EXPECT_EQ(c.right, 640);
  EXPECT_EQ(c.bottom, 480);
  RECT w;
  ASSERT_TRUE(GetWindowRect(app.hWnd, &w));
  EXPECT_EQ(w.left, (1920 - 640) / 2);  // centred on the desktop
  EXPECT_EQ(w.top, (1080 - 480) / 2);
  LONG_PTR style = GetWindowLongPtrA(app.hWnd, GWL_STYLE);
  EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_THICKFRAME),
            WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_THICKFRAME);
  EXPECT_TRUE(style & WS_VISIBLE);
  EXPECT_EQ(GetForegroundWindow(), app.hWnd);
  EXPECT_EQ(GetFocus(), app.hWnd);
  WNDCLASSA wc;
  ASSERT_TRUE(GetClassInfoA(nullptr, "VK_2", &wc));
  EXPECT_EQ(wc.style, (UINT)(CS_OWNDC | CS_CLASSDC | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW));

  HWND h = app.hWnd;
  app.Destroy();
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(app.hWnd, nullptr);
  EXPECT_FALSE(GetClassInfoA(nullptr, "VK_2", &wc));  // registered by us, so unregistered
}

TEST_F(AppTest, CloseEndsRunAndOnlyThenIsTheWindowDestroyed) {
  ASSERT_TRUE(app.Create("Close", 320, 200, 32, false, 0, "CloseTest"));
  vkMsg.all.Add(Seen);
  HWND h = app.hWnd;
  PostMessageA(h, WM_CLOSE, 0, 0);
  app.Run();
  EXPECT_EQ(app.destroys, 1);
  EXPECT_TRUE(app.windowAliveAtDestroy);
  EXPECT_TRUE(app.quitSetAtDestroy);
  EXPECT_EQ(gLog, (std::vector<std::string>{"close", "destroy"}));
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(app.hWnd, nullptr);

  // A quit message ends the loop the same way.
  ASSERT_TRUE(app.Create("Quit", 320, 200, 32, false, 0, "CloseTest"));
  PostQuitMessage(0);
  app.Run();
  EXPECT_EQ(app.destroys, 2);
  EXPECT_TRUE(app.windowAliveAtDestroy);
}

TEST_F(AppTest, IdleFunctionsRunInOrderWhenNoMessageWaits) {
  ASSERT_TRUE(app.Create("Idle", 320, 200, 32, false, 0, nullptr));
  vkMsg.idle.Add(IdleFirst);
  vkMsg.idle.Add(IdleSecond);
  app.Run();
  ASSERT_GE(gLog.size(), 6u);
  for (size_t i = 0; i < gLog.size(); ++i) EXPECT_EQ(gLog[i], i % 2 ? "idle2" : "idle1") << i;
}

void TickDuringSizeMove(UINT_PTR id, TIMERPROC) {
  ++gTicks;
  if (gTicks == 5) PostMessageA(gApp->hWnd, WM_EXITSIZEMOVE, 0, 0);
}
void IdleCloses() {
  gLog.push_back(gApp->flags & VKAPP_SIZEMOVE ? "idle while sizing" : "idle");
  PostMessageA(gApp->hWnd, WM_CLOSE, 0, 0);
}

TEST_F(AppTest, NoIdleWorkWhileTheWindowIsMovedOrSized) {
  ASSERT_TRUE(app.Create("Sizing", 320, 200, 32, false, 0, nullptr));
  vkMsg.idle.Add(IdleCloses);
  vkMsg.timer.Add(TickDuringSizeMove);
  ASSERT_NE(app.SetTimer(1, 10, nullptr), 0u);
  PostMessageA(app.hWnd, WM_ENTERSIZEMOVE, 0, 0);
  app.Run();
  // Five ticks (about 50 ms of an empty queue) went by without idle work; after the size loop
  // ended the idle function ran and closed the window.
  EXPECT_GE(gTicks, 5);
  EXPECT_EQ(gLog, (std::vector<std::string>{"idle"}));
  EXPECT_FALSE(app.flags & VKAPP_SIZEMOVE);
}

TEST_F(AppTest, WindowProcedureDispatchesFirstAndHandlesItsMessages) {
  ASSERT_TRUE(app.Create("Proc", 320, 200, 32, false, 0, nullptr));
  HWND h = app.hWnd;

  // Every message reaches the message manager, even those the procedure swallows.
  SendMessageA(h, WM_MOUSEMOVE, 0, MAKELPARAM(12, 34));
  EXPECT_EQ(vkInput.x, 12);
  EXPECT_EQ(vkInput.y, 34);
  SendMessageA(h, WM_KEYDOWN, 'S', 0);
  EXPECT_EQ(vkInput.keys['S'], 1);

  // Close only asks; the window stays.
  EXPECT_EQ(SendMessageA(h, WM_CLOSE, 0, 0), 0);
  EXPECT_TRUE(IsWindow(h));
  EXPECT_TRUE(app.flags & VKAPP_QUIT);

  SendMessageA(h, WM_ENTERSIZEMOVE, 0, 0);
  EXPECT_TRUE(app.flags & VKAPP_SIZEMOVE);
  SendMessageA(h, WM_EXITSIZEMOVE, 0, 0);
  EXPECT_FALSE(app.flags & VKAPP_SIZEMOVE);

  // With its own cursor the application's cursor is set on every mouse move.
  ASSERT_TRUE(app.LoadSystem(IDC_CROSS));
  EXPECT_TRUE(app.cursorFlags & VKCURSOR_SHARED);
  SetCursor(nullptr);
  SendMessageA(h, WM_MOUSEMOVE, 0, 0);
  EXPECT_EQ(SetCursor(nullptr), nullptr);  // not yet asked to
  app.UseOwnCursor();
  SendMessageA(h, WM_MOUSEMOVE, 0, 0);
  EXPECT_EQ(SetCursor(nullptr), app.hCursor);

  // The window keeps itself the active one.
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "Other";
  RegisterClassA(&wc);
  HWND other = CreateWindowExA(0, "Other", "other", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  SetForegroundWindow(other);
  EXPECT_EQ(GetForegroundWindow(), h);
  DestroyWindow(other);
  UnregisterClassA("Other", nullptr);

  // Timers of the window reach the timer callbacks.
  vkMsg.timer.Add(TickDuringSizeMove);
  ASSERT_NE(app.SetTimer(3, 10, nullptr), 0u);
  MSG m;
  ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), TRUE);
  DispatchMessageA(&m);
  EXPECT_EQ(gTicks, 1);
  EXPECT_TRUE(app.KillTimer(3));
  app.Destroy();
}

TEST_F(AppTest, FailuresShowTheirMessages) {
  // A full-screen request without a display falls back to a window.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(app.Create("Full", 640, 480, 32, true, 0, nullptr));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error: Fullscreen Mode Failed!"), std::string::npos);
  EXPECT_FALSE(app.flags & VKAPP_FULLSCREEN);
  app.Destroy();

  // A class that cannot be registered.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(app.Create("NoClass", 640, 480, 32, false, 0, ""));
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ERROR: Failed To Register The Window Class."), std::string::npos);
  EXPECT_EQ(app.hWnd, nullptr);

  // A class whose procedure refuses to create windows: both attempts fail.
  WNDCLASSA wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    return m == WM_CREATE ? -1 : DefWindowProcA(h, m, wp, lp);
  };
  wc.lpszClassName = "Refusing";
  ASSERT_NE(RegisterClassA(&wc), 0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(app.Create("Refused", 640, 480, 32, false, 0, "Refusing"));
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ERROR: Window Creation Error."), std::string::npos);
  EXPECT_EQ(err.find("SHUTDOWN ERROR"), std::string::npos);
  // Not ours to unregister.
  EXPECT_TRUE(GetClassInfoA(nullptr, "Refusing", &wc));
  UnregisterClassA("Refusing", nullptr);

  // Destroying a window someone else already destroyed reports it and goes on.
  ASSERT_TRUE(app.Create("Gone", 320, 200, 32, false, 0, nullptr));
  DestroyWindow(app.hWnd);
  testing::internal::CaptureStderr();
  app.Destroy();
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("SHUTDOWN ERROR: Release Device Context Failed."), std::string::npos);
  EXPECT_NE(err.find("SHUTDOWN ERROR: Could Not Release hWnd."), std::string::npos);
  EXPECT_EQ(err.find("Could Not Unregister Class."), std::string::npos);
  EXPECT_FALSE(GetClassInfoA(nullptr, "VK_2", &wc));
}

}  // namespace
