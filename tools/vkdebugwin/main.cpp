// vkdebugwin: the log viewer. Its window (class and title "VKDebugWin") receives the engine's log
// records as WM_COPYDATA: a 32-bit colour (red in the low byte) followed by the zero-terminated
// text. Each record is printed to stdout in its colour with 24-bit terminal colour escapes, and
// with --file also appended as a plain line to a file. The window is offscreen: no display needed.
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "win32/win32.h"
#include "run_guarded.h"

namespace {

const char kUsage[] =
    "usage: vkdebugwin [--file FILE] [--once] [--title-only]\n"
    "Shows the log records that programs of this user send to the window \"VKDebugWin\".\n"
    "  --file FILE   also append each record's text as a line to FILE\n"
    "  --once        exit after the first record\n"
    "  --title-only  register another window class; the window is then found by its title only\n"
    "  --help        show this text\n";

bool gOnce = false;
FILE* gFile = nullptr;

// Terminal output must not carry the sender's control characters (they could drive the terminal).
void PrintRecord(uint32_t color, const char* text, size_t length) {
  std::string line = "\x1b[38;2;" + std::to_string(color & 0xFF) + ";" + std::to_string((color >> 8) & 0xFF) +
                     ";" + std::to_string((color >> 16) & 0xFF) + "m";
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = (unsigned char)text[i];
    line += (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F ? '?' : (char)c;
  }
  line += "\x1b[0m\n";
  fwrite(line.data(), 1, line.size(), stdout);
  fflush(stdout);
  if (gFile) {
    fwrite(text, 1, length, gFile);
    fputc('\n', gFile);
    fflush(gFile);
  }
}

LRESULT CALLBACK ViewerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COPYDATA: {
      // A record: at least the colour and a terminator, and the terminator inside the block.
      const COPYDATASTRUCT* cds = (const COPYDATASTRUCT*)lp;
      if (!cds || cds->cbData < 5 || !cds->lpData) return FALSE;
      const char* data = (const char*)cds->lpData;
      const char* end = (const char*)memchr(data + 4, 0, cds->cbData - 4);
      if (!end) return FALSE;
      uint32_t color;
      memcpy(&color, data, 4);
      PrintRecord(color, data + 4, (size_t)(end - (data + 4)));
      if (gOnce) PostMessageA(hwnd, WM_CLOSE, 0, 0);
      return TRUE;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

int Run(int argc, char** argv) {
  const char* file = nullptr;
  bool titleOnly = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      fputs(kUsage, stdout);
      return 0;
    } else if (a == "--file" && i + 1 < argc) {
      file = argv[++i];
    } else if (a == "--once") {
      gOnce = true;
    } else if (a == "--title-only") {
      titleOnly = true;
    } else {
      fprintf(stderr, "vkdebugwin: unknown argument \"%s\"\n%s", argv[i], kUsage);
      return 2;
    }
  }
  if (file && !(gFile = fopen(file, "a"))) {
    fprintf(stderr, "vkdebugwin: cannot open \"%s\": %s\n", file, strerror(errno));
    return 1;
  }

  // SIGINT and SIGTERM are taken by one thread that asks the window to close, so the loop ends
  // normally and the window's endpoint is removed.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  // The window only receives; it never needs a display, even when one exists.
  setenv("BRIVANE_OFFSCREEN", "1", 1);
  const char* className = titleOnly ? "VKDebugWinByTitle" : "VKDebugWin";
  WNDCLASSA wc{};
  wc.lpfnWndProc = ViewerProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = className;
  if (!RegisterClassA(&wc)) {
    fputs("vkdebugwin: cannot register the window class\n", stderr);
    return 1;
  }
  HWND hwnd = CreateWindowExA(0, className, "VKDebugWin", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 320,
                              200, nullptr, nullptr, wc.hInstance, nullptr);
  if (!hwnd) {
    fputs("vkdebugwin: cannot create the window\n", stderr);
    return 1;
  }
  std::thread([hwnd, stop] {
    int sig = 0;
    if (sigwait(&stop, &sig) == 0) PostMessageA(hwnd, WM_CLOSE, 0, 0);
  }).detach();

  fputs("vkdebugwin: listening\n", stderr);
  fflush(stderr);
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  if (IsWindow(hwnd)) DestroyWindow(hwnd);
  if (gFile) fclose(gFile);
  return 0;
}

}  // namespace

// Starting the signal thread or building a line may throw (resources, memory): never an abort.
int main(int argc, char** argv) {
  return vkRunGuarded("vkdebugwin", 1, [&] { return Run(argc, argv); });
}
