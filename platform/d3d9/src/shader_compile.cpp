// HLSL compilation: glslang reads the source (HLSL front end in DX9-compatible mode) into SPIR-V,
// SPIRV-Cross turns that into GLSL for the compatibility profile and tells us the uniforms, the
// samplers and the stage inputs and outputs. From that we build the shader function (shader_blob.h)
// and a constant table with Direct3D 9 register numbers.
//
// How Direct3D's meaning is kept:
//  - Globals live in one uniform block whose byte layout is the one glslang chose; each global the
//    shader reads also gets registers, those of its register(...) placement or else the lowest
//    free float registers in declaration order (globals it never reads get none), and the device
//    copies the registers into the block before drawing. A matrix declared without row_major is packed one column per
//    register, as the platform does, so the values set with SetMatrix and `mul(v, M)` agree.
//  - Vertex outputs and pixel inputs by semantic become the compatibility profile's varyings:
//    TEXCOORDn is gl_TexCoord[n], COLOR0/COLOR1 the primary and secondary colour, POSITION
//    gl_Position. A pixel shader therefore works over fixed-function (and pre-transformed) vertex
//    processing, and a vertex shader with the fixed-function pixel stages.
//  - Vertex inputs get fixed attribute locations by semantic; the device binds declaration
//    elements to them.
//
// Translations are kept in a cache on disk (see CacheDir), keyed by everything that affects them.
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <glslang/build_info.h>

#include <spirv_cross/spirv_glsl.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>

#include "d3d9/d3d9_test.h"
#include "internal.h"
#include "shader_blob.h"

namespace d3d {
namespace {

// Counts calls that reach Translate, failed ones included; a hit in the disk cache leaves it
// alone. It is atomic because ShaderTranslations reads it without taking gCompileLock.
std::atomic<int> gTranslations{0};

// ---- the constant table -------------------------------------------------------------------------
class ConstantTable : public ID3DXConstantTable {
 public:
  // Starts at one, the reference that the caller of MakeTable receives.
  std::atomic<ULONG> refs{1};
  std::vector<uint8_t> function;  // what GetBufferPointer hands out
  bool pixel = false;
  DWORD version = 0;
  // Filled by MakeTable and not changed afterwards. Handles are pointers to the characters of
  // these names, and short names may be stored inside the string object, so growing or reordering
  // the vector would invalidate handles already given out.
  std::vector<ShaderConstant> constants;
  // Element handles: "name[i]" strings that stay put while the table lives.
  struct ElementHandle {
    std::string text;
    // Index into `constants`, which Resolve turns back into a pointer.
    size_t constant;
    UINT element;
  };
  // A deque, because push_back on it does not move existing elements. In a vector, growth could
  // move the strings and leave callers holding dead handles.
  std::deque<ElementHandle> elementHandles;

  struct Target {
    // Points into `constants`. `first` and `count` select a run of its elements: the whole
    // constant gives 0 and `elements`, while "name[3]" gives 3 and 1.
    const ShaderConstant* c = nullptr;
    UINT first = 0, count = 0;  // elements
  };

  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid == IID_IUnknown) {
      *out = this;
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return DropRef(this, refs); }
  LPVOID GetBufferPointer() override { return function.data(); }
  DWORD GetBufferSize() override { return (DWORD)function.size(); }

