/*
 * Resizes an image with a separable filter, one pass for the width and one for the height. For
 * each pass ComputeWeights lists, per output position, the source pixels that contribute and their
 * weights; Convolve then applies this table to every row or column and writes into a new buffer
 * that replaces the old pixels. The table, image and stride are members that belong to the current
 * pass, so one object cannot run two passes at the same time. Without a filter ComputeWeights
 * fails and the image is left alone.
 */
#include "image/ImgScale.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr float kPi = 3.14159265358979f;
// Most weights a pass may hold (lines x weights per line); only a radius far wider than any
// filter needs comes near it.
constexpr int64_t kMaxWeights = (int64_t)1 << 26;

// The edge is included, so a position midway between two pixels takes both at radius 0.5. The
// filters need not add up to 1, since ComputeWeights divides by the sum.
float Box(float x, float radius, float) { return std::fabs(x) <= radius ? 1.0f : 0.0f; }

float Triangle(float x, float radius, float) {
  float a = std::fabs(x);
  return a < radius ? radius - a : 0.0f;
}

float Gaussian(float x, float radius, float) {
  if (std::fabs(x) > radius) return 0.0f;
  return std::exp(-x * x / 2.0f) / std::sqrt(2.0f * kPi);
}

float HammingSinc(float x, float radius, float) {
  if (std::fabs(x) > radius) return 0.0f;
  // The limit at 0 is 1; the formula below would divide 0 by 0.
  if (x == 0.0f) return 1.0f;
  float px = kPi * x;
  return (0.54f + 0.46f * std::cos(2.0f * kPi * x)) * std::sin(px) / px;
}

float Blackman(float x, float radius, float) {
  if (std::fabs(x) > radius) return 0.0f;
  float w = 2.0f * radius;
  return 0.42f + 0.5f * std::cos(2.0f * kPi * x / w) + 0.08f * std::cos(4.0f * kPi * x / w);
}

float GaussianVariance(float x, float radius, float variance) {
  if (std::fabs(x) > radius) return 0.0f;
  return std::exp(-x * x / (2.0f * variance)) / std::sqrt(2.0f * kPi * variance);
}

}  // namespace

void ImgScale::SetFilterType(int type) {
  // Cleared first so that the variance of type 6 does not carry over to another filter.
  parameter = 0.0f;
  switch (type) {
    case 1:
    case 5:
      filter = Triangle;
      radius = 1.0f;
      break;
    case 2:
      filter = Gaussian;
      radius = 3.0f;
      break;
    case 3:
      filter = HammingSinc;
      radius = 0.5f;
      break;
    case 4:
      filter = Blackman;
      radius = 0.5f;
      break;
    case 6:
      filter = GaussianVariance;
      radius = 3.0f;
      parameter = 1.5f;
      break;
    default:
      filter = Box;
      radius = 0.5f;
      break;
  }
}

void ImgScale::SetFilter(int type, float newRadius, float newParameter) {
  // Has to come first, since it overwrites radius and parameter with the defaults of the type.
  SetFilterType(type);
  radius = newRadius;
  parameter = newParameter;
}

