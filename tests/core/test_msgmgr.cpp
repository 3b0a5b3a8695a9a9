// The message manager: the input state it keeps and the callbacks it calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/vkInput.h"
#include "core/vkMsgMgr.h"

namespace {

// The lambda runs during static initialization, so the variable is set before main and before the
// first test dispatches a message. The third argument makes setenv replace a value inherited from
// the shell.
const bool kOffscreen = [] {
  setenv("BRIVANE_OFFSCREEN", "1", 1);
  return true;
}();

// Every callback appends what it received, so order and arguments can be checked together.
std::vector<std::string> gCalls;

void Note(const std::string& s) { gCalls.push_back(s); }
std::string N(long long v) { return std::to_string(v); }

void OnSize(int w, int h) { Note("size " + N(w) + " " + N(h)); }
void OnWindowPos(WINDOWPOS* p) { Note("pos " + N(p->cx)); }
void OnCopyData(COPYDATASTRUCT* c, HWND sender) { Note("copy " + N((long long)c->dwData) + " " + N((long long)(intptr_t)sender)); }
void OnKeyDown(UINT key, LPARAM lp) { Note("keydown " + N(key) + " " + N(lp)); }
void OnKeyUp(UINT key, LPARAM lp) { Note("keyup " + N(key) + " " + N(lp)); }
void CALLBACK SomeTimerProc(HWND, UINT, UINT_PTR, DWORD) {}
// The callback is noted as "proc" or "none" instead of by address, so the expected text does not
// depend on where the function was loaded.
void OnTimer(UINT_PTR id, TIMERPROC proc) { Note("timer " + N((long long)id) + (proc == SomeTimerProc ? " proc" : " none")); }
// Reading vkInput inside the callback pins an order: Dispatch has to update dx and dy before it
// calls the list, or the noted numbers would be stale.
void OnMove(int x, int y) { Note("move " + N(x) + " " + N(y) + " d " + N(vkInput.dx) + " " + N(vkInput.dy)); }
void OnDown(int b, int x, int y) { Note("down " + N(b) + " " + N(x) + " " + N(y)); }
void OnUp(int b, int x, int y) { Note("up " + N(b) + " " + N(x) + " " + N(y)); }
void OnDbl(int b, WPARAM wp, int x, int y) { Note("dbl " + N(b) + " " + N((long long)wp) + " " + N(x) + " " + N(y)); }
void OnWheel(WPARAM wp) { Note("wheel " + N((long long)wp) + " state " + N(vkInput.wheel)); }
void OnAll(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  Note("all " + N((long long)(intptr_t)h) + " " + N(m) + " " + N((long long)wp) + " " + N(lp));
}
void OnAllSecond(HWND, UINT m, WPARAM, LPARAM) { Note("all2 " + N(m)); }
// Changes the mouseMove list while Dispatch is still walking it.
void RemovesItself(int, int) {
  Note("once");
  vkMsg.mouseMove.Remove(RemovesItself);
}

class MsgMgrTest : public ::testing::Test {
 protected:
  // vkInput and gCalls are globals shared by the tests. The reset also puts the position back to
  // 0,0, which the first dx and dy of a test are measured from.
  void SetUp() override {
    vkInputReset();
    gCalls.clear();
  }
  // The callback lists are global too; without this, callbacks added by one test would still be
  // called in the next.
  void TearDown() override { vkMsg.Clear(); }
  void Send(UINT m, WPARAM wp, LPARAM lp) { vkMsg.Dispatch(window, m, wp, lp); }
  // Just a recognizable value, passed through unchanged: 0x1234 is the 4660 at the start of the
  // noted "all" lines.
  HWND window = (HWND)(intptr_t)0x1234;
};

TEST_F(MsgMgrTest, ButtonEventsStayUntilTheNextMove) {
  Send(WM_MOUSEMOVE, 0, MAKELPARAM(10, 20));
  EXPECT_EQ(vkInput.mouseEvents, VKMOUSE_MOVE);
  EXPECT_EQ(vkInput.dx, 10);
  EXPECT_EQ(vkInput.dy, 20);

  // Down then up without moving: both event bits, the move bit from before stays.
  Send(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(10, 20));
  // Index 0 is the left button, 1 the right and 2 the middle one, as the table further down spells
  // out.
  EXPECT_EQ(vkInput.buttons[1], 1);
  EXPECT_EQ(vkInput.lastButton, 1);
  Send(WM_RBUTTONUP, 0, MAKELPARAM(10, 20));
  EXPECT_EQ(vkInput.buttons[1], 0);
  EXPECT_EQ(vkInput.mouseEvents, VKMOUSE_DOWN | VKMOUSE_UP | VKMOUSE_MOVE);

  // The next move clears both and sets the move bit; dx, dy are the change, also negative.
  Send(WM_MOUSEMOVE, 0, MAKELPARAM(7, 25));
  EXPECT_EQ(vkInput.mouseEvents, VKMOUSE_MOVE);
  EXPECT_EQ(vkInput.x, 7);
  EXPECT_EQ(vkInput.y, 25);
  EXPECT_EQ(vkInput.dx, -3);
  EXPECT_EQ(vkInput.dy, 5);

  // Positions left of or above the client area arrive as negative words.
  Send(WM_MOUSEMOVE, 0, MAKELPARAM(-5, -1));
  // Read as unsigned words, -5 would come out as 65531. The change in y is taken from the previous
  // 25: -1 - 25 = -26.
  EXPECT_EQ(vkInput.x, -5);
  EXPECT_EQ(vkInput.dy, -26);

  // Buttons are told apart; a double click holds its button without an event bit.
  struct {
    UINT msg;
    int button;
    uint8_t held;
  } cases[] = {
      {WM_LBUTTONDOWN, 0, 1}, {WM_LBUTTONUP, 0, 0}, {WM_MBUTTONDOWN, 2, 1},
      {WM_MBUTTONUP, 2, 0},   {WM_RBUTTONDOWN, 1, 1}, {WM_RBUTTONUP, 1, 0},
  };
  // lastButton has to follow releases as well as presses. The pairs leave the three buttons
  // released, so the double click below starts from an unheld middle button.
  for (auto& c : cases) {
    Send(c.msg, 0, 0);
    EXPECT_EQ(vkInput.buttons[c.button], c.held) << c.msg;
    EXPECT_EQ(vkInput.lastButton, c.button) << c.msg;
  }
  // Clears the down and up bits gathered in the loop; the exact comparison after the double click
  // would fail otherwise.
  Send(WM_MOUSEMOVE, 0, 0);
  // No button has number 9, so finding it again shows that a double click does not write
  // lastButton.
  vkInput.lastButton = 9;
  Send(WM_MBUTTONDBLCLK, 0, 0);
  EXPECT_EQ(vkInput.buttons[2], 1);
  EXPECT_EQ(vkInput.mouseEvents, VKMOUSE_MOVE);
  EXPECT_EQ(vkInput.lastButton, 9);
}

TEST_F(MsgMgrTest, WheelAndKeys) {
  Send(WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(short)-240), 0);
  EXPECT_EQ(vkInput.wheel, -240);
  // The second message replaces the first value; adding them up would give -120. The key flag in
  // the low word must not leak into the amount.
  Send(WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, 120), 0);
  EXPECT_EQ(vkInput.wheel, 120);

  Send(WM_KEYDOWN, 'W', 0);
  EXPECT_EQ(vkInput.keys['W'], 1);
  EXPECT_EQ(vkInput.lastKey, 'W');
  EXPECT_EQ(vkInput.keyDown, 1);
  EXPECT_EQ(vkInput.keyUp, 0);
  Send(WM_SYSKEYDOWN, VK_MENU, 0);  // Alt arrives as a system key
  EXPECT_EQ(vkInput.keys[VK_MENU], 1);
  vkInput.keyDown = 0;  // a reader consumed it; the engine does not clear it
  Send(WM_KEYUP, 'W', 0);
  EXPECT_EQ(vkInput.keys['W'], 0);
  EXPECT_EQ(vkInput.keys[VK_MENU], 1);
  EXPECT_EQ(vkInput.lastKey, 'W');
  EXPECT_EQ(vkInput.keyUp, 1);
  EXPECT_EQ(vkInput.keyDown, 0);
  Send(WM_SYSKEYUP, VK_MENU, 0);
  EXPECT_EQ(vkInput.keys[VK_MENU], 0);
  EXPECT_EQ(vkInput.lastKey, VK_MENU);
  // Messages of no kind leave the state alone.
  VKINPUT before = vkInput;
  // The byte comparison covers the whole structure, so a change to a field not named in this test
  // is caught as well.
  Send(WM_PAINT, 1, 2);
  Send(WM_CHAR, 'a', 0);
  EXPECT_EQ(memcmp(&before, &vkInput, sizeof before), 0);
}

