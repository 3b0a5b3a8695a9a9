/*
 * Manages the device's textures and render targets behind integer ids and carries them through
 * device resets. A record holds the Direct3D objects together with the size, format and flags
 * needed to make them again; the slot table maps ids to records. When the device is lost the table
 * releases the default-pool objects but keeps the records, and after the reset it rebuilds them in
 * place, so ids stay valid. During a hold, removed render targets wait as spares for a request of
 * the same description. A critical section guards the id lists and the spares.
 */
#include "render/d3d9/DXTexture.h"

#include <cstring>
#include <new>

#include "core/vkLog.h"
#include "d3d9/d3dx9.h"
#include "render/d3d9/DXRDev.h"

HRESULT DXMakeTargetTexture(IDirect3DDevice9* device, int flags, int width, int height, int depth, D3DFORMAT format,
                            IDirect3DBaseTexture9** out);  // DXRDev.cpp

namespace {

// The texture as the interface of its kind, or null when it is of another kind.
IDirect3DTexture9* As2D(IDirect3DBaseTexture9* t) {
  // Checks the real type before the cast, so flags that disagree with the texture lead to null and
  // not to calls through the wrong interface.
  return t && t->GetType() == D3DRTYPE_TEXTURE ? static_cast<IDirect3DTexture9*>(t) : nullptr;
}
IDirect3DCubeTexture9* AsCube(IDirect3DBaseTexture9* t) {
  return t && t->GetType() == D3DRTYPE_CUBETEXTURE ? static_cast<IDirect3DCubeTexture9*>(t) : nullptr;
}
IDirect3DVolumeTexture9* AsVolume(IDirect3DBaseTexture9* t) {
  return t && t->GetType() == D3DRTYPE_VOLUMETEXTURE ? static_cast<IDirect3DVolumeTexture9*>(t) : nullptr;
}

}  // namespace

// ---- DXTexture ------------------------------------------------------------------------------------

void DXTexture::ReleaseObjects() {
  // Drops the Direct3D objects but keeps size, format, flags and kept pixels, from which
  // CreateRenderTarget and RecreateDefaultPool build new ones.
  for (int i = 0; i < surfaces.count; ++i)
    if (surfaces.items[i]) surfaces.items[i]->Release();
  surfaces.SetCount(0);
  if (depthSurface) {
    depthSurface->Release();
    depthSurface = nullptr;
  }
  if (texture) {
    texture->Release();
    texture = nullptr;
  }
}

// Reads the size back from level 0 of the texture itself. The flag bits are tested in order, so
// 0x08 wins when several are set; on a mismatch or failure the old size stays.
void DXTexture::QuerySize() {
  if (flags & 0x08) {
    D3DSURFACE_DESC d;
    if (IDirect3DTexture9* t = As2D(texture); t && SUCCEEDED(t->GetLevelDesc(0, &d))) {
      width = (int)d.Width;
      height = (int)d.Height;
    }
  } else if (flags & 0x10) {
    D3DSURFACE_DESC d;
    if (IDirect3DCubeTexture9* t = AsCube(texture); t && SUCCEEDED(t->GetLevelDesc(0, &d))) {
      width = (int)d.Width;
      // Cube faces are square, so the width serves for both.
      height = (int)d.Width;
    }
  } else if (flags & 0x20) {
    D3DVOLUME_DESC d;
    if (IDirect3DVolumeTexture9* t = AsVolume(texture); t && SUCCEEDED(t->GetLevelDesc(0, &d))) {
      width = (int)d.Width;
      height = (int)d.Height;
      depth = (int)d.Depth;
    }
  } else if (flags & 0x40) {
    D3DSURFACE_DESC d;
    if (IDirect3DTexture9* t = As2D(texture); t && SUCCEEDED(t->GetLevelDesc(0, &d))) {
      width = (int)d.Width;
      height = (int)d.Height;
    }
    CollectSurfaces();
  }
}

