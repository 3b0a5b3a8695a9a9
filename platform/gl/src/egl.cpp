// EGL display and the process's one OpenGL context; window targets for presentation.
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include "win32/win32.h"  // before GL's headers: the Win32 types define APIENTRY
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "gl/glplat.h"
#include "internal.h"  // HWND__ of the window stand-in
#include "win32/win32.h"

namespace glplat {

// One record per window, shared by reference count through State::targets. A surface of
// EGL_NO_SURFACE is the mark of an offscreen window: Present and IsOffscreen test that and nothing
// else.
struct WindowTarget {
  HWND window = nullptr;
  int refs = 0;
  EGLSurface surface = EGL_NO_SURFACE;  // window surface when the window is on a display
  // Generated by the first Present and deleted by ReleaseWindow, which therefore needs the context
  // current.
  GLuint readFbo = 0;
};

namespace {

struct State {
  std::recursive_mutex lock;
  // tried makes start-up a one-time affair: once an attempt has failed, later Init calls return
  // false without another.
  bool tried = false, ok = false;
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;
  EGLContext context = EGL_NO_CONTEXT;
  EGLDisplay x11Display = EGL_NO_DISPLAY;  // for window surfaces (a second EGL display is not used)
  std::string renderer, version, vendor;
  std::map<HWND, WindowTarget*> targets;
  // Read when AcquireWindow builds a new target; a target that already exists keeps the surface it
  // has.
  std::map<HWND, unsigned long> natives;  // windows the editor shows in X11 windows of its own
  struct Frame {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
  };
  std::map<HWND, Frame> frames;
};

State& S() {
  static State* s = new State;  // lives to process exit; GL objects die with the context
  return *s;
}

// Init may call this for several displays in turn. s.display is set last, on success, while config
// and context are simply overwritten by the next try.
bool CreateContext(State& s, EGLDisplay dpy) {
  EGLint major = 0, minor = 0;
  if (!eglInitialize(dpy, &major, &minor)) return false;
  // EGL starts out bound to OpenGL ES, so without this call eglCreateContext would not make a
  // desktop OpenGL context.
  if (!eglBindAPI(EGL_OPENGL_API)) return false;
  const EGLint cfg[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT | EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                        EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_NONE};
  EGLint n = 0;
  // n is tested as well because eglChooseConfig succeeds even with no match. The second list drops
  // the window bit and the colour sizes, which is enough for drawing to framebuffer objects.
  if (!eglChooseConfig(dpy, cfg, &s.config, 1, &n) || n < 1) {
    const EGLint cfg2[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    if (!eglChooseConfig(dpy, cfg2, &s.config, 1, &n) || n < 1) return false;
  }
  const EGLint ctx[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5, EGL_CONTEXT_OPENGL_PROFILE_MASK,
                        EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
  s.context = eglCreateContext(dpy, s.config, EGL_NO_CONTEXT, ctx);
  if (s.context == EGL_NO_CONTEXT) return false;
  // Needs a driver that accepts a context without surfaces; where it doesn't, this display counts
  // as failed and Init goes on to the next.
  if (!eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, s.context)) return false;
  s.display = dpy;
  return true;
}

}  // namespace

bool Init() {
  State& s = S();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  // A context is current per thread, so a repeated Init still has to bind it for the calling
  // thread.
  if (s.tried) return s.ok && MakeCurrent();
  s.tried = true;
  auto getDisplay = (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
  // A window on an X11 display needs a display of that platform; otherwise the surfaceless one.
  const char* x = getenv("DISPLAY");
  // DisplayAvailable starts SDL's video on its first call and is false under BRIVANE_OFFSCREEN=1,
  // even with DISPLAY set.
  bool onX11 = x && *x && w32::DisplayAvailable();
  if (onX11 && getDisplay) {
    EGLDisplay d = getDisplay(EGL_PLATFORM_X11_KHR, EGL_DEFAULT_DISPLAY, nullptr);
    if (d != EGL_NO_DISPLAY && CreateContext(s, d)) s.ok = true;
  }
  if (!s.ok && getDisplay) {
    EGLDisplay d = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d != EGL_NO_DISPLAY && CreateContext(s, d)) s.ok = true;
  }
  if (!s.ok) {
    EGLDisplay d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (d != EGL_NO_DISPLAY && CreateContext(s, d)) s.ok = true;
  }
  if (!s.ok) return false;
  const char* r = (const char*)glGetString(GL_RENDERER);
  const char* v = (const char*)glGetString(GL_VERSION);
  const char* ve = (const char*)glGetString(GL_VENDOR);
  s.renderer = r ? r : "";
  s.version = v ? v : "";
  s.vendor = ve ? ve : "";
  return true;
}

bool MakeCurrent() {
  State& s = S();
  if (!s.ok) return false;
  // Compares the context alone, not the surfaces bound with it. Present returns to the surfaceless
  // state after a swap, which keeps this shortcut valid.
  if (eglGetCurrentContext() == s.context) return true;
  return eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, s.context) == EGL_TRUE;
}

const char* Renderer() { return S().renderer.c_str(); }
const char* Version() { return S().version.c_str(); }
const char* Vendor() { return S().vendor.c_str(); }

// Compares whole names from the indexed list, so GL_EXT_texture is not mistaken for
// GL_EXT_texture_array as in a substring search.
bool HasExtension(const char* name) {
  if (!Init()) return false;
  GLint n = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &n);
  for (GLint i = 0; i < n; ++i) {
    const char* e = (const char*)glGetStringi(GL_EXTENSIONS, (GLuint)i);
    if (e && strcmp(e, name) == 0) return true;
  }
  return false;
}

