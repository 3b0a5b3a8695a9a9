// Shared between the Direct3D stand-in's source files; never included by the engine.
#pragma once
#include "d3d9/d3d9.h"  // before GL's headers: the Win32 types define APIENTRY
#include <GL/gl.h>
#include <GL/glext.h>

#include <atomic>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "d3d9/d3d9.h"
#include "d3d9/d3d9_test.h"
#include "d3d9/d3dx9.h"
#include "gl/glplat.h"
#include "shader_blob.h"

namespace d3d {

// ---- formats (formats.cpp) --------------------------------------------------------------------
struct FormatInfo {
  D3DFORMAT format;
  GLenum internal, glFormat, glType;  // glFormat/glType: how the bytes of a locked surface read
  int bytes;                          // per pixel; per 4x4 block for compressed formats
  bool compressed, depth, stencil, isFloat;
  GLint swizzle[4];                   // GL_RED... or GL_ZERO / GL_ONE
};
const FormatInfo* Format(D3DFORMAT f);  // null when this stand-in cannot hold the format
UINT Pitch(const FormatInfo* f, UINT width);
UINT RowsOf(const FormatInfo* f, UINT height);  // rows of the locked layout (block rows)
UINT LevelBytes(const FormatInfo* f, UINT w, UINT h, UINT d);
UINT MipCount(UINT w, UINT h, UINT d);
// Conversion of one uncompressed pixel to and from RGBA floats (0..1 for unorm formats).
bool CanConvert(D3DFORMAT f);
void ReadPixel(D3DFORMAT f, const uint8_t* src, float rgba[4]);
void WritePixel(D3DFORMAT f, uint8_t* dst, const float rgba[4]);
// Decodes DXT blocks of an image to A8R8G8B8 rows (width x height, tight).
void DecodeDxt(D3DFORMAT f, const uint8_t* src, UINT width, UINT height, uint8_t* dst);

// ---- test switches (d3d9.cpp) -------------------------------------------------------------------
struct Switches {
  std::mutex lock;
  int failNextCreate = 0;
  std::vector<std::pair<D3DDEVTYPE, DWORD>> failCreate;
  std::vector<D3DFORMAT> failDepth;
  int createCalls = 0;
  D3DDEVTYPE lastType = D3DDEVTYPE_HAL;
  DWORD lastFlags = 0;
  D3DFORMAT lastDepth = D3DFMT_UNKNOWN;
  bool lost = false;
  int failNextReset = 0;
  bool refuseFloat = false;
  std::vector<D3DFORMAT> refused;
  bool refuseMultiSample = false;
  bool hwTnL = true;
  UINT adapters = 1;
  bool strict[d3dtest::kStrictRuleCount];
  UINT pitchPadding = 16;
  Switches() { ResetStrict(); }
  void ResetStrict() {
    for (bool& b : strict) b = true;
    pitchPadding = 16;
  }
};
Switches& Test();
inline bool StrictOn(d3dtest::StrictRule r) { return Test().strict[r]; }

// A DWORD state that carries a float's bits (depth bias, fog range, point sizes, LOD bias).
inline float FloatBits(DWORD v) {
  float f;
  memcpy(&f, &v, 4);
  return f;
}
// A D3DCOLOR (0xAARRGGBB) as red, green, blue, alpha in 0..1.
inline void ColorToFloats(DWORD c, float out[4]) {
  out[0] = ((c >> 16) & 255) / 255.f;
  out[1] = ((c >> 8) & 255) / 255.f;
  out[2] = (c & 255) / 255.f;
  out[3] = (c >> 24) / 255.f;
}

// The value a translation table holds for a Direct3D value; `fallback` past the table's end.
// Tables are indexed by the Direct3D value and sized by the enumeration's last value.
template <class T, size_t N>
constexpr T Lookup(const T (&table)[N], DWORD v, T fallback) {
  return v < N ? table[v] : fallback;
}

// A vertex declaration type: its bytes, and how GL reads it: size (GL_BGRA for colours), type and
// normalisation as a vertex shader input, and whether the fixed-function arrays take it too (they
// have no normalised integer types). Size 0 for the types GL cannot read.
struct DeclFormat {
  UINT bytes;
  GLint size;
  GLenum type;
  GLboolean normalized;
  bool fixedFunction;
};
inline constexpr DeclFormat kNoDeclFormat = {0, 0, 0, GL_FALSE, false};
inline constexpr DeclFormat kDeclFormats[] = {
    {4, 1, GL_FLOAT, GL_FALSE, true},                // D3DDECLTYPE_FLOAT1
    {8, 2, GL_FLOAT, GL_FALSE, true},                // D3DDECLTYPE_FLOAT2
    {12, 3, GL_FLOAT, GL_FALSE, true},               // D3DDECLTYPE_FLOAT3
    {16, 4, GL_FLOAT, GL_FALSE, true},               // D3DDECLTYPE_FLOAT4
    {4, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, true},   // D3DDECLTYPE_D3DCOLOR
    {4, 4, GL_UNSIGNED_BYTE, GL_FALSE, true},        // D3DDECLTYPE_UBYTE4
    {4, 2, GL_SHORT, GL_FALSE, true},                // D3DDECLTYPE_SHORT2
    {8, 4, GL_SHORT, GL_FALSE, true},                // D3DDECLTYPE_SHORT4
    {4, 4, GL_UNSIGNED_BYTE, GL_TRUE, false},        // D3DDECLTYPE_UBYTE4N
    {4, 2, GL_SHORT, GL_TRUE, false},                // D3DDECLTYPE_SHORT2N
    {8, 4, GL_SHORT, GL_TRUE, false},                // D3DDECLTYPE_SHORT4N
    {4, 2, GL_UNSIGNED_SHORT, GL_TRUE, false},       // D3DDECLTYPE_USHORT2N
    {8, 4, GL_UNSIGNED_SHORT, GL_TRUE, false},       // D3DDECLTYPE_USHORT4N
    {4, 0, 0, GL_FALSE, false},                      // D3DDECLTYPE_UDEC3
    {4, 0, 0, GL_FALSE, false},                      // D3DDECLTYPE_DEC3N
    {4, 2, GL_HALF_FLOAT, GL_FALSE, true},           // D3DDECLTYPE_FLOAT16_2
    {8, 4, GL_HALF_FLOAT, GL_FALSE, true},           // D3DDECLTYPE_FLOAT16_4
};
static_assert(std::size(kDeclFormats) == D3DDECLTYPE_FLOAT16_4 + 1);
static_assert(kDeclFormats[D3DDECLTYPE_D3DCOLOR].size == GL_BGRA && kDeclFormats[D3DDECLTYPE_SHORT4N].normalized &&
              !kDeclFormats[D3DDECLTYPE_SHORT4N].fixedFunction && kDeclFormats[D3DDECLTYPE_UDEC3].size == 0 &&
              kDeclFormats[D3DDECLTYPE_FLOAT16_4].type == GL_HALF_FLOAT);
static_assert(kDeclFormats[D3DDECLTYPE_FLOAT3].bytes == 12 && kDeclFormats[D3DDECLTYPE_D3DCOLOR].bytes == 4 &&
              kDeclFormats[D3DDECLTYPE_SHORT4N].bytes == 8 && kDeclFormats[D3DDECLTYPE_DEC3N].bytes == 4 &&
              kDeclFormats[D3DDECLTYPE_FLOAT16_4].bytes == 8);
inline const DeclFormat& DeclFormatOf(BYTE t) { return t < std::size(kDeclFormats) ? kDeclFormats[t] : kNoDeclFormat; }

class Device;

// Reference count shared by every object of the stand-in.
struct RefCount {
  std::atomic<ULONG> refs{1};
};

// The body of every Release: drops a reference and deletes the object with the last one, unless
// something else owns it (implicit surfaces and swap chains live as long as their device).
// Returns the references left.
template <class T, class Count>
ULONG DropRef(T* object, Count& refs, bool deletable = true) {
  const ULONG r = --refs;
  if (r == 0 && deletable) delete object;
  return r;
}

// AddRef and Release over the object's RefCount member rc.
#define D3D_REFCOUNT_IMPL                                  \
  ULONG AddRef() override { return ++rc.refs; }            \
  ULONG Release() override { return DropRef(this, rc.refs); }

#define D3D_IUNKNOWN_IMPL(iface)                                              \
  HRESULT QueryInterface(REFIID riid, void** out) override {                  \
    if (!out) return E_POINTER;                                               \
    if (riid == IID_IUnknown || riid == IID_##iface) {                        \
      *out = static_cast<iface*>(this);                                       \
      AddRef();                                                               \
      return S_OK;                                                            \
    }                                                                         \
    *out = nullptr;                                                           \
    return E_NOINTERFACE;                                                     \
  }

// ---- resources (resources.cpp) --------------------------------------------------------------------
// What every resource of a device has: its pool and a place in the device's default-pool list.
struct ResourceCore {
  Device* device = nullptr;
  D3DPOOL pool = D3DPOOL_MANAGED;
  DWORD usage = 0;
  DWORD priority = 0;
  bool implicit = false;  // owned by a swap chain or the device (back buffers, auto depth)
  void Register(Device* d, D3DPOOL p, DWORD u);
  void Unregister();
};

class Surface;
class Volume;

// The shared part of 2D, cube and volume textures: GL storage plus, for the managed and system
// pools, a copy of every level in locked layout (that copy survives a device reset).
class TexCore : public ResourceCore {
 public:
  D3DRESOURCETYPE type = D3DRTYPE_TEXTURE;
  const FormatInfo* fmt = nullptr;
  UINT width = 0, height = 0, depth = 1, levels = 1, faces = 1;
  UINT glLevels = 1;        // levels in GL storage (a full chain for autogen textures)
  GLsizei samples = 0;      // multisampled standalone surfaces only
  GLuint tex = 0;
  GLenum target = GL_TEXTURE_2D;
  std::vector<std::vector<uint8_t>> data;  // [face * levels + level]; empty for default-pool levels
  std::vector<int> lockCount;
  std::vector<bool> lockWrite;
  // What a lock hands out: the level in rows of the padded pitch, copied back on unlock.
  struct Staging {
    std::vector<uint8_t> bytes;
    UINT pitch = 0, slice = 0;
  };
  std::vector<Staging> staging;
  std::vector<Surface*> surfaces;  // [face * levels + level], made on demand
  std::vector<Volume*> volumes;
  D3DTEXTUREFILTERTYPE autoGen = D3DTEXF_LINEAR;
  DWORD lod = 0;
  bool mipsDirty = false;

