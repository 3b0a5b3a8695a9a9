#include "core/vkFile.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/vkIFace.h"
#include "core/vkLog.h"
#include "win32/win32.h"

VKOPENFILE vkOpenFile = vkOpenDiskFile;
VKOPENFILE vkFallbackOpenFile = nullptr;

// ---- vkFile ---------------------------------------------------------------------------------

vkFile::~vkFile() { Close(); }

void vkFile::Close() {
  free(owned);
  owned = nullptr;
  size = 0;
  data = cursor = nullptr;
  name.Set(nullptr);
}

bool vkFile::Open(const char* fullPath) {
  if (!fullPath || !*fullPath) return false;
  FILE* f = fopen(fullPath, "rb");
  if (!f) return false;
  Close();
  long n = -1;
  if (fseek(f, 0, SEEK_END) == 0) n = ftell(f);
  // Contents are addressed with 32-bit sizes; larger files are not loaded.
  if (n < 0 || n >= 0x7FFFFFFF || fseek(f, 0, SEEK_SET) != 0) {
    fclose(f);
    return false;
  }
  char* buf = static_cast<char*>(malloc((size_t)n + 1));
  if (!buf) {
    size = 0;
    fclose(f);
    return false;
  }
  size_t got = n > 0 ? fread(buf, 1, (size_t)n, f) : 0;
  fclose(f);
  buf[got] = 0;
  owned = buf;
  size = (int)got;
  data = cursor = buf;
  name.Set(fullPath);
  return true;
}

int vkFile::Size() { return size; }

int vkFile::Seek(int offset, int origin) {
  if (!data) return 0;
  int64_t pos;
  switch (origin) {
    case 0: pos = (int64_t)(cursor - data) + offset; break;
    case 1: pos = offset; break;
    case 2: pos = (int64_t)size - offset; break;
    default: return 0;
  }
  if (pos < 0) pos = 0;
  if (pos > size) pos = size;
  cursor = data + pos;
  return 0;
}

namespace {
// Copies width bytes from the cursor when they are there; otherwise leaves the cursor at the end.
template <class T>
T ReadFixed(vkFile* f) {
  T v{};
  if (f->Remaining() < (int)sizeof(T)) {
    if (f->data) f->cursor = f->data + f->size;
    return T{};
  }
  memcpy(&v, f->cursor, sizeof(T));
  f->cursor += sizeof(T);
  return v;
}
}  // namespace

int8_t vkFile::ReadChar() { return ReadFixed<int8_t>(this); }
uint8_t vkFile::ReadByte() { return ReadFixed<uint8_t>(this); }
int16_t vkFile::ReadShort() { return ReadFixed<int16_t>(this); }
uint16_t vkFile::ReadWord() { return ReadFixed<uint16_t>(this); }
int32_t vkFile::ReadInt() { return ReadFixed<int32_t>(this); }
uint32_t vkFile::ReadUInt() { return ReadFixed<uint32_t>(this); }
int32_t vkFile::ReadLong() { return ReadFixed<int32_t>(this); }
float vkFile::ReadFloat() { return ReadFixed<float>(this); }
double vkFile::ReadDouble() { return ReadFixed<double>(this); }

int vkFile::Read(void* buffer, int n) {
  if (!buffer || n <= 0 || !data) return 0;
  int k = Remaining();
  if (n < k) k = n;
  if (k <= 0) return 0;
  memcpy(buffer, cursor, (size_t)k);
  cursor += k;
  return k;
}

int vkFile::Tell() { return data ? (int)(cursor - data) : 0; }

bool vkFile::OpenResource(const char* resName, const char* type) {
  HMODULE module = GetModuleHandleA(nullptr);
  HRSRC res = FindResourceA(module, resName, type);
  if (!res) return false;
  HGLOBAL h = LoadResource(module, res);
  const void* bytes = h ? LockResource(h) : nullptr;
  DWORD n = SizeofResource(module, res);
  if (!bytes || n >= 0x7FFFFFFF) return false;
  char* buf = static_cast<char*>(malloc((size_t)n + 1));
  if (!buf) return false;
  memcpy(buf, bytes, n);
  buf[n] = 0;
  Close();
  owned = buf;
  size = (int)n;
  data = cursor = buf;
  name.Set(IS_INTRESOURCE(resName) ? vkFormat("#%u", (unsigned)(uintptr_t)resName) : resName);
  return true;
}

