// The material script parser, material preparation, copies and the binding of materials to the
// meshes of a model.
#include "material/vkShaderMgr.h"

#include <cmath>
#include <cstring>
#include <strings.h>

#include "core/vkFile.h"
#include "core/vkLog.h"
#include "core/vkReader.h"
#include "model/vkMesh.h"
#include "model/vkModel.h"
#include "render/vkRDevBase.h"

// ---- keyword and value tables ------------------------------------------------------------------------

enum {
  // Numbering starts at 1 so that 0 can mean an unknown keyword. Scripts may write the number in
  // place of the word (see Keyword), so renumbering changes what such scripts mean; a keyword
  // added at the end also moves the upper limit that Keyword and the assertion below use.
  KW_SHADER = 1, KW_OPEN, KW_CLOSE, KW_NOCOLLIDE, KW_NOBLOCK, KW_NODRAW, KW_CULL, KW_NOCULL, KW_NOLIGHT,
  KW_NOFOG, KW_MASK, KW_FLAT, KW_AMBIENT, KW_DIFFUSE, KW_SPECULAR, KW_EMISSION, KW_SHININESS, KW_ALPHA,
  KW_BLEND, KW_DEPTH, KW_DEPTHTEST, KW_DEPTHWRITE, KW_TCGEN, KW_TCMOD, KW_TCID, KW_RGBGEN, KW_MAP,
  KW_CUBEMAP, KW_VOLUMEMAP, KW_LIGHTMAP, KW_BUMPMAP, KW_SPECULARMAP, KW_NEAREST, KW_REPEAT, KW_MIPMAP,
  KW_COMPRESS, KW_ANIMAP, KW_TEXBIND, KW_POLYMODE, KW_POINTSIZE, KW_LINEWIDTH, KW_FX, KW_FXFILE, KW_VHL,
  KW_DEPTHBIAS, KW_TEXFILTER, KW_TEXADDRESS, KW_BORDERCOLOR
};

const defShaderKeyword kShaderKeywords[] = {
    {"Shader", KW_SHADER},       {"{", KW_OPEN},                {"}", KW_CLOSE},
    {"NoCollide", KW_NOCOLLIDE}, {"NoBlock", KW_NOBLOCK},       {"NoDraw", KW_NODRAW},
    {"Cull", KW_CULL},           {"NoCull", KW_NOCULL},         {"NoLight", KW_NOLIGHT},
    {"NoFog", KW_NOFOG},         {"Mask", KW_MASK},             {"Flat", KW_FLAT},
    {"Ambient", KW_AMBIENT},     {"Diffuse", KW_DIFFUSE},       {"Specular", KW_SPECULAR},
    {"Emission", KW_EMISSION},   {"Shininess", KW_SHININESS},   {"Alpha", KW_ALPHA},
    {"Blend", KW_BLEND},         {"Depth", KW_DEPTH},           {"DepthTest", KW_DEPTHTEST},
    {"DepthWrite", KW_DEPTHWRITE}, {"tcGen", KW_TCGEN},         {"tcMod", KW_TCMOD},
    {"tcID", KW_TCID},           {"RGBGen", KW_RGBGEN},         {"Map", KW_MAP},
    {"CubeMap", KW_CUBEMAP},     {"VolumeMap", KW_VOLUMEMAP},   {"LightMap", KW_LIGHTMAP},
    {"BumpMap", KW_BUMPMAP},     {"SpecularMap", KW_SPECULARMAP}, {"Nearest", KW_NEAREST},
    {"Repeat", KW_REPEAT},       {"Mipmap", KW_MIPMAP},         {"Compress", KW_COMPRESS},
    {"Animap", KW_ANIMAP},       {"TexBind", KW_TEXBIND},       {"PolyMode", KW_POLYMODE},
    {"PointSize", KW_POINTSIZE}, {"LineWidth", KW_LINEWIDTH},   {"FX", KW_FX},
    {"FXFile", KW_FXFILE},       {"VHL", KW_VHL},               {"DepthBias", KW_DEPTHBIAS},
    {"TexFilter", KW_TEXFILTER}, {"TexAddress", KW_TEXADDRESS}, {"BorderColor", KW_BORDERCOLOR},
};
const int kShaderKeywordCount = (int)(sizeof kShaderKeywords / sizeof kShaderKeywords[0]);
// Catches an enumerator added without a table row, or the reverse; it can't tell whether a row
// carries the right number.
static_assert(sizeof kShaderKeywords / sizeof kShaderKeywords[0] == KW_BORDERCOLOR, "keywords 1 .. 48");