TEST_F(MsgMgrTest, CallbacksGetTheirArgumentsThenTheAllMessagesList) {
  vkMsg.size.Add(OnSize);
  vkMsg.windowPos.Add(OnWindowPos);
  vkMsg.copyData.Add(OnCopyData);
  vkMsg.keyDown.Add(OnKeyDown);
  vkMsg.keyUp.Add(OnKeyUp);
  vkMsg.timer.Add(OnTimer);
  vkMsg.mouseMove.Add(OnMove);
  vkMsg.buttonDown.Add(OnDown);
  vkMsg.buttonUp.Add(OnUp);
  vkMsg.dblClick.Add(OnDbl);
  vkMsg.wheel.Add(OnWheel);
  vkMsg.all.Add(OnAll);
  vkMsg.all.Add(OnAllSecond);

  // The addresses of these two locals travel in lp and reappear in the expected "all" lines.
  WINDOWPOS pos{};
  pos.cx = 640;
  COPYDATASTRUCT cds{77, 0, nullptr};
  Send(WM_SIZE, 0, MAKELPARAM(800, 600));
  Send(WM_WINDOWPOSCHANGED, 0, (LPARAM)&pos);
  Send(WM_COPYDATA, (WPARAM)99, (LPARAM)&cds);
  Send(WM_KEYDOWN, 'A', 0x1E0001);
  Send(WM_SYSKEYUP, VK_MENU, 5);
  Send(WM_TIMER, 3, (LPARAM)SomeTimerProc);
  Send(WM_TIMER, 4, 0);
  Send(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(30, 40));
  Send(WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(1, 2));
  Send(WM_LBUTTONUP, 0, MAKELPARAM(3, 4));
  Send(WM_RBUTTONDBLCLK, MK_RBUTTON, MAKELPARAM(5, 6));
  Send(WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(short)-120), 0);

  // For each message the specific callback comes first, then the two in vkMsg.all in the order
  // they were added. The last number is the raw lp: 600 * 65536 + 800 = 39322400 for the size. The
  // wheel line shows the raw wp, 0xFF880000 = 4287102976, beside the decoded -120.
  std::vector<std::string> want = {
      "size 800 600",         "all 4660 5 0 39322400",  "all2 5",
      "pos 640",              "all 4660 71 0 " + N((long long)(intptr_t)&pos), "all2 71",
      "copy 77 99",           "all 4660 74 99 " + N((long long)(intptr_t)&cds), "all2 74",
      "keydown 65 1966081",   "all 4660 256 65 1966081", "all2 256",
      "keyup 18 5",           "all 4660 261 18 5",      "all2 261",
      "timer 3 proc",         "all 4660 275 3 " + N((long long)(intptr_t)SomeTimerProc), "all2 275",
      "timer 4 none",         "all 4660 275 4 0",       "all2 275",
      "move 30 40 d 30 40",   "all 4660 512 1 2621470", "all2 512",
      "down 2 1 2",           "all 4660 519 16 131073", "all2 519",
      "up 0 3 4",             "all 4660 514 0 262147",  "all2 514",
      "dbl 1 2 5 6",          "all 4660 518 2 393221",  "all2 518",
      "wheel 4287102976 state -120", "all 4660 522 4287102976 0", "all2 522",
  };
  EXPECT_EQ(gCalls, want);

  // Removed callbacks are not called; the rest still are.
  gCalls.clear();
  vkMsg.size.Remove(OnSize);
  vkMsg.all.Remove(OnAll);
  Send(WM_SIZE, 0, MAKELPARAM(1, 1));
  EXPECT_EQ(gCalls, (std::vector<std::string>{"all2 5"}));
}

TEST_F(MsgMgrTest, ACallbackMayRemoveItselfWhileCalled) {
  vkMsg.mouseMove.Add(RemovesItself);
  vkMsg.mouseMove.Add(OnMove);
  Send(WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
  Send(WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
  // OnMove sits behind the entry that removes itself, so a walk that merely shifted the list and
  // stepped on would skip it in the first pass. In the second pass it is alone, and 2 - 1 gives
  // the deltas of 1.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"once", "move 1 1 d 1 1", "move 2 2 d 1 1"}));
  EXPECT_EQ(vkMsg.mouseMove.count, 1);
}

}  // namespace