  // A handle is one of ours (a constant's name pointer or an element handle) or a name, possibly
  // with an element index ("offsets[3]").
  bool Resolve(D3DXHANDLE h, Target* t) {
    // Lookup goes from cheap to costly: pointer identity with a constant's name, then with an
    // element handle, and last the text itself. A handle that matches no pointer is read as a
    // zero-terminated string.
    if (!h) return false;
    for (auto& c : constants)
      if (h == c.name.c_str()) {
        *t = {&c, 0, c.elements};
        return true;
      }
    for (auto& e : elementHandles)
      if (h == e.text.c_str()) {
        *t = {&constants[e.constant], e.element, 1};
        return true;
      }
    std::string name(h);
    long element = -1;
    const size_t br = name.find('[');
    if (br != std::string::npos) {
      if (name.back() != ']') return false;
      // What lies between the brackets. For "offsets[3]", `br` is 7 and the size 10, so one
      // character is taken. At most six digits are accepted, which keeps std::stol within range.
      const std::string digits = name.substr(br + 1, name.size() - br - 2);
      if (digits.empty() || digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return false;
      element = std::stol(digits);
      name.resize(br);
    }
    for (auto& c : constants)
      if (c.name == name) {
        if (element < 0) {
          *t = {&c, 0, c.elements};
          return true;
        }
        // An index past the end makes the whole lookup fail and is not clamped, so setters report
        // D3DERR_INVALIDCALL for it.
        if ((UINT)element >= c.elements) return false;
        *t = {&c, (UINT)element, 1};
        return true;
      }
    return false;
  }

  HRESULT GetDesc(D3DXCONSTANTTABLE_DESC* d) override {
    if (!d) return D3DERR_INVALIDCALL;
    d->Creator = "Brivane HLSL translator";
    d->Version = version;
    d->Constants = (UINT)constants.size();
    return D3D_OK;
  }
  HRESULT GetConstantDesc(D3DXHANDLE h, D3DXCONSTANT_DESC* d, UINT* count) override {
    Target t;
    if (!Resolve(h, &t)) return D3DERR_INVALIDCALL;
    // In this query nothing is written to `d`, even if it is given. A caller that wants the
    // description passes a count of at least one, or no count.
    if (count && *count == 0) {  // a query of how many descriptions there are
      *count = 1;
      return D3D_OK;
    }
    if (count) *count = 1;
    // With neither a count nor a description the call still tells whether the handle resolves.
    if (!d) return D3D_OK;
    const ShaderConstant& c = *t.c;
    d->Name = c.name.c_str();
    d->RegisterSet = (D3DXREGISTER_SET)c.set;
    // Registers are counted from the selected element. Element 2 of a float4x4 array placed at c8
    // starts at 8 + 2 * 4 = 16 and has 4 registers.
    d->RegisterIndex = c.reg + t.first * c.regsPerElem;
    d->RegisterCount = t.count * c.regsPerElem;
    // Samplers have one register whatever the element arithmetic gives, so the stored numbers
    // replace it.
    if (c.set == D3DXRS_SAMPLER) d->RegisterIndex = c.reg, d->RegisterCount = c.regCount;
    d->Class = (D3DXPARAMETER_CLASS)c.cls;
    d->Type = (D3DXPARAMETER_TYPE)c.type;
    d->Rows = c.rows;
    d->Columns = c.columns;
    // The array size is reported only when the handle names the whole array; a single element
    // describes itself as one.
    d->Elements = t.count == c.elements && c.elements > 1 ? c.elements : 1;
    if (c.elements == 1) d->Elements = 1;
    d->StructMembers = 0;
    d->Bytes = c.set == D3DXRS_SAMPLER ? 4 : c.rows * c.columns * t.count * 4;
    // The defaults are stored for the constant as a whole, starting at element 0, so a handle to a
    // later element gets none. The pointer is into this table and lives no longer than it does.
    d->DefaultValue = c.defaults.empty() || t.first ? nullptr : c.defaults.data();
    return D3D_OK;
  }
  UINT GetSamplerIndex(D3DXHANDLE h) override {
    Target t;
    // Samplers share the name lookup with the numeric constants, so the register set has to be
    // checked before `reg` can be taken as a texture stage.
    if (!Resolve(h, &t) || t.c->set != D3DXRS_SAMPLER) return (UINT)-1;
    return t.c->reg;
  }
  D3DXHANDLE GetConstant(D3DXHANDLE parent, UINT index) override {
    if (parent) return nullptr;  // structures are not kept as such
    return index < constants.size() ? constants[index].name.c_str() : nullptr;
  }
  D3DXHANDLE GetConstantByName(D3DXHANDLE parent, LPCSTR name) override {
    if (parent || !name) return nullptr;
    // Compares the plain name only. "offsets[3]" is not found here, though the setters accept it
    // as a handle through Resolve.
    for (auto& c : constants)
      if (c.name == name) return c.name.c_str();
    return nullptr;
  }
  D3DXHANDLE GetConstantElement(D3DXHANDLE h, UINT index) override {
    Target t;
    // The handle must stand for the whole constant. An element handle taken from a larger array
    // has count 1 and is refused, since elements have no elements of their own.
    if (!Resolve(h, &t) || t.count != t.c->elements || index >= t.c->elements) return nullptr;
    const size_t ci = (size_t)(t.c - constants.data());
    // Reuses the handle made earlier for the same element, so repeated calls return the same
    // pointer and the deque holds at most one entry per element.
    for (auto& e : elementHandles)
      if (e.constant == ci && e.element == index) return e.text.c_str();
    elementHandles.push_back({t.c->name + "[" + std::to_string(index) + "]", ci, index});
    return elementHandles.back().text.c_str();
  }

  // The stage was fixed when the table was made. `v` must hold n * 4 floats, as a float register
  // has four components.
  HRESULT WriteRegisters(IDirect3DDevice9* dev, UINT reg, const float* v, UINT n) {
    return pixel ? dev->SetPixelShaderConstantF(reg, v, n) : dev->SetVertexShaderConstantF(reg, v, n);
  }
  // Values in declaration order (elements, then rows, then columns) into the registers of the
  // target's elements; registers of elements the values reach are written whole.
  HRESULT WriteTight(IDirect3DDevice9* dev, D3DXHANDLE h, const float* v, UINT n) {
    Target t;
    if (!dev || !Resolve(h, &t) || (!v && n)) return D3DERR_INVALIDCALL;
    const ShaderConstant& c = *t.c;
    if (c.set == D3DXRS_SAMPLER) return D3DERR_INVALIDCALL;
    // Number of values in one element in declaration order, 12 for a float4x3. It is also the
    // divisor below, hence the zero check.
    const UINT per = c.rows * c.columns;
    if (!per) return D3DERR_INVALIDCALL;
    // Rounded up, so a partly supplied element counts. Five values for a float4 array give (5 + 3)
    // / 4 = 2 elements, and the second register becomes v[4], 0, 0, 0. Values beyond the target's
    // elements are ignored.
    const UINT elems = std::min<UINT>(t.count, (n + per - 1) / per);
    if (!elems) return D3D_OK;
    // Zeroed because whole registers are sent: components the caller did not supply overwrite the
    // device's old ones with 0. SetFloat on a float4 therefore sets x and clears y, z and w.
    std::vector<float> regs((size_t)elems * c.regsPerElem * 4, 0.f);
    for (UINT e = 0; e < elems; ++e)
      for (UINT r = 0; r < c.rows; ++r)
        for (UINT col = 0; col < c.columns; ++col) {
          const size_t i = (size_t)e * per + r * c.columns + col;
          if (i >= n) break;
          UINT reg, comp;
          // Turns a row and column into a register and component. In a column-major float4x3,
          // value 5 is row 1, column 2; it goes to register 2, component 1, which is index 9 of
          // `regs`. A row-major matrix would put it in register 1, component 2.
          if (c.cls == D3DXPC_MATRIX_COLUMNS) reg = col, comp = r;
          else if (c.cls == D3DXPC_MATRIX_ROWS) reg = r, comp = col;
          else reg = 0, comp = col;
          // The element may have fewer registers than the matrix shape implies; values without a
          // register are dropped so that they do not run into the next element's.
          if (reg >= c.regsPerElem) continue;
          regs[((size_t)e * c.regsPerElem + reg) * 4 + comp] = v[i];
        }
    const UINT first = c.reg + t.first * c.regsPerElem, count = elems * c.regsPerElem;
    if (c.set == D3DXRS_INT4) {  // placed in integer registers
      std::vector<int> ints(regs.size());
      for (size_t i = 0; i < regs.size(); ++i) {
        const float f = regs[i];  // clamped: the conversion of an out-of-range float is undefined
        // NaN becomes 0. 2147483520 is the largest float below 2^31, so values from there up are
        // set to INT32_MAX without a conversion.
        ints[i] = !(f == f) ? 0 : f >= 2147483520.f ? INT32_MAX : f <= -2147483648.f ? INT32_MIN : (int)f;
      }
      return pixel ? dev->SetPixelShaderConstantI(first, ints.data(), count)
                   : dev->SetVertexShaderConstantI(first, ints.data(), count);
    }
    if (c.set == D3DXRS_BOOL) {  // one boolean per register
      std::vector<BOOL> bools(count);
      // Takes the x component of each four-float register; the other three have no place in a
      // boolean register.
      for (UINT i = 0; i < count; ++i) bools[i] = regs[(size_t)i * 4] != 0.f;
      return pixel ? dev->SetPixelShaderConstantB(first, bools.data(), count)
                   : dev->SetVertexShaderConstantB(first, bools.data(), count);
    }
    return WriteRegisters(dev, first, regs.data(), count);
  }
  // Whole registers, one per vector, as many as the target has.
  HRESULT WriteVectors(IDirect3DDevice9* dev, D3DXHANDLE h, const float* v, UINT count) {
    Target t;
    if (!dev || !v || !Resolve(h, &t)) return D3DERR_INVALIDCALL;
    if (t.c->set != D3DXRS_FLOAT4) return D3DERR_INVALIDCALL;
    // A longer array is cut at the target's end, so the registers of the constant that follows are
    // not touched. Two float4x4 elements, for example, take at most 8 vectors.
    const UINT regs = std::min(count, t.count * t.c->regsPerElem);
    if (!regs) return D3D_OK;
    return WriteRegisters(dev, t.c->reg + t.first * t.c->regsPerElem, v, regs);
  }
  HRESULT WriteMatrices(IDirect3DDevice9* dev, D3DXHANDLE h, const D3DXMATRIX* const* m, UINT count, bool transpose) {
    Target t;
    if (!dev || !m || !Resolve(h, &t)) return D3DERR_INVALIDCALL;
    const ShaderConstant& c = *t.c;
    if (c.set != D3DXRS_FLOAT4) return D3DERR_INVALIDCALL;
    std::vector<float> tight;
    // Matrix constants are first put into declaration order, rows then columns, and WriteTight
    // does the packing by register. That keeps the row-major and column-major rules in one place,
    // and `transpose` only swaps the indices read from the source.
    if (c.cls == D3DXPC_MATRIX_ROWS || c.cls == D3DXPC_MATRIX_COLUMNS) {
      // Stops at the target's element count, so surplus matrices are neither read nor checked for
      // null. A float3x3 target takes just the upper left 3 by 3 values.
      for (UINT i = 0; i < count && i < t.count; ++i) {
        if (!m[i]) return D3DERR_INVALIDCALL;
        for (UINT r = 0; r < c.rows; ++r)
          for (UINT col = 0; col < c.columns; ++col) tight.push_back(transpose ? m[i]->m[col][r] : m[i]->m[r][col]);
      }
      return WriteTight(dev, h, tight.data(), (UINT)tight.size());
    }
    // A vector (array) constant takes the matrix rows as registers.
    for (UINT i = 0; i < count; ++i) {
      // Unlike the matrix case above, all `count` pointers are read here, four registers to a
      // matrix. WriteVectors then cuts the result to the target: one matrix sent to a float4[3]
      // sets its three registers from the first three rows.
      if (!m[i]) return D3DERR_INVALIDCALL;
      for (UINT r = 0; r < 4; ++r)
        for (UINT col = 0; col < 4; ++col) tight.push_back(transpose ? m[i]->m[col][r] : m[i]->m[r][col]);
    }
    return WriteVectors(dev, h, tight.data(), (UINT)tight.size() / 4);
  }

  HRESULT SetDefaults(LPDIRECT3DDEVICE9 dev) override {
    if (!dev) return D3DERR_INVALIDCALL;
    for (auto& c : constants)
      if (c.set == D3DXRS_FLOAT4 && !c.defaults.empty()) {
        // The name pointer is itself a valid handle, so Resolve finds the constant by identity. An
        // initializer with fewer values than the constant sets only the elements it reaches. A
        // failure ends the loop with the earlier constants already written.
        HRESULT hr = WriteTight(dev, c.name.c_str(), c.defaults.data(), (UINT)c.defaults.size());
        if (FAILED(hr)) return hr;
      }
    return D3D_OK;
  }
  HRESULT SetValue(LPDIRECT3DDEVICE9 dev, D3DXHANDLE h, LPCVOID data, UINT bytes) override {
    Target t;
    if (!dev || !data || !Resolve(h, &t)) return D3DERR_INVALIDCALL;
    // Counts whole 32-bit values; up to three odd bytes at the end are ignored.
    const UINT n = bytes / 4;
    std::vector<float> v(n);
    for (UINT i = 0; i < n; ++i) {
      // The constant's declared type decides how the bytes are read. Floats are copied bit for
      // bit, integers converted, and any nonzero boolean becomes 1. WriteTight then converts again
      // for integer and boolean registers.
      if (t.c->type == D3DXPT_FLOAT) memcpy(&v[i], (const uint8_t*)data + 4 * i, 4);
      else {
        int32_t x;
        memcpy(&x, (const uint8_t*)data + 4 * i, 4);
        v[i] = t.c->type == D3DXPT_BOOL ? (x ? 1.f : 0.f) : (float)x;
      }
    }
    return WriteTight(dev, h, v.data(), n);
  }
  HRESULT SetBool(LPDIRECT3DDEVICE9 dev, D3DXHANDLE h, BOOL b) override {
    // All scalar setters go through floats, the common form WriteTight accepts. For a target in a
    // boolean register it turns the value back into a BOOL.
    const float f = b ? 1.f : 0.f;
    return WriteTight(dev, h, &f, 1);
  }
  HRESULT SetBoolArray(LPDIRECT3DDEVICE9 dev, D3DXHANDLE h, const BOOL* pb, UINT n) override {
    if (!pb) return D3DERR_INVALIDCALL;
    std::vector<float> v(n);
    for (UINT i = 0; i < n; ++i) v[i] = pb[i] ? 1.f : 0.f;
    return WriteTight(dev, h, v.data(), n);
  }
  HRESULT SetInt(LPDIRECT3DDEVICE9 dev, D3DXHANDLE h, INT x) override {
    const float f = (float)x;
    return WriteTight(dev, h, &f, 1);
  }
  HRESULT SetIntArray(LPDIRECT3DDEVICE9 dev, D3DXHANDLE h, const INT* p, UINT n) override {
    if (!p) return D3DERR_INVALIDCALL;
    std::vector<float> v(n);
    for (UINT i = 0; i < n; ++i) v[i] = (float)p[i];
    return WriteTight(dev, h, v.data(), n);
  }
  HRESULT SetFloat(LPDIRECT3DDEVICE9 dev, D3DXHANDLE h, float f) override { return WriteTight(dev, h, &f, 1); }
  HRESULT SetFloatArray(LPDIRECT3DDEVICE9 dev, D3DXHANDLE h, const float* p, UINT n) override {
    if (!p) return D3DERR_INVALIDCALL;
    return WriteTight(dev, h, p, n);
  }
  HRESULT SetVector(LPDIRECT3DDEVICE9 dev, D3DXHANDLE h, const D3DXVECTOR4* v) override {
    // A null vector is handed on as a null pointer, which WriteVectors refuses; forming `&v->x`
    // from it would be undefined.
    return WriteVectors(dev, h, v ? &v->x : nullptr, 1);
  }
  HRESULT SetVectorArray(LPDIRECT3DDEVICE9 dev, D3DXHANDLE h, const D3DXVECTOR4* v, UINT n) override {
    return WriteVectors(dev, h, v ? &v->x : nullptr, n);
  }
  HRESULT SetMatrix(LPDIRECT3DDEVICE9 dev, D3DXHANDLE h, const D3DXMATRIX* m) override {
    // Passes the address of the parameter as an array of one. A null matrix shows up as a null
    // entry, which WriteMatrices rejects.
    return WriteMatrices(dev, h, &m, 1, false);
  }
  HRESULT SetMatrixArray(LPDIRECT3DDEVICE9 dev, D3DXHANDLE h, const D3DXMATRIX* m, UINT n) override {
    if (!m) return D3DERR_INVALIDCALL;
    std::vector<const D3DXMATRIX*> p(n);
    // The matrices lie one after another in memory, while WriteMatrices wants pointers, so one is
    // made for each.
    for (UINT i = 0; i < n; ++i) p[i] = m + i;
    return WriteMatrices(dev, h, p.data(), n, false);
  }
  HRESULT SetMatrixPointerArray(LPDIRECT3DDEVICE9 dev, D3DXHANDLE h, const D3DXMATRIX** m, UINT n) override {
    return WriteMatrices(dev, h, m, n, false);
  }
  HRESULT SetMatrixTranspose(LPDIRECT3DDEVICE9 dev, D3DXHANDLE h, const D3DXMATRIX* m) override {
    return WriteMatrices(dev, h, &m, 1, true);
  }
  HRESULT SetMatrixTransposeArray(LPDIRECT3DDEVICE9 dev, D3DXHANDLE h, const D3DXMATRIX* m, UINT n) override {
    if (!m) return D3DERR_INVALIDCALL;
    std::vector<const D3DXMATRIX*> p(n);
    for (UINT i = 0; i < n; ++i) p[i] = m + i;
    return WriteMatrices(dev, h, p.data(), n, true);
  }
  HRESULT SetMatrixTransposePointerArray(LPDIRECT3DDEVICE9 dev, D3DXHANDLE h, const D3DXMATRIX** m,
                                         UINT n) override {
    return WriteMatrices(dev, h, m, n, true);
  }
};

// Returns a table with one reference, owned by the caller. It holds its own copies of the bytes
// and constants and so does not depend on `info` or `function` afterwards.
ConstantTable* MakeTable(const ShaderInfo& info, const std::vector<uint8_t>& function) {
  auto* t = new ConstantTable;
  t->function = function;
  t->pixel = info.pixel;
  t->version = info.version;
  // Assembled shaders describe their raw register files under internal "$" names for the device;
  // they have no named constants, so the table lists none of those.
  for (const ShaderConstant& c : info.constants)
    if (c.name.empty() || c.name[0] != '$') t->constants.push_back(c);
  return t;
}

// ---- profiles and semantics -------------------------------------------------------------------------
bool ParseProfile(const char* profile, bool* pixel, DWORD* version) {
  if (!profile) return false;
  std::string p(profile);
  // Profile names match in any case. CacheKey lowers the name the same way, so "VS_2_0" and
  // "vs_2_0" share one cache entry.
  for (auto& ch : p) ch = (char)tolower((unsigned char)ch);
  static const struct {
    const char* name;
    bool pixel;
    int major, minor;
  } kProfiles[] = {{"vs_1_1", false, 1, 1}, {"vs_2_0", false, 2, 0}, {"vs_2_a", false, 2, 1},
                   {"vs_2_sw", false, 2, 0}, {"vs_3_0", false, 3, 0}, {"vs_3_sw", false, 3, 0},
                   {"ps_2_0", true, 2, 0},  {"ps_2_a", true, 2, 1},  {"ps_2_b", true, 2, 2},
                   {"ps_2_sw", true, 2, 0}, {"ps_3_0", true, 3, 0},  {"ps_3_sw", true, 3, 0}};
  // The "a" and "b" profiles are told apart by minor version: "ps_2_b" yields 2.2. For an unknown
  // name the two outputs are left unwritten.
  for (const auto& k : kProfiles)
    if (p == k.name) {
      *pixel = k.pixel;
      *version = k.pixel ? D3DPS_VERSION(k.major, k.minor) : D3DVS_VERSION(k.major, k.minor);
      return true;
    }
  return false;
}

struct Semantic {
  std::string name;  // upper case, without the index
  uint32_t index = 0;
};
Semantic SplitSemantic(const std::string& s) {
  Semantic r;
  size_t end = s.size();
  while (end > 0 && isdigit((unsigned char)s[end - 1])) --end;
  for (size_t i = 0; i < end; ++i) r.name.push_back((char)toupper((unsigned char)s[i]));
  // "TEXCOORD12" becomes TEXCOORD and 12, and a name without digits keeps index 0. Only runs of
  // one to three digits are converted, which keeps std::stoul from throwing on a very long one.
  if (end < s.size() && s.size() - end < 4) r.index = (uint32_t)std::stoul(s.substr(end));
  return r;
}
int DeclUsage(const std::string& n) {
  static const char* kNames[] = {"POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL",   "PSIZE",
                                 "TEXCOORD", "TANGENT",     "BINORMAL",     "TESSFACTOR", "POSITIONT",
                                 "COLOR",    "FOG",         "DEPTH",        "SAMPLE"};
  // The position in kNames is the D3DDECLUSAGE value itself, so the order of the names must follow
  // that enumeration. SV_POSITION is taken as POSITION; other unknown names give -1.
  for (int i = 0; i < 14; ++i)
    if (n == kNames[i]) return i;
  if (n == "SV_POSITION") return 0;
  return -1;
}
// Attribute locations by semantic; other semantics take free locations.
int PreferredLocation(int usage, uint32_t index) {
  // The locations named here do not overlap and fill 0 to 15: COLOR0 and COLOR1 take 3 and 4,
  // TEXCOORD0 to TEXCOORD7 take 8 to 15. -1 means no preference, and Translate then looks for a
  // free one.
  switch (usage) {
    case D3DDECLUSAGE_POSITION: return index == 0 ? 0 : -1;
    case D3DDECLUSAGE_BLENDWEIGHT: return index == 0 ? 1 : -1;
    case D3DDECLUSAGE_NORMAL: return index == 0 ? 2 : -1;
    case D3DDECLUSAGE_COLOR: return index < 2 ? 3 + (int)index : -1;
    case D3DDECLUSAGE_BLENDINDICES: return index == 0 ? 5 : -1;
    case D3DDECLUSAGE_TANGENT: return index == 0 ? 6 : -1;
    case D3DDECLUSAGE_BINORMAL: return index == 0 ? 7 : -1;
    case D3DDECLUSAGE_TEXCOORD: return index < 8 ? 8 + (int)index : -1;
    default: return -1;
  }
}

// ---- errors ------------------------------------------------------------------------------------------
// glslang's "ERROR: name:line: text" lines as the platform writes them: "name(line,col): error X3000: text".
std::string FormatErrors(const std::string& log, const std::string& file) {
  std::string out;
  std::istringstream in(log);
  std::string line;
  int column = 1, columnLine = -1;
  {
    // glslang gives a column only in its closing "name(line): error at column N" line.
    std::smatch m;
    static const std::regex kCol(R"(\((\d+)\): error at column (\d+))");
    // One column is remembered for the whole log, with the line it belongs to. Errors on other
    // lines are reported at column 1.
    if (std::regex_search(log, m, kCol)) columnLine = std::stoi(m[1]), column = std::stoi(m[2]);
  }
  static const std::regex kErr(R"(^(ERROR|WARNING): (.*?):(\d+): (.*?)\s*$)");
  while (std::getline(in, line)) {
    std::smatch m;
    // "ERROR: memory:12: 'x' : undeclared identifier" comes out as "memory(12,1): error X3000: 'x'
    // : undeclared identifier". Lines of another shape are skipped in this pass.
    if (!std::regex_match(line, m, kErr)) continue;
    const int ln = std::stoi(m[3]);
    const bool err = m[1] == "ERROR";
    // Warnings match the pattern too but are left out of the text.
    if (!err) continue;
    out += file + "(" + std::to_string(ln) + "," + std::to_string(ln == columnLine ? column : 1) +
           "): error X3000: " + m[4].str() + "\n";
  }
  if (out.empty()) {
    // Messages without a line (a missing entry point, linking): keep glslang's text.
    std::istringstream again(log);
    while (std::getline(again, line)) {
      if (line.rfind("ERROR: ", 0) == 0 && line.find("compilation errors") == std::string::npos &&
          line.find("Linking") == std::string::npos)
        out += file + "(1,1): error X3000: " + line.substr(7) + "\n";
    }
  }
  // Guarantees some text for a failure whose log holds nothing usable, so callers can show the
  // result without checking for an empty string.
  if (out.empty()) out = file + "(1,1): error X3000: compilation failed\n";
  return out;
}

// ---- initial values of globals -------------------------------------------------------------------------
// The numbers of a global's initializer ("float k = 0.5;", "float4 c = {1, 2, 3, 4};",
// "float2 o[2] = {float2(1, 0), float2(0, 1)};") at the outermost level of the source.
std::vector<float> FindDefaults(const std::string& src, const std::string& name) {
  std::vector<float> out;
  // Blank out comments and function and structure bodies, keeping offsets; the braces of an
  // initializer ("= {...}") stay.
  std::string top = src;
  for (size_t i = 0; i < top.size(); ++i) {
    if (top.compare(i, 2, "//") == 0) {
      while (i < top.size() && top[i] != '\n') top[i++] = ' ';
    } else if (top.compare(i, 2, "/*") == 0) {
      size_t e = top.find("*/", i + 2);
      e = e == std::string::npos ? top.size() : e + 2;
      for (size_t k = i; k < e; ++k) top[k] = ' ';
      // Left on the comment's last character, because the loop's own increment steps past it.
      i = e - 1;
    }
  }
  for (size_t i = 0; i < top.size(); ++i) {
    if (top[i] != '{') continue;
    size_t p = i;
    while (p > 0 && isspace((unsigned char)top[p - 1])) --p;
    // Only an equals sign directly before the brace, spaces aside, marks an initializer. Function
    // bodies go blank, so a local variable with the same name as the global is not taken for it.
    const bool initializer = p > 0 && top[p - 1] == '=';
    int depth = 0;
    size_t k = i;
    // Finds the matching brace by depth, so nested blocks go with the outer one. If the braces do
    // not balance, `k` reaches the end and the blanking stops there.
    for (; k < top.size(); ++k) {
      if (top[k] == '{') ++depth;
      if (top[k] == '}' && --depth == 0) break;
    }
    if (!initializer)
      for (size_t q = i; q <= k && q < top.size(); ++q) top[q] = ' ';
    i = k;
  }
  // The name is followed by an optional array size and an optional semantic or register placement,
  // so "float4 k : register(c4) = {1, 2, 3, 4};" matches as well. Group 2 is `static` and group 8
  // the initializer's text; adding a group shifts these numbers.
  const std::regex decl("(^|[;\\s])(static\\s+)?(const\\s+)?(uniform\\s+)?\\w+\\s+" + name +
                        "\\s*(\\[\\s*\\d+\\s*\\])?\\s*(:\\s*\\w+(\\s*\\([^)]*\\))?\\s*)?=\\s*([^;]*);");
  std::smatch m;
  if (!std::regex_search(top, m, decl)) return out;
  if (m[2].matched) return out;  // statics are not constants
  const std::string init = m[8].str();
  static const std::regex num(R"([-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?[fFhH]?|true|false)");
  for (auto it = std::sregex_iterator(init.begin(), init.end(), num); it != std::sregex_iterator(); ++it) {
    const std::string t = it->str();
    // A digit that ends a type name (float4, float4x4) is not a value.
    const size_t at = (size_t)it->position();
    // In "{float2(1, 0), float2(0, 1)}" each 2 follows a letter and is skipped, leaving 1, 0, 0,
    // 1. In "float4x4" the second 4 follows an x.
    if (at > 0 && (isalpha((unsigned char)init[at - 1]) || init[at - 1] == '_' || init[at - 1] == 'x')) continue;
    if (t == "true") out.push_back(1.f);
    else if (t == "false") out.push_back(0.f);
    else out.push_back(std::strtof(t.c_str(), nullptr));
    // Same limit as ReadShaderFunction sets on the number of defaults, so a list from here can be
    // read back.
    if (out.size() >= 4096) break;
  }
  return out;
}

// ---- explicit register placement ----------------------------------------------------------------------
// "name : register(c4)" (also with a profile, "register(ps_2_0, c4)") on a global places it in that
// register, as the platform does; other globals the shader uses fill the free registers from 0.
// Float, integer and boolean placements (c, i, b) are ours to honour: they are blanked out of the
// text glslang reads (keeping every offset and line), because glslang would turn them into
// uniform-block offsets. Sampler placements (s) stay for glslang, which makes them bindings.
struct Placement {
  char set;  // 'c', 'i' or 'b'
  uint32_t reg;
};
std::string BlankComments(const std::string& src) {
  std::string top = src;
  for (size_t i = 0; i < top.size(); ++i) {
    if (top.compare(i, 2, "//") == 0) {
      while (i < top.size() && top[i] != '\n') top[i++] = ' ';
    } else if (top.compare(i, 2, "/*") == 0) {
      size_t e = top.find("*/", i + 2);
      e = e == std::string::npos ? top.size() : e + 2;
      for (size_t k = i; k < e; ++k)
        if (top[k] != '\n') top[k] = ' ';
      i = e - 1;
    }
  }
  return top;
}
// Needed because the type in the translated block no longer shows it. The guards around the
// pattern keep "bool on" from matching "bool once", and bool2 to bool4 count as boolean too.
bool DeclaredBool(const std::string& src, const std::string& name) {
  const std::regex decl("(^|[^A-Za-z0-9_])bool[1-4]?\\s+" + name + "($|[^A-Za-z0-9_])");
  return std::regex_search(BlankComments(src), decl);
}
// The declared name a ": register(...)" at `colon` belongs to, stepping back over earlier
// placements ("x : register(vs, c1) : register(ps, c2)") and an array size; empty if none.
std::string PlacedName(const std::string& top, size_t colon) {
  size_t i = colon;
  // Each pass steps over one placement or one array size. For "a[3] : register(vs, c1) :
  // register(ps, c2)" the second colon leads back to the first, then over "[3]" to "a". The limit
  // of 16 passes bounds the walk.
  for (int guard = 0; guard < 16; ++guard) {
    while (i > 0 && isspace((unsigned char)top[i - 1])) --i;
    if (i == 0) return {};
    if (top[i - 1] == ')') {  // an earlier placement: back to its colon
      const size_t open = top.rfind('(', i - 1);
      if (open == std::string::npos) return {};
      const size_t c = top.rfind(':', open);
      if (c == std::string::npos) return {};
      i = c;
      continue;
    }
    if (top[i - 1] == ']') {
      const size_t open = top.rfind('[', i - 1);
      if (open == std::string::npos) return {};
      i = open;
      continue;
    }
    size_t b = i;
    while (b > 0 && (isalnum((unsigned char)top[b - 1]) || top[b - 1] == '_')) --b;
    return top.substr(b, i - b);
  }
  return {};
}
// Placements for this stage; every c, i and b placement is blanked out of glslang's text.
std::vector<std::pair<std::string, Placement>> FindPlacements(const std::string& src, bool pixel,
                                                              std::string* glslangText) {
  std::vector<std::pair<std::string, Placement>> out;
  // Has the same length as `src`, so positions found here also apply to glslangText, which must
  // start out as an unchanged copy of the source.
  const std::string top = BlankComments(src);
  static const std::regex kReg(R"(:\s*register\s*\(\s*(?:(\w+)\s*,\s*)?([cCiIbB])(\d{1,4})\s*\))");
  for (auto it = std::sregex_iterator(top.begin(), top.end(), kReg); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    const size_t colon = (size_t)m.position(0);
    // Done before the profile check below, so a placement meant for the other stage is removed
    // from glslang's text too.
    for (size_t k = colon; k < colon + (size_t)m.length(0); ++k)
      if ((*glslangText)[k] != '\n') (*glslangText)[k] = ' ';
    // "register(ps_2_0, c4)" holds for pixel shaders only.
    if (m[1].matched) {
      std::string prof = m[1].str();
      for (auto& ch : prof) ch = (char)tolower((unsigned char)ch);
      // Only the first two letters count: "ps", "ps_2_0" and "ps_3_0" all hold for a pixel shader.
      // A placement without a profile holds for both stages.
      if (prof.compare(0, 2, pixel ? "ps" : "vs") != 0) continue;
    }
    const std::string name = PlacedName(top, colon);
    if (name.empty()) continue;
    // The pattern allows at most four digits, so the conversion cannot overflow. Whether the
    // register exists is decided later, in Translate.
    out.push_back({name, {(char)tolower((unsigned char)m[2].str()[0]), (uint32_t)std::stoul(m[3].str())}});
  }
  return out;
}

// ---- translation ---------------------------------------------------------------------------------------
std::mutex gCompileLock;

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  size_t at = 0;
  while ((at = s.find(from, at)) != std::string::npos) {
    s.replace(at, from.size(), to);
    // Continues after the inserted text, so a replacement that contains `from` is not replaced
    // again. `from` must not be empty, or the search would not advance.
    at += to.size();
  }
  return s;
}

std::string Swizzle(uint32_t n) { return n == 1 ? ".x" : n == 2 ? ".xy" : n == 3 ? ".xyz" : ""; }

struct Varying {
  std::string token;   // the name given to SPIRV-Cross
  std::string target;  // what the token becomes ("gl_TexCoord[0].xy"), or empty for a plain varying
  std::string plain;   // the declaration that replaces SPIRV-Cross's one for plain varyings
};

bool Translate(const std::string& src, const std::string& fileName, const char* entry, bool pixel, DWORD version,
               const D3DXMACRO* defines, ShaderInfo* info, std::string* errors) {
  static std::once_flag init;
  // glslang's process-wide setup runs once, at the first translation. The lock taken next lets one
  // translation run at a time.
  std::call_once(init, [] { glslang::InitializeProcess(); });
  std::lock_guard<std::mutex> guard(gCompileLock);
  ++gTranslations;

  const EShLanguage stage = pixel ? EShLangFragment : EShLangVertex;
  glslang::TShader shader(stage);
  std::string glslangText = src;
  const auto placements = FindPlacements(src, pixel, &glslangText);
  const char* text = glslangText.c_str();
  const int len = (int)glslangText.size();
  const char* names[] = {fileName.c_str()};
  shader.setStringsWithLengthsAndNames(&text, &len, names, 1);
  std::string preamble;
  // The list ends at the entry whose Name is null. A null Definition defines the macro as empty.
  for (const D3DXMACRO* d = defines; d && d->Name; ++d)
    preamble += std::string("#define ") + d->Name + " " + (d->Definition ? d->Definition : "") + "\n";
  if (!preamble.empty()) shader.setPreamble(preamble.c_str());
  // The source's entry function is renamed to "main" in the SPIR-V. The final step relies on this
  // when it looks for "void main()" in the GLSL.
  shader.setEntryPoint("main");
  shader.setSourceEntryPoint(entry);
  shader.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientVulkan, 100);
  shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
  shader.setEnvTargetHlslFunctionality1();
  const EShMessages msgs =
      (EShMessages)(EShMsgReadHlsl | EShMsgHlslDX9Compatible | EShMsgSpvRules | EShMsgVulkanRules);
  if (!shader.parse(GetDefaultResources(), 100, false, msgs)) {
    *errors = FormatErrors(std::string(shader.getInfoLog()) + shader.getInfoDebugLog(), fileName);
    return false;
  }
  // Declared after `shader` and so destroyed before it, as glslang requires of a program that
  // refers to its shaders.
  glslang::TProgram program;
  program.addShader(&shader);
  if (!program.link(msgs) || !program.getIntermediate(stage)) {
    *errors = FormatErrors(std::string(program.getInfoLog()) + program.getInfoDebugLog(), fileName);
    return false;
  }
  std::vector<uint32_t> spirv;
  glslang::SpvOptions spvOptions;
  spvOptions.disableOptimizer = false;
  glslang::GlslangToSpv(*program.getIntermediate(stage), spirv, &spvOptions);
  if (spirv.empty()) {
    *errors = fileName + "(1,1): error X3000: no code generated\n";
    return false;
  }