bool ImgScale::ComputeWeights(int newSize, int oldSize) {
  lines.SetCount(0);
  if (newSize <= 0 || oldSize <= 0 || !filter || !std::isfinite(radius) || radius < 0.0f) return false;
  float s = (float)newSize / (float)oldSize;
  float c = radius, d = 1.0f;
  // When shrinking, the window is widened in source pixels and distances are scaled back by d.
  // Going from 8 to 4 with the box at radius 0.5 gives s = 0.5 and c = 1: output 1 is centred on
  // source 2, and pixels 1 to 3 get a third each.
  if (s < 1.0f) {
    c = radius / s;
    d = s;
  }
  if (!std::isfinite(c)) return false;
  // A line never holds more than the whole source, so a wider capacity changes nothing.
  double capacity = 2.0 * std::ceil((double)c) + 1.0;
  if (capacity > (double)oldSize + 1.0) capacity = (double)oldSize + 1.0;
  int cap = (int)capacity;
  // Bounds the memory of the whole table before any line is allocated; the product is taken in 64
  // bits because it can exceed an int.
  if ((int64_t)newSize * (cap < oldSize ? cap : oldSize) > kMaxWeights) return false;
  if (!lines.SetCount(newSize)) return false;

  for (int i = 0; i < newSize; ++i) {
    SampleLine& line = lines.items[i];
    float m = (float)i / s;
    double lo = std::floor((double)(m - c)), hi = std::ceil((double)(m + c));
    // The limits are clamped while still doubles, because converting a value outside the range of
    // int is undefined.
    int first = lo < 0.0 ? 0 : (lo > oldSize ? oldSize : (int)lo);
    int last = hi > oldSize - 1 ? oldSize - 1 : (hi < -1.0 ? -1 : (int)hi);
    // Rounding outwards can give one pixel more than cap. Doubling with the triangle at radius 1,
    // output 5 has m = 2.5 and spans 1 to 4, four pixels against a cap of 3; pixel 1 is 1.5 away
    // and has no weight, so it is dropped.
    if (last - first + 1 > cap) {
      if (first < oldSize) {
        ++first;
      } else {
        --last;
      }
    }
    line.first = first;
    line.last = last;
    int n = last - first + 1;
    if (n <= 0) {
      line.weights.SetCount(0);
      continue;
    }
    if (!line.weights.SetCount(n)) {
      // Drops the lines already built, so a failure leaves no half-filled table.
      lines.SetCount(0);
      return false;
    }
    float sum = 0.0f;
    for (int l = 0; l < n; ++l) {
      float w = d * filter(d * (m - (float)(first + l)), radius, parameter);
      line.weights.items[l] = w;
      sum += w;
    }
    // Dividing by the sum makes the weights add up to about 1, which keeps an even area at its
    // brightness, also at the borders where the window is cut off.
    if (sum > 0.0f) {
      for (int l = 0; l < n; ++l) line.weights.items[l] /= sum;
    } else {
      // A narrow window can miss every source pixel (the Blackman window at radius 0.5 is zero
      // half a pixel away, exactly where an enlargement puts every other output). Such an output
      // takes its nearest source pixel instead of coming out black.
      int nearest = (int)std::floor((double)m + 0.5);
      // Halves round up, so m = 0.5 picks pixel 1; the clamp then keeps the choice among the
      // pixels this line holds.
      if (nearest < first) nearest = first;
      if (nearest > last) nearest = last;
      for (int l = 0; l < n; ++l) line.weights.items[l] = (first + l == nearest) ? 1.0f : 0.0f;
    }
  }
  return true;
}

bool ImgScale::Usable(const vkImage* img) {
  if (!img || !img->data || img->width <= 0 || img->height <= 0 || img->bpp <= 0) return false;
  int64_t bytes = (int64_t)img->width * img->height * img->bpp;
  // The buffer must hold at least width x height x bpp bytes; the offsets computed in both passes
  // rely on it.
  return bytes <= kMaxBytes && bytes <= img->size;
}

// The steps are distances in bytes between neighbouring samples along the pass: bpp within a row,
// a full row within a column. The same code thus serves both directions.
void ImgScale::Convolve(const unsigned char* src, int srcStep, unsigned char* dst, int dstStep) {
  int bpp = image->bpp;
  for (int i = 0; i < lines.count; ++i) {
    const SampleLine& line = lines.items[i];
    unsigned char* out = dst + (int64_t)i * dstStep;
    for (int ch = 0; ch < bpp; ++ch) {
      int sum = 0;
      for (int l = 0; l < line.weights.count; ++l) {
        float v = (float)src[(int64_t)(line.first + l) * srcStep + ch] * line.weights.items[l];
        // Only a filter given a radius with negative lobes, or a degenerate parameter, leaves
        // the normal range; such products are bounded (NaN counts as 0) before truncation.
        if (!(v > -65536.0f)) v = v < 0.0f ? -65536.0f : 0.0f;
        if (v > 65536.0f) v = 65536.0f;
        // Each product is truncated before it is added, so three weights of a third on a value of
        // 100 give 33 + 33 + 33 = 99. Rounding the total instead would change the output pixels.
        sum += (int)v;
      }
      // A sum outside the byte range saturates.
      out[ch] = (unsigned char)(sum < 0 ? 0 : (sum > 255 ? 255 : sum));
    }
  }
}

