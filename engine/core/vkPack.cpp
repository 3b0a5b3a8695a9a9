/*
 * Reads packs, which are archives of compressed blocks, and puts them in front of the disk when
 * files are opened. A pack holds a header, the file blocks, a directory block and a footer with
 * the directory's offset and length, so loading goes from header to footer to directory. Loading
 * keeps only the directory; the pack's reader fetches content each time a file is opened. Mounting
 * adds a loaded pack to a list guarded by packLock and makes PackOpenFile the engine's opener.
 */
#include "core/vkPack.h"

#include <strings.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/vkIFace.h"
#include "core/vkLog.h"
#include "win32/win32.h"

namespace {

// No block may claim to hold more than this after decompression.
constexpr int64_t kMaxContent = VKPACK_MAX_CONTENT;
// Deflate cannot expand by more than this factor, so a stream of n bytes holds at most
// kMaxRatio * n + 1 bytes; a larger stated size is not believed.
constexpr int64_t kMaxRatio = 1032;

// Reads four bytes, lowest first, so neither the alignment of p nor the byte order of the machine
// matters. The bytes are taken as unsigned because a signed char of 0x80 or more would spread its
// sign into the higher bytes.
int32_t GetInt(const char* p) {
  const unsigned char* b = (const unsigned char*)p;
  return (int32_t)((uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24));
}

void PutInt(char* p, int32_t v) {
  uint32_t u = (uint32_t)v;
  p[0] = (char)(u & 0xFF);
  p[1] = (char)((u >> 8) & 0xFF);
  p[2] = (char)((u >> 16) & 0xFF);
  p[3] = (char)((u >> 24) & 0xFF);
}

// A copy of n bytes with a final 0 (malloc'd).
char* CopyBytes(const char* p, int n, int* size) {
  // A negative length gives an empty text rather than a huge allocation. The final 0 is not
  // counted in the size.
  if (n < 0) n = 0;
  char* out = (char*)malloc((size_t)n + 1);
  if (!out) return nullptr;
  if (n > 0) memcpy(out, p, (size_t)n);
  out[n] = 0;
  *size = n;
  return out;
}

// The text form of a resource name: "#133" for a number, the name itself otherwise.
void ResourceText(const char* name, VKSTR* out) {
  // A numeric resource name is a small number stored in the pointer itself, so it must not be read
  // as text.
  if (IS_INTRESOURCE(name))
    out->Set(vkFormat("#%u", (unsigned)LOWORD(name)));
  else
    out->Set(name);
}

// A directory being read: every read is checked against the end.
struct Cursor {
  const char* p;
  const char* end;
  bool Int(int32_t* v) {
    // A failed read leaves p where it was.
    if (end - p < 4) return false;
    *v = GetInt(p);
    p += 4;
    return true;
  }
  // A zero-terminated text that ends inside the directory.
  const char* Text() {
    // At the end of the directory the search length is 0, so the result is null. The returned text
    // points into the directory's buffer and is valid only until that buffer is freed.
    const void* z = memchr(p, 0, (size_t)(end - p));
    if (!z) return nullptr;
    const char* s = p;
    p = (const char*)z + 1;
    return s;
  }
  int64_t Left() const { return end - p; }
};

}  // namespace

// ---- block functions ---------------------------------------------------------------------------

char* vkPackCompress(const char* data, int n, int* length) {
  *length = 0;
  // A block is the content size in 4 bytes, then a zlib stream or the raw bytes. The length given
  // back includes those 4 bytes, and the caller frees the block.
  if (n < 0 || (!data && n > 0)) return nullptr;
  // Slightly more than the content, as zlib can enlarge data that does not compress: 1000 bytes
  // get 1026, of which 1022 are for the stream.
  size_t room = 16 + (size_t)((double)n * 1.01);
  char* block = (char*)malloc(room);
  if (!block) return nullptr;
  PutInt(block, n);
  uLongf streamLength = (uLongf)(room - 4);
  if (compress((Bytef*)block + 4, &streamLength, (const Bytef*)(data ? data : ""), (uLong)n) == Z_OK) {
    *length = (int)streamLength + 4;
    return block;
  }
  // The data would not shrink into the room: store it as it is.
  char* raw = (char*)realloc(block, (size_t)n + 4);
  // A failed realloc leaves the old block allocated, so it is freed here. On success the size
  // written at its start is kept.
  if (!raw) {
    free(block);
    return nullptr;
  }
  if (n > 0) memcpy(raw + 4, data, (size_t)n);
  *length = n + 4;
  return raw;
}

