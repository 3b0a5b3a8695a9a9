/*
 * Implements the engine's rendering device on Direct3D 9. Create tries several kinds of device,
 * while AttachDevice takes one made elsewhere. Textures, effects and swap chains are handed out as
 * integer ids into tables the device keeps. A frame holds the device's lock from BeginFrame to
 * EndFrame; after a loss, OnLostDevice frees the default-pool objects, Reset runs and
 * RestoreDefaultPool brings them back. Material drawing sends the material's transforms, wraps the
 * draw of each pass in BeginPass and EndPass, and then restores the device's own transforms, so
 * the defaults set at creation hold between draws.
 */
#include "render/d3d9/DXRDev.h"
#include "render/d3d9/DXShader.h"

#include <cmath>
#include <cstring>
#include <new>

#include "render/d3d9/DXEffectBase.h"
#include "render/d3d9/DXFont.h"

#include "core/vkLog.h"
#include "d3d9/d3dx9.h"
#include "material/vkShader.h"
#include "model/vkMesh.h"
#include "render/d3d9/DXMesh.h"

// Create fills this from the adapter's hardware device type before a device exists. The creation
// chain reads it to decide on hardware vertex processing, and the shadow volume code reads it for
// two-sided stencil support.
D3DCAPS9 gDXCaps;

void DXInstallImageDecoder();  // DXDecoder.cpp

namespace {

// Direct3D takes float render states as the raw bits in a DWORD: 1.0f has to arrive as 0x3F800000,
// where a plain cast would pass 1.
inline DWORD FloatBits(float f) {
  DWORD d;
  memcpy(&d, &f, sizeof d);
  return d;
}

// The fixed-function pipeline has texture stages 0 to 7. Public methods take the stage as a signed
// int, so negative values are turned away here before the cast to DWORD.
inline bool ValidStage(int stage) { return stage >= 0 && stage < 8; }

inline D3DCOLORVALUE ColorValue(const VKVEC4& v) { return D3DCOLORVALUE{v.x, v.y, v.z, v.w}; }
inline D3DCOLORVALUE ColorValue(const float* v) {
  // A null colour becomes black with alpha 0, so callers may leave out colours they do not use.
  return v ? D3DCOLORVALUE{v[0], v[1], v[2], v[3]} : D3DCOLORVALUE{0, 0, 0, 0};
}
inline D3DVECTOR Vector(const VKVEC3& v) { return D3DVECTOR{v.x, v.y, v.z}; }

const WORD kQuadIndices[4] = {0, 1, 2, 3};
// Describes 12 bytes of position, 4 of colour and eight pairs of texture coordinates, 80 bytes in
// all; defQuadVertex has to keep this layout, as its size is passed as the stride.
const DWORD kQuadFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX8;  // 0x842
// Positions are already in screen pixels and skip the transforms. A vertex takes 16 bytes of
// position and 4 of colour, the 20-byte stride used when the overlay is drawn.
const DWORD kShadowFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;           // 0x44

// Direction d normalised into 0..1 per component, alpha 1: the normalising cube map.
void NormalizeTexel(D3DXVECTOR4* out, const D3DXVECTOR3* coord, const D3DXVECTOR3* /*texelSize*/,
                           LPVOID /*data*/) {
  float x = coord->x, y = coord->y, z = coord->z;
  float len = sqrtf(x * x + y * y + z * z);
  // A direction of zero length skips the division and is stored as (0.5, 0.5, 0.5), the code for a
  // zero vector.
  if (len > 0) {
    x /= len;
    y /= len;
    z /= len;
  }
  // Maps -1 to 0, 0 to 0.5 and 1 to 1, since the texture cannot hold negative values: direction
  // (1, 0, 0) is stored as (1, 0.5, 0.5).
  out->x = x * 0.5f + 0.5f;
  out->y = y * 0.5f + 0.5f;
  out->z = z * 0.5f + 0.5f;
  out->w = 1.0f;
}

}  // namespace

// The context may be null; Create then falls back to the engine's global settings. The window,
// depth and sample settings are read only in Create, so changing them afterwards does not alter
// the existing device.
DXRDev::DXRDev(class vkRDevice* context) : textures(this) {
  settings = context;
  memset(&displayMode, 0, sizeof displayMode);
  memset(&params, 0, sizeof params);
  memset(&clientRect, 0, sizeof clientRect);
  InitializeCriticalSection(&lock);
}

// The lock is deleted after Release so that anything being released can still enter it.
DXRDev::~DXRDev() {
  Release();
  DeleteCriticalSection(&lock);
}

int DXRDev::AdapterOrdinal() const { return settings ? settings->adapter : 0; }

// ---- creation ---------------------------------------------------------------------------------

bool DXRDev::Create(HWND window) {
  if (!settings) settings = &vkRDevice;
  DXInstallImageDecoder();
  vkLog(VKLOG_DEVICE, "Direct3DCreate9(%d)", 32);
  d3d = Direct3DCreate9(32);
  if (!d3d) {
    vkLog(VKLOG_ERROR, "Direct3DCreate9(%d) Failed!", 32);
    return false;
  }
  description = "DX9 ";
  if (settings->adapter > 0) {
    int count = (int)d3d->GetAdapterCount();
    vkLog(VKLOG_DEVICE, "AdapterCount %d", count);
    // An adapter number past the end falls back to the first adapter. The correction is written
    // into the settings, so AdapterOrdinal gives the same adapter to the creation chain and to
    // later format checks.
    if (settings->adapter >= count) {
      vkLog(VKLOG_ERROR, "Wrong Adapter ID:%d", settings->adapter);
      settings->adapter = 0;
    }
  }
  UINT adapter = (UINT)settings->adapter;
  // Cleared first so that a failed query leaves no capabilities set; the creation chain then skips
  // hardware vertex processing.
  memset(&gDXCaps, 0, sizeof gDXCaps);
  d3d->GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &gDXCaps);
  d3d->GetAdapterDisplayMode(adapter, &displayMode);

  memset(&params, 0, sizeof params);
  params.BackBufferWidth = 0;  // the window's client size
  params.BackBufferHeight = 0;
  params.BackBufferFormat = displayMode.Format;
  params.SwapEffect = D3DSWAPEFFECT_DISCARD;
  params.hDeviceWindow = window;
  params.Windowed = (settings->flags & VKRDEV_FULLSCREEN) ? FALSE : TRUE;
  params.EnableAutoDepthStencil = TRUE;
  // A depth setting of 16 picks D16; every other value picks D24S8, whose eight stencil bits are
  // what the shadow volumes count in.
  params.AutoDepthStencilFormat = settings->depthBits == 16 ? D3DFMT_D16 : D3DFMT_D24S8;
  params.Flags = D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL;
  params.PresentationInterval = (settings->flags & VKRDEV_VSYNC) ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
  params.MultiSampleType = (D3DMULTISAMPLE_TYPE)settings->multiSample;

  GetClientRect(window, &clientRect);

  if (params.MultiSampleType != D3DMULTISAMPLE_NONE) {
    DWORD quality = 0;
    // The colour format and the depth format must both support the sample type, because the two
    // surfaces are used together. A failed first check is carried over as the second result, so
    // both have to succeed for multisampling to stay on.
    HRESULT a = d3d->CheckDeviceMultiSampleType(gDXCaps.AdapterOrdinal, gDXCaps.DeviceType, params.BackBufferFormat,
                                                params.Windowed, params.MultiSampleType, &quality);
    HRESULT b = SUCCEEDED(a) ? d3d->CheckDeviceMultiSampleType(gDXCaps.AdapterOrdinal, gDXCaps.DeviceType,
                                                               params.AutoDepthStencilFormat, params.Windowed,
                                                               params.MultiSampleType, nullptr)
                             : a;
    if (SUCCEEDED(a) && SUCCEEDED(b)) {
      vkLog(VKLOG_DEVICE, "Use MultiSampleType(%d) MaxQuality(%d)", (int)params.MultiSampleType, (int)quality);
      // Direct3D returns the number of quality levels while the parameter is an index counted from
      // 0: four levels make 3 the highest valid value.
      params.MultiSampleQuality = quality > 0 ? quality - 1 : 0;
    } else {
      vkLog(VKLOG_ERROR, "Not Support MultiSampleType(%d)", (int)params.MultiSampleType);
      // Asking for it anyway would only make every creation attempt fail.
      params.MultiSampleType = D3DMULTISAMPLE_NONE;
      params.MultiSampleQuality = 0;
    }
  }

  CreateDeviceChain(window);
  if (!device) {
    // When every kind of device has been refused, the whole chain runs once more with the other
    // depth format. The change stays in params, so later resets and depth surfaces use the format
    // that worked.
    if (params.AutoDepthStencilFormat == D3DFMT_D16) {
      vkLog(VKLOG_ERROR, "CreateDevice::D3DFMT_D16 failed...try D3DFMT_D24S8");
      params.AutoDepthStencilFormat = D3DFMT_D24S8;
    } else {
      vkLog(VKLOG_ERROR, "CreateDevice::D3DFMT_D24S8 failed...try D3DFMT_D16");
      params.AutoDepthStencilFormat = D3DFMT_D16;
    }
    CreateDeviceChain(window);
    if (!device) {
      vkLog(VKLOG_ERROR, "D3D::CreateDevice() Failed!");
      // The owned flag is not set yet, so Release would not free this interface; it has to go
      // here.
      d3d->Release();
      d3d = nullptr;
      return false;
    }
  }

  ApplyDefaultState();
  // From here on Release gives back both the device and the Direct3D interface.
  stateFlags |= DXRDEV_OWNED;
  // Both calls add a reference. The two surfaces are kept so that rendering can return to the
  // window, and they must be dropped before a Reset, which fails while they are held.
  device->GetRenderTarget(0, &backBuffer);
  device->GetDepthStencilSurface(&depthBuffer);
  CreateShadowQuad();
  D3DADAPTER_IDENTIFIER9 id;
  memset(&id, 0, sizeof id);
  if (SUCCEEDED(d3d->GetAdapterIdentifier(adapter, 0, &id))) {
    // Forces a terminator, so that an adapter name filling the whole field cannot run on past its
    // end.
    id.Description[sizeof id.Description - 1] = 0;
    description.Append(id.Description);
  }
  return true;
}

// Walks from the fastest kind of device to the slowest and stops at the first that works; device
// stays null when none does. A tag is added to the description for each attempt made, including
// failed ones, so "DX9 (HAL_HW) (HAL_SW) " means that hardware vertex processing was tried and
// refused first.
void DXRDev::CreateDeviceChain(HWND window) {
  struct Attempt {
    D3DDEVTYPE type;
    DWORD behaviour;
    const char* line;
    const char* tag;
  };
  static const Attempt kAttempts[4] = {
      {D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING, "CreateDevice(HAL_D3DCREATE_HARDWARE_VERTEXPROCESSING)",
       "(HAL_HW) "},
      {D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING, "CreateDevice(HAL_D3DCREATE_SOFTWARE_VERTEXPROCESSING)",
       "(HAL_SW) "},
      {D3DDEVTYPE_SW, D3DCREATE_SOFTWARE_VERTEXPROCESSING, "CreateDevice(SW_D3DCREATE_SOFTWARE_VERTEXPROCESSING)",
       "(SW) "},
      {D3DDEVTYPE_REF, D3DCREATE_SOFTWARE_VERTEXPROCESSING, "CreateDevice(REF_D3DCREATE_SOFTWARE_VERTEXPROCESSING)",
       "(REF) "},
  };
  device = nullptr;
  if (!d3d) return;
  UINT adapter = (UINT)AdapterOrdinal();
  for (int i = 0; i < 4; ++i) {
    // Without hardware transform and lighting the first attempt is left out, and so is its tag in
    // the description.
    if (i == 0 && !(gDXCaps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)) continue;
    const Attempt& a = kAttempts[i];
    vkLog(VKLOG_DEVICE, "%s", a.line);
    IDirect3DDevice9* made = nullptr;
    HRESULT hr = d3d->CreateDevice(adapter, a.type, window, a.behaviour, &params, &made);
    description.Append(a.tag);
    if (SUCCEEDED(hr) && made) {
      device = made;
      return;
    }
  }
}

