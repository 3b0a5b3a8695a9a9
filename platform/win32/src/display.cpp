// The display: real windows, input events, cursors, display modes and message boxes on SDL2.
//
// Nothing here touches SDL unless a display exists: DisplayAvailable starts SDL's video only
// when DISPLAY or WAYLAND_DISPLAY is set and BRIVANE_OFFSCREEN is not 1, and only a real driver
// counts. Without a display every window stays offscreen and these functions do the bookkeeping
// alone (cursor handles, the cursor counter, clip rectangles), so engine code runs unchanged.
#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "internal.h"

namespace {

// ---- the video subsystem ---------------------------------------------------------------------

struct Video {
  // Guards the one call of StartVideo, so changing the environment afterwards has no effect.
  std::once_flag once;
  bool ok = false;
  // Holds four widths, not coordinates. One value serves all framed windows, and it is zero until
  // LearnFrame first succeeds.
  RECT frame{0, 0, 0, 0};  // last frame widths the window manager reported
  bool frameKnown = false;
  // Filled by DisplayCreate and emptied by DisplayDestroy, so a late event for a destroyed window
  // finds nothing and is dropped.
  std::map<uint32_t, HWND__*> byId;  // SDL window id -> window
  std::vector<HWND__*> shown;        // display windows, most recently shown last
  // An entry exists between a drop's begin and complete events; its presence tells the file event
  // to collect instead of posting at once.
  std::map<uint32_t, std::vector<std::string>> drops;  // drops being collected per window id
  // Screen position from the last mouse motion. Atomic, so GetCursorPos may read it on another
  // thread.
  std::atomic<int> cursorX{0}, cursorY{0};
  bool grabbed = false;
};

Video& V() {
  static Video* v = new Video;
  return *v;
}

bool EnvSet(const char* name) {
  const char* v = getenv(name);
  return v && *v;
}

void QuitVideo() {
  if (V().ok) SDL_Quit();
}

// The environment is tested before any SDL call, which keeps SDL untouched in offscreen runs.
bool StartVideo() {
  const char* off = getenv("BRIVANE_OFFSCREEN");
  if (off && strcmp(off, "1") == 0) return false;
  if (!EnvSet("DISPLAY") && !EnvSet("WAYLAND_DISPLAY")) return false;
  // Hints must be set before SDL starts. Without this one SDL would turn Ctrl+C into a quit event,
  // which Translate does not handle.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Lets the click that brings a window to the front also arrive as a normal button event.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  // These drivers start without a screen, so they count as no display and the subsystem is shut
  // down again.
  if (!driver || strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  atexit(QuitVideo);
  return true;
}

SDL_Window* Sdl(HWND__* w) { return w ? static_cast<SDL_Window*>(w->display) : nullptr; }

// WS_CAPTION contains the WS_BORDER bit. WS_POPUP alone is frameless, while WS_POPUP with
// WS_CAPTION or WS_THICKFRAME gets a frame.
bool Frameless(DWORD style) {
  return (style & WS_POPUP) && !(style & (WS_CAPTION | WS_THICKFRAME | WS_BORDER));
}

// Reads the frame the window manager drew around w; only known once the window is mapped.
void LearnFrame(HWND__* w) {
  SDL_Window* s = Sdl(w);
  // A frameless window must not report here: its zero borders would overwrite the widths shared by
  // the framed ones.
  if (!s || Frameless(w->style)) return;
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(s, &top, &left, &bottom, &right) != 0) return;
  Video& v = V();
  v.frame = RECT{left, top, right, bottom};
  v.frameKnown = true;
}

// The window rectangle of w from where SDL has its client area.
void ReadRect(HWND__* w) {
  SDL_Window* s = Sdl(w);
  if (!s) return;
  int x = 0, y = 0, cw = 0, ch = 0;
  SDL_GetWindowPosition(s, &x, &y);
  SDL_GetWindowSize(s, &cw, &ch);
  // SDL gives the client area, so the frame is added outwards. A client of 800x600 at (104, 130)
  // with frame widths 4, 30, 4, 4 gives the rectangle 100, 100, 908, 734. DisplayCreate and
  // DisplaySetRect do the reverse.
  RECT f = w32::DisplayFrame(w->style, w->exStyle);
  w->clientW = cw;
  w->clientH = ch;
  w->rect = RECT{x - f.left, y - f.top, x + cw + f.right, y + ch + f.bottom};
}

HWND__* ById(uint32_t id) {
  auto it = V().byId.find(id);
  return it == V().byId.end() ? nullptr : it->second;
}

// ---- keys ------------------------------------------------------------------------------------

WPARAM MouseKeys(uint32_t buttons) {
  // Buttons come from the caller's mask, but Shift and Ctrl are read from SDL's state at the time
  // of translation.
  WPARAM k = 0;
  if (buttons & SDL_BUTTON_LMASK) k |= MK_LBUTTON;
  if (buttons & SDL_BUTTON_RMASK) k |= MK_RBUTTON;
  if (buttons & SDL_BUTTON_MMASK) k |= MK_MBUTTON;
  SDL_Keymod m = SDL_GetModState();
  if (m & KMOD_SHIFT) k |= MK_SHIFT;
  if (m & KMOD_CTRL) k |= MK_CONTROL;
  return k;
}

// A class that can't be found counts as not wanting double clicks.
bool WantsDoubleClicks(HWND__* w) {
  WNDCLASSA wc;
  return GetClassInfoA(nullptr, w->className.c_str(), &wc) && (wc.style & CS_DBLCLKS);
}

// Maps left, right and middle to columns of the three tables below; other buttons post nothing.
void PostButton(HWND__* w, const SDL_MouseButtonEvent& b, bool down) {
  int index;
  switch (b.button) {
    case SDL_BUTTON_LEFT:
      index = 0;
      break;
    case SDL_BUTTON_RIGHT:
      index = 1;
      break;
    case SDL_BUTTON_MIDDLE:
      index = 2;
      break;
    default:
      return;
  }
  static const UINT kDown[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
  static const UINT kUp[3] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
  static const UINT kDbl[3] = {WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK};
  UINT msg = down ? kDown[index] : kUp[index];
  // Only the second click of a series is turned into a double click, in place of its down message:
  // down, up, double click, up. A quick third click is a plain down again.
  if (down && b.clicks == 2 && WantsDoubleClicks(w)) msg = kDbl[index];
  w32::PostLocal(w, msg, MouseKeys(SDL_GetMouseState(nullptr, nullptr)), MAKELPARAM(b.x, b.y));
}

void PostKey(HWND__* w, const SDL_KeyboardEvent& k, bool down) {
  UINT vk = w32::VirtualKeyFromSdl(k.keysym.sym);
  // Zero means the key has no virtual key code, and such keys are dropped.
  if (!vk) return;
  // Alt itself is tested too, because its modifier bit may already be clear when it is released.
  bool alt = (k.keysym.mod & KMOD_ALT) != 0 || vk == VK_MENU;
  // Repeat count 1 in the low word, SDL's scan code in bits 16 to 23. Pressing A, scan code 4,
  // gives 0x00040001; releasing it sets bits 30 and 31 as well, giving 0xC0040001.
  LPARAM lp = 1 | ((LPARAM)(k.keysym.scancode & 0xFF) << 16);
  if (!down || k.repeat) lp |= (LPARAM)1 << 30;  // previous key state
  if (!down) lp |= (LPARAM)1 << 31;              // transition
  if (alt) lp |= (LPARAM)1 << 29;                // context code
  UINT msg = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
  w32::PostLocal(w, msg, vk, (LPARAM)(DWORD)lp);
}

void PostDrop(uint32_t id, std::vector<std::string> paths) {
  HWND__* w = ById(id);
  if (!w) {
    // A drop outside any window goes to the one that accepts files, if only one does.
    HWND__* only = nullptr;
    int n = 0;
    for (auto& kv : V().byId)
      if (kv.second->acceptFiles) only = kv.second, ++n;
    if (n == 1) w = only;
  }
  // With two or more accepting windows, a drop that names no known window is discarded, as is an
  // empty list.
  if (!w || !w->acceptFiles || paths.empty()) return;
  w32::PostLocal(w, WM_DROPFILES, (WPARAM)w32::NewDrop(paths), 0);
}

// Turns one SDL event into messages posted to the window's queue; no window procedure is called
// from here. Events for unknown windows are ignored, apart from drops, which PostDrop may still
// place.
void Translate(const SDL_Event& e) {
  Video& v = V();
  switch (e.type) {
    case SDL_MOUSEMOTION: {
      HWND__* w = ById(e.motion.windowID);
      if (!w) return;
      int wx = 0, wy = 0;
      // Motion is relative to the client area. With the window at (100, 50), motion to (20, 30) is
      // stored as (120, 80), the screen position that the wheel case and GetCursorPos use.
      SDL_GetWindowPosition(Sdl(w), &wx, &wy);
      v.cursorX = wx + e.motion.x;
      v.cursorY = wy + e.motion.y;
      w32::PostLocal(w, WM_MOUSEMOVE, MouseKeys(e.motion.state), MAKELPARAM(e.motion.x, e.motion.y));
      return;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      HWND__* w = ById(e.button.windowID);
      if (w) PostButton(w, e.button, e.type == SDL_MOUSEBUTTONDOWN);
      return;
    }
    case SDL_MOUSEWHEEL: {
      HWND__* w = ById(e.wheel.windowID);
      if (!w) return;
      int y = e.wheel.y;
      // SDL marks reversed scrolling instead of undoing it, so the sign is turned back here.
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
      if (!y) return;
      int delta = y * WHEEL_DELTA;
      // The delta travels as a 16-bit signed value. 273 notches make 32760 and fit; 274 make 32880
      // and are held at 32767 rather than wrapping to a negative turn.
      if (delta > 32767) delta = 32767;
      if (delta < -32768) delta = -32768;
      // The wheel message carries screen coordinates.
      w32::PostLocal(w, WM_MOUSEWHEEL, MAKEWPARAM(MouseKeys(SDL_GetMouseState(nullptr, nullptr)), (WORD)(short)delta),
                     MAKELPARAM(v.cursorX.load(), v.cursorY.load()));
      return;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      HWND__* w = ById(e.key.windowID);
      if (w) PostKey(w, e.key, e.type == SDL_KEYDOWN);
      return;
    }
    case SDL_DROPBEGIN:
      // Creates the entry if needed and throws away what an unfinished drop left behind.
      v.drops[e.drop.windowID].clear();
      return;
    case SDL_DROPFILE: {
      std::string path = e.drop.file ? e.drop.file : "";
      // The receiver of the event owns this string, so it is freed once copied.
      SDL_free(e.drop.file);
      auto it = v.drops.find(e.drop.windowID);
      if (it == v.drops.end()) {
        PostDrop(e.drop.windowID, {path});  // a driver without begin/complete events
      } else {
        it->second.push_back(path);
      }
      return;
    }
    case SDL_DROPCOMPLETE: {
      auto it = v.drops.find(e.drop.windowID);
      if (it == v.drops.end()) return;
      // The list is taken out and its entry erased before posting, so the window's next drop
      // starts with none.
      std::vector<std::string> paths = std::move(it->second);
      v.drops.erase(it);
      PostDrop(e.drop.windowID, std::move(paths));
      return;
    }
    case SDL_WINDOWEVENT: {
      HWND__* w = ById(e.window.windowID);
      if (!w) return;
      switch (e.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          // The frame has to be learned first, since ReadRect computes the window rectangle from
          // it. The same order holds for moving and showing.
          LearnFrame(w);
          ReadRect(w);
          w32::PostLocal(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(w->clientW, w->clientH));
          break;
        case SDL_WINDOWEVENT_MOVED:
          LearnFrame(w);
          ReadRect(w);
          w32::PostLocal(w, WM_MOVE, 0, MAKELPARAM(w->rect.left, w->rect.top));
          break;
        case SDL_WINDOWEVENT_CLOSE:
          // Just a request: the window stays until its procedure acts on the message.
          w32::PostLocal(w, WM_CLOSE, 0, 0);
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          w32::PostLocal(w, WM_ACTIVATE, WA_ACTIVE, 0);
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          w32::PostLocal(w, WM_ACTIVATE, WA_INACTIVE, 0);
          break;
        case SDL_WINDOWEVENT_EXPOSED:
          w32::PostLocal(w, WM_PAINT, 0, 0);
          break;
        case SDL_WINDOWEVENT_SHOWN:
          LearnFrame(w);
          ReadRect(w);
          break;
      }
      return;
    }
  }
}

// ---- cursors and icons -------------------------------------------------------------------------

struct CursorRecord {
  static constexpr uint32_t kMagic = 0x43555253;  // "CURS"
  // DestroyCursor clears this before freeing the record.
  uint32_t magic = kMagic;
  bool shared = false;     // a system cursor: lives as long as the process
  int systemId = 0;
  int width = 0, height = 0, hotX = 0, hotY = 0;
  std::vector<uint32_t> argb;  // the image of a loaded cursor, top row first
  // Stays null for a cursor loaded without a display; SdlCursor tries again at the next use.
  SDL_Cursor* sdl = nullptr;   // made when a display exists
};

struct IconRecord {
  static constexpr uint32_t kMagic = 0x49434F4E;  // "ICON"
  uint32_t magic = kMagic;
  int systemId = 0;
  const void* data = nullptr;
  DWORD size = 0;
};

struct Cursors {
  // Guards the tables below and is not recursive, so ParseCursor and LiveCursor, which take it
  // themselves, must be called without it.
  std::mutex lock;
  // The handles that are still valid. Handles are looked up here by address, so a stale or foreign
  // one is refused without reading its memory.
  std::set<CursorRecord*> live;
  std::map<int, CursorRecord*> system;
  std::map<std::string, CursorRecord*> resources;  // "#<id>" or the lower-case name
  std::map<std::pair<HINSTANCE, int>, IconRecord*> icons;
  // Null means no cursor was chosen, and the pointer is then hidden whatever the count is.
  CursorRecord* current = nullptr;
  // The pointer shows while this is zero or more.
  int showCount = 0;
  RECT clip{};
  bool clipped = false;
};

Cursors& C() {
  static Cursors* c = new Cursors;
  return *c;
}

// Serves both as a test of the id and as the mapping. An unknown id sets *ok to false and still
// returns the arrow, so the result is usable either way.
SDL_SystemCursor SystemCursorFor(int id, bool* ok) {
  *ok = true;
  switch (id) {
    case 32512: return SDL_SYSTEM_CURSOR_ARROW;
    case 32513: return SDL_SYSTEM_CURSOR_IBEAM;
    case 32514: return SDL_SYSTEM_CURSOR_WAIT;
    case 32515: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case 32516: return SDL_SYSTEM_CURSOR_ARROW;  // up arrow
    case 32642: return SDL_SYSTEM_CURSOR_SIZENWSE;
    case 32643: return SDL_SYSTEM_CURSOR_SIZENESW;
    case 32644: return SDL_SYSTEM_CURSOR_SIZEWE;
    case 32645: return SDL_SYSTEM_CURSOR_SIZENS;
    case 32646: return SDL_SYSTEM_CURSOR_SIZEALL;
    case 32648: return SDL_SYSTEM_CURSOR_NO;
    case 32649: return SDL_SYSTEM_CURSOR_HAND;
    case 32650: return SDL_SYSTEM_CURSOR_WAITARROW;
  }
  *ok = false;
  return SDL_SYSTEM_CURSOR_ARROW;
}

// Makes the SDL cursor of c once a display is there.
SDL_Cursor* SdlCursor(CursorRecord* c) {
  // Returns the cached cursor if there is one; without a display the record is left as it is and
  // null comes back.
  if (!c || c->sdl || !w32::DisplayAvailable()) return c ? c->sdl : nullptr;
  if (c->systemId) {
    bool ok;
    c->sdl = SDL_CreateSystemCursor(SystemCursorFor(c->systemId, &ok));
  } else if (!c->argb.empty()) {
    // The surface borrows the record's pixels instead of copying them, so freeing it leaves argb
    // intact.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(c->argb.data(), c->width, c->height, 32, c->width * 4,
                                                        SDL_PIXELFORMAT_ARGB8888);
    if (s) {
      c->sdl = SDL_CreateColorCursor(s, c->hotX, c->hotY);
      SDL_FreeSurface(s);
    }
  }
  return c->sdl;
}

uint32_t Le16(const uint8_t* p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8); }
// Built byte by byte, so neither alignment nor the machine's byte order matters: 28 00 00 00 reads
// as 40.
uint32_t Le32(const uint8_t* p) { return Le16(p) | (Le16(p + 2) << 16); }

