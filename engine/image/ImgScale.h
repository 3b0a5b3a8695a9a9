// Resizes a vkImage in place with a separable filter: every row is resampled to the new width,
// then every column to the new height. For each output position a SampleLine holds the range of
// source pixels that contribute and their normalised weights, computed once per pass.
#pragma once
#include "core/vkList.h"
#include "image/vkImage.h"

class ImgScale {
 public:
  struct SampleLine {
    vk::List<float> weights;
    int first = 0;  // first source index
    int last = 0;   // last source index, inclusive
  };

  // f(x) for the filter's radius and parameter.
  typedef float (*FilterFunc)(float x, float radius, float parameter);

  // Largest width or height produced or accepted, and largest image in bytes.
  static constexpr int kMaxSize = 65536;
  static constexpr int kMaxBytes = 0x7FFFFFFF;

  vkImage* image = nullptr;  // the image of the running pass
  vk::List<SampleLine> lines;
  FilterFunc filter = nullptr;
  float radius = 0.5f;
  float parameter = 0.0f;
  int stride = 0;  // bytes from one row of the image to the next in the running pass

  // Filter types: 0 box (also any unknown type), 1 and 5 triangle, 2 Gaussian, 3 Hamming-windowed
  // sinc, 4 Blackman, 6 Gaussian whose variance is the parameter.
  explicit ImgScale(int type = 0) { SetFilterType(type); }
  virtual ~ImgScale() = default;

  // SetFilterType, then the given radius and parameter.
  virtual void SetFilter(int type, float newRadius, float newParameter);
  // Selects the filter with its default radius (and, for type 6, parameter).
  virtual void SetFilterType(int type);
  // One SampleLine per output index for resampling oldSize pixels to newSize. False when a size
  // is not positive or the weights cannot be stored.
  virtual bool ComputeWeights(int newSize, int oldSize);
  // Row pass when the width differs, then column pass when the height differs. False (image
  // unchanged) for an image without pixels, inconsistent sizes, or a target size outside
  // 1..kMaxSize or kMaxBytes.
  virtual bool Scale(vkImage* img, int newWidth, int newHeight);
  virtual bool ScaleWidth(vkImage* img, int newWidth);
  virtual bool ScaleHeight(vkImage* img, int newHeight);
  // One output row from one source row (pixels of image->bpp bytes side by side), or one output
  // column from one source column (pixels stride bytes apart in both): lines.count pixels.
  virtual void ConvolveRow(const unsigned char* src, unsigned char* dst);
  virtual void ConvolveColumn(const unsigned char* src, unsigned char* dst);

 private:
  void Convolve(const unsigned char* src, int srcStep, unsigned char* dst, int dstStep);
  static bool Usable(const vkImage* img);
};
