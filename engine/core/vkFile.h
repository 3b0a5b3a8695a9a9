// Whole-file access. Every file the engine reads is opened through vkOpenFile, which tries the
// mounted packs first (once a pack is mounted), then the name as given, then each search
// directory, and yields the whole content in memory behind a small read interface.
#pragma once
#include <cstdint>

#include "core/vkList.h"
#include "core/vkStr.h"

#define VK_MAX_PATH 260

class vkFile {
 public:
  int size = 0;
  char* owned = nullptr;  // buffer this file owns (size + 1 bytes, last one 0); null otherwise
  VKSTR name;             // the path the file was opened with
  char path[VK_MAX_PATH] = {};  // full path found by the search
  char* data = nullptr;
  char* cursor = nullptr;

  vkFile() = default;
  vkFile(const vkFile&) = delete;
  vkFile& operator=(const vkFile&) = delete;

  virtual ~vkFile();
  virtual bool Open(const char* path);
  virtual int Size();
  // origin 0: from the cursor; 1: from the start; 2: backwards from the end. The cursor is kept
  // within the content.
  virtual int Seek(int offset, int origin);
  // Fixed-size reads: when fewer bytes than their width remain they return 0 and leave the
  // cursor at the end.
  virtual int8_t ReadChar();
  virtual uint8_t ReadByte();
  virtual int16_t ReadShort();
  virtual uint16_t ReadWord();
  virtual int32_t ReadInt();
  virtual uint32_t ReadUInt();
  virtual int32_t ReadLong();
  virtual float ReadFloat();
  virtual double ReadDouble();
  virtual int Read(void* buffer, int n);
  virtual int Tell();

  // Loads a resource of the program (found by name and type) into a new owned buffer.
  bool OpenResource(const char* name, const char* type);
  // Takes buffer (allocated with malloc, length + 1 bytes with a final 0 expected) as owned
  // content of the given length.
  bool Attach(const char* name, char* buffer, int length);
  void Close();
  // Bytes between the cursor and the end.
  int Remaining() const { return data ? (int)(data + size - cursor) : 0; }
};

// The opener in use: the disk opener until a pack is mounted, then the pack opener.
typedef vkFile* (*VKOPENFILE)(const char* path, const char* pack);
extern VKOPENFILE vkOpenFile;
// The disk search (search paths, then the fallback opener, then "File not Found:%s").
vkFile* vkOpenDiskFile(const char* path, const char* pack);
// Called when a file is neither in a pack nor on disk; set by Mount. May be null.
extern VKOPENFILE vkFallbackOpenFile;

// Just after the last "\\" or "/" (the whole path when there is none).
const char* vkFileName(const char* path);
// The last "." of path, or null.
const char* vkFileExt(const char* path);

// The search directories of the program.
class vkPath {
 public:
  vk::List<VKSTR*> directories;  // owned; each ends with "/"
  char resolved[VK_MAX_PATH] = {};

  virtual ~vkPath();
  // The full path of the first place name opens for reading, or null. A name or directory that
  // would not fit in VK_MAX_PATH is not found.
  const char* Resolve(const char* name);
  const char* ResolveInto(const char* name, char* destination);
  const char* AddDirectoryOf(const char* path);
  void AddTree(const char* directory);
  void AddCurrentTree();
  void Clear();
};