bool vkFile::Attach(const char* fileName, char* buffer, int length) {
  Close();
  if (!fileName || !buffer || length < 1) return false;
  owned = buffer;
  size = length;
  data = cursor = buffer;
  name.Set(fileName);
  return true;
}

// ---- names ----------------------------------------------------------------------------------

const char* vkFileName(const char* path) {
  if (!path) return nullptr;
  const char* last = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/') last = p + 1;
  return last;
}

const char* vkFileExt(const char* path) { return path ? strrchr(path, '.') : nullptr; }

// ---- vkPath ---------------------------------------------------------------------------------

namespace {

bool IsRegularFile(const char* p) {
  struct stat st;
  return stat(p, &st) == 0 && S_ISREG(st.st_mode);
}

// A name "opens for reading" when it is a regular file that fopen accepts. Names written on a
// case-insensitive file system with backslashes are matched as such: separators become "/" and
// a component that does not exist as spelled is looked up ignoring case. On success the name
// actually found is left in path (which has room for VK_MAX_PATH characters).
bool Openable(char* path) {
  for (char* p = path; *p; ++p)
    if (*p == '\\') *p = '/';
  if (IsRegularFile(path)) {
    FILE* f = fopen(path, "rb");
    if (f) {
      fclose(f);
      return true;
    }
    return false;
  }
  // Walk the components, fixing the letter case of each one that is missing.
  char fixed[VK_MAX_PATH];
  size_t n = strlen(path);
  if (n >= sizeof fixed) return false;
  memcpy(fixed, path, n + 1);
  char* comp = fixed;
  if (*comp == '/') ++comp;
  bool changed = false;
  while (*comp) {
    char* end = strchr(comp, '/');
    char saved = 0;
    if (end) {
      saved = *end;
      *end = 0;
    }
    struct stat st;
    if (stat(fixed, &st) != 0) {
      // Search the parent directory for the component ignoring case.
      char parent[VK_MAX_PATH];
      size_t plen = (size_t)(comp - fixed);
      if (plen == 0) {
        strcpy(parent, ".");
      } else {
        memcpy(parent, fixed, plen);
        parent[plen] = 0;
      }
      WIN32_FIND_DATAA fd;
      char pattern[VK_MAX_PATH + 8];
      snprintf(pattern, sizeof pattern, "%s%s*", parent, plen && parent[plen - 1] == '/' ? "" : "/");
      HANDLE h = FindFirstFileA(pattern, &fd);
      bool found = false;
      if (h != INVALID_HANDLE_VALUE) {
        do {
          if (strcasecmp(fd.cFileName, comp) == 0 && strlen(fd.cFileName) == strlen(comp)) {
            memcpy(comp, fd.cFileName, strlen(comp));
            found = true;
            break;
          }
        } while (FindNextFileA(h, &fd));
        FindClose(h);
      }
      if (!found) return false;
      changed = true;
    }
    if (!end) break;
    *end = saved;
    comp = end + 1;
  }
  if (!changed || !IsRegularFile(fixed)) return false;
  FILE* f = fopen(fixed, "rb");
  if (!f) return false;
  fclose(f);
  memcpy(path, fixed, strlen(fixed) + 1);
  return true;
}

}  // namespace

namespace {

bool IsFullPath(const char* name) { return name[0] == '/' || name[0] == '\\'; }

// Tries directory + name; on success resolved holds it.
bool TryIn(char* resolved, const char* directory, size_t dirLength, const char* name, size_t nameLength) {
  if (dirLength + nameLength >= VK_MAX_PATH) return false;
  memcpy(resolved, directory, dirLength);
  memcpy(resolved + dirLength, name, nameLength + 1);
  return Openable(resolved);
}

// Whether the list holds text, ignoring case.
bool Listed(const vk::List<VKSTR*>& list, const char* text) {
  for (int i = 0; i < list.count; ++i)
    if (strcasecmp(list.items[i]->c_str(), text) == 0) return true;
  return false;
}

// Appends a copy of text; the copy's text, or null when out of memory.
const char* Append(vk::List<VKSTR*>& list, const char* text) {
  VKSTR* s = new (std::nothrow) VKSTR(text);
  if (!s || !s->text || list.Add(s) < 0) {
    delete s;
    return nullptr;
  }
  return s->text;
}

// The folder part of path (up to and including its last separator, which becomes "/") in work;
// false when path has no separator or does not fit.
bool FolderOf(const char* path, char* work) {
  size_t n = strlen(path);
  if (n >= VK_MAX_PATH) return false;
  memcpy(work, path, n + 1);
  char* after = nullptr;
  for (char* c = work; *c; ++c) {
    if (*c == '\\') *c = '/';
    if (*c == '/') after = c + 1;
  }
  if (!after) return false;
  *after = 0;
  return true;
}

}  // namespace

