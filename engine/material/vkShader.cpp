// Materials and passes: the colour wave, the texture matrix of the coordinate modifiers, the
// clock that moves them, and copies.
#include "material/vkShader.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "image/vkTexture.h"

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.14159265f;

float WaveSin(float x) { return sinf(x); }
float WaveTriangle(float x) { return 2.0f * fabsf(x - kPi) / kPi - 1.0f; }
float WaveSquare(float x) { return x < kPi ? 1.0f : -1.0f; }
float WaveSaw(float x) { return x / kPi - 1.0f; }
float WaveInvSaw(float x) { return -x / kPi - 1.0f; }
float WaveNoise(float) { return (float)(rand() % 32766) * 2.0f / 32767.0f - 1.0f; }

// Indexed by the VKWAVE_ numbers, so the order must follow that enum; the assertion below checks
// the count, not the order.
const VKWAVEFUNC kWaves[] = {WaveSin, WaveTriangle, WaveSquare, WaveSaw, WaveInvSaw, WaveNoise};
static_assert(sizeof kWaves / sizeof kWaves[0] == VKWAVE_PROGRAM, "one function per periodic wave kind");

// x reduced into 0 .. 2π (a negative phase counts backwards).
float Wrap(float x) {
  x = fmodf(x, kTwoPi);
  return x < 0.0f ? x + kTwoPi : x;
}

float Param(const defTCMod& m, int i, float fallback = 0.0f) {
  return i < m.params.count ? m.params.items[i] : fallback;
}

// A periodic wave of a modifier's parameters (kind, base, amplitude, phase in cycles, cycles per
// second) at t.
float ModifierWave(const defTCMod& m, int first, float t) {
  // Program and out-of-range kinds have no function and fall back to the sine. Sin with base 1,
  // amplitude 0.5, phase 0.25 and speed 0 gives x = π/2 and so 1.5.
  int kind = (int)Param(m, first);
  VKWAVEFUNC f = vkWaveFunction(kind);
  if (!f) f = WaveSin;
  float x = Wrap((Param(m, first + 3) + Param(m, first + 4) * t) * kTwoPi);
  return f(x) * Param(m, first + 2) + Param(m, first + 1);
}

// Row-vector affine maps of texture coordinates: (u, v) × [a b; c d] + (e, f).
VKMATRIX Affine(float a, float b, float c, float d, float e, float f) {
  VKMATRIX m = vk::Identity();
  m.m[0] = a;
  m.m[1] = b;
  m.m[4] = c;
  m.m[5] = d;
  m.m[12] = e;
  m.m[13] = f;
  return m;
}

// A map about the texture's centre (0.5, 0.5): moved there, mapped, moved back.
VKMATRIX AboutCentre(float a, float b, float c, float d) {
  // The translation is chosen so that the centre maps to itself: a = d = 2 with b = c = 0 gives an
  // offset of -0.5, and 0.5 × 2 - 0.5 is 0.5 again.
  return Affine(a, b, c, d, 0.5f - 0.5f * a - 0.5f * c, 0.5f - 0.5f * b - 0.5f * d);
}

VKMATRIX Multiply(const VKMATRIX& x, const VKMATRIX& y) {
  VKMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += x.m[i * 4 + k] * y.m[k * 4 + j];
      r.m[i * 4 + j] = s;
    }
  return r;
}

uint8_t ScaleByte(uint8_t b, float v) { return (uint8_t)lrintf((float)b * v); }

// The copy takes over the handle as it is, without another load; the texture cache releases it,
// not defTex, so both may hold it.
defTex* CopyTex(const defTex* t) {
  if (!t) return nullptr;
  defTex* c = new defTex;
  c->name = t->name;
  c->handle = t->handle;
  c->coordIndex = t->coordIndex;
  c->flags = t->flags;
  return c;
}

}  // namespace

VKWAVEFUNC vkWaveFunction(int kind) {
  if (kind < 0 || kind >= VKWAVE_PROGRAM) return nullptr;
  return kWaves[kind];
}

int defTex::Load(vkTexture* cache) {
  handle = cache ? (int)cache->Load(name.text, (int)flags) : 0;
  return handle;
}

// ---- passes ----------------------------------------------------------------------------------------

vkShaderPass::~vkShaderPass() {
  textures.DeleteAll();
  frames.DeleteAll();
}

