// brivane-render: renders a scene file to a PNG without a display. It drives the scene manager
// exactly as the editor's 3D view does (Init, Resize, LoadScene, then frames) on an offscreen
// window, stops once a frame left nothing to redraw, and writes that frame's back buffer.
//
//   brivane-render SCENE.ibl -o OUT.png [--size WxH] [--camera NAME] [--helpers]
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

#include "core/vkIFace.h"
#include "core/vkLog.h"
#include "d3d9/d3d9.h"
#include "gMgr.h"
#include "render/d3d9/DXRDev.h"
#include "win32/win32.h"

namespace {

void LogToStderr(const VKLOGRECORD* r) { fprintf(stderr, "%s\n", r->text); }

int Usage() {
  fprintf(stderr, "usage: brivane-render SCENE.ibl -o OUT.png [--size WxH] [--camera NAME] [--helpers]\n");
  return 2;
}

LRESULT CALLBACK ViewProc(HWND h, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(h, m, wp, lp); }

HWND MakeView(int width, int height) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = ViewProc;
  wc.lpszClassName = "BrivaneRenderView";
  RegisterClassA(&wc);
  return CreateWindowExA(0, "BrivaneRenderView", "Brivane", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                         nullptr, nullptr);
}

// The back buffer as rows of 0xAARRGGBB, top row first.
bool ReadBackBuffer(DXRDev* dev, int* width, int* height, std::vector<uint32_t>& out) {
  IDirect3DSurface9* s = dev->backBuffer;
  D3DSURFACE_DESC d;
  if (!s || FAILED(s->GetDesc(&d))) return false;
  IDirect3DSurface9* copy = nullptr;
  if (FAILED(dev->device->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr)))
    return false;
  bool ok = false;
  if (SUCCEEDED(dev->device->GetRenderTargetData(s, copy))) {
    D3DLOCKED_RECT lr;
    if (SUCCEEDED(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
      out.resize((size_t)d.Width * d.Height);
      for (UINT y = 0; y < d.Height; ++y)
        memcpy(&out[(size_t)y * d.Width], (const uint8_t*)lr.pBits + (size_t)y * lr.Pitch, (size_t)d.Width * 4);
      copy->UnlockRect();
      ok = true;
    }
  }
  copy->Release();
  *width = (int)d.Width;
  *height = (int)d.Height;
  return ok;
}

// An opaque RGB PNG of the pixels.
bool WritePNG(const char* path, int width, int height, const std::vector<uint32_t>& px) {
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return false;
  }
  std::vector<uint8_t> row((size_t)width * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t c = px[(size_t)y * width + x];
      row[(size_t)x * 3 + 0] = (uint8_t)(c >> 16);
      row[(size_t)x * 3 + 1] = (uint8_t)(c >> 8);
      row[(size_t)x * 3 + 2] = (uint8_t)c;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return fclose(f) == 0;
}

