// The image decoders on small files built byte by byte: BMP and TGA layouts and their edge cases,
// damaged and lying files, the messages, the row and channel helpers and the image's copies.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/vkList.h"
#include "core/vkLog.h"
#include "image/vkImage.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Logged {
  uint32_t color;
  std::string text;
};
std::vector<Logged> gLog;
void Sink(const VKLOGRECORD* r) { gLog.push_back({r->color, r->text}); }

class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gLog.clear();
    vkLogSink = Sink;
  }
  void TearDown() override { vkLogSink = nullptr; }
};

void Put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = (uint8_t)v;
  b[at + 1] = (uint8_t)(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = (uint8_t)(v >> (8 * i));
}

// The colour of pixel (x, y) (y from the top) in B, G, R order for the synthetic pictures.
uint8_t Chan(int x, int y, int c) { return (uint8_t)(x * 40 + y * 17 + c * 71 + 3); }

// A 24-bit BMP with a 40-byte information header, rows stored bottom-up and padded.
Bytes Bmp24(int w, int h) {
  int stride = (w * 3 + 3) & ~3;
  Bytes b(54 + (size_t)stride * h, 0xEE);  // padding bytes are not zero on purpose
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, (uint32_t)b.size());
  Put32(b, 10, 54);
  Put32(b, 14, 40);
  Put32(b, 18, (uint32_t)w);
  Put32(b, 22, (uint32_t)h);
  Put16(b, 26, 1);
  Put16(b, 28, 24);
  Put32(b, 30, 0);
  Put32(b, 46, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) b[54 + (size_t)(h - 1 - y) * stride + x * 3 + c] = Chan(x, y, c);
  return b;
}

// The palette entry i as B, G, R.
uint8_t PalChan(int i, int c) { return (uint8_t)(i * 5 + c * 60 + 1); }

// An 8-bit BMP with `entries` palette entries, `used` in the colours-used field and index
// (x + 2y) mod `modulo` at (x, y).
Bytes Bmp8(int w, int h, int entries, uint32_t used, int modulo) {
  int stride = (w + 3) & ~3;
  size_t off = 54 + (size_t)entries * 4;
  Bytes b(off + (size_t)stride * h, 0xEE);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, (uint32_t)b.size());
  Put32(b, 10, (uint32_t)off);
  Put32(b, 14, 40);
  Put32(b, 18, (uint32_t)w);
  Put32(b, 22, (uint32_t)h);
  Put16(b, 26, 1);
  Put16(b, 28, 8);
  Put32(b, 30, 0);
  Put32(b, 46, used);
  for (int i = 0; i < entries; ++i) {
    for (int c = 0; c < 3; ++c) b[54 + i * 4 + c] = PalChan(i, c);
    b[54 + i * 4 + 3] = 0x77;
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b[off + (size_t)(h - 1 - y) * stride + x] = (uint8_t)((x + 2 * y) % modulo);
  return b;
}

// A BMP with an information header of `header` bytes (40, or the longer 108 and 124 that tools
// write by default; their extra fields hold junk), the palette (8 bits: 256 entries) after it,
// then `gap` junk bytes, then the rows. The pixel offset field says where the rows are, unless
// `stated` gives another value to write there.
Bytes BmpFile(int w, int h, int bits, uint32_t header, int gap, int64_t stated = -1) {
  int bpp = bits / 8, stride = (w * bpp + 3) & ~3;
  size_t pal = 14 + header, off = pal + (bits == 8 ? 1024 : 0) + (size_t)gap;
  Bytes b(off + (size_t)stride * h, 0xEE);
  for (size_t i = 14; i < pal; ++i) b[i] = (uint8_t)(0x5A + i);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, (uint32_t)b.size());
  Put32(b, 6, 0);
  Put32(b, 10, stated < 0 ? (uint32_t)off : (uint32_t)stated);
  Put32(b, 14, header);
  Put32(b, 18, (uint32_t)w);
  Put32(b, 22, (uint32_t)h);
  Put16(b, 26, 1);
  Put16(b, 28, (uint32_t)bits);
  Put32(b, 30, 0);
  Put32(b, 34, (uint32_t)stride * h);
  Put32(b, 46, 0);
  Put32(b, 50, 0);
  if (bits == 8) {
    for (int i = 0; i < 256; ++i) {
      for (int c = 0; c < 3; ++c) b[pal + i * 4 + c] = PalChan(i, c);
      b[pal + i * 4 + 3] = 0;
    }
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* row = &b[off + (size_t)(h - 1 - y) * stride];
      if (bits == 8) {
        row[x] = (uint8_t)((x + 2 * y) % 256);
      } else {
        for (int c = 0; c < 3; ++c) row[x * 3 + c] = Chan(x, y, c);
      }
    }
  return b;
}

