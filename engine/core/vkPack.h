// Pack archives: one file of zlib-compressed blocks with a compressed directory at its end.
//
//   0        12 bytes   "vkPack 0002" and a zero byte
//   12       ...        one block per file, in any order
//   ...                 the directory block
//   end - 8  int32      offset of the directory block
//   end - 4  int32      size of the directory block
//
// A block is the decompressed size (int32) followed by one zlib stream. The decompressed
// directory holds the path count, per path an id and a zero-terminated name, the file count and
// per file its path index, block offset, block size and zero-terminated file name. A directory
// may carry bytes after the last file entry; they are ignored.
//
// Everything read from a pack is checked against the pack's size before it is used: a damaged
// pack is refused (or its bad entries left out) with a red log line naming the pack.
#pragma once
#include <cstdint>
#include <cstdio>

#include "core/vkFile.h"
#include "core/vkList.h"
#include "core/vkMap.h"
#include "core/vkStr.h"

#define VKPACK_MAGIC "vkPack 0002"
#define VKPACK_HEADER 12
#define VKPACK_FOOTER 8

// A directory path the pack's files came from.
struct defPackPath {
  int id = 0;
  VKSTR name;
};

// One packed file: its block's place in the pack and its name without directories.
struct defPackFile {
  int path = 0;    // index of the directory path
  int offset = 0;  // of its block, from the start of the pack
  int size = 0;    // of its block in bytes
  VKSTR name;
};

// The largest content one packed file may have. The reader believes no block that states more,
// and packs are built only from files within it, so a pack always reads back whole.
#define VKPACK_MAX_CONTENT (1 << 30)
inline bool vkPackContentFits(int64_t bytes) { return bytes >= 0 && bytes <= VKPACK_MAX_CONTENT; }

// What a decompression gave.
#define VKPACK_BLOCK_OK 0       // the content, as stored (compressed or raw)
#define VKPACK_BLOCK_CAPPED 1   // the stated size was beyond what the stream can hold; shortened
#define VKPACK_BLOCK_DAMAGED 2  // the stream did not decompress: the stored bytes are returned

// Builds a block of *length bytes from n bytes of data. The result is malloc'd; null when
// memory is short.
typedef char* (*VKPACKCOMPRESS)(const char* data, int n, int* length);
// Decompresses a block of length bytes into a malloc'd buffer of *size bytes plus a final 0.
// *status (may be null) receives a VKPACK_BLOCK_ value. Null only when memory is short.
typedef char* (*VKPACKDECOMPRESS)(const char* block, int length, int* size, int* status);

class vkPack;
// Produces the decompressed content of one packed file (malloc'd, *size bytes plus a final 0),
// or null.
typedef char* (*VKPACKREADER)(vkPack* pack, const defPackFile* file, int* size);

// The first values of the block functions: zlib's one-call compression and decompression.
char* vkPackCompress(const char* data, int n, int* length);
char* vkPackDecompress(const char* block, int length, int* size, int* status);

// The two block readers: from the program's resource the pack was loaded from, and from the
// pack file on disk.
char* vkPackResourceReader(vkPack* pack, const defPackFile* file, int* size);
char* vkPackDiskReader(vkPack* pack, const defPackFile* file, int* size);

class vkPack {
 public:
  vk::List<defPackPath*> paths;  // owned
  vk::List<defPackFile*> files;  // owned, in directory order
  vk::vkIMap<defPackFile*> map;  // file name (any case) -> entry
  VKSTR name;                    // the pack's name: its resource name or its file path
  VKSTR resource;                // the resource it was loaded from ("#133" for number 133)
  VKPACKCOMPRESS compress = vkPackCompress;
  VKPACKDECOMPRESS decompress = vkPackDecompress;
  VKPACKREADER reader = nullptr;  // the block reader in use
  int64_t packSize = 0;           // bytes of the pack the directory was read from

  vkPack() : map(17) {}
  vkPack(const vkPack&) = delete;
  vkPack& operator=(const vkPack&) = delete;

  virtual ~vkPack();
  // Compresses the directory, writes its block at the current position of out, then the
  // footer. The last step of building a pack.
  virtual bool WriteDirectory(const char* directory, int length, FILE* out);
  // Reads the footer and the directory of an open pack file (the header is checked by the
  // caller).
  virtual bool ReadDirectory(FILE* in);

  // Loads the directory of the pack held in the raw-data resource of that name (a text name,
  // "#133", or MAKEINTRESOURCE(133)).
  bool LoadResource(const char* resourceName);
  // Loads the directory of a pack file on disk; its blocks are read from that file.
  bool LoadFile(const char* packPath);
  // Finds the file by the file-name part of path (any case) and gives its decompressed content
  // to file.
  bool OpenFile(const char* path, vkFile* file);
  // The entry of a file name (any case), or null.
  defPackFile* Find(const char* fileName);
  // Whether a pack name given to vkOpenFile means this pack (ignoring case): its name, the file
  // name of a pack file, or the name of one of its directory paths (the program's pack is
  // "Data").
  bool Named(const char* packName);

  // Forgets the directory.
  void Clear();
  // Decompresses a block read from this pack, logging what is wrong with it.
  char* Unpack(const char* block, int length, const defPackFile* file, int* size);

 private:
  bool CheckHeader(const char* header, int length);
  // Checks the footer against the pack size; gives the directory block's place.
  bool CheckFooter(const char* footer, int64_t* offset, int* length);
  bool ParseDirectory(const char* block, int length);
};