// Returns null only when memory runs out; damage is reported through status while the caller still
// gets a buffer, which it must free.
char* vkPackDecompress(const char* block, int length, int* size, int* status) {
  int dummy;
  if (!status) status = &dummy;
  *size = 0;
  // Too short to hold the size field, so whatever bytes there are become the content.
  if (!block || length < 4) {
    *status = VKPACK_BLOCK_DAMAGED;
    return CopyBytes(block, block ? length : 0, size);
  }
  // Taken as unsigned, so a negative stated size becomes a very large one and is caught by the
  // cap.
  uint32_t stated = (uint32_t)GetInt(block);
  int64_t streamLength = length - 4;
  // A block of 104 bytes has a stream of 100 and a cap of 103201; a stated size of 200000 is cut
  // to that before anything is allocated.
  int64_t cap = kMaxRatio * streamLength + 1;
  if (cap > kMaxContent) cap = kMaxContent;
  int64_t want = stated;
  *status = VKPACK_BLOCK_OK;
  if (want > cap) {
    want = cap;
    *status = VKPACK_BLOCK_CAPPED;
  }
  char* out = (char*)malloc((size_t)want + 1);
  if (!out) return nullptr;
  uLongf produced = (uLongf)want;
  int r = uncompress((Bytef*)out, &produced, (const Bytef*)block + 4, (uLong)streamLength);
  // Z_BUF_ERROR means the buffer was full before the stream ended; the bytes produced so far are
  // kept as the content.
  if (r == Z_OK || r == Z_BUF_ERROR) {
    out[produced] = 0;
    *size = (int)produced;
    return out;
  }
  free(out);
  // Not a zlib stream. A block stored raw (its data would not compress) holds exactly the
  // stated number of bytes; anything else is damage. Either way the caller gets what is stored.
  if (streamLength != (int64_t)stated) *status = VKPACK_BLOCK_DAMAGED;
  // For a raw block of 9 bytes stating 5, the 5 bytes after the size field are returned and the
  // status stays OK.
  return CopyBytes(block + 4, (int)streamLength, size);
}

// ---- block readers -----------------------------------------------------------------------------

char* vkPackResourceReader(vkPack* pack, const defPackFile* file, int* size) {
  *size = 0;
  vkFile res;
  if (!res.OpenResource(pack->resource.c_str(), RT_RCDATA)) {
    vkLog(VKLOG_ERROR, "Pack %s: resource %s is gone", pack->name.c_str(), pack->resource.c_str());
    return nullptr;
  }
  // The sum is made in 64 bits because two large 32-bit values would overflow. A block needs at
  // least its 4-byte size field.
  if (file->offset < VKPACK_HEADER || file->size < 4 || (int64_t)file->offset + file->size > (int64_t)res.size) {
    vkLog(VKLOG_ERROR, "Pack %s: block of %s lies outside the pack", pack->name.c_str(), file->name.c_str());
    return nullptr;
  }
  // Unpacked while res is still in scope, since the block is read straight from its data.
  return pack->Unpack(res.data + file->offset, file->size, file, size);
}

