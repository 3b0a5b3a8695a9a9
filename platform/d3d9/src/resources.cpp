// Textures, surfaces, volumes, vertex and index buffers, vertex declarations.
#include <algorithm>
#include <cmath>

#include "internal.h"

namespace d3d {

// Backs Direct3D 9 textures, surfaces and buffers with OpenGL objects and turns vertex format
// codes into element lists. Texel data moves in two stages: Lock hands out a padded staging copy
// of a level, and Unlock packs it into a tight copy and uploads that where GL storage exists.
// Default-pool levels drop the tight copy at Unlock, while the other pools keep it. Level surfaces
// belong to their texture and forward references to it; a standalone surface owns a private store.
// Default-pool resources are also listed in their device, and this set of live devices guards that
// link.
std::set<Device*>& LiveDevices() {
  // The set is allocated once and not destroyed, so a resource released during program exit can
  // still look up its device here.
  static auto* s = new std::set<Device*>;
  return *s;
}

void ResourceCore::Register(Device* d, D3DPOOL p, DWORD u) {
  device = d;
  pool = p;
  usage = u;
  // Unregister repeats this pool test; a resource destroyed while still listed would leave a
  // dangling pointer in the device's set.
  if (p == D3DPOOL_DEFAULT && d) d->defaultPool.insert(this);
}
void ResourceCore::Unregister() {
  // A resource may outlive its device when the caller releases them out of order.
  if (device && pool == D3DPOOL_DEFAULT && LiveDevices().count(device)) device->defaultPool.erase(this);
}

// ---- texture storage -------------------------------------------------------------------------
namespace {
// Storage of a standalone surface; its references are the surface's.
class SurfaceStore : public TexCore {
 public:
  // Must be set before a reference is taken, since the two calls below go straight through it.
  // NewSurface does so before Init.
  Surface* surface = nullptr;
  ULONG CoreAddRef() override { return surface->AddRef(); }
  ULONG CoreRelease() override { return surface->Release(); }
  // Surface::GetContainer asks for Base() just when the surface has an owner, which a standalone
  // surface lacks, so null does not reach it.
  IDirect3DBaseTexture9* Base() override { return nullptr; }
};
}  // namespace

TexCore::~TexCore() {
  Unregister();
  for (Surface* s : surfaces) delete s;
  for (Volume* v : volumes) delete v;
  // GL may give a deleted name to the next texture it creates, so the name is passed on here
  // before it is released.
  ForgetSentTexture(tex);
  if (tex && glplat::MakeCurrent()) glDeleteTextures(1, &tex);
}

// Works in a fixed order: sizes and level counts, registration, per-level bookkeeping, CPU copies,
// then the GL texture. The samples field has to be set beforehand, as NewSurface does, because it
// selects multisample storage. After a false return the object may be partly built and is fit only
// for deletion.
bool TexCore::Init(Device* d, D3DRESOURCETYPE t, UINT w, UINT h, UINT dep, UINT lv, DWORD u, D3DFORMAT f,
                   D3DPOOL p) {
  fmt = Format(f);
  if (!fmt || !w || !h || !dep) return false;
  type = t;
  width = w, height = h, depth = t == D3DRTYPE_VOLUMETEXTURE ? dep : 1;
  faces = t == D3DRTYPE_CUBETEXTURE ? 6 : 1;
  UINT full = MipCount(w, h, depth);
  // The application sees one level while GL gets the full chain. Upload takes glLevels being
  // larger than levels as the sign that the lower mips need regenerating.
  if (u & D3DUSAGE_AUTOGENMIPMAP) {
    levels = 1;
    glLevels = full;
  } else {
    // Zero or an oversized request means the full chain: with full at 9, requests of 0 and 12 both
    // give 9 levels, and a request of 3 gives 3.
    levels = lv == 0 || lv > full ? full : lv;
    glLevels = levels;
  }
  // The store of a standalone surface stays out of the device's set, because NewSurface registers
  // the Surface itself and one resource must not be listed twice.
  if (t != D3DRTYPE_SURFACE) Register(d, p, u);
  else device = d, pool = p, usage = u;
  // Per-level arrays are indexed by face * levels + level. A cube map with 3 levels has 18
  // entries, and level 1 of face 2 is entry 7.
  const UINT n = faces * levels;
  data.assign(n, {});
  lockCount.assign(n, 0);
  lockWrite.assign(n, false);
  staging.assign(n, {});
  surfaces.assign(n, nullptr);
  // Default-pool entries stay empty here, which Upload takes as nothing to send.
  if (p != D3DPOOL_DEFAULT)
    for (UINT face = 0; face < faces; ++face)
      for (UINT l = 0; l < levels; ++l) data[face * levels + l].assign(LevelBytes(fmt, LevelW(l), LevelH(l), LevelD(l)), 0);
  // These pools get no GL texture, so their locks work on the CPU copy alone.
  if (p == D3DPOOL_SYSTEMMEM || p == D3DPOOL_SCRATCH) return true;
  if (!glplat::MakeCurrent()) return false;
  target = t == D3DRTYPE_CUBETEXTURE ? GL_TEXTURE_CUBE_MAP : t == D3DRTYPE_VOLUMETEXTURE ? GL_TEXTURE_3D : GL_TEXTURE_2D;
  // Errors left by earlier calls are drained first, so the checks after allocation speak for this
  // texture alone.
  while (glGetError() != GL_NO_ERROR) {
  }
  if (samples > 0) {
    target = GL_TEXTURE_2D_MULTISAMPLE;
    glCreateTextures(target, 1, &tex);
    glTextureStorage2DMultisample(tex, samples, fmt->internal, (GLsizei)w, (GLsizei)h, GL_TRUE);
    return glGetError() == GL_NO_ERROR;
  }
  glCreateTextures(target, 1, &tex);
  if (target == GL_TEXTURE_3D) glTextureStorage3D(tex, (GLsizei)glLevels, fmt->internal, (GLsizei)w, (GLsizei)h, (GLsizei)depth);
  else glTextureStorage2D(tex, (GLsizei)glLevels, fmt->internal, (GLsizei)w, (GLsizei)h);
  if (!fmt->depth) glTextureParameteriv(tex, GL_TEXTURE_SWIZZLE_RGBA, fmt->swizzle);
  if (glGetError() != GL_NO_ERROR) return false;
  // The platform leaves a new render target's contents undefined: code that reads one before
  // writing it (or clearing it) sees values no drawing produces.
  if (p == D3DPOOL_DEFAULT && (u & D3DUSAGE_RENDERTARGET) && !fmt->depth && StrictOn(d3dtest::kStrictUndefinedTargets)) {
    const float nan[4] = {NAN, NAN, NAN, NAN};
    const uint8_t magenta[4] = {255, 0, 255, 255};
    // Runs over glLevels, so levels of a generated chain that the application cannot reach are
    // filled too.
    for (UINT l = 0; l < glLevels; ++l) {
      if (fmt->isFloat) glClearTexImage(tex, (GLint)l, GL_RGBA, GL_FLOAT, nan);
      else glClearTexImage(tex, (GLint)l, GL_RGBA, GL_UNSIGNED_BYTE, magenta);
    }
    // A clear that GL refuses for this format does not fail the creation, and its error must not
    // surface in a later check.
    while (glGetError() != GL_NO_ERROR) {
    }
  }
  // Managed levels start as zeros in GL as well as in the copy.
  if (p == D3DPOOL_MANAGED)
    for (UINT face = 0; face < faces; ++face)
      for (UINT l = 0; l < levels; ++l) Upload(face, l);
  return true;
}

std::vector<uint8_t>* TexCore::Level(UINT face, UINT level) {
  if (face >= faces || level >= levels) return nullptr;
  return &data[face * levels + level];
}

void TexCore::Upload(UINT face, UINT l) {
  if (!tex || !glplat::MakeCurrent()) return;
  const std::vector<uint8_t>& d = data[face * levels + l];
  if (d.empty()) return;
  const GLsizei w = (GLsizei)LevelW(l), h = (GLsizei)LevelH(l), dp = (GLsizei)LevelD(l);
  // A bound unpack buffer would turn the data pointer into an offset, and the default alignment of
  // 4 would misread tight rows: 3 pixels of 3 bytes take 9 bytes here, where GL would step 12.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
  if (fmt->compressed) {
    if (target == GL_TEXTURE_2D)
      glCompressedTextureSubImage2D(tex, (GLint)l, 0, 0, w, h, fmt->internal, (GLsizei)d.size(), d.data());
    else
      glCompressedTextureSubImage3D(tex, (GLint)l, 0, 0, (GLint)face, w, h, 1, fmt->internal, (GLsizei)d.size(), d.data());
  } else if (fmt->depth) {
    // Depth contents are not uploaded from locks (as on the platform, depth surfaces are not lockable).
  } else if (target == GL_TEXTURE_2D) {
    glTextureSubImage2D(tex, (GLint)l, 0, 0, w, h, fmt->glFormat, fmt->glType, d.data());
  } else if (target == GL_TEXTURE_CUBE_MAP) {
    // Direct state access treats a cube map's faces as layers, so the face number is the z offset
    // of a one-layer update.
    glTextureSubImage3D(tex, (GLint)l, 0, 0, (GLint)face, w, h, 1, fmt->glFormat, fmt->glType, d.data());
  } else {
    glTextureSubImage3D(tex, (GLint)l, 0, 0, 0, w, h, dp, fmt->glFormat, fmt->glType, d.data());
  }
  // True just for generated chains: the lower mips are now older than level 0, and Unlock
  // refreshes them when it sees the flag.
  if (glLevels > levels) mipsDirty = true;
}

void TexCore::Download(UINT face, UINT l) {
  std::vector<uint8_t>& d = data[face * levels + l];
  // The copy is zeroed at full size before the early return, so a depth format, a missing texture
  // or a failed context switch yields zeros instead of stale bytes.
  d.assign(LevelBytes(fmt, LevelW(l), LevelH(l), LevelD(l)), 0);
  if (!tex || !glplat::MakeCurrent() || fmt->depth) return;
  const GLsizei w = (GLsizei)LevelW(l), h = (GLsizei)LevelH(l), dp = (GLsizei)LevelD(l);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_IMAGE_HEIGHT, 0);
  // A cube face is read as one layer at z = face, a volume as dp slices from 0, and a 2D level as
  // one slice.
  const GLint z = target == GL_TEXTURE_CUBE_MAP ? (GLint)face : 0;
  const GLsizei zd = target == GL_TEXTURE_3D ? dp : 1;
  if (fmt->compressed)
    glGetCompressedTextureSubImage(tex, (GLint)l, 0, 0, z, w, h, zd, (GLsizei)d.size(), d.data());
  else
    glGetTextureSubImage(tex, (GLint)l, 0, 0, z, w, h, zd, fmt->glFormat, fmt->glType, (GLsizei)d.size(), d.data());
}

