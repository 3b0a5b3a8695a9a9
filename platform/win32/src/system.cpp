// Critical sections, file search, the working directory, the module handle, time and the
// thread's last error, on the standard library.
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "internal.h"

namespace fs = std::filesystem;

// ---- critical sections -----------------------------------------------------------------------

void InitializeCriticalSection(CRITICAL_SECTION* cs) {
  // Recursive, since the platform lets the thread that owns a critical section enter it again; a
  // plain std::mutex would deadlock or worse on the second lock.
  if (cs) cs->impl = new std::recursive_mutex;
}

// Clearing impl turns later Enter and Leave calls into no-ops and makes a second delete harmless,
// because deleting null does nothing.
void DeleteCriticalSection(CRITICAL_SECTION* cs) {
  if (!cs) return;
  delete static_cast<std::recursive_mutex*>(cs->impl);
  cs->impl = nullptr;
}

void EnterCriticalSection(CRITICAL_SECTION* cs) {
  if (cs && cs->impl) static_cast<std::recursive_mutex*>(cs->impl)->lock();
}

void LeaveCriticalSection(CRITICAL_SECTION* cs) {
  if (cs && cs->impl) static_cast<std::recursive_mutex*>(cs->impl)->unlock();
}

// ---- last error --------------------------------------------------------------------------------

namespace {
// Kept per thread, so a failing call on one thread does not overwrite the code another thread is
// about to read.
thread_local DWORD tLastError = 0;
}

DWORD GetLastError() { return tLastError; }
void SetLastError(DWORD e) { tLastError = e; }

// ---- file search -------------------------------------------------------------------------------

namespace {

constexpr DWORD kErrorFileNotFound = 2;
constexpr DWORD kErrorPathNotFound = 3;
constexpr DWORD kErrorInvalidHandle = 6;
constexpr DWORD kErrorNoMoreFiles = 18;

struct FindEntry {
  std::string name;
  DWORD attributes;
  uint64_t size;
};

// A snapshot of the matching names taken by FindFirstFileA; next is the index FindNextFileA hands
// out. Files created or removed later do not change it.
struct FindState {
  std::vector<FindEntry> entries;
  size_t next = 0;
};

// Guards the set of open searches. A find handle is the address of its FindState, so looking it up
// in the set rejects a foreign or closed handle without dereferencing it.
std::mutex gFindLock;
std::set<FindState*>& Finds() {
  static std::set<FindState*>* s = new std::set<FindState*>;
  return *s;
}

// Folds ASCII letters only, so matching does not depend on the locale and the bytes of UTF-8 names
// pass through unchanged.
char Fold(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

// '*' matches any run, '?' one character; letters ignore case.
bool Glob(const char* m, const char* s) {
  while (*m) {
    if (*m == '*') {
      while (*m == '*') ++m;
      // A mask ending in a star accepts whatever is left, including nothing.
      if (!*m) return true;
      // Tries the rest of the mask at each position. For "*.txt" against "a.b.txt" the tail ".txt"
      // fails at the first dot and matches at the second.
      for (const char* t = s; *t; ++t)
        if (Glob(m, t)) return true;
      return Glob(m, s + strlen(s));
    }
    if (!*s) return false;
    if (*m != '?' && Fold(*m) != Fold(*s)) return false;
    ++m;
    ++s;
  }
  // The mask is used up, so the name must be used up too: "ab" does not match "abc".
  return !*s;
}

// The platform's reading of a mask: "*.*" is everything, and "name.*" also matches "name".
bool MaskMatches(const std::string& mask, const std::string& name) {
  if (mask == "*" || mask == "*.*") return true;
  if (Glob(mask.c_str(), name.c_str())) return true;
  // Drops the last two characters of the mask for a name without a dot: "readme.*" becomes
  // "readme" and then matches "readme".
  if (mask.size() >= 2 && mask.compare(mask.size() - 2, 2, ".*") == 0 && name.find('.') == std::string::npos)
    return Glob(mask.substr(0, mask.size() - 2).c_str(), name.c_str());
  return false;
}

// Returns the attribute bits and stores the size, which stays 0 for directories and for files
// whose size cannot be read. FILE_ATTRIBUTE_NORMAL is returned only when no other bit is set.
DWORD AttributesOf(const fs::path& p, const std::string& name, uint64_t* size) {
  std::error_code ec;
  fs::file_status st = fs::status(p, ec);  // follows links, as the platform reports the target
  *size = 0;
  DWORD a = 0;
  if (!ec && fs::is_directory(st)) {
    a |= FILE_ATTRIBUTE_DIRECTORY;
  } else if (!ec && fs::is_regular_file(st)) {
    uintmax_t n = fs::file_size(p, ec);
    if (!ec) *size = n;
  }
  if (!ec && (st.permissions() & fs::perms::owner_write) == fs::perms::none) a |= FILE_ATTRIBUTE_READONLY;
  // Names with a leading dot count as hidden. The length test exempts "." and the comparison
  // exempts "..".
  if (name.size() > 1 && name[0] == '.' && name != "..") a |= FILE_ATTRIBUTE_HIDDEN;
  return a ? a : FILE_ATTRIBUTE_NORMAL;
}

// Splits the 64-bit size into two halves: 5368709120 bytes give high 1 and low 1073741824. The
// name copy relies on FindFirstFileA having skipped names of MAX_PATH characters or more.
void Fill(const FindEntry& e, WIN32_FIND_DATAA* out) {
  out->dwFileAttributes = e.attributes;
  out->nFileSizeHigh = (DWORD)(e.size >> 32);
  out->nFileSizeLow = (DWORD)(e.size & 0xFFFFFFFFu);
  memcpy(out->cFileName, e.name.c_str(), e.name.size() + 1);
}

}  // namespace

HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* out) {
  if (!pattern || !out || !*pattern) {
    SetLastError(kErrorFileNotFound);
    return INVALID_HANDLE_VALUE;
  }
  std::string pat = pattern;
  for (char& c : pat)
    if (c == '\\') c = '/';
  size_t slash = pat.rfind('/');
  std::string dir = slash == std::string::npos ? "." : pat.substr(0, slash + 1);
  std::string mask = slash == std::string::npos ? pat : pat.substr(slash + 1);
  if (mask.empty()) {
    SetLastError(kErrorFileNotFound);
    return INVALID_HANDLE_VALUE;
  }
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    SetLastError(kErrorPathNotFound);
    return INVALID_HANDLE_VALUE;
  }
  FindState* st = new FindState;
  // directory_iterator leaves out "." and "..", so they are added by hand, ahead of the sorted
  // names and subject to the same mask.
  for (const char* dot : {".", ".."}) {
    if (!MaskMatches(mask, dot)) continue;
    uint64_t size;
    st->entries.push_back({dot, AttributesOf(fs::path(dir) / dot, dot, &size), 0});
  }
  std::vector<FindEntry> found;
  fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.empty() || name.size() >= MAX_PATH || !MaskMatches(mask, name)) continue;
    FindEntry e{name, 0, 0};
    e.attributes = AttributesOf(it->path(), name, &e.size);
    found.push_back(std::move(e));
  }
  // A stable order, as the platform's file systems list names sorted.
  std::sort(found.begin(), found.end(), [](const FindEntry& a, const FindEntry& b) {
    // Names that differ only in case compare equal here, so the byte order decides between them
    // and the result does not depend on the order of the directory.
    int c = strcasecmp(a.name.c_str(), b.name.c_str());
    return c != 0 ? c < 0 : a.name < b.name;
  });
  st->entries.insert(st->entries.end(), found.begin(), found.end());
  if (st->entries.empty()) {
    delete st;
    SetLastError(kErrorFileNotFound);
    return INVALID_HANDLE_VALUE;
  }
  // The first entry is delivered by this call, so FindNextFileA continues at index 1. The list
  // cannot be empty here.
  Fill(st->entries[0], out);
  st->next = 1;
  std::lock_guard<std::mutex> g(gFindLock);
  Finds().insert(st);
  return (HANDLE)st;
}

BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* out) {
  FindState* st = static_cast<FindState*>(find);
  {
    std::lock_guard<std::mutex> g(gFindLock);
    if (!Finds().count(st)) {
      SetLastError(kErrorInvalidHandle);
      return FALSE;
    }
  }
  if (st->next >= st->entries.size() || !out) {
    SetLastError(kErrorNoMoreFiles);
    return FALSE;
  }
  Fill(st->entries[st->next++], out);
  return TRUE;
}

// Erasing and deleting happen under one lock, so a second close of the same handle finds nothing
// in the set and reports an invalid handle instead of deleting twice.
BOOL FindClose(HANDLE find) {
  FindState* st = static_cast<FindState*>(find);
  std::lock_guard<std::mutex> g(gFindLock);
  if (!Finds().erase(st)) {
    SetLastError(kErrorInvalidHandle);
    return FALSE;
  }
  delete st;
  return TRUE;
}

// On success the length excludes the terminator: "/home" returns 5, while a buffer of 5 bytes is
// too small and returns 6.
DWORD GetCurrentDirectoryA(DWORD size, LPSTR out) {
  std::error_code ec;
  std::string cwd = fs::current_path(ec).string();
  if (ec) {
    SetLastError(kErrorPathNotFound);
    return 0;
  }
  // Too small a buffer: nothing is written and the size needed (with the terminator) returned.
  if (!out || size < cwd.size() + 1) return (DWORD)cwd.size() + 1;
  memcpy(out, cwd.c_str(), cwd.size() + 1);
  return (DWORD)cwd.size();
}

// ---- module, time ----------------------------------------------------------------------------

HMODULE GetModuleHandleA(LPCSTR name) {
  // The program is the only module; its handle is a fixed address that is never dereferenced.
  static char program;
  if (name) {
    // The program's own file name (with or without directory) names it too.
    char self[4096];
    // readlink writes no terminator, so one byte of the buffer is kept for it.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return nullptr;
    self[n] = 0;
    const char* base = strrchr(self, '/');
    base = base ? base + 1 : self;
    const char* want = strrchr(name, '/');
    want = want ? want + 1 : name;
    if (strcasecmp(base, want) != 0) {
      SetLastError(126);  // module not found
      return nullptr;
    }
  }
  return reinterpret_cast<HMODULE>(&program);
}

// Counts on the steady clock, so changes of the wall clock do not disturb it. The 32-bit value
// wraps after about 49.7 days; intervals must be computed by unsigned subtraction.
DWORD GetTickCount() {
  using namespace std::chrono;
  return (DWORD)(uint64_t)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void Sleep(DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
