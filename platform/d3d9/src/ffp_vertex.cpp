// Fixed-function vertex processing as a generated vertex program. GL's own fixed-function vertex
// stage cannot follow several of Direct3D's rules (the range of point and spot lights, the spot
// cone between Theta and Phi, range fog, vertex blending), so the device writes a vertex program
// for the current state instead: Direct3D's transform, blending, lighting, fog factor, texture
// coordinate generation and texture transform. It feeds the fixed-function pixel stages through
// the compatibility profile's varyings (gl_FrontColor, gl_FrontSecondaryColor, gl_TexCoord[],
// gl_FogFragCoord), read by the generated fixed-function pixel program (ffp_pixel.cpp), and it
// links with a pixel shader the same way.
//
// Space: everything is computed in camera space (view * world), where Direct3D lights. Lights are
// given in world space and moved into camera space on upload.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "internal.h"

namespace d3d {
namespace {

// Column-major 4x4 product a * b.
void Mul4(const float* a, const float* b, float* r) {
  for (int c = 0; c < 4; ++c)
    for (int rr = 0; rr < 4; ++rr) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a[k * 4 + rr] * b[c * 4 + k];
      r[c * 4 + rr] = s;
    }
}

// The matrix that takes normals along with m: the inverse transpose of its upper 3x3, as a 4x4
// (column-major). A singular matrix keeps its own 3x3.
void NormalMatrix(const float* m, float* out) {
  auto at = [&](int r, int c) { return m[c * 4 + r]; };
  float cof[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
      cof[r][c] = at(r1, c1) * at(r2, c2) - at(r1, c2) * at(r2, c1);
    }
  const float det = at(0, 0) * cof[0][0] + at(0, 1) * cof[0][1] + at(0, 2) * cof[0][2];
  for (int i = 0; i < 16; ++i) out[i] = 0.f;
  out[15] = 1.f;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)  // inverse transpose = cofactors / det
      out[c * 4 + r] = std::fabs(det) > 1e-30f ? cof[r][c] / det : at(r, c);
}

void Transform(const float* m, const float* v, float w, float* out) {
  for (int r = 0; r < 3; ++r) out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r] * w;
}

void Normalize3(float* v) {
  const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (l > 0.f) v[0] /= l, v[1] /= l, v[2] /= l;
}

const D3DVERTEXELEMENT9* FindElem(const std::vector<D3DVERTEXELEMENT9>& e, BYTE usage, BYTE index) {
  for (const auto& x : e)
    if (x.Usage == usage && x.UsageIndex == index) return &x;
  return nullptr;
}

// The vertex colour a material source names, or the material when the vertices lack it.
uint8_t Source(DWORD src, bool colorVertex, bool c0, bool c1) {
  if (!colorVertex) return 0;
  if (src == D3DMCS_COLOR1 && c0) return 1;
  if (src == D3DMCS_COLOR2 && c1) return 2;
  return 0;
}

const char* SourceExpr(uint8_t src, int material) {
  static const char* kMat[4] = {"brv_material[0]", "brv_material[1]", "brv_material[2]", "brv_material[3]"};
  return src == 1 ? "gl_Color" : src == 2 ? "gl_SecondaryColor" : kMat[material];
}

}  // namespace