  virtual ~TexCore();
  bool Init(Device* d, D3DRESOURCETYPE t, UINT w, UINT h, UINT dep, UINT lv, DWORD usage, D3DFORMAT f, D3DPOOL p);
  UINT LevelW(UINT l) const { return width >> l ? width >> l : 1; }
  UINT LevelH(UINT l) const { return height >> l ? height >> l : 1; }
  UINT LevelD(UINT l) const { return depth >> l ? depth >> l : 1; }
  std::vector<uint8_t>* Level(UINT face, UINT level);  // the CPU copy (made for default pool on lock)
  HRESULT Lock(UINT face, UINT level, const RECT* rect, const D3DBOX* box, DWORD flags, void** bits, INT* pitch,
               INT* slicePitch);
  HRESULT Unlock(UINT face, UINT level);
  void Upload(UINT face, UINT level);
  void Download(UINT face, UINT level);  // GL contents into the CPU copy
  void GenerateMips();
  // Only textures made with D3DUSAGE_AUTOGENMIPMAP generate their own sub-levels.
  bool AutoGenAllowed() const { return (usage & D3DUSAGE_AUTOGENMIPMAP) || !StrictOn(d3dtest::kStrictAutoGenMips); }
  // Lock with the platform's rules waived: D3DX fills and reads levels of any pool this way.
  bool internalLock = false;
  virtual ULONG CoreAddRef() = 0;
  virtual ULONG CoreRelease() = 0;
  virtual IDirect3DBaseTexture9* Base() = 0;
};

// A surface: a level (or face level) of a texture, or a standalone surface with its own GL
// texture (render targets, depth-stencil surfaces, default-pool plain surfaces) or with memory
// only (system-memory plain surfaces).
class Surface : public IDirect3DSurface9, public ResourceCore {
 public:
  RefCount rc;
  TexCore* owner = nullptr;  // references go to the owner
  UINT face = 0, level = 0;
  // Standalone storage:
  TexCore* own = nullptr;
  D3DMULTISAMPLE_TYPE ms = D3DMULTISAMPLE_NONE;
  DWORD msQuality = 0;
  IUnknown* container = nullptr;  // swap chain or device for implicit surfaces

