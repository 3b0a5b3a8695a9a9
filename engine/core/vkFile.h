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

// A full path for path: backslashes become "/", a relative path is taken from the current folder,
// and "." and ".." components and doubled separators are folded away (links are not followed).
// False when there is no path or the result would not fit in VK_MAX_PATH.
bool vkFullPath(const char* path, char* out);

// How far AddTree walks: at most VKPATH_TREE_FOLDERS folders are listed, none deeper than
// VKPATH_TREE_DEPTH levels below the starting folder. Start-up must not depend on what lies below
// the folder the program was started in.
#define VKPATH_TREE_FOLDERS 256
#define VKPATH_TREE_DEPTH 4

// The search directories of the program.
//
// A relative name is looked for in the folders of the scene being loaded first (the folder of
// the model being loaded, then the scene's own folder and its other models' folders, in the order
// they were added), then as given (from the current folder), then in the start-up folders. A full
// path is only tried as it stands.
class vkPath {
 public:
  vk::List<VKSTR*> directories;       // owned: the start-up folders; each ends with "/"
  vk::List<VKSTR*> sceneDirectories;  // owned: full paths of the scene's folders; each ends with "/"
  VKSTR first;                        // searched before everything else while a model loads
  char resolved[VK_MAX_PATH] = {};
  int treeFolders = 0;                // folders the last AddTree listed
  VKSTR pendingTree;                  // the folder AddCurrentTreeOnUse noted; empty once walked

  virtual ~vkPath();
  // The full path of the first place name opens for reading, or null. A name or directory that
  // would not fit in VK_MAX_PATH is not found.
  const char* Resolve(const char* name);
  const char* ResolveInto(const char* name, char* destination);
  // Adds the folder of path, as written, to the start-up folders.
  const char* AddDirectoryOf(const char* path);
  // Walks the folders below directory (ending in a slash) breadth first within the
  // VKPATH_TREE_* bounds, adding each to the start-up folders. Hidden folders are not entered.
  void AddTree(const char* directory);
  void AddCurrentTree();
  // AddCurrentTree for the folder that is current now, walked only once the start-up folders are
  // needed: by a lookup that finds nothing before them, or by a change to them (AddDirectoryOf,
  // AddTree), which then comes after the walk's folders as it would have. The folders found are
  // an immediate walk's as long as the tree below is unchanged; a start whose files all lie in
  // the scene's folders, the current folder or a pack never walks it.
  void AddCurrentTreeOnUse();
  // Adds the full path of path's folder to the scene's folders (nothing when already listed,
  // ignoring case); returns the folder added or found, or null.
  const char* AddSceneDirectoryOf(const char* path);
  // Makes path's folder (a full path) the first place searched, or nothing with null.
  void SetFirst(const char* folder);
  // Forgets the folders the scene added: a new scene or another scene file starts without them.
  void ClearScene();
  void Clear();

 private:
  // Runs the walk AddCurrentTreeOnUse noted, if one is due.
  void WalkPendingTree();
};
