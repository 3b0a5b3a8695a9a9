// Loaders of the binary model files. The whole file is read into memory first; a cursor that
// knows where its data ends walks it, so no count or size from the file can lead a read past the
// buffer.
#include "model/vkModelFile.h"

#include <cstring>
#include <strings.h>

#include "core/vkFile.h"
#include "core/vkIFace.h"
#include "core/vkLog.h"
#include "core/vkReader.h"
#include "image/vkTexture.h"
#include "material/vkShaderMgr.h"
#include "model/vkMesh.h"
#include "model/vkMeshBase.h"
#include "model/vkModel.h"
#include "model/vkPointBox.h"
#include "render/vkRDevBase.h"

namespace {

// A read cursor over [p, end).
struct Cursor {
  const uint8_t* p = nullptr;
  const uint8_t* end = nullptr;

  size_t Left() const { return p < end ? (size_t)(end - p) : 0; }

  bool U32(uint32_t& v) {
    if (Left() < 4) return false;
    v = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
    p += 4;
    return true;
  }
  bool I32(int& v) {
    uint32_t u;
    if (!U32(u)) return false;
    v = (int)(int32_t)u;
    return true;
  }
  bool F32(float& v) {
    uint32_t u;
    if (!U32(u)) return false;
    memcpy(&v, &u, sizeof v);
    return true;
  }
  bool Vec3(VKVEC3& v) { return F32(v.x) && F32(v.y) && F32(v.z); }
  bool Quat(VKQUAT& q) { return F32(q.x) && F32(q.y) && F32(q.z) && F32(q.w); }
  bool Matrix(VKMATRIX& m) {
    for (float& f : m.m)
      if (!F32(f)) return false;
    return true;
  }
  // A NUL-terminated string; false when no NUL comes before the end.
  bool Str(VKSTR* out) {
    size_t n = Left();
    const void* zero = n ? memchr(p, 0, n) : nullptr;
    if (!zero) return false;
    if (out) out->Set((const char*)p);
    p = (const uint8_t*)zero + 1;
    return true;
  }
  bool Skip(uint64_t n) {
    if (n > Left()) return false;
    p += n;
    return true;
  }
};

enum NextResult { kChunk, kEnd, kBad };

// The next chunk of a list: its id and a cursor over its body; the list cursor moves past it.
// kEnd at V_CHUNK_END or when the data runs out; kBad (with a red line) when the size runs past
// the list.
NextResult NextChunk(Cursor& list, uint32_t& id, Cursor& body, const char* file) {
  if (!list.U32(id) || id == V_CHUNK_END) return kEnd;
  uint32_t size;
  if (!list.U32(size)) {
    vkLog(VKLOG_ERROR, "%s: chunk 0x%X has no size", file, id);
    return kBad;
  }
  if ((size_t)size > list.Left()) {
    vkLog(VKLOG_ERROR, "%s: chunk 0x%X of %u bytes runs past its container (%u bytes left)", file, id, size,
          (unsigned)list.Left());
    return kBad;
  }
  body.p = list.p;
  body.end = list.p + size;
  list.p += size;
  return kChunk;
}

struct VLoad {
  const char* file;
  vkModel* model;
  bool device;
};

// Capacities announced by a file only size the lists when the rest of the file could hold that
// many entries.
void Presize(vk::List<vkMesh*>& list, int capacity, size_t bytesLeft, size_t leastBytes) {
  if (capacity <= 0 || (uint64_t)capacity > bytesLeft / leastBytes) return;
  if (list.count == 0) list.Reserve(capacity);
}

// Mesh chunks take at least an id, a size and an end marker.
const size_t kLeastMeshChunk = 12;

void ReadModelInfo(VLoad& ld, Cursor c, size_t bytesLeft) {
  VKSTR name;
  int animations, meshes, statics, morphs, skins;
  if (!c.Str(&name) || !c.I32(animations) || !c.I32(meshes) || !c.I32(statics) || !c.I32(morphs) ||
      !c.I32(skins)) {
    vkLog(VKLOG_ERROR, "%s: V_CHUNKID_MODEL_INFO does not fit its chunk, skipped", ld.file);
    return;
  }
  ld.model->name = name;
  Presize(ld.model->meshes, meshes, bytesLeft, kLeastMeshChunk);
  Presize(ld.model->staticMeshes, statics, bytesLeft, kLeastMeshChunk);
  Presize(ld.model->morphMeshes, morphs, bytesLeft, kLeastMeshChunk);
  Presize(ld.model->skinMeshes, skins, bytesLeft, kLeastMeshChunk);
}

void ReadMeshInfo(VLoad& ld, vkMesh* mesh, Cursor c, bool second) {
  VKSTR name, texture;
  int bone, slot, lod;
  VKVEC3 lo, hi;
  uint32_t kindFlags = 0;
  if (!c.Str(&name) || !c.Str(&texture) || !c.I32(bone) || !c.I32(slot) || !c.I32(lod) || !c.Vec3(lo) ||
      !c.Vec3(hi) || (second && !c.U32(kindFlags))) {
    vkLog(VKLOG_ERROR, "%s: %s does not fit its chunk, skipped", ld.file,
          second ? "V_CHUNKID_MESH_INFO2" : "V_CHUNKID_MESH_INFO");
    return;
  }
  mesh->name = name;
  mesh->textureName = texture;
  mesh->bone = bone;
  mesh->texture = slot;  // replaced by texture or material binding
  mesh->lodCount = lod;
  mesh->boundMin = lo;
  mesh->boundMax = hi;
  if (second) {
    // A mesh chunk holds a static mesh whatever kind its header names: the skinned, morph and
    // effect lists of the model only ever hold meshes of those classes. The flags are taken,
    // except the level-count flag, which follows the levels read.
    uint8_t f = (uint8_t)(kindFlags >> 8);
    mesh->flags = (uint8_t)((f & ~VKMESH_MULTILEVEL) | (mesh->flags & VKMESH_MULTILEVEL));
  }
  // The level list is sized in advance only for a plausible count; more levels still fit.
  if (lod > 0 && lod <= 64 && mesh->levels.count == 0) mesh->levels.Reserve(lod);
}

// Static mesh: a chunk list of MESH_DATA and MESH_INFO(2). False when the list itself is broken.
bool ReadMesh(VLoad& ld, Cursor list) {
  vkMesh* mesh = new (std::nothrow) vkMesh;
  if (!mesh) return false;
  uint32_t id;
  Cursor body;
  NextResult r;
  while ((r = NextChunk(list, id, body, ld.file)) == kChunk) {
    if (id == V_CHUNKID_MESH_DATA) {
      vkMeshBase* level = nullptr;
      const uint8_t* at = body.p;
      uint32_t size = (uint32_t)body.Left();
      // Bytes after the data the body describes (padding by some writer) are stepped over, not
      // taken as a reason to lose the level.
      int64_t used = vkMeshDataBodySize(body.p, body.end);
      if (used > 0 && used < (int64_t)size) {
        vkLog(VKLOG_ERROR, "%s: mesh %d%s%s: %u bytes after its mesh data are ignored", ld.file, ld.model->meshes.count,
              mesh->name.text ? " " : "", mesh->name.c_str(), size - (uint32_t)used);
        size = (uint32_t)used;
      }
      if (!vkReadMeshData(&level, &at, body.end, size, ld.device)) {
        vkLog(VKLOG_ERROR, "%s: mesh data of mesh %s skipped", ld.file, mesh->name.c_str());
        continue;
      }
      // An empty level has nothing to draw and is not kept.
      if (level->vertexCount == 0 || level->indexCount == 0) {
        delete level;
        continue;
      }
      mesh->AddLevel(level);
    } else if (id == V_CHUNKID_MESH_INFO || id == V_CHUNKID_MESH_INFO2) {
      ReadMeshInfo(ld, mesh, body, id == V_CHUNKID_MESH_INFO2);
    }
  }
  if (r == kBad) {
    delete mesh;
    return false;
  }
  if (mesh->levels.count > 0) mesh->SetLOD(0);
  if (!ld.model->AddMesh(mesh)) delete mesh;
  return true;
}

// Least bytes of a bone sub-chunk: header, an empty name, ID, parent, position, rotation, scale.
const size_t kLeastBoneChunk = 8 + 1 + 4 + 4 + 12 + 16 + 12;

bool ReadBoneRecord(Cursor c, defBone& b, bool withMatrix) {
  int id, parentID;
  VKSTR name;
  VKVEC3 pos, scale;
  VKQUAT rot;
  VKMATRIX inv{};
  if (!c.Str(&name) || !c.I32(id) || !c.I32(parentID) || !c.Vec3(pos) || !c.Quat(rot) || !c.Vec3(scale))
    return false;
  if (withMatrix && !c.Matrix(inv)) return false;
  b.name = name;
  b.ID = id;
  b.parentID = parentID;
  b.position = pos;
  b.rotation = rot;
  b.scale = scale;
  b.inverseBind = inv;
  b.flags = VKBONE_POSITION | VKBONE_ROTATION;
  return true;
}

// Bone table: a count, then that many BONE / BONE2 sub-chunks (others are stepped over). The
// bones that can be read are kept in their places, so that meshes and tracks still find their
// bones by index; whatever is missing or broken is named in red. Sub-chunks are framed by the
// table's own chunk, so nothing here can stop the rest of the model from loading.
void ReadBones(VLoad& ld, Cursor c) {
  vkModel* model = ld.model;
  int n;
  if (!c.I32(n) || n < 0) {
    vkLog(VKLOG_ERROR, "%s: V_CHUNKID_BONES has no usable bone count, its bones are dropped", ld.file);
    return;
  }
  // Room for no more bones than the chunk's bytes could hold, whatever the count says.
  uint64_t fit = c.Left() / kLeastBoneChunk;
  int room = (uint64_t)n < fit ? n : (int)fit;
  if (!model->bones.Resize(room)) {
    vkLog(VKLOG_ERROR, "%s: no room for %d bones, the bone table is dropped", ld.file, room);
    model->bones.Resize(0);
    model->FinishBones();
    return;
  }
  int read = 0;
  uint32_t id;
  Cursor body;
  NextResult r = kChunk;
  bool broken = false;
  while (read < n && (r = NextChunk(c, id, body, ld.file)) == kChunk) {
    if (id != V_CHUNKID_BONE && id != V_CHUNKID_BONE2) continue;
    // Every bone chunk takes at least kLeastBoneChunk bytes, so room is never exceeded.
    if (read >= room || !ReadBoneRecord(body, model->bones.bones.items[read], id == V_CHUNKID_BONE2)) {
      vkLog(VKLOG_ERROR, "%s: bone %d does not fit its chunk", ld.file, read);
      broken = true;
      break;
    }
    ++read;
  }
  if (read < n) {
    vkLog(VKLOG_ERROR, "%s: V_CHUNKID_BONES announces %d bones but holds %d%s: the table keeps %d, %d dropped", ld.file,
          n, read, broken ? " readable ones" : "", read, n - read);
  } else if (r == kChunk) {
    // Bones past the announced count are not read; say how many there were.
    int extra = 0;
    while ((r = NextChunk(c, id, body, ld.file)) == kChunk)
      if (id == V_CHUNKID_BONE || id == V_CHUNKID_BONE2) ++extra;
    if (extra > 0)
      vkLog(VKLOG_ERROR, "%s: V_CHUNKID_BONES holds %d more bone%s than the %d it announces, dropped", ld.file, extra,
            extra == 1 ? "" : "s", n);
  }
  model->bones.Truncate(read);
  model->FinishBones();
}

bool ReadModel(VLoad& ld, Cursor list) {
  uint32_t id;
  Cursor body;
  NextResult r;
  while ((r = NextChunk(list, id, body, ld.file)) == kChunk) {
    switch (id) {
      case V_CHUNKID_MODEL_INFO:
        ReadModelInfo(ld, body, list.Left());
        break;
      case V_CHUNKID_MESH:
        if (!ReadMesh(ld, body)) return false;
        break;
      case V_CHUNKID_BONES:
        ReadBones(ld, body);
        break;
      default:
        break;  // stepped over by its size
    }
  }
  return r != kBad;
}

void FinishModel(vkModel* model) {
  for (int i = 0; i < model->meshes.count; ++i) {
    vkMesh* mesh = model->meshes.items[i];
    if (mesh && mesh->levels.count > 0) mesh->SetLOD(0);
  }
  model->SetWorldMatrix(vk::Identity());
  model->ComputeBoundingBox();
}

// True when the next chunk of c is one that only stands inside a model chunk.
bool StartsModelChunk(Cursor c) {
  uint32_t id;
  if (!c.U32(id)) return false;
  switch (id) {
    case V_CHUNKID_MODEL_INFO:
    case V_CHUNKID_MESH:
    case V_CHUNKID_BONES:
    case V_CHUNKID_ANIMATION:
    case V_CHUNKID_ANIMATION2:
    case V_CHUNKID_SKIN_MESH:
    case V_CHUNKID_MORPH_MESH:
    case V_CHUNKID_SHADOW_MESH:
      return true;
    default:
      return false;
  }
}

// The whole file in memory, or null (the opener has logged why).
vkFile* OpenWhole(const char* path) {
  if (!path || !vkOpenFile) return nullptr;
  return vkOpenFile(path, nullptr);
}

}  // namespace

