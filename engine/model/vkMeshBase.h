// One interleaved vertex array and one index array described by a 32-bit vertex format word: a
// level of a mesh. As a class of its own it keeps both arrays in memory and draws them through
// the render device's DrawMeshImmediate; the device meshes (DXMesh, ...) derive from it and keep
// the same data in device buffers.
//
// Vertex format word: the low bits are the Direct3D flexible-vertex-format bits, plus two bits of
// the engine (32-bit indices, created as device buffers). Elements are interleaved in the fixed
// order position, blend weights, blend indices, normal, point size, diffuse, specular, texture
// sets 0, 1, ..., each present only when its bit is set.
//
// The mesh-data chunk (id V_CHUNKID_MESH_DATA) is how a level is stored in model and particle
// files: id, size, then format, vertex count, index count, vertex byte count + vertex bytes,
// index byte count + index bytes, all little-endian.
#pragma once
#include <cstdint>

#include "core/vkList.h"
#include "core/vkMath.h"

// ---- vertex format word ------------------------------------------------------------------------
// (The declaration builders of the Direct3D back end spell the shared bits the same way.)
#define VKFVF_POSITION 0x2u    // 3 floats
#define VKFVF_BLEND_A 0x4u     // either bit: 4 blend weights then 4 blend indices (floats)
#define VKFVF_BLEND_B 0x8u
#define VKFVF_BLEND 0xCu
#define VKFVF_NORMAL 0x10u     // 3 floats
#define VKFVF_PSIZE 0x20u      // 1 float
#define VKFVF_DIFFUSE 0x40u    // 4 bytes
#define VKFVF_SPECULAR 0x80u   // 4 bytes
#define VKFVF_TEXCOUNT_MASK 0x0F00u
#define VKFVF_TEXCOUNT_SHIFT 8
#define VKFVF_INDEX32 0x2000u  // indices are 32-bit (else 16-bit)
#define VKFVF_ENGINE 0x4000u   // set by loaders on levels created as device buffers
#define VKFVF_ENGINE_BITS 0x6000u  // never passed to a device as its vertex format
// Size code of texture set i (bits 16 + 2i): 0 two floats, 1 three, 2 four, 3 one.
#define VKFVF_TEXSIZE_SHIFT(i) (16 + 2 * (i))
#define VKFVF_TEXSIZE(i, code) ((uint32_t)(code) << VKFVF_TEXSIZE_SHIFT(i))
#define VKFVF_TEX2 0u
#define VKFVF_TEX3 1u
#define VKFVF_TEX4 2u
#define VKFVF_TEX1 3u

// The most texture sets a format word can describe (the size codes of set 8 would not fit).
#define VKMESH_MAXTEXSETS 8

// ---- attribute mask (derived by SetFormat) -----------------------------------------------------
#define VKATTR_POSITION 0x001u
#define VKATTR_NORMAL 0x002u
#define VKATTR_PSIZE 0x004u
#define VKATTR_DIFFUSE 0x008u
#define VKATTR_SPECULAR 0x010u
#define VKATTR_TEXCOORD 0x020u
#define VKATTR_LIGHTMAP 0x040u
#define VKATTR_TANGENT 0x080u
#define VKATTR_BINORMAL 0x100u
#define VKATTR_BLENDWEIGHT 0x200u
#define VKATTR_BLENDINDEX 0x400u
#define VKATTR_BLEND 0x600u

// ---- storage kinds and state bits of a level --------------------------------------------------
#define VKMESHBASE_MEMORY 0
#define VKMESHBASE_HARDWARE 1
#define VKMESHBASE_LOCKED 0x02u
#define VKMESHBASE_BUFFERS 0x04u   // device buffers exist
#define VKMESHBASE_TANGENTS 0x10u  // tangents written

// Primitive codes (Direct3D numbering).
#define VKPT_POINTLIST 1
#define VKPT_LINELIST 2
#define VKPT_LINESTRIP 3
#define VKPT_TRIANGLELIST 4
#define VKPT_TRIANGLESTRIP 5
#define VKPT_TRIANGLEFAN 6

// The chunk a level is stored in.
#define V_CHUNKID_MESH_DATA 0x10011u

// A progress report: the function receives the user pointer first, then a text and a
// percentage 0..100. Operations that accept one may be given none (null).
typedef void (*VKPROGRESSFUNC)(void* user, const char* text, int percent);
struct vkProgress {
  void* user = nullptr;
  VKPROGRESSFUNC func = nullptr;
};
// Calls the progress function when there is one.
void vkReportProgress(const vkProgress* progress, const char* text, int percent);

class vkMeshBase {
 public:
  uint8_t kind = VKMESHBASE_MEMORY;  // storage: 0 memory, 1 device buffers
  uint8_t state = 0;                 // VKMESHBASE_* state bits
  uint32_t format = 0;               // vertex format word
  uint32_t attributes = 0;           // VKATTR_* mask
  int primitiveType = VKPT_TRIANGLELIST;
  int stride = 0;
  int vertexCount = 0;
  int vertexBytes = 0;
  // Byte offsets of the elements in a vertex; -1 for an element the layout does not have.
  int normalOffset = -1;
  int pointSizeOffset = -1;
  int diffuseOffset = -1;
  int specularOffset = -1;
  int texOffset[VKMESH_MAXTEXSETS];
  uint8_t texCount = 0;
  uint8_t texSize[VKMESH_MAXTEXSETS];  // bytes per texture set: 8, 12, 16 or 4
  uint8_t tangentSet = 0;              // texture set holding the tangent; 0 when there is none
  vk::List<uint8_t> vertices;          // vertexBytes long
  vk::List<uint8_t> indices;           // indexBytes long
  int indexSize = 2;
  int indexCount = 0;
  int indexBytes = 0;
  int triangleCount = 0;