// Takes over drawing on a device that someone else owns: with the owned flag cleared, Release
// drops the pointer without releasing the device. The Direct3D interface is not set here, and
// IsFormatSupported answers false while that is null.
void DXRDev::AttachDevice(IDirect3DDevice9* dev) {
  device = dev;
  stateFlags &= (uint8_t)~DXRDEV_OWNED;
  if (!device) return;
  // The back buffer and depth surface are what SetRenderTarget(0, 0, 0) restores.
  if (!backBuffer) device->GetRenderTarget(0, &backBuffer);
  if (!depthBuffer) device->GetDepthStencilSurface(&depthBuffer);
  ApplyDefaultState();
}

// The baseline the rest of the class counts on. EndPass, UnbindPassTexture and EndShadowVolume
// write these same values back, so a default changed here has to be changed there too. A Reset
// puts every state back to Direct3D's own defaults, which is why RestoreDefaultPool runs this
// again.
void DXRDev::ApplyDefaultState() {
  if (!device) return;
  device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
  device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
  device->SetRenderState(D3DRS_DITHERENABLE, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  // With lighting switched on, ambient and diffuse are taken from the vertex colour, and only
  // specular and emissive come from the material colours.
  device->SetRenderState(D3DRS_COLORVERTEX, TRUE);
  device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
  device->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_COLOR1);
  device->SetRenderState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
  device->SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  for (DWORD s = 0; s < 4; ++s) {
    device->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    device->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    device->SetSamplerState(s, D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP);
  }
  D3DCLIPSTATUS9 clip;
  clip.ClipUnion = 0xFFF;
  clip.ClipIntersection = 0xFFF;
  device->SetClipStatus(&clip);
}

// Frees what was made from the device before the device itself. Fonts go first because they return
// their glyph textures through the texture table, which is cleared further down. The pointers end
// up null, so the destructor may run this again after an explicit call.
void DXRDev::Release() {
  vkRDevBase::Release();  // fonts
  DXShaderMgr::ReleaseAll();
  if (shadowQuad) {
    shadowQuad->Release();
    shadowQuad = nullptr;
  }
  ReleaseAllEffects();
  // Cleared before the chains are deleted, so that it never points at a deleted one.
  currentSwapChain = nullptr;
  swapChains.items.DeleteAll();
  swapChains.freeIds.SetCount(0);
  textures.Clear();
  if (backBuffer) {
    backBuffer->Release();
    backBuffer = nullptr;
  }
  if (depthBuffer) {
    depthBuffer->Release();
    depthBuffer = nullptr;
  }
  // An attached device belongs to its maker: it is not released here, only forgotten below.
  if (stateFlags & DXRDEV_OWNED) {
    if (device) device->Release();
    if (d3d) d3d->Release();
  }
  device = nullptr;
  d3d = nullptr;
  stateFlags &= (uint8_t)~(DXRDEV_OWNED | DXRDEV_LOST);
}

const char* DXRDev::GetDescription() { return description.c_str(); }
const char* DXRDev::GetName() { return "DX9"; }

// The size is passed on as the font's height and the flags as its weight. A font that cannot be
// created is deleted here, and its destructor frees whatever was made up to that point; the caller
// gets null.
vkFontBase* DXRDev::CreateTextFont(int size, const char* face, int flags) {
  DXFont* font = new (std::nothrow) DXFont(this);
  if (!font) return nullptr;
  if (!font->Create(face, size, flags)) {
    vkLog(VKLOG_ERROR, "CreateTextFont(%d, %s) failed", size, face ? face : "");
    delete font;
    return nullptr;
  }
  return font;
}

// ---- frame ----------------------------------------------------------------------------------------

void DXRDev::Clear(uint32_t flags) {
  if (!device) return;
  // Only the low three bits are passed on, which in Direct3D mean colour (1), depth (2) and
  // stencil (4). Depth is cleared to 1, the far end, which suits the less-or-equal depth test, and
  // stencil to 0, the starting value for shadow counting.
  device->Clear(0, nullptr, flags & 7u, clearColor, 1.0f, 0);
}

void DXRDev::Resize(int width, int height) {
  if (!device) return;
  // Zero or negative sizes become 0, which in windowed mode means the client area of the window.
  // The size stays in params, so when this Reset fails, TryRestore repeats it with the same size.
  params.BackBufferWidth = (UINT)(width > 0 ? width : 0);
  params.BackBufferHeight = (UINT)(height > 0 ? height : 0);
  // Reset fails while any default-pool object is alive, so all of them are let go before it.
  OnLostDevice();
  HRESULT hr = device->Reset(&params);
  if (FAILED(hr)) {
    // Only Reset, TestCooperativeLevel and Release are valid now: the next BeginFrame retries.
    LogError(hr);
    stateFlags |= DXRDEV_LOST;
    return;
  }
  RestoreDefaultPool();
}

// The counterpart of OnLostDevice, valid only after a successful Reset. It fetches the new window
// surfaces, lets effects, textures and swap chains rebuild themselves, and sets the default state
// again because Reset wiped it. The selected swap chain is bound last, since Reset leaves the
// window's own back buffer as the target.
void DXRDev::RestoreDefaultPool() {
  if (!device) return;
  device->GetRenderTarget(0, &backBuffer);
  device->GetDepthStencilSurface(&depthBuffer);
  // Starts at 1 because entry 0 is the empty one; released effects leave null entries, which are
  // skipped.
  for (int i = 1; i < effects.items.count; ++i)
    if (DXEffectBase* fx = effects.items.items[i]) fx->OnResetDevice();
  textures.OnResetDevice();
  for (int i = 1; i < swapChains.items.count; ++i)
    if (DXSwapChain* c = swapChains.items.items[i]) c->Recreate();
  ApplyDefaultState();
  if (currentSwapChain) currentSwapChain->Bind();
}

// True means that the lock is held and a scene is open, so EndFrame must follow on the same
// thread. False means neither has happened, and EndFrame must not be called.
bool DXRDev::BeginFrame() {
  if (!device) return false;
  // A lost device is tried again at each frame. The flag is cleared only when the restore
  // succeeds, so until then frames are turned away before the lock is taken.
  if (stateFlags & DXRDEV_LOST) {
    if (!TryRestore()) return false;
    stateFlags &= (uint8_t)~DXRDEV_LOST;
  }
  EnterCriticalSection(&lock);
  device->BeginScene();
  return true;
}

void DXRDev::EndFrame() {
  if (!device) return;
  // The scene is closed before the lock is left, so another thread cannot issue calls into a scene
  // that is still open.
  device->EndScene();
  LeaveCriticalSection(&lock);
}

// Shows the selected swap chain, or the device's own window when none is selected. A lost device
// is only marked here; the next BeginFrame tries to bring it back.
bool DXRDev::Present() {
  if (!device) return false;
  EnterCriticalSection(&lock);
  HRESULT hr;
  // A chain whose Direct3D object is missing, for instance after a loss that could not be undone,
  // reports an invalid call instead of using a null pointer.
  if (currentSwapChain)
    hr = currentSwapChain->chain ? currentSwapChain->chain->Present(nullptr, nullptr, nullptr, nullptr, 0)
                                 : D3DERR_INVALIDCALL;
  else
    hr = device->Present(nullptr, nullptr, nullptr, nullptr);
  LeaveCriticalSection(&lock);
  if (SUCCEEDED(hr)) return true;
  if (hr == D3DERR_DEVICELOST) stateFlags |= DXRDEV_LOST;
  LogError(hr);
  return false;
}

// Success from the test means that the device works and needs no Reset. "Not reset" means that it
// can be reset now. Any other answer means that it is still unavailable, so the method gives up
// until the next frame asks again.
bool DXRDev::TryRestore() {
  if (!device) return false;
  HRESULT hr = device->TestCooperativeLevel();
  if (SUCCEEDED(hr)) return true;
  if (hr != D3DERR_DEVICENOTRESET) return false;
  // Nothing of the default pool may be alive when Reset runs.
  OnLostDevice();
  // A failed Reset leaves the default-pool objects released. The lost flag stays set in
  // BeginFrame, so the next frame starts again from the test.
  if (FAILED(device->Reset(&params))) return false;
  RestoreDefaultPool();
  return true;
}

// Lets go of everything that would make Reset fail. The surface pointers become null, so a second
// call after a failed Reset does not release them twice. Objects of the managed pool, such as the
// shadow quad and the buffers of a DXMesh, are left alone because Direct3D restores them.
void DXRDev::OnLostDevice() {
  if (backBuffer) {
    backBuffer->Release();
    backBuffer = nullptr;
  }
  if (depthBuffer) {
    depthBuffer->Release();
    depthBuffer = nullptr;
  }
  for (int i = 1; i < effects.items.count; ++i)
    if (DXEffectBase* fx = effects.items.items[i]) fx->OnLostDevice();
  textures.OnLostDevice();
  // Additional swap chains are default-pool objects too; they come back in RestoreDefaultPool.
  for (int i = 1; i < swapChains.items.count; ++i)
    if (DXSwapChain* c = swapChains.items.items[i]) c->Release();
}

// Writes the names of the listed failures to the log; other codes produce no line, so an empty log
// does not prove that a call succeeded.
void DXRDev::LogError(HRESULT hr) {
  const char* name = nullptr;
  switch (hr) {
    case E_OUTOFMEMORY: name = "E_OUTOFMEMORY"; break;
    case D3DERR_OUTOFVIDEOMEMORY: name = "D3DERR_OUTOFVIDEOMEMORY"; break;
    case D3DERR_DRIVERINTERNALERROR: name = "D3DERR_DRIVERINTERNALERROR"; break;
    case D3DERR_DEVICELOST: name = "D3DERR_DEVICELOST"; break;
    case D3DERR_INVALIDCALL: name = "D3DERR_INVALIDCALL"; break;
    default: break;
  }
  if (name) vkLog(VKLOG_ERROR, "%s", name);
}

void DXRDev::SetClearColor(uint32_t color) { clearColor = color; }

void DXRDev::SetViewport(int x, int y, int width, int height) {
  if (!device) return;
  D3DVIEWPORT9 vp;
  // The fields are unsigned, so a negative position has to be clamped: -10 would otherwise become
  // 4294967286. Clamping moves the corner to 0 but does not shorten the width or height by the
  // part cut off.
  vp.X = (DWORD)(x > 0 ? x : 0);
  vp.Y = (DWORD)(y > 0 ? y : 0);
  vp.Width = (DWORD)(width > 0 ? width : 0);
  vp.Height = (DWORD)(height > 0 ? height : 0);
  vp.MinZ = 0.0f;
  vp.MaxZ = 1.0f;
  device->SetViewport(&vp);
}

// Texture 0 restores the window: target 0 gets back the stored back buffer and depth surface,
// while targets 1 to 3 are switched off, which Direct3D allows for every target but 0. Setting
// target 0 also resets the viewport to the whole surface, so a smaller viewport has to be set
// after this call.
void DXRDev::SetRenderTarget(int texture, int surface, int target) {
  if (!device || target < 0 || target > 3) return;
  if (texture == 0) {
    if (target == 0) {
      device->SetRenderTarget(0, backBuffer);
      device->SetDepthStencilSurface(depthBuffer);
    } else {
      device->SetRenderTarget((DWORD)target, nullptr);
    }
    return;
  }
  DXTexture* rec = textures.Get(texture);
  if (!rec) return;
  // A surface number outside the record's list leaves the colour target as it was.
  if (surface >= 0 && surface < rec->surfaces.count && rec->surfaces.items[surface])
    device->SetRenderTarget((DWORD)target, rec->surfaces.items[surface]);
  // A texture without a depth surface of its own keeps the one already bound, which must then be
  // at least as large as the new target.
  if (rec->depthSurface) device->SetDepthStencilSurface(rec->depthSurface);
}

