// The Direct3D back end's cost for the interface's most common pass: a textured, modulated,
// alpha-blended full-screen rectangle (DrawRect under SetOrtho) into a 1280 x 720 offscreen
// window, beside the same pass written in plain OpenGL on the same context and into the same
// framebuffer. The ratio is what the device and the Direct3D stand-in under it add.
//
// Both sides draw N rectangles per frame and end every timed iteration with glFinish, so the
// rasteriser's work (llvmpipe's threads) is inside the measured wall time. Presentation is left
// out on both sides: offscreen it is a read-back of the whole frame that would only add the same
// constant to each.
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include "win32/win32.h"  // before GL's headers: the Win32 types define APIENTRY
#include <GL/gl.h>
#include <GL/glext.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "d3d9/d3d9.h"
#include "render/d3d9/DXRDev.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720;
constexpr int kTexSize = 256;
constexpr uint32_t kQuadColor = 0xFFC0A080;  // modulates the texture (native 0xAARRGGBB)
constexpr uint32_t kClearColor = 0xFF204060;

// Runs before main, so before the first EGL or GL call: llvmpipe's rasteriser gets a fixed thread
// count (4) so that runs on machines with different core counts compare; windows stay offscreen
// and publish their endpoints in a private directory, removed at exit.
struct ProcessSetup {
  std::string runDir;
  ProcessSetup() {
    setenv("LP_NUM_THREADS", "4", 1);
    setenv("BRIVANE_OFFSCREEN", "1", 1);
    char tmpl[] = "/tmp/bench_device_XXXXXX";
    if (mkdtemp(tmpl)) {
      runDir = tmpl;
      setenv("BRIVANE_RUNTIME_DIR", (runDir + "/run").c_str(), 1);
    }
  }
  ~ProcessSetup() {
    std::error_code ec;
    if (!runDir.empty()) std::filesystem::remove_all(runDir, ec);
  }
} gSetup;

LRESULT CALLBACK WindowProc(HWND h, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(h, m, wp, lp); }

// One vertex of the plain-GL quad: position in pixels, colour, texture coordinates.
struct PeerVertex {
  float x, y, z;
  uint32_t color;
  float u, v;
};

// Everything both sides share, made once: the window, the device, the texture's texels, the
// device's back-buffer framebuffer and the plain-GL side's texture and vertex buffer.
struct Scene {
  bool ready = false;
  std::string error;
  class vkRDevice settings;
  HWND window = nullptr;
  DXRDev* dev = nullptr;
  int texture = 0;
  std::vector<uint32_t> texels;
  GLuint fbo = 0;  // the framebuffer the device renders its back buffer through
  GLuint peerTexture = 0, peerVbo = 0;
};

// A texture with colour and alpha varying across it (smooth ramps plus a fine checker), so that
// a wrong coordinate mapping, filter or blend shows in the compared pixels.
std::vector<uint32_t> Texels() {
  std::vector<uint32_t> t((size_t)kTexSize * kTexSize);
  for (int y = 0; y < kTexSize; ++y)
    for (int x = 0; x < kTexSize; ++x) {
      uint32_t a = 96 + (uint32_t)((x + y) * 159 / (2 * (kTexSize - 1)));
      uint32_t r = (uint32_t)x, g = (uint32_t)y, b = ((x >> 3) ^ (y >> 3)) & 1 ? 224u : 32u;
      t[(size_t)y * kTexSize + x] = a << 24 | r << 16 | g << 8 | b;
    }
  return t;
}

void DevicePass(Scene& s, int draws) {
  DXRDev* d = s.dev;
  d->BeginFrame();
  d->SetOrtho((float)kWidth, (float)kHeight, 0, 1);
  d->SetCullMode(VKCULL_NONE);
  d->EnableDepthTest(false);
  d->SetTexture(s.texture, 0);
  d->SetTextureFilter(VKFILTER_LINEAR, 0);
  d->SetBlend(VKBLEND_SRCALPHA, VKBLEND_INVSRCALPHA);
  d->SetQuadColor(kQuadColor);
  d->ResetQuadUV(0);
  const float rect[4] = {0, 0, (float)kWidth, (float)kHeight};
  for (int i = 0; i < draws; ++i) d->DrawRect(rect);
  d->EndFrame();
}

