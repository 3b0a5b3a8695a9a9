// The Direct3D effect object the device keeps under an effect id. It compiles an effect file,
// finds the parameters that stand for engine values (by name, else by semantic), fills them from
// the material's parameter block before each draw and draws a mesh or the screen quad with every
// pass of the technique the material's lights call for.
//
// Engine values come in groups; a group bit says that the effect has at least one parameter of
// the group, so that a draw skips whole groups the effect never reads.
#pragma once
#include <cstdint>

#include "core/vkList.h"
#include "d3d9/d3d9.h"
#include "d3d9/d3dx9.h"
#include "render/vkRDevBase.h"

class DXRDev;
class DXMesh;
class vkShader;
class vkShaderPass;

// Group bits of an effect.
#define DXFX_MATRICES 0x1
#define DXFX_MATERIAL 0x2
#define DXFX_LIGHT 0x4
#define DXFX_TEXTURES 0x8
#define DXFX_FOG 0x10
#define DXFX_MISC 0x20
#define DXFX_BONES 0x40

// Built-in numbers of the matrices (bit 1 << (number - 1) of the matrix mask, entry number of a
// material's parameter block).
enum {
  DXFX_WORLD = 1,
  DXFX_PROJECTION,
  DXFX_WORLDVIEW,
  DXFX_VIEW,
  DXFX_WORLDINVERSE,
  DXFX_WORLDINVERSETRANSPOSE,
  DXFX_WORLDVIEWINVERSE,
  DXFX_WORLDVIEWINVERSETRANSPOSE,
  DXFX_WORLDVIEWPROJECTION,
  DXFX_WORLDVIEWPROJECTIONINVERSE,
  DXFX_WORLDVIEWPROJECTIONINVERSETRANSPOSE,
  DXFX_VIEWPROJECTION,
  DXFX_VIEWINVERSE,
  DXFX_VIEWINVERSETRANSPOSE,
  DXFX_VIEWPROJECTIONINVERSE,
  DXFX_VIEWPROJECTIONINVERSETRANSPOSE,
  DXFX_PROJECTIONINVERSE,
  DXFX_PROJECTIONINVERSETRANSPOSE,
  DXFX_TEXTUREMATRIX,
  DXFX_MATRIXCOUNT  // 20: entry 0 is never used
};

// Slots of the material/light handles, the texture handles and the fog/miscellaneous handles.
enum { DXFX_MAMBIENT, DXFX_MDIFFUSE, DXFX_MSPECULAR, DXFX_MEMISSION, DXFX_MPOWER,
       DXFX_LPOS, DXFX_LDIRECT, DXFX_LCOLOR, DXFX_LAMBIENT, DXFX_MATLIGHTCOUNT };
enum { DXFX_NORMALCUBE = 10, DXFX_ENVCUBE = 11, DXFX_TEXTURECOUNT = 12 };
enum { DXFX_FOGSTART, DXFX_FOGEND, DXFX_FOGDENSITY, DXFX_FOGCOLOR, DXFX_TIME, DXFX_SCRW, DXFX_SCRH,
       DXFX_EYEPOS, DXFX_BONEMATRICES, DXFX_MISCCOUNT };

// A built-in name and the slot it fills in its group's handle array.
struct defFXName {
  const char* name;
  int slot;
};

class DXEffectBase {
 public:
  ID3DXEffect* effect = nullptr;
  DXRDev* device = nullptr;
  int groups = 0;      // DXFX_* group bits
  int matrixMask = 0;  // bit 1 << (number - 1) for every matrix the effect reads
  vk::List<D3DXHANDLE> techniques;
  D3DXHANDLE matrixHandles[DXFX_MATRIXCOUNT] = {};
  D3DXHANDLE materialHandles[DXFX_MATLIGHTCOUNT] = {};
  D3DXHANDLE textureHandles[DXFX_TEXTURECOUNT] = {};
  D3DXHANDLE miscHandles[DXFX_MISCCOUNT] = {};

  explicit DXEffectBase(DXRDev* owner);
  DXEffectBase(const DXEffectBase&) = delete;
  DXEffectBase& operator=(const DXEffectBase&) = delete;
  virtual ~DXEffectBase();

  // ---- drawing ----
  // A device mesh with every pass of technique 0, no engine values filled.
  virtual void DrawHardwareMesh(DXMesh* mesh);
  // A device mesh for a material pass: engine values, then the technique its lights select.
  virtual void DrawMeshMaterial(DXMesh* mesh, vkShader* material, vkShaderPass* pass);
  // A mesh that draws itself (any storage) with every pass of technique 0.
  virtual void DrawMemoryMesh(vkMeshBase* mesh);
  virtual void DrawMemoryMeshMaterial(vkMeshBase* mesh, vkShader* material, vkShaderPass* pass);
  // The device's screen quad over rect (left, top, right, bottom): technique 0, no light choice.
  virtual void DrawRect(const float* rect, vkShader* material, vkShaderPass* pass);
  // Deletes the compiled effect; the object then draws nothing.
  virtual void ReleaseEffect();

  // ---- engine values ----
  virtual void SetMatrices(vkShader* material, vkShaderPass* pass);
  virtual void SetMaterialColors(vkShader* material);
  virtual void SetLight(const vkVLight& light);
  virtual void SetFogValues(const vkFog& fog);
  virtual void SetTextures(vkShader* material, vkShaderPass* pass);
  // Raw bytes into the parameter of that name (else of that semantic); ignored when absent.
  virtual void SetValueByName(const char* name, const void* data, int bytes);
  // Makes the parameter `name` receive the engine value `builtin`; nothing when no group lists
  // the built-in name or the effect has no such parameter.
  virtual void BindSemantic(const char* name, const char* builtin);
  // Looks up count names of a group table into handles; true when any was found.
  virtual bool FindParameters(D3DXHANDLE* handles, const defFXName* table, int count);
  // Every group the effect uses, from the material's parameter block and the pass.
  virtual void ApplyParameters(vkShader* material, vkShaderPass* pass);
  // The texture of a device texture id (none for 0) into the parameter of that name or semantic.
  virtual void SetTextureByName(const char* name, int texture);

  // ---- creation ----
  // Compiles an effect source; false (and logged) when D3DX refuses it.
  virtual bool CreateFromMemory(const void* data, int size);
  // Reads the file through the engine's file layer and compiles it; false when either fails.
  virtual bool LoadFile(const char* file);

  // ---- device lost and reset ----
  void OnLostDevice();
  void OnResetDevice();

 private:
  D3DXHANDLE Lookup(const char* name);
  // Technique choice by the technique count and the material's lights; draw() runs once per
  // pass of every technique drawn.
  template <class Draw>
  void DrawLit(vkShader* material, Draw draw);
  template <class Draw>
  void DrawPasses(Draw draw);
};

