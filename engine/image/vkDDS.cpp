/*
 * Turns the bytes of a DDS file into owned images and flips them vertically in place. Load
 * classifies the header into kind, format and bpp, validates the sizes, then walks the content
 * once, face by face and level by level, copying each level into its own buffer. LevelSize is the
 * shared measure: loading uses it to bound each copy, flipping uses it to confirm a buffer is
 * large enough. The flip methods interpret pixels through the kind and format that Load left
 * behind, so they suit images from the latest load.
 */
#include "image/vkDDS.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/vkLog.h"

namespace {

// Layout of the file: magic, then a 124-byte header; pixel data from 128.
constexpr int kHeaderBytes = 128;
// Offsets count from the magic, so each is 4 more than the field's place within the header itself.
constexpr int kHeight = 12;
constexpr int kWidth = 16;
constexpr int kDepth = 24;
constexpr int kMipCount = 28;
constexpr int kPixelFlags = 80;
constexpr int kFourCC = 84;
constexpr int kBitCount = 88;
constexpr int kRedMask = 92;
constexpr int kGreenMask = 96;
constexpr int kBlueMask = 100;
constexpr int kAlphaMask = 104;
constexpr int kCaps2 = 112;

constexpr uint32_t kPixelFourCC = 0x4;
constexpr uint32_t kCaps2Cube = 0x200;
constexpr uint32_t kCaps2Volume = 0x200000;

// Assembles the value byte by byte, so neither the host's byte order nor the alignment of p
// matters. There is no bounds check: Load first makes sure all 128 header bytes are present.
uint32_t Read32(const unsigned char* p, int at) {
  return (uint32_t)p[at] | ((uint32_t)p[at + 1] << 8) | ((uint32_t)p[at + 2] << 16) | ((uint32_t)p[at + 3] << 24);
}

// Stops at 1 rather than 0, so the sides of a non-square image shrink independently: 8 x 2 gives 4
// x 1, 2 x 1, then 1 x 1.
int Half(int v) { return v > 1 ? v / 2 : 1; }

// Levels of a full chain: one per halving of the largest dimension until it reaches 1.
int ChainLength(int width, int height, int depth) {
  int largest = width;
  if (height > largest) largest = height;
  if (depth > largest) largest = depth;
  // The top level counts too: 256 x 64 x 1 takes eight halvings to reach 1 and so has nine levels.
  int levels = 1;
  while (largest > 1) {
    largest /= 2;
    ++levels;
  }
  return levels;
}

void Swap(unsigned char* a, unsigned char* b, int n) {
  for (int i = 0; i < n; ++i) {
    unsigned char t = a[i];
    a[i] = b[i];
    b[i] = t;
  }
}

// Reverses the four row-index bytes of a colour block (one byte per row of 2-bit indices).
void FlipColourRows(unsigned char* rows) {
  unsigned char t = rows[0];
  rows[0] = rows[3];
  rows[3] = t;
  t = rows[1];
  rows[1] = rows[2];
  rows[2] = t;
}

}  // namespace

int64_t VKDDS::LevelSize(int width, int height, int depth, bool compressed, uint32_t fourcc, int bpp) {
  if (width <= 0 || height <= 0 || depth <= 0 || bpp <= 0) return -1;
  int64_t bytes;
  if (compressed) {
    // Partial blocks are stored whole, hence the rounding up: a 5 x 5 DXT1 level has 2 x 2 blocks
    // of 8 bytes, 32 in all. bpp plays no part here but must still be positive.
    int64_t blockBytes = fourcc == VKDDS_DXT1 ? 8 : 16;
    bytes = ((int64_t)(width + 3) / 4) * ((int64_t)(height + 3) / 4) * blockBytes;
  } else {
    bytes = (int64_t)width * height * bpp;
  }
  bytes *= depth;
  return bytes > 0x7FFFFFFF ? -1 : bytes;
}

VKDDS::~VKDDS() { Release(); }

