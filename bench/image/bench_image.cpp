// Decoding time of each image format at a few sizes: our decoder against stb_image on the same
// bytes, and for PNG and JPEG also against the least the bare library costs (libpng / libjpeg
// called directly from memory, with the same settings our decoder uses, no checks and no
// channel work). The files are encoded at start-up: BMP and TGA by hand, PNG with libpng, JPEG
// with libjpeg.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
extern "C" {
#include <jpeglib.h>
}

#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#include <stb/stb_image.h>

#include "bench_ratio.h"
#include "core/vkLog.h"
#include "image/vkImage.h"

namespace {

using Bytes = std::vector<unsigned char>;

// R, G, B, A of a synthetic picture: smooth gradients, a noisy quarter (as photographs have),
// flat tiles (as drawn textures have) and varying alpha.
void Pixel(int x, int y, int n, unsigned char* rgba) {
  // Dividing by n - 1 lets the gradient reach 255 in the last column: with n = 64, x = 63 gives 63
  // * 255 / 63. It also means n must be at least 2.
  rgba[0] = (unsigned char)(x * 255 / (n - 1));
  rgba[1] = (unsigned char)(y * 255 / (n - 1));
  rgba[2] = (unsigned char)((x + y) * 127 / (n - 1));
  // The remainder is 0 to 63, so alpha stays between 192 and 255.
  rgba[3] = (unsigned char)(255 - (x ^ y) % 64);
  if (x < n / 2 && y < n / 2) {
    // Unsigned arithmetic wraps, which makes this hash well defined and repeatable: every encoder
    // sees the same noise.
    unsigned h = (unsigned)(x * 73856093u ^ y * 19349663u);
    // Each channel takes its own four bits of the hash (shifts 0, 5 and 10) and adds 0 to 15. The
    // gradients are below 128 in this quarter, so the sum can't pass 255.
    for (int c = 0; c < 3; ++c) rgba[c] = (unsigned char)(rgba[c] + ((h >> (c * 5)) & 15));
  } else if (x >= n / 2 && y >= n / 2) {
    // Tiles are 16 pixels square and cycle through four colours along both axes; these long equal
    // stretches give EncodeTga its runs.
    int tile = (x / 16 + y / 16) % 4;
    rgba[0] = (unsigned char)(tile * 60);
    rgba[1] = (unsigned char)(200 - tile * 40);
    rgba[2] = 90;
    rgba[3] = 255;
  }
}

// Low byte first, as BMP and TGA store numbers, whatever the host's byte order: 0x1234 becomes 34
// 12.
void Put16(Bytes& b, unsigned v) {
  b.push_back((unsigned char)v);
  b.push_back((unsigned char)(v >> 8));
}
void Put32(Bytes& b, unsigned v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

Bytes EncodeBmp(int n) {
  // BMP rows are padded to a multiple of four bytes: n = 5 needs 15 bytes and gets 16, while n =
  // 64 needs 192 and gets no padding.
  int stride = (n * 3 + 3) & ~3;
  Bytes b = {'B', 'M'};
  // The headers take 14 + 40 = 54 bytes, so for n = 64 the file size is 54 + 192 * 64 = 12342. The
  // same 54 is written below as the offset of the pixels.
  Put32(b, 54 + (unsigned)stride * n);
  Put32(b, 0);
  Put32(b, 54);
  Put32(b, 40);
  Put32(b, (unsigned)n);
  Put32(b, (unsigned)n);
  Put16(b, 1);
  Put16(b, 24);
  // The last 24 bytes of the info header; zero in the first of them means uncompressed pixels.
  for (int i = 0; i < 6; ++i) Put32(b, 0);
  unsigned char p[4];
  // A positive height in the header means the bottom row is stored first.
  for (int y = n - 1; y >= 0; --y) {
    for (int x = 0; x < n; ++x) {
      Pixel(x, y, n, p);
      b.insert(b.end(), {p[2], p[1], p[0]});
    }
    for (int k = n * 3; k < stride; ++k) b.push_back(0);
  }
  return b;
}

// 32-bit run-length TGA, bottom-up; packets stay within a row.
Bytes EncodeTga(int n) {
  Bytes b(18, 0);
  // Type 10 is run-length encoded true colour. The size follows low byte first, so 2048 is stored
  // as 0, 8.
  b[2] = 10;
  b[12] = (unsigned char)n;
  b[13] = (unsigned char)(n >> 8);
  b[14] = (unsigned char)n;
  b[15] = (unsigned char)(n >> 8);
  // Eight alpha bits per pixel; the origin bits stay clear, which places the first row at the
  // bottom.
  b[16] = 32;
  b[17] = 8;
  std::vector<unsigned> row((size_t)n);
  for (int y = n - 1; y >= 0; --y) {
    for (int x = 0; x < n; ++x) {
      unsigned char p[4];
      Pixel(x, y, n, p);
      // Packed so that Put32 emits B, G, R, A. Alpha is widened to unsigned first because shifting
      // it by 24 as an int could reach the sign bit.
      row[(size_t)x] = p[2] | (p[1] << 8) | (p[0] << 16) | ((unsigned)p[3] << 24);
    }
    int x = 0;
    while (x < n) {
      int run = 1;
      while (x + run < n && run < 128 && row[(size_t)(x + run)] == row[(size_t)x]) ++run;
      if (run > 1) {
        // The high bit marks a run and the low seven bits hold its length less one, hence the
        // limit of 128. Three equal pixels give 0x82 and one pixel value.
        b.push_back((unsigned char)(0x80 | (run - 1)));
        Put32(b, row[(size_t)x]);
        x += run;
        continue;
      }
      // A literal packet ends when a pixel equals the one before it. For A B B B it takes A B, and
      // the remaining B B becomes a run. Each packet consumes at least one pixel, so the row
      // always finishes.
      int lit = 1;
      while (x + lit < n && lit < 128 && row[(size_t)(x + lit)] != row[(size_t)(x + lit - 1)]) ++lit;
      b.push_back((unsigned char)(lit - 1));
      for (int k = 0; k < lit; ++k) Put32(b, row[(size_t)(x + k)]);
      x += lit;
    }
  }
  return b;
}

// libpng hands over output in pieces; the io pointer is the vector given to png_set_write_fn.
void PngWrite(png_structp png, png_bytep data, png_size_t n) {
  Bytes* out = (Bytes*)png_get_io_ptr(png);
  out->insert(out->end(), data, data + n);
}
// Given to libpng in place of null, which would select its own stdio flush and treat the vector as
// a FILE.
void PngFlush(png_structp) {}

Bytes EncodePng(int n) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // With no error handler supplied, libpng reports errors by jumping here, and a picture that
  // can't be encoded ends the program.
  if (setjmp(png_jmpbuf(png))) abort();
  png_set_write_fn(png, &out, PngWrite, PngFlush);
  png_set_IHDR(png, info, (png_uint_32)n, (png_uint_32)n, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  Bytes row((size_t)n * 3);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      unsigned char p[4];
      Pixel(x, y, n, p);
      memcpy(&row[(size_t)x * 3], p, 3);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

Bytes EncodeJpg(int n) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The error manager has to be in place before jpeg_create_compress, which may already report
  // through it.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  // Starting from null and 0, libjpeg allocates the buffer itself and enlarges it as needed. mem
  // and size are final only after jpeg_finish_compress, and the caller frees the buffer.
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = (JDIMENSION)n;
  c.image_height = (JDIMENSION)n;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set before, and the quality after, since
  // this call resets it.
  jpeg_set_defaults(&c);  // 4:2:0
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  Bytes row((size_t)n * 3);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      unsigned char p[4];
      Pixel(x, y, n, p);
      memcpy(&row[(size_t)x * 3], p, 3);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes out(mem, mem + size);
  free(mem);
  return out;
}

// Encodes a file on first request and keeps it under a key such as "png512". The vector holds
// pointers, so references already returned stay valid when it grows. Any format but the first
// three is encoded as JPEG.
const Bytes& File(const std::string& format, int n) {
  static std::vector<std::pair<std::string, Bytes>*> made;
  std::string key = format + std::to_string(n);
  for (auto* m : made)
    if (m->first == key) return m->second;
  Bytes b = format == "bmp" ? EncodeBmp(n) : format == "tga" ? EncodeTga(n) : format == "png" ? EncodePng(n)
                                                                                               : EncodeJpg(n);
  made.push_back(new std::pair<std::string, Bytes>(key, b));
  return made.back()->second;
}

void Ours(benchmark::State& state, const char* format, int n) {
  const Bytes& file = File(format, n);
  std::string name = std::string("bench.") + format;
  for (auto _ : state) {
    // A new image per iteration, so its construction and destruction are timed along with the
    // decoding.
    vkImage im;
    if (!im.Load(file.data(), name.c_str(), (int)file.size())) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(im.data);
  }
  // Throughput is counted as three bytes per pixel for every format, TGA included, which keeps
  // both sides of a pair comparable. The cast comes first so the product is computed in 64 bits.
  state.SetBytesProcessed((int64_t)state.iterations() * n * n * 3);
}

void Stb(benchmark::State& state, const char* format, int n) {
  const Bytes& file = File(format, n);
  for (auto _ : state) {
    int w, h, comp;
    // The last argument 0 keeps the file's own channel count: four for the TGA, three for the
    // others.
    stbi_uc* p = stbi_load_from_memory(file.data(), (int)file.size(), &w, &h, &comp, 0);
    if (!p) state.SkipWithError("stb failed");
    benchmark::DoNotOptimize(p);
    stbi_image_free(p);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * n * n * 3);
}

// Read position in a PNG held in memory: pos is the offset of the next byte to hand out, moved on
// by PngReadMem.
struct PngMem {
  const unsigned char* p;
  size_t n, pos;
};
void PngReadMem(png_structp png, png_bytep out, png_size_t k) {
  PngMem* m = (PngMem*)png_get_io_ptr(png);
  memcpy(out, m->p + m->pos, k);
  m->pos += k;
}

void BareLibpng(benchmark::State& state, int n) {
  const Bytes& file = File("png", n);
  for (auto _ : state) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    PngMem m = {file.data(), file.size(), 0};
    png_set_read_fn(png, &m, PngReadMem);
    png_read_info(png, info);
    // No transformations are requested, so a row has the file's own layout, n * 3 bytes.
    size_t rowBytes = png_get_rowbytes(png, info);
    unsigned height = png_get_image_height(png, info);
    unsigned char* px = (unsigned char*)malloc(rowBytes * height);
    std::vector<png_bytep> rows(height);
    // png_read_image wants one pointer per row; all of them point into a single block, so one free
    // releases the picture.
    for (unsigned y = 0; y < height; ++y) rows[y] = px + y * rowBytes;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    benchmark::DoNotOptimize(px);
    free(px);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * n * n * 3);
}

void BareLibjpeg(benchmark::State& state, int n) {
  const Bytes& file = File("jpg", n);
  for (auto _ : state) {
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), (unsigned long)file.size());
    jpeg_read_header(&d, TRUE);
    // jpeg_read_header resets the decoding options, so these two are set after it and before
    // jpeg_start_decompress, which acts on them.
    d.dct_method = JDCT_IFAST;
    d.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&d);
    size_t rowBytes = (size_t)d.output_width * d.output_components;
    unsigned char* px = (unsigned char*)malloc(rowBytes * d.output_height);
    // jpeg_read_scanlines advances output_scanline, which therefore serves as both loop counter
    // and row index.
    while (d.output_scanline < d.output_height) {
      JSAMPROW r = px + d.output_scanline * rowBytes;
      jpeg_read_scanlines(&d, &r, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    benchmark::DoNotOptimize(px);
    free(px);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * n * n * 3);
}