char* vkPackDiskReader(vkPack* pack, const defPackFile* file, int* size) {
  *size = 0;
  if (file->offset < VKPACK_HEADER || file->size < 4) {
    vkLog(VKLOG_ERROR, "Pack %s: block of %s lies outside the pack", pack->name.c_str(), file->name.c_str());
    return nullptr;
  }
  // The pack is opened anew for each file, so pack->name must still lead to it; a relative path
  // depends on the current directory at this moment.
  FILE* in = fopen(pack->name.c_str(), "rb");
  if (!in) {
    vkLog(VKLOG_ERROR, "Pack %s: cannot open the pack file", pack->name.c_str());
    return nullptr;
  }
  char* block = (char*)malloc((size_t)file->size);
  // A block reaching past the end of the pack shows up here as a short read.
  bool ok = block && fseek(in, file->offset, SEEK_SET) == 0 &&
            fread(block, 1, (size_t)file->size, in) == (size_t)file->size;
  fclose(in);
  if (!ok) {
    if (block) vkLog(VKLOG_ERROR, "Pack %s: block of %s cannot be read", pack->name.c_str(), file->name.c_str());
    free(block);
    return nullptr;
  }
  char* content = pack->Unpack(block, file->size, file, size);
  free(block);
  return content;
}

// ---- vkPack ------------------------------------------------------------------------------------

vkPack::~vkPack() { Clear(); }

void vkPack::Clear() {
  // The map goes first because its nodes point at the entries that files deletes. The name,
  // resource and reader are kept.
  map.Reset(17);
  paths.DeleteAll();
  files.DeleteAll();
  packSize = 0;
}

// Decompresses a block and logs what is wrong with it, yet still returns the content of a capped
// or damaged block. A null file stands for the directory in the log.
char* vkPack::Unpack(const char* block, int length, const defPackFile* file, int* size) {
  int status = VKPACK_BLOCK_OK;
  char* content = decompress(block, length, size, &status);
  const char* what = file ? file->name.c_str() : "the directory";
  if (status == VKPACK_BLOCK_CAPPED)
    vkLog(VKLOG_ERROR, "Pack %s: %s states a size its block cannot hold", name.c_str(), what);
  else if (status == VKPACK_BLOCK_DAMAGED)
    vkLog(VKLOG_ERROR, "Pack %s: block of %s is damaged, its stored bytes are used", name.c_str(), what);
  if (!content) vkLog(VKLOG_ERROR, "Pack %s: out of memory for %s", name.c_str(), what);
  return content;
}

bool vkPack::CheckHeader(const char* header, int length) {
  // The magic text up to the version; the version digits are not tested.
  if (length < VKPACK_HEADER || memcmp(header, VKPACK_MAGIC, 7) != 0) {
    vkLog(VKLOG_ERROR, "Pack %s: not a pack (bad header)", name.c_str());
    return false;
  }
  return true;
}

// packSize must be set before this is called, since the directory has to end at or before the
// start of the footer.
bool vkPack::CheckFooter(const char* footer, int64_t* offset, int* length) {
  // Widened to 64 bits so that the sum below cannot overflow; negative values fail the lower
  // limits.
  int64_t o = GetInt(footer);
  int64_t n = GetInt(footer + 4);
  if (o < VKPACK_HEADER || n < 4 || o + n > packSize - VKPACK_FOOTER) {
    vkLog(VKLOG_ERROR, "Pack %s: directory at %lld (%lld bytes) lies outside the pack", name.c_str(),
          (long long)o, (long long)n);
    return false;
  }
  *offset = o;
  *length = (int)n;
  return true;
}