  // SPIRV-Cross reports failure by throwing. The handler at the end turns that into an ordinary
  // error message, so no exception of this kind reaches the D3DX caller.
  try {
    spirv_cross::CompilerGLSL glsl(std::move(spirv));
    spirv_cross::ShaderResources res = glsl.get_shader_resources();
    ShaderInfo out;
    out.pixel = pixel;
    out.version = version;
    const std::string block = pixel ? "BrvPixelConstants" : "BrvVertexConstants";

    // Constants of the globals' block.
    if (res.uniform_buffers.size() > 1) {
      *errors = fileName + "(1,1): error X3000: constant buffers are not supported by this profile\n";
      return false;
    }
    // Register files: placed constants first, then the others the shader uses in declaration
    // order, each in the lowest run of free registers that holds it.
    const uint32_t floatLimit = pixel ? 224 : 256;
    std::vector<std::string> owner[3];  // per set (b, i, c): the constant in each register
    owner[D3DXRS_FLOAT4].assign(floatLimit, {});
    owner[D3DXRS_INT4].assign(16, {});
    owner[D3DXRS_BOOL].assign(16, {});
    std::vector<ShaderConstant> unplaced;
    // Claims a run of registers for a constant. Size and overlap are both checked before anything
    // is marked, so a refusal leaves the file unchanged. The stored names let the overlap message
    // tell which constant is in the way.
    auto take = [&](ShaderConstant& c, uint32_t reg) -> bool {
      std::vector<std::string>& file = owner[c.set];
      if ((uint64_t)reg + c.regCount > file.size()) {
        *errors = fileName + "(1,1): error X4500: '" + c.name + "' does not fit in the registers from " +
                  "cib"[c.set == D3DXRS_FLOAT4 ? 0 : c.set == D3DXRS_INT4 ? 1 : 2] + std::to_string(reg) + "\n";
        return false;
      }
      for (uint32_t r = reg; r < reg + c.regCount; ++r)
        if (!file[r].empty()) {
          *errors = fileName + "(1,1): error X4500: overlapping register semantics: '" + c.name + "' and '" +
                    file[r] + "'\n";
          return false;
        }
      for (uint32_t r = reg; r < reg + c.regCount; ++r) file[r] = c.name;
      c.reg = reg;
      return true;
    };
    for (const auto& ub : res.uniform_buffers) {
      std::vector<bool> used;
      // Collects the indices of the members the code reads. An index beyond the vector's end was
      // not seen and counts as unused.
      for (const spirv_cross::BufferRange& r : glsl.get_active_buffer_ranges(ub.id)) {
        if (r.index >= used.size()) used.resize(r.index + 1, false);
        used[r.index] = true;
      }
      const spirv_cross::SPIRType& bt = glsl.get_type(ub.base_type_id);
      // Size of the whole block, unread members included, since the offsets of the others were
      // laid out with those in place.
      out.blockSize = (uint32_t)glsl.get_declared_struct_size(bt);
      glsl.set_name(ub.base_type_id, block);
      glsl.set_name(ub.id, pixel ? "brv_pc" : "brv_vc");
      // The two stages use different binding points, so both blocks can be bound at the same time.
      glsl.set_decoration(ub.id, spv::DecorationBinding, pixel ? kPixelBlockBinding : kVertexBlockBinding);
      glsl.unset_decoration(ub.id, spv::DecorationDescriptorSet);
      for (uint32_t i = 0; i < bt.member_types.size(); ++i) {
        if (i >= used.size() || !used[i]) continue;  // the table lists only what the code reads
        const spirv_cross::SPIRType& mt = glsl.get_type(bt.member_types[i]);
        ShaderConstant c;
        c.name = glsl.get_member_name(ub.base_type_id, i);
        if (mt.basetype == spirv_cross::SPIRType::Float) c.type = D3DXPT_FLOAT, c.kind = kKindFloat;
        else if (mt.basetype == spirv_cross::SPIRType::Int || mt.basetype == spirv_cross::SPIRType::UInt)
          c.type = D3DXPT_INT, c.kind = kKindInt;
        else if (mt.basetype == spirv_cross::SPIRType::Boolean) c.type = D3DXPT_BOOL, c.kind = kKindBool;
        else continue;  // structures are not reachable through the table
        // Booleans reach SPIR-V as integers (a uniform block holds no booleans): the source says
        // which they were.
        if (c.type == D3DXPT_INT && DeclaredBool(src, c.name)) c.type = D3DXPT_BOOL;
        // Arrays of arrays, and arrays whose size is not a literal, do not fit the one element
        // count and stride that a constant records, so they are left out.
        if (mt.array.size() > 1 || (mt.array.size() == 1 && !mt.array_size_literal[0])) continue;
        c.elements = mt.array.empty() ? 1 : mt.array[0];
        if (c.elements == 0) continue;
        c.offset = glsl.type_struct_member_offset(bt, i);
        c.arrayStride = mt.array.empty() ? 0 : glsl.type_struct_member_array_stride(bt, i);
        if (mt.columns > 1) {
          // The SPIR-V matrix is the transpose of the HLSL one, so its RowMajor decoration marks a
          // column-major HLSL matrix. A default float4x3 then has 3 registers of 4 components, and
          // a row_major one 4 registers of 3.
          const bool rowMajor = glsl.has_member_decoration(ub.base_type_id, i, spv::DecorationRowMajor);
          c.rows = mt.columns, c.columns = mt.vecsize;  // glslang keeps HLSL rows as SPIR-V columns
          c.cls = rowMajor ? D3DXPC_MATRIX_COLUMNS : D3DXPC_MATRIX_ROWS;
          c.regsPerElem = rowMajor ? c.columns : c.rows;
          c.comps = rowMajor ? c.rows : c.columns;
          c.regStride = glsl.type_struct_member_matrix_stride(bt, i);
        } else {
          c.rows = 1, c.columns = mt.vecsize;
          c.cls = mt.vecsize > 1 ? D3DXPC_VECTOR : D3DXPC_SCALAR;
          c.regsPerElem = 1, c.comps = mt.vecsize, c.regStride = 16;
        }
        c.set = D3DXRS_FLOAT4;
        c.regCount = c.regsPerElem * c.elements;
        c.defaults = FindDefaults(src, c.name);
        const size_t want = (size_t)c.rows * c.columns * c.elements;
        // Surplus numbers are dropped, so the defaults never exceed what the constant can hold.
        if (c.defaults.size() > want) c.defaults.resize(want);
        const Placement* place = nullptr;
        // The loop does not stop at a match, so if several placements for this stage name the
        // constant, the last one in the source holds.
        for (const auto& [name, p] : placements)
          if (name == c.name) place = &p;
        if (!place) {
          // Set aside until all placed constants have their registers; otherwise an unplaced one
          // could occupy a register that a later declaration asks for.
          unplaced.push_back(std::move(c));
          continue;
        }
        // Integer and boolean registers hold integer and boolean scalars or vectors only.
        if (place->set != 'c') {
          const bool fits = c.cls == D3DXPC_SCALAR || (place->set == 'i' && c.cls == D3DXPC_VECTOR);
          if (!fits || c.type != (place->set == 'i' ? D3DXPT_INT : D3DXPT_BOOL)) {
            *errors = fileName + "(1,1): error X4500: '" + c.name + "' cannot be placed in register " + place->set +
                      std::to_string(place->reg) + "\n";
            return false;
          }
          c.set = place->set == 'i' ? D3DXRS_INT4 : D3DXRS_BOOL;
          if (c.set == D3DXRS_BOOL) c.comps = 1;
        }
        if (!take(c, place->reg)) return false;
        out.constants.push_back(std::move(c));
      }
    }
    for (ShaderConstant& c : unplaced) {
      const std::vector<std::string>& file = owner[D3DXRS_FLOAT4];
      uint32_t reg = 0;
      // Finds the lowest run that fits. With c0, c1 and c3 taken and two registers wanted, the run
      // at c2 breaks at c3, the search resumes at c4, and c4 and c5 are taken.
      for (; reg + c.regCount <= file.size(); ++reg) {
        uint32_t r = reg;
        while (r < reg + c.regCount && file[r].empty()) ++r;
        if (r == reg + c.regCount) break;
        reg = r;  // skip past the taken register
      }
      if (reg + c.regCount > file.size()) {
        *errors = fileName + "(1,1): error X5629: too many constants ('" + c.name + "' finds no " +
                  std::to_string(c.regCount) + " free registers)\n";
        return false;
      }
      if (!take(c, reg)) return false;
      out.constants.push_back(std::move(c));
    }

    // Samplers: register sN is texture stage N.
    std::vector<bool> usedUnit(16, false);
    // Samplers are handled in two passes. The first reserves the units that bindings ask for, and
    // the second gives the remaining samplers the lowest free ones, so these cannot take a
    // requested unit.
    std::vector<std::pair<uint32_t, ShaderConstant>> pending;
    const auto active = glsl.get_active_interface_variables();
    for (const auto& s : res.sampled_images) {
      if (!active.count(s.id)) continue;  // declared but never sampled: no register
      const spirv_cross::SPIRType& t = glsl.get_type(s.type_id);
      ShaderConstant c;
      c.name = s.name;
      c.set = D3DXRS_SAMPLER;
      c.cls = D3DXPC_OBJECT;
      switch (t.image.dim) {
        case spv::Dim1D: c.type = D3DXPT_SAMPLER1D; break;
        case spv::Dim3D: c.type = D3DXPT_SAMPLER3D; break;
        case spv::DimCube: c.type = D3DXPT_SAMPLERCUBE; break;
        default: c.type = D3DXPT_SAMPLER2D; break;
      }
      c.regCount = 1;
      c.regsPerElem = 1;
      if (!t.array.empty()) {
        *errors = fileName + "(1,1): error X3000: sampler arrays are not supported\n";
        return false;
      }
      // Units run from 0 to 15, and 16 stands for "none yet". A binding out of range, or one that
      // an earlier sampler already has, is treated the same way.
      uint32_t unit = glsl.has_decoration(s.id, spv::DecorationBinding) ? glsl.get_decoration(s.id, spv::DecorationBinding)
                                                                        : 16;
      if (unit < 16 && !usedUnit[unit]) usedUnit[unit] = true;
      else unit = 16;
      c.reg = unit;
      pending.push_back({s.id, c});
    }
    for (auto& [id, c] : pending) {
      if (c.reg == 16) {
        uint32_t u = 0;
        while (u < 16 && usedUnit[u]) ++u;
        if (u == 16) {
          *errors = fileName + "(1,1): error X4509: too many samplers\n";
          return false;
        }
        usedUnit[u] = true;
        c.reg = u;
      }
      glsl.set_decoration(id, spv::DecorationBinding, c.reg);
      glsl.unset_decoration(id, spv::DecorationDescriptorSet);
      // Only the GLSL name changes; the table keeps the source's. The stage prefix keeps samplers
      // of the same name in the vertex and pixel shader separate uniforms once both are linked
      // into one program.
      glsl.set_name(id, std::string(pixel ? "brv_ps_" : "brv_vs_") + c.name);
      out.constants.push_back(c);
    }
    // The table lists constants by register file (c, i, b, s) and register, as a reader expects.
    std::stable_sort(out.constants.begin(), out.constants.end(), [](const ShaderConstant& a, const ShaderConstant& b) {
      // A rank of its own is needed because the D3DXREGISTER_SET values do not follow this order.
      // A constant at c5 comes before one at i0, and within a file the lower register is first.
      auto rank = [](uint32_t set) { return set == D3DXRS_FLOAT4 ? 0 : set == D3DXRS_INT4 ? 1 : set == D3DXRS_BOOL ? 2 : 3; };
      return rank(a.set) != rank(b.set) ? rank(a.set) < rank(b.set) : a.reg < b.reg;
    });
    if (!res.separate_images.empty() || !res.separate_samplers.empty() || !res.storage_buffers.empty()) {
      *errors = fileName + "(1,1): error X3000: object type not supported by this profile\n";
      return false;
    }

    // Stage inputs and outputs.
    std::vector<Varying> varyings;
    int serial = 0;
    // Gives a stage variable a unique token and records what the token stands for. The GLSL text
    // is rewritten from that list after compile(). False means the variable has no semantic to
    // match it by.
    auto varyingFor = [&](const spirv_cross::Resource& r, bool output) -> bool {
      const std::string semText = glsl.get_decoration_string(r.id, spv::DecorationUserSemantic);
      const Semantic sem = SplitSemantic(semText);
      const spirv_cross::SPIRType& t = glsl.get_type(r.type_id);
      Varying v;
      v.token = "brv_io_" + std::to_string(serial++);
      glsl.set_name(r.id, v.token);
      const std::string sw = Swizzle(t.vecsize);
      // The built-in varyings hold float vectors, so integers, matrices and arrays go on to the
      // plain varyings whatever their semantic.
      const bool floats = t.basetype == spirv_cross::SPIRType::Float && t.columns == 1 && t.array.empty();
      if (!pixel && output && (sem.name == "POSITION" || sem.name == "SV_POSITION") && floats) {
        v.target = "gl_Position" + sw;
        info->outputs |= 0x100;  // position written
      } else if (floats && sem.name == "TEXCOORD" && sem.index < 8) {
        v.target = "gl_TexCoord[" + std::to_string(sem.index) + "]" + sw;
      } else if (floats && sem.name == "COLOR" && sem.index < 2 && !(pixel && output)) {
        // GL uses different names for a colour on its two sides: the vertex shader writes
        // gl_FrontColor and the pixel shader reads the result as gl_Color.
        static const char* kColor[2][2] = {{"gl_FrontColor", "gl_FrontSecondaryColor"}, {"gl_Color", "gl_SecondaryColor"}};
        v.target = std::string(kColor[pixel ? 1 : 0][sem.index]) + sw;
      } else if (floats && !pixel && output && (sem.name == "FOG")) {
        // The built-in is a single float. A wider output leaves the target empty and becomes a
        // plain varying.
        v.target = t.vecsize == 1 ? "gl_FogFragCoord" : "";
      } else if (floats && !pixel && output && sem.name == "PSIZE") {
        v.target = t.vecsize == 1 ? "gl_PointSize" : "";
      }
      if (v.target.empty()) {
        if (pixel && output) return true;  // colour outputs are handled by the caller
        // Without a semantic there is no name by which the two stages could agree, so the caller
        // reports an error.
        if (sem.name.empty()) return false;
        // Any other semantic: a plain varying named after it, matched by name between the stages.
        v.plain = std::string(output ? "out " : "in ") + "brv_v_" + sem.name + std::to_string(sem.index);
        v.target = "brv_v_" + sem.name + std::to_string(sem.index);
      }
      varyings.push_back(v);
      return true;
    };

    if (!pixel) {
      uint32_t usedLoc = 0;
      std::vector<std::pair<const spirv_cross::Resource*, Semantic>> later;
      for (const auto& r : res.stage_inputs) {
        const Semantic sem = SplitSemantic(glsl.get_decoration_string(r.id, spv::DecorationUserSemantic));
        const int usage = DeclUsage(sem.name);
        if (usage < 0) {
          *errors = fileName + "(1,1): error X4502: invalid input semantic '" + sem.name + "'\n";
          return false;
        }
        const int loc = PreferredLocation(usage, sem.index);
        // `usedLoc` has one bit per location. An input whose preferred location is already taken,
        // as with a repeated semantic, waits with those that have no preference.
        if (loc >= 0 && !(usedLoc & (1u << loc))) {
          usedLoc |= 1u << loc;
          glsl.set_decoration(r.id, spv::DecorationLocation, (uint32_t)loc);
          out.inputs.push_back({(uint32_t)usage, sem.index, (uint32_t)loc});
        } else {
          later.push_back({&r, sem});
        }
      }
      for (auto& [r, sem] : later) {
        // Runs after all preferred locations are settled. With POSITION0 at 0 and NORMAL0 at 2, a
        // TESSFACTOR0 input gets location 1.
        uint32_t loc = 0;
        while (loc < 16 && (usedLoc & (1u << loc))) ++loc;
        if (loc == 16) {
          *errors = fileName + "(1,1): error X4502: too many vertex inputs\n";
          return false;
        }
        usedLoc |= 1u << loc;
        glsl.set_decoration(r->id, spv::DecorationLocation, loc);
        out.inputs.push_back({(uint32_t)DeclUsage(sem.name), sem.index, loc});
      }
      for (const auto& r : res.stage_outputs)
        if (!varyingFor(r, true)) {
          *errors = fileName + "(1,1): error X4502: invalid output semantic\n";
          return false;
        }
      // varyingFor marks a written position with bit 0x100, which lies above the colour bits. It
      // is cleared again below so that it does not end up in the stored outputs. A position
      // written as a SPIR-V built-in is accepted as well.
      bool position = (info->outputs & 0x100) != 0;
      for (const auto& b : res.builtin_outputs)
        if (b.builtin == spv::BuiltInPosition) position = true;
      info->outputs &= ~0x100u;
      if (!position) {
        *errors = fileName + "(1,1): error X4502: Shader must minimally write all four components of POSITION\n";
        return false;
      }
    } else {
      for (const auto& r : res.stage_inputs) {
        const Semantic sem = SplitSemantic(glsl.get_decoration_string(r.id, spv::DecorationUserSemantic));
        // Position cannot be read in a pixel shader. Below version 3.0 only texture coordinates
        // and colours reach this stage.
        if (sem.name == "POSITION" || sem.name == "SV_POSITION" ||
            (version < D3DPS_VERSION(3, 0) && sem.name != "TEXCOORD" && sem.name != "COLOR")) {
          *errors = fileName + "(1,1): error X4502: invalid input semantic '" + sem.name + "': Legal indices are in [0,7]\n";
          return false;
        }
        if (!varyingFor(r, false)) {
          *errors = fileName + "(1,1): error X4502: invalid input semantic\n";
          return false;
        }
      }
      for (const auto& r : res.stage_outputs) {
        const Semantic sem = SplitSemantic(glsl.get_decoration_string(r.id, spv::DecorationUserSemantic));
        const bool color = sem.name == "COLOR" || sem.name == "SV_TARGET";
        if (!color || sem.index > 3) {
          *errors = fileName + "(1,1): error X4502: invalid output semantic '" + sem.name + "'\n";
          return false;
        }
        // The semantic's index serves as both the output location and the bit in `outputs`. A
        // shader that writes COLOR0 and COLOR2 ends up with outputs 5.
        glsl.set_decoration(r.id, spv::DecorationLocation, sem.index);
        glsl.set_name(r.id, "brv_color" + std::to_string(sem.index));
        out.outputs |= 1u << sem.index;
      }
    }

    spirv_cross::CompilerGLSL::Options options;
    options.version = 450;
    options.es = false;
    // Asks for GLSL meant for OpenGL, where descriptor sets do not exist; that is why those
    // decorations were removed from the block and the samplers.
    options.vulkan_semantics = false;
    options.enable_420pack_extension = true;
    glsl.set_common_options(options);
    // Names, bindings and locations must all be set before this call, as it writes them into the
    // text.
    std::string code = glsl.compile();

    // The compatibility profile, for the built-in varyings.
    code = Replace(code, "#version 450\n", "#version 450 compatibility\n");
    // Declarations of the mapped varyings become macros.
    std::string result;
    std::istringstream lines(code);
    std::string line;
    while (std::getline(lines, line)) {
      bool replaced = false;
      for (const auto& v : varyings) {
        // With the leading space and the semicolon, "brv_io_1" does not match the declaration of
        // "brv_io_11".
        const std::string decl = " " + v.token + ";";
        if (line.size() >= decl.size() && line.compare(line.size() - decl.size(), decl.size(), decl) == 0 &&
            (line.find(" in ") != std::string::npos || line.find(" out ") != std::string::npos ||
             line.rfind("in ", 0) == 0 || line.rfind("out ", 0) == 0)) {
          if (!v.plain.empty()) {
            // keep the type SPIRV-Cross wrote, drop its location
            const size_t typeEnd = line.size() - decl.size();
            const size_t dir = line.find(pixel ? "in " : "out ");
            const size_t typeStart = dir == std::string::npos ? 0 : dir + (pixel ? 3 : 4);
            result += std::string(pixel ? "in " : "out ") + line.substr(typeStart, typeEnd - typeStart) + " " +
                      v.target + ";\n";
          }
          // A declaration such as "layout(location = 0) in vec2 brv_io_0;" becomes "#define
          // brv_io_0 gl_TexCoord[0].xy", so the code that uses the token stays as it is. For plain
          // varyings the macro follows the new declaration.
          result += "#define " + v.token + " " + v.target + "\n";
          replaced = true;
          break;
        }
      }
      if (!replaced) result += line + "\n";
    }
    if (!pixel) {
      // Direct3D's window is upside down to GL's, and its pixel centres lie half a pixel away.
      if (result.find("void main()\n") == std::string::npos) {
        *errors = fileName + "(1,1): error X3000: translation failed\n";
        return false;
      }
      // The translated function gets another name so that a new main can call it and then adjust
      // the position it wrote.
      result = Replace(result, "void main()\n", "void brv_main()\n");
      // Both offsets are multiplied by w, so after the perspective divide they are the same at
      // every depth. With w = 1, y = 0.5 and a y offset of 0, the result is -0.5. The device has
      // to supply brv_adjust.
      result += "\nuniform vec2 brv_adjust;\nvoid main()\n{\n    brv_main();\n"
                "    gl_Position.x += gl_Position.w * brv_adjust.x;\n"
                "    gl_Position.y = gl_Position.w * brv_adjust.y - gl_Position.y;\n}\n";
    }
    out.glsl = std::move(result);
    // `info` also served varyingFor as working storage, so its outputs must be 0 on entry; bits
    // set by the caller would be carried into the result.
    out.outputs |= info->outputs;
    *info = std::move(out);
    return true;
  } catch (const std::exception& e) {
    *errors = fileName + "(1,1): error X3000: " + e.what() + "\n";
    return false;
  }
}

