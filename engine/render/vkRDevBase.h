// The abstract render device every drawing goes through, and the global device context.
//
// The base class owns what is the same on every back end: the transform state (projection,
// world, view, eight texture matrices) with a cache of sixteen derived matrices, the font list,
// the static screen quad and the draw stacks (per-frame render queues). Everything that talks to
// a graphics API is a virtual operation a back end (DXRDev, GLRDev, ...) implements. All numeric
// state values crossing this interface use the Direct3D 9 numbering; other back ends translate.
//
// Transforms: the base versions of SetProjection, SetView, SetWorld, ResetTextureMatrix and
// SetTextureMatrix store the matrix and clear the cache bits it invalidates; a back end
// overrides them, calls the base version and sends the matrix to its fixed-function pipeline.
// The composite operations (SetPerspective, SetOrtho, SetScreenProjection, Reset*/Mul* of world,
// view and texture matrices) are built on those five, so a back end need not override them.
// The *Cached operations store without sending anything.
//
// The virtual operations keep one fixed order (families contiguous); back ends append theirs
// after the last one (DrawQueued).
#pragma once
#include <cstdint>

#include "core/vkList.h"
#include "core/vkMap.h"
#include "core/vkMath.h"
#include "win32/win32.h"

class vkRDevBase;
class vkFontBase;     // render/vkFontBase.h
class vkMesh;         // model/vkMesh.h: a named mesh of a model (levels of detail, material)
class vkMeshBase;     // one vertex/index buffer object (a level of a vkMesh)
class vkShader;       // material/vkShader.h: a material of the material scripts
class vkHWShader;     // an HLSL shader object
class vkShadowMesh;   // a stencil shadow volume

// ---- enumerations (Direct3D 9 numbering) ------------------------------------------------------

// Clear flags.
#define VKCLEAR_TARGET 1u
#define VKCLEAR_DEPTH 2u
#define VKCLEAR_STENCIL 4u

// Compare functions.
#define VKCMP_NEVER 1
#define VKCMP_LESS 2
#define VKCMP_EQUAL 3
#define VKCMP_LESSEQUAL 4
#define VKCMP_GREATER 5
#define VKCMP_NOTEQUAL 6
#define VKCMP_GREATEREQUAL 7
#define VKCMP_ALWAYS 8

// Blend factors.
#define VKBLEND_ZERO 1
#define VKBLEND_ONE 2
#define VKBLEND_SRCCOLOR 3
#define VKBLEND_INVSRCCOLOR 4
#define VKBLEND_SRCALPHA 5
#define VKBLEND_INVSRCALPHA 6
#define VKBLEND_DESTALPHA 7
#define VKBLEND_INVDESTALPHA 8
#define VKBLEND_DESTCOLOR 9
#define VKBLEND_INVDESTCOLOR 10
#define VKBLEND_SRCALPHASAT 11
#define VKBLEND_BOTHSRCALPHA 12
#define VKBLEND_BOTHINVSRCALPHA 13
#define VKBLEND_BLENDFACTOR 14
#define VKBLEND_INVBLENDFACTOR 15

// Cull modes.
#define VKCULL_NONE 1
#define VKCULL_CW 2
#define VKCULL_CCW 3

// Fill/shade modes of SetFillMode.
#define VKFILL_POINT 1
#define VKFILL_WIREFRAME 2
#define VKFILL_GOURAUD 3
#define VKFILL_FLAT 4
#define VKFILL_PHONG 5

// Texture filters and address modes.
#define VKFILTER_NONE 0
#define VKFILTER_POINT 1
#define VKFILTER_LINEAR 2
#define VKFILTER_ANISOTROPIC 3
#define VKADDRESS_WRAP 1
#define VKADDRESS_MIRROR 2
#define VKADDRESS_CLAMP 3
#define VKADDRESS_BORDER 4
#define VKADDRESS_MIRRORONCE 5

