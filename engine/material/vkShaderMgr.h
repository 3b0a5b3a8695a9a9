// The material-script manager: parses material script files into materials with their passes,
// keeps them in load order with a by-name map for the model loaders, prepares them (their
// textures through its own texture cache, their effects through the device) and binds them to
// the meshes of a model by texture name.
//
// Script files are keyword lines grouped by braces: a block at depth 1 is a material, a block
// inside it is one pass. A line that cannot be read (a missing number) is reported with its line
// number and the rest of the file still loads.
#pragma once
#include <cstdint>

#include "core/vkList.h"
#include "core/vkMap.h"
#include "core/vkStr.h"
#include "effects/vkEffectMgr.h"
#include "image/vkTexture.h"
#include "material/vkShader.h"

class vkModel;
class vkReader;

// Manager flags.
#define VKSHADERMGR_CANCEL 0x01u  // stops preparing materials

// A line the parser could not take as written: its number, its first token and why (a missing
// or bad value, an unknown keyword, a keyword outside its block). For tools that check scripts.
typedef void (*VKSCRIPTNOTE)(void* user, int line, const char* keyword, const char* why);

// Progress of PrepareAll: the material about to be prepared and the share done, in percent.
typedef void (*VKSHADERPROGRESS)(void* user, const char* name, float percent);

// The keywords of the script language by name and number (the number may stand in a line's
// first token instead of the name).
struct defShaderKeyword {
  const char* name;
  int number;
};
extern const defShaderKeyword kShaderKeywords[];
extern const int kShaderKeywordCount;

class vkShaderMgr {
 public:
  uint8_t flags = 0;
  VKSTR lastFile;                     // file-name part of the last script loaded
  vkTexture textures;                 // textures of materials and of models bound by name
  vkEffectMgr effects;                // effect descriptions and effect files the passes name
  vk::List<vkShader*> materials;      // owned, in load order
  vk::vkIMap<vkShader*> byName;       // name -> last material registered under that name
  VKSHADERPROGRESS progress = nullptr;
  void* progressUser = nullptr;
  float time = 0.0f;                  // the material clock of the last SetTime
  VKSCRIPTNOTE notes = nullptr;       // told about every line the parser refused or ignored
  void* notesUser = nullptr;

  vkShaderMgr() = default;
  vkShaderMgr(const vkShaderMgr&) = delete;
  vkShaderMgr& operator=(const vkShaderMgr&) = delete;
  virtual ~vkShaderMgr();

  // Parses one script file (opened through vkOpenFile with the pack name) into materials for
  // model; false only when the file cannot be opened.
  bool LoadScript(const char* path, vkModel* model, const char* pack = nullptr);
  // The same on text in memory (changed in place); name is used in the line messages.
  void ParseScript(vkReader& reader, const char* name, vkModel* model);
  // Takes ownership: appends the material, sets its owner and index and maps its name to it.
  // Returns the index, -1 (and the material deleted) when the list cannot grow.
  int Register(vkShader* material);
  // From the last material to the first: the first one of that model whose name equals name,
  // ignoring case; null when there is none.
  vkShader* FindMaterial(const char* name, vkModel* model);
  // Prepares every material not prepared yet, in list order, reporting progress; stops when the
  // cancel flag is set (the progress callback may set it).
  void PrepareAll();
  // Loads the material's textures and effects (once), then Finalize.
  void Prepare(vkShader* material);
  // The effects' needs, the multiplying-pass marks and the opaque bit from the first pass.
  void Finalize(vkShader* material);
  // A copy registered in this manager (same name, flags, block, colours and passes).
  vkShader* CloneMaterial(vkShader* material);
  // Binds the meshes of model and of its attached models: a mesh whose texture name names a
  // material of this model takes it (a second mesh takes a copy), the others get their texture
  // by name; a mesh whose material has passes takes the first pass's texture.
  void BindMaterials(vkModel* model);
  // Deletes every material loaded (or copied) for model and its attached models, for a model that
  // is being discarded: a later model at the same address must not find them. The others keep
  // their order.
  void ForgetModel(vkModel* model);
  // Moves every material to the clock's time (texture matrices, colour waves, frames).
  void SetTime(float seconds);
  // Empties the last file name, deletes every material, releases every texture of the cache
  // and resets the by-name map.
  void Clear();
};