// Copies the whole level into staging even when a rectangle or box is given; that just moves the
// returned pointer. Unlock can therefore write the level back without remembering the region.
// Arguments are checked before anything changes, so a refused lock leaves the level as it was.
HRESULT TexCore::Lock(UINT face, UINT l, const RECT* r, const D3DBOX* box, DWORD flags, void** bits, INT* pitch,
                      INT* slicePitch) {
  if (face >= faces || l >= levels || !bits) return D3DERR_INVALIDCALL;
  const UINT i = face * levels + l;
  // A second lock of the same face and level would replace the staging bytes that the first caller
  // still points to.
  if (lockCount[i] || samples > 0) return D3DERR_INVALIDCALL;
  if (fmt->depth && fmt->format != D3DFMT_D16_LOCKABLE && fmt->format != D3DFMT_D32F_LOCKABLE) return D3DERR_INVALIDCALL;
  // Textures of the default pool can be locked only when dynamic; render targets are read back
  // with GetRenderTargetData and filled by drawing or from a system-memory copy.
  if (pool == D3DPOOL_DEFAULT && type != D3DRTYPE_SURFACE && !(usage & D3DUSAGE_DYNAMIC) && !internalLock &&
      StrictOn(d3dtest::kStrictDefaultPoolLock))
    return D3DERR_INVALIDCALL;
  const UINT w = LevelW(l), h = LevelH(l), dp = LevelD(l);
  const UINT tight = Pitch(fmt, w), rows = RowsOf(fmt, h);
  UINT x = 0, y = 0, z = 0;
  if (r) {
    if (r->left < 0 || r->top < 0 || r->right > (LONG)w || r->bottom > (LONG)h || r->left >= r->right || r->top >= r->bottom)
      return D3DERR_INVALIDCALL;
    x = (UINT)r->left, y = (UINT)r->top;
  }
  if (box) {
    if (box->Right > w || box->Bottom > h || box->Back > dp || box->Left >= box->Right || box->Top >= box->Bottom ||
        box->Front >= box->Back)
      return D3DERR_INVALIDCALL;
    x = box->Left, y = box->Top, z = box->Front;
  }
  if (fmt->compressed) {
    // Compressed data is addressed in 4x4 blocks, so the origin must lie on a block corner: x = 8,
    // y = 4 becomes block 2 of block row 1.
    if ((x & 3) || (y & 3)) return D3DERR_INVALIDCALL;
    x /= 4, y /= 4;
  }
  if (pool == D3DPOOL_DEFAULT) {
    // Discard starts from zeros and saves the read from GL. Unlock uploads the whole level, so
    // texels the caller does not write end up zero.
    if (flags & D3DLOCK_DISCARD) data[i].assign(LevelBytes(fmt, w, h, dp), 0);
    else Download(face, l);
  }
  // The caller sees rows of a padded pitch (as drivers hand out), never the tight copy itself.
  Staging& st = staging[i];
  st.pitch = tight + Test().pitchPadding;
  st.slice = st.pitch * rows;
  st.bytes.assign((size_t)st.slice * dp, 0xCD);
  const std::vector<uint8_t>& src = data[i];
  for (UINT zz = 0; zz < dp; ++zz)
    for (UINT row = 0; row < rows; ++row) {
      const size_t from = ((size_t)zz * rows + row) * tight;
      if (from + tight <= src.size())
        memcpy(st.bytes.data() + (size_t)zz * st.slice + (size_t)row * st.pitch, src.data() + from, tight);
    }
  *bits = st.bytes.data() + (size_t)z * st.slice + (size_t)y * st.pitch + (size_t)x * (UINT)fmt->bytes;
  if (pitch) *pitch = (INT)st.pitch;
  if (slicePitch) *slicePitch = (INT)st.slice;
  lockCount[i] = 1;
  // Unlock skips the copy back and the upload for a read-only lock, so changes made through such a
  // pointer are lost.
  lockWrite[i] = !(flags & D3DLOCK_READONLY);
  return D3D_OK;
}