std::string FfpVertexSource(const FfpKey& k) {
  std::string g;
  char buf[512];
  g += "#version 450 compatibility\n"
       "uniform mat4 brv_worldView[4];\n"
       "uniform mat4 brv_normalMat[4];\n"
       "uniform mat4 brv_proj;\n"
       "uniform vec4 brv_light[56];\n"      // per light: diffuse, specular, ambient, position+range,
                                            // direction+falloff, attenuation, cos(Theta/2) cos(Phi/2)
       "uniform vec4 brv_material[6];\n"    // diffuse, ambient, specular, emissive, power, global ambient
       "uniform vec4 brv_fog;\n"            // start, end, density
       "uniform vec2 brv_depth;\n"          // viewport MinZ, MaxZ
       "uniform vec4 brv_point[2];\n";      // size, min, max; scale A, B, C, viewport height
  if (k.weights) {
    snprintf(buf, sizeof buf, "layout(location = %u) in vec4 brv_weight;\n", kFfpWeightLocation);
    g += buf;
  }
  if (k.lighting && k.lights) {
    // One light's share, with attenuation and spot factor a already applied.
    g += "void brv_add(int i, vec3 L, float a, vec3 N, vec3 V, inout vec3 amb, inout vec3 dif, inout vec3 spe) {\n"
         "  amb += brv_light[i + 2].rgb * a;\n"
         "  float nl = dot(N, L);\n"
         "  if (nl <= 0.0) return;\n"
         "  dif += brv_light[i].rgb * (nl * a);\n";
    if (k.specular)
      g += "  float nh = max(dot(N, normalize(L + V)), 0.0);\n"
           "  float p = brv_material[4].x;\n"
           "  spe += brv_light[i + 1].rgb * ((p > 0.0 ? pow(nh, p) : 1.0) * a);\n";
    g += "}\n";
  }
  g += "void main() {\n";
  // Position and normal, blended over weights + 1 world matrices (the last weight is 1 - the others).
  if (k.weights) {
    g += "  float brv_w[4];\n"
         "  float brv_rest = 1.0;\n";
    const char* comp = "xyz";
    for (int i = 0; i < k.weights; ++i) {
      snprintf(buf, sizeof buf, "  brv_w[%d] = brv_weight.%c;\n  brv_rest -= brv_w[%d];\n", i, comp[i], i);
      g += buf;
    }
    snprintf(buf, sizeof buf, "  brv_w[%d] = brv_rest;\n", k.weights);
    g += buf;
    g += "  vec4 eye = vec4(0.0);\n"
         "  vec3 N = vec3(0.0);\n";
    snprintf(buf, sizeof buf,
             "  for (int m = 0; m <= %d; ++m) {\n"
             "    eye += (brv_worldView[m] * gl_Vertex) * brv_w[m];\n"
             "    N += (mat3(brv_normalMat[m]) * gl_Normal) * brv_w[m];\n"
             "  }\n",
             k.weights);
    g += buf;
  } else {
    g += "  vec4 eye = brv_worldView[0] * gl_Vertex;\n"
         "  vec3 N = mat3(brv_normalMat[0]) * gl_Normal;\n";
  }
  if (!k.normal) g += "  N = vec3(0.0);\n";
  if (k.normalize) g += "  if (dot(N, N) > 0.0) N = normalize(N);\n";
  g += "  vec3 P = eye.w != 0.0 ? eye.xyz / eye.w : eye.xyz;\n"
       "  gl_Position = brv_proj * eye;\n"
       "  gl_ClipVertex = eye;\n";
  // Colours.
  const char* c0 = k.color0 ? "gl_Color" : "vec4(1.0)";
  const char* c1 = k.color1 ? "gl_SecondaryColor" : "vec4(0.0)";
  if (k.lighting) {
    g += "  vec3 amb = vec3(0.0), dif = vec3(0.0), spe = vec3(0.0);\n";
    g += k.localViewer ? "  vec3 V = dot(P, P) > 0.0 ? normalize(-P) : vec3(0.0, 0.0, -1.0);\n"
                       : "  vec3 V = vec3(0.0, 0.0, -1.0);\n";
    for (int i = 0; i < k.lights && i < 8; ++i) {
      const int b = i * kFfpLightVec4s;
      if (k.lightType[i] == D3DLIGHT_DIRECTIONAL) {
        snprintf(buf, sizeof buf, "  brv_add(%d, -brv_light[%d].xyz, 1.0, N, V, amb, dif, spe);\n", b, b + 4);
        g += buf;
        continue;
      }
      // Point and spot lights: nothing beyond Range, attenuation 1 / (a0 + a1 d + a2 d^2).
      snprintf(buf, sizeof buf,
               "  {\n"
               "    vec3 v = brv_light[%d].xyz - P;\n"
               "    float d = length(v);\n"
               "    if (d <= brv_light[%d].w) {\n"
               "      vec3 L = d > 0.0 ? v / d : vec3(0.0);\n"
               "      vec3 at = brv_light[%d].xyz;\n"
               "      float den = at.x + at.y * d + at.z * d * d;\n"
               "      float a = den > 0.0 ? 1.0 / den : 1.0;\n",
               b + 3, b + 3, b + 5);
      g += buf;
      if (k.lightType[i] == D3DLIGHT_SPOT) {
        // Full inside Theta, nothing outside Phi, ((rho - cos(Phi/2)) / (cos(Theta/2) - cos(Phi/2)))^Falloff between.
        snprintf(buf, sizeof buf,
                 "      float rho = dot(brv_light[%d].xyz, -L);\n"
                 "      vec2 cs = brv_light[%d].xy;\n"
                 "      if (rho <= cs.y) a = 0.0;\n"
                 "      else if (rho <= cs.x) a *= pow((rho - cs.y) / (cs.x - cs.y), brv_light[%d].w);\n",
                 b + 4, b + 6, b + 4);
        g += buf;
      }
      snprintf(buf, sizeof buf,
               "      brv_add(%d, L, a, N, V, amb, dif, spe);\n"
               "    }\n"
               "  }\n",
               b);
      g += buf;
    }
    snprintf(buf, sizeof buf, "  vec4 Cd = %s, Ca = %s, Cs = %s, Ce = %s;\n", SourceExpr(k.diffuseSrc, 0),
             SourceExpr(k.ambientSrc, 1), SourceExpr(k.specularSrc, 2), SourceExpr(k.emissiveSrc, 3));
    g += buf;
    g += "  vec4 brv_diffuse = vec4(clamp(Ce.rgb + Ca.rgb * (brv_material[5].rgb + amb) + Cd.rgb * dif, 0.0, 1.0),\n"
         "                         clamp(Cd.a, 0.0, 1.0));\n"
         "  vec4 brv_specular = vec4(clamp(Cs.rgb * spe, 0.0, 1.0), clamp(Cs.a, 0.0, 1.0));\n";
  } else {
    snprintf(buf, sizeof buf, "  vec4 brv_diffuse = %s;\n  vec4 brv_specular = %s;\n", c0, c1);
    g += buf;
  }
  g += "  gl_FrontColor = brv_diffuse;\n"
       "  gl_BackColor = brv_diffuse;\n"
       "  gl_FrontSecondaryColor = brv_specular;\n"
       "  gl_BackSecondaryColor = brv_specular;\n";
  // Texture coordinates: generated ones as GL's texture generation gives them (q = 1), then the
  // texture matrix the device arranged for the stage.
  bool reflect = false;
  for (int s = 0; s < 8; ++s)
    if (k.texGen[s] == kFfpGenReflection || k.texGen[s] == kFfpGenSphere) reflect = true;
  if (reflect) g += "  vec3 brv_u = dot(P, P) > 0.0 ? normalize(P) : vec3(0.0, 0.0, 1.0);\n"
                    "  vec3 brv_r = brv_u - 2.0 * N * dot(N, brv_u);\n";
  for (int s = 0; s < 8; ++s) {
    switch (k.texGen[s]) {
      case kFfpGenPosition:
        snprintf(buf, sizeof buf, "  gl_TexCoord[%d] = gl_TextureMatrix[%d] * eye;\n", s, s);
        break;
      case kFfpGenNormal:
        snprintf(buf, sizeof buf, "  gl_TexCoord[%d] = gl_TextureMatrix[%d] * vec4(N, 1.0);\n", s, s);
        break;
      case kFfpGenReflection:
        snprintf(buf, sizeof buf, "  gl_TexCoord[%d] = gl_TextureMatrix[%d] * vec4(brv_r, 1.0);\n", s, s);
        break;
      case kFfpGenSphere:
        snprintf(buf, sizeof buf,
                 "  {\n"
                 "    float m = 2.0 * sqrt(brv_r.x * brv_r.x + brv_r.y * brv_r.y + (brv_r.z + 1.0) * (brv_r.z + 1.0));\n"
                 "    vec2 st = m > 0.0 ? brv_r.xy / m + 0.5 : vec2(0.5);\n"
                 "    gl_TexCoord[%d] = gl_TextureMatrix[%d] * vec4(st, 0.0, 1.0);\n"
                 "  }\n",
                 s, s);
        break;
      default:
        snprintf(buf, sizeof buf, "  gl_TexCoord[%d] = gl_TextureMatrix[%d] * gl_MultiTexCoord%d;\n", s, s, s);
        break;
    }
    g += buf;
  }
  // Fog.
  switch (k.fog) {
    case kFfpFogVertex: {
      g += k.rangeFog ? "  float fd = length(P);\n" : "  float fd = abs(P.z);\n";
      if (k.vertexFogMode == D3DFOG_EXP) g += "  float ff = exp(-fd * brv_fog.z);\n";
      else if (k.vertexFogMode == D3DFOG_EXP2) g += "  float ff = exp(-(fd * brv_fog.z) * (fd * brv_fog.z));\n";
      else
        g += "  float ff = brv_fog.y != brv_fog.x ? (brv_fog.y - fd) / (brv_fog.y - brv_fog.x) : (fd < brv_fog.y ? 1.0 : 0.0);\n";
      g += "  gl_FogFragCoord = 1.0 - clamp(ff, 0.0, 1.0);\n";
      break;
    }
    case kFfpFogDepth:
      g += "  gl_FogFragCoord = brv_depth.x + (gl_Position.w != 0.0 ? gl_Position.z / gl_Position.w : gl_Position.z) *\n"
           "                                   (brv_depth.y - brv_depth.x);\n";
      break;
    case kFfpFogW:
      g += "  gl_FogFragCoord = abs(gl_Position.w);\n";
      break;
    default:
      g += "  gl_FogFragCoord = 0.0;\n";
      break;
  }
  if (k.pointScale)
    g += "  float pd = length(P);\n"
         "  float pden = brv_point[1].x + brv_point[1].y * pd + brv_point[1].z * pd * pd;\n"
         "  float ps = brv_point[0].x * brv_point[1].w * (pden > 0.0 ? sqrt(1.0 / pden) : 1.0);\n"
         "  gl_PointSize = clamp(ps, brv_point[0].y, max(brv_point[0].y, brv_point[0].z));\n";
  g += "}\n";
  return g;
}