// Decodes a device-independent bitmap (header, palette, colour rows, and for cursors the AND
// mask) into ARGB rows, top row first. Every size is checked against the bytes there are.
bool DecodeDib(const uint8_t* d, size_t n, bool withMask, CursorRecord* out, std::string* why) {
  // The comma form used for failures stores the reason in *why and then yields false.
  if (n < 40) return *why = "truncated bitmap header", false;
  uint32_t hdr = Le32(d);
  // Headers longer than 40 bytes are accepted, because the data after them is located through hdr
  // rather than a fixed size.
  if (hdr < 40 || hdr > n) return *why = "bad bitmap header", false;
  int32_t w = (int32_t)Le32(d + 4), h = (int32_t)Le32(d + 8);
  uint32_t bpp = Le16(d + 14), compression = Le32(d + 16), used = Le32(d + 32);
  // A positive height means the bottom row is stored first; a negative one means top row first.
  bool bottomUp = h > 0;
  if (h < 0) h = -h;
  // A 32x32 cursor states a height of 64.
  if (withMask) h /= 2;  // the height covers the colour rows and the mask
  if (w <= 0 || h <= 0 || w > 256 || h > 256) return *why = "unsupported cursor size", false;
  if (compression != 0 && !(compression == 3 && bpp == 32)) return *why = "compressed bitmaps are not supported", false;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return *why = "unsupported bit depth", false;
  uint64_t palette = 0;
  if (bpp <= 8) {
    // Zero in the header means a full palette: 2, 16 or 256 entries for 1, 4 or 8 bits.
    palette = used ? used : (1u << bpp);
    if (palette > 256) return *why = "bad palette size", false;
  }
  // With a 40-byte header the three 4-byte colour masks follow it; longer headers contain them.
  // They are stepped over and not applied.
  uint64_t masks = compression == 3 && hdr == 40 ? 12 : 0;
  // Rows are padded to 4 bytes: 10 pixels of 24 bits use 30 bytes and take 32.
  uint64_t stride = ((uint64_t)w * bpp + 31) / 32 * 4;
  uint64_t maskStride = ((uint64_t)w + 31) / 32 * 4;
  // The parts lie in this order, and 64-bit sums keep a large header value from wrapping. A 32x32
  // cursor of 32 bits with a 40-byte header has its colours at 40, its mask at 4136 and its end at
  // 4264.
  uint64_t colorAt = hdr + masks + palette * 4;
  uint64_t maskAt = colorAt + stride * (uint64_t)h;
  uint64_t end = maskAt + (withMask ? maskStride * (uint64_t)h : 0);
  if (end > n) {
    // Some writers leave the mask out of 32-bit cursors.
    if (!(withMask && bpp == 32 && maskAt <= n)) return *why = "truncated bitmap data", false;
    withMask = false;
  }
  const uint8_t* pal = d + hdr + masks;
  out->width = w;
  out->height = h;
  out->argb.assign((size_t)w * (size_t)h, 0);
  bool anyAlpha = false;
  for (int y = 0; y < h; ++y) {
    int src = bottomUp ? h - 1 - y : y;
    const uint8_t* row = d + colorAt + stride * (uint64_t)src;
    const uint8_t* mrow = withMask ? d + maskAt + maskStride * (uint64_t)src : nullptr;
    for (int x = 0; x < w; ++x) {
      uint32_t argb;
      if (bpp == 32) {
        argb = Le32(row + x * 4);
        // Remembers whether any pixel uses its alpha byte; if none does, the pass after the loop
        // sets the opacity.
        anyAlpha |= (argb >> 24) != 0;
      } else if (bpp == 24) {
        const uint8_t* p = row + x * 3;
        argb = 0xFF000000u | ((uint32_t)p[2] << 16) | ((uint32_t)p[1] << 8) | p[0];
      } else {
        // In packed depths the leftmost pixel sits in the highest bits: for 4 bits, x = 0 is the
        // upper half of the byte; for 1 bit, x = 0 is bit 7.
        uint32_t index;
        if (bpp == 8) index = row[x];
        else if (bpp == 4) index = (row[x / 2] >> ((x & 1) ? 0 : 4)) & 0xF;
        else index = (row[x / 8] >> (7 - (x & 7))) & 1;
        // Keeps the read inside a short palette: with 10 entries, index 12 falls back to entry 0.
        if (index >= palette) index = 0;
        // Palette entries are four bytes: blue, green, red and one unused.
        const uint8_t* p = pal + index * 4;
        argb = 0xFF000000u | ((uint32_t)p[2] << 16) | ((uint32_t)p[1] << 8) | p[0];
      }
      if (bpp != 32) argb |= 0xFF000000u;
      // A set mask bit over a colour other than black keeps that colour.
      if (mrow && ((mrow[x / 8] >> (7 - (x & 7))) & 1)) {
        // Screen-AND pixels: transparent where the colour is black (the XOR part adds nothing).
        if ((argb & 0xFFFFFF) == 0) argb = 0;
      }
      out->argb[(size_t)y * w + x] = argb;
    }
  }
  // Taken as they are, such pixels would all be invisible. Here a set mask bit makes a pixel
  // transparent whatever its colour, and with no mask the whole image becomes opaque.
  if (bpp == 32 && !anyAlpha) {
    // No alpha channel in use: opacity comes from the mask alone.
    for (int y = 0; y < h; ++y) {
      int src = bottomUp ? h - 1 - y : y;
      const uint8_t* mrow = withMask ? d + maskAt + maskStride * (uint64_t)src : nullptr;
      for (int x = 0; x < w; ++x) {
        uint32_t& p = out->argb[(size_t)y * w + x];
        bool transparent = mrow && ((mrow[x / 8] >> (7 - (x & 7))) & 1);
        p = transparent ? 0 : (p | 0xFF000000u);
      }
    }
  }
  return true;
}