// Texture formats used by the engine (0 = the back buffer's format).
#define VKFMT_R8G8B8 20
#define VKFMT_A8R8G8B8 21
#define VKFMT_A1R5G5B5 25
#define VKFMT_A4R4G4B4 26
#define VKFMT_A16B16G16R16F 113
#define VKFMT_A32B32G32R32F 116

// Render target flags (CreateRenderTarget) and the kind bits shared with image descriptions and
// texture load flags.
#define VKRT_TEXTURE2D 0x08u
#define VKRT_CUBE 0x10u
#define VKRT_VOLUME 0x20u
#define VKRT_DEPTH 0x40u
#define VKRT_A8R8G8B8 0x100u
#define VKRT_A16B16G16R16F 0x200u
#define VKRT_A32B32G32R32F 0x400u

// Texture load flags (LoadTexture).
#define VKTEX_MIPMAP 0x1u
#define VKTEX_2D 0x8u
#define VKTEX_CUBE 0x10u
#define VKTEX_VOLUME 0x20u
#define VKTEX_FILE 0x1000u

// Device flags of the global context.
#define VKRDEV_FULLSCREEN 0x04u  // non-windowed device
#define VKRDEV_KEEPCULL 0x08u    // material passes leave the cull mode alone
#define VKRDEV_VSYNC 0x10u       // wait for vertical retrace on present
#define VKRDEV_KEEPBLEND 0x20u   // the end of a material pass leaves blending on

// Validity bits of the derived matrices (cache flags). A world, view or projection change clears
// the bits of every derived matrix built from it.
#define VKMAT_WV 0x2u
#define VKMAT_WI 0x10u
#define VKMAT_WIT 0x20u
#define VKMAT_WVI 0x40u
#define VKMAT_WVIT 0x80u
#define VKMAT_WVP 0x100u
#define VKMAT_WVPT 0x200u
#define VKMAT_WVPI 0x400u
#define VKMAT_WVPIT 0x800u
#define VKMAT_VP 0x1000u
#define VKMAT_VI 0x2000u
#define VKMAT_VIT 0x4000u
#define VKMAT_VPI 0x8000u
#define VKMAT_VPIT 0x10000u
#define VKMAT_PI 0x20000u
#define VKMAT_PIT 0x40000u
#define VKMAT_WORLD_MASK 0xFF2u
#define VKMAT_VIEW_MASK 0x1FFC2u
#define VKMAT_PROJECTION_MASK 0x79F00u

// ---- records crossing the interface ------------------------------------------------------------

// Image description of CreateTexture: 13 fields in this order (size is the description's byte
// size as the engine's files and callers know it, 52).
struct VKIMAGEDESC {
  uint32_t size;
  int width;
  int height;
  int bytesPerPixel;
  const void* pixels;  // may be null
  uint32_t flags;      // 0x01 generate mips, 0x08/0x10/0x20 kind, 0x40 depth-stencil texture
  int mipLevels;
  int format;
  uint32_t usage;
  int pool;
  uint32_t reserved[2];
  int depth;  // volumes
};

// Light record of SetLight (Direct3D light numbering: 1 point, 2 spot, 3 directional).
struct vkVLight {
  int type;
  VKVEC4 diffuse;
  VKVEC4 specular;
  VKVEC4 ambient;
  VKVEC3 position;
  VKVEC3 direction;
  float range;
  float falloff;
  float attenuation0;
  float attenuation1;
  float attenuation2;
  float theta;  // inner cone angle
  float phi;    // outer cone angle
};