// ---- the translation cache -----------------------------------------------------------------------------
std::string CacheDir() {
  // This variable wins whenever it is set, even to nothing. The two below it count as missing when
  // empty, and without any of them there is no cache either.
  if (const char* d = getenv("BRIVANE_SHADER_CACHE")) return d;  // empty: no cache
  if (const char* x = getenv("XDG_CACHE_HOME"); x && *x) return std::string(x) + "/brivane/shaders";
  if (const char* h = getenv("HOME"); h && *h) return std::string(h) + "/.cache/brivane/shaders";
  return {};
}

// Two 64-bit hashes over the same bytes, each with its own step, give a 128-bit file name. It
// identifies an input in the cache and is not meant as a cryptographic hash.
struct Hash128 {
  uint64_t a = 1469598103934665603ull, b = 0x9E3779B97F4A7C15ull;
  void Add(const void* p, size_t n) {
    const uint8_t* s = (const uint8_t*)p;
    for (size_t i = 0; i < n; ++i) {
      a = (a ^ s[i]) * 1099511628211ull;
      b = (b ^ s[i]) * 0x100000001B3ull + 0x632BE59BD9B4E019ull;
      b ^= b >> 29;
    }
  }
  void Add(const std::string& s) {
    // The length goes in first, so that the pairs "ab", "c" and "a", "bc" give different keys.
    const uint64_t n = s.size();
    Add(&n, sizeof n);
    Add(s.data(), s.size());
  }
  std::string Hex() const {
    char buf[40];
    snprintf(buf, sizeof buf, "%016llx%016llx", (unsigned long long)a, (unsigned long long)b);
    return buf;
  }
};

