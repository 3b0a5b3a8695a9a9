// The Direct3D 9 back end of the render device. It creates the device for a window through a
// chain of fallbacks, keeps the presentation parameters for resets, recovers from a lost
// device, applies the interface's fixed-function state, draws the immediate geometry through the
// static screen quad, and owns the textures, render targets and swap chains it hands out as ids.
#pragma once
#include <cstdint>

#include "core/vkList.h"
#include "core/vkStr.h"
#include "d3d9/d3d9.h"
#include "render/d3d9/DXShaderMgr.h"
#include "render/d3d9/DXSwapChain.h"
#include "render/d3d9/DXTexture.h"
#include "render/vkRDevBase.h"
#include "win32/win32.h"

class DXEffectBase;  // an effect file's object (effects module)
class vkShaderPass;  // a pass of a material (material scripts)
class defTex;        // a texture reference of a pass (material scripts)
class DXMesh;        // a mesh in device buffers

// State flags of the device.
#define DXRDEV_OWNED 0x1u         // created here, released here
#define DXRDEV_LOST 0x2u          // Present saw the device lost
#define DXRDEV_NOMATERIALS 0x4u   // EnableMaterials(false)

// The capabilities of the adapter the device was created on (read before creation).
extern D3DCAPS9 gDXCaps;

// A list of objects with ids: an id is an index; freed indices can be handed out again.
template <class T>
struct defSlotTable {
  vk::List<T*> items;
  vk::List<int> freeIds;
};

class DXRDev : public vkRDevBase, public DXShaderMgr {
 public:
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  D3DDISPLAYMODE displayMode;           // of the chosen adapter
  D3DPRESENT_PARAMETERS params;         // kept for Reset
  VKSTR description;
  RECT clientRect;                      // the window's client area at creation
  class vkRDevice* settings = nullptr;  // adapter, multisample type, depth bits, device flags
  CRITICAL_SECTION lock;                // BeginFrame..EndFrame, Present, locked device meshes
  uint32_t clipPlaneMask = 0;
  DXTextureSlot textures;
  defSlotTable<DXEffectBase> effects;
  defSlotTable<DXSwapChain> swapChains;
  DXSwapChain* currentSwapChain = nullptr;  // null: the device's own window
  IDirect3DVertexBuffer9* shadowQuad = nullptr;
  uint8_t stateFlags = 0;  // DXRDEV_*
  vkFog fog;
  IDirect3DSurface9* backBuffer = nullptr;   // surface 0 of the device's back buffer
  IDirect3DSurface9* depthBuffer = nullptr;  // the automatic depth-stencil surface
  uint32_t clearColor = 0;

  explicit DXRDev(class vkRDevice* context);
  ~DXRDev() override;

  // ---- lifetime, identity and colour ----
  bool Create(HWND window) override;
  void Release() override;
  const char* GetDescription() override;
  const char* GetName() override;

  // ---- fonts ----
  vkFontBase* CreateTextFont(int size, const char* face, int flags) override;

  // ---- frame ----
  void Clear(uint32_t flags) override;
  void Resize(int width, int height) override;
  bool BeginFrame() override;
  void EndFrame() override;
  bool Present() override;
  void SetClearColor(uint32_t color) override;
  void SetViewport(int x, int y, int width, int height) override;
  void SetRenderTarget(int texture, int surface, int target) override;
  void SetColorWriteMask(uint32_t mask) override;

  // ---- transforms sent to the fixed-function pipeline ----
  void SetProjection(const VKMATRIX& m) override;
  void SetView(const VKMATRIX& m) override;
  void SetWorld(const VKMATRIX& m) override;
  void ResetTextureMatrix(int stage) override;
  void SetTextureMatrix(const VKMATRIX& m, int stage) override;
  void MulTextureMatrix(const VKMATRIX& m, int stage) override;

  // ---- texture coordinate generation (stage 0) ----
  void TexGenOff() override;
  void TexGenSphereMap() override;
  void TexGenCameraPosition() override;
  void TexGenReflection() override;
  void TexGenNormal() override;
  void TexGenProjective(const VKMATRIX& m) override;

  // ---- effects ----
  int CreateEffect(const char* file) override;
  void ReleaseEffect(int effect) override;
  void SetEffectValue(int effect, const char* name, const void* data, int bytes) override;
  void BindEffectSemantic(int effect, const char* name, const char* builtin) override;
  void SetEffectTexture(int effect, const char* name, int texture) override;
  void PrepareMaterialEffects(vkShader* material) override;
  void UpdateEffectMatrices(vkShader* material) override;

  // ---- materials, stencil shadows ----
  void EnableMaterials(bool on) override;
  void EndShadowVolume() override;
  void BeginShadowVolume() override;
  void DrawShadowVolume(vkShadowMesh* mesh) override;
  void DrawShadowOverlay() override;

  // ---- textures and render targets ----
  int CreateTexture(const VKIMAGEDESC& desc) override;
  int LoadTexture(const char* name, int size, uint32_t flags, const void* data) override;
  void ReleaseTexture(int texture) override;
  void SetTexture(int texture, int stage) override;
  void UpdateTexture(int texture, const void* pixels, int bytesPerPixel, int level, int face,
                     int sourceFormat) override;
  void CopyTexture(int source, int destination) override;
  int CreateNormalCube(int size) override;
  int CreateRenderTarget(int width, int height, uint32_t flags, int depth, int format) override;
  // Between the two, render targets released are kept and handed out again by a creation of the
  // same size, flags and format instead of being made anew; the end releases the rest. For
  // stretches that tear down and rebuild the same targets (a scene load). Nests.
  void BeginTargetRecycling() { textures.BeginHold(); }
  void EndTargetRecycling() { textures.EndHold(); }