// Fog record of SetFog; the defaults are the devices' initial fog state.
struct vkFog {
  uint8_t enable = 0;
  uint8_t rangeFog = 0;
  float start = 30.0f;
  float end = 500.0f;
  float density = 1.0f;
  uint32_t color = 0;
  int tableMode = 0;
  int vertexMode = 3;  // linear
  float colorValue[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // the colour as r, g, b, a in 0..1, for effects
};

// One vertex of the screen quad: 80 bytes, the Direct3D layout XYZ | DIFFUSE | TEX8.
struct defQuadVertex {
  float x, y, z;
  uint32_t color;  // native colour
  float uv[8][2];
};
static_assert(sizeof(defQuadVertex) == 80, "screen quad vertices are 80 bytes");

// One queued draw.
struct defRenderNode {
  vkShader* material;  // may be null
  vkMesh* mesh;
  VKMATRIX world;  // the world matrix at queue time, for draws without material
};

// The draws of one frame for one purpose, played back later.
class defDrawStack {
 public:
  static constexpr int kNodeCapacity = 4096;
  static constexpr int kSortedCapacity = 2048;

  vk::List<defRenderNode> nodes;          // storage of every queued draw of this frame
  vk::List<defRenderNode*> unsorted;      // no material, or material flag 0x2 (opaque)
  vk::List<defRenderNode*> unsorted2;     // material flag 0x1000 (mask)
  vk::Link<defRenderNode*> sorted;        // everything else, ascending key

  defDrawStack();
  // A copy holds its own nodes; its lists point into them in the same order.
  defDrawStack(const defDrawStack& o);
  defDrawStack& operator=(const defDrawStack& o);
  virtual ~defDrawStack() = default;

  void Clear();
  // Appends a node to the storage and returns it; the lists' pointers follow the storage when it
  // grows. Null when the storage could not grow.
  defRenderNode* AddNode(vkShader* material, vkMesh* mesh);

 private:
  void Rebase(const defRenderNode* oldBase);
};

// ---- the device -----------------------------------------------------------------------------------

class vkRDevBase {
 public:
  // ---- state, in this order ----
  int currentDrawStack = 0;            // the stack QueueMesh/QueueSortedMesh fill
  vk::List<defDrawStack> drawStacks;   // two at construction
  vk::List<vkFontBase*> fonts;         // owned
  uint32_t cacheFlags = 0;             // VKMAT_* validity bits
  VKMATRIX projection;
  VKMATRIX world;
  VKMATRIX view;
  VKMATRIX textureMatrix[8];
  VKMATRIX derived[16];  // indexed by DerivedSlot(bit)

  // The one screen quad of all rectangle, quad and triangle drawing; corners top-left,
  // top-right, bottom-right, bottom-left.
  static defQuadVertex quad[4];

  vkRDevBase();
  vkRDevBase(const vkRDevBase&) = delete;
  vkRDevBase& operator=(const vkRDevBase&) = delete;

  // ---- lifetime, identity and colour ----
  // Releases what the base owns (its Release) and stops being the current device.
  virtual ~vkRDevBase();
  virtual bool Create(HWND window) = 0;
  // Base: releases the fonts. Back ends release their resources and call this.
  virtual void Release();
  virtual const char* GetDescription() = 0;
  virtual const char* GetName() = 0;
  // Base: the neutral form 0xAARRGGBB, unchanged (Direct3D's). Others swap red and blue.
  virtual uint32_t ToNativeColor(uint32_t argb);
  // Base: (a << 24) | (r << 16) | (g << 8) | b, each component taken as its low byte.
  virtual uint32_t MakeColor(int r, int g, int b, int a);

  // ---- fonts ----
  // The back end's font class bound to this device, created with (face, size, flags); the caller
  // registers it with AddFont.
  virtual vkFontBase* CreateTextFont(int size, const char* face, int flags) = 0;
  // Takes ownership, stores this device in the font; the new index (-1 for null or no storage,
  // in which case the font is deleted).
  virtual int AddFont(vkFontBase* font);
  virtual vkFontBase* GetFont(int index);
  virtual void ReleaseFonts();
  // The font's Print at pixel (x, y) with the text's length; nothing for a missing font or text.
  virtual void PrintText(int font, float x, float y, const char* text);