// Resets the format fields along with the images, so a load that fails early leaves no description
// of the previous file.
void VKDDS::Release() {
  images.DeleteAll();
  kind = format = 0;
  d3dFormat = bpp = 0;
}

bool VKDDS::Load(const void* content, const char* name, int contentSize) {
  Release();
  if (!name) name = "";
  const unsigned char* p = static_cast<const unsigned char*>(content);
  // The order matters: memcmp may read four bytes only once the pointer and the minimum length
  // have been checked.
  if (!p || contentSize < 4 || memcmp(p, "DDS ", 4) != 0 || contentSize < kHeaderBytes) {
    vkLog(VKLOG_ERROR, "LoadDDS(%s) Wrong File Format!", name);
    return false;
  }

  uint32_t caps2 = Read32(p, kCaps2);
  uint32_t headerDepth = Read32(p, kDepth);
  int faces = 1;
  // The cube flag wins when both are set, and a volume flag with a depth of 0 counts as a plain
  // texture.
  if (caps2 & kCaps2Cube) {
    kind = VKDDS_CUBE;
    faces = 6;
  } else if ((caps2 & kCaps2Volume) && headerDepth != 0) {
    kind = VKDDS_VOLUME;
  } else {
    kind = VKDDS_PLAIN;
  }

  uint32_t flags = Read32(p, kPixelFlags);
  uint32_t bits = Read32(p, kBitCount);
  bool compressed = (flags & kPixelFourCC) != 0;
  if (compressed) {
    kind |= VKDDS_COMPRESSED;
    format = Read32(p, kFourCC);
    if (format == VKDDS_DXT1) {
      bpp = 3;
    } else if (format == VKDDS_DXT3 || format == VKDDS_DXT5) {
      bpp = 4;
    } else {
      vkLog(VKLOG_ERROR, "DDS:%s Unknow format!", name);
      return false;
    }
  } else {
    uint32_t red = Read32(p, kRedMask), green = Read32(p, kGreenMask);
    uint32_t blue = Read32(p, kBlueMask), alpha = Read32(p, kAlphaMask);
    // Provisional: the 16-bit cases below replace it with 64 or 65, whatever flags the file
    // carries, while the other cases keep the file's value.
    format = flags;
    if (flags == 65 && bits == 32) {
      d3dFormat = VKDDS_A8R8G8B8;
      bpp = 4;
    } else if (flags == 64 && bits == 32) {
      d3dFormat = VKDDS_X8R8G8B8;
      bpp = 4;
    } else if (flags == 64 && bits == 24) {
      d3dFormat = VKDDS_R8G8B8;
      bpp = 3;
    } else if (bits == 8) {
      bpp = 1;
    } else if (bits == 16 && red == 0xF800 && green == 0x07E0 && blue == 0x001F) {
      d3dFormat = VKDDS_R5G6B5;
      format = 64;
      bpp = 2;
    } else if (bits == 16 && red == 0x7C00 && green == 0x03E0 && blue == 0x001F) {
      // X1R5G5B5 files (no alpha mask) are read as A1R5G5B5 too.
      d3dFormat = VKDDS_A1R5G5B5;
      format = 65;
      bpp = 2;
    } else if (bits == 16 && red == 0x0F00 && green == 0x00F0 && blue == 0x000F && alpha == 0xF000) {
      d3dFormat = VKDDS_A4R4G4B4;
      format = 65;
      bpp = 2;
    } else {
      vkLog(VKLOG_ERROR, "DDS:%s Unknow format!", name);
      return false;
    }
  }

  // The sizes come from the file: everything below is checked before it is used.
  uint32_t width = Read32(p, kWidth), height = Read32(p, kHeight);
  uint32_t depth = headerDepth == 0 ? 1 : headerDepth;
  uint32_t mipCount = Read32(p, kMipCount);
  const uint32_t maxDim = (uint32_t)kMaxDimension;
  // Compared as unsigned, so a value with the top bit set is refused instead of turning negative
  // in the casts. ChainLength is reached only with sides up to 32768, which limits the chain to 16
  // levels.
  if (width == 0 || height == 0 || width > maxDim || height > maxDim || depth > maxDim ||
      mipCount > (uint32_t)ChainLength((int)width, (int)height, (int)depth)) {
    vkLog(VKLOG_ERROR, "LoadDDS(%s) Wrong File Format!", name);
    return false;
  }
  int levels = mipCount == 0 ? 1 : (int)mipCount;

  // Shared by all calls of readLevel, which makes the expected order explicit: the first face with
  // all its smaller levels, then the next face.
  int64_t at = kHeaderBytes;
  // Copies one level from the current position; false when the content ends first.
  auto readLevel = [&](vkDDSImage* level, int w, int h, int d) {
    int64_t bytes = LevelSize(w, h, d, compressed, format, bpp);
    // Compares with the bytes that remain, and also catches the -1 of LevelSize before it could
    // become a huge allocation.
    if (bytes <= 0 || bytes > (int64_t)contentSize - at) return false;
    // Must come from malloc, because vkImage releases data with free.
    level->data = static_cast<unsigned char*>(malloc((size_t)bytes));
    if (!level->data) return false;
    memcpy(level->data, p + at, (size_t)bytes);
    at += bytes;
    level->width = w;
    level->height = h;
    level->depth = d;
    level->bpp = bpp;
    level->size = (int)bytes;
    return true;
  };

  for (int face = 0; face < faces; ++face) {
    vkDDSImage* image = new (std::nothrow) vkDDSImage;
    if (!image) return false;
    if (!readLevel(image, (int)width, (int)height, (int)depth)) {
      // The image is not in the list yet, so it has to be deleted here; once Add succeeds the list
      // owns it and later failures leave it alone.
      delete image;
      vkLog(VKLOG_ERROR, "LoadDDS(%s) Wrong File Format!", name);
      return false;
    }
    if (images.Add(image) < 0) {
      delete image;
      return false;
    }
    // Sized once before reading, so readLevel can fill the elements in place.
    if (levels > 1 && !image->mips.SetCount(levels - 1)) return false;
    int w = (int)width, h = (int)height, d = (int)depth;
    for (int level = 0; level + 1 < levels; ++level) {
      w = Half(w);
      h = Half(h);
      d = Half(d);
      if (!readLevel(&image->mips.items[level], w, h, d)) {
        // level is the index of the one that failed, hence also the number of good ones: a failure
        // at index 2 keeps two.
        image->mips.SetCount(level);  // keep the levels that were read
        vkLog(VKLOG_ERROR, "LoadDDS(%s) Wrong File Format!", name);
        return false;
      }
    }
  }
  return true;
}

