/*
 * Gives a further window its own back buffer and depth surface on the shared device. Create copies
 * the device's presentation parameters, makes the chain and then a matching depth surface, and
 * undoes the chain if the second step fails. Bind directs drawing to the pair.
 */
#include "render/d3d9/DXSwapChain.h"

#include <cstdint>
#include <cstdlib>

#include "core/vkLog.h"
#include "render/d3d9/DXRDev.h"

void DXSwapChain::Release() {
  // The surfaces first: they belong to the chain.
  if (backBuffer) {
    backBuffer->Release();
    backBuffer = nullptr;
  }
  if (depthSurface) {
    depthSurface->Release();
    depthSurface = nullptr;
  }
  if (chain) {
    chain->Release();
    chain = nullptr;
  }
}

bool DXSwapChain::Create(HWND hwnd) {
  // Stored before anything can fail, so Recreate can try again after a failed creation.
  window = hwnd;
  if (!device || !device->device) return false;
  D3DPRESENT_PARAMETERS pp = device->params;
  // Zero makes Direct3D take the size from the window's client area; the depth surface below is
  // sized from the same area.
  pp.BackBufferWidth = 0;
  pp.BackBufferHeight = 0;
  pp.hDeviceWindow = hwnd;
  if (FAILED(device->device->CreateAdditionalSwapChain(&pp, &chain)) || !chain) {
    chain = nullptr;
    vkLog(VKLOG_ERROR, "IDirect3DDevice9::CreateAdditionalSwapChain Failed!");
    return false;
  }
  RECT r = {0, 0, 0, 0};
  GetClientRect(hwnd, &r);
  UINT w = (UINT)std::abs((long)(r.right - r.left));
  UINT h = (UINT)std::abs((long)(r.bottom - r.top));
  if (FAILED(device->device->CreateDepthStencilSurface(w, h, pp.AutoDepthStencilFormat, pp.MultiSampleType,
                                                       pp.MultiSampleQuality, TRUE, &depthSurface, nullptr)) ||
      !depthSurface) {
    depthSurface = nullptr;
    Release();
    vkLog(VKLOG_ERROR, "IDirect3DDevice9::CreateDepthStencilSurface Failed!");
    return false;
  }
  // Adds a reference, which Release gives back.
  chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
  vkLog(VKLOG_DEVICE, "Create SwapChain:%d", (int)(intptr_t)hwnd);
  return true;
}

bool DXSwapChain::Recreate() {
  Release();
  return Create(window);
}

void DXSwapChain::Bind() {
  if (!device || !device->device) return;
  device->device->SetRenderTarget(0, backBuffer);
  device->device->SetDepthStencilSurface(depthSurface);
}
