// A scoped font selection on a painter (the kit's device context): selects a font and restores
// the painter's previous font when it goes out of scope; a font it created is its own.
#pragma once

#include <QFont>

#include <cstdint>

class QPainter;

class CVKFont {
 public:
  QPainter* dc = nullptr;
  QFont previous;       // the painter's font before the first selection
  QFont* owned = nullptr;

  CVKFont() = default;
  CVKFont(const CVKFont&) = delete;
  CVKFont& operator=(const CVKFont&) = delete;
  virtual ~CVKFont();

  // Remembers dc's current font and selects `font` into it.
  void Attach(QPainter* dc, const QFont& font);
  void Select(const QFont& font);
  // Creates a font from the system's font-creation arguments, owns it and selects it.
  void CreateAndSelect(int height, const char* face, int width, int escapement, int orientation, int weight,
                       uint32_t italic, uint32_t underline, uint32_t strikeOut, uint32_t charSet,
                       uint32_t outPrecision, uint32_t clipPrecision, uint32_t quality, uint32_t pitchAndFamily);

  // The font those arguments describe: a negative height is the character height in pixels, a
  // positive one the cell height (character plus internal leading), 0 the default size; a width
  // stretches to that average character width; weight 0 is normal. Escapement, orientation,
  // character set and the precisions have no counterpart and are not applied.
  static QFont MakeFont(int height, const char* face, int width, int weight, uint32_t italic, uint32_t underline,
                        uint32_t strikeOut, uint32_t quality, uint32_t pitchAndFamily);
};