// The same pass as a hand-written OpenGL renderer would draw it: the state once per frame, then
// per rectangle its four vertices streamed into an orphaned buffer and one draw. The projection
// puts pixel centres on integer coordinates and row 0 at the top, as the device's does.
void PeerPass(Scene& s, int draws) {
  glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
  glViewport(0, 0, kWidth, kHeight);
  glUseProgram(0);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glBlendEquation(GL_FUNC_ADD);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-0.5, kWidth - 0.5, -0.5, kHeight - 0.5, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glActiveTexture(GL_TEXTURE0);
  glClientActiveTexture(GL_TEXTURE0);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glBindSampler(0, 0);
  glBindTexture(GL_TEXTURE_2D, s.peerTexture);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glBindBuffer(GL_ARRAY_BUFFER, s.peerVbo);
  glVertexPointer(3, GL_FLOAT, sizeof(PeerVertex), (const void*)offsetof(PeerVertex, x));
  glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, sizeof(PeerVertex), (const void*)offsetof(PeerVertex, color));
  glTexCoordPointer(2, GL_FLOAT, sizeof(PeerVertex), (const void*)offsetof(PeerVertex, u));
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  const float w = (float)kWidth, h = (float)kHeight;
  const PeerVertex quad[4] = {{0, 0, 0, kQuadColor, 0, 0},
                              {w, 0, 0, kQuadColor, 1, 0},
                              {w, h, 0, kQuadColor, 1, 1},
                              {0, h, 0, kQuadColor, 0, 1}};
  for (int i = 0; i < draws; ++i) {
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
  }
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glDisable(GL_TEXTURE_2D);
}

// Pixels of the device's back buffer as 0xAARRGGBB (rows top first, as Direct3D numbers them).
std::vector<uint32_t> ReadPixels(const Scene& s, const int (*points)[2], int count) {
  std::vector<uint32_t> out((size_t)count);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, s.fbo);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  for (int i = 0; i < count; ++i)
    glReadPixels(points[i][0], points[i][1], 1, 1, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &out[(size_t)i]);
  return out;
}

bool Near(uint32_t a, uint32_t b, int tol) {
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs((int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF)) > tol) return false;
  return true;
}

// Draws one rectangle over the clear colour on each side and compares pixels spread over the
// frame (corners, the edges where the texture wraps, the middle).
bool SamePixels(Scene& s) {
  static const int points[][2] = {{0, 0},         {kWidth - 1, 0},           {0, kHeight - 1},
                                  {kWidth - 1, kHeight - 1}, {kWidth / 2, kHeight / 2}, {101, 37},
                                  {777, 555},     {1203, 311}};
  const int count = (int)(sizeof points / sizeof points[0]);
  s.dev->SetClearColor(kClearColor);
  s.dev->BeginFrame();
  s.dev->Clear(VKCLEAR_TARGET);
  s.dev->EndFrame();
  DevicePass(s, 1);
  glFinish();
  std::vector<uint32_t> ours = ReadPixels(s, points, count);

  glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0x20 / 255.f, 0x40 / 255.f, 0x60 / 255.f, 1.f);
  glClear(GL_COLOR_BUFFER_BIT);
  PeerPass(s, 1);
  glFinish();
  std::vector<uint32_t> peer = ReadPixels(s, points, count);

  for (int i = 0; i < count; ++i) {
    if (!Near(ours[(size_t)i], peer[(size_t)i], 2) || Near(ours[(size_t)i], kClearColor, 2)) {
      char text[160];
      snprintf(text, sizeof text, "pixel (%d, %d): device 0x%08X, plain GL 0x%08X", points[i][0], points[i][1],
               ours[(size_t)i], peer[(size_t)i]);
      s.error = text;
      return false;
    }
  }
  return true;
}

