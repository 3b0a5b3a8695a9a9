// Drawing: the device's state applied to GL (the compatibility profile: vertices go through a
// vertex program, the generated fixed-function one of ffp_vertex.cpp unless a shader or
// pre-transformed vertices say otherwise; pixels through the bound pixel shader or the generated
// fixed-function pixel program of ffp_pixel.cpp, whose key ApplyState gathers from the texture
// stages), vertex streams bound from declarations, and the draw calls.
//
// Conventions that make GL match Direct3D here:
//  - Clip control gives depth 0..1; the projection is followed by a flip of y and a shift of half a
//    pixel, so that row 0 of every surface is Direct3D's top row and pixel centres sit on integer
//    coordinates as on the platform. GL window coordinates then equal Direct3D's screen
//    coordinates plus 0.5, viewports and scissor rectangles are used as they are, and a face that
//    is clockwise on screen is counter-clockwise to GL (GL's front face).
//  - Direct3D's row-major matrices for row vectors have the memory layout of GL's column-major
//    matrices for column vectors, so they are loaded as they are.
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "internal.h"

namespace d3d {
namespace {

template <class T>
void Set(T*& slot, T* v) {
  if (v) v->AddRef();
  if (slot) slot->Release();
  slot = v;
}

// ---- Direct3D values to GL ----------------------------------------------------------------------
// Tables indexed by the Direct3D value. Values the enumeration leaves out (0 for most) hold the
// table's fallback, which values past the end get too.
constexpr GLenum kCmp[] = {GL_ALWAYS, GL_NEVER,   GL_LESS,     GL_EQUAL, GL_LEQUAL,
                           GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
static_assert(std::size(kCmp) == D3DCMP_ALWAYS + 1);
static_assert(kCmp[D3DCMP_NEVER] == GL_NEVER && kCmp[D3DCMP_LESSEQUAL] == GL_LEQUAL && kCmp[D3DCMP_ALWAYS] == GL_ALWAYS);
GLenum Cmp(DWORD f) { return Lookup(kCmp, f, GLenum(GL_ALWAYS)); }

// The two "both" factors set source and destination together (BlendPair); as a factor of their
// own they fall back like unknown values.
constexpr GLenum kBlend[] = {GL_ONE,
                             GL_ZERO,
                             GL_ONE,
                             GL_SRC_COLOR,
                             GL_ONE_MINUS_SRC_COLOR,
                             GL_SRC_ALPHA,
                             GL_ONE_MINUS_SRC_ALPHA,
                             GL_DST_ALPHA,
                             GL_ONE_MINUS_DST_ALPHA,
                             GL_DST_COLOR,
                             GL_ONE_MINUS_DST_COLOR,
                             GL_SRC_ALPHA_SATURATE,
                             GL_ONE,  // D3DBLEND_BOTHSRCALPHA
                             GL_ONE,  // D3DBLEND_BOTHINVSRCALPHA
                             GL_CONSTANT_COLOR,
                             GL_ONE_MINUS_CONSTANT_COLOR};
static_assert(std::size(kBlend) == D3DBLEND_INVBLENDFACTOR + 1);
static_assert(kBlend[D3DBLEND_ZERO] == GL_ZERO && kBlend[D3DBLEND_SRCALPHASAT] == GL_SRC_ALPHA_SATURATE &&
              kBlend[D3DBLEND_BLENDFACTOR] == GL_CONSTANT_COLOR);
GLenum Blend(DWORD b) { return Lookup(kBlend, b, GLenum(GL_ONE)); }
void BlendPair(DWORD s, DWORD d, GLenum* gs, GLenum* gd) {
  if (s == D3DBLEND_BOTHSRCALPHA) {
    *gs = GL_SRC_ALPHA, *gd = GL_ONE_MINUS_SRC_ALPHA;
  } else if (s == D3DBLEND_BOTHINVSRCALPHA) {
    *gs = GL_ONE_MINUS_SRC_ALPHA, *gd = GL_SRC_ALPHA;
  } else {
    *gs = Blend(s), *gd = Blend(d);
  }
}

constexpr GLenum kBlendOp[] = {GL_FUNC_ADD, GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
static_assert(std::size(kBlendOp) == D3DBLENDOP_MAX + 1);
static_assert(kBlendOp[D3DBLENDOP_ADD] == GL_FUNC_ADD && kBlendOp[D3DBLENDOP_REVSUBTRACT] == GL_FUNC_REVERSE_SUBTRACT);
GLenum BlendOp(DWORD o) { return Lookup(kBlendOp, o, GLenum(GL_FUNC_ADD)); }

// Direct3D's saturating increment and decrement are GL's plain ones; its wrapping ones GL's _WRAP.
constexpr GLenum kStencilOp[] = {GL_KEEP, GL_KEEP, GL_ZERO,      GL_REPLACE,  GL_INCR,
                                 GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
static_assert(std::size(kStencilOp) == D3DSTENCILOP_DECR + 1);
static_assert(kStencilOp[D3DSTENCILOP_INCRSAT] == GL_INCR && kStencilOp[D3DSTENCILOP_INCR] == GL_INCR_WRAP &&
              kStencilOp[D3DSTENCILOP_INVERT] == GL_INVERT);
GLenum StencilOp(DWORD o) { return Lookup(kStencilOp, o, GLenum(GL_KEEP)); }

constexpr GLenum kAddress[] = {GL_REPEAT, GL_REPEAT, GL_MIRRORED_REPEAT, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER,
                               GL_MIRROR_CLAMP_TO_EDGE};
static_assert(std::size(kAddress) == D3DTADDRESS_MIRRORONCE + 1);
static_assert(kAddress[D3DTADDRESS_WRAP] == GL_REPEAT && kAddress[D3DTADDRESS_CLAMP] == GL_CLAMP_TO_EDGE);
GLenum Address(DWORD a) { return Lookup(kAddress, a, GLenum(GL_REPEAT)); }

// Minification filters by the mip filter (none, point, linear or better) and whether texels are
// filtered linearly.
constexpr GLint kMinFilter[3][2] = {{GL_NEAREST, GL_LINEAR},
                                    {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST},
                                    {GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR_MIPMAP_LINEAR}};
static_assert(D3DTEXF_NONE == 0 && D3DTEXF_POINT == 1 && D3DTEXF_LINEAR == 2);
GLint MinFilter(DWORD mip, bool mipmapped, bool linear) {
  const DWORD m = mipmapped ? std::min<DWORD>(mip, D3DTEXF_LINEAR) : DWORD(D3DTEXF_NONE);
  return kMinFilter[m][linear ? 1 : 0];
}

constexpr GLenum kFill[] = {GL_FILL, GL_POINT, GL_LINE, GL_FILL};
static_assert(std::size(kFill) == D3DFILL_SOLID + 1);
static_assert(kFill[D3DFILL_POINT] == GL_POINT && kFill[D3DFILL_WIREFRAME] == GL_LINE);

// The face GL culls, 0 for none. Direct3D's clockwise faces are GL's front faces.
constexpr GLenum kCullFace[] = {0, 0, GL_FRONT, GL_BACK};
static_assert(std::size(kCullFace) == D3DCULL_CCW + 1);
static_assert(kCullFace[D3DCULL_NONE] == 0 && kCullFace[D3DCULL_CW] == GL_FRONT);

constexpr GLint kFogMode[] = {GL_LINEAR, GL_EXP, GL_EXP2, GL_LINEAR};
static_assert(std::size(kFogMode) == D3DFOG_LINEAR + 1);
static_assert(kFogMode[D3DFOG_EXP] == GL_EXP && kFogMode[D3DFOG_EXP2] == GL_EXP2);

bool UsesTexture(DWORD op, DWORD a1, DWORD a2, DWORD a0) {
  auto t = [](DWORD a) { return (a & D3DTA_SELECTMASK) == D3DTA_TEXTURE; };
  switch (op) {
    case D3DTOP_DISABLE: return false;
    case D3DTOP_SELECTARG1: return t(a1);
    case D3DTOP_SELECTARG2: return t(a2);
    case D3DTOP_BLENDTEXTUREALPHA: case D3DTOP_BLENDTEXTUREALPHAPM: return true;
    case D3DTOP_LERP: case D3DTOP_MULTIPLYADD: return t(a1) || t(a2) || t(a0);
    default: return t(a1) || t(a2);
  }
}

// Column-major 4x4 product a * b.
void MatMul(const float* a, const float* b, float* r) {
  for (int c = 0; c < 4; ++c)
    for (int rr = 0; rr < 4; ++rr) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a[k * 4 + rr] * b[c * 4 + k];
      r[c * 4 + rr] = s;
    }
}

const char* kRhwVertex =
    "#version 120\n"
    "uniform vec4 uVp;\n"
    "uniform vec2 uDepth;\n"
    "uniform float uFogSpecular;\n"
    "void main() {\n"
    "  float w = gl_Vertex.w != 0.0 ? 1.0 / gl_Vertex.w : 1.0;\n"
    "  vec2 ndc = vec2((gl_Vertex.x + 0.5 - uVp.x) * 2.0 / uVp.z - 1.0, (gl_Vertex.y + 0.5 - uVp.y) * 2.0 / uVp.w - 1.0);\n"
    "  float z = uDepth.y != uDepth.x ? (gl_Vertex.z - uDepth.x) / (uDepth.y - uDepth.x) : gl_Vertex.z;\n"
    "  gl_Position = vec4(ndc * w, z * w, w);\n"
    "  gl_FrontColor = gl_Color;\n"
    "  gl_BackColor = gl_Color;\n"
    "  gl_FrontSecondaryColor = gl_SecondaryColor;\n"
    "  gl_BackSecondaryColor = gl_SecondaryColor;\n"
    "  gl_TexCoord[0] = gl_TextureMatrix[0] * gl_MultiTexCoord0;\n"
    "  gl_TexCoord[1] = gl_TextureMatrix[1] * gl_MultiTexCoord1;\n"
    "  gl_TexCoord[2] = gl_TextureMatrix[2] * gl_MultiTexCoord2;\n"
    "  gl_TexCoord[3] = gl_TextureMatrix[3] * gl_MultiTexCoord3;\n"
    "  gl_TexCoord[4] = gl_TextureMatrix[4] * gl_MultiTexCoord4;\n"
    "  gl_TexCoord[5] = gl_TextureMatrix[5] * gl_MultiTexCoord5;\n"
    "  gl_TexCoord[6] = gl_TextureMatrix[6] * gl_MultiTexCoord6;\n"
    "  gl_TexCoord[7] = gl_TextureMatrix[7] * gl_MultiTexCoord7;\n"
    "  gl_FogFragCoord = uFogSpecular > 0.5 ? 1.0 - gl_SecondaryColor.a : gl_Vertex.z;\n"
    "}\n";

const D3DVERTEXELEMENT9* Find(const std::vector<D3DVERTEXELEMENT9>& e, BYTE usage, BYTE index) {
  for (const auto& x : e)
    if (x.Usage == usage && x.UsageIndex == index) return &x;
  return nullptr;
}

// ---- state sent to GL ---------------------------------------------------------------------------
// The values last handed to GL for the state the draw path owns, so that a draw sends only what
// changed since the previous one (GL drivers re-validate whatever is touched, changed or not).
// The process has one GL context, so the record is shared by every device: it is dropped when
// another device draws, at scene boundaries (GL code outside the stand-in may run between scenes)
// and on reset or release. With BRIVANE_D3D_FULL_STATE=1 (read at each scene boundary) every draw
// sends everything, which shows whether a picture depends on the tracking.
// Texture and sampler bindings of the units are tracked too: only the draw path binds them, and a
// deleted texture drops its units from the record (GL may hand its name to the next texture).
// The active texture unit is tracked as well and selected only when a unit's own state is sent:
// the software rasteriser takes any change of the active unit for a change of texture state and
// copies its whole pixel-stage record (about 33 KB) into the frame on the next draw.
// Left out: what other parts of the stand-in change between draws (scissor, write masks, the
// framebuffer binding) and the program binding are sent every draw as before.
enum SentSlot : int {
  kSentClipControl, kSentViewport, kSentDepthRange, kSentPolygonMode, kSentShadeModel, kSentProvoking,
  kSentFrontFace, kSentCull, kSentCullFace, kSentDepthTest, kSentDepthFunc, kSentOffsetOn, kSentOffset,
  kSentStencilTest, kSentStencilFront, kSentStencilBack, kSentAlphaTest, kSentAlphaFunc, kSentBlend,
  kSentBlendFunc, kSentBlendEq, kSentBlendColor, kSentDither, kSentMultisample, kSentSampleMask,
  kSentSampleMaskValue, kSentFog, kSentFogValues, kSentFogColor, kSentPointSize, kSentPointAtt,
  kSentProgramPointSize, kSentPointSprite, kSentSpriteOrigin, kSentModelView, kSentFixedOff,
  kSentClipPlane = kSentFixedOff + 1,               // 8 slots
  kSentUnitOff = kSentClipPlane + 8,                // 8 slots: targets and generation off
  kSentCoordReplace = kSentUnitOff + 8,             // 8 slots
  kSentTexMatrix = kSentCoordReplace + 8,           // 8 slots
  kSentSampler = kSentTexMatrix + 8,                // 16 slots: sampler parameters
  kSentTexBinding = kSentSampler + 16,              // 16 slots: target and texture of each unit
  kSentSamplerBinding = kSentTexBinding + 16,       // 16 slots: sampler object of each unit
  kSentActiveUnit = kSentSamplerBinding + 16,
  kSentSlotCount
};
constexpr int kSentWords = 16;  // the largest value: a 4 x 4 matrix

struct SentRecord {
  const Device* owner = nullptr;
  bool forceFull = false;
  bool known[kSentSlotCount] = {};
  uint32_t value[kSentSlotCount][kSentWords] = {};
  uint32_t clientArrays = 0;  // fixed-function arrays enabled: bit 0..4 vertex, normal, colour,
                              // secondary colour, fog coordinate; bit 8 + s texture coordinates
  bool clientKnown = false;
};
SentRecord gSent;
// Vertices of an indexed draw from user memory, in index order (Draw).
std::vector<uint8_t> gGathered;

uint32_t Word(uint32_t v) { return v; }
uint32_t Word(int v) { return (uint32_t)v; }
uint32_t Word(bool v) { return v ? 1u : 0u; }
uint32_t Word(float v) {
  uint32_t u;
  memcpy(&u, &v, 4);
  return u;
}

// True when the slot's value differs from the one last sent (or none is known); records it.
bool ChangedWords(int slot, const uint32_t* v, int n) {
  uint32_t* old = gSent.value[slot];
  if (gSent.known[slot] && !gSent.forceFull && memcmp(old, v, (size_t)n * 4) == 0) return false;
  memcpy(old, v, (size_t)n * 4);
  gSent.known[slot] = true;
  return true;
}
template <class... A>
bool Changed(int slot, A... args) {
  const uint32_t v[] = {Word(args)...};
  static_assert(sizeof...(A) <= kSentWords);
  return ChangedWords(slot, v, (int)sizeof...(A));
}
void Cap(int slot, GLenum cap, bool on) {
  if (Changed(slot, on)) on ? glEnable(cap) : glDisable(cap);
}
// Makes the unit the active one for the calls that act on it.
void ActiveUnit(GLuint unit) {
  if (Changed(kSentActiveUnit, unit)) glActiveTexture(GL_TEXTURE0 + unit);
}
// Unit bindings. Units past the tracked 16 are bound every time.
void BindTexture(GLuint unit, GLenum target, GLuint tex) {
  if (unit < 16 && !Changed(kSentTexBinding + (int)unit, target, tex)) return;
  ActiveUnit(unit);
  glBindTexture(target, tex);
}
void BindSampler(GLuint unit, GLuint sampler) {
  if (unit >= 16 || Changed(kSentSamplerBinding + (int)unit, sampler)) glBindSampler(unit, sampler);
}

// Fixed-function client arrays: enables and disables only the ones whose state differs.
void ClientArrays(uint32_t want) {
  const uint32_t have = gSent.clientKnown && !gSent.forceFull ? gSent.clientArrays : ~want;
  const uint32_t diff = have ^ want;
  if (!diff) return;
  static const GLenum kArrays[5] = {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_SECONDARY_COLOR_ARRAY,
                                    GL_FOG_COORD_ARRAY};
  for (int i = 0; i < 5; ++i)
    if (diff & (1u << i)) (want & (1u << i)) ? glEnableClientState(kArrays[i]) : glDisableClientState(kArrays[i]);
  for (GLuint s = 0; s < 8; ++s)
    if (diff & (1u << (8 + s))) {
      glClientActiveTexture(GL_TEXTURE0 + s);
      (want & (1u << (8 + s))) ? glEnableClientState(GL_TEXTURE_COORD_ARRAY) : glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
  glClientActiveTexture(GL_TEXTURE0);
  gSent.clientArrays = want;
  gSent.clientKnown = true;
}

// The software rasteriser takes a 64 KB block from the heap and gives it back on every draw. With
// the C library's default trim threshold (128 KB) the freed top of the heap then goes back to the
// system each time and the next draw faults fresh pages in: most of the stand-in's per-draw cost.
// A higher threshold keeps those pages; it is set once, unless the environment chose its own.
void KeepHeapTop() {
  static const bool done = [] {
    if (!getenv("MALLOC_TRIM_THRESHOLD_")) mallopt(M_TRIM_THRESHOLD, 16 << 20);
    return true;
  }();
  (void)done;
}

}  // namespace

void ForgetSentGLState() {
  // Code outside the stand-in may draw next; it finds no program of ours bound and the first
  // texture unit active.
  if (gSent.owner && glplat::MakeCurrent()) {
    glUseProgram(0);
    glActiveTexture(GL_TEXTURE0);
  }
  const char* full = getenv("BRIVANE_D3D_FULL_STATE");
  gSent = SentRecord();
  gSent.forceFull = full && *full && strcmp(full, "0") != 0;
}

void ForgetSentTexture(GLuint tex) {
  if (!tex) return;
  for (int u = 0; u < 16; ++u) {
    const int slot = kSentTexBinding + u;
    if (gSent.known[slot] && gSent.value[slot][1] == tex) gSent.known[slot] = false;
  }
}

const char* RhwVertexSource() { return kRhwVertex; }

// Binds the element to its stream's buffer; returns the pointer argument for gl*Pointer.
struct StreamBinding {
  GLuint buf;
  uintptr_t base;
  UINT stride;
};

void Device::ApplySampler(GLuint s, TexCore* core) {
  if (s >= 16) return;  // the device has 16 units
  if (core) {
    BindTexture(s, core->target, core->tex);
    if (core->mipsDirty) core->GenerateMips();
    const GLuint sm = samplers[s];
    BindSampler(s, sm);
    const DWORD* st = ss[s];
    const GLenum wrapS = Address(st[D3DSAMP_ADDRESSU]), wrapT = Address(st[D3DSAMP_ADDRESSV]);
    const GLenum wrapR = Address(st[D3DSAMP_ADDRESSW]);
    const bool magLin = st[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR;
    const bool minLin = st[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
    const GLint minf = MinFilter(st[D3DSAMP_MIPFILTER], core->glLevels != 1, minLin);
    const float minLod = (float)std::max<DWORD>(st[D3DSAMP_MAXMIPLEVEL], core->lod);
    const bool aniso = st[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC || st[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC;
    const float maxAniso = aniso ? (float)std::max<DWORD>(1, st[D3DSAMP_MAXANISOTROPY]) : 1.f;
    if (s < 16 && !Changed(kSentSampler + (int)s, sm, wrapS, wrapT, wrapR, magLin, minf, minLod,
                           st[D3DSAMP_MIPMAPLODBIAS], maxAniso, st[D3DSAMP_BORDERCOLOR]))
      return;
    glSamplerParameteri(sm, GL_TEXTURE_WRAP_S, (GLint)wrapS);
    glSamplerParameteri(sm, GL_TEXTURE_WRAP_T, (GLint)wrapT);
    glSamplerParameteri(sm, GL_TEXTURE_WRAP_R, (GLint)wrapR);
    glSamplerParameteri(sm, GL_TEXTURE_MAG_FILTER, magLin ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(sm, GL_TEXTURE_MIN_FILTER, minf);
    glSamplerParameterf(sm, GL_TEXTURE_MIN_LOD, minLod);
    glSamplerParameterf(sm, GL_TEXTURE_LOD_BIAS, FloatBits(st[D3DSAMP_MIPMAPLODBIAS]));
    glSamplerParameterf(sm, 0x84FE /* GL_TEXTURE_MAX_ANISOTROPY */, maxAniso);
    float bc[4];
    ColorToFloats(st[D3DSAMP_BORDERCOLOR], bc);
    glSamplerParameterfv(sm, GL_TEXTURE_BORDER_COLOR, bc);
  } else {
    BindTexture(s, GL_TEXTURE_2D, white2D);
    BindSampler(s, 0);
  }
}

void Device::ApplyState(bool rhw, const std::vector<D3DVERTEXELEMENT9>& elems) {
  if (gSent.owner != this) {
    KeepHeapTop();
    const bool full = gSent.forceFull;
    gSent = SentRecord();
    gSent.forceFull = full;
    gSent.owner = this;
  }
  BindTargets();
  if (Changed(kSentClipControl, true)) glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
  if (Changed(kSentViewport, viewport.X, viewport.Y, viewport.Width, viewport.Height))
    glViewport((GLint)viewport.X, (GLint)viewport.Y, (GLsizei)viewport.Width, (GLsizei)viewport.Height);
  if (Changed(kSentDepthRange, viewport.MinZ, viewport.MaxZ)) glDepthRange(viewport.MinZ, viewport.MaxZ);
  // Clear and the copies between surfaces change the scissor test too: it is sent every draw.
  if (rs[D3DRS_SCISSORTESTENABLE]) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(scissor.left, scissor.top, std::max<LONG>(0, scissor.right - scissor.left),
              std::max<LONG>(0, scissor.bottom - scissor.top));
  } else {
    glDisable(GL_SCISSOR_TEST);
  }
  const GLenum fill = Lookup(kFill, rs[D3DRS_FILLMODE], GLenum(GL_FILL));
  if (Changed(kSentPolygonMode, fill)) glPolygonMode(GL_FRONT_AND_BACK, fill);
  const GLenum shade = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT ? GL_FLAT : GL_SMOOTH;
  if (Changed(kSentShadeModel, shade)) glShadeModel(shade);
  if (Changed(kSentProvoking, true)) glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  if (Changed(kSentFrontFace, true)) glFrontFace(GL_CCW);
  const DWORD cull = rs[D3DRS_CULLMODE];
  const GLenum cullFace = Lookup(kCullFace, cull, GLenum(0));
  Cap(kSentCull, GL_CULL_FACE, cullFace != 0);
  if (cullFace && Changed(kSentCullFace, cull)) glCullFace(cullFace);
  // Depth.
  const bool depthOn = ds && rs[D3DRS_ZENABLE];
  Cap(kSentDepthTest, GL_DEPTH_TEST, depthOn);
  if (depthOn && Changed(kSentDepthFunc, Cmp(rs[D3DRS_ZFUNC]))) glDepthFunc(Cmp(rs[D3DRS_ZFUNC]));
  glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);  // Clear changes it too
  const float bias = FloatBits(rs[D3DRS_DEPTHBIAS]), slope = FloatBits(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
  const bool offsetOn = bias != 0.f || slope != 0.f;
  if (Changed(kSentOffsetOn, offsetOn)) {
    const GLenum caps[3] = {GL_POLYGON_OFFSET_FILL, GL_POLYGON_OFFSET_LINE, GL_POLYGON_OFFSET_POINT};
    for (GLenum c : caps) offsetOn ? glEnable(c) : glDisable(c);
  }
  if (offsetOn) {
    const float bits = ds && ds->Store()->fmt->internal == GL_DEPTH_COMPONENT16 ? 65535.f : 16777215.f;
    if (Changed(kSentOffset, slope, bias * bits)) glPolygonOffset(slope, bias * bits);
  }
  // Stencil: Direct3D's clockwise faces are GL's front faces.
  const bool stencilOn = ds && ds->Store()->fmt->stencil && rs[D3DRS_STENCILENABLE];
  Cap(kSentStencilTest, GL_STENCIL_TEST, stencilOn);
  if (stencilOn) {
    const GLint ref = (GLint)(rs[D3DRS_STENCILREF] & 0xFF);
    const GLuint mask = rs[D3DRS_STENCILMASK];
    const GLenum ff = Cmp(rs[D3DRS_STENCILFUNC]), f1 = StencilOp(rs[D3DRS_STENCILFAIL]);
    const GLenum f2 = StencilOp(rs[D3DRS_STENCILZFAIL]), f3 = StencilOp(rs[D3DRS_STENCILPASS]);
    if (Changed(kSentStencilFront, ff, ref, mask, f1, f2, f3)) {
      glStencilFuncSeparate(GL_FRONT, ff, ref, mask);
      glStencilOpSeparate(GL_FRONT, f1, f2, f3);
    }
    const bool two = rs[D3DRS_TWOSIDEDSTENCILMODE] != 0;
    const GLenum bf = two ? Cmp(rs[D3DRS_CCW_STENCILFUNC]) : ff;
    const GLenum b1 = two ? StencilOp(rs[D3DRS_CCW_STENCILFAIL]) : f1;
    const GLenum b2 = two ? StencilOp(rs[D3DRS_CCW_STENCILZFAIL]) : f2;
    const GLenum b3 = two ? StencilOp(rs[D3DRS_CCW_STENCILPASS]) : f3;
    if (Changed(kSentStencilBack, bf, ref, mask, b1, b2, b3)) {
      glStencilFuncSeparate(GL_BACK, bf, ref, mask);
      glStencilOpSeparate(GL_BACK, b1, b2, b3);
    }
    glStencilMask(rs[D3DRS_STENCILWRITEMASK]);  // Clear changes it too
  }
  // Alpha test and blending.
  Cap(kSentAlphaTest, GL_ALPHA_TEST, rs[D3DRS_ALPHATESTENABLE] != 0);
  if (rs[D3DRS_ALPHATESTENABLE] && Changed(kSentAlphaFunc, rs[D3DRS_ALPHAFUNC], rs[D3DRS_ALPHAREF] & 0xFF))
    glAlphaFunc(Cmp(rs[D3DRS_ALPHAFUNC]), (rs[D3DRS_ALPHAREF] & 0xFF) / 255.f);
  Cap(kSentBlend, GL_BLEND, rs[D3DRS_ALPHABLENDENABLE] != 0);
  if (rs[D3DRS_ALPHABLENDENABLE]) {
    GLenum s, d, sa, da;
    BlendPair(rs[D3DRS_SRCBLEND], rs[D3DRS_DESTBLEND], &s, &d);
    if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) BlendPair(rs[D3DRS_SRCBLENDALPHA], rs[D3DRS_DESTBLENDALPHA], &sa, &da);
    else sa = s, da = d;
    if (Changed(kSentBlendFunc, s, d, sa, da)) glBlendFuncSeparate(s, d, sa, da);
    const GLenum eq = BlendOp(rs[D3DRS_BLENDOP]);
    const GLenum eqa = BlendOp(rs[D3DRS_SEPARATEALPHABLENDENABLE] ? rs[D3DRS_BLENDOPALPHA] : rs[D3DRS_BLENDOP]);
    if (Changed(kSentBlendEq, eq, eqa)) glBlendEquationSeparate(eq, eqa);
    if (Changed(kSentBlendColor, rs[D3DRS_BLENDFACTOR])) {
      float bf[4];
      ColorToFloats(rs[D3DRS_BLENDFACTOR], bf);
      glBlendColor(bf[0], bf[1], bf[2], bf[3]);
    }
  }
  // Write masks: Clear and the copies between surfaces change them too.
  const DWORD masks[4] = {rs[D3DRS_COLORWRITEENABLE], rs[D3DRS_COLORWRITEENABLE1], rs[D3DRS_COLORWRITEENABLE2],
                          rs[D3DRS_COLORWRITEENABLE3]};
  for (GLuint i = 0; i < 4; ++i)
    glColorMaski(i, (masks[i] & 1) != 0, (masks[i] & 2) != 0, (masks[i] & 4) != 0, (masks[i] & 8) != 0);
  Cap(kSentDither, GL_DITHER, false);
  Cap(kSentMultisample, GL_MULTISAMPLE, rs[D3DRS_MULTISAMPLEANTIALIAS] != 0);
  Cap(kSentSampleMask, GL_SAMPLE_MASK, true);
  if (Changed(kSentSampleMaskValue, rs[D3DRS_MULTISAMPLEMASK])) glSampleMaski(0, rs[D3DRS_MULTISAMPLEMASK]);
  // Fog. Pixel (table) fog runs on window depth when the projection is affine and on eye depth when
  // it is a perspective one (w fog); vertex fog on eye depth or, with range fog, on the distance
  // to the eye. The generated fixed-function vertex program hands GL that distance (table fog),
  // or the vertex fog factor f as 1 - f under linear fog over 0..1. Pre-transformed vertices give
  // the depth (table fog) or the specular alpha (vertex fog) themselves.
  const DWORD tableMode = rs[D3DRS_FOGTABLEMODE];
  const DWORD fogMode = tableMode != D3DFOG_NONE ? tableMode : rs[D3DRS_FOGVERTEXMODE];
  rhwFogFromSpecular = false;
  pixelKey = FfpPixelKey();
  const bool fogOn = rs[D3DRS_FOGENABLE] && (fogMode != D3DFOG_NONE || rhw);
  Cap(kSentFog, GL_FOG, fogOn);
  if (fogOn) {
    float start = FloatBits(rs[D3DRS_FOGSTART]), end = FloatBits(rs[D3DRS_FOGEND]);
    GLint mode = Lookup(kFogMode, fogMode, GLint(GL_LINEAR));
    if (rhw && tableMode == D3DFOG_NONE) {
      rhwFogFromSpecular = true;  // factor = specular alpha: linear fog over 0..1 of (1 - alpha)
      mode = GL_LINEAR, start = 0.f, end = 1.f;
    } else if (!rhw && !vs && tableMode == D3DFOG_NONE) {
      mode = GL_LINEAR, start = 0.f, end = 1.f;  // the factor comes from the vertex program
    } else if (!rhw && vs && tableMode != D3DFOG_NONE && proj._34 == 0.f && proj._44 != 0.f) {
      // A vertex shader's fog output is GL's eye depth here: the linear range is carried over
      // from window depth into eye depth.
      const float range = viewport.MaxZ - viewport.MinZ;
      // Window depth = a * eye z + b; GL's fog distance is |eye z|, so a changes sign when the
      // visible depths lie at negative eye z (right-handed cameras).
      float a = proj._33 / proj._44 * range;
      const float b = viewport.MinZ + proj._43 / proj._44 * range;
      if (proj._33 != 0.f && (0.5f * proj._44 - proj._43) / proj._33 < 0.f) a = -a;
      if (a != 0.f) start = (start - b) / a, end = (end - b) / a;
    }
    pixelKey.fog = mode == GL_EXP ? kFfpPixelFogExp : mode == GL_EXP2 ? kFfpPixelFogExp2 : kFfpPixelFogLinear;
    if (Changed(kSentFogValues, mode, start, end, rs[D3DRS_FOGDENSITY])) {
      glFogi(GL_FOG_MODE, mode);
      glFogf(GL_FOG_START, start);
      glFogf(GL_FOG_END, end);
      glFogf(GL_FOG_DENSITY, FloatBits(rs[D3DRS_FOGDENSITY]));
      glFogi(GL_FOG_COORD_SRC, GL_FRAGMENT_DEPTH);
    }
    if (Changed(kSentFogColor, rs[D3DRS_FOGCOLOR])) {
      float fc[4];
      ColorToFloats(rs[D3DRS_FOGCOLOR], fc);
      glFogfv(GL_FOG_COLOR, fc);
    }
  }
  // Points.
  if (Changed(kSentPointSize, std::max(1.f, FloatBits(rs[D3DRS_POINTSIZE])), rs[D3DRS_POINTSIZE_MIN],
              rs[D3DRS_POINTSIZE_MAX])) {
    glPointSize(std::max(1.f, FloatBits(rs[D3DRS_POINTSIZE])));
    glPointParameterf(GL_POINT_SIZE_MIN, FloatBits(rs[D3DRS_POINTSIZE_MIN]));
    glPointParameterf(GL_POINT_SIZE_MAX, FloatBits(rs[D3DRS_POINTSIZE_MAX]));
  }
  float att[3] = {1, 0, 0};
  if (rs[D3DRS_POINTSCALEENABLE] && !rhw) {
    const float h2 = (float)viewport.Height * (float)viewport.Height;
    att[0] = FloatBits(rs[D3DRS_POINTSCALE_A]) / h2, att[1] = FloatBits(rs[D3DRS_POINTSCALE_B]) / h2;
    att[2] = FloatBits(rs[D3DRS_POINTSCALE_C]) / h2;
  }
  if (Changed(kSentPointAtt, att[0], att[1], att[2])) glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, att);
  // The generated fixed-function vertex program sizes scaled points itself.
  Cap(kSentProgramPointSize, GL_PROGRAM_POINT_SIZE, rs[D3DRS_POINTSCALEENABLE] && !rhw && !vs);
  const bool sprites = rs[D3DRS_POINTSPRITEENABLE] != 0;
  Cap(kSentPointSprite, GL_POINT_SPRITE, sprites);
  if (Changed(kSentSpriteOrigin, true)) glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);

  // Transforms: projection with the y flip and half-pixel shift, then view * world.
  const bool viewChanged = ChangedWords(kSentModelView, reinterpret_cast<const uint32_t*>(&view.m[0][0]), 16);
  if (viewChanged) {
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(&view.m[0][0]);
  }
  // Clip planes are given in world space; GL takes them through the modelview matrix current
  // when they are sent, so a new view sends them again.
  for (GLenum i = 0; i < 8; ++i) {
    const bool on = !rhw && (rs[D3DRS_CLIPPLANEENABLE] & (1u << i));
    const int slot = kSentClipPlane + (int)i;
    if (on && viewChanged) gSent.known[slot] = false;
    if (!Changed(slot, on, on ? clip[i][0] : 0.f, on ? clip[i][1] : 0.f, on ? clip[i][2] : 0.f, on ? clip[i][3] : 0.f))
      continue;
    if (on) {
      const double p[4] = {clip[i][0], clip[i][1], clip[i][2], clip[i][3]};
      glClipPlane(GL_CLIP_PLANE0 + i, p);
      glEnable(GL_CLIP_PLANE0 + i);
    } else {
      glDisable(GL_CLIP_PLANE0 + i);
    }
  }
  // Lighting, vertex blending and coordinate generation are done by the vertex program
  // (ffp_vertex.cpp, or the bound vertex shader); GL's own vertex stage stays off.
  if (Changed(kSentFixedOff, true)) {
    glDisable(GL_LIGHTING);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_NORMALIZE);
  }
  ffpShader = !rhw && !vs ? FfpShaderFor(MakeFfpKey(elems)) : 0;
  const bool hasColor0 = Find(elems, D3DDECLUSAGE_COLOR, 0) != nullptr;
  const bool hasColor1 = Find(elems, D3DDECLUSAGE_COLOR, 1) != nullptr;
  pixelKey.specular = rs[D3DRS_SPECULARENABLE] ? 1 : 0;  // added by the pixel program
  if (!hasColor0) glColor4f(1, 1, 1, 1);
  if (!hasColor1) glSecondaryColor3f(0, 0, 0);

  // Texture stages: samplers and texture matrices on their units, and the pixel program's key.
  bool chainOn = true;
  for (GLuint s = 0; s < 8; ++s) {
    if (Changed(kSentUnitOff + (int)s, true)) {
      const GLenum off[8] = {GL_TEXTURE_1D,    GL_TEXTURE_2D,    GL_TEXTURE_3D,    GL_TEXTURE_CUBE_MAP,
                             GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q};
      ActiveUnit(s);
      for (GLenum c : off) glDisable(c);
    }
    if (Changed(kSentCoordReplace + (int)s, sprites)) {
      ActiveUnit(s);
      glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, sprites ? GL_TRUE : GL_FALSE);
    }
    const DWORD cop = tss[s][D3DTSS_COLOROP];
    if (cop == D3DTOP_DISABLE) chainOn = false;
    TexCore* core = CoreOf(textures[s]);
    FfpPixelStage& ps = pixelKey.stage[s];
    ps.texKind = !core ? kFfpTex2D : core->target == GL_TEXTURE_CUBE_MAP ? kFfpTexCube
                 : core->target == GL_TEXTURE_3D                     ? kFfpTex3D
                                                                     : kFfpTex2D;
    if (!chainOn) {
      // The stage after a premodulating one is sampled although the chain ends there.
      if (s > 0 && tss[s - 1][D3DTSS_COLOROP] == D3DTOP_PREMODULATE && pixelKey.stages == s) ApplySampler(s, core);
      else BindSampler(s, 0);
      continue;
    }
    pixelKey.stages = (uint8_t)(s + 1);
    ps.projected = (tss[s][D3DTSS_TEXTURETRANSFORMFLAGS] & D3DTTFF_PROJECTED) ? 1 : 0;
    ps.colorOp = (uint8_t)cop;
    ps.alphaOp = (uint8_t)tss[s][D3DTSS_ALPHAOP];
    ps.colorArg[0] = (uint8_t)tss[s][D3DTSS_COLORARG0], ps.colorArg[1] = (uint8_t)tss[s][D3DTSS_COLORARG1];
    ps.colorArg[2] = (uint8_t)tss[s][D3DTSS_COLORARG2];
    ps.alphaArg[0] = (uint8_t)tss[s][D3DTSS_ALPHAARG0], ps.alphaArg[1] = (uint8_t)tss[s][D3DTSS_ALPHAARG1];
    ps.alphaArg[2] = (uint8_t)tss[s][D3DTSS_ALPHAARG2];
    ps.resultTemp = (tss[s][D3DTSS_RESULTARG] & D3DTA_SELECTMASK) == D3DTA_TEMP ? 1 : 0;
    const bool needTex = UsesTexture(cop, tss[s][D3DTSS_COLORARG1], tss[s][D3DTSS_COLORARG2], tss[s][D3DTSS_COLORARG0]) ||
                         UsesTexture(tss[s][D3DTSS_ALPHAOP], tss[s][D3DTSS_ALPHAARG1], tss[s][D3DTSS_ALPHAARG2],
                                     tss[s][D3DTSS_ALPHAARG0]);
    if (!core && needTex) {  // a stage that samples no texture passes the current colour on
      ps.skip = 1;
      continue;
    }
    ApplySampler(s, core);
    // Coordinates: generation or the set the stage names.
    const DWORD tci = tss[s][D3DTSS_TEXCOORDINDEX];
    const DWORD gen = tci & 0xFFFF0000u;
    int inCount = 0;
    if (rhw && gen) inCount = 0;
    // Generated coordinates (made by the vertex program) and their component counts.
    if (gen == D3DTSS_TCI_CAMERASPACEPOSITION && !rhw) {
      inCount = 3;
    } else if ((gen == D3DTSS_TCI_CAMERASPACENORMAL || gen == D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR) && !rhw) {
      inCount = 3;
    } else if (gen == D3DTSS_TCI_SPHEREMAP && !rhw) {
      inCount = 2;
    } else if (const D3DVERTEXELEMENT9* e = Find(elems, D3DDECLUSAGE_TEXCOORD, (BYTE)(tci & 0xFFFF))) {
      const DeclFormat& f = DeclFormatOf(e->Type);
      inCount = f.fixedFunction && f.size <= 4 ? f.size : 0;
    }
    // The texture matrix, arranged for GL's coordinate padding and Direct3D's output count.
    const DWORD ttff = tss[s][D3DTSS_TEXTURETRANSFORMFLAGS];
    const DWORD count = ttff & 0xFF;
    float M[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (count != 0) {
      float P[16] = {0};  // Direct3D input from GL input (column-major)
      if (inCount == 1) P[0] = 1, P[3 * 4 + 1] = 1;
      else if (inCount == 2) P[0] = 1, P[5] = 1, P[3 * 4 + 2] = 1;
      else P[0] = P[5] = P[10] = P[15] = 1;
      float A[16];
      MatMul(&texm[s].m[0][0], P, A);
      memcpy(M, A, sizeof(M));
      const bool projected = (ttff & D3DTTFF_PROJECTED) != 0;
      for (int c = 0; c < 4; ++c) {
        if (projected) {
          const int src = (int)std::min<DWORD>(std::max<DWORD>(count, 1), 4) - 1;
          M[c * 4 + 3] = A[c * 4 + src];
        } else {
          M[c * 4 + 3] = c == 3 ? 1.f : 0.f;
        }
        if (count < 3 && !projected) M[c * 4 + 2] = 0.f;
      }
    }
    if (ChangedWords(kSentTexMatrix + (int)s, reinterpret_cast<const uint32_t*>(M), 16)) {
      ActiveUnit(s);
      glMatrixMode(GL_TEXTURE);
      glLoadMatrixf(M);
      glMatrixMode(GL_MODELVIEW);
    }
  }

  // Vertex and pixel processing run in the program UseShaders makes current.
}

// Primitive types: the GL mode, and the vertices of n primitives (perPrimitive * n + extra).
struct Primitive {
  GLenum mode;
  UINT perPrimitive, extra;
};
constexpr Primitive kNoPrimitive = {GL_TRIANGLES, 0, 0};
constexpr Primitive kPrimitives[] = {
    kNoPrimitive,
    {GL_POINTS, 1, 0},          // D3DPT_POINTLIST
    {GL_LINES, 2, 0},           // D3DPT_LINELIST
    {GL_LINE_STRIP, 1, 1},      // D3DPT_LINESTRIP
    {GL_TRIANGLES, 3, 0},       // D3DPT_TRIANGLELIST
    {GL_TRIANGLE_STRIP, 1, 2},  // D3DPT_TRIANGLESTRIP
    {GL_TRIANGLE_FAN, 1, 2},    // D3DPT_TRIANGLEFAN
};
static_assert(std::size(kPrimitives) == D3DPT_TRIANGLEFAN + 1);
static_assert(kPrimitives[D3DPT_LINESTRIP].mode == GL_LINE_STRIP && kPrimitives[D3DPT_TRIANGLELIST].perPrimitive == 3);
static UINT VertexCount(D3DPRIMITIVETYPE t, UINT prims) {
  const Primitive& p = Lookup(kPrimitives, t, kNoPrimitive);
  return prims * p.perPrimitive + p.extra;
}
static GLenum Mode(D3DPRIMITIVETYPE t) { return Lookup(kPrimitives, t, kNoPrimitive).mode; }

// Draws the call's primitives; where vertices and indices come from is the call's to say.
HRESULT Device::Draw(const DrawCall& call) {
  const D3DPRIMITIVETYPE type = call.type;
  const UINT prims = call.primitives;
  const uint8_t* up = call.userVertices;  // replaced by the gathered vertices of an indexed list
  const UINT upStride = call.userStride;
  UINT upBytes = call.userBytes;
  const void* const upIndices = call.userIndices;
  const D3DFORMAT upIndexFormat = call.userIndexFormat;
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN) return D3DERR_INVALIDCALL;
  if (!decl) return D3DERR_INVALIDCALL;
  const UINT verts = VertexCount(type, prims);
  if (prims == 0) return D3D_OK;
  if (Lost() || !rt[0]) return D3D_OK;
  glplat::MakeCurrent();
  const std::vector<D3DVERTEXELEMENT9>& elems = decl->elements;
  // A vertex shader does all vertex processing, whatever the declaration says.
  const bool rhw = !vs && Find(elems, D3DDECLUSAGE_POSITIONT, 0) != nullptr;
  ApplyState(rhw, elems);
  const bool ffp = !vs && !rhw;  // fixed-function vertex processing by the generated program
  // Pixels go through the bound pixel shader or the generated fixed-function pixel program.
  if (!UseShaders(rhw)) {
    glUseProgram(0);
    return D3DERR_INVALIDCALL;
  }

  // Streams.
  auto streamOf = [&](WORD stream, GLuint* buf, uintptr_t* base, UINT* stride) -> bool {
    if (up) {
      if (stream != 0) return false;
      *buf = upVbo, *base = 0, *stride = upStride;
      return true;
    }
    const Stream& st = streams[stream];
    if (!st.vb || !st.vb->buf) return false;
    *buf = st.vb->buf, *base = st.offset, *stride = st.stride;
    return true;
  };
  // Indexed draws from user memory are drawn as plain vertex runs: GL's indexed path costs a fresh
  // vertex store on every call in software rasterisers (a block allocated and returned to the
  // system per draw), while the vertices an index list names, in its order, make the same
  // primitives. An ascending run (the screen quad's 0, 1, 2, 3) needs no copy; a short list of
  // other indices gathers its vertices.
  constexpr UINT kGatherLimit = 4096;
  UINT runStart = 0;
  bool asRun = false;
  if (up && upIndices && verts <= kGatherLimit) {
    const bool wide = upIndexFormat == D3DFMT_INDEX32;
    auto index = [&](UINT i) -> UINT {
      return wide ? ((const uint32_t*)upIndices)[i] : ((const uint16_t*)upIndices)[i];
    };
    runStart = index(0);
    asRun = true;
    for (UINT i = 1; i < verts && asRun; ++i) asRun = index(i) == runStart + i;
    if (!asRun) {
      gGathered.resize((size_t)verts * upStride);
      for (UINT i = 0; i < verts; ++i) memcpy(&gGathered[(size_t)i * upStride], up + (size_t)index(i) * upStride, upStride);
      up = gGathered.data(), upBytes = verts * upStride;
      runStart = 0;
      asRun = true;
    }
  }
  if (up) glNamedBufferData(upVbo, upBytes, up, GL_STREAM_DRAW);
  uint32_t arrays = 0;  // the fixed-function client arrays this draw reads (bits of ClientArrays)
  bool havePos = false;
  for (const auto& e : elems) {
    GLuint buf;
    uintptr_t base;
    UINT stride;
    if (!streamOf(e.Stream, &buf, &base, &stride)) continue;
    const DeclFormat& t = DeclFormatOf(e.Type);
    if (!t.size) continue;  // a type GL cannot read
    if (vs) {  // the vertex shader's inputs by semantic, normalised integer types included
      BindShaderInput(e, buf, base, stride);
      if (e.Usage == D3DDECLUSAGE_POSITION && e.UsageIndex == 0) havePos = true;
      continue;
    }
    if (!t.fixedFunction) continue;
    const void* ptr = reinterpret_cast<const void*>(base + e.Offset);
    glBindBuffer(GL_ARRAY_BUFFER, buf);
    if ((e.Usage == D3DDECLUSAGE_POSITION || e.Usage == D3DDECLUSAGE_POSITIONT) && e.UsageIndex == 0) {
      if (t.size == GL_BGRA || t.size < 2) continue;
      glVertexPointer(t.size, t.type, (GLsizei)stride, ptr);
      arrays |= 1u << 0;
      havePos = true;
    } else if (e.Usage == D3DDECLUSAGE_NORMAL && e.UsageIndex == 0 && t.size == 3) {
      glNormalPointer(t.type, (GLsizei)stride, ptr);
      arrays |= 1u << 1;
    } else if (e.Usage == D3DDECLUSAGE_COLOR && e.UsageIndex == 0 && (t.size >= 3 || t.size == GL_BGRA)) {
      glColorPointer(t.size, t.type, (GLsizei)stride, ptr);
      arrays |= 1u << 2;
    } else if (e.Usage == D3DDECLUSAGE_COLOR && e.UsageIndex == 1 && (t.size == 3 || t.size == GL_BGRA)) {
      glSecondaryColorPointer(t.size, t.type, (GLsizei)stride, ptr);
      arrays |= 1u << 3;
    } else if (ffp && e.Usage == D3DDECLUSAGE_BLENDWEIGHT && e.UsageIndex == 0 && t.type == GL_FLOAT) {
      glVertexAttribPointer(kFfpWeightLocation, t.size, GL_FLOAT, GL_FALSE, (GLsizei)stride, ptr);
      glEnableVertexAttribArray(kFfpWeightLocation);
      shaderAttribs |= 1u << kFfpWeightLocation;
    }
  }
  // Texture coordinate sets go to the units of the stages that name them.
  for (GLuint s = 0; s < 8; ++s) {
    const DWORD tci = tss[s][D3DTSS_TEXCOORDINDEX];
    glClientActiveTexture(GL_TEXTURE0 + s);
    const D3DVERTEXELEMENT9* e = Find(elems, D3DDECLUSAGE_TEXCOORD, (BYTE)(tci & 0xFFFF));
    GLuint buf;
    uintptr_t base;
    UINT stride;
    if ((tci & 0xFFFF0000u) && !rhw) {
      glMultiTexCoord4f(GL_TEXTURE0 + s, 0, 0, 0, 1);
      continue;
    }
    if (!e || !streamOf(e->Stream, &buf, &base, &stride)) {
      glMultiTexCoord4f(GL_TEXTURE0 + s, 0, 0, 0, 1);
      continue;
    }
    const DeclFormat& t = DeclFormatOf(e->Type);
    if (!t.fixedFunction || t.size == GL_BGRA) continue;
    glBindBuffer(GL_ARRAY_BUFFER, buf);
    glTexCoordPointer(t.size, t.type, (GLsizei)stride, reinterpret_cast<const void*>(base + e->Offset));
    arrays |= 1u << (8 + s);
  }
  ClientArrays(arrays);
  glClientActiveTexture(GL_TEXTURE0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  if (vs && !shaderAttribs) havePos = false;
  if (!havePos) {
    UnbindShaderInputs();
    glUseProgram(0);
    return D3DERR_INVALIDCALL;
  }

  const GLenum mode = Mode(type);
  if (asRun) {
    glDrawArrays(mode, (GLint)runStart, (GLsizei)verts);
  } else if (upIndices) {
    const UINT isz = upIndexFormat == D3DFMT_INDEX32 ? 4 : 2;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, upIbo);
    glNamedBufferData(upIbo, (GLsizeiptr)verts * isz, upIndices, GL_STREAM_DRAW);
    glDrawElements(mode, (GLsizei)verts, isz == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  } else if (call.startIndex != DrawCall::kNoIndexBuffer) {
    if (!indices || !indices->buf) return D3DERR_INVALIDCALL;
    const UINT isz = indices->format == D3DFMT_INDEX32 ? 4 : 2;
    if ((uint64_t)(call.startIndex + verts) * isz > indices->data.size()) return D3DERR_INVALIDCALL;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices->buf);
    glDrawElementsBaseVertex(mode, (GLsizei)verts, isz == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>((uintptr_t)call.startIndex * isz), call.baseVertex);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  } else {
    glDrawArrays(mode, (GLint)call.firstVertex, (GLsizei)verts);
  }
  UnbindShaderInputs();
  // The program stays bound: the next draw most often uses it again (scene boundaries unbind it).
  // Render-target textures with generated mips get them refreshed on their next use.
  for (auto* r : rt)
    if (r && r->Store()->glLevels > r->Store()->levels) r->Store()->mipsDirty = true;
  return D3D_OK;
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE t, UINT start, UINT prims) {
  return Draw({.type = t, .primitives = prims, .firstVertex = start});
}
HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE t, INT base, UINT, UINT, UINT start, UINT prims) {
  return Draw({.type = t, .primitives = prims, .startIndex = start, .baseVertex = base});
}
HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE t, UINT prims, const void* data, UINT stride) {
  if (!data || !stride) return D3DERR_INVALIDCALL;
  const UINT verts = VertexCount(t, prims);
  Set(streams[0].vb, (VertexBuffer*)nullptr);  // as on the platform, stream 0 is unbound afterwards
  return Draw({.type = t,
               .primitives = prims,
               .userVertices = (const uint8_t*)data,
               .userStride = stride,
               .userBytes = verts * stride});
}
HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE t, UINT minIndex, UINT numVerts, UINT prims,
                                       const void* idx, D3DFORMAT fmt, const void* data, UINT stride) {
  if (!data || !idx || !stride || (fmt != D3DFMT_INDEX16 && fmt != D3DFMT_INDEX32)) return D3DERR_INVALIDCALL;
  Set(streams[0].vb, (VertexBuffer*)nullptr);
  Set(indices, (IndexBuffer*)nullptr);
  // The vertices the indices may reach: from 0 to minIndex + numVerts.
  const UINT bytes = (minIndex + numVerts) * stride;
  const UINT verts = VertexCount(t, prims);
  const UINT isz = fmt == D3DFMT_INDEX32 ? 4 : 2;
  for (UINT i = 0; i < verts; ++i) {
    UINT v = isz == 4 ? ((const uint32_t*)idx)[i] : ((const uint16_t*)idx)[i];
    if (v >= minIndex + numVerts) return D3DERR_INVALIDCALL;
  }
  return Draw({.type = t,
               .primitives = prims,
               .userVertices = (const uint8_t*)data,
               .userStride = stride,
               .userBytes = bytes,
               .userIndices = idx,
               .userIndexFormat = fmt});
}