// Packs the padded staging rows back into the tight copy, uploads it and frees the staging bytes,
// which ends the life of the pointer Lock gave out.
HRESULT TexCore::Unlock(UINT face, UINT l) {
  if (face >= faces || l >= levels) return D3DERR_INVALIDCALL;
  const UINT i = face * levels + l;
  if (!lockCount[i]) return D3DERR_INVALIDCALL;
  lockCount[i] = 0;
  Staging& st = staging[i];
  if (lockWrite[i]) {
    const UINT tight = Pitch(fmt, LevelW(l)), rows = RowsOf(fmt, LevelH(l)), dp = LevelD(l);
    std::vector<uint8_t>& dst = data[i];
    dst.resize(LevelBytes(fmt, LevelW(l), LevelH(l), dp));
    for (UINT zz = 0; zz < dp; ++zz)
      for (UINT row = 0; row < rows; ++row) {
        // With a tight row of 16 bytes and 16 bytes of padding, rows start at 0, 32, 64 in staging
        // and go to 0, 16, 32 in the tight copy.
        const size_t to = ((size_t)zz * rows + row) * tight;
        if (to + tight <= dst.size())
          memcpy(dst.data() + to, st.bytes.data() + (size_t)zz * st.slice + (size_t)row * st.pitch, tight);
      }
    Upload(face, l);
  }
  // Swapping with an empty vector releases the memory, which clear() would keep.
  std::vector<uint8_t>().swap(st.bytes);
  // Drawing may change the GL contents later, so the copy is dropped and the next lock reads them
  // afresh.
  if (pool == D3DPOOL_DEFAULT) std::vector<uint8_t>().swap(data[i]);
  if (mipsDirty && (usage & D3DUSAGE_AUTOGENMIPMAP)) GenerateMips();
  return D3D_OK;
}