Bytes Expected24(int w, int h) {
  Bytes e;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) e.push_back(Chan(x, y, c));
  return e;
}

uint32_t Rd32At(const Bytes& b, size_t at) {
  return (uint32_t)b[at] | ((uint32_t)b[at + 1] << 8) | ((uint32_t)b[at + 2] << 16) | ((uint32_t)b[at + 3] << 24);
}

Bytes Pixels(const vkImage& im) { return im.data ? Bytes(im.data, im.data + im.size) : Bytes(); }

bool Load(vkImage& im, const Bytes& b, const char* name) {
  return im.Load(b.data(), name, (int)b.size());
}

// ---------------------------------------------------------------------------------------------

TEST_F(ImageTest, Bmp24TwoByTwoIsTopRowFirstBgr) {
  // Rows of 6 bytes padded to 8, bottom row stored first.
  Bytes b = Bmp24(2, 2);
  ASSERT_EQ(b.size(), 54u + 16u);
  vkImage im;
  ASSERT_TRUE(Load(im, b, "two.bmp"));
  EXPECT_EQ(im.width, 2);
  EXPECT_EQ(im.height, 2);
  EXPECT_EQ(im.bpp, 3);
  EXPECT_EQ(im.size, 12);
  Bytes want = {b[54 + 8], b[54 + 9], b[54 + 10], b[54 + 11], b[54 + 12], b[54 + 13],
                b[54 + 0], b[54 + 1], b[54 + 2],  b[54 + 3],  b[54 + 4],  b[54 + 5]};
  EXPECT_EQ(Pixels(im), want);
  EXPECT_TRUE(gLog.empty());
}

TEST_F(ImageTest, BmpRowPaddingForOddWidths) {
  for (int w : {1, 2, 3, 4, 5, 7}) {
    SCOPED_TRACE(w);
    vkImage im;
    ASSERT_TRUE(Load(im, Bmp24(w, 3), "p.bmp"));
    EXPECT_EQ(Pixels(im), Expected24(w, 3));

    // Same picture through an 8-bit palette; index rows padded to 4 bytes.
    Bytes b = Bmp8(w, 3, 256, 0, 256);
    ASSERT_TRUE(Load(im, b, "p.bmp"));
    EXPECT_EQ(im.bpp, 3);
    Bytes want;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) want.push_back(PalChan(x + 2 * y, c));
    EXPECT_EQ(Pixels(im), want);
  }
}

TEST_F(ImageTest, BmpPaletteSizeFromColoursUsed) {
  struct Case {
    int entries;
    uint32_t used;
    int modulo;
  } cases[] = {
      {256, 0, 256},  // 0 means a full palette: the rows start 1024 bytes after it begins
      {3, 3, 3},      // a short palette: the rows follow its 12 bytes directly
      {1, 1, 1},
      {300, 300, 256},  // more entries than an index can reach
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    vkImage im;
    ASSERT_TRUE(Load(im, Bmp8(5, 4, c.entries, c.used, c.modulo), "pal.bmp"));
    ASSERT_EQ(im.size, 5 * 4 * 3);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 5; ++x)
        for (int k = 0; k < 3; ++k)
          ASSERT_EQ(im.data[(y * 5 + x) * 3 + k], PalChan((x + 2 * y) % c.modulo, k)) << x << "," << y;
  }
}

