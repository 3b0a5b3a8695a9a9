/*
 * Compiles a Direct3D effect, records which of its parameters stand for engine values, and draws
 * meshes or the screen quad through its techniques. Creation fills the handle arrays and sets
 * group bits, and BindSemantic can add or redirect entries afterwards. A material draw first
 * pushes the flagged groups into the effect, then picks a technique from the technique and light
 * counts, and runs the geometry once per pass. The handles belong to the current effect, so they
 * mean nothing after it is released, and the methods here test the effect pointer before relying
 * on them.
 */
#include "render/d3d9/DXEffectBase.h"

#include <cstring>
#include <new>
#include <strings.h>

#include "core/vkFile.h"
#include "core/vkLog.h"
#include "material/vkShader.h"
#include "render/d3d9/DXMesh.h"
#include "render/d3d9/DXRDev.h"

// ---- the built-in names of each group -------------------------------------------------------------

namespace {

// The slot doubles as the index into matrixHandles and into a material's matrices list, so the
// numbering has to agree with the parameter block. Entry order in this table doesn't matter.
const defFXName kMatrixNames[] = {
    {"World", DXFX_WORLD},
    {"Projection", DXFX_PROJECTION},
    {"WorldView", DXFX_WORLDVIEW},
    {"View", DXFX_VIEW},
    {"WorldInverse", DXFX_WORLDINVERSE},
    {"WorldInverseTranspose", DXFX_WORLDINVERSETRANSPOSE},
    {"WorldViewInverse", DXFX_WORLDVIEWINVERSE},
    {"WorldViewInverseTranspose", DXFX_WORLDVIEWINVERSETRANSPOSE},
    {"WorldViewProjection", DXFX_WORLDVIEWPROJECTION},
    {"WorldViewProjectionInverse", DXFX_WORLDVIEWPROJECTIONINVERSE},
    {"WorldViewProjectionInverseTranspose", DXFX_WORLDVIEWPROJECTIONINVERSETRANSPOSE},
    {"ViewProjection", DXFX_VIEWPROJECTION},
    {"ViewInverse", DXFX_VIEWINVERSE},
    {"ViewInverseTranspose", DXFX_VIEWINVERSETRANSPOSE},
    {"ViewProjectionInverse", DXFX_VIEWPROJECTIONINVERSE},
    {"ViewProjectionInverseTranspose", DXFX_VIEWPROJECTIONINVERSETRANSPOSE},
    {"ProjectionInverse", DXFX_PROJECTIONINVERSE},
    {"ProjectionInverseTranspose", DXFX_PROJECTIONINVERSETRANSPOSE},
    {"TextureMatrix", DXFX_TEXTUREMATRIX},
};
static_assert(sizeof kMatrixNames / sizeof kMatrixNames[0] == DXFX_MATRIXCOUNT - 1, "one name per matrix");

// Two names may share a slot. FindParameters lets the later entry win, so an effect that declares
// both Shininess and SpecularPower gets its power through SpecularPower.
const defFXName kMaterialNames[] = {
    {"materialAmbient", DXFX_MAMBIENT},   {"materialDiffuse", DXFX_MDIFFUSE},
    {"materialSpecular", DXFX_MSPECULAR}, {"materialEmission", DXFX_MEMISSION},
    {"Shininess", DXFX_MPOWER},           {"SpecularPower", DXFX_MPOWER},
};
// These slots continue after the material ones (DXFX_MPOWER is 4, DXFX_LPOS is 5), which lets both
// tables fill materialHandles without overlap.
const defFXName kLightNames[] = {
    {"lightPos", DXFX_LPOS},     {"lightDirect", DXFX_LDIRECT},   {"lightColor", DXFX_LCOLOR},
    {"lightDiffuse", DXFX_LCOLOR}, {"lightAmbient", DXFX_LAMBIENT},
};
const defFXName kTextureNames[] = {
    {"Texture0", 0}, {"Texture1", 1}, {"Texture2", 2}, {"Texture3", 3}, {"Texture4", 4},
    {"Texture5", 5}, {"Texture6", 6}, {"Texture7", 7}, {"Texture8", 8}, {"Texture9", 9},
    {"NormalCube", DXFX_NORMALCUBE}, {"EnvCube", DXFX_ENVCUBE},
};
static_assert(sizeof kTextureNames / sizeof kTextureNames[0] == DXFX_TEXTURECOUNT, "one name per texture slot");
// D3DX matches parameter names with regard to case, so both spellings are listed; each pair leads
// to the same slot.
const defFXName kFogNames[] = {
    {"FogStart", DXFX_FOGSTART},     {"fogStart", DXFX_FOGSTART}, {"FogEnd", DXFX_FOGEND},
    {"fogEnd", DXFX_FOGEND},         {"FogDensity", DXFX_FOGDENSITY}, {"fogDensity", DXFX_FOGDENSITY},
    {"FogColor", DXFX_FOGCOLOR},     {"fogColor", DXFX_FOGCOLOR},
};
const defFXName kMiscNames[] = {
    {"Time", DXFX_TIME}, {"ScrW", DXFX_SCRW}, {"ScrH", DXFX_SCRH}, {"eyePos", DXFX_EYEPOS},
};
const defFXName kBoneNames[] = {{"BoneWorldMatrix", DXFX_BONEMATRICES}};

// Takes the array by reference, so the length comes from its type and passing a plain pointer
// doesn't compile.
template <class T, int N>
constexpr int Count(const T (&)[N]) {
  return N;
}

bool SameName(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

}  // namespace

// ---- lifetime -------------------------------------------------------------------------------------

DXEffectBase::DXEffectBase(DXRDev* owner) : device(owner) {}

// A virtual call in a destructor resolves to this class's own ReleaseEffect, so an override in a
// derived class isn't reached from here.
DXEffectBase::~DXEffectBase() { ReleaseEffect(); }

void DXEffectBase::ReleaseEffect() {
  if (effect) effect->Release();
  effect = nullptr;
  // DrawLit and the technique 0 draws index this list, so handles of a released effect must not
  // stay in it. The parameter handles and group bits do keep their old values until the next
  // successful compile.
  techniques.SetCount(0);
}

// D3DX wants this before the device is reset and OnResetDevice after it, so that the effect can
// let go of its device resources and take them up again.
void DXEffectBase::OnLostDevice() {
  if (effect) effect->OnLostDevice();
}

void DXEffectBase::OnResetDevice() {
  if (effect) effect->OnResetDevice();
}

// ---- creation ---------------------------------------------------------------------------------------

D3DXHANDLE DXEffectBase::Lookup(const char* name) {
  // A non-null result therefore implies that an effect exists, which SetValueByName and
  // SetTextureByName rely on when they use the effect without testing it.
  if (!effect || !name || !*name) return nullptr;
  D3DXHANDLE h = effect->GetParameterByName(nullptr, name);
  return h ? h : effect->GetParameterBySemantic(nullptr, name);
}

// Writes only the slots it finds and leaves the others as they were, so the caller clears the
// array first. An effect with just lightPos gets materialHandles[5] and a true result, which is
// enough to set DXFX_LIGHT.
bool DXEffectBase::FindParameters(D3DXHANDLE* handles, const defFXName* table, int count) {
  bool any = false;
  for (int i = 0; i < count; ++i) {
    D3DXHANDLE h = Lookup(table[i].name);
    if (!h) continue;
    handles[table[i].slot] = h;
    any = true;
  }
  return any;
}

bool DXEffectBase::LoadFile(const char* file) {
  vkFile* f = vkOpenFile(file, nullptr);
  if (!f) return false;
  const int size = f->Size();
  // A missing or empty file stops before CreateFromMemory and leaves the current effect in place;
  // a source that fails to compile has already cost the object its old effect.
  const bool ok = size > 0 && f->data && CreateFromMemory(f->data, size);
  delete f;
  return ok;
}

bool DXEffectBase::CreateFromMemory(const void* data, int size) {
  // The old effect goes first, so after a failure the object holds none and the mesh draws fall
  // back to plain drawing.
  ReleaseEffect();
  IDirect3DDevice9* dev = device ? device->device : nullptr;
  ID3DXBuffer* errors = nullptr;
  // A negative size is passed as 0, because the cast to UINT would turn it into a huge length.
  HRESULT hr = D3DXCreateEffect(dev, data, size > 0 ? (UINT)size : 0, nullptr, nullptr, 0, nullptr, &effect, &errors);
  if (FAILED(hr) || !effect) {
    if (hr == D3DERR_INVALIDCALL) vkLog(VKLOG_ERROR, "DXEffect.CreateEffect() D3DERR_INVALIDCALL!");
    if (hr == D3DXERR_INVALIDDATA) vkLog(VKLOG_ERROR, "DXEffect.CreateEffect() D3DXERR_INVALIDDATA!");
    // The buffer holds the compiler's text and must be released on both the failing and the
    // succeeding path.
    if (errors) {
      vkLog(VKLOG_ERROR, "DXEffect.CreateEffect() %s", (const char*)errors->GetBufferPointer());
      errors->Release();
    }
    if (effect) effect->Release();
    effect = nullptr;
    return false;
  }
  if (errors) errors->Release();  // warnings of a source that compiled

  // Everything found in the previous effect is cleared before the lookups, since those write only
  // on a hit.
  groups = 0;
  matrixMask = 0;
  memset(matrixHandles, 0, sizeof matrixHandles);
  memset(materialHandles, 0, sizeof materialHandles);
  memset(textureHandles, 0, sizeof textureHandles);
  memset(miscHandles, 0, sizeof miscHandles);
  // Done here rather than through FindParameters because each hit also sets a bit in matrixMask.
  // World (1) and WorldViewProjection (9) together give 0x1 | 0x100 = 0x101.
  for (const defFXName& m : kMatrixNames) {
    D3DXHANDLE h = Lookup(m.name);
    if (!h) continue;
    matrixHandles[m.slot] = h;
    matrixMask |= 1 << (m.slot - 1);
    groups |= DXFX_MATRICES;
  }
  techniques.SetCount(0);
  // GetTechnique returns null past the last technique, which ends the loop. The list keeps the
  // order of the effect source, and DrawLit gives positions 0, 1 and 2 their roles.
  for (UINT i = 0;; ++i) {
    D3DXHANDLE t = effect->GetTechnique(i);
    if (!t || techniques.Add(t) < 0) break;
  }
  if (FindParameters(materialHandles, kMaterialNames, Count(kMaterialNames))) groups |= DXFX_MATERIAL;
  if (FindParameters(materialHandles, kLightNames, Count(kLightNames))) groups |= DXFX_LIGHT;
  if (FindParameters(textureHandles, kTextureNames, Count(kTextureNames))) groups |= DXFX_TEXTURES;
  // Fog, miscellaneous and bone names share miscHandles in separate slots: 0 to 3, 4 to 7, and 8.
  if (FindParameters(miscHandles, kFogNames, Count(kFogNames))) groups |= DXFX_FOG;
  if (FindParameters(miscHandles, kMiscNames, Count(kMiscNames))) groups |= DXFX_MISC;
  if (FindParameters(miscHandles, kBoneNames, Count(kBoneNames))) groups |= DXFX_BONES;
  return true;
}

// ---- parameters by name --------------------------------------------------------------------------

void DXEffectBase::SetValueByName(const char* name, const void* data, int bytes) {
  D3DXHANDLE h = Lookup(name);
  if (h && data && bytes > 0) effect->SetValue(h, data, (UINT)bytes);
}

void DXEffectBase::SetTextureByName(const char* name, int texture) {
  D3DXHANDLE h = Lookup(name);
  if (!h) return;
  // An id of 0 or below, or one without a record, sets a null texture and so clears the parameter
  // instead of leaving the old one.
  DXTexture* rec = texture > 0 && device ? device->textures.Get(texture) : nullptr;
  effect->SetTexture(h, rec ? rec->texture : nullptr);
}

// Call it after the effect is compiled, since CreateFromMemory clears the handles and bits set
// here. Binding a parameter to "worldviewprojection" stores its handle in matrixHandles[9] and
// sets bit 8 (0x100) of matrixMask.
void DXEffectBase::BindSemantic(const char* name, const char* builtin) {
  if (!effect || !builtin) return;
  // Each row ties a name table to its group bit and handle array; the pairing has to match the one
  // CreateFromMemory uses.
  struct {
    const defFXName* names;
    int count;
    int bit;
    D3DXHANDLE* handles;
  } const tables[] = {
      {kMatrixNames, Count(kMatrixNames), DXFX_MATRICES, matrixHandles},
      {kMaterialNames, Count(kMaterialNames), DXFX_MATERIAL, materialHandles},
      {kLightNames, Count(kLightNames), DXFX_LIGHT, materialHandles},
      {kTextureNames, Count(kTextureNames), DXFX_TEXTURES, textureHandles},
      {kFogNames, Count(kFogNames), DXFX_FOG, miscHandles},
      {kMiscNames, Count(kMiscNames), DXFX_MISC, miscHandles},
  };
  for (const auto& t : tables) {
    for (int i = 0; i < t.count; ++i) {
      // Unlike the D3DX lookup, the built-in name is compared without regard to case.
      if (!SameName(t.names[i].name, builtin) || t.names[i].slot < 0) continue;
      D3DXHANDLE h = Lookup(name);
      // The first matching name settles the call. If the effect lacks the parameter, the slot
      // keeps the handle it had.
      if (!h) return;
      // The slot holds one handle, so a parameter found earlier under the built-in name no longer
      // receives the value.
      t.handles[t.names[i].slot] = h;
      groups |= t.bit;
      if (t.bit == DXFX_MATRICES) matrixMask |= 1 << (t.names[i].slot - 1);
      return;
    }
  }
}

// ---- engine values --------------------------------------------------------------------------------

void DXEffectBase::SetMatrices(vkShader* material, vkShaderPass* pass) {
  if (!effect || !material) return;
  const vk::List<VKMATRIX>& block = material->matrices;
  // Starts at 1 because entry 0 is unused, and skips numbers the block is too short for: with 10
  // entries, matrices 1 to 9 can be set.
  for (int n = 1; n < DXFX_MATRIXCOUNT; ++n)
    if (matrixHandles[n] && n < block.count)
      effect->SetMatrix(matrixHandles[n], (const D3DXMATRIX*)&block.items[n]);
}

void DXEffectBase::SetMaterialColors(vkShader* material) {
  if (!effect || !material) return;
  // The order must follow slots 0 to 3 of the material handles. SetVector reads four floats from
  // each pointer.
  const float* colors[4] = {material->ambient, material->diffuse, material->specular, material->emission};
  for (int i = 0; i < 4; ++i)
    if (materialHandles[i]) effect->SetVector(materialHandles[i], (const D3DXVECTOR4*)colors[i]);
  if (materialHandles[DXFX_MPOWER]) effect->SetFloat(materialHandles[DXFX_MPOWER], material->shininess);
}

void DXEffectBase::SetLight(const vkVLight& light) {
  if (!effect) return;
  // Positions and directions are points and vectors: w 1 and 0.
  const D3DXVECTOR4 pos = {light.position.x, light.position.y, light.position.z, 1.0f};
  const D3DXVECTOR4 dir = {light.direction.x, light.direction.y, light.direction.z, 0.0f};
  if (materialHandles[DXFX_LPOS]) effect->SetVector(materialHandles[DXFX_LPOS], &pos);
  if (materialHandles[DXFX_LDIRECT]) effect->SetVector(materialHandles[DXFX_LDIRECT], &dir);
  if (materialHandles[DXFX_LCOLOR]) effect->SetVector(materialHandles[DXFX_LCOLOR], (const D3DXVECTOR4*)&light.diffuse);
  if (materialHandles[DXFX_LAMBIENT])
    effect->SetVector(materialHandles[DXFX_LAMBIENT], (const D3DXVECTOR4*)&light.ambient);
}

void DXEffectBase::SetFogValues(const vkFog& fog) {
  if (!effect) return;
  if (miscHandles[DXFX_FOGSTART]) effect->SetFloat(miscHandles[DXFX_FOGSTART], fog.start);
  if (miscHandles[DXFX_FOGEND]) effect->SetFloat(miscHandles[DXFX_FOGEND], fog.end);
  if (miscHandles[DXFX_FOGDENSITY]) effect->SetFloat(miscHandles[DXFX_FOGDENSITY], fog.density);
  if (miscHandles[DXFX_FOGCOLOR]) effect->SetVector(miscHandles[DXFX_FOGCOLOR], (const D3DXVECTOR4*)fog.colorValue);
}

void DXEffectBase::SetTextures(vkShader* material, vkShaderPass* pass) {
  if (!effect || !pass || !device) return;
  auto texture = [&](int id) -> IDirect3DBaseTexture9* {
    DXTexture* rec = id > 0 ? device->textures.Get(id) : nullptr;
    return rec ? rec->texture : nullptr;
  };
  // The base texture of an animated map is the current frame's.
  int base = pass->baseHandle > 0 ? pass->baseHandle : pass->baseMap ? pass->baseMap->handle : 0;
  // Set even when the pass has no base texture: id 0 yields null, which removes the texture of an
  // earlier draw.
  if (textureHandles[0]) effect->SetTexture(textureHandles[0], texture(base));
  // The limit of 10 keeps the pass's numbered textures out of slots 10 and 11, which belong to the
  // cube maps.
  for (int i = 1; i < 10 && i < pass->textures.count; ++i)
    if (textureHandles[i] && pass->textures.items[i])
      effect->SetTexture(textureHandles[i], texture(pass->textures.items[i]->handle));
}

// Lights are left out because DrawLit sets them, possibly several times per draw. The pass may be
// null: the time is then skipped and SetTextures returns at once.
void DXEffectBase::ApplyParameters(vkShader* material, vkShaderPass* pass) {
  if (!effect || !material) return;
  if (groups & DXFX_MATRICES) SetMatrices(material, pass);
  if (groups & DXFX_MATERIAL) SetMaterialColors(material);
  if (groups & DXFX_TEXTURES) SetTextures(material, pass);
  if (groups & DXFX_FOG) SetFogValues(material->fog);
  if (groups & DXFX_MISC) {
    if (miscHandles[DXFX_TIME] && pass) effect->SetFloat(miscHandles[DXFX_TIME], pass->time);
    float w = 0.0f, h = 0.0f;
    if (device) {
      w = (float)device->params.BackBufferWidth;
      h = (float)device->params.BackBufferHeight;
    }
    if (miscHandles[DXFX_SCRW]) effect->SetFloat(miscHandles[DXFX_SCRW], w);
    if (miscHandles[DXFX_SCRH]) effect->SetFloat(miscHandles[DXFX_SCRH], h);
    // The eye is the translation row of the inverse view, as the block holds it.
    if (miscHandles[DXFX_EYEPOS] && material->matrices.count > DXFX_VIEWINVERSE)
      effect->SetVector(miscHandles[DXFX_EYEPOS], (const D3DXVECTOR4*)&material->matrices.items[DXFX_VIEWINVERSE].m[12]);
  }
  // The array length is the material's bone count, so a material without bones leaves the
  // parameter untouched.
  if ((groups & DXFX_BONES) && miscHandles[DXFX_BONEMATRICES] && material->boneMatrices.count > 0)
    effect->SetMatrixArray(miscHandles[DXFX_BONEMATRICES], (const D3DXMATRIX*)material->boneMatrices.items,
                           (UINT)material->boneMatrices.count);
}

// ---- drawing ----------------------------------------------------------------------------------------

template <class Draw>
void DXEffectBase::DrawPasses(Draw draw) {
  // Callers must have checked the effect and chosen a technique. Parameters are set before this
  // point, because a change inside an open pass would need CommitChanges to take effect.
  UINT passes = 0;
  // A failed Begin draws nothing and must not be paired with End; likewise a failed BeginPass
  // skips its pass without EndPass.
  if (FAILED(effect->Begin(&passes, 0))) return;
  for (UINT i = 0; i < passes; ++i) {
    if (FAILED(effect->BeginPass(i))) continue;
    draw();
    effect->EndPass();
  }
  effect->End();
}

// Technique 0 draws an unlit or single-light material; with three or more techniques, technique
// 1 is the one-light version and technique 2 adds one light per draw on top of technique 0.
template <class Draw>
void DXEffectBase::DrawLit(vkShader* material, Draw draw) {
  const int t = techniques.count;
  // A null material counts as no lights, so the branches that read material->lights are reached
  // only with a real one.
  const int lights = material ? material->lights.count : 0;
  const bool lit = (groups & DXFX_LIGHT) != 0;
  // Without techniques there is nothing to begin, so the geometry is drawn once with the device's
  // current state.
  if (t == 0) {
    draw();
    return;
  }
  // With one or two techniques only the first light is used, however many the material has.
  if (t <= 2) {
    effect->SetTechnique(techniques.items[0]);
    if (lit && lights > 0) SetLight(material->lights.items[0]);
    DrawPasses(draw);
  } else if (lit && lights == 1) {
    effect->SetTechnique(techniques.items[1]);
    SetLight(material->lights.items[0]);
    DrawPasses(draw);
  } else if (lit && lights >= 2) {
    effect->SetTechnique(techniques.items[0]);
    DrawPasses(draw);
    effect->SetTechnique(techniques.items[2]);
    // With three lights the geometry goes through technique 0 once and technique 2 three times.
    // Each light is set before its own DrawPasses so that the passes see its values.
    for (int i = 0; i < lights; ++i) {
      SetLight(material->lights.items[i]);
      DrawPasses(draw);
    }
  } else {
    effect->SetTechnique(techniques.items[0]);
    DrawPasses(draw);
  }
}

// The inner call is virtual, so a derived class that overrides DrawMemoryMesh changes device
// meshes as well.
void DXEffectBase::DrawHardwareMesh(DXMesh* mesh) { DrawMemoryMesh(mesh); }

void DXEffectBase::DrawMemoryMesh(vkMeshBase* mesh) {
  if (!mesh) return;
  if (!effect || techniques.count == 0) {
    mesh->Draw();
    return;
  }
  effect->SetTechnique(techniques.items[0]);
  DrawPasses([mesh] { mesh->Draw(); });
}

void DXEffectBase::DrawMeshMaterial(DXMesh* mesh, vkShader* material, vkShaderPass* pass) {
  DrawMemoryMeshMaterial(mesh, material, pass);
}

void DXEffectBase::DrawMemoryMeshMaterial(vkMeshBase* mesh, vkShader* material, vkShaderPass* pass) {
  if (!mesh) return;
  // Only a missing effect is handled here; an effect without techniques still gets its parameters
  // and then falls to the plain draw in DrawLit.
  if (!effect) {
    mesh->Draw();
    return;
  }
  ApplyParameters(material, pass);
  DrawLit(material, [mesh] { mesh->Draw(); });
}

void DXEffectBase::DrawRect(const float* rect, vkShader* material, vkShaderPass* pass) {
  if (!device || !rect) return;
  if (!effect || techniques.count == 0) {
    device->DrawRect(rect);
    return;
  }
  ApplyParameters(material, pass);
  // Bypasses DrawLit, so SetLight isn't called and light parameters keep whatever they last held.
  effect->SetTechnique(techniques.items[0]);
  DrawPasses([this, rect] { device->DrawRect(rect); });
}