bool vkLoadVMemory(const void* data, int size, const char* name, vkModel* model, vkShaderMgr* /*materials*/,
                   bool device) {
  if (!model || !data || size < 0) return false;
  VLoad ld{name ? name : "", model, device};
  Cursor file{(const uint8_t*)data, (const uint8_t*)data + size};
  uint32_t id;
  Cursor body;
  NextResult r;
  while ((r = NextChunk(file, id, body, ld.file)) == kChunk) {
    if (id != V_CHUNKID_MODEL) continue;
    if (body.Left() == 0 && StartsModelChunk(file)) {
      // A writer that never filled in the size: the model's chunks follow the header.
      vkLog(VKLOG_ERROR, "%s: V_CHUNKID_MODEL gives its size as 0 but model chunks follow it; they are read as its body",
            ld.file);
      body = file;
    }
    if (!ReadModel(ld, body)) return false;
    FinishModel(model);
    return true;
  }
  if (r == kEnd) vkLog(VKLOG_ERROR, "%s: no model chunk", ld.file);
  return false;
}

bool vkLoadV(const char* path, vkModel* model, vkShaderMgr* materials, bool device) {
  vkFile* f = OpenWhole(path);
  if (!f) return false;
  bool ok = vkLoadVMemory(f->data, f->size, path, model, materials, device);
  delete f;
  return ok;
}

