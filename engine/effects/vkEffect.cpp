/*
 * Turns a line-based description into lists of parameter values, aliases and textures, and sends
 * them to the device effect that id names. Parse only fills the lists and the plain fields;
 * LoadTextures then turns image files into handles, and Apply sends the result. LoadTextures
 * therefore has to run before Apply, or the freshly parsed textures go out as 0. TextureID entries
 * get their handle only from RefreshTextureIDs, which also sends it. Reload covers just the
 * parsing step, so its caller repeats the other two.
 */
#include "effects/vkEffect.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

#include "core/vkLog.h"
#include "core/vkReader.h"
#include "image/vkTexture.h"
#include "render/vkRDevBase.h"

// ---- tables ---------------------------------------------------------------------------------------

namespace {

struct defNamedValue {
  const char* name;
  int value;
};

// Engine values an Alias line can name, with their built-in numbers.
const defNamedValue kBuiltins[] = {
    {"World", 1},
    {"WorldView", 3},
    {"Projection", 2},
    {"View", 4},
    {"WorldInverse", 5},
    {"WorldInverseTranspose", 6},
    {"WorldViewInverse", 7},
    {"WorldViewInverseTranspose", 8},
    {"WorldViewProjection", 9},
    {"WorldViewProjectionInverse", 10},
    {"WorldViewProjectionInverseTranspose", 11},
    {"ViewProjection", 12},
    {"ViewInverse", 13},
    {"ViewInverseTranspose", 14},
    {"ViewProjectionInverse", 15},
    {"ViewProjectionInverseTranspose", 16},
    {"ProjectionInverse", 17},
    {"ProjectionInverseTranspose", 18},
    {"TextureMatrix", 19},
    {"materialAmbient", 21},
    {"materialDiffuse", 22},
    {"materialSpecular", 23},
    {"materialEmission", 24},
    {"Shininess", 25},
    {"SpecularPower", 25},
    {"lightPos", 26},
    {"lightDirect", 27},
    {"lightColor", 28},
    {"lightDiffuse", 28},
    {"lightAmbient", 29},
    {"Texture0", 30},
    {"Texture1", 31},
    {"Texture2", 32},
    {"Texture3", 33},
    {"Texture4", 34},
    {"Texture5", 35},
    {"Texture6", 36},
    {"Texture7", 37},
    {"Texture8", 38},
    {"Texture9", 39},
    {"NormalCube", 40},
    {"EnvCube", 41},
    {"FogStart", 42},
    {"FogEnd", 43},
    {"FogDensity", 44},
    {"FogColor", 45},
    {"fogStart", 42},
    {"fogEnd", 43},
    {"fogDensity", 44},
    {"fogColor", 45},
    {"eyePos", 46},
    {"Time", 47},
    {"ScrW", 48},
    {"ScrH", 49},
};
static_assert(sizeof kBuiltins / sizeof kBuiltins[0] == 54, "the engine knows 54 built-in names");

const defNamedValue kAttributes[] = {
    {"Pos", VKFXATTR_POS},           {"Normal", VKFXATTR_NORMAL},       {"Diffuse", VKFXATTR_DIFFUSE},
    {"Color", VKFXATTR_DIFFUSE},     {"Specular", VKFXATTR_SPECULAR},   {"UV", VKFXATTR_UV},
    {"UV2", VKFXATTR_UV2},           {"LMUV", VKFXATTR_UV2},            {"Tangent", VKFXATTR_TANGENT},
    {"BINormal", VKFXATTR_BINORMAL}, {"Weight", VKFXATTR_WEIGHT},       {"BoneIndex", VKFXATTR_BONEINDEX},
};

template <int N>
int Lookup(const defNamedValue (&table)[N], const char* name) {
  // The first match wins, and 0 means that the name is unknown, so no entry may carry the value 0.
  // Several names may share one value: "Shininess" and "specularpower" both give 25.
  for (const defNamedValue& e : table)
    if (strcasecmp(e.name, name) == 0) return e.value;
  return 0;
}

bool Is(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// The next token; a missing one raises the parse error the reader reports for the line.
const char* Need(vkReader& r) {
  const char* t = r.Token(" \t");
  if (!t) vkParseError = 1;
  return t;
}

// Applies one option of a Texture line to its load flags.
int TextureOption(int flags, const char* option) {
  // The shape bits are 0x4 (1D), 0x8 (2D), 0x10 (cube) and 0x20 (3D). Each shape option clears the
  // other three before it sets its own, so exactly one stays set and the last option on the line
  // wins. Starting from 11 (0x1 + 0x2 + 0x8), "Cube" gives 0x13, and a following "NoMip" gives
  // 0x12.
  if (Is(option, "Cube")) return (flags & ~0x2C) | 0x10;
  if (Is(option, "1D")) return (flags & ~0x38) | 0x4;
  if (Is(option, "2D")) return (flags & ~0x34) | 0x8;
  if (Is(option, "3D")) return (flags & ~0x1C) | 0x20;
  if (Is(option, "NoMip")) return flags & ~0x1;
  if (Is(option, "NoCompress")) return flags & ~0x2;
  // An unknown option leaves the flags as they were and raises no parse error.
  return flags;
}

// The device's name begins with prefix (case as the devices spell it).
bool DeviceIs(const char* prefix) {
  vkRDevBase* dev = vkRDevice.device;
  const char* n = dev ? dev->GetName() : nullptr;
  // With no device, or one without a name, the answer is false for every prefix, so Parse then
  // takes neither an FX nor a GLSL source.
  return n && strncmp(n, prefix, strlen(prefix)) == 0;
}

}  // namespace

int vkEffectBuiltin(const char* name) { return name ? Lookup(kBuiltins, name) : 0; }

// ---- the description ----------------------------------------------------------------------------

vkEffect::~vkEffect() {
  // 0 is a valid device id, hence the test against negative ids only. The lists hold plain
  // pointers, so the entries have to be deleted explicitly afterwards.
  if (id >= 0 && vkRDevice.device) vkRDevice.device->ReleaseEffect(id);
  ClearEntries();
}

void vkEffect::ClearEntries() {
  params.DeleteAll();
  aliases.DeleteAll();
  textures.DeleteAll();
  textureIds.DeleteAll();
}

void vkEffect::Parse(vkReader& r) {
  for (char* key = r.NextLine(); key; key = r.NextLine()) {
    if (Is(key, "Name")) {
      if (const char* n = Need(r)) name = n;
    } else if (Is(key, "Vertex")) {
      // Bits add up over the names of a line and over several Vertex lines; an unknown name adds
      // 0. "Vertex Pos UV" gives 0x1 | 0x20 = 0x21.
      for (const char* a = r.Token(" \t"); a; a = r.Token(" \t")) attributes |= Lookup(kAttributes, a);
    } else if (Is(key, "Set") || Is(key, "SetVec4") || Is(key, "SetMat4")) {
      const char* n = Need(r);
      if (n) {
        defEffectParam* p = new (std::nothrow) defEffectParam;
        if (p) {
          p->name = n;
          // The keyword decides only the type code. The number of values is whatever the line
          // holds, and a token that is not a number is stored as 0.
          p->type = Is(key, "Set") ? VKFXTYPE_FLOAT : Is(key, "SetVec4") ? VKFXTYPE_VEC4 : VKFXTYPE_MAT4;
          for (const char* v = r.Token(" \t"); v; v = r.Token(" \t")) p->values.Add(strtof(v, nullptr));
          // A negative result means the list did not take the entry, so it is still owned here and
          // must be deleted. The alias and texture branches follow the same rule.
          if (params.Add(p) < 0) delete p;
        }
      }
    } else if (Is(key, "Alias")) {
      const char* n = Need(r);
      // The first token is still used after the second one is read, so the reader has to keep a
      // line's tokens intact until the line is finished.
      const char* b = n ? Need(r) : nullptr;
      if (b) {
        defEffectAlias* a = new (std::nothrow) defEffectAlias;
        if (a) {
          a->name = n;
          a->builtin = b;
          // An unknown engine name is kept with number 0. Apply passes the name itself to the
          // device, not this number.
          a->number = vkEffectBuiltin(b);
          if (aliases.Add(a) < 0) delete a;
        }
      }
    } else if (Is(key, "Texture") || Is(key, "TextureID")) {
      const bool registered = Is(key, "TextureID");
      const char* n = Need(r);
      const char* f = n ? Need(r) : nullptr;
      if (f) {
        defEffectTex* t = new (std::nothrow) defEffectTex;
        if (t) {
          t->name = n;
          t->file = f;
          // TextureID entries name a texture that already exists, so they get no load flags and
          // any further tokens on the line are not read.
          t->flags = registered ? 0 : VKFX_TEXFLAGS;
          if (!registered)
            for (const char* o = r.Token(" \t"); o; o = r.Token(" \t")) t->flags = TextureOption(t->flags, o);
          vk::List<defEffectTex*>& list = registered ? textureIds : textures;
          if (list.Add(t) < 0) delete t;
        }
      }
    } else if (Is(key, "FX") || Is(key, "GLSL")) {
      const char* f = Need(r);
      // A description can hold both lines; only the one whose prefix fits the current device
      // replaces source. When neither fits, source keeps the value it had before parsing.
      if (f && DeviceIs(Is(key, "FX") ? "DX" : "GL")) source = f;
    }
    // Runs once per line, before NextLine moves on, so that an error raised by Need is reported
    // against the line that caused it.
    r.CheckError();
  }
}

void vkEffect::LoadTextures(vkTexture* manager) {
  if (!manager) return;
  for (int i = 0; i < textures.count; ++i) {
    defEffectTex* t = textures.items[i];
    long handle = manager->Load(t->file.c_str(), t->flags);
    // Zero and negative results of a failed load all become 0, so no error code can reach the
    // device as a texture handle.
    t->texture = handle > 0 ? (int)handle : 0;
  }
}

void vkEffect::Reload() {
  // The old entries go first because Parse appends to the lists. Pointers obtained from FindParam
  // are invalid from here on, and if the file cannot be opened the lists stay empty.
  ClearEntries();
  vkReader r;
  if (!r.Open(descPath.c_str(), nullptr)) return;
  vkLog(VKLOG_COMPUTE, "vkEffect::Reload %s", descPath.c_str());
  Parse(r);
}

void vkEffect::Apply() {
  vkRDevBase* dev = vkRDevice.device;
  if (id < 0 || !dev) return;
  for (int i = 0; i < params.count; ++i) {
    defEffectParam* p = params.items[i];
    // The size is in bytes and follows the number of values parsed: a SetMat4 line with 16 floats
    // sends 64 bytes.
    dev->SetEffectValue(id, p->name.c_str(), p->values.items, 4 * p->values.count);
  }
  for (int i = 0; i < aliases.count; ++i)
    dev->BindEffectSemantic(id, aliases.items[i]->name.c_str(), aliases.items[i]->builtin.c_str());
  for (int i = 0; i < textures.count; ++i) dev->SetEffectTexture(id, textures.items[i]->name.c_str(), textures.items[i]->texture);
  for (int i = 0; i < textureIds.count; ++i)
    dev->SetEffectTexture(id, textureIds.items[i]->name.c_str(), textureIds.items[i]->texture);
}

void vkEffect::RefreshTextureIDs() {
  vkRDevBase* dev = vkRDevice.device;
  for (int i = 0; i < textureIds.count; ++i) {
    defEffectTex* t = textureIds.items[i];
    vk::vkIMap<int>::defNode* n = vkRDevice.textureNames.Find(t->file.c_str());
    // A name that is no longer registered resets the entry to 0. The result is stored even without
    // a device or a valid id, so a later Apply can still send it.
    t->texture = n ? n->value : 0;
    if (dev && id >= 0) dev->SetEffectTexture(id, t->name.c_str(), t->texture);
  }
}

// Unlike the keywords of the description, parameter names are compared with regard to case. The
// first match is returned and remains owned by the effect.
defEffectParam* vkEffect::FindParam(const char* param) {
  if (!param) return nullptr;
  for (int i = 0; i < params.count; ++i)
    if (strcmp(params.items[i]->name.c_str(), param) == 0) return params.items[i];
  return nullptr;
}
