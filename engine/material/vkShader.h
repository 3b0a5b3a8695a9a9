// A material of the material scripts and its rendering passes. The render device reads the
// material flags to route queued draws (opaque, masked, sorted, never drawn) and applies a pass's
// state bits and values when it draws a mesh through the material; the script parser
// (vkShaderMgr::LoadScript) sets every field from the keyword lines.
#pragma once
#include <cstdint>

#include "core/vkList.h"
#include "core/vkMath.h"
#include "core/vkStr.h"
#include "render/vkRDevBase.h"

class vkShaderMgr;
class vkModel;
class vkTexture;
class vkEffect;  // an effect description (effects module)

// Material flags.
#define VKSHADER_PREPARED 0x1u    // textures and effects loaded
#define VKSHADER_OPAQUE 0x2u      // the first pass writes depth: unsorted queue
#define VKSHADER_NOCOLLIDE 0x4u
#define VKSHADER_NOBLOCK 0x8u
#define VKSHADER_NODRAW 0x10u     // never queued or drawn
#define VKSHADER_BUMPCOLOR 0x20u
#define VKSHADER_NOCULL 0x40u
#define VKSHADER_NOLIGHT 0x80u
#define VKSHADER_NOFOG 0x100u
#define VKSHADER_FLAT 0x200u
#define VKSHADER_VERTEXCOLOR 0x400u
#define VKSHADER_MASK 0x1000u     // second unsorted queue
#define VKSHADER_CLAIMED 0x2000u  // bound to a mesh by a model

// Pass flags.
#define VKPASS_ALPHATEST 0x1u
#define VKPASS_BLEND 0x2u
#define VKPASS_DEPTHFUNC 0x4u
#define VKPASS_NODEPTHWRITE 0x8u
#define VKPASS_DEPTHWRITE 0x10u
#define VKPASS_TCMOD 0x20u
#define VKPASS_TCGEN 0x40u
#define VKPASS_COLOR 0x80u        // colour factor (texture × texture factor) active
#define VKPASS_ANIMAP 0x200u
#define VKPASS_CULLBACK 0x10000u
#define VKPASS_CULLFRONT 0x20000u
#define VKPASS_CULLMASK 0x30000u
#define VKPASS_FILLMODE 0x40000u
#define VKPASS_LINEWIDTH 0x80000u
#define VKPASS_POINTSIZE 0x100000u
#define VKPASS_DEPTHBIAS 0x200000u
#define VKPASS_MATERIAL 0x800000u  // the pass has its own fixed-function colours
#define VKPASS_MULTIPLIED 0x80000000u  // the next pass multiplies onto this one

// Texture flags of a pass (what map keywords pass to the texture cache, plus the kind bit).
#define VKPASSTEX_MIPMAP 0x1u
#define VKPASSTEX_COMPRESS 0x2u
#define VKPASSTEX_BORDER 0x400000u

// Texture-coordinate generation, colour generators, waves and coordinate modifiers.
enum { VKTCGEN_NONE, VKTCGEN_REFLECT, VKTCGEN_SPHERE, VKTCGEN_ENVIRONMENT, VKTCGEN_EYE };
enum { VKRGBGEN_IDENTITY, VKRGBGEN_WAVE, VKRGBGEN_VERTEX, VKRGBGEN_BUMP, VKRGBGEN_TOON, VKRGBGEN_RGB };
enum { VKWAVE_SIN, VKWAVE_TRIANGLE, VKWAVE_SQUARE, VKWAVE_SAW, VKWAVE_INVSAW, VKWAVE_NOISE, VKWAVE_PROGRAM };
enum {
  VKTCMOD_SCALE,
  VKTCMOD_ROTATE,
  VKTCMOD_SCROLL,
  VKTCMOD_STRETCH,
  VKTCMOD_TRANSFORM,
  VKTCMOD_TURB,
  VKTCMOD_CAMERA,
  VKTCMOD_GROW
};

// The value of a periodic wave kind at x (radians, 0 .. 2π); Noise draws a pseudo-random value.
typedef float (*VKWAVEFUNC)(float x);
VKWAVEFUNC vkWaveFunction(int kind);

// A texture a pass names: the cache's handle once the material is prepared.
class defTex {
 public:
  VKSTR name;
  int handle = 0;      // from the texture cache; 0 when not loaded (or failed)
  int coordIndex = 0;  // 0: the pass's
  uint32_t flags = 0;  // texture creation flags for the cache