void TexCore::GenerateMips() {
  // Cleared even when nothing is generated, as for compressed and depth formats.
  mipsDirty = false;
  if (tex && glLevels > 1 && !fmt->compressed && !fmt->depth && glplat::MakeCurrent()) glGenerateTextureMipmap(tex);
}

// The interface and TexCore are separate bases of a texture, so this is a run-time cross-cast; an
// object without a TexCore gives null.
TexCore* CoreOf(IDirect3DBaseTexture9* t) { return t ? dynamic_cast<TexCore*>(t) : nullptr; }

// ---- the three texture kinds ---------------------------------------------------------------------
static void LevelDesc(TexCore* c, UINT l, D3DSURFACE_DESC* d) {
  d->Format = c->fmt->format;
  d->Type = D3DRTYPE_SURFACE;
  d->Usage = c->usage;
  d->Pool = c->pool;
  d->MultiSampleType = D3DMULTISAMPLE_NONE;
  d->MultiSampleQuality = 0;
  d->Width = c->LevelW(l);
  d->Height = c->LevelH(l);
}

// Creates the surface on first request and keeps it, so repeated requests return the same pointer
// and the texture's destructor deletes it. Callers have to check face and level first.
static Surface* SurfaceOf(TexCore* c, UINT face, UINT l) {
  const UINT i = face * c->levels + l;
  if (!c->surfaces[i]) {
    auto* s = new Surface;
    s->owner = c;
    s->face = face;
    s->level = l;
    s->device = c->device;
    s->pool = c->pool;
    s->usage = c->usage;
    c->surfaces[i] = s;
  }
  return c->surfaces[i];
}