Scene& TheScene() {
  static Scene* scene = nullptr;
  if (scene) return *scene;
  scene = new Scene;  // lives to process exit, as the process's GL context does
  Scene& s = *scene;
  WNDCLASSA wc{};
  wc.lpfnWndProc = WindowProc;
  wc.lpszClassName = "BenchDevice";
  RegisterClassA(&wc);
  s.window = CreateWindowExA(0, "BenchDevice", "bench", WS_POPUP, 0, 0, kWidth, kHeight, nullptr, nullptr, nullptr,
                             nullptr);
  if (!s.window) {
    s.error = "no window";
    return s;
  }
  s.dev = new DXRDev(&s.settings);
  if (!s.dev->Create(s.window)) {
    s.error = "the device could not be created";
    return s;
  }
  s.texels = Texels();
  VKIMAGEDESC d{};
  d.size = 52;
  d.width = kTexSize;
  d.height = kTexSize;
  d.bytesPerPixel = 4;
  d.pixels = s.texels.data();
  d.flags = VKRT_TEXTURE2D;
  d.mipLevels = 1;
  d.format = D3DFMT_A8R8G8B8;
  d.pool = D3DPOOL_MANAGED;
  s.texture = s.dev->CreateTexture(d);
  if (s.texture <= 0) {
    s.error = "the texture could not be created";
    return s;
  }
  // The device binds its back buffer's framebuffer for a clear and leaves it bound: that is the
  // framebuffer the plain-GL side draws into as well (the device context is the process's one).
  s.dev->BeginFrame();
  s.dev->Clear(VKCLEAR_TARGET);
  s.dev->EndFrame();
  GLint bound = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
  if (bound <= 0) {
    s.error = "the device's framebuffer is not bound after a clear";
    return s;
  }
  s.fbo = (GLuint)bound;
  GLint w = 0, h = 0, type = 0;
  glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                        GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
  if (type == GL_TEXTURE) {
    GLint name = 0;
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
    glGetTextureLevelParameteriv((GLuint)name, 0, GL_TEXTURE_WIDTH, &w);
    glGetTextureLevelParameteriv((GLuint)name, 0, GL_TEXTURE_HEIGHT, &h);
  }
  if (w != kWidth || h != kHeight) {
    s.error = "the device's back buffer is not " + std::to_string(kWidth) + " x " + std::to_string(kHeight);
    return s;
  }

  // The plain-GL side's texture: the same texels, size, format, filter and wrap as the device's.
  glGenTextures(1, &s.peerTexture);
  glBindTexture(GL_TEXTURE_2D, s.peerTexture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTexSize, kTexSize, 0, GL_BGRA, GL_UNSIGNED_BYTE, s.texels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenBuffers(1, &s.peerVbo);
  // Texture units the device may have left enabled beyond the first stay off for the plain side.
  for (GLenum u = 1; u < 8; ++u) {
    glActiveTexture(GL_TEXTURE0 + u);
    glDisable(GL_TEXTURE_2D);
  }
  glActiveTexture(GL_TEXTURE0);
  if (glGetError() != GL_NO_ERROR) {
    s.error = "GL error while setting up the plain-GL side";
    return s;
  }
  s.ready = SamePixels(s);
  return s;
}

void OursBench(benchmark::State& state) {
  Scene& s = TheScene();
  if (!s.ready) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  const int draws = (int)state.range(0);
  for (auto _ : state) {
    DevicePass(s, draws);
    glFinish();
  }
  state.counters["draws/s"] = benchmark::Counter((double)draws, benchmark::Counter::kIsIterationInvariantRate);
}

void PeerBench(benchmark::State& state) {
  Scene& s = TheScene();
  if (!s.ready) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  const int draws = (int)state.range(0);
  for (auto _ : state) {
    PeerPass(s, draws);
    glFinish();
  }
  state.counters["draws/s"] = benchmark::Counter((double)draws, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

// Wall time: the rasteriser runs on llvmpipe's own threads, outside this thread's CPU time.
BENCHMARK(OursBench)->Name("Ours/textured full-screen pass")->Arg(1)->Arg(50)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PeerBench)->Name("Peer/textured full-screen pass")->Arg(1)->Arg(50)->UseRealTime()->Unit(benchmark::kMillisecond);

BRIVANE_BENCH_MAIN();
