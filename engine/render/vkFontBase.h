// The base of the device's bitmap text fonts: each character is made once into a glyph texture
// and text is drawn as one textured screen rectangle per character. Each back end derives its
// own class (DXFont, ...) that creates the font and renders glyphs.
//
// This header fixes the operations in their order and the members the render device uses
// (AddFont stores the device, PrintText calls Print, the device's font list deletes fonts). The
// glyph tables and the drawing shared by all back ends are added with the font classes.
#pragma once
#include <cstdint>

#include "core/vkList.h"

class vkRDevBase;

class vkFontBase {
 public:
  vk::List<unsigned char> codes;   // the last text converted to 16-bit codes
  vkRDevBase* device = nullptr;    // set by the device's AddFont

  virtual ~vkFontBase() = default;
  virtual void Release() = 0;
  virtual bool CreateDefault(const char* face) = 0;
  virtual bool Create(const char* face, int height, int weight) = 0;
  virtual void DrawGlyph(float x, float y, unsigned code) = 0;
  virtual int MakeGlyph(unsigned code) = 0;
  // Draws length bytes of text with the pen starting at (x, y).
  virtual void Print(float x, float y, const char* text, int length) = 0;
  virtual int GetGlyph(unsigned code, float* advance, float* lineHeight) = 0;
  virtual void ConvertGlyph(uint16_t* out, const uint8_t* gray, int width, int height) = 0;
  virtual void Glow(uint16_t* pixels, int width, int height) = 0;
  virtual void Preload(const char* file) = 0;
};