// Fills paths, files and map from the directory block. It is stricter than Unpack: a directory
// that is capped or damaged is refused, because its entries could not be relied on.
bool vkPack::ParseDirectory(const char* block, int length) {
  int size = 0;
  int status = VKPACK_BLOCK_OK;
  char* dir = decompress(block, length, &size, &status);
  if (!dir) {
    vkLog(VKLOG_ERROR, "Pack %s: out of memory for the directory", name.c_str());
    return false;
  }
  if (status != VKPACK_BLOCK_OK) {
    vkLog(VKLOG_ERROR, status == VKPACK_BLOCK_CAPPED ? "Pack %s: the directory states a size its block cannot hold"
                                                     : "Pack %s: the directory does not decompress",
          name.c_str());
    free(dir);
    return false;
  }
  Cursor c{dir, dir + size};
  bool ok = false;
  int32_t pathCount = 0, fileCount = 0;
  // Runs once; a break leads to the shared exit, which frees the buffer and, on failure, clears
  // whatever was already added.
  do {
    // Each path takes at least 5 bytes (id and terminator), each file at least 13.
    if (!c.Int(&pathCount) || pathCount < 0 || pathCount > c.Left() / 5) {
      vkLog(VKLOG_ERROR, "Pack %s: path count %d does not fit the directory", name.c_str(), (int)pathCount);
      break;
    }
    int i = 0;
    for (; i < pathCount; ++i) {
      int32_t id = 0;
      const char* text = nullptr;
      if (!c.Int(&id) || !(text = c.Text())) break;
      defPackPath* p = new (std::nothrow) defPackPath;
      if (!p) break;
      p->id = id;
      p->name.Set(text);
      // A failed Add leaves p with this function, so it is deleted here; otherwise paths owns it
      // until Clear.
      if (paths.Add(p) < 0) {
        delete p;
        break;
      }
    }
    // The loop stopped early, through a short entry or a failed allocation.
    if (i < pathCount) {
      vkLog(VKLOG_ERROR, "Pack %s: path %d of the directory is cut off", name.c_str(), i);
      break;
    }
    if (!c.Int(&fileCount) || fileCount < 0 || fileCount > c.Left() / 13) {
      vkLog(VKLOG_ERROR, "Pack %s: file count %d does not fit the directory", name.c_str(), (int)fileCount);
      break;
    }
    for (i = 0; i < fileCount; ++i) {
      int32_t pathIndex = 0, offset = 0, blockSize = 0;
      const char* text = nullptr;
      // All four fields are read before any is judged, so a continue below leaves the cursor at
      // the next entry and one bad entry does not cost the others.
      if (!c.Int(&pathIndex) || !c.Int(&offset) || !c.Int(&blockSize) || !(text = c.Text())) break;
      if (!*text) {
        vkLog(VKLOG_ERROR, "Pack %s: file %d has no name, left out", name.c_str(), i);
        continue;
      }
      // The number is a position in paths, not the id stored with a path.
      if (pathIndex < 0 || pathIndex >= paths.count) {
        vkLog(VKLOG_ERROR, "Pack %s: %s names path %d, which does not exist; left out", name.c_str(), text,
              (int)pathIndex);
        continue;
      }
      if (offset < VKPACK_HEADER || blockSize < 4 || (int64_t)offset + blockSize > packSize - VKPACK_FOOTER) {
        vkLog(VKLOG_ERROR, "Pack %s: block of %s (%d bytes at %d) lies outside the pack; left out", name.c_str(),
              text, (int)blockSize, (int)offset);
        continue;
      }
      defPackFile* f = new (std::nothrow) defPackFile;
      if (!f) break;
      f->path = pathIndex;
      f->offset = offset;
      f->size = blockSize;
      f->name.Set(text);
      if (files.Add(f) < 0) {
        delete f;
        break;
      }
      // The first entry of a name is the one found.
      vk::vkIMap<defPackFile*>::defNode* node = map.Get(text);
      // If two entries share a name, both stay in files but lookups reach only the first.
      if (node && !node->value) node->value = f;
    }
    if (i < fileCount) {
      vkLog(VKLOG_ERROR, "Pack %s: file %d of the directory is cut off", name.c_str(), i);
      break;
    }
    // Whatever follows the last file entry is filler.
    ok = true;
  } while (false);
  free(dir);
  if (!ok) Clear();
  return ok;
}

