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

vkPath::~vkPath() { Clear(); }

void vkPath::Clear() {
  directories.DeleteAll();
  memset(resolved, 0, sizeof resolved);
}

const char* vkPath::Resolve(const char* fileName) {
  memset(resolved, 0, sizeof resolved);
  if (!fileName || !*fileName) return nullptr;
  size_t n = strlen(fileName);
  if (n < sizeof resolved) {
    memcpy(resolved, fileName, n + 1);
    if (Openable(resolved)) return resolved;
  }
  for (int i = 0; i < directories.count; ++i) {
    const VKSTR* d = directories.items[i];
    if ((size_t)d->length + n >= sizeof resolved) continue;
    memcpy(resolved, d->text, (size_t)d->length);
    memcpy(resolved + d->length, fileName, n + 1);
    if (Openable(resolved)) return resolved;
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
  char work[VK_MAX_PATH];
  size_t n = strlen(p);
  if (n >= sizeof work) return nullptr;
  memcpy(work, p, n + 1);
  char* after = nullptr;
  for (char* c = work; *c; ++c) {
    if (*c == '\\') *c = '/';
    if (*c == '/') after = c + 1;
  }
  if (!after) return nullptr;
  *after = 0;
  for (int i = 0; i < directories.count; ++i)
    if (strcasecmp(directories.items[i]->c_str(), work) == 0) return nullptr;
  VKSTR* s = new (std::nothrow) VKSTR(work);
  if (!s || !s->text || directories.Add(s) < 0) {
    delete s;
    return nullptr;
  }
  return s->text;
}

void vkPath::AddTree(const char* directory) {
  if (!directory) return;
  AddDirectoryOf(directory);
  char pattern[VK_MAX_PATH];
  if (snprintf(pattern, sizeof pattern, "%s*.*", directory) >= (int)sizeof pattern) return;
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA(pattern, &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  // The first entry is the directory itself.
  vk::List<VKSTR*> subs;
  while (FindNextFileA(h, &fd)) {
    if (strcmp(fd.cFileName, "..") == 0) continue;
    if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(fd.dwFileAttributes & FILE_ATTRIBUTE_SYSTEM))
      subs.Add(new VKSTR(fd.cFileName));
  }
  FindClose(h);
  for (int i = 0; i < subs.count; ++i) {
    char sub[VK_MAX_PATH];
    // A path that no longer fits is not searched (this also ends loops through linked folders).
    if (snprintf(sub, sizeof sub, "%s%s/", directory, subs.items[i]->c_str()) >= (int)sizeof sub) continue;
    AddTree(sub);
  }
  subs.DeleteAll();
}

void vkPath::AddCurrentTree() {
  char cwd[VK_MAX_PATH];
  DWORD n = GetCurrentDirectoryA(sizeof cwd - 1, cwd);
  if (n == 0 || n >= sizeof cwd - 1) return;
  cwd[n] = 0;
  if (n > 0 && cwd[n - 1] != '/') {
    cwd[n] = '/';
    cwd[n + 1] = 0;
  }
  AddTree(cwd);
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