void DXRDev::SetColorWriteMask(uint32_t mask) {
  // In Direct3D the four bits stand for red (1), green (2), blue (4) and alpha (8); a mask of 7
  // protects the alpha channel.
  if (device) device->SetRenderState(D3DRS_COLORWRITEENABLE, mask & 0xFu);
}

// ---- transforms -------------------------------------------------------------------------------------

void DXRDev::SetProjection(const VKMATRIX& m) {
  // The base stores the matrix first and the stored copy is what gets sent. That copy also feeds
  // the combined matrices for effects, and RestoreMaterialTransforms returns to it. SetView and
  // SetWorld work in the same way.
  vkRDevBase::SetProjection(m);
  if (device) device->SetTransform(D3DTS_PROJECTION, (const D3DMATRIX*)projection.m);
}

void DXRDev::SetView(const VKMATRIX& m) {
  vkRDevBase::SetView(m);
  if (device) device->SetTransform(D3DTS_VIEW, (const D3DMATRIX*)view.m);
}

void DXRDev::SetWorld(const VKMATRIX& m) {
  vkRDevBase::SetWorld(m);
  if (device) device->SetTransform(D3DTS_WORLD, (const D3DMATRIX*)world.m);
}

void DXRDev::ResetTextureMatrix(int stage) {
  vkRDevBase::ResetTextureMatrix(stage);
  if (!device || !ValidStage(stage)) return;
  device->SetTransform((D3DTRANSFORMSTATETYPE)(D3DTS_TEXTURE0 + stage), (const D3DMATRIX*)textureMatrix[stage].m);
  // Besides resetting the matrix, this switches the transform off, so the coordinates reach the
  // texture unchanged.
  device->SetTextureStageState((DWORD)stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
}

void DXRDev::SetTextureMatrix(const VKMATRIX& m, int stage) {
  vkRDevBase::SetTextureMatrix(m, stage);
  if (!device || !ValidStage(stage)) return;
  device->SetTransform((D3DTRANSFORMSTATETYPE)(D3DTS_TEXTURE0 + stage), (const D3DMATRIX*)textureMatrix[stage].m);
  // Four components come out of the matrix and the first three are divided by the last: a result
  // of (2, 4, 0, 2) samples the texture at (1, 2).
  device->SetTextureStageState((DWORD)stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT4 | D3DTTFF_PROJECTED);
}

void DXRDev::MulTextureMatrix(const VKMATRIX& m, int stage) {
  // The base multiplies and stores through SetTextureMatrix, which sends the result.
  vkRDevBase::MulTextureMatrix(m, stage);
}

// ---- texture coordinate generation -------------------------------------------------------------

// Stage 0's coordinate source and how many of its transformed components reach the texture.
void DXRDev::TexGen(DWORD index, DWORD transformFlags) {
  if (!device) return;
  // The low bits of this state pick the vertex's coordinate set and the high bits pick a generated
  // source. The callers below pass a pure source with set 0, and TexGenOff passes plain 0, which
  // goes back to the first set of the vertex.
  device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, index);
  device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, transformFlags);
}

void DXRDev::TexGenOff() { TexGen(0, D3DTTFF_DISABLE); }

void DXRDev::TexGenSphereMap() { TexGen(D3DTSS_TCI_SPHEREMAP, D3DTTFF_COUNT3); }

void DXRDev::TexGenCameraPosition() { TexGen(D3DTSS_TCI_CAMERASPACEPOSITION, D3DTTFF_COUNT3); }

// Three components are kept, as a cube map is looked up by direction and not by a pair of
// coordinates.
void DXRDev::TexGenReflection() { TexGen(D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, D3DTTFF_COUNT3); }

void DXRDev::TexGenNormal() { TexGen(D3DTSS_TCI_CAMERASPACENORMAL, D3DTTFF_COUNT3); }

// Projects a texture into the scene: each vertex's camera-space position is multiplied by m and
// divided by the last component. Clamping keeps the picture from repeating outside the projected
// area. It remains in force after TexGenOff, until the address mode is set again.
void DXRDev::TexGenProjective(const VKMATRIX& m) {
  if (!device) return;
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  device->SetSamplerState(0, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
  device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
  // SetTextureMatrix stores matrix 0 and sends it with four projected coordinates.
  SetTextureMatrix(m, 0);
}

// ---- effects ----------------------------------------------------------------------------------------
// The effect table: id 0 stays empty so that 0 never names an effect (the effect manager returns
// 0 for "none"); released ids are handed out again, the last freed first.

DXEffectBase* DXRDev::GetEffect(int effect) {
  // Zero, negative and out-of-range ids give null, and so does a released one because its entry is
  // null. Callers therefore need to test only the returned pointer.
  if (effect <= 0 || effect >= effects.items.count) return nullptr;
  return effects.items.items[effect];
}

// Returns an id of at least 1, or -1 for any failure. The object enters the table only after its
// file has loaded; from then on the table owns it, and before that each failing path deletes it.
int DXRDev::CreateEffect(const char* file) {
  if (!device || !file || !*file) return -1;
  DXEffectBase* fx = new (std::nothrow) DXEffectBase(this);
  if (!fx) return -1;
  if (!fx->LoadFile(file)) {
    delete fx;
    return -1;
  }
  // The very first effect is preceded by the empty entry 0, which makes its own id 1.
  if (effects.items.count == 0 && effects.items.Add(nullptr) < 0) {
    delete fx;
    return -1;
  }
  int id;
  if (effects.freeIds.count > 0) {
    id = effects.freeIds.items[effects.freeIds.count - 1];
    effects.freeIds.SetCount(effects.freeIds.count - 1);
    effects.items.items[id] = fx;
  } else {
    id = effects.items.Add(fx);
  }
  // A failed Add gives a negative id. The table then has no pointer to the effect, so it is
  // deleted here.
  if (id < 0) {
    delete fx;
    return -1;
  }
  return id;
}

// The id goes on the free list and may name another effect after the next CreateEffect. Passes
// that still store it would draw through that one, so they have to forget it first.
void DXRDev::ReleaseEffect(int effect) {
  DXEffectBase* fx = GetEffect(effect);
  if (!fx) return;
  delete fx;
  effects.items.items[effect] = nullptr;
  effects.freeIds.Add(effect);
}

void DXRDev::ReleaseAllEffects() {
  effects.items.DeleteAll();
  effects.freeIds.SetCount(0);
}

void DXRDev::SetEffectValue(int effect, const char* name, const void* data, int bytes) {
  if (DXEffectBase* fx = GetEffect(effect)) fx->SetValueByName(name, data, bytes);
}

void DXRDev::BindEffectSemantic(int effect, const char* name, const char* builtin) {
  if (DXEffectBase* fx = GetEffect(effect)) fx->BindSemantic(name, builtin);
}

void DXRDev::SetEffectTexture(int effect, const char* name, int texture) {
  if (DXEffectBase* fx = GetEffect(effect)) fx->SetTextureByName(name, texture);
}

// Gathers in the material which matrices its effects ask for. Bits are only added, never removed.
// UpdateEffectMatrices uses the mask to fill the block, and ApplyMaterialTransforms uses it to
// choose which transforms to replace.
void DXRDev::PrepareMaterialEffects(vkShader* material) {
  if (!material) return;
  for (int i = 0; i < material->passes.count; ++i) {
    vkShaderPass* pass = material->passes.items[i];
    if (!pass) continue;
    if (DXEffectBase* fx = GetEffect(pass->effectId)) material->matrixMask |= fx->matrixMask;
  }
}

// Entry n of the block gets the device's matrix of built-in number n; TextureMatrix (19) is the
// pass's own business and never filled here.
void DXRDev::UpdateEffectMatrices(vkShader* material) {
  if (!material || material->matrixMask <= 0) return;
  vk::List<VKMATRIX>& block = material->matrices;
  // The block grows to full size on first use. Its new entries start as identity, so those that no
  // getter fills still hold a valid matrix.
  if (block.count < DXFX_MATRIXCOUNT) {
    const int had = block.count;
    if (!block.SetCount(DXFX_MATRIXCOUNT)) return;
    for (int i = had; i < DXFX_MATRIXCOUNT; ++i) block.items[i] = vk::Identity();
  }
  // Plain functions rather than member pointers: one per built-in number, null where the block
  // entry is not the device's.
  typedef VKMATRIX& (*Getter)(vkRDevBase*, VKMATRIX&);
  // The position in this table is the built-in number, so the order must match the numbering of
  // the block. The first and the last entry are null and must never be called; the loop below runs
  // from 1 to just before the texture matrix.
  static const Getter kGetters[DXFX_MATRIXCOUNT] = {
      nullptr,
      [](vkRDevBase* d, VKMATRIX& m) -> VKMATRIX& { return d->GetWorld(m); },
      [](vkRDevBase* d, VKMATRIX& m) -> VKMATRIX& { return d->GetProjection(m); },
      [](vkRDevBase* d, VKMATRIX& m) -> VKMATRIX& { return d->GetWorldView(m); },
      [](vkRDevBase* d, VKMATRIX& m) -> VKMATRIX& { return d->GetView(m); },
      [](vkRDevBase* d, VKMATRIX& m) -> VKMATRIX& { return d->GetWorldInverse(m); },
      [](vkRDevBase* d, VKMATRIX& m) -> VKMATRIX& { return d->GetWorldInverseTranspose(m); },
      [](vkRDevBase* d, VKMATRIX& m) -> VKMATRIX& { return d->GetWorldViewInverse(m); },
      [](vkRDevBase* d, VKMATRIX& m) -> VKMATRIX& { return d->GetWorldViewInverseTranspose(m); },
      [](vkRDevBase* d, VKMATRIX& m) -> VKMATRIX& { return d->GetWorldViewProjection(m); },
      [](vkRDevBase* d, VKMATRIX& m) -> VKMATRIX& { return d->GetWorldViewProjectionInverse(m); },
      [](vkRDevBase* d, VKMATRIX& m) -> VKMATRIX& { return d->GetWorldViewProjectionInverseTranspose(m); },
      [](vkRDevBase* d, VKMATRIX& m) -> VKMATRIX& { return d->GetViewProjection(m); },
      [](vkRDevBase* d, VKMATRIX& m) -> VKMATRIX& { return d->GetViewInverse(m); },
      [](vkRDevBase* d, VKMATRIX& m) -> VKMATRIX& { return d->GetViewInverseTranspose(m); },
      [](vkRDevBase* d, VKMATRIX& m) -> VKMATRIX& { return d->GetViewProjectionInverse(m); },
      [](vkRDevBase* d, VKMATRIX& m) -> VKMATRIX& { return d->GetViewProjectionInverseTranspose(m); },
      [](vkRDevBase* d, VKMATRIX& m) -> VKMATRIX& { return d->GetProjectionInverse(m); },
      [](vkRDevBase* d, VKMATRIX& m) -> VKMATRIX& { return d->GetProjectionInverseTranspose(m); },
      nullptr,
  };
  // Bit n - 1 of the mask asks for entry n: a mask of 0x9 has bits 0 and 3 set and fills entry 1
  // (world) and entry 4 (view).
  for (int n = 1; n < DXFX_TEXTUREMATRIX; ++n)
    if (material->matrixMask & (1 << (n - 1))) kGetters[n](this, block.items[n]);
  // The fog travels with the matrices, so a material whose effects ask for no matrix does not get
  // it.
  material->fog = fog;
}

// ---- materials and stencil shadows ----------------------------------------------------------------

void DXRDev::EnableMaterials(bool on) {
  // With materials off, a mesh is drawn once with its own texture and a rectangle once with the
  // state that is already set; the passes of their materials are not run.
  if (on)
    stateFlags &= (uint8_t)~DXRDEV_NOMATERIALS;
  else
    stateFlags |= DXRDEV_NOMATERIALS;
}

// Puts back the defaults of ApplyDefaultState for what BeginShadowVolume changed. It also turns
// blending off.
void DXRDev::EndShadowVolume() {
  if (!device) return;
  device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  if (gDXCaps.StencilCaps & D3DSTENCILCAPS_TWOSIDED) device->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, FALSE);
}

