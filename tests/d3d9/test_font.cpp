// The Direct3D text fonts: glyph cells, glyph textures from GDI coverage with the shadow,
// outline and glow styles, printing with line breaks, Traditional Chinese text, face fallback
// and the failure paths, read back from the glyph textures and from presented frames.
#include <cstdio>
#include <memory>
#include <string>

#include "core/vkFile.h"
#include "dxrdev_fixture.h"
#include "gdi/gdi.h"
#include "render/d3d9/DXFont.h"

using namespace dxtest;

namespace {

const char* const kMing = "新細明體";
const unsigned kLamp = 0x71C8;  // 燈

// A font that is not yet created: GDI and texture work are only done on demand.
class FontTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_TRUE(Open());
  }

  DXFont* Make(int size, const char* face = kMing, uint8_t style = 0) {
    vkFontBase* f = dev->CreateTextFont(size, face, 0);
    EXPECT_NE(f, nullptr);
    if (!f) return nullptr;
    f->style = style;
    EXPECT_GE(dev->AddFont(f), 0);
    return static_cast<DXFont*>(f);
  }

  // The texels of a glyph texture, rows top first.
  std::vector<uint16_t> Texels(int id, int* edge = nullptr) {
    std::vector<uint16_t> out;
    DXTexture* rec = dev->textures.Get(id);
    if (!rec || !rec->texture || rec->texture->GetType() != D3DRTYPE_TEXTURE) return out;
    IDirect3DTexture9* t = static_cast<IDirect3DTexture9*>(rec->texture);
    D3DSURFACE_DESC d;
    if (FAILED(t->GetLevelDesc(0, &d)) || d.Format != D3DFMT_A4R4G4B4) return out;
    D3DLOCKED_RECT lr;
    if (FAILED(t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY))) return out;
    out.resize((size_t)d.Width * d.Height);
    for (UINT y = 0; y < d.Height; ++y) memcpy(&out[(size_t)y * d.Width], (const uint8_t*)lr.pBits + y * lr.Pitch, d.Width * 2);
    t->UnlockRect(0);
    if (edge) *edge = (int)d.Width;
    return out;
  }

  // The code drawn as glyphs are made, independently of the font: white on black at (1, 1) of an
  // edge x edge bitmap with a font of that face and height; the blue bytes.
  static std::vector<uint8_t> Reference(const char* face, int height, unsigned code, int edge) {
    std::vector<uint8_t> blue((size_t)edge * edge, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT f = CreateFontA(height, 0, 0, 0, 0, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, PROOF_QUALITY, VARIABLE_PITCH, face);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = edge;
    info.bmiHeader.biHeight = -edge;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP b = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ oldBitmap = SelectObject(dc, b);
    HGDIOBJ oldFont = SelectObject(dc, f);
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkColor(dc, RGB(0, 0, 0));
    const WCHAR ch = (WCHAR)code;
    TextOutW(dc, 1, 1, &ch, 1);
    for (size_t i = 0; i < blue.size(); ++i) blue[i] = ((const uint8_t*)bits)[i * 4];
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(b);
    DeleteObject(f);
    DeleteDC(dc);
    return blue;
  }

  // Black frame, 2D at one unit per pixel, glyphs point-sampled and alpha-blended.
  void Begin(uint32_t clear = 0xFF000000) {
    dev->SetClearColor(clear);
    Start2D();
    dev->SetOrtho((float)W, (float)H, 0, 1);
    dev->Clear(VKCLEAR_TARGET);
    dev->SetTextureFilter(VKFILTER_POINT, 0);
    dev->SetBlend(VKBLEND_SRCALPHA, VKBLEND_INVSRCALPHA);
    dev->SetQuadColor(0xFFFFFFFF);
  }
  static int Lit(const std::vector<uint32_t>& px, int x0, int y0, int x1, int y1, uint32_t background = 0) {
    int n = 0;
    for (int y = y0; y < y1 && y < H; ++y)
      for (int x = x0; x < x1 && x < W; ++x) n += (At(px, x, y) & 0xFFFFFF) != (background & 0xFFFFFF);
    return n;
  }
};

