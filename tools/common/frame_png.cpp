/*
 * Copies a device's back buffer into CPU memory and encodes pixels of that layout as a PNG.
 * ReadBackBuffer fills a vector without row padding, and WritePNG indexes its input the same way,
 * so both must use the same width and height. Each reports failure through its return value.
 */
#include "frame_png.h"

#include <png.h>

#include <cstdio>
#include <cstring>

#include "d3d9/d3d9.h"
#include "render/d3d9/DXRDev.h"

bool ReadBackBuffer(DXRDev* dev, int* width, int* height, std::vector<uint32_t>& out) {
  IDirect3DSurface9* s = dev->backBuffer;
  D3DSURFACE_DESC d;
  if (!s || FAILED(s->GetDesc(&d))) return false;
  IDirect3DSurface9* copy = nullptr;
  // GetRenderTargetData needs a system-memory surface matching its source in size and format.
  if (FAILED(dev->device->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr)))
    return false;
  bool ok = false;
  if (SUCCEEDED(dev->device->GetRenderTargetData(s, copy))) {
    D3DLOCKED_RECT lr;
    if (SUCCEEDED(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
      out.resize((size_t)d.Width * d.Height);
      // Pitch can exceed a row's bytes, so rows are copied singly: with width 3 and pitch 16, row
      // 1 comes from byte 16 and lands at out[3]. Pixels must be four bytes wide.
      for (UINT y = 0; y < d.Height; ++y)
        memcpy(&out[(size_t)y * d.Width], (const uint8_t*)lr.pBits + (size_t)y * lr.Pitch, (size_t)d.Width * 4);
      copy->UnlockRect();
      ok = true;
    }
  }
  copy->Release();
  *width = (int)d.Width;
  *height = (int)d.Height;
  return ok;
}

bool WritePNG(const char* path, int width, int height, const std::vector<uint32_t>& px) {
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return false;
  }
  // Built before setjmp, so a libpng error jumping back there does not bypass its destructor.
  std::vector<uint8_t> row((size_t)width * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // 0xFF8040C0 becomes the bytes 80, 40, C0; alpha is dropped.
      uint32_t c = px[(size_t)y * width + x];
      row[(size_t)x * 3 + 0] = (uint8_t)(c >> 16);
      row[(size_t)x * 3 + 1] = (uint8_t)(c >> 8);
      row[(size_t)x * 3 + 2] = (uint8_t)c;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // Closing flushes buffered bytes, so a full disk may only show here.
  return fclose(f) == 0;
}
