/*
 * Turns text into 16-bit codes and draws each one as a textured rectangle, calling the derived
 * class's MakeGlyph for a code whose made-bit is still clear. Print and Preload both decode
 * through ToCodes into the one shared code buffer and then read it back by index, so a MakeGlyph
 * override must not decode other text while they loop. ConvertGlyph and Glow are pixel passes for
 * a glyph bitmap: Glow expects the texels ConvertGlyph writes, so it has to run second.
 */
#include "render/vkFontBase.h"

#include <cstring>

#include "core/vkFile.h"
#include "render/vkRDevBase.h"

vkFontBase::vkFontBase() {
  ClearTables();
  for (float& w : widths) w = 0.0f;
}

void vkFontBase::ClearTables() {
  memset(glyphs, 0, sizeof glyphs);
  memset(made, 0, sizeof made);
}

int vkFontBase::CellEdgeFor(int h) {
  // Height 12 stops at 16 and gives 18; the doubling is capped at 32768, so greater heights all
  // give 32770.
  int edge = 2;
  while (edge < h && edge < (1 << 15)) edge <<= 1;
  return edge + 2;
}

// ---- text to codes ----

namespace {

inline bool Continuation(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

}  // namespace

int vkFontBase::ToCodes(const char* text, int length) {
  codes.SetCount(0);
  if (!text || length <= 0) return 0;
  // Each code takes two bytes and no byte gives more than one code.
  if (length > 0x3FFFFFFF || !codes.Reserve(length * 2)) return 0;
  const unsigned char* s = (const unsigned char*)text;
  int n = 0;
  int i = 0;
  while (i < length && s[i]) {
    unsigned char b = s[i];
    unsigned code = 0xFFFD;
    int used = 1;
    if (b < 0x80) {
      code = b;
    } else {
      int need = 0;
      unsigned value = 0;
      unsigned char lo = 0x80, hi = 0xBF;  // bounds of the first continuation byte
      if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
        value = b & 0x1Fu;
      } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        value = b & 0x0Fu;
        if (b == 0xE0) lo = 0xA0;  // no overlong forms
        if (b == 0xED) hi = 0x9F;  // no surrogates
      } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        value = b & 0x07u;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
      }
      int k = 1;
      // A zero never continues a sequence, so the walk stops at the terminator.
      for (; k <= need && i + k < length; ++k) {
        unsigned char c = s[i + k];
        if (!Continuation(c, k == 1 ? lo : 0x80, k == 1 ? hi : 0xBF)) break;
        value = (value << 6) | (c & 0x3Fu);
      }
      // The bytes E2 82 AC start with value 2 and end as 0x20AC. A valid four-byte sequence is
      // consumed whole but yields a single U+FFFD, since its value does not fit 16 bits.
      if (need > 0 && k > need) {
        code = value <= 0xFFFF ? value : 0xFFFD;
        used = need + 1;
      } else {
        // E2 82 41 becomes one U+FFFD for the first two bytes, and 41 is then decoded as a letter
        // of its own.
        used = need > 0 ? k : 1;  // the lead and the continuation bytes that were valid
      }
    }
    // These writes go straight into the reserved storage while the list's count is still 0; the
    // count is set once after the loop.
    codes.items[2 * n] = (unsigned char)(code & 0xFF);
    codes.items[2 * n + 1] = (unsigned char)(code >> 8);
    ++n;
    i += used;
  }
  codes.count = 2 * n;
  return n;
}

// ---- drawing ----

void vkFontBase::DrawGlyph(float x, float y, unsigned code) {
  if (!device) return;
  code &= 0xFFFF;
  if (!IsMade(code)) MakeGlyph(code);
  device->SetTexture(glyphs[code], 0);
  const float rect[4] = {x, y, x + cellWidth, y + cellHeight};
  device->DrawRect(rect);
}

void vkFontBase::Print(float x, float y, const char* text, int length) {
  if (!device || !dc || !text || length <= 0 || !*text) return;
  int n = ToCodes(text, length);
  float penX = x, penY = y;
  for (int i = 0; i < n; ++i) {
    unsigned code = CodeAt(i);
    if (code == '\n') {
      penY += lineHeight;
    } else if (code == '\r') {
      penX = x;
      if (i + 1 < n && CodeAt(i + 1) == '\n') {
        penY += lineHeight;
        // Skips the line feed of the pair, which would otherwise move the pen down a second time.
        ++i;
      }
    } else {
      DrawGlyph(penX, penY, code);
      penX += Advance(code);
    }
  }
}

int vkFontBase::GetGlyph(unsigned code, float* advance, float* line) {
  code &= 0xFFFF;
  // Without dc the code stays unattempted, so a later call can still make its glyph.
  if (!IsMade(code) && dc) MakeGlyph(code);
  if (advance) *advance = Advance(code);
  if (line) *line = lineHeight;
  return glyphs[code];
}

// ---- glyph conversion ----

void vkFontBase::ConvertGlyph(uint16_t* out, const uint8_t* gray, int w, int h) {
  if (!out || !gray || w <= 0 || h <= 0) return;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      auto lit = [&](int dx, int dy) {
        int sx = x + dx, sy = y + dy;
        return sx >= 0 && sy >= 0 && sx < w && sy < h && gray[(size_t)sy * (size_t)w + (size_t)sx] != 0;
      };
      out[(size_t)y * (size_t)w + (size_t)x] = Texel(gray[(size_t)y * (size_t)w + (size_t)x], lit);
    }
  }
}

void vkFontBase::Glow(uint16_t* pixels, int w, int h) {
  if (!pixels || w <= 0 || h <= 0) return;
  // Neighbours are read from this copy, because pixels already softened in this pass would no
  // longer compare as full.
  vk::List<uint16_t> copy;
  if (!copy.SetCount(w * h)) return;
  memcpy(copy.items, pixels, sizeof(uint16_t) * (size_t)w * (size_t)h);
  static const uint16_t kRamp[6] = {0, 0x3FFF, 0x6FFF, 0x9FFF, 0xCFFF, 0xFFFF};
  const bool wide = (style & VKFONT_GLOW_WIDE) != 0;
  auto full = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < w && y < h && copy.items[(size_t)y * (size_t)w + (size_t)x] == 0xFFFF;
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint16_t v = copy.items[(size_t)y * (size_t)w + (size_t)x];
      // Partly covered edges and the 0x9000 shadow texels stay as they are.
      if (v != 0 && v != 0xFFFF) continue;
      // Narrow example: an empty pixel with full left and upper neighbours gets k = 2, 0x6FFF; a
      // full pixel with neither gets k = 4, 0xCFFF. A full pixel with every tested neighbour full
      // reaches 6 in both variants, hence the clamp.
      int k = v == 0 ? 0 : (wide ? 2 : 4);
      k += full(x - 1, y) + full(x, y - 1);
      if (wide) k += full(x + 1, y) + full(x, y + 1);
      if (k > 5) k = 5;
      pixels[(size_t)y * (size_t)w + (size_t)x] = kRamp[k];
    }
  }
}

// ---- preloading ----

void vkFontBase::Preload(const char* file) {
  if (!file || !dc) return;
  vkFile* f = vkOpenFile(file, nullptr);
  if (!f) return;
  int n = ToCodes(f->data, f->size);
  for (int i = 0; i < n; ++i) {
    unsigned code = CodeAt(i);
    // Repeated characters cost only this test; line breaks in the file get glyphs too, although
    // Print never draws them.
    if (!IsMade(code)) MakeGlyph(code);
  }
  delete f;
}