namespace {

struct Value {
  const char* name;
  int value;
};

// The values are the VKPASS_CULL bits themselves, so the Cull keyword can put the result straight
// into the pass flags.
const Value kCull[] = {{"Back", 0x10000}, {"Front", 0x20000}, {"No", 0}, {"Disable", 0}, {nullptr, 0}};
const Value kCompare[] = {{"Never", 1},   {"Less", 2},     {"Equal", 3},  {"LEqual", 4}, {"Greater", 5},
                          {"NotEqual", 6}, {"GEqual", 7},  {"Always", 8}, {nullptr, 0}};
// Several spellings share a number, so old and new names for one factor both work.
const Value kBlend[] = {{"Zero", 1},         {"One", 2},              {"SrcColor", 3},         {"InvSrcColor", 4},
                        {"OneMinusSrcColor", 4}, {"SrcAlpha", 5},     {"InvSrcAlpha", 6},      {"OneMinusSrcAlpha", 6},
                        {"DstAlpha", 7},     {"InvDstAlpha", 8},      {"OneMinusDstAlpha", 8}, {"DstColor", 9},
                        {"InvDstColor", 10}, {"OneMinusDstColor", 10}, {"SrcAlphaSaturate", 11}, {"BothSrcAlpha", 12},
                        {"BothInvSrcAlpha", 13}, {"BlendFactor", 14}, {"InvBlendFactor", 15}, {nullptr, 0}};
const Value kTCGen[] = {{"None", 0}, {"Reflect", 1}, {"Sphere", 2}, {"Environment", 3}, {"Eye", 4}, {nullptr, 0}};
// The numbers here and in the other generator and wave tables repeat the enums of vkShader.h as
// plain literals, so a change of order there has to be made here as well.
const Value kTCMod[] = {{"Scale", 0},     {"Rotate", 1}, {"Scroll", 2}, {"Stretch", 3}, {"Transform", 4},
                        {"Turb", 5},      {"Camera", 6}, {"Grow", 7},   {nullptr, 0}};
const Value kRGBGen[] = {{"Identity", 0}, {"Wave", 1}, {"Vertex", 2}, {"Bump", 3}, {"Toon", 4}, {"RGB", 5}, {nullptr, 0}};
const Value kWave[] = {{"Sin", 0},    {"Triangle", 1}, {"Square", 2},  {"Saw", 3},
                       {"InvSaw", 4}, {"Noise", 5},    {"Program", 6}, {nullptr, 0}};
const Value kFilter[] = {{"None", 0}, {"Point", 1}, {"Linear", 2}, {"Anisotropic", 3},
                         {"PyramidalQuad", 4}, {"Gauss", 5}, {nullptr, 0}};
const Value kAddress[] = {{"Wrap", 1}, {"Mirror", 2}, {"Clamp", 3}, {"Border", 4}, {"MirrorOnce", 5}, {nullptr, 0}};
const Value kFill[] = {{"Fill", 3}, {"Point", 1}, {"Line", 2}, {nullptr, 0}};
const Value kBool[] = {{"off", 0}, {"on", 1}, {"no", 0}, {"yes", 1}, {"false", 0}, {"true", 1}, {nullptr, 0}};

// A value name of the table; a token not in it is read as an integer expression; no token at
// all gives 0 without an error.
int Lookup(const Value* table, const char* token) {
  if (!token) return 0;
  for (const Value* v = table; v->name; ++v)
    if (!strcasecmp(v->name, token)) return v->value;
  // The number comes back without a range check, so a caller that indexes with the result must
  // test it first, as the tcMod case does with kExpected.
  return EvalInt(token);
}

// Words are compared without case. A token that is no keyword may still be a keyword's number: 27
// selects Map. Numbers outside 1 .. 48 give 0.
int Keyword(const char* token) {
  for (int i = 0; i < kShaderKeywordCount; ++i)
    if (!strcasecmp(kShaderKeywords[i].name, token)) return kShaderKeywords[i].number;
  int n = EvalInt(token);
  return n >= KW_SHADER && n <= KW_BORDERCOLOR ? n : 0;
}

// A name argument; a missing one marks the line as bad.
const char* Name(vkReader& r) {
  const char* t = r.Token(" \t");
  if (!t) vkParseError = 1;
  return t;
}

void ReadColor(vkReader& r, float* out) {
  for (int i = 0; i < 4; ++i) out[i] = EvalFloat(r.Token(" \t"));
}

void ToBytes(uint32_t packed, uint8_t* out) { memcpy(out, &packed, 4); }

// The state of one LoadScript.
struct ScriptState {
  // 0 outside, 1 inside a material, 2 inside a pass; deeper braces are only counted so that the
  // closing ones match up.
  int depth = 0;
  vkShader* material = nullptr;
  vkShaderPass* pass = nullptr;
  // From the last Shader line, kept until the opening brace creates the material.
  VKSTR name;
};

defTex* AddTexture(vkShaderPass* pass, const char* name, uint32_t kind) {
  defTex* t = new defTex;
  t->name = name;
  // The texture flags are taken as they stand at this line, so Mipmap, Compress and BorderColor
  // lines affect only the maps that follow them in the pass.
  t->flags = pass->texFlags + kind;
  // Once added, the texture belongs to the pass; a refused one is deleted here, and callers get
  // null and leave their map reference alone.
  if (pass->textures.Add(t) < 0) {
    delete t;
    return nullptr;
  }
  return t;
}

void ApplyPassColor(vkShader* m, vkShaderPass* p, int keyword, vkReader& r) {
  float c[4] = {0, 0, 0, 0};
  float power = 0;
  if (keyword == KW_SHININESS)
    power = EvalFloat(r.Token(" \t"));
  else
    ReadColor(r, c);
  // The values are read from the line once, above, because the same numbers may have to go to both
  // the pass and the material.
  auto set = [&](float* ambient, float* diffuse, float* specular, float* emission, float* shininess) {
    switch (keyword) {
      case KW_AMBIENT: memcpy(ambient, c, sizeof c); break;
      case KW_DIFFUSE: memcpy(diffuse, c, sizeof c); break;
      case KW_SPECULAR: memcpy(specular, c, sizeof c); break;
      case KW_EMISSION: memcpy(emission, c, sizeof c); break;
      default: *shininess = power; break;
    }
  };
  if (p) {
    p->flags |= VKPASS_MATERIAL;
    set(p->ambient, p->diffuse, p->specular, p->emission, &p->shininess);
    // While the material has exactly one pass, its colours follow that pass. Lines in a second or
    // later pass stay with their pass, and a line outside the passes reaches only the material.
    if (m->passes.count != 1) return;
  }
  set(m->ambient, m->diffuse, m->specular, m->emission, &m->shininess);
}

void ApplyRGBGen(vkShader* m, vkShaderPass* p, vkReader& r) {
  int gen = Lookup(kRGBGen, r.Token(" \t"));
  switch (gen) {
    case VKRGBGEN_IDENTITY:
      p->flags &= ~VKPASS_COLOR;
      break;
    case VKRGBGEN_WAVE:
      p->flags |= VKPASS_COLOR;
      p->waveKind = Lookup(kWave, r.Token(" \t"));
      p->waveFunc = vkWaveFunction(p->waveKind);
      p->waveBase = EvalFloat(r.Token(" \t"));
      p->waveAmplitude = EvalFloat(r.Token(" \t"));
      p->wavePhase = EvalFloat(r.Token(" \t"));
      // Scripts give cycles per second, EvaluateWave adds radians: 0.5 becomes about 3.14. The
      // Program envelope runs on plain seconds and doesn't use the speed.
      p->waveSpeed = EvalFloat(r.Token(" \t")) * 6.2831855f;
      p->waveCurrent = p->waveKind == VKWAVE_PROGRAM ? 0.0f : p->wavePhase;
      break;
    case VKRGBGEN_VERTEX: m->flags |= VKSHADER_VERTEXCOLOR; break;
    case VKRGBGEN_BUMP: m->flags |= VKSHADER_BUMPCOLOR; break;
    case VKRGBGEN_TOON: break;
    case VKRGBGEN_RGB: {
      p->flags |= VKPASS_COLOR;
      ToBytes(ParseColor(r.Token(" \t")), p->currentColor);
      // EvaluateWave scales sourceColor, so an RGB line followed by a Wave line in the same pass
      // pulses this colour instead of white.
      memcpy(p->sourceColor, p->currentColor, 4);
      break;
    }
    default: break;
  }
  // The last RGBGen line decides the generator, but the flag bits set by earlier lines remain; of
  // these cases only Identity takes VKPASS_COLOR away again.
  p->colorGen = gen;
}

// One keyword line that is not block structure. Material keywords need a current material, pass
// keywords a current pass; otherwise the line is ignored and the result is false.
bool ApplyKeyword(int kw, ScriptState& s, vkReader& r) {
  vkShader* m = s.material;
  vkShaderPass* p = s.pass;
  switch (kw) {
    case KW_NOCOLLIDE: if (m) m->flags |= VKSHADER_NOCOLLIDE; return m != nullptr;
    case KW_NOBLOCK: if (m) m->flags |= VKSHADER_NOBLOCK; return m != nullptr;
    case KW_NODRAW: if (m) m->flags |= VKSHADER_NODRAW; return m != nullptr;
    case KW_NOCULL: if (m) m->flags |= VKSHADER_NOCULL; return m != nullptr;
    case KW_NOLIGHT: if (m) m->flags |= VKSHADER_NOLIGHT; return m != nullptr;
    case KW_NOFOG: if (m) m->flags |= VKSHADER_NOFOG; return m != nullptr;
    case KW_MASK: if (m) m->flags |= VKSHADER_MASK; return m != nullptr;
    case KW_FLAT: if (m) m->flags |= VKSHADER_FLAT; return m != nullptr;
    case KW_AMBIENT:
    case KW_DIFFUSE:
    case KW_SPECULAR:
    case KW_EMISSION:
    case KW_SHININESS:
      if (m) ApplyPassColor(m, p, kw, r);
      return m != nullptr;
    default: break;
  }
  // From here on the material is present too, since ParseScript creates a pass only inside a
  // material; ApplyRGBGen relies on that and uses m untested.
  if (!p) return false;
  switch (kw) {
    case KW_CULL:
      // The mask keeps a value written as a number from touching other pass flags. "No" and
      // "Disable" give 0, which leaves both cull bits off.
      p->flags = (p->flags & ~VKPASS_CULLMASK) | ((uint32_t)Lookup(kCull, r.Token(" \t")) & VKPASS_CULLMASK);
      break;
    case KW_ALPHA: {
      // Alpha testing turns depth writing off. A later Depth or DepthWrite line can turn it on
      // again, so the order of these lines within a pass matters.
      p->flags |= VKPASS_ALPHATEST | VKPASS_NODEPTHWRITE;
      p->alphaFunc = Lookup(kCompare, r.Token(" \t"));
      p->alphaRef = EvalFloat(r.Token(" \t"));
      float b = roundf(p->alphaRef * 255.0f);
      // A reference of 0.5 gives 127.5 and rounds to 128. The negated comparison also sends NaN to
      // 0, so the conversion to int sees only values it can hold.
      p->alphaRefByte = !(b > 0.0f) ? 0 : b > 255.0f ? 255 : (int)b;
      break;
    }
    case KW_BLEND:
      p->flags |= VKPASS_BLEND | VKPASS_NODEPTHWRITE;
      p->srcBlend = Lookup(kBlend, r.Token(" \t"));
      p->dstBlend = Lookup(kBlend, r.Token(" \t"));
      // One and Zero simply replace what is on the screen, so such a pass may write depth like an
      // unblended one. This also lifts a ban set by an earlier Alpha line.
      if (p->srcBlend == VKBLEND_ONE && p->dstBlend == VKBLEND_ZERO) p->flags &= ~VKPASS_NODEPTHWRITE;
      break;
    case KW_DEPTH:
      p->flags = (p->flags & ~VKPASS_NODEPTHWRITE) | VKPASS_DEPTHFUNC;
      p->depthFunc = Lookup(kCompare, r.Token(" \t"));
      break;
    case KW_DEPTHTEST:
      if (Lookup(kBool, r.Token(" \t")))
        p->flags &= ~VKPASS_NODEPTHWRITE;
      else
        p->flags |= VKPASS_NODEPTHWRITE;
      break;
    case KW_DEPTHWRITE:
      if (Lookup(kBool, r.Token(" \t")))
        p->flags = (p->flags & ~VKPASS_NODEPTHWRITE) | VKPASS_DEPTHWRITE;
      else
        p->flags = (p->flags & ~VKPASS_DEPTHWRITE) | VKPASS_NODEPTHWRITE;
      break;
    case KW_TCGEN:
      p->flags |= VKPASS_TCGEN;
      p->coordGen = Lookup(kTCGen, r.Token(" \t"));
      break;
    case KW_TCMOD: {
      defTCMod mod;
      mod.kind = Lookup(kTCMod, r.Token(" \t"));
      // Usual parameter counts in the order of the VKTCMOD_ numbers. They only reserve room: a
      // shorter or longer line is stored as written, and Param supplies a fallback for what is
      // missing.
      static const int kExpected[] = {2, 1, 2, 5, 4, 5, 0, 3};
      if (mod.kind >= 0 && mod.kind < 8) mod.params.Reserve(kExpected[mod.kind]);
      // Every following number; a wave name (Stretch, Turb) stands for its number.
      for (const char* t = r.Token(" \t"); t; t = r.Token(" \t")) {
        // -1 stands for "not a wave name", which works because the wave numbers start at 0. "Turb
        // Sin 0 0.1 0 1" is stored as 0, 0, 0.1, 0, 1, the order ModifierWave reads.
        float v = -1.0f;
        for (const Value* w = kWave; w->name; ++w)
          if (!strcasecmp(w->name, t)) v = (float)w->value;
        mod.params.Add(v >= 0.0f ? v : EvalFloat(t));
      }
      p->flags |= VKPASS_TCMOD;
      p->tcMods.Add(mod);
      break;
    }
    case KW_TCID: p->coordIndex = EvalInt(r.Token(" \t")); break;
    case KW_RGBGEN: ApplyRGBGen(m, p, r); break;
    case KW_MAP: {
      const char* n = Name(r);
      if (!n) break;
      defTex* t = AddTexture(p, n, VKTEX_2D);
      if (!t) break;
      // The last Map line of a pass becomes its base map; textures of earlier ones stay in the
      // list and are still loaded.
      p->baseMap = t;
      if (const char* idx = r.Token(" \t")) t->coordIndex = EvalInt(idx);
      break;
    }
    case KW_CUBEMAP:
    case KW_VOLUMEMAP:
      // These only join the pass's texture list. They don't become baseMap, so Prepare takes no
      // baseHandle from them.
      if (const char* n = Name(r)) AddTexture(p, n, kw == KW_CUBEMAP ? VKTEX_CUBE : VKTEX_VOLUME);
      break;
    case KW_LIGHTMAP:
    case KW_BUMPMAP:
    case KW_SPECULARMAP: {
      const char* n = Name(r);
      defTex* t = n ? AddTexture(p, n, VKTEX_2D) : nullptr;
      if (!t) break;
      (kw == KW_LIGHTMAP ? p->lightMap : kw == KW_BUMPMAP ? p->bumpMap : p->specularMap) = t;
      break;
    }
    // Nearest and TexFilter set the same field, as Repeat and TexAddress do below, so the later
    // line wins.
    case KW_NEAREST: p->filter = Lookup(kBool, r.Token(" \t")) ? VKFILTER_POINT : VKFILTER_LINEAR; break;
    case KW_REPEAT: p->address = Lookup(kBool, r.Token(" \t")) ? VKADDRESS_WRAP : VKADDRESS_CLAMP; break;
    case KW_MIPMAP:
    case KW_COMPRESS: {
      uint32_t bit = kw == KW_MIPMAP ? VKPASSTEX_MIPMAP : VKPASSTEX_COMPRESS;
      if (Lookup(kBool, r.Token(" \t")))
        p->texFlags |= bit;
      else
        p->texFlags &= ~bit;
      break;
    }
    case KW_ANIMAP: {
      p->flags |= VKPASS_ANIMAP;
      // The first token is the frame rate and the rest are frame names. A second Animap line in
      // the pass replaces the rate but adds its frames to those already there.
      p->frameRate = EvalFloat(r.Token(" \t"));
      for (const char* n = r.Token(" \t"); n; n = r.Token(" \t")) {
        defTex* t = new defTex;
        t->name = n;
        t->flags = p->texFlags + VKTEX_2D;
        if (p->frames.Add(t) < 0) delete t;
      }
      break;
    }
    // Accepted without effect; returning true keeps the line from being reported as unknown.
    case KW_TEXBIND: break;
    case KW_POLYMODE:
      p->flags |= VKPASS_FILLMODE;
      p->fillMode = Lookup(kFill, r.Token(" \t"));
      break;
    case KW_POINTSIZE:
      p->flags |= VKPASS_POINTSIZE;
      p->pointSize = EvalFloat(r.Token(" \t"));
      break;
    case KW_LINEWIDTH:
      p->flags |= VKPASS_LINEWIDTH;
      p->lineWidth = EvalFloat(r.Token(" \t"));
      break;
    case KW_FX: p->effectId = EvalInt(r.Token(" \t")); break;
    case KW_FXFILE:
      if (const char* n = Name(r)) p->effectFile = n;
      break;
    case KW_VHL:
      if (const char* n = Name(r)) p->descFile = n;
      break;
    case KW_DEPTHBIAS:
      p->flags |= VKPASS_DEPTHBIAS;
      p->depthBias = EvalFloat(r.Token(" \t"));
      break;
    case KW_TEXFILTER: p->filter = Lookup(kFilter, r.Token(" \t")); break;
    case KW_TEXADDRESS: p->address = Lookup(kAddress, r.Token(" \t")); break;
    case KW_BORDERCOLOR:
      p->texFlags |= VKPASSTEX_BORDER;
      p->borderColor = ParseColor(r.Token(" \t"));
      break;
    default: return false;
  }
  return true;
}

}  // namespace

