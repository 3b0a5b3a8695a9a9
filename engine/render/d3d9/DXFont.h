// The Direct3D font: glyphs are drawn white on black with GDI into a 32-bit DIB section and
// converted into managed A4R4G4B4 textures of one cell each (alpha from the coverage, with the
// font's shadow, outline and glow styles).
#pragma once
#include <cstdint>

#include "render/vkFontBase.h"

class DXRDev;

class DXFont : public vkFontBase {
 public:
  // Bound to the device that made it (AddFont stores the device again).
  explicit DXFont(DXRDev* owner);
  ~DXFont() override;

  // Frees every glyph texture through the device and deletes the GDI objects.
  void Release() override;
  // Create(face, 12, 1).
  bool CreateDefault(const char* face) override;
  // Releases the previous font, makes the memory context and selects the font of that face,
  // height and weight (the stock system font for a null face); reads the widths of the codes
  // 0..255; the cell is the height rounded up to a power of two (at least 2), plus 2.
  bool Create(const char* face, int height, int weight) override;
  // Draws the code at (1, 1) of a cell-sized DIB and uploads it as the code's glyph texture; the
  // code counts as made even when that fails (0 is returned and it draws untextured).
  int MakeGlyph(unsigned code) override;

  // Uses a font made elsewhere (the font then belongs to this object); height and line height
  // become its cell height.
  virtual bool SetFontHandle(HFONT handle);
  // 32-bit GDI pixels (white on black) to A4R4G4B4 texels: alpha from the blue byte.
  virtual void ConvertGlyph32(uint16_t* out, const uint32_t* pixels, int width, int height);

 private:
  // Selects the font into a fresh memory context and reads its widths and cell.
  bool Adopt(HFONT handle, int height);
};