// ---- .vmd -------------------------------------------------------------------------------------

namespace {

const size_t kVmdVertexBytes = 36;
const uint32_t kDeviceLevelBit = 0x4000u;
// reserved, an empty name, and the five counts that follow it
const size_t kLeastVmdMesh = 4 + 1 + 4 + 4 + 4 + 4;

bool VmdFail(const char* file, const char* why, int mesh) {
  vkLog(VKLOG_ERROR, "%s: mesh %d: %s", file, mesh, why);
  return false;
}

// Writes n vertex records (position, normal, an unused word, the first coordinate pair) into the
// vertices at out, laid out as level says, with the second coordinate pairs when there are any
// (an array of their own in the file), and returns the box of the positions.
vkbox::PointBox CopyVmdVertices(uint8_t* out, const vkMeshBase& level, const uint8_t* rec, const uint8_t* pairs,
                                int n) {
  const size_t stride = (size_t)level.stride;
  const int normalAt = level.normalOffset, tex0At = level.texOffset[0], tex1At = level.texOffset[1];
  vkbox::PointBox box;
  if (pairs) {
    for (int i = 0; i < n; ++i, out += stride, rec += kVmdVertexBytes, pairs += 8) {
      memcpy(out, rec, 12);
      memcpy(out + normalAt, rec + 12, 12);
      memcpy(out + tex0At, rec + 28, 8);
      memcpy(out + tex1At, pairs, 8);
      box.Add(rec);
    }
  } else {
    for (int i = 0; i < n; ++i, out += stride, rec += kVmdVertexBytes) {
      memcpy(out, rec, 12);
      memcpy(out + normalAt, rec + 12, 12);
      memcpy(out + tex0At, rec + 28, 8);
      box.Add(rec);
    }
  }
  return box;
}

bool ReadVmdMesh(Cursor& c, int version, int index, const char* file, vkModel* model, bool device) {
  int reserved, vertexCount, indexCount, second, extra;
  if (!c.I32(reserved) || !c.Str(nullptr) || !c.I32(vertexCount)) return VmdFail(file, "truncated header", index);
  if (vertexCount < 0 || (uint64_t)vertexCount > c.Left() / kVmdVertexBytes)
    return VmdFail(file, "vertex count runs past the file", index);
  Cursor vertices = c;
  c.p += (size_t)vertexCount * kVmdVertexBytes;
  if (!c.I32(indexCount) || indexCount < 0 || (uint64_t)indexCount > c.Left() / 4)
    return VmdFail(file, "index count runs past the file", index);
  Cursor indices = c;
  c.p += (size_t)indexCount * 4;
  if (!c.I32(second)) return VmdFail(file, "truncated after the indices", index);
  Cursor uv2;
  if (second > 0) {
    // One pair per vertex, whatever the count says, then a name.
    if ((uint64_t)vertexCount * 8 > c.Left()) return VmdFail(file, "second coordinate set runs past the file", index);
    uv2 = c;
    c.p += (size_t)vertexCount * 8;
    if (!c.Str(nullptr)) return VmdFail(file, "truncated after the second coordinate set", index);
  }
  if (!c.I32(extra) || extra < 0 || (uint64_t)extra > c.Left() / 8) return VmdFail(file, "bad extra block count", index);
  for (int e = 0; e < extra; ++e) {
    int ignored, n;
    if (!c.I32(ignored) || !c.I32(n) || n < 0 || !c.Skip((uint64_t)n * 4))
      return VmdFail(file, "extra block runs past the file", index);
  }
  uint32_t format = second > 0 ? VMD_FORMAT_UV2 : VMD_FORMAT;
  // Every index names a vertex of this mesh. Without a device the level is a plain memory level,
  // whose indices are checked as they are copied in: one pass over them instead of two. Should
  // its arrays not be had, or with a device (which may refuse a level), the indices are checked
  // before a level is asked for, so that a damaged mesh is reported the same way either way.
  // The level is made as vkMesh::Create makes it, except that its arrays are not cleared: every
  // byte is written below.
  vkRDevBase* dev = vkRDevice.device;
  vkMeshBase* level = dev ? nullptr : vkMeshBase::NewToFill(format, vertexCount, indexCount);
  const bool checkWhileCopying = level != nullptr;
  if (!checkWhileCopying && !vkIndicesBelow(indices.p, indexCount, 4, (uint32_t)vertexCount))
    return VmdFail(file, "index past the vertices", index);
  vkMesh* mesh = new (std::nothrow) vkMesh;
  if (!mesh) {
    bool damaged = level && !vkIndicesBelow(indices.p, indexCount, 4, (uint32_t)vertexCount);
    delete level;
    return damaged ? VmdFail(file, "index past the vertices", index) : false;
  }
  if (!level) {
    level = dev ? dev->CreateMesh(device) : new vkMeshBase;
    if (!level || !level->CreateToFill(format, vertexCount, indexCount)) {
      delete level;
      delete mesh;
      return VmdFail(file, "level not created", index);
    }
  }
  mesh->AddLevel(level);
  if (mesh->current != level) {  // the level list could not grow; AddLevel deleted the level
    delete mesh;
    return VmdFail(file, "level not created", index);
  }
  // Levels asked for as device buffers carry the engine's mark in their format word, as the
  // mesh-data chunk reader gives it.
  if (device) level->format |= kDeviceLevelBit;
  void *vp = nullptr, *ip = nullptr;
  level->Lock(&vp, &ip);
  if ((!vp && vertexCount > 0) || (!ip && indexCount > 0)) {
    level->Unlock();
    delete mesh;
    return VmdFail(file, "level could not be locked", index);
  }
  // Version 3 reverses the winding of every triangle.
  bool inRange = vkCopyIndicesBelow((uint8_t*)ip, indices.p, indexCount, 4, (uint32_t)vertexCount, version == 3);
  if (checkWhileCopying && !inRange) {
    level->Unlock();
    delete mesh;
    return VmdFail(file, "index past the vertices", index);
  }
  // The file carries no bounds: they come from the positions, taken on the way (what
  // vkMesh::ComputeBound would find in the level afterwards).
  vkbox::PointBox box = CopyVmdVertices((uint8_t*)vp, *level, vertices.p, second > 0 ? uv2.p : nullptr, vertexCount);
  level->Unlock();
  mesh->boundMin = box.Min();
  mesh->boundMax = box.Max();
  // Version 3 files fill the list of all meshes directly; version 2 sorts each mesh in.
  bool stored = version == 3 ? model->meshes.Add(mesh) >= 0 : model->AddMesh(mesh);
  if (!stored) {
    delete mesh;
    return VmdFail(file, "no room for the mesh", index);
  }
  return true;
}

}  // namespace

