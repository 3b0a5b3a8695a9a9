// DDS test fixtures shared by the image tests: files written by ImageMagick (an encoder
// independent of ours), headers written by hand for layouts ImageMagick cannot produce (cube
// maps, volumes, 16-bit layouts, damaged headers), and small file helpers.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "test_env.h"

namespace ddsfix {

// The real ImageMagick; a plain `convert` on the path may be something else.
constexpr const char* kMagick = "/usr/bin/convert";

inline bool HaveMagick() {
  struct stat st;
  return stat(kMagick, &st) == 0;
}

inline std::string Path(const std::string& name) { return testenv::Dir() + "/" + name; }

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Runs ImageMagick with the arguments; true when it succeeded.
inline bool Magick(const std::string& args) {
  std::string cmd = std::string(kMagick) + " " + args + " 2>/dev/null";
  return system(cmd.c_str()) == 0;
}

// ImageMagick's decoding of a file into raw bytes of the given layout ("bgra", "bgr", "rgba").
inline std::string MagickRaw(const std::string& file, const std::string& layout) {
  std::string out = file + "." + layout + ".raw";
  if (!Magick("'" + file + "[0]' -depth 8 " + layout + ":'" + out + "'")) return std::string();
  return ReadAll(out);
}

inline void Put32(std::string* s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[at + i] = (char)((v >> (8 * i)) & 0xFF);
}

inline uint32_t Get32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= (uint32_t)(uint8_t)s[at + i] << (8 * i);
  return v;
}

inline uint32_t FourCC(const char* c) {
  return (uint32_t)(uint8_t)c[0] | ((uint32_t)(uint8_t)c[1] << 8) | ((uint32_t)(uint8_t)c[2] << 16) |
         ((uint32_t)(uint8_t)c[3] << 24);
}

// The fields of a DDS header the reader looks at.
struct Header {
  uint32_t width = 4, height = 4, depth = 0, mips = 0;
  uint32_t pixelFlags = 0x4;  // four-character code
  uint32_t fourcc = FourCC("DXT1");
  uint32_t bits = 0, red = 0, green = 0, blue = 0, alpha = 0;
  uint32_t caps2 = 0;

  // The 128 bytes of magic and header.
  std::string Bytes() const {
    std::string h(128, '\0');
    memcpy(&h[0], "DDS ", 4);
    Put32(&h, 4, 124);
    uint32_t flags = 0x1 | 0x2 | 0x4 | 0x1000;  // caps, height, width, pixel format
    if (mips) flags |= 0x20000;
    if (depth) flags |= 0x800000;
    Put32(&h, 8, flags);
    Put32(&h, 12, height);
    Put32(&h, 16, width);
    Put32(&h, 24, depth);
    Put32(&h, 28, mips);
    Put32(&h, 76, 32);
    Put32(&h, 80, pixelFlags);
    Put32(&h, 84, fourcc);
    Put32(&h, 88, bits);
    Put32(&h, 92, red);
    Put32(&h, 96, green);
    Put32(&h, 100, blue);
    Put32(&h, 104, alpha);
    uint32_t caps = 0x1000;
    if (mips > 1) caps |= 0x8 | 0x400000;
    if (caps2) caps |= 0x8;
    Put32(&h, 108, caps);
    Put32(&h, 112, caps2);
    return h;
  }
};

constexpr uint32_t kCaps2Cube = 0x200 | 0xFC00;  // cube map with all six faces
constexpr uint32_t kCaps2Volume = 0x200000;

// A cube map assembled from six DDS files of the same size and format: the header of the first
// with the cube-map capability bits, then every file's level data in order. ImageMagick 6 writes
// no cube maps, so the faces come from it and the assembly is ours. Empty when the faces differ
// in size, chain or pixel format.
inline std::string AssembleCube(const std::vector<std::string>& faceFiles) {
  std::string cube;
  for (size_t i = 0; i < faceFiles.size(); ++i) {
    std::string face = ReadAll(faceFiles[i]);
    if (face.size() < 128) return std::string();
    if (i > 0 && (face.compare(12, 8, cube, 12, 8) != 0 || face.compare(28, 4, cube, 28, 4) != 0 ||
                  face.compare(76, 32, cube, 76, 32) != 0)) {
      return std::string();
    }
    if (i == 0) {
      cube = face.substr(0, 128);
      Put32(&cube, 108, Get32(cube, 108) | 0x8);
      Put32(&cube, 112, kCaps2Cube);
    }
    cube += face.substr(128);
  }
  return cube;
}

}  // namespace ddsfix
