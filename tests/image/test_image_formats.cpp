// The decoders on files written by an independent encoder (ImageMagick, run as /usr/bin/convert
// into the test's private directory) in every variant they read, compared pixel by pixel with an
// independent decoder (stb_image) on the same bytes and, for lossless files, with the source
// picture. The header bytes of each file are checked first, so that an encoder that silently
// writes another variant than the one asked for is noticed.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/vkLog.h"
#include "image/vkImage.h"
#include "test_env.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#include <stb/stb_image.h>

extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;

struct Logged {
  uint32_t color;
  std::string text;
};
std::vector<Logged> gLog;
void Sink(const VKLOGRECORD* r) { gLog.push_back({r->color, r->text}); }

const int kW = 37, kH = 23;
const char* kConvert = "/usr/bin/convert";

// The source pictures, R, G, B, A. The main one: gradients in red and green, a wrapping pattern
// in blue, opaque on the left and varying alpha (with fully transparent and opaque spots) on the
// right. The smooth one (for subsampled JPEG chroma, whose upsampling filters differ between
// decoders on sharp colour edges): gradients only, opaque.
uint8_t Source(bool smooth, int x, int y, int c) {
  if (smooth) {
    switch (c) {
      case 0: return (uint8_t)(40 + x * 160 / (kW - 1));
      case 1: return (uint8_t)(30 + y * 180 / (kH - 1));
      case 2: return (uint8_t)(200 - (x + y) * 150 / (kW + kH - 2));
      default: return 255;
    }
  }
  switch (c) {
    case 0: return (uint8_t)(x * 255 / (kW - 1));
    case 1: return (uint8_t)(y * 255 / (kH - 1));
    case 2: return (uint8_t)((x * 7 + y * 11) & 255);
    default: return x < 20 ? 255 : (uint8_t)((x * 13 + y * 5) & 255);
  }
}

std::string Path(const std::string& name) { return testenv::Dir() + "/" + name; }

Bytes ReadAll(const std::string& path) {
  Bytes b;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) b.insert(b.end(), buf, buf + n);
    fclose(f);
  }
  return b;
}

bool WriteSource(bool smooth) {
  std::string header = "P7\nWIDTH " + std::to_string(kW) + "\nHEIGHT " + std::to_string(kH) +
                       "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  Bytes b(header.begin(), header.end());
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int c = 0; c < 4; ++c) b.push_back(Source(smooth, x, y, c));
  FILE* f = fopen(Path(smooth ? "smooth.pam" : "source.pam").c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(b.data(), 1, b.size(), f) == b.size();
  return fclose(f) == 0 && ok;
}