TEST_F(ImageTest, BmpIndexPastThePaletteIsBlack) {
  // Two entries, indexes 0..3: the last two reach past the palette into the pixel rows.
  vkImage im;
  ASSERT_TRUE(Load(im, Bmp8(4, 1, 2, 2, 4), "pal.bmp"));
  Bytes want = {PalChan(0, 0), PalChan(0, 1), PalChan(0, 2), PalChan(1, 0), PalChan(1, 1), PalChan(1, 2),
                0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Pixels(im), want);
}

// The longer information headers move the palette and the pixels; the file header's offset
// says where the pixels are, also when a writer leaves a gap before them.
TEST_F(ImageTest, BmpPixelsAtTheStatedOffsetAfterAnyHeader) {
  struct Case {
    int bits;
    uint32_t header;
    int gap;
  } cases[] = {
      {24, 40, 0}, {24, 108, 0}, {24, 124, 0}, {24, 40, 6}, {24, 124, 10},
      {8, 40, 0},  {8, 108, 0},  {8, 124, 0},  {8, 124, 2},
  };
  const int w = 5, h = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits, header " + std::to_string(c.header) + ", gap " +
                 std::to_string(c.gap));
    gLog.clear();
    Bytes b = BmpFile(w, h, c.bits, c.header, c.gap);
    if (c.bits == 24 && c.gap == 0) {
      EXPECT_EQ(Rd32At(b, 10), 14 + c.header);  // 54, 122, 138
    }
    vkImage im;
    ASSERT_TRUE(Load(im, b, "long.bmp"));
    EXPECT_EQ(im.width, w);
    EXPECT_EQ(im.height, h);
    EXPECT_EQ(im.bpp, 3);
    Bytes want;
    if (c.bits == 24) {
      want = Expected24(w, h);
    } else {
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int k = 0; k < 3; ++k) want.push_back(PalChan(x + 2 * y, k));
    }
    EXPECT_EQ(Pixels(im), want);
    EXPECT_TRUE(gLog.empty());
  }
}

// Writers that leave the offset 0 (or point it into the headers) were read by where the pixels
// follow the headers and the palette, and still are.
TEST_F(ImageTest, BmpOffsetInsideTheHeadersMeansRightAfterThem) {
  for (uint32_t stated : {0u, 14u, 53u}) {
    SCOPED_TRACE(stated);
    vkImage im;
    ASSERT_TRUE(Load(im, BmpFile(4, 2, 24, 40, 0, stated), "zero.bmp"));
    EXPECT_EQ(Pixels(im), Expected24(4, 2));
    ASSERT_TRUE(Load(im, BmpFile(4, 2, 8, 40, 0, stated), "zero.bmp"));
    EXPECT_EQ(im.size, 4 * 2 * 3);
    EXPECT_EQ(im.data[3 * 3], PalChan(3, 0));
  }
}

TEST_F(ImageTest, BmpLastRowPaddingMayBeMissing) {
  Bytes b = Bmp24(3, 2);  // rows of 9 bytes padded to 12
  b.erase(b.end() - 3, b.end());
  vkImage im;
  ASSERT_TRUE(Load(im, b, "p.bmp"));
  EXPECT_EQ(Pixels(im), Expected24(3, 2));
  b.pop_back();  // now a pixel byte is missing
  EXPECT_FALSE(Load(im, b, "p.bmp"));
  EXPECT_EQ(im.data, nullptr);
}