// Takes a reference to each surface the record exposes: level 0 of the six faces for a cube, every
// level for a 2D texture, none for a volume. With 0x40 and no 0x08 the texture is itself the depth
// buffer, so its level 0 goes to depthSurface.
void DXTexture::CollectSurfaces() {
  for (int i = 0; i < surfaces.count; ++i)
    if (surfaces.items[i]) surfaces.items[i]->Release();
  surfaces.SetCount(0);
  if (!texture) return;
  if (flags & 0x10) {
    IDirect3DCubeTexture9* t = AsCube(texture);
    if (!t || !surfaces.SetCount(6)) return;
    for (int f = 0; f < 6; ++f) {
      // A failed call then leaves null, which the release and clear loops skip.
      surfaces.items[f] = nullptr;
      t->GetCubeMapSurface((D3DCUBEMAP_FACES)f, 0, &surfaces.items[f]);
    }
    return;
  }
  if (flags & 0x20) return;
  IDirect3DTexture9* t = As2D(texture);
  if (!t) return;
  if (!(flags & 0x08) && (flags & 0x40)) {
    if (depthSurface) depthSurface->Release();
    depthSurface = nullptr;
    t->GetSurfaceLevel(0, &depthSurface);
    return;
  }
  int levels = (int)t->GetLevelCount();
  if (levels <= 0 || !surfaces.SetCount(levels)) return;
  for (int i = 0; i < levels; ++i) {
    surfaces.items[i] = nullptr;
    t->GetSurfaceLevel((UINT)i, &surfaces.items[i]);
  }
}

// Serves for rebuilding after a reset as well, hence the release at the start. A failure leaves
// the record without a texture.
bool DXTexture::CreateRenderTarget() {
  if (!device || !device->device) return false;
  ReleaseObjects();
  IDirect3DBaseTexture9* made = nullptr;
  // Format 0 means the back buffer's format, looked up anew on each creation, so it follows a
  // change made by a reset.
  D3DFORMAT fmt = format ? (D3DFORMAT)format : device->BackBufferFormat();
  HRESULT hr = DXMakeTargetTexture(device->device, flags, width, height, depth, fmt, &made);
  if (FAILED(hr) || !made) {
    vkLog(VKLOG_ERROR, "DXTexture::CreateRenderTarget() Failed!");
    return false;
  }
  texture = made;
  CollectSurfaces();
  if (flags & 0x40) {
    // Not multisampled, to match the target texture. If it fails, the target remains without a
    // depth surface and the method still returns true.
    if (FAILED(device->device->CreateDepthStencilSurface((UINT)width, (UINT)height,
                                                         device->params.AutoDepthStencilFormat, D3DMULTISAMPLE_NONE, 0,
                                                         TRUE, &depthSurface, nullptr)))
      depthSurface = nullptr;
  }
  // The contents of a new target are undefined, so targets with this state bit are filled with
  // zero each time they are made.
  if (state & DXTEXTURE_CLEARED) ClearSurfaces();
  return true;
}

void DXTexture::ClearSurfaces() {
  if (!device || !device->device) return;
  for (int i = 0; i < surfaces.count; ++i)
    if (surfaces.items[i]) device->device->ColorFill(surfaces.items[i], nullptr, 0);
}

// Copies the top level so that RecreateDefaultPool can refill the texture after a reset. width and
// height must be set already, and pixels must hold width * height * bytesPerPixel bytes: 256 x 256
// at 4 bytes is 262144. Without memory for the copy nothing is kept, and the refill is skipped.
void DXTexture::KeepPixels(const void* pixels, int bytesPerPixel, int sourceFormat) {
  delete[] keptPixels;
  keptPixels = nullptr;
  if (!pixels || bytesPerPixel <= 0 || width <= 0 || height <= 0) return;
  const size_t bytes = (size_t)width * (size_t)height * (size_t)bytesPerPixel;
  keptPixels = new (std::nothrow) uint8_t[bytes];
  if (!keptPixels) return;
  memcpy(keptPixels, pixels, bytes);
  keptBytesPerPixel = bytesPerPixel;
  keptFormat = sourceFormat;
}