// Appends the directory block and footer at the current position of out, so the header and the
// file blocks must already be written.
bool vkPack::WriteDirectory(const char* directory, int length, FILE* out) {
  if (!out || length < 0 || (!directory && length > 0)) return false;
  int blockLength = 0;
  char* block = compress(directory, length, &blockLength);
  if (!block) {
    vkLog(VKLOG_ERROR, "Pack %s: out of memory for the directory", name.c_str());
    return false;
  }
  // Taken before writing, as this position is the offset the footer records.
  long at = ftell(out);
  char footer[VKPACK_FOOTER];
  PutInt(footer, (int32_t)at);
  PutInt(footer + 4, blockLength);
  // The test keeps the end of the directory within 31 bits. The footer is written last because
  // reading looks for it at the very end of the file.
  bool ok = at >= 0 && at <= 0x7FFFFFFF - blockLength &&
            fwrite(block, 1, (size_t)blockLength, out) == (size_t)blockLength &&
            fwrite(footer, 1, sizeof footer, out) == sizeof footer;
  free(block);
  if (!ok) vkLog(VKLOG_ERROR, "Pack %s: the directory cannot be written", name.c_str());
  return ok;
}

bool vkPack::ReadDirectory(FILE* in) {
  if (!in || fseek(in, 0, SEEK_END) != 0) return false;
  long end = ftell(in);
  if (end < VKPACK_HEADER + VKPACK_FOOTER || end > 0x7FFFFFFF) {
    vkLog(VKLOG_ERROR, "Pack %s: %ld bytes cannot hold a pack", name.c_str(), end);
    return false;
  }
  // Set before CheckFooter and ParseDirectory, which measure offsets against it.
  packSize = end;
  char footer[VKPACK_FOOTER];
  if (fseek(in, end - VKPACK_FOOTER, SEEK_SET) != 0 || fread(footer, 1, sizeof footer, in) != sizeof footer) {
    vkLog(VKLOG_ERROR, "Pack %s: the footer cannot be read", name.c_str());
    return false;
  }
  int64_t offset = 0;
  int length = 0;
  if (!CheckFooter(footer, &offset, &length)) return false;
  char* block = (char*)malloc((size_t)length);
  bool read = block && fseek(in, (long)offset, SEEK_SET) == 0 && fread(block, 1, (size_t)length, in) == (size_t)length;
  if (!read) {
    vkLog(VKLOG_ERROR, "Pack %s: the directory cannot be read", name.c_str());
    free(block);
    return false;
  }
  bool ok = ParseDirectory(block, length);
  free(block);
  return ok;
}

bool vkPack::LoadResource(const char* resourceName) {
  // The reader is paired with the source: resource packs are read through the resource name, disk
  // packs through the path in name.
  reader = vkPackResourceReader;
  Clear();
  if (!resourceName) return false;
  ResourceText(resourceName, &resource);
  name = resource;
  vkFile res;
  if (!res.OpenResource(resource.c_str(), RT_RCDATA)) return false;
  if (!CheckHeader(res.data, res.size)) return false;
  if (res.size < VKPACK_HEADER + VKPACK_FOOTER) {
    vkLog(VKLOG_ERROR, "Pack %s: %d bytes cannot hold a pack", name.c_str(), res.size);
    return false;
  }
  packSize = res.size;
  int64_t offset = 0;
  int length = 0;
  if (!CheckFooter(res.data + res.size - VKPACK_FOOTER, &offset, &length)) return false;
  // The directory is decompressed straight from the resource's data, without a copy of the block.
  return ParseDirectory(res.data + offset, length);
}

bool vkPack::LoadFile(const char* packPath) {
  reader = vkPackDiskReader;
  Clear();
  resource.Set(nullptr);
  name.Set(packPath);
  if (!packPath || !*packPath) return false;
  FILE* in = fopen(packPath, "rb");
  if (!in) {
    vkLog(VKLOG_ERROR, "Pack %s: cannot open the pack file", name.c_str());
    return false;
  }
  char header[VKPACK_HEADER];
  int got = (int)fread(header, 1, sizeof header, in);
  // The number of bytes actually read is passed on, so a file shorter than the header is refused.
  bool ok = CheckHeader(header, got) && ReadDirectory(in);
  fclose(in);
  return ok;
}