  // ---- frame ----
  virtual void Clear(uint32_t flags) = 0;
  virtual void Resize(int width, int height) = 0;
  virtual bool BeginFrame() = 0;
  virtual void EndFrame() = 0;
  virtual bool Present() = 0;
  virtual void SetClearColor(uint32_t color) = 0;
  virtual void SetViewport(int x, int y, int width, int height) = 0;
  virtual void SetRenderTarget(int texture, int surface, int target) = 0;
  virtual void SetColorWriteMask(uint32_t mask) = 0;

  // ---- transforms applied to the fixed-function pipeline ----
  virtual void SetProjection(const VKMATRIX& m);
  // Right-handed perspective, depth 0..1; fov is the vertical field of view in degrees.
  virtual void SetPerspective(float fovDegrees, float aspect, float zn, float zf);
  // projection := m, then ResetWorld, ResetView, ResetTextureMatrix(0).
  virtual void SetScreenProjection(const VKMATRIX& m);
  // Pixel projection over (0, right) × (bottom, 0) with z from zn to zf at depth 0 to 1 (see
  // OrthoMatrix); then ResetWorld, ResetView, ResetTextureMatrix(0). The 2D overlay passes
  // (width - 1, height - 1, 0, 1).
  virtual void SetOrtho(float right, float bottom, float zn, float zf);
  virtual void ResetView();
  virtual void SetView(const VKMATRIX& m);
  virtual void MulView(const VKMATRIX& m);  // view := m × view
  virtual void ResetWorld();
  virtual void SetWorld(const VKMATRIX& m);
  virtual void MulWorld(const VKMATRIX& m);  // world := m × world
  // Stage 0..7 (others ignored). Reset switches the stage's texture transform off; Set and Mul
  // switch it on with four projected coordinates (back end).
  virtual void ResetTextureMatrix(int stage);
  virtual void SetTextureMatrix(const VKMATRIX& m, int stage);
  virtual void MulTextureMatrix(const VKMATRIX& m, int stage);  // tex := m × tex

  // ---- transforms kept only in the matrix cache ----
  virtual void ResetViewCached();
  virtual void SetViewCached(const VKMATRIX& m);
  virtual void MulViewCached(const VKMATRIX& m);
  virtual void ResetWorldCached();
  virtual void SetWorldCached(const VKMATRIX& m);
  virtual void MulWorldCached(const VKMATRIX& m);
  virtual void SetProjectionCached(const VKMATRIX& m);
  virtual void SetPerspectiveCached(float fovDegrees, float aspect, float zn, float zf);

  // ---- transform queries: fill out and return it; derived ones compute on first use ----
  virtual VKMATRIX& GetProjection(VKMATRIX& out);
  virtual VKMATRIX& GetWorld(VKMATRIX& out);
  virtual VKMATRIX& GetView(VKMATRIX& out);
  virtual VKMATRIX& GetTextureMatrix(VKMATRIX& out, int stage);  // identity for a bad stage
  virtual VKMATRIX& GetViewInverse(VKMATRIX& out);
  virtual VKMATRIX& GetViewInverseTranspose(VKMATRIX& out);
  virtual VKMATRIX& GetViewProjection(VKMATRIX& out);
  virtual VKMATRIX& GetViewProjectionInverse(VKMATRIX& out);
  virtual VKMATRIX& GetViewProjectionInverseTranspose(VKMATRIX& out);
  virtual VKMATRIX& GetWorldView(VKMATRIX& out);
  virtual VKMATRIX& GetWorldViewInverse(VKMATRIX& out);
  virtual VKMATRIX& GetWorldViewInverseTranspose(VKMATRIX& out);
  virtual VKMATRIX& GetWorldViewProjection(VKMATRIX& out);
  virtual VKMATRIX& GetWorldViewProjectionTranspose(VKMATRIX& out);
  virtual VKMATRIX& GetWorldViewProjectionInverse(VKMATRIX& out);
  virtual VKMATRIX& GetWorldViewProjectionInverseTranspose(VKMATRIX& out);
  virtual VKMATRIX& GetWorldInverse(VKMATRIX& out);
  virtual VKMATRIX& GetWorldInverseTranspose(VKMATRIX& out);
  virtual VKMATRIX& GetProjectionInverse(VKMATRIX& out);
  virtual VKMATRIX& GetProjectionInverseTranspose(VKMATRIX& out);

