// ID3DXEffect on the HLSL path: the effect reader (effect_parse.h) yields parameters, techniques
// and passes; each pass's `compile` statements go through D3DXCompileShader (and so its on-disk
// cache), and the passes' state assignments are resolved here once, at creation, into device
// calls. BeginPass then binds the pass's shaders, sends its states, and fills each shader's
// constants and samplers from the parameters they are named after.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "d3d9/d3dx9effect.h"
#include "effect_parse.h"
#include "internal.h"
#include "shader_blob.h"

namespace d3d {
namespace {

// Lower-cases byte by byte. The cast to unsigned char is needed because tolower is undefined for
// negative values, which a plain char can hold for bytes above 127.
std::string Lower(std::string s) {
  for (auto& c : s) c = (char)tolower((unsigned char)c);
  return s;
}

std::string Message(int line, int column, const std::string& text) {
  return "memory(" + std::to_string(line) + "," + std::to_string(column) + "): error X3000: " + text + "\n";
}

// Float to integer without undefined behaviour: clamped to the int range, NaN as 0.
int32_t ToInt(float f) {
  // NaN is the one value that differs from itself. It has to leave here, since it would fail both
  // range tests below and reach the cast.
  if (!(f == f)) return 0;
  // 2147483520 is the largest float below 2^31, as floats of this size are 128 apart. The next one
  // up would no longer fit an int32_t, so this value and those above it become INT32_MAX.
  if (f >= 2147483520.f) return INT32_MAX;
  if (f <= -2147483648.f) return INT32_MIN;
  return (int32_t)f;
}

// Reinterprets the float's bits without converting its value: 1.0 becomes 0x3F800000. The device
// takes states such as fogstart or depthbias as a DWORD holding these bits. memcpy keeps the copy
// within the aliasing rules.
DWORD FloatBits(float f) {
  DWORD d;
  memcpy(&d, &f, 4);
  return d;
}

// ---- state names and their values ---------------------------------------------------------------
struct Named {
  const char* name;
  DWORD value;
};
// Value vocabularies; a state's value is one of these names, names joined by '|' (flags), or a
// number.
enum Vocab { kNumber, kFloat, kColor, kBool, kBlend, kCmp, kCull, kFill, kShade, kStencilOp, kBlendOp, kFogMode,
             kZBuffer, kMcs, kColorWrite, kTexOp, kTexArg, kAddress, kFilter, kTtff, kTci, kVocabCount };

// Gives the value names of one vocabulary. The tables are indexed by the Vocab enumerator, so
// their order must follow the enum exactly; an entry inserted in just one of the two shifts the
// vocabularies after it. kNumber, kFloat and kColor have empty tables, so a state of those kinds
// accepts no names. Names must be in lower case, because the text is lowered before the
// comparison.
const std::vector<Named>& Names(Vocab v) {
  static const std::vector<Named> kTables[kVocabCount] = {
      {},
      {},
      {},
      {{"true", 1}, {"false", 0}},
      {{"zero", 1}, {"one", 2}, {"srccolor", 3}, {"invsrccolor", 4}, {"srcalpha", 5}, {"invsrcalpha", 6},
       {"destalpha", 7}, {"invdestalpha", 8}, {"destcolor", 9}, {"invdestcolor", 10}, {"srcalphasat", 11},
       {"bothsrcalpha", 12}, {"bothinvsrcalpha", 13}, {"blendfactor", 14}, {"invblendfactor", 15}},
      {{"never", 1}, {"less", 2}, {"equal", 3}, {"lessequal", 4}, {"greater", 5}, {"notequal", 6},
       {"greaterequal", 7}, {"always", 8}},
      {{"none", 1}, {"cw", 2}, {"ccw", 3}},
      {{"point", 1}, {"wireframe", 2}, {"solid", 3}},
      {{"flat", 1}, {"gouraud", 2}, {"phong", 3}},
      {{"keep", 1}, {"zero", 2}, {"replace", 3}, {"incrsat", 4}, {"decrsat", 5}, {"invert", 6}, {"incr", 7},
       {"decr", 8}},
      {{"add", 1}, {"subtract", 2}, {"revsubtract", 3}, {"min", 4}, {"max", 5}},
      {{"none", 0}, {"exp", 1}, {"exp2", 2}, {"linear", 3}},
      {{"true", 1}, {"false", 0}, {"usew", 2}},
      {{"material", 0}, {"color1", 1}, {"color2", 2}},
      {{"red", 1}, {"green", 2}, {"blue", 4}, {"alpha", 8}},
      {{"disable", 1}, {"selectarg1", 2}, {"selectarg2", 3}, {"modulate", 4}, {"modulate2x", 5},
       {"modulate4x", 6}, {"add", 7}, {"addsigned", 8}, {"addsigned2x", 9}, {"subtract", 10}, {"addsmooth", 11},
       {"blenddiffusealpha", 12}, {"blendtexturealpha", 13}, {"blendfactoralpha", 14},
       {"blendtexturealphapm", 15}, {"blendcurrentalpha", 16}, {"premodulate", 17},
       {"modulatealpha_addcolor", 18}, {"modulatecolor_addalpha", 19}, {"modulateinvalpha_addcolor", 20},
       {"modulateinvcolor_addalpha", 21}, {"bumpenvmap", 22}, {"bumpenvmapluminance", 23}, {"dotproduct3", 24},
       {"multiplyadd", 25}, {"lerp", 26}},
      {{"diffuse", 0}, {"current", 1}, {"texture", 2}, {"tfactor", 3}, {"specular", 4}, {"temp", 5},
       {"constant", 6}, {"complement", 0x10}, {"alphareplicate", 0x20}},
      {{"wrap", 1}, {"mirror", 2}, {"clamp", 3}, {"border", 4}, {"mirroronce", 5}},
      {{"none", 0}, {"point", 1}, {"linear", 2}, {"anisotropic", 3}, {"pyramidalquad", 6}, {"gaussianquad", 7}},
      {{"disable", 0}, {"count1", 1}, {"count2", 2}, {"count3", 3}, {"count4", 4}, {"projected", 256}},
      {{"passthru", 0}, {"cameraspacenormal", 0x10000}, {"cameraspaceposition", 0x20000},
       {"cameraspacereflectionvector", 0x30000}, {"spheremap", 0x40000}},
  };
  return kTables[v];
}

// Says which device call a state belongs to and where it may be written: render and stage states
// are accepted in a pass only, sampler states in a pass or in a sampler_state block.
enum StateKind { kRender, kSampler, kStage };
// One row of the state table. Names are matched after lowering, so a row with a capital letter
// would be unreachable. The vocabulary decides how both names and numbers are turned into the
// DWORD sent to the device.
struct StateName {
  const char* name;
  StateKind kind;
  DWORD type;  // D3DRENDERSTATETYPE, D3DSAMPLERSTATETYPE or D3DTEXTURESTAGESTATETYPE
  Vocab vocab;
};
// The platform's numbers for the states the effect files use.
const StateName kStates[] = {
    {"zenable", kRender, 7, kZBuffer},               {"fillmode", kRender, 8, kFill},
    {"shademode", kRender, 9, kShade},               {"zwriteenable", kRender, 14, kBool},
    {"alphatestenable", kRender, 15, kBool},         {"lastpixel", kRender, 16, kBool},
    {"srcblend", kRender, 19, kBlend},               {"destblend", kRender, 20, kBlend},
    {"cullmode", kRender, 22, kCull},                {"zfunc", kRender, 23, kCmp},
    {"alpharef", kRender, 24, kNumber},              {"alphafunc", kRender, 25, kCmp},
    {"ditherenable", kRender, 26, kBool},            {"alphablendenable", kRender, 27, kBool},
    {"fogenable", kRender, 28, kBool},               {"specularenable", kRender, 29, kBool},
    {"fogcolor", kRender, 34, kColor},               {"fogtablemode", kRender, 35, kFogMode},
    {"fogstart", kRender, 36, kFloat},               {"fogend", kRender, 37, kFloat},
    {"fogdensity", kRender, 38, kFloat},             {"rangefogenable", kRender, 48, kBool},
    {"stencilenable", kRender, 52, kBool},           {"stencilfail", kRender, 53, kStencilOp},
    {"stencilzfail", kRender, 54, kStencilOp},       {"stencilpass", kRender, 55, kStencilOp},
    {"stencilfunc", kRender, 56, kCmp},              {"stencilref", kRender, 57, kNumber},
    {"stencilmask", kRender, 58, kNumber},           {"stencilwritemask", kRender, 59, kNumber},
    {"texturefactor", kRender, 60, kColor},          {"wrap0", kRender, 128, kNumber},
    {"wrap1", kRender, 129, kNumber},                {"wrap2", kRender, 130, kNumber},
    {"wrap3", kRender, 131, kNumber},                {"clipping", kRender, 136, kBool},
    {"lighting", kRender, 137, kBool},               {"ambient", kRender, 139, kColor},
    {"fogvertexmode", kRender, 140, kFogMode},       {"colorvertex", kRender, 141, kBool},
    {"localviewer", kRender, 142, kBool},            {"normalizenormals", kRender, 143, kBool},
    {"diffusematerialsource", kRender, 145, kMcs},   {"specularmaterialsource", kRender, 146, kMcs},
    {"ambientmaterialsource", kRender, 147, kMcs},   {"emissivematerialsource", kRender, 148, kMcs},
    {"vertexblend", kRender, 151, kNumber},          {"clipplaneenable", kRender, 152, kNumber},
    {"pointsize", kRender, 154, kFloat},             {"pointsize_min", kRender, 155, kFloat},
    {"pointspriteenable", kRender, 156, kBool},      {"pointscaleenable", kRender, 157, kBool},
    {"pointscale_a", kRender, 158, kFloat},          {"pointscale_b", kRender, 159, kFloat},
    {"pointscale_c", kRender, 160, kFloat},          {"multisampleantialias", kRender, 161, kBool},
    {"multisamplemask", kRender, 162, kNumber},      {"pointsize_max", kRender, 166, kFloat},
    {"indexedvertexblendenable", kRender, 167, kBool}, {"colorwriteenable", kRender, 168, kColorWrite},
    {"tweenfactor", kRender, 170, kFloat},           {"blendop", kRender, 171, kBlendOp},
    {"scissortestenable", kRender, 174, kBool},      {"slopescaledepthbias", kRender, 175, kFloat},
    {"antialiasedlineenable", kRender, 176, kBool},  {"twosidedstencilmode", kRender, 185, kBool},
    {"ccw_stencilfail", kRender, 186, kStencilOp},   {"ccw_stencilzfail", kRender, 187, kStencilOp},
    {"ccw_stencilpass", kRender, 188, kStencilOp},   {"ccw_stencilfunc", kRender, 189, kCmp},
    {"blendfactor", kRender, 193, kColor},           {"srgbwriteenable", kRender, 194, kBool},
    {"depthbias", kRender, 195, kFloat},             {"separatealphablendenable", kRender, 206, kBool},
    {"srcblendalpha", kRender, 207, kBlend},         {"destblendalpha", kRender, 208, kBlend},
    {"blendopalpha", kRender, 209, kBlendOp},
    {"addressu", kSampler, 1, kAddress},             {"addressv", kSampler, 2, kAddress},
    {"addressw", kSampler, 3, kAddress},             {"bordercolor", kSampler, 4, kColor},
    {"magfilter", kSampler, 5, kFilter},             {"minfilter", kSampler, 6, kFilter},
    {"mipfilter", kSampler, 7, kFilter},             {"mipmaplodbias", kSampler, 8, kFloat},
    {"maxmiplevel", kSampler, 9, kNumber},           {"maxanisotropy", kSampler, 10, kNumber},
    {"srgbtexture", kSampler, 11, kBool},
    {"colorop", kStage, 1, kTexOp},                  {"colorarg1", kStage, 2, kTexArg},
    {"colorarg2", kStage, 3, kTexArg},               {"alphaop", kStage, 4, kTexOp},
    {"alphaarg1", kStage, 5, kTexArg},               {"alphaarg2", kStage, 6, kTexArg},
    {"bumpenvmat00", kStage, 7, kFloat},             {"bumpenvmat01", kStage, 8, kFloat},
    {"bumpenvmat10", kStage, 9, kFloat},             {"bumpenvmat11", kStage, 10, kFloat},
    {"texcoordindex", kStage, 11, kTci},             {"bumpenvlscale", kStage, 22, kFloat},
    {"bumpenvloffset", kStage, 23, kFloat},          {"texturetransformflags", kStage, 24, kTtff},
    {"colorarg0", kStage, 26, kTexArg},              {"alphaarg0", kStage, 27, kTexArg},
    {"resultarg", kStage, 28, kTexArg},              {"constant", kStage, 32, kColor},
};

// Ignores case and returns a pointer into the static table, which stays valid for the whole run,
// or null for an unknown name. Names must match in full: "wrap0" is a state of its own, not "wrap"
// with an index.
const StateName* FindState(const std::string& name) {
  const std::string l = Lower(name);
  for (const StateName& s : kStates)
    if (l == s.name) return &s;
  return nullptr;
}

// Numbers as a state value: colours from four floats 0..1 (r, g, b, a) or one packed number,
// float states keep their bits, the rest take the integer.
DWORD NumbersValue(Vocab v, const std::vector<float>& n) {
  // The colour (1, 0.5, 0) has no fourth number, so alpha is 1. The channels become 255, 255, 128
  // (127.5 rounded up) and 0, packed as 0xFFFF8000. With one or two numbers the colour is not
  // built from channels and the first number is taken as already packed.
  if (v == kColor && n.size() >= 3) {
    auto ch = [](float f) { return (DWORD)std::lround(std::clamp(f, 0.f, 1.f) * 255.f); };
    const float a = n.size() >= 4 ? n[3] : 1.f;
    return ch(a) << 24 | ch(n[0]) << 16 | ch(n[1]) << 8 | ch(n[2]);
  }
  const float f = n.empty() ? 0.f : n[0];
  if (v == kFloat) return FloatBits(f);
  // Casting a negative float or NaN to an unsigned type is undefined, so these go through ToInt
  // and are then wrapped: -1 becomes 0xFFFFFFFF, NaN becomes 0.
  if (!(f == f) || f < 0) return (DWORD)ToInt(f);
  // 4294967040 is the largest float below 2^32. A source value of 0xFFFFFFFF rounds up to 2^32 as
  // a float, which does not fit a DWORD, so the top of the range maps to all bits set.
  return f >= 4294967040.f ? 0xFFFFFFFFu : (DWORD)f;
}

// Splits the text at '|', looks each word up in the vocabulary and ORs the values:
// "RED|GREEN|BLUE" for colorwriteenable gives 1|2|4 = 7. A single unknown word fails the whole
// text, and *out is written only on success.
bool NameValue(Vocab v, const std::string& text, DWORD* out) {
  DWORD value = 0;
  size_t at = 0;
  // The test is <= so that an empty text, or one that ends in '|', still yields an empty last
  // word. That word is in no table, so such text is refused. The last real word ends the loop
  // because bar is then the text's size and at moves one past it.
  while (at <= text.size()) {
    size_t bar = text.find('|', at);
    if (bar == std::string::npos) bar = text.size();
    std::string word = Lower(text.substr(at, bar - at));
    // The platform's prefixed spellings ("D3DBLEND_SRCALPHA") mean the same.
    const size_t us = word.find('_');
    bool found = false;
    // The first round tries the word as written, the second without its prefix:
    // "d3dblend_srcalpha" is not in the table, is cut after its first underscore and found as
    // "srcalpha". Trying the full word first keeps names that contain an underscore themselves,
    // such as "modulatealpha_addcolor", intact.
    for (int pass = 0; pass < 2 && !found; ++pass) {
      for (const Named& n : Names(v))
        if (word == n.name) {
          value |= n.value;
          found = true;
          break;
        }
      // Just the part up to the first underscore is cut, so "d3dtop_modulatealpha_addcolor"
      // becomes "modulatealpha_addcolor". The "d3d" test keeps an arbitrary word with an
      // underscore from matching by its tail.
      if (!found && pass == 0 && us != std::string::npos && word.rfind("d3d", 0) == 0) word = word.substr(us + 1);
      else break;
    }
    if (!found) return false;
    at = bar + 1;
  }
  *out = value;
  return true;
}

// ---- objects ---------------------------------------------------------------------------------------
struct Param {
  // Handles are this string's c_str() pointer, so the name must not be changed after creation: a
  // reallocation would invalidate the handles the caller holds.
  std::string name;  // its address is the handle
  std::string semantic;
  D3DXPARAMETER_CLASS cls = D3DXPC_SCALAR;
  D3DXPARAMETER_TYPE type = D3DXPT_FLOAT;
  UINT rows = 1, columns = 1, elements = 0;
  DWORD flags = 0;
  // An element leaves its own vector empty and uses its parent's. The size is fixed in MakeParam.
  // Matrices lie row by row, so row r, column c of an element is word r * columns + c.
  std::vector<uint32_t> words;  // values: float bits, ints or BOOLs by type; rows*columns per element
  std::string str;
  // Holds one reference of its own, taken in SetTexture and dropped when the texture is replaced
  // or the parameter destroyed.
  IDirect3DBaseTexture9* tex = nullptr;
  std::vector<std::unique_ptr<Param>> annotations;
  std::vector<std::unique_ptr<Param>> elementParams;  // array elements share the parent's words
  Param* parent = nullptr;
  UINT elementIndex = 0;
  std::vector<fx::StateAssign> samplerStates;
  // Compared with the effect's sent_ value to decide what CommitChanges must send. 0 means that no
  // setter has touched the values since creation.
  uint64_t serial = 0;  // when a setter last changed the values (the owner's for elements)