FfpKey Device::MakeFfpKey(const std::vector<D3DVERTEXELEMENT9>& elems) const {
  FfpKey k;  // all members zero: no padding, so keys compare bytewise
  k.normal = FindElem(elems, D3DDECLUSAGE_NORMAL, 0) != nullptr;
  k.color0 = FindElem(elems, D3DDECLUSAGE_COLOR, 0) != nullptr;
  k.color1 = FindElem(elems, D3DDECLUSAGE_COLOR, 1) != nullptr;
  k.normalize = rs[D3DRS_NORMALIZENORMALS] != 0;
  if (rs[D3DRS_LIGHTING]) {
    k.lighting = 1;
    for (const auto& kv : lights) {
      if (!kv.second.enabled || k.lights >= 8) continue;
      const D3DLIGHTTYPE t = kv.second.light.Type;
      k.lightType[k.lights++] = (uint8_t)(t == D3DLIGHT_SPOT ? D3DLIGHT_SPOT : t == D3DLIGHT_POINT ? D3DLIGHT_POINT
                                                                                                  : D3DLIGHT_DIRECTIONAL);
    }
    k.localViewer = rs[D3DRS_LOCALVIEWER] != 0;
    k.specular = rs[D3DRS_SPECULARENABLE] != 0;
    const bool cv = rs[D3DRS_COLORVERTEX] != 0;
    k.diffuseSrc = Source(rs[D3DRS_DIFFUSEMATERIALSOURCE], cv, k.color0, k.color1);
    k.ambientSrc = Source(rs[D3DRS_AMBIENTMATERIALSOURCE], cv, k.color0, k.color1);
    k.specularSrc = Source(rs[D3DRS_SPECULARMATERIALSOURCE], cv, k.color0, k.color1);
    k.emissiveSrc = Source(rs[D3DRS_EMISSIVEMATERIALSOURCE], cv, k.color0, k.color1);
  }
  if (rs[D3DRS_FOGENABLE]) {
    const DWORD table = rs[D3DRS_FOGTABLEMODE], vertex = rs[D3DRS_FOGVERTEXMODE];
    if (table != D3DFOG_NONE) {
      k.fog = proj._34 == 0.f && proj._44 != 0.f ? kFfpFogDepth : kFfpFogW;
    } else if (vertex != D3DFOG_NONE) {
      k.fog = kFfpFogVertex;
      k.vertexFogMode = (uint8_t)(vertex == D3DFOG_EXP || vertex == D3DFOG_EXP2 ? vertex : (DWORD)D3DFOG_LINEAR);
      k.rangeFog = rs[D3DRS_RANGEFOGENABLE] != 0;
    }
  }
  // Vertex blending: as many weights as the state asks for and the vertices carry.
  const DWORD blend = rs[D3DRS_VERTEXBLEND];
  if (blend >= D3DVBF_1WEIGHTS && blend <= D3DVBF_3WEIGHTS)
    if (const D3DVERTEXELEMENT9* w = FindElem(elems, D3DDECLUSAGE_BLENDWEIGHT, 0)) {
      const int have = w->Type >= D3DDECLTYPE_FLOAT1 && w->Type <= D3DDECLTYPE_FLOAT4 ? w->Type - D3DDECLTYPE_FLOAT1 + 1 : 0;
      k.weights = (uint8_t)std::min<int>(have, (int)blend);
    }
  k.pointScale = rs[D3DRS_POINTSCALEENABLE] != 0;
  for (int s = 0; s < 8; ++s) {
    switch (tss[s][D3DTSS_TEXCOORDINDEX] & 0xFFFF0000u) {
      case D3DTSS_TCI_CAMERASPACEPOSITION: k.texGen[s] = kFfpGenPosition; break;
      case D3DTSS_TCI_CAMERASPACENORMAL: k.texGen[s] = kFfpGenNormal; break;
      case D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR: k.texGen[s] = kFfpGenReflection; break;
      case D3DTSS_TCI_SPHEREMAP: k.texGen[s] = kFfpGenSphere; break;
      default: k.texGen[s] = kFfpGenNone; break;
    }
  }
  return k;
}