bool vkFullPath(const char* path, char* out) {
  if (!path || !*path || !out) return false;
  char joined[VK_MAX_PATH * 2];
  size_t n = strlen(path);
  if (n >= VK_MAX_PATH) return false;
  size_t at = 0;
  if (!IsFullPath(path)) {
    DWORD c = GetCurrentDirectoryA(VK_MAX_PATH, joined);
    if (c == 0 || c >= VK_MAX_PATH) return false;
    at = c;
    joined[at++] = '/';
  }
  memcpy(joined + at, path, n + 1);
  // Fold the components into out: "" and "." vanish, ".." drops the one before (never the root).
  size_t len = 0;
  out[len++] = '/';
  char* p = joined;
  for (char* c = p; *c; ++c)
    if (*c == '\\') *c = '/';
  bool endsWithSlash = joined[strlen(joined) - 1] == '/';
  while (*p) {
    while (*p == '/') ++p;
    if (!*p) break;
    char* end = strchr(p, '/');
    size_t k = end ? (size_t)(end - p) : strlen(p);
    if (k == 1 && p[0] == '.') {
      // nothing
    } else if (k == 2 && p[0] == '.' && p[1] == '.') {
      if (len > 1) {
        --len;  // the separator after the last component
        while (len > 1 && out[len - 1] != '/') --len;
      }
    } else {
      if (len + k + 1 >= VK_MAX_PATH) return false;
      memcpy(out + len, p, k);
      len += k;
      out[len++] = '/';
    }
    p += k;
  }
  // The trailing separator stays only where the path named a folder that way.
  if (len > 1 && !endsWithSlash) --len;
  out[len] = 0;
  return true;
}

vkPath::~vkPath() { Clear(); }

void vkPath::Clear() {
  directories.DeleteAll();
  pendingTree.Set(nullptr);
  ClearScene();
  memset(resolved, 0, sizeof resolved);
}

void vkPath::ClearScene() {
  sceneDirectories.DeleteAll();
  first.Set(nullptr);
}

const char* vkPath::Resolve(const char* fileName) {
  memset(resolved, 0, sizeof resolved);
  if (!fileName || !*fileName) return nullptr;
  size_t n = strlen(fileName);
  if (IsFullPath(fileName)) {
    if (n < sizeof resolved) {
      memcpy(resolved, fileName, n + 1);
      if (Openable(resolved)) return resolved;
    }
    memset(resolved, 0, sizeof resolved);
    return nullptr;
  }
  // The scene's own folders come before anything the current folder holds, so a scene finds
  // the files it means wherever the program was started.
  if (first.length > 0 && TryIn(resolved, first.text, (size_t)first.length, fileName, n)) return resolved;
  for (int i = 0; i < sceneDirectories.count; ++i) {
    const VKSTR* d = sceneDirectories.items[i];
    if (TryIn(resolved, d->text, (size_t)d->length, fileName, n)) return resolved;
  }
  if (n < sizeof resolved) {
    memcpy(resolved, fileName, n + 1);
    if (Openable(resolved)) return resolved;
  }
  WalkPendingTree();
  for (int i = 0; i < directories.count; ++i) {
    const VKSTR* d = directories.items[i];
    if (TryIn(resolved, d->text, (size_t)d->length, fileName, n)) return resolved;
  }
  memset(resolved, 0, sizeof resolved);
  return nullptr;
}

const char* vkPath::ResolveInto(const char* fileName, char* destination) {
  const char* r = Resolve(fileName);
  if (destination) memcpy(destination, resolved, sizeof resolved);
  return r;
}

const char* vkPath::AddDirectoryOf(const char* p) {
  if (!p) return nullptr;
  WalkPendingTree();
  char work[VK_MAX_PATH];
  if (!FolderOf(p, work) || Listed(directories, work)) return nullptr;
  return Append(directories, work);
}

const char* vkPath::AddSceneDirectoryOf(const char* p) {
  char full[VK_MAX_PATH], work[VK_MAX_PATH];
  if (!vkFullPath(p, full) || !FolderOf(full, work)) return nullptr;
  for (int i = 0; i < sceneDirectories.count; ++i)
    if (strcasecmp(sceneDirectories.items[i]->c_str(), work) == 0) return sceneDirectories.items[i]->text;
  return Append(sceneDirectories, work);
}