  UINT Per() const { return rows * columns; }
  // The number of 32-bit values reachable through this parameter. For float4 offsets[3] the parent
  // counts 4 * 3 = 12 and each element 4. A parameter that is no array has elements 0, which
  // counts as one.
  UINT Count() const { return parent ? Per() : Per() * std::max<UINT>(1, elements); }
  // An element finds its values inside the parent's array: offsets[2] of a float4 array starts at
  // word 2 * 4 = 8. A write through an element is therefore seen through the parent at once, and
  // the other way round.
  uint32_t* Words() { return parent ? parent->words.data() + (size_t)elementIndex * Per() : words.data(); }
  bool Numeric() const { return cls != D3DXPC_OBJECT && cls != D3DXPC_STRUCT; }
  bool IsSampler() const { return type == D3DXPT_SAMPLER || (type >= D3DXPT_SAMPLER1D && type <= D3DXPT_SAMPLERCUBE); }
  bool IsTexture() const { return type >= D3DXPT_TEXTURE && type <= D3DXPT_TEXTURECUBE; }
  ~Param() {
    if (tex) tex->Release();
  }
  // Reads one value as a float whatever its stored type. Integers convert by value, so those
  // beyond 2^24 may be rounded. The index is not checked; callers keep it below Count().
  float GetF(UINT i) {
    const uint32_t w = Words()[i];
    if (type == D3DXPT_FLOAT) {
      float f;
      memcpy(&f, &w, 4);
      return f;
    }
    if (type == D3DXPT_BOOL) return w ? 1.f : 0.f;
    return (float)(int32_t)w;
  }
  // The inverse of GetF: floats keep their bits, BOOLs are normalised to 0 or 1, and integers are
  // truncated and clamped by ToInt, so 2.9 is stored as 2. It does not mark the parameter as
  // changed; the setters call Touch once after their loop.
  void SetF(UINT i, float f) {
    uint32_t w;
    if (type == D3DXPT_FLOAT) memcpy(&w, &f, 4);
    else if (type == D3DXPT_BOOL) w = f != 0.f ? 1u : 0u;
    else w = (uint32_t)ToInt(f);
    Words()[i] = w;
  }
};

// Turns a parsed declaration into a live parameter, and calls itself for the annotations. Array
// elements are made one level deep and carry neither semantic nor annotations of their own.
std::unique_ptr<Param> MakeParam(const fx::Decl& d, bool annotation) {
  auto p = std::make_unique<Param>();
  p->name = d.name;
  p->semantic = d.semantic;
  p->cls = (D3DXPARAMETER_CLASS)d.cls;
  p->type = (D3DXPARAMETER_TYPE)d.type;
  // Objects such as textures, samplers and strings have no numeric shape, so rows and columns are
  // reported as 0.
  p->rows = d.cls == D3DXPC_OBJECT ? 0 : d.rows;
  p->columns = d.cls == D3DXPC_OBJECT ? 0 : d.columns;
  p->elements = d.elements;
  if (annotation) p->flags |= D3DX_PARAMETER_ANNOTATION;
  if (d.shared) p->flags |= D3DX_PARAMETER_SHARED;
  p->str = d.str;
  p->samplerStates = d.samplerStates;
  if (p->Numeric()) {
    // Zero fills first, so a short initialiser leaves the rest at 0, and the loop bound drops
    // surplus values. A float4 initialised with {1, 2} ends up as 1, 2, 0, 0.
    p->words.assign(p->Count(), 0);
    for (UINT i = 0; i < p->Count() && i < d.init.size(); ++i) p->SetF(i, d.init[i]);
  }
  for (const fx::Decl& a : d.annotations) p->annotations.push_back(MakeParam(a, true));
  for (UINT e = 0; e < d.elements && p->Numeric(); ++e) {
    auto el = std::make_unique<Param>();
    // The generated name, such as "offsets[2]", is both the element's handle and the text by which
    // FindParam finds it.
    el->name = p->name + "[" + std::to_string(e) + "]";
    el->cls = p->cls, el->type = p->type, el->rows = p->rows, el->columns = p->columns;
    // A raw pointer is enough here, since the parent owns the element and so outlives it.
    el->parent = p.get();
    el->elementIndex = e;
    p->elementParams.push_back(std::move(el));
  }
  return p;
}

// A state of a pass or sampler, resolved: the device call and its value (or the parameter the
// value is read from at BeginPass).
struct Setting {
  // Has no default value. Resolve sets it on every path that returns true, so a Setting must not
  // be used after a failed Resolve.
  enum Kind { kRenderState, kSamplerState, kStageState, kTexture, kSamplerRef, kVertexShader, kPixelShader } kind;
  DWORD type = 0;
  DWORD stage = 0;
  // Already in the device's form, for example float bits for a kFloat state.
  DWORD value = 0;
  Vocab vocab = kNumber;
  Param* ref = nullptr;  // value from this parameter; for kTexture the texture; kSamplerRef the sampler
  int shader = -1;       // shaders: index into the effect's shaders, -1 for none
};

struct Binding {
  // Valid only as long as the shader's constant table, which the Shader keeps for this reason.
  D3DXHANDLE constant;  // in the shader's table
  Param* param;
};
struct SamplerBinding {
  // The register number as the shader's table gives it, counted from 0 for vertex shaders too. The
  // shift to the device's vertex sampler numbers is made where the binding is used.
  DWORD reg;
  Param* sampler;
};
// One compiled shader, shared by the passes whose compile statements match in profile, entry and
// arguments. It is copied into a vector that may grow, so it has no destructor: releasing there
// would drop references the copy still uses. The owner calls Free instead.
struct Shader {
  std::string profile, entry;
  std::vector<std::vector<float>> args;
  bool pixel = false;
  DWORD version = 0;
  // Kept after the device shader is made, because GetPassDesc hands out a pointer into it.
  ID3DXBuffer* code = nullptr;
  ID3DXConstantTable* table = nullptr;
  IDirect3DVertexShader9* vs = nullptr;
  IDirect3DPixelShader9* ps = nullptr;
  std::vector<Binding> bindings;
  std::vector<SamplerBinding> samplers;
  // Nulls the pointers after releasing them, so it may be called on a half-built shader and more
  // than once.
  void Free() {
    if (vs) vs->Release();
    if (ps) ps->Release();
    if (table) table->Release();
    if (code) code->Release();
    vs = nullptr, ps = nullptr, table = nullptr, code = nullptr;
  }
};

struct PassObj {
  std::string name;
  std::vector<std::unique_ptr<Param>> annotations;
  std::vector<Setting> settings;
  // If a pass assigns the same shader state twice, the last assignment is the one recorded here; a
  // final NULL leaves -1.
  int vs = -1, ps = -1;  // shaders the pass compiles (indices), -1: none
};
struct TechniqueObj {
  std::string name;
  std::vector<std::unique_ptr<Param>> annotations;
  std::vector<std::unique_ptr<PassObj>> passes;
};

// What Begin saved and End puts back.
struct Saved {
  std::map<DWORD, DWORD> render;
  std::map<std::pair<DWORD, DWORD>, DWORD> sampler, stage;
  std::map<DWORD, IDirect3DBaseTexture9*> textures;
  // Separate flags are needed because a null shader is a valid saved value: it means that no
  // shader was bound and that this must be restored.
  bool vsSaved = false, psSaved = false;
  IDirect3DVertexShader9* vs = nullptr;
  IDirect3DPixelShader9* ps = nullptr;
};

class Effect : public ID3DXEffect {
 public:
  // Holds the device for the effect's lifetime. The pointer is used at once, so it must not be
  // null; D3DXCreateEffect checks that beforehand.
  explicit Effect(IDirect3DDevice9* dev) : dev_(dev) { dev_->AddRef(); }
  // The order matters. Restoring needs the device, and shaders and the parameters' textures are
  // released while the effect still holds its own reference to the device, which goes last. An
  // effect destroyed between Begin and End puts the saved states back here.
  ~Effect() {
    RestoreSaved();
    for (Shader& s : shaders_) s.Free();
    params_.clear();
    dev_->Release();
  }