  vkMeshBase();
  vkMeshBase(const vkMeshBase&) = delete;
  vkMeshBase& operator=(const vkMeshBase&) = delete;

  virtual ~vkMeshBase();
  // Frees both arrays and zeroes every count.
  virtual void Release();
  // Release, SetFormat, then arrays of vertexCount × stride and indexCount × index size bytes.
  // False (and empty) for negative counts or sizes that do not fit.
  virtual bool Create(uint32_t format, int vertexCount, int indexCount);
  // The two array pointers (null for an empty array); marks the level locked.
  virtual void Lock(void** vertices, void** indices);
  virtual void Unlock();
  // One index at the level's index width; 0 (get) or nothing (set) outside 0..indexCount-1.
  virtual int GetIndex(int i);
  virtual void SetIndex(int i, int value);
  // Address of vertex i and of its position, normal, diffuse colour and first texture set (each
  // null when not asked for or not present). Assumes a layout without blend data, point size or
  // specular colour. Null outside 0..vertexCount-1.
  virtual void* GetVertex(int i, VKVEC3** position, VKVEC3** normal, uint32_t** diffuse, float** uv);
  // Byte offset of the tangent set in a vertex (-1 when the layout has none).
  virtual int GetTangentOffset();
  // The render device's DrawMeshImmediate.
  virtual void Draw();
  // Creates with other's format and counts and copies its bytes and primitive type. The level
  // keeps its own storage kind (memory arrays or device buffers).
  virtual void CopyFrom(vkMeshBase* other);
  // A new level of the same storage in the new format, holding every element both layouts have
  // (vertex by vertex) and the same indices; elements new to the layout are left to the caller.
  // The caller owns the result (null when it cannot be made).
  virtual vkMeshBase* ConvertFormat(uint32_t format);
  // A new level of the same storage holding a copy of this one.
  virtual vkMeshBase* Clone();
  // Stride, offsets, texture set sizes, attribute mask, tangent set index and index size.
  virtual void SetFormat(uint32_t format);
  virtual void SetPrimitiveType(int type);

  // ---- helpers (not virtual) ----
  // Stride of a format word.
  static int StrideOf(uint32_t format);
  // Number of texture sets of a format word (at most VKMESH_MAXTEXSETS).
  static int TexCountOf(uint32_t format);
  // Bytes of texture set i of a format word.
  static int TexSizeOf(uint32_t format, int set);
  // GetVertex's split of the vertex at v into its elements, for this level's format (levels
  // that keep their vertices elsewhere, such as device buffers, share it).
  void* SplitVertex(uint8_t* v, VKVEC3** position, VKVEC3** normal, uint32_t** diffuse, float** uv) const;
  // Create for a caller that writes every byte of both arrays before anyone reads them (the
  // loaders): a plain memory level skips clearing arrays that are about to be overwritten, and
  // with quiet it fails without a message when it cannot have them (the caller reports). Any
  // other level (device buffers, derived classes) goes through Create.
  bool CreateToFill(uint32_t format, int vertexCount, int indexCount, bool quiet = false);
  // A new plain memory level made with CreateToFill (quietly), or null when its arrays cannot be
  // had: the loaders' way to write (and check) a level's arrays in one pass.
  static vkMeshBase* NewToFill(uint32_t format, int vertexCount, int indexCount);

 private:
  bool Allocate(uint32_t format, int vertexCount, int indexCount, bool clear, bool quiet);
};

// True when each of count indices of indexSize bytes (2 or 4, little-endian) at p is below
// limit. p need not be aligned.
bool vkIndicesBelow(const uint8_t* p, int count, int indexSize, uint32_t limit);
// Copies count indices of indexSize bytes (2 or 4) from src to dst and tells whether each is
// below limit; src need not be aligned. With reverse the first and third index of every whole
// triple trade places, which turns the winding of each triangle of a list. One pass over src,
// where checking first and copying after would read it twice.
bool vkCopyIndicesBelow(uint8_t* dst, const uint8_t* src, int count, int indexSize, uint32_t limit, bool reverse);

// Mesh-data chunk reader. The chunk's id and size were already read; its body is the size bytes
// at *cursor, which must lie before end. Creates *out through the current render device's
// CreateMesh(device) (a memory level when there is no device), device-resident with 0x4000 ORed
// into the format word when device is set, Creates it with the body's format and counts and
// copies the vertex and index bytes. Counts and byte counts that disagree with the format word
// or run past the chunk are refused with a red log line: false, *out null, cursor unchanged. On
// success the cursor is advanced past the body.
bool vkReadMeshData(vkMeshBase** out, const uint8_t** cursor, const uint8_t* end, uint32_t size, bool device);

// Bytes a mesh-data body at [p, end) describes: the five ints plus its vertex and index byte
// counts, as far as both counts lie inside the data; -1 when they do not. A chunk whose size is
// larger carries bytes after its data.
int64_t vkMeshDataBodySize(const uint8_t* p, const uint8_t* end);

// Mesh-data chunk writer: id, size and body of one chunk at *cursor, which is advanced past what
// was written. False on a size mismatch (after its three messages; the chunk is written all the
// same), or when the chunk would run past end (red line, nothing written).
bool vkWriteMeshData(vkMeshBase* mesh, uint8_t** cursor, const uint8_t* end);
// Bytes the chunk of a level takes, id and size included.
int vkMeshDataChunkSize(const vkMeshBase* mesh);