// Runs /usr/bin/convert source.pam (or smooth.pam) <args...> <out> in the test directory. A last
// argument ending in ':' (PNG8:, PNG48:) is the output's format prefix.
bool Convert(std::vector<std::string> args, const std::string& out, bool smooth) {
  std::string prefix;
  if (!args.empty() && args.back().back() == ':') {
    prefix = args.back();
    args.pop_back();
  }
  std::vector<std::string> all = {kConvert, Path(smooth ? "smooth.pam" : "source.pam")};
  all.insert(all.end(), args.begin(), args.end());
  all.push_back(prefix + Path(out));
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, kConvert, nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

uint32_t Le16(const Bytes& b, size_t at) { return b.size() >= at + 2 ? b[at] | (b[at + 1] << 8) : ~0u; }
uint32_t Le32(const Bytes& b, size_t at) {
  return b.size() >= at + 4 ? (uint32_t)b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | ((uint32_t)b[at + 3] << 24)
                            : ~0u;
}
uint32_t Be32(const uint8_t* p) { return ((uint32_t)p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

// The chunks of a PNG file: type and data.
std::vector<std::pair<std::string, Bytes>> PngChunks(const Bytes& b) {
  std::vector<std::pair<std::string, Bytes>> chunks;
  size_t p = 8;
  while (p + 12 <= b.size()) {
    uint32_t n = Be32(&b[p]);
    if (p + 12 + n > b.size()) break;
    chunks.push_back({std::string((const char*)&b[p + 4], 4), Bytes(b.begin() + p + 8, b.begin() + p + 8 + n)});
    p += 12 + n;
  }
  return chunks;
}
const Bytes* PngChunk(const Bytes& b, const char* type) {
  static std::vector<std::pair<std::string, Bytes>> chunks;
  chunks = PngChunks(b);
  for (auto& c : chunks)
    if (c.first == type) return &c.second;
  return nullptr;
}

// The markers of a JPEG file up to the first scan: marker code and segment payload.
std::vector<std::pair<int, Bytes>> JpegMarkers(const Bytes& b) {
  std::vector<std::pair<int, Bytes>> m;
  size_t p = 2;
  while (p + 4 <= b.size() && b[p] == 0xFF) {
    int code = b[p + 1];
    size_t n = ((size_t)b[p + 2] << 8) | b[p + 3];
    if (p + 2 + n > b.size()) break;
    m.push_back({code, Bytes(b.begin() + p + 4, b.begin() + p + 2 + n)});
    if (code == 0xDA) break;
    p += 2 + n;
  }
  return m;
}

// A JPEG's frame header: SOF code, component count and the first component's sampling factors.
struct Frame {
  int sof = -1, components = 0, sampling = 0;
  bool adobe = false;
};
Frame JpegFrame(const Bytes& b) {
  Frame f;
  for (auto& [code, seg] : JpegMarkers(b)) {
    if (code >= 0xC0 && code <= 0xC2 && seg.size() >= 9) {
      f.sof = code;
      f.components = seg[5];
      f.sampling = seg[7];
    }
    if (code == 0xEE && seg.size() >= 5 && memcmp(seg.data(), "Adobe", 5) == 0) f.adobe = true;
  }
  return f;
}

// stb_image's pixels for the file, with `channels` channels per pixel turned from R, G, B(, A)
// into B, G, R(, A).
Bytes StbPixels(const Bytes& file, int channels, bool sixteen, int* w, int* h) {
  Bytes out;
  int comp = 0;
  if (sixteen) {
    // 16-bit reference, reduced here by keeping the high byte of each sample.
    stbi_us* p = stbi_load_16_from_memory(file.data(), (int)file.size(), w, h, &comp, channels);
    if (!p) return out;
    for (size_t i = 0; i < (size_t)*w * *h * channels; ++i) out.push_back((uint8_t)(p[i] >> 8));
    stbi_image_free(p);
  } else {
    stbi_uc* p = stbi_load_from_memory(file.data(), (int)file.size(), w, h, &comp, channels);
    if (!p) return out;
    out.assign(p, p + (size_t)*w * *h * channels);
    stbi_image_free(p);
  }
  if (channels >= 3)
    for (size_t i = 0; i + 2 < out.size(); i += channels) std::swap(out[i], out[i + 2]);
  return out;
}

// The source picture in B, G, R(, A), or as grey for one channel.
Bytes SourcePixels(int channels, bool smooth = false) {
  Bytes out;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      if (channels == 1) continue;
      out.push_back(Source(smooth, x, y, 2));
      out.push_back(Source(smooth, x, y, 1));
      out.push_back(Source(smooth, x, y, 0));
      if (channels == 4) out.push_back(Source(smooth, x, y, 3));
    }
  return out;
}

int MaxDiff(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size()) return 1 << 20;
  int m = 0;
  for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs((int)a[i] - (int)b[i]));
  return m;
}

struct Fixture {
  const char* file;                  // also the name Load sees
  std::vector<std::string> args;     // convert options before the output name
  int bpp;                           // what our decoder must give
  int tolerance;                     // max abs difference from stb_image per channel
  bool lossless;                     // equal to the source picture
  bool sixteen;                      // compared against stb's 16-bit result reduced to 8 bits
  std::function<void(const Bytes&)> header;  // asserts the variant convert wrote
  bool smooth = false;               // made from the smooth source
};