  TexCore* Store() const { return owner ? owner : own; }
  UINT Width() const { return Store()->LevelW(level); }
  UINT Height() const { return Store()->LevelH(level); }
  D3DFORMAT Fmt() const { return Store()->fmt->format; }
  GLuint GLTex() const { return Store()->tex; }
  GLenum GLTarget() const {
    return Store()->type == D3DRTYPE_CUBETEXTURE ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face) : GL_TEXTURE_2D;
  }
  ~Surface() override;

  D3D_IUNKNOWN_IMPL(IDirect3DSurface9)
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
  HRESULT SetPrivateData(REFGUID, const void*, DWORD, DWORD) override { return D3DERR_INVALIDCALL; }
  HRESULT GetPrivateData(REFGUID, void*, DWORD*) override { return D3DERR_NOTFOUND; }
  HRESULT FreePrivateData(REFGUID) override { return D3DERR_NOTFOUND; }
  DWORD SetPriority(DWORD p) override {
    DWORD o = priority;
    priority = p;
    return o;
  }
  DWORD GetPriority() override { return priority; }
  void PreLoad() override {}
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
  HRESULT GetContainer(REFIID riid, void** ppContainer) override;
  HRESULT GetDesc(D3DSURFACE_DESC* pDesc) override;
  HRESULT LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
  HRESULT UnlockRect() override;
  HRESULT GetDC(HDC*) override { return D3DERR_INVALIDCALL; }
  HRESULT ReleaseDC(HDC) override { return D3DERR_INVALIDCALL; }
};

class Volume : public IDirect3DVolume9 {
 public:
  TexCore* owner = nullptr;
  UINT level = 0;
  D3D_IUNKNOWN_IMPL(IDirect3DVolume9)
  ULONG AddRef() override { return owner->CoreAddRef(); }
  ULONG Release() override { return owner->CoreRelease(); }
  HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
  HRESULT SetPrivateData(REFGUID, const void*, DWORD, DWORD) override { return D3DERR_INVALIDCALL; }
  HRESULT GetPrivateData(REFGUID, void*, DWORD*) override { return D3DERR_NOTFOUND; }
  HRESULT FreePrivateData(REFGUID) override { return D3DERR_NOTFOUND; }
  HRESULT GetContainer(REFIID riid, void** ppContainer) override;
  HRESULT GetDesc(D3DVOLUME_DESC* pDesc) override;
  HRESULT LockBox(D3DLOCKED_BOX* pLockedVolume, const D3DBOX* pBox, DWORD Flags) override;
  HRESULT UnlockBox() override;
};

// What every resource object shares: reference counting over rc (which the class provides) and
// the resource calls (SetPriority returns the previous priority, as the platform does).
#define D3D_RESOURCE_IMPL(iface, rtype)                                                       \
  D3D_IUNKNOWN_IMPL(iface)                                                                      \
  D3D_REFCOUNT_IMPL                                                                             \
  HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;                                      \
  HRESULT SetPrivateData(REFGUID, const void*, DWORD, DWORD) override { return D3DERR_INVALIDCALL; } \
  HRESULT GetPrivateData(REFGUID, void*, DWORD*) override { return D3DERR_NOTFOUND; }            \
  HRESULT FreePrivateData(REFGUID) override { return D3DERR_NOTFOUND; }                         \
  DWORD SetPriority(DWORD p) override {                                                         \
    DWORD o = priority;                                                                         \
    priority = p;                                                                               \
    return o;                                                                                   \
  }                                                                                             \
  DWORD GetPriority() override { return priority; }                                             \
  void PreLoad() override {}                                                                    \
  D3DRESOURCETYPE GetType() override { return rtype; }