void WindowSize(HWND window, int* width, int* height) {
  RECT r{};
  *width = *height = 0;
  if (window && GetClientRect(window, &r)) {
    *width = r.right - r.left;
    *height = r.bottom - r.top;
  }
}

// Pair each call with ReleaseWindow. The surface is chosen once: the window given to
// SetNativeWindow first, then an X11 window of SDL, else none. A target made before Init has
// succeeded is offscreen and stays so until its last release.
WindowTarget* AcquireWindow(HWND window) {
  State& s = S();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  auto it = s.targets.find(window);
  if (it != s.targets.end()) {
    it->second->refs++;
    return it->second;
  }
  auto* t = new WindowTarget;
  t->window = window;
  t->refs = 1;
  HWND__* w = w32::LocalWindow(window);
  auto native = s.natives.find(window);
  if (native != s.natives.end() && s.ok) {
    t->surface = eglCreateWindowSurface(s.display, s.config, (EGLNativeWindowType)native->second, nullptr);
  } else if (w && w->display && s.ok) {
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo checks this version and fails when it is not filled in.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(static_cast<SDL_Window*>(w->display), &info) && info.subsystem == SDL_SYSWM_X11) {
      EGLNativeWindowType native = (EGLNativeWindowType)info.info.x11.window;
      t->surface = eglCreateWindowSurface(s.display, s.config, native, nullptr);
    }
  }
  s.targets[window] = t;
  return t;
}

void SetNativeWindow(HWND window, unsigned long x11Window) {
  State& s = S();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  if (x11Window) s.natives[window] = x11Window;
  else s.natives.erase(window);
}

void ReleaseWindow(WindowTarget* t) {
  if (!t) return;
  State& s = S();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  if (--t->refs > 0) return;
  s.targets.erase(t->window);
  if (t->surface != EGL_NO_SURFACE) {
    // EGL puts off destroying a surface that is still current. Unbinding it first frees it at once
    // and leaves the context current for glDeleteFramebuffers below.
    eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, s.context);
    eglDestroySurface(s.display, t->surface);
  }
  if (t->readFbo) glDeleteFramebuffers(1, &t->readFbo);
  delete t;
}

bool IsOffscreen(const WindowTarget* t) { return !t || t->surface == EGL_NO_SURFACE; }

// Reads level 0 of a GL_TEXTURE_2D through readFbo. The context must already be current on this
// thread, since GL calls come before any eglMakeCurrent here.
bool Present(WindowTarget* t, unsigned texture, int width, int height, int swapInterval) {
  State& s = S();
  if (!t || !s.ok || width <= 0 || height <= 0) return false;
  std::lock_guard<std::recursive_mutex> g(s.lock);
  GLint prevRead = 0, prevDraw = 0;
  // Both bindings are restored at the end, so the caller's drawing carries on in its own
  // framebuffer.
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &prevRead);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &prevDraw);
  if (!t->readFbo) glGenFramebuffers(1, &t->readFbo);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, t->readFbo);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  bool ok = true;
  if (t->surface == EGL_NO_SURFACE) {
    auto& f = s.frames[t->window];
    f.width = width;
    f.height = height;
    f.pixels.resize((size_t)width * height);
    // Rows must be packed tightly to fit width * height words; a row length left by other code
    // would spread them past the vector. GL_BGRA with the reversed 8_8_8_8 type yields 0xAARRGGBB,
    // so opaque red is 0xFFFF0000.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // Texture rows are stored top first, as the frame is kept.
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, f.pixels.data());
  } else {
    if (!eglMakeCurrent(s.display, t->surface, t->surface, s.context)) ok = false;
    if (ok) {
      // Acts on the surface that is current, so it has to follow eglMakeCurrent.
      eglSwapInterval(s.display, swapInterval);
      glBindFramebuffer(GL_READ_FRAMEBUFFER, t->readFbo);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
      int ww = 0, wh = 0;
      // The image is stretched to the client area: a 640x480 texture fills a 1280x960 window at
      // twice its size. When the size is unknown the texture's own is used.
      WindowSize(t->window, &ww, &wh);
      if (ww <= 0 || wh <= 0) ww = width, wh = height;
      // The default framebuffer's first row is the bottom one.
      glBlitFramebuffer(0, 0, width, height, 0, wh, ww, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
      ok = eglSwapBuffers(s.display, t->surface) == EGL_TRUE;
      eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, s.context);
    }
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, (GLuint)prevRead);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, (GLuint)prevDraw);
  return ok;
}

// The pointer leads into the stored vector and stays good until the next Present to this window,
// which overwrites or reallocates it. The lock is no longer held when the caller reads.
bool PresentedFrame(HWND window, int* width, int* height, const uint32_t** pixels) {
  State& s = S();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  auto it = s.frames.find(window);
  if (it == s.frames.end()) return false;
  *width = it->second.width;
  *height = it->second.height;
  *pixels = it->second.pixels.data();
  return true;
}

}  // namespace glplat