// A cursor from the bytes of a .cur file (or a plain .bmp, with its hot spot at the top left).
CursorRecord* ParseCursor(const uint8_t* d, size_t n, std::string* why) {
  // Decoding works on this local record, so a failure leaves nothing to free and nothing
  // registered in the live set.
  CursorRecord c;
  // The bitmap header follows the 14-byte file header directly.
  if (n >= 14 && d[0] == 'B' && d[1] == 'M') {
    if (!DecodeDib(d + 14, n - 14, false, &c, why)) return nullptr;
  } else {
    // A 6-byte header and one 16-byte directory entry are the least a file can hold.
    if (n < 6 + 16) return *why = "truncated cursor file", nullptr;
    uint32_t type = Le16(d + 2), count = Le16(d + 4);
    // Type 1 is an icon and type 2 a cursor; both are accepted.
    if (Le16(d) != 0 || (type != 1 && type != 2) || count == 0) return *why = "not a cursor file", nullptr;
    if (n < 6 + 16ull * count) return *why = "truncated cursor directory", nullptr;
    const uint8_t* e = d + 6;  // the first image
    uint32_t size = Le32(e + 8), offset = Le32(e + 12);
    // The 64-bit sum cannot wrap, and the minimum of 8 bytes keeps the signature test below inside
    // the image.
    if ((uint64_t)offset + size > n || size < 8) return *why = "cursor image outside the file", nullptr;
    const uint8_t* img = d + offset;
    if (img[0] == 0x89 && img[1] == 'P' && img[2] == 'N' && img[3] == 'G')
      return *why = "PNG cursor images are not supported", nullptr;
    if (!DecodeDib(img, size, true, &c, why)) return nullptr;
    if (type == 2) {
      // In a cursor file these two fields are the hot spot. Icon files use them for other things,
      // so an icon gets its centre instead.
      c.hotX = (int)Le16(e + 4);
      c.hotY = (int)Le16(e + 6);
    } else {
      c.hotX = c.width / 2;
      c.hotY = c.height / 2;
    }
    // SDL refuses a cursor whose hot spot lies outside the image.
    if (c.hotX >= c.width) c.hotX = c.width - 1;
    if (c.hotY >= c.height) c.hotY = c.height - 1;
  }
  CursorRecord* r = new CursorRecord(std::move(c));
  std::lock_guard<std::mutex> g(C().lock);
  C().live.insert(r);
  return r;
}