#define D3D_BASETEX_IMPL(iface, rtype)                                              \
  RefCount rc;                                                                       \
  D3D_RESOURCE_IMPL(iface, rtype)                                                    \
  ULONG CoreAddRef() override { return AddRef(); }                                   \
  ULONG CoreRelease() override { return Release(); }                                 \
  IDirect3DBaseTexture9* Base() override { return this; }                            \
  DWORD SetLOD(DWORD l) override {                                                   \
    DWORD o = lod;                                                                   \
    if (pool == D3DPOOL_MANAGED) lod = l < levels ? l : levels - 1;                  \
    return o;                                                                        \
  }                                                                                  \
  DWORD GetLOD() override { return lod; }                                            \
  DWORD GetLevelCount() override { return levels; }                                  \
  HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE f) override {                    \
    if (f == D3DTEXF_NONE) return D3DERR_INVALIDCALL;                                \
    if (!AutoGenAllowed()) return D3D_OK; /* no effect, and no failure either */    \
    autoGen = f;                                                                     \
    return D3D_OK;                                                                   \
  }                                                                                  \
  D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return autoGen; }           \
  void GenerateMipSubLevels() override {                                             \
    if (AutoGenAllowed()) GenerateMips();                                            \
  }

class Texture : public IDirect3DTexture9, public TexCore {
 public:
  D3D_BASETEX_IMPL(IDirect3DTexture9, D3DRTYPE_TEXTURE)
  HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
  HRESULT GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel) override;
  HRESULT LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
  HRESULT UnlockRect(UINT Level) override;
  HRESULT AddDirtyRect(const RECT*) override { return D3D_OK; }
};

class CubeTexture : public IDirect3DCubeTexture9, public TexCore {
 public:
  D3D_BASETEX_IMPL(IDirect3DCubeTexture9, D3DRTYPE_CUBETEXTURE)
  HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
  HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES FaceType, UINT Level, IDirect3DSurface9** ppCubeMapSurface) override;
  HRESULT LockRect(D3DCUBEMAP_FACES FaceType, UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect,
                   DWORD Flags) override;
  HRESULT UnlockRect(D3DCUBEMAP_FACES FaceType, UINT Level) override;
  HRESULT AddDirtyRect(D3DCUBEMAP_FACES, const RECT*) override { return D3D_OK; }
};

class VolumeTexture : public IDirect3DVolumeTexture9, public TexCore {
 public:
  D3D_BASETEX_IMPL(IDirect3DVolumeTexture9, D3DRTYPE_VOLUMETEXTURE)
  HRESULT GetLevelDesc(UINT Level, D3DVOLUME_DESC* pDesc) override;
  HRESULT GetVolumeLevel(UINT Level, IDirect3DVolume9** ppVolumeLevel) override;
  HRESULT LockBox(UINT Level, D3DLOCKED_BOX* pLockedVolume, const D3DBOX* pBox, DWORD Flags) override;
  HRESULT UnlockBox(UINT Level) override;
  HRESULT AddDirtyBox(const D3DBOX*) override { return D3D_OK; }
};

TexCore* CoreOf(IDirect3DBaseTexture9* t);  // null for foreign or null pointers

// Vertex and index buffers: a GL buffer object plus a CPU copy that Lock hands out.
struct BufferCore : public ResourceCore {
  RefCount rc;
  GLuint buf = 0;
  std::vector<uint8_t> data;
  UINT lockOffset = 0, lockSize = 0;
  int locks = 0;
  bool Init(Device* d, UINT length, DWORD usage, D3DPOOL p);
  void Free();
  HRESULT Lock(UINT offset, UINT size, void** out, DWORD flags);
  HRESULT Unlock();
};

// Vertex and index buffers add Lock/Unlock through BufferCore.
#define D3D_BUFFER_IMPL(iface, rtype)                                                         \
  D3D_RESOURCE_IMPL(iface, rtype)                                                               \
  HRESULT Lock(UINT o, UINT s, void** p, DWORD f) override { return BufferCore::Lock(o, s, p, f); } \
  HRESULT Unlock() override { return BufferCore::Unlock(); }

class VertexBuffer : public IDirect3DVertexBuffer9, public BufferCore {
 public:
  DWORD fvf = 0;
  ~VertexBuffer() override { Free(); }
  D3D_BUFFER_IMPL(IDirect3DVertexBuffer9, D3DRTYPE_VERTEXBUFFER)
  HRESULT GetDesc(D3DVERTEXBUFFER_DESC* pDesc) override;
};

class IndexBuffer : public IDirect3DIndexBuffer9, public BufferCore {
 public:
  D3DFORMAT format = D3DFMT_INDEX16;
  ~IndexBuffer() override { Free(); }
  D3D_BUFFER_IMPL(IDirect3DIndexBuffer9, D3DRTYPE_INDEXBUFFER)
  HRESULT GetDesc(D3DINDEXBUFFER_DESC* pDesc) override;
};

class VertexDecl : public IDirect3DVertexDeclaration9 {
 public:
  RefCount rc;
  Device* device = nullptr;
  std::vector<D3DVERTEXELEMENT9> elements;  // without the end marker
  DWORD fvf = 0;                            // 0 unless made from a vertex format word
  D3D_IUNKNOWN_IMPL(IDirect3DVertexDeclaration9)
  D3D_REFCOUNT_IMPL
  HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
  HRESULT GetDeclaration(D3DVERTEXELEMENT9* pElement, UINT* pNumElements) override;
};
// The elements a vertex format word describes (stream 0); false for words this stand-in rejects.
bool ElementsFromFVF(DWORD fvf, std::vector<D3DVERTEXELEMENT9>* out);
UINT FVFStride(DWORD fvf);

