// A device on an offscreen window, and helpers to draw screen-space geometry and read pixels back.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "d3d9/d3d9.h"
#include "d3d9/d3d9_test.h"
#include "d3d9/d3dx9.h"
#include "pixels.h"
#include "win32/win32.h"

namespace d3dfix {

// Gives Direct3D 9 tests a fresh device on a small offscreen window, plus helpers that draw
// pre-transformed rectangles and read pixels back. SetUp resets the test state and creates window,
// interface and device in that order; TearDown releases them in reverse. A typical test draws
// between BeginScene and EndScene, then reads the back buffer and compares single pixels with a
// tolerance.
inline HWND MakeWindow(int w, int h) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "D3DTestWindow";
    RegisterClassA(&wc);
    registered = true;
  }
  return CreateWindowExA(0, "D3DTestWindow", "d3d", WS_POPUP, 0, 0, w, h, nullptr, nullptr, nullptr, nullptr);
}

// 28 bytes with no padding. The field order must follow kTVertexFVF, since the device reads the
// raw bytes by that format.
struct TVertex {  // XYZRHW | DIFFUSE | TEX1
  float x, y, z, rhw;
  DWORD color;
  float u, v;
};
constexpr DWORD kTVertexFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct LVertex {  // XYZ | NORMAL | DIFFUSE
  float x, y, z;
  float nx, ny, nz;
  DWORD color;
};

class Device : public ::testing::Test {
 protected:
  static constexpr int W = 64, H = 64;
  HWND wnd = nullptr;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  D3DPRESENT_PARAMETERS pp{};

  void SetUp() override {
    d3dtest::ResetAll();
    wnd = MakeWindow(W, H);
    ASSERT_NE(wnd, nullptr);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    // Width and height stay 0, so a windowed device takes the back buffer size from the client
    // area, 64 x 64.
    pp = {};
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = wnd;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, wnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev), D3D_OK);
  }
  void TearDown() override {
    if (dev) {
      // A count above 0 means a test still holds a reference to the device, directly or through a
      // resource.
      EXPECT_EQ(dev->Release(), 0u);
    }
    if (d3d) d3d->Release();
    if (wnd) DestroyWindow(wnd);
    d3dtest::ResetAll();
  }

  // The pixels of a render target as 0xAARRGGBB, rows top first.
  std::vector<uint32_t> Read(IDirect3DSurface9* rt) {
    D3DSURFACE_DESC d;
    rt->GetDesc(&d);
    IDirect3DSurface9* sys = nullptr;
    std::vector<uint32_t> out;
    // GetRenderTargetData needs a system-memory surface of the same size and format as the target.
    EXPECT_EQ(dev->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
    if (!sys) return out;
    EXPECT_EQ(dev->GetRenderTargetData(rt, sys), D3D_OK);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(sys->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    out.resize((size_t)d.Width * d.Height);
    // Copied row by row because Pitch may exceed the row's own bytes. The 4 bytes per pixel limit
    // this to 32-bit formats.
    for (UINT y = 0; y < d.Height; ++y) memcpy(&out[(size_t)y * d.Width], (uint8_t*)lr.pBits + y * lr.Pitch, d.Width * 4);
    sys->UnlockRect();
    sys->Release();
    return out;
  }
  std::vector<uint32_t> ReadBack() {
    IDirect3DSurface9* bb = nullptr;
    EXPECT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    auto px = Read(bb);
    bb->Release();
    for (auto& p : px) p &= 0x00FFFFFF;  // the back buffer has no alpha
    return px;
  }
  // For a surface of another width, w must be passed, or rows are computed with 64 pixels.
  static uint32_t At(const std::vector<uint32_t>& px, int x, int y, int w = W) { return px[(size_t)y * w + x]; }

  // A screen-space rectangle [x0, x1) x [y0, y1) as two clockwise triangles.
  void Rect(float x0, float y0, float x1, float y1, DWORD color, float z = 0.5f) {
    // Strip order is top left, top right, bottom left, bottom right. With rhw 1 the coordinates
    // are used as pixels without transformation.
    TVertex v[4] = {{x0, y0, z, 1, color, 0, 0}, {x1, y0, z, 1, color, 1, 0}, {x0, y1, z, 1, color, 0, 1},
                    {x1, y1, z, 1, color, 1, 1}};
    ASSERT_EQ(dev->SetFVF(kTVertexFVF), D3D_OK);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TVertex)), D3D_OK);
  }
};

using testpix::Channel;
// True when every channel, alpha included, differs by at most tol.
inline bool Near(uint32_t a, uint32_t b, int tol) { return static_cast<bool>(testpix::Near(a, b, tol, true)); }

}  // namespace d3dfix