std::string TranslatorVersion() {
  // Part of every cache key. When a change to Translate alters its result, this text must change
  // too, or entries made earlier would still be used.
  return "glslang " + std::to_string(GLSLANG_VERSION_MAJOR) + "." + std::to_string(GLSLANG_VERSION_MINOR) + "." +
         std::to_string(GLSLANG_VERSION_PATCH) + " spirv-cross 450compat layout " + std::to_string(kShaderLayout) +
         " translator 3";
}

std::string CacheKey(const std::string& src, const char* entry, const char* profile, const D3DXMACRO* defines,
                     DWORD flags) {
  Hash128 h;
  h.Add(TranslatorVersion());
  std::string p(profile);
  for (auto& ch : p) ch = (char)tolower((unsigned char)ch);
  h.Add(p);
  h.Add(std::string(entry));
  for (const D3DXMACRO* d = defines; d && d->Name; ++d) {
    // Order counts: the same macros listed differently give another key. A null definition hashes
    // like an empty one, as both produce the same preamble.
    h.Add(std::string(d->Name));
    h.Add(std::string(d->Definition ? d->Definition : ""));
  }
  h.Add(&flags, sizeof flags);
  h.Add(src);
  return h.Hex();
}

// Any problem, from a missing file to a bad checksum, returns false, and the caller then
// translates as if nothing were cached. The outputs are assigned only after all checks.
bool CacheRead(const std::string& path, bool pixel, DWORD version, std::vector<uint8_t>* bytes, ShaderInfo* info) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size < kShaderHeaderWords * 4 || size > (16u << 20)) return false;
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::vector<uint8_t> data((size_t)size);
  if (!f.read(reinterpret_cast<char*>(data.data()), (std::streamsize)size)) return false;
  ShaderInfo got;
  if (!ReadShaderFunction(data.data(), data.size(), &got)) return false;
  // Stage and version must also match the request, so an entry for another profile is not used
  // even if it lies under this name.
  if (got.pixel != pixel || got.version != version) return false;
  *bytes = std::move(data);
  *info = std::move(got);
  return true;
}