void VKDDS::FlipDXT1(unsigned char* blocks, int count) {
  if (!blocks) return;
  // An 8-byte block starts with two 16-bit colours, which hold for the whole block; only the index
  // rows after them, from byte 4, change order.
  for (int i = 0; i < count; ++i) FlipColourRows(blocks + 8 * i + 4);
}

void VKDDS::FlipDXT3(unsigned char* blocks, int count) {
  if (!blocks) return;
  for (int i = 0; i < count; ++i) {
    unsigned char* b = blocks + 16 * i;
    // Explicit alpha: four rows of 16 bits.
    Swap(b + 0, b + 6, 2);
    // Rows 0 and 3 have been exchanged, now rows 1 and 2. The colour block begins at byte 8, which
    // puts its indices at byte 12.
    Swap(b + 2, b + 4, 2);
    FlipColourRows(b + 12);
  }
}

void VKDDS::FlipDXT5Alpha(unsigned char* block) {
  if (!block) return;
  // Bytes 2..7 hold sixteen 3-bit indices, little-endian, four rows of 12 bits.
  uint64_t bitsIn = 0;
  // A 12-bit row straddles byte boundaries, so the six bytes are gathered into one 48-bit number
  // before rows are moved. The two alpha endpoints in bytes 0 and 1 stay untouched.
  for (int i = 0; i < 6; ++i) bitsIn |= (uint64_t)block[2 + i] << (8 * i);
  uint64_t bitsOut = 0;
  for (int row = 0; row < 4; ++row) {
    uint64_t r = (bitsIn >> (12 * row)) & 0xFFF;
    // Row 0 moves from bits 0..11 to bits 36..47, row 1 from bits 12..23 to bits 24..35, and the
    // other two the opposite way.
    bitsOut |= r << (12 * (3 - row));
  }
  for (int i = 0; i < 6; ++i) block[2 + i] = (unsigned char)(bitsOut >> (8 * i));
}

