// An additional swap chain that lets another window share the device, with its own depth
// buffer. Swap chains live in the default pool but are not re-created by a device reset: their
// owner calls Recreate.
#pragma once
#include "d3d9/d3d9.h"
#include "win32/win32.h"

class DXRDev;

class DXSwapChain {
 public:
  HWND window = nullptr;
  DXRDev* device = nullptr;
  IDirect3DSwapChain9* chain = nullptr;
  IDirect3DSurface9* backBuffer = nullptr;  // the chain's surface 0
  IDirect3DSurface9* depthSurface = nullptr;

  explicit DXSwapChain(DXRDev* owner) : device(owner) {}
  DXSwapChain(const DXSwapChain&) = delete;
  DXSwapChain& operator=(const DXSwapChain&) = delete;
  virtual ~DXSwapChain() { Release(); }
  virtual void Release();
  virtual bool Create(HWND hwnd);
  virtual bool Recreate();
  // Render target 0 := its back buffer, depth-stencil := its depth surface.
  virtual void Bind();
};