// ---- swap chains and the device (device.cpp) ----------------------------------------------------------
class SwapChain : public IDirect3DSwapChain9 {
 public:
  RefCount rc;
  Device* device = nullptr;
  bool implicit = false;
  D3DPRESENT_PARAMETERS pp{};
  Surface* back = nullptr;
  GLuint resolved = 0;  // single-sample copy of a multisampled back buffer for presentation
  glplat::WindowTarget* target = nullptr;
  ~SwapChain() override;
  bool Create(Device* d, const D3DPRESENT_PARAMETERS& params, bool isImplicit);
  void Destroy();
  D3D_IUNKNOWN_IMPL(IDirect3DSwapChain9)
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Present(const RECT*, const RECT*, HWND, const RGNDATA*, DWORD) override;
  HRESULT GetFrontBufferData(IDirect3DSurface9* pDestSurface) override;
  HRESULT GetBackBuffer(UINT iBackBuffer, D3DBACKBUFFER_TYPE Type, IDirect3DSurface9** ppBackBuffer) override;
  HRESULT GetDisplayMode(D3DDISPLAYMODE* pMode) override;
  HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
  HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* p) override {
    if (!p) return D3DERR_INVALIDCALL;
    *p = pp;
    return D3D_OK;
  }
};

// ---- shaders (shader_device.cpp) ------------------------------------------------------------------
// What vertex and pixel shaders share: the function they were made from, its description, the
// compiled GL shader and the uniform block that carries the constant registers.
struct ShaderCore {
  RefCount rc;
  Device* device = nullptr;
  std::vector<uint8_t> function;
  ShaderInfo info;
  GLuint gl = 0;     // GL shader object
  GLuint block = 0;  // GL uniform buffer (0 when the shader has no constants)
  std::vector<uint8_t> blockData;
  HRESULT Init(Device* d, const DWORD* fn, bool pixel);
  void Free();
  // Copies the constant registers into the block and binds it.
  void Upload(const std::vector<float>& registers, GLuint binding);
};

#define D3D_SHADER_IMPL(iface)                                              \
  D3D_IUNKNOWN_IMPL(iface)                                                  \
  D3D_REFCOUNT_IMPL                                                         \
  HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;                  \
  HRESULT GetFunction(void* pData, UINT* pSizeOfData) override {            \
    if (!pSizeOfData) return D3DERR_INVALIDCALL;                            \
    if (pData) {                                                            \
      if (*pSizeOfData < function.size()) return D3DERR_INVALIDCALL;        \
      memcpy(pData, function.data(), function.size());                      \
    }                                                                       \
    *pSizeOfData = (UINT)function.size();                                   \
    return D3D_OK;                                                          \
  }

class VertexShader : public IDirect3DVertexShader9, public ShaderCore {
 public:
  ~VertexShader() override { Free(); }
  D3D_SHADER_IMPL(IDirect3DVertexShader9)
};
class PixelShader : public IDirect3DPixelShader9, public ShaderCore {
 public:
  ~PixelShader() override { Free(); }
  D3D_SHADER_IMPL(IDirect3DPixelShader9)
};

// Fixed-function vertex processing runs as a vertex program generated from the device state
// (ffp_vertex.cpp). The key holds the state that shapes the code; the values go in uniforms.
enum FfpFog : uint8_t {
  kFfpFogNone,
  kFfpFogVertex,  // factor per vertex from eye depth or distance, carried in gl_FogFragCoord as 1 - factor
  kFfpFogDepth,   // pixel fog on window depth (affine projections)
  kFfpFogW,       // pixel fog on eye depth (perspective projections)
};
enum FfpTexGen : uint8_t { kFfpGenNone, kFfpGenPosition, kFfpGenNormal, kFfpGenReflection, kFfpGenSphere };
struct FfpKey {
  uint8_t lighting = 0, lights = 0, lightType[8] = {};  // types of the enabled lights, in slot order
  uint8_t normal = 0, color0 = 0, color1 = 0;           // what the vertices carry
  uint8_t normalize = 0, localViewer = 0, specular = 0;
  uint8_t diffuseSrc = 0, ambientSrc = 0, specularSrc = 0, emissiveSrc = 0;  // 0 material, 1 colour 0, 2 colour 1
  uint8_t fog = kFfpFogNone, vertexFogMode = 0, rangeFog = 0;
  uint8_t weights = 0;     // blend weights read from the vertex (matrices used: weights + 1)
  uint8_t pointScale = 0;  // point size from the distance to the eye
  uint8_t texGen[8] = {};  // FfpTexGen per stage
  bool operator<(const FfpKey& o) const { return memcmp(this, &o, sizeof(FfpKey)) < 0; }
};
std::string FfpVertexSource(const FfpKey& key);
constexpr GLuint kFfpWeightLocation = 1;  // the blend weights' generic attribute
constexpr int kFfpLightVec4s = 7;         // uniform vectors per light in brv_light
struct FfpLocations {
  GLint worldView = -1, normalMat = -1, proj = -1, light = -1, material = -1, fog = -1, depth = -1, point = -1;
};

// Fixed-function pixel processing runs as a fragment program generated from the texture stage
// state (ffp_pixel.cpp) when no pixel shader is bound; the key holds what shapes its code.
enum FfpTexKind : uint8_t { kFfpTex2D, kFfpTexCube, kFfpTex3D };
enum FfpPixelFog : uint8_t { kFfpPixelFogNone, kFfpPixelFogLinear, kFfpPixelFogExp, kFfpPixelFogExp2 };
struct FfpPixelStage {
  uint8_t colorOp = 0, alphaOp = 0;
  uint8_t colorArg[3] = {}, alphaArg[3] = {};  // arguments 0, 1, 2 with their modifiers
  uint8_t resultTemp = 0;                      // the result goes to the temporary register
  uint8_t skip = 0;                            // samples a missing texture: passes the current colour on
  uint8_t texKind = kFfpTex2D;
  uint8_t projected = 0;  // D3DTTFF_PROJECTED: 2D and volume lookups divide by the last coordinate
};
struct FfpPixelKey {
  uint8_t stages = 0;  // stages before the first disabled one
  uint8_t specular = 0, fog = kFfpPixelFogNone;
  FfpPixelStage stage[8];
  bool operator<(const FfpPixelKey& o) const { return memcmp(this, &o, sizeof(FfpPixelKey)) < 0; }
};
std::string FfpPixelSource(const FfpPixelKey& key);
// Compiles one GL shader stage; 0 (with the compiler's log on stderr, naming what) on failure.
GLuint CompileGLShader(GLenum kind, const std::string& src, const char* what);
bool FfpPixelOpSupported(DWORD op);  // the operations the generated program runs
struct FfpPixelLocations {
  GLint tfactor = -1, constants = -1;
};

