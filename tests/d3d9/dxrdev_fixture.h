// What the Direct3D device tests share: an offscreen window of a known client size, a device
// context of their own, the log captured line by line, and frames read back as 0xAARRGGBB.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/vkLog.h"
#include "d3d9/d3d9.h"
#include "d3d9/d3d9_test.h"
#include "render/d3d9/DXRDev.h"
#include "log_capture.h"
#include "pixels.h"
#include "presented_frame.h"
#include "test_env.h"
#include "win32/win32.h"

namespace dxtest {

using testlog::Capture;
using testlog::CountLogged;
using testlog::Logged;
using testlog::LoggedPrefix;
using testlog::LogLine;
using testlog::Lines;

inline LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(h, m, wp, lp); }

// A borderless window whose client area is width x height (offscreen in the tests).
inline HWND MakeWindow(int width, int height) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "DXRDevTest";
    RegisterClassA(&wc);
    registered = true;
  }
  return CreateWindowExA(0, "DXRDevTest", "dx", WS_POPUP, 0, 0, width, height, nullptr, nullptr, nullptr, nullptr);
}

using testpix::Channel;

// Colours equal within tol per channel (alpha ignored unless withAlpha).
inline ::testing::AssertionResult Near(uint32_t got, uint32_t want, int tol = 2, bool withAlpha = false) {
  return testpix::Near(got, want, tol, withAlpha);
}

class DeviceTest : public ::testing::Test {
 protected:
  static constexpr int W = 64;
  static constexpr int H = 48;
  class vkRDevice ctx;
  HWND window = nullptr;
  DXRDev* dev = nullptr;

  void SetUp() override {
    d3dtest::ResetAll();
    Lines().clear();
    vkLogSink = Capture;
    window = MakeWindow(W, H);
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    delete dev;
    dev = nullptr;
    if (window) DestroyWindow(window);
    vkLogSink = nullptr;
    d3dtest::ResetAll();
  }
  // Creates the device on the window; the 2D tests then draw in pixels with culling off.
  bool Open() {
    dev = new DXRDev(&ctx);
    return dev->Create(window);
  }
  void Start2D() {
    ASSERT_TRUE(dev->BeginFrame());
    dev->SetOrtho((float)(W - 1), (float)(H - 1), 0, 1);
    dev->SetCullMode(VKCULL_NONE);
    dev->EnableDepthTest(false);
    dev->SetTexture(0, 0);
  }
  // Ends the frame, presents it and reads it back.
  std::vector<uint32_t> Finish(HWND from = nullptr) {
    dev->EndFrame();
    EXPECT_TRUE(dev->Present());
    return Presented(from ? from : window);
  }
  static std::vector<uint32_t> Presented(HWND w) { return testframe::Presented(w, W, H); }
  static uint32_t At(const std::vector<uint32_t>& px, int x, int y) { return px[(size_t)y * W + x]; }

  // Reads a render-target surface back through a system-memory copy (rows top first).
  std::vector<uint32_t> ReadSurface(IDirect3DSurface9* s, int* width = nullptr, int* height = nullptr) {
    std::vector<uint32_t> out;
    D3DSURFACE_DESC d;
    if (!s || FAILED(s->GetDesc(&d))) return out;
    IDirect3DSurface9* copy = nullptr;
    if (FAILED(dev->device->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr)))
      return out;
    if (SUCCEEDED(dev->device->GetRenderTargetData(s, copy))) {
      D3DLOCKED_RECT lr;
      if (SUCCEEDED(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
        out.resize((size_t)d.Width * d.Height);
        for (UINT y = 0; y < d.Height; ++y)
          memcpy(&out[(size_t)y * d.Width], (const uint8_t*)lr.pBits + (size_t)y * lr.Pitch, d.Width * 4);
        copy->UnlockRect();
      }
    }
    copy->Release();
    if (width) *width = (int)d.Width;
    if (height) *height = (int)d.Height;
    return out;
  }
  // A 2D A8R8G8B8 texture from pixels (0xAARRGGBB, rows top first), one level.
  int MakeTexture(int w, int h, const uint32_t* pixels, uint32_t flags = VKRT_TEXTURE2D) {
    VKIMAGEDESC d{};
    d.size = 52;
    d.width = w;
    d.height = h;
    d.bytesPerPixel = 4;
    d.pixels = pixels;
    d.flags = flags;
    d.mipLevels = 1;
    d.format = D3DFMT_A8R8G8B8;
    d.pool = D3DPOOL_MANAGED;
    return dev->CreateTexture(d);
  }
};

}  // namespace dxtest