CursorRecord* LiveCursor(HCURSOR h) {
  CursorRecord* c = reinterpret_cast<CursorRecord*>(h);
  std::lock_guard<std::mutex> g(C().lock);
  return C().live.count(c) ? c : nullptr;
}

// Brings SDL into line with current and showCount; SetCursor and ShowCursor call it after changing
// them. Without a display the bookkeeping stands alone.
void ApplyCursor() {
  if (!w32::DisplayAvailable()) return;
  Cursors& c = C();
  if (c.current) {
    if (SDL_Cursor* s = SdlCursor(c.current)) SDL_SetCursor(s);
  }
  SDL_ShowCursor(c.showCount >= 0 && c.current ? SDL_ENABLE : SDL_DISABLE);
}

// Picks the window that fullscreen modes and pointer grabs apply to: the foreground window if it
// has a display window, otherwise the one shown most recently.
SDL_Window* ModeWindow() {
  Video& v = V();
  if (HWND fg = GetForegroundWindow())
    if (HWND__* w = w32::LocalWindow(fg); w && w->display) return Sdl(w);
  for (auto it = v.shown.rbegin(); it != v.shown.rend(); ++it)
    if ((*it)->display) return Sdl(*it);
  return nullptr;
}

int Bits(uint32_t format) {
  // SDL counts 24 bits for a format with 8 unused ones, which becomes 32 here; a 16-bit format
  // stays 16.
  int b = SDL_BITSPERPIXEL(format);
  return SDL_BYTESPERPIXEL(format) == 4 ? 32 : b;  // 8 bits of padding count, as the platform counts them
}