// convert's PNG files carry no background, time or text chunks unless asked.
const std::vector<std::string> kPngPlain = {"-define", "png:exclude-chunks=bKGD,date,time,tEXt,zTXt"};
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void BmpHeader(const Bytes& b, int bits, uint32_t used) {
  ASSERT_GE(b.size(), 54u);
  EXPECT_EQ(Le16(b, 0), 19778u);
  EXPECT_EQ(Le32(b, 14), 40u) << "not a 40-byte information header";
  EXPECT_EQ(Le32(b, 18), (uint32_t)kW);
  EXPECT_EQ(Le32(b, 22), (uint32_t)kH) << "not stored bottom-up";
  EXPECT_EQ(Le16(b, 28), (uint32_t)bits);
  EXPECT_EQ(Le32(b, 30), 0u) << "compressed";
  EXPECT_EQ(Le32(b, 46), used);
  EXPECT_EQ(Le32(b, 10), 54u + (bits == 8 ? 4 * (used ? used : 256) : 0)) << "pixels not right after the palette";
}

// Also that the first stored pixel is the source's top-left one (top-down) or bottom-left one
// (bottom-up): convert keeps rows in memory order and only marks the origin, so bottom-up files
// are made from a flipped picture.
void TgaHeader(const Bytes& b, int type, int depth, bool topDown) {
  ASSERT_GE(b.size(), 18u);
  EXPECT_EQ(b[1], 0) << "colour map stored";
  EXPECT_EQ(b[2], type);
  EXPECT_EQ(Le16(b, 12), (uint32_t)kW);
  EXPECT_EQ(Le16(b, 14), (uint32_t)kH);
  EXPECT_EQ(b[16], depth);
  EXPECT_EQ((b[17] & 0x20) != 0, topDown);
  EXPECT_EQ(b[17] & 0x10, 0) << "right-to-left";
  ASSERT_GE(b.size(), 18u + b[0] + 5);
  size_t first = 18 + b[0] + (type == 10 ? 1 : 0);
  int y = topDown ? 0 : kH - 1;
  EXPECT_EQ(b[first], Source(false, 0, y, 2));
  EXPECT_EQ(b[first + 1], Source(false, 0, y, 1));
  EXPECT_EQ(b[first + 2], Source(false, 0, y, 0));
}

// IHDR bit depth, colour type and interlace, and which of tRNS / bKGD the file has.
void PngHeader(const Bytes& b, int depth, int colorType, bool trns, bool bkgd, int interlace = 0) {
  const Bytes* ihdr = PngChunk(b, "IHDR");
  ASSERT_TRUE(ihdr && ihdr->size() == 13);
  EXPECT_EQ(Be32(ihdr->data()), (uint32_t)kW);
  EXPECT_EQ((*ihdr)[8], depth);
  EXPECT_EQ((*ihdr)[9], colorType);
  EXPECT_EQ((*ihdr)[12], interlace);
  EXPECT_EQ(PngChunk(b, "tRNS") != nullptr, trns);
  EXPECT_EQ(PngChunk(b, "bKGD") != nullptr, bkgd);
}

void JpegHeader(const Bytes& b, int sof, int components, int sampling, bool adobe = false) {
  Frame f = JpegFrame(b);
  EXPECT_EQ(f.sof, sof);
  EXPECT_EQ(f.components, components);
  EXPECT_EQ(f.sampling, sampling);
  if (adobe) {
    EXPECT_TRUE(f.adobe) << "no Adobe marker";
  }
}

// Tolerances for JPEG: our decoder uses libjpeg's fast integer IDCT and box chroma upsampling,
// stb_image its own accurate integer IDCT and a triangle-filter upsampling, so the two differ by
// IDCT rounding (a few levels) and, where chroma is subsampled, by the upsampling filter on the
// colour edges (hence the smooth source for 4:2:0). Measured with this encoder: grey 1, 4:4:4 4,
// progressive 4, CMYK 3, 4:2:0 10.
const int kJpegTol = 5;
const int kJpegSubsampledTol = 12;