// ---- manager --------------------------------------------------------------------------------------------

vkShaderMgr::~vkShaderMgr() {
  // The materials go first: they hold handles of the cache, which releases them itself.
  materials.DeleteAll();
}

bool vkShaderMgr::LoadScript(const char* path, vkModel* model, const char* pack) {
  if (!path) return false;
  vkFile* f = vkOpenFile(path, pack);
  if (!f) return false;
  {
    // The inner block ends the reader's life before the file it reads from is deleted.
    vkReader reader(f);
    ParseScript(reader, path, model);
  }
  delete f;
  lastFile = vkFileName(path);
  // True means that the file could be opened; bad lines are reported through the notes callback
  // and don't change the result.
  return true;
}

void vkShaderMgr::ParseScript(vkReader& reader, const char* name, vkModel* model) {
  reader.name = name;
  ScriptState s;
  // The value readers raise this flag outside the parser's own state, so whatever an earlier parse
  // left behind is cleared before the first line.
  vkParseError = 0;
  for (char* tok = reader.NextLine(); tok; tok = reader.NextLine()) {
    int kw = Keyword(tok);
    switch (kw) {
      case KW_SHADER: {
        const char* n = reader.Token(" \t");
        s.name = n;
        break;
      }
      case KW_OPEN:
        if (s.depth == 0 && !s.material) {
          vkShader* m = new vkShader;
          m->model = model;
          m->name = s.name;
          // Register deletes a material it can't add. Then s.material stays null, the lines of the
          // block are reported as outside their block, and no pass is created for it.
          if (Register(m) >= 0) s.material = m;
        } else if (s.depth == 1 && s.material) {
          vkShaderPass* p = new vkShaderPass;
          if (s.material->passes.Add(p) < 0)
            delete p;
          else
            s.pass = p;
        }
        // Counted even when nothing was created, so that the closing braces of a failed or nested
        // block still match.
        ++s.depth;
        break;
      case KW_CLOSE:
        // A stray closing brace at the top stays at the top.
        if (s.depth > 0) --s.depth;
        // Coming back to depth 1 ends the pass but keeps the material, so further passes and
        // material keywords can follow.
        if (s.depth == 1) s.pass = nullptr;
        if (s.depth == 0) {
          s.pass = nullptr;
          s.material = nullptr;
        }
        break;
      default:
        // ApplyKeyword stands first in the condition because it does the work; with the operands
        // swapped, a script loaded without a notes callback would set nothing.
        if (!ApplyKeyword(kw, s, reader) && notes)
          notes(notesUser, reader.line, tok, kw == 0 ? "unknown keyword" : "outside its block");
        break;
    }
    if (vkParseError && notes) notes(notesUser, reader.line, tok, "missing or bad value");
    reader.CheckError();
  }
}