void FillMode(const SDL_DisplayMode& m, DEVMODEA* out) {
  memset(out->dmDeviceName, 0, sizeof(out->dmDeviceName));
  strncpy(out->dmDeviceName, "DISPLAY1", sizeof(out->dmDeviceName) - 1);
  out->dmSize = sizeof(DEVMODEA);
  out->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
  out->dmBitsPerPel = (DWORD)Bits(m.format);
  out->dmPelsWidth = (DWORD)m.w;
  out->dmPelsHeight = (DWORD)m.h;
  out->dmDisplayFrequency = (DWORD)m.refresh_rate;
}

}  // namespace

namespace w32 {

bool DisplayAvailable() {
  Video& v = V();
  // The first caller's thread starts the video, and SDL expects events to be pumped on that same
  // thread.
  std::call_once(v.once, [&] { v.ok = StartVideo(); });
  return v.ok;
}

RECT DisplayFrame(DWORD style, DWORD exStyle) {
  if (Frameless(style) || !DisplayAvailable()) return RECT{0, 0, 0, 0};
  return V().frame;
}

bool DisplayCreate(HWND__* w) {
  if (!w || !DisplayAvailable()) return false;
  // Starts hidden; DisplayShow makes it visible.
  Uint32 flags = SDL_WINDOW_HIDDEN;
  if (Frameless(w->style)) flags |= SDL_WINDOW_BORDERLESS;
  if (w->style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
  if (w->exStyle & WS_EX_TOPMOST) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
  RECT f = DisplayFrame(w->style, w->exStyle);
  // SDL needs at least one pixel each way, so an empty client area becomes 1x1.
  int cw = w->clientW > 0 ? w->clientW : 1, ch = w->clientH > 0 ? w->clientH : 1;
  SDL_Window* s = SDL_CreateWindow(w->title.c_str(), w->rect.left + f.left, w->rect.top + f.top, cw, ch, flags);
  if (!s) {
    fprintf(stderr, "display: window not created: %s\n", SDL_GetError());
    return false;
  }
  w->display = s;
  w->displayId = SDL_GetWindowID(s);
  // From here on Translate can find the window for incoming events.
  V().byId[w->displayId] = w;
  return true;
}

void DisplayDestroy(HWND__* w) {
  SDL_Window* s = Sdl(w);
  // Also makes a second call harmless, since display is cleared at the end.
  if (!s) return;
  Video& v = V();
  // The tables are cleaned before the SDL window goes, so no lookup can return a window without
  // one.
  v.byId.erase(w->displayId);
  v.drops.erase(w->displayId);
  for (auto it = v.shown.begin(); it != v.shown.end();)
    it = *it == w ? v.shown.erase(it) : it + 1;
  // Leaving fullscreen first gives the desktop its own mode back.
  if (SDL_GetWindowFlags(s) & SDL_WINDOW_FULLSCREEN) SDL_SetWindowFullscreen(s, 0);
  SDL_DestroyWindow(s);
  w->display = nullptr;
  w->displayId = 0;
}

void DisplayShow(HWND__* w, bool show) {
  SDL_Window* s = Sdl(w);
  if (!s) return;
  Video& v = V();
  // Removed first in both cases, so that a window shown again moves to the end instead of being
  // listed twice.
  for (auto it = v.shown.begin(); it != v.shown.end();)
    it = *it == w ? v.shown.erase(it) : it + 1;
  if (show) {
    SDL_ShowWindow(s);
    v.shown.push_back(w);
    LearnFrame(w);
  } else {
    SDL_HideWindow(s);
  }
}

void DisplaySetTitle(HWND__* w) {
  if (SDL_Window* s = Sdl(w)) SDL_SetWindowTitle(s, w->title.c_str());
}

void DisplaySetRect(HWND__* w, bool topmost) {
  SDL_Window* s = Sdl(w);
  if (!s) return;
  RECT f = DisplayFrame(w->style, w->exStyle);
  // In fullscreen the display mode decides the size, so size and position are left alone; the
  // topmost state is still applied.
  if (!(SDL_GetWindowFlags(s) & SDL_WINDOW_FULLSCREEN)) {
    SDL_SetWindowSize(s, w->clientW > 0 ? w->clientW : 1, w->clientH > 0 ? w->clientH : 1);
    SDL_SetWindowPosition(s, w->rect.left + f.left, w->rect.top + f.top);
  }
  SDL_SetWindowAlwaysOnTop(s, topmost ? SDL_TRUE : SDL_FALSE);
}

void DisplayFocus(HWND__* w) {
  if (SDL_Window* s = Sdl(w)) SDL_RaiseWindow(s);
}

void DisplayAcceptFiles(HWND__* w, bool on) {
  if (on && Sdl(w)) SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
}

bool DisplayPump(int timeoutMs) {
  // Reads the flag instead of calling DisplayAvailable, so pumping alone does not start the video.
  if (!V().ok) return false;
  SDL_Event e;
  bool any = false;
  // Waits at most for the first event. The loop below then empties the queue without blocking, and
  // a timeout of zero or less only polls.
  bool first = timeoutMs > 0 ? SDL_WaitEventTimeout(&e, timeoutMs) != 0 : SDL_PollEvent(&e) != 0;
  if (!first) return false;
  do {
    Translate(e);
    any = true;
  } while (SDL_PollEvent(&e));
  return any;
}

bool DisplayDesktopSize(int* w, int* h, int* bits) {
  if (!DisplayAvailable()) return false;
  SDL_DisplayMode m;
  // Display 0 stands for the desktop; a null output is skipped.
  if (SDL_GetDesktopDisplayMode(0, &m) != 0) return false;
  if (w) *w = m.w;
  if (h) *h = m.h;
  if (bits) *bits = Bits(m.format);
  return true;
}

int DisplayMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  // -1 means no dialog was shown, and MessageBoxA then writes to stderr instead.
  if (!DisplayAvailable()) return -1;
  SDL_MessageBoxButtonData buttons[2];
  int count = 1;
  // The low four bits choose the buttons and the next four the icon. A button set not listed here
  // gets a single OK.
  switch (type & 0xF) {
    case MB_OKCANCEL:
      buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDOK, "OK"};
      buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL, "Cancel"};
      count = 2;
      break;
    case MB_YESNO:
      buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, "Yes"};
      buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDNO, "No"};
      count = 2;
      break;
    default:
      buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDOK, "OK"};
      break;
  }
  Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
  if ((type & 0xF0) == MB_ICONERROR) flags = SDL_MESSAGEBOX_ERROR;
  else if ((type & 0xF0) == MB_ICONEXCLAMATION) flags = SDL_MESSAGEBOX_WARNING;
  HWND__* o = LocalWindow(owner);
  SDL_MessageBoxData data{flags, o ? Sdl(o) : nullptr, caption, text, count, buttons, nullptr};
  int pressed = -1;
  if (SDL_ShowMessageBox(&data, &pressed) != 0) return -1;
  // Closing a Yes/No box therefore answers No, and closing a plain box answers OK.
  if (pressed < 0) pressed = buttons[count - 1].buttonid;  // closed: the escape answer
  return pressed;
}