void vkPath::SetFirst(const char* folder) { first.Set(folder && *folder ? folder : nullptr); }

void vkPath::AddTree(const char* directory) {
  WalkPendingTree();
  treeFolders = 0;
  if (!directory) return;
  // Breadth first, so that a bound cuts off the deepest folders rather than later siblings.
  struct Pending {
    VKSTR* path;
    int depth;
  };
  vk::List<Pending> queue;
  VKSTR* top = new (std::nothrow) VKSTR(directory);
  if (!top || !top->text || queue.Add({top, 0}) < 0) {
    delete top;
    return;
  }
  for (int next = 0; next < queue.count; ++next) {
    const char* dir = queue.items[next].path->c_str();
    int depth = queue.items[next].depth;
    AddDirectoryOf(dir);
    if (depth >= VKPATH_TREE_DEPTH || queue.count >= VKPATH_TREE_FOLDERS) continue;
    char pattern[VK_MAX_PATH];
    if (snprintf(pattern, sizeof pattern, "%s*.*", dir) >= (int)sizeof pattern) continue;
    ++treeFolders;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern, &fd);
    if (h == INVALID_HANDLE_VALUE) continue;
    // The first entry is the directory itself.
    while (FindNextFileA(h, &fd)) {
      if (strcmp(fd.cFileName, "..") == 0) continue;
      DWORD a = fd.dwFileAttributes;
      if (!(a & FILE_ATTRIBUTE_DIRECTORY) || (a & (FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN))) continue;
      char sub[VK_MAX_PATH];
      // A path that no longer fits is not searched.
      if (snprintf(sub, sizeof sub, "%s%s/", dir, fd.cFileName) >= (int)sizeof sub) continue;
      VKSTR* s = new (std::nothrow) VKSTR(sub);
      if (!s || !s->text || queue.Add({s, depth + 1}) < 0) delete s;
      // Every folder found is searched by each later lookup: their number is bounded too.
      if (queue.count >= VKPATH_TREE_FOLDERS) break;
    }
    FindClose(h);
  }
  for (int i = 0; i < queue.count; ++i) delete queue.items[i].path;
}

namespace {

// The current folder ending with "/"; false when it cannot be had or does not fit.
bool CurrentFolder(char* cwd) {
  DWORD n = GetCurrentDirectoryA(VK_MAX_PATH - 1, cwd);
  if (n == 0 || n >= VK_MAX_PATH - 1) return false;
  cwd[n] = 0;
  if (n > 0 && cwd[n - 1] != '/') {
    cwd[n] = '/';
    cwd[n + 1] = 0;
  }
  return true;
}

}  // namespace

void vkPath::AddCurrentTree() {
  char cwd[VK_MAX_PATH];
  if (CurrentFolder(cwd)) AddTree(cwd);
}

void vkPath::AddCurrentTreeOnUse() {
  char cwd[VK_MAX_PATH];
  if (!CurrentFolder(cwd)) return;
  // The same folder walked twice adds nothing the first walk did not.
  if (pendingTree.length > 0 && strcmp(pendingTree.c_str(), cwd) == 0) return;
  WalkPendingTree();  // a walk noted before keeps its place ahead of this one
  pendingTree.Set(cwd);
}

void vkPath::WalkPendingTree() {
  if (pendingTree.length <= 0) return;
  VKSTR folder(pendingTree.c_str());
  pendingTree.Set(nullptr);  // before the walk: AddTree and AddDirectoryOf come back here
  AddTree(folder.c_str());
}

// ---- the disk opener ------------------------------------------------------------------------

vkFile* vkOpenDiskFile(const char* p, const char* pack) {
  vkFile* f = new (std::nothrow) vkFile;
  if (!f) return nullptr;
  const char* full = nullptr;
  if (vkRoot) {
    EnterCriticalSection(&vkRoot->pathLock);
    full = vkRoot->path.ResolveInto(p, f->path);
    LeaveCriticalSection(&vkRoot->pathLock);
  } else {
    vkPath none;
    full = none.ResolveInto(p, f->path);
  }
  if (full && f->Open(f->path)) return f;
  delete f;
  if (vkFallbackOpenFile) return vkFallbackOpenFile(p, pack);
  vkLog(VKLOG_ERROR, "File not Found:%s", p ? p : "");
  return nullptr;
}