bool vkLoadVMDMemory(const void* data, int size, const char* name, vkModel* model, bool device) {
  if (!model || !data || size < 0) return false;
  const char* file = name ? name : "";
  Cursor c{(const uint8_t*)data, (const uint8_t*)data + size};
  int version = 0, count = 0;
  if (c.Left() < 8 || memcmp(c.p, "VMD", 4) != 0) {
    vkLog(VKLOG_ERROR, "%s: not a VMD file", file);
    return false;
  }
  c.p += 4;
  c.I32(version);
  if (version != 2 && version != 3) {
    vkLog(VKLOG_ERROR, "%s: VMD version %d is not read", file, version);
    return false;
  }
  if (!c.I32(count) || count < 0 || (uint64_t)count > c.Left() / kLeastVmdMesh) {
    vkLog(VKLOG_ERROR, "%s: mesh count runs past the file", file);
    return false;
  }
  if (version == 3 && model->meshes.count == 0 && count > 0) model->meshes.Reserve(count);
  for (int i = 0; i < count; ++i)
    if (!ReadVmdMesh(c, version, i, file, model, device)) return false;
  FinishModel(model);
  return true;
}

bool vkLoadVMD(const char* path, vkModel* model, bool device) {
  vkFile* f = OpenWhole(path);
  if (!f) return false;
  bool ok = vkLoadVMDMemory(f->data, f->size, path, model, device);
  delete f;
  return ok;
}

