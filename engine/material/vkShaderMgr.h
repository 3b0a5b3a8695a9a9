// The material-script manager: the materials of the scene's scripts in load order, a by-name
// map for the model loaders, and the texture cache through which both the materials and the
// models bind their textures by file name.
//
// This holder owns the materials and the cache and releases them in Clear; reading script files
// into materials (LoadScript, Prepare, CloneMaterial) and the effect manager come with the
// script language.
#pragma once
#include <cstdint>

#include "core/vkList.h"
#include "core/vkMap.h"
#include "core/vkStr.h"
#include "image/vkTexture.h"
#include "material/vkShader.h"

class vkModel;

// Manager flags.
#define VKSHADERMGR_CANCEL 0x01u  // stops preparing materials

class vkShaderMgr {
 public:
  uint8_t flags = 0;
  VKSTR lastFile;                     // file-name part of the last script loaded
  vkTexture textures;                 // textures of materials and of models bound by name
  vk::List<vkShader*> materials;      // owned, in load order
  vk::vkIMap<vkShader*> byName;       // name -> last material registered under that name

  vkShaderMgr() = default;
  vkShaderMgr(const vkShaderMgr&) = delete;
  vkShaderMgr& operator=(const vkShaderMgr&) = delete;
  virtual ~vkShaderMgr();

  // Takes ownership: appends the material, sets its owner and index and maps its name to it.
  // Returns the index, -1 (and the material deleted) when the list cannot grow.
  int Register(vkShader* material);
  // From the last material to the first: the first one of that model whose name equals name,
  // ignoring case; null when there is none.
  vkShader* FindMaterial(const char* name, vkModel* model);
  // Empties the last file name, deletes every material, releases every texture of the cache
  // and resets the by-name map.
  void Clear();
};