// Prepares counting in the stencil buffer. Colour and depth writes are off, so the volumes
// themselves stay invisible and do not hide each other, while the depth test stays on: a face
// changes the count only where it lies in front of the scene. DrawShadowOverlay later darkens the
// pixels whose count is above 0.
void DXRDev::BeginShadowVolume() {
  if (!device) return;
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
  device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
  device->SetRenderState(D3DRS_STENCILREF, 1);
  device->SetRenderState(D3DRS_STENCILMASK, 0xFFFFFFFF);
  device->SetRenderState(D3DRS_STENCILWRITEMASK, 0xFFFFFFFF);
  device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
  // Two-sided stencil handles both facings in one draw, so culling has to be off. Clockwise faces
  // use the plain operation and add one; counterclockwise faces use the CCW set and subtract one.
  // A pixel that a ray enters but does not leave keeps a count of 1.
  if (gDXCaps.StencilCaps & D3DSTENCILCAPS_TWOSIDED) {
    device->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, TRUE);
    device->SetRenderState(D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS);
    device->SetRenderState(D3DRS_CCW_STENCILPASS, D3DSTENCILOP_DECR);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  }
}

// Shadow volume meshes arrive with the mesh processing module; there is nothing to draw yet.
void DXRDev::DrawShadowVolume(vkShadowMesh* mesh) {}

void DXRDev::DrawShadowOverlay() {
  if (!device || !shadowQuad) return;
  // The quad covers the screen and has no meaningful depth, so the depth test must not reject it.
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
  device->SetRenderState(D3DRS_STENCILREF, 1);
  // Direct3D compares the reference with the stored value in that order, so the test reads 1 <=
  // count: a count of 0 stays lit and every higher one is darkened.
  device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_LESSEQUAL);
  device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
  device->SetRenderState(D3DRS_FOGENABLE, FALSE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  // Blends by the alpha of the quad, 0x7F or 127 of 255. Where the source colour is black, about
  // half of the scene's brightness remains.
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetFVF(kShadowFVF);
  device->SetStreamSource(0, shadowQuad, 0, 20);
  device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}

// Builds the four screen corners in a buffer of 4 x 20 = 80 bytes. The managed pool lets it
// survive a Reset. When the buffer cannot be made the pointer stays null and DrawShadowOverlay
// draws nothing.
void DXRDev::CreateShadowQuad() {
  if (!device) return;
  if (shadowQuad) {
    shadowQuad->Release();
    shadowQuad = nullptr;
  }
  if (FAILED(device->CreateVertexBuffer(80, D3DUSAGE_WRITEONLY, kShadowFVF, D3DPOOL_MANAGED, &shadowQuad, nullptr)) ||
      !shadowQuad) {
    shadowQuad = nullptr;
    return;
  }
  struct V {
    float x, y, z, rhw;
    DWORD color;
  };
  float w = (float)(clientRect.right - clientRect.left);
  float h = (float)(clientRect.bottom - clientRect.top);
  // The order bottom left, top left, bottom right, top right is what a triangle strip needs to
  // cover the rectangle with two triangles.
  const V v[4] = {{0, h, 0, 1, 0x7F000000}, {0, 0, 0, 1, 0x7F000000}, {w, h, 0, 1, 0x7F000000}, {w, 0, 0, 1, 0x7F000000}};
  void* p = nullptr;
  if (SUCCEEDED(shadowQuad->Lock(0, 0, &p, 0)) && p) {
    memcpy(p, v, sizeof v);
    shadowQuad->Unlock();
  }
}

// ---- material passes ------------------------------------------------------------------------------
// A pass of a material sets its render state and textures in BeginPass and takes back what it
// changed in EndPass, so the state between passes is the device's own. Extra maps (light, bump,
// specular) go to stages 1.. in that order.

namespace {

// Whether the pass draws through an effect of the device's table.
bool PassHasEffect(const defSlotTable<DXEffectBase>& effects, const vkShaderPass* pass) {
  // Accepts index 0 but still answers false for it, because entry 0 holds null; a released effect
  // counts as none in the same way.
  return pass->effectId >= 0 && pass->effectId < effects.items.count && effects.items.items[pass->effectId];
}

// Coordinate sources of generation modes 1..4 (reflect, sphere, environment, eye).
const DWORD kTexGenIndex[] = {0, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, D3DTSS_TCI_SPHEREMAP,
                              D3DTSS_TCI_CAMERASPACEPOSITION, D3DTSS_TCI_CAMERASPACENORMAL};
static_assert(sizeof kTexGenIndex / sizeof kTexGenIndex[0] == VKTCGEN_EYE + 1, "one source per generation mode");

// Matrix mask bits and block entries of the transforms a material's effects may override.
constexpr int kWorldEntry = 1, kProjectionEntry = 2, kViewEntry = 4;
// The bit of entry n is 1 << (n - 1), the same rule by which UpdateEffectMatrices reads the mask:
// entry 4 has bit 0x8.
constexpr int kWorldBit = 0x1, kProjectionBit = 0x2, kViewBit = 0x8;

}  // namespace

// What is set here depends on the pass's flags, and EndPass reads the same flags to undo it, so
// they must not change in between. The material may be null; only its no-cull flag is read.
void DXRDev::BeginPass(vkShader* material, vkShaderPass* pass) {
  if (!device || !pass) return;
  if (!PassHasEffect(effects, pass)) {
    BindPassTexture(pass->baseMap, pass, 0);
    defTex* extra[3] = {pass->lightMap, pass->bumpMap, pass->specularMap};
    int stage = 1;
    for (int i = 0; i < 3; ++i) {
      // Missing maps take no stage: a pass with only a bump and a specular map uses stages 1 and
      // 2. Gaps are not allowed, because fixed-function blending ends at the first disabled stage.
      if (!extra[i]) continue;
      DWORD s = (DWORD)stage;
      if (i == 0) {
        device->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device->SetTextureStageState(s, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(s, D3DTSS_COLORARG2, D3DTA_CURRENT);
      } else if (i == 1) {
        // Takes the dot product of the map's texel and the vector packed into the texture factor.
        // The result of the stages before it is not an argument, so it is replaced, not modulated.
        device->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_DOTPRODUCT3);
        device->SetTextureStageState(s, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(s, D3DTSS_COLORARG2, D3DTA_TFACTOR);
      } else {
        device->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_ADD);
        device->SetTextureStageState(s, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(s, D3DTSS_COLORARG2, D3DTA_CURRENT);
      }
      device->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
      device->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
      device->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
      SetTexture(extra[i]->handle, stage);
      ++stage;
    }
  } else {
    // An effect pass gets none of the fixed-function textures; stage 0 is emptied so that nothing
    // left from an earlier draw is bound there.
    device->SetTexture(0, nullptr);
  }
  uint32_t f = pass->flags;
  if (f & VKPASS_ALPHATEST) {
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAFUNC, (DWORD)pass->alphaFunc);
    device->SetRenderState(D3DRS_ALPHAREF, (DWORD)pass->alphaRefByte);
  }
  if (f & VKPASS_BLEND) {
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, (DWORD)pass->srcBlend);
    device->SetRenderState(D3DRS_DESTBLEND, (DWORD)pass->dstBlend);
    // The constant blend colour is sent only when one of the two factors refers to it.
    if (pass->srcBlend == VKBLEND_BLENDFACTOR || pass->dstBlend == VKBLEND_BLENDFACTOR)
      device->SetRenderState(D3DRS_BLENDFACTOR, pass->CurrentColor());
  }
  // A pass with its own depth function leaves depth writing as it is. Otherwise the flag that
  // forbids writing wins over the one that asks for it.
  if (f & VKPASS_DEPTHFUNC)
    device->SetRenderState(D3DRS_ZFUNC, (DWORD)pass->depthFunc);
  else
    device->SetRenderState(D3DRS_ZWRITEENABLE, (f & VKPASS_DEPTHWRITE) && !(f & VKPASS_NODEPTHWRITE) ? TRUE : FALSE);
  if (f & VKPASS_DEPTHBIAS) {
    float bias = pass->depthBias;
    DWORD bits;
    memcpy(&bits, &bias, 4);
    device->SetRenderState(D3DRS_DEPTHBIAS, bits);
  }
  // The material's no-cull flag wins over the flags of the pass, and a pass with neither cull flag
  // is drawn from both sides. With the keep-cull setting the mode chosen elsewhere stays in force.
  if (!(settings && (settings->flags & VKRDEV_KEEPCULL))) {
    DWORD cull = D3DCULL_NONE;
    if (material && (material->flags & VKSHADER_NOCULL))
      cull = D3DCULL_NONE;
    else if (f & VKPASS_CULLBACK)
      cull = D3DCULL_CW;
    else if (f & VKPASS_CULLFRONT)
      cull = D3DCULL_CCW;
    device->SetRenderState(D3DRS_CULLMODE, cull);
  }
  if (f & VKPASS_FILLMODE) device->SetRenderState(D3DRS_FILLMODE, (DWORD)pass->fillMode);
  // The pass colour replaces the vertex colour in stage 0. There is a single texture factor for
  // all stages, so the dot product of a bump map in this pass works with the same value.
  if (f & VKPASS_COLOR) {
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, pass->CurrentColor());
  }
  if (f & VKPASS_MATERIAL)
    SetMaterialColors(0, pass->ambient, pass->diffuse, pass->specular, pass->emission, pass->shininess);
}

// Sends the material's matrices in place of the device's for the bits in its mask. The stored
// projection, world and view are not touched, so RestoreMaterialTransforms can send them again
// after the last pass; every call needs that counterpart.
void DXRDev::ApplyMaterialTransforms(vkShader* material) {
  if (!device || !material) return;
  const vk::List<VKMATRIX>& block = material->matrices;
  // Gives null while the block is too short for the entry, and the device then keeps its current
  // transform.
  auto entry = [&](int n) -> const VKMATRIX* { return n < block.count ? &block.items[n] : nullptr; };
  if ((material->matrixMask & kProjectionBit) && entry(kProjectionEntry))
    device->SetTransform(D3DTS_PROJECTION, (const D3DMATRIX*)entry(kProjectionEntry));
  if ((material->matrixMask & kWorldBit) && entry(kWorldEntry))
    device->SetTransform(D3DTS_WORLD, (const D3DMATRIX*)entry(kWorldEntry));
  if ((material->matrixMask & kViewBit) && entry(kViewEntry))
    device->SetTransform(D3DTS_VIEW, (const D3DMATRIX*)entry(kViewEntry));
  SetMaterialColors(0, material->ambient, material->diffuse, material->specular, material->emission,
                    material->shininess);
}

void DXRDev::EndPass(vkShaderPass* pass) {
  if (!device || !pass) return;
  uint32_t f = pass->flags;
  if (f & VKPASS_ALPHATEST) device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  // The keep-blend setting leaves blending on after the pass, so that what is drawn next is
  // blended as well.
  if ((f & VKPASS_BLEND) && !(settings && (settings->flags & VKRDEV_KEEPBLEND))) {
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_BLENDFACTOR, 0xFFFFFFFF);
  }
  if (f & VKPASS_DEPTHFUNC)
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  else if (f & VKPASS_NODEPTHWRITE)
    // The next draw expects depth writes as the device keeps them: on.
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  // This state holds float bits, and 0.0f is all zero bits, so no conversion is needed here.
  if (f & VKPASS_DEPTHBIAS) device->SetRenderState(D3DRS_DEPTHBIAS, 0);
  if (f & VKPASS_FILLMODE) device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
  if (f & VKPASS_COLOR) {
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  }
  UnbindPassTexture(pass->baseMap, pass, 0);
  // Effect passes never set up the stages past 0, so there is nothing to take back for them.
  if (PassHasEffect(effects, pass)) return;
  // Counts the maps exactly as BeginPass placed them, without gaps: a light map and a specular map
  // give 2, so stages 1 and 2 are cleared.
  int used = (pass->lightMap ? 1 : 0) + (pass->bumpMap ? 1 : 0) + (pass->specularMap ? 1 : 0);
  for (int stage = 1; stage <= used; ++stage) {
    // Unbinding the texture alone would leave the stage's operation active in the next draw;
    // disabling it ends the blending chain there.
    device->SetTextureStageState((DWORD)stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTexture((DWORD)stage, nullptr);
  }
}

