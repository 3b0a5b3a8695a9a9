// What the pipeline benchmarks share: the process set-up (llvmpipe's thread count fixed and
// printed, offscreen windows, a private runtime directory), an offscreen view with a Direct3D
// device and the scene manager on it, the demo scene loaded, and frames drawn as the 3D view
// draws them and finished (glFinish) so that the rasteriser's threads are inside the time.
#pragma once
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include "win32/win32.h"  // before GL's headers: the Win32 types define APIENTRY
#include <GL/gl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/vkIFace.h"
#include "core/vkLog.h"
#include "gMgr.h"
#include "render/d3d9/DXRDev.h"

namespace benchscene {

// Runs before main, so before the first EGL or GL call. LP_NUM_THREADS is kept when the caller
// set it and is 4 otherwise, so that runs on machines with different core counts compare.
struct ProcessSetup {
  std::string runDir;
  std::string threads;
  ProcessSetup() {
    const char* t = getenv("LP_NUM_THREADS");
    if (!t || !*t) setenv("LP_NUM_THREADS", "4", 1);
    threads = getenv("LP_NUM_THREADS");
    setenv("BRIVANE_OFFSCREEN", "1", 1);
    char tmpl[] = "/tmp/bench_pipeline_XXXXXX";
    if (mkdtemp(tmpl)) {
      runDir = tmpl;
      setenv("BRIVANE_RUNTIME_DIR", (runDir + "/run").c_str(), 1);
    }
    printf("llvmpipe threads (LP_NUM_THREADS): %s\n", threads.c_str());
    fflush(stdout);
  }
  ~ProcessSetup() {
    std::error_code ec;
    if (!runDir.empty()) std::filesystem::remove_all(runDir, ec);
  }
};

inline LRESULT CALLBACK WindowProc(HWND h, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(h, m, wp, lp); }

inline std::string DemoScene() { return std::string(BRIVANE_SOURCE_DIR) + "/samples/demo.ibl"; }

// The engine root, the view and its device; made once per process, as the editor does.
struct View {
  bool ready = false;
  std::string error;
  vkIFace* root = nullptr;
  HWND window = nullptr;
  DXRDev* dev = nullptr;
  int width = 0, height = 0;

  bool Open(int w, int h) {
    width = w;
    height = h;
    vkLogSink = [](const VKLOGRECORD*) {};  // the pipeline's progress lines are not timed output
    root = new vkIFace();
    WNDCLASSA wc{};
    wc.lpfnWndProc = WindowProc;
    wc.lpszClassName = "BenchPipelineView";
    RegisterClassA(&wc);
    window = CreateWindowExA(0, "BenchPipelineView", "bench", WS_POPUP, 0, 0, w, h, nullptr, nullptr, nullptr, nullptr);
    if (!window) return Fail("no window");
    dev = new DXRDev(&vkRDevice);
    if (!dev->Create(window)) return Fail("the device could not be created");
    vkSetCurrentDevice(dev);
    ready = true;
    return true;
  }
  bool Fail(const char* why) {
    error = why;
    return false;
  }

  // One frame as the 3D view draws it, with the GL work finished.
  void Frame(gMgr& mgr, bool present) {
    if (!dev->BeginFrame()) return;
    mgr.Render(window);
    dev->EndFrame();
    if (present) dev->Present();
    glFinish();
  }
};

// The demo scene's lights replaced by n lights spread around the model: a ring in two layers
// around the centre of the scene bounds, each reaching about half the scene's size, coloured
// differently so that every light's share shows. Deterministic.
inline void PlaceLights(gMgr& mgr, int n) {
  for (int i = mgr.lights.count - 1; i >= 0; --i) {
    mgr.lights.items[i]->ReleaseTargets();
    delete mgr.lights.items[i];
  }
  mgr.lights.SetCount(0);
  mgr.selectedLight = nullptr;
  VKVEC3 c = (mgr.boundsMin + mgr.boundsMax) * 0.5f;
  float d = mgr.sceneDiagonal;
  for (int i = 0; i < n; ++i) {
    gLightPoint* l = static_cast<gLightPoint*>(mgr.AddLight(GMGR_ADD_POINT_LIGHT));
    if (!l) return;
    float a = 6.2831853f * (float)i / (float)n;
    float ring = 0.35f * d + 0.15f * d * (float)(i & 1);
    l->position = {c.x + ring * cosf(a), c.y + d * (0.1f + 0.2f * (float)(i % 3) / 2.0f), c.z + ring * sinf(a)};
    l->color = {0.3f + 0.7f * (float)((i * 5) % 7) / 6.0f, 0.3f + 0.7f * (float)((i * 3) % 5) / 4.0f,
                0.3f + 0.7f * (float)((i * 2) % 3) / 2.0f, 1.0f};
    l->radius = d * (0.4f + 0.2f * (float)(i % 4) / 3.0f);
  }
}

// Resident memory of the process in bytes.
inline long ResidentBytes() {
  FILE* f = fopen("/proc/self/statm", "r");
  if (!f) return -1;
  long size = 0, resident = 0;
  int got = fscanf(f, "%ld %ld", &size, &resident);
  fclose(f);
  return got == 2 ? resident * sysconf(_SC_PAGESIZE) : -1;
}

}  // namespace benchscene
