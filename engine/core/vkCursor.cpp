/*
 * Holds one cursor handle and frees it according to its origin. Each loader releases the old
 * handle first, so a failed load leaves no cursor. System and resource cursors are marked shared,
 * which makes Release destroy only those loaded from files.
 */
#include "core/vkCursor.h"

#include "core/vkLog.h"

vkCursor::~vkCursor() { vkCursor::Release(); }

void vkCursor::Release() {
  if (hCursor && !(cursorFlags & VKCURSOR_SHARED)) DestroyCursor(hCursor);
  hCursor = nullptr;
  cursorFlags = 0;
}

void vkCursor::Set() {
  HCURSOR old = SetCursor(hCursor);
  // Setting the same cursor twice keeps the earlier prevCursor, which would otherwise be
  // overwritten with this cursor itself.
  if (old != hCursor) prevCursor = old;
}

void vkCursor::Show(bool show) { ShowCursor(show ? TRUE : FALSE); }

void vkCursor::Clip(const RECT* rect) { ClipCursor(rect); }

bool vkCursor::LoadSystem(LPCSTR id) {
  Release();
  hCursor = LoadCursorA(nullptr, id);
  if (!hCursor) return false;
  cursorFlags |= VKCURSOR_SHARED;
  return true;
}

bool vkCursor::LoadFile(const char* path) {
  Release();
  if (!path) return false;
  hCursor = LoadCursorFromFileA(path);
  if (!hCursor) {
    vkLog(VKLOG_ERROR, "Load Cursor %s Failed!", path);
    return false;
  }
  return true;
}

bool vkCursor::LoadResource(int id) {
  Release();
  // Cursors of resources are shared by everyone who loads them, as system cursors are.
  hCursor = LoadCursorA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id));
  if (!hCursor) {
    vkLog(VKLOG_ERROR, "Load Cursor %d Failed!", id);
    return false;
  }
  cursorFlags |= VKCURSOR_SHARED;
  return true;
}