void vkShaderPass::EvaluateWave(float t) {
  float v;
  if (waveKind == VKWAVE_PROGRAM) {
    // An envelope: rises over base seconds, holds for amplitude, falls over phase.
    float period = waveBase + waveAmplitude + wavePhase;
    // Here waveCurrent counts seconds within the period. Base 1, amplitude 2 and phase 1 make a
    // period of 4: at 3.5 the fall is half done and v is 0.5. A period of zero or less has no
    // usable remainder, so the clock stays at 0.
    waveCurrent = period > 0.0f ? fmodf(waveCurrent + t, period) : 0.0f;
    if (waveCurrent < waveBase && waveBase > 0.0f)
      v = waveCurrent / waveBase;
    else if (waveCurrent < waveBase + waveAmplitude || wavePhase <= 0.0f)
      v = 1.0f;
    else
      v = 1.0f - (waveCurrent - waveBase - waveAmplitude) / wavePhase;
  } else {
    waveCurrent += waveSpeed * t;
    // Here waveCurrent is an angle in radians. One subtraction keeps the sum small over small
    // steps; Wrap on the next line handles larger steps and negative angles.
    if (waveCurrent > kTwoPi) waveCurrent -= kTwoPi;
    float x = Wrap(waveCurrent);
    VKWAVEFUNC f = waveFunc ? waveFunc : vkWaveFunction(waveKind);
    float w = f ? f(x) : 0.0f;
    v = w * waveAmplitude + waveBase;
  }
  if (!(v >= 0.0f)) v = 0.0f;  // also NaN
  if (v > 1.0f) v = 1.0f;
  // Scales from sourceColor, not from the last result, so repeated calls don't fade the colour
  // away; the fourth byte is scaled too.
  for (int i = 0; i < 4; ++i) currentColor[i] = ScaleByte(sourceColor[i], v);
}

VKMATRIX vkShaderPass::ComposeModifiers(float t) const {
  VKMATRIX m = vk::Identity();
  for (int i = 0; i < tcMods.count; ++i) {
    const defTCMod& mod = tcMods.items[i];
    VKMATRIX step = vk::Identity();
    switch (mod.kind) {
      case VKTCMOD_SCALE:
        step = Affine(Param(mod, 0, 1.0f), 0, 0, Param(mod, 1, 1.0f), 0, 0);
        break;
      case VKTCMOD_ROTATE: {
        // Degrees per second about the centre.
        float a = Wrap(Param(mod, 0) * t * (kPi / 180.0f));
        float c = cosf(a), s = sinf(a);
        step = AboutCentre(c, s, -s, c);
        break;
      }
      case VKTCMOD_SCROLL: {
        // Only the fraction matters to a repeating texture; keeping it small keeps it exact.
        float u = Param(mod, 0) * t, v = Param(mod, 1) * t;
        step = Affine(1, 0, 0, 1, u - floorf(u), v - floorf(v));
        break;
      }
      case VKTCMOD_STRETCH: {
        float w = ModifierWave(mod, 0, t);
        // Dividing the coordinates makes the picture larger: w = 2 halves them about the centre.
        // Where the wave passes through zero there is nothing to divide by, so that moment draws
        // unscaled.
        float s = fabsf(w) > 1e-6f ? 1.0f / w : 1.0f;
        step = AboutCentre(s, 0, 0, s);
        break;
      }
      case VKTCMOD_TRANSFORM:
        step = Affine(Param(mod, 0, 1.0f), Param(mod, 1), Param(mod, 2), Param(mod, 3, 1.0f), 0, 0);
        break;
      case VKTCMOD_TURB: {
        // A wobble of the whole texture: the wave's value moves u, the same wave a quarter
        // period later moves v.
        float du = ModifierWave(mod, 0, t) - Param(mod, 1);
        defTCMod later;
        later.kind = mod.kind;
        later.params = mod.params;
        // Phase is counted in cycles, hence 0.25 for a quarter; the shift goes into a copy because
        // the modifier must stay as the script gave it.
        if (later.params.count > 3) later.params.items[3] += 0.25f;
        float dv = ModifierWave(later, 0, t) - Param(mod, 1);
        step = Affine(1, 0, 0, 1, du, dv);
        break;
      }
      case VKTCMOD_GROW: {
        // Grows from its size to (1 + gu, 1 + gv) times it over the period, then starts again.
        float period = Param(mod, 2);
        // With a period of 2 and growth 1, t = 1 gives f = 0.5 and a coordinate scale of 1 / 1.5.
        // A missing or zero period leaves f at 0, which changes nothing.
        float f = period > 0.0f ? fmodf(t, period) / period : 0.0f;
        step = AboutCentre(1.0f / (1.0f + Param(mod, 0) * f), 0, 0, 1.0f / (1.0f + Param(mod, 1) * f));
        break;
      }
      default:  // Camera: the coordinates come from the camera through coordinate generation
        break;
    }
    // Multiplying on the right makes the modifiers act on the coordinates in script order.
    m = Multiply(m, step);
  }
  return m;
}

