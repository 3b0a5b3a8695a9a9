// The engine's collections: a growable array and two lists kept sorted by a float key.
// None of them locks or throws; none owns what a pointer element points to except through
// DeleteAll.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace vk {

namespace detail {
// Elements that can be moved bytewise live in raw memory; the rest are constructed and assigned.
template <class T>
inline constexpr bool kPlain = std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>;

// A block whose byte size would not fit in 32 bits is refused instead of wrapping to a short one.
inline bool SizeFits(int64_t n, size_t elem) { return n >= 0 && (uint64_t)n * elem <= 0xFFFFFFFFull; }
}  // namespace detail

template <class T>
class List {
 public:
  T* items = nullptr;
  int count = 0;
  int capacity = 0;

  List() = default;
  explicit List(int n) { Reserve(n); }
  List(const List& o) { Copy(o); }
  List& operator=(const List& o) {
    if (this != &o) Copy(o);
    return *this;
  }
  virtual ~List() { Release(items, capacity); }

  // Appends and returns the index of the new element; -1 when the storage could not grow.
  int Add(const T& v) {
    if (count == capacity && !Grow()) return -1;
    items[count] = v;
    return count++;
  }

  // Grows as Add does, shifts index..count-1 up by one and stores v at index.
  void InsertAt(int index, const T& v) {
    if (index < 0) index = 0;
    if (index > count) index = count;
    if (count == capacity && !Grow()) return;
    if constexpr (detail::kPlain<T>) {
      memmove((void*)(items + index + 1), (const void*)(items + index), sizeof(T) * (size_t)(count - index));
    } else {
      for (int i = count; i > index; --i) items[i] = items[i - 1];
    }
    items[index] = v;
    ++count;
  }

  // Removes the first element equal to v, keeping the order of the rest.
  void Remove(const T& v) {
    for (int i = 0; i < count; ++i) {
      if (items[i] == v) {
        RemoveAt(i);
        return;
      }
    }
  }

  void RemoveAt(int i) {
    if (i < 0 || i >= count) return;
    if constexpr (detail::kPlain<T>) {
      memmove((void*)(items + i), (const void*)(items + i + 1), sizeof(T) * (size_t)(count - i - 1));
    } else {
      for (int k = i; k + 1 < count; ++k) items[k] = items[k + 1];
      items[count - 1] = T();
    }
    --count;
  }

  // Sets the capacity to exactly n, keeping the first min(n, count) elements. Returns false
  // (and changes nothing) when the storage cannot be had.
  bool Reserve(int n) {
    if (n < 0) return false;
    T* fresh = nullptr;
    if (n > 0) {
      fresh = Allocate(n);
      if (!fresh) return false;
      int keep = n < count ? n : count;
      if constexpr (detail::kPlain<T>) {
        if (keep > 0) memcpy((void*)fresh, (const void*)items, sizeof(T) * (size_t)keep);
      } else {
        for (int i = 0; i < keep; ++i) fresh[i] = items[i];
      }
    }
    Release(items, capacity);
    items = fresh;
    capacity = n;
    if (count > n) count = n;
    return true;
  }

  // 0 releases the storage; otherwise grows to exactly n when needed and sets count.
  // New elements of plain types are not cleared.
  bool SetCount(int n) {
    if (n <= 0) {
      Release(items, capacity);
      items = nullptr;
      count = capacity = 0;
      return n == 0;
    }
    if (capacity < n && !Reserve(n)) return false;
    count = n;
    return true;
  }

  void Copy(const List& o) {
    if (this == &o) return;
    if (!SetCount(o.count)) return;
    for (int i = 0; i < o.count; ++i) items[i] = o.items[i];
  }

  // Pointer lists only: deletes every element (last first), then releases the storage.
  void DeleteAll() {
    static_assert(std::is_pointer_v<T>, "DeleteAll is for lists of pointers");
    for (int i = count - 1; i >= 0; --i) {
      if (items[i]) {
        delete items[i];
        items[i] = nullptr;
      }
    }
    SetCount(0);
  }