std::vector<Fixture> Fixtures() {
  auto bmp3 = [](std::vector<std::string> a) {
    return Join({"-alpha", "off", "-define", "bmp:format=bmp3", "-compress", "None"}, a);
  };
  return {
      {"rgb24.bmp", bmp3({"-type", "TrueColor"}), 3, 0, true, false, [](const Bytes& b) { BmpHeader(b, 24, 0); }},
      // A gradient of more than 256 colours, quantised by convert into a full palette.
      {"pal8.bmp", bmp3({"-type", "Palette"}), 3, 0, false, false, [](const Bytes& b) { BmpHeader(b, 8, 256); }},
      {"few8.bmp", bmp3({"-colors", "40", "-type", "Palette"}), 3, 0, false, false,
       [](const Bytes& b) { BmpHeader(b, 8, 256); }},
      {"raw24.tga", {"-alpha", "off", "-flip", "-compress", "None"}, 3, 0, true, false,
       [](const Bytes& b) { TgaHeader(b, 2, 24, false); }},
      {"raw32.tga", {"-flip", "-compress", "None"}, 4, 0, true, false, [](const Bytes& b) { TgaHeader(b, 2, 32, false); }},
      {"rle24.tga", {"-alpha", "off", "-flip", "-compress", "RLE"}, 3, 0, true, false,
       [](const Bytes& b) { TgaHeader(b, 10, 24, false); }},
      {"rle32.tga", {"-flip", "-compress", "RLE"}, 4, 0, true, false, [](const Bytes& b) { TgaHeader(b, 10, 32, false); }},
      {"top24.tga", {"-alpha", "off", "-orient", "TopLeft", "-compress", "None"}, 3, 0, true, false,
       [](const Bytes& b) { TgaHeader(b, 2, 24, true); }},
      {"top32.tga", {"-orient", "TopLeft", "-compress", "None"}, 4, 0, true, false,
       [](const Bytes& b) { TgaHeader(b, 2, 32, true); }},
      {"toprle32.tga", {"-orient", "TopLeft", "-compress", "RLE"}, 4, 0, true, false,
       [](const Bytes& b) { TgaHeader(b, 10, 32, true); }},
      // Grey PNG comes out as three equal channels.
      {"grey.png", Join({"-alpha", "off", "-colorspace", "Gray", "-type", "Grayscale"}, kPngPlain), 3, 0, false,
       false, [](const Bytes& b) { PngHeader(b, 8, 0, false, false); }},
      {"grey4.png", Join({"-alpha", "off", "-colorspace", "Gray", "-type", "Grayscale", "-depth", "4"}, kPngPlain),
       3, 0, false, false, [](const Bytes& b) { PngHeader(b, 4, 0, false, false); }},
      {"greyalpha.png", Join({"-colorspace", "Gray", "-type", "GrayscaleAlpha"}, kPngPlain), 4, 0, false, false,
       [](const Bytes& b) { PngHeader(b, 8, 4, false, false); }},
      {"rgb.png", Join({"-alpha", "off", "-type", "TrueColor"}, kPngPlain), 3, 0, true, false,
       [](const Bytes& b) { PngHeader(b, 8, 2, false, false); }},
      {"rgba.png", Join({"-type", "TrueColorAlpha"}, kPngPlain), 4, 0, true, false,
       [](const Bytes& b) { PngHeader(b, 8, 6, false, false); }},
      {"interlaced.png", Join({"-type", "TrueColorAlpha", "-interlace", "PNG"}, kPngPlain), 4, 0, true, false,
       [](const Bytes& b) { PngHeader(b, 8, 6, false, false, 1); }},
      {"palette.png", Join({"-alpha", "off", "-colors", "200"}, Join(kPngPlain, {"PNG8:"})), 3, 0, false, false,
       [](const Bytes& b) { PngHeader(b, 8, 3, false, false); }},
      {"palettetrns.png", Join(kPngPlain, {"PNG8:"}), 4, 0, false, false,
       [](const Bytes& b) { PngHeader(b, 8, 3, true, false); }},
      // 16 bits per sample: both sides keep the high byte of each sample (libpng's strip,
      // stb's 16-bit result shifted right by 8), so they must agree exactly.
      {"rgb16.png", Join({"-alpha", "off"}, Join(kPngPlain, {"PNG48:"})), 3, 0, true, true,
       [](const Bytes& b) { PngHeader(b, 16, 2, false, false); }},
      {"rgba16.png", Join(kPngPlain, {"PNG64:"}), 4, 0, true, true,
       [](const Bytes& b) { PngHeader(b, 16, 6, false, false); }},
      {"grey16.png", Join({"-alpha", "off", "-colorspace", "Gray", "-type", "Grayscale", "-depth", "16"}, kPngPlain),
       3, 0, false, true, [](const Bytes& b) { PngHeader(b, 16, 0, false, false); }},
      {"grey.jpg", {"-alpha", "off", "-colorspace", "Gray", "-quality", "90"}, 1, kJpegTol, false, false,
       [](const Bytes& b) { JpegHeader(b, 0xC0, 1, 0x11); }},
      {"colour444.jpg", {"-alpha", "off", "-quality", "90", "-sampling-factor", "1x1"}, 3, kJpegTol, false, false,
       [](const Bytes& b) { JpegHeader(b, 0xC0, 3, 0x11); }},
      {"colour420.jpg", {"-alpha", "off", "-quality", "90", "-sampling-factor", "2x2"}, 3, kJpegSubsampledTol,
       false, false, [](const Bytes& b) { JpegHeader(b, 0xC0, 3, 0x22); }, true},
      {"progressive.jpg", {"-alpha", "off", "-quality", "90", "-sampling-factor", "1x1", "-interlace", "JPEG"}, 3,
       kJpegTol, false, false, [](const Bytes& b) { JpegHeader(b, 0xC2, 3, 0x11); }},
      {"cmyk.jpg", {"-alpha", "off", "-colorspace", "CMYK", "-quality", "90", "-sampling-factor", "1x1"}, 3,
       kJpegTol, false, false, [](const Bytes& b) { JpegHeader(b, 0xC0, 4, 0x11, true); }},
  };
}

