// Fonts and text of the GDI stand-in: faces resolved to installed fonts, cell metrics, coverage,
// placement, background modes, fallback for missing characters and the UTF-8 decoding of the
// "A" functions.
#include <memory>

#include "gdi_fixture.h"

using namespace gditest;

namespace {

const WCHAR kLamp = 0x71C8;  // 燈

struct FaceCase {
  const char* request;
  const char* resolved;  // null: anything installed but the request itself
};

TEST(GdiFont, FacesResolveToInstalledFonts) {
  const FaceCase cases[] = {
      {"新細明體", "AR PL UMing TW"}, {"PMingLiU", "AR PL UMing TW"}, {"細明體", "AR PL UMing TW"},
      {"DejaVu Sans", "DejaVu Sans"},   {"dejavu sans", "DejaVu Sans"},  {"NoSuchFace", nullptr},
      {"", nullptr},
  };
  Canvas c(8, 8);
  ASSERT_TRUE(c.Ok());
  for (const FaceCase& fc : cases) {
    HFONT f = Font(fc.request, 12);
    ASSERT_NE(f, nullptr) << fc.request;
    HGDIOBJ old = SelectObject(c.dc, f);
    ASSERT_NE(old, nullptr);
    std::string got = FaceOf(c.dc);
    if (fc.resolved)
      EXPECT_EQ(got, fc.resolved) << fc.request;
    else
      EXPECT_TRUE(!got.empty() && got != fc.request) << fc.request << " -> " << got;
    SelectObject(c.dc, old);
    EXPECT_TRUE(DeleteObject(f));
  }
}

// A positive height is the cell (ascent + descent); text extents are the sum of the advances by
// the cell height; a double-byte character of the Ming face is one em wide.
TEST(GdiFont, CellHeightsAndExtents) {
  Canvas c(8, 8);
  for (int h : {12, 17, 24}) {
    HFONT f = Font("新細明體", h);
    HGDIOBJ old = SelectObject(c.dc, f);
    TEXTMETRICA tm;
    ASSERT_TRUE(GetTextMetricsA(c.dc, &tm));
    EXPECT_EQ(tm.tmHeight, h);
    EXPECT_EQ(tm.tmAscent + tm.tmDescent, h);
    EXPECT_GT(tm.tmAscent, tm.tmDescent);
    INT w[3];
    ASSERT_TRUE(GetCharWidth32A(c.dc, 'A', 'C', w));
    SIZE s;
    ASSERT_TRUE(GetTextExtentPoint32A(c.dc, "ABC", 3, &s));
    EXPECT_EQ(s.cx, w[0] + w[1] + w[2]);
    EXPECT_EQ(s.cy, h);
    INT lamp = 0;
    ASSERT_TRUE(GetCharWidth32W(c.dc, kLamp, kLamp, &lamp));
    EXPECT_NEAR(lamp, h - tm.tmInternalLeading, 1) << h;
    SelectObject(c.dc, old);
    DeleteObject(f);
  }
  // An em height asks for the character size, so the cell comes out taller.
  HFONT em = Font("新細明體", -16);
  HGDIOBJ old = SelectObject(c.dc, em);
  TEXTMETRICA tm;
  ASSERT_TRUE(GetTextMetricsA(c.dc, &tm));
  EXPECT_GE(tm.tmHeight, 16);
  EXPECT_FALSE(GetCharWidth32A(c.dc, 0, 256, nullptr)) << "the A form stops at 255";
  INT one;
  EXPECT_FALSE(GetCharWidth32A(c.dc, 'B', 'A', &one));
  SelectObject(c.dc, old);
  DeleteObject(em);
}

// Anti-aliased text leaves partial coverage at the edges; non-anti-aliased text only full or none.
TEST(GdiText, CoverageFollowsTheQuality) {
  struct {
    DWORD quality;
    bool partial;
  } cases[] = {{PROOF_QUALITY, true}, {ANTIALIASED_QUALITY, true}, {NONANTIALIASED_QUALITY, false}};
  for (const auto& k : cases) {
    Canvas c(20, 20);
    c.Black();
    HFONT f = Font("新細明體", 12, FW_NORMAL, k.quality);
    HGDIOBJ old = SelectObject(c.dc, f);
    ASSERT_TRUE(TextOutW(c.dc, 1, 1, &kLamp, 1));
    int full = 0, partial = 0;
    for (uint8_t v : c.Blue()) {
      full += v == 255;
      partial += v != 0 && v != 255;
    }
    EXPECT_GT(full + partial, 20) << k.quality;
    EXPECT_EQ(partial > 0, k.partial) << k.quality;
    // White on black: every channel carries the same coverage.
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) ASSERT_TRUE(c.At(x, y, 0) == c.At(x, y, 1) && c.At(x, y, 1) == c.At(x, y, 2));
    SelectObject(c.dc, old);
    DeleteObject(f);
  }
}

