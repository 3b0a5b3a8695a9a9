// Objects of the GDI stand-in. A handle is the address of one of these records; every call
// looks it up in the set of live objects before using it.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gdi/gdi.h"

namespace gdi {

enum Kind : uint32_t { kBrush = OBJ_BRUSH, kDc = OBJ_MEMDC, kFont = OBJ_FONT, kBitmap = OBJ_BITMAP };

struct Object {
  Kind kind;
  bool stock = false;
  int selections = 0;  // how many contexts have it selected
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
};

struct Brush : Object {
  COLORREF color = 0;
  bool hollow = false;
  Brush() : Object(kBrush) {}
};

struct Bitmap : Object {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 32;  // 24 or 32
  int stride = 0;         // bytes per row, a multiple of 4
  bool topDown = true;
  std::vector<uint8_t> pixels;
  Bitmap() : Object(kBitmap) {}
  // The first byte of the pixel at (x, y), y counted from the top; the caller checks bounds.
  uint8_t* At(int x, int y) {
    int row = topDown ? y : height - 1 - y;
    return pixels.data() + (size_t)row * (size_t)stride + (size_t)x * (size_t)(bitsPerPixel / 8);
  }
};

struct FaceSet;  // text.cpp: the resolved FreeType faces of a font

struct Font : Object {
  LOGFONTA logical{};
  std::shared_ptr<FaceSet> faces;
  Font() : Object(kFont) {}
};

struct Dc : Object {
  Bitmap* bitmap = nullptr;
  Font* font = nullptr;
  Brush* brush = nullptr;
  COLORREF textColor = 0;
  COLORREF bkColor = 0xFFFFFF;
  int bkMode = OPAQUE;
  Dc() : Object(kDc) {}
};

// Guards every object, the live set and the font machinery (FreeType is not thread-safe).
std::recursive_mutex& Lock();

// The live object behind a handle when it is of that kind, else null (caller holds Lock()).
Object* Find(const void* handle);
template <class T>
T* As(const void* handle, Kind kind) {
  Object* o = Find(handle);
  return o && o->kind == kind ? static_cast<T*>(o) : nullptr;
}
void Register(Object* o);

// Stock objects (created once, never deleted).
Font* StockFont(int index);

// Fonts (text.cpp).
bool ResolveFont(Font* font);  // fills font->faces; false when no face at all could be loaded

// Writes colour over the pixel with coverage 0..255 (caller checks bounds).
void BlendPixel(Bitmap* b, int x, int y, COLORREF color, int coverage);

// Decodes count bytes of UTF-8 into 16-bit codes (see gdi.h).
void DecodeUtf8(const char* text, int count, std::vector<WCHAR>& out);

}  // namespace gdi