HRESULT Texture::GetDevice(IDirect3DDevice9** p) {
  if (!p) return D3DERR_INVALIDCALL;
  *p = device;
  device->AddRef();
  return D3D_OK;
}
HRESULT Texture::GetLevelDesc(UINT l, D3DSURFACE_DESC* d) {
  if (!d || l >= levels) return D3DERR_INVALIDCALL;
  LevelDesc(this, l, d);
  return D3D_OK;
}
HRESULT Texture::GetSurfaceLevel(UINT l, IDirect3DSurface9** out) {
  if (!out || l >= levels) return D3DERR_INVALIDCALL;
  *out = SurfaceOf(this, 0, l);
  // The reference goes on the texture, which is where Surface::Release will drop it.
  AddRef();
  return D3D_OK;
}
HRESULT Texture::LockRect(UINT l, D3DLOCKED_RECT* lr, const RECT* r, DWORD f) {
  if (!lr) return D3DERR_INVALIDCALL;
  return Lock(0, l, r, nullptr, f, &lr->pBits, &lr->Pitch, nullptr);
}
HRESULT Texture::UnlockRect(UINT l) { return Unlock(0, l); }

HRESULT CubeTexture::GetDevice(IDirect3DDevice9** p) {
  if (!p) return D3DERR_INVALIDCALL;
  *p = device;
  device->AddRef();
  return D3D_OK;
}
HRESULT CubeTexture::GetLevelDesc(UINT l, D3DSURFACE_DESC* d) {
  if (!d || l >= levels) return D3DERR_INVALIDCALL;
  LevelDesc(this, l, d);
  return D3D_OK;
}
HRESULT CubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES f, UINT l, IDirect3DSurface9** out) {
  // The cast to unsigned makes a negative face value fail the same test.
  if (!out || l >= levels || (UINT)f >= 6) return D3DERR_INVALIDCALL;
  *out = SurfaceOf(this, (UINT)f, l);
  AddRef();
  return D3D_OK;
}
HRESULT CubeTexture::LockRect(D3DCUBEMAP_FACES f, UINT l, D3DLOCKED_RECT* lr, const RECT* r, DWORD fl) {
  if (!lr || (UINT)f >= 6) return D3DERR_INVALIDCALL;
  return Lock((UINT)f, l, r, nullptr, fl, &lr->pBits, &lr->Pitch, nullptr);
}
HRESULT CubeTexture::UnlockRect(D3DCUBEMAP_FACES f, UINT l) { return Unlock((UINT)f, l); }

HRESULT VolumeTexture::GetDevice(IDirect3DDevice9** p) {
  if (!p) return D3DERR_INVALIDCALL;
  *p = device;
  device->AddRef();
  return D3D_OK;
}
HRESULT VolumeTexture::GetLevelDesc(UINT l, D3DVOLUME_DESC* d) {
  if (!d || l >= levels) return D3DERR_INVALIDCALL;
  d->Format = fmt->format;
  d->Type = D3DRTYPE_VOLUME;
  d->Usage = usage;
  d->Pool = pool;
  d->Width = LevelW(l);
  d->Height = LevelH(l);
  d->Depth = LevelD(l);
  return D3D_OK;
}
HRESULT VolumeTexture::GetVolumeLevel(UINT l, IDirect3DVolume9** out) {
  if (!out || l >= levels) return D3DERR_INVALIDCALL;
  // Init does not size this array, so it grows on the first request.
  if (volumes.size() < levels) volumes.resize(levels, nullptr);
  if (!volumes[l]) {
    volumes[l] = new Volume;
    volumes[l]->owner = this;
    volumes[l]->level = l;
  }
  *out = volumes[l];
  AddRef();
  return D3D_OK;
}
HRESULT VolumeTexture::LockBox(UINT l, D3DLOCKED_BOX* lb, const D3DBOX* b, DWORD f) {
  if (!lb) return D3DERR_INVALIDCALL;
  return Lock(0, l, nullptr, b, f, &lb->pBits, &lb->RowPitch, &lb->SlicePitch);
}
HRESULT VolumeTexture::UnlockBox(UINT l) { return Unlock(0, l); }