void vkShaderPass::Animate(float seconds) {
  time = seconds;
  if (flags & VKPASS_TCMOD) texMatrix = ComposeModifiers(seconds);
  if (colorGen == VKRGBGEN_WAVE) {
    // Going back to the start before adding the absolute time keeps repeated calls from
    // accumulating; Program starts at 0 because its wavePhase is the fall time.
    waveCurrent = waveKind == VKWAVE_PROGRAM ? 0.0f : wavePhase;
    EvaluateWave(seconds);
  }
  if ((flags & VKPASS_ANIMAP) && frames.count > 0) {
    double n = floor((double)seconds * frameRate);
    // The remainder is taken in double before the conversion, so a long run time can't overflow
    // the integer. Four frames at 10 per second and 1.35 s give n = 13 and frame 1; a negative
    // time counts back from the last frame.
    long k = (long)fmod(n, (double)frames.count);
    if (k < 0) k += frames.count;
    if (frames.items[k]) baseHandle = frames.items[k]->handle;
  }
}

uint32_t vkShaderPass::CurrentColor() const {
  uint32_t c;
  memcpy(&c, currentColor, 4);
  return c;
}

vkShaderPass* vkShaderPass::Clone() const {
  // Copied field by field, so a new member must be added here too. The effect pointer is shared
  // with the original, not duplicated.
  vkShaderPass* p = new vkShaderPass;
  p->waveFunc = waveFunc;
  p->flags = flags;
  p->descFile = descFile;
  p->effectFile = effectFile;
  p->effectId = effectId;
  p->effect = effect;
  p->alphaFunc = alphaFunc;
  p->alphaRef = alphaRef;
  p->alphaRefByte = alphaRefByte;
  p->srcBlend = srcBlend;
  p->dstBlend = dstBlend;
  p->depthFunc = depthFunc;
  p->depthBias = depthBias;
  p->fillMode = fillMode;
  p->lineWidth = lineWidth;
  p->pointSize = pointSize;
  p->coordIndex = coordIndex;
  p->coordGen = coordGen;
  p->texMatrix = texMatrix;
  p->texMatrix2 = texMatrix2;
  p->tcMods = tcMods;
  p->colorGen = colorGen;
  p->waveKind = waveKind;
  p->waveBase = waveBase;
  p->waveAmplitude = waveAmplitude;
  p->wavePhase = wavePhase;
  p->waveSpeed = waveSpeed;
  p->waveCurrent = waveCurrent;
  memcpy(p->currentColor, currentColor, 4);
  memcpy(p->sourceColor, sourceColor, 4);
  p->borderColor = borderColor;
  memcpy(p->ambient, ambient, sizeof ambient);
  memcpy(p->diffuse, diffuse, sizeof diffuse);
  memcpy(p->specular, specular, sizeof specular);
  memcpy(p->emission, emission, sizeof emission);
  p->shininess = shininess;
  p->texFlags = texFlags;
  p->filter = filter;
  p->address = address;
  p->baseHandle = baseHandle;
  for (int i = 0; i < textures.count; ++i) {
    const defTex* t = textures.items[i];
    defTex* c = CopyTex(t);
    p->textures.Add(c);
    // The map references are matched by address, so they point at this pass's copies and not into
    // the original, which may be deleted first.
    if (t == baseMap) p->baseMap = c;
    if (t == lightMap) p->lightMap = c;
    if (t == bumpMap) p->bumpMap = c;
    if (t == specularMap) p->specularMap = c;
  }
  for (int i = 0; i < frames.count; ++i) p->frames.Add(CopyTex(frames.items[i]));
  p->frameRate = frameRate;
  p->time = time;
  return p;
}

// ---- materials ---------------------------------------------------------------------------------------

vkShader::~vkShader() { passes.DeleteAll(); }

void vkShader::SetDepthWrite(bool on) {
  for (int i = 0; i < passes.count; ++i) {
    vkShaderPass* p = passes.items[i];
    if (!p) continue;
    // Both bits are cleared first, so the pass ends up with exactly one of them.
    p->flags &= ~(VKPASS_NODEPTHWRITE | VKPASS_DEPTHWRITE);
    p->flags |= on ? VKPASS_DEPTHWRITE : VKPASS_NODEPTHWRITE;
  }
}
