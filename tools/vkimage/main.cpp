// vkimage: decodes one image file with the engine's own decoders and optionally writes it as PNG.
//
//   vkimage FILE [-o OUT.png] [--scale WxH [--filter N]]
//
// Files beginning with "DDS" go to the DDS reader, which lists every image (face of a cube map)
// and mip level with its width, height, depth and bytes; any other file goes to the image
// decoder, which picks BMP, TGA, JPG or PNG by the name. The tool then prints the width, height
// and bytes per pixel of the picture. With --scale the picture (top level, first face and slice
// of a DDS file; block data decompressed first) is resized with the engine's scaler and filter N
// (0 when not given). With -o it is written as PNG. The engine's messages go to stderr; any
// failure exits non-zero.
#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "core/vkLog.h"
#include "dxt.h"
#include "image/ImgScale.h"
#include "image/vkDDS.h"
#include "image/vkImage.h"
#include "run_guarded.h"

namespace {

void PrintLog(const VKLOGRECORD* record) { fprintf(stderr, "%s\n", record->text); }

int Usage() {
  fprintf(stderr, "usage: vkimage FILE [-o OUT.png] [--scale WxH [--filter N]]\n");
  return 2;
}

// Reads a regular file whole (a symbolic link is followed); anything else is refused with the
// reason, as is a file larger than the decoders take.
bool ReadWhole(const std::string& path, std::vector<unsigned char>* out) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    fprintf(stderr, "vkimage: cannot read %s: %s\n", path.c_str(), strerror(errno));
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    fprintf(stderr, "vkimage: %s is a directory, not an image file\n", path.c_str());
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    fprintf(stderr, "vkimage: %s is not a regular file\n", path.c_str());
    return false;
  }
  if ((uint64_t)st.st_size > 0x7FFFFFFF) {
    fprintf(stderr, "vkimage: %s is too large\n", path.c_str());
    return false;
  }
  FILE* in = fopen(path.c_str(), "rb");
  if (!in) {
    fprintf(stderr, "vkimage: cannot read %s: %s\n", path.c_str(), strerror(errno));
    return false;
  }
  out->clear();
  out->reserve((size_t)st.st_size);
  unsigned char chunk[1 << 16];
  size_t n;
  bool ok = true;
  while ((n = fread(chunk, 1, sizeof chunk, in)) > 0) {
    if (out->size() + n > 0x7FFFFFFF) {  // it grew while being read
      fprintf(stderr, "vkimage: %s is too large\n", path.c_str());
      ok = false;
      break;
    }
    out->insert(out->end(), chunk, chunk + n);
  }
  if (ok && ferror(in)) {
    fprintf(stderr, "vkimage: cannot read %s: %s\n", path.c_str(), strerror(errno));
    ok = false;
  }
  fclose(in);
  return ok;
}

bool ParseInt(const char* s, int* out) {
  if (!s || !*s) return false;
  char* end = nullptr;
  long v = strtol(s, &end, 10);
  if (*end || v < -0x7FFFFFFFL || v > 0x7FFFFFFFL) return false;
  *out = (int)v;
  return true;
}

bool ParseSize(const std::string& s, int* w, int* h) {
  size_t x = s.find_first_of("xX");
  if (x == std::string::npos) return false;
  return ParseInt(s.substr(0, x).c_str(), w) && ParseInt(s.substr(x + 1).c_str(), h) && *w > 0 && *h > 0 &&
         *w <= ImgScale::kMaxSize && *h <= ImgScale::kMaxSize;
}

std::string FourCC(uint32_t code) {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    char c = (char)((code >> (8 * i)) & 0xFF);
    s.push_back(c >= 32 && c < 127 ? c : '?');
  }
  return s;
}

uint32_t Read32(const std::vector<unsigned char>& b, size_t at) {
  if (b.size() < at + 4) return 0;
  return (uint32_t)b[at] | ((uint32_t)b[at + 1] << 8) | ((uint32_t)b[at + 2] << 16) | ((uint32_t)b[at + 3] << 24);
}