// The cell is the height rounded up to a power of two (at least 2), plus 2; the glyph texture
// is one cell of A4R4G4B4.
TEST_F(FontTest, CellSizes) {
  const int cases[][2] = {{1, 4}, {2, 4}, {3, 6}, {12, 18}, {16, 18}, {17, 34}, {32, 34}, {33, 66}};
  for (const auto& c : cases) EXPECT_EQ(vkFontBase::CellEdgeFor(c[0]), c[1]) << c[0];
  for (int size : {12, 17}) {
    DXFont* f = Make(size);
    ASSERT_NE(f, nullptr);
    const float cell = size == 12 ? 18.0f : 34.0f;
    EXPECT_EQ(f->cellEdge, (int)cell);
    EXPECT_EQ(f->cellWidth, cell);
    EXPECT_EQ(f->cellHeight, cell);
    EXPECT_EQ(f->height, (float)size);
    EXPECT_EQ(f->lineHeight, (float)size);
    int id = f->GetGlyph(kLamp, nullptr, nullptr);
    ASSERT_GT(id, 0);
    IDirect3DTexture9* t = static_cast<IDirect3DTexture9*>(dev->textures.Get(id)->texture);
    D3DSURFACE_DESC d;
    ASSERT_TRUE(SUCCEEDED(t->GetLevelDesc(0, &d)));
    EXPECT_EQ(d.Width, (UINT)cell);
    EXPECT_EQ(d.Height, (UINT)cell);
    EXPECT_EQ(d.Format, D3DFMT_A4R4G4B4);
    EXPECT_EQ(t->GetLevelCount(), 1u);
  }
}

// Every texel is white with alpha = coverage / 16, or 0 where GDI drew nothing.
TEST_F(FontTest, GlyphAlphaComesFromCoverage) {
  DXFont* f = Make(12);
  for (unsigned code : {kLamp, (unsigned)'A', (unsigned)'g'}) {
    int edge = 0;
    std::vector<uint16_t> tex = Texels(f->GetGlyph(code, nullptr, nullptr), &edge);
    ASSERT_EQ(edge, 18);
    std::vector<uint8_t> ref = Reference(kMing, 12, code, 18);
    int partial = 0;
    for (size_t i = 0; i < tex.size(); ++i) {
      uint16_t want = ref[i] ? (uint16_t)(((ref[i] / 16) << 12) | 0x0FFF) : 0;
      ASSERT_EQ(tex[i], want) << "code " << code << " texel " << i;
      int a = tex[i] >> 12;
      partial += a > 0 && a < 15;
    }
    EXPECT_GT(partial, 0) << "anti-aliased edges give partial alpha";
  }
  // On screen the same glyph shows several intensities over black.
  Begin();
  dev->PrintText(0, 4, 4, "燈");
  std::vector<uint32_t> px = Finish();
  int levels[16] = {};
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) levels[Channel(At(px, x, y), 0) / 17]++;
  int distinct = 0;
  for (int l : levels) distinct += l > 0;
  EXPECT_GE(distinct, 4);
}

struct StyleCase {
  uint8_t style;
  std::vector<std::pair<int, int>> dark;  // pixels around the lit one at (2, 2) that become 0x9000
};

// One lit pixel in a 5 x 5 glyph: the shadow falls to the lower right (0x1) or upper left (0x4),
// the outline on six sides (0x2); a barely lit pixel is transparent but still casts them.
TEST_F(FontTest, ShadowAndOutlineRules) {
  const StyleCase cases[] = {
      {0, {}},
      {VKFONT_SHADOW, {{3, 2}, {2, 3}, {3, 3}}},
      {VKFONT_SHADOW_UL, {{1, 2}, {2, 1}, {1, 1}}},
      {VKFONT_OUTLINE, {{1, 2}, {3, 2}, {2, 1}, {2, 3}, {1, 1}, {3, 3}}},
      {VKFONT_SHADOW | VKFONT_SHADOW_UL, {{3, 2}, {2, 3}, {3, 3}, {1, 2}, {2, 1}, {1, 1}}},
  };
  DXFont font(dev);
  for (const StyleCase& k : cases) {
    for (uint8_t coverage : {(uint8_t)200, (uint8_t)15}) {
      uint8_t gray[25] = {};
      gray[2 * 5 + 2] = coverage;
      uint32_t gdi[25] = {};
      gdi[2 * 5 + 2] = 0x00010101u * coverage;
      uint16_t out[25], out32[25];
      font.style = k.style;
      font.ConvertGlyph(out, gray, 5, 5);
      font.ConvertGlyph32(out32, gdi, 5, 5);
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
          uint16_t want = 0;
          if (x == 2 && y == 2) want = (uint16_t)(((coverage / 16) << 12) | 0x0FFF);
          for (const auto& d : k.dark)
            if (d.first == x && d.second == y) want = 0x9000;
          EXPECT_EQ(out[y * 5 + x], want) << "style " << (int)k.style << " at " << x << "," << y;
          EXPECT_EQ(out32[y * 5 + x], want) << "32-bit, style " << (int)k.style;
        }
    }
  }
  // A lit corner pixel: nothing is looked up outside the glyph.
  uint8_t corner[4] = {255, 0, 0, 0};
  uint16_t out[4];
  font.style = VKFONT_SHADOW_UL | VKFONT_OUTLINE;
  font.ConvertGlyph(out, corner, 2, 2);
  EXPECT_EQ(out[0], 0xFFFF);
  EXPECT_EQ(out[1], 0x9000);
  EXPECT_EQ(out[2], 0x9000);
  EXPECT_EQ(out[3], 0x9000);
}