// Whether the last frame left anything for the next one to redraw. Without models a frame is
// the grid and the helpers only; without lights the geometry pass's mark is never consumed.
bool Dirty(const gMgr& mgr) {
  if (mgr.models.count == 0) return false;
  if (mgr.flags & (SCENE_GEOMETRY_DIRTY | SCENE_LIGHTS_CHANGED)) return true;
  if (mgr.lights.count == 0) return false;
  if (mgr.flags & SCENE_GEOMETRY_DRAWN) return true;
  for (int i = 0; i < mgr.lights.count; ++i)
    if (mgr.lights.items[i]->flags & LIGHT_CHANGED) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const char* scene = nullptr;
  const char* out = nullptr;
  const char* cameraName = nullptr;
  int width = 640, height = 480;
  bool helpers = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!strcmp(a, "-o") && i + 1 < argc) {
      out = argv[++i];
    } else if (!strcmp(a, "--size") && i + 1 < argc) {
      char tail = 0;
      if (sscanf(argv[++i], "%dx%d%c", &width, &height, &tail) != 2 || width < 1 || height < 1 || width > 8192 ||
          height > 8192) {
        fprintf(stderr, "brivane-render: bad size \"%s\" (expected WxH, 1 to 8192 each)\n", argv[i]);
        return 2;
      }
    } else if (!strcmp(a, "--camera") && i + 1 < argc) {
      cameraName = argv[++i];
    } else if (!strcmp(a, "--helpers")) {
      helpers = true;
    } else if (a[0] == '-' || scene) {
      return Usage();
    } else {
      scene = a;
    }
  }
  if (!scene || !out) return Usage();

  // The scene file must be there and readable before anything starts.
  struct stat st;
  FILE* probe = fopen(scene, "rb");
  if (!probe || stat(scene, &st) != 0 || S_ISDIR(st.st_mode)) {
    if (probe) fclose(probe);
    fprintf(stderr, "brivane-render: cannot read scene file \"%s\"\n", scene);
    return 1;
  }
  fclose(probe);

  vkLogSink = LogToStderr;
  vkIFace root;
  HWND view = MakeView(width, height);
  if (!view) {
    fprintf(stderr, "brivane-render: cannot create the offscreen view\n");
    return 1;
  }
  DXRDev* dev = new DXRDev(&vkRDevice);
  if (!dev->Create(view)) {
    fprintf(stderr, "brivane-render: cannot create the render device\n");
    delete dev;
    DestroyWindow(view);
    return 1;
  }
  vkSetCurrentDevice(dev);

  int rc = 0;
  {
    gMgr mgr;
    mgr.Init();
    mgr.Resize(view, width, height);
    if (!mgr.LoadScene(scene)) {
      fprintf(stderr, "brivane-render: cannot read scene file \"%s\"\n", scene);
      rc = 1;
    }
    if (rc == 0 && cameraName) {
      vkCamera* found = nullptr;
      for (int i = 0; i < mgr.cameras.count; ++i)
        if (!strcasecmp(mgr.cameras.items[i]->name.c_str(), cameraName)) found = mgr.cameras.items[i];
      if (!found) {
        fprintf(stderr, "brivane-render: the scene has no camera \"%s\"\n", cameraName);
        rc = 1;
      } else {
        mgr.activeCamera = found;
        mgr.flags |= SCENE_GEOMETRY_DIRTY;
      }
    }
    if (rc == 0 && helpers) {
      mgr.flags |= SCENE_SHOW_HELPERS;
      // The overlay shows on the first light, as if it had just been selected and moved.
      if (mgr.lights.count > 0) {
        gLightPoint* first = static_cast<gLightPoint*>(mgr.lights.items[0]);
        mgr.selectedLight = first;
        VKMATRIX m = vk::Identity();
        m.m[12] = first->position.x;
        m.m[13] = first->position.y;
        m.m[14] = first->position.z;
        mgr.gizmos.mode = VKGIZMO_MOVE;
        mgr.gizmos.SetMatrix(m);
        mgr.flags |= SCENE_SHOW_GIZMO;
      }
    }

    std::vector<uint32_t> px;
    int pw = 0, ph = 0;
    if (rc == 0) {
      bool read = false;
      // A frame that leaves nothing dirty is the finished picture; a handful always suffices.
      for (int frame = 0; frame < 16 && !read; ++frame) {
        if (!dev->BeginFrame()) {
          dev->Resize(width, height);
          continue;
        }
        mgr.Render(view);
        dev->EndFrame();
        if (!Dirty(mgr)) read = ReadBackBuffer(dev, &pw, &ph, px);
        dev->Present();
      }
      if (!read) {
        fprintf(stderr, "brivane-render: could not read the rendered frame back\n");
        rc = 1;
      } else if (!WritePNG(out, pw, ph, px)) {
        fprintf(stderr, "brivane-render: cannot write \"%s\"\n", out);
        rc = 1;
      }
    }
    mgr.Shutdown();
  }
  vkSetCurrentDevice(nullptr);
  delete dev;
  DestroyWindow(view);
  return rc;
}