// Takes ownership in either case: on failure the material is already deleted, and the caller must
// not touch it again.
int vkShaderMgr::Register(vkShader* material) {
  if (!material) return -1;
  int index = materials.Add(material);
  if (index < 0) {
    delete material;
    return -1;
  }
  material->owner = this;
  material->index = index;
  // The map holds one material per name, the newest. Materials of different models may share a
  // name, which is why FindMaterial searches the list instead.
  if (auto* node = byName.Get(material->name.c_str())) node->value = material;
  return index;
}

vkShader* vkShaderMgr::FindMaterial(const char* name, vkModel* model) {
  if (!name) return nullptr;
  // Searching from the end lets the newest of several equal names win, so a script loaded later
  // overrides an earlier one. The model must match exactly; null finds only materials that belong
  // to no model.
  for (int i = materials.count - 1; i >= 0; --i) {
    vkShader* m = materials.items[i];
    if (m && m->model == model && strcasecmp(m->name.c_str(), name) == 0) return m;
  }
  return nullptr;
}

void vkShaderMgr::PrepareAll() {
  int count = materials.count;
  // The percentage is based on the count at the start, while the second test guards against a list
  // that got shorter during the loop.
  for (int i = 0; i < count && i < materials.count; ++i) {
    vkShader* m = materials.items[i];
    if (!m || (m->flags & VKSHADER_PREPARED)) continue;
    if (progress) progress(progressUser, m->name.c_str(), (float)i / (float)count * 100.0f);
    // Tested after the progress callback, so the callback can set the flag and stop before this
    // material is loaded. Materials not reached stay unprepared, and a later call picks them up.
    if (flags & VKSHADERMGR_CANCEL) return;
    Prepare(m);
  }
}

