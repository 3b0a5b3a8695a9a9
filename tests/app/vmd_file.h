// Writes flat model files (.vmd, version 2) of horizontal squares for the tests.
#pragma once
#include <fstream>
#include <string>
#include <vector>

namespace apptest {

// Collects the whole model file in one byte vector and writes it out in a single call at the end.
// VmdInt and VmdFloat append four raw bytes through VmdPut, so numbers keep the host's byte order
// and the statement order in WriteVmd is the file layout.
inline void VmdPut(std::vector<char>& b, const void* p, size_t n) {
  const char* c = static_cast<const char*>(p);
  b.insert(b.end(), c, c + n);
}
inline void VmdInt(std::vector<char>& b, int v) { VmdPut(b, &v, 4); }
inline void VmdFloat(std::vector<char>& b, float v) { VmdPut(b, &v, 4); }

struct VmdSquare {
  float cx, y, cz, half;
};

// One mesh per square, each facing up (+y), four vertices and two triangles.
inline void WriteVmd(const std::string& path, const std::vector<VmdSquare>& squares) {
  std::vector<char> b;
  // Four bytes: three letters plus the literal's closing zero.
  VmdPut(b, "VMD", 4);
  VmdInt(b, 2);
  VmdInt(b, (int)squares.size());
  for (const VmdSquare& s : squares) {
    VmdInt(b, 0);
    VmdPut(b, "square", 7);
    VmdInt(b, 4);
    const float xs[4] = {s.cx - s.half, s.cx + s.half, s.cx + s.half, s.cx - s.half};
    const float zs[4] = {s.cz - s.half, s.cz - s.half, s.cz + s.half, s.cz + s.half};
    for (int i = 0; i < 4; ++i) {
      VmdFloat(b, xs[i]);
      VmdFloat(b, s.y);
      VmdFloat(b, zs[i]);
      VmdFloat(b, 0);
      VmdFloat(b, 1);
      VmdFloat(b, 0);
      VmdInt(b, 0);
      VmdFloat(b, (i == 1 || i == 2) ? 1.0f : 0.0f);
      VmdFloat(b, i >= 2 ? 1.0f : 0.0f);
    }
    VmdInt(b, 6);
    // Both triangles share the diagonal from corner 0, at (cx - half, cz - half), to corner 2, at
    // (cx + half, cz + half).
    for (int i : {0, 1, 2, 0, 2, 3}) VmdInt(b, i);
    VmdInt(b, 0);
    VmdInt(b, 0);
  }
  std::ofstream f(path, std::ios::binary);
  f.write(b.data(), (std::streamsize)b.size());
}

}  // namespace apptest