void DXTexture::GenerateMips() {
  if (!texture) return;
  // Such textures have their smaller levels made by the driver; others are box-filtered from level
  // 0 by D3DX.
  if (usage & D3DUSAGE_AUTOGENMIPMAP) {
    texture->SetAutoGenFilterType(D3DTEXF_LINEAR);
    texture->GenerateMipSubLevels();
    return;
  }
  if (texture->GetLevelCount() > 1) D3DXFilterTexture(texture, nullptr, 0, D3DX_FILTER_BOX);
}

// Makes the texture again from the stored description, with the flag bits tested in the same order
// as in QuerySize.
bool DXTexture::RecreateDefaultPool() {
  if (!device || !device->device) return false;
  ReleaseObjects();
  IDirect3DDevice9* dev = device->device;
  HRESULT hr = E_FAIL;
  if (flags & 0x08) {
    IDirect3DTexture9* t = nullptr;
    hr = D3DXCreateTexture(dev, (UINT)width, (UINT)height, (UINT)levels, (DWORD)usage, (D3DFORMAT)format,
                           D3DPOOL_DEFAULT, &t);
    texture = t;
  } else if (flags & 0x10) {
    IDirect3DCubeTexture9* t = nullptr;
    hr = D3DXCreateCubeTexture(dev, (UINT)width, (UINT)levels, (DWORD)usage, (D3DFORMAT)format, D3DPOOL_DEFAULT, &t);
    texture = t;
  } else if (flags & 0x20) {
    IDirect3DVolumeTexture9* t = nullptr;
    hr = D3DXCreateVolumeTexture(dev, (UINT)width, (UINT)height, (UINT)depth, (UINT)levels, (DWORD)usage,
                                 (D3DFORMAT)format, D3DPOOL_DEFAULT, &t);
    texture = t;
  } else if (flags & 0x40) {
    IDirect3DTexture9* t = nullptr;
    hr = dev->CreateTexture((UINT)width, (UINT)height, 1, D3DUSAGE_DEPTHSTENCIL, (D3DFORMAT)format, D3DPOOL_DEFAULT,
                            &t, nullptr);
    texture = t;
  }
  if (FAILED(hr) || !texture) {
    if (texture) texture->Release();
    texture = nullptr;
    vkLog(VKLOG_ERROR, "DXTexture::CreateRenderTarget() Failed!");
    return false;
  }
  // A depth texture is used through its surface, which must be fetched again from the new texture.
  if (!(flags & 0x08) && (flags & 0x40)) CollectSurfaces();
  // Refills level 0, then, with flag 0x01, derives the smaller levels from it.
  if (keptPixels) {
    Fill(keptPixels, keptBytesPerPixel, 0, 0, keptFormat);
    if (flags & 0x01) GenerateMips();
  }
  return true;
}

// Writes one whole level of a 2D texture or cube face. Levels or faces out of range, and textures
// of other kinds, are ignored. pixels must be tightly packed with the level's own dimensions, not
// those of level 0.
void DXTexture::Fill(const void* pixels, int bytesPerPixel, int level, int face, int sourceFormat) {
  if (!pixels || bytesPerPixel <= 0 || level < 0) return;
  D3DSURFACE_DESC desc;
  IDirect3DSurface9* surface = nullptr;
  if (flags & 0x08) {
    IDirect3DTexture9* t = As2D(texture);
    if (!t || (UINT)level >= t->GetLevelCount() || FAILED(t->GetLevelDesc((UINT)level, &desc))) return;
    t->GetSurfaceLevel((UINT)level, &surface);
  } else if (flags & 0x10) {
    IDirect3DCubeTexture9* t = AsCube(texture);
    if (!t || face < 0 || face > 5 || (UINT)level >= t->GetLevelCount() || FAILED(t->GetLevelDesc((UINT)level, &desc)))
      return;
    t->GetCubeMapSurface((D3DCUBEMAP_FACES)face, (UINT)level, &surface);
  } else {
    return;
  }
  if (!surface) return;
  size_t row = (size_t)desc.Width * (size_t)bytesPerPixel;
  // Default-pool levels cannot be locked (unless dynamic): D3DX fills them through its own copy.
  const bool lockable = desc.Pool != D3DPOOL_DEFAULT || (desc.Usage & D3DUSAGE_DYNAMIC);
  // sourceFormat is a D3DFORMAT number. Equal formats allow a plain copy; otherwise D3DX converts.
  if ((int)desc.Format == sourceFormat && lockable) {
    D3DLOCKED_RECT lr;
    if (SUCCEEDED(surface->LockRect(&lr, nullptr, 0)) && lr.pBits) {
      // Row by row with the surface's own pitch: the source is tightly packed.
      size_t pitch = lr.Pitch > 0 ? (size_t)lr.Pitch : row;
      if (pitch < row) row = pitch;
      for (UINT y = 0; y < desc.Height; ++y)
        memcpy((uint8_t*)lr.pBits + (size_t)y * pitch, (const uint8_t*)pixels + (size_t)y * row, row);
      surface->UnlockRect();
    }
  } else {
    RECT src = {0, 0, (LONG)desc.Width, (LONG)desc.Height};
    // Source and destination have the same size, so no filter is needed; the final 0 turns colour
    // keying off.
    D3DXLoadSurfaceFromMemory(surface, nullptr, nullptr, pixels, (D3DFORMAT)sourceFormat, (UINT)row, nullptr, &src,
                              D3DX_FILTER_NONE, 0);
  }
  // Fetching the surface added a reference; keeping it would hold the texture alive and make a
  // later device reset fail.
  surface->Release();
}

