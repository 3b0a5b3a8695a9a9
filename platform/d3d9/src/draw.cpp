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
#include <algorithm>
#include <cmath>

#include "internal.h"

namespace d3d {
namespace {

template <class T>
void Set(T*& slot, T* v) {
  if (v) v->AddRef();
  if (slot) slot->Release();
  slot = v;
}
float F(DWORD v) {
  float f;
  memcpy(&f, &v, 4);
  return f;
}
GLenum Cmp(DWORD f) { return f >= 1 && f <= 8 ? GLenum(GL_NEVER + f - 1) : GL_ALWAYS; }
GLenum Blend(DWORD b) {
  switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR: return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
  }
}
void BlendPair(DWORD s, DWORD d, GLenum* gs, GLenum* gd) {
  if (s == D3DBLEND_BOTHSRCALPHA) {
    *gs = GL_SRC_ALPHA, *gd = GL_ONE_MINUS_SRC_ALPHA;
  } else if (s == D3DBLEND_BOTHINVSRCALPHA) {
    *gs = GL_ONE_MINUS_SRC_ALPHA, *gd = GL_SRC_ALPHA;
  } else {
    *gs = Blend(s), *gd = Blend(d);
  }
}
GLenum BlendOp(DWORD o) {
  switch (o) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}
GLenum StencilOp(DWORD o) {
  switch (o) {
    case D3DSTENCILOP_ZERO: return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT: return GL_INVERT;
    case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
  }
}
GLenum Address(DWORD a) {
  switch (a) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
  }
}
void Argb(DWORD c, float out[4]) {
  out[0] = ((c >> 16) & 255) / 255.f;
  out[1] = ((c >> 8) & 255) / 255.f;
  out[2] = (c & 255) / 255.f;
  out[3] = (c >> 24) / 255.f;
}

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