// The glyph lies inside its cell below (x, y), and moving the origin moves every pixel with it.
TEST(GdiText, TextSitsInItsCellAndMovesWithTheOrigin) {
  HFONT f = Font("新細明體", 12);
  Canvas a(40, 30), b(40, 30);
  for (Canvas* c : {&a, &b}) {
    c->Black();
    SelectObject(c->dc, f);
  }
  ASSERT_TRUE(TextOutA(a.dc, 1, 1, "燈", 3));
  ASSERT_TRUE(TextOutA(b.dc, 9, 5, "燈", 3));
  std::vector<int> box = a.Box();
  EXPECT_GE(box[0], 1);
  EXPECT_GE(box[1], 1);
  EXPECT_LE(box[2], 1 + 12);
  EXPECT_LE(box[3], 1 + 12);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      int shifted = x >= 8 && y >= 4 ? a.At(x - 8, y - 4) : 0;
      ASSERT_EQ(b.At(x, y), shifted) << x << "," << y;
    }
  for (Canvas* c : {&a, &b}) SelectObject(c->dc, GetStockObject(SYSTEM_FONT));
  EXPECT_TRUE(DeleteObject(f));
}

// Opaque mode fills the text's cells with the background colour; transparent mode leaves what
// was there. The text colour lands in the red, green and blue bytes in that memory order.
TEST(GdiText, BackgroundModesAndColours) {
  HFONT f = Font("DejaVu Sans", 16);
  Canvas c(60, 24);
  SelectObject(c.dc, f);
  SIZE s;
  ASSERT_TRUE(GetTextExtentPoint32A(c.dc, "Hi", 2, &s));
  HBRUSH green = CreateSolidBrush(RGB(0, 200, 0));
  RECT all = {0, 0, 60, 24};
  FillRect(c.dc, &all, green);
  SetTextColor(c.dc, RGB(255, 0, 0));
  SetBkColor(c.dc, RGB(0, 0, 90));
  EXPECT_EQ(SetBkMode(c.dc, OPAQUE), OPAQUE) << "contexts start opaque";
  ASSERT_TRUE(TextOutA(c.dc, 2, 3, "Hi", 2));
  int red = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 60; ++x) {
      bool inCells = x >= 2 && x < 2 + s.cx && y >= 3 && y < 3 + s.cy;
      if (!inCells) {
        ASSERT_EQ(c.At(x, y, 1), 200) << x << "," << y;
        continue;
      }
      ASSERT_EQ(c.At(x, y, 1), 0) << "cells are repainted " << x << "," << y;
      red += c.At(x, y, 2) == 255 && c.At(x, y, 0) == 0;
    }
  EXPECT_GT(red, 10);

  FillRect(c.dc, &all, green);
  EXPECT_EQ(SetBkMode(c.dc, TRANSPARENT), OPAQUE);
  ASSERT_TRUE(TextOutA(c.dc, 2, 3, "Hi", 2));
  int untouched = 0, text = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 60; ++x) {
      ASSERT_EQ(c.At(x, y, 0), 0) << "no background colour in transparent mode";
      untouched += c.At(x, y, 1) == 200 && c.At(x, y, 2) == 0;
      text += c.At(x, y, 2) == 255;
    }
  EXPECT_GT(text, 10);
  EXPECT_GT(untouched, 60 * 24 - 200);
  SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
  DeleteObject(green);
}

// Clipping keeps every pixel outside the rectangle; text hanging over the bitmap's edges is cut.
TEST(GdiText, ClippedAndOffEdgeText) {
  HFONT f = Font("新細明體", 17);
  Canvas c(30, 30);
  c.Black();
  SelectObject(c.dc, f);
  RECT clip = {4, 4, 12, 12};
  const WCHAR text[2] = {kLamp, kLamp};
  ASSERT_TRUE(ExtTextOutW(c.dc, 0, 0, ETO_CLIPPED, &clip, text, 2, nullptr));
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x)
      if (x < 4 || x >= 12 || y < 4 || y >= 12) ASSERT_EQ(c.At(x, y), 0) << x << "," << y;
  EXPECT_GT(c.Lit(4, 4, 12, 12), 0);
  c.Black();
  EXPECT_TRUE(TextOutW(c.dc, -9, -7, text, 2));
  EXPECT_TRUE(TextOutW(c.dc, 22, 25, text, 2));
  EXPECT_GT(c.Lit(), 0);
  SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
}