void vkShaderMgr::Prepare(vkShader* material) {
  if (!material || (material->flags & VKSHADER_PREPARED)) return;
  for (int i = 0; i < material->passes.count; ++i) {
    vkShaderPass* p = material->passes.items[i];
    if (!p) continue;
    for (int k = 0; k < p->textures.count; ++k) p->textures.items[k]->Load(&textures);
    // Has to come after the textures are loaded, because the handle is 0 until then, and before
    // Animate, which replaces it with the current frame's handle in an animated pass.
    p->baseHandle = p->baseMap ? p->baseMap->handle : 0;
    for (int k = 0; k < p->frames.count; ++k) p->frames.items[k]->Load(&textures);
    // The texture matrix, colour and frame as the clock stands now.
    p->Animate(time);
    // Effects, once per file through the effect manager: an effect file is compiled as it
    // stands, a description names its source and the engine values it binds. A pass whose
    // effect does not load keeps no effect and draws with its fixed-function state.
    if (p->effectFile.length > 0) {
      // When a pass names both kinds of file, the effect file wins and the description isn't read.
      p->effectId = effects.LoadEffect(p->effectFile.text);
      p->effect = effects.FindQuiet(p->effectFile.text);
    } else if (p->descFile.length > 0) {
      p->effectId = effects.Load(p->descFile.text, this);
      p->effect = p->effectId > 0 ? effects.FindQuiet(p->descFile.text) : nullptr;
    }
  }
  // Set even when textures or effects failed to load, so a missing file is not tried again for
  // this material.
  material->flags |= VKSHADER_PREPARED;
  Finalize(material);
}