// Failures are silent, because the caller already has the bytes and loses only the chance to reuse
// them.
void CacheWrite(const std::string& dir, const std::string& path, const std::vector<uint8_t>& bytes) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return;
  // Written under a temporary name and then renamed, so a reader does not find a half-written
  // entry at `path`. The process id keeps the temporary files of different processes apart.
  const std::string tmp = path + ".tmp" + std::to_string((long)getpid());
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) return;
    f.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
    if (!f) {
      f.close();
      std::filesystem::remove(tmp, ec);
      return;
    }
  }
  std::filesystem::rename(tmp, path, ec);
  if (ec) std::filesystem::remove(tmp, ec);
}

HRESULT Compile(const std::string& src, const std::string& fileName, const D3DXMACRO* defines, LPCSTR entry,
                LPCSTR profile, DWORD flags, LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrors,
                LPD3DXCONSTANTTABLE* ppTable) {
  // Cleared before any check, so that after a failure the caller does not find old pointers in
  // them.
  if (ppShader) *ppShader = nullptr;
  if (ppErrors) *ppErrors = nullptr;
  if (ppTable) *ppTable = nullptr;
  // Puts the message in the error buffer, if one was asked for, and passes the result code through
  // so it can be returned directly.
  auto fail = [&](const std::string& msg, HRESULT hr) {
    if (ppErrors) *ppErrors = MakeBuffer(msg.data(), msg.size(), true);
    return hr;
  };
  if (!entry || !*entry) return fail(fileName + "(1,1): error X3000: no entry point given\n", D3DERR_INVALIDCALL);
  bool pixel = false;
  DWORD version = 0;
  if (!ParseProfile(profile, &pixel, &version))
    return fail(std::string("error X3000: unknown profile '") + (profile ? profile : "") + "'\n", D3DERR_INVALIDCALL);

  // The entry point must be a function of the source (glslang would otherwise compile an empty one).
  {
    std::string e;
    for (const char* c = entry; *c; ++c) {
      // Letters, digits and underscores only, which also means the name can go into the pattern
      // below without escaping.
      if (!isalnum((unsigned char)*c) && *c != '_') return fail(fileName + "(1,1): error X3000: bad entry point name\n", D3DERR_INVALIDCALL);
      e.push_back(*c);
    }
    // The character before the name must not belong to an identifier, so an entry "main" is not
    // satisfied by "domain(".
    const std::regex fn("(^|[^A-Za-z0-9_])" + e + "\\s*\\(");
    if (!std::regex_search(src, fn))
      return fail(fileName + "(1,1): error X3501: '" + e + "': entrypoint not found\n", E_FAIL);
  }
  ShaderInfo info;
  std::vector<uint8_t> bytes;
  const std::string dir = CacheDir();
  const std::string path = dir.empty() ? std::string() : dir + "/" + CacheKey(src, entry, profile, defines, flags) + ".bsh";
  if (path.empty() || !CacheRead(path, pixel, version, &bytes, &info)) {
    std::string errors;
    // Returns before the cache is written, so errors are not stored and the same bad source is
    // translated again next time.
    if (!Translate(src, fileName, entry, pixel, version, defines, &info, &errors)) return fail(errors, E_FAIL);
    bytes = WriteShaderFunction(info);
    if (!path.empty()) CacheWrite(dir, path, bytes);
  }
  // The shader buffer and the table get the same bytes, whether they came from the cache or from a
  // new translation.
  if (ppShader) *ppShader = MakeBuffer(bytes.data(), bytes.size(), false);
  if (ppTable) *ppTable = MakeTable(info, bytes);
  return D3D_OK;
}

}  // namespace
}  // namespace d3d