// ---- DXTextureSlot ----------------------------------------------------------------------------------

DXTextureSlot::DXTextureSlot(DXRDev* owner) : device(owner) {
  InitializeCriticalSection(&lock);
  // Occupies index 0, so that id 0 can mean "no texture" and the first record gets id 1.
  entries.Add(nullptr);
}

DXTextureSlot::~DXTextureSlot() {
  Clear();
  DeleteCriticalSection(&lock);
}

// Reuses the id freed last before growing the table: after freeing 3 and then 5, the next record
// gets 5. A result of 0 means the record was not stored and still belongs to the caller.
int DXTextureSlot::Add(DXTexture* record) {
  if (!record) return 0;
  EnterCriticalSection(&lock);
  int id;
  if (freeIds.count > 0) {
    id = freeIds.items[freeIds.count - 1];
    freeIds.SetCount(freeIds.count - 1);
    entries.items[id] = record;
  } else {
    id = entries.Add(record);
    if (id < 0) id = 0;
  }
  LeaveCriticalSection(&lock);
  return id;
}

namespace {

// Enough for the scene manager's targets and a few lights; beyond it released targets go at once.
constexpr int kMaxSpares = 16;

// A target that is exactly what CreateRenderTarget makes: nothing cleared on creation, nothing
// kept for a reset, its objects alive.
bool Recyclable(const DXTexture* r) {
  // The state must equal the render-target bit alone, so targets that are cleared on creation are
  // excluded: a spare comes back with its old pixels. A target whose depth surface could not be
  // made is not reused either.
  return r->state == DXTEXTURE_RENDERTARGET && r->texture && !r->keptPixels &&
         ((r->flags & VKRT_DEPTH) == 0 || r->depthSurface);
}

}  // namespace

// Frees the id at once, even when the record lives on as a spare. Unknown and already freed ids do
// nothing.
void DXTextureSlot::Remove(int id) {
  DXTexture* record = nullptr;
  EnterCriticalSection(&lock);
  if (id > 0 && id < entries.count && entries.items[id]) {
    record = entries.items[id];
    entries.items[id] = nullptr;
    freeIds.Add(id);
    // The spare list now owns the record; the null keeps the delete below from destroying it.
    if (holds > 0 && Recyclable(record) && spares.count < kMaxSpares && spares.Add(record) >= 0) record = nullptr;
  }
  LeaveCriticalSection(&lock);
  delete record;
}

void DXTextureSlot::BeginHold() {
  EnterCriticalSection(&lock);
  ++holds;
  LeaveCriticalSection(&lock);
}

// Holds nest: after two BeginHold calls the first EndHold keeps the spares and the second deletes
// them.
void DXTextureSlot::EndHold() {
  EnterCriticalSection(&lock);
  if (holds > 0) --holds;
  const bool last = holds == 0;
  LeaveCriticalSection(&lock);
  if (last) DropSpares();
}

