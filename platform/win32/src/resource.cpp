// Resources of the program. There is no resource section in the executable here: the build
// compiles each resource file into a byte array (cmake/EmbedResources.cmake) whose generated
// source registers its table at start-up. FindResourceA then searches that registry.
//
// A name or type is either a number (MAKEINTRESOURCE(133), or the text "#133") or a text
// compared ignoring case.
#include <strings.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "win32/win32.h"

namespace {

struct Registry {
  std::mutex lock;
  std::vector<const w32res::Entry*> entries;
};

// Function-local so that a table registered by another file's static initialiser finds the
// registry constructed, whatever the order of initialisation.
Registry& TheRegistry() {
  static Registry* registry = new Registry;  // never destroyed: registrations outlive main
  return *registry;
}

// A name or type as asked for or as registered: a number or a text.
struct Key {
  bool numeric = false;
  unsigned id = 0;
  const char* text = nullptr;
};

// "#" followed by decimal digits only is a number.
bool ParseNumber(const char* s, unsigned* id) {
  if (!s || s[0] != '#' || !s[1]) return false;
  unsigned long v = 0;
  for (const char* p = s + 1; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (unsigned long)(*p - '0');
    if (v > 0xFFFF) return false;
  }
  *id = (unsigned)v;
  return true;
}

Key FromQuery(LPCSTR s) {
  Key k;
  if (IS_INTRESOURCE(s)) {
    k.numeric = true;
    k.id = LOWORD(s);
  } else if (ParseNumber(s, &k.id)) {
    k.numeric = true;
  } else {
    k.text = s;
  }
  return k;
}

Key FromEntry(const char* text, unsigned id) {
  Key k;
  if (!text) {
    k.numeric = true;
    k.id = id;
  } else if (ParseNumber(text, &k.id)) {
    k.numeric = true;
  } else {
    k.text = text;
  }
  return k;
}

bool Same(const Key& a, const Key& b) {
  if (a.numeric != b.numeric) return false;
  if (a.numeric) return a.id == b.id;
  return a.text && b.text && strcasecmp(a.text, b.text) == 0;
}

bool Registered(const w32res::Entry* e) {
  if (!e) return false;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> hold(r.lock);
  for (const w32res::Entry* x : r.entries)
    if (x == e) return true;
  return false;
}

}  // namespace

void w32res::Register(const Entry* entries, int count) {
  if (!entries || count <= 0) return;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> hold(r.lock);
  for (int i = 0; i < count; ++i) r.entries.push_back(entries + i);
}

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
  if (!name || !type) return nullptr;
  Key n = FromQuery(name), t = FromQuery(type);
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> hold(r.lock);
  // The latest registration of a name wins, as a later resource file would override.
  for (auto it = r.entries.rbegin(); it != r.entries.rend(); ++it) {
    const w32res::Entry* e = *it;
    if (Same(n, FromEntry(e->name, e->id)) && Same(t, FromEntry(e->type, e->typeId)))
      return (HRSRC)const_cast<w32res::Entry*>(e);
  }
  return nullptr;
}

HGLOBAL LoadResource(HMODULE module, HRSRC res) {
  const w32res::Entry* e = (const w32res::Entry*)res;
  return Registered(e) ? (HGLOBAL)res : nullptr;
}

LPVOID LockResource(HGLOBAL data) {
  const w32res::Entry* e = (const w32res::Entry*)data;
  if (!Registered(e)) return nullptr;
  return (LPVOID)const_cast<unsigned char*>(e->data);
}

DWORD SizeofResource(HMODULE module, HRSRC res) {
  const w32res::Entry* e = (const w32res::Entry*)res;
  return Registered(e) ? (DWORD)e->size : 0;
}

// Embedded resources live as long as the program; there is nothing to release.
BOOL FreeResource(HGLOBAL data) { return FALSE; }