HRESULT Volume::GetDevice(IDirect3DDevice9** p) {
  if (!p) return D3DERR_INVALIDCALL;
  *p = owner->device;
  owner->device->AddRef();
  return D3D_OK;
}
HRESULT Volume::GetContainer(REFIID riid, void** out) { return owner->Base()->QueryInterface(riid, out); }
HRESULT Volume::GetDesc(D3DVOLUME_DESC* d) {
  // The cast relies on GetVolumeLevel, which stores its own VolumeTexture as the owner.
  return static_cast<VolumeTexture*>(owner)->GetLevelDesc(level, d);
}
HRESULT Volume::LockBox(D3DLOCKED_BOX* lb, const D3DBOX* b, DWORD f) {
  if (!lb) return D3DERR_INVALIDCALL;
  return owner->Lock(0, level, nullptr, b, f, &lb->pBits, &lb->RowPitch, &lb->SlicePitch);
}
HRESULT Volume::UnlockBox() { return owner->Unlock(0, level); }

// ---- surfaces --------------------------------------------------------------------------------------------
Surface::~Surface() {
  // A level surface has no store and is deleted by its texture. A standalone one deletes its
  // store, whose own surface slot stays null, so this object is not deleted twice.
  if (own) {
    Unregister();
    delete own;
  }
}

ULONG Surface::AddRef() {
  if (owner) return owner->CoreAddRef();
  return ++rc.refs;
}
ULONG Surface::Release() {
  if (owner) return owner->CoreRelease();
  return DropRef(this, rc.refs, !implicit);
}
HRESULT Surface::GetDevice(IDirect3DDevice9** p) {
  if (!p) return D3DERR_INVALIDCALL;
  *p = device;
  device->AddRef();
  return D3D_OK;
}
HRESULT Surface::GetContainer(REFIID riid, void** out) {
  if (!out) return D3DERR_INVALIDCALL;
  // A level surface answers with its texture, a surface with a container set answers with that,
  // and the rest answer with the device.
  if (owner) return owner->Base()->QueryInterface(riid, out);
  if (container) return container->QueryInterface(riid, out);
  return device->QueryInterface(riid, out);
}
HRESULT Surface::GetDesc(D3DSURFACE_DESC* d) {
  if (!d) return D3DERR_INVALIDCALL;
  LevelDesc(Store(), level, d);
  // LevelDesc reports no multisampling, which is right for texture levels; a standalone surface
  // puts its own values over it.
  if (!owner) d->Usage = usage, d->MultiSampleType = ms, d->MultiSampleQuality = msQuality;
  return D3D_OK;
}
HRESULT Surface::LockRect(D3DLOCKED_RECT* lr, const RECT* r, DWORD f) {
  if (!lr) return D3DERR_INVALIDCALL;
  return Store()->Lock(face, level, r, nullptr, f, &lr->pBits, &lr->Pitch, nullptr);
}
HRESULT Surface::UnlockRect() { return Store()->Unlock(face, level); }

// Makes a standalone surface (render target, depth-stencil or plain) with its own storage.
Surface* NewSurface(Device* d, UINT w, UINT h, D3DFORMAT f, D3DPOOL pool, DWORD usage, HRESULT* hr,
                    D3DMULTISAMPLE_TYPE ms, DWORD quality) {
  const int samples = SamplesFor(ms, quality);
  if (samples < 0) {
    *hr = D3DERR_NOTAVAILABLE;
    return nullptr;
  }
  auto* s = new Surface;
  auto* store = new SurfaceStore;
  // The store needs its surface and samples before Init, and the surface needs its own pointer so
  // that deleting it after a failure frees the store too.
  store->surface = s;
  store->samples = samples;
  s->ms = ms;
  s->msQuality = quality;
  s->own = store;
  s->device = d;
  s->pool = pool;
  s->usage = usage;
  if (!store->Init(d, D3DRTYPE_SURFACE, w, h, 1, 1, usage, f, pool)) {
    delete s;
    *hr = D3DERR_NOTAVAILABLE;
    return nullptr;
  }
  s->Register(d, pool, usage);
  *hr = D3D_OK;
  return s;
}