// Widens an n-bit field to 8 bits by repeating its top bits.
unsigned char Widen(uint32_t v, int bits) {
  uint32_t r = v << (8 - bits);
  for (int have = bits; have < 8; have += bits) r |= r >> bits;
  return (unsigned char)r;
}

// The first slice of a DDS level as 8-bit pixels in the engine's order: B, G, R (A).
bool DDSPicture(const VKDDS& dds, const vkDDSImage& level, bool fileHasAlphaMask, vkImage* out) {
  int w = level.width, h = level.height;
  int64_t pixels = (int64_t)w * h;
  if (pixels <= 0 || !level.data || level.depth <= 0) return false;
  int64_t slice = level.size / level.depth;
  out->Clear();
  if (dds.kind & VKDDS_COMPRESSED) {
    out->data = (unsigned char*)malloc((size_t)(pixels * 4));
    if (!out->data || !dxt::Decode(level.data, slice, dds.format, w, h, out->data)) return false;
    out->bpp = 4;
  } else {
    int inBpp = dds.bpp;
    if (slice < pixels * inBpp) return false;
    int outBpp;
    switch (dds.d3dFormat) {
      case VKDDS_A8R8G8B8:
      case VKDDS_A4R4G4B4:
        outBpp = 4;
        break;
      case VKDDS_A1R5G5B5:
        outBpp = fileHasAlphaMask ? 4 : 3;
        break;
      case 0:
        outBpp = 1;
        break;
      default:
        outBpp = 3;
        break;
    }
    out->data = (unsigned char*)malloc((size_t)(pixels * outBpp));
    if (!out->data) return false;
    for (int64_t i = 0; i < pixels; ++i) {
      const unsigned char* s = level.data + i * inBpp;
      unsigned char* d = out->data + i * outBpp;
      uint32_t v = inBpp == 2 ? (uint32_t)(s[0] | (s[1] << 8)) : 0;
      switch (dds.d3dFormat) {
        case VKDDS_R5G6B5:
          d[0] = Widen(v & 31, 5);
          d[1] = Widen((v >> 5) & 63, 6);
          d[2] = Widen((v >> 11) & 31, 5);
          break;
        case VKDDS_A1R5G5B5:
          d[0] = Widen(v & 31, 5);
          d[1] = Widen((v >> 5) & 31, 5);
          d[2] = Widen((v >> 10) & 31, 5);
          if (outBpp == 4) d[3] = (v & 0x8000) ? 255 : 0;
          break;
        case VKDDS_A4R4G4B4:
          d[0] = Widen(v & 15, 4);
          d[1] = Widen((v >> 4) & 15, 4);
          d[2] = Widen((v >> 8) & 15, 4);
          d[3] = Widen((v >> 12) & 15, 4);
          break;
        default:
          // 8-bit data, and the 24- and 32-bit layouts whose bytes are already B, G, R (A / X).
          memcpy(d, s, (size_t)outBpp);
          break;
      }
    }
    out->bpp = outBpp;
  }
  out->width = w;
  out->height = h;
  out->size = (int)(pixels * out->bpp);
  return true;
}

int PngColorType(int bpp) {
  switch (bpp) {
    case 1: return PNG_COLOR_TYPE_GRAY;
    case 3: return PNG_COLOR_TYPE_RGB;
    case 4: return PNG_COLOR_TYPE_RGB_ALPHA;
    default: return -1;
  }
}

bool WritePng(const std::string& path, const vkImage& img) {
  const int colorType = PngColorType(img.bpp);
  if (colorType < 0 || !img.data || img.width <= 0 || img.height <= 0) return false;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    fclose(f);
    return false;
  }
  std::vector<png_bytep> rows((size_t)img.height);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, (png_uint_32)img.width, (png_uint_32)img.height, 8, colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  if (img.bpp >= 3) png_set_bgr(png);  // the engine keeps blue first
  for (int y = 0; y < img.height; ++y) rows[(size_t)y] = img.data + (size_t)y * img.width * img.bpp;
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return fclose(f) == 0;
}