// A face without Chinese characters draws them from an installed face that has them, not as the
// missing-character box that a code no font has gets.
TEST(GdiText, MissingCharactersComeFromAnotherFace) {
  for (const char* face : {"DejaVu Sans", "NoSuchFace"}) {
    HFONT f = Font(face, 16);
    Canvas lamp(24, 24), none(24, 24);
    for (Canvas* c : {&lamp, &none}) {
      c->Black();
      SelectObject(c->dc, f);
    }
    const WCHAR privateUse = 0xE000;
    ASSERT_TRUE(TextOutW(lamp.dc, 1, 1, &kLamp, 1));
    ASSERT_TRUE(TextOutW(none.dc, 1, 1, &privateUse, 1));
    EXPECT_GT(lamp.Lit(), 30) << face;
    EXPECT_NE(lamp.Blue(), none.Blue()) << face;
    for (Canvas* c : {&lamp, &none}) SelectObject(c->dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
  }
}

// A face without a bold style is emboldened for a bold request.
TEST(GdiText, BoldWithoutABoldStyleIsSynthesised) {
  int lit[2] = {0, 0};
  int i = 0;
  for (int weight : {FW_NORMAL, FW_BOLD}) {
    HFONT f = Font("新細明體", 17, weight);
    Canvas c(24, 24);
    c.Black();
    SelectObject(c.dc, f);
    TextOutW(c.dc, 1, 1, &kLamp, 1);
    for (uint8_t v : c.Blue()) lit[i] += v;
    SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
    ++i;
  }
  EXPECT_GT(lit[1], lit[0] * 11 / 10);
}

struct Utf8Case {
  const char* bytes;
  int count;
  std::vector<WCHAR> codes;
};

// The "A" form decodes UTF-8 exactly as the "W" form draws the 16-bit codes; malformed or
// truncated sequences become U+FFFD without swallowing the byte that broke them.
TEST(GdiText, Utf8DecodesLikeTheWideForm) {
  const Utf8Case cases[] = {
      {"燈光", 6, {0x71C8, 0x5149}},
      {"A\xC3\xA9", 3, {'A', 0xE9}},
      {"A\xE7\x87", 3, {'A', 0xFFFD}},          // text ends inside a sequence
      {"\xE7\x87\x88", 2, {0xFFFD}},           // the count ends it before the last byte
      {"\xE7\0\x88", 3, {0xFFFD, 0, 0xFFFD}},  // a zero never continues a sequence
      {"\x80" "A", 2, {0xFFFD, 'A'}},
      {"\xF0\x9F\x98\x80" "B", 5, {0xFFFD, 'B'}},  // outside the 16-bit range
      {"\xE0\x80\xAF", 3, {0xFFFD, 0xFFFD, 0xFFFD}},  // overlong
  };
  HFONT f = Font("新細明體", 12);
  for (const Utf8Case& k : cases) {
    // Exactly count bytes on the heap, so reading one more is caught by the address checker.
    std::unique_ptr<char[]> text(new char[(size_t)k.count]);
    memcpy(text.get(), k.bytes, (size_t)k.count);
    Canvas a(80, 16), w(80, 16);
    for (Canvas* c : {&a, &w}) {
      c->Black();
      SelectObject(c->dc, f);
    }
    ASSERT_TRUE(TextOutA(a.dc, 0, 0, text.get(), k.count));
    ASSERT_TRUE(TextOutW(w.dc, 0, 0, k.codes.data(), (int)k.codes.size()));
    EXPECT_EQ(a.Blue(), w.Blue()) << k.bytes;
    SIZE sa, sw;
    ASSERT_TRUE(GetTextExtentPoint32A(a.dc, text.get(), k.count, &sa));
    ASSERT_TRUE(GetTextExtentPoint32W(w.dc, k.codes.data(), (int)k.codes.size(), &sw));
    EXPECT_EQ(sa.cx, sw.cx) << k.bytes;
    for (Canvas* c : {&a, &w}) SelectObject(c->dc, GetStockObject(SYSTEM_FONT));
  }
  DeleteObject(f);
}

}  // namespace
