// Vertex and pixel shaders on the device: CreateVertexShader/CreatePixelShader compile the GLSL of
// a shader function (shader_blob.h), and at draw time the bound pair is linked into one GL program
// (cached per pair). Either side may be missing: a pixel shader alone runs over the generated
// fixed-function vertex program (ffp_vertex.cpp) or the pre-transformed one, a vertex shader
// alone feeds the fixed-function texture stages, because both sides talk through the compatibility profile's built-in varyings.
#include <cstdio>

#include "internal.h"

namespace d3d {
namespace {

}  // namespace

// Returns 0, which GL never uses as a shader name, when compilation fails. The log buffer is
// zero-filled and GL is given one byte less than its size, so the printed text is terminated. The
// caller owns the returned name.
GLuint CompileGLShader(GLenum kind, const std::string& src, const char* what) {
  GLuint s = glCreateShader(kind);
  const char* text = src.c_str();
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048] = {0};
    glGetShaderInfoLog(s, sizeof log - 1, nullptr, log);
    fprintf(stderr, "d3d9: %s did not compile: %s\n", what, log);
    glDeleteShader(s);
    return 0;
  }
  return s;
}

// Fills the parsed info, a private copy of the function's bytes, the GL shader and, if the shader
// has constants, a uniform buffer. The steps run from parsing to GL objects, so a rejected
// function leaves no GL object behind.
HRESULT ShaderCore::Init(Device* d, const DWORD* fn, bool pixel) {
  const size_t size = ShaderFunctionSize(fn);
  if (!size) return D3DERR_INVALIDCALL;
  // The parsed kind must match the requested one: a pixel function passed to CreateVertexShader
  // fails here.
  if (!ReadShaderFunction(reinterpret_cast<const uint8_t*>(fn), size, &info) || info.pixel != pixel)
    return D3DERR_INVALIDCALL;
  function.assign(reinterpret_cast<const uint8_t*>(fn), reinterpret_cast<const uint8_t*>(fn) + size);
  device = d;
  if (!glplat::MakeCurrent()) return D3DERR_NOTAVAILABLE;
  gl = CompileGLShader(pixel ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER, info.glsl, "a translated shader");
  if (!gl) return D3DERR_INVALIDCALL;
  if (info.blockSize) {
    glCreateBuffers(1, &block);
    // Zero-filled so that bytes no constant covers, such as padding between members, reach GL as
    // 0.
    blockData.assign(info.blockSize, 0);
    glNamedBufferData(block, (GLsizeiptr)blockData.size(), blockData.data(), GL_DYNAMIC_DRAW);
  }
  return D3D_OK;
}

void ShaderCore::Free() {
  if (!gl && !block) return;
  // The stored pointer is looked up among the live devices before it is followed, since the device
  // may already be gone. Cached programs are dropped before the shader name is deleted, because GL
  // may give that name to a later shader, which would then match the old cache entry.
  if (device && LiveDevices().count(device)) device->ForgetShader(gl);
  if (glplat::MakeCurrent()) {
    if (gl) glDeleteShader(gl);
    if (block) glDeleteBuffers(1, &block);
  }
  gl = block = 0;
}

// Copies the constants from register layout into the block's byte layout, then sends the whole
// block and binds it. regs is flat, four floats per register.
void ShaderCore::Upload(const std::vector<float>& regs, GLuint binding) {
  if (!block) return;
  for (const ShaderConstant& c : info.constants) {
    // Integer and boolean registers (assembled flow control) come from the device's own arrays.
    const std::vector<int>* ints = nullptr;
    const std::vector<BOOL>* bools = nullptr;
    // Samplers, and integer or boolean sets when there is no device, fall through to the continue,
    // so their bytes keep their earlier contents.
    if (c.set == D3DXRS_INT4 && device) ints = info.pixel ? &device->psConstI : &device->vsConstI;
    else if (c.set == D3DXRS_BOOL && device) bools = info.pixel ? &device->psConstB : &device->vsConstB;
    else if (c.set != D3DXRS_FLOAT4) continue;
    // Boolean registers hold one entry each, the others four.
    const size_t width = bools ? 1 : 4;
    for (uint32_t e = 0; e < c.elements; ++e)
      for (uint32_t j = 0; j < c.regsPerElem; ++j) {
        // With reg 4 and regsPerElem 4, element 1, row 2 reads register 4 + 4 + 2 = 10, so floats
        // 40 onwards. With arrayStride 64 and regStride 16 it lands at offset + 96.
        const size_t reg = (size_t)c.reg + (size_t)e * c.regsPerElem + j;
        const size_t at = (size_t)c.offset + (size_t)e * c.arrayStride + (size_t)j * c.regStride;
        for (uint32_t k = 0; k < c.comps; ++k) {
          const size_t src = reg * width + k;
          uint8_t* dst = blockData.data() + at + 4 * k;  // inside the block: checked when the function was read
          if (ints || bools) {
            const int32_t v = ints ? (src < ints->size() ? (*ints)[src] : 0) : (src < bools->size() && (*bools)[src] ? 1 : 0);
            memcpy(dst, &v, 4);
            continue;
          }
          // Registers past the end of the array read as 0 rather than out of bounds.
          const float f = src < regs.size() ? regs[src] : 0.f;
          if (c.kind == kKindFloat) {
            memcpy(dst, &f, 4);
          } else if (c.kind == kKindInt) {
            // The cast truncates toward zero: 2.9 becomes 2 and -2.9 becomes -2.
            const int32_t v = (int32_t)f;
            memcpy(dst, &v, 4);
          } else {
            const uint32_t v = f != 0.f ? 1u : 0u;
            memcpy(dst, &v, 4);
          }
        }
      }
  }
  glNamedBufferSubData(block, 0, (GLsizeiptr)blockData.size(), blockData.data());
  glBindBufferBase(GL_UNIFORM_BUFFER, binding, block);
}