HRESULT Device::ValidateDevice(DWORD* passes) {
  if (passes) *passes = 1;
  for (int s = 0; s < 8; ++s) {
    if (tss[s][D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
    if (!FfpPixelOpSupported(tss[s][D3DTSS_COLOROP])) return D3DERR_UNSUPPORTEDCOLOROPERATION;
    if (!FfpPixelOpSupported(tss[s][D3DTSS_ALPHAOP])) return D3DERR_UNSUPPORTEDALPHAOPERATION;
    // Arguments: a register (diffuse .. constant) with the complement and alpha-replicate modifiers.
    const DWORD args[6] = {tss[s][D3DTSS_COLORARG0], tss[s][D3DTSS_COLORARG1], tss[s][D3DTSS_COLORARG2],
                           tss[s][D3DTSS_ALPHAARG0], tss[s][D3DTSS_ALPHAARG1], tss[s][D3DTSS_ALPHAARG2]};
    for (int i = 0; i < 6; ++i)
      if ((args[i] & D3DTA_SELECTMASK) > D3DTA_CONSTANT || (args[i] & ~DWORD(0x3F)) || (args[i] & 0x8))
        return i < 3 ? D3DERR_UNSUPPORTEDCOLORARG : D3DERR_UNSUPPORTEDALPHAARG;
    const DWORD result = tss[s][D3DTSS_RESULTARG];
    if (result != D3DTA_CURRENT && result != D3DTA_TEMP) return D3DERR_UNSUPPORTEDCOLORARG;
  }
  return D3D_OK;
}

}  // namespace d3d
