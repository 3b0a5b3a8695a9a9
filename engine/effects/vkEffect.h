// One loaded effect: an effect source compiled by the current render device plus what its
// description file asks for — parameter values, parameters bound to engine values under other
// names, and textures. The description is read line by line:
//
//   Name      name                       the effect's name
//   Vertex    attribute names...         vertex attributes the effect needs (VKFXATTR_*)
//   Set / SetVec4 / SetMat4  parameter floats...   a value, sent as raw bytes (4 per float)
//   Alias     parameter built-in         the parameter receives that engine value
//   Texture   parameter image options... a texture through the texture manager
//   TextureID parameter registered-name  a texture registered in the device context's name map
//   FX / GLSL source                     the source for Direct3D / OpenGL devices
//
// Keywords compare without regard to case; unknown keywords are ignored. With no source line the
// description file itself is the effect source.
#pragma once
#include "core/vkList.h"
#include "core/vkStr.h"

class vkReader;
class vkTexture;

// Vertex attribute bits of "Vertex" lines.
#define VKFXATTR_POS 0x1
#define VKFXATTR_NORMAL 0x2
#define VKFXATTR_DIFFUSE 0x8
#define VKFXATTR_SPECULAR 0x10
#define VKFXATTR_UV 0x20
#define VKFXATTR_UV2 0x40
#define VKFXATTR_TANGENT 0x80
#define VKFXATTR_BINORMAL 0x100
#define VKFXATTR_WEIGHT 0x200
#define VKFXATTR_BONEINDEX 0x400

// Type codes of parameter values.
#define VKFXTYPE_FLOAT 10
#define VKFXTYPE_VEC4 35
#define VKFXTYPE_MAT4 38

// Load flags of "Texture" lines before the options (mip chain, compressible, two-dimensional).
#define VKFX_TEXFLAGS 11

struct defEffectParam {
  VKSTR name;
  int type = 0;
  vk::List<float> values;
};

struct defEffectAlias {
  VKSTR name;     // the effect's parameter
  VKSTR builtin;  // the engine value's name
  int number = 0; // its built-in number; 0 when the name is not a built-in
};

struct defEffectTex {
  VKSTR name;     // the effect's parameter
  VKSTR file;     // image file, or the registered name of a TextureID line
  int texture = 0;
  int flags = 0;  // load flags; 0 for TextureID entries
};

// The built-in number of an engine value's name (any case); 0 when it is none.
int vkEffectBuiltin(const char* name);

class vkEffect {
 public:
  int id = -1;  // the device's effect id; -1 when creation failed
  VKSTR name;
  VKSTR source;    // the effect source file
  VKSTR descPath;  // the description file
  int attributes = 0;
  vk::List<defEffectParam*> params;
  vk::List<defEffectAlias*> aliases;
  vk::List<defEffectTex*> textures;
  vk::List<defEffectTex*> textureIds;

  vkEffect() = default;
  vkEffect(const vkEffect&) = delete;
  vkEffect& operator=(const vkEffect&) = delete;
  // Releases the device effect (ids of 0 and above) and the entries.
  virtual ~vkEffect();
  // Reads a description; a line missing a token is reported with its number and skipped.
  virtual void Parse(vkReader& reader);
  // Loads every Texture entry through the texture manager (cached by name).
  virtual void LoadTextures(vkTexture* manager);
  // Parses the description again (the device effect is not recompiled).
  virtual void Reload();
  // Sends values, aliases and textures to the device effect; nothing for a failed effect.
  virtual void Apply();
  // Looks the TextureID entries up again and sends what they name now.
  virtual void RefreshTextureIDs();
  virtual defEffectParam* FindParam(const char* param);

  // Deletes the parameters, aliases and texture entries.
  void ClearEntries();
};
