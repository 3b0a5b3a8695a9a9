// Writing and reading the stand-in's shader functions (layout in shader_blob.h).
#include "shader_blob.h"

#include <cstring>

namespace d3d {
namespace {

// Upper bound, 16 MiB, on a function's total size. Both ReadShaderFunction and ShaderFunctionSize
// apply it, so a corrupt total word cannot lead to a huge read.
constexpr size_t kMaxFunctionBytes = 16u << 20;
constexpr uint32_t kMaxItems = 4096;

// Covers the bytes after the header words. The writer and the reader must hash exactly the same
// range, or every function is refused.
uint32_t Checksum(const uint8_t* p, size_t n) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

struct Writer {
  std::vector<uint8_t> out;
  void U(uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    out.insert(out.end(), b, b + 4);
  }
  // The length word holds the unpadded size, and zeros then bring the output to a multiple of
  // four. A five-byte name takes 4 + 8 bytes, so the next word stays aligned.
  void S(const std::string& s) {
    U((uint32_t)s.size());
    out.insert(out.end(), s.begin(), s.end());
    while (out.size() % 4) out.push_back(0);
  }
};

struct Reader {
  const uint8_t* p;
  size_t n, at = 0;
  bool ok = true;
  uint32_t U() {
    // `at` never passes `n`, so the subtraction cannot wrap. Once a read fails, `ok` stays false
    // and later reads give 0, which lets callers read several fields and test once.
    if (!ok || n - at < 4) {
      ok = false;
      return 0;
    }
    uint32_t v = p[at] | (uint32_t)p[at + 1] << 8 | (uint32_t)p[at + 2] << 16 | (uint32_t)p[at + 3] << 24;
    at += 4;
    return v;
  }
  std::string S() {
    const uint32_t len = U();
    // Widened before rounding up, so that a length near 2^32 does not wrap to a small number where
    // size_t has 64 bits.
    const size_t padded = (size_t(len) + 3) & ~size_t(3);
    if (!ok || padded > n - at) {
      ok = false;
      return {};
    }
    std::string s(reinterpret_cast<const char*>(p + at), len);
    at += padded;
    return s;
  }
};

}  // namespace

std::vector<uint8_t> WriteShaderFunction(const ShaderInfo& info) {
  Writer w;
  w.U(info.version);
  w.U(kShaderMagic);
  w.U(0);  // total, patched below
  w.U(0);  // checksum, patched below
  w.U(kShaderLayout);
  w.U(info.pixel ? 1 : 0);
  w.U(info.blockSize);
  w.U(info.outputs);
  w.S(info.glsl);
  w.U((uint32_t)info.constants.size());
  for (const auto& c : info.constants) {
    w.S(c.name);
    const uint32_t v[15] = {c.set,    c.reg,    c.regCount,    c.cls,       c.type,        c.rows,  c.columns, c.elements,
                            c.offset, c.arrayStride, c.regStride, c.regsPerElem, c.comps, c.kind, 0};
    for (uint32_t x : v) w.U(x);
    w.U((uint32_t)c.defaults.size());
    for (float f : c.defaults) {
      uint32_t b;
      memcpy(&b, &f, 4);
      w.U(b);
    }
  }
  w.U((uint32_t)info.inputs.size());
  for (const auto& i : info.inputs) w.U(i.usage), w.U(i.usageIndex), w.U(i.location);
  // Total and checksum are known only now. The checksum starts after the five header words, so
  // patching words 2 and 3 does not change it.
  const uint32_t total = (uint32_t)w.out.size();
  memcpy(w.out.data() + 8, &total, 4);
  const uint32_t sum = Checksum(w.out.data() + kShaderHeaderWords * 4, total - kShaderHeaderWords * 4);
  memcpy(w.out.data() + 12, &sum, 4);
  return w.out;
}

bool ReadShaderFunction(const uint8_t* data, size_t size, ShaderInfo* out) {
  if (!data || size < kShaderHeaderWords * 4 || size > kMaxFunctionBytes) return false;
  Reader r{data, size};
  ShaderInfo info;
  info.version = r.U();
  if (r.U() != kShaderMagic) return false;
  // The total word must equal the size given, so neither a truncated function nor one with
  // trailing bytes gets through.
  if (r.U() != size) return false;
  const uint32_t sum = r.U();
  if (r.U() != kShaderLayout) return false;
  if (Checksum(data + kShaderHeaderWords * 4, size - kShaderHeaderWords * 4) != sum) return false;
  // The high half of the version token tells the stage, 0xFFFE for vertex and 0xFFFF for pixel.
  // The separate pixel word has to agree with it.
  const uint32_t kind = info.version >> 16;
  if (kind != 0xFFFE && kind != 0xFFFF) return false;
  info.pixel = r.U() != 0;
  if (info.pixel != (kind == 0xFFFF)) return false;
  info.blockSize = r.U();
  info.outputs = r.U();
  info.glsl = r.S();
  const uint32_t nc = r.U();
  if (!r.ok || nc > kMaxItems) return false;
  for (uint32_t i = 0; i < nc && r.ok; ++i) {
    ShaderConstant c;
    c.name = r.S();
    uint32_t v[15];
    for (auto& x : v) x = r.U();
    c.set = v[0], c.reg = v[1], c.regCount = v[2], c.cls = v[3], c.type = v[4], c.rows = v[5], c.columns = v[6];
    c.elements = v[7], c.offset = v[8], c.arrayStride = v[9], c.regStride = v[10], c.regsPerElem = v[11];
    c.comps = v[12], c.kind = v[13];
    const uint32_t nd = r.U();
    // Tested against the bytes left before the resize, so a false count cannot cause a large
    // allocation.
    if (!r.ok || nd > 4096 || (uint64_t)nd * 4 > size - r.at) return false;
    c.defaults.resize(nd);
    for (auto& f : c.defaults) {
      const uint32_t b = r.U();
      memcpy(&f, &b, 4);
    }
    if (c.comps > 4 || c.rows > 4 || c.columns > 4 || c.elements == 0 || c.elements > 4096 || c.regsPerElem > 4)
      return false;
    if (c.set == D3DXRS_FLOAT4 || c.set == D3DXRS_INT4 || c.set == D3DXRS_BOOL) {
      // Every register the table may copy into the block must lie inside it.
      if ((uint64_t)c.regsPerElem * c.elements != c.regCount) return false;
      // End of the last component of the last register. With offset 64, two elements 64 apart,
      // four registers 16 apart and four components: 64 + 64 + 48 + 16 = 192, which blockSize must
      // reach.
      const uint64_t last = (uint64_t)c.offset + (uint64_t)(c.elements - 1) * c.arrayStride +
                            (uint64_t)(c.regsPerElem ? c.regsPerElem - 1 : 0) * c.regStride + c.comps * 4;
      if (last > info.blockSize) return false;
    }
    if (c.reg + (uint64_t)c.regCount > 256) return false;
    info.constants.push_back(std::move(c));
  }
  const uint32_t ni = r.U();
  if (!r.ok || ni > 32) return false;
  for (uint32_t i = 0; i < ni; ++i) {
    ShaderInput in;
    in.usage = r.U(), in.usageIndex = r.U(), in.location = r.U();
    if (in.location >= 16) return false;
    info.inputs.push_back(in);
  }
  // The payload must be used up exactly. `*out` is assigned only after this, so a failed read
  // leaves the caller's object as it was.
  if (!r.ok || r.at != size || info.glsl.empty()) return false;
  *out = std::move(info);
  return true;
}

// Looks at the header alone and checks neither checksum nor payload. Callers that need the
// contents pass the result on to ReadShaderFunction.
size_t ShaderFunctionSize(const DWORD* function) {
  if (!function) return 0;
  if (function[1] != kShaderMagic) return 0;
  const size_t total = function[2];
  if (total < kShaderHeaderWords * 4 || total > kMaxFunctionBytes || total % 4) return 0;
  return total;
}

}  // namespace d3d
