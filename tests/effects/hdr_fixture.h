// What the HDR filter tests share: a device on a 64 x 48 offscreen window, float images in and
// out of the device, and a processor model of the filter's passes. The model samples exactly as
// the device does (bilinear filtering, texel centres at (i + 0.5) / size, clamped or wrapped
// addressing), so a pass read back from the device can be compared with it texel by texel.
//
// The tests draw under a projection that maps the source rectangle onto the whole of each
// target. Pixel centres then sit on the rectangle's grid lines, as they do on the platform: the
// pixel i of a target of n pixels reads at i / n (not (i + 0.5) / n), which is what the filter's
// half-texel tap offsets are laid out for.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "../d3d9/dxrdev_fixture.h"
#include "render/d3d9/DXFilterHDR.h"
#include "render/d3d9/DXShader.h"
#include "render/d3d9/DXTexture.h"

namespace hdrtest {

struct Px {
  float r = 0, g = 0, b = 0, a = 0;
};

struct Image {
  int w = 0, h = 0;
  std::vector<Px> px;
  Image() = default;
  Image(int width, int height) : w(width), h(height), px((size_t)width * height) {}
  Px& at(int x, int y) { return px[(size_t)y * w + x]; }
  const Px& at(int x, int y) const { return px[(size_t)y * w + x]; }
};

enum class Address { Clamp, Wrap };

inline int Wrap(int i, int n, Address a) {
  if (a == Address::Clamp) return std::clamp(i, 0, n - 1);
  return ((i % n) + n) % n;
}

// Bilinear sample at (u, v) in texture space.
inline Px Sample(const Image& img, double u, double v, Address a) {
  double x = u * img.w - 0.5, y = v * img.h - 0.5;
  int x0 = (int)std::floor(x), y0 = (int)std::floor(y);
  double fx = x - x0, fy = y - y0;
  const Px& p00 = img.at(Wrap(x0, img.w, a), Wrap(y0, img.h, a));
  const Px& p10 = img.at(Wrap(x0 + 1, img.w, a), Wrap(y0, img.h, a));
  const Px& p01 = img.at(Wrap(x0, img.w, a), Wrap(y0 + 1, img.h, a));
  const Px& p11 = img.at(Wrap(x0 + 1, img.w, a), Wrap(y0 + 1, img.h, a));
  auto mix = [&](float Px::*c) {
    return (float)((p00.*c * (1 - fx) + p10.*c * fx) * (1 - fy) + (p01.*c * (1 - fx) + p11.*c * fx) * fy);
  };
  return {mix(&Px::r), mix(&Px::g), mix(&Px::b), mix(&Px::a)};
}

// One full-target pass: f(u, v) at every pixel, pixel (x, y) reading at (x / w, y / h).
template <class F>
Image Pass(int w, int h, F f) {
  Image out(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.at(x, y) = f((double)x / w, (double)y / h);
  return out;
}

inline float MaxRGB(const Px& p) { return std::max(p.r, std::max(p.g, p.b)); }

// The filter's passes on the processor, with the filter's own tap tables and settings.
struct Model {
  const DXFilterHDR& f;
  explicit Model(const DXFilterHDR& filter) : f(filter) {}

  Image BrightPass(const Image& src, int w, int h) const {
    return Pass(w, h, [&](double u, double v) {
      Px s;
      for (int i = 0; i < 4; ++i) {
        Px t = Sample(src, u + f.brightOffsets[i][0], v + f.brightOffsets[i][1], Address::Clamp);
        s.r += t.r * 0.25f, s.g += t.g * 0.25f, s.b += t.b * 0.25f;
      }
      if (MaxRGB(s) < f.Threshold) s = Px{};
      s.a = 1;
      return s;
    });
  }
  Image DownSample4x4(const Image& half, int w, int h) const {
    return Pass(w, h, [&](double u, double v) {
      Px s;
      for (int i = 0; i < 16; ++i) {
        Px t = Sample(half, u + f.offsets4x4[i][0], v + f.offsets4x4[i][1], Address::Clamp);
        s.r += t.r / 16, s.g += t.g / 16, s.b += t.b / 16;
      }
      s.a = 1;
      return s;
    });
  }
  Image Blur(const Image& in, const VKVEC4* taps) const {
    return Pass(in.w, in.h, [&](double u, double v) {
      Px s;
      for (int i = 0; i < 9; ++i) {
        Px t = Sample(in, u + taps[i].x, v + taps[i].y, Address::Clamp);
        s.r += t.r * taps[i].z, s.g += t.g * taps[i].z, s.b += t.b * taps[i].z;
      }
      s.a = 1;
      return s;
    });
  }
  Image Luminance(const Image& src) const {
    return Pass(243, 243, [&](double u, double v) {
      double average = 0;
      float maximum = 0;
      for (int i = 0; i < 4; ++i) {
        float grey = MaxRGB(Sample(src, u + f.brightOffsets[i][0], v + f.brightOffsets[i][1], Address::Clamp));
        maximum = std::max(maximum, grey);
        average += 0.25 * std::log(1e-5 + grey);
      }
      return Px{(float)std::exp(average), maximum, 0, 1};
    });
  }
  Image DownSample3x3(const Image& in, int edge) const {
    return Pass(edge, edge, [&](double u, double v) {
      double average = 0;
      float maximum = 0;
      for (int i = 0; i < 9; ++i) {
        Px t = Sample(in, u + f.offsets3x3[i].x / edge, v + f.offsets3x3[i].y / edge, Address::Clamp);
        average += t.r;
        maximum = std::max(maximum, t.g);
      }
      return Px{(float)(average / 9), maximum, 0, 1};
    });
  }
  // The measured (average, maximum) of a source image.
  Px Measure(const Image& src) const {
    Image l = Luminance(src);
    for (int edge : {81, 27, 9, 3, 1}) l = DownSample3x3(l, edge);
    return l.at(0, 0);
  }
  // Bloom A after the bright pass, the reduction and both blurs.
  Image BloomChain(const Image& src) const {
    Image half = BrightPass(src, src.w >> 1, src.h >> 1);
    Image a = DownSample4x4(half, src.w >> 3, src.h >> 3);
    return Blur(Blur(a, f.blurV), f.blurH);
  }
  // The tone map of one texel with the adapted (average, maximum) and the bloom sample.
  Px ToneMap(const Px& s, float average, float maximum, const Px& bloom) const {
    Px fin{s.r + bloom.r * f.Bloom, s.g + bloom.g * f.Bloom, s.b + bloom.b * f.Bloom, 1};
    double Lp = (f.Exposure / average) * MaxRGB(fin);
    double lm = maximum + f.GaussianScalar * maximum;
    double LmSqr = lm * lm;
    double toneScalar = (Lp * (1.0 + Lp / LmSqr)) / (1.0 + Lp);
    return {(float)(fin.r * toneScalar), (float)(fin.g * toneScalar), (float)(fin.b * toneScalar), 1};
  }
};

// The shared-exponent form of the 8-bit path, as the filter stores it.
inline void DecodePair(uint8_t r, uint8_t g, uint8_t b, float* x, float* y) {
  double scale = std::ldexp(1.0, (int)b - 128);
  *x = (float)(r / 255.0 * scale);
  *y = (float)(g / 255.0 * scale);
}

class HDRTest : public dxtest::DeviceTest {
 protected:
  // A managed A32B32G32R32F texture holding img.
  int FloatTexture(const Image& img) {
    std::vector<float> data((size_t)img.w * img.h * 4);
    for (size_t i = 0; i < img.px.size(); ++i) {
      data[i * 4 + 0] = img.px[i].r;
      data[i * 4 + 1] = img.px[i].g;
      data[i * 4 + 2] = img.px[i].b;
      data[i * 4 + 3] = img.px[i].a;
    }
    VKIMAGEDESC d{};
    d.size = 52;
    d.width = img.w;
    d.height = img.h;
    d.bytesPerPixel = 16;
    d.pixels = data.data();
    d.flags = VKRT_TEXTURE2D;
    d.mipLevels = 1;
    d.format = D3DFMT_A32B32G32R32F;
    d.pool = D3DPOOL_MANAGED;
    return dev->CreateTexture(d);
  }

  // Format of a texture id's level 0 (D3DFMT_UNKNOWN when there is none).
  D3DFORMAT FormatOf(int id) {
    IDirect3DSurface9* s = dev->SurfaceOf(id);
    D3DSURFACE_DESC d;
    if (!s || FAILED(s->GetDesc(&d))) return D3DFMT_UNKNOWN;
    return d.Format;
  }

  // A render target read back as floats (8-bit formats scaled to 0..1; bytes in raw8 if asked).
  Image Read(int id, std::vector<uint32_t>* raw8 = nullptr) {
    Image out;
    IDirect3DSurface9* s = dev->SurfaceOf(id);
    D3DSURFACE_DESC d;
    if (!s || FAILED(s->GetDesc(&d))) return out;
    IDirect3DSurface9* copy = nullptr;
    if (FAILED(dev->device->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr)))
      return out;
    D3DLOCKED_RECT lr;
    if (SUCCEEDED(dev->device->GetRenderTargetData(s, copy)) && SUCCEEDED(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
      out = Image((int)d.Width, (int)d.Height);
      if (raw8) raw8->assign(out.px.size(), 0);
      for (int y = 0; y < out.h; ++y) {
        const uint8_t* row = (const uint8_t*)lr.pBits + (size_t)y * lr.Pitch;
        for (int x = 0; x < out.w; ++x) {
          Px& p = out.at(x, y);
          if (d.Format == D3DFMT_A32B32G32R32F) {
            float v[4];
            memcpy(v, row + x * 16, 16);
            p = {v[0], v[1], v[2], v[3]};
          } else if (d.Format == D3DFMT_G32R32F) {
            float v[2];
            memcpy(v, row + x * 8, 8);
            p = {v[0], v[1], 0, 1};
          } else {
            uint32_t c;
            memcpy(&c, row + x * 4, 4);
            if (raw8) (*raw8)[(size_t)y * out.w + x] = c;
            p = {((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f, (c >> 24) / 255.0f};
          }
        }
      }
      copy->UnlockRect();
    }
    copy->Release();
    return out;
  }

  // One frame of the filter from source into destination; the projection lays the source
  // rectangle exactly over every target.
  void RunFrame(DXFilterHDR& f, float elapsed, int source, int destination) {
    ASSERT_TRUE(dev->BeginFrame());
    dev->SetOrtho((float)W, (float)H, 0, 1);
    dev->SetCullMode(VKCULL_NONE);
    dev->EnableDepthTest(false);
    dev->SetTextureAddress(VKADDRESS_WRAP, 2);
    f.Render(elapsed, source, destination);
    dev->EndFrame();
  }
};

// |got - want| <= abs + rel * |want|
inline ::testing::AssertionResult Close(double got, double want, double rel = 2e-3, double abs = 2e-4) {
  if (std::fabs(got - want) <= abs + rel * std::fabs(want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << got << " want " << want;
}

}  // namespace hdrtest