void vkShaderMgr::Finalize(vkShader* material) {
  if (!material) return;
  if (vkRDevBase* dev = vkRDevice.device) dev->PrepareMaterialEffects(material);
  for (int i = 0; i + 1 < material->passes.count; ++i) {
    vkShaderPass* p = material->passes.items[i];
    vkShaderPass* next = material->passes.items[i + 1];
    // A pass replaces the picture when it doesn't blend or blends One, Zero. With alpha testing,
    // rejected pixels keep what was there before, so such a pass is left out below.
    bool replaces = !(p->flags & VKPASS_BLEND) || (p->srcBlend == VKBLEND_ONE && p->dstBlend == VKBLEND_ZERO);
    bool multiplies = (next->flags & VKPASS_BLEND) && next->srcBlend == VKBLEND_DESTCOLOR && next->dstBlend == VKBLEND_ZERO;
    // For example, an opaque base pass followed by one that blends destination colour with zero:
    // the first pass gets the flag, and the second keeps its own state.
    if (replaces && !(p->flags & VKPASS_ALPHATEST) && multiplies) p->flags |= VKPASS_MULTIPLIED;
  }
  if (material->passes.count > 0) {
    // Only the first pass decides the queue. This runs after parsing because Alpha, Blend and the
    // depth keywords can each change the bit until the pass is closed.
    if (material->passes.items[0]->flags & VKPASS_NODEPTHWRITE)
      material->flags &= ~VKSHADER_OPAQUE;
    else
      material->flags |= VKSHADER_OPAQUE;
  }
}