int Run(int argc, char** argv) {
  std::string input, output;
  int scaleW = 0, scaleH = 0, filter = 0;
  bool scale = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (a == "--scale" && i + 1 < argc) {
      if (!ParseSize(argv[++i], &scaleW, &scaleH)) {
        fprintf(stderr, "vkimage: bad size %s (WxH, 1 to %d each)\n", argv[i], ImgScale::kMaxSize);
        return 2;
      }
      scale = true;
    } else if (a == "--filter" && i + 1 < argc) {
      if (!ParseInt(argv[++i], &filter)) {
        fprintf(stderr, "vkimage: bad filter %s\n", argv[i]);
        return 2;
      }
    } else if (input.empty() && !a.empty() && a[0] != '-') {
      input = a;
    } else {
      return Usage();
    }
  }
  if (input.empty()) return Usage();

  vkLogSink = PrintLog;
  std::vector<unsigned char> content;
  if (!ReadWhole(input, &content)) return 1;
  int contentSize = (int)content.size();

  vkImage picture;
  if (contentSize >= 3 && memcmp(content.data(), "DDS", 3) == 0) {
    VKDDS dds;
    if (!dds.Load(content.data(), input.c_str(), contentSize)) {
      fprintf(stderr, "vkimage: %s: not a readable DDS file\n", input.c_str());
      return 1;
    }
    const char* kind = (dds.kind & VKDDS_CUBE) ? "cube" : (dds.kind & VKDDS_VOLUME) ? "volume" : "2d";
    if (dds.kind & VKDDS_COMPRESSED) {
      printf("dds %s %s, %d image(s)\n", kind, FourCC(dds.format).c_str(), dds.images.count);
    } else {
      printf("dds %s flags %u d3d format %d, %d image(s)\n", kind, dds.format, dds.d3dFormat, dds.images.count);
    }
    const char* what = (dds.kind & VKDDS_CUBE) ? "face" : "image";
    for (int i = 0; i < dds.images.count; ++i) {
      const vkDDSImage* top = dds.images.items[i];
      for (int m = 0; m <= top->mips.count; ++m) {
        const vkDDSImage& level = m == 0 ? *top : top->mips.items[m - 1];
        printf("%s %d level %d: %d x %d x %d, %d bytes\n", what, i, m, level.width, level.height, level.depth,
               level.size);
      }
    }
    printf("width %d\nheight %d\nbytes per pixel %d\n", dds.images.items[0]->width, dds.images.items[0]->height,
           dds.bpp);
    if ((scale || !output.empty()) && !DDSPicture(dds, *dds.images.items[0], Read32(content, 104) != 0, &picture)) {
      fprintf(stderr, "vkimage: %s: cannot convert the pixels\n", input.c_str());
      return 1;
    }
  } else {
    if (!picture.Load(content.data(), input.c_str(), contentSize) || !picture.data) {
      fprintf(stderr, "vkimage: %s: cannot decode\n", input.c_str());
      return 1;
    }
    printf("width %d\nheight %d\nbytes per pixel %d\n", picture.width, picture.height, picture.bpp);
  }

  if (scale) {
    ImgScale scaler(filter);
    if (!scaler.Scale(&picture, scaleW, scaleH)) {
      fprintf(stderr, "vkimage: cannot scale to %dx%d\n", scaleW, scaleH);
      return 1;
    }
    printf("scaled %d x %d filter %d\n", picture.width, picture.height, filter);
  }
  if (!output.empty()) {
    if (!WritePng(output, picture)) {
      fprintf(stderr, "vkimage: cannot write %s\n", output.c_str());
      return 1;
    }
    printf("wrote %s: %d x %d, %d channel(s)\n", output.c_str(), picture.width, picture.height, picture.bpp);
  }
  return 0;
}

}  // namespace

// Nothing the standard library throws (memory, strings) leaves the tool as an abort.
int main(int argc, char** argv) {
  return vkRunGuarded("vkimage", 1, [&] { return Run(argc, argv); });
}