  T& operator[](int i) { return items[i]; }
  const T& operator[](int i) const { return items[i]; }

 private:
  bool Grow() { return Reserve(capacity == 0 ? 16 : (capacity > 0x3FFFFFFF ? -1 : capacity * 2)); }

  static T* Allocate(int n) {
    if (!detail::SizeFits(n, sizeof(T))) return nullptr;
    if constexpr (detail::kPlain<T>) {
      return static_cast<T*>(malloc(sizeof(T) * (size_t)n));
    } else {
      return new (std::nothrow) T[(size_t)n];
    }
  }
  static void Release(T* p, int /*capacity*/) {
    if (!p) return;
    if constexpr (detail::kPlain<T>) {
      free((void*)p);
    } else {
      delete[] p;
    }
  }
};

// Node of both sorted lists.
template <class T>
struct LinkNode {
  T value;
  float key;
  LinkNode* prev;
  LinkNode* next;
  int index;  // position in the pool (Link only)
};

namespace detail {
// Links n in front of cursor, or after tail when cursor is null.
template <class Node>
void LinkIn(Node*& head, Node*& tail, Node* cursor, Node* n) {
  if (!head) {
    head = tail = n;
  } else if (cursor) {
    n->next = cursor;
    n->prev = cursor->prev;
    if (cursor->prev) cursor->prev->next = n; else head = n;
    cursor->prev = n;
  } else {
    n->prev = tail;
    tail->next = n;
    tail = n;
  }
}
}  // namespace detail

// A list sorted by ascending key, stable for equal keys, whose nodes come from a fixed pool (1024
// unless the constructor is given another size) taken in order and given back all at once by
// Clear. Filled during a frame, cleared at the start of the next.
template <class T>
class Link {
 public:
  typedef LinkNode<T> Node;
  static constexpr int kCapacity = 1024;
  int count = 0;
  Node* head = nullptr;
  Node* tail = nullptr;
  Node* cursor = nullptr;
  Node* pool = nullptr;
  int capacity = kCapacity;

  explicit Link(int poolSize = kCapacity) {
    if (poolSize < 0) poolSize = 0;
    capacity = poolSize;
    pool = poolSize > 0 ? new (std::nothrow) Node[poolSize] : nullptr;
    if (!pool) {
      capacity = 0;
      return;
    }
    for (int i = 0; i < poolSize; ++i) pool[i].index = i;
  }
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;
  virtual ~Link() { delete[] pool; }

  // Null when the pool is used up: the value is not added.
  Node* AddSorted(T value, float key) {
    cursor = head;
    while (cursor && !(cursor->key > key)) cursor = cursor->next;
    if (count >= capacity) return nullptr;
    Node* n = &pool[count++];
    n->value = value;
    n->key = key;
    n->prev = n->next = nullptr;
    detail::LinkIn(head, tail, cursor, n);
    return n;
  }

  void Clear() {
    count = 0;
    head = tail = cursor = nullptr;
  }
};

// The same ordering with nodes allocated one by one and no limit; freed with the list.
template <class T>
class LinkU {
 public:
  typedef LinkNode<T> Node;
  Node* head = nullptr;
  Node* tail = nullptr;
  Node* cursor = nullptr;

  LinkU() = default;
  LinkU(const LinkU&) = delete;
  LinkU& operator=(const LinkU&) = delete;
  virtual ~LinkU() {
    for (Node* n = head; n;) {
      Node* next = n->next;
      delete n;
      n = next;
    }
  }

  Node* AddGreat(T value, float key) {
    cursor = head;
    while (cursor && !(cursor->key > key)) cursor = cursor->next;
    Node* n = new (std::nothrow) Node{value, key, nullptr, nullptr, 0};
    if (!n) return nullptr;
    detail::LinkIn(head, tail, cursor, n);
    return n;
  }
};

}  // namespace vk