TEST_F(ImageTest, DamagedBmpFails) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  std::vector<Case> cases;
  auto with = [](Bytes b, size_t at, uint32_t v, int width) {
    if (width == 2) {
      Put16(b, at, v);
    } else {
      Put32(b, at, v);
    }
    return b;
  };
  Bytes good24 = Bmp24(4, 4), good8 = Bmp8(4, 4, 256, 0, 256);
  cases.push_back({"empty", {}});
  cases.push_back({"header cut", Bytes(good24.begin(), good24.begin() + 53)});
  cases.push_back({"no BM", with(good24, 0, 0x4D42 + 1, 2)});
  cases.push_back({"16 bits", with(good24, 28, 16, 2)});
  cases.push_back({"32 bits", with(good24, 28, 32, 2)});
  cases.push_back({"1 bit", with(good24, 28, 1, 2)});
  cases.push_back({"zero width", with(good24, 18, 0, 4)});
  cases.push_back({"zero height", with(good24, 22, 0, 4)});
  cases.push_back({"negative height", with(good24, 22, (uint32_t)-4, 4)});
  cases.push_back({"negative width", with(good24, 18, (uint32_t)-4, 4)});
  cases.push_back({"height past the data", with(good24, 22, 5, 4)});
  cases.push_back({"absurd size", with(with(good24, 18, 100000, 4), 22, 100000, 4)});
  cases.push_back({"65536 square", with(with(good24, 18, 65536, 4), 22, 65536, 4)});
  cases.push_back({"width wraps 32 bits", with(with(good24, 18, 0x55555556, 4), 22, 1, 4)});
  cases.push_back({"palette past the end", with(good8, 46, 0x40000000, 4)});
  cases.push_back({"palette count wraps", with(good8, 46, 0xFFFFFFFF, 4)});
  cases.push_back({"palette only", Bytes(good8.begin(), good8.begin() + 54 + 1024)});
  // Compressed pixels are not raw rows.
  cases.push_back({"run lengths, 8 bits", with(good8, 30, 1, 4)});
  cases.push_back({"run lengths, 4 bits", with(with(good8, 28, 4, 2), 30, 2, 4)});
  cases.push_back({"bit fields", with(good24, 30, 3, 4)});
  cases.push_back({"jpeg inside", with(good24, 30, 4, 4)});
  Bytes long24 = BmpFile(4, 4, 24, 124, 0);
  cases.push_back({"long header compressed", with(long24, 30, 1, 4)});
  // Headers whose fields are not where this decoder reads them.
  cases.push_back({"12-byte core header", with(good24, 14, 12, 4)});
  cases.push_back({"header size 0", with(good24, 14, 0, 4)});
  cases.push_back({"header past any known", with(good24, 14, 125, 4)});
  cases.push_back({"long header cut", Bytes(long24.begin(), long24.begin() + 100)});
  // The stated offset lies in the file, with the rows after it.
  cases.push_back({"offset past the end", with(long24, 10, (uint32_t)long24.size() + 1, 4)});
  cases.push_back({"offset leaves too few rows", with(long24, 10, (uint32_t)long24.size() - 20, 4)});
  cases.push_back({"offset wraps", with(long24, 10, 0xFFFFFFF0u, 4)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gLog.clear();
    vkImage im;
    EXPECT_FALSE(im.Load(c.bytes.data(), "bad.bmp", (int)c.bytes.size()));
    EXPECT_EQ(im.data, nullptr);
    EXPECT_EQ(im.width, 0);
    EXPECT_EQ(im.size, 0);
    ASSERT_EQ(gLog.size(), 1u);
    EXPECT_EQ(gLog[0].text, "bad.bmp:can't read image!");
    EXPECT_EQ(gLog[0].color, 255u);
  }
}

// ---------------------------------------------------------------------------------------------

// TGA header for a true-colour picture.
Bytes TgaHeader(int type, int w, int h, int depth, int descriptor, int idLength = 0) {
  Bytes b(18, 0);
  b[0] = (uint8_t)idLength;
  b[2] = (uint8_t)type;
  Put16(b, 12, (uint32_t)w);
  Put16(b, 14, (uint32_t)h);
  b[16] = (uint8_t)depth;
  b[17] = (uint8_t)descriptor;
  for (int i = 0; i < idLength; ++i) b.push_back((uint8_t)(0xA0 + i));
  return b;
}