// Sends the stored matrices again for exactly the bits that ApplyMaterialTransforms tested. The
// mask must therefore be the same in both calls.
void DXRDev::RestoreMaterialTransforms(vkShader* material) {
  if (!device || !material) return;
  if (material->matrixMask & kProjectionBit) device->SetTransform(D3DTS_PROJECTION, (const D3DMATRIX*)&projection);
  if (material->matrixMask & kWorldBit) device->SetTransform(D3DTS_WORLD, (const D3DMATRIX*)&world);
  if (material->matrixMask & kViewBit) device->SetTransform(D3DTS_VIEW, (const D3DMATRIX*)&view);
}

void DXRDev::BindPassTexture(defTex* texture, vkShaderPass* pass, int stage) {
  if (!device || !pass || !ValidStage(stage)) return;
  DWORD s = (DWORD)stage;
  // The base texture of an animated map is the current frame's (the clock sets baseHandle).
  int handle = texture == pass->baseMap ? pass->baseHandle : texture ? texture->handle : 0;
  SetTexture(handle, stage);
  // A filter or address mode of 0 means that the pass does not care, and the sampler keeps its
  // linear or wrap default.
  if (pass->filter > 0) {
    device->SetSamplerState(s, D3DSAMP_MAGFILTER, (DWORD)pass->filter);
    device->SetSamplerState(s, D3DSAMP_MINFILTER, (DWORD)pass->filter);
    device->SetSamplerState(s, D3DSAMP_MIPFILTER, (DWORD)pass->filter);
  }
  if (pass->address > 0) {
    device->SetSamplerState(s, D3DSAMP_ADDRESSU, (DWORD)pass->address);
    device->SetSamplerState(s, D3DSAMP_ADDRESSV, (DWORD)pass->address);
    device->SetSamplerState(s, D3DSAMP_ADDRESSW, (DWORD)pass->address);
  }
  if (pass->texFlags & VKPASSTEX_BORDER) device->SetSamplerState(s, D3DSAMP_BORDERCOLOR, pass->borderColor);
  // The coordinate set of the texture goes before that of the pass. A value of 0 leaves the
  // current set alone.
  int index = texture && texture->coordIndex > 0 ? texture->coordIndex : pass->coordIndex;
  if (index > 0) device->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, (DWORD)index);
  if (pass->flags & (VKPASS_TCGEN | VKPASS_TCMOD)) {
    // Works on a copy, since the rows are moved below and the pass needs its own matrix unchanged
    // for the next draw.
    VKMATRIX m = pass->texMatrix;
    if ((pass->flags & VKPASS_TCGEN) && pass->coordGen > 0 && pass->coordGen <= VKTCGEN_EYE) {
      // The generation mode fills the high bits and the coordinate set the low ones, so both fit
      // into one state.
      device->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, kTexGenIndex[pass->coordGen] | (DWORD)(index > 0 ? index : 0));
      device->SetTextureStageState(s, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
    } else {
      // Two-component coordinates are transformed as (u, v, 1): the translation moves up a row.
      device->SetTextureStageState(s, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
      // The translation of a 4 x 4 matrix sits in elements 12 and 13, which a two-component
      // coordinate never reaches. Moved to 8 and 9 it is multiplied by the implied 1: with 0.25 in
      // element 12, u = 0.5 becomes 0.75.
      m.m[8] = m.m[12];
      m.m[9] = m.m[13];
      m.m[12] = 0.0f;
      m.m[13] = 0.0f;
    }
    device->SetTransform((D3DTRANSFORMSTATETYPE)(D3DTS_TEXTURE0 + stage), (const D3DMATRIX*)&m);
  }
}

// Takes back what BindPassTexture changed, by the same tests on the pass. The sampler is rewritten
// only when the pass had chosen something other than the linear and wrap defaults. With a null
// pass only the texture is unbound.
void DXRDev::UnbindPassTexture(defTex* texture, vkShaderPass* pass, int stage) {
  if (!device || !ValidStage(stage)) return;
  DWORD s = (DWORD)stage;
  device->SetTexture(s, nullptr);
  if (!pass) return;
  if (pass->filter > 0 && pass->filter != D3DTEXF_LINEAR) {
    device->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
  }
  if (pass->address > 0 && pass->address != D3DTADDRESS_WRAP) {
    device->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    device->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    device->SetSamplerState(s, D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP);
  }
  if ((texture && texture->coordIndex > 0) || pass->coordIndex > 0)
    device->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, 0);
  if (pass->flags & (VKPASS_TCGEN | VKPASS_TCMOD)) {
    device->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, 0);
    VKMATRIX identity = vk::Identity();
    device->SetTransform((D3DTRANSFORMSTATETYPE)(D3DTS_TEXTURE0 + stage), (const D3DMATRIX*)&identity);
    device->SetTextureStageState(s, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  }
}

// A device level with every pass of a material: the level binds its own buffers and draws its
// primitives over all its vertices.
void DXRDev::DrawHardwareMesh(DXMesh* mesh, vkShader* material) {
  if (!mesh || !material) return;
  // The transforms are sent once around all passes, because they belong to the material and not to
  // the single pass.
  ApplyMaterialTransforms(material);
  for (int i = 0; i < material->passes.count; ++i) {
    vkShaderPass* pass = material->passes.items[i];
    if (!pass) continue;
    BeginPass(material, pass);
    // A pass with an effect draws through it; any other with the fixed-function state it set.
    if (DXEffectBase* fx = GetEffect(pass->effectId)) fx->DrawMeshMaterial(mesh, material, pass);
    else mesh->Draw();
    EndPass(pass);
  }
  RestoreMaterialTransforms(material);
}

// ---- textures and render targets --------------------------------------------------------------

int DXRDev::LoadTexture(const char* name, int size, uint32_t flags, const void* data) {
  if (!device) return 0;
  // Without a kind flag an id is registered that has no Direct3D texture behind it.
  if (!(flags & (VKTEX_2D | VKTEX_CUBE | VKTEX_VOLUME))) return textures.Register(nullptr, (int)flags);
  const char* shown = name ? name : "";
  // D3DX_DEFAULT asks for the full chain down to 1 x 1, while 1 creates the top level only.
  UINT mips = (flags & VKTEX_MIPMAP) ? D3DX_DEFAULT : 1;
  bool fromFile = (flags & VKTEX_FILE) != 0;
  if (fromFile && !name) return 0;
  if (!fromFile && (!data || size <= 0)) {
    // Nothing to decode: the same failure as a file D3DX cannot read.
    data = nullptr;
  }
  IDirect3DBaseTexture9* made = nullptr;
  // Starts as a failure, so when there is neither a file nor data to decode, no creation call runs
  // and the branch below logs the error and returns 0.
  HRESULT hr = E_FAIL;
  // The kinds are tested in the order 2D, cube, volume, and the first flag found decides. All
  // three load into the managed pool, so loaded textures need no work after a Reset.
  if (flags & VKTEX_2D) {
    IDirect3DTexture9* t = nullptr;
    if (fromFile)
      hr = D3DXCreateTextureFromFileExA(device, name, D3DX_DEFAULT, D3DX_DEFAULT, mips, 0, D3DFMT_UNKNOWN,
                                        D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &t);
    else if (data)
      hr = D3DXCreateTextureFromFileInMemoryEx(device, data, (UINT)size, D3DX_DEFAULT, D3DX_DEFAULT, mips, 0,
                                               D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                               nullptr, nullptr, &t);
    if (FAILED(hr) || !t) {
      vkLog(VKLOG_ERROR, "D3D 建立2D材質失敗 %s", shown);
      return 0;
    }
    made = t;
  } else if (flags & VKTEX_CUBE) {
    IDirect3DCubeTexture9* t = nullptr;
    if (fromFile)
      hr = D3DXCreateCubeTextureFromFileExA(device, name, D3DX_DEFAULT, mips, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                            D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &t);
    else if (data)
      hr = D3DXCreateCubeTextureFromFileInMemoryEx(device, data, (UINT)size, D3DX_DEFAULT, mips, 0, D3DFMT_UNKNOWN,
                                                   D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr,
                                                   &t);
    if (FAILED(hr) || !t) {
      vkLog(VKLOG_ERROR, "D3D 建立Cube材質失敗 %s", shown);
      return 0;
    }
    made = t;
  } else {
    IDirect3DVolumeTexture9* t = nullptr;
    if (fromFile)
      hr = D3DXCreateVolumeTextureFromFileExA(device, name, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, mips, 0,
                                              D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                              nullptr, nullptr, &t);
    else if (data)
      hr = D3DXCreateVolumeTextureFromFileInMemoryEx(device, data, (UINT)size, D3DX_DEFAULT, D3DX_DEFAULT,
                                                     D3DX_DEFAULT, mips, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                     D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &t);
    if (FAILED(hr) || !t) {
      vkLog(VKLOG_ERROR, "D3D 建立Volume材質失敗 %s", shown);
      return 0;
    }
    made = t;
  }
  return textures.Register(made, (int)flags);
}