  // ---- texture coordinate generation for stage 0 ----
  virtual void TexGenOff() = 0;
  virtual void TexGenSphereMap() = 0;
  virtual void TexGenCameraPosition() = 0;
  virtual void TexGenReflection() = 0;
  virtual void TexGenNormal() = 0;
  virtual void TexGenProjective(const VKMATRIX& m) = 0;

  // ---- effects (empty or out-of-range ids are ignored) ----
  virtual int CreateEffect(const char* file) = 0;  // -1 on failure
  virtual void ReleaseEffect(int effect) = 0;
  virtual void SetEffectValue(int effect, const char* name, const void* data, int bytes) = 0;
  virtual void BindEffectSemantic(int effect, const char* name, const char* builtin) = 0;
  virtual void SetEffectTexture(int effect, const char* name, int texture) = 0;
  virtual void PrepareMaterialEffects(vkShader* material) = 0;
  virtual void UpdateEffectMatrices(vkShader* material) = 0;

  // ---- materials on or off, stencil shadows ----
  virtual void EnableMaterials(bool on) = 0;
  virtual void EndShadowVolume() = 0;
  virtual void BeginShadowVolume() = 0;
  virtual void DrawShadowVolume(vkShadowMesh* mesh) = 0;
  virtual void DrawShadowOverlay() = 0;

  // ---- textures and render targets (ids: 0 = none) ----
  virtual int CreateTexture(const VKIMAGEDESC& desc) = 0;
  virtual int LoadTexture(const char* name, int size, uint32_t flags, const void* data) = 0;
  virtual void ReleaseTexture(int texture) = 0;
  virtual void SetTexture(int texture, int stage) = 0;
  virtual void UpdateTexture(int texture, const void* pixels, int bytesPerPixel, int level, int face,
                             int sourceFormat) = 0;
  virtual void CopyTexture(int source, int destination) = 0;
  virtual int CreateNormalCube(int size) = 0;
  virtual int CreateRenderTarget(int width, int height, uint32_t flags, int depth, int format) = 0;

  // ---- sampler and texture-stage state (stage 0..7) ----
  virtual void SetTextureFilter(int filter, int stage) = 0;
  virtual void SetTextureAddress(int mode, int stage) = 0;
  virtual void SetBorderColor(uint32_t color, int stage) = 0;
  virtual void SetAlphaOp(int stage, int op, int arg1, int arg2) = 0;
  virtual void SetColorOp(int stage, int op, int arg1, int arg2) = 0;
  virtual void DisableStage(int stage) = 0;
  virtual void SetTextureFactor(uint32_t color) = 0;
  virtual void SetTexCoordIndex(int stage, int index) = 0;

  // ---- object factories (the caller owns the result) ----
  virtual vkMeshBase* CreateMesh(bool hardware) = 0;
  virtual vkHWShader* CreateShader() = 0;

  // ---- screen quad (colours are native colours; sets 0..7, others ignored) ----
  virtual void SetQuadColors(uint32_t topLeft, uint32_t topRight, uint32_t bottomRight, uint32_t bottomLeft);
  virtual void SetQuadColor(uint32_t color);
  virtual void ResetQuadUV(int set);
  // rect = {left u, top v, right u, bottom v}
  virtual void SetQuadUVRect(const float* rect, int set);
  // uv = u, v per corner in corner order
  virtual void SetQuadUV(const float* uv, int set);