void VKDDS::FlipDXT5(unsigned char* blocks, int count) {
  if (!blocks) return;
  for (int i = 0; i < count; ++i) {
    unsigned char* b = blocks + 16 * i;
    FlipDXT5Alpha(b);
    FlipColourRows(b + 12);
  }
}

void VKDDS::FlipImage(vkDDSImage* image) {
  if (!image || !image->data || image->width <= 0 || image->height <= 0 || image->depth <= 0) return;
  bool compressed = (kind & VKDDS_COMPRESSED) != 0;
  int64_t need = LevelSize(image->width, image->height, image->depth, compressed, format, image->bpp);
  // A level whose buffer is smaller than its sizes say is left alone rather than overrun.
  if (need <= 0 || need > image->size) return;
  // Divides exactly, since LevelSize multiplied one slice by the depth. For block data a slice
  // includes a partial bottom block row.
  int64_t slice = need / image->depth;
  for (int s = 0; s < image->depth; ++s) {
    unsigned char* pixels = image->data + slice * s;
    if (!compressed) {
      vkImage::FlipRows(pixels, image->width, image->height, image->bpp);
      continue;
    }
    // Only whole block rows can be flipped without decompressing; a level under 4 rows high
    // has none and stays as it is. A row holds every stored block, including a partial one at
    // the right edge of a width that is not a multiple of 4.
    int rows = image->height / 4;
    int perRow = (image->width + 3) / 4;
    int blockBytes = format == VKDDS_DXT1 ? 8 : 16;
    int rowBytes = perRow * blockBytes;
    // Reverses the pixel rows inside each block; the swap below then moves the block rows. Both
    // are needed: at height 16, pixel row 0 becomes row 3 of its block, and its block row goes
    // from 0 to 3, so it lands on row 15.
    auto flipBlocks = [&](unsigned char* row) {
      if (format == VKDDS_DXT1) {
        FlipDXT1(row, perRow);
      } else if (format == VKDDS_DXT3) {
        FlipDXT3(row, perRow);
      } else {
        FlipDXT5(row, perRow);
      }
    };
    for (int i = 0; i < rows / 2; ++i) {
      unsigned char* top = pixels + (int64_t)i * rowBytes;
      unsigned char* bottom = pixels + (int64_t)(rows - 1 - i) * rowBytes;
      flipBlocks(top);
      flipBlocks(bottom);
      Swap(top, bottom, rowBytes);
    }
    // With an odd number of block rows the middle one has no partner but must still be reversed
    // inside: at height 12, block row 1 stays in place while rows 0 and 2 change places.
    if (rows % 2 == 1) flipBlocks(pixels + (int64_t)(rows / 2) * rowBytes);
  }
}

// Flipping is its own inverse, so a second call restores the stored order; call it once per load.
void VKDDS::FlipAll() {
  for (int i = 0; i < images.count; ++i) {
    vkDDSImage* image = images.items[i];
    if (!image) continue;
    FlipImage(image);
    for (int m = 0; m < image->mips.count; ++m) FlipImage(&image->mips.items[m]);
  }
}
