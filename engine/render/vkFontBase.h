// The base of the device's bitmap text fonts: each character is made once into a glyph texture
// and text is drawn as one textured screen rectangle per character. Each back end derives its
// own class (DXFont, ...) that creates the font and renders glyphs; this class holds the glyph
// tables and the drawing they share.
//
// Text is in the system code page, UTF-8 here: it is decoded into 16-bit codes (code points of
// the Basic Multilingual Plane; a malformed sequence or one outside that plane becomes U+FFFD),
// never past the given length or a terminating zero. Codes below 256 advance by their own width,
// all others by the font's height (the full-width characters of the multi-byte code pages).
#pragma once
#include <cstdint>

#include "core/vkList.h"
#include "gdi/gdi.h"

class vkRDevBase;

// Style flags of a font (vkFontBase::style).
#define VKFONT_SHADOW 0x01u       // shadow towards the lower right
#define VKFONT_OUTLINE 0x02u      // dark outline
#define VKFONT_SHADOW_UL 0x04u    // shadow towards the upper left
#define VKFONT_GLOW 0x10u         // soft edges (Glow)
#define VKFONT_GLOW_WIDE 0x20u    // with VKFONT_GLOW: the wider variant

class vkFontBase {
 public:
  static constexpr int kCodes = 65536;

  vk::List<unsigned char> codes;  // the last text converted to 16-bit codes, two bytes each (low first)
  vkRDevBase* device = nullptr;   // set by the device's AddFont
  int glyphs[kCodes];             // texture id per code, 0 = not made
  uint8_t made[kCodes / 8];       // one bit per code: its glyph was attempted
  float widths[256];              // advance widths of the codes 0..255
  float height = 12.0f;           // also the advance of the codes from 256 on
  float lineHeight = 12.0f;
  float cellWidth = 0.0f;
  float cellHeight = 0.0f;
  HFONT font = nullptr;           // the GDI objects of the font
  HGDIOBJ previous = nullptr;     // what the memory context had selected before the font
  HDC dc = nullptr;               // memory context glyphs are drawn in
  int cellEdge = 0;
  uint8_t style = 0;              // VKFONT_*
  vk::List<int> glyphList;        // every glyph texture id, for release

  vkFontBase();
  vkFontBase(const vkFontBase&) = delete;
  vkFontBase& operator=(const vkFontBase&) = delete;

  virtual ~vkFontBase() = default;
  virtual void Release() = 0;
  virtual bool CreateDefault(const char* face) = 0;
  virtual bool Create(const char* face, int height, int weight) = 0;
  // Makes the glyph when it was never attempted, binds it to stage 0 (none when it could not be
  // made) and draws the cell at (x, y) in the current quad colour.
  virtual void DrawGlyph(float x, float y, unsigned code);
  virtual int MakeGlyph(unsigned code) = 0;
  // Draws up to length bytes of text with the pen starting at (x, y): a line feed moves the pen
  // down by the line height, a carriage return back to x (and down once when a line feed
  // follows). Nothing before the font is created or for null or empty text.
  virtual void Print(float x, float y, const char* text, int length);
  // Makes the glyph when needed; its texture id (0 when it could not be made), its advance and
  // the line height.
  virtual int GetGlyph(unsigned code, float* advance, float* lineHeight);
  // 8-bit coverage (0 unlit) to A4R4G4B4 texels with the style's shadow and outline.
  virtual void ConvertGlyph(uint16_t* out, const uint8_t* gray, int width, int height);
  // Softens the glyph's edges (style VKFONT_GLOW, wider with VKFONT_GLOW_WIDE).
  virtual void Glow(uint16_t* pixels, int width, int height);
  // Makes the glyphs of every character of a text file (opened through the engine's files).
  virtual void Preload(const char* file);

  // ---- helpers (not virtual) ----
  // Converts length bytes of text into the code buffer; returns the number of codes.
  int ToCodes(const char* text, int length);
  // The code at position i of the code buffer.
  unsigned CodeAt(int i) const { return (unsigned)codes.items[2 * i] | ((unsigned)codes.items[2 * i + 1] << 8); }
  float Advance(unsigned code) const { return code < 256 ? widths[code] : height; }
  bool IsMade(unsigned code) const { return (made[(code & 0xFFFF) >> 3] >> (code & 7)) & 1; }
  void SetMade(unsigned code) { made[(code & 0xFFFF) >> 3] |= (uint8_t)(1u << (code & 7)); }
  // Clears the glyph table and the made-bits.
  void ClearTables();
  // Cell edge of a height: the smallest power of two, at least 2, not below it, plus 2.
  static int CellEdgeFor(int height);
  // The texel of a converted pixel from its coverage and the coverage of its neighbours (lit
  // returns whether the pixel at an offset is lit; outside the glyph nothing is).
  template <class Lit>
  uint16_t Texel(int coverage, Lit lit) const;
};

template <class Lit>
uint16_t vkFontBase::Texel(int coverage, Lit lit) const {
  if (coverage != 0) return (uint16_t)(((unsigned)(coverage / 16) << 12) | 0x0FFFu);
  const bool left = lit(-1, 0), right = lit(1, 0), up = lit(0, -1), down = lit(0, 1);
  const bool upLeft = lit(-1, -1), downRight = lit(1, 1);
  if ((style & VKFONT_SHADOW) && (left || up || upLeft)) return 0x9000;
  if ((style & VKFONT_SHADOW_UL) && (right || down || downRight)) return 0x9000;
  if ((style & VKFONT_OUTLINE) && (left || right || up || down || upLeft || downRight)) return 0x9000;
  return 0;
}
