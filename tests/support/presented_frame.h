// The last frame a window presented, read back through the Direct3D stand-in's test switch:
// width x height pixels (0xAARRGGBB, rows top first). A frame of another size fails the test.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "d3d9/d3d9_test.h"

namespace testframe {

inline std::vector<uint32_t> Presented(HWND window, int width, int height) {
  std::vector<uint32_t> px((size_t)width * height * 4);
  UINT pw = 0, ph = 0;
  EXPECT_TRUE(d3dtest::ReadPresented(window, &pw, &ph, px.data(), (UINT)px.size()));
  EXPECT_EQ(pw, (UINT)width);
  EXPECT_EQ(ph, (UINT)height);
  px.resize((size_t)width * height);
  return px;
}

}  // namespace testframe