int DXRDev::CreateTexture(const VKIMAGEDESC& desc) {
  if (!device) return 0;
  IDirect3DBaseTexture9* made = nullptr;
  HRESULT hr = E_FAIL;
  D3DFORMAT format = (D3DFORMAT)desc.format;
  D3DPOOL pool = (D3DPOOL)desc.pool;
  DWORD usage = desc.usage;
  uint32_t kindFlags = desc.flags;
  const bool depthTexture = (desc.flags & VKRT_DEPTH) != 0;
  // A default-pool texture cannot be filtered down through a lock: it generates its own levels.
  if ((desc.flags & VKTEX_MIPMAP) && pool == D3DPOOL_DEFAULT && !depthTexture) usage |= D3DUSAGE_AUTOGENMIPMAP;
  // The depth case comes first and overrides the kind flags, the requested pool, the usage and the
  // level count.
  if (depthTexture) {
    // Flag 0x40 asks for a depth-stencil texture in place of the kind: its level 0 becomes the
    // record's depth surface. It lives in the default pool.
    IDirect3DTexture9* t = nullptr;
    // With no format given, the texture takes the depth format the device was created with.
    format = format != D3DFMT_UNKNOWN ? format : params.AutoDepthStencilFormat;
    hr = device->CreateTexture((UINT)desc.width, (UINT)desc.height, 1, D3DUSAGE_DEPTHSTENCIL, format, D3DPOOL_DEFAULT,
                               &t, nullptr);
    if (FAILED(hr) || !t) {
      vkLog(VKLOG_ERROR, "D3D 建立2D材質失敗 %d %d", desc.width, desc.height);
      return 0;
    }
    made = t;
    pool = D3DPOOL_DEFAULT;
    usage = D3DUSAGE_DEPTHSTENCIL;
    kindFlags = VKRT_DEPTH;
  } else if (desc.flags & VKRT_TEXTURE2D) {
    IDirect3DTexture9* t = nullptr;
    // D3DX may adjust the size, format or level count to what the device supports, so the level
    // count and the format are read back from the finished texture below.
    hr = D3DXCreateTexture(device, (UINT)desc.width, (UINT)desc.height, (UINT)desc.mipLevels, usage, format, pool, &t);
    if (FAILED(hr) || !t) {
      vkLog(VKLOG_ERROR, "D3D 建立2D材質失敗 %d %d", desc.width, desc.height);
      return 0;
    }
    made = t;
  } else if (desc.flags & VKRT_CUBE) {
    IDirect3DCubeTexture9* t = nullptr;
    // Cube faces are square, so only the width is used and the height of the description is
    // ignored.
    hr = D3DXCreateCubeTexture(device, (UINT)desc.width, (UINT)desc.mipLevels, usage, format, pool, &t);
    if (FAILED(hr) || !t) {
      vkLog(VKLOG_ERROR, "D3D 建立Cube材質失敗 %d", desc.width);
      return 0;
    }
    made = t;
  } else if (desc.flags & VKRT_VOLUME) {
    IDirect3DVolumeTexture9* t = nullptr;
    hr = D3DXCreateVolumeTexture(device, (UINT)desc.width, (UINT)desc.height, (UINT)desc.depth, (UINT)desc.mipLevels,
                                 usage, format, pool, &t);
    if (FAILED(hr) || !t) {
      vkLog(VKLOG_ERROR, "D3D 建立Volume材質失敗 %d %d %d", desc.width, desc.height, desc.depth);
      return 0;
    }
    made = t;
  } else {
    return 0;
  }
  int id = textures.Register(made, (int)kindFlags);
  if (id <= 0) return 0;
  DXTexture* rec = textures.Get(id);
  if (!rec) return id;
  rec->usage = (int)usage;
  rec->levels = (int)made->GetLevelCount();
  if (usage & D3DUSAGE_AUTOGENMIPMAP) rec->levels = 0;  // a full chain the texture generates itself
  // The format it was really made in (D3DX may have chosen another one).
  if (IDirect3DTexture9* t = (made->GetType() == D3DRTYPE_TEXTURE) ? static_cast<IDirect3DTexture9*>(made) : nullptr) {
    D3DSURFACE_DESC d;
    if (SUCCEEDED(t->GetLevelDesc(0, &d))) format = d.Format;
  } else if (made->GetType() == D3DRTYPE_CUBETEXTURE) {
    D3DSURFACE_DESC d;
    if (SUCCEEDED(static_cast<IDirect3DCubeTexture9*>(made)->GetLevelDesc(0, &d))) format = d.Format;
  } else if (made->GetType() == D3DRTYPE_VOLUMETEXTURE) {
    D3DVOLUME_DESC d;
    if (SUCCEEDED(static_cast<IDirect3DVolumeTexture9*>(made)->GetLevelDesc(0, &d))) format = d.Format;
  }
  rec->format = (int)format;
  if (pool == D3DPOOL_DEFAULT) rec->state |= DXTEXTURE_DEFAULTPOOL;
  // A depth texture has one level and is written by rendering, so it takes no pixels and no mip
  // levels.
  if (depthTexture) return id;
  if (desc.pixels) {
    rec->Fill(desc.pixels, desc.bytesPerPixel, 0, 0, desc.format);
    // A Reset destroys the content of a default-pool texture, so its pixels are handed to
    // KeepPixels as well as uploaded. Managed textures do not need this.
    if (pool == D3DPOOL_DEFAULT) rec->KeepPixels(desc.pixels, desc.bytesPerPixel, desc.format);
  }
  // Comes after the upload, because smaller levels can only be derived from a filled top level.
  if (desc.flags & VKTEX_MIPMAP) rec->GenerateMips();
  return id;
}

D3DFORMAT DXRDev::BackBufferFormat() {
  D3DSURFACE_DESC d;
  // Asks the real surface first, then the device's current display mode, and last the mode read at
  // creation. The first two are skipped when they fail or report an unknown format.
  if (backBuffer && SUCCEEDED(backBuffer->GetDesc(&d)) && d.Format != D3DFMT_UNKNOWN) return d.Format;
  D3DDISPLAYMODE mode;
  if (device && SUCCEEDED(device->GetDisplayMode(0, &mode)) && mode.Format != D3DFMT_UNKNOWN) return mode.Format;
  return displayMode.Format;
}

// Creates the Direct3D object of a render target of the given kind and format.
static HRESULT MakeTargetTexture(IDirect3DDevice9* device, int flags, int width, int height, int depth,
                                 D3DFORMAT format, IDirect3DBaseTexture9** out) {
  *out = nullptr;
  HRESULT hr = E_FAIL;
  // Render targets have to live in the default pool, so they are lost at each Reset and must be
  // made again. Each has a single level.
  if (flags & VKRT_TEXTURE2D) {
    IDirect3DTexture9* t = nullptr;
    hr = device->CreateTexture((UINT)width, (UINT)height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &t,
                               nullptr);
    *out = t;
  } else if (flags & VKRT_CUBE) {
    IDirect3DCubeTexture9* t = nullptr;
    hr = device->CreateCubeTexture((UINT)width, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &t, nullptr);
    *out = t;
  } else if (flags & VKRT_VOLUME) {
    IDirect3DVolumeTexture9* t = nullptr;
    hr = device->CreateVolumeTexture((UINT)width, (UINT)height, (UINT)depth, 1, D3DUSAGE_RENDERTARGET, format,
                                     D3DPOOL_DEFAULT, &t, nullptr);
    *out = t;
  }
  if (FAILED(hr) && *out) {
    (*out)->Release();
    *out = nullptr;
  }
  // Reports success only together with a texture. A call that succeeded without delivering one, or
  // flags without a kind, end as a failure, so callers can rely on the result code.
  return *out ? hr : (FAILED(hr) ? hr : E_FAIL);
}

// Makes the helper above reachable from other source files, which see only this name.
HRESULT DXMakeTargetTexture(IDirect3DDevice9* device, int flags, int width, int height, int depth, D3DFORMAT format,
                            IDirect3DBaseTexture9** out) {
  return MakeTargetTexture(device, flags, width, height, depth, format, out);
}

// Returns the id of a new target or 0. A format of 0 lets the flags decide, with the 16-bit float
// flag tested first, then the 32-bit float and the 8-bit flag; with none of them the target
// matches the back buffer.
int DXRDev::CreateRenderTarget(int width, int height, uint32_t flags, int depth, int format) {
  if (!device) return 0;
  if (!(flags & (VKRT_TEXTURE2D | VKRT_CUBE | VKRT_VOLUME))) return 0;
  if (format == 0) {
    if (flags & VKRT_A16B16G16R16F)
      format = D3DFMT_A16B16G16R16F;
    else if (flags & VKRT_A32B32G32R32F)
      format = D3DFMT_A32B32G32R32F;
    else if (flags & VKRT_A8R8G8B8)
      format = D3DFMT_A8R8G8B8;
    else
      format = (int)BackBufferFormat();  // never the parameters: a reset in a window leaves them unknown
  }
  // Cube targets are square, so their record holds the width as height. The search for a spare and
  // the new record below use the same value, as otherwise a spare cube would never match.
  const int recordHeight = (flags & (VKRT_TEXTURE2D | VKRT_VOLUME)) ? height : width;
  // A matching spare target is used again instead of creating one. Once taken it belongs to this
  // method, so it is deleted when the table cannot take it.
  if (DXTexture* spare = textures.TakeSpare(width, recordHeight, (int)flags, depth, format)) {
    int id = textures.Add(spare);
    if (id <= 0) delete spare;
    return id > 0 ? id : 0;
  }
  IDirect3DBaseTexture9* made = nullptr;
  HRESULT hr = MakeTargetTexture(device, (int)flags, width, height, depth, (D3DFORMAT)format, &made);
  if (FAILED(hr) || !made) {
    vkLog(VKLOG_ERROR, "CreateRenderTarget failed! (%d,%d)", width, (flags & VKRT_TEXTURE2D) || !(flags & VKRT_CUBE) ? height : width);
    return 0;
  }
  DXTexture* rec = new (std::nothrow) DXTexture(this, made, (int)flags);
  if (!rec) {
    // No record owns the texture yet, so it is released directly. Further down, deleting the
    // record is the way to clean up.
    made->Release();
    return 0;
  }
  rec->state = DXTEXTURE_RENDERTARGET;
  rec->width = width;
  rec->height = recordHeight;
  rec->depth = depth;
  rec->format = format;
  rec->CollectSurfaces();
  if (flags & VKRT_DEPTH) {
    // The depth surface gets the target's size and no multisampling, so that the two fit together.
    // When it cannot be made, the target is still returned, without a depth surface.
    if (FAILED(device->CreateDepthStencilSurface((UINT)rec->width, (UINT)rec->height, params.AutoDepthStencilFormat,
                                                 D3DMULTISAMPLE_NONE, 0, TRUE, &rec->depthSurface, nullptr)))
      rec->depthSurface = nullptr;
  }
  int id = textures.Add(rec);
  if (id <= 0) {
    delete rec;
    return 0;
  }
  return id;
}

void DXRDev::ReleaseTexture(int texture) { textures.Remove(texture); }

void DXRDev::SetTexture(int texture, int stage) {
  if (!device || !ValidStage(stage)) return;
  DXTexture* rec = textures.Get(texture);
  // An id without a record binds null, which empties the stage; passing 0 is the usual way to do
  // that.
  device->SetTexture((DWORD)stage, rec ? rec->texture : nullptr);
}

void DXRDev::UpdateTexture(int texture, const void* pixels, int bytesPerPixel, int level, int face, int sourceFormat) {
  if (!device) return;
  DXTexture* rec = textures.Get(texture);
  if (!rec || !pixels) return;
  // With no format given, four bytes per pixel are read as A8R8G8B8 and every other size as
  // R8G8B8. Pixels of two bytes therefore need their format named.
  if (sourceFormat == 0) sourceFormat = bytesPerPixel == 4 ? D3DFMT_A8R8G8B8 : D3DFMT_R8G8B8;
  rec->Fill(pixels, bytesPerPixel, level, face, sourceFormat);
  // The updated texture stays bound on stage 0 and replaces whatever was there.
  SetTexture(texture, 0);
}

// Ids below 1 mean the back buffer, and a texture is represented by its first surface. No
// reference is added, so the caller must not release the result.
IDirect3DSurface9* DXRDev::SurfaceOf(int id) {
  if (id < 1) return backBuffer;
  DXTexture* rec = textures.Get(id);
  if (!rec || rec->surfaces.count < 1) return nullptr;
  return rec->surfaces.items[0];
}

void DXRDev::CopyTexture(int source, int destination) {
  if (!device) return;
  IDirect3DSurface9* from = SurfaceOf(source);
  IDirect3DSurface9* to = SurfaceOf(destination);
  if (!from || !to) return;
  // Copies the whole surface; when the two sizes differ, the image is stretched with linear
  // filtering.
  HRESULT hr = device->StretchRect(from, nullptr, to, nullptr, D3DTEXF_LINEAR);
  if (FAILED(hr)) LogError(hr);
}

// Makes a cube map in which each texel holds its own direction at unit length, so that a shader
// stage can normalise a vector by looking it up. A level count of 0 asks for the full chain, and
// the format keeps five bits per component.
int DXRDev::CreateNormalCube(int size) {
  if (!device || size <= 0) return 0;
  IDirect3DCubeTexture9* cube = nullptr;
  if (FAILED(D3DXCreateCubeTexture(device, (UINT)size, 0, 0, D3DFMT_A1R5G5B5, D3DPOOL_MANAGED, &cube)) || !cube)
    return 0;
  if (FAILED(D3DXFillCubeTexture(cube, NormalizeTexel, nullptr))) {
    // The table does not know the cube yet, so it has to be released here.
    cube->Release();
    return 0;
  }
  return textures.Register(cube, (int)(VKRT_CUBE | VKTEX_MIPMAP));
}

bool DXRDev::IsFormatSupported(int format) {
  // Checks plain use as a texture on the hardware device only. The usage is 0, so a positive
  // answer says nothing about rendering to the format or filtering it.
  if (!d3d) return false;
  return SUCCEEDED(d3d->CheckDeviceFormat((UINT)AdapterOrdinal(), D3DDEVTYPE_HAL, displayMode.Format, 0,
                                          D3DRTYPE_TEXTURE, (D3DFORMAT)format));
}

IDirect3DVertexDeclaration9* DXRDev::GetVertexDeclaration(uint32_t word) { return FindDeclaration(device, word); }

// ---- sampler and stage state ----------------------------------------------------------------------