// ---- buffers ---------------------------------------------------------------------------------------------------
bool BufferCore::Init(Device* d, UINT length, DWORD u, D3DPOOL p) {
  // Refused before registration, so a buffer of no bytes is not listed in the device.
  if (!length) return false;
  Register(d, p, u);
  data.assign(length, 0);
  if (p == D3DPOOL_SYSTEMMEM || p == D3DPOOL_SCRATCH) return true;
  if (!glplat::MakeCurrent()) return false;
  glCreateBuffers(1, &buf);
  // The copy is all zeros at this point, so GL and the CPU copy agree from the start.
  glNamedBufferData(buf, length, data.data(), (u & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
  return true;
}
void BufferCore::Free() {
  Unregister();
  if (buf && glplat::MakeCurrent()) glDeleteBuffers(1, &buf);
  // Zero makes a repeated call delete nothing.
  buf = 0;
}
// Returns a pointer into the CPU copy, which buffers keep in all pools, so no staging is needed.
// Locks may overlap in time; their ranges are merged and sent to GL at the last Unlock.
HRESULT BufferCore::Lock(UINT offset, UINT size, void** out, DWORD flags) {
  if (!out) return D3DERR_INVALIDCALL;
  if (offset > data.size()) return D3DERR_INVALIDCALL;
  // Size 0 means up to the end: offset 64 in a buffer of 256 bytes gives 192.
  if (size == 0) size = (UINT)data.size() - offset;
  // The sum is taken in 64 bits, because offset 16 with size 0xFFFFFFF8 would wrap to 8 and pass.
  if ((uint64_t)offset + size > data.size()) return D3DERR_INVALIDCALL;
  if (locks == 0) {
    lockOffset = offset;
    lockSize = size;
  } else {
    // The end is worked out before lockOffset moves. Ranges 0 to 64 and 128 to 160 merge into 0 to
    // 160; the gap is uploaded as well, with the bytes the copy already holds.
    UINT end = std::max(lockOffset + lockSize, offset + size);
    lockOffset = std::min(lockOffset, offset);
    lockSize = end - lockOffset;
  }
  // The low 16 bits of locks count the open locks, and this bit records that at least one of them
  // may write. It lasts until the final Unlock.
  if (!(flags & D3DLOCK_READONLY)) locks |= 0x10000;
  locks++;
  *out = data.data() + offset;
  return D3D_OK;
}
HRESULT BufferCore::Unlock() {
  if ((locks & 0xFFFF) == 0) return D3DERR_INVALIDCALL;
  locks--;
  if ((locks & 0xFFFF) == 0) {
    if ((locks & 0x10000) && buf && glplat::MakeCurrent())
      glNamedBufferSubData(buf, lockOffset, lockSize, data.data() + lockOffset);
    locks = 0;
  }
  return D3D_OK;
}

HRESULT VertexBuffer::GetDevice(IDirect3DDevice9** p) {
  if (!p) return D3DERR_INVALIDCALL;
  *p = device;
  device->AddRef();
  return D3D_OK;
}
HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* d) {
  if (!d) return D3DERR_INVALIDCALL;
  d->Format = D3DFMT_VERTEXDATA;
  d->Type = D3DRTYPE_VERTEXBUFFER;
  d->Usage = usage;
  d->Pool = pool;
  d->Size = (UINT)data.size();
  d->FVF = fvf;
  return D3D_OK;
}
HRESULT IndexBuffer::GetDevice(IDirect3DDevice9** p) {
  if (!p) return D3DERR_INVALIDCALL;
  *p = device;
  device->AddRef();
  return D3D_OK;
}
HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* d) {
  if (!d) return D3DERR_INVALIDCALL;
  d->Format = format;
  d->Type = D3DRTYPE_INDEXBUFFER;
  d->Usage = usage;
  d->Pool = pool;
  d->Size = (UINT)data.size();
  return D3D_OK;
}