// Hands out a spare only if all five values match; the caller then owns it and must add it to get
// an id. On a miss, spares of another size are deleted to free their memory, while those of the
// same size stay: a request for 1280 x 720 drops a 1024 x 768 spare but keeps a 1280 x 720 one of
// another format.
DXTexture* DXTextureSlot::TakeSpare(int width, int height, int flags, int depth, int format) {
  DXTexture* found = nullptr;
  vk::List<DXTexture*> stale;
  EnterCriticalSection(&lock);
  for (int i = 0; i < spares.count; ++i) {
    DXTexture* r = spares.items[i];
    if (r->width == width && r->height == height && r->flags == flags && r->depth == depth && r->format == format) {
      found = r;
      spares.RemoveAt(i);
      break;
    }
  }
  // Runs backwards so that a removal does not shift entries still to be visited.
  if (!found)
    for (int i = spares.count - 1; i >= 0; --i)
      if (spares.items[i]->width != width || spares.items[i]->height != height) {
        stale.Add(spares.items[i]);
        spares.RemoveAt(i);
      }
  LeaveCriticalSection(&lock);
  for (int i = 0; i < stale.count; ++i) delete stale.items[i];
  return found;
}

void DXTextureSlot::DropSpares() {
  vk::List<DXTexture*> gone;
  EnterCriticalSection(&lock);
  // The list is emptied under the lock and the records are deleted after it, so other threads do
  // not wait for the releases.
  gone.Copy(spares);
  spares.SetCount(0);
  LeaveCriticalSection(&lock);
  for (int i = 0; i < gone.count; ++i) delete gone.items[i];
}

// Takes over the caller's reference to texture, which is released here if no record can be
// allocated. Returns 0 on failure.
int DXTextureSlot::Register(IDirect3DBaseTexture9* texture, int flags) {
  DXTexture* record = new (std::nothrow) DXTexture(device, texture, flags);
  if (!record) {
    if (texture) texture->Release();
    return 0;
  }
  // Before Add, so the size is filled in by the time the id can be looked up.
  record->QuerySize();
  int id = Add(record);
  if (id <= 0) delete record;
  return id;
}

// Returns a borrowed record, or null for 0, freed and out-of-range ids. The lock covers the lookup
// only; Remove or Clear can end the record's life afterwards.
DXTexture* DXTextureSlot::Get(int id) {
  EnterCriticalSection(&lock);
  DXTexture* r = id > 0 && id < entries.count ? entries.items[id] : nullptr;
  LeaveCriticalSection(&lock);
  return r;
}

void DXTextureSlot::Clear() {
  DropSpares();
  EnterCriticalSection(&lock);
  for (int i = entries.count - 1; i > 0; --i) delete entries.items[i];
  entries.SetCount(0);
  // Puts the null entry back at index 0, so ids start from 1 again.
  entries.Add(nullptr);
  freeIds.SetCount(0);
  LeaveCriticalSection(&lock);
}

void DXTextureSlot::OnLostDevice() {
  vkLog(VKLOG_STEP, "DXTextureSlot::OnLostDevice()");
  // Nothing of the default pool may outlive the reset, spares included.
  DropSpares();
  for (int i = 1; i < entries.count; ++i) {
    DXTexture* r = entries.items[i];
    // The record keeps its place in the table, so its id is still good after the reset.
    if (r && (r->state & (DXTEXTURE_RENDERTARGET | DXTEXTURE_DEFAULTPOOL))) r->ReleaseObjects();
  }
}

// Call it only after a successful reset, since it creates resources. A record that fails to
// rebuild stays in the table without a texture, and the loop goes on with the next.
void DXTextureSlot::OnResetDevice() {
  vkLog(VKLOG_STEP, "DXTextureSlot::OnResetDevice()");
  for (int i = 1; i < entries.count; ++i) {
    DXTexture* r = entries.items[i];
    // Tested first, so a record with both state bits is rebuilt as a render target.
    if (r && (r->state & DXTEXTURE_RENDERTARGET)) r->CreateRenderTarget();
    else if (r && (r->state & DXTEXTURE_DEFAULTPOOL)) r->RecreateDefaultPool();
  }
}
