// The engine's hash maps: a fixed number of buckets (17 everywhere), each a list of entries
// sorted by hash and searched by bisection. A map owns its buckets and entries, never the values.
// There is no removal of one entry and no iteration; owners keep a parallel list when they must
// enumerate.
#pragma once
#include <cctype>
#include <cstdint>
#include <cstring>

#include "core/vkList.h"
#include "core/vkStr.h"

namespace vk {

// Multiply-by-33 hash over the bytes taken as signed 8-bit values.
inline uint32_t HashText(const char* s) {
  uint32_t h = 0;
  if (s)
    for (; *s; ++s) h = h * 33u + (uint32_t)(int32_t)(int8_t)*s;
  return h;
}

template <class Node>
class defTable {
 public:
  int last = 0;  // position of the entry last found
  List<Node*> entries;
  virtual ~defTable() { entries.DeleteAll(); }

  // Bisection by hash. Returns the position of an entry with hash h, or -1 with *insert set to
  // the position of the first entry with a greater hash.
  int Bisect(uint32_t h, int* insert) const {
    int low = 0, high = entries.count;
    while (low < high) {
      int probe = (low + high) >> 1;
      uint32_t ph = entries.items[probe]->hash;
      if (ph == h) return probe;
      if (ph < h) low = probe + 1; else high = probe;
    }
    *insert = low;
    return -1;
  }
};

template <class T>
struct defTextNode {
  uint32_t hash = 0;
  VKSTR key;
  T value{};
  virtual ~defTextNode() = default;
};

template <class T>
struct defValueNode {
  uint32_t hash = 0;  // the key itself
  T value{};
  virtual ~defValueNode() = default;
  uint32_t key() const { return hash; }
};

namespace detail {

// Shared bucket logic of the three maps. Match decides whether an entry of equal hash is the
// one asked for.
template <class Node>
class Buckets {
 public:
  typedef defTable<Node> Table;
  List<Table*> buckets;

  explicit Buckets(int n) { Make(n); }
  Buckets(const Buckets&) = delete;
  Buckets& operator=(const Buckets&) = delete;
  ~Buckets() { buckets.DeleteAll(); }

  void Reset(int n) {
    buckets.DeleteAll();
    Make(n);
  }

  // Finds the entry; *insertAt receives the position where a new one belongs (after the run of
  // equal hashes, so equal hashes keep their insertion order).
  template <class Match>
  Node* Search(uint32_t h, Match match, Table** table, int* insertAt) {
    *table = nullptr;
    if (buckets.count <= 0) return nullptr;
    Table* t = buckets.items[h % (uint32_t)buckets.count];
    *table = t;
    if (!t) {
      *insertAt = 0;
      return nullptr;
    }
    int ins = 0;
    int probe = t->Bisect(h, &ins);
    if (probe < 0) {
      *insertAt = ins;
      return nullptr;
    }
    int first = probe;
    while (first > 0 && t->entries.items[first - 1]->hash == h) --first;
    int i = first;
    for (; i < t->entries.count && t->entries.items[i]->hash == h; ++i) {
      if (match(t->entries.items[i])) {
        t->last = i;
        return t->entries.items[i];
      }
    }
    *insertAt = i;
    return nullptr;
  }

  Table* EnsureTable(uint32_t h) {
    if (buckets.count <= 0) return nullptr;
    Table*& slot = buckets.items[h % (uint32_t)buckets.count];
    if (!slot) slot = new (std::nothrow) Table;
    return slot;
  }

 private:
  void Make(int n) {
    if (n < 1) n = 1;
    if (!buckets.SetCount(n)) return;
    for (int i = 0; i < n; ++i) buckets.items[i] = nullptr;
  }
};

}  // namespace detail

// Case-insensitive text keys: keys are lower-cased into a scratch copy held by the map, which is
// what is hashed, compared and stored.
template <class T>
class vkIMap {
 public:
  typedef defTextNode<T> defNode;
  VKSTR scratch;
  uint32_t lastHash = 0;

