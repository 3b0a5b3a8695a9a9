// The DDS reader: mip chains, formats and cube faces of files written by ImageMagick (and of
// headers written here for what ImageMagick cannot write), the block flips checked against a
// small block decoder of this file, and damaged headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/vkLog.h"
#include "dds_fixture.h"
#include "image/vkDDS.h"

using ddsfix::FourCC;
using ddsfix::Header;

namespace {

// One log record kept for later inspection. The text is held as a std::string, so it does not
// depend on the lifetime of the record handed to the sink.
struct LogLine {
  uint32_t color;
  std::string text;
};
// Capture receives nothing but the record, so captured lines go to this file-level list. It is
// shared by the tests here and grows until cleared; SetUp clears it before each test, and tests
// that loop over a table and check the log clear it again for each row.
std::vector<LogLine> gLog;
void Capture(const VKLOGRECORD* r) { gLog.push_back({r->color, r->text}); }

// Fixture that redirects the reader's log into gLog while a test runs and supplies loading and
// file-making helpers. The sink is removed again in TearDown, so records logged between tests do
// not end up in gLog.
class DDS : public ::testing::Test {
 protected:
  void SetUp() override {
    gLog.clear();
    vkLogSink = Capture;
  }
  void TearDown() override { vkLogSink = nullptr; }

  // Looks for an error-coloured line whose whole text is equal to the argument. A message of
  // another colour, or one that merely contains the text, does not count.
  static bool Logged(const std::string& text) {
    for (const LogLine& l : gLog)
      if (l.color == VKLOG_ERROR && l.text == text) return true;
    return false;
  }

  // Loads from a heap block of exactly the file's size, so that any read past the end is a
  // sanitizer fault rather than a silent read of a string's spare capacity.
  static bool LoadBytes(VKDDS* dds, const std::string& file, const char* name = "t.dds") {
    // This buffer is destroyed when the function returns, while the tests go on reading level.data
    // afterwards. The loaded images must therefore hold their own copy of the pixels, and the
    // string passed in stays untouched as the reference for later comparisons.
    std::vector<unsigned char> exact(file.begin(), file.end());
    // An empty file becomes a null pointer with size 0, so the "empty" row of
    // DamagedFilesFailCleanly exercises null input as well. The name matters because the reader
    // puts it into its error messages.
    return dds->Load(exact.empty() ? nullptr : exact.data(), name, (int)exact.size());
  }