void DXRDev::SetTextureFilter(int filter, int stage) {
  if (!device || !ValidStage(stage)) return;
  device->SetSamplerState((DWORD)stage, D3DSAMP_MAGFILTER, (DWORD)filter);
  device->SetSamplerState((DWORD)stage, D3DSAMP_MINFILTER, (DWORD)filter);
  device->SetSamplerState((DWORD)stage, D3DSAMP_MIPFILTER, (DWORD)filter);
}

void DXRDev::SetTextureAddress(int mode, int stage) {
  if (!device || !ValidStage(stage)) return;
  device->SetSamplerState((DWORD)stage, D3DSAMP_ADDRESSU, (DWORD)mode);
  device->SetSamplerState((DWORD)stage, D3DSAMP_ADDRESSV, (DWORD)mode);
  device->SetSamplerState((DWORD)stage, D3DSAMP_ADDRESSW, (DWORD)mode);
}

void DXRDev::SetBorderColor(uint32_t color, int stage) {
  if (device && ValidStage(stage)) device->SetSamplerState((DWORD)stage, D3DSAMP_BORDERCOLOR, color);
}

void DXRDev::SetAlphaOp(int stage, int op, int arg1, int arg2) {
  if (!device || !ValidStage(stage)) return;
  device->SetTextureStageState((DWORD)stage, D3DTSS_ALPHAOP, (DWORD)op);
  device->SetTextureStageState((DWORD)stage, D3DTSS_ALPHAARG1, (DWORD)arg1);
  device->SetTextureStageState((DWORD)stage, D3DTSS_ALPHAARG2, (DWORD)arg2);
}

void DXRDev::SetColorOp(int stage, int op, int arg1, int arg2) {
  if (!device || !ValidStage(stage)) return;
  device->SetTextureStageState((DWORD)stage, D3DTSS_COLOROP, (DWORD)op);
  device->SetTextureStageState((DWORD)stage, D3DTSS_COLORARG1, (DWORD)arg1);
  device->SetTextureStageState((DWORD)stage, D3DTSS_COLORARG2, (DWORD)arg2);
}

void DXRDev::DisableStage(int stage) {
  if (!device || !ValidStage(stage)) return;
  // The stages after this one stop contributing as well, since blending ends at the first disabled
  // stage.
  device->SetTextureStageState((DWORD)stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
  device->SetTextureStageState((DWORD)stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

void DXRDev::SetTextureFactor(uint32_t color) {
  if (device) device->SetRenderState(D3DRS_TEXTUREFACTOR, color);
}

void DXRDev::SetTexCoordIndex(int stage, int index) {
  if (device && ValidStage(stage)) device->SetTextureStageState((DWORD)stage, D3DTSS_TEXCOORDINDEX, (DWORD)index);
}

// ---- factories ------------------------------------------------------------------------------------

vkMeshBase* DXRDev::CreateMesh(bool hardware) {
  // Hardware: vertex and index buffers of this device; otherwise arrays drawn from memory.
  if (hardware) return new DXMesh(this);
  return new vkMeshBase;
}

vkHWShader* DXRDev::CreateShader() { return new DXShader(this, device); }

// ---- drawing ------------------------------------------------------------------------------------------

void DXRDev::DrawQuadPrimitive(bool triangle) {
  if (!device) return;
  device->SetFVF(kQuadFVF);
  // The triangle uses the first three corners only. The fan turns four corners, given in order
  // around the edge, into the triangles 0, 1, 2 and 0, 2, 3. Drawing from memory also clears
  // stream 0 and the index buffer, so buffers bound before have to be bound again.
  if (triangle)
    device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, kQuadIndices, D3DFMT_INDEX16, quad,
                                   sizeof(defQuadVertex));
  else
    device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLEFAN, 0, 4, 2, kQuadIndices, D3DFMT_INDEX16, quad,
                                   sizeof(defQuadVertex));
}

void DXRDev::DrawMeshMaterial(vkMesh* mesh, vkShader* material) {
  if (!mesh) return;
  if (material && (material->flags & VKSHADER_NODRAW)) return;
  if (!material || (stateFlags & DXRDEV_NOMATERIALS)) {
    // The mesh's own texture and its current level. Not the mesh's Draw: with a material that
    // comes straight back here.
    SetTexture((int)mesh->texture, 0);
    if (mesh->current) mesh->current->Draw();
    return;
  }
  // The kind makes the cast below valid: DXMesh sets it in its constructor and in Create, so no
  // other class may use this value.
  if (mesh->current && mesh->current->kind == VKMESHBASE_HARDWARE) {
    DrawHardwareMesh(static_cast<DXMesh*>(mesh->current), material);
    return;
  }
  ApplyMaterialTransforms(material);
  for (int i = 0; i < material->passes.count; ++i) {
    vkShaderPass* pass = material->passes.items[i];
    if (!pass) continue;
    BeginPass(material, pass);
    // A mesh without a current level still has its passes set and taken back, but draws nothing.
    if (!mesh->current) {
    } else if (DXEffectBase* fx = GetEffect(pass->effectId)) {
      fx->DrawMemoryMeshMaterial(mesh->current, material, pass);
    } else {
      mesh->current->Draw();
    }
    EndPass(pass);
  }
  RestoreMaterialTransforms(material);
}

void DXRDev::DrawMeshImmediate(vkMeshBase* mesh) {
  // Counts and stride must be positive, because they are cast to unsigned further down.
  if (!device || !mesh || mesh->vertexCount <= 0 || mesh->indexCount <= 0 || mesh->stride <= 0) return;
  UINT prims = 0;
  switch (mesh->primitiveType) {
    case D3DPT_POINTLIST: prims = (UINT)mesh->indexCount; break;
    case D3DPT_LINELIST: prims = (UINT)(mesh->indexCount / 2); break;
    // One index gives 0 lines and ends at the test below; the check for a positive index count
    // rules out a wrap below zero.
    case D3DPT_LINESTRIP: prims = (UINT)(mesh->indexCount - 1); break;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: prims = mesh->indexCount > 2 ? (UINT)(mesh->indexCount - 2) : 0; break;
    // Indices left over are ignored: a list of seven makes two triangles.
    default: prims = (UINT)(mesh->indexCount / 3); break;
  }
  if (!prims) return;
  void *vertices = nullptr, *indices = nullptr;
  // The level stays locked until the draw call returns, because Direct3D reads straight from these
  // pointers. Unlock runs outside the test, so the lock is given back even when one of them is
  // null.
  mesh->Lock(&vertices, &indices);
  if (vertices && indices) {
    // The engine's own layout (blend weights and indices are four floats each), which the vertex
    // format word as Direct3D reads it does not describe once blend bits are set.
    if (IDirect3DVertexDeclaration9* decl = FindDeclaration(device, mesh->format & ~(VKFVF_INDEX32 | VKFVF_ENGINE), true))
      device->SetVertexDeclaration(decl);
    else
      device->SetFVF(mesh->format & ~(VKFVF_INDEX32 | VKFVF_ENGINE));
    device->DrawIndexedPrimitiveUP((D3DPRIMITIVETYPE)mesh->primitiveType, 0, (UINT)mesh->vertexCount, prims, indices,
                                   (mesh->format & VKFVF_INDEX32) ? D3DFMT_INDEX32 : D3DFMT_INDEX16, vertices,
                                   (UINT)mesh->stride);
  }
  mesh->Unlock();
}

void DXRDev::DrawMesh(vkMesh* mesh) {
  // The mesh knows its own material and texture and draws itself with them.
  if (mesh) mesh->Draw();
}

// The corners go around the edge of the quad, as the fan in DrawQuadPrimitive expects; another
// order would draw two overlapping triangles.
void DXRDev::DrawQuad(const VKVEC3& topLeft, const VKVEC3& topRight, const VKVEC3& bottomRight,
                      const VKVEC3& bottomLeft, uint32_t color) {
  SetQuadPositions(topLeft, topRight, bottomRight, bottomLeft);
  SetQuadColor(color);
  DrawQuadPrimitive(false);
}

void DXRDev::DrawQuadColors(const VKVEC3& topLeft, const VKVEC3& topRight, const VKVEC3& bottomRight,
                            const VKVEC3& bottomLeft, uint32_t cTopLeft, uint32_t cTopRight, uint32_t cBottomRight,
                            uint32_t cBottomLeft) {
  SetQuadPositions(topLeft, topRight, bottomRight, bottomLeft);
  SetQuadColors(cTopLeft, cTopRight, cBottomRight, cBottomLeft);
  DrawQuadPrimitive(false);
}

void DXRDev::DrawRectMaterial(const float* rect, vkShader* material) {
  if (!rect) return;
  if (!material || (stateFlags & DXRDEV_NOMATERIALS)) {
    DrawRect(rect);
    return;
  }
  if (material->flags & VKSHADER_NODRAW) return;
  // The quad is filled once, before the passes; each pass without an effect draws this same quad,
  // while an effect gets the rectangle itself.
  SetQuadRect(rect);
  ApplyMaterialTransforms(material);
  for (int i = 0; i < material->passes.count; ++i) {
    vkShaderPass* pass = material->passes.items[i];
    if (!pass) continue;
    BeginPass(material, pass);
    if (DXEffectBase* fx = GetEffect(pass->effectId)) fx->DrawRect(rect, material, pass);
    else DrawQuadPrimitive(false);
    EndPass(pass);
  }
  RestoreMaterialTransforms(material);
}

void DXRDev::DrawRect(const float* rect) {
  if (!rect) return;
  SetQuadRect(rect);
  DrawQuadPrimitive(false);
}

// Writes only the positions of the first three entries of the shared quad. Colours and texture
// coordinates are those left by earlier calls, so the caller sets them beforehand.
void DXRDev::DrawTriangle(const VKVEC3& a, const VKVEC3& b, const VKVEC3& c) {
  const VKVEC3* p[3] = {&a, &b, &c};
  for (int i = 0; i < 3; ++i) {
    quad[i].x = p[i]->x;
    quad[i].y = p[i]->y;
    quad[i].z = p[i]->z;
  }
  DrawQuadPrimitive(true);
}

void DXRDev::DrawLineStrip(const void* points, int count, int stride, float width) {
  if (!device || !points || count < 2) return;
  // A stride of 0 means tightly packed points of three floats, 12 bytes each; the other point and
  // line methods use the same rule.
  if (stride <= 0) stride = 12;
  const uint8_t* base = (const uint8_t*)points;
  device->SetFVF(kQuadFVF);
  // Each segment is a draw call of its own through the first two quad entries, so five points cost
  // four calls. In this way the lines take colour and texture coordinates from the quad, whose
  // first two positions are overwritten.
  for (int i = 0; i + 1 < count; ++i) {
    const float* a = (const float*)(base + (size_t)i * (size_t)stride);
    const float* b = (const float*)(base + (size_t)(i + 1) * (size_t)stride);
    quad[0].x = a[0];
    quad[0].y = a[1];
    quad[0].z = a[2];
    quad[1].x = b[0];
    quad[1].y = b[1];
    quad[1].z = b[2];
    device->DrawIndexedPrimitiveUP(D3DPT_LINELIST, 0, 2, 1, kQuadIndices, D3DFMT_INDEX16, quad, sizeof(defQuadVertex));
  }
}

void DXRDev::DrawLines(const void* points, int count, int stride) {
  if (!device || !points || count < 2) return;
  if (stride <= 0) stride = 12;
  device->SetFVF(D3DFVF_XYZ);
  // Every two points make a separate line: five points give two lines and the last point is
  // ignored. The vertex format has a position only, so the remaining bytes of a larger stride are
  // skipped.
  device->DrawPrimitiveUP(D3DPT_LINELIST, (UINT)(count / 2), points, (UINT)stride);
}

void DXRDev::DrawPolyline(const void* points, int count, int stride) {
  if (!device || !points || count < 2) return;
  if (stride <= 0) stride = 12;
  device->SetFVF(D3DFVF_XYZ);
  // Connects neighbouring points in a single call: five points give four segments. Unlike
  // DrawLineStrip it leaves the shared quad alone, and its vertices carry no colour.
  device->DrawPrimitiveUP(D3DPT_LINESTRIP, (UINT)(count - 1), points, (UINT)stride);
}

void DXRDev::DrawPoints(const void* points, int count, int stride, float size) {
  if (!device || !points || count < 1) return;
  if (stride <= 0) stride = 12;
  BOOL sprites = size > 1.0f ? TRUE : FALSE;
  device->SetRenderState(D3DRS_POINTSPRITEENABLE, sprites);
  device->SetRenderState(D3DRS_POINTSCALEENABLE, sprites);
  device->SetFVF(D3DFVF_XYZ);
  device->DrawPrimitiveUP(D3DPT_POINTLIST, (UINT)count, points, (UINT)stride);
}

// ---- fixed-function render state ----------------------------------------------------------------

void DXRDev::SetFillMode(int mode) {
  if (!device) return;
  // The shaded modes fill solidly and differ only in shading. Point and wireframe leave the
  // shading mode as it was, and an unknown mode changes nothing.
  switch (mode) {
    case VKFILL_POINT: device->SetRenderState(D3DRS_FILLMODE, D3DFILL_POINT); break;
    case VKFILL_WIREFRAME: device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME); break;
    case VKFILL_GOURAUD:
      device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
      device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
      break;
    case VKFILL_FLAT:
      device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
      device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
      break;
    case VKFILL_PHONG:
      device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
      device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_PHONG);
      break;
    default: break;
  }
}

