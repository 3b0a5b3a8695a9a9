// The DirectDraw Surface reader: a DDS file already in memory becomes a list of images (one for a
// plain or volume texture, six for a cube map), each with its chain of smaller mip levels. Pixel
// data is copied as stored - block-compressed data stays compressed - together with what a device
// needs to create a texture of the matching Direct3D format. The reader also turns images upside
// down for back ends whose textures start with the bottom row, DXT data included, without
// decompressing it.
#pragma once
#include <cstdint>

#include "core/vkList.h"
#include "image/vkImage.h"

// One level of one image. The top level of an image owns the smaller levels in mips; theirs stay
// empty. size counts all slices of the level.
class vkDDSImage : public vkImage {
 public:
  int depth = 1;                  // slices; 1 for a 2D level
  vk::List<vkDDSImage> mips;      // the smaller levels, largest first
};

// Kind flags.
#define VKDDS_PLAIN 0x2u
#define VKDDS_CUBE 0x4u
#define VKDDS_VOLUME 0x8u
#define VKDDS_COMPRESSED 0x10u

// Four-character codes of the block formats, as stored in the file.
#define VKDDS_FOURCC(a, b, c, d) \
  ((uint32_t)(uint8_t)(a) | ((uint32_t)(uint8_t)(b) << 8) | ((uint32_t)(uint8_t)(c) << 16) | ((uint32_t)(uint8_t)(d) << 24))
#define VKDDS_DXT1 VKDDS_FOURCC('D', 'X', 'T', '1')
#define VKDDS_DXT3 VKDDS_FOURCC('D', 'X', 'T', '3')
#define VKDDS_DXT5 VKDDS_FOURCC('D', 'X', 'T', '5')

// Direct3D 9 format numbers of the uncompressed layouts.
#define VKDDS_R8G8B8 20
#define VKDDS_A8R8G8B8 21
#define VKDDS_X8R8G8B8 22
#define VKDDS_R5G6B5 23
#define VKDDS_A1R5G5B5 25
#define VKDDS_A4R4G4B4 26

class VKDDS {
 public:
  uint32_t kind = 0;       // VKDDS_PLAIN, VKDDS_CUBE or VKDDS_VOLUME, plus VKDDS_COMPRESSED
  uint32_t format = 0;     // the four-character code of block data, else the pixel-format flags
                           // (64 RGB, 65 RGB with alpha; the file's own flags for 8-bit data)
  int d3dFormat = 0;       // VKDDS_R8G8B8 ... for uncompressed data; 0 for block and 8-bit data
  int bpp = 0;             // 1, 2, 3 or 4; 3 for DXT1, 4 for DXT3 and DXT5
  vk::List<vkDDSImage*> images;  // owned: one, or six faces of a cube map in file order

  // Largest width, height or depth accepted. Anything larger is taken for a damaged header.
  static constexpr int kMaxDimension = 32768;

  VKDDS() = default;
  VKDDS(const VKDDS&) = delete;
  VKDDS& operator=(const VKDDS&) = delete;
  virtual ~VKDDS();

  // Reads the contentSize bytes of a DDS file; name is only used in messages. Images of an earlier
  // load are released first. The header must describe a chain the content holds completely:
  // a width, height and depth of 1 to kMaxDimension, a mip count of at most one level per halving
  // of the largest dimension down to 1 (a longer chain is refused, not trimmed, since its levels
  // could not form one texture), and every level's bytes inside the content. Anything else fails
  // with a message in colour 255; the images read before the fault stay in the list.
  virtual bool Load(const void* content, const char* name, int contentSize);
  // Turns one level upside down in place, each slice of a volume on its own. Block data is
  // flipped by whole block rows: a level under 4 rows high stays as it is, and a partial block
  // row at the bottom (a height that is not a multiple of 4) is not moved.
  virtual void FlipImage(vkDDSImage* image);
  // Every image and every mip level.
  virtual void FlipAll();
  // Flip count 4 x 4 blocks of the format in place.
  virtual void FlipDXT1(unsigned char* blocks, int count);
  virtual void FlipDXT3(unsigned char* blocks, int count);
  // The sixteen 3-bit alpha indices in bytes 2..7 of one DXT5 block.
  virtual void FlipDXT5Alpha(unsigned char* block);
  virtual void FlipDXT5(unsigned char* blocks, int count);

  // Bytes of one level: whole 4 x 4 blocks for compressed data, else pixels; all slices. -1 when
  // the result would not fit in 32 bits or a size is not positive.
  static int64_t LevelSize(int width, int height, int depth, bool compressed, uint32_t fourcc, int bpp);

 private:
  void Release();
};