const Fixture& Named(const char* file) {
  static std::vector<Fixture> all = Fixtures();
  for (const Fixture& f : all)
    if (strcmp(f.file, file) == 0) return f;
  abort();
}

class ImageFormats : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(access(kConvert, X_OK), 0) << "ImageMagick's convert is needed at " << kConvert;
    ASSERT_TRUE(WriteSource(false));
    ASSERT_TRUE(WriteSource(true));
  }
  void SetUp() override {
    gLog.clear();
    vkLogSink = Sink;
  }
  void TearDown() override { vkLogSink = nullptr; }

  // The fixture's bytes, written by convert on first use.
  static Bytes Make(const Fixture& f) {
    if (access(Path(f.file).c_str(), R_OK) != 0) {
      EXPECT_TRUE(Convert(f.args, f.file, f.smooth)) << f.file;
    }
    return ReadAll(Path(f.file));
  }
};

TEST_F(ImageFormats, EveryVariantMatchesStbImage) {
  for (const Fixture& f : Fixtures()) {
    SCOPED_TRACE(f.file);
    Bytes file = Make(f);
    ASSERT_FALSE(file.empty());
    f.header(file);

    vkImage im;
    ASSERT_TRUE(im.Load(file.data(), f.file, (int)file.size()));
    EXPECT_EQ(im.width, kW);
    EXPECT_EQ(im.height, kH);
    ASSERT_EQ(im.bpp, f.bpp);
    ASSERT_EQ(im.size, kW * kH * f.bpp);
    Bytes ours(im.data, im.data + im.size);

    int w = 0, h = 0;
    Bytes stb = StbPixels(file, f.bpp, f.sixteen, &w, &h);
    ASSERT_EQ(w, kW);
    ASSERT_EQ(h, kH);
    int diff = MaxDiff(ours, stb);
    printf("%-18s max difference from stb_image: %d\n", f.file, diff);
    EXPECT_LE(diff, f.tolerance) << "largest channel difference from stb_image";
    if (f.lossless) {
      EXPECT_EQ(ours, SourcePixels(f.bpp, f.smooth)) << "not the source picture";
    }
    EXPECT_TRUE(gLog.empty());
  }
}

