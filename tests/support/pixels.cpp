/*
 * Compares colours channel by channel and turns a mismatch between two frames into a readable
 * failure with saved images. The frame check runs the single-colour check on each pixel, and only
 * when a pixel differs does it build a file name from the running test and write both frames.
 * Colours are packed integers throughout; the PNG writer reorders their bytes as it goes.
 */
#include "pixels.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace testpix {

::testing::AssertionResult Near(uint32_t got, uint32_t want, int tol, bool withAlpha) {
  // Shifts 0, 8 and 16 are blue, green and red; the fourth step, 24, reaches alpha.
  for (int s = 0; s < (withAlpha ? 32 : 24); s += 8)
    if (std::abs(Channel(got, s) - Channel(want, s)) > tol) {
      char text[80];
      snprintf(text, sizeof text, "got 0x%08X want 0x%08X (tolerance %d)", got, want, tol);
      return ::testing::AssertionFailure() << text;
    }
  return ::testing::AssertionSuccess();
}

std::string FailedFrameDir() {
#ifdef BRIVANE_FAILED_FRAMES_DIR
  return BRIVANE_FAILED_FRAMES_DIR;
#else
  return std::filesystem::temp_directory_path().string() + "/failed-frames";
#endif
}

bool WritePng(const std::string& path, int width, int height, const uint32_t* px) {
  std::error_code ec;
  // An error here is not reported on its own: if the folder is still missing, fopen below fails
  // and gives false.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info;
  // Built before setjmp, so a libpng error jump does not skip its destructor.
  std::vector<uint8_t> row((size_t)width * 4);
  // libpng reports errors by jumping back here with a nonzero value, which drops through to the
  // cleanup below.
  if (ok && setjmp(png_jmpbuf(png))) ok = false;
  else if (ok) {
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const uint32_t c = px[(size_t)y * width + x];
        // 0x80FF4020 becomes the bytes FF 40 20 80, the RGBA order PNG expects.
        row[x * 4 + 0] = (uint8_t)(c >> 16);
        row[x * 4 + 1] = (uint8_t)(c >> 8);
        row[x * 4 + 2] = (uint8_t)c;
        row[x * 4 + 3] = (uint8_t)(c >> 24);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, info);
  }
  if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  // fclose comes first so the file is closed even after a failure; its result also catches a
  // failed flush.
  return fclose(f) == 0 && ok;
}

::testing::AssertionResult SameFrame(const uint32_t* got, const uint32_t* want, int width, int height, int tol,
                                     const std::string& name) {
  long differ = 0, first = -1;
  const long n = (long)width * height;
  for (long i = 0; i < n; ++i)
    if (!Near(got[i], want[i], tol, true)) {
      if (first < 0) first = i;
      ++differ;
    }
  if (differ == 0) return ::testing::AssertionSuccess();
  std::string stem = FailedFrameDir() + "/";
  if (const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info())
    stem += std::string(t->test_suite_name()) + "." + t->name() + "-";
  for (char& c : stem)
    if (c == ' ' || c == ':') c = '_';
  stem += name;
  // Only the caller's part is cleaned this strictly, since the path before it needs its slashes.
  for (size_t i = stem.size() - name.size(); i < stem.size(); ++i)
    if (!isalnum((unsigned char)stem[i]) && stem[i] != '-' && stem[i] != '_' && stem[i] != '.') stem[i] = '_';
  const bool saved = WritePng(stem + "-got.png", width, height, got) && WritePng(stem + "-want.png", width, height, want);
  char text[160];
  // The index becomes column and row: with width 4, index 6 is (2, 1).
  snprintf(text, sizeof text, "%ld of %ld pixels differ by more than %d; first at (%ld, %ld): got 0x%08X want 0x%08X",
           differ, n, tol, first % width, first / width, got[first], want[first]);
  return ::testing::AssertionFailure() << text << (saved ? "; frames: " + stem + "-{got,want}.png"
                                                          : "; the frames could not be written under " + FailedFrameDir());
}

}  // namespace testpix