namespace d3dtest {
int ShaderTranslations() { return d3d::gTranslations.load(); }
}  // namespace d3dtest

using namespace d3d;

HRESULT D3DXCompileShader(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines, LPD3DXINCLUDE,
                          LPCSTR pFunctionName, LPCSTR pProfile, DWORD Flags, LPD3DXBUFFER* ppShader,
                          LPD3DXBUFFER* ppErrorMsgs, LPD3DXCONSTANTTABLE* ppConstantTable) {
  if (!pSrcData) {
    if (ppShader) *ppShader = nullptr;
    if (ppErrorMsgs) *ppErrorMsgs = nullptr;
    if (ppConstantTable) *ppConstantTable = nullptr;
    return D3DERR_INVALIDCALL;
  }
  // The length counts the source's bytes; a terminator inside ends it.
  const std::string src(pSrcData, strnlen(pSrcData, SrcDataLen));
  return Compile(src, "memory", pDefines, pFunctionName, pProfile, Flags, ppShader, ppErrorMsgs, ppConstantTable);
}

HRESULT D3DXCompileShaderFromFileA(LPCSTR pSrcFile, const D3DXMACRO* pDefines, LPD3DXINCLUDE, LPCSTR pFunctionName,
                                   LPCSTR pProfile, DWORD Flags, LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs,
                                   LPD3DXCONSTANTTABLE* ppConstantTable) {
  if (ppShader) *ppShader = nullptr;
  if (ppErrorMsgs) *ppErrorMsgs = nullptr;
  if (ppConstantTable) *ppConstantTable = nullptr;
  if (!pSrcFile) return D3DERR_INVALIDCALL;
  std::ifstream f(pSrcFile, std::ios::binary);
  // The outputs were cleared above, so a missing file yields D3DERR_NOTFOUND and no error text.
  if (!f) return D3DERR_NOTFOUND;
  std::string src((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The path stands where "memory" does for sources in memory, so messages begin with the file's
  // name.
  return Compile(src, pSrcFile, pDefines, pFunctionName, pProfile, Flags, ppShader, ppErrorMsgs, ppConstantTable);
}

HRESULT D3DXGetShaderConstantTable(const DWORD* pFunction, LPD3DXCONSTANTTABLE* ppConstantTable) {
  if (!ppConstantTable) return D3DERR_INVALIDCALL;
  *ppConstantTable = nullptr;
  // The caller gives no length, so it comes from the header. ReadShaderFunction then checks the
  // checksum and contents over that many bytes, all of which must be readable.
  const size_t size = ShaderFunctionSize(pFunction);
  ShaderInfo info;
  if (!size || !ReadShaderFunction(reinterpret_cast<const uint8_t*>(pFunction), size, &info))
    return D3DXERR_INVALIDDATA;
  std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(pFunction), reinterpret_cast<const uint8_t*>(pFunction) + size);
  *ppConstantTable = MakeTable(info, bytes);
  return D3D_OK;
}

DWORD D3DXGetShaderVersion(const DWORD* pFunction) {
  // Only the header is tested, so a version can be returned for a function whose payload would not
  // pass ReadShaderFunction. Zero means null or not one of ours.
  if (!ShaderFunctionSize(pFunction)) return 0;
  return pFunction[0];
}
