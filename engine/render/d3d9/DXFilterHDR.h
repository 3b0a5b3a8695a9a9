// The HDR post filter of the Direct3D back end. It turns a floating-point image into a
// displayable one: the bright parts are extracted, reduced and blurred (bloom), the scene's
// average and maximum luminance are measured on the graphics card and adapted over time, and the
// image is tone-mapped with the adapted luminance. Every pass is the source rectangle drawn with
// one pixel shader into one target, under the 2D projection the caller has set.
//
// The filter also decides which floating-point formats the device renders to (ChooseFormat); the
// lighting pipeline makes a filter just to ask. On a device without floating-point targets the
// luminance targets are 8-bit and the adapted value is stored with a shared exponent (the "Enc"
// shaders).
#pragma once

#include "core/vkMath.h"
#include "effects/vkFilter.h"

class DXRDev;
class DXShader;

// Slots of the filter's shader objects.
#define HDR_BRIGHTPASS 0
#define HDR_DOWNSAMPLE4X4 1
#define HDR_DOWNSAMPLE3X3 2
#define HDR_BLUR9 3
#define HDR_LUMINANCE 4
#define HDR_ADAPT 5    // luminlerp or luminlerpEnc
#define HDR_TONEMAP 6  // hdr or hdrEnc
#define HDR_SHADERS 7

// Edge sizes of the luminance chain; the last one is the measured 1 x 1 value.
#define HDR_LUMINANCE_TARGETS 6

class DXFilterHDR : public vkFilter {
 public:
  DXRDev* device = nullptr;
  int luminanceFormat = 0;           // format of the luminance targets; 0 = 8-bit, encoded
  float rect[4] = {0, 0, 0, 0};      // (0, 0, width, height) of the source; every pass draws it
  int halfTarget = 0;                // width/2 x height/2, colour format
  int bloomTarget[2] = {0, 0};       // A and B: width/8 x height/8, colour format
  int luminanceTarget[HDR_LUMINANCE_TARGETS] = {};  // 243², 81², 27², 9², 3², 1² (measured)
  int adaptedTarget[2] = {0, 0};     // 1 x 1: current, next; swapped after each adaptation
  int noBloom = 0;                   // 1 x 1 black, read as the bloom when no bloom target is readable
  DXShader* shaders[HDR_SHADERS] = {};
  float brightOffsets[4][2] = {};    // (u, v): the 2 x 2 taps around a half-target texel
  VKVEC4 offsets3x3[9] = {};         // (x, y, 0, 0) in texels of the target being written
  float offsets4x4[16][2] = {};      // (u, v): 4 x 4 half-target texels, rows outer
  VKVEC4 blurH[9] = {};              // (offset, 0, weight, 0)
  VKVEC4 blurV[9] = {};              // (0, offset, weight, 0)
  float Threshold = 0.8f;
  float GaussMultiplier = 0.4f;
  float GaussMean = 0.0f;
  float GaussStdDev = 0.8f;
  float GaussianScalar = 0.4f;
  float Exposure = 0.5f;
  float Bloom = 0.25f;
  float LuminSpeed = 0.5f;
  float adaptClock = 0.0f;  // seconds since the last adaptation

  explicit DXFilterHDR(DXRDev* dev);
  // Releases the eleven targets and the seven shader objects.
  ~DXFilterHDR() override;

  void Create(int width, int height) override;
  void Render(float elapsed, int source, int destination) override;

  // Reads "keyword value" lines (Threshold, GaussMultiplier, GaussMean, GaussStdDev,
  // GaussianScalar, Exposure, Bloom, LuminSpeed) through the engine's file layer, then
  // ComputeGaussian. A missing file changes nothing.
  virtual void LoadSettings(const char* file);
  // Rebuilds both blur tap tables from the Gauss settings and the bloom targets' size.
  virtual void ComputeGaussian();
  // The best filterable floating-point render-target format for a colour (four channels) or a
  // luminance (two channels) target, or 0 when there is none; logs the choice.
  virtual int ChooseFormat(bool color);

  // The shader sources, part of the program.
  static const char* const kBrightPassSource;
  static const char* const kDownSample4x4Source;
  static const char* const kDownSample3x3Source;
  static const char* const kBlur9Source;
  static const char* const kLuminanceSource;
  static const char* const kToneMapSource;  // luminlerp, luminlerpEnc, hdr, hdrEnc

 private:
  bool Supports(int format);
  // Binds target and pixel shader for one pass; false when the pass cannot run.
  bool BeginPass(int target, DXShader* shader, bool ownTarget);
  void ReleaseAll();
};