GLuint Device::FfpShaderFor(const FfpKey& key) {
  auto found = ffpShaders.find(key);
  if (found != ffpShaders.end()) return found->second;
  GLuint s = CompileGLShader(GL_VERTEX_SHADER, FfpVertexSource(key), "the fixed-function vertex program");
  ffpShaders.emplace(key, s);  // a failure is remembered too, so it is not retried every draw
  return s;
}

void Device::FfpFindLocations(GLuint program, FfpLocations* loc) {
  loc->worldView = glGetUniformLocation(program, "brv_worldView");
  loc->normalMat = glGetUniformLocation(program, "brv_normalMat");
  loc->proj = glGetUniformLocation(program, "brv_proj");
  loc->light = glGetUniformLocation(program, "brv_light");
  loc->material = glGetUniformLocation(program, "brv_material");
  loc->fog = glGetUniformLocation(program, "brv_fog");
  loc->depth = glGetUniformLocation(program, "brv_depth");
  loc->point = glGetUniformLocation(program, "brv_point");
}

void Device::FfpUpload(const FfpLocations& loc) {
  const float* v = &view.m[0][0];
  float wv[4][16], nm[4][16];
  for (int i = 0; i < 4; ++i) {
    Mul4(v, &world[i].m[0][0], wv[i]);
    NormalMatrix(wv[i], nm[i]);
  }
  if (loc.worldView >= 0) glUniformMatrix4fv(loc.worldView, 4, GL_FALSE, &wv[0][0]);
  if (loc.normalMat >= 0) glUniformMatrix4fv(loc.normalMat, 4, GL_FALSE, &nm[0][0]);
  if (loc.proj >= 0) {
    // The y flip and half-pixel shift that put Direct3D's screen on GL's window, after the projection.
    const float w = viewport.Width ? (float)viewport.Width : 1.f, h = viewport.Height ? (float)viewport.Height : 1.f;
    const float adjust[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 1.f / w, 1.f / h, 0, 1};
    float p[16];
    Mul4(adjust, &proj.m[0][0], p);
    glUniformMatrix4fv(loc.proj, 1, GL_FALSE, p);
  }
  if (loc.light >= 0) {
    float L[8 * kFfpLightVec4s][4] = {};
    int n = 0;
    for (const auto& kv : lights) {
      if (!kv.second.enabled || n >= 8) continue;
      const D3DLIGHT9& l = kv.second.light;
      float(*o)[4] = &L[n++ * kFfpLightVec4s];
      memcpy(o[0], &l.Diffuse.r, 16);
      memcpy(o[1], &l.Specular.r, 16);
      memcpy(o[2], &l.Ambient.r, 16);
      const float pos[3] = {l.Position.x, l.Position.y, l.Position.z};
      Transform(v, pos, 1.f, o[3]);
      o[3][3] = l.Range;
      const float dir[3] = {l.Direction.x, l.Direction.y, l.Direction.z};
      Transform(v, dir, 0.f, o[4]);
      Normalize3(o[4]);
      o[4][3] = l.Falloff;
      o[5][0] = l.Attenuation0, o[5][1] = l.Attenuation1, o[5][2] = l.Attenuation2;
      const float theta = std::min(std::max(l.Theta, 0.f), 3.14159265f), phi = std::min(std::max(l.Phi, theta), 3.14159265f);
      o[6][0] = std::cos(theta * 0.5f), o[6][1] = std::cos(phi * 0.5f);
    }
    glUniform4fv(loc.light, 8 * kFfpLightVec4s, &L[0][0]);
  }
  if (loc.material >= 0) {
    float m[6][4] = {};
    memcpy(m[0], &material.Diffuse.r, 16);
    memcpy(m[1], &material.Ambient.r, 16);
    memcpy(m[2], &material.Specular.r, 16);
    memcpy(m[3], &material.Emissive.r, 16);
    m[4][0] = material.Power;
    ColorToFloats(rs[D3DRS_AMBIENT], m[5]);
    glUniform4fv(loc.material, 6, &m[0][0]);
  }
  if (loc.fog >= 0)
    glUniform4f(loc.fog, FloatBits(rs[D3DRS_FOGSTART]), FloatBits(rs[D3DRS_FOGEND]), FloatBits(rs[D3DRS_FOGDENSITY]), 0.f);
  if (loc.depth >= 0) glUniform2f(loc.depth, viewport.MinZ, viewport.MaxZ);
  if (loc.point >= 0) {
    const float p[8] = {FloatBits(rs[D3DRS_POINTSIZE]),     FloatBits(rs[D3DRS_POINTSIZE_MIN]),
                        FloatBits(rs[D3DRS_POINTSIZE_MAX]), 0.f,
                        FloatBits(rs[D3DRS_POINTSCALE_A]),  FloatBits(rs[D3DRS_POINTSCALE_B]),
                        FloatBits(rs[D3DRS_POINTSCALE_C]),  (float)viewport.Height};
    glUniform4fv(loc.point, 2, p);
  }
}

}  // namespace d3d