void vkBindTextures(vkModel* model, vkTexture* textures) {
  if (!model || !textures) return;
  for (int i = 0; i < model->meshes.count; ++i) {
    vkMesh* mesh = model->meshes.items[i];
    if (mesh) mesh->texture = textures->Load(mesh->textureName.text, 11);
  }
  for (int i = 0; i < model->children.count; ++i) vkBindTextures(model->children.items[i], textures);
}

namespace {

// A composition file (.vxp): a .v model with material scripts, hit spheres and attached
// compositions. The keywords that need animation playback, particle emitters or beams, which
// this engine does not have yet, are reported (red, with the line) and skipped, blocks included.
// Returns false only when the file cannot be opened.
bool LoadComposition(const char* path, vkModel* model, vkShaderMgr* materials, int depth) {
  vkReader reader;
  if (!reader.Open(path, nullptr)) return false;
  model->fileName = vkFileName(path);
  reader.name = model->fileName.c_str();
  bool scripted = false;
  vkParseError = 0;
  for (char* tok = reader.NextLine(); tok; tok = reader.NextLine()) {
    if (!strcasecmp(tok, "Scale")) {
      model->scale.x = EvalFloat(reader.Token());
      model->scale.y = EvalFloat(reader.Token());
      model->scale.z = EvalFloat(reader.Token());
    } else if (!strcasecmp(tok, "Model")) {
      const char* file = reader.Token();
      if (!file) vkParseError = 1;
      else if (!vkLoadV(file, model, materials, false))
        vkLog(VKLOG_ERROR, "%s Line %d: %s did not load", reader.name, reader.line, file);
    } else if (!strcasecmp(tok, "Shader")) {
      const char* file = reader.Token("");
      if (!file) vkParseError = 1;
      else if (materials && materials->LoadScript(file, model)) scripted = true;
    } else if (!strcasecmp(tok, "HitSphere")) {
      defSphere sphere{};
      sphere.bone = EvalInt(reader.Token());
      sphere.radius = EvalFloat(reader.Token());
      model->spheres.Add(sphere);
    } else if (!strcasecmp(tok, "AttachVXP")) {
      int bone = EvalInt(reader.Token());
      const char* file = reader.Token("");
      if (!file) {
        vkParseError = 1;
      } else if (depth < 8) {
        // A sub-model that fails to load is discarded; a chain deeper than eight is a loop.
        vkModel* child = new vkModel();
        if (LoadComposition(file, child, materials, depth + 1)) {
          model->AttachModel(child, bone);
        } else {
          if (materials) materials->ForgetModel(child);
          delete child;
        }
      }
    } else if (!strcasecmp(tok, "BlendCyc") || !strcasecmp(tok, "AttachEmi") || !strcasecmp(tok, "Raytail") ||
               !strcasecmp(tok, "RayElec")) {
      vkLog(VKLOG_ERROR, "%s Line %d: %s is not available", reader.name, reader.line, tok);
      if (!strcasecmp(tok, "Raytail") || !strcasecmp(tok, "RayElec"))
        for (char* t = reader.NextLine(); t && strcmp(t, "}"); t = reader.NextLine()) {
        }
    }
    reader.CheckError();
  }
  if (scripted)
    materials->BindMaterials(model);
  else if (materials)
    vkBindTextures(model, &materials->textures);
  return true;
}

}  // namespace