// The picture of size w x h with bpp channels, top row first.
Bytes Picture(int w, int h, int bpp) {
  Bytes p;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < bpp; ++c) p.push_back(c == 3 ? (uint8_t)(x * 60 + y * 7) : Chan(x, y, c));
  return p;
}

// Rows of picture in the stored order of the descriptor's origin bits.
Bytes Stored(const Bytes& picture, int w, int h, int bpp, bool topDown, bool rightToLeft) {
  Bytes s;
  for (int r = 0; r < h; ++r) {
    int y = topDown ? r : h - 1 - r;
    for (int i = 0; i < w; ++i) {
      int x = rightToLeft ? w - 1 - i : i;
      const uint8_t* p = &picture[((size_t)y * w + x) * bpp];
      s.insert(s.end(), p, p + bpp);
    }
  }
  return s;
}

TEST_F(ImageTest, TgaRawEveryOriginGivesTheSamePicture) {
  for (int bpp : {3, 4}) {
    Bytes picture = Picture(5, 3, bpp);
    for (int descriptor : {0x00, 0x20, 0x10, 0x30}) {
      SCOPED_TRACE(testing::Message() << bpp << " " << descriptor);
      Bytes b = TgaHeader(2, 5, 3, bpp * 8, descriptor | (bpp == 4 ? 8 : 0), 3);
      Bytes s = Stored(picture, 5, 3, bpp, descriptor & 0x20, descriptor & 0x10);
      b.insert(b.end(), s.begin(), s.end());
      vkImage im;
      ASSERT_TRUE(Load(im, b, "raw.tga"));
      EXPECT_EQ(im.width, 5);
      EXPECT_EQ(im.height, 3);
      EXPECT_EQ(im.bpp, bpp);
      EXPECT_EQ(Pixels(im), picture);  // channels stay B, G, R(, A) and alpha is kept
    }
  }
}

// Run-length packets of stored pixels: a run when all `count` pixels are equal, else literal.
void AddPacket(Bytes& b, const Bytes& stored, int bpp, int first, int count, bool run) {
  b.push_back((uint8_t)((run ? 0x80 : 0) | (count - 1)));
  const uint8_t* p = &stored[(size_t)first * bpp];
  b.insert(b.end(), p, p + (run ? bpp : count * bpp));
}

TEST_F(ImageTest, TgaRunLengthPackets) {
  // 3 x 2, 24 bits, bottom-up. Stored pixels: bottom row A A B, top row B C D.
  // 0x81: a run of 2 (A A); 0x81 crossing the row end (B B); 0x00: one literal (C); then a
  // literal packet of 4 announced where only 1 pixel (D) is still needed: decoding stops there.
  Bytes A = {1, 2, 3}, B = {4, 5, 6}, C = {7, 8, 9}, D = {10, 11, 12};
  Bytes b = TgaHeader(10, 3, 2, 24, 0);
  auto add = [&b](std::initializer_list<uint8_t> v) { b.insert(b.end(), v); };
  add({0x81, 1, 2, 3});
  add({0x81, 4, 5, 6});
  add({0x00, 7, 8, 9});
  add({0x03, 10, 11, 12});
  vkImage im;
  ASSERT_TRUE(Load(im, b, "rle.tga"));
  Bytes want;
  for (const Bytes* p : {&B, &C, &D, &A, &A, &B}) want.insert(want.end(), p->begin(), p->end());
  EXPECT_EQ(Pixels(im), want);

  // A run longer than what is left stops at the last pixel (and writes nothing past it).
  Bytes over = TgaHeader(10, 2, 2, 32, 0x28);
  over.insert(over.end(), {0xFF, 9, 8, 7, 6});
  ASSERT_TRUE(Load(im, over, "rle.tga"));
  EXPECT_EQ(Pixels(im), Bytes({9, 8, 7, 6, 9, 8, 7, 6, 9, 8, 7, 6, 9, 8, 7, 6}));
}