struct GLType {
  GLint size;
  GLenum type;
  bool ok;
};
GLType TypeOf(BYTE t) {
  switch (t) {
    case D3DDECLTYPE_FLOAT1: return {1, GL_FLOAT, true};
    case D3DDECLTYPE_FLOAT2: return {2, GL_FLOAT, true};
    case D3DDECLTYPE_FLOAT3: return {3, GL_FLOAT, true};
    case D3DDECLTYPE_FLOAT4: return {4, GL_FLOAT, true};
    case D3DDECLTYPE_D3DCOLOR: return {GL_BGRA, GL_UNSIGNED_BYTE, true};
    case D3DDECLTYPE_UBYTE4: return {4, GL_UNSIGNED_BYTE, true};
    case D3DDECLTYPE_SHORT2: return {2, GL_SHORT, true};
    case D3DDECLTYPE_SHORT4: return {4, GL_SHORT, true};
    case D3DDECLTYPE_FLOAT16_2: return {2, GL_HALF_FLOAT, true};
    case D3DDECLTYPE_FLOAT16_4: return {4, GL_HALF_FLOAT, true};
    default: return {0, 0, false};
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

}  // namespace

const char* RhwVertexSource() { return kRhwVertex; }

// Binds the element to its stream's buffer; returns the pointer argument for gl*Pointer.
struct StreamBinding {
  GLuint buf;
  uintptr_t base;
  UINT stride;
};

void Device::ApplySampler(GLuint s, TexCore* core) {
  glActiveTexture(GL_TEXTURE0 + s);
  if (core) {
    glBindTexture(core->target, core->tex);
    if (core->mipsDirty) core->GenerateMips();
    const GLuint sm = samplers[s];
    glBindSampler(s, sm);
    const DWORD* st = ss[s];
    glSamplerParameteri(sm, GL_TEXTURE_WRAP_S, (GLint)Address(st[D3DSAMP_ADDRESSU]));
    glSamplerParameteri(sm, GL_TEXTURE_WRAP_T, (GLint)Address(st[D3DSAMP_ADDRESSV]));
    glSamplerParameteri(sm, GL_TEXTURE_WRAP_R, (GLint)Address(st[D3DSAMP_ADDRESSW]));
    const bool magLin = st[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR;
    const bool minLin = st[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
    glSamplerParameteri(sm, GL_TEXTURE_MAG_FILTER, magLin ? GL_LINEAR : GL_NEAREST);
    GLint minf;
    if (st[D3DSAMP_MIPFILTER] == D3DTEXF_NONE || core->glLevels == 1) minf = minLin ? GL_LINEAR : GL_NEAREST;
    else if (st[D3DSAMP_MIPFILTER] == D3DTEXF_POINT) minf = minLin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else minf = minLin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    glSamplerParameteri(sm, GL_TEXTURE_MIN_FILTER, minf);
    glSamplerParameterf(sm, GL_TEXTURE_MIN_LOD, (float)std::max<DWORD>(st[D3DSAMP_MAXMIPLEVEL], core->lod));
    glSamplerParameterf(sm, GL_TEXTURE_LOD_BIAS, F(st[D3DSAMP_MIPMAPLODBIAS]));
    const bool aniso = st[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC || st[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC;
    glSamplerParameterf(sm, 0x84FE /* GL_TEXTURE_MAX_ANISOTROPY */, aniso ? (float)std::max<DWORD>(1, st[D3DSAMP_MAXANISOTROPY]) : 1.f);
    float bc[4];
    Argb(st[D3DSAMP_BORDERCOLOR], bc);
    glSamplerParameterfv(sm, GL_TEXTURE_BORDER_COLOR, bc);
  } else {
    glBindTexture(GL_TEXTURE_2D, white2D);
    glBindSampler(s, 0);
  }
}

void Device::ApplyState(bool rhw, const std::vector<D3DVERTEXELEMENT9>& elems) {
  BindTargets();
  glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
  glViewport((GLint)viewport.X, (GLint)viewport.Y, (GLsizei)viewport.Width, (GLsizei)viewport.Height);
  glDepthRange(viewport.MinZ, viewport.MaxZ);
  if (rs[D3DRS_SCISSORTESTENABLE]) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(scissor.left, scissor.top, std::max<LONG>(0, scissor.right - scissor.left),
              std::max<LONG>(0, scissor.bottom - scissor.top));
  } else {
    glDisable(GL_SCISSOR_TEST);
  }
  glPolygonMode(GL_FRONT_AND_BACK, rs[D3DRS_FILLMODE] == D3DFILL_POINT ? GL_POINT
                                   : rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE : GL_FILL);
  glShadeModel(rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT ? GL_FLAT : GL_SMOOTH);
  glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  glFrontFace(GL_CCW);
  switch (rs[D3DRS_CULLMODE]) {
    case D3DCULL_CW: glEnable(GL_CULL_FACE), glCullFace(GL_FRONT); break;
    case D3DCULL_CCW: glEnable(GL_CULL_FACE), glCullFace(GL_BACK); break;
    default: glDisable(GL_CULL_FACE); break;
  }
  // Depth.
  if (ds && rs[D3DRS_ZENABLE]) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(Cmp(rs[D3DRS_ZFUNC]));
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
  const float bias = F(rs[D3DRS_DEPTHBIAS]), slope = F(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
  if (bias != 0.f || slope != 0.f) {
    const float bits = ds && ds->Store()->fmt->internal == GL_DEPTH_COMPONENT16 ? 65535.f : 16777215.f;
    glEnable(GL_POLYGON_OFFSET_FILL);
    glEnable(GL_POLYGON_OFFSET_LINE);
    glEnable(GL_POLYGON_OFFSET_POINT);
    glPolygonOffset(slope, bias * bits);
  } else {
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_POLYGON_OFFSET_LINE);
    glDisable(GL_POLYGON_OFFSET_POINT);
  }
  // Stencil: Direct3D's clockwise faces are GL's front faces.
  if (ds && ds->Store()->fmt->stencil && rs[D3DRS_STENCILENABLE]) {
    glEnable(GL_STENCIL_TEST);
    const GLint ref = (GLint)(rs[D3DRS_STENCILREF] & 0xFF);
    const GLuint mask = rs[D3DRS_STENCILMASK];
    glStencilFuncSeparate(GL_FRONT, Cmp(rs[D3DRS_STENCILFUNC]), ref, mask);
    glStencilOpSeparate(GL_FRONT, StencilOp(rs[D3DRS_STENCILFAIL]), StencilOp(rs[D3DRS_STENCILZFAIL]),
                        StencilOp(rs[D3DRS_STENCILPASS]));
    if (rs[D3DRS_TWOSIDEDSTENCILMODE]) {
      glStencilFuncSeparate(GL_BACK, Cmp(rs[D3DRS_CCW_STENCILFUNC]), ref, mask);
      glStencilOpSeparate(GL_BACK, StencilOp(rs[D3DRS_CCW_STENCILFAIL]), StencilOp(rs[D3DRS_CCW_STENCILZFAIL]),
                          StencilOp(rs[D3DRS_CCW_STENCILPASS]));
    } else {
      glStencilFuncSeparate(GL_BACK, Cmp(rs[D3DRS_STENCILFUNC]), ref, mask);
      glStencilOpSeparate(GL_BACK, StencilOp(rs[D3DRS_STENCILFAIL]), StencilOp(rs[D3DRS_STENCILZFAIL]),
                          StencilOp(rs[D3DRS_STENCILPASS]));
    }
    glStencilMask(rs[D3DRS_STENCILWRITEMASK]);
  } else {
    glDisable(GL_STENCIL_TEST);
  }
  // Alpha test and blending.
  if (rs[D3DRS_ALPHATESTENABLE]) {
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(Cmp(rs[D3DRS_ALPHAFUNC]), (rs[D3DRS_ALPHAREF] & 0xFF) / 255.f);
  } else {
    glDisable(GL_ALPHA_TEST);
  }
  if (rs[D3DRS_ALPHABLENDENABLE]) {
    glEnable(GL_BLEND);
    GLenum s, d, sa, da;
    BlendPair(rs[D3DRS_SRCBLEND], rs[D3DRS_DESTBLEND], &s, &d);
    if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) BlendPair(rs[D3DRS_SRCBLENDALPHA], rs[D3DRS_DESTBLENDALPHA], &sa, &da);
    else sa = s, da = d;
    glBlendFuncSeparate(s, d, sa, da);
    glBlendEquationSeparate(BlendOp(rs[D3DRS_BLENDOP]),
                            BlendOp(rs[D3DRS_SEPARATEALPHABLENDENABLE] ? rs[D3DRS_BLENDOPALPHA] : rs[D3DRS_BLENDOP]));
    float bf[4];
    Argb(rs[D3DRS_BLENDFACTOR], bf);
    glBlendColor(bf[0], bf[1], bf[2], bf[3]);
  } else {
    glDisable(GL_BLEND);
  }
  const DWORD masks[4] = {rs[D3DRS_COLORWRITEENABLE], rs[D3DRS_COLORWRITEENABLE1], rs[D3DRS_COLORWRITEENABLE2],
                          rs[D3DRS_COLORWRITEENABLE3]};
  for (GLuint i = 0; i < 4; ++i)
    glColorMaski(i, (masks[i] & 1) != 0, (masks[i] & 2) != 0, (masks[i] & 4) != 0, (masks[i] & 8) != 0);
  glDisable(GL_DITHER);
  if (rs[D3DRS_MULTISAMPLEANTIALIAS]) glEnable(GL_MULTISAMPLE);
  else glDisable(GL_MULTISAMPLE);
  glEnable(GL_SAMPLE_MASK);
  glSampleMaski(0, rs[D3DRS_MULTISAMPLEMASK]);
  // Fog. Pixel (table) fog runs on window depth when the projection is affine and on eye depth when
  // it is a perspective one (w fog); vertex fog on eye depth or, with range fog, on the distance
  // to the eye. The generated fixed-function vertex program hands GL that distance (table fog),
  // or the vertex fog factor f as 1 - f under linear fog over 0..1. Pre-transformed vertices give
  // the depth (table fog) or the specular alpha (vertex fog) themselves.
  const DWORD tableMode = rs[D3DRS_FOGTABLEMODE];
  const DWORD fogMode = tableMode != D3DFOG_NONE ? tableMode : rs[D3DRS_FOGVERTEXMODE];
  rhwFogFromSpecular = false;
  pixelKey = FfpPixelKey();
  if (rs[D3DRS_FOGENABLE] && (fogMode != D3DFOG_NONE || rhw)) {
    glEnable(GL_FOG);
    float start = F(rs[D3DRS_FOGSTART]), end = F(rs[D3DRS_FOGEND]);
    GLint mode = fogMode == D3DFOG_EXP ? GL_EXP : fogMode == D3DFOG_EXP2 ? GL_EXP2 : GL_LINEAR;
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
    glFogi(GL_FOG_MODE, mode);
    pixelKey.fog = mode == GL_EXP ? kFfpPixelFogExp : mode == GL_EXP2 ? kFfpPixelFogExp2 : kFfpPixelFogLinear;
    glFogf(GL_FOG_START, start);
    glFogf(GL_FOG_END, end);
    glFogf(GL_FOG_DENSITY, F(rs[D3DRS_FOGDENSITY]));
    float fc[4];
    Argb(rs[D3DRS_FOGCOLOR], fc);
    glFogfv(GL_FOG_COLOR, fc);
    glFogi(GL_FOG_COORD_SRC, GL_FRAGMENT_DEPTH);
  } else {
    glDisable(GL_FOG);
  }
  // Points.
  glPointSize(std::max(1.f, F(rs[D3DRS_POINTSIZE])));
  glPointParameterf(GL_POINT_SIZE_MIN, F(rs[D3DRS_POINTSIZE_MIN]));
  glPointParameterf(GL_POINT_SIZE_MAX, F(rs[D3DRS_POINTSIZE_MAX]));
  if (rs[D3DRS_POINTSCALEENABLE] && !rhw) {
    const float h2 = (float)viewport.Height * (float)viewport.Height;
    const float att[3] = {F(rs[D3DRS_POINTSCALE_A]) / h2, F(rs[D3DRS_POINTSCALE_B]) / h2, F(rs[D3DRS_POINTSCALE_C]) / h2};
    glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, att);
  } else {
    const float att[3] = {1, 0, 0};
    glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, att);
  }
  // The generated fixed-function vertex program sizes scaled points itself.
  if (rs[D3DRS_POINTSCALEENABLE] && !rhw && !vs) glEnable(GL_PROGRAM_POINT_SIZE);
  else glDisable(GL_PROGRAM_POINT_SIZE);
  const bool sprites = rs[D3DRS_POINTSPRITEENABLE] != 0;
  if (sprites) glEnable(GL_POINT_SPRITE);
  else glDisable(GL_POINT_SPRITE);
  glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);

  // Transforms: projection with the y flip and half-pixel shift, then view * world.
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(&view.m[0][0]);
  // Clip planes are given in world space.
  for (GLenum i = 0; i < 8; ++i) {
    if (!rhw && (rs[D3DRS_CLIPPLANEENABLE] & (1u << i))) {
      const double p[4] = {clip[i][0], clip[i][1], clip[i][2], clip[i][3]};
      glClipPlane(GL_CLIP_PLANE0 + i, p);
      glEnable(GL_CLIP_PLANE0 + i);
    } else {
      glDisable(GL_CLIP_PLANE0 + i);
    }
  }
  // Lighting, vertex blending and coordinate generation are done by the vertex program
  // (ffp_vertex.cpp, or the bound vertex shader); GL's own vertex stage stays off.
  glDisable(GL_LIGHTING);
  glDisable(GL_COLOR_MATERIAL);
  glDisable(GL_NORMALIZE);
  ffpShader = !rhw && !vs ? FfpShaderFor(MakeFfpKey(elems)) : 0;
  const bool hasColor0 = Find(elems, D3DDECLUSAGE_COLOR, 0) != nullptr;
  const bool hasColor1 = Find(elems, D3DDECLUSAGE_COLOR, 1) != nullptr;
  pixelKey.specular = rs[D3DRS_SPECULARENABLE] ? 1 : 0;  // added by the pixel program
  if (!hasColor0) glColor4f(1, 1, 1, 1);
  if (!hasColor1) glSecondaryColor3f(0, 0, 0);

  // Texture stages: samplers and texture matrices on their units, and the pixel program's key.
  bool chainOn = true;
  for (GLuint s = 0; s < 8; ++s) {
    glActiveTexture(GL_TEXTURE0 + s);
    glClientActiveTexture(GL_TEXTURE0 + s);
    glDisable(GL_TEXTURE_1D);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_3D);
    glDisable(GL_TEXTURE_CUBE_MAP);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_TEXTURE_GEN_R);
    glDisable(GL_TEXTURE_GEN_Q);
    glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, sprites ? GL_TRUE : GL_FALSE);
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
      else glBindSampler(s, 0);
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
      GLType t = TypeOf(e->Type);
      inCount = t.ok && t.size <= 4 ? t.size : 0;
    }
    // The texture matrix, arranged for GL's coordinate padding and Direct3D's output count.
    glMatrixMode(GL_TEXTURE);
    const DWORD ttff = tss[s][D3DTSS_TEXTURETRANSFORMFLAGS];
    const DWORD count = ttff & 0xFF;
    if (count == 0) {
      glLoadIdentity();
    } else {
      float P[16] = {0};  // Direct3D input from GL input (column-major)
      if (inCount == 1) P[0] = 1, P[3 * 4 + 1] = 1;
      else if (inCount == 2) P[0] = 1, P[5] = 1, P[3 * 4 + 2] = 1;
      else P[0] = P[5] = P[10] = P[15] = 1;
      float A[16];
      MatMul(&texm[s].m[0][0], P, A);
      float M[16];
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
      glLoadMatrixf(M);
    }
    glMatrixMode(GL_MODELVIEW);
  }
  glActiveTexture(GL_TEXTURE0);
  glClientActiveTexture(GL_TEXTURE0);

  // Vertex and pixel processing run in the program UseShaders makes current.
}