  // ---- creation ----
  HRESULT Build(const char* src, size_t n, const D3DXMACRO* defines, std::string* errors) {
    fx::Parsed parsed;
    if (!fx::ParseEffect(src, n, &parsed, errors)) return D3DXERR_INVALIDDATA;
    for (const fx::Decl& d : parsed.params) {
      // Names are compared with case. A duplicate must be refused, since parameters are bound to
      // shader constants by name and a second one could never be reached that way.
      for (const auto& p : params_)
        if (p->name == d.name) {
          *errors = Message(d.line, d.column, "redefinition of '" + d.name + "'");
          return D3DXERR_INVALIDDATA;
        }
      params_.push_back(MakeParam(d, false));
    }
    // Must be set before the techniques are walked: CompileShader compiles this text, and
    // MakeWrapper searches the functions.
    hlsl_ = parsed.hlsl;
    functions_ = parsed.functions;
    defines_ = defines;
    for (const fx::Technique& t : parsed.techniques) {
      auto tech = std::make_unique<TechniqueObj>();
      tech->name = t.name;
      for (const fx::Decl& a : t.annotations) tech->annotations.push_back(MakeParam(a, true));
      for (const fx::Pass& p : t.passes) {
        auto pass = std::make_unique<PassObj>();
        pass->name = p.name;
        for (const fx::Decl& a : p.annotations) pass->annotations.push_back(MakeParam(a, true));
        for (const fx::StateAssign& s : p.states) {
          Setting set;
          if (!Resolve(s, true, -1, &set, errors)) return D3DXERR_INVALIDDATA;
          // Recorded beside the setting so that validation, descriptions and the sending of
          // constants reach the shader without searching the settings.
          if (set.kind == Setting::kVertexShader) pass->vs = set.shader;
          if (set.kind == Setting::kPixelShader) pass->ps = set.shader;
          pass->settings.push_back(set);
        }
        tech->passes.push_back(std::move(pass));
      }
      techniques_.push_back(std::move(tech));
    }
    // Sampler blocks are checked now too, so that a bad one fails the creation.
    for (const auto& p : params_)
      for (const fx::StateAssign& s : p->samplerStates) {
        // The result is thrown away. The same block may be bound to several registers, so
        // ApplySampler resolves it again with the register at hand.
        Setting set;
        if (!Resolve(s, false, 0, &set, errors)) return D3DXERR_INVALIDDATA;
      }
    // The pointer belongs to the caller and may dangle once creation returns. Nothing compiles
    // later: sampler blocks, the ones resolved while drawing, cannot contain compile statements.
    defines_ = nullptr;  // the caller's macros are only read while compiling
    // The first technique is the default, so Begin works without a SetTechnique call. An effect
    // without techniques can still be created, but Begin refuses it.
    current_ = techniques_.empty() ? nullptr : techniques_[0].get();
    return D3D_OK;
  }