  virtual ~defTex() = default;
  // Loads through the cache and keeps the handle (0 or less: no texture).
  virtual int Load(vkTexture* cache);
};

// One texture-coordinate modifier: its kind and the numbers its line gave.
struct defTCMod {
  int kind = 0;
  vk::List<float> params;
};

class vkShaderPass {
 public:
  VKWAVEFUNC waveFunc = nullptr;  // "RGBGen" "Wave"
  uint32_t flags = VKPASS_DEPTHWRITE | VKPASS_CULLBACK;
  VKSTR descFile;    // "VHL": effect description file
  VKSTR effectFile;  // "FXFile"
  int effectId = -1;
  vkEffect* effect = nullptr;
  int alphaFunc = 8;  // Always
  float alphaRef = 0.0f;
  int alphaRefByte = 0;
  int srcBlend = 2;  // One
  int dstBlend = 2;  // One
  int depthFunc = 4;  // LEqual
  float depthBias = 0.0f;
  int fillMode = 3;
  float lineWidth = 1.0f;
  float pointSize = 1.0f;
  int coordIndex = 0;
  int coordGen = VKTCGEN_NONE;
  VKMATRIX texMatrix = vk::Identity();
  VKMATRIX texMatrix2 = vk::Identity();
  vk::List<defTCMod> tcMods;
  int colorGen = VKRGBGEN_IDENTITY;
  int waveKind = VKWAVE_SQUARE;
  float waveBase = 0.5f;
  float waveAmplitude = 0.5f;
  float wavePhase = 0.0f;
  float waveSpeed = 1.0f;  // radians per second
  float waveCurrent = 0.0f;
  uint8_t currentColor[4] = {255, 255, 255, 255};  // bytes of the packed colour the device uses
  uint8_t sourceColor[4] = {255, 255, 255, 255};
  uint32_t borderColor = 0;
  float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
  float diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
  float specular[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float emission[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float shininess = 20.0f;
  uint32_t texFlags = VKPASSTEX_MIPMAP | VKPASSTEX_COMPRESS;
  int filter = 0;
  int address = 0;
  int baseHandle = 0;
  defTex* baseMap = nullptr;  // these four point into textures
  defTex* lightMap = nullptr;
  defTex* bumpMap = nullptr;
  defTex* specularMap = nullptr;
  vk::List<defTex*> frames;  // owned: "Animap" frames
  float frameRate = 1.0f;
  vk::List<defTex*> textures;  // owned: every other map keyword's texture, in script order
  float time = 0.0f;  // the material clock at the last Animate (effects read it)

  vkShaderPass() = default;
  vkShaderPass(const vkShaderPass&) = delete;
  vkShaderPass& operator=(const vkShaderPass&) = delete;
  virtual ~vkShaderPass();

  // Advances the colour wave by t seconds and sets the current colour from it.
  void EvaluateWave(float t);
  // Sets everything that moves with the material clock to its value at `seconds`: the texture
  // matrix composed from the coordinate modifiers, the colour wave (from its starting phase) and
  // the animation frame. Evaluated from the absolute time, so equal times give equal state.
  void Animate(float seconds);
  // The texture matrix of the coordinate modifiers at `seconds` (row vectors: uv × matrix;
  // translation in the fourth row).
  VKMATRIX ComposeModifiers(float seconds) const;
  // A deep copy (textures, modifiers, colours, frames); the map references point at the copies.
  vkShaderPass* Clone() const;
  // The packed colour of currentColor for the device's texture factor.
  uint32_t CurrentColor() const;
};

class vkShader {
 public:
  vkShaderMgr* owner = nullptr;
  VKSTR name;
  int index = 0;
  vkModel* model = nullptr;
  uint32_t flags = 0;  // VKSHADER_*
  // Parameter block that effects read: matrices by the effects' built-in numbers, bone matrices,
  // lights and a copy of the fog state; the matrix mask says which matrices the effects use.
  int matrixMask = 0;
  vk::List<VKMATRIX> matrices{5};
  vk::List<VKMATRIX> boneMatrices;
  vk::List<vkVLight> lights;
  vkFog fog;
  float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
  float diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
  float specular[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float emission[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float shininess = 20.0f;
  vk::List<vkShaderPass*> passes;  // owned, in script order

  vkShader() = default;
  vkShader(const vkShader&) = delete;
  vkShader& operator=(const vkShader&) = delete;
  virtual ~vkShader();
  // Every pass writes depth (on) or not (off).
  virtual void SetDepthWrite(bool on);
};