vkShader* vkShaderMgr::CloneMaterial(vkShader* material) {
  if (!material) return nullptr;
  vkShader* c = new vkShader;
  c->name = material->name;
  c->model = material->model;
  // The prepared and claimed flags come along. That fits the passes, whose clones carry the loaded
  // handles and effects, so a copy of a prepared material isn't loaded again.
  c->flags = material->flags;
  c->matrixMask = material->matrixMask;
  c->matrices = material->matrices;
  c->boneMatrices = material->boneMatrices;
  c->lights = material->lights;
  c->fog = material->fog;
  memcpy(c->ambient, material->ambient, sizeof c->ambient);
  memcpy(c->diffuse, material->diffuse, sizeof c->diffuse);
  memcpy(c->specular, material->specular, sizeof c->specular);
  memcpy(c->emission, material->emission, sizeof c->emission);
  c->shininess = material->shininess;
  for (int i = 0; i < material->passes.count; ++i) {
    vkShaderPass* p = material->passes.items[i] ? material->passes.items[i]->Clone() : nullptr;
    if (p && c->passes.Add(p) < 0) delete p;
  }
  // Register has already deleted the copy when it fails, so there is nothing left to free.
  if (Register(c) < 0) return nullptr;
  return c;
}

void vkShaderMgr::BindMaterials(vkModel* model) {
  if (!model) return;
  for (int i = 0; i < model->meshes.count; ++i) {
    vkMesh* mesh = model->meshes.items[i];
    if (!mesh) continue;
    // A mesh finds its material by its texture name: a material of that name takes the place of
    // the plain texture.
    vkShader* m = FindMaterial(mesh->textureName.text, model);
    if (!m) {
      mesh->material = nullptr;
      // Without a material the name is taken as an image file and loaded as an ordinary 2D texture
      // with mips.
      mesh->texture = textures.Load(mesh->textureName.text, 11);
      continue;
    }
    // A material serves one mesh only. If three meshes ask for "wall", the first takes the parsed
    // material, the second gets a copy, and the third gets a copy of that newest copy. When
    // copying fails, the mesh is left as it was.
    if (m->flags & VKSHADER_CLAIMED) {
      m = CloneMaterial(m);
      if (!m) continue;
    }
    m->flags |= VKSHADER_CLAIMED;
    mesh->material = m;
  }
  // Children search under their own model pointer, so they don't pick up materials registered for
  // the parent.
  for (int i = 0; i < model->children.count; ++i) BindMaterials(model->children.items[i]);
  for (int i = 0; i < model->meshes.count; ++i) {
    vkMesh* mesh = model->meshes.items[i];
    if (!mesh || !mesh->material) continue;
    // The first pass's texture stands for the material where a mesh is drawn with one texture.
    Prepare(mesh->material);
    if (mesh->material->passes.count > 0 && mesh->material->passes.items[0])
      mesh->texture = mesh->material->passes.items[0]->baseHandle;
  }
}