// The same rules on a real glyph: the shadow texels lie to the lower right of the glyph (upper
// left for 0x4), the outline around it, and the lit texels stay as they were. On a grey frame the
// shadow shows as darker pixels below and right of the bright ones.
TEST_F(FontTest, ShadowAndOutlineStylesOnGlyphs) {
  DXFont* plain = Make(17);
  std::vector<uint16_t> base = Texels(plain->GetGlyph(kLamp, nullptr, nullptr));
  ASSERT_FALSE(base.empty());
  struct Centre {
    double x = 0, y = 0;
    int n = 0;
  };
  auto centreOf = [](const std::vector<uint16_t>& t, bool dark) {
    Centre c;
    for (int i = 0; i < (int)t.size(); ++i)
      if (dark ? t[i] == 0x9000 : (t[i] & 0x0FFF) == 0x0FFF) {
        c.x += i % 34;
        c.y += i / 34;
        ++c.n;
      }
    if (c.n) c.x /= c.n, c.y /= c.n;
    return c;
  };
  const Centre lit = centreOf(base, false);
  int counts[3] = {};
  const uint8_t styles[3] = {VKFONT_SHADOW, VKFONT_SHADOW_UL, VKFONT_OUTLINE};
  for (int s = 0; s < 3; ++s) {
    DXFont* f = Make(17, kMing, styles[s]);
    std::vector<uint16_t> t = Texels(f->GetGlyph(kLamp, nullptr, nullptr));
    ASSERT_EQ(t.size(), base.size());
    for (size_t i = 0; i < t.size(); ++i) {
      if (base[i] != 0) ASSERT_EQ(t[i], base[i]) << "lit texels keep their value";
      else ASSERT_TRUE(t[i] == 0 || t[i] == 0x9000);
    }
    Centre dark = centreOf(t, true);
    counts[s] = dark.n;
    ASSERT_GT(dark.n, 0);
    if (styles[s] == VKFONT_SHADOW) {
      EXPECT_GT(dark.x, lit.x + 0.3);
      EXPECT_GT(dark.y, lit.y + 0.3);
    } else if (styles[s] == VKFONT_SHADOW_UL) {
      EXPECT_LT(dark.x, lit.x - 0.3);
      EXPECT_LT(dark.y, lit.y - 0.3);
    } else {
      EXPECT_NEAR(dark.x, lit.x, 0.6);
      EXPECT_NEAR(dark.y, lit.y, 0.6);
    }
  }
  EXPECT_GT(counts[2], counts[0]);
  EXPECT_GT(counts[2], counts[1]);

  // Read back: white text with a lower-right shadow on grey.
  Begin(0xFF808080);
  dev->PrintText(1, 5, 5, "燈");  // font 1 is the lower-right shadow
  std::vector<uint32_t> px = Finish();
  Centre bright, shade;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      int v = Channel(At(px, x, y), 8);
      if (v > 0x90 || v < 0x70) {
        Centre& c = v > 0x90 ? bright : shade;
        c.x += x;
        c.y += y;
        ++c.n;
      }
    }
  ASSERT_GT(bright.n, 10);
  ASSERT_GT(shade.n, 10);
  EXPECT_GT(shade.x / shade.n, bright.x / bright.n);
  EXPECT_GT(shade.y / shade.n, bright.y / bright.n);
}