void ImgScale::ConvolveRow(const unsigned char* src, unsigned char* dst) {
  Convolve(src, image->bpp, dst, image->bpp);
}

void ImgScale::ConvolveColumn(const unsigned char* src, unsigned char* dst) {
  // One stride serves both buffers because the height pass leaves the width, and so the row
  // length, unchanged.
  Convolve(src, stride, dst, stride);
}

bool ImgScale::ScaleWidth(vkImage* img, int newWidth) {
  if (!Usable(img) || newWidth <= 0 || newWidth > kMaxSize) return false;
  int64_t bytes = (int64_t)newWidth * img->height * img->bpp;
  // Everything that can fail happens before the old pixels are freed, so a false result leaves the
  // image as it was.
  if (bytes > kMaxBytes || !ComputeWeights(newWidth, img->width)) return false;
  unsigned char* fresh = static_cast<unsigned char*>(malloc((size_t)bytes));
  if (!fresh) return false;
  image = img;
  // Taken from the old width, before the image is updated below; the output rows have their own
  // length, outRow.
  stride = img->width * img->bpp;
  int outRow = newWidth * img->bpp;
  for (int y = 0; y < img->height; ++y) ConvolveRow(img->data + (int64_t)y * stride, fresh + (int64_t)y * outRow);
  // The old pixels are needed until the last row is done. They are released with free, so image
  // data must come from malloc.
  free(img->data);
  img->data = fresh;
  img->width = newWidth;
  img->size = (int)bytes;
  return true;
}

bool ImgScale::ScaleHeight(vkImage* img, int newHeight) {
  if (!Usable(img) || newHeight <= 0 || newHeight > kMaxSize) return false;
  int64_t bytes = (int64_t)img->width * newHeight * img->bpp;
  if (bytes > kMaxBytes || !ComputeWeights(newHeight, img->height)) return false;
  unsigned char* fresh = static_cast<unsigned char*>(malloc((size_t)bytes));
  if (!fresh) return false;
  image = img;
  stride = img->width * img->bpp;
  for (int x = 0; x < img->width; ++x) {
    ConvolveColumn(img->data + (int64_t)x * img->bpp, fresh + (int64_t)x * img->bpp);
  }
  free(img->data);
  img->data = fresh;
  img->height = newHeight;
  img->size = (int)bytes;
  return true;
}

bool ImgScale::Scale(vkImage* img, int newWidth, int newHeight) {
  if (!Usable(img) || newWidth <= 0 || newHeight <= 0 || newWidth > kMaxSize || newHeight > kMaxSize) return false;
  // Both the intermediate image (new width, old height) and the result must fit.
  if ((int64_t)newWidth * img->height * img->bpp > kMaxBytes ||
      (int64_t)newWidth * newHeight * img->bpp > kMaxBytes) {
    // Checking both sizes up front avoids a width pass whose result the height pass would then
    // refuse for its size.
    return false;
  }
  if (newWidth != img->width && !ScaleWidth(img, newWidth)) return false;
  // A failure here comes after the width pass, so the image may already have its new width with
  // the old height. A dimension that does not change skips its pass and is not filtered.
  if (newHeight != img->height && !ScaleHeight(img, newHeight)) return false;
  return true;
}
