// Feeds arbitrary bytes as a list of chunks to the mesh-data chunk reader. Every level it accepts
// must write back to exactly the bytes it came from, and must survive the preprocessing the
// loaders run on it (normals, tangents, flips, subdivision).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "model/vkMesh.h"
#include "model/vkMeshBase.h"

namespace {

uint32_t U32(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

void Exercise(vkMeshBase* level, const uint8_t* body, uint32_t size) {
  // Round trip: the chunk written from the level is the chunk that was read.
  int bytes = vkMeshDataChunkSize(level);
  uint8_t* out = (uint8_t*)malloc((size_t)bytes);
  uint8_t* cursor = out;
  if (!vkWriteMeshData(level, &cursor, out + bytes)) abort();
  // (The device bit 0x4000 of the format word means nothing in a file and is not kept.)
  if (cursor != out + bytes || U32(out) != V_CHUNKID_MESH_DATA || U32(out + 4) != size ||
      U32(out + 8) != (U32(body) & ~VKFVF_ENGINE) || memcmp(out + 12, body + 4, size - 4) != 0)
    abort();
  free(out);

  vkMesh mesh;
  mesh.name = "fuzz";
  mesh.AddLevel(level);
  mesh.ComputeBound();
  if (level->vertexCount <= 4096) {
    mesh.ComputeNormal(true, nullptr);
    mesh.ComputeTangent();
    mesh.FlipNormal();
    mesh.FlipFace();
    if (mesh.current && mesh.current->indexCount <= 3 * 256) {
      vkMesh* finer = mesh.Subdivide(1, 0);
      delete finer;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  const uint8_t* p = data;
  const uint8_t* end = data + size;
  while (end - p >= 8) {
    uint32_t id = U32(p), chunk = U32(p + 4);
    p += 8;
    if (id == 0xFFFFFFFFu) break;
    if (id != V_CHUNKID_MESH_DATA) {
      if (chunk > (uint64_t)(end - p)) break;
      p += chunk;
      continue;
    }
    const uint8_t* body = p;
    vkMeshBase* level = nullptr;
    if (!vkReadMeshData(&level, &p, end, chunk, false)) {
      if (level) abort();  // a refusal hands out nothing
      if (p != body) abort();
      break;
    }
    if (!level || p != body + chunk) abort();
    Exercise(level, body, chunk);
  }
  return 0;
}