// A linked pair (vertex side: a vertex shader, the pre-transformed vertex program, or the generated
// fixed-function vertex program; pixel side: a pixel shader or fixed function).
struct ShaderProgram {
  GLuint program = 0;
  GLint adjust = -1, vp = -1, depth = -1, fog = -1;
  FfpLocations ffp;  // set when the vertex side is a generated fixed-function program
  FfpPixelLocations pixel;  // set when the pixel side is the generated fixed-function program
};

class Direct3D9;

// One draw call (Device::Draw). Vertices come from user memory (stream 0 only) when userVertices is
// set, otherwise from the bound streams; indices from user memory when userIndices is set, from
// the bound index buffer when startIndex is, and otherwise the draw is a plain vertex run.
struct DrawCall {
  static constexpr UINT kNoIndexBuffer = (UINT)-1;
  D3DPRIMITIVETYPE type{};
  UINT primitives = 0;
  const uint8_t* userVertices = nullptr;
  UINT userStride = 0;
  UINT userBytes = 0;  // of userVertices that the draw may read
  const void* userIndices = nullptr;
  D3DFORMAT userIndexFormat = D3DFMT_UNKNOWN;
  UINT startIndex = kNoIndexBuffer;  // the first index read from the bound index buffer
  INT baseVertex = 0;                // added to indices from the bound index buffer
  UINT firstVertex = 0;              // the first vertex of a run from the bound streams
};

struct LightSlot {
  D3DLIGHT9 light{};
  bool enabled = false;
};

class Device : public IDirect3DDevice9 {
 public:
  RefCount rc;
  Direct3D9* d3d = nullptr;
  D3DDEVICE_CREATION_PARAMETERS creation{};
  SwapChain* implicitChain = nullptr;
  Surface* autoDepth = nullptr;
  std::set<ResourceCore*> defaultPool;  // live default-pool resources
  bool needsReset = false;
  bool resetFailed = false;  // the last Reset failed: only Reset, TestCooperativeLevel and Release work
  bool inScene = false;
  bool RefusesCalls() const { return resetFailed && StrictOn(d3dtest::kStrictFailedReset); }

  // State.
  DWORD rs[256];
  DWORD tss[8][33];
  DWORD ss[16][14];
  D3DMATRIX world[4], view, proj, texm[8];
  std::map<DWORD, LightSlot> lights;
  D3DMATERIAL9 material{};
  float clip[8][4];
  D3DVIEWPORT9 viewport{};
  RECT scissor{};
  IDirect3DBaseTexture9* textures[16] = {};
  Surface* rt[4] = {};
  Surface* ds = nullptr;
  struct Stream {
    VertexBuffer* vb = nullptr;
    UINT offset = 0, stride = 0;
  } streams[16];
  IndexBuffer* indices = nullptr;
  VertexDecl* decl = nullptr;
  DWORD fvf = 0;
  VertexDecl* fvfDecl = nullptr;  // made for the current SetFVF
  IDirect3DVertexShader9* vs = nullptr;
  IDirect3DPixelShader9* ps = nullptr;
  std::vector<float> vsConstF, psConstF;
  std::vector<int> vsConstI, psConstI;
  std::vector<BOOL> vsConstB, psConstB;
  D3DCLIPSTATUS9 clipStatus{D3DCS_ALL, D3DCS_ALL};

  // GL objects.
  GLuint fbo = 0, samplers[16] = {}, white2D = 0, whiteCube = 0, white3D = 0, upVbo = 0, upIbo = 0;
  bool rhwFogFromSpecular = false;
  bool fboDirty = true;
  std::map<std::pair<GLuint, GLuint>, ShaderProgram> programs;  // by (vertex, pixel) GL shader
  GLuint rhwShader = 0;        // the pre-transformed vertex program as a shader to link with pixel shaders
  uint32_t shaderAttribs = 0;  // generic vertex attributes enabled for the current draw
  std::map<FfpKey, GLuint> ffpShaders;  // generated fixed-function vertex programs by key
  GLuint ffpShader = 0;                  // the one of the current draw (0: none)
  std::map<FfpPixelKey, GLuint> ffpPixelShaders;  // generated fixed-function pixel programs by key
  FfpPixelKey pixelKey;                            // the texture stage state of the current draw