HRESULT VertexShader::GetDevice(IDirect3DDevice9** p) {
  if (!p) return D3DERR_INVALIDCALL;
  *p = device;
  // The caller receives its own reference and must release it.
  device->AddRef();
  return D3D_OK;
}
HRESULT PixelShader::GetDevice(IDirect3DDevice9** p) {
  if (!p) return D3DERR_INVALIDCALL;
  *p = device;
  device->AddRef();
  return D3D_OK;
}

HRESULT Device::CreateVertexShader(const DWORD* fn, IDirect3DVertexShader9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  // The output was cleared first, so a caller sees null whenever Init fails.
  auto* s = new VertexShader;
  const HRESULT hr = s->Init(this, fn, false);
  if (FAILED(hr)) {
    s->Release();
    return hr;
  }
  *out = s;
  return D3D_OK;
}

HRESULT Device::CreatePixelShader(const DWORD* fn, IDirect3DPixelShader9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  auto* s = new PixelShader;
  const HRESULT hr = s->Init(this, fn, true);
  if (FAILED(hr)) {
    s->Release();
    return hr;
  }
  *out = s;
  return D3D_OK;
}

// Removes each cached program that has this shader as either half of its key. The iterator comes
// from erase, as the erased one is no longer valid.
void Device::ForgetShader(GLuint gl) {
  if (!gl) return;
  for (auto it = programs.begin(); it != programs.end();) {
    if (it->first.first == gl || it->first.second == gl) {
      if (it->second.program && glplat::MakeCurrent()) glDeleteProgram(it->second.program);
      it = programs.erase(it);
    } else {
      ++it;
    }
  }
}

void Device::FreeShaderPrograms() {
  // Without a current context the GL deletions are skipped, but the tables below are emptied all
  // the same.
  if (glplat::MakeCurrent()) {
    for (auto& kv : programs)
      if (kv.second.program) glDeleteProgram(kv.second.program);
    if (rhwShader) glDeleteShader(rhwShader);
    for (auto& kv : ffpShaders)
      if (kv.second) glDeleteShader(kv.second);
    for (auto& kv : ffpPixelShaders)
      if (kv.second) glDeleteShader(kv.second);
  }
  ffpPixelShaders.clear();
  programs.clear();
  rhwShader = 0;
  ffpShaders.clear();
  // Zeroed without its own delete. UseShaders refuses fixed-function vertices until it is set
  // again.
  ffpShader = 0;
}