  // ---- drawing ----
  virtual void DrawMeshMaterial(vkMesh* mesh, vkShader* material) = 0;
  virtual void DrawMeshImmediate(vkMeshBase* mesh) = 0;
  virtual void DrawMesh(vkMesh* mesh) = 0;
  virtual void DrawQuad(const VKVEC3& topLeft, const VKVEC3& topRight, const VKVEC3& bottomRight,
                        const VKVEC3& bottomLeft, uint32_t color) = 0;
  virtual void DrawQuadColors(const VKVEC3& topLeft, const VKVEC3& topRight, const VKVEC3& bottomRight,
                              const VKVEC3& bottomLeft, uint32_t cTopLeft, uint32_t cTopRight,
                              uint32_t cBottomRight, uint32_t cBottomLeft) = 0;
  // rect = {x0, y0, x1, y1}
  virtual void DrawRectMaterial(const float* rect, vkShader* material) = 0;
  virtual void DrawRect(const float* rect) = 0;
  virtual void DrawTriangle(const VKVEC3& a, const VKVEC3& b, const VKVEC3& c) = 0;
  // Points are three floats each, stride bytes apart (0 means 12).
  virtual void DrawLineStrip(const void* points, int count, int stride, float width) = 0;
  virtual void DrawLines(const void* points, int count, int stride) = 0;
  virtual void DrawPolyline(const void* points, int count, int stride) = 0;
  virtual void DrawPoints(const void* points, int count, int stride, float size) = 0;

  // ---- fixed-function render state ----
  virtual void SetFillMode(int mode) = 0;
  virtual void EnableAlphaTest(bool on) = 0;
  virtual void SetAlphaTest(int func, int reference) = 0;  // reference 0..255; switches the test on
  virtual void EnableBlend(bool on) = 0;
  virtual void SetBlend(int source, int destination) = 0;  // switches blending on
  virtual void SetCullMode(int mode) = 0;
  virtual void EnableDepthTest(bool on) = 0;
  virtual void EnableDepthWrite(bool on) = 0;
  virtual void SetDepthFunc(int func) = 0;
  virtual void SetDepthBias(float bias, float slopeBias) = 0;
  virtual void EnableClipPlanes(bool on) = 0;
  // rect = {x0, y0, x1, y1}. Base: SetClipPlane with (1,0,0,-x0), (0,1,0,-y0), (-1,0,0,x1),
  // (0,-1,0,y1) as planes 0..3.
  virtual void SetClipRect(const float* rect);
  // index 0..3; plane = 4 floats, or null to disable the plane.
  virtual void SetClipPlane(int index, const float* plane) = 0;
  virtual void EnableLighting(bool on) = 0;
  virtual void SetLightColors(int light, const VKVEC4& ambient, const VKVEC4& diffuse, const VKVEC3& position) = 0;
  virtual void SetLight(int light, const vkVLight& record) = 0;
  virtual void SetLightDirection(int light, const VKVEC3& direction) = 0;
  virtual void DisableLight(int light) = 0;
  virtual void EnableFog(bool on) = 0;
  virtual void SetFog(const vkFog& fog) = 0;
  virtual void SetFogColor(uint32_t color) = 0;
  // ambient, diffuse, specular, emissive: four floats each.
  virtual void SetMaterialColors(int unused, const float* ambient, const float* diffuse, const float* specular,
                                 const float* emissive, float power) = 0;
  virtual void EnableSpecular(bool on) = 0;

  // ---- swap chains (id 0 = the device's own window) ----
  virtual int CreateSwapChain(HWND window) = 0;
  virtual void SetSwapChain(int chain) = 0;
  virtual void ReleaseSwapChain(int chain) = 0;

  // ---- miscellaneous ----
  virtual void SetVSync(bool on) = 0;
  virtual uint32_t GetTextureMemory() = 0;