TEST_F(ImageTest, TgaRunLengthMatchesRaw) {
  // Mixed runs and literals over a 32-bit top-down right-to-left picture.
  int w = 7, h = 4, bpp = 4;
  Bytes picture = Picture(w, h, bpp);
  for (int x = 2; x < 6; ++x)  // a stretch of equal pixels in the second row
    memcpy(&picture[((size_t)1 * w + x) * bpp], &picture[((size_t)1 * w + 2) * bpp], 4);
  Bytes stored = Stored(picture, w, h, bpp, true, true);
  Bytes b = TgaHeader(10, w, h, 32, 0x38);
  AddPacket(b, stored, bpp, 0, 8, false);   // first row and one pixel of the second
  AddPacket(b, stored, bpp, 8, 4, true);    // the equal stretch
  AddPacket(b, stored, bpp, 12, 16, false);  // the rest
  vkImage im;
  ASSERT_TRUE(Load(im, b, "rle.tga"));
  EXPECT_EQ(Pixels(im), picture);
}

TEST_F(ImageTest, DamagedTgaFails) {
  Bytes raw = TgaHeader(2, 4, 4, 24, 0);
  Bytes px = Picture(4, 4, 3);
  raw.insert(raw.end(), px.begin(), px.end());
  Bytes rle = TgaHeader(10, 4, 4, 24, 0);
  for (int i = 0; i < 4; ++i) rle.insert(rle.end(), {0x83, 1, 2, 3});
  auto set = [](Bytes b, size_t at, uint8_t v) {
    b[at] = v;
    return b;
  };
  auto cut = [](const Bytes& b, size_t n) { return Bytes(b.begin(), b.end() - (long)n); };
  // The last packet announces 4 literal pixels but carries only 2.
  Bytes literalCut = cut(rle, 4);
  literalCut.insert(literalCut.end(), {0x03, 1, 2, 3, 4, 5, 6});
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"header cut", Bytes(raw.begin(), raw.begin() + 17)},
      {"raw one byte short", cut(raw, 1)},
      {"raw no pixels", Bytes(raw.begin(), raw.begin() + 18)},
      {"id field past the end", set(Bytes(raw.begin(), raw.begin() + 30), 0, 200)},
      {"rle last run value cut", cut(rle, 1)},
      {"rle packet missing", cut(rle, 4)},
      {"rle literal cut", literalCut},
      {"colour-mapped type", set(raw, 2, 1)},
      {"grey type", set(raw, 2, 3)},
      {"rle colour-mapped type", set(rle, 2, 9)},
      {"rle grey type", set(rle, 2, 11)},
      {"16 bits", set(raw, 16, 16)},
      {"8 bits", set(raw, 16, 8)},
      {"zero depth", set(raw, 16, 0)},
      {"zero width", set(set(raw, 12, 0), 13, 0)},
      {"zero height", set(set(raw, 14, 0), 15, 0)},
      {"absurd size", set(set(set(set(raw, 12, 0xFF), 13, 0xFF), 14, 0xFF), 15, 0xFF)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gLog.clear();
    vkImage im;
    EXPECT_FALSE(im.Load(c.bytes.data(), "bad.tga", (int)c.bytes.size()));
    EXPECT_EQ(im.data, nullptr);
    ASSERT_EQ(gLog.size(), 1u);
    EXPECT_EQ(gLog[0].text, "bad.tga:can't read image!");
    EXPECT_EQ(gLog[0].color, 255u);
  }
}

TEST_F(ImageTest, TgaColourMapIsSkipped) {
  // A true-colour file that still stores a (useless) colour map of 2 entries of 24 bits.
  Bytes b = TgaHeader(2, 2, 1, 24, 0x20, 1);
  b[1] = 1;
  Put16(b, 5, 2);
  b[7] = 24;
  b.insert(b.end(), {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6});
  b.insert(b.end(), {1, 2, 3, 4, 5, 6});
  vkImage im;
  ASSERT_TRUE(Load(im, b, "map.tga"));
  EXPECT_EQ(Pixels(im), Bytes({1, 2, 3, 4, 5, 6}));
}

