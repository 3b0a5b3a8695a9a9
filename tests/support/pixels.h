// Pixel comparisons shared by the tests: colours within a tolerance per channel, and whole frames
// that, when they differ, are written as PNG files (the frame got and the frame wanted) under the
// build tree's failed-frames/ folder, named after the test, so a failure can be looked at.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace testpix {

inline int Channel(uint32_t c, int shift) { return (int)((c >> shift) & 0xFF); }

// 0xAARRGGBB colours equal within tol in every channel (alpha ignored unless withAlpha).
::testing::AssertionResult Near(uint32_t got, uint32_t want, int tol, bool withAlpha = false);

// Two frames of width x height 0xAARRGGBB pixels (rows top first) equal within tol in every
// channel, alpha included. On a difference the message names the first differing pixel, how many
// differ and the two PNG files written for it; `name` tells frames of one test apart.
::testing::AssertionResult SameFrame(const uint32_t* got, const uint32_t* want, int width, int height, int tol,
                                     const std::string& name);

// Writes 0xAARRGGBB pixels as an 8-bit RGBA PNG, creating the folder; false when it cannot.
bool WritePng(const std::string& path, int width, int height, const uint32_t* px);

// Where failing frames go: <build>/failed-frames.
std::string FailedFrameDir();

}  // namespace testpix