void DXRDev::EnableAlphaTest(bool on) {
  if (device) device->SetRenderState(D3DRS_ALPHATESTENABLE, on ? TRUE : FALSE);
}

void DXRDev::SetAlphaTest(int func, int reference) {
  if (!device) return;
  device->SetRenderState(D3DRS_ALPHAFUNC, (DWORD)func);
  // Direct3D uses eight bits of the reference, so larger values wrap: 300 becomes 44.
  device->SetRenderState(D3DRS_ALPHAREF, (DWORD)(reference & 0xFF));
  device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
}

void DXRDev::EnableBlend(bool on) {
  if (device) device->SetRenderState(D3DRS_ALPHABLENDENABLE, on ? TRUE : FALSE);
}

void DXRDev::SetBlend(int source, int destination) {
  if (!device) return;
  device->SetRenderState(D3DRS_SRCBLEND, (DWORD)source);
  device->SetRenderState(D3DRS_DESTBLEND, (DWORD)destination);
  // Choosing the factors also switches blending on; EnableBlend(false) ends it again.
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
}

void DXRDev::SetCullMode(int mode) {
  if (device) device->SetRenderState(D3DRS_CULLMODE, (DWORD)mode);
}

void DXRDev::EnableDepthTest(bool on) {
  if (device) device->SetRenderState(D3DRS_ZENABLE, on ? D3DZB_TRUE : D3DZB_FALSE);
}

void DXRDev::EnableDepthWrite(bool on) {
  if (device) device->SetRenderState(D3DRS_ZWRITEENABLE, on ? TRUE : FALSE);
}

void DXRDev::SetDepthFunc(int func) {
  if (device) device->SetRenderState(D3DRS_ZFUNC, (DWORD)func);
}

void DXRDev::SetDepthBias(float bias, float slopeBias) {
  if (!device) return;
  // Both values are passed as float bits. They stay in force for all later draws until they are
  // set to 0 or a pass with its own bias ends, which clears the constant part only.
  device->SetRenderState(D3DRS_DEPTHBIAS, FloatBits(bias));
  device->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, FloatBits(slopeBias));
}

void DXRDev::EnableClipPlanes(bool on) {
  if (!device) return;
  // Switching off forgets which planes were active, so each has to be set again. Switching on
  // sends the mask that SetClipPlane has collected, which may still be 0.
  if (!on) clipPlaneMask = 0;
  device->SetRenderState(D3DRS_CLIPPLANEENABLE, clipPlaneMask);
}

// Takes planes 0 to 3, and each one set is active at once. Setting planes 0 and 2 makes the mask
// 5; passing null for plane 0 then leaves 4.
void DXRDev::SetClipPlane(int index, const float* plane) {
  if (!device || index < 0 || index > 3) return;
  if (plane) {
    device->SetClipPlane((DWORD)index, plane);
    clipPlaneMask |= 1u << index;
  } else {
    clipPlaneMask &= ~(1u << index);
  }
  device->SetRenderState(D3DRS_CLIPPLANEENABLE, clipPlaneMask);
}

void DXRDev::EnableLighting(bool on) {
  if (device) device->SetRenderState(D3DRS_LIGHTING, on ? TRUE : FALSE);
}

void DXRDev::SetLightColors(int light, const VKVEC4& ambient, const VKVEC4& diffuse, const VKVEC3& position) {
  if (!device || light < 0) return;
  D3DLIGHT9 l;
  memset(&l, 0, sizeof l);
  // Reads the light back first, so that its direction and other fields survive. When the light was
  // never set the call fails and the cleared structure is used. A directional light has no place
  // in Direct3D, so the position is only stored.
  device->GetLight((DWORD)light, &l);
  l.Type = D3DLIGHT_DIRECTIONAL;
  l.Ambient = ColorValue(ambient);
  l.Diffuse = ColorValue(diffuse);
  l.Position = Vector(position);
  device->SetLight((DWORD)light, &l);
  device->LightEnable((DWORD)light, TRUE);
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
}

// Replaces the whole light, unlike SetLightColors and SetLightDirection, which change a few
// fields. It also switches on both the light and lighting as a whole.
void DXRDev::SetLight(int light, const vkVLight& r) {
  if (!device || light < 0) return;
  D3DLIGHT9 l;
  memset(&l, 0, sizeof l);
  l.Type = (D3DLIGHTTYPE)r.type;
  l.Diffuse = ColorValue(r.diffuse);
  l.Specular = ColorValue(r.specular);
  l.Ambient = ColorValue(r.ambient);
  l.Position = Vector(r.position);
  l.Direction = Vector(r.direction);
  l.Range = r.range;
  l.Falloff = r.falloff;
  l.Attenuation0 = r.attenuation0;
  l.Attenuation1 = r.attenuation1;
  l.Attenuation2 = r.attenuation2;
  l.Theta = r.theta;
  l.Phi = r.phi;
  device->SetLight((DWORD)light, &l);
  device->LightEnable((DWORD)light, TRUE);
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
}

// The vector points towards the light while Direct3D wants the way the light travels, hence the
// minus sign: (0, 3, 4) has length 5 and gives (0, -0.6, -0.8). A zero vector is passed on without
// the division.
void DXRDev::SetLightDirection(int light, const VKVEC3& v) {
  if (!device || light < 0) return;
  D3DLIGHT9 l;
  memset(&l, 0, sizeof l);
  device->GetLight((DWORD)light, &l);
  l.Position = Vector(v);
  float len = sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
  if (len > 0)
    l.Direction = D3DVECTOR{-v.x / len, -v.y / len, -v.z / len};
  else
    l.Direction = D3DVECTOR{-v.x, -v.y, -v.z};
  device->SetLight((DWORD)light, &l);
  device->LightEnable((DWORD)light, TRUE);
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
}

void DXRDev::DisableLight(int light) {
  if (device && light >= 0) device->LightEnable((DWORD)light, FALSE);
}

void DXRDev::EnableFog(bool on) {
  if (device) device->SetRenderState(D3DRS_FOGENABLE, on ? TRUE : FALSE);
}

void DXRDev::SetFog(const vkFog& f) {
  // The fog is stored even without a device, because UpdateEffectMatrices hands it to materials.
  // The packed colour is split into red, green, blue and alpha from 0 to 1: 0xFF804020 becomes
  // about (0.50, 0.25, 0.13, 1).
  fog = f;
  fog.colorValue[0] = (float)((f.color >> 16) & 0xFF) / 255.0f;
  fog.colorValue[1] = (float)((f.color >> 8) & 0xFF) / 255.0f;
  fog.colorValue[2] = (float)(f.color & 0xFF) / 255.0f;
  fog.colorValue[3] = (float)((f.color >> 24) & 0xFF) / 255.0f;
  if (!device) return;
  device->SetRenderState(D3DRS_FOGENABLE, TRUE);
  device->SetRenderState(D3DRS_FOGSTART, FloatBits(f.start));
  device->SetRenderState(D3DRS_FOGEND, FloatBits(f.end));
  device->SetRenderState(D3DRS_FOGDENSITY, FloatBits(f.density));
  device->SetRenderState(D3DRS_FOGCOLOR, f.color);
  device->SetRenderState(D3DRS_FOGTABLEMODE, (DWORD)f.tableMode);
  device->SetRenderState(D3DRS_FOGVERTEXMODE, (DWORD)f.vertexMode);
  device->SetRenderState(D3DRS_RANGEFOGENABLE, f.rangeFog ? TRUE : FALSE);
}

void DXRDev::SetFogColor(uint32_t color) {
  if (device) device->SetRenderState(D3DRS_FOGCOLOR, color);
}

void DXRDev::SetMaterialColors(int unused, const float* ambient, const float* diffuse, const float* specular,
                               const float* emissive, float power) {
  if (!device) return;
  D3DMATERIAL9 m;
  // Missing colours count as zeros through ColorValue, so a null emissive means that the surface
  // gives off no light.
  m.Diffuse = ColorValue(diffuse);
  m.Ambient = ColorValue(ambient);
  m.Specular = ColorValue(specular);
  m.Emissive = ColorValue(emissive);
  m.Power = power;
  device->SetMaterial(&m);
}

void DXRDev::EnableSpecular(bool on) {
  if (device) device->SetRenderState(D3DRS_SPECULARENABLE, on ? TRUE : FALSE);
}

// ---- swap chains --------------------------------------------------------------------------------------

int DXRDev::CreateSwapChain(HWND window) {
  // Returns an id of at least 1, or 0 for a failure. New chains are appended and released entries
  // are not filled again, so an old id does not come to name another window's chain.
  if (!device) return 0;
  // Id 0 is the device's own window: the first chain takes an empty entry first.
  if (swapChains.items.count == 0 && swapChains.items.Add(nullptr) < 0) return 0;
  DXSwapChain* chain = new (std::nothrow) DXSwapChain(this);
  if (!chain) return 0;
  if (!chain->Create(window)) {
    delete chain;
    return 0;
  }
  int id = swapChains.items.Add(chain);
  if (id < 0) {
    delete chain;
    return 0;
  }
  return id;
}

// Chain 0 goes back to the device's own window with its stored surfaces. An id that names no chain
// changes nothing, so drawing continues into the target selected before. Present follows the same
// selection.
void DXRDev::SetSwapChain(int chain) {
  if (!device) return;
  if (chain == 0) {
    currentSwapChain = nullptr;
    device->SetRenderTarget(0, backBuffer);
    device->SetDepthStencilSurface(depthBuffer);
    return;
  }
  if (chain < 0 || chain >= swapChains.items.count || !swapChains.items.items[chain]) return;
  currentSwapChain = swapChains.items.items[chain];
  currentSwapChain->Bind();
}

void DXRDev::ReleaseSwapChain(int chain) {
  if (chain <= 0 || chain >= swapChains.items.count) return;
  DXSwapChain* c = swapChains.items.items[chain];
  if (!c) return;
  // The selection is dropped before the chain is deleted, so that Present goes back to the
  // device's own window and does not follow a dead pointer.
  if (currentSwapChain == c) currentSwapChain = nullptr;
  delete c;
  swapChains.items.items[chain] = nullptr;
}

// ---- miscellaneous ------------------------------------------------------------------------------------

void DXRDev::SetVSync(bool on) {}  // fixed at creation by device flag 0x10

// Direct3D gives an estimate rounded to whole megabytes, good for choosing a level of detail but
// not for exact bookkeeping.
uint32_t DXRDev::GetTextureMemory() { return device ? (uint32_t)device->GetAvailableTextureMem() : 0; }