void vkShaderMgr::ForgetModel(vkModel* model) {
  if (!model) return;
  // Children go first and by the same rule. Meshes bound to these materials hold dangling pointers
  // afterwards, so they must not be drawn again without a new binding.
  for (int i = 0; i < model->children.count; ++i) ForgetModel(model->children.items[i]);
  int kept = 0;
  for (int i = 0; i < materials.count; ++i) {
    vkShader* m = materials.items[i];
    if (m && m->model == model) {
      delete m;
      continue;
    }
    // Closes the gaps in place; kept never runs ahead of i, so no entry is overwritten before it
    // has been looked at.
    materials.items[kept++] = m;
  }
  materials.SetCount(kept);
  // The map still points at deleted materials, so it is rebuilt from the survivors. Going through
  // them in list order makes the newest of equal names win again, as in Register, and the indices
  // are renewed to match the new positions.
  byName.Reset(17);
  for (int i = 0; i < materials.count; ++i) {
    vkShader* m = materials.items[i];
    if (!m) continue;
    m->index = i;
    if (auto* node = byName.Get(m->name.c_str())) node->value = m;
  }
}

void vkShaderMgr::SetTime(float seconds) {
  // Stored as well as applied, so that a material prepared later starts at the same clock value as
  // the others.
  time = seconds;
  for (int i = 0; i < materials.count; ++i) {
    vkShader* m = materials.items[i];
    if (!m) continue;
    for (int k = 0; k < m->passes.count; ++k)
      if (m->passes.items[k]) m->passes.items[k]->Animate(seconds);
  }
}

void vkShaderMgr::Clear() {
  lastFile.Set(nullptr);
  // Materials go before effects and textures because their passes hold effect pointers and texture
  // handles. The name map still points at the deleted materials until the last step, so nothing
  // may look up a name in between.
  materials.DeleteAll();
  effects.Clear();
  textures.ReleaseAll();
  byName.Reset(17);
}
