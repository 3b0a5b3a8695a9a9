// Small image files written by the tests themselves: 24- and 32-bit BMP.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace dxtest {

// A bottom-up BMP of 0xAARRGGBB pixels given top row first; 32 bits per pixel keeps alpha.
inline std::vector<uint8_t> MakeBMP(int w, int h, const uint32_t* pixels, int bits = 24) {
  int bpp = bits / 8;
  int row = (w * bpp + 3) & ~3;
  int dataSize = row * h;
  std::vector<uint8_t> f(54 + (size_t)dataSize, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = (uint8_t)(v >> (8 * i));
  };
  f[0] = 'B';
  f[1] = 'M';
  put32(2, (uint32_t)f.size());
  put32(10, 54);
  put32(14, 40);
  put32(18, (uint32_t)w);
  put32(22, (uint32_t)h);
  f[26] = 1;
  f[28] = (uint8_t)bits;
  put32(34, (uint32_t)dataSize);
  for (int y = 0; y < h; ++y) {
    uint8_t* out = &f[54 + (size_t)(h - 1 - y) * row];
    for (int x = 0; x < w; ++x) {
      uint32_t p = pixels[y * w + x];
      out[x * bpp + 0] = (uint8_t)p;
      out[x * bpp + 1] = (uint8_t)(p >> 8);
      out[x * bpp + 2] = (uint8_t)(p >> 16);
      if (bpp == 4) out[x * bpp + 3] = (uint8_t)(p >> 24);
    }
  }
  return f;
}

}  // namespace dxtest
