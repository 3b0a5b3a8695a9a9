// Image scaling: the seven filters, the sample lines of a pass, known results of shrinking and
// enlarging, and the sizes refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "image/ImgScale.h"
#include "image/vkImage.h"

namespace {

// An image of w x h pixels of bpp bytes, pixel (x, y) channel c = value(x, y, c).
vkImage Make(int w, int h, int bpp, const std::function<int(int, int, int)>& value) {
  vkImage img;
  img.width = w;
  img.height = h;
  img.bpp = bpp;
  img.size = w * h * bpp;
  img.data = (unsigned char*)malloc((size_t)img.size);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < bpp; ++c) img.data[(y * w + x) * bpp + c] = (unsigned char)value(x, y, c);
  return img;
}

std::vector<int> Pixels(const vkImage& img) { return std::vector<int>(img.data, img.data + img.size); }

TEST(ImgScale, FilterShapesAndDefaultRadii) {
  struct Case {
    int type;
    float radius, parameter;
    std::vector<std::pair<float, float>> points;  // x, f(x)
  };
  const float g0 = 1.0f / std::sqrt(2.0f * 3.14159265f);
  const float v0 = 1.0f / std::sqrt(2.0f * 3.14159265f * 1.5f);
  const Case cases[] = {
      {0, 0.5f, 0.0f, {{0.0f, 1.0f}, {0.5f, 1.0f}, {-0.5f, 1.0f}, {0.51f, 0.0f}}},
      {1, 1.0f, 0.0f, {{0.0f, 1.0f}, {0.5f, 0.5f}, {-0.25f, 0.75f}, {1.0f, 0.0f}}},
      {5, 1.0f, 0.0f, {{0.0f, 1.0f}, {0.5f, 0.5f}, {1.0f, 0.0f}}},
      {2, 3.0f, 0.0f, {{0.0f, g0}, {1.0f, g0 * std::exp(-0.5f)}, {3.0f, g0 * std::exp(-4.5f)}, {3.01f, 0.0f}}},
      // (0.54 + 0.46 cos 2 pi x) sin(pi x) / (pi x)
      {3, 0.5f, 0.0f, {{0.0f, 1.0f}, {0.25f, 0.54f * 0.9003163f}, {0.5f, 0.08f * 0.6366198f}, {0.6f, 0.0f}}},
      // 0.42 + 0.5 cos(2 pi x) + 0.08 cos(4 pi x) at radius 0.5
      {4, 0.5f, 0.0f, {{0.0f, 1.0f}, {0.25f, 0.34f}, {-0.25f, 0.34f}, {0.5f, 0.0f}, {0.51f, 0.0f}}},
      {6, 3.0f, 1.5f, {{0.0f, v0}, {3.0f, v0 * std::exp(-3.0f)}, {-3.5f, 0.0f}}},
      {7, 0.5f, 0.0f, {{0.0f, 1.0f}, {0.6f, 0.0f}}},   // unknown types are the box
      {-1, 0.5f, 0.0f, {{0.5f, 1.0f}, {0.6f, 0.0f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ImgScale s(c.type);
    EXPECT_FLOAT_EQ(s.radius, c.radius);
    EXPECT_FLOAT_EQ(s.parameter, c.parameter);
    for (auto [x, fx] : c.points) EXPECT_NEAR(s.filter(x, s.radius, s.parameter), fx, 1e-5f) << "x = " << x;
  }
  // SetFilter keeps the shape and replaces radius and parameter.
  ImgScale s(0);
  s.SetFilter(6, 2.0f, 0.5f);
  EXPECT_FLOAT_EQ(s.radius, 2.0f);
  EXPECT_NEAR(s.filter(0.0f, s.radius, s.parameter), 1.0f / std::sqrt(3.14159265f), 1e-5f);
  EXPECT_FLOAT_EQ(s.filter(2.5f, s.radius, s.parameter), 0.0f);
  s.SetFilterType(1);  // a later type brings back its default radius
  EXPECT_FLOAT_EQ(s.radius, 1.0f);
}

TEST(ImgScale, SampleLinesOfAShrinkAndAGrow) {
  // Shrinking 4 -> 2 with the triangle: support 2, factor 0.5, at most five weights a line.
  ImgScale tri(1);
  ASSERT_TRUE(tri.ComputeWeights(2, 4));
  ASSERT_EQ(tri.lines.count, 2);
  EXPECT_EQ(tri.lines[0].first, 0);
  EXPECT_EQ(tri.lines[0].last, 2);
  ASSERT_EQ(tri.lines[0].weights.count, 3);
  EXPECT_FLOAT_EQ(tri.lines[0].weights[0], 2.0f / 3.0f);
  EXPECT_FLOAT_EQ(tri.lines[0].weights[1], 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(tri.lines[0].weights[2], 0.0f);
  EXPECT_EQ(tri.lines[1].first, 0);
  EXPECT_EQ(tri.lines[1].last, 3);
  const float expected[4] = {0.0f, 0.25f, 0.5f, 0.25f};
  ASSERT_EQ(tri.lines[1].weights.count, 4);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(tri.lines[1].weights[i], expected[i]);

  // Growing 5 -> 10 with the triangle: output 3 is centred on 1.5, its range floor(0.5) ..
  // ceil(2.5) holds four sources but a line only three, so the first is dropped.
  ASSERT_TRUE(tri.ComputeWeights(10, 5));
  EXPECT_EQ(tri.lines[3].first, 1);
  EXPECT_EQ(tri.lines[3].last, 3);
  EXPECT_FLOAT_EQ(tri.lines[3].weights[0], 0.5f);
  EXPECT_FLOAT_EQ(tri.lines[3].weights[1], 0.5f);
  EXPECT_FLOAT_EQ(tri.lines[3].weights[2], 0.0f);

  // Every line of every filter covers a valid source range and fits the capacity, and its weights
  // sum to 1 - also where a narrow window reaches no source pixel with a non-zero weight (an
  // output half a pixel or more from every source, when enlarging): that line takes its nearest
  // source pixel.
  for (int type = 0; type <= 6; ++type)
    for (auto [n, o] : {std::pair{2, 4}, {3, 10}, {7, 3}, {16, 5}, {1, 9}, {9, 9}, {8, 4}}) {
      SCOPED_TRACE(testing::Message() << "type " << type << " " << o << " -> " << n);
      ImgScale s(type);
      ASSERT_TRUE(s.ComputeWeights(n, o));
      ASSERT_EQ(s.lines.count, n);
      float scale = (float)n / (float)o;
      float support = scale < 1.0f ? s.radius / scale : s.radius;
      int capacity = 2 * (int)std::ceil(support) + 1;
      for (int i = 0; i < n; ++i) {
        const ImgScale::SampleLine& l = s.lines[i];
        EXPECT_GE(l.first, 0);
        EXPECT_LE(l.last, o - 1);
        EXPECT_EQ(l.weights.count, l.last - l.first + 1);
        EXPECT_LE(l.weights.count, capacity);
        float sum = 0.0f;
        for (int k = 0; k < l.weights.count; ++k) {
          EXPECT_GE(l.weights[k], -1e-6f);
          sum += l.weights[k];
        }
        EXPECT_NEAR(sum, 1.0f, 1e-5f) << "line " << i;
      }
    }
  // Doubling with the Blackman window at its default radius: the outputs between two sources sit
  // where the window is zero on both sides, so they take the nearest source.
  ImgScale blackman(4);
  ASSERT_TRUE(blackman.ComputeWeights(8, 4));
  EXPECT_NEAR(blackman.lines[0].weights[0], 1.0f, 1e-6f);
  float sum1 = 0.0f;
  for (int k = 0; k < blackman.lines[1].weights.count; ++k) sum1 += blackman.lines[1].weights[k];
  EXPECT_NEAR(sum1, 1.0f, 1e-6f);
  // ... so an enlarged constant image keeps its value everywhere (no black pixels).
  vkImage flat = Make(3, 5, 3, [](int, int, int c) { return 100 + 10 * c; });
  ASSERT_TRUE(blackman.Scale(&flat, 8, 8));
  for (int i = 0; i < flat.size; ++i) ASSERT_EQ(flat.data[i], 100 + 10 * (i % 3)) << i;
}

TEST(ImgScale, CheckerboardHalvedWithBoxAndTriangle) {
  // 4 x 4 board of 0 and 255. No half-pixel offset: output i is centred on source 2i, so the box
  // (support 1) averages sources 2i-1 .. 2i+1 (only 0 .. 1 at the edge); each product is
  // truncated before it is added.
  auto board = [](int x, int y, int) { return (x + y) % 2 ? 255 : 0; };
  {
    vkImage img = Make(4, 4, 1, board);
    ImgScale box(0);
    ASSERT_TRUE(box.Scale(&img, 2, 2));
    EXPECT_EQ(img.width, 2);
    EXPECT_EQ(img.height, 2);
    EXPECT_EQ(img.size, 4);
    // Rows first: (0,255,0,255) -> (127, 170); (255,0,255,0) -> (127, 85). Then columns:
    // (127,127,127,127) -> (126, 126); (170,85,170,85) -> (127, 112).
    EXPECT_EQ(Pixels(img), (std::vector<int>{126, 127, 126, 112}));
  }
  {
    vkImage img = Make(4, 1, 1, board);
    ImgScale tri(1);
    ASSERT_TRUE(tri.Scale(&img, 2, 1));
    // Weights (2/3, 1/3, 0) and (0, 1/4, 1/2, 1/4).
    EXPECT_EQ(Pixels(img), (std::vector<int>{85, 126}));
  }
  {
    vkImage img = Make(4, 1, 3, [&](int x, int y, int c) { return c == 1 ? 40 : board(x, y + 1, c); });
    ImgScale tri(5);
    ASSERT_TRUE(tri.Scale(&img, 2, 1));
    // Channels apart; the constant 40 loses one to truncation in the first pixel (26 + 13).
    EXPECT_EQ(Pixels(img), (std::vector<int>{170, 39, 170, 127, 40, 127}));
  }
}

TEST(ImgScale, ConstantImagesStayConstantForEveryFilter) {
  // Truncating each product may lose up to one per contributing source pixel and pass; otherwise
  // the value must hold at every position, shrinking and enlarging alike. Positions that a
  // radius-0.5 filter leaves without any weight (see above) come out 0.
  const int value[3] = {200, 97, 255};
  for (int type = 0; type <= 6; ++type)
    for (auto [w, h] : {std::pair{11, 9}, {8, 7}, {2, 3}, {5, 1}, {1, 1}}) {
      SCOPED_TRACE(testing::Message() << "type " << type << " -> " << w << "x" << h);
      vkImage img = Make(5, 4, 3, [&](int, int, int c) { return value[c]; });
      ImgScale s(type);
      int loss = 0;
      std::vector<bool> reached[2];
      int pass = 0;
      for (auto [n, o] : {std::pair{w, 5}, {h, 4}}) {
        ASSERT_TRUE(s.ComputeWeights(n, o));
        int widest = 0;
        for (int i = 0; i < s.lines.count; ++i) {
          widest = std::max(widest, s.lines[i].weights.count);
          float sum = 0.0f;
          for (int k = 0; k < s.lines[i].weights.count; ++k) sum += s.lines[i].weights[k];
          reached[pass].push_back(sum > 0.5f || n == o);
        }
        loss += widest;
        ++pass;
      }
      ASSERT_TRUE(s.Scale(&img, w, h));
      ASSERT_EQ(img.size, w * h * 3);
      for (int i = 0; i < img.size; ++i) {
        int x = (i / 3) % w, y = (i / 3) / w;
        if (reached[0][x] && reached[1][y]) {
          EXPECT_LE(img.data[i], value[i % 3]) << x << "," << y;
          EXPECT_GE(img.data[i], value[i % 3] - loss) << x << "," << y;
        } else {
          EXPECT_EQ(img.data[i], 0) << x << "," << y;
        }
      }
    }
}

TEST(ImgScale, EnlargingAndIdentity) {
  // Doubling a 1-pixel-wide image with the box gives two copies of the source pixel.
  vkImage one = Make(1, 3, 3, [](int, int y, int c) { return 10 * y + c + 1; });
  ImgScale box(0);
  ASSERT_TRUE(box.ScaleWidth(&one, 2));
  EXPECT_EQ(Pixels(one), (std::vector<int>{1, 2, 3, 1, 2, 3, 11, 12, 13, 11, 12, 13, 21, 22, 23, 21, 22, 23}));

  // Enlarging 3 x 2 to 6 x 5 with the box. Along the rows, outputs 1 and 3 sit exactly between
  // two sources and take half of each (truncated); along the columns, output 4 is centred 0.6
  // past the last row, beyond the box, so it takes the nearest (last) row.
  vkImage row = Make(3, 2, 1, [](int x, int y, int) { return 50 * x + y; });
  ASSERT_TRUE(box.Scale(&row, 6, 5));
  EXPECT_EQ(row.width, 6);
  EXPECT_EQ(row.height, 5);
  EXPECT_EQ(row.size, 30);
  EXPECT_EQ(Pixels(row), (std::vector<int>{0, 25, 50, 75, 100, 100,  //
                                           0, 25, 50, 75, 100, 100,  //
                                           1, 25, 51, 75, 101, 101,  //
                                           1, 25, 51, 75, 101, 101,  //
                                           1, 25, 51, 75, 101, 101}));

  // A pass to the same size with the box or the triangle returns the input: the only non-zero
  // weight sits on the pixel itself.
  for (int type : {0, 1}) {
    vkImage img = Make(7, 5, 4, [](int x, int y, int c) { return (x * 37 + y * 11 + c * 5) % 256; });
    std::vector<int> before = Pixels(img);
    ImgScale s(type);
    ASSERT_TRUE(s.ScaleWidth(&img, 7));
    ASSERT_TRUE(s.ScaleHeight(&img, 5));
    EXPECT_EQ(Pixels(img), before) << "type " << type;
  }

  // Scale skips a pass whose size does not change, even for a filter that would blur.
  vkImage img = Make(6, 4, 1, [](int x, int y, int) { return x * 40 + y; });
  std::vector<int> before = Pixels(img);
  unsigned char* data = img.data;
  ImgScale gauss(2);
  ASSERT_TRUE(gauss.Scale(&img, 6, 4));
  EXPECT_EQ(img.data, data);
  EXPECT_EQ(Pixels(img), before);
  ASSERT_TRUE(gauss.ScaleWidth(&img, 6));
  EXPECT_NE(Pixels(img), before) << "run directly, the Gaussian pass does blur";
  // Scale with only the height changed keeps every column's mix within its own column.
  // (Up to one is lost per contributing row: at most 7 for this support.)
  const int column[3] = {0, 200, 50};
  vkImage cols = Make(3, 4, 1, [&](int x, int, int) { return column[x]; });
  ASSERT_TRUE(gauss.Scale(&cols, 3, 9));
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_NEAR(cols.data[y * 3 + x], column[x] - 3, 4) << x << "," << y;
}

TEST(ImgScale, WideWindowsSaturateInsteadOfWrapping) {
  // A Hamming sinc widened to radius 2 has negative lobes: next to a step the sum leaves 0..255.
  // Such sums saturate, so the dark side stays dark and the bright side bright.
  vkImage img = Make(8, 1, 1, [](int x, int, int) { return x < 4 ? 0 : 255; });
  ImgScale s(3);
  s.SetFilter(3, 2.0f, 0.0f);
  ASSERT_TRUE(s.Scale(&img, 32, 1));
  bool clipped = false;
  for (int x = 0; x < 32; ++x) {
    if (x < 12) {
      EXPECT_LE(img.data[x], 40) << x;
    }
    if (x >= 18) {
      EXPECT_GE(img.data[x], 215) << x;
    }
    clipped = clipped || img.data[x] == 0 || img.data[x] == 255;
  }
  EXPECT_TRUE(clipped);
  // A degenerate variance gives no usable weights, but no undefined result either.
  vkImage flat = Make(4, 4, 1, [](int, int, int) { return 9; });
  s.SetFilter(6, 3.0f, 0.0f);
  EXPECT_TRUE(s.Scale(&flat, 7, 3));
  EXPECT_EQ(flat.size, 21);
}

TEST(ImgScale, RefusedSizesLeaveTheImageAlone) {
  struct Case {
    const char* what;
    std::function<void(vkImage&)> damage;
    int w, h;
  };
  const Case cases[] = {
      {"no pixels", [](vkImage& i) { free(i.data), i.data = nullptr; }, 8, 8},
      {"zero width", [](vkImage& i) { i.width = 0; }, 8, 8},
      {"negative height", [](vkImage& i) { i.height = -4; }, 8, 8},
      {"zero bytes per pixel", [](vkImage& i) { i.bpp = 0; }, 8, 8},
      {"size smaller than the sizes say", [](vkImage& i) { i.size = 47; }, 8, 8},
      {"sizes larger than the pixels", [](vkImage& i) { i.height = 1000; }, 8, 8},
      {"new width 0", nullptr, 0, 8},
      {"new height -1", nullptr, 8, -1},
      {"new width past the limit", nullptr, ImgScale::kMaxSize + 1, 8},
      {"result past 2^31 bytes", nullptr, ImgScale::kMaxSize, ImgScale::kMaxSize},
      {"intermediate past 2^31 bytes", [](vkImage&) {}, ImgScale::kMaxSize, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vkImage img = Make(4, 4, 3, [](int x, int y, int) { return x + y; });
    if (c.damage) c.damage(img);
    vkImage* target = &img;
    vkImage tall;
    if (std::string(c.what).rfind("intermediate", 0) == 0) {
      // 1 x 16384 x 4 bytes is small; 65536 x 16384 x 4 is not.
      tall = Make(1, 16384, 4, [](int, int, int) { return 1; });
      target = &tall;
    }
    vkImage before;
    before.width = target->width, before.height = target->height, before.size = target->size;
    unsigned char* data = target->data;
    ImgScale s(1);
    EXPECT_FALSE(s.Scale(target, c.w, c.h));
    EXPECT_EQ(target->data, data);
    EXPECT_EQ(target->width, before.width);
    EXPECT_EQ(target->height, before.height);
    EXPECT_EQ(target->size, before.size);
  }
  ImgScale s(0);
  EXPECT_FALSE(s.Scale(nullptr, 2, 2));
  EXPECT_FALSE(s.ComputeWeights(0, 4));
  EXPECT_FALSE(s.ComputeWeights(4, -1));
  s.SetFilter(1, -1.0f, 0.0f);
  EXPECT_FALSE(s.ComputeWeights(4, 4)) << "a negative radius";
  s.SetFilter(1, NAN, 0.0f);
  EXPECT_FALSE(s.ComputeWeights(4, 4));
  s.SetFilter(2, 1e30f, 0.0f);
  EXPECT_TRUE(s.ComputeWeights(3, 1000)) << "a huge radius is bounded by the source";
  EXPECT_EQ(s.lines[1].weights.count, 1000);
}

}  // namespace
