#include "core/vkLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/vkIFace.h"
#include "win32/win32.h"

VKLOGSINK vkLogSink = nullptr;

// The viewer is a window of the class "VKDebugWin" or, failing that, of the title "VKDebugWin".
// Finding a window of another process answers from what the window stand-in last read of the
// shared window directory while that is unchanged, so this costs little even with many engine
// programs running.
static HWND FindViewer() {
  HWND viewer = FindWindowA("VKDebugWin", nullptr);
  if (!viewer) viewer = FindWindowA(nullptr, "VKDebugWin");
  return viewer;
}

void vkLog(uint32_t color, const char* format, ...) {
  if (!format || !*format) return;
  // Looked up once per message: the send itself copes with a viewer that went away since.
  HWND viewer = FindViewer();
  // Nobody listening: not even the formatting is paid for.
  if (!viewer && !vkLogSink) return;

  // The record lives on the caller's stack, so any thread may log.
  VKLOGRECORD record;
  record.color = color;
  va_list args;
  va_start(args, format);
  int n = vsnprintf(record.text, VKLOG_MAXTEXT + 1, format, args);
  va_end(args);
  if (n < 0) record.text[0] = 0;
  DWORD length = (DWORD)strlen(record.text);

  if (viewer) {
    COPYDATASTRUCT cds;
    cds.dwData = 0;
    cds.cbData = length + 5;  // colour, text, terminator
    cds.lpData = &record;
    HWND sender = vkRoot ? vkRoot->Window() : nullptr;
    SendMessageA(viewer, WM_COPYDATA, (WPARAM)sender, (LPARAM)&cds);
  }
  if (VKLOGSINK sink = vkLogSink) sink(&record);
}
