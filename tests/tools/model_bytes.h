// A strict reader of the `.vmd` and `.v` files as the importer writes them, independent of the
// converter's code: it checks every size field and end marker on the way and hands back the
// meshes with their triangles in the order the engine draws them (a `.vmd` version 3 file has
// each triangle's first and third index exchanged on load).
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace modelbytes {

// One mesh from either format. ReadVmd leaves the bone index, level count, bounds and format at
// zero, because it reads no such fields.
struct Mesh {
  std::string name, texture;
  int boneIndex = 0, lodCount = 0;
  float min[3] = {}, max[3] = {};
  uint32_t format = 0;
  std::vector<float> pos, nrm, uv;  // 3, 3, 2 per vertex
  std::vector<uint32_t> idx;
};

// One record of the skeleton, filled by ReadV only; ids and parents are stored as read, without
// checking that they refer to each other.
struct Bone {
  std::string name;
  int id = 0, parent = 0;
  float pos[3], rot[4], scale[3];
};

// Both readers append to the lists and may stop halfway, so pass a fresh object and use it only
// after a true result.
struct File {
  std::string modelName;
  int capacities[5] = {};
  std::vector<Bone> bones;
  std::vector<Mesh> meshes;
};

// A bounds-checked reading position over bytes it does not own, so the buffer must outlive it. at_
// never passes n_, which keeps the unsigned subtraction n_ - at_ from wrapping. A failed compound
// read may already have moved the position.
class Cursor {
 public:
  Cursor(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  // Joins the bytes lowest first whatever the host's byte order: 12 21 00 00 gives 0x2112.
  bool U32(uint32_t* v) {
    if (n_ - at_ < 4) return false;
    *v = uint32_t(p_[at_]) | uint32_t(p_[at_ + 1]) << 8 | uint32_t(p_[at_ + 2]) << 16 |
         uint32_t(p_[at_ + 3]) << 24;
    at_ += 4;
    return true;
  }
  bool I32(int* v) {
    uint32_t u;
    if (!U32(&u)) return false;
    *v = int(int32_t(u));
    return true;
  }
  bool F32(float* v) {
    uint32_t u;
    if (!U32(&u)) return false;
    // Copies the bit pattern; a cast would convert the integer's value instead.
    memcpy(v, &u, 4);
    return true;
  }
  bool Floats(float* v, int n) {
    for (int i = 0; i < n; ++i)
      if (!F32(v + i)) return false;
    return true;
  }
  bool Str(std::string* s) {
    // The search stops at the end of this cursor's range, so a string without its closing zero
    // fails rather than running into the next chunk.
    const void* end = memchr(p_ + at_, 0, n_ - at_);
    if (!end) return false;
    size_t len = static_cast<const uint8_t*>(end) - (p_ + at_);
    s->assign(reinterpret_cast<const char*>(p_ + at_), len);
    at_ += len + 1;
    return true;
  }
  size_t At() const { return at_; }
  size_t Left() const { return n_ - at_; }
  // A cursor over the next `size` bytes; this one moves past them.
  bool Sub(uint32_t size, Cursor* sub) {
    if (Left() < size) return false;
    *sub = Cursor(p_ + at_, size);
    at_ += size;
    return true;
  }

 private:
  const uint8_t* p_;
  size_t n_, at_ = 0;
};

// Returns false so that a caller can record the reason and leave in one statement.
inline bool Fail(std::string* why, const std::string& text) {
  *why = text;
  return false;
}

// The mesh-data chunk body: format, counts, byte counts and the bytes, nothing left over.
inline bool ReadMeshData(Cursor c, Mesh* m, std::string* why) {
  int nv, ni, vb, ib;
  if (!c.U32(&m->format) || !c.I32(&nv) || !c.I32(&ni) || !c.I32(&vb)) return Fail(why, "mesh data header");
  if (m->format != 0x2112) return Fail(why, "unexpected vertex format");
  // A vertex is eight floats, 32 bytes, so 24 vertices must declare 768.
  if (nv < 0 || ni < 0 || vb != nv * 32 || size_t(vb) > c.Left()) return Fail(why, "vertex byte count");
  m->pos.resize(size_t(nv) * 3), m->nrm.resize(size_t(nv) * 3), m->uv.resize(size_t(nv) * 2);
  for (int v = 0; v < nv; ++v)
    if (!c.Floats(&m->pos[v * 3], 3) || !c.Floats(&m->nrm[v * 3], 3) || !c.Floats(&m->uv[v * 2], 2))
      return Fail(why, "vertices");
  // The index bytes must fill the rest exactly: 36 indices need 144 bytes.
  if (!c.I32(&ib) || ib != ni * 4 || size_t(ib) != c.Left()) return Fail(why, "index byte count");
  m->idx.resize(ni);
  for (int i = 0; i < ni; ++i)
    if (!c.U32(&m->idx[i])) return Fail(why, "indices");
  return true;
}

// Each chunk is an id, a body size and a body, while a list ends with the bare id 0xFFFFFFFF and
// no size. The outer level holds one model chunk and its end marker; the bodies are then walked
// through nested cursors.
inline bool ReadV(const std::vector<uint8_t>& bytes, File* f, std::string* why) {
  Cursor top(bytes.data(), bytes.size());
  uint32_t id, size;
  if (!top.U32(&id) || id != 0x10000 || !top.U32(&size)) return Fail(why, "no model chunk first");
  Cursor model(nullptr, 0);
  if (!top.Sub(size, &model)) return Fail(why, "model chunk size");
  if (!top.U32(&id) || id != 0xFFFFFFFFu || top.Left() != 0) return Fail(why, "top-level end marker");
  for (;;) {
    if (!model.U32(&id)) return Fail(why, "model chunk list not closed");
    if (id == 0xFFFFFFFFu) break;
    Cursor body(nullptr, 0);
    if (!model.U32(&size) || !model.Sub(size, &body)) return Fail(why, "model sub-chunk size");
    if (id == 0x10001) {
      if (!body.Str(&f->modelName)) return Fail(why, "model name");
      for (int& cap : f->capacities)
        if (!body.I32(&cap)) return Fail(why, "model info");
      if (body.Left()) return Fail(why, "model info size");
    } else if (id == 0x10020) {
      int n;
      if (!body.I32(&n) || n < 0) return Fail(why, "bone count");
      for (int i = 0; i < n; ++i) {
        Cursor b(nullptr, 0);
        Bone bone;
        // This reuses the outer id and size, which is harmless because the branch is already
        // chosen and the outer loop reads both anew.
        if (!body.U32(&id) || id != 0x10021 || !body.U32(&size) || !body.Sub(size, &b))
          return Fail(why, "bone chunk");
        // A bone called "root" takes 5 bytes of name, 8 of integers and 40 of floats, 53 in total.
        if (!b.Str(&bone.name) || !b.I32(&bone.id) || !b.I32(&bone.parent) || !b.Floats(bone.pos, 3) ||
            !b.Floats(bone.rot, 4) || !b.Floats(bone.scale, 3) || b.Left())
          return Fail(why, "bone record");
        f->bones.push_back(bone);
      }
      if (body.Left()) return Fail(why, "bones chunk size");
    } else if (id == 0x10010) {
      Mesh m;
      // The two sub-chunks may come in either order, but the mesh counts only once both have been
      // seen.
      bool info = false, data = false;
      for (;;) {
        if (!body.U32(&id)) return Fail(why, "mesh chunk list not closed");
        if (id == 0xFFFFFFFFu) break;
        Cursor sub(nullptr, 0);
        if (!body.U32(&size) || !body.Sub(size, &sub)) return Fail(why, "mesh sub-chunk size");
        if (id == 0x10013) {
          // Read only to step over the field; its value is not kept.
          int slot;
          if (!sub.Str(&m.name) || !sub.Str(&m.texture) || !sub.I32(&m.boneIndex) || !sub.I32(&slot) ||
              !sub.I32(&m.lodCount) || !sub.Floats(m.min, 3) || !sub.Floats(m.max, 3) || sub.Left())
            return Fail(why, "mesh info");
          info = true;
        } else if (id == 0x10011) {
          if (size != sub.Left()) return Fail(why, "mesh data size");
          if (!ReadMeshData(sub, &m, why)) return false;
          // The 20 is the five 4-byte fields around the arrays, so 3 vertices and 3 indices make
          // 96 + 12 + 20 = 128.
          if (size != m.pos.size() / 3 * 32 + m.idx.size() * 4 + 20) return Fail(why, "mesh data size field");
          data = true;
        } else {
          return Fail(why, "unexpected mesh sub-chunk");
        }
      }
      if (!info || !data || body.Left()) return Fail(why, "mesh chunk incomplete");
      f->meshes.push_back(std::move(m));
    } else {
      return Fail(why, "unexpected model sub-chunk");
    }
  }
  if (model.Left()) return Fail(why, "bytes after the model chunk list");
  return true;
}

// This format has no chunk sizes, so fields are read strictly in sequence and one wrong count
// shifts all that follows. The version is handed back for the caller to judge; only 3 changes how
// triangles are read.
inline bool ReadVmd(const std::vector<uint8_t>& bytes, File* f, std::string* why, int* version) {
  // Comparing four bytes includes the literal's closing zero.
  if (bytes.size() < 8 || memcmp(bytes.data(), "VMD", 4) != 0) return Fail(why, "magic");
  Cursor c(bytes.data() + 4, bytes.size() - 4);
  int count;
  if (!c.I32(version) || !c.I32(&count) || count < 0) return Fail(why, "header");
  for (int k = 0; k < count; ++k) {
    Mesh m;
    int reserved, nv, ni, second, extra;
    // A vertex takes 36 bytes here. Dividing what is left, rather than multiplying nv, avoids
    // overflow and bounds the resizes below: 72 bytes left allow 2 vertices.
    if (!c.I32(&reserved) || !c.Str(&m.name) || !c.I32(&nv) || nv < 0 || size_t(nv) > c.Left() / 36)
      return Fail(why, "mesh header");
    // The single name field fills both members, so callers can check texture names as they do for
    // ReadV.
    m.texture = m.name;
    m.pos.resize(size_t(nv) * 3), m.nrm.resize(size_t(nv) * 3), m.uv.resize(size_t(nv) * 2);
    for (int v = 0; v < nv; ++v) {
      // This extra word between normal and texture coordinates is why a vertex is 4 bytes longer
      // than in ReadV.
      uint32_t unused;
      if (!c.Floats(&m.pos[v * 3], 3) || !c.Floats(&m.nrm[v * 3], 3) || !c.U32(&unused) ||
          !c.Floats(&m.uv[v * 2], 2))
        return Fail(why, "vertices");
    }
    if (!c.I32(&ni) || ni < 0 || ni % 3 || size_t(ni) > c.Left() / 4) return Fail(why, "index count");
    m.idx.resize(ni);
    for (int i = 0; i < ni; ++i)
      if (!c.U32(&m.idx[i])) return Fail(why, "indices");
    // Indices 4, 5, 6 become 6, 5, 4, which reverses the facing and makes the list comparable with
    // the one from ReadV.
    if (*version == 3)
      for (int i = 0; i + 2 < ni; i += 3) std::swap(m.idx[i], m.idx[i + 2]);
    // Both closing integers must be zero, which also exposes a misplaced position before the next
    // mesh.
    if (!c.I32(&second) || second != 0 || !c.I32(&extra) || extra != 0) return Fail(why, "mesh trailer");
    f->meshes.push_back(std::move(m));
  }
  if (c.Left()) return Fail(why, "bytes after the last mesh");
  return true;
}

}  // namespace modelbytes
