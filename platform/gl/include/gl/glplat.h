// The OpenGL platform layer: one EGL display and one OpenGL 4.5 compatibility-profile context for
// the whole process, shared by every device and swap chain. Without a display the context is
// surfaceless and all drawing goes to framebuffer objects; a window shown on an X11 display gets an
// EGL window surface for real presentation.
#pragma once
#include <cstdint>

#include "win32/types.h"

namespace glplat {

// Creates the display and context on first use and makes the context current (surfaceless).
// False when no OpenGL 4.5 compatibility context can be had.
bool Init();
bool MakeCurrent();
// Text of GL_RENDERER / GL_VERSION / GL_VENDOR ("" before Init).
const char* Renderer();
const char* Version();
const char* Vendor();
bool HasExtension(const char* name);

// Tells the layer that `window` (a window record of the Win32 stand-in that the editor made for one
// of its own widgets) is shown by the native X11 window `x11Window`; presentation to it then goes
// to that window. 0 forgets the association. Takes effect for targets acquired afterwards.
void SetNativeWindow(HWND window, unsigned long x11Window);

// The presentation target of a window. Offscreen windows (no display) have none and keep their
// presented frames in memory; windows on a display get an EGL window surface.
struct WindowTarget;
WindowTarget* AcquireWindow(HWND window);   // never null for a live window; shared per window
void ReleaseWindow(WindowTarget* target);
bool IsOffscreen(const WindowTarget* target);
// Client size of the window (0 x 0 when unknown).
void WindowSize(HWND window, int* width, int* height);

// Shows the colour texture `texture` (width x height, rows top first) in the window: offscreen the
// pixels are read back and kept (PresentedFrame); on a display they are blitted and swapped.
bool Present(WindowTarget* target, unsigned texture, int width, int height, int swapInterval);
// The last frame presented to a window, rows top first, 0xAARRGGBB. False before the first.
bool PresentedFrame(HWND window, int* width, int* height, const uint32_t** pixels);

}  // namespace glplat