// Zero means no match, and PostKey then drops the key. SDL names letter keys by their lower-case
// character, so c becomes 'C', 0x43.
UINT VirtualKeyFromSdl(int32_t sym) {
  if (sym >= SDLK_a && sym <= SDLK_z) return (UINT)('A' + (sym - SDLK_a));
  if (sym >= SDLK_0 && sym <= SDLK_9) return (UINT)sym;
  if (sym >= SDLK_F1 && sym <= SDLK_F12) return (UINT)(VK_F1 + (sym - SDLK_F1));
  // F13 to F24 need a range of their own because SDL's codes do not run on from F12.
  if (sym >= SDLK_F13 && sym <= SDLK_F24) return (UINT)(0x7C + (sym - SDLK_F13));
  // The keypad's 0 comes after its 9 in SDL's codes, so it has a case of its own below. These map
  // to keypad digits whether or not Num Lock is on.
  if (sym >= SDLK_KP_1 && sym <= SDLK_KP_9) return (UINT)(0x61 + (sym - SDLK_KP_1));
  switch (sym) {
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN: return VK_RETURN;
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_END: return VK_END;
    case SDLK_HOME: return VK_HOME;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    // Left and right keys share one code, so the side is lost.
    case SDLK_LSHIFT: case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL: case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT: case SDLK_RALT: return VK_MENU;
    case SDLK_PAUSE: return 0x13;
    case SDLK_CAPSLOCK: return 0x14;
    case SDLK_PRINTSCREEN: return 0x2C;
    case SDLK_LGUI: return 0x5B;
    case SDLK_RGUI: return 0x5C;
    case SDLK_APPLICATION: return 0x5D;
    case SDLK_KP_0: return 0x60;
    case SDLK_KP_MULTIPLY: return 0x6A;
    case SDLK_KP_PLUS: return 0x6B;
    case SDLK_KP_MINUS: return 0x6D;
    case SDLK_KP_PERIOD: return 0x6E;
    case SDLK_KP_DIVIDE: return 0x6F;
    case SDLK_NUMLOCKCLEAR: return 0x90;
    case SDLK_SCROLLLOCK: return 0x91;
    case SDLK_SEMICOLON: return 0xBA;
    case SDLK_EQUALS: return 0xBB;
    case SDLK_COMMA: return 0xBC;
    case SDLK_MINUS: return 0xBD;
    case SDLK_PERIOD: return 0xBE;
    case SDLK_SLASH: return 0xBF;
    case SDLK_BACKQUOTE: return 0xC0;
    case SDLK_LEFTBRACKET: return 0xDB;
    case SDLK_BACKSLASH: return 0xDC;
    case SDLK_RIGHTBRACKET: return 0xDD;
    case SDLK_QUOTE: return 0xDE;
  }
  return 0;
}

}  // namespace w32