// Picks a GL shader for each stage, finds or links their program, makes it current and uploads its
// constants. Every false return comes before glUseProgram, so the previously current program stays
// in place.
bool Device::UseShaders(bool rhw) {
  auto* v = static_cast<VertexShader*>(vs);
  auto* p = static_cast<PixelShader*>(ps);
  if (!v && rhw && !rhwShader) {
    std::string src = RhwVertexSource();
    const size_t nl = src.find('\n');
    // Replaces everything before the first newline and keeps the newline itself. The source must
    // contain one, as substr would throw on npos.
    src = "#version 450 compatibility" + src.substr(nl);
    rhwShader = CompileGLShader(GL_VERTEX_SHADER, src, "the pre-transformed vertex program");
    if (!rhwShader) return false;
  }
  // Without a vertex shader, vertices are processed by the pre-transformed vertex program or
  // the generated fixed-function one.
  const bool ffp = !v && !rhw;
  // The fixed-function vertex shader is not generated here; it must have been chosen before this
  // call.
  if (ffp && !ffpShader) return false;
  const GLuint vGL = v ? v->gl : rhw ? rhwShader : ffpShader;
  // Without a pixel shader, the texture stages run in the generated fixed-function pixel program.
  const GLuint pGL = p ? p->gl : FfpPixelShaderFor(pixelKey);
  if (!pGL) return false;
  auto found = programs.find({vGL, pGL});
  if (found == programs.end()) {
    ShaderProgram prog;
    GLuint pr = glCreateProgram();
    if (vGL) glAttachShader(pr, vGL);
    if (pGL) glAttachShader(pr, pGL);
    glLinkProgram(pr);
    GLint ok = 0;
    glGetProgramiv(pr, GL_LINK_STATUS, &ok);
    if (!ok) {
      char log[2048] = {0};
      glGetProgramInfoLog(pr, sizeof log - 1, nullptr, log);
      fprintf(stderr, "d3d9: the bound shaders do not link: %s\n", log);
      glDeleteProgram(pr);
      // A failed link is cached with program 0, so later draws with the same pair stop at the
      // check below instead of linking and logging again.
      pr = 0;
    } else {
      // Locations are looked up once per link. A uniform the program lacks gives -1, which
      // glUniform calls ignore.
      prog.adjust = glGetUniformLocation(pr, "brv_adjust");
      prog.vp = glGetUniformLocation(pr, "uVp");
      prog.depth = glGetUniformLocation(pr, "uDepth");
      prog.fog = glGetUniformLocation(pr, "uFogSpecular");
      if (ffp) FfpFindLocations(pr, &prog.ffp);
      if (!p) FfpPixelFindLocations(pr, &prog.pixel);
    }
    prog.program = pr;
    found = programs.emplace(std::make_pair(vGL, pGL), prog).first;
  }
  const ShaderProgram& prog = found->second;
  if (!prog.program) return false;
  // Must come before the uploads, since glUniform calls act on the current program.
  glUseProgram(prog.program);
  if (v) {
    v->Upload(vsConstF, kVertexBlockBinding);
    // A zero viewport side counts as 1 to avoid dividing by zero; 1280 x 720 gives 1/1280 and
    // 1/720.
    const float w = viewport.Width ? (float)viewport.Width : 1.f, h = viewport.Height ? (float)viewport.Height : 1.f;
    if (prog.adjust >= 0) glUniform2f(prog.adjust, 1.f / w, 1.f / h);
  } else if (rhw) {
    glUniform4f(prog.vp, (float)viewport.X, (float)viewport.Y, (float)viewport.Width, (float)viewport.Height);
    glUniform2f(prog.depth, viewport.MinZ, viewport.MaxZ);
    glUniform1f(prog.fog, rhwFogFromSpecular ? 1.f : 0.f);
  } else {
    FfpUpload(prog.ffp);
  }
  if (p) {
    p->Upload(psConstF, kPixelBlockBinding);
    // Upload skips sampler entries of the same constant list; here each one below 16 gets the
    // texture of its register number applied.
    for (const ShaderConstant& c : p->info.constants)
      if (c.set == D3DXRS_SAMPLER && c.reg < 16) ApplySampler(c.reg, CoreOf(textures[c.reg]));
  } else {
    FfpPixelUpload(prog.pixel);
  }
  return true;
}

// Points the first shader input with the element's usage and usage index at the buffer. An element
// the shader doesn't read is ignored.
void Device::BindShaderInput(const D3DVERTEXELEMENT9& e, GLuint buf, uintptr_t base, UINT stride) {
  auto* v = static_cast<VertexShader*>(vs);
  if (!v) return;
  for (const ShaderInput& in : v->info.inputs) {
    if (in.usage != e.Usage || in.usageIndex != e.UsageIndex) continue;
    const DeclFormat& f = DeclFormatOf(e.Type);
    if (!f.size) return;
    // glVertexAttribPointer records the buffer bound at that moment, so this bind has to come
    // first.
    glBindBuffer(GL_ARRAY_BUFFER, buf);
    glVertexAttribPointer(in.location, f.size, f.type, f.normalized, (GLsizei)stride,
                          reinterpret_cast<const void*>(base + e.Offset));
    glEnableVertexAttribArray(in.location);
    // Remembers the enabled location for UnbindShaderInputs: location 3 sets bit 0x8.
    shaderAttribs |= 1u << in.location;
    return;
  }
}

void Device::UnbindShaderInputs() {
  // Disables only the arrays recorded in the mask, leaving other attribute arrays as they are.
  for (GLuint i = 0; i < 16; ++i)
    if (shaderAttribs & (1u << i)) glDisableVertexAttribArray(i);
  shaderAttribs = 0;
}

}  // namespace d3d
