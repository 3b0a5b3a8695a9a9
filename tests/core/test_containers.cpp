// Growable arrays, sorted lists, strings and the hash maps.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/vkList.h"
#include "core/vkMap.h"
#include "core/vkStr.h"

namespace {

// Counted's destructor adds to this, and the total carries over between tests in one process, so a
// test that reads it must zero it first.
int gDestroyed = 0;
struct Counted {
  virtual ~Counted() { ++gDestroyed; }
};

TEST(List, GrowthFromSixteenThenDoubling) {
  vk::List<int> l;
  EXPECT_EQ(l.items, nullptr);
  EXPECT_EQ(l.Add(7), 0);
  EXPECT_EQ(l.capacity, 16);
  // Add returns the index of the new element. With 7 at index 0, these fifteen fill the first
  // block exactly, so only the seventeenth element makes it grow.
  for (int i = 1; i < 16; ++i) EXPECT_EQ(l.Add(i), i);
  EXPECT_EQ(l.capacity, 16);
  EXPECT_EQ(l.Add(99), 16);
  EXPECT_EQ(l.capacity, 32);
  EXPECT_EQ(l.items[0], 7);
  EXPECT_EQ(l.items[16], 99);
}

TEST(List, SetCountReleasesOrKeepsStorage) {
  vk::List<int> l(10);
  EXPECT_EQ(l.capacity, 10);
  int* storage = l.items;
  // A smaller but nonzero count keeps the block, so the pointer saved above stays valid; setting
  // the count to 0 is what gives the storage up.
  l.SetCount(5);
  EXPECT_EQ(l.items, storage);
  EXPECT_EQ(l.count, 5);
  EXPECT_EQ(l.capacity, 10);
  l.SetCount(12);  // grows exactly, no doubling
  EXPECT_EQ(l.capacity, 12);
  l.SetCount(0);
  EXPECT_EQ(l.items, nullptr);
  EXPECT_EQ(l.count, 0);
  EXPECT_EQ(l.capacity, 0);
}

TEST(List, RemoveAndInsertKeepOrder) {
  vk::List<int> l;
  for (int v : {1, 2, 3}) l.Add(v);
  // Remove takes a value, not an index: 5 is absent and changes nothing, while 2 takes out the
  // middle element, although index 2 holds 3.
  l.Remove(5);
  EXPECT_EQ(l.count, 3);
  l.Remove(2);
  ASSERT_EQ(l.count, 2);
  EXPECT_EQ(l.items[0], 1);
  EXPECT_EQ(l.items[1], 3);
  // From {1, 3} the steps give {1, 9, 3}, then {8, 1, 9, 3}; inserting at index count is allowed
  // and appends the 10.
  l.InsertAt(1, 9);
  l.InsertAt(0, 8);
  l.InsertAt(l.count, 10);
  int want[] = {8, 1, 9, 3, 10};
  ASSERT_EQ(l.count, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(l.items[i], want[i]);
}

TEST(List, ReserveShrinksKeepingTheFirstElements) {
  vk::List<int> l;
  for (int i = 0; i < 20; ++i) l.Add(i);
  // Twenty elements have brought the capacity to 32. Reserving fewer than count also cuts count,
  // so elements 4 to 19 are lost.
  EXPECT_TRUE(l.Reserve(4));
  EXPECT_EQ(l.capacity, 4);
  EXPECT_EQ(l.count, 4);
  EXPECT_EQ(l.items[3], 3);
}

TEST(List, OversizedRequestFailsWithoutDamage) {
  vk::List<double> l;
  l.Add(1.5);
  // 0x7FFFFFFF doubles do not fit in 32 bits of bytes: the request is refused.
  EXPECT_FALSE(l.Reserve(0x7FFFFFFF));
  EXPECT_FALSE(l.SetCount(0x7FFFFFFF));
  EXPECT_EQ(l.count, 1);
  EXPECT_EQ(l.capacity, 16);
  EXPECT_EQ(l.items[0], 1.5);
}

TEST(List, ClassElementsSurviveGrowthAndCopy) {
  vk::List<VKSTR> l;
  // vkFormat hands out a shared buffer, so each text has to be copied into a VKSTR before the next
  // call. Forty elements outgrow both 16 and 32, which makes the strings survive two growths.
  for (int i = 0; i < 40; ++i) l.Add(VKSTR(vkFormat("item %d", i)));
  EXPECT_STREQ(l.items[0].text, "item 0");
  EXPECT_STREQ(l.items[39].text, "item 39");
  vk::List<VKSTR> c;
  c.Copy(l);
  ASSERT_EQ(c.count, 40);
  EXPECT_NE(c.items[5].text, l.items[5].text);  // a deep copy
  EXPECT_STREQ(c.items[5].text, "item 5");
  l.RemoveAt(0);
  EXPECT_STREQ(l.items[0].text, "item 1");
}

TEST(List, DeleteAllDeletesEveryPointer) {
  gDestroyed = 0;
  vk::List<Counted*> l;
  l.Add(new Counted);
  // Deleting a null pointer runs no destructor, so three entries give a count of two.
  l.Add(nullptr);
  l.Add(new Counted);
  l.DeleteAll();
  EXPECT_EQ(gDestroyed, 2);
  EXPECT_EQ(l.count, 0);
  EXPECT_EQ(l.items, nullptr);
}

TEST(Link, SortedStableAndLimitedTo1024) {
  vk::Link<int> l;
  l.AddSorted(30, 3.0f);
  l.AddSorted(10, 1.0f);
  l.AddSorted(20, 2.0f);
  // Shares key 1.0 with the value 10 but arrives later, so it has to land behind it.
  l.AddSorted(11, 1.0f);
  int want[] = {10, 11, 20, 30};
  int i = 0;
  for (auto* n = l.head; n; n = n->next, ++i) {
    ASSERT_LT(i, 4);
    EXPECT_EQ(n->value, want[i]);
    if (n->next) {
      EXPECT_EQ(n->next->prev, n);
    }
  }
  EXPECT_EQ(i, 4);
  EXPECT_EQ(l.tail->value, 30);
  // Four nodes are in use already; k from 4 to 1023 adds the other 1020 and fills the pool.
  for (int k = 4; k < 1024; ++k) ASSERT_NE(l.AddSorted(k, (float)(k % 7)), nullptr);
  EXPECT_EQ(l.AddSorted(-1, 0.5f), nullptr);
  EXPECT_EQ(l.count, 1024);
  int n = 0;
  float last = -1;
  for (auto* p = l.head; p; p = p->next, ++n) {
    EXPECT_GE(p->key, last);
    last = p->key;
  }
  EXPECT_EQ(n, 1024);
  l.Clear();
  EXPECT_EQ(l.head, nullptr);
  // The pool was full before Clear, so this add succeeds only if Clear hands the nodes back as
  // well as emptying the chain.
  ASSERT_NE(l.AddSorted(5, 1.0f), nullptr);
  EXPECT_EQ(l.head->index, 0);  // the pool is reused from its first node
}

// The draw queues use pools of 2048: every node is usable, the order holds across the whole pool
// and the node past it is refused.
TEST(Link, PoolSizeGivenAtConstruction) {
  vk::Link<int> l(2048);
  EXPECT_EQ(l.capacity, 2048);
  // The keys arrive unsorted (0, 13, 26, 10, 23, ...) and cover 0 to 28, each shared by 70 or 71
  // values. Values rise with k, so among equal keys a rising value proves insertion order.
  for (int k = 0; k < 2048; ++k) ASSERT_NE(l.AddSorted(k, (float)((k * 13) % 29)), nullptr) << k;
  EXPECT_EQ(l.AddSorted(-1, 0.0f), nullptr);
  EXPECT_EQ(l.count, 2048);
  int n = 0, lastValue = -1;
  float lastKey = -1.0f;
  for (auto* p = l.head; p; p = p->next, ++n) {
    ASSERT_GE(p->key, lastKey);
    if (p->key == lastKey) {
      EXPECT_GT(p->value, lastValue);  // equal keys keep insertion order
    }
    // A node's index is its position in the pool, whatever its place in the sorted chain.
    EXPECT_EQ(&l.pool[p->index], p);
    lastKey = p->key;
    lastValue = p->value;
  }
  EXPECT_EQ(n, 2048);
  EXPECT_EQ(l.tail->key, 28.0f);
  vk::Link<int> none(0);
  EXPECT_EQ(none.capacity, 0);
  EXPECT_EQ(none.AddSorted(1, 1.0f), nullptr);
}

TEST(LinkU, SortedWithoutLimit) {
  vk::LinkU<int> l;
  for (int i = 0; i < 2000; ++i) l.AddGreat(i, (float)((i * 37) % 101));
  int n = 0;
  float lastKey = -1;
  int lastValue = -1;
  for (auto* p = l.head; p; p = p->next, ++n) {
    ASSERT_GE(p->key, lastKey);
    if (p->key == lastKey) {
      EXPECT_GT(p->value, lastValue);  // equal keys keep their order
    }
    lastKey = p->key;
    lastValue = p->value;
  }
  EXPECT_EQ(n, 2000);
}

TEST(String, SetAppendAndEmptyForms) {
  VKSTR s;
  EXPECT_EQ(s.text, nullptr);
  // Empty text is held as no storage at all, so text is null here and not a pointer to a
  // terminator.
  s.Set("");
  EXPECT_EQ(s.text, nullptr);
  EXPECT_EQ(s.length, 0);
  s.Append("");
  EXPECT_EQ(s.text, nullptr);
  s.Append("abc");
  EXPECT_STREQ(s.text, "abc");
  EXPECT_EQ(s.length, 3);
  // The buffer count includes the terminator: three characters and one zero byte.
  EXPECT_EQ(s.buffer.count, 4);
  s.Append("de");
  EXPECT_STREQ(s.text, "abcde");
  EXPECT_EQ(s.buffer.count, 6);
  // The source "de" lies in the buffer being extended, so it must stay readable until it has been
  // copied, even if the storage moves.
  s.Append(s.text + 3);  // a part of itself
  EXPECT_STREQ(s.text, "abcdede");
  s.Set(s.text + 2);  // a suffix of itself
  EXPECT_STREQ(s.text, "cdede");
  EXPECT_EQ(s.length, 5);
  s.Set(nullptr);
  EXPECT_EQ(s.text, nullptr);
  EXPECT_EQ(s.buffer.items, nullptr);
  VKSTR copy("x");
  VKSTR other(copy);
  EXPECT_NE(copy.text, other.text);
  EXPECT_TRUE(copy == other);
}

// Callers edit the storage in place (shorten the text, or reserve with SetLength and fill it)
// and hand the text back to Set to make the length right again; what follows must build on it.
TEST(String, SetOfItsOwnTextAfterAnInPlaceEditFixesTheLength) {
  struct Case {
    const char* what;
    void (*edit)(VKSTR& s);
    const char* expected;
  } cases[] = {
      {"shortened in place",
       [](VKSTR& s) {
         s.Set("abcdef");
         s.text[2] = 0;
       },
       "ab"},
      {"reserved and filled",
       [](VKSTR& s) {
         s.SetLength(32);
         snprintf(s.text, 32, "id %d", 42);
       },
       "id 42"},
      {"reserved over a longer text",
       [](VKSTR& s) {
         s.Set("a much longer text than the one that follows");
         // Eight bytes are enough for "short" and its terminator; the length must come out as 5,
         // with nothing left of the earlier text.
         s.SetLength(8);
         strcpy(s.text, "short");
       },
       "short"},
      // No terminator inside the storage: the text is cut rather than read past its end.
      {"filled without a terminator",
       [](VKSTR& s) {
         s.SetLength(4);
         memcpy(s.text, "wxyz", 4);
       },
       "wxy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VKSTR s;
    c.edit(s);
    s.Set(s.text);
    ASSERT_NE(s.text, nullptr);
    EXPECT_STREQ(s.text, c.expected);
    EXPECT_EQ(s.length, (int)strlen(c.expected));
    EXPECT_EQ(s.buffer.count, s.length + 1);
    // Append shows whether the length was really corrected: with a stale length of 6 after "ab",
    // the tail would land behind the terminator and never be seen.
    s.Append("+tail");
    EXPECT_EQ(std::string(s.text), std::string(c.expected) + "+tail");
    EXPECT_EQ(s.length, (int)strlen(s.text));
  }
  // Edited down to nothing: the string becomes empty.
  VKSTR e("abc");
  e.text[0] = 0;
  e.Set(e.text);
  EXPECT_EQ(e.text, nullptr);
  EXPECT_EQ(e.length, 0);
  EXPECT_EQ(e.buffer.items, nullptr);
}

TEST(String, FormatTruncatesInTheSharedBuffer) {
  char big[6000];
  memset(big, 'a', sizeof big - 1);
  big[sizeof big - 1] = 0;
  char* r = vkFormat("%s", big);
  EXPECT_EQ(strlen(r), 4095u);
  // The same pointer comes back, so a result lasts only until the next vkFormat call.
  EXPECT_EQ(vkFormat("%d-%s", 5, "x"), r);
  EXPECT_STREQ(r, "5-x");
}

TEST(Maps, CaseInsensitiveAndCollidingKeys) {
  vk::vkIMap<int> m(17);
  // Get creates a missing entry, whereas Find returns null for it. The key is stored in lower
  // case.
  m.Get("Texture.PNG")->value = 1;
  EXPECT_EQ(m.Find("texture.png")->value, 1);
  EXPECT_EQ(m.Find("TEXTURE.PNG")->value, 1);
  EXPECT_STREQ(m.Find("TeXture.png")->key.text, "texture.png");
  EXPECT_EQ(m.Find("other"), nullptr);
  // "0a" and "1@" collide (48*33+97 = 49*33+64) and are unchanged by lower-casing.
  const char* a = "0a";
  const char* b = "1@";
  ASSERT_EQ(vk::HashText(a), vk::HashText(b));
  // Both hashes are 1681, so only comparing the key texts keeps these entries apart.
  m.Get(a)->value = 10;
  m.Get(b)->value = 20;
  EXPECT_EQ(m.Find(a)->value, 10);
  EXPECT_EQ(m.Find(b)->value, 20);
  EXPECT_EQ(m.Get(a)->value, 10);  // Get finds, does not duplicate
  m.Reset(17);
  EXPECT_EQ(m.Find(a), nullptr);
}

TEST(Maps, CaseSensitiveMapKeepsCase) {
  vk::vkMap<void*> m(17);
  int x;
  m.Get("Emitter")->value = &x;
  EXPECT_EQ(m.Find("Emitter")->value, &x);
  EXPECT_EQ(m.Find("emitter"), nullptr);
  ASSERT_EQ(vk::HashText("AB"), vk::HashText("B!"));  // 65*33+66 = 66*33+33
  m.Get("AB")->value = nullptr;
  m.Get("B!")->value = &x;
  EXPECT_EQ(m.Find("B!")->value, &x);
  EXPECT_EQ(m.Find("AB")->value, nullptr);
  // A stored null value is not a missing key; callers have to test the node itself.
  EXPECT_NE(m.Find("AB"), nullptr);
  EXPECT_EQ(m.Find("ab"), nullptr);
}

TEST(Maps, ManyKeysAllFound) {
  vk::vkIMap<int> m(17);
  // The next vkFormat call overwrites this key's text, so the map must keep its own copy.
  for (int i = 0; i < 3000; ++i) m.Get(vkFormat("Name%d", i))->value = i;
  for (int i = 0; i < 3000; ++i) {
    auto* n = m.Find(vkFormat("NAME%d", i));
    ASSERT_NE(n, nullptr) << i;
    EXPECT_EQ(n->value, i);
  }
  vk::vkVMap<int> v(17);
  for (uint32_t k = 0; k < 3000; ++k) v.Get(k * 17u + 3u)->value = (int)k;  // all in one bucket
  int out = -1;
  // This form of Find reports success as a bool and writes the value through the pointer; the
  // one-argument form returns the node.
  EXPECT_TRUE(v.Find(17u * 1234u + 3u, &out));
  EXPECT_EQ(out, 1234);
  EXPECT_FALSE(v.Find(5u, &out));
  EXPECT_EQ(v.Find(0xFFFFFFFFu), nullptr);
  v.Get(0xFFFFFFFFu)->value = 7;  // unsigned order holds at the top of the range
  EXPECT_TRUE(v.Find(0xFFFFFFFFu, &out));
  EXPECT_EQ(out, 7);
}

}  // namespace
