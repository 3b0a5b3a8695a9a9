// What the GDI tests share: a memory context with a 32-bit top-down DIB selected, and helpers
// that read the pixels back.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gdi/gdi.h"

namespace gditest {

class Canvas {
 public:
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ oldBitmap = nullptr;
  uint8_t* bits = nullptr;
  int width = 0, height = 0;

  Canvas(int w, int h) : width(w), height(h) {
    dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* p = nullptr;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &p, nullptr, 0);
    bits = (uint8_t*)p;
    oldBitmap = SelectObject(dc, bitmap);
  }
  ~Canvas() {
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  bool Ok() const { return dc && bitmap && bits && oldBitmap; }

  // White text on black, opaque, as glyphs are made.
  void Black() {
    RECT all = {0, 0, width, height};
    FillRect(dc, &all, (HBRUSH)GetStockObject(BLACK_BRUSH));
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, OPAQUE);
  }
  // Byte c (0 blue, 1 green, 2 red) of pixel (x, y).
  int At(int x, int y, int c = 0) const { return bits[((size_t)y * width + x) * 4 + c]; }
  int Lit(int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) const {
    if (x1 < 0) x1 = width;
    if (y1 < 0) y1 = height;
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += At(x, y) != 0;
    return n;
  }
  std::vector<uint8_t> Blue() const {
    std::vector<uint8_t> v((size_t)width * height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) v[(size_t)y * width + x] = (uint8_t)At(x, y);
    return v;
  }
  // The bounding box of lit pixels {x0, y0, x1, y1} (exclusive), all -1 when none.
  std::vector<int> Box() const {
    std::vector<int> b = {-1, -1, -1, -1};
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (At(x, y)) {
          if (b[0] < 0 || x < b[0]) b[0] = x;
          if (b[1] < 0 || y < b[1]) b[1] = y;
          if (x + 1 > b[2]) b[2] = x + 1;
          if (y + 1 > b[3]) b[3] = y + 1;
        }
    return b;
  }
};

inline HFONT Font(const char* face, int height, int weight = FW_NORMAL, DWORD quality = PROOF_QUALITY) {
  return CreateFontA(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, quality, VARIABLE_PITCH, face);
}

inline std::string FaceOf(HDC dc) {
  char name[128] = {};
  GetTextFaceA(dc, (int)sizeof name, name);
  return name;
}

}  // namespace gditest