static UINT VertexCount(D3DPRIMITIVETYPE t, UINT prims) {
  switch (t) {
    case D3DPT_POINTLIST: return prims;
    case D3DPT_LINELIST: return prims * 2;
    case D3DPT_LINESTRIP: return prims + 1;
    case D3DPT_TRIANGLELIST: return prims * 3;
    case D3DPT_TRIANGLESTRIP: case D3DPT_TRIANGLEFAN: return prims + 2;
    default: return 0;
  }
}
static GLenum Mode(D3DPRIMITIVETYPE t) {
  switch (t) {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
  }
}

// Draws `count` primitives. With vertices/indexData given the data come from user memory (stream 0
// only), otherwise from the bound streams and index buffer.
HRESULT Device::Draw(D3DPRIMITIVETYPE type, UINT prims, const uint8_t* up, UINT upStride, UINT upBytes,
                     const void* upIndices, D3DFORMAT upIndexFormat, UINT startIndex, INT baseVertex, UINT firstVertex,
                     GLuint, UINT) {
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
  if (up) glNamedBufferData(upVbo, upBytes, up, GL_STREAM_DRAW);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_SECONDARY_COLOR_ARRAY);
  glDisableClientState(GL_FOG_COORD_ARRAY);
  for (GLuint s = 0; s < 8; ++s) {
    glClientActiveTexture(GL_TEXTURE0 + s);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  bool havePos = false;
  for (const auto& e : elems) {
    GLuint buf;
    uintptr_t base;
    UINT stride;
    if (!streamOf(e.Stream, &buf, &base, &stride)) continue;
    GLType t = TypeOf(e.Type);
    if (!t.ok) continue;
    if (vs) {  // the vertex shader's inputs by semantic
      BindShaderInput(e, buf, base, stride);
      if (e.Usage == D3DDECLUSAGE_POSITION && e.UsageIndex == 0) havePos = true;
      continue;
    }
    const void* ptr = reinterpret_cast<const void*>(base + e.Offset);
    glBindBuffer(GL_ARRAY_BUFFER, buf);
    if ((e.Usage == D3DDECLUSAGE_POSITION || e.Usage == D3DDECLUSAGE_POSITIONT) && e.UsageIndex == 0) {
      if (t.size == GL_BGRA || t.size < 2) continue;
      glVertexPointer(t.size, t.type, (GLsizei)stride, ptr);
      glEnableClientState(GL_VERTEX_ARRAY);
      havePos = true;
    } else if (e.Usage == D3DDECLUSAGE_NORMAL && e.UsageIndex == 0 && t.size == 3) {
      glNormalPointer(t.type, (GLsizei)stride, ptr);
      glEnableClientState(GL_NORMAL_ARRAY);
    } else if (e.Usage == D3DDECLUSAGE_COLOR && e.UsageIndex == 0 && (t.size >= 3 || t.size == GL_BGRA)) {
      glColorPointer(t.size, t.type, (GLsizei)stride, ptr);
      glEnableClientState(GL_COLOR_ARRAY);
    } else if (e.Usage == D3DDECLUSAGE_COLOR && e.UsageIndex == 1 && (t.size == 3 || t.size == GL_BGRA)) {
      glSecondaryColorPointer(t.size, t.type, (GLsizei)stride, ptr);
      glEnableClientState(GL_SECONDARY_COLOR_ARRAY);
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
    GLType t = TypeOf(e->Type);
    if (!t.ok || t.size == GL_BGRA) continue;
    glBindBuffer(GL_ARRAY_BUFFER, buf);
    glTexCoordPointer(t.size, t.type, (GLsizei)stride, reinterpret_cast<const void*>(base + e->Offset));
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  glClientActiveTexture(GL_TEXTURE0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  if (vs && !shaderAttribs) havePos = false;
  if (!havePos) {
    UnbindShaderInputs();
    glUseProgram(0);
    return D3DERR_INVALIDCALL;
  }

  const GLenum mode = Mode(type);
  if (upIndices) {
    const UINT isz = upIndexFormat == D3DFMT_INDEX32 ? 4 : 2;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, upIbo);
    glNamedBufferData(upIbo, (GLsizeiptr)verts * isz, upIndices, GL_STREAM_DRAW);
    glDrawElements(mode, (GLsizei)verts, isz == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  } else if (startIndex != (UINT)-1) {
    if (!indices || !indices->buf) return D3DERR_INVALIDCALL;
    const UINT isz = indices->format == D3DFMT_INDEX32 ? 4 : 2;
    if ((uint64_t)(startIndex + verts) * isz > indices->data.size()) return D3DERR_INVALIDCALL;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices->buf);
    glDrawElementsBaseVertex(mode, (GLsizei)verts, isz == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>((uintptr_t)startIndex * isz), baseVertex);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  } else {
    glDrawArrays(mode, (GLint)firstVertex, (GLsizei)verts);
  }
  UnbindShaderInputs();
  glUseProgram(0);
  // Render-target textures with generated mips get them refreshed on their next use.
  for (auto* r : rt)
    if (r && r->Store()->glLevels > r->Store()->levels) r->Store()->mipsDirty = true;
  return D3D_OK;
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE t, UINT start, UINT prims) {
  return Draw(t, prims, nullptr, 0, 0, nullptr, D3DFMT_UNKNOWN, (UINT)-1, 0, start, 0, 0);
}
HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE t, INT base, UINT, UINT, UINT start, UINT prims) {
  return Draw(t, prims, nullptr, 0, 0, nullptr, D3DFMT_UNKNOWN, start, base, 0, 0, 0);
}
HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE t, UINT prims, const void* data, UINT stride) {
  if (!data || !stride) return D3DERR_INVALIDCALL;
  const UINT verts = VertexCount(t, prims);
  Set(streams[0].vb, (VertexBuffer*)nullptr);  // as on the platform, stream 0 is unbound afterwards
  return Draw(t, prims, (const uint8_t*)data, stride, verts * stride, nullptr, D3DFMT_UNKNOWN, (UINT)-1, 0, 0, 0, 0);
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
  return Draw(t, prims, (const uint8_t*)data, stride, bytes, idx, fmt, (UINT)-1, 0, 0, 0, 0);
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
