// The cache of vertex declarations built from vertex format words, one per word for the life
// of the device (or until the cache is emptied before a release).
#pragma once
#include <cstdint>

#include "core/vkList.h"
#include "core/vkMap.h"
#include "d3d9/d3d9.h"

// Bits of the vertex format word read by the declaration builders (flexible-vertex-format
// layout plus the engine's own bits).
#define VKFVF_POSITION 0x2u
#define VKFVF_BLEND_A 0x4u
#define VKFVF_BLEND_B 0x8u
#define VKFVF_NORMAL 0x10u
#define VKFVF_PSIZE 0x20u
#define VKFVF_DIFFUSE 0x40u
#define VKFVF_SPECULAR 0x80u
#define VKFVF_INDEX32 0x2000u
#define VKFVF_ENGINE 0x4000u

class DXShaderMgr {
 public:
  vk::vkVMap<IDirect3DVertexDeclaration9*> declarations;  // vertex format word -> declaration
  vk::List<IDirect3DVertexDeclaration9*> created;          // every declaration, for releasing
  // Declarations of the engine's whole vertex layout, blend weights and indices included (what
  // immediate drawing of a mesh needs); the cache above leaves them out.
  vk::vkVMap<IDirect3DVertexDeclaration9*> blendDeclarations;

  DXShaderMgr() : declarations(17), blendDeclarations(17) {}
  DXShaderMgr(const DXShaderMgr&) = delete;
  DXShaderMgr& operator=(const DXShaderMgr&) = delete;
  virtual ~DXShaderMgr();
  // Releases every declaration and empties the cache (the map keeps its 17 buckets).
  virtual void ReleaseAll();

  // The declaration of word, built on device and cached on first use; null (and nothing cached)
  // when the device refuses it.
  IDirect3DVertexDeclaration9* FindDeclaration(IDirect3DDevice9* device, uint32_t word, bool withBlend = false);

  // Writes the elements of word in stream 0 (offsets from 0) and the end marker into out, which
  // holds capacity entries; returns the number of elements before the end marker. With
  // tangentSet >= 0 the texture set tangentSet becomes a tangent (when tangent is true) and
  // tangentSet + 1 a binormal (when binormal is true); withBlend adds blend weights and indices
  // after the position for bits 0x4 / 0x8.
  static int BuildElements(uint32_t word, D3DVERTEXELEMENT9* out, int capacity, bool withBlend = false,
                           int tangentSet = -1, bool tangent = false, bool binormal = false);
};