  // Writes a fixture with ImageMagick; skips the test when it is not installed.
  static std::string Make(const std::string& name, const std::string& args) {
    std::string path = ddsfix::Path(name);
    // EXPECT is used because ASSERT can only return from a void function. A failed run is recorded
    // with its arguments and the path is still returned, so the caller carries on and usually
    // fails again when it loads the file.
    EXPECT_TRUE(ddsfix::Magick(args + " '" + path + "'")) << args;
    return path;
  }
};

// A macro rather than a function because GTEST_SKIP returns from the function it is written in,
// which has to be the test body. It must come before the first Make or Magick call of a test.
#define NEED_MAGICK() \
  if (!ddsfix::HaveMagick()) GTEST_SKIP() << "ImageMagick is not installed at /usr/bin/convert"

// ---- A small, independent block decoder: 16 pixels as 0xAARRGGBB, rows top down. ----

uint32_t Colour565(uint16_t c) {
  // Widens 5 and 6 bit channels to 8 bits by copying their top bits into the freed low bits, so
  // that both ends of the range are reached: 31 gives 248 | 7 = 255 and 0 stays 0. A plain shift
  // would stop at 248.
  uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  r = (r << 3) | (r >> 2);
  g = (g << 2) | (g >> 4);
  b = (b << 3) | (b >> 2);
  return (r << 16) | (g << 8) | b;
}

// Weighted average of two colours, channel by channel. The weights must add up to div, which keeps
// each result within 255 and out of the neighbouring channel; 255 and 0 with weights 2, 1 over 3
// give 170. The loop stops below bit 24, so the alpha byte comes out as 0 and callers set it
// themselves.
uint32_t Mix(uint32_t a, uint32_t b, int wa, int wb, int div) {
  uint32_t out = 0;
  for (int sh = 0; sh < 24; sh += 8) {
    uint32_t ca = (a >> sh) & 255, cb = (b >> sh) & 255;
    out |= ((ca * wa + cb * wb) / div) << sh;
  }
  return out;
}

// Decodes one block in two stages: colour first, with opaque alpha, then the alpha of DXT3 and
// DXT5 written over it. A DXT1 block is just the 8 colour bytes; the other two put 8 alpha bytes
// in front of them.
std::array<uint32_t, 16> DecodeBlock(const unsigned char* b, uint32_t fourcc) {
  const unsigned char* colour = fourcc == VKDDS_DXT1 ? b : b + 8;
  uint16_t c0 = (uint16_t)(colour[0] | (colour[1] << 8)), c1 = (uint16_t)(colour[2] | (colour[3] << 8));
  uint32_t p[4] = {Colour565(c0) | 0xFF000000u, Colour565(c1) | 0xFF000000u, 0, 0};
  // In DXT1 the order of the two end colours selects the mode: c0 > c1 gives four opaque colours,
  // otherwise the third is the midpoint and the fourth is transparent black. DXT3 and DXT5 use
  // four colours whatever the order, hence the test on the format first.
  if (fourcc != VKDDS_DXT1 || c0 > c1) {
    p[2] = Mix(p[0], p[1], 2, 1, 3) | 0xFF000000u;
    p[3] = Mix(p[0], p[1], 1, 2, 3) | 0xFF000000u;
  } else {
    p[2] = Mix(p[0], p[1], 1, 1, 2) | 0xFF000000u;
    p[3] = 0;
  }
  std::array<uint32_t, 16> px{};
  // Each row has one index byte, with the leftmost pixel in its lowest two bits. Pixel 6 is row 1,
  // column 2, so it reads byte 5 of the colour part shifted right by 4.
  for (int i = 0; i < 16; ++i) px[i] = p[(colour[4 + i / 4] >> (2 * (i % 4))) & 3];
  if (fourcc == VKDDS_DXT3) {
    for (int i = 0; i < 16; ++i) {
      // DXT3 stores four bits of alpha per pixel, low nibble first. Multiplying by 17 spreads
      // 0..15 evenly over 0..255, since 15 * 17 = 255.
      uint32_t a = ((b[i / 2] >> (4 * (i % 2))) & 15) * 17;
      px[i] = (px[i] & 0xFFFFFFu) | (a << 24);
    }
  } else if (fourcc == VKDDS_DXT5) {
    uint32_t a[8] = {b[0], b[1]};
    // The order of the two alpha end values selects the mode here too. If the first is larger, six
    // values are interpolated between them: 200 and 17 give (6 * 200 + 17) / 7 = 173 for index 2.
    // Otherwise four are interpolated and indices 6 and 7 mean 0 and 255.
    if (a[0] > a[1]) {
      for (int k = 1; k < 7; ++k) a[k + 1] = ((7 - k) * a[0] + k * a[1]) / 7;
    } else {
      for (int k = 1; k < 5; ++k) a[k + 1] = ((5 - k) * a[0] + k * a[1]) / 5;
      a[6] = 0;
      a[7] = 255;
    }
    // The sixteen 3-bit indices fill bytes 2 to 7 as one little-endian 48-bit number. They are
    // gathered into a single integer because an index can straddle two bytes: pixel 2 takes bits 6
    // to 8.
    uint64_t bits = 0;
    for (int k = 0; k < 6; ++k) bits |= (uint64_t)b[2 + k] << (8 * k);
    for (int i = 0; i < 16; ++i) px[i] = (px[i] & 0xFFFFFFu) | (a[(bits >> (3 * i)) & 7] << 24);
  }
  return px;
}

// A whole level decoded over its stored blocks (so a width or height that is not a multiple of
// 4 decodes to the padded size): (across x 4) x (down x 4) pixels.
std::vector<uint32_t> DecodeLevel(const vkDDSImage& level, uint32_t fourcc, int* paddedWidth, int* paddedHeight) {
  // Rounds up to whole blocks, so a 6-pixel width takes 2 blocks and decodes to 8 pixels, and a
  // 2x1 level still takes one block. Depth is not considered, so of a volume just the first slice
  // is decoded.
  int across = (level.width + 3) / 4, down = (level.height + 3) / 4;
  int blockBytes = fourcc == VKDDS_DXT1 ? 8 : 16;
  *paddedWidth = across * 4;
  *paddedHeight = down * 4;
  std::vector<uint32_t> out((size_t)across * 4 * down * 4);
  for (int by = 0; by < down; ++by)
    for (int bx = 0; bx < across; ++bx) {
      std::array<uint32_t, 16> px = DecodeBlock(level.data + (size_t)(by * across + bx) * blockBytes, fourcc);
      // Block pixel i lands in picture row by * 4 + i / 4 and column bx * 4 + i % 4. With two
      // blocks across, pixel 5 of block (1, 1) goes to row 5, column 5, which is index 5 * 8 + 5 =
      // 45.
      for (int i = 0; i < 16; ++i) out[(size_t)(by * 4 + i / 4) * across * 4 + bx * 4 + i % 4] = px[i];
    }
  return out;
}

// What flipping must do to the decoded picture: the rows covered by whole block rows are
// reversed; a partial block row at the bottom (and a level under 4 rows) stays as it was.
std::vector<uint32_t> ExpectedFlip(const std::vector<uint32_t>& px, int w, int height) {
  std::vector<uint32_t> out = px;
  // The height passed in must be the level's real height, not the padded one. For 6 rows whole is
  // 4, so rows 0..3 are reversed and the rest are left alone; with the padded 8 the partial block
  // row would wrongly be expected to move. The width is the padded one, since it is the stride of
  // px.
  int whole = (height / 4) * 4;
  for (int y = 0; y < whole; ++y)
    for (int x = 0; x < w; ++x) out[(size_t)y * w + x] = px[(size_t)(whole - 1 - y) * w + x];
  return out;
}

std::string RandomBytes(size_t n, uint32_t seed) {
  // The output sequence of mt19937 is fixed by the C++ standard, so a seed gives the same bytes on
  // every run and a failing case can be repeated.
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = (char)(rng() & 0xFF);
  return s;
}

struct Level {
  int width, height, size;
};

// Flattens an image into a list starting with the top level, so a chain can be compared with a
// table in one expectation. mips.count covers the smaller levels alone, which makes the list one
// longer than that.
std::vector<Level> Levels(const vkDDSImage& top) {
  std::vector<Level> out{{top.width, top.height, top.size}};
  for (int i = 0; i < top.mips.count; ++i) out.push_back({top.mips[i].width, top.mips[i].height, top.mips[i].size});
  return out;
}

// std::vector comparison needs this operator for its elements, and the stream operator below lets
// a failed expectation print levels as 256x256:32768.
bool operator==(const Level& a, const Level& b) {
  return a.width == b.width && a.height == b.height && a.size == b.size;
}
std::ostream& operator<<(std::ostream& o, const Level& l) {
  return o << l.width << "x" << l.height << ":" << l.size;
}

// ---- Files written by ImageMagick ----

TEST_F(DDS, MipChainsOfImageMagickFiles) {
  NEED_MAGICK();
  // dds:mipmaps counts the smaller levels, so the levels list has one entry more than that number.
  // format is the four-character code for compressed files and the pixel-flag value for the
  // others, where d3d tells the layouts apart. Compressed sizes stop shrinking at one block, so
  // 4x4, 2x2 and 1x1 DXT1 levels take 8 bytes each.
  struct Case {
    const char* name;
    const char* args;
    uint32_t kind, format;
    int d3d, bpp;
    std::vector<Level> levels;
  };
  const Case cases[] = {
      {"dxt1_256.dds", "-size 256x256 -seed 7 plasma:fractal -define dds:compression=dxt1 -define dds:mipmaps=8",
       VKDDS_PLAIN | VKDDS_COMPRESSED, VKDDS_DXT1, 0, 3,
       {{256, 256, 32768}, {128, 128, 8192}, {64, 64, 2048}, {32, 32, 512}, {16, 16, 128}, {8, 8, 32}, {4, 4, 8},
        {2, 2, 8}, {1, 1, 8}}},
      {"dxt5_16x8.dds",
       "-size 16x8 xc:none -fill '#ff000080' -draw 'rectangle 0,0 7,3' -define dds:compression=dxt5 "
       "-define dds:mipmaps=4",
       VKDDS_PLAIN | VKDDS_COMPRESSED, VKDDS_DXT5, 0, 4,
       {{16, 8, 128}, {8, 4, 32}, {4, 2, 16}, {2, 1, 16}, {1, 1, 16}}},
      {"rgb_16x8.dds", "-size 16x8 gradient:red-blue -define dds:compression=none -define dds:mipmaps=2",
       VKDDS_PLAIN, 64, VKDDS_R8G8B8, 3, {{16, 8, 384}, {8, 4, 96}, {4, 2, 24}}},
      {"argb_16x4.dds",
       "-size 16x4 gradient:red-blue -alpha set -channel A -fx 'i/w' +channel -define dds:compression=none "
       "-define dds:mipmaps=3",
       VKDDS_PLAIN, 65, VKDDS_A8R8G8B8, 4, {{16, 4, 256}, {8, 2, 64}, {4, 1, 16}, {2, 1, 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Make(c.name, c.args);
    std::string file = ddsfix::ReadAll(path);
    VKDDS dds;
    ASSERT_TRUE(LoadBytes(&dds, file, c.name));
    EXPECT_EQ(dds.kind, c.kind);
    EXPECT_EQ(dds.format, c.format);
    EXPECT_EQ(dds.d3dFormat, c.d3d);
    EXPECT_EQ(dds.bpp, c.bpp);
    ASSERT_EQ(dds.images.count, 1);
    EXPECT_EQ(Levels(*dds.images[0]), c.levels);
    // The chain accounts for every byte of the file, in order.
    size_t at = 128;
    const vkDDSImage& top = *dds.images[0];
    // Walks the file alongside the chain, with level 0 as the top and level m as mips[m - 1]. The
    // cursor starts behind the 128 header bytes; for the 256x256 file the levels add up to 43704
    // bytes, so it must end at 43832.
    for (int m = 0; m <= top.mips.count; ++m) {
      const vkDDSImage& level = m == 0 ? top : top.mips[m - 1];
      EXPECT_EQ(level.depth, 1);
      EXPECT_EQ(level.bpp, c.bpp);
      // The chain hangs off the top image alone; a smaller level has no chain of its own.
      if (m > 0) {
        EXPECT_EQ(level.mips.count, 0);
      }
      // Must hold before the memcmp, which would otherwise read past the end of the file string
      // when a level reports too large a size.
      ASSERT_LE(at + level.size, file.size());
      EXPECT_EQ(0, memcmp(level.data, file.data() + at, (size_t)level.size)) << "level " << m;
      at += (size_t)level.size;
    }
    EXPECT_EQ(at, file.size());
  }
}

TEST_F(DDS, UncompressedPixelsMatchTheSource) {
  NEED_MAGICK();
  struct Case {
    const char* source;
    const char* args;
    const char* layout;
  };
  // The width of 9 gives 27-byte rows in the three-byte layout, which is not a multiple of 4.
  // Comparing the complete 189 bytes therefore also shows that rows are stored without padding.
  const Case cases[] = {
      {"src_rgb.png", "-size 9x7 gradient:'#102030'-'#f0c080' -fill '#3366cc' -draw 'point 2,1' -depth 8", "bgr"},
      {"src_rgba.png",
       "-size 9x7 gradient:'#ff0000'-'#00ff40' -alpha set -channel A -fx '(i+j)/(w+h)' +channel -depth 8", "bgra"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    std::string src = Make(c.source, c.args);
    std::string dds = ddsfix::Path(std::string(c.source) + ".dds");
    ASSERT_TRUE(ddsfix::Magick("'" + src + "' -define dds:compression=none -define dds:mipmaps=0 '" + dds + "'"));
    std::string expected = ddsfix::MagickRaw(src, c.layout);
    ASSERT_EQ(expected.size(), (size_t)(9 * 7 * strlen(c.layout)));
    VKDDS reader;
    ASSERT_TRUE(LoadBytes(&reader, ddsfix::ReadAll(dds)));
    const vkDDSImage& top = *reader.images[0];
    ASSERT_EQ(top.size, (int)expected.size());
    EXPECT_EQ(std::string((const char*)top.data, (size_t)top.size), expected);
  }
}

TEST_F(DDS, TheTestDecoderAgreesWithImageMagick) {
  // The flip checks below rely on this file's decoder; it must read blocks as ImageMagick does.
  NEED_MAGICK();
  // Both sides of 16x12 are multiples of 4, so the padded size from DecodeLevel equals the picture
  // size and the two buffers can be compared pixel for pixel.
  const char* cases[][2] = {
      {"dxt1", "-size 16x12 -seed 3 plasma:fractal"},
      {"dxt5", "-size 16x12 -seed 4 plasma:fractal -alpha set -channel A -fx 'j/h' +channel"},
  };
  for (auto& c : cases) {
    const std::string compression = c[0];
    SCOPED_TRACE(compression);
    std::string path = Make("agree_" + compression + ".dds",
                            std::string(c[1]) + " -define dds:compression=" + compression + " -define dds:mipmaps=0");
    VKDDS dds;
    ASSERT_TRUE(LoadBytes(&dds, ddsfix::ReadAll(path)));
    int w, h;
    std::vector<uint32_t> ours = DecodeLevel(*dds.images[0], dds.format, &w, &h);
    std::string theirs = ddsfix::MagickRaw(path, "bgra");
    ASSERT_EQ(theirs.size(), ours.size() * 4);
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i)
      for (int ch = 0; ch < 4; ++ch) {
        // The low byte of a 0xAARRGGBB pixel is blue, so channel ch sits at byte ch of the bgra
        // output. The largest difference is collected and a deviation of 2 is accepted, because
        // Mix truncates its divisions and another decoder may round interpolated values
        // differently.
        int a = (int)((ours[i] >> (8 * ch)) & 255), b = (uint8_t)theirs[i * 4 + ch];
        worst = std::max(worst, std::abs(a - b));
      }
    EXPECT_LE(worst, 2);
  }
}

TEST_F(DDS, FlippingEncodedFilesReversesTheDecodedRows) {
  NEED_MAGICK();
  const char* cases[][2] = {
      {"flip_dxt1.dds", "-size 32x16 -seed 11 plasma:fractal -define dds:compression=dxt1 -define dds:mipmaps=5"},
      {"flip_dxt5.dds",
       "-size 32x16 -seed 12 plasma:fractal -alpha set -channel A -fx 'sin(6*i/w)*j/h' +channel "
       "-define dds:compression=dxt5 -define dds:mipmaps=5"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c[0]);
    std::string file = ddsfix::ReadAll(Make(c[0], c[1]));
    VKDDS dds;
    ASSERT_TRUE(LoadBytes(&dds, file));
    ASSERT_EQ(dds.images[0]->mips.count, 5);
    // Full copies of the levels, taken before the flip. FlipAll works in place, so they serve as
    // the reference only because copied levels own their pixels, as CopiedLevelsOwnTheirPixels
    // checks. The chain goes 32x16, 16x8, 8x4, 4x2, 2x1, 1x1, and the last three have no whole
    // block row to flip.
    std::vector<vkDDSImage> before;
    before.push_back(*dds.images[0]);
    for (int m = 0; m < dds.images[0]->mips.count; ++m) before.push_back(dds.images[0]->mips[m]);
    dds.FlipAll();
    for (size_t m = 0; m < before.size(); ++m) {
      SCOPED_TRACE(m);
      const vkDDSImage& now = m == 0 ? *dds.images[0] : dds.images[0]->mips[(int)m - 1];
      int w, h;
      std::vector<uint32_t> was = DecodeLevel(before[m], dds.format, &w, &h);
      EXPECT_EQ(DecodeLevel(now, dds.format, &w, &h), ExpectedFlip(was, w, now.height));
    }
    dds.FlipAll();
    for (size_t m = 0; m < before.size(); ++m) {
      const vkDDSImage& now = m == 0 ? *dds.images[0] : dds.images[0]->mips[(int)m - 1];
      EXPECT_EQ(0, memcmp(now.data, before[m].data, (size_t)now.size)) << "flip twice, level " << m;
    }
  }
}

TEST_F(DDS, CubeMapFromSixEncodedFaces) {
  // ImageMagick 6 writes no cube maps: six faces are written by it and put behind one header
  // with the cube-map capability here.
  NEED_MAGICK();
  // Each face gets its own colour and a white pixel at column i of the top row, so exchanged faces
  // and wrong offsets show up in the comparisons below.
  const char* colours[6] = {"#ff0000", "#00ff00", "#0000ff", "#ffff00", "#00ffff", "#ff00ff"};
  for (const char* compression : {"none", "dxt1"}) {
    SCOPED_TRACE(compression);
    std::vector<std::string> faces;
    for (int i = 0; i < 6; ++i) {
      faces.push_back(Make(std::string("face_") + compression + std::to_string(i) + ".dds",
                           std::string("-size 8x8 xc:'") + colours[i] + "' -fill white -draw 'point " +
                               std::to_string(i) + ",0' -alpha off -define dds:compression=" + compression +
                               " -define dds:mipmaps=3"));
    }
    std::string cube = ddsfix::AssembleCube(faces);
    ASSERT_FALSE(cube.empty());
    VKDDS dds;
    ASSERT_TRUE(LoadBytes(&dds, cube, "cube.dds"));
    EXPECT_TRUE(dds.kind & VKDDS_CUBE);
    EXPECT_FALSE(dds.kind & (VKDDS_PLAIN | VKDDS_VOLUME));
    ASSERT_EQ(dds.images.count, 6);
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(i);
      std::string face = ddsfix::ReadAll(faces[i]);
      const vkDDSImage& top = *dds.images[i];
      ASSERT_EQ(top.mips.count, 3);
      EXPECT_EQ(top.mips[2].width, 1);
      // Joins the levels of one face again and compares them with the data of its source file.
      // Face i can only match if the complete chains of the faces before it were consumed: 255
      // bytes each for the uncompressed 8x8 faces.
      std::string levels((const char*)top.data, (size_t)top.size);
      for (int m = 0; m < 3; ++m) levels.append((const char*)top.mips[m].data, (size_t)top.mips[m].size);
      EXPECT_EQ(levels, face.substr(128)) << "faces keep file order, each with its own chain";
    }
    if (dds.kind & VKDDS_COMPRESSED) {
      // Flipping a cube flips every face and level; twice restores the file.
      dds.FlipAll();
      dds.FlipAll();
      std::string again;
      for (int i = 0; i < 6; ++i) {
        again.append((const char*)dds.images[i]->data, (size_t)dds.images[i]->size);
        for (int m = 0; m < 3; ++m) again.append((const char*)dds.images[i]->mips[m].data, (size_t)dds.images[i]->mips[m].size);
      }
      EXPECT_EQ(again, cube.substr(128));
    }
    if (std::string(compression) == "none") {
      ASSERT_EQ(dds.bpp, 3);
      // Face 2 is blue with a white pixel at (2, 0): B, G, R order.
      const unsigned char* px = dds.images[2]->data;
      EXPECT_EQ(px[0], 255);
      EXPECT_EQ(px[1], 0);
      EXPECT_EQ(px[2], 0);
      // The AND of the three bytes is 255 only when each of them is 255, so one comparison checks
      // for white.
      EXPECT_EQ(px[2 * 3 + 0] & px[2 * 3 + 1] & px[2 * 3 + 2], 255);
      // After a flip the white pixel is on the bottom row of every face.
      dds.FlipAll();
      for (int i = 0; i < 6; ++i) {
        // Start of row 7 in a face of 8 pixels by 3 bytes, which is 168, plus column i. For face 2
        // that is byte 174. The uncompressed cube skips the double flip above, so this is its
        // first flip.
        const unsigned char* p = dds.images[i]->data + 7 * 8 * 3 + i * 3;
        EXPECT_EQ(p[0] & p[1] & p[2], 255) << "face " << i;
      }
    }
  }
}

// ---- Hand-written headers ----

std::string WithData(const Header& h, int64_t bytes, uint32_t seed = 1) {
  // The amount of data is taken as given and not checked against the header, which lets the
  // damaged-file cases ask for too little.
  return h.Bytes() + RandomBytes((size_t)bytes, seed);
}

TEST_F(DDS, PixelFormatTable) {
  // Bit count and flags alone do not decide the layout: 5-6-5 masks with red and blue exchanged
  // are rejected. X1R5G5B5 is accepted but reported with format 65 although its header flags are
  // 64, so the expected format needs its own column.
  struct Case {
    const char* what;
    uint32_t flags, fourcc, bits, r, g, b, a;
    bool ok;
    uint32_t format;
    int d3d, bpp;
  };
  const Case cases[] = {
      {"DXT1", 0x4, FourCC("DXT1"), 0, 0, 0, 0, 0, true, VKDDS_DXT1, 0, 3},
      {"DXT3", 0x4, FourCC("DXT3"), 0, 0, 0, 0, 0, true, VKDDS_DXT3, 0, 4},
      {"DXT5", 0x4, FourCC("DXT5"), 0, 0, 0, 0, 0, true, VKDDS_DXT5, 0, 4},
      {"DXT2 is not read", 0x4, FourCC("DXT2"), 0, 0, 0, 0, 0, false, 0, 0, 0},
      {"A8R8G8B8", 65, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, true, 65, VKDDS_A8R8G8B8, 4},
      {"X8R8G8B8", 64, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0, true, 64, VKDDS_X8R8G8B8, 4},
      {"R8G8B8", 64, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0, true, 64, VKDDS_R8G8B8, 3},
      {"8-bit luminance", 0x20000, 0, 8, 0xFF, 0, 0, 0, true, 0x20000, 0, 1},
      {"8-bit alpha", 0x2, 0, 8, 0, 0, 0, 0xFF, true, 0x2, 0, 1},
      {"R5G6B5", 64, 0, 16, 0xF800, 0x07E0, 0x001F, 0, true, 64, VKDDS_R5G6B5, 2},
      {"A1R5G5B5", 65, 0, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, true, 65, VKDDS_A1R5G5B5, 2},
      {"X1R5G5B5 reads as A1R5G5B5", 64, 0, 16, 0x7C00, 0x03E0, 0x001F, 0, true, 65, VKDDS_A1R5G5B5, 2},
      {"A4R4G4B4", 65, 0, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, true, 65, VKDDS_A4R4G4B4, 2},
      {"X4R4G4B4 is not read", 64, 0, 16, 0x0F00, 0x00F0, 0x000F, 0, false, 0, 0, 0},
      {"16-bit BGR565 is not read", 64, 0, 16, 0x001F, 0x07E0, 0xF800, 0, false, 0, 0, 0},
      {"24 bits with alpha flag", 65, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0, false, 0, 0, 0},
      {"32 bits, alpha-only flags", 0x2, 0, 32, 0, 0, 0, 0xFF000000, false, 0, 0, 0},
      {"zero bits", 64, 0, 0, 0, 0, 0, 0, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gLog.clear();
    Header h;
    h.width = 8;
    h.height = 4;
    h.pixelFlags = c.flags;
    h.fourcc = c.fourcc;
    h.bits = c.bits;
    h.red = c.r;
    h.green = c.g;
    h.blue = c.b;
    h.alpha = c.a;
    // Data for one 8x4 picture: two blocks when compressed, which is 16 bytes for DXT1 and 32 for
    // the rest, otherwise 32 pixels of bits / 8 bytes. The 24-bit row gets 96 bytes, and the
    // loaded size must equal this number.
    int64_t bytes = c.flags & 0x4 ? (c.fourcc == FourCC("DXT1") ? 16 : 32) : 8 * 4 * (c.bits / 8);
    VKDDS dds;
    EXPECT_EQ(LoadBytes(&dds, WithData(h, bytes), "fmt.dds"), c.ok);
    if (!c.ok) {
      // Logged compares the whole text, so this string has to follow the reader's message letter
      // for letter. A rejected format must also leave no image behind.
      EXPECT_TRUE(Logged("DDS:fmt.dds Unknow format!"));
      EXPECT_EQ(dds.images.count, 0);
      continue;
    }
    EXPECT_TRUE(gLog.empty());
    EXPECT_EQ(dds.format, c.format);
    EXPECT_EQ(dds.d3dFormat, c.d3d);
    EXPECT_EQ(dds.bpp, c.bpp);
    EXPECT_EQ(dds.kind, (c.flags & 0x4) ? VKDDS_PLAIN | VKDDS_COMPRESSED : VKDDS_PLAIN);
    ASSERT_EQ(dds.images.count, 1);
    EXPECT_EQ(dds.images[0]->size, (int)bytes);
  }
}

TEST_F(DDS, KindsAndVolumeChains) {
  // Depth halves along with width and height and stops at 1. For the volume this gives 4 slices of
  // 32 bytes, 2 of 8, then 1 of 8 twice, or 160 bytes in total; a cube instead repeats its 56-byte
  // chain six times.
  struct Case {
    const char* what;
    uint32_t caps2, depth;
    uint32_t kind;
    int images;
    std::vector<int> depths, sizes;
  };
  // 8 x 8 DXT1 with 4 levels: blocks 4, 1, 1, 1 per slice.
  const Case cases[] = {
      {"volume", ddsfix::kCaps2Volume, 4, VKDDS_VOLUME, 1, {4, 2, 1, 1}, {128, 16, 8, 8}},
      {"volume flag without depth is 2D", ddsfix::kCaps2Volume, 0, VKDDS_PLAIN, 1, {1, 1, 1, 1}, {32, 8, 8, 8}},
      {"cube wins over volume", ddsfix::kCaps2Cube | ddsfix::kCaps2Volume, 0, VKDDS_CUBE, 6, {1, 1, 1, 1},
       {32, 8, 8, 8}},
      {"plain", 0, 0, VKDDS_PLAIN, 1, {1, 1, 1, 1}, {32, 8, 8, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Header h;
    h.width = h.height = 8;
    h.mips = 4;
    h.depth = c.depth;
    h.caps2 = c.caps2;
    int64_t total = 0;
    for (int s : c.sizes) total += s;
    std::string file = WithData(h, total * c.images);
    VKDDS dds;
    ASSERT_TRUE(LoadBytes(&dds, file));
    EXPECT_EQ(dds.kind, c.kind | VKDDS_COMPRESSED);
    ASSERT_EQ(dds.images.count, c.images);
    for (int i = 0; i < c.images; ++i) {
      const vkDDSImage& top = *dds.images[i];
      ASSERT_EQ(top.mips.count, 3);
      for (int m = 0; m < 4; ++m) {
        const vkDDSImage& level = m == 0 ? top : top.mips[m - 1];
        EXPECT_EQ(level.depth, c.depths[m]) << m;
        EXPECT_EQ(level.size, c.sizes[m]) << m;
      }
    }
    // Every level was read from where the previous one ended.
    const vkDDSImage& last = dds.images[c.images - 1]->mips[2];
    // The data is random, so the last 8-byte level matches the end of the file only if no earlier
    // level left a gap or overlapped the next.
    EXPECT_EQ(0, memcmp(last.data, file.data() + file.size() - 8, 8));
  }
}

TEST_F(DDS, MipCountZeroOrOneMeansNoSmallerLevels) {
  for (uint32_t mips : {0u, 1u}) {
    Header h;
    h.width = h.height = 8;
    h.mips = mips;
    VKDDS dds;
    // The 32 bytes are enough for the 8x8 top level and nothing more, so reading a further level
    // would run out of data and fail the load.
    ASSERT_TRUE(LoadBytes(&dds, WithData(h, 32)));
    EXPECT_EQ(dds.images[0]->mips.count, 0);
  }
}

// ---- Flips ----

TEST_F(DDS, BlockFlipsMoveOnlyTheRows) {
  VKDDS dds;
  // The first four bytes hold the two end colours and must stay; the last four hold one row of
  // indices each, so a flip just reverses their order.
  unsigned char b1[8] = {1, 2, 3, 4, 0x10, 0x20, 0x30, 0x40};
  dds.FlipDXT1(b1, 1);
  const unsigned char e1[8] = {1, 2, 3, 4, 0x40, 0x30, 0x20, 0x10};
  EXPECT_EQ(0, memcmp(b1, e1, 8));

  // DXT3 alpha takes two bytes per row. The pairs change places, but the order inside a pair
  // stays, or pixels would move sideways.
  unsigned char b3[16] = {0xA0, 0xA1, 0xB0, 0xB1, 0xC0, 0xC1, 0xD0, 0xD1, 1, 2, 3, 4, 0x10, 0x20, 0x30, 0x40};
  dds.FlipDXT3(b3, 1);
  const unsigned char e3[16] = {0xD0, 0xD1, 0xC0, 0xC1, 0xB0, 0xB1, 0xA0, 0xA1, 1, 2, 3, 4, 0x40, 0x30, 0x20, 0x10};
  EXPECT_EQ(0, memcmp(b3, e3, 16));

  // DXT5 alpha: index of pixel (x, y) = (x + 2y) mod 8, packed 3 bits each.
  auto pack = [](const int idx[16], unsigned char* block) {
    uint64_t bits = 0;
    for (int i = 0; i < 16; ++i) bits |= (uint64_t)idx[i] << (3 * i);
    for (int k = 0; k < 6; ++k) block[2 + k] = (unsigned char)(bits >> (8 * k));
  };
  int idx[16], flipped[16];
  // The rows of indices are 0123, 2345, 4567 and 6701, all different, so a misplaced row is
  // noticed. A row takes 12 bits and therefore begins or ends in the middle of a byte, which is
  // why the expected block is built by unpacked index and packed again rather than by moving
  // bytes.
  for (int i = 0; i < 16; ++i) idx[i] = (i % 4 + 2 * (i / 4)) % 8;
  for (int i = 0; i < 16; ++i) flipped[i] = idx[(3 - i / 4) * 4 + i % 4];
  unsigned char b5[16] = {200, 17, 0, 0, 0, 0, 0, 0, 5, 6, 7, 8, 0x10, 0x20, 0x30, 0x40};
  pack(idx, b5);
  unsigned char e5[16];
  memcpy(e5, b5, 16);
  pack(flipped, e5);
  // At this point e5 has its alpha rows flipped and its colour rows as they were, which is what
  // FlipDXT5Alpha has to produce. The colour rows of e5 are reversed afterwards for the check of
  // FlipDXT5.
  unsigned char alphaOnly[16];
  memcpy(alphaOnly, b5, 16);
  dds.FlipDXT5Alpha(alphaOnly);
  EXPECT_EQ(0, memcmp(alphaOnly, e5, 16)) << "FlipDXT5Alpha touches bytes 2..7 only";
  e5[12] = 0x40;
  e5[13] = 0x30;
  e5[14] = 0x20;
  e5[15] = 0x10;
  dds.FlipDXT5(b5, 1);
  EXPECT_EQ(0, memcmp(b5, e5, 16));
}

TEST_F(DDS, BlockFlipsEqualRowFlipsOfTheDecodedBlock) {
  VKDDS dds;
  for (uint32_t fourcc : {VKDDS_DXT1, VKDDS_DXT3, VKDDS_DXT5}) {
    int n = fourcc == VKDDS_DXT1 ? 8 : 16;
    const int count = 300;
    std::string blocks = RandomBytes((size_t)(n * count), fourcc);
    // Both DXT1 modes and both DXT5 alpha modes occur among random blocks; make sure.
    blocks[0] = (char)0x00, blocks[1] = (char)0x10, blocks[2] = (char)0xFF, blocks[3] = (char)0xFF;
    // The forced first block reads as c0 = 0x1000 and c1 = 0xFFFF in DXT1, which selects the
    // three-colour mode. In DXT5 the same bytes are alpha ends 0 and 16, which selects the mode
    // with fixed 0 and 255.
    std::string original = blocks;
    unsigned char* p = (unsigned char*)&blocks[0];
    if (fourcc == VKDDS_DXT1) dds.FlipDXT1(p, count);
    if (fourcc == VKDDS_DXT3) dds.FlipDXT3(p, count);
    if (fourcc == VKDDS_DXT5) dds.FlipDXT5(p, count);
    for (int i = 0; i < count; ++i) {
      std::array<uint32_t, 16> was = DecodeBlock((const unsigned char*)original.data() + n * i, fourcc);
      std::array<uint32_t, 16> now = DecodeBlock(p + n * i, fourcc);
      // Pixel k must equal the old pixel in the mirrored row and the same column, so pixel 1 is
      // compared with old pixel 13. Comparing decoded pixels also shows that the flip left the
      // block's mode and end values intact.
      for (int k = 0; k < 16; ++k) ASSERT_EQ(now[k], was[(3 - k / 4) * 4 + k % 4]) << "block " << i << " pixel " << k;
    }
    if (fourcc == VKDDS_DXT1) dds.FlipDXT1(p, count);
    if (fourcc == VKDDS_DXT3) dds.FlipDXT3(p, count);
    if (fourcc == VKDDS_DXT5) dds.FlipDXT5(p, count);
    EXPECT_EQ(blocks, original) << "flipping twice restores the blocks";
  }
}

TEST_F(DDS, FlipImageEdgeCases) {
  struct Case {
    const char* what;
    const char* fourcc;
    int width, height;
  };
  const Case cases[] = {
      {"4x4: one block row, its rows reversed in place", "DXT1", 4, 4},
      {"8x8: the two block rows exchanged, each reversed", "DXT1", 8, 8},
      {"8x12: odd number of block rows, middle one in place", "DXT3", 8, 12},
      {"16x16 DXT5", "DXT5", 16, 16},
      {"4x2: no whole block row, unchanged", "DXT1", 4, 2},
      {"2x1: unchanged", "DXT5", 2, 1},
      {"8x6: the partial bottom block row stays", "DXT5", 8, 6},
      {"6x8: a partial block at the right edge moves with its row", "DXT1", 6, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Header h;
    h.width = c.width;
    h.height = c.height;
    h.fourcc = FourCC(c.fourcc);
    int blockBytes = h.fourcc == VKDDS_DXT1 ? 8 : 16;
    // Both sides round up to whole blocks: 8x12 DXT3 needs 2 * 3 * 16 = 96 bytes, and 6x8 DXT1
    // needs 2 * 2 * 8 = 32.
    int64_t bytes = (int64_t)((c.width + 3) / 4) * ((c.height + 3) / 4) * blockBytes;
    VKDDS dds;
    ASSERT_TRUE(LoadBytes(&dds, WithData(h, bytes, (uint32_t)(c.width * 100 + c.height))));
    vkDDSImage before = *dds.images[0];
    dds.FlipImage(dds.images[0]);
    int w, hh;
    std::vector<uint32_t> was = DecodeLevel(before, dds.format, &w, &hh);
    // ExpectedFlip gets the real height and not hh. For 8x6 hh is 8, which would count the partial
    // bottom row as whole.
    EXPECT_EQ(DecodeLevel(*dds.images[0], dds.format, &w, &hh), ExpectedFlip(was, w, c.height));
    if (c.height < 4) {
      // Stricter than the decoded comparison, since different blocks can decode to the same
      // pixels; a level without a whole block row must keep its very bytes.
      EXPECT_EQ(0, memcmp(before.data, dds.images[0]->data, (size_t)before.size));
    }
    dds.FlipImage(dds.images[0]);
    EXPECT_EQ(0, memcmp(before.data, dds.images[0]->data, (size_t)before.size));
  }
}

TEST_F(DDS, FlipUncompressedReversesRowsOfEverySlice) {
  struct Case {
    const char* what;
    uint32_t flags, bits, r, g, b, a;
    int width, height, depth;
  };
  const Case cases[] = {
      {"R8G8B8 3x5", 64, 24, 0xFF0000, 0xFF00, 0xFF, 0, 3, 5, 0},
      {"8-bit 5x4", 0x20000, 8, 0xFF, 0, 0, 0, 5, 4, 0},
      {"R5G6B5 2x3", 64, 16, 0xF800, 0x07E0, 0x001F, 0, 2, 3, 0},
      {"A8R8G8B8 volume 3x2x3", 65, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 3, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Header h;
    h.width = c.width;
    h.height = c.height;
    h.depth = c.depth;
    if (c.depth) h.caps2 = ddsfix::kCaps2Volume;
    h.pixelFlags = c.flags;
    h.fourcc = 0;
    h.bits = c.bits;
    h.red = c.r;
    h.green = c.g;
    h.blue = c.b;
    h.alpha = c.a;
    int bpp = (int)c.bits / 8, slices = c.depth ? c.depth : 1;
    // Rows are packed without padding, so the 3-pixel R8G8B8 row takes 9 bytes. The volume has
    // 12-byte rows and 24-byte slices, 72 bytes altogether.
    int row = c.width * bpp, slice = row * c.height;
    std::string file = WithData(h, (int64_t)slice * slices, 99);
    VKDDS dds;
    ASSERT_TRUE(LoadBytes(&dds, file));
    dds.FlipAll();
    const unsigned char* px = dds.images[0]->data;
    const char* src = file.data() + 128;
    for (int s = 0; s < slices; ++s)
      for (int y = 0; y < c.height; ++y)
        EXPECT_EQ(0, memcmp(px + s * slice + y * row, src + s * slice + (c.height - 1 - y) * row, (size_t)row))
            << "slice " << s << " row " << y;
  }
}

// ---- Damaged files ----

TEST_F(DDS, DamagedFilesFailCleanly) {
  // A valid 16 x 16 DXT1 file with its full chain: header, then 128 + 32 + 8 + 8 + 8 bytes.
  Header good;
  good.width = good.height = 16;
  good.mips = 5;
  const std::string base = WithData(good, 184, 5);
  {
    // The undamaged file has to load first; otherwise the failures below could have a cause other
    // than the damage.
    VKDDS dds;
    ASSERT_TRUE(LoadBytes(&dds, base));
  }
  const std::string wrong = "LoadDDS(bad.dds) Wrong File Format!";
  const std::string unknown = "DDS:bad.dds Unknow format!";
  // Builds a file from the same valid 16x16 header with one edit applied, and with as much data as
  // the case asks for. Cases about counts pass 4096 bytes, so that a wrong count is refused for
  // itself and not for lack of data.
  auto header = [](std::function<void(Header&)> edit, int64_t dataBytes) {
    Header h;
    h.width = h.height = 16;
    h.mips = 5;
    edit(h);
    return WithData(h, dataBytes, 5);
  };
  // imagesLeft is the number of images expected to remain after the failed load. An image stays
  // once its top level was read: a short last mip leaves 1, a short top level 0. The cube has
  // three full faces of 184 bytes and 100 more, too few for the 128-byte top of the fourth, so 3
  // remain.
  struct Case {
    const char* what;
    std::string file;
    std::string message;
    int imagesLeft;
  };
  std::string noSpace = base;
  noSpace[3] = '\0';
  std::string lower = base;
  lower[0] = 'd';
  // The 32768 x 32768 row is chosen because its size in bytes is exactly 2^32, which wraps to 0 in
  // 32-bit arithmetic and would then pass a simple comparison with the file size.
  const Case cases[] = {
      {"empty", "", wrong, 0},
      {"three bytes", "DDS", wrong, 0},
      {"DDS without the space", noSpace, wrong, 0},
      {"lower-case magic", lower, wrong, 0},
      {"header cut at 127 bytes", base.substr(0, 127), wrong, 0},
      {"header only", base.substr(0, 128), wrong, 0},
      {"top level one byte short", base.substr(0, 128 + 127), wrong, 0},
      {"last mip one byte short", base.substr(0, base.size() - 1), wrong, 1},
      {"unknown code", header([](Header& h) { h.fourcc = FourCC("ATI2"); }, 64), unknown, 0},
      {"unknown bit count", header([](Header& h) { h.pixelFlags = 64, h.fourcc = 0, h.bits = 12; }, 64), unknown, 0},
      {"width 0", header([](Header& h) { h.width = 0; }, 64), wrong, 0},
      {"height 0", header([](Header& h) { h.height = 0; }, 64), wrong, 0},
      {"width 2^32-1", header([](Header& h) { h.width = 0xFFFFFFFFu; }, 64), wrong, 0},
      {"height 2^31", header([](Header& h) { h.height = 0x80000000u; }, 64), wrong, 0},
      {"width above the limit", header([](Header& h) { h.width = VKDDS::kMaxDimension + 1; }, 64), wrong, 0},
      {"32768 x 32768 x 4 bytes does not fit 32 bits",
       header([](Header& h) { h.width = h.height = 32768, h.mips = 0, h.pixelFlags = 65, h.fourcc = 0, h.bits = 32; },
              64),
       wrong, 0},
      {"mip count one past the chain", header([](Header& h) { h.mips = 6; }, 4096), wrong, 0},
      {"mip count 2^32-1", header([](Header& h) { h.mips = 0xFFFFFFFFu; }, 4096), wrong, 0},
      {"volume depth 2^32-1",
       header([](Header& h) { h.caps2 = ddsfix::kCaps2Volume, h.depth = 0xFFFFFFFFu; }, 4096), wrong, 0},
      {"volume data for one slice of two",
       header([](Header& h) { h.caps2 = ddsfix::kCaps2Volume, h.depth = 2, h.mips = 0; }, 128), wrong, 0},
      {"cube with three faces of six", header([](Header& h) { h.caps2 = ddsfix::kCaps2Cube; }, 184 * 3 + 100), wrong,
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gLog.clear();
    VKDDS dds;
    EXPECT_FALSE(LoadBytes(&dds, c.file, "bad.dds"));
    EXPECT_TRUE(Logged(c.message)) << (gLog.empty() ? "(nothing logged)" : gLog[0].text);
    EXPECT_EQ(dds.images.count, c.imagesLeft) << "the images read before the fault stay";
    for (int i = 0; i < dds.images.count; ++i) {
      const vkDDSImage& top = *dds.images[i];
      EXPECT_NE(top.data, nullptr);
      for (int m = 0; m < top.mips.count; ++m) EXPECT_NE(top.mips[m].data, nullptr);
    }
    dds.FlipAll();  // whatever was kept is consistent enough to flip
  }
  VKDDS dds;
  // The size argument is signed and separate from the pointer, so a null pointer with a positive
  // size and a valid pointer with a negative size must each be refused. The first call also passes
  // a null name.
  EXPECT_FALSE(dds.Load(nullptr, nullptr, 1000));
  EXPECT_FALSE(dds.Load(base.data(), "neg.dds", -5));
}

TEST_F(DDS, ALaterLoadReplacesTheImages) {
  // The default header is a 4x4 DXT1 picture without smaller levels, so one 8-byte block per face
  // is enough.
  Header cube;
  cube.caps2 = ddsfix::kCaps2Cube;
  VKDDS dds;
  ASSERT_TRUE(LoadBytes(&dds, WithData(cube, 6 * 8)));
  EXPECT_EQ(dds.images.count, 6);
  Header plain;
  plain.pixelFlags = 64, plain.fourcc = 0, plain.bits = 24;
  ASSERT_TRUE(LoadBytes(&dds, WithData(plain, 4 * 4 * 3)));
  EXPECT_EQ(dds.images.count, 1);
  EXPECT_EQ(dds.kind, VKDDS_PLAIN);
  EXPECT_EQ(dds.d3dFormat, VKDDS_R8G8B8);
  // A failed load drops the earlier images too: the count goes to 0 instead of leaving the
  // previous picture in place.
  EXPECT_FALSE(LoadBytes(&dds, "DDS?"));
  EXPECT_EQ(dds.images.count, 0);
}

TEST_F(DDS, CopiedLevelsOwnTheirPixels) {
  Header h;
  h.width = h.height = 8;
  h.mips = 4;
  VKDDS dds;
  ASSERT_TRUE(LoadBytes(&dds, WithData(h, 32 + 24)));
  // Copying a level copies its pixels and its whole chain. The flip tests depend on this, because
  // they compare flipped data with copies taken beforehand.
  vkDDSImage copy = *dds.images[0];
  ASSERT_EQ(copy.mips.count, 3);
  EXPECT_NE(copy.data, dds.images[0]->data);
  EXPECT_NE(copy.mips[0].data, dds.images[0]->mips[0].data);
  EXPECT_EQ(0, memcmp(copy.mips[2].data, dds.images[0]->mips[2].data, 8));
  // Writes through the copy and checks that the source keeps its byte, at the deepest level of the
  // chain.
  copy.mips[2].data[0] ^= 0xFF;
  EXPECT_NE(copy.mips[2].data[0], dds.images[0]->mips[2].data[0]);
}

}  // namespace