  // ---- sampler and texture-stage state ----
  void SetTextureFilter(int filter, int stage) override;
  void SetTextureAddress(int mode, int stage) override;
  void SetBorderColor(uint32_t color, int stage) override;
  void SetAlphaOp(int stage, int op, int arg1, int arg2) override;
  void SetColorOp(int stage, int op, int arg1, int arg2) override;
  void DisableStage(int stage) override;
  void SetTextureFactor(uint32_t color) override;
  void SetTexCoordIndex(int stage, int index) override;

  // ---- object factories ----
  vkMeshBase* CreateMesh(bool hardware) override;
  vkHWShader* CreateShader() override;

  // ---- drawing ----
  void DrawMeshMaterial(vkMesh* mesh, vkShader* material) override;
  void DrawMeshImmediate(vkMeshBase* mesh) override;
  void DrawMesh(vkMesh* mesh) override;
  void DrawQuad(const VKVEC3& topLeft, const VKVEC3& topRight, const VKVEC3& bottomRight,
                const VKVEC3& bottomLeft, uint32_t color) override;
  void DrawQuadColors(const VKVEC3& topLeft, const VKVEC3& topRight, const VKVEC3& bottomRight,
                      const VKVEC3& bottomLeft, uint32_t cTopLeft, uint32_t cTopRight, uint32_t cBottomRight,
                      uint32_t cBottomLeft) override;
  void DrawRectMaterial(const float* rect, vkShader* material) override;
  void DrawRect(const float* rect) override;
  void DrawTriangle(const VKVEC3& a, const VKVEC3& b, const VKVEC3& c) override;
  void DrawLineStrip(const void* points, int count, int stride, float width) override;
  void DrawLines(const void* points, int count, int stride) override;
  void DrawPolyline(const void* points, int count, int stride) override;
  void DrawPoints(const void* points, int count, int stride, float size) override;

  // ---- fixed-function render state ----
  void SetFillMode(int mode) override;
  void EnableAlphaTest(bool on) override;
  void SetAlphaTest(int func, int reference) override;
  void EnableBlend(bool on) override;
  void SetBlend(int source, int destination) override;
  void SetCullMode(int mode) override;
  void EnableDepthTest(bool on) override;
  void EnableDepthWrite(bool on) override;
  void SetDepthFunc(int func) override;
  void SetDepthBias(float bias, float slopeBias) override;
  void EnableClipPlanes(bool on) override;
  void SetClipPlane(int index, const float* plane) override;
  void EnableLighting(bool on) override;
  void SetLightColors(int light, const VKVEC4& ambient, const VKVEC4& diffuse, const VKVEC3& position) override;
  void SetLight(int light, const vkVLight& record) override;
  void SetLightDirection(int light, const VKVEC3& direction) override;
  void DisableLight(int light) override;
  void EnableFog(bool on) override;
  void SetFog(const vkFog& f) override;
  void SetFogColor(uint32_t color) override;
  void SetMaterialColors(int unused, const float* ambient, const float* diffuse, const float* specular,
                         const float* emissive, float power) override;
  void EnableSpecular(bool on) override;

  // ---- swap chains ----
  int CreateSwapChain(HWND window) override;
  void SetSwapChain(int chain) override;
  void ReleaseSwapChain(int chain) override;

  // ---- miscellaneous ----
  void SetVSync(bool on) override;
  uint32_t GetTextureMemory() override;

  // ---- the back end's own operations ----
  // Uses a device made elsewhere (not released by Release) and applies the default state.
  virtual void AttachDevice(IDirect3DDevice9* dev);
  virtual void CreateShadowQuad();
  virtual void BeginPass(vkShader* material, vkShaderPass* pass);
  virtual void ApplyMaterialTransforms(vkShader* material);
  virtual void EndPass(vkShaderPass* pass);
  virtual void RestoreMaterialTransforms(vkShader* material);
  virtual void BindPassTexture(defTex* texture, vkShaderPass* pass, int stage);
  virtual void UnbindPassTexture(defTex* texture, vkShaderPass* pass, int stage);
  virtual void DrawHardwareMesh(DXMesh* mesh, vkShader* material);
  // Logs the name of a Direct3D error code in red; other codes are not logged.
  virtual void LogError(HRESULT hr);
  // Releases everything of the default pool before a reset.
  virtual void OnLostDevice();
  // Tests a lost device and resets it when it can be reset; true when usable again.
  virtual bool TryRestore();
  // Hardware with hardware vertex processing, hardware with software vertex processing,
  // software, reference: stops at the first that succeeds.
  virtual void CreateDeviceChain(HWND window);
  virtual bool IsFormatSupported(int format);
  virtual IDirect3DVertexDeclaration9* GetVertexDeclaration(uint32_t word);

  // ---- helpers ----
  // The effect of an id; null for 0, ids outside the table and released ids.
  DXEffectBase* GetEffect(int effect);
  // Deletes every effect and empties the table (Release).
  void ReleaseAllEffects();
  // The back buffer's format, read from the back buffer (or the display mode when there is none).
  D3DFORMAT BackBufferFormat();
  // After a successful Reset: the back buffer and depth surfaces again, effects, render targets
  // and default-pool textures, swap chains, and the default state.
  void RestoreDefaultPool();
  // The state every fresh or reset device starts from.
  void ApplyDefaultState();
  int AdapterOrdinal() const;
  // The quad with vertex format 0x842 as a fan of two triangles (or a list of one).
  void DrawQuadPrimitive(bool triangle);
  // surface 0 of a texture id, or the back buffer for ids below 1; null when there is none.
  IDirect3DSurface9* SurfaceOf(int id);
  // Stage 0's texture-coordinate source and texture-transform flags.
  void TexGen(DWORD index, DWORD transformFlags);
};