// ---------------------------------------------------------------------------------------------

TEST_F(ImageTest, ChoosesDecoderByLastThreeCharacters) {
  Bytes bmp = Bmp24(2, 2);
  struct Case {
    const char* name;
    bool decodes;
    std::vector<std::string> messages;
  } cases[] = {
      {"a.bmp", true, {}},
      {"dir.x/A.BMP", true, {}},
      {"a.Bmp", true, {}},
      {"bmp", true, {}},
      {"a_bmp", true, {}},  // only the three characters count
      {"a.bmpx", false, {"a.bmpx:Image Format not support", "a.bmpx:can't read image!"}},
      {"pic.jpeg", false, {"pic.jpeg:Image Format not support", "pic.jpeg:can't read image!"}},
      {"a.gif", false, {"a.gif:Image Format not support", "a.gif:can't read image!"}},
      {"mp", false, {"mp:Image Format not support", "mp:can't read image!"}},
      {"", false, {":Image Format not support", ":can't read image!"}},
      // The right bytes under another decoder's name are read by that decoder and refused.
      {"a.tga", false, {"a.tga:can't read image!"}},
      {"a.png", false, {"a.png:can't read image!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gLog.clear();
    vkImage im;
    EXPECT_EQ(Load(im, bmp, c.name), c.decodes);
    EXPECT_EQ(im.data != nullptr, c.decodes);
    ASSERT_EQ(gLog.size(), c.messages.size());
    for (size_t i = 0; i < gLog.size(); ++i) {
      EXPECT_EQ(gLog[i].text, c.messages[i]);
      EXPECT_EQ(gLog[i].color, 255u);
    }
  }
  vkImage im;
  EXPECT_FALSE(im.Load(bmp.data(), nullptr, (int)bmp.size()));
  EXPECT_FALSE(im.Load(nullptr, "a.bmp", 100));
  EXPECT_FALSE(im.Load(bmp.data(), "a.bmp", -1));
}

TEST_F(ImageTest, LoadReplacesAndFailedLoadClears) {
  vkImage im;
  ASSERT_TRUE(Load(im, Bmp24(3, 3), "a.bmp"));
  ASSERT_TRUE(Load(im, Bmp24(5, 2), "a.bmp"));
  EXPECT_EQ(im.width, 5);
  EXPECT_EQ(im.height, 2);
  EXPECT_EQ(Pixels(im), Expected24(5, 2));
  EXPECT_FALSE(Load(im, Bytes(10, 0), "a.bmp"));
  EXPECT_EQ(im.data, nullptr);
  EXPECT_EQ(im.width, 0);
  EXPECT_EQ(im.height, 0);
  EXPECT_EQ(im.bpp, 0);
  EXPECT_EQ(im.size, 0);
}

TEST_F(ImageTest, CopiesAreDeep) {
  vkImage a;
  ASSERT_TRUE(Load(a, Bmp24(3, 2), "a.bmp"));
  vkImage b(a);
  ASSERT_NE(b.data, a.data);
  EXPECT_EQ(Pixels(b), Pixels(a));
  EXPECT_EQ(b.width, 3);
  EXPECT_EQ(b.height, 2);
  EXPECT_EQ(b.bpp, 3);
  EXPECT_EQ(b.size, 18);
  b.data[0] ^= 0xFF;
  EXPECT_NE(Pixels(b), Pixels(a));

  vkImage c;
  ASSERT_TRUE(Load(c, Bmp24(7, 7), "c.bmp"));
  c = a;  // replaces the larger picture
  EXPECT_EQ(Pixels(c), Pixels(a));
  EXPECT_EQ(c.width, 3);
  c = *&c;  // self-assignment keeps the pixels
  EXPECT_EQ(Pixels(c), Pixels(a));
  c = vkImage();  // an empty image clears
  EXPECT_EQ(c.data, nullptr);
  EXPECT_EQ(c.width, 0);
  EXPECT_EQ(c.size, 0);

  // Kept by value in the engine's list, as the mip levels of a DDS image are.
  vk::List<vkImage> list;
  for (int i = 0; i < 20; ++i) ASSERT_EQ(list.Add(a), i);  // grows past 16
  for (int i = 0; i < 20; ++i) {
    ASSERT_NE(list.items[i].data, a.data);
    EXPECT_EQ(Pixels(list.items[i]), Pixels(a));
  }
  vk::List<vkImage> other(list);
  EXPECT_NE(other.items[3].data, list.items[3].data);
  EXPECT_EQ(Pixels(other.items[3]), Pixels(a));

  a.Clear();
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.width + a.height + a.bpp + a.size, 0);
}

// ---------------------------------------------------------------------------------------------

TEST(ImageRows, SwapFlipMirror) {
  struct Case {
    int w, h, bpp;
  } cases[] = {{1, 1, 1}, {3, 2, 1}, {2, 3, 3}, {4, 5, 4}, {5, 1, 3}, {1, 4, 4},
               {500, 3, 3}, {300, 4, 4}};  // rows longer than the flip's scratch block
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.bpp);
    size_t n = (size_t)c.w * c.h * c.bpp;
    Bytes src(n);
    for (size_t i = 0; i < n; ++i) src[i] = (uint8_t)(i * 7 + i / 251);
    auto at = [&](const Bytes& b, int x, int y, int k) { return b[((size_t)y * c.w + x) * c.bpp + k]; };

    Bytes v = src;
    vkImage::SwapRedBlue(v.data(), c.w, c.h, c.bpp);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        for (int k = 0; k < c.bpp; ++k) {
          int from = c.bpp >= 3 && (k == 0 || k == 2) ? 2 - k : k;
          ASSERT_EQ(at(v, x, y, k), at(src, x, y, from));
        }

    v = src;
    vkImage::FlipRows(v.data(), c.w, c.h, c.bpp);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        for (int k = 0; k < c.bpp; ++k) ASSERT_EQ(at(v, x, y, k), at(src, x, c.h - 1 - y, k));

    v = src;
    vkImage::MirrorRows(v.data(), c.w, c.h, c.bpp);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        for (int k = 0; k < c.bpp; ++k) ASSERT_EQ(at(v, x, y, k), at(src, c.w - 1 - x, y, k));
  }
  // Nothing to do, and nothing touched, for empty pictures or no pixels.
  uint8_t one[4] = {1, 2, 3, 4};
  vkImage::SwapRedBlue(one, 0, 1, 4);
  vkImage::FlipRows(one, 1, 0, 4);
  vkImage::MirrorRows(one, -1, 1, 4);
  vkImage::SwapRedBlue(nullptr, 1, 1, 4);
  EXPECT_EQ(one[0], 1);
  EXPECT_EQ(one[2], 3);
}

// The light icon of the built-in pack decodes with its alpha channel: a PNG with a background
// chunk is composited over that colour, which would draw the icon on an opaque square.
TEST_F(ImageTest, BuiltInLightIconKeepsItsAlpha) {
  std::ifstream f(std::string(BRIVANE_SOURCE_DIR) + "/data/icon_light.png", std::ios::binary);
  ASSERT_TRUE(f.good());
  Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  vkImage im;
  ASSERT_TRUE(Load(im, b, "icon_light.png"));
  ASSERT_EQ(im.width, 16);
  ASSERT_EQ(im.height, 16);
  ASSERT_EQ(im.bpp, 4);
  int clear = 0, solid = 0;
  for (int i = 0; i < 16 * 16; ++i) {
    uint8_t a = im.data[i * 4 + 3];
    clear += a == 0;
    solid += a == 255;
  }
  EXPECT_EQ(im.data[3], 0) << "the corner is transparent";
  EXPECT_GT(clear, 40);
  EXPECT_GT(solid, 40);
}

}  // namespace