  // ---- IUnknown ----
  HRESULT QueryInterface(REFIID riid, void** out) override {
    // Answers to IUnknown alone; other interface ids, that of the effect itself among them, give
    // E_NOINTERFACE with *out set to null.
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid == IID_IUnknown) {
      *out = this;
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override { return DropRef(this, refs_); }

  // ---- description and look-ups ----
  HRESULT GetDesc(D3DXEFFECT_DESC* d) override {
    if (!d) return D3DERR_INVALIDCALL;
    d->Creator = "Brivane effect compiler";
    d->Parameters = (UINT)params_.size();
    d->Techniques = (UINT)techniques_.size();
    d->Functions = (UINT)functions_.size();
    return D3D_OK;
  }
  HRESULT GetParameterDesc(D3DXHANDLE h, D3DXPARAMETER_DESC* d) override {
    // Annotation handles are accepted here, as in the getters that read values, while the setters
    // pass false. The strings returned point into the parameter and live as long as the effect.
    Param* p = FindParam(h, true);
    if (!p || !d) return D3DERR_INVALIDCALL;
    d->Name = p->name.c_str();
    d->Semantic = p->semantic.empty() ? nullptr : p->semantic.c_str();
    d->Class = p->cls;
    d->Type = p->type;
    d->Rows = p->rows;
    d->Columns = p->columns;
    d->Elements = p->elements;
    d->Annotations = (UINT)p->annotations.size();
    d->StructMembers = 0;
    d->Flags = p->flags;
    // Numeric parameters take 4 bytes per value, so float4 offsets[3] reports 48. Strings and
    // objects report the size of the pointer that GetValue writes for them.
    d->Bytes = p->Numeric() ? p->Count() * 4 : (p->type == D3DXPT_STRING ? (UINT)sizeof(LPCSTR) : (UINT)sizeof(void*));
    return D3D_OK;
  }
  HRESULT GetTechniqueDesc(D3DXHANDLE h, D3DXTECHNIQUE_DESC* d) override {
    TechniqueObj* t = FindTechnique(h);
    if (!t || !d) return D3DERR_INVALIDCALL;
    d->Name = t->name.c_str();
    d->Passes = (UINT)t->passes.size();
    d->Annotations = (UINT)t->annotations.size();
    return D3D_OK;
  }
  HRESULT GetPassDesc(D3DXHANDLE h, D3DXPASS_DESC* d) override {
    PassObj* p = FindPass(h);
    if (!p || !d) return D3DERR_INVALIDCALL;
    d->Name = p->name.c_str();
    d->Annotations = (UINT)p->annotations.size();
    // The bytecode stays owned by the effect. Passes that share a shader report the same pointer.
    d->pVertexShaderFunction = p->vs >= 0 ? (const DWORD*)shaders_[p->vs].code->GetBufferPointer() : nullptr;
    d->pPixelShaderFunction = p->ps >= 0 ? (const DWORD*)shaders_[p->ps].code->GetBufferPointer() : nullptr;
    return D3D_OK;
  }
  D3DXHANDLE GetParameter(D3DXHANDLE parent, UINT index) override {
    // A null parent lists the top-level parameters; otherwise index picks an array element. An
    // index past the end, or a parameter that is no array, gives null.
    if (!parent) return index < params_.size() ? params_[index]->name.c_str() : nullptr;
    Param* p = FindParam(parent, false);
    if (!p || index >= p->elementParams.size()) return nullptr;
    return p->elementParams[index]->name.c_str();
  }
  D3DXHANDLE GetParameterByName(D3DXHANDLE parent, LPCSTR name) override {
    if (!name) return nullptr;
    if (parent) return nullptr;  // structures are not kept as such
    Param* p = FindParam(name, false);
    return p ? p->name.c_str() : nullptr;
  }
  D3DXHANDLE GetParameterBySemantic(D3DXHANDLE parent, LPCSTR semantic) override {
    if (!semantic || parent) return nullptr;
    // Semantics are compared without case, unlike names. When several parameters share one, the
    // first declared wins.
    const std::string want = Lower(semantic);
    for (const auto& p : params_)
      if (!p->semantic.empty() && Lower(p->semantic) == want) return p->name.c_str();
    return nullptr;
  }
  // The null test is needed because GetParameter would read a null handle as a request for a
  // top-level parameter.
  D3DXHANDLE GetParameterElement(D3DXHANDLE h, UINT index) override { return h ? GetParameter(h, index) : nullptr; }
  D3DXHANDLE GetAnnotation(D3DXHANDLE object, UINT index) override {
    auto* list = Annotations(object);
    return list && index < list->size() ? (*list)[index]->name.c_str() : nullptr;
  }
  D3DXHANDLE GetAnnotationByName(D3DXHANDLE object, LPCSTR name) override {
    auto* list = Annotations(object);
    if (!list || !name) return nullptr;
    for (const auto& a : *list)
      if (a->name == name) return a->name.c_str();
    return nullptr;
  }
  D3DXHANDLE GetTechnique(UINT index) override {
    return index < techniques_.size() ? techniques_[index]->name.c_str() : nullptr;
  }
  D3DXHANDLE GetTechniqueByName(LPCSTR name) override {
    if (!name) return nullptr;
    for (const auto& t : techniques_)
      if (t->name == name) return t->name.c_str();
    return nullptr;
  }
  D3DXHANDLE GetPass(D3DXHANDLE tech, UINT index) override {
    TechniqueObj* t = FindTechnique(tech);
    return t && index < t->passes.size() ? t->passes[index]->name.c_str() : nullptr;
  }
  D3DXHANDLE GetPassByName(D3DXHANDLE tech, LPCSTR name) override {
    TechniqueObj* t = FindTechnique(tech);
    if (!t || !name) return nullptr;
    for (const auto& p : t->passes)
      if (p->name == name) return p->name.c_str();
    return nullptr;
  }

  // ---- values ----
  HRESULT SetValue(D3DXHANDLE h, LPCVOID data, UINT bytes) override {
    Param* p = FindParam(h, false);
    if (!p || !data) return D3DERR_INVALIDCALL;
    if (p->IsTexture()) {
      // For a texture the data is a pointer to the texture pointer. SetTexture takes over, so the
      // reference counting stays in one place.
      if (bytes < sizeof(void*)) return D3DERR_INVALIDCALL;
      IDirect3DBaseTexture9* t;
      memcpy(&t, data, sizeof t);
      return SetTexture(h, t);
    }
    if (!p->Numeric()) return D3DERR_INVALIDCALL;
    const UINT n = std::min<UINT>(bytes / 4, p->Count());
    memcpy(p->Words(), data, (size_t)n * 4);
    Touch(p);
    return D3D_OK;
  }
  // Unlike SetValue it demands room for the whole parameter and copies nothing if the buffer is
  // smaller.
  HRESULT GetValue(D3DXHANDLE h, LPVOID data, UINT bytes) override {
    Param* p = FindParam(h, true);
    if (!p || !data) return D3DERR_INVALIDCALL;
    if (p->type == D3DXPT_STRING) {
      if (bytes < sizeof(LPCSTR)) return D3DERR_INVALIDCALL;
      const char* s = p->str.c_str();
      memcpy(data, &s, sizeof s);
      return D3D_OK;
    }
    if (p->IsTexture()) {
      if (bytes < sizeof(void*)) return D3DERR_INVALIDCALL;
      // The caller receives a reference of its own and must release it, as with GetTexture.
      if (p->tex) p->tex->AddRef();
      memcpy(data, &p->tex, sizeof p->tex);
      return D3D_OK;
    }
    if (!p->Numeric() || bytes < p->Count() * 4) return D3DERR_INVALIDCALL;
    memcpy(data, p->Words(), (size_t)p->Count() * 4);
    return D3D_OK;
  }
  // Goes through the float path, so 1 or 0 is stored in whatever type the parameter has. For a
  // vector or an array just the first value changes.
  HRESULT SetBool(D3DXHANDLE h, BOOL b) override { return SetFloats(h, b ? 1.f : 0.f); }
  HRESULT GetBool(D3DXHANDLE h, BOOL* b) override {
    float f = 0.f;
    if (!b || FAILED(GetFloatArray(h, &f, 1))) return D3DERR_INVALIDCALL;
    *b = f != 0.f;
    return D3D_OK;
  }
  // Parameters of other types take the float path and its conversion, so a float parameter set to
  // 3 holds 3.0.
  HRESULT SetInt(D3DXHANDLE h, INT n) override {
    Param* p = FindParam(h, false);
    if (p && p->Numeric() && p->type == D3DXPT_INT) {  // exactly, beyond a float's precision
      p->Words()[0] = (uint32_t)n;
      Touch(p);
      return D3D_OK;
    }
    return SetFloats(h, (float)n);
  }
  HRESULT GetInt(D3DXHANDLE h, INT* n) override {
    Param* p = FindParam(h, true);
    if (!p || !n || !p->Numeric()) return D3DERR_INVALIDCALL;
    *n = p->type == D3DXPT_FLOAT ? ToInt(p->GetF(0)) : (INT)p->Words()[0];
    return D3D_OK;
  }
  HRESULT SetFloat(D3DXHANDLE h, float f) override { return SetFloats(h, f); }
  HRESULT GetFloat(D3DXHANDLE h, float* f) override { return GetFloatArray(h, f, 1); }
  // Converts each value to the parameter's type. Values past the parameter's end are ignored, and
  // a shorter array leaves the remaining ones as they were.
  HRESULT SetFloatArray(D3DXHANDLE h, const float* f, UINT count) override {
    Param* p = FindParam(h, false);
    if (!p || !f || !p->Numeric()) return D3DERR_INVALIDCALL;
    for (UINT i = 0; i < count && i < p->Count(); ++i) p->SetF(i, f[i]);
    Touch(p);
    return D3D_OK;
  }
  // Reads at most Count() values. If the caller asks for more, the rest of its buffer is left
  // untouched, and the call still succeeds.
  HRESULT GetFloatArray(D3DXHANDLE h, float* f, UINT count) override {
    Param* p = FindParam(h, true);
    if (!p || !f || !p->Numeric()) return D3DERR_INVALIDCALL;
    for (UINT i = 0; i < count && i < p->Count(); ++i) f[i] = p->GetF(i);
    return D3D_OK;
  }
  // Vectors fill the first columns of each row (element) they reach.
  HRESULT SetVector(D3DXHANDLE h, const D3DXVECTOR4* v) override { return SetVectorArray(h, v, 1); }
  HRESULT GetVector(D3DXHANDLE h, D3DXVECTOR4* v) override {
    Param* p = FindParam(h, true);
    if (!p || !v || !p->Numeric()) return D3DERR_INVALIDCALL;
    // Components the parameter lacks come back as 0: a float2 holding 1, 2 reads as 1, 2, 0, 0.
    // The bound on columns keeps a scalar array from spilling its later elements into the vector.
    float out[4] = {0, 0, 0, 0};
    for (UINT i = 0; i < 4 && i < p->columns && i < p->Count(); ++i) out[i] = p->GetF(i);
    memcpy(v, out, sizeof out);
    return D3D_OK;
  }
  HRESULT SetVectorArray(D3DXHANDLE h, const D3DXVECTOR4* v, UINT count) override {
    Param* p = FindParam(h, false);
    if (!p || !v || !p->Numeric() || p->cls == D3DXPC_MATRIX_ROWS || p->cls == D3DXPC_MATRIX_COLUMNS)
      return D3DERR_INVALIDCALL;
    // The number of rows over all elements. For float3 dirs[2] this is 6 / 3 = 2; vector 1 then
    // fills words 3 to 5 and its w is left out. For a scalar array each vector contributes its x.
    const UINT n = p->Count() / p->columns;
    for (UINT e = 0; e < count && e < n; ++e) {
      const float* f = &v[e].x;
      for (UINT c = 0; c < p->columns; ++c) p->SetF(e * p->columns + c, f[c]);
    }
    Touch(p);
    return D3D_OK;
  }
  HRESULT SetMatrix(D3DXHANDLE h, const D3DXMATRIX* m) override { return SetMatrices(h, m, 1, false); }
  HRESULT GetMatrix(D3DXHANDLE h, D3DXMATRIX* m) override {
    Param* p = FindParam(h, true);
    if (!p || !m || !p->Numeric()) return D3DERR_INVALIDCALL;
    // Cells outside the parameter's shape stay 0, so a smaller matrix lands in the upper left
    // corner without ones on the diagonal.
    memset(m, 0, sizeof *m);
    for (UINT r = 0; r < p->rows && r < 4; ++r)
      for (UINT c = 0; c < p->columns && c < 4; ++c) m->m[r][c] = p->GetF(r * p->columns + c);
    return D3D_OK;
  }
  HRESULT SetMatrixArray(D3DXHANDLE h, const D3DXMATRIX* m, UINT count) override {
    return SetMatrices(h, m, count, false);
  }
  HRESULT SetMatrixTranspose(D3DXHANDLE h, const D3DXMATRIX* m) override { return SetMatrices(h, m, 1, true); }
  HRESULT SetTexture(D3DXHANDLE h, LPDIRECT3DBASETEXTURE9 t) override {
    Param* p = FindParam(h, false);
    if (!p || !p->IsTexture()) return D3DERR_INVALIDCALL;
    // The new texture is referenced before the old one is released. If both are the same object
    // and this parameter held the last reference, the other order would destroy it. Null clears
    // the parameter. No Touch is needed, since textures are sent again on each CommitChanges
    // regardless of serials.
    if (t) t->AddRef();
    if (p->tex) p->tex->Release();
    p->tex = t;
    return D3D_OK;
  }
  HRESULT GetTexture(D3DXHANDLE h, LPDIRECT3DBASETEXTURE9* t) override {
    Param* p = FindParam(h, true);
    if (!p || !t || !p->IsTexture()) return D3DERR_INVALIDCALL;
    *t = p->tex;
    if (p->tex) p->tex->AddRef();
    return D3D_OK;
  }
  HRESULT GetString(D3DXHANDLE h, LPCSTR* s) override {
    Param* p = FindParam(h, true);
    if (!p || !s || p->type != D3DXPT_STRING) return D3DERR_INVALIDCALL;
    *s = p->str.c_str();
    return D3D_OK;
  }

  // ---- techniques ----
  HRESULT SetTechnique(D3DXHANDLE h) override {
    TechniqueObj* t = FindTechnique(h);
    // Refused between Begin and End: the states saved at Begin belong to the current technique,
    // and the open pass is one of its passes.
    if (!t || begun_) return D3DERR_INVALIDCALL;
    current_ = t;
    return D3D_OK;
  }
  D3DXHANDLE GetCurrentTechnique() override { return current_ ? current_->name.c_str() : nullptr; }
  // Checks a technique against the device's limits without changing device state: shader versions,
  // texture stages and sampler numbers. The first limit exceeded fails it.
  HRESULT ValidateTechnique(D3DXHANDLE h) override {
    TechniqueObj* t = FindTechnique(h);
    if (!t) return D3DERR_INVALIDCALL;
    D3DCAPS9 caps{};
    if (FAILED(dev_->GetDeviceCaps(&caps))) return D3DERR_INVALIDCALL;
    for (const auto& pass : t->passes) {
      // Both sides use the same encoding, with the major version in the second lowest byte and the
      // minor in the lowest, so a plain comparison orders them: vs_3_0 is 0xFFFE0300 and exceeds
      // 0xFFFE0200.
      if (pass->vs >= 0 && shaders_[pass->vs].version > caps.VertexShaderVersion) return D3DERR_INVALIDCALL;
      if (pass->ps >= 0 && shaders_[pass->ps].version > caps.PixelShaderVersion) return D3DERR_INVALIDCALL;
      for (const Setting& s : pass->settings)
        if ((s.kind == Setting::kStageState && s.stage >= std::max<DWORD>(1, caps.MaxTextureBlendStages)) ||
            ((s.kind == Setting::kTexture || s.kind == Setting::kSamplerRef || s.kind == Setting::kSamplerState) &&
             s.stage >= 16))
          return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
  }
  // Null starts at the first technique; otherwise the search begins after the given one, so
  // passing each result back in walks through the valid techniques. At the end it returns S_FALSE,
  // which still counts as success to SUCCEEDED, so callers should look at *out.
  HRESULT FindNextValidTechnique(D3DXHANDLE h, D3DXHANDLE* out) override {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    size_t i = 0;
    if (h) {
      TechniqueObj* t = FindTechnique(h);
      if (!t) return D3DERR_INVALIDCALL;
      while (techniques_[i].get() != t) ++i;
      ++i;
    }
    for (; i < techniques_.size(); ++i)
      if (SUCCEEDED(ValidateTechnique(techniques_[i]->name.c_str()))) {
        *out = techniques_[i]->name.c_str();
        return D3D_OK;
      }
    return S_FALSE;
  }
  // True if the technique reads the parameter in any of four ways: as a state's value, through a
  // sampler a pass sets, as a constant of a shader, or through a sampler the shader uses. An
  // element counts as its whole array, because settings and bindings refer to top-level
  // parameters.
  BOOL IsParameterUsed(D3DXHANDLE h, D3DXHANDLE tech) override {
    Param* p = FindParam(h, true);
    TechniqueObj* t = FindTechnique(tech);
    if (!p || !t) return FALSE;
    while (p->parent) p = p->parent;
    for (const auto& pass : t->passes) {
      for (const Setting& s : pass->settings) {
        if (s.ref == p) return TRUE;
        if (s.kind == Setting::kSamplerRef && s.ref && SamplerUses(s.ref, p)) return TRUE;
      }
      for (int si : {pass->vs, pass->ps}) {
        if (si < 0) continue;
        for (const Binding& b : shaders_[si].bindings)
          if (b.param == p) return TRUE;
        for (const SamplerBinding& b : shaders_[si].samplers)
          if (b.sampler == p || SamplerUses(b.sampler, p)) return TRUE;
      }
    }
    return FALSE;
  }

  // ---- drawing ----
  HRESULT Begin(UINT* passes, DWORD flags) override {
    if (!current_ || begun_ || lost_) return D3DERR_INVALIDCALL;
    begun_ = true;
    // Must be stored before Save, which reads the flags to decide whether sampler and shader
    // states are left out.
    flags_ = flags;
    if (passes) *passes = (UINT)current_->passes.size();
    // Saves the states of all passes up front, while the device still has the caller's values.
    // When this is skipped nothing is stored, so the restore in End has nothing to do.
    if (!(flags & D3DXFX_DONOTSAVESTATE)) Save();
    return D3D_OK;
  }
  HRESULT BeginPass(UINT index) override {
    if (!begun_ || inPass_ || index >= current_->passes.size()) return D3DERR_INVALIDCALL;
    pass_ = current_->passes[index].get();
    inPass_ = true;
    // Pass states go first, then the shader's values. A sampler that the shader uses is thus
    // applied last and overrides sampler states or textures the pass set for the same register.
    for (const Setting& s : pass_->settings) Apply(s);
    return SendShaderValues(true);
  }
  HRESULT CommitChanges() override {
    // For changes made between BeginPass and EndPass. Setters alone store values in the
    // parameters; without this call the device keeps the old ones until the next BeginPass.
    if (!inPass_) return D3DERR_INVALIDCALL;
    // States that read parameters follow them too.
    for (const Setting& s : pass_->settings)
      if (s.ref && s.kind != Setting::kVertexShader && s.kind != Setting::kPixelShader) Apply(s);
    return SendShaderValues(false);
  }
  HRESULT EndPass() override {
    if (!inPass_) return D3DERR_INVALIDCALL;
    // Touches no device state: the pass's shaders and states stay in force until the next pass or
    // End.
    inPass_ = false;
    pass_ = nullptr;
    return D3D_OK;
  }
  HRESULT End() override {
    if (!begun_) return D3DERR_INVALIDCALL;
    // An open pass is closed on the caller's behalf, so pass_ does not outlive the Begin it
    // belongs to.
    if (inPass_) EndPass();
    RestoreSaved();
    begun_ = false;
    return D3D_OK;
  }

  // ---- device loss ----
  HRESULT GetDevice(LPDIRECT3DDEVICE9* out) override {
    if (!out) return D3DERR_INVALIDCALL;
    *out = dev_;
    dev_->AddRef();
    return D3D_OK;
  }
  // The effect keeps nothing in the default pool: its shaders and values survive a reset. Between
  // the two calls it refuses to draw, and a pass left open is closed.
  HRESULT OnLostDevice() override {
    // End puts the saved states back and releases the saved textures and shaders. Those may be the
    // caller's and live in the default pool, and references held to such resources would make a
    // device reset fail.
    if (begun_) End();
    lost_ = true;
    return D3D_OK;
  }
  HRESULT OnResetDevice() override {
    lost_ = false;
    return D3D_OK;
  }

 private:
  // Starts at 1, the reference handed to whoever creates the effect.
  ULONG refs_ = 1;
  IDirect3DDevice9* dev_;
  // Held by pointer so that growth of the vector does not move the parameters, whose addresses and
  // name strings are in use elsewhere.
  std::vector<std::unique_ptr<Param>> params_;
  std::vector<std::unique_ptr<TechniqueObj>> techniques_;
  // Settings and passes refer to these by index, since the vector may move its contents while
  // techniques are still being compiled.
  std::vector<Shader> shaders_;
  std::vector<fx::Function> functions_;
  std::string hlsl_;
  // Grows with each new compile statement that has arguments; the whole text is appended to the
  // source for every later compilation.
  std::string wrappers_;  // entry points made for compile statements with arguments
  const D3DXMACRO* defines_ = nullptr;
  TechniqueObj* current_ = nullptr;
  PassObj* pass_ = nullptr;
  bool begun_ = false, inPass_ = false, lost_ = false;
  DWORD flags_ = 0;
  Saved saved_;
  // Rises by one for each setter call on numeric values, across all parameters, so a higher number
  // means a later change.
  uint64_t serial_ = 0;  // counts value changes
  uint64_t sent_ = 0;    // serial_ when the open pass's constants were last sent

  // ---- look-ups ----
  Param* FindIn(std::vector<std::unique_ptr<Param>>& list, D3DXHANDLE h, bool annotations) {
    for (auto& p : list) {
      if (h == p->name.c_str()) return p.get();
      for (auto& e : p->elementParams)
        if (h == e->name.c_str()) return e.get();
      if (annotations)
        for (auto& a : p->annotations)
          if (h == a->name.c_str()) return a.get();
    }
    return nullptr;
  }
  // A handle of ours, or a name ("offsets[2]" for an element); with `annotations`, annotation
  // handles too (for reading their values).
  Param* FindParam(D3DXHANDLE h, bool annotations) {
    if (!h) return nullptr;
    if (Param* p = FindIn(params_, h, annotations)) return p;
    if (annotations)
      for (auto& t : techniques_) {
        for (auto& a : t->annotations)
          if (h == a->name.c_str()) return a.get();
        for (auto& pass : t->passes)
          for (auto& a : pass->annotations)
            if (h == a->name.c_str()) return a.get();
      }
    const std::string name(h);
    for (auto& p : params_) {
      if (p->name == name) return p.get();
      for (auto& e : p->elementParams)
        if (e->name == name) return e.get();
    }
    return nullptr;
  }
  // Two rounds, so that a handle match anywhere is preferred to a match by name in an earlier
  // technique.
  TechniqueObj* FindTechnique(D3DXHANDLE h) {
    if (!h) return nullptr;
    for (auto& t : techniques_)
      if (h == t->name.c_str()) return t.get();
    for (auto& t : techniques_)
      if (t->name == h) return t.get();
    return nullptr;
  }
  // Accepts handles only. Pass names may repeat between techniques, so a name alone would not say
  // which pass is meant; GetPassByName takes the technique as well.
  PassObj* FindPass(D3DXHANDLE h) {
    if (!h) return nullptr;
    for (auto& t : techniques_)
      for (auto& p : t->passes)
        if (h == p->name.c_str()) return p.get();
    return nullptr;
  }
  // Address matches of techniques and passes come first, then parameters by handle or name, then
  // techniques by name. If a parameter and a technique share a name, the plain text therefore
  // means the parameter while the technique's handle still finds the technique.
  std::vector<std::unique_ptr<Param>>* Annotations(D3DXHANDLE h) {
    if (!h) return nullptr;
    for (auto& t : techniques_) {
      if (h == t->name.c_str()) return &t->annotations;
      for (auto& p : t->passes)
        if (h == p->name.c_str()) return &p->annotations;
    }
    if (Param* p = FindParam(h, false)) return &p->annotations;
    if (TechniqueObj* t = FindTechnique(h)) return &t->annotations;
    return nullptr;
  }
  // Finds top-level parameters only, by exact name, so states and shader constants cannot be tied
  // to a single array element.
  Param* ParamNamed(const std::string& name) {
    for (auto& p : params_)
      if (p->name == name) return p.get();
    return nullptr;
  }
  // Looks at the block's unresolved text, because sampler settings are not stored anywhere. A
  // match means that some state of the sampler, usually its texture, takes its value from p.
  bool SamplerUses(Param* sampler, Param* p) {
    for (const fx::StateAssign& s : sampler->samplerStates)
      if (s.value.kind == fx::Value::kRef && s.value.text == p->name) return true;
    return false;
  }

  HRESULT SetFloats(D3DXHANDLE h, float f) { return SetFloatArray(h, &f, 1); }
  // Records the change on the array's owner, since bindings refer to owners: a write to offsets[2]
  // must cause offsets to be sent again.
  void Touch(Param* p) { (p->parent ? p->parent : p)->serial = ++serial_; }
  // Writes up to count matrices, one per array element, keeping the part that fits the parameter's
  // shape. For a float4x3, per is 12: row 3, column 0 of element 1 is word 12 + 3 * 3 = 21 and
  // comes from m[1].m[3][0], or from m[1].m[0][3] when transposed.
  HRESULT SetMatrices(D3DXHANDLE h, const D3DXMATRIX* m, UINT count, bool transpose) {
    Param* p = FindParam(h, false);
    if (!p || !m || !p->Numeric()) return D3DERR_INVALIDCALL;
    const UINT per = p->Per(), n = p->Count() / per;
    for (UINT e = 0; e < count && e < n; ++e)
      for (UINT r = 0; r < p->rows; ++r)
        for (UINT c = 0; c < p->columns; ++c)
          p->SetF(e * per + r * p->columns + c, transpose ? m[e].m[c][r] : m[e].m[r][c]);
    Touch(p);
    return D3D_OK;
  }

  // ---- resolving states ----
  // inPass: pass-level names (shaders, Sampler[n], Texture[n], indexed stage and sampler states);
  // otherwise a sampler_state block, where `stage` is filled in when the sampler is bound.
  bool Resolve(const fx::StateAssign& s, bool inPass, int stage, Setting* out, std::string* errors) {
    const std::string name = Lower(s.name);
    const fx::Value& v = s.value;
    auto fail = [&](const std::string& text) {
      *errors = Message(s.line, s.column, text);
      return false;
    };
    // An index in the source wins over the stage passed in, and a pass state without one means
    // stage 0, so a plain "ColorOp" is the same as "ColorOp[0]".
    out->stage = s.index >= 0 ? (DWORD)s.index : (stage >= 0 ? (DWORD)stage : 0);
    if (inPass && (name == "vertexshader" || name == "pixelshader")) {
      const bool pixel = name == "pixelshader";
      out->kind = pixel ? Setting::kPixelShader : Setting::kVertexShader;
      // The shader index stays -1, and applying the setting then unbinds the shader. This differs
      // from a pass that does not mention the shader at all, which leaves the device's shader
      // alone.
      if (v.kind == fx::Value::kNull) return true;
      if (v.kind != fx::Value::kCompile) return fail("'" + s.name + "' takes a compile statement or NULL");
      const std::string prof = Lower(v.profile);
      // Catches a pixel profile in a VertexShader statement, or the reverse, before compiling.
      // Otherwise the shader would compile and then be stored under the wrong index of the pass.
      if (prof.compare(0, 2, pixel ? "ps" : "vs") != 0)
        return fail("profile '" + v.profile + "' does not fit " + s.name);
      out->shader = CompileShader(v, errors);
      return out->shader >= 0;
    }
    if (name == "texture") {
      if (inPass && s.index < 0) return fail("'Texture' needs a stage index in a pass");
      out->kind = Setting::kTexture;
      // ref stays null, so applying the setting clears the stage's texture.
      if (v.kind == fx::Value::kNull) return true;
      if (v.kind != fx::Value::kRef) return fail("'Texture' takes a texture parameter: <name>");
      out->ref = ParamNamed(v.text);
      if (!out->ref || !out->ref->IsTexture()) return fail("'" + v.text + "' is not a texture parameter");
      return true;
    }
    if (inPass && name == "sampler") {
      if (s.index < 0) return fail("'Sampler' needs a stage index");
      out->kind = Setting::kSamplerRef;
      if (v.kind != fx::Value::kRef) return fail("'Sampler' takes a sampler parameter: (name)");
      out->ref = ParamNamed(v.text);
      if (!out->ref || !out->ref->IsSampler()) return fail("'" + v.text + "' is not a sampler parameter");
      return true;
    }
    const StateName* st = FindState(s.name);
    if (!st) return fail("unknown state '" + s.name + "'");
    // Render states are global to the device, so an index could have no effect.
    if (st->kind == kRender && s.index >= 0) return fail("'" + s.name + "' takes no index");
    if (st->kind == kRender && !inPass) return fail("'" + s.name + "' is not a sampler state");
    if (st->kind == kStage && !inPass) return fail("'" + s.name + "' is not a sampler state");
    out->kind = st->kind == kRender ? Setting::kRenderState : st->kind == kSampler ? Setting::kSamplerState
                                                                                     : Setting::kStageState;
    out->type = st->type;
    out->vocab = st->vocab;
    switch (v.kind) {
      // Numbers are accepted for every vocabulary and not checked against its names, so "ZFunc =
      // 4" works like "ZFunc = LessEqual".
      case fx::Value::kNumbers: out->value = NumbersValue(st->vocab, v.numbers); return true;
      case fx::Value::kName:
        if (!NameValue(st->vocab, v.text, &out->value)) return fail("'" + v.text + "' is not a value of " + s.name);
        return true;
      case fx::Value::kRef:
        // Just the parameter is remembered here. Its value is read whenever the state is sent, so
        // later changes take effect at the next BeginPass or CommitChanges.
        out->ref = ParamNamed(v.text);
        if (!out->ref || !out->ref->Numeric()) return fail("'" + v.text + "' is not a numeric parameter");
        return true;
      default: return fail("'" + s.name + "' takes a number or a name");
    }
  }

  // ---- shaders ----
  int CompileShader(const fx::Value& v, std::string* errors) {
    for (size_t i = 0; i < shaders_.size(); ++i)
      if (Lower(shaders_[i].profile) == Lower(v.profile) && shaders_[i].entry == v.entry && shaders_[i].args == v.args)
        return (int)i;
    std::string entry = v.entry;
    if (!v.args.empty() && !MakeWrapper(v, &entry, errors)) return -1;
    Shader s;
    s.profile = v.profile;
    // The name as written, not the wrapper's, because later statements are compared against it.
    s.entry = v.entry;
    s.args = v.args;
    const std::string text = hlsl_ + wrappers_;
    ID3DXBuffer* errs = nullptr;
    const HRESULT hr = D3DXCompileShader(text.c_str(), (UINT)text.size(), defines_, nullptr, entry.c_str(),
                                         v.profile.c_str(), 0, &s.code, &errs, &s.table);
    if (FAILED(hr)) {
      std::string msg = errs ? std::string((const char*)errs->GetBufferPointer()) : std::string();
      if (errs) errs->Release();
      if (msg.empty()) msg = Message(v.line, v.column, "compiling '" + v.entry + "' for " + v.profile + " failed");
      *errors = msg + Message(v.line, v.column, "error compiling '" + v.entry + "' for " + v.profile);
      // A failed shader never enters shaders_, so the destructor would not reach it and it has to
      // be freed here.
      s.Free();
      return -1;
    }
    if (errs) errs->Release();
    const DWORD* fn = (const DWORD*)s.code->GetBufferPointer();
    s.version = D3DXGetShaderVersion(fn);
    // The upper half of a version word is 0xFFFF for pixel shaders and 0xFFFE for vertex shaders.
    s.pixel = (s.version >> 16) == 0xFFFF;
    const HRESULT created = s.pixel ? dev_->CreatePixelShader(fn, &s.ps) : dev_->CreateVertexShader(fn, &s.vs);
    if (FAILED(created)) {
      *errors = Message(v.line, v.column, "the device cannot create the shader '" + v.entry + "'");
      s.Free();
      return -1;
    }
    // Each constant and sampler of the shader is fed by the parameter of its name.
    D3DXCONSTANTTABLE_DESC td{};
    s.table->GetDesc(&td);
    for (UINT i = 0; i < td.Constants; ++i) {
      D3DXHANDLE c = s.table->GetConstant(nullptr, i);
      D3DXCONSTANT_DESC cd{};
      UINT count = 1;
      if (!c || FAILED(s.table->GetConstantDesc(c, &cd, &count))) continue;
      // Constants without a parameter of the same name are skipped, as are those whose parameter
      // is of an unfitting kind; neither fails the creation.
      Param* p = ParamNamed(cd.Name);
      if (!p) continue;
      if (cd.RegisterSet == D3DXRS_SAMPLER) {
        if (p->IsSampler()) s.samplers.push_back({cd.RegisterIndex, p});
      } else if (p->Numeric()) {
        // Bindings are fixed now, so sending values later needs no search by name.
        s.bindings.push_back({c, p});
      }
    }
    // The copy takes over the references. The local s goes out of scope without a Free, so each is
    // still released exactly once.
    shaders_.push_back(s);
    return (int)shaders_.size() - 1;
  }

  // An entry point that calls the named function with the literal arguments given to its
  // uniform parameters: "RET brv_fx_entry_N(varying params) : SEM { return F(...); }".
  bool MakeWrapper(const fx::Value& v, std::string* entry, std::string* errors) {
    const fx::Function* f = nullptr;
    for (const auto& fn : functions_)
      if (fn.name == v.entry) f = &fn;
    if (!f) {
      *errors = Message(v.line, v.column, "'" + v.entry + "': entrypoint not found");
      return false;
    }
    std::string params, call;
    size_t arg = 0;
    for (const std::string& text : f->params) {
      bool uniform = false;
      const std::string name = fx::ParamName(text, &uniform);
      if (!call.empty()) call += ", ";
      // For F(float2 uv : TEXCOORD0, uniform float3 tint) with the argument (1, 0.5, 0), uv goes
      // to the wrapper's parameter list and the call becomes F(uv, float3(1, 0.5, 0)).
      if (uniform && arg < v.args.size()) {
        const std::vector<float>& a = v.args[arg++];
        // The parameter's type, the word before its name, builds vectors.
        std::string type;
        {
          // Cuts the text before the name, drops the blanks and takes the identifier at the end:
          // "uniform float3 tint" leaves "uniform float3" and then "float3".
          const size_t at = text.rfind(name);
          std::string before = text.substr(0, at);
          while (!before.empty() && isspace((unsigned char)before.back())) before.pop_back();
          size_t b = before.size();
          while (b > 0 && (isalnum((unsigned char)before[b - 1]) || before[b - 1] == '_')) --b;
          type = before.substr(b);
        }
        std::string lit;
        for (size_t k = 0; k < a.size(); ++k) {
          char buf[32];
          // Nine significant digits are enough to read back the same float: 0.1 is written as
          // 0.100000001.
          snprintf(buf, sizeof buf, "%.9g", a[k]);
          lit += (k ? ", " : "") + std::string(buf);
        }
        // A single number is cast, as in "(float)(0.25)". The cast also spreads one number over a
        // vector type, which a constructor such as float3(1) does not accept. Several numbers use
        // the constructor.
        call += a.size() == 1 ? "(" + type + ")(" + lit + ")" : type + "(" + lit + ")";
      } else {
        if (uniform) {
          *errors = Message(v.line, v.column, "'" + v.entry + "': too few arguments for its uniform parameters");
          return false;
        }
        if (!params.empty()) params += ", ";
        params += text;
        call += name;
      }
    }
    // Leftover arguments are an error, so a compile statement must give exactly one argument for
    // each uniform parameter.
    if (arg < v.args.size()) {
      *errors = Message(v.line, v.column, "'" + v.entry + "': too many arguments");
      return false;
    }
    *entry = "brv_fx_entry_" + std::to_string(shaders_.size());
    // A void function hands its results back through out parameters, which the wrapper declares
    // and passes through, so there is nothing to return.
    const bool isVoid = f->returnType == "void";
    // On a line of its own at the end, so that the source's line numbers stay as they are.
    wrappers_ += "\n" + f->returnType + " " + *entry + "(" + params + ")" + (f->semantic.empty() ? "" : " : " + f->semantic) +
                 " { " + (isVoid ? "" : "return ") + f->name + "(" + call + "); }\n";
    return true;
  }

  // ---- sending ----
  DWORD Value(const Setting& s) {
    if (!s.ref) return s.value;
    Param* p = s.ref;
    std::vector<float> n;
    for (UINT i = 0; i < p->Count() && i < 4; ++i) n.push_back(p->GetF(i));
    return NumbersValue(s.vocab, n);
  }
  // Sends a sampler's whole block to one register. The recursion with Apply ends after one level,
  // because a sampler_state block cannot name another sampler: Resolve accepts "Sampler" in passes
  // only.
  void ApplySampler(DWORD reg, Param* sampler) {
    for (const fx::StateAssign& a : sampler->samplerStates) {
      Setting set;
      std::string ignored;
      if (!Resolve(a, false, (int)reg, &set, &ignored)) continue;  // reported at creation
      // The register overrides an index written inside the block, which Resolve would otherwise
      // prefer.
      set.stage = reg;
      Apply(set);
    }
  }
  void Apply(const Setting& s) {
    switch (s.kind) {
      case Setting::kRenderState: dev_->SetRenderState((D3DRENDERSTATETYPE)s.type, Value(s)); break;
      case Setting::kSamplerState: dev_->SetSamplerState(s.stage, (D3DSAMPLERSTATETYPE)s.type, Value(s)); break;
      case Setting::kStageState: dev_->SetTextureStageState(s.stage, (D3DTEXTURESTAGESTATETYPE)s.type, Value(s)); break;
      // The texture is read from the parameter at this moment, so SetTexture calls made since
      // creation are honoured. A parameter that was given no texture clears the stage.
      case Setting::kTexture: dev_->SetTexture(s.stage, s.ref ? s.ref->tex : nullptr); break;
      case Setting::kSamplerRef: ApplySampler(s.stage, s.ref); break;
      case Setting::kVertexShader: dev_->SetVertexShader(s.shader >= 0 ? shaders_[s.shader].vs : nullptr); break;
      case Setting::kPixelShader: dev_->SetPixelShader(s.shader >= 0 ? shaders_[s.shader].ps : nullptr); break;
    }
  }
  // All constants when a pass begins (other code may have written the registers since); on
  // CommitChanges only those whose parameters changed since.
  HRESULT SendShaderValues(bool all) {
    // If the counter was 5 when values were last sent and one setter has run since, that parameter
    // has serial 6 and is sent, while those at 5 or below are skipped. sent_ then becomes 6.
    const uint64_t since = sent_;
    sent_ = serial_;
    for (int si : {pass_->vs, pass_->ps}) {
      if (si < 0) continue;
      Shader& sh = shaders_[si];
      for (const Binding& b : sh.bindings) {
        if (!all && b.param->serial <= since) continue;
        std::vector<float> f(b.param->Count());
        for (UINT i = 0; i < f.size(); ++i) f[i] = b.param->GetF(i);
        // Values travel as floats whatever the parameter's type, the whole array at once even if
        // one element changed.
        const HRESULT hr = sh.table->SetFloatArray(dev_, b.constant, f.data(), (UINT)f.size());
        if (FAILED(hr)) return hr;
      }
      // Samplers are sent again on every call, without a serial test, since SetTexture leaves no
      // serial behind. Direct3D 9 numbers the vertex texture samplers from 257, so register 0 of a
      // vertex shader becomes sampler 257.
      for (const SamplerBinding& b : sh.samplers) ApplySampler(sh.pixel ? b.reg : b.reg + 257, b.sampler);
    }
    return D3D_OK;
  }

  // ---- saving and restoring ----
  void SaveSetting(const Setting& s) {
    DWORD v = 0;
    switch (s.kind) {
      case Setting::kRenderState:
        if (!saved_.render.count(s.type) && SUCCEEDED(dev_->GetRenderState((D3DRENDERSTATETYPE)s.type, &v)))
          saved_.render[s.type] = v;
        break;
      case Setting::kStageState:
        if (!saved_.stage.count({s.stage, s.type}) &&
            SUCCEEDED(dev_->GetTextureStageState(s.stage, (D3DTEXTURESTAGESTATETYPE)s.type, &v)))
          saved_.stage[{s.stage, s.type}] = v;
        break;
      case Setting::kSamplerState:
        if (!(flags_ & D3DXFX_DONOTSAVESAMPLERSTATE) && !saved_.sampler.count({s.stage, s.type}) &&
            SUCCEEDED(dev_->GetSamplerState(s.stage, (D3DSAMPLERSTATETYPE)s.type, &v)))
          saved_.sampler[{s.stage, s.type}] = v;
        break;
      case Setting::kTexture:
        if (!saved_.textures.count(s.stage)) {
          IDirect3DBaseTexture9* t = nullptr;
          // The device adds a reference for the caller, which keeps the texture alive until
          // RestoreSaved. A null is stored as well, so that an empty stage is emptied again.
          dev_->GetTexture(s.stage, &t);
          saved_.textures[s.stage] = t;
        }
        break;
      case Setting::kSamplerRef: SaveSampler(s.stage, s.ref); break;
      case Setting::kVertexShader:
        if (!(flags_ & D3DXFX_DONOTSAVESHADERSTATE) && !saved_.vsSaved) {
          dev_->GetVertexShader(&saved_.vs);
          saved_.vsSaved = true;
        }
        break;
      case Setting::kPixelShader:
        if (!(flags_ & D3DXFX_DONOTSAVESHADERSTATE) && !saved_.psSaved) {
          dev_->GetPixelShader(&saved_.ps);
          saved_.psSaved = true;
        }
        break;
    }
  }
  // Mirrors ApplySampler: it resolves the same block for the same register, so what is saved
  // matches what a pass will overwrite.
  void SaveSampler(DWORD reg, Param* sampler) {
    for (const fx::StateAssign& a : sampler->samplerStates) {
      Setting set;
      std::string ignored;
      if (!Resolve(a, false, (int)reg, &set, &ignored)) continue;
      set.stage = reg;
      SaveSetting(set);
    }
  }
  // Must cover everything BeginPass and CommitChanges may send, except shader constants, which are
  // not saved. A new kind of Setting therefore needs a case in SaveSetting as well as in Apply.
  void Save() {
    for (const auto& pass : current_->passes) {
      for (const Setting& s : pass->settings) SaveSetting(s);
      for (int si : {pass->vs, pass->ps})
        if (si >= 0)
          for (const SamplerBinding& b : shaders_[si].samplers)
            SaveSampler(shaders_[si].pixel ? b.reg : b.reg + 257, b.sampler);
    }
  }
  // Puts the saved values back and releases the references taken while saving. Each texture and
  // shader is bound before its release, so the device holds it by then.
  void RestoreSaved() {
    for (const auto& [type, v] : saved_.render) dev_->SetRenderState((D3DRENDERSTATETYPE)type, v);
    for (const auto& [key, v] : saved_.stage)
      dev_->SetTextureStageState(key.first, (D3DTEXTURESTAGESTATETYPE)key.second, v);
    for (const auto& [key, v] : saved_.sampler) dev_->SetSamplerState(key.first, (D3DSAMPLERSTATETYPE)key.second, v);
    for (const auto& [stage, t] : saved_.textures) {
      dev_->SetTexture(stage, t);
      if (t) t->Release();
    }
    if (saved_.vsSaved) {
      dev_->SetVertexShader(saved_.vs);
      if (saved_.vs) saved_.vs->Release();
    }
    if (saved_.psSaved) {
      dev_->SetPixelShader(saved_.ps);
      if (saved_.ps) saved_.ps->Release();
    }
    // Emptying the record makes a second call do nothing, which the destructor relies on after a
    // normal End.
    saved_ = Saved();
  }
};

}  // namespace
}  // namespace d3d

// Creates the effect and hands its first reference to the caller. The include, flags and pool
// arguments are unnamed and not read. Errors come back as text in ppCompilationErrors if the
// caller asked for it.
HRESULT D3DXCreateEffect(LPDIRECT3DDEVICE9 pDevice, LPCVOID pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines,
                         LPD3DXINCLUDE, DWORD, LPD3DXEFFECTPOOL, LPD3DXEFFECT* ppEffect,
                         LPD3DXBUFFER* ppCompilationErrors) {
  // Both outputs are cleared before anything can fail, so a caller never sees a stale pointer
  // after an error.
  if (ppEffect) *ppEffect = nullptr;
  if (ppCompilationErrors) *ppCompilationErrors = nullptr;
  if (!pDevice || !pSrcData || !SrcDataLen || !ppEffect) return D3DERR_INVALIDCALL;
  // The length counts the source's bytes; a terminator inside ends it.
  const char* src = (const char*)pSrcData;
  const size_t n = strnlen(src, SrcDataLen);
  auto* fx = new d3d::Effect(pDevice);
  std::string errors;
  const HRESULT hr = fx->Build(src, n, pDefines, &errors);
  if (FAILED(hr)) {
    // A buffer is made only if there is text, so a failure may leave this null and callers have to
    // test it.
    if (ppCompilationErrors && !errors.empty()) *ppCompilationErrors = d3d::MakeBuffer(errors.data(), errors.size(), true);
    fx->Release();
    return hr;
  }
  *ppEffect = fx;
  return D3D_OK;
}

// Reads the whole file and passes it on as memory, so messages name "memory" and not the file. A
// file that cannot be opened gives D3DERR_NOTFOUND.
HRESULT D3DXCreateEffectFromFileA(LPDIRECT3DDEVICE9 pDevice, LPCSTR pSrcFile, const D3DXMACRO* pDefines,
                                  LPD3DXINCLUDE pInclude, DWORD Flags, LPD3DXEFFECTPOOL pPool, LPD3DXEFFECT* ppEffect,
                                  LPD3DXBUFFER* ppCompilationErrors) {
  if (ppEffect) *ppEffect = nullptr;
  if (ppCompilationErrors) *ppCompilationErrors = nullptr;
  if (!pSrcFile) return D3DERR_INVALIDCALL;
  // Binary mode keeps the bytes as they are, without line-end translation.
  std::ifstream f(pSrcFile, std::ios::binary);
  if (!f) return D3DERR_NOTFOUND;
  const std::string src((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // Reported as bad data; passed on, a length of 0 would come back as an invalid call instead.
  if (src.empty()) return D3DXERR_INVALIDDATA;
  return D3DXCreateEffect(pDevice, src.data(), (UINT)src.size(), pDefines, pInclude, Flags, pPool, ppEffect,
                          ppCompilationErrors);
}
