// The loaded effects of one material manager: descriptions by path, effect sources by name and
// effects by the device's id. Effects are compiled by the current render device; a description
// or source is loaded once and found again by any of its names.
#pragma once
#include "core/vkList.h"
#include "core/vkMap.h"
#include "core/vkStr.h"
#include "effects/vkEffect.h"

class vkShaderMgr;

class vkEffectMgr {
 public:
  vk::List<vkEffect*> effects;        // owned, in load order
  vk::vkIMap<vkEffect*> byName;       // effect source name -> effect (LoadEffect)
  vk::vkVMap<vkEffect*> byId;         // device effect id -> effect
  vk::vkIMap<vkEffect*> byPath;       // description path -> effect (Load)
  VKSTR scratch;

  vkEffectMgr() = default;
  vkEffectMgr(const vkEffectMgr&) = delete;
  vkEffectMgr& operator=(const vkEffectMgr&) = delete;
  virtual ~vkEffectMgr();

  // Re-reads every description; with a manager its textures are loaded again; then Apply.
  virtual void ReloadAll(vkShaderMgr* materials);
  // Loads a description (once per path) and compiles its source: the device's effect id, -1 when
  // the source does not compile (the effect stays registered), 0 when the file cannot be opened.
  virtual int Load(const char* file, vkShaderMgr* materials);
  // Deletes every effect (each releases its device effect) and empties the maps.
  virtual void Clear();
  // Compiles an effect source once: its id, -1 on failure, 0 for an empty name.
  virtual int LoadEffect(const char* file);
  // The id when an effect of this manager has it, else 0.
  virtual int IsValid(int id);
  // By source name, then by description path; null (and logged) when neither knows it.
  virtual vkEffect* Find(const char* name);
  // The same without the log line (for callers that already know the load failed).
  vkEffect* FindQuiet(const char* name);
};