// ---- vertex declarations ------------------------------------------------------------------------------------
HRESULT VertexDecl::GetDevice(IDirect3DDevice9** p) {
  if (!p) return D3DERR_INVALIDCALL;
  *p = device;
  device->AddRef();
  return D3D_OK;
}
HRESULT VertexDecl::GetDeclaration(D3DVERTEXELEMENT9* e, UINT* n) {
  if (!n) return D3DERR_INVALIDCALL;
  // The count includes the end marker: three elements report 4, and the caller's array needs room
  // for 4. A null array asks for the count alone.
  const UINT count = (UINT)elements.size() + 1;
  if (e) {
    for (UINT i = 0; i + 1 < count; ++i) e[i] = elements[i];
    e[count - 1] = D3DVERTEXELEMENT9 D3DDECL_END();
  }
  *n = count;
  return D3D_OK;
}

// Lays the elements out in stream 0 in a fixed order, with each offset being the sum of the sizes
// before it. After a false return the list holds just the elements added so far and should be
// ignored.
bool ElementsFromFVF(DWORD fvf, std::vector<D3DVERTEXELEMENT9>* out) {
  out->clear();
  WORD off = 0;
  auto add = [&](BYTE type, BYTE usage, BYTE index, WORD size) {
    out->push_back({0, off, type, D3DDECLMETHOD_DEFAULT, usage, index});
    off = (WORD)(off + size);
  };
  const DWORD pos = fvf & D3DFVF_POSITION_MASK;
  switch (pos) {
    case 0: break;
    case D3DFVF_XYZ: add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12); break;
    case D3DFVF_XYZRHW: add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0, 16); break;
    case D3DFVF_XYZW: add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0, 16); break;
    default: {
      // XYZB1..XYZB5: the position then 1..5 blend values, the last maybe indices.
      int betas = (int)((pos - D3DFVF_XYZB1) / 2) + 1;
      // XYZB3 with a UBYTE4 last value has betas 3 and weights 2: position at 0, two float weights
      // at 12, indices at 20, and the next element at 24.
      add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12);
      bool lastIdx = (fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) != 0;
      int weights = lastIdx ? betas - 1 : betas;
      if (weights > 0) add((BYTE)(D3DDECLTYPE_FLOAT1 + weights - 1), D3DDECLUSAGE_BLENDWEIGHT, 0, (WORD)(4 * weights));
      if (lastIdx)
        add((fvf & D3DFVF_LASTBETA_UBYTE4) ? D3DDECLTYPE_UBYTE4 : D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BLENDINDICES, 0, 4);
      break;
    }
  }
  if (fvf & D3DFVF_NORMAL) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12);
  if (fvf & D3DFVF_PSIZE) add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0, 4);
  if (fvf & D3DFVF_DIFFUSE) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4);
  if (fvf & D3DFVF_SPECULAR) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1, 4);
  const UINT tex = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  // The count field can hold up to 15, while Direct3D has eight texture coordinate sets.
  if (tex > 8) return false;
  for (UINT i = 0; i < tex; ++i) {
    // The set's size code (D3DFVF_TEXTUREFORMATn): its declaration type and bytes.
    const UINT code = (fvf >> (16 + 2 * i)) & 3;
    // Indexed by the two-bit code. Code 0 is two floats, so a set without size bits gets a 2D
    // coordinate, and code 3 is one float.
    static constexpr BYTE types[4] = {D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4, D3DDECLTYPE_FLOAT1};
    static constexpr WORD sizes[4] = {8, 12, 16, 4};
    static_assert(types[D3DFVF_TEXTUREFORMAT1] == D3DDECLTYPE_FLOAT1 && types[D3DFVF_TEXTUREFORMAT2] == D3DDECLTYPE_FLOAT2 &&
                  types[D3DFVF_TEXTUREFORMAT3] == D3DDECLTYPE_FLOAT3 && types[D3DFVF_TEXTUREFORMAT4] == D3DDECLTYPE_FLOAT4);
    static_assert(sizes[D3DFVF_TEXTUREFORMAT1] == 4 && sizes[D3DFVF_TEXTUREFORMAT4] == 16);
    add(types[code], D3DDECLUSAGE_TEXCOORD, (BYTE)i, sizes[code]);
  }
  return true;
}

UINT FVFStride(DWORD fvf) {
  std::vector<D3DVERTEXELEMENT9> e;
  if (!ElementsFromFVF(fvf, &e) || e.empty()) return 0;
  const auto& last = e.back();
  // Elements are packed without gaps, so the end of the last one is the stride. XYZ, diffuse and
  // one 2D set put the coordinate at 16, and its 8 bytes give 24.
  return last.Offset + DeclFormatOf(last.Type).bytes;
}

}  // namespace d3d