// Twelve pairs against stb, three more against libpng and three against libjpeg: 36 benchmarks.
// The format pointers are kept until the benchmarks run, which works because they point to string
// literals.
void Register() {
  for (const char* f : {"bmp", "tga", "png", "jpg"}) {
    for (int n : {64, 512, 2048}) {
      std::string c = std::string(f) + " " + std::to_string(n);
      benchmark::RegisterBenchmark(("Ours/" + c + " vs stb").c_str(), Ours, f, n);
      benchmark::RegisterBenchmark(("Peer/" + c + " vs stb").c_str(), Stb, f, n);
      if (!strcmp(f, "png")) {
        benchmark::RegisterBenchmark(("Ours/" + c + " vs libpng").c_str(), Ours, f, n);
        benchmark::RegisterBenchmark(("Peer/" + c + " vs libpng").c_str(), BareLibpng, n);
      }
      if (!strcmp(f, "jpg")) {
        benchmark::RegisterBenchmark(("Ours/" + c + " vs libjpeg").c_str(), Ours, f, n);
        benchmark::RegisterBenchmark(("Peer/" + c + " vs libjpeg").c_str(), BareLibjpeg, n);
      }
    }
  }
}

// Initialising this constant runs Register before main, so the benchmarks exist by the time they
// are looked up. No file is encoded yet; File does that on demand.
const bool kRegistered = (Register(), true);

}  // namespace

BRIVANE_BENCH_MAIN();