TEST_F(ImageFormats, JpegCloseToTheSourceToo) {
  // Against the picture that was encoded, JPEG loss included: a fault in the decoder that
  // stb_image happened to share would show here.
  for (const Fixture& f : Fixtures()) {
    std::string name = f.file;
    if (name.find(".jpg") == std::string::npos || name == "grey.jpg") continue;
    SCOPED_TRACE(f.file);
    Bytes file = Make(f);
    vkImage im;
    ASSERT_TRUE(im.Load(file.data(), f.file, (int)file.size()));
    Bytes src = SourcePixels(3, f.smooth);
    double sum = 0;
    for (size_t i = 0; i < src.size(); ++i) sum += std::abs((int)im.data[i] - (int)src[i]);
    EXPECT_LT(sum / src.size(), 4.0) << "mean channel difference";
  }
}

// A file with a background colour: libpng composites over it and drops the alpha channel.
TEST_F(ImageFormats, PngBackgroundChunkRemovesAlpha) {
  Fixture f = {"background.png",
               {"-type", "TrueColorAlpha", "-background", "#3060A0", "-define", "png:exclude-chunks=date,time,tEXt,zTXt"},
               3, 0, false, false, nullptr};
  Bytes file = Make(f);
  const Bytes* gama = PngChunk(file, "gAMA");
  ASSERT_TRUE(gama && gama->size() == 4);
  ASSERT_EQ(Be32(gama->data()), 45455u);
  PngHeader(file, 8, 6, false, true);
  const Bytes* bkgd = PngChunk(file, "bKGD");
  ASSERT_TRUE(bkgd && bkgd->size() == 6);
  uint8_t bg[3] = {(*bkgd)[1], (*bkgd)[3], (*bkgd)[5]};  // R, G, B (high bytes zero at 8 bits)
  ASSERT_EQ(bg[0], 0x30);
  ASSERT_EQ(bg[2], 0xA0);
  vkImage im;
  ASSERT_TRUE(im.Load(file.data(), f.file, (int)file.size()));
  ASSERT_EQ(im.bpp, 3);
  int w, h;
  Bytes stb = StbPixels(file, 4, false, &w, &h);  // not composited: B, G, R, A
  ASSERT_EQ(stb.size(), (size_t)kW * kH * 4);
  // libpng composites in linear light: the file's samples and the background are decoded with the
  // file's gamma (1/2.2), mixed by alpha and encoded again for the screen gamma of 2.2. Its 8-bit
  // gamma tables round, hence a tolerance of 3.
  auto linear = [](double v) { return std::pow(v / 255.0, 2.2); };
  int worst = 0;
  for (int i = 0; i < kW * kH; ++i) {
    int a = stb[i * 4 + 3];
    for (int c = 0; c < 3; ++c) {
      double mixed = (linear(stb[i * 4 + c]) * a + linear(bg[2 - c]) * (255 - a)) / 255.0;
      double want = 255.0 * std::pow(mixed, 1 / 2.2);
      worst = std::max(worst, (int)std::ceil(std::fabs(im.data[i * 3 + c] - want) - 1e-9));
      if (a == 255) {
        ASSERT_EQ(im.data[i * 3 + c], stb[i * 4 + c]);
      }
      if (a == 0) {
        ASSERT_EQ(im.data[i * 3 + c], bg[2 - c]);
      }
    }
  }
  EXPECT_LE(worst, 3);
}

// A file whose stored gamma is 1.0 is corrected for a screen gamma of 2.2: v' = 255 (v/255)^(1/2.2).
TEST_F(ImageFormats, PngGammaChunkIsApplied) {
  Fixture f = {"linear.png", Join({"-alpha", "off", "-type", "TrueColor", "-set", "gamma", "1.0"}, kPngPlain), 3, 0,
               false, false, nullptr};
  Bytes file = Make(f);
  const Bytes* gama = PngChunk(file, "gAMA");
  ASSERT_TRUE(gama && gama->size() == 4);
  ASSERT_EQ(Be32(gama->data()), 100000u);
  vkImage im;
  ASSERT_TRUE(im.Load(file.data(), f.file, (int)file.size()));
  ASSERT_EQ(im.bpp, 3);
  int w, h;
  Bytes stb = StbPixels(file, 3, false, &w, &h);  // stb ignores gamma
  ASSERT_EQ(stb.size(), (size_t)im.size);
  int worst = 0, changed = 0;
  for (int i = 0; i < im.size; ++i) {
    double want = 255.0 * std::pow(stb[i] / 255.0, 1.0 / 2.2);
    worst = std::max(worst, (int)std::ceil(std::fabs(im.data[i] - want) - 1e-9));
    changed += im.data[i] != stb[i];
  }
  EXPECT_LE(worst, 1);
  EXPECT_GT(changed, im.size / 2);
}