  Device();
  ~Device() override;
  bool Init(Direct3D9* parent, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* pp);
  void DefaultState();
  void ReleaseBindings();
  bool Lost() const;
  void BindTargets();
  void ApplyState(bool pretransformed, const std::vector<D3DVERTEXELEMENT9>& elems);
  HRESULT Draw(const DrawCall& call);
  HRESULT ReadSurface(Surface* src, uint8_t* dst, UINT dstPitch, D3DFORMAT dstFormat);
  // Texture and sampler state of a stage on its GL unit (the unit is active afterwards).
  void ApplySampler(GLuint stage, TexCore* core);
  // Programmable drawing: links (or finds) the program of the bound shaders, makes it current and
  // feeds it constants, samplers and the window adjustment. False when the pair cannot be linked.
  bool UseShaders(bool rhw);
  // Streams to the vertex shader's inputs by semantic; clears them again after the draw.
  void BindShaderInput(const D3DVERTEXELEMENT9& e, GLuint buf, uintptr_t base, UINT stride);
  void UnbindShaderInputs();
  void ForgetShader(GLuint gl);  // drops the linked programs a destroyed shader took part in
  void FreeShaderPrograms();
  // Fixed-function vertex processing (ffp_vertex.cpp): the key of the current state for the
  // declaration's elements, the compiled program of a key (0 when it fails), and its uniforms.
  FfpKey MakeFfpKey(const std::vector<D3DVERTEXELEMENT9>& elems) const;
  GLuint FfpShaderFor(const FfpKey& key);
  void FfpFindLocations(GLuint program, FfpLocations* loc);
  void FfpUpload(const FfpLocations& loc);
  // Fixed-function pixel processing (ffp_pixel.cpp): the compiled program of a key (0 when it
  // fails), and its uniforms.
  GLuint FfpPixelShaderFor(const FfpPixelKey& key);
  void FfpPixelFindLocations(GLuint program, FfpPixelLocations* loc);
  void FfpPixelUpload(const FfpPixelLocations& loc);

  D3D_IUNKNOWN_IMPL(IDirect3DDevice9)
  D3D_REFCOUNT_IMPL
  HRESULT TestCooperativeLevel() override;
  UINT GetAvailableTextureMem() override { return 256u << 20; }
  HRESULT EvictManagedResources() override { return D3D_OK; }
  HRESULT GetDirect3D(IDirect3D9** ppD3D9) override;
  HRESULT GetDeviceCaps(D3DCAPS9* pCaps) override;
  HRESULT GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) override;
  HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* p) override {
    if (!p) return D3DERR_INVALIDCALL;
    *p = creation;
    return D3D_OK;
  }
  HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pp, IDirect3DSwapChain9** pSwapChain) override;
  HRESULT GetSwapChain(UINT iSwapChain, IDirect3DSwapChain9** pSwapChain) override;
  UINT GetNumberOfSwapChains() override { return 1; }
  HRESULT Reset(D3DPRESENT_PARAMETERS* pp) override;
  HRESULT ResetChains(D3DPRESENT_PARAMETERS* pp);  // Reset's work, before the parameters go back
  HRESULT Present(const RECT*, const RECT*, HWND, const RGNDATA*) override;
  HRESULT GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                        IDirect3DSurface9** ppBackBuffer) override;
  HRESULT CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                        IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) override;
  HRESULT CreateVolumeTexture(UINT Width, UINT Height, UINT Depth, UINT Levels, DWORD Usage, D3DFORMAT Format,
                              D3DPOOL Pool, IDirect3DVolumeTexture9** ppVolumeTexture,
                              HANDLE* pSharedHandle) override;
  HRESULT CreateCubeTexture(UINT EdgeLength, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                            IDirect3DCubeTexture9** ppCubeTexture, HANDLE* pSharedHandle) override;
  HRESULT CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                             IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE* pSharedHandle) override;
  HRESULT CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                            IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE* pSharedHandle) override;
  HRESULT CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                             DWORD MultisampleQuality, BOOL Lockable, IDirect3DSurface9** ppSurface,
                             HANDLE* pSharedHandle) override;
  HRESULT CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                                    DWORD MultisampleQuality, BOOL Discard, IDirect3DSurface9** ppSurface,
                                    HANDLE* pSharedHandle) override;
  HRESULT UpdateSurface(IDirect3DSurface9* src, const RECT* srcRect, IDirect3DSurface9* dst,
                        const POINT* dstPoint) override;
  HRESULT UpdateTexture(IDirect3DBaseTexture9* src, IDirect3DBaseTexture9* dst) override;
  HRESULT GetRenderTargetData(IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface) override;
  HRESULT GetFrontBufferData(UINT iSwapChain, IDirect3DSurface9* pDestSurface) override;
  HRESULT StretchRect(IDirect3DSurface9* src, const RECT* srcRect, IDirect3DSurface9* dst, const RECT* dstRect,
                      D3DTEXTUREFILTERTYPE Filter) override;
  HRESULT ColorFill(IDirect3DSurface9* pSurface, const RECT* pRect, D3DCOLOR color) override;
  HRESULT CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                      IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) override;
  HRESULT SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) override;
  HRESULT GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) override;
  HRESULT SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) override;
  HRESULT GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil) override;
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) override;
  HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override;
  HRESULT SetViewport(const D3DVIEWPORT9* pViewport) override;
  HRESULT GetViewport(D3DVIEWPORT9* pViewport) override;
  HRESULT SetMaterial(const D3DMATERIAL9* pMaterial) override;
  HRESULT GetMaterial(D3DMATERIAL9* pMaterial) override;
  HRESULT SetLight(DWORD Index, const D3DLIGHT9* pLight) override;
  HRESULT GetLight(DWORD Index, D3DLIGHT9* pLight) override;
  HRESULT LightEnable(DWORD Index, BOOL Enable) override;
  HRESULT GetLightEnable(DWORD Index, BOOL* pEnable) override;
  HRESULT SetClipPlane(DWORD Index, const float* pPlane) override;
  HRESULT GetClipPlane(DWORD Index, float* pPlane) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override;
  HRESULT SetClipStatus(const D3DCLIPSTATUS9* pClipStatus) override;
  HRESULT GetClipStatus(D3DCLIPSTATUS9* pClipStatus) override;
  HRESULT GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) override;
  HRESULT SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) override;
  HRESULT GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) override;
  HRESULT SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override;
  HRESULT GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) override;
  HRESULT SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) override;
  HRESULT ValidateDevice(DWORD* pNumPasses) override;
  HRESULT SetScissorRect(const RECT* pRect) override;
  HRESULT GetScissorRect(RECT* pRect) override;
  HRESULT SetSoftwareVertexProcessing(BOOL) override { return D3D_OK; }
  BOOL GetSoftwareVertexProcessing() override { return (creation.BehaviorFlags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0; }
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex, UINT MinVertexIndex,
                               UINT NumVertices, UINT startIndex, UINT primCount) override;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount, const void* pVertexStreamZeroData,
                          UINT VertexStreamZeroStride) override;
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex, UINT NumVertices,
                                 UINT PrimitiveCount, const void* pIndexData, D3DFORMAT IndexDataFormat,
                                 const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) override;
  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* pVertexElements,
                                  IDirect3DVertexDeclaration9** ppDecl) override;
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) override;
  HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl) override;
  HRESULT SetFVF(DWORD FVF) override;
  HRESULT GetFVF(DWORD* pFVF) override;
  HRESULT CreateVertexShader(const DWORD* pFunction, IDirect3DVertexShader9** ppShader) override;
  HRESULT SetVertexShader(IDirect3DVertexShader9* pShader) override;
  HRESULT GetVertexShader(IDirect3DVertexShader9** ppShader) override;
  HRESULT SetVertexShaderConstantF(UINT r, const float* p, UINT n) override;
  HRESULT GetVertexShaderConstantF(UINT r, float* p, UINT n) override;
  HRESULT SetVertexShaderConstantI(UINT r, const int* p, UINT n) override;
  HRESULT GetVertexShaderConstantI(UINT r, int* p, UINT n) override;
  HRESULT SetVertexShaderConstantB(UINT r, const BOOL* p, UINT n) override;
  HRESULT GetVertexShaderConstantB(UINT r, BOOL* p, UINT n) override;
  HRESULT SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes,
                          UINT Stride) override;
  HRESULT GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData, UINT* pOffsetInBytes,
                          UINT* pStride) override;
  HRESULT SetIndices(IDirect3DIndexBuffer9* pIndexData) override;
  HRESULT GetIndices(IDirect3DIndexBuffer9** ppIndexData) override;
  HRESULT CreatePixelShader(const DWORD* pFunction, IDirect3DPixelShader9** ppShader) override;
  HRESULT SetPixelShader(IDirect3DPixelShader9* pShader) override;
  HRESULT GetPixelShader(IDirect3DPixelShader9** ppShader) override;
  HRESULT SetPixelShaderConstantF(UINT r, const float* p, UINT n) override;
  HRESULT GetPixelShaderConstantF(UINT r, float* p, UINT n) override;
  HRESULT SetPixelShaderConstantI(UINT r, const int* p, UINT n) override;
  HRESULT GetPixelShaderConstantI(UINT r, int* p, UINT n) override;
  HRESULT SetPixelShaderConstantB(UINT r, const BOOL* p, UINT n) override;
  HRESULT GetPixelShaderConstantB(UINT r, BOOL* p, UINT n) override;
};