  explicit vkIMap(int bucketCount = 17) : table_(bucketCount) {}
  virtual ~vkIMap() = default;

  defNode* Find(const char* key) {
    defTable<defNode>* t;
    int ins;
    return Lookup(key, &t, &ins);
  }

  defNode* Get(const char* key) {
    defTable<defNode>* t;
    int ins = 0;
    defNode* n = Lookup(key, &t, &ins);
    if (n) return n;
    t = table_.EnsureTable(lastHash);
    if (!t) return nullptr;
    n = new (std::nothrow) defNode;
    if (!n) return nullptr;
    n->hash = lastHash;
    n->key.Set(scratch.text);
    t->entries.InsertAt(ins, n);
    t->last = ins;
    return n;
  }

  void Reset(int bucketCount = 17) { table_.Reset(bucketCount); }
  int BucketCount() const { return table_.buckets.count; }

 private:
  defNode* Lookup(const char* key, defTable<defNode>** t, int* ins) {
    scratch.Set(key);
    for (int i = 0; i < scratch.length; ++i) scratch.text[i] = (char)tolower((unsigned char)scratch.text[i]);
    lastHash = HashText(scratch.text);
    const char* k = scratch.c_str();
    return table_.Search(
        lastHash, [k](defNode* n) { return strcmp(n->key.c_str(), k) == 0; }, t, ins);
  }
  detail::Buckets<defNode> table_;
};

// Case-sensitive text keys, used unchanged.
template <class T>
class vkMap {
 public:
  typedef defTextNode<T> defNode;
  uint32_t lastHash = 0;

  explicit vkMap(int bucketCount = 17) : table_(bucketCount) {}
  virtual ~vkMap() = default;

  defNode* Find(const char* key) {
    defTable<defNode>* t;
    int ins;
    return Lookup(key, &t, &ins);
  }

  defNode* Get(const char* key) {
    defTable<defNode>* t;
    int ins = 0;
    defNode* n = Lookup(key, &t, &ins);
    if (n) return n;
    t = table_.EnsureTable(lastHash);
    if (!t) return nullptr;
    n = new (std::nothrow) defNode;
    if (!n) return nullptr;
    n->hash = lastHash;
    n->key.Set(key);
    t->entries.InsertAt(ins, n);
    t->last = ins;
    return n;
  }

  void Reset(int bucketCount = 17) { table_.Reset(bucketCount); }

 private:
  defNode* Lookup(const char* key, defTable<defNode>** t, int* ins) {
    lastHash = HashText(key);
    const char* k = key ? key : "";
    return table_.Search(
        lastHash, [k](defNode* n) { return strcmp(n->key.c_str(), k) == 0; }, t, ins);
  }
  detail::Buckets<defNode> table_;
};

// Unsigned integer keys; the key is its own hash.
template <class T>
class vkVMap {
 public:
  typedef defValueNode<T> defNode;

  explicit vkVMap(int bucketCount = 17) : table_(bucketCount) {}
  virtual ~vkVMap() = default;

  defNode* Find(uint32_t key) {
    defTable<defNode>* t;
    int ins;
    return table_.Search(key, [](defNode*) { return true; }, &t, &ins);
  }

  // The success-flag form: writes the value to out when found.
  bool Find(uint32_t key, T* out) {
    defNode* n = Find(key);
    if (!n) return false;
    if (out) *out = n->value;
    return true;
  }

  defNode* Get(uint32_t key) {
    defTable<defNode>* t;
    int ins = 0;
    defNode* n = table_.Search(key, [](defNode*) { return true; }, &t, &ins);
    if (n) return n;
    t = table_.EnsureTable(key);
    if (!t) return nullptr;
    n = new (std::nothrow) defNode;
    if (!n) return nullptr;
    n->hash = key;
    t->entries.InsertAt(ins, n);
    t->last = ins;
    return n;
  }

  void Reset(int bucketCount = 17) { table_.Reset(bucketCount); }

 private:
  detail::Buckets<defNode> table_;
};

}  // namespace vk
