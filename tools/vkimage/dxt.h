// Decompression of DXT1, DXT3 and DXT5 block data into 8-bit pixels in the engine's channel order
// (blue, green, red, alpha). The engine keeps such data compressed for the device; the tool needs
// plain pixels to write a picture.
#pragma once
#include <cstdint>

namespace dxt {

// Bytes of one 4 x 4 block: 8 for DXT1, 16 for DXT3 and DXT5, 0 for any other code.
int BlockBytes(uint32_t fourcc);

// Decodes one block into 16 pixels of 4 bytes (B, G, R, A), rows top to bottom.
void DecodeBlock(const unsigned char* block, uint32_t fourcc, unsigned char out[64]);

// Decodes a width x height level (blocks row by row, partial blocks at the right and bottom
// edges clipped) into width x height x 4 bytes. False when bytes is too small for the level or
// the code is not a DXT code.
bool Decode(const unsigned char* blocks, int64_t bytes, uint32_t fourcc, int width, int height,
            unsigned char* out);

}  // namespace dxt
