// Image decoding. Every size, offset and count a file states is checked against the bytes that
// were handed over before it is used, so a damaged or lying file ends in a failed image, never in
// a read or write outside the content or the output.
#include "image/vkImage.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <png.h>
extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}

#include "core/vkLog.h"

namespace {

// Largest picture any decoder produces: a side of 16384 pixels and 256 MiB of pixels, which also
// keeps width x height x bytes per pixel well inside 32 bits.
constexpr int64_t kMaxSide = 16384;
constexpr int64_t kMaxBytes = int64_t(256) << 20;

bool SizeOk(int64_t width, int64_t height, int64_t bpp) {
  return width > 0 && height > 0 && bpp > 0 && width <= kMaxSide && height <= kMaxSide &&
         width * height * bpp <= kMaxBytes;
}

inline uint32_t Rd16(const uint8_t* p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8); }
inline uint32_t Rd32(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// The last three characters of name against a three-letter extension, ignoring ASCII case.
bool ExtIs(const char* ext, const char* want) {
  for (int i = 0; i < 3; ++i) {
    char a = ext[i], b = want[i];
    if (a >= 'a' && a <= 'z') a = (char)(a - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

// What a decoder hands back; committed to the image only on success.
struct Pixels {
  unsigned char* data = nullptr;
  int width = 0, height = 0, bpp = 0;
};

// ---------------------------------------------------------------------------------------------
// BMP: uncompressed 8-bit palette or 24-bit pixels, rows stored bottom-up and padded to 4 bytes.
// The information header is the 40-byte one or one of its longer versions (52, 56, 108 and 124
// bytes, which tools write by default); the palette follows whichever header the file has, and
// the pixels start where the file header says. Compressed files (run lengths, bit fields) are
// refused rather than read as raw rows.

constexpr int64_t kBmpFileHeader = 14;
constexpr uint32_t kBmpInfoHeader = 40;  // the smallest header carrying the fields read here
constexpr uint32_t kBmpLargestHeader = 124;

bool DecodeBmp(const uint8_t* c, int64_t n, Pixels& out) {
  if (n < kBmpFileHeader + kBmpInfoHeader || Rd16(c) != 19778) return false;
  uint32_t stated = Rd32(c + 10), header = Rd32(c + 14);
  if (header < kBmpInfoHeader || header > kBmpLargestHeader) return false;
  int32_t width = (int32_t)Rd32(c + 18), height = (int32_t)Rd32(c + 22);
  uint32_t bits = Rd16(c + 28), compression = Rd32(c + 30), used = Rd32(c + 46);
  if (bits != 8 && bits != 24) return false;
  if (compression != 0) return false;
  if (!SizeOk(width, height, 3)) return false;

  int64_t paletteAt = kBmpFileHeader + header, offset = paletteAt, palCount = 0;
  if (bits == 8) {
    palCount = used ? (int64_t)used : 256;
    offset += palCount * 4;
  }
  // The pixels are where the file says, past the headers and the palette. An offset that points
  // into them (writers that leave the field 0) is not a place for pixels: they then follow the
  // palette directly.
  if ((int64_t)stated >= offset) offset = stated;
  int64_t rowBytes = (int64_t)width * (bits / 8), stride = (rowBytes + 3) & ~int64_t(3);
  // Only the bytes that are used must be there: the last row's padding may be missing.
  if (offset > n || (int64_t)(height - 1) * stride + rowBytes > n - offset) return false;

  int64_t outRow = (int64_t)width * 3;
  unsigned char* px = (unsigned char*)malloc((size_t)(outRow * height));
  if (!px) return false;
  const uint8_t* palette = c + paletteAt;
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = c + offset + (int64_t)y * stride;
    unsigned char* dst = px + (int64_t)(height - 1 - y) * outRow;  // stored bottom-up
    if (bits == 24) {
      memcpy(dst, src, (size_t)outRow);
    } else {
      for (int x = 0; x < width; ++x, dst += 3) {
        uint32_t i = src[x];
        if (i < palCount) {
          memcpy(dst, palette + i * 4, 3);
        } else {  // an index past the palette the file declares
          dst[0] = dst[1] = dst[2] = 0;
        }
      }
    }
  }
  out.data = px;
  out.width = width;
  out.height = height;
  out.bpp = 3;
  return true;
}

// ---------------------------------------------------------------------------------------------
// TGA: true colour, 24 or 32 bits, raw (type 2) or run-length encoded (type 10).

bool DecodeTga(const uint8_t* c, int64_t n, Pixels& out) {
  if (n < 18) return false;
  int idLength = c[0], mapType = c[1], type = c[2];
  int width = (int)Rd16(c + 12), height = (int)Rd16(c + 14), depth = c[16], descriptor = c[17];
  int bpp = depth / 8;
  if ((int64_t)width * height * bpp == 0) return false;
  if (type != 2 && type != 10) return false;
  if (depth != 24 && depth != 32) return false;
  if (!SizeOk(width, height, bpp)) return false;

  int64_t pos = 18 + idLength;
  // A colour map is of no use to a true-colour picture, but when one is stored the pixels
  // follow it.
  if (mapType == 1) pos += (int64_t)Rd16(c + 5) * ((c[7] + 7) / 8);
  if (pos > n) return false;

  int64_t rowBytes = (int64_t)width * bpp, total = (int64_t)width * height;
  bool topDown = (descriptor & 0x20) != 0;
  unsigned char* px = (unsigned char*)malloc((size_t)(rowBytes * height));
  if (!px) return false;

  if (type == 2) {
    if (rowBytes * height > n - pos) {
      free(px);
      return false;
    }
    // Rows go straight to their place from the top.
    for (int y = 0; y < height; ++y)
      memcpy(px + (topDown ? y : height - 1 - y) * rowBytes, c + pos + y * rowBytes, (size_t)rowBytes);
  } else {
    int64_t done = 0;
    while (done < total) {
      if (pos >= n) {
        free(px);
        return false;
      }
      int header = c[pos++];
      int64_t count = (header & 0x7f) + 1, take = count < total - done ? count : total - done;
      unsigned char* dst = px + done * bpp;
      if (header & 0x80) {  // one pixel value repeated
        if (n - pos < bpp) {
          free(px);
          return false;
        }
        for (int64_t k = 0; k < take; ++k) memcpy(dst + k * bpp, c + pos, (size_t)bpp);
        pos += bpp;
      } else {  // literal pixels; decoding may stop inside the packet
        if (n - pos < take * bpp) {
          free(px);
          return false;
        }
        memcpy(dst, c + pos, (size_t)(take * bpp));
        pos += take * bpp;
      }
      done += take;
    }
    if (!topDown) vkImage::FlipRows(px, width, height, bpp);
  }
  if (descriptor & 0x10) vkImage::MirrorRows(px, width, height, bpp);
  out.data = px;
  out.width = width;
  out.height = height;
  out.bpp = bpp;
  return true;
}

// ---------------------------------------------------------------------------------------------
// JPG through libjpeg. Fatal errors jump back to the decoder; every message goes to the log.

struct JpegError {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

void JpegMessage(j_common_ptr info) {
  char text[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, text);
  vkLog(VKLOG_ERROR, "%s", text);
}

void JpegFatal(j_common_ptr info) {
  (*info->err->output_message)(info);
  longjmp(((JpegError*)info->err)->jump, 1);
}

// The whole content is the one input buffer; needing more is running out of data, which is
// fatal (libjpeg's own memory source would pad with an end marker and yield a partial picture).
void JpegInit(j_decompress_ptr) {}
boolean JpegFill(j_decompress_ptr info) {
  ERREXIT(info, JERR_INPUT_EOF);
  return FALSE;
}
void JpegSkip(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = info->src;
  if ((size_t)count > src->bytes_in_buffer) ERREXIT(info, JERR_INPUT_EOF);
  src->next_input_byte += count;
  src->bytes_in_buffer -= (size_t)count;
}
void JpegTerm(j_decompress_ptr) {}

// x * y / 255, rounded.
inline unsigned char Mul255(unsigned x, unsigned y) {
  unsigned t = x * y + 128;
  return (unsigned char)((t + (t >> 8)) >> 8);
}

bool DecodeJpg(const uint8_t* c, int64_t n, Pixels& out) {
  if (n <= 0) return false;
  jpeg_decompress_struct info;
  JpegError err;
  jpeg_source_mgr src;
  unsigned char* volatile px = nullptr;

  info.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = JpegFatal;
  err.pub.output_message = JpegMessage;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    free(px);
    return false;
  }
  jpeg_create_decompress(&info);
  // Bounds libjpeg's own buffers (progressive files keep every coefficient of the picture).
  info.mem->max_memory_to_use = (long)(kMaxBytes * 2);
  src.init_source = JpegInit;
  src.fill_input_buffer = JpegFill;
  src.skip_input_data = JpegSkip;
  src.resync_to_restart = jpeg_resync_to_restart;
  src.term_source = JpegTerm;
  src.next_input_byte = c;
  src.bytes_in_buffer = (size_t)n;
  info.src = &src;

  jpeg_read_header(&info, TRUE);
  info.dct_method = JDCT_IFAST;
  info.do_fancy_upsampling = FALSE;
  // Grey stays one byte; colour comes out B, G, R. CMYK (Adobe's inverted form or plain) is
  // turned into B, G, R here, as no device takes four ink channels.
  bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  bool swap = false;
  int bpp;
  if (info.num_components == 1) {
    info.out_color_space = JCS_GRAYSCALE;
    bpp = 1;
  } else if (info.num_components == 3) {
#ifdef JCS_EXTENSIONS
    info.out_color_space = JCS_EXT_BGR;
#else
    info.out_color_space = JCS_RGB;
    swap = true;
#endif
    bpp = 3;
  } else if (info.num_components == 4 && cmyk) {
    info.out_color_space = JCS_CMYK;
    bpp = 3;
  } else {
    jpeg_destroy_decompress(&info);
    return false;
  }
  if (!SizeOk(info.image_width, info.image_height, 4)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_start_decompress(&info);
  int width = (int)info.output_width, height = (int)info.output_height;
  if (!SizeOk(width, height, 4) || info.output_components != (cmyk ? 4 : bpp)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  int64_t rowBytes = (int64_t)width * bpp;
  px = (unsigned char*)malloc((size_t)(rowBytes * height));
  if (!px) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // The ink row lives in libjpeg's pool, released by destroy whichever way decoding ends.
  JSAMPARRAY ink = cmyk ? (*info.mem->alloc_sarray)((j_common_ptr)&info, JPOOL_IMAGE, (JDIMENSION)width * 4, 1)
                        : nullptr;
  bool inverted = info.saw_Adobe_marker;
  while (info.output_scanline < info.output_height) {
    unsigned char* row = px + (int64_t)info.output_scanline * rowBytes;
    if (!cmyk) {
      JSAMPROW rows[1] = {row};
      jpeg_read_scanlines(&info, rows, 1);
      continue;
    }
    jpeg_read_scanlines(&info, ink, 1);
    const unsigned char* s = ink[0];
    for (int x = 0; x < width; ++x, s += 4, row += 3) {
      unsigned k = inverted ? s[3] : 255u - s[3];
      for (int ch = 0; ch < 3; ++ch) {  // C, M, Y give R, G, B; stored as B, G, R
        unsigned v = inverted ? s[ch] : 255u - s[ch];
        row[2 - ch] = Mul255(v, k);
      }
    }
  }
  // The rest of the file (the end marker) is not needed.
  jpeg_destroy_decompress(&info);
  if (swap) vkImage::SwapRedBlue(px, width, height, bpp);
  out.data = px;
  out.width = width;
  out.height = height;
  out.bpp = bpp;
  return true;
}

// ---------------------------------------------------------------------------------------------
// PNG through libpng, reading from memory. Errors jump back to the decoder; warnings are dropped.

struct PngSource {
  const uint8_t* data;
  size_t size, pos;
};

void PngRead(png_structp png, png_bytep dst, png_size_t count) {
  PngSource* s = (PngSource*)png_get_io_ptr(png);
  if (count > s->size - s->pos) png_error(png, "read past the end of the content");
  memcpy(dst, s->data + s->pos, count);
  s->pos += count;
}

void PngFatal(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

bool DecodePng(const uint8_t* c, int64_t n, Pixels& out) {
  if (n < 8 || png_sig_cmp((png_const_bytep)c, 0, 8) != 0) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFatal, PngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  PngSource src = {c, (size_t)n, 8};
  unsigned char* volatile px = nullptr;
  png_bytep* volatile rows = nullptr;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    free(px);
    free(rows);
    return false;
  }
  png_set_user_limits(png, (png_uint_32)kMaxSide, (png_uint_32)kMaxSide);
  png_set_read_fn(png, &src, PngRead);
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);

  png_uint_32 width, height;
  int depth, colorType, interlace;
  png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
  if (depth == 16) png_set_strip_16(png);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (depth < 8) png_set_expand(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_color_16p background;
  if (png_get_bKGD(png, info, &background))
    png_set_background(png, background, PNG_BACKGROUND_GAMMA_FILE, 1, 1.0);
  double gamma;
  if (png_get_gAMA(png, info, &gamma)) png_set_gamma(png, 2.2, gamma);
  png_set_bgr(png);  // the channel exchange, done by the library as it writes the rows
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);

  size_t rowBytes = png_get_rowbytes(png, info);
  int bpp = width ? (int)(rowBytes / width) : 0;
  if (depth != 8 || (bpp != 3 && bpp != 4) || rowBytes != (size_t)width * bpp || !SizeOk(width, height, bpp)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  px = (unsigned char*)malloc(rowBytes * height);
  rows = (png_bytep*)malloc(sizeof(png_bytep) * height);
  if (!px || !rows) png_error(png, "out of memory");
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = px + y * rowBytes;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  free(rows);
  out.data = px;
  out.width = (int)width;
  out.height = (int)height;
  out.bpp = bpp;
  return true;
}

}  // namespace

// -------------------------------------------------------------------------------------------------

vkImage::vkImage(const vkImage& o) { *this = o; }

vkImage& vkImage::operator=(const vkImage& o) {
  if (this == &o) return *this;
  Clear();
  if (o.data && o.size > 0) {
    data = (unsigned char*)malloc((size_t)o.size);
    if (!data) return *this;
    memcpy(data, o.data, (size_t)o.size);
  }
  width = o.width;
  height = o.height;
  bpp = o.bpp;
  size = data ? o.size : 0;
  return *this;
}

vkImage::~vkImage() { free(data); }

void vkImage::Clear() {
  free(data);
  data = nullptr;
  width = height = bpp = size = 0;
}

bool vkImage::Load(const void* content, const char* name, int contentSize) {
  Clear();
  const char* shown = name ? name : "";
  size_t length = strlen(shown);
  const char* ext = length >= 3 ? shown + length - 3 : "   ";
  const uint8_t* c = (const uint8_t*)content;
  int64_t n = c && contentSize > 0 ? contentSize : 0;
  Pixels px;
  if (ExtIs(ext, "BMP")) {
    DecodeBmp(c, n, px);
  } else if (ExtIs(ext, "TGA")) {
    DecodeTga(c, n, px);
  } else if (ExtIs(ext, "JPG")) {
    DecodeJpg(c, n, px);
  } else if (ExtIs(ext, "PNG")) {
    DecodePng(c, n, px);
  } else {
    vkLog(VKLOG_ERROR, "%s:Image Format not support", shown);
  }
  if (!px.data) {
    vkLog(VKLOG_ERROR, "%s:can't read image!", shown);
    return false;
  }
  data = px.data;
  width = px.width;
  height = px.height;
  bpp = px.bpp;
  size = width * height * bpp;
  return true;
}

void vkImage::SwapRedBlue(unsigned char* pixels, int width, int height, int bpp) {
  if (!pixels || bpp < 3 || width <= 0 || height <= 0) return;
  size_t count = (size_t)width * (size_t)height;
  for (size_t i = 0; i < count; ++i, pixels += bpp) {
    unsigned char t = pixels[0];
    pixels[0] = pixels[2];
    pixels[2] = t;
  }
}

void vkImage::FlipRows(unsigned char* pixels, int width, int height, int bpp) {
  if (!pixels || width <= 0 || height <= 1 || bpp <= 0) return;
  size_t rowBytes = (size_t)width * (size_t)bpp;
  // Exchanged through a small scratch block, so no allocation can fail here.
  unsigned char scratch[1024];
  for (int y = 0; y < height / 2; ++y) {
    unsigned char* a = pixels + (size_t)y * rowBytes;
    unsigned char* b = pixels + (size_t)(height - 1 - y) * rowBytes;
    for (size_t done = 0; done < rowBytes; done += sizeof(scratch)) {
      size_t k = rowBytes - done < sizeof(scratch) ? rowBytes - done : sizeof(scratch);
      memcpy(scratch, a + done, k);
      memcpy(a + done, b + done, k);
      memcpy(b + done, scratch, k);
    }
  }
}

void vkImage::MirrorRows(unsigned char* pixels, int width, int height, int bpp) {
  if (!pixels || width <= 1 || height <= 0 || bpp <= 0) return;
  size_t rowBytes = (size_t)width * (size_t)bpp;
  for (int y = 0; y < height; ++y) {
    unsigned char* row = pixels + (size_t)y * rowBytes;
    for (int l = 0, r = width - 1; l < r; ++l, --r) {
      unsigned char* a = row + (size_t)l * bpp;
      unsigned char* b = row + (size_t)r * bpp;
      for (int k = 0; k < bpp; ++k) {
        unsigned char t = a[k];
        a[k] = b[k];
        b[k] = t;
      }
    }
  }
}