std::set<Device*>& LiveDevices();  // devices not yet destroyed

// ---- the Direct3D object (d3d9.cpp) ---------------------------------------------------------------------
class Direct3D9 : public IDirect3D9 {
 public:
  RefCount rc;
  D3D_IUNKNOWN_IMPL(IDirect3D9)
  D3D_REFCOUNT_IMPL
  HRESULT RegisterSoftwareDevice(void*) override { return D3DERR_INVALIDCALL; }
  UINT GetAdapterCount() override;
  HRESULT GetAdapterIdentifier(UINT Adapter, DWORD Flags, D3DADAPTER_IDENTIFIER9* pIdentifier) override;
  UINT GetAdapterModeCount(UINT Adapter, D3DFORMAT Format) override;
  HRESULT EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode, D3DDISPLAYMODE* pMode) override;
  HRESULT GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) override;
  HRESULT CheckDeviceType(UINT Adapter, D3DDEVTYPE DevType, D3DFORMAT AdapterFormat, D3DFORMAT BackBufferFormat,
                          BOOL bWindowed) override;
  HRESULT CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage,
                            D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) override;
  HRESULT CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat, BOOL Windowed,
                                     D3DMULTISAMPLE_TYPE MultiSampleType, DWORD* pQualityLevels) override;
  HRESULT CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                 D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat) override;
  HRESULT CheckDeviceFormatConversion(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SourceFormat,
                                      D3DFORMAT TargetFormat) override;
  HRESULT GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps) override;
  HMONITOR GetAdapterMonitor(UINT) override { return nullptr; }
  HRESULT CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                       D3DPRESENT_PARAMETERS* pp, IDirect3DDevice9** ppReturnedDeviceInterface) override;
};

bool ValidAdapter(UINT adapter);
const char* RhwVertexSource();  // the pre-transformed vertex program's GLSL (draw.cpp)
// Drops what the draw path remembers of the GL state it sent (draw.cpp): the next draw sends all.
void ForgetSentGLState();
// Drops a texture about to be deleted from the record of unit bindings (draw.cpp).
void ForgetSentTexture(GLuint tex);
// GL samples for a multisample type and quality; 0 for none, -1 when not available.
int SamplesFor(D3DMULTISAMPLE_TYPE type, DWORD quality);
int MaxSamples();
bool ValidDevType(D3DDEVTYPE t);
D3DFORMAT DisplayFormat();
// True when GL can render to / filter this format (asked of the GL implementation once).
bool Renderable(const FormatInfo* f);
bool Filterable(const FormatInfo* f);
void FillCaps(D3DDEVTYPE type, UINT adapter, D3DCAPS9* caps);

}  // namespace d3d
