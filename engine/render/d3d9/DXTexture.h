// Textures and render targets of the Direct3D device, handed out as integer ids. The table's
// entry 0 is always empty so that id 0 means "no texture"; freed ids are reused last freed,
// first reused. Render targets and default-pool textures lose their objects when the device is
// lost and are re-created from their remembered size and flags after the reset.
#pragma once
#include <cstdint>

#include "core/vkList.h"
#include "d3d9/d3d9.h"
#include "win32/win32.h"

class DXRDev;

#define DXTEXTURE_RENDERTARGET 0x1  // state bit: re-created after a device reset
#define DXTEXTURE_DEFAULTPOOL 0x2   // state bit: a default-pool texture (depth-stencil textures included),
                                    // released before a reset and re-created (and refilled) after it
#define DXTEXTURE_CLEARED 0x4       // state bit: contents cleared to 0 whenever the target is (re)created

class DXTexture {
 public:
  IDirect3DBaseTexture9* texture = nullptr;  // 2D, cube or volume; may be null
  DXRDev* device = nullptr;
  IDirect3DSurface9* depthSurface = nullptr;  // own depth-stencil surface, or null
  vk::List<IDirect3DSurface9*> surfaces;      // bindable surfaces (levels of a 2D target, cube faces)
  int state = 0;                              // DXTEXTURE_*
  int width = 0;
  int height = 0;
  int flags = 0;  // creation flags (render target or load flags)
  int depth = 0;  // volume depth
  // Colour format the render target was made in; 0 re-creates it in the back-buffer format.
  int format = 0;
  // What a default-pool texture was created with, for re-creating it after a reset.
  int usage = 0;
  int levels = 0;
  // Level 0 as it was given to a default-pool texture (tightly packed), refilled after a reset;
  // the device cannot read such a texture back.
  uint8_t* keptPixels = nullptr;
  int keptBytesPerPixel = 0;
  int keptFormat = 0;

  DXTexture(DXRDev* owner, IDirect3DBaseTexture9* tex, int creationFlags)
      : texture(tex), device(owner), flags(creationFlags) {}
  DXTexture(const DXTexture&) = delete;
  DXTexture& operator=(const DXTexture&) = delete;
  ~DXTexture() {
    ReleaseObjects();
    delete[] keptPixels;
  }

  // Re-creates a render target from the record (one level, render-target usage, the format it
  // was first made in, default pool), its surfaces and with flag 0x40 its depth surface. A float
  // target must come back as a float target after a reset, not in the back-buffer format.
  bool CreateRenderTarget();
  // Refills one level (and cube face) of a 2D or cube texture from tightly packed pixels of
  // sourceFormat; converted through D3DX when the formats differ.
  void Fill(const void* pixels, int bytesPerPixel, int level, int face, int sourceFormat);
  // Fills the levels below 0 from level 0 in a way the platform honours: the texture's own
  // generation when it was made with D3DUSAGE_AUTOGENMIPMAP, else a box filter through D3DX.
  void GenerateMips();
  // Re-creates a default-pool texture from the record (empty), refills level 0 from the kept
  // pixels and its lower levels.
  bool RecreateDefaultPool();
  // Keeps a copy of level 0's pixels for refilling after a reset (default-pool textures only).
  void KeepPixels(const void* pixels, int bytesPerPixel, int sourceFormat);
  // Clears every bindable surface to 0 (render targets).
  void ClearSurfaces();
  // Releases the texture, the depth surface and the surfaces.
  void ReleaseObjects();
  void QuerySize();
  void CollectSurfaces();
};

class DXTextureSlot {
 public:
  DXRDev* device = nullptr;
  CRITICAL_SECTION lock;
  vk::List<DXTexture*> entries;  // index = texture id; entry 0 stays empty
  vk::List<int> freeIds;         // a stack
  vk::List<DXTexture*> spares;   // released render targets kept while a hold lasts
  int holds = 0;

  explicit DXTextureSlot(DXRDev* owner);
  DXTextureSlot(const DXTextureSlot&) = delete;
  DXTextureSlot& operator=(const DXTextureSlot&) = delete;
  virtual ~DXTextureSlot();
  // Before a reset: render targets release their objects (their ids stay valid).
  virtual void OnLostDevice();
  // After a reset: render targets and default-pool textures are re-created.
  virtual void OnResetDevice();

  int Add(DXTexture* record);
  // Frees an id. While spares are held, a plain render target's record keeps its objects for a
  // later TakeSpare instead of releasing them.
  void Remove(int id);

  // Recycling of render targets over a stretch that releases targets and makes the same ones
  // again (a scene load): creating a large target costs far more than drawing into it. Holds
  // nest; the last EndHold (and a lost device) releases the spares nobody took. A recycled
  // target keeps what it held, as undefined as a new target's contents.
  void BeginHold();
  void EndHold();
  // A held render target of exactly this kind (as DXRDev::CreateRenderTarget records it), taken
  // out of the spares; null when there is none. A miss releases the spares of another size,
  // which no later creation of this stretch is likely to ask for.
  DXTexture* TakeSpare(int width, int height, int flags, int depth, int format);
  void DropSpares();
  int Register(IDirect3DBaseTexture9* texture, int flags);
  // The record of an id, or null for id 0, a freed id or an id never handed out.
  DXTexture* Get(int id);
  // Deletes every record; the table holds only the empty entry 0 again.
  void Clear();
};
