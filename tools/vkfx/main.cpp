// vkfx: the effect and shader compiler of the Direct3D stand-in, from the command line.
//
//   vkfx FILE.fx                                  compiles an effect; prints its parameters (type,
//                                                 name, semantic, annotations) and its techniques
//                                                 and passes (with the profiles of their shaders)
//   vkfx --entry NAME --profile PROFILE FILE      compiles one HLSL shader; prints its constant
//                                                 table, one line per constant:
//                                                 name set first-register register-count
//
// Errors go to stderr as the compiler reports them ("file(line,col): error ..."); the exit
// status is 0 on success, 1 when the source does not compile, 2 for bad usage or a missing file.
#include <exception>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "d3d9/d3d9.h"
#include "d3d9/d3dx9.h"
#include "win32/win32.h"
#include "run_guarded.h"

namespace {

// Returns the exit status for bad usage, so Run can write return Usage() wherever it rejects the
// arguments.
int Usage() {
  fprintf(stderr,
          "usage: vkfx FILE.fx\n"
          "       vkfx --entry NAME --profile PROFILE FILE\n");
  return 2;
}

// Any type without a case of its own, structures included, comes out as void. The returned
// pointers are string literals, so the caller need not copy or free them.
const char* BaseType(D3DXPARAMETER_TYPE t) {
  switch (t) {
    case D3DXPT_BOOL: return "bool";
    case D3DXPT_INT: return "int";
    case D3DXPT_FLOAT: return "float";
    case D3DXPT_STRING: return "string";
    case D3DXPT_TEXTURE: return "texture";
    case D3DXPT_TEXTURE1D: return "texture1D";
    case D3DXPT_TEXTURE2D: return "texture2D";
    case D3DXPT_TEXTURE3D: return "texture3D";
    case D3DXPT_TEXTURECUBE: return "textureCUBE";
    case D3DXPT_SAMPLER: return "sampler";
    case D3DXPT_SAMPLER1D: return "sampler1D";
    case D3DXPT_SAMPLER2D: return "sampler2D";
    case D3DXPT_SAMPLER3D: return "sampler3D";
    case D3DXPT_SAMPLERCUBE: return "samplerCUBE";
    case D3DXPT_PIXELSHADER: return "pixelshader";
    case D3DXPT_VERTEXSHADER: return "vertexshader";
    default: return "void";
  }
}

// Builds the HLSL spelling from base type, class and dimensions. A float vector with 4 columns
// gives float4; a row-major float matrix of 4 rows and 3 columns gives "row_major float4x3".
// Column-major matrices get no prefix because that is the HLSL default. Array sizes are left to
// the caller.
std::string TypeName(const D3DXPARAMETER_DESC& d) {
  std::string t = BaseType(d.Type);
  if (d.Class == D3DXPC_VECTOR) t += std::to_string(d.Columns);
  if (d.Class == D3DXPC_MATRIX_ROWS || d.Class == D3DXPC_MATRIX_COLUMNS)
    t = (d.Class == D3DXPC_MATRIX_ROWS ? "row_major " : "") + t + std::to_string(d.Rows) + "x" + std::to_string(d.Columns);
  return t;
}

// Formats a parameter's or annotation's value as text. An empty result means there is no value to
// show, and Effect then omits the " = " part.
std::string ValueText(ID3DXEffect* fx, D3DXHANDLE h, const D3DXPARAMETER_DESC& d) {
  // Strings belong to the object class too, so this test has to come before the one that returns
  // nothing for objects.
  if (d.Type == D3DXPT_STRING) {
    LPCSTR s = nullptr;
    fx->GetString(h, &s);
    return std::string("\"") + (s ? s : "") + "\"";
  }
  if (d.Class == D3DXPC_OBJECT) return "";
  // Elements is 0 for anything that is not an array, so it counts as 1 here. A float4x4 gives 4 *
  // 4 * 1 = 16 numbers, a float4[10] gives 40.
  const UINT n = d.Rows * d.Columns * (d.Elements ? d.Elements : 1);
  // Caps the read at the size of the local array: of the 40 numbers of a float4[10], 16 are read
  // and printed, followed by ", ...".
  const UINT shown = n < 16 ? n : 16;
  float all[16] = {};
  // Bools and ints are read through the float call as well; %g then prints a whole number such as
  // 3 without decimals.
  if (FAILED(fx->GetFloatArray(h, all, shown))) return "";
  std::string out;
  for (UINT i = 0; i < shown; ++i) {
    char buf[32];
    snprintf(buf, sizeof buf, "%g", all[i]);
    out += (i ? ", " : "") + std::string(buf);
  }
  // A scalar stands bare, while vectors, matrices and arrays are put in braces.
  return n == 1 ? out : "{" + out + (n > shown ? ", ..." : "") + "}";
}

// Serves parameters, techniques and passes alike: object is the handle that owns the annotations
// and count comes from its description. An annotation that cannot be fetched or described is
// skipped and the rest still print.
void PrintAnnotations(ID3DXEffect* fx, D3DXHANDLE object, UINT count, const char* indent) {
  for (UINT i = 0; i < count; ++i) {
    D3DXHANDLE a = fx->GetAnnotation(object, i);
    D3DXPARAMETER_DESC d{};
    if (!a || FAILED(fx->GetParameterDesc(a, &d))) continue;
    printf("%sannotation %s %s = %s\n", indent, TypeName(d).c_str(), d.Name, ValueText(fx, a, d).c_str());
  }
}

const char* ProfileOf(const DWORD* fn, char* buf, size_t n) {
  // The version token holds the shader kind in its high word, then the major and minor version in
  // one byte each. 0xFFFF0300 becomes ps_3_0, and 0xFFFE0200 becomes vs_2_0.
  const DWORD v = D3DXGetShaderVersion(fn);
  snprintf(buf, n, "%s_%u_%u", (v >> 16) == 0xFFFF ? "ps" : "vs", (unsigned)((v >> 8) & 0xFF), (unsigned)(v & 0xFF));
  return buf;
}

// Binary mode keeps the bytes as they are on disk. When the file cannot be opened, out is left
// untouched.
bool ReadFile(const char* path, std::string* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

int Effect(const char* path) {
  std::string src;
  if (!ReadFile(path, &src)) {
    fprintf(stderr, "vkfx: cannot open %s\n", path);
    return 2;
  }
  // A device is needed to create the passes' shaders; it never shows.
  setenv("BRIVANE_OFFSCREEN", "1", 0);
  // The class has to be registered before CreateWindowExA, which finds it by the name "vkfx". The
  // window is created without WS_VISIBLE.
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "vkfx";
  RegisterClassA(&wc);
  HWND wnd = CreateWindowExA(0, "vkfx", "vkfx", WS_POPUP, 0, 0, 16, 16, nullptr, nullptr, nullptr, nullptr);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  IDirect3DDevice9* dev = nullptr;
  // Back buffer width and height stay 0, which in windowed Direct3D 9 means the size of the
  // window's client area.
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = wnd;
  pp.Windowed = TRUE;
  // The tests run left to right, so CreateDevice is reached only with a window and a Direct3D
  // object in hand.
  if (!wnd || !d3d || FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, wnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev))) {
    fprintf(stderr, "vkfx: no Direct3D device\n");
    return 2;
  }
  ID3DXEffect* fx = nullptr;
  ID3DXBuffer* errors = nullptr;
  // The source length is passed explicitly. The errors buffer is released below whether or not the
  // compile succeeds.
  const HRESULT hr = D3DXCreateEffect(dev, src.data(), (UINT)src.size(), nullptr, nullptr, 0, nullptr, &fx, &errors);
  int status = 0;
  if (FAILED(hr)) {
    // The messages name the source "memory"; the file's name is more use here.
    std::string text = errors ? (const char*)errors->GetBufferPointer() : "compilation failed\n";
    // Only the six letters of "memory" are replaced, so the bracket stays: with a.fx,
    // "memory(3,5)" becomes "a.fx(3,5)". Moving on by the length of the path keeps the search from
    // matching inside the text just inserted, which could otherwise loop forever.
    for (size_t at = 0; (at = text.find("memory(", at)) != std::string::npos; at += strlen(path))
      text.replace(at, 6, path);
    fprintf(stderr, "%s", text.c_str());
    status = 1;
  } else {
    D3DXEFFECT_DESC ed{};
    fx->GetDesc(&ed);
    printf("parameters %u\n", ed.Parameters);
    for (UINT i = 0; i < ed.Parameters; ++i) {
      // A null parent asks for top-level parameters, so structure members get no lines of their
      // own.
      D3DXHANDLE h = fx->GetParameter(nullptr, i);
      D3DXPARAMETER_DESC d{};
      fx->GetParameterDesc(h, &d);
      // The line grows part by part, for example "  float4 Tint : COLOR = {1, 0.5, 0, 1}"; array
      // size, semantic and value appear only when present.
      std::string line = "  " + TypeName(d) + " " + d.Name;
      if (d.Elements) line += "[" + std::to_string(d.Elements) + "]";
      if (d.Semantic) line += std::string(" : ") + d.Semantic;
      const std::string value = ValueText(fx, h, d);
      if (!value.empty()) line += " = " + value;
      printf("%s\n", line.c_str());
      PrintAnnotations(fx, h, d.Annotations, "    ");
    }
    printf("techniques %u\n", ed.Techniques);
    for (UINT t = 0; t < ed.Techniques; ++t) {
      D3DXHANDLE th = fx->GetTechnique(t);
      D3DXTECHNIQUE_DESC td{};
      fx->GetTechniqueDesc(th, &td);
      // A technique that fails validation is marked in the listing but does not change the exit
      // status, since the source did compile.
      printf("  technique %s: %u pass%s%s\n", *td.Name ? td.Name : "(unnamed)", td.Passes, td.Passes == 1 ? "" : "es",
             SUCCEEDED(fx->ValidateTechnique(th)) ? "" : " (not valid on this device)");
      PrintAnnotations(fx, th, td.Annotations, "    ");
      for (UINT p = 0; p < td.Passes; ++p) {
        D3DXHANDLE ph = fx->GetPass(th, p);
        D3DXPASS_DESC pd{};
        fx->GetPassDesc(ph, &pd);
        // Two buffers are needed because both profile names are arguments of the same printf.
        char vs[16], ps[16];
        printf("    pass %s: vertex shader %s, pixel shader %s\n", *pd.Name ? pd.Name : "(unnamed)",
               pd.pVertexShaderFunction ? ProfileOf(pd.pVertexShaderFunction, vs, sizeof vs) : "none",
               pd.pPixelShaderFunction ? ProfileOf(pd.pPixelShaderFunction, ps, sizeof ps) : "none");
        PrintAnnotations(fx, ph, pd.Annotations, "      ");
      }
    }
    // The effect goes first, then the device it was created on, the Direct3D object and last the
    // window they used.
    fx->Release();
  }
  if (errors) errors->Release();
  dev->Release();
  d3d->Release();
  DestroyWindow(wnd);
  return status;
}

