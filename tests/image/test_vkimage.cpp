// The vkimage tool: its listing of DDS chains and cube faces, the PNG it writes (compared with
// ImageMagick's own reading of the same input), scaling, and its failures.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dds_fixture.h"
#include "image/ImgScale.h"
#include "image/vkImage.h"

namespace {

// Drives the built vkimage program through the shell and judges it from outside, by exit status,
// captured text and the picture it writes. Inputs come either from ImageMagick or byte by byte
// from the DDS fixture, are handed to Tool, and the resulting PNG is read back as raw bytes for
// comparison with ImageMagick's reading or with hand-computed values. The scaling test also runs
// ImgScale in this process as its reference. Tests that need ImageMagick check for it before
// making any input, and the failure test builds its files by hand so that it runs without it.
struct Result {
  int status = -1;
  std::string out, err;
};

// Runs vkimage with the arguments (each quoted); exit status, stdout and stderr.
Result Tool(const std::vector<std::string>& args) {
  // The counter gives each run its own .out and .err files, so a later run in the same process
  // does not overwrite an earlier one's output.
  static int n = 0;
  std::string stem = ddsfix::Path("run" + std::to_string(++n));
  std::string cmd = std::string(BRIVANE_BIN_DIR) + "/vkimage";
  // Single quotes keep spaces and shell characters in a path literal; an argument must therefore
  // not contain a single quote itself.
  for (const std::string& a : args) cmd += " '" + a + "'";
  cmd += " >'" + stem + ".out' 2>'" + stem + ".err'";
  Result r;
  int raw = system(cmd.c_str());
  // system() returns a wait status, not the exit code. A run that did not exit normally becomes
  // -1, which matches none of the expected codes 0, 1 and 2.
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = ddsfix::ReadAll(stem + ".out");
  r.err = ddsfix::ReadAll(stem + ".err");
  return r;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The arguments go to the shell unescaped, so they carry their own quoting, and the output path is
// appended last, as convert expects. A failed conversion is recorded without stopping the caller,
// which still receives the path.
std::string Make(const std::string& name, const std::string& args) {
  std::string path = ddsfix::Path(name);
  EXPECT_TRUE(ddsfix::Magick(args + " '" + path + "'")) << args;
  return path;
}

// The width and height ImageMagick reads from a file.
std::string MagickSize(const std::string& file) {
  // The text goes through a side file because Magick's own result only tells success; a 9 by 5
  // picture gives "9x5".
  std::string out = file + ".size";
  ddsfix::Magick("'" + file + "' -format '%wx%h' info:'" + out + "'");
  return ddsfix::ReadAll(out);
}

// Largest difference between bytes at the same position. Unequal lengths give 1000, above the 255
// that two bytes can differ by, so a tolerance check fails. The uint8_t casts matter where char is
// signed: 0xFF against 0x01 must count as 254, not 2.
int WorstDifference(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return 1000;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs((int)(uint8_t)a[i] - (int)(uint8_t)b[i]));
  return worst;
}

// A macro rather than a function, because GTEST_SKIP returns from the function it is expanded in;
// inside a helper it would leave only the helper and the test would go on.
#define NEED_MAGICK() \
  if (!ddsfix::HaveMagick()) GTEST_SKIP() << "ImageMagick is not installed at /usr/bin/convert"

TEST(VkImage, ListsTheMipChainAndWritesTheDecodedTopLevel) {
  NEED_MAGICK();
  struct Case {
    const char* name;
    const char* args;
    std::vector<std::string> lines;
    int bpp;
  };
  // Sizes follow from 4 x 4 blocks, 8 bytes each in DXT1 and 16 in DXT5, with partial blocks
  // rounded up: 32 x 16 is 8 * 4 blocks, 256 bytes, while 2 x 1 still takes one whole block of 8.
  // The mipmaps define counts the levels below the top, so 5 yields levels 0 to 5.
  const Case cases[] = {
      {"t_dxt1.dds", "-size 32x16 -seed 5 plasma:fractal -define dds:compression=dxt1 -define dds:mipmaps=5",
       {"dds 2d DXT1, 1 image(s)", "image 0 level 0: 32 x 16 x 1, 256 bytes", "image 0 level 1: 16 x 8 x 1, 64 bytes",
        "image 0 level 2: 8 x 4 x 1, 16 bytes", "image 0 level 3: 4 x 2 x 1, 8 bytes",
        "image 0 level 4: 2 x 1 x 1, 8 bytes", "image 0 level 5: 1 x 1 x 1, 8 bytes"},
       3},
      {"t_dxt5.dds",
       "-size 16x8 -seed 6 plasma:fractal -alpha set -channel A -fx 'i/w' +channel -define dds:compression=dxt5 "
       "-define dds:mipmaps=1",
       {"dds 2d DXT5, 1 image(s)", "image 0 level 0: 16 x 8 x 1, 128 bytes", "image 0 level 1: 8 x 4 x 1, 32 bytes"},
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dds = Make(c.name, c.args);
    std::string png = dds + ".png";
    Result r = Tool({dds, "-o", png});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& line : c.lines) EXPECT_TRUE(Has(r.out, line + "\n")) << line << "\n" << r.out;
    EXPECT_TRUE(Has(r.out, "bytes per pixel " + std::to_string(c.bpp) + "\n")) << r.out;
    // The first entry of lines is the heading, so size - 1 is the first level number past the end:
    // 7 entries for DXT1 mean levels 0 to 5, and "level 6:" must be absent.
    EXPECT_FALSE(Has(r.out, "level " + std::to_string(c.lines.size() - 1) + ":")) << "no level beyond the chain";
    // The picture is the decompressed top level; ImageMagick's decoding of the same file agrees.
    int worst = WorstDifference(ddsfix::MagickRaw(png, "bgra"), ddsfix::MagickRaw(dds, "bgra"));
    // The slack of 2 allows for decoders rounding interpolated block colours differently.
    EXPECT_LE(worst, 2);
  }
}

TEST(VkImage, UncompressedDDSAndPngWrittenExactly) {
  NEED_MAGICK();
  struct Case {
    const char* name;
    const char* args;
    const char* layout;
    int bpp;
  };
  const Case cases[] = {
      {"u_rgb.dds", "-size 9x5 gradient:'#204060'-'#f08010' -depth 8 -define dds:compression=none", "bgr", 3},
      {"u_rgba.dds",
       "-size 8x4 gradient:'#ff0000'-'#00ffff' -alpha set -channel A -fx 'j/h' +channel -depth 8 "
       "-define dds:compression=none -define dds:mipmaps=2",
       "bgra", 4},
      {"p_rgb.png", "-size 7x6 gradient:'#123456'-'#fedcba' -depth 8", "bgr", 3},
      // Without a background chunk, which would make the decoder composite the alpha away.
      {"p_rgba.png",
       "-size 7x6 gradient:'#ff8000'-'#0080ff' -alpha set -channel A -fx 'i/w' +channel -depth 8 "
       "-define png:exclude-chunk=bKGD",
       "bgra", 4},
      // BMP3: the 40-byte header, pixel rows at offset 54.
      {"b_rgb.bmp", "-size 5x3 gradient:'#ff0000'-'#0000ff' -depth 8 -type TrueColor", "bgr", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string in = ddsfix::Path(c.name);
    // The BMP3: prefix stands outside the quotes and the shell joins the two parts, which makes
    // ImageMagick write that header variant instead of choosing one itself.
    std::string target = (strstr(c.name, ".bmp") ? "BMP3:'" : "'") + in + "'";
    ASSERT_TRUE(ddsfix::Magick(std::string(c.args) + " " + target));
    std::string png = in + ".out.png";
    Result r = Tool({in, "-o", png});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "bytes per pixel " + std::to_string(c.bpp) + "\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "width " + MagickSize(in).substr(0, MagickSize(in).find('x')) + "\n")) << r.out;
    std::string expected = ddsfix::MagickRaw(in, c.layout);
    // Without this, two failed readings would compare as equal empty strings.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(ddsfix::MagickRaw(png, c.layout), expected);
    // Equal bytes alone do not fix the shape: 9 x 5 and 5 x 9 hold the same number of pixels.
    EXPECT_EQ(MagickSize(png), MagickSize(in));
  }
}

TEST(VkImage, WidensSixteenAndEightBitLayouts) {
  NEED_MAGICK();
  struct Case {
    const char* name;
    uint32_t flags, bits, r, g, b, a;
    std::vector<uint16_t> pixels;  // 2 x 2, little-endian words (bytes for 8-bit)
    const char* layout;
    std::string expected;
  };
  // Narrow channels are expected to fill the byte by repeating their top bits. In r5g6b5, 0x8410
  // has red 16, green 32 and blue 16: (16 << 3) | (16 >> 2) is 0x84 and (32 << 2) | (32 >> 4) is
  // 0x82. In a4r4g4b4, 0x1234 becomes alpha 0x11, red 0x22, green 0x33, blue 0x44. The strings
  // carry explicit lengths because a zero byte would otherwise end them.
  const Case cases[] = {
      {"r5g6b5", 64, 16, 0xF800, 0x07E0, 0x001F, 0, {0xF800, 0x07E0, 0x001F, 0x8410}, "rgb",
       std::string("\xFF\0\0\0\xFF\0\0\0\xFF\x84\x82\x84", 12)},
      {"a1r5g5b5", 65, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, {0xFC00, 0x03E0, 0x801F, 0xFFFF}, "rgba",
       std::string("\xFF\0\0\xFF\0\xFF\0\0\0\0\xFF\xFF\xFF\xFF\xFF\xFF", 16)},
      {"x1r5g5b5", 64, 16, 0x7C00, 0x03E0, 0x001F, 0, {0x7C00, 0x03E0, 0x001F, 0x4210}, "rgb",
       std::string("\xFF\0\0\0\xFF\0\0\0\xFF\x84\x84\x84", 12)},
      {"a4r4g4b4", 65, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, {0xFF00, 0x80F0, 0x000F, 0x1234}, "rgba",
       std::string("\xFF\0\0\xFF\0\xFF\0\x88\0\0\xFF\0\x22\x33\x44\x11", 16)},
      {"grey8", 0x20000, 8, 0xFF, 0, 0, 0, {0x00, 0x40, 0x80, 0xFF}, "gray", std::string("\0\x40\x80\xFF", 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ddsfix::Header h;
    h.width = h.height = 2;
    h.pixelFlags = c.flags, h.fourcc = 0, h.bits = c.bits;
    h.red = c.r, h.green = c.g, h.blue = c.b, h.alpha = c.a;
    std::string file = h.Bytes();
    // Low byte first; an 8-bit layout stores only that byte, so the four pixels take 4 bytes
    // instead of 8.
    for (uint16_t p : c.pixels) {
      file.push_back((char)(p & 0xFF));
      if (c.bits == 16) file.push_back((char)(p >> 8));
    }
    std::string dds = ddsfix::Path(std::string(c.name) + ".dds");
    ddsfix::WriteAll(dds, file);
    Result r = Tool({dds, "-o", dds + ".png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ddsfix::MagickRaw(dds + ".png", c.layout), c.expected);
  }
}

TEST(VkImage, ListsTheFacesOfACubeMap) {
  NEED_MAGICK();
  std::vector<std::string> faces;
  // Red rises by 40 from face to face (0, 40, up to 200), so taking the wrong face for the picture
  // would exceed the tolerance of 2 below.
  for (int i = 0; i < 6; ++i)
    faces.push_back(Make("cf" + std::to_string(i) + ".dds", "-size 8x8 xc:'rgb(" + std::to_string(40 * i) +
                                                               ",90,200)' -alpha set -define dds:compression=dxt5 "
                                                               "-define dds:mipmaps=3"));
  std::string cube = ddsfix::Path("cube.dds");
  ddsfix::WriteAll(cube, ddsfix::AssembleCube(faces));
  std::string png = cube + ".png";
  Result r = Tool({cube, "-o", png});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "dds cube DXT5, 6 image(s)\n")) << r.out;
  for (int f = 0; f < 6; ++f) {
    EXPECT_TRUE(Has(r.out, "face " + std::to_string(f) + " level 0: 8 x 8 x 1, 64 bytes\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "face " + std::to_string(f) + " level 3: 1 x 1 x 1, 16 bytes\n")) << r.out;
  }
  // The picture is the first face.
  EXPECT_LE(WorstDifference(ddsfix::MagickRaw(png, "bgra"), ddsfix::MagickRaw(faces[0], "bgra")), 2);
}

TEST(VkImage, ScalesWithTheEngineScaler) {
  NEED_MAGICK();
  // The single red point breaks the symmetry of a vertical grey gradient, on which swapped
  // channels or errors in horizontal scaling would not show.
  std::string in = Make("s_src.png", "-size 6x4 gradient:'#000000'-'#ffffff' -fill '#ff0000' -draw 'point 1,1' "
                                     "-depth 8 -type TrueColor");
  for (int filter : {0, 1, 4}) {
    SCOPED_TRACE(filter);
    std::string png = in + std::to_string(filter) + ".png";
    Result r = Tool({in, "--scale", "11x3", "--filter", std::to_string(filter), "-o", png});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "scaled 11 x 3 filter " + std::to_string(filter) + "\n")) << r.out;
    EXPECT_EQ(MagickSize(png), "11x3");
    // The same scaling done here on ImageMagick's reading of the source gives the same pixels.
    std::string src = ddsfix::MagickRaw(in, "bgr");
    // The dimensions below are written in by hand, so the buffer must hold exactly 6 * 4 * 3 = 72
    // bytes before the scaler reads it.
    ASSERT_EQ(src.size(), 6u * 4 * 3);
    vkImage img;
    img.width = 6, img.height = 4, img.bpp = 3, img.size = (int)src.size();
    img.data = (unsigned char*)malloc(src.size());
    memcpy(img.data, src.data(), src.size());
    ImgScale s(filter);
    // Scale works in place: afterwards data and size describe the 11 x 3 result, which is what the
    // comparison reads.
    ASSERT_TRUE(s.Scale(&img, 11, 3));
    EXPECT_EQ(ddsfix::MagickRaw(png, "bgr"), std::string((const char*)img.data, (size_t)img.size));
  }
  // A DDS file is scaled after its blocks are decoded.
  std::string dds = Make("s_src.dds", "-size 8x8 xc:'#3080c0' -define dds:compression=dxt1");
  Result r = Tool({dds, "--scale", "3x5", "-o", dds + ".png"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(MagickSize(dds + ".png"), "3x5");
}

TEST(VkImage, FailuresExitNonZeroWithTheMessages) {
  std::string good = ddsfix::Path("f_good.dds");
  ddsfix::Header h;
  h.width = h.height = 8;
  h.mips = 4;
  // Four levels of an 8 x 8 picture at 8 bytes a block: 32 bytes for the top level, then one block
  // each for 4 x 4, 2 x 2 and 1 x 1, 24 in all.
  ddsfix::WriteAll(good, h.Bytes() + std::string(32 + 24, '\x11'));
  // The intact file has to pass first, otherwise the failures of its damaged copies would prove
  // nothing.
  ASSERT_EQ(Tool({good}).status, 0);

  std::string truncated = ddsfix::Path("f_short.dds");
  // Keeps the 128 bytes of magic and header, the whole top level and the 8 bytes of level 1, so
  // the data ends inside the mip chain.
  ddsfix::WriteAll(truncated, ddsfix::ReadAll(good).substr(0, 128 + 40));
  std::string unknown = ddsfix::Path("f_unknown.dds");
  h.fourcc = ddsfix::FourCC("BC7X");
  ddsfix::WriteAll(unknown, h.Bytes() + std::string(64, '\0'));
  std::string noSpace = ddsfix::Path("f_magic.dds");
  // Only the fourth byte of the magic changes, from a space to an underscore; the rest stays
  // valid.
  ddsfix::WriteAll(noSpace, "DDS_" + ddsfix::ReadAll(good).substr(4));
  std::string odd = ddsfix::Path("f_picture.xyz");
  ddsfix::WriteAll(odd, "not a picture");
  std::string brokenPng = ddsfix::Path("f_broken.png");
  // The PNG signature is intact but no valid chunk follows, so the failure comes from decoding
  // rather than from an unknown file type.
  ddsfix::WriteAll(brokenPng, "\x89PNG\r\n\x1a\nrest is missing");

  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> messages;
  };
  // Status 1 goes with files that cannot be read, understood or written, status 2 with a faulty
  // command line. The option cases use the good file, so that the option alone is to blame; both a
  // zero width and one of 70000 must be refused.
  const Case cases[] = {
      {{truncated}, 1, {"LoadDDS(" + truncated + ") Wrong File Format!"}},
      {{unknown}, 1, {"DDS:" + unknown + " Unknow format!"}},
      {{noSpace}, 1, {"LoadDDS(" + noSpace + ") Wrong File Format!"}},
      {{odd}, 1, {odd + ":Image Format not support", odd + ":can't read image!"}},
      {{brokenPng, "-o", brokenPng + ".png"}, 1, {brokenPng + ":can't read image!"}},
      {{ddsfix::Path("missing.png")}, 1, {"cannot read"}},
      {{}, 2, {"usage"}},
      {{good, "--scale", "0x4"}, 2, {"bad size"}},
      {{good, "--scale", "70000x4"}, 2, {"bad size"}},
      {{good, "--filter", "x"}, 2, {"bad filter"}},
      {{good, "--bogus"}, 2, {"usage"}},
      {{good, "-o", ddsfix::Path("no/such/dir/out.png")}, 1, {"cannot write"}},
  };
  for (const Case& c : cases) {
    // The empty check comes first because the case without arguments has no args[0] to name.
    SCOPED_TRACE(c.args.empty() ? "(no arguments)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    Result r = Tool(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const std::string& m : c.messages) EXPECT_TRUE(Has(r.err, m)) << m << "\n" << r.err;
  }
}

}  // namespace