defPackFile* vkPack::Find(const char* fileName) {
  if (!fileName || !*fileName) return nullptr;
  vk::vkIMap<defPackFile*>::defNode* node = map.Find(fileName);
  return node ? node->value : nullptr;
}

// Compares without regard to case, against the full name, its file part and the paths in the
// directory, so a pack can also be asked for by a path it contains.
bool vkPack::Named(const char* packName) {
  if (!packName) return false;
  if (name.text && (strcasecmp(packName, name.text) == 0 || strcasecmp(packName, vkFileName(name.text)) == 0))
    return true;
  for (int i = 0; i < paths.count; ++i)
    if (paths.items[i]->name.text && strcasecmp(packName, paths.items[i]->name.text) == 0) return true;
  return false;
}

bool vkPack::OpenFile(const char* path, vkFile* file) {
  if (!path || !file || !reader) return false;
  // Only the part vkFileName returns is looked up, so the folder in the request does not choose
  // between entries.
  defPackFile* entry = Find(vkFileName(path));
  if (!entry) return false;
  int size = 0;
  char* content = reader(this, entry, &size);
  if (!content) return false;
  if (!file->Attach(entry->name.c_str(), content, size)) {
    // An empty file has no content to hand over.
    if (file->owned != content) free(content);
    return false;
  }
  return true;
}

// ---- mounting ----------------------------------------------------------------------------------

namespace {

// The opener vkOpenFile becomes once a pack is mounted: the mounted packs in mount order (only
// the one of that name when a pack name is given), then the disk.
vkFile* PackOpenFile(const char* path, const char* pack) {
  vkFile* file = new (std::nothrow) vkFile;
  if (file && path && vkRoot) {
    bool found = false;
    // Held while the content is read as well, so the list cannot be changed by a mount meanwhile,
    // and threads opening files from packs wait for each other.
    EnterCriticalSection(&vkRoot->packLock);
    vk::List<vkPack*>& packs = vkRoot->sound.packs;
    for (int i = 0; i < packs.count && !found; ++i) {
      vkPack* p = packs.items[i];
      if (!p) continue;
      // An empty pack name counts as none, so every mounted pack is searched.
      if (pack && *pack && !p->Named(pack)) continue;
      found = p->OpenFile(path, file);
    }
    LeaveCriticalSection(&vkRoot->packLock);
    if (found) return file;
  }
  // Nothing was found in the packs, so the unused file object is dropped before the disk is tried.
  delete file;
  return vkOpenDiskFile(path, pack);
}

// Takes over the pack: it is deleted if it cannot be added, so the callers must not touch it
// afterwards.
bool MountPack(vkIFace* root, vkPack* pack, VKOPENFILE fallback) {
  EnterCriticalSection(&root->packLock);
  bool added = root->sound.packs.Add(pack) >= 0;
  LeaveCriticalSection(&root->packLock);
  if (!added) {
    delete pack;
    return false;
  }
  // Each successful mount replaces the fallback of the one before, even with null.
  vkFallbackOpenFile = fallback;
  vkOpenFile = PackOpenFile;
  return true;
}

}  // namespace

bool vkIFace::Mount(const char* resourceName, VKOPENFILE fallback) {
  vkPack* pack = new (std::nothrow) vkPack;
  if (!pack) return false;
  // Loaded before it is added to the list, so a pack that fails to load leaves the mounted packs
  // and the opener unchanged.
  if (!pack->LoadResource(resourceName)) {
    delete pack;
    return false;
  }
  return MountPack(this, pack, fallback);
}

bool vkIFace::MountFile(const char* packPath, VKOPENFILE fallback) {
  vkPack* pack = new (std::nothrow) vkPack;
  if (!pack) return false;
  if (!pack->LoadFile(packPath)) {
    delete pack;
    return false;
  }
  // The lock is taken only inside this call, so reading the pack's directory from disk does not
  // hold up other threads.
  return MountPack(this, pack, fallback);
}
