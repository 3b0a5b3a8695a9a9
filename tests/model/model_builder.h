// Writers of small binary model files for the loader tests and the fuzz seeds: a little-endian
// byte buffer with chunk framing, and ready-made bodies of the chunks the loaders know.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace modelfile {

class Bytes {
 public:
  std::vector<uint8_t> data;

  Bytes& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) data.push_back((uint8_t)(v >> (8 * i)));
    return *this;
  }
  Bytes& I32(int32_t v) { return U32((uint32_t)v); }
  Bytes& F32(float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return U32(u);
  }
  Bytes& Floats(std::initializer_list<float> fs) {
    for (float f : fs) F32(f);
    return *this;
  }
  Bytes& Str(const char* s) {
    data.insert(data.end(), s, s + strlen(s) + 1);
    return *this;
  }
  Bytes& Raw(const void* p, size_t n) {
    data.insert(data.end(), (const uint8_t*)p, (const uint8_t*)p + n);
    return *this;
  }
  Bytes& Append(const Bytes& o) { return Raw(o.data.data(), o.data.size()); }
  // id, the body's size, the body.
  Bytes& Chunk(uint32_t id, const Bytes& body) {
    U32(id).U32((uint32_t)body.data.size());
    return Append(body);
  }
  Bytes& End() { return U32(0xFFFFFFFFu); }
  size_t size() const { return data.size(); }

  // Little-endian u32 at byte offset at (overwrites, for corrupting a valid file).
  void Patch(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) data[at + i] = (uint8_t)(v >> (8 * i));
  }
};

inline bool WriteFile(const std::string& path, const Bytes& b) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(b.data.data(), 1, b.data.size(), f) == b.data.size();
  return fclose(f) == 0 && ok;
}

// ---- .v pieces -------------------------------------------------------------------------------

// Body of a mesh-data chunk: format 0x2112 (position, normal, one 2-float set, 32-bit indices).
struct Vertex {
  float p[3], n[3], uv[2];
};
inline Bytes MeshDataBody(const std::vector<Vertex>& vs, const std::vector<uint32_t>& is,
                          uint32_t format = 0x2112) {
  Bytes b;
  b.U32(format).I32((int)vs.size()).I32((int)is.size()).I32((int)(vs.size() * 32));
  for (const Vertex& v : vs) b.Floats({v.p[0], v.p[1], v.p[2], v.n[0], v.n[1], v.n[2], v.uv[0], v.uv[1]});
  b.I32((int)(is.size() * 4));
  for (uint32_t i : is) b.U32(i);
  return b;
}

inline Bytes MeshInfoBody(const char* name, const char* texture, int bone, int lod, const float lo[3],
                          const float hi[3]) {
  Bytes b;
  b.Str(name).Str(texture).I32(bone).I32(0).I32(lod);
  b.Floats({lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]});
  return b;
}

inline Bytes BoneBody(const char* name, int id, int parent, const float pos[3], const float rot[4],
                      const float scale[3]) {
  Bytes b;
  b.Str(name).I32(id).I32(parent);
  b.Floats({pos[0], pos[1], pos[2], rot[0], rot[1], rot[2], rot[3], scale[0], scale[1], scale[2]});
  return b;
}

inline Bytes ModelInfoBody(const char* name, int animations, int meshes, int statics, int morphs, int skins) {
  Bytes b;
  b.Str(name).I32(animations).I32(meshes).I32(statics).I32(morphs).I32(skins);
  return b;
}

// A triangle in the z = 0 plane: (0,0,0), (1,0,0), (0,1,0).
inline std::vector<Vertex> Triangle(float dx = 0) {
  return {{{dx, 0, 0}, {0, 0, 1}, {0, 0}}, {{dx + 1, 0, 0}, {0, 0, 1}, {1, 0}}, {{dx, 1, 0}, {0, 0, 1}, {0, 1}}};
}

// ---- .vmd pieces -----------------------------------------------------------------------------

struct VmdVertex {
  float p[3], n[3];
  uint32_t ignored;
  float uv[2];
};

// One mesh record; uv2 empty for meshes without a second coordinate set.
inline Bytes VmdMesh(const std::vector<VmdVertex>& vs, const std::vector<uint32_t>& is,
                     const std::vector<float>& uv2 = {}, int extraBlocks = 0) {
  Bytes b;
  b.I32(7).Str("ignored name").I32((int)vs.size());
  for (const VmdVertex& v : vs) {
    b.Floats({v.p[0], v.p[1], v.p[2], v.n[0], v.n[1], v.n[2]});
    b.U32(v.ignored);
    b.Floats({v.uv[0], v.uv[1]});
  }
  b.I32((int)is.size());
  for (uint32_t i : is) b.U32(i);
  if (uv2.empty()) {
    b.I32(0);
  } else {
    b.I32((int)(uv2.size() / 2));
    for (float f : uv2) b.F32(f);
    b.Str("set2");
  }
  b.I32(extraBlocks);
  for (int e = 0; e < extraBlocks; ++e) b.I32(1).I32(2).I32(10).I32(11);
  return b;
}

inline Bytes Vmd(int version, const std::vector<Bytes>& meshes) {
  Bytes b;
  b.Raw("VMD", 4).I32(version).I32((int)meshes.size());
  for (const Bytes& m : meshes) b.Append(m);
  return b;
}

inline std::vector<VmdVertex> VmdQuad() {
  return {{{0, 0, 0}, {0, 0, 1}, 0xDEADBEEF, {0, 0}},
          {{2, 0, 0}, {0, 0, 1}, 0xDEADBEEF, {1, 0}},
          {{2, 3, 0}, {0, 0, 1}, 0xDEADBEEF, {1, 1}},
          {{0, 3, -1}, {0, 0, 1}, 0xDEADBEEF, {0, 1}}};
}

}  // namespace modelfile