// ---- cursors ---------------------------------------------------------------------------------

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
  if (!name) return nullptr;
  if (!instance) {
    // A system cursor: one shared handle per kind.
    if (!IS_INTRESOURCE(name)) return nullptr;
    int id = (int)(ULONG_PTR)name;
    bool known;
    SystemCursorFor(id, &known);
    if (!known) {
      SetLastError(1814);  // resource name not found
      return nullptr;
    }
    Cursors& c = C();
    std::lock_guard<std::mutex> g(c.lock);
    // A reference into the map, so the assignment below stores the new record for later calls.
    CursorRecord*& r = c.system[id];
    if (!r) {
      r = new CursorRecord;
      r->shared = true;
      r->systemId = id;
      c.live.insert(r);
    }
    return reinterpret_cast<HCURSOR>(r);
  }
  // A cursor of the program's resources: the bytes of a .cur file. Loaded once and shared, as
  // the platform shares cursors that come from resources.
  std::string key;
  // A number becomes "#101", the same key as that text given as a name. Texts are lower-cased, so
  // names differing only in case share one entry.
  if (IS_INTRESOURCE(name)) {
    key = "#" + std::to_string((unsigned)(ULONG_PTR)name);
  } else {
    for (const char* p = name; *p; ++p) key += (char)((*p >= 'A' && *p <= 'Z') ? *p - 'A' + 'a' : *p);
  }
  {
    // The lock is held for the lookup alone: ParseCursor takes the same mutex further down and
    // would deadlock under it.
    Cursors& c = C();
    std::lock_guard<std::mutex> g(c.lock);
    auto it = c.resources.find(key);
    if (it != c.resources.end()) return reinterpret_cast<HCURSOR>(it->second);
  }
  HRSRC res = FindResourceA(instance, name, RT_CURSOR);
  if (!res) {
    SetLastError(1814);
    return nullptr;
  }
  const uint8_t* data = static_cast<const uint8_t*>(LockResource(LoadResource(instance, res)));
  DWORD size = SizeofResource(instance, res);
  std::string why;
  CursorRecord* r = data ? ParseCursor(data, size, &why) : nullptr;
  if (!r) {
    fprintf(stderr, "LoadCursor: resource cursor not loaded: %s\n", why.c_str());
    return nullptr;
  }
  // Keeps DestroyCursor from freeing a record that the resources map still hands out.
  r->shared = true;
  Cursors& c = C();
  std::lock_guard<std::mutex> g(c.lock);
  c.resources[key] = r;
  return reinterpret_cast<HCURSOR>(r);
}

HCURSOR LoadCursorFromFileA(LPCSTR file) {
  if (!file) return nullptr;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    SetLastError(2);  // file not found
    return nullptr;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Animated cursor files are RIFF containers, which ParseCursor can't read.
  if (bytes.size() >= 4 && memcmp(bytes.data(), "RIFF", 4) == 0) {
    fprintf(stderr, "LoadCursorFromFile: %s: animated cursors are not supported\n", file);
    return nullptr;
  }
  std::string why;
  // The record is not shared: each load makes a new one, and DestroyCursor really frees it.
  CursorRecord* r = ParseCursor(bytes.data(), bytes.size(), &why);
  if (!r) {
    fprintf(stderr, "LoadCursorFromFile: %s: %s\n", file, why.c_str());
    SetLastError(13);  // invalid data
  }
  return reinterpret_cast<HCURSOR>(r);
}

HCURSOR SetCursor(HCURSOR cursor) {
  Cursors& c = C();
  CursorRecord* r = cursor ? LiveCursor(cursor) : nullptr;
  // A handle that is not live changes nothing, and the current cursor is returned.
  if (cursor && !r) return reinterpret_cast<HCURSOR>(c.current);
  CursorRecord* old = c.current;
  c.current = r;
  ApplyCursor();
  return reinterpret_cast<HCURSOR>(old);
}

int ShowCursor(BOOL show) {
  Cursors& c = C();
  // Calls add up: from 0, two hides give -2, and two shows are needed before the pointer appears
  // again.
  c.showCount += show ? 1 : -1;
  ApplyCursor();
  return c.showCount;
}

BOOL ClipCursor(const RECT* r) {
  Cursors& c = C();
  Video& v = V();
  // The rectangle is remembered even without a display. With one, the grab holds the pointer to
  // the whole window, not to the rectangle.
  c.clipped = r != nullptr;
  if (r) c.clip = *r;
  if (!v.ok) return TRUE;
  SDL_Window* s = ModeWindow();
  if (r && s) {
    SDL_SetWindowGrab(s, SDL_TRUE);
    v.grabbed = true;
  } else if (!r && v.grabbed) {
    // All windows are released, because the foreground may have changed since the grab and
    // ModeWindow might now name another one.
    for (auto& kv : v.byId) SDL_SetWindowGrab(Sdl(kv.second), SDL_FALSE);
    v.grabbed = false;
  }
  return TRUE;
}

BOOL DestroyCursor(HCURSOR cursor) {
  CursorRecord* r = LiveCursor(cursor);
  if (!r) return FALSE;
  if (r->shared) return TRUE;  // system cursors stay for everyone who loaded them
  Cursors& c = C();
  // The cursor in use is replaced by SDL's default first, so that what SDL_FreeCursor releases is
  // no longer selected.
  if (c.current == r) {
    c.current = nullptr;
    if (V().ok) SDL_SetCursor(SDL_GetDefaultCursor());
  }
  {
    std::lock_guard<std::mutex> g(c.lock);
    c.live.erase(r);
  }
  if (r->sdl) SDL_FreeCursor(r->sdl);
  r->magic = 0;
  delete r;
  return TRUE;
}