int Shader(const char* entry, const char* profile, const char* path) {
  std::string src;
  // This read serves to tell a missing file (status 2) from a failed compile (status 1); the
  // compiler below opens the path itself.
  if (!ReadFile(path, &src)) {
    fprintf(stderr, "vkfx: cannot open %s\n", path);
    return 2;
  }
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* errors = nullptr;
  ID3DXConstantTable* table = nullptr;
  const HRESULT hr = D3DXCompileShaderFromFileA(path, nullptr, nullptr, entry, profile, 0, &code, &errors, &table);
  if (FAILED(hr)) {
    fprintf(stderr, "%s", errors ? (const char*)errors->GetBufferPointer() : "compilation failed\n");
    if (errors) errors->Release();
    return 1;
  }
  D3DXCONSTANTTABLE_DESC td{};
  table->GetDesc(&td);
  for (UINT i = 0; i < td.Constants; ++i) {
    D3DXHANDLE h = table->GetConstant(nullptr, i);
    D3DXCONSTANT_DESC d{};
    // On input n is the room in d, one description.
    UINT n = 1;
    if (FAILED(table->GetConstantDesc(h, &d, &n))) continue;
    // Indexed by the D3DXREGISTER_SET value: bool 0, int4 1, float4 2, sampler 3. A float4x4 named
    // World in registers c4 to c7 prints as "World c 4 4"; a value past the table prints '?'.
    static const char kSets[] = {'b', 'i', 'c', 's'};
    printf("%s %c %u %u\n", d.Name, d.RegisterSet <= 3 ? kSets[d.RegisterSet] : '?', d.RegisterIndex, d.RegisterCount);
  }
  table->Release();
  code->Release();
  if (errors) errors->Release();
  return 0;
}

}  // namespace

int Run(int argc, char** argv) {
  const char* entry = nullptr;
  const char* profile = nullptr;
  const char* file = nullptr;
  for (int i = 1; i < argc; ++i) {
    // An option given as the last argument has no value, so it falls through to the dash test and
    // ends in Usage. A lone "-" passes that test and counts as a file name. A repeated option
    // keeps its last value, but a second file name is refused.
    if (!strcmp(argv[i], "--entry") && i + 1 < argc) entry = argv[++i];
    else if (!strcmp(argv[i], "--profile") && i + 1 < argc) profile = argv[++i];
    else if (argv[i][0] == '-' && argv[i][1]) return Usage();
    else if (!file) file = argv[i];
    else return Usage();
  }
  // The two negations differ exactly when only one of --entry and --profile was given; they are
  // accepted together or not at all.
  if (!file || (!entry) != (!profile)) return Usage();
  return entry ? Shader(entry, profile, file) : Effect(file);
}

// Nothing the standard library throws (memory) leaves the tool as an abort.
int main(int argc, char** argv) {
  return vkRunGuarded("vkfx", 1, [&] { return Run(argc, argv); });
}
