// The mesh-data chunk: how one level travels in model and particle files.
#include <cstring>

#include "core/vkLog.h"
#include "model/vkMeshBase.h"
#include "render/vkRDevBase.h"

namespace {

// Bytes of the body before the vertex bytes, and of the index byte count between the arrays.
const int kHeadBytes = 16;
const int kBodyInts = 20;

uint32_t ReadU32(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

void WriteU32(uint8_t*& p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
  p += 4;
}

bool Refuse(const char* why, uint32_t size) {
  vkLog(VKLOG_ERROR, "V_CHUNKID_MESH_DATA (%u bytes): %s", size, why);
  return false;
}

}  // namespace

bool vkReadMeshData(vkMeshBase** out, const uint8_t** cursor, const uint8_t* end, uint32_t size, bool device) {
  if (out) *out = nullptr;
  if (!out || !cursor || !*cursor || !end || end < *cursor) return Refuse("no data", size);
  const uint8_t* p = *cursor;
  if ((uint64_t)size > (uint64_t)(end - p)) return Refuse("chunk runs past the data", size);
  if (size < (uint32_t)kBodyInts) return Refuse("chunk too short", size);

  uint32_t format = ReadU32(p) & ~VKFVF_ENGINE;
  int32_t vCount = (int32_t)ReadU32(p + 4);
  int32_t iCount = (int32_t)ReadU32(p + 8);
  int32_t vBytes = (int32_t)ReadU32(p + 12);
  if (((format & VKFVF_TEXCOUNT_MASK) >> VKFVF_TEXCOUNT_SHIFT) > VKMESH_MAXTEXSETS)
    return Refuse("format word with more than eight texture sets", size);
  if (vCount < 0 || iCount < 0 || vBytes < 0) return Refuse("negative count", size);
  int stride = vkMeshBase::StrideOf(format);
  if ((int64_t)vCount * stride != (int64_t)vBytes) return Refuse("vertex bytes disagree with the format word", size);
  if ((uint64_t)kBodyInts + (uint64_t)vBytes > size) return Refuse("vertex bytes run past the chunk", size);
  int32_t iBytes = (int32_t)ReadU32(p + kHeadBytes + vBytes);
  int indexSize = (format & VKFVF_INDEX32) ? 4 : 2;
  if (iBytes < 0 || (int64_t)iCount * indexSize != (int64_t)iBytes)
    return Refuse("index bytes disagree with the format word", size);
  if ((uint64_t)kBodyInts + (uint64_t)vBytes + (uint64_t)iBytes != size)
    return Refuse("byte counts disagree with the chunk size", size);
  const uint8_t* vSrc = p + kHeadBytes;
  const uint8_t* iSrc = p + kHeadBytes + vBytes + 4;

  // Every index must name a vertex of the level: nothing downstream reads past the vertices.
  // Without a device the level is a plain memory level, whose indices are checked as they are
  // copied in: one pass over them instead of two. Should its arrays not be had, or with a device
  // (which may refuse a level), the indices are checked before a level is asked for, so that a
  // damaged chunk is reported the same way either way.
  vkRDevBase* dev = vkRDevice.device;
  if (device) format |= VKFVF_ENGINE;
  // Both arrays are copied whole from the chunk below.
  vkMeshBase* level = dev ? nullptr : vkMeshBase::NewToFill(format, vCount, iCount);
  const bool checkWhileCopying = level != nullptr;
  if (!checkWhileCopying) {
    if (!vkIndicesBelow(iSrc, iCount, indexSize, (uint32_t)vCount)) return Refuse("index past the vertices", size);
    level = dev ? dev->CreateMesh(device) : new vkMeshBase;
    if (!level) return Refuse("no buffer object", size);
    if (!level->CreateToFill(format, vCount, iCount)) {
      delete level;
      return Refuse("buffer object not created", size);
    }
  }
  void *v = nullptr, *ix = nullptr;
  level->Lock(&v, &ix);
  bool ok = (v || vBytes == 0) && (ix || iBytes == 0);
  bool inRange = true;
  if (ok) {
    if (iBytes) {
      if (checkWhileCopying) inRange = vkCopyIndicesBelow((uint8_t*)ix, iSrc, iCount, indexSize, (uint32_t)vCount, false);
      else memcpy(ix, iSrc, (size_t)iBytes);
    }
    if (vBytes && inRange) memcpy(v, vSrc, (size_t)vBytes);
  }
  level->Unlock();
  if (!ok) {
    delete level;
    return Refuse("buffer object could not be locked", size);
  }
  if (!inRange) {
    delete level;
    return Refuse("index past the vertices", size);
  }
  *out = level;
  *cursor = p + size;
  return true;
}

int64_t vkMeshDataBodySize(const uint8_t* p, const uint8_t* end) {
  if (!p || !end || end < p || end - p < kBodyInts) return -1;
  int32_t vBytes = (int32_t)ReadU32(p + 12);
  if (vBytes < 0 || (int64_t)(end - p) < (int64_t)kBodyInts + vBytes) return -1;
  int32_t iBytes = (int32_t)ReadU32(p + kHeadBytes + vBytes);
  if (iBytes < 0) return -1;
  return (int64_t)kBodyInts + vBytes + iBytes;
}

int vkMeshDataChunkSize(const vkMeshBase* mesh) {
  if (!mesh) return 0;
  return 8 + kBodyInts + mesh->vertexBytes + mesh->indexBytes;
}

bool vkWriteMeshData(vkMeshBase* mesh, uint8_t** cursor, const uint8_t* end) {
  if (!mesh || !cursor || !*cursor || !end) return false;
  int size = mesh->vertexBytes + mesh->indexBytes + kBodyInts;
  if ((int64_t)(end - *cursor) < (int64_t)size + 8) {
    vkLog(VKLOG_ERROR, "Write Mesh Data (%d): no room for the chunk", size);
    return false;
  }
  vkLog(VKLOG_CHUNK, "Write Mesh Data (%d)", size);
  uint8_t* p = *cursor;
  WriteU32(p, V_CHUNKID_MESH_DATA);
  WriteU32(p, (uint32_t)size);
  uint8_t* body = p;
  WriteU32(p, mesh->format);
  WriteU32(p, (uint32_t)mesh->vertexCount);
  WriteU32(p, (uint32_t)mesh->indexCount);
  WriteU32(p, (uint32_t)mesh->vertexBytes);
  void *v = nullptr, *ix = nullptr;
  mesh->Lock(&v, &ix);
  if (!v && mesh->vertexBytes > 0) vkLog(VKLOG_ERROR, "Lock Vertex Buffer Failed!!!");
  if (!ix && mesh->indexBytes > 0) vkLog(VKLOG_ERROR, "Lock Index Buffer Failed!!!");
  if (v && mesh->vertexBytes > 0) {
    memcpy(p, v, (size_t)mesh->vertexBytes);
    p += mesh->vertexBytes;
  }
  WriteU32(p, (uint32_t)mesh->indexBytes);
  if (ix && mesh->indexBytes > 0) {
    memcpy(p, ix, (size_t)mesh->indexBytes);
    p += mesh->indexBytes;
  }
  mesh->Unlock();
  *cursor = p;
  int measured = (int)(p - body);
  if (measured != size) {
    vkLog(VKLOG_ERROR, "%s Size Error!", "V_CHUNKID_MESH_DATA");
    vkLog(VKLOG_ERROR, "Measure Size:%d", size);
    vkLog(VKLOG_ERROR, "Real Size:%d", measured);
    return false;
  }
  return true;
}