bool vkLoadVxp(const char* path, vkModel* model, vkShaderMgr* materials) {
  return LoadComposition(path, model, materials, 0);
}

bool vkLoadModelFile(const char* path, vkModel* model, vkShaderMgr* materials, char full[VK_MAX_PATH]) {
  char own[VK_MAX_PATH];
  if (!full) full = own;
  full[0] = 0;
  if (!path || !model || !materials) return false;
  if (vkRoot) {
    EnterCriticalSection(&vkRoot->pathLock);
    if (!vkRoot->path.Resolve(path) || !vkFullPath(vkRoot->path.resolved, full)) full[0] = 0;
    char folder[VK_MAX_PATH];
    memcpy(folder, full, sizeof folder);
    *const_cast<char*>(vkFileName(folder)) = 0;
    vkRoot->path.SetFirst(folder);
    LeaveCriticalSection(&vkRoot->pathLock);
  }
  const char* file = full[0] ? full : path;
  const char* ext = vkFileExt(path);
  bool ok = false;
  if (ext && !strcasecmp(ext, ".vxp")) {
    ok = vkLoadVxp(file, model, materials) && model->meshes.count > 0;
  } else if (ext && !strcasecmp(ext, ".v")) {
    ok = vkLoadV(file, model, materials, false);
    if (ok) vkBindTextures(model, &materials->textures);
  } else if (ext && !strcasecmp(ext, ".vmd")) {
    ok = vkLoadVMD(file, model);
    if (ok) vkBindTextures(model, &materials->textures);
  }
  if (vkRoot) {
    EnterCriticalSection(&vkRoot->pathLock);
    vkRoot->path.SetFirst(nullptr);
    LeaveCriticalSection(&vkRoot->pathLock);
  }
  return ok;
}
