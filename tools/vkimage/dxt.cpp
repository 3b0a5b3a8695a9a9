#include "dxt.h"

#include <cstring>

#include "image/vkDDS.h"

namespace dxt {

namespace {

// A 5:6:5 colour widened to 8 bits per channel by repeating its top bits.
void Expand565(uint16_t c, unsigned char bgr[3]) {
  int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  bgr[0] = (unsigned char)((b << 3) | (b >> 2));
  bgr[1] = (unsigned char)((g << 2) | (g >> 4));
  bgr[2] = (unsigned char)((r << 3) | (r >> 2));
}

// The colour half of a block (8 bytes). DXT1 picks its mode by the order of the two reference
// colours; the colour halves of DXT3 and DXT5 always use four colours.
void DecodeColour(const unsigned char* b, bool dxt1, unsigned char out[64]) {
  uint16_t c0 = (uint16_t)(b[0] | (b[1] << 8)), c1 = (uint16_t)(b[2] | (b[3] << 8));
  unsigned char palette[4][4];
  Expand565(c0, palette[0]);
  Expand565(c1, palette[1]);
  palette[0][3] = palette[1][3] = 255;
  if (!dxt1 || c0 > c1) {
    for (int ch = 0; ch < 3; ++ch) {
      palette[2][ch] = (unsigned char)((2 * palette[0][ch] + palette[1][ch]) / 3);
      palette[3][ch] = (unsigned char)((palette[0][ch] + 2 * palette[1][ch]) / 3);
    }
    palette[2][3] = palette[3][3] = 255;
  } else {
    for (int ch = 0; ch < 3; ++ch) {
      palette[2][ch] = (unsigned char)((palette[0][ch] + palette[1][ch]) / 2);
      palette[3][ch] = 0;
    }
    palette[2][3] = 255;
    palette[3][3] = 0;
  }
  for (int y = 0; y < 4; ++y) {
    unsigned char row = b[4 + y];
    for (int x = 0; x < 4; ++x) memcpy(out + 4 * (4 * y + x), palette[(row >> (2 * x)) & 3], 4);
  }
}

}  // namespace

int BlockBytes(uint32_t fourcc) {
  if (fourcc == VKDDS_DXT1) return 8;
  if (fourcc == VKDDS_DXT3 || fourcc == VKDDS_DXT5) return 16;
  return 0;
}

void DecodeBlock(const unsigned char* block, uint32_t fourcc, unsigned char out[64]) {
  if (fourcc == VKDDS_DXT1) {
    DecodeColour(block, true, out);
    return;
  }
  DecodeColour(block + 8, false, out);
  if (fourcc == VKDDS_DXT3) {
    // Sixteen 4-bit alphas, two per byte, low nibble first.
    for (int i = 0; i < 16; ++i) {
      int nibble = (block[i / 2] >> (4 * (i % 2))) & 15;
      out[4 * i + 3] = (unsigned char)(nibble * 17);
    }
    return;
  }
  // DXT5: two reference alphas and sixteen 3-bit indices into eight values.
  int a0 = block[0], a1 = block[1];
  int alpha[8] = {a0, a1, 0, 0, 0, 0, 0, 0};
  if (a0 > a1) {
    for (int i = 1; i < 7; ++i) alpha[i + 1] = ((7 - i) * a0 + i * a1) / 7;
  } else {
    for (int i = 1; i < 5; ++i) alpha[i + 1] = ((5 - i) * a0 + i * a1) / 5;
    alpha[6] = 0;
    alpha[7] = 255;
  }
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= (uint64_t)block[2 + i] << (8 * i);
  for (int i = 0; i < 16; ++i) out[4 * i + 3] = (unsigned char)alpha[(bits >> (3 * i)) & 7];
}

bool Decode(const unsigned char* blocks, int64_t bytes, uint32_t fourcc, int width, int height,
            unsigned char* out) {
  int blockBytes = BlockBytes(fourcc);
  if (!blocks || !out || blockBytes == 0 || width <= 0 || height <= 0) return false;
  int64_t across = (width + 3) / 4, down = (height + 3) / 4;
  if (across * down * blockBytes > bytes) return false;
  unsigned char pixels[64];
  for (int64_t by = 0; by < down; ++by) {
    for (int64_t bx = 0; bx < across; ++bx) {
      DecodeBlock(blocks + (by * across + bx) * blockBytes, fourcc, pixels);
      for (int y = 0; y < 4; ++y) {
        int64_t py = by * 4 + y;
        if (py >= height) break;
        for (int x = 0; x < 4; ++x) {
          int64_t px = bx * 4 + x;
          if (px >= width) break;
          memcpy(out + (py * width + px) * 4, pixels + 4 * (4 * y + x), 4);
        }
      }
    }
  }
  return true;
}

}  // namespace dxt
