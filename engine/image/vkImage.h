// Decoding of image files already in memory into plain pixel arrays: 8 bits per channel, rows
// from the top down, channels blue, green, red (and alpha when present) - the memory order the
// devices upload directly. BMP and TGA are decoded by our own code, JPG with libjpeg, PNG with
// libpng. DDS files go to the DDS reader (vkDDS.h), whose images derive from vkImage.
#pragma once
#include <cstdint>

class vkImage {
 public:
  int width = 0;
  int height = 0;
  int bpp = 0;                // bytes per pixel: 1, 3 or 4 for decoded images
  unsigned char* data = nullptr;  // width x height x bpp bytes, owned (malloc)
  int size = 0;               // width x height x bpp

  vkImage() = default;
  vkImage(const vkImage& o);
  vkImage& operator=(const vkImage& o);
  virtual ~vkImage();

  // Decodes content (size bytes) by the last three characters of name (BMP, TGA, JPG, PNG,
  // ignoring case). On failure data stays null and the reasons are logged. Pictures wider or
  // taller than 16384 pixels or larger than 256 MiB of pixels are refused.
  bool Load(const void* content, const char* name, int contentSize);
  // Releases the pixels and zeroes the sizes.
  void Clear();

  static void SwapRedBlue(unsigned char* pixels, int width, int height, int bpp);
  static void FlipRows(unsigned char* pixels, int width, int height, int bpp);
  static void MirrorRows(unsigned char* pixels, int width, int height, int bpp);
};