struct GlowCase {
  uint8_t style;
  int w, h;
  std::vector<uint16_t> in, out;
};

// Glow works from a copy: full texels soften unless fully surrounded on the left and above (and
// right and below for the wide variant), empty texels next to full ones get a faint edge, others
// stay.
TEST_F(FontTest, GlowRamp) {
  const GlowCase cases[] = {
      {VKFONT_GLOW, 4, 1, {0xFFFF, 0xFFFF, 0, 0x9000}, {0xCFFF, 0xFFFF, 0x3FFF, 0x9000}},
      {VKFONT_GLOW | VKFONT_GLOW_WIDE, 4, 1, {0xFFFF, 0xFFFF, 0, 0x9000}, {0x9FFF, 0x9FFF, 0x3FFF, 0x9000}},
      {VKFONT_GLOW, 2, 2, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, {0xCFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
      {VKFONT_GLOW | VKFONT_GLOW_WIDE, 3, 3,
       {0, 0xFFFF, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0xFFFF, 0},
       {0x6FFF, 0x9FFF, 0x6FFF, 0x9FFF, 0xFFFF, 0x9FFF, 0x6FFF, 0x9FFF, 0x6FFF}},
  };
  DXFont font(dev);
  for (const GlowCase& k : cases) {
    std::vector<uint16_t> px = k.in;
    font.style = k.style;
    font.Glow(px.data(), k.w, k.h);
    EXPECT_EQ(px, k.out) << "style " << (int)k.style << " " << k.w << "x" << k.h;
  }
  // A glowing glyph's texture is the converted glyph with the ramp applied.
  DXFont* plain = Make(12);
  DXFont* glow = Make(12, kMing, VKFONT_GLOW);
  std::vector<uint16_t> want = Texels(plain->GetGlyph(kLamp, nullptr, nullptr));
  font.style = VKFONT_GLOW;
  font.Glow(want.data(), 18, 18);
  EXPECT_EQ(Texels(glow->GetGlyph(kLamp, nullptr, nullptr)), want);
}

struct BreakCase {
  const char* text;
  // The same picture drawn piece by piece: text, x offset in advances of "AB", y offset in lines.
  std::vector<std::tuple<const char*, int, int>> pieces;
};

// A line feed moves down a line and keeps the pen's column, a carriage return goes back to the
// start, and a carriage return with a line feed moves down once.
TEST_F(FontTest, PrintFollowsLineFeedsAndCarriageReturns) {
  DXFont* f = Make(12);
  const float ab = f->Advance('A') + f->Advance('B');
  ASSERT_GT(ab, 0.0f);
  const BreakCase cases[] = {
      {"AB\r\nC", {{"AB", 0, 0}, {"C", 0, 1}}},
      {"AB\nC", {{"AB", 0, 0}, {"C", 1, 1}}},
      {"AB\rC", {{"AB", 0, 0}, {"C", 0, 0}}},
      {"AB\n\nC", {{"AB", 0, 0}, {"C", 1, 2}}},
      {"AB\r\n\r\nC", {{"AB", 0, 0}, {"C", 0, 2}}},
      {"燈\r\nAB", {{"燈", 0, 0}, {"AB", 0, 1}}},
  };
  for (const BreakCase& k : cases) {
    Begin();
    dev->PrintText(0, 3, 2, k.text);
    std::vector<uint32_t> whole = Finish();
    Begin();
    for (const auto& [text, dx, dy] : k.pieces) dev->PrintText(0, 3 + dx * ab, 2 + dy * f->lineHeight, text);
    std::vector<uint32_t> pieces = Finish();
    EXPECT_EQ(whole, pieces) << k.text;
    EXPECT_GT(Lit(whole, 0, 0, W, H), 0);
  }
}

// "燈光編輯" in the default font: four distinct glyphs, each cell of the line holds ink.
TEST_F(FontTest, TraditionalChineseTextDrawsRealGlyphs) {
  DXFont* f = Make(12);
  const char* text = "燈光編輯";
  const unsigned codes[4] = {0x71C8, 0x5149, 0x7DE8, 0x8F2F};
  Begin();
  dev->PrintText(0, 2, 10, text);
  std::vector<uint32_t> px = Finish();
  EXPECT_EQ(f->glyphList.count, 4);
  std::vector<std::vector<uint16_t>> glyphs;
  for (int i = 0; i < 4; ++i) {
    float advance = 0, line = 0;
    int id = f->GetGlyph(codes[i], &advance, &line);
    ASSERT_GT(id, 0);
    EXPECT_EQ(advance, 12.0f) << "double-byte characters advance by the height";
    EXPECT_EQ(line, 12.0f);
    glyphs.push_back(Texels(id));
    EXPECT_GT(Lit(px, 2 + 12 * i, 10, 2 + 12 * i + 12, 10 + 13), 15) << "cell " << i;
  }
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) EXPECT_NE(glyphs[i], glyphs[j]) << i << " " << j;
  EXPECT_EQ(Lit(px, 0, 0, W, 9), 0) << "nothing above the line";
  EXPECT_EQ(Lit(px, 2 + 48 + 4, 0, W, H), 0) << "nothing after the fourth cell";
}

// A face that is not installed, or one without Chinese characters, still draws them.
TEST_F(FontTest, FaceFallback) {
  int font = 0;
  for (const char* face : {"NoSuchFace", "DejaVu Sans"}) {
    DXFont* f = Make(12, face);
    ASSERT_NE(f, nullptr) << face;
    Begin();
    dev->PrintText(font++, 4, 4, "燈A");
    std::vector<uint32_t> px = Finish();
    EXPECT_GT(Lit(px, 4, 4, 16, 18), 15) << face;
    EXPECT_GT(Lit(px, 16, 4, 16 + (int)f->Advance('A') + 2, 18), 3) << face;
  }
}

TEST_F(FontTest, PrintBeforeCreateDrawsNothing) {
  DXFont* f = new DXFont(dev);
  ASSERT_EQ(dev->AddFont(f), 0);
  Begin();
  dev->PrintText(0, 2, 2, "燈A");
  dev->PrintText(7, 2, 2, "A");  // no such font
  std::vector<uint32_t> px = Finish();
  EXPECT_EQ(Lit(px, 0, 0, W, H), 0);
  EXPECT_EQ(f->glyphList.count, 0);
  EXPECT_EQ(f->GetGlyph('A', nullptr, nullptr), 0);
}

// Without a usable texture format the glyph stays 0 but counts as made (one attempt, one log
// line) and draws as a plain cell; with A4R4G4B4 alone refused it is converted to what the device
// has.
TEST_F(FontTest, GlyphTextureFailureAndFormatSubstitution) {
  d3dtest::RefuseFormat(D3DFMT_A4R4G4B4);
  d3dtest::RefuseFormat(D3DFMT_A8R8G8B8);
  DXFont* f = Make(12);
  Begin();
  dev->SetQuadColor(0xFF00C000);
  dev->PrintText(0, 10, 10, "燈");
  dev->PrintText(0, 30, 10, "燈");
  std::vector<uint32_t> px = Finish();
  EXPECT_EQ(f->glyphs[kLamp], 0);
  EXPECT_TRUE(f->IsMade(kLamp));
  EXPECT_EQ(f->glyphList.count, 0);
  EXPECT_EQ(CountLogged("Font glyph 71C8: texture 18x18 failed"), 1);
  EXPECT_TRUE(Near(At(px, 10 + 9, 10 + 9), 0xFF00C000));
  EXPECT_TRUE(Near(At(px, 30 + 9, 10 + 9), 0xFF00C000));
  EXPECT_TRUE(Near(At(px, 10 + 9, 10 + 22), 0xFF000000)) << "only the cell";

  d3dtest::RefuseFormat(D3DFMT_UNKNOWN);
  d3dtest::RefuseFormat(D3DFMT_A4R4G4B4);
  DXFont* g = Make(12);
  Begin();
  dev->PrintText(1, 4, 4, "燈");
  px = Finish();
  EXPECT_GT(g->glyphs[kLamp], 0);
  EXPECT_GT(Lit(px, 4, 4, 16, 16), 15);
  EXPECT_LT(Lit(px, 4, 4, 22, 22), 18 * 18 / 2) << "a glyph, not a filled cell";
  d3dtest::RefuseFormat(D3DFMT_UNKNOWN);
}

struct CodesCase {
  const char* bytes;
  int length;
  std::vector<unsigned> codes;
};

// Text becomes 16-bit codes two bytes each; the walk ends at the length or a zero, and a
// sequence cut short becomes U+FFFD without reading further.
TEST_F(FontTest, TextToCodes) {
  const CodesCase cases[] = {
      {"燈光AB", 8, {0x71C8, 0x5149, 'A', 'B'}},
      {"燈\xE5", 4, {0x71C8, 0xFFFD}},
      {"\xE7\x87\x88", 2, {0xFFFD}},
      {"AB\0C", 4, {'A', 'B'}},
      {"A\r\n", 3, {'A', '\r', '\n'}},
      {"\xC3\xA9\xF0\x9F\x98\x80", 6, {0xE9, 0xFFFD}},
      {"\xFF" "A", 2, {0xFFFD, 'A'}},
  };
  DXFont font(dev);
  for (const CodesCase& k : cases) {
    std::unique_ptr<char[]> text(new char[(size_t)k.length]);  // exactly length bytes
    memcpy(text.get(), k.bytes, (size_t)k.length);
    int n = font.ToCodes(text.get(), k.length);
    ASSERT_EQ(n, (int)k.codes.size()) << k.bytes;
    EXPECT_EQ(font.codes.count, 2 * n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(font.CodeAt(i), k.codes[(size_t)i]) << k.bytes << " code " << i;
  }
  EXPECT_EQ(font.ToCodes(nullptr, 4), 0);
  EXPECT_EQ(font.ToCodes("A", 0), 0);
}

// Release (through the device's font list, or by re-creating) frees every glyph texture.
TEST_F(FontTest, ReleaseFreesGlyphTextures) {
  DXFont* f = Make(12);
  int a = f->GetGlyph('A', nullptr, nullptr);
  int lamp = f->GetGlyph(kLamp, nullptr, nullptr);
  ASSERT_GT(a, 0);
  ASSERT_GT(lamp, 0);
  ASSERT_TRUE(f->Create(kMing, 17, 0));
  EXPECT_EQ(dev->textures.Get(a), nullptr);
  EXPECT_EQ(dev->textures.Get(lamp), nullptr);
  EXPECT_FALSE(f->IsMade('A'));
  EXPECT_EQ(f->cellEdge, 34);
  int again = f->GetGlyph(kLamp, nullptr, nullptr);
  ASSERT_GT(again, 0);
  dev->ReleaseFonts();
  EXPECT_EQ(dev->textures.Get(again), nullptr);
  EXPECT_EQ(dev->GetFont(0), nullptr);
}

TEST_F(FontTest, PreloadMakesTheGlyphsOfAFile) {
  DXFont* f = Make(12);
  std::string path = testenv::Dir() + "/preload.txt";
  FILE* out = fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  fputs("燈光AB\n燈", out);
  fclose(out);
  f->Preload(path.c_str());
  for (unsigned code : {kLamp, 0x5149u, (unsigned)'A', (unsigned)'B', (unsigned)'\n'}) EXPECT_TRUE(f->IsMade(code));
  EXPECT_EQ(f->glyphList.count, 5);
  EXPECT_FALSE(f->IsMade('C'));
  f->Preload((testenv::Dir() + "/missing.txt").c_str());
  EXPECT_EQ(f->glyphList.count, 5);
}

// A GDI font made elsewhere: the cell follows its height.
TEST_F(FontTest, SetFontHandleAdoptsAFont) {
  DXFont* f = new DXFont(dev);
  ASSERT_EQ(dev->AddFont(f), 0);
  HFONT h = CreateFontA(17, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, PROOF_QUALITY, VARIABLE_PITCH, kMing);
  ASSERT_TRUE(f->SetFontHandle(h));
  EXPECT_EQ(f->height, 17.0f);
  EXPECT_EQ(f->cellEdge, 34);
  EXPECT_GT(f->Advance('A'), 0.0f);
  EXPECT_GT(f->GetGlyph(kLamp, nullptr, nullptr), 0);
  EXPECT_FALSE(f->SetFontHandle(nullptr));
  EXPECT_EQ(f->dc, nullptr);
}

}  // namespace
