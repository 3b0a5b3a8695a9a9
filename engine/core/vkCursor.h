// A mouse cursor the engine shows over its window: a system cursor, a cursor file or a cursor
// of the program's resources.
#pragma once
#include <cstdint>

#include "win32/win32.h"

#define VKCURSOR_SHARED 0x1  // the handle belongs to the system: never destroyed here

class vkCursor {
 public:
  HCURSOR hCursor = nullptr;
  uint32_t cursorFlags = 0;     // VKCURSOR_* bits
  HCURSOR prevCursor = nullptr; // the cursor that Set replaced

  vkCursor() = default;
  vkCursor(const vkCursor&) = delete;
  vkCursor& operator=(const vkCursor&) = delete;
  virtual ~vkCursor();

  // Destroys the handle unless it is shared; afterwards there is no cursor.
  virtual void Release();
  // Makes this the cursor on screen, remembering the one it replaced.
  virtual void Set();
  // Shows or hides the cursor (the platform keeps a counter).
  virtual void Show(bool show);
  // Keeps the cursor inside the screen rectangle; null frees it.
  virtual void Clip(const RECT* rect);
  // One of the system cursors (IDC_ARROW, ...).
  virtual bool LoadSystem(LPCSTR id);
  // A cursor file (.cur).
  virtual bool LoadFile(const char* path);
  // Cursor resource id of the program.
  virtual bool LoadResource(int id);
};
