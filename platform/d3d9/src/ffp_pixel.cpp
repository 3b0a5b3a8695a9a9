// Fixed-function pixel processing as a generated fragment program: the texture stages (colour and
// alpha operations on their arguments, the temporary register, per-stage constants), the specular
// add and fog, built from the device state whenever no pixel shader is bound. Programs are cached
// by the state that shapes their code (FfpPixelKey); the texture factor and the stage constants
// are uniforms, fog takes its parameters from GL's fog state (set in ApplyState). The program
// reads the compatibility profile's varyings, so it links with the generated vertex program, the
// pre-transformed one and translated vertex shaders alike.
#include <cstdio>

#include "internal.h"

namespace d3d {
namespace {

// One argument as a vec4 expression, with its modifiers.
std::string Arg(uint8_t a, int stage) {
  std::string v;
  switch (a & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: v = "gl_Color"; break;
    case D3DTA_TEXTURE: v = "t" + std::to_string(stage); break;
    case D3DTA_TFACTOR: v = "brp_tfactor"; break;
    case D3DTA_SPECULAR: v = "gl_SecondaryColor"; break;
    case D3DTA_TEMP: v = "tmp"; break;
    case D3DTA_CONSTANT: v = "brp_const[" + std::to_string(stage) + "]"; break;
    default: v = "cur"; break;  // current (the diffuse colour at the first stage)
  }
  if (a & D3DTA_ALPHAREPLICATE) v = "vec4((" + v + ").a)";
  if (a & D3DTA_COMPLEMENT) v = "(vec4(1.0) - " + v + ")";
  return v;
}

// The value of an operation on its arguments a1, a2, a0 (vec4 expressions); the colour half takes
// its .rgb, the alpha half its .a. Results are saturated by the caller.
std::string Op(uint8_t op, const std::string& a1, const std::string& a2, const std::string& a0, int stage) {
  const std::string s = std::to_string(stage);
  switch (op) {
    case D3DTOP_SELECTARG1: return a1;
    case D3DTOP_SELECTARG2: return a2;
    case D3DTOP_MODULATE: return a1 + " * " + a2;
    case D3DTOP_MODULATE2X: return "2.0 * " + a1 + " * " + a2;
    case D3DTOP_MODULATE4X: return "4.0 * " + a1 + " * " + a2;
    case D3DTOP_ADD: return a1 + " + " + a2;
    case D3DTOP_ADDSIGNED: return a1 + " + " + a2 + " - vec4(0.5)";
    case D3DTOP_ADDSIGNED2X: return "2.0 * (" + a1 + " + " + a2 + " - vec4(0.5))";
    case D3DTOP_SUBTRACT: return a1 + " - " + a2;
    case D3DTOP_ADDSMOOTH: return a1 + " + " + a2 + " - " + a1 + " * " + a2;
    case D3DTOP_BLENDDIFFUSEALPHA: return "mix(" + a2 + ", " + a1 + ", gl_Color.a)";
    case D3DTOP_BLENDTEXTUREALPHA: return "mix(" + a2 + ", " + a1 + ", t" + s + ".a)";
    case D3DTOP_BLENDFACTORALPHA: return "mix(" + a2 + ", " + a1 + ", brp_tfactor.a)";
    case D3DTOP_BLENDCURRENTALPHA: return "mix(" + a2 + ", " + a1 + ", cur.a)";
    case D3DTOP_BLENDTEXTUREALPHAPM: return a1 + " + " + a2 + " * (1.0 - t" + s + ".a)";
    // The first argument premodulated with the next stage's texture.
    case D3DTOP_PREMODULATE: return a1 + " * t" + std::to_string(stage + 1 < 8 ? stage + 1 : stage);
    case D3DTOP_MODULATEALPHA_ADDCOLOR: return a1 + " + (" + a1 + ").a * " + a2;
    case D3DTOP_MODULATECOLOR_ADDALPHA: return a1 + " * " + a2 + " + vec4((" + a1 + ").a)";
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR: return "(1.0 - (" + a1 + ").a) * " + a2 + " + " + a1;
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA: return "(vec4(1.0) - " + a1 + ") * " + a2 + " + vec4((" + a1 + ").a)";
    case D3DTOP_DOTPRODUCT3: return "vec4(dot((" + a1 + ").rgb - 0.5, (" + a2 + ").rgb - 0.5) * 4.0)";
    case D3DTOP_MULTIPLYADD: return a0 + " + " + a1 + " * " + a2;
    case D3DTOP_LERP: return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
    default: return a1 + " * " + a2;  // bump mapping: not run here (ValidateDevice reports it)
  }
}

const char* SamplerType(uint8_t kind) {
  return kind == kFfpTexCube ? "samplerCube" : kind == kFfpTex3D ? "sampler3D" : "sampler2D";
}

}  // namespace

bool FfpPixelOpSupported(DWORD op) {
  return op >= D3DTOP_DISABLE && op <= D3DTOP_LERP && op != D3DTOP_BUMPENVMAP && op != D3DTOP_BUMPENVMAPLUMINANCE;
}

std::string FfpPixelSource(const FfpPixelKey& key) {
  std::string g = "#version 450 compatibility\n";
  g += "uniform vec4 brp_tfactor;\nuniform vec4 brp_const[8];\n";
  bool sampled[8] = {};
  for (int s = 0; s < key.stages; ++s) {
    const FfpPixelStage& st = key.stage[s];
    if (st.skip) continue;
    sampled[s] = true;
    if (st.colorOp == D3DTOP_PREMODULATE && s + 1 < 8) sampled[s + 1] = true;
  }
  for (int s = 0; s < 8; ++s)
    if (sampled[s])
      g += std::string("uniform ") + SamplerType(key.stage[s].texKind) + " brp_tex" + std::to_string(s) + ";\n";
  g += "void main() {\n  vec4 cur = gl_Color;\n  vec4 tmp = vec4(0.0);\n";
  for (int s = 0; s < 8; ++s) {
    if (!sampled[s]) continue;
    const std::string n = std::to_string(s);
    // Cube maps take s, t, r as they are; 2D and volume lookups divide by q only when the stage
    // projects. A plain lookup otherwise: the software rasteriser keeps its fast path for it.
    const FfpPixelStage& st = key.stage[s];
    const std::string tc = "gl_TexCoord[" + n + "]";
    std::string look;
    if (st.texKind == kFfpTexCube) look = "texture(brp_tex" + n + ", " + tc + ".xyz)";
    else if (st.projected) look = "textureProj(brp_tex" + n + ", " + tc + ")";
    else if (st.texKind == kFfpTex3D) look = "texture(brp_tex" + n + ", " + tc + ".xyz)";
    else look = "texture(brp_tex" + n + ", " + tc + ".xy)";
    g += "  vec4 t" + n + " = " + look + ";\n";
  }
  for (int s = 0; s < key.stages; ++s) {
    const FfpPixelStage& st = key.stage[s];
    if (st.skip) continue;  // a stage whose texture is missing passes the current colour on
    const std::string col = Op(st.colorOp, Arg(st.colorArg[1], s), Arg(st.colorArg[2], s), Arg(st.colorArg[0], s), s);
    const std::string dst = st.resultTemp ? "tmp" : "cur";
    g += "  {\n    vec4 c = clamp(" + col + ", 0.0, 1.0);\n";
    if (st.colorOp == D3DTOP_DOTPRODUCT3) {
      g += "    float a = c.a;\n";  // the dot product goes to all four channels
    } else if (st.alphaOp == D3DTOP_DISABLE) {
      g += "    float a = cur.a;\n";
    } else {
      const std::string al = Op(st.alphaOp, Arg(st.alphaArg[1], s), Arg(st.alphaArg[2], s), Arg(st.alphaArg[0], s), s);
      g += "    float a = clamp((" + al + ").a, 0.0, 1.0);\n";
    }
    g += "    " + dst + " = vec4(c.rgb, a);\n  }\n";
  }
  if (key.specular) g += "  cur.rgb = clamp(cur.rgb + gl_SecondaryColor.rgb, 0.0, 1.0);\n";
  switch (key.fog) {
    case kFfpPixelFogLinear: g += "  float f = (gl_Fog.end - gl_FogFragCoord) * gl_Fog.scale;\n"; break;
    case kFfpPixelFogExp: g += "  float f = exp(-gl_Fog.density * gl_FogFragCoord);\n"; break;
    case kFfpPixelFogExp2:
      g += "  float fd = gl_Fog.density * gl_FogFragCoord;\n  float f = exp(-fd * fd);\n";
      break;
    default: break;
  }
  if (key.fog != kFfpPixelFogNone) g += "  cur.rgb = mix(gl_Fog.color.rgb, cur.rgb, clamp(f, 0.0, 1.0));\n";
  g += "  gl_FragColor = cur;\n}\n";
  return g;
}

GLuint Device::FfpPixelShaderFor(const FfpPixelKey& key) {
  auto it = ffpPixelShaders.find(key);
  if (it != ffpPixelShaders.end()) return it->second;
  GLuint s = CompileGLShader(GL_FRAGMENT_SHADER, FfpPixelSource(key), "the fixed-function pixel program");
  ffpPixelShaders.emplace(key, s);
  return s;
}

void Device::FfpPixelFindLocations(GLuint program, FfpPixelLocations* loc) {
  loc->tfactor = glGetUniformLocation(program, "brp_tfactor");
  loc->constants = glGetUniformLocation(program, "brp_const");
  for (int s = 0; s < 8; ++s) {
    const std::string n = "brp_tex" + std::to_string(s);
    const GLint l = glGetUniformLocation(program, n.c_str());
    if (l >= 0) glProgramUniform1i(program, l, s);
  }
}

void Device::FfpPixelUpload(const FfpPixelLocations& loc) {
  float tf[4];
  ColorToFloats(rs[D3DRS_TEXTUREFACTOR], tf);
  if (loc.tfactor >= 0) glUniform4fv(loc.tfactor, 1, tf);
  if (loc.constants >= 0) {
    float c[8][4];
    for (int s = 0; s < 8; ++s) ColorToFloats(tss[s][D3DTSS_CONSTANT], c[s]);
    glUniform4fv(loc.constants, 8, &c[0][0]);
  }
}

}  // namespace d3d