TEST_F(ImageFormats, JpegExtensionIgnoresCase) {
  Bytes file = Make(Named("colour444.jpg"));
  vkImage a, b;
  ASSERT_TRUE(a.Load(file.data(), "x/Photo.Jpg", (int)file.size()));
  ASSERT_TRUE(b.Load(file.data(), "PHOTO.JPG", (int)file.size()));
  EXPECT_EQ(0, memcmp(a.data, b.data, (size_t)a.size));
  EXPECT_TRUE(gLog.empty());
  EXPECT_FALSE(a.Load(file.data(), "photo.jpeg", (int)file.size()));
  ASSERT_EQ(gLog.size(), 2u);
  EXPECT_EQ(gLog[0].text, "photo.jpeg:Image Format not support");
  EXPECT_EQ(gLog[1].text, "photo.jpeg:can't read image!");
}

// Cut files of every format give no pixels; JPEG's failure first logs libjpeg's own message
// (running out of data is fatal, not padded with an end marker).
TEST_F(ImageFormats, TruncatedFilesGiveNoPixels) {
  for (const Fixture& f : Fixtures()) {
    SCOPED_TRACE(f.file);
    Bytes file = Make(f);
    std::string name = f.file;
    bool jpeg = name.find(".jpg") != std::string::npos;
    for (double part : {0.0, 0.05, 0.3, 0.6, 0.9, -1.0}) {
      // The last cut loses 4 bytes: more than a BMP's last row padding.
      size_t n = part < 0 ? file.size() - 4 : (size_t)(file.size() * part);
      SCOPED_TRACE(n);
      Bytes cut(file.begin(), file.begin() + (long)n);
      gLog.clear();
      vkImage im;
      EXPECT_FALSE(im.Load(cut.data(), f.file, (int)cut.size()));
      EXPECT_EQ(im.data, nullptr);
      ASSERT_FALSE(gLog.empty());
      EXPECT_EQ(gLog.back().text, name + ":can't read image!");
      for (const Logged& l : gLog) EXPECT_EQ(l.color, 255u);
      if (jpeg && n > 0) {
        ASSERT_EQ(gLog.size(), 2u);
        EXPECT_EQ(gLog[0].text, "Premature end of input file");
      }
    }
  }
}

// Damage inside the data: a PNG whose compressed pixels fail their checksum, a JPEG whose frame
// header announces a wrong component count.
TEST_F(ImageFormats, CorruptFilesGiveNoPixels) {
  Bytes png = Make(Named("rgb.png"));
  size_t idat = 0;
  for (size_t i = 8; i + 4 < png.size(); ++i)
    if (memcmp(&png[i], "IDAT", 4) == 0) idat = i;
  ASSERT_GT(idat, 0u);
  png[idat + 10] ^= 0x55;
  vkImage im;
  EXPECT_FALSE(im.Load(png.data(), "bad.png", (int)png.size()));
  EXPECT_EQ(im.data, nullptr);

  Bytes jpg = Make(Named("colour444.jpg"));
  size_t sof = 0;
  for (size_t i = 2; i + 1 < jpg.size(); ++i)
    if (jpg[i] == 0xFF && jpg[i + 1] == 0xC0) {
      sof = i;
      break;
    }
  ASSERT_GT(sof, 0u);
  jpg[sof + 9] = 2;  // components
  gLog.clear();
  EXPECT_FALSE(im.Load(jpg.data(), "bad.jpg", (int)jpg.size()));
  EXPECT_EQ(im.data, nullptr);
  ASSERT_GE(gLog.size(), 2u);
  EXPECT_EQ(gLog.back().text, "bad.jpg:can't read image!");
}

}  // namespace