BOOL GetCursorPos(POINT* p) {
  if (!p) return FALSE;
  // Follows motion over the program's own windows, so it reads (0, 0) until the first such event.
  p->x = V().cursorX.load();
  p->y = V().cursorY.load();
  return TRUE;
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
  if (!name) return nullptr;
  // Zero stands for a text name; it is refused below when no instance is given.
  int id = IS_INTRESOURCE(name) ? (int)(ULONG_PTR)name : 0;
  const void* data = nullptr;
  DWORD size = 0;
  if (!instance) {
    if (!id || id < 32512 || id > 32517) return nullptr;  // the system icons
  } else {
    // Icons of the program's resources, by number or name.
    HRSRC res = FindResourceA(instance, name, RT_ICON);
    if (!res) {
      SetLastError(1814);
      return nullptr;
    }
    data = LockResource(LoadResource(instance, res));
    size = SizeofResource(instance, res);
    if (!id) id = -1;  // named icons are not shared by number
  }
  Cursors& c = C();
  std::lock_guard<std::mutex> g(c.lock);
  if (id > 0) {
    // Numbered icons are shared per instance and id, so loading one twice returns the same handle.
    // A named icon gets a new record each time.
    IconRecord*& r = c.icons[{instance, id}];
    if (!r) r = new IconRecord{IconRecord::kMagic, id, data, size};
    return reinterpret_cast<HICON>(r);
  }
  return reinterpret_cast<HICON>(new IconRecord{IconRecord::kMagic, 0, data, size});
}

// ---- display modes ---------------------------------------------------------------------------

LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags) {
  Video& v = V();
  if (!mode) {
    // Back to the desktop's own mode.
    if (!v.ok) return DISP_CHANGE_SUCCESSFUL;
    for (auto& kv : v.byId) {
      SDL_Window* s = Sdl(kv.second);
      if (SDL_GetWindowFlags(s) & SDL_WINDOW_FULLSCREEN) SDL_SetWindowFullscreen(s, 0);
    }
    return DISP_CHANGE_SUCCESSFUL;
  }
  if (!w32::DisplayAvailable()) return DISP_CHANGE_FAILED;
  SDL_Window* s = ModeWindow();
  if (!s) return DISP_CHANGE_FAILED;
  int display = SDL_GetWindowDisplayIndex(s);
  if (display < 0) display = 0;
  SDL_DisplayMode want{}, desk{};
  SDL_GetDesktopDisplayMode(display, &desk);
  // Fields not marked in dmFields take the desktop's size, and a refresh rate of 0 leaves that
  // choice to SDL.
  want.w = (mode->dmFields & DM_PELSWIDTH) ? (int)mode->dmPelsWidth : desk.w;
  want.h = (mode->dmFields & DM_PELSHEIGHT) ? (int)mode->dmPelsHeight : desk.h;
  want.refresh_rate = (mode->dmFields & DM_DISPLAYFREQUENCY) ? (int)mode->dmDisplayFrequency : 0;
  want.format = desk.format;
  SDL_DisplayMode got{};
  // SDL may offer a larger mode than the one asked for, so a size that does not match exactly is
  // refused.
  if (!SDL_GetClosestDisplayMode(display, &want, &got) || got.w != want.w || got.h != want.h) return DISP_CHANGE_FAILED;
  if ((mode->dmFields & DM_BITSPERPEL) && Bits(got.format) != (int)mode->dmBitsPerPel) {
    // Only the depths the display offers at that size.
    bool found = false;
    int n = SDL_GetNumDisplayModes(display);
    for (int i = 0; i < n && !found; ++i) {
      SDL_DisplayMode m;
      if (SDL_GetDisplayMode(display, i, &m) == 0 && m.w == want.w && m.h == want.h &&
          Bits(m.format) == (int)mode->dmBitsPerPel) {
        got = m;
        found = true;
      }
    }
    if (!found) return DISP_CHANGE_FAILED;
  }
  // The mode has to be set before fullscreen is entered, since SDL switches to the mode stored for
  // the window.
  if (SDL_SetWindowDisplayMode(s, &got) != 0) return DISP_CHANGE_FAILED;
  if (SDL_SetWindowFullscreen(s, SDL_WINDOW_FULLSCREEN) != 0) return DISP_CHANGE_FAILED;
  return DISP_CHANGE_SUCCESSFUL;
}

BOOL EnumDisplaySettingsA(LPCSTR device, DWORD index, DEVMODEA* mode) {
  if (!mode) return FALSE;
  // Callers list modes by counting up from 0 until FALSE. Here index 0 and the current settings
  // both give 1920x1080 at 60 Hz with 32 bits, and index 1 ends the list.
  if (!w32::DisplayAvailable()) {
    // The offscreen desktop has exactly one mode.
    if (index != ENUM_CURRENT_SETTINGS && index != 0) return FALSE;
    SDL_DisplayMode m{SDL_PIXELFORMAT_RGB888, 1920, 1080, 60, nullptr};
    FillMode(m, mode);
    return TRUE;
  }
  SDL_DisplayMode m;
  if (index == ENUM_CURRENT_SETTINGS) {
    if (SDL_GetCurrentDisplayMode(0, &m) != 0) return FALSE;
  } else {
    if (index >= (DWORD)SDL_GetNumDisplayModes(0) || SDL_GetDisplayMode(0, (int)index, &m) != 0) return FALSE;
  }
  FillMode(m, mode);
  return TRUE;
}

// ---- message boxes ---------------------------------------------------------------------------

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  if (!caption) caption = "Error";
  if (!text) text = "";
  int r = w32::DisplayMessageBox(owner, text, caption, type);
  if (r >= 0) return r;
  fprintf(stderr, "%s: %s\n", caption, text);
  fflush(stderr);
  // Without a dialog the answer is the affirmative one: Yes for a Yes/No box and OK for the rest,
  // OK/Cancel included.
  switch (type & 0xF) {
    case MB_YESNO:
      return IDYES;
    default:
      return IDOK;
  }
}
