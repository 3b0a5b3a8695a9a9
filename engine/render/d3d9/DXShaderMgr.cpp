/*
 * Translates vertex format words into Direct3D 9 vertex declarations and keeps each one for reuse.
 * A lookup tries the map for the wanted layout first; on a miss it builds the element array, has
 * the device create the declaration, and records it in both the owning list and the map. The list
 * holds the references and the maps only point at the same objects, so callers get borrowed
 * pointers that end with ReleaseAll.
 */
#include "render/d3d9/DXShaderMgr.h"

#include "core/vkLog.h"

DXShaderMgr::~DXShaderMgr() { ReleaseAll(); }

void DXShaderMgr::ReleaseAll() {
  for (int i = 0; i < created.count; ++i)
    if (created.items[i]) created.items[i]->Release();
  created.SetCount(0);
  // The maps must be emptied along with the list, or a later lookup would return a released
  // declaration.
  declarations.Reset(17);
  blendDeclarations.Reset(17);
}

// Appends elements in a fixed order with a running offset. Word 0x142 gives a position at 0, a
// colour at 12 and one two-float set at 16, 24 bytes in all.
int DXShaderMgr::BuildElements(uint32_t word, D3DVERTEXELEMENT9* out, int capacity, bool withBlend, int tangentSet,
                               bool tangent, bool binormal) {
  int n = 0;
  WORD offset = 0;
  auto add = [&](BYTE type, BYTE usage, BYTE index, WORD size) {
    if (n + 1 >= capacity) return;  // room for the end marker stays
    out[n++] = D3DVERTEXELEMENT9{0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index};
    offset = (WORD)(offset + size);
  };
  if (word & VKFVF_POSITION) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12);
  // Either bit adds both elements, 32 bytes together.
  if (withBlend && (word & (VKFVF_BLEND_A | VKFVF_BLEND_B))) {
    add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_BLENDWEIGHT, 0, 16);
    add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_BLENDINDICES, 0, 16);
  }
  if (word & VKFVF_NORMAL) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12);
  // The point size has no element, but its float is in every vertex: what follows sits after it.
  if (word & VKFVF_PSIZE) offset = (WORD)(offset + 4);
  if (word & VKFVF_DIFFUSE) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4);
  if (word & VKFVF_SPECULAR) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1, 4);
  int sets = (int)((word >> 8) & 0xF);
  for (int i = 0; i < sets; ++i) {
    // Size codes of sets past the eighth lie beyond the word: they read as two floats.
    int shift = 16 + 2 * i;
    int code = shift < 32 ? (int)((word >> shift) & 3u) : 0;
    static const BYTE kType[4] = {D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4, D3DDECLTYPE_FLOAT1};
    static const WORD kSize[4] = {8, 12, 16, 4};
    BYTE usage = D3DDECLUSAGE_TEXCOORD;
    BYTE index = (BYTE)i;
    if (tangentSet >= 0 && tangent && i == tangentSet) {
      usage = D3DDECLUSAGE_TANGENT;
      index = 0;
    } else if (tangentSet >= 0 && binormal && i == tangentSet + 1) {
      usage = D3DDECLUSAGE_BINORMAL;
      index = 0;
    }
    add(kType[code], usage, index, kSize[code]);
  }
  out[n] = D3DVERTEXELEMENT9{0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};
  return n;
}

IDirect3DVertexDeclaration9* DXShaderMgr::FindDeclaration(IDirect3DDevice9* device, uint32_t word, bool withBlend) {
  vk::vkVMap<IDirect3DVertexDeclaration9*>& map = withBlend ? blendDeclarations : declarations;
  IDirect3DVertexDeclaration9* found = nullptr;
  if (map.Find(word, &found)) return found;
  if (!device) return nullptr;
  // Enough for any word: at most 6 elements before the texture sets, 15 sets and the end marker
  // make 22.
  D3DVERTEXELEMENT9 elements[24];
  BuildElements(word, elements, 24, withBlend);
  IDirect3DVertexDeclaration9* made = nullptr;
  if (FAILED(device->CreateVertexDeclaration(elements, &made)) || !made) {
    vkLog(VKLOG_ERROR, "CreateVertexDeclaration(%d) Failed", (int)word);
    return nullptr;
  }
  // Only the list releases declarations, so one it cannot hold is given up here.
  if (created.Add(made) < 0) {
    made->Release();
    return nullptr;
  }
  if (vk::vkVMap<IDirect3DVertexDeclaration9*>::defNode* node = map.Get(word)) node->value = made;
  return made;
}