  // ---- draw stacks (a bad stack index is ignored) ----
  virtual void ClearDrawStack(int stack);
  // With a material, UpdateEffectMatrices first; then into the current stack by the material's
  // flags: 0x10 not queued; none → unsorted (with the current world copied); 0x1000 → second
  // unsorted; 0x2 → unsorted; else sorted by ascending key (dropped when the 2048 sorted
  // entries are used up).
  virtual void QueueMesh(vkMesh* mesh, vkShader* material, float key);
  // Into the sorted list whatever the bits 0x2 and 0x1000 (0x10 is still not queued).
  virtual void QueueSortedMesh(vkMesh* mesh, vkShader* material, float key);
  // Unsorted, second unsorted, EnableLighting(false), SetFogColor(0), sorted.
  virtual void FlushDrawStack(int stack);
  virtual void FlushUnsorted(int stack);
  virtual void FlushSortedLit(bool lighting, int stack);
  virtual void FlushSorted(int stack);
  virtual void UpdateQueuedEffects(int stack);
  // count empty stacks (count < 0 counts as 0); stack 0 becomes current.
  virtual void SetDrawStackCount(int count);
  // With a material DrawMeshMaterial; without, SetWorld(node world), the default fixed-function
  // material and the mesh's own Draw.
  virtual void DrawQueued(defRenderNode* node);

  // ---- helpers for back ends (not virtual) ----
  // Writes the quad's corner positions.
  static void SetQuadPositions(const VKVEC3& topLeft, const VKVEC3& topRight, const VKVEC3& bottomRight,
                               const VKVEC3& bottomLeft);
  // The rectangle's corners (x0,y0), (x1,y0), (x1,y1), (x0,y1) at z = 0.
  static void SetQuadRect(const float* rect);
  // The right-handed perspective of SetPerspective (fov in degrees).
  static VKMATRIX& PerspectiveMatrix(VKMATRIX& out, float fovDegrees, float aspect, float zn, float zf);
  // The pixel projection of SetOrtho: x from 0 to right onto -1..1, y from 0 down to bottom onto
  // 1..-1, and z from zn to zf onto the device's depth range 0..1: the 2D passes (drawn at
  // z = 0) land on depth 0, and whatever is drawn at z up to zf stays inside the range rather
  // than past its far end. A zero extent (a one-pixel window, zn = zf) is taken as one unit
  // instead of dividing by zero.
  static VKMATRIX& OrthoMatrix(VKMATRIX& out, float right, float bottom, float zn, float zf);
  // Position in derived[] of a VKMAT_* bit, -1 for a bit that is not one.
  static int DerivedSlot(uint32_t bit);

 private:
  void StoreProjection(const VKMATRIX& m);
  void StoreView(const VKMATRIX& m);
  void StoreWorld(const VKMATRIX& m);
  defDrawStack* Stack(int index);
  void Queue(vkMesh* mesh, vkShader* material, float key, bool forceSorted);
  void FlushList(vk::List<defRenderNode*>& list);
  void FlushLinked(defDrawStack& stack);
};

// ---- global device context ----------------------------------------------------------------------

// Creation settings and the current device; one instance, also named vkRDevice (write
// `class vkRDevice` for the type where the object's name hides it).
class vkRDevice {
 public:
  vkRDevBase* device = nullptr;  // the device every caller uses
  int multiSample = 0;           // requested multisample type (0 = none)
  int adapter = 0;               // adapter ordinal
  int reserved1 = 1;
  int reserved2 = 0;
  int depthBits = 24;    // 16 selects a 16-bit depth buffer, else 24-bit depth + 8-bit stencil
  int stencilBits = 8;
  uint8_t flags = 0;     // VKRDEV_*
  vk::vkIMap<int> textureNames;  // name → texture id, for effect descriptions' TextureID lines
};
extern class vkRDevice vkRDevice;

// Makes dev the current device (null: none). While a device is current, the core's colour
// packing (ParseColor) goes through its MakeColor and the engine root's destruction releases and
// deletes it; with none, both hooks are cleared.
void vkSetCurrentDevice(vkRDevBase* dev);
