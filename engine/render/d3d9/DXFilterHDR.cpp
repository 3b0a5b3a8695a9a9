#include "render/d3d9/DXFilterHDR.h"

#include <cmath>
#include <cstring>
#include <new>
#include <strings.h>

#include "core/vkLog.h"
#include "core/vkReader.h"
#include "render/d3d9/DXRDev.h"
#include "render/d3d9/DXShader.h"

// ---- shader sources ---------------------------------------------------------------------------
// Every pass reads its inputs relative to the rectangle's texture coordinate; all outputs carry
// alpha 1. The tap tables are float4 arrays so that each tap is one constant register.

const char* const DXFilterHDR::kBrightPassSource = R"(
sampler2D tex0 : register(s0);
float Threshold;
float4 tcDownSample[4];

// The 2 x 2 neighbourhood of the half-size texel; only what reaches the threshold passes.
float4 BrightPass(float2 uv : TEXCOORD0) : COLOR0
{
    float3 sum = float3(0.0, 0.0, 0.0);
    for (int i = 0; i < 4; i++)
        sum += tex2D(tex0, uv + tcDownSample[i].xy).rgb;
    float3 average = sum * 0.25;
    float luminance = max(average.r, max(average.g, average.b));
    if (luminance < Threshold)
        return float4(0.0, 0.0, 0.0, 1.0);
    return float4(average, 1.0);
}
)";

const char* const DXFilterHDR::kDownSample4x4Source = R"(
sampler2D tex0 : register(s0);
float4 tcDownSample[16];

float4 DownSample4x4(float2 uv : TEXCOORD0) : COLOR0
{
    float3 sum = float3(0.0, 0.0, 0.0);
    for (int i = 0; i < 16; i++)
        sum += tex2D(tex0, uv + tcDownSample[i].xy).rgb;
    return float4(sum * 0.0625, 1.0);
}
)";

const char* const DXFilterHDR::kDownSample3x3Source = R"(
sampler2D tex0 : register(s0);
float4 tcDownSample[9];
float wh;

// One step of the luminance chain: red carries the average, green the maximum.
float4 DownSample3x3(float2 uv : TEXCOORD0) : COLOR0
{
    float average = 0.0;
    float maximum = 0.0;
    for (int i = 0; i < 9; i++)
    {
        float2 l = tex2D(tex0, uv + tcDownSample[i].xy / wh).rg;
        average += l.r;
        maximum = max(maximum, l.g);
    }
    return float4(average / 9.0, maximum, 0.0, 1.0);
}
)";

const char* const DXFilterHDR::kBlur9Source = R"(
sampler2D tex0 : register(s0);
float4 Offset[9];

// Nine taps along one axis: (offset u, offset v, weight, unused).
float4 Blur9(float2 uv : TEXCOORD0) : COLOR0
{
    float3 sum = float3(0.0, 0.0, 0.0);
    for (int i = 0; i < 9; i++)
        sum += tex2D(tex0, uv + Offset[i].xy).rgb * Offset[i].z;
    return float4(sum, 1.0);
}
)";

const char* const DXFilterHDR::kLuminanceSource = R"(
sampler2D tex0 : register(s0);
float4 tcDownSample[4];

// The first step of the luminance chain: the log-average (red) and the maximum (green) of the
// grey values max(r, g, b) of four taps.
float4 Luminance(float2 uv : TEXCOORD0) : COLOR0
{
    float maximum = 0.0;
    float average = 0.0;
    for (int i = 0; i < 4; i++)
    {
        float3 c = tex2D(tex0, uv + tcDownSample[i].xy).rgb;
        float grey = max(c.r, max(c.g, c.b));
        maximum = max(maximum, grey);
        average += 0.25 * log(1e-5 + grey);
    }
    return float4(exp(average), maximum, 0.0, 1.0);
}
)";

const char* const DXFilterHDR::kToneMapSource = R"(
// The adaptation and the tone map, in a float form and in an 8-bit form whose adapted value is
// stored as two mantissas sharing one exponent: red and green hold the pair / 2^e, blue
// (e + 128) / 255.
// Adaptation: tex0 the new measurement, tex1 the adapted value so far.
// Tone map: tex0 the source image, tex1 the adapted luminance, tex2 the bloom.
sampler2D tex0 : register(s0);
sampler2D tex1 : register(s1);
sampler2D tex2 : register(s2);
float speed;
float Exposure;
float GaussianScalar;
float fBloom;

float4 EncodePair(float2 v)
{
    // The larger value (the maximum, normally) sets the exponent so that both mantissas fit.
    float e = ceil(log2(max(max(v.x, v.y), 1e-6)));
    return float4(v / exp2(e), (e + 128.0) / 255.0, 1.0);
}

float2 DecodePair(float4 t)
{
    float e = floor(t.b * 255.0 + 0.5) - 128.0;
    return t.rg * exp2(e);
}

float2 Lerp(float2 org, float2 target)
{
    return org + (target - org) * speed;
}

float4 luminlerp(float2 uv : TEXCOORD0) : COLOR0
{
    float2 target = tex2D(tex0, float2(0.5, 0.5)).rg;
    float2 org = tex2D(tex1, float2(0.5, 0.5)).rg;
    float2 now = Lerp(org, target);
    return float4(now.x, now.y, 0.0, 1.0);
}

float4 luminlerpEnc(float2 uv : TEXCOORD0) : COLOR0
{
    float2 target = tex2D(tex0, float2(0.5, 0.5)).rg;
    float2 org = DecodePair(tex2D(tex1, float2(0.5, 0.5)));
    return EncodePair(Lerp(org, target));
}

// l.r is the adapted average, l.g the adapted maximum. Before anything was measured both are 0:
// the denominators are kept off zero so that such a frame saturates instead of giving NaN.
float4 ToneMap(float4 s, float2 l, float4 b)
{
    float4 final = s + b * fBloom;
    float Lp = (Exposure / max(l.r, 1e-6)) * max(final.r, max(final.g, final.b));
    float LmSqr = (l.g + GaussianScalar * l.g) * (l.g + GaussianScalar * l.g);
    LmSqr = max(LmSqr, 1e-12);
    float toneScalar=(Lp*(1.0f+(Lp/(LmSqr))))/(1.0f+Lp);
    return float4(final.rgb * toneScalar, 1.0);
}

float4 hdr(float2 uv : TEXCOORD0) : COLOR0
{
    return ToneMap(tex2D(tex0, uv), tex2D(tex1, float2(0.5, 0.5)).rg, tex2D(tex2, uv));
}

float4 hdrEnc(float2 uv : TEXCOORD0) : COLOR0
{
    return ToneMap(tex2D(tex0, uv), DecodePair(tex2D(tex1, float2(0.5, 0.5))), tex2D(tex2, uv));
}
)";

namespace {

const double kPi = 3.14159265358979323846;

const int kLuminanceEdges[HDR_LUMINANCE_TARGETS] = {243, 81, 27, 9, 3, 1};

const char* const kSettingNames[8] = {"Threshold", "GaussMultiplier", "GaussMean", "GaussStdDev",
                                      "GaussianScalar", "Exposure", "Bloom", "LuminSpeed"};

// 1 / n for a size in texels; a size of 0 (an image too small for the reduction) counts as 1.
inline float Unit(int n) { return 1.0f / (float)(n > 0 ? n : 1); }

// (u, v) pairs as one float4 register each.
void ToVectors(const float (*pairs)[2], int count, VKVEC4* out) {
  for (int i = 0; i < count; ++i) out[i] = {pairs[i][0], pairs[i][1], 0.0f, 0.0f};
}

// Whether id names a texture the device holds an object for now. A pass reads only such inputs:
// a missing one (never made, or not re-created after a reset) would leave its stage unbound.
bool Readable(DXRDev* device, int id) {
  const DXTexture* r = device->textures.Get(id);
  return r && r->texture;
}

}  // namespace

DXFilterHDR::DXFilterHDR(DXRDev* dev) : device(dev) {}

DXFilterHDR::~DXFilterHDR() { ReleaseAll(); }

void DXFilterHDR::ReleaseAll() {
  for (int i = 0; i < HDR_SHADERS; ++i) {
    delete shaders[i];
    shaders[i] = nullptr;
  }
  if (!device) return;
  int* ids[] = {&halfTarget, &bloomTarget[0], &bloomTarget[1], &adaptedTarget[0], &adaptedTarget[1], &noBloom};
  for (int* id : ids) {
    if (*id) device->ReleaseTexture(*id);
    *id = 0;
  }
  for (int& id : luminanceTarget) {
    if (id) device->ReleaseTexture(id);
    id = 0;
  }
}

// ---- formats ------------------------------------------------------------------------------------

bool DXFilterHDR::Supports(int format) {
  if (!device || !device->d3d) return false;
  UINT adapter = (UINT)device->AdapterOrdinal();
  D3DDEVTYPE type = D3DDEVTYPE_HAL;
  D3DDEVICE_CREATION_PARAMETERS cp;
  if (device->device && SUCCEEDED(device->device->GetCreationParameters(&cp))) {
    adapter = cp.AdapterOrdinal;
    type = cp.DeviceType;
  }
  D3DFORMAT back = device->BackBufferFormat();
  return SUCCEEDED(device->d3d->CheckDeviceFormat(adapter, type, back, D3DUSAGE_RENDERTARGET | D3DUSAGE_QUERY_FILTER,
                                                  D3DRTYPE_TEXTURE, (D3DFORMAT)format));
}

int DXFilterHDR::ChooseFormat(bool color) {
  if (color) {
    if (Supports(D3DFMT_A32B32G32R32F)) {
      vkLog(VKLOG_COMPUTE, "HDR Select A32B32G32R32F Format");
      return D3DFMT_A32B32G32R32F;
    }
    if (Supports(D3DFMT_A16B16G16R16F)) {
      vkLog(VKLOG_COMPUTE, "HDR Select A16B16G16R16F Format");
      return D3DFMT_A16B16G16R16F;
    }
    vkLog(VKLOG_COMPUTE, "HDR Select RGBA8 Format");
    return 0;
  }
  if (Supports(D3DFMT_G32R32F)) {
    vkLog(VKLOG_COMPUTE, "HDR Select G32R32F Format");
    return D3DFMT_G32R32F;
  }
  if (Supports(D3DFMT_G16R16F)) {
    vkLog(VKLOG_COMPUTE, "HDR Select G16R16F Format");
    return D3DFMT_G16R16F;
  }
  vkLog(VKLOG_COMPUTE, "HDR Select RGB8 Format");
  return 0;
}

// ---- creation -----------------------------------------------------------------------------------

void DXFilterHDR::Create(int width, int height) {
  if (!device) return;
  rect[0] = 0.0f;
  rect[1] = 0.0f;
  rect[2] = (float)width;
  rect[3] = (float)height;
  const int halfW = width >> 1, halfH = height >> 1;

  int colorFormat = ChooseFormat(true);
  halfTarget = device->CreateRenderTarget(halfW, halfH, VKRT_TEXTURE2D, 0, colorFormat);
  bloomTarget[0] = device->CreateRenderTarget(width >> 3, height >> 3, VKRT_TEXTURE2D, 0, colorFormat);
  bloomTarget[1] = device->CreateRenderTarget(width >> 3, height >> 3, VKRT_TEXTURE2D, 0, colorFormat);

  luminanceFormat = ChooseFormat(false);
  for (int i = 0; i < HDR_LUMINANCE_TARGETS; ++i)
    luminanceTarget[i] =
        device->CreateRenderTarget(kLuminanceEdges[i], kLuminanceEdges[i], VKRT_TEXTURE2D, 0, luminanceFormat);
  for (int i = 0; i < 2; ++i) adaptedTarget[i] = device->CreateRenderTarget(1, 1, VKRT_TEXTURE2D, 0, luminanceFormat);

  // Adaptation starts from nothing measured; 0 is also the encoded form of 0. A reset re-creates
  // the targets with undefined contents (a NaN there would persist), so they are cleared then too.
  for (int id : adaptedTarget) {
    if (DXTexture* rec = device->textures.Get(id)) {
      rec->state |= DXTEXTURE_CLEARED;
      rec->ClearSurfaces();
    }
  }
  // The tone map reads the bloom at stage 2 in every frame; with no bloom target (an image too
  // small for it, or one lost to a failed re-creation) it reads this black texel instead of an
  // unbound stage.
  {
    const uint32_t black = 0;
    VKIMAGEDESC desc;
    memset(&desc, 0, sizeof desc);
    desc.size = sizeof desc;
    desc.width = 1;
    desc.height = 1;
    desc.bytesPerPixel = 4;
    desc.pixels = &black;
    desc.flags = VKRT_TEXTURE2D;
    desc.mipLevels = 1;
    desc.format = D3DFMT_A8R8G8B8;
    desc.pool = D3DPOOL_MANAGED;
    noBloom = device->CreateTexture(desc);
  }

  struct Program {
    const char* source;
    const char* entry;
  };
  const bool encoded = luminanceFormat == 0;
  const Program programs[HDR_SHADERS] = {
      {kBrightPassSource, "BrightPass"},
      {kDownSample4x4Source, "DownSample4x4"},
      {kDownSample3x3Source, "DownSample3x3"},
      {kBlur9Source, "Blur9"},
      {kLuminanceSource, "Luminance"},
      {kToneMapSource, encoded ? "luminlerpEnc" : "luminlerp"},
      {kToneMapSource, encoded ? "hdrEnc" : "hdr"},
  };
  for (int i = 0; i < HDR_SHADERS; ++i) {
    if (!shaders[i]) shaders[i] = new (std::nothrow) DXShader(device, device->device);
    if (shaders[i]) shaders[i]->Compile(programs[i].source, programs[i].entry, "ps_2_0");
  }

  // Tap tables, in texels of the half target unless stated.
  const float tu = Unit(halfW), tv = Unit(halfH);
  const float bright[4][2] = {{-0.5f, 0.5f}, {0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}};
  for (int i = 0; i < 4; ++i) {
    brightOffsets[i][0] = bright[i][0] * tu;
    brightOffsets[i][1] = bright[i][1] * tv;
  }
  for (int y = -1, n = 0; y <= 1; ++y)
    for (int x = -1; x <= 1; ++x, ++n) offsets3x3[n] = {(float)x, (float)y, 0.0f, 0.0f};
  const float steps[4] = {-1.5f, -0.5f, 0.5f, 1.5f};
  for (int y = 0, n = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x, ++n) {
      offsets4x4[n][0] = steps[x] * tu;
      offsets4x4[n][1] = steps[y] * tv;
    }
  ComputeGaussian();
  adaptClock = 0.0f;
}

void DXFilterHDR::ComputeGaussian() {
  // One bloom texel per step.
  const float tu = Unit((int)rect[2] >> 3), tv = Unit((int)rect[3] >> 3);
  const double sigma = GaussStdDev;
  for (int i = 0; i < 9; ++i) {
    const int d = i - 4;
    double weight;
    if (sigma > 0.0) {
      const double x = d * 0.25 - GaussMean;
      weight = GaussMultiplier * std::exp(-(x * x) / (2.0 * sigma * sigma)) / std::sqrt(2.0 * kPi * sigma * sigma);
    } else {
      // No spread: the blur passes the centre tap through.
      weight = d == 0 ? GaussMultiplier : 0.0;
    }
    blurH[i] = {(float)d * tu, 0.0f, (float)weight, 0.0f};
    blurV[i] = {0.0f, (float)d * tv, (float)weight, 0.0f};
  }
}

// ---- settings -----------------------------------------------------------------------------------

void DXFilterHDR::LoadSettings(const char* file) {
  if (!file) return;
  vkReader reader;
  if (!reader.Open(file, nullptr) || !reader.start) return;
  float* slots[8] = {&Threshold, &GaussMultiplier, &GaussMean, &GaussStdDev,
                     &GaussianScalar, &Exposure, &Bloom, &LuminSpeed};
  vkParseError = 0;
  for (char* keyword = reader.NextLine(); keyword; keyword = reader.NextLine()) {
    float* slot = nullptr;
    for (int i = 0; i < 8 && !slot; ++i)
      if (strcasecmp(keyword, kSettingNames[i]) == 0) slot = slots[i];
    if (!slot) continue;
    float value = EvalFloat(reader.Token(" \t"));
    if (reader.CheckError()) continue;  // the setting keeps its value
    *slot = value;
  }
  ComputeGaussian();
}

// ---- frame --------------------------------------------------------------------------------------

bool DXFilterHDR::BeginPass(int target, DXShader* shader, bool ownTarget) {
  if (!shader || !shader->pixelShader) return false;
  if (ownTarget && !target) return false;
  device->SetRenderTarget(target, 0, 0);
  device->device->SetPixelShader(shader->pixelShader);
  return true;
}

void DXFilterHDR::Render(float elapsed, int source, int destination) {
  if (!device || !device->device) return;
  // Without a source there is nothing to filter; running the passes would measure (and adapt
  // to) what an unbound stage reads.
  if (!Readable(device, source)) return;
  IDirect3DDevice9* d3d = device->device;
  for (int stage = 0; stage < 3; ++stage) device->SetTextureFilter(VKFILTER_LINEAR, stage);
  device->SetTextureAddress(VKADDRESS_CLAMP, 0);
  device->EnableBlend(false);
  adaptClock += elapsed;

  // The small targets must not be clipped by a depth surface of the view's size: the passes run
  // without one and the caller's comes back for the last pass.
  IDirect3DSurface9* depth = nullptr;
  if (FAILED(d3d->GetDepthStencilSurface(&depth))) depth = nullptr;
  d3d->SetDepthStencilSurface(nullptr);

  VKVEC4 taps[16];
  DXShader* s;

  // 1: bright pass into the half target.
  s = shaders[HDR_BRIGHTPASS];
  if (BeginPass(halfTarget, s, true)) {
    device->SetTexture(source, 0);
    s->SetFloat("Threshold", Threshold);
    ToVectors(brightOffsets, 4, taps);
    s->SetVectorArray("tcDownSample", taps, 4);
    device->DrawRect(rect);
  }
  // 2: 4 x 4 reduction into bloom A.
  s = shaders[HDR_DOWNSAMPLE4X4];
  if (Readable(device, halfTarget) && BeginPass(bloomTarget[0], s, true)) {
    device->SetTexture(halfTarget, 0);
    ToVectors(offsets4x4, 16, taps);
    s->SetVectorArray("tcDownSample", taps, 16);
    device->DrawRect(rect);
  }
  // 3, 4: vertical blur into B, horizontal blur back into A.
  s = shaders[HDR_BLUR9];
  if (Readable(device, bloomTarget[0]) && BeginPass(bloomTarget[1], s, true)) {
    device->SetTexture(bloomTarget[0], 0);
    s->SetVectorArray("Offset", blurV, 9);
    device->DrawRect(rect);
  }
  if (Readable(device, bloomTarget[1]) && BeginPass(bloomTarget[0], s, true)) {
    device->SetTexture(bloomTarget[1], 0);
    s->SetVectorArray("Offset", blurH, 9);
    device->DrawRect(rect);
  }
  // 5: luminance of the source into 243².
  s = shaders[HDR_LUMINANCE];
  if (BeginPass(luminanceTarget[0], s, true)) {
    device->SetTexture(source, 0);
    ToVectors(brightOffsets, 4, taps);
    s->SetVectorArray("tcDownSample", taps, 4);
    device->DrawRect(rect);
  }
  // 6-10: 3 x 3 reductions down to the measured 1 x 1.
  s = shaders[HDR_DOWNSAMPLE3X3];
  for (int i = 1; i < HDR_LUMINANCE_TARGETS; ++i) {
    if (!Readable(device, luminanceTarget[i - 1]) || !BeginPass(luminanceTarget[i], s, true)) continue;
    device->SetTexture(luminanceTarget[i - 1], 0);
    s->SetVectorArray("tcDownSample", offsets3x3, 9);
    s->SetFloat("wh", (float)kLuminanceEdges[i]);
    device->DrawRect(rect);
  }
  // 11: adaptation. The float path adapts every frame; the 8-bit one gathers at least 0.04 s so
  // that small steps are not lost to quantisation.
  if (luminanceFormat != 0 || adaptClock > 0.04f) {
    s = shaders[HDR_ADAPT];
    if (Readable(device, luminanceTarget[HDR_LUMINANCE_TARGETS - 1]) && Readable(device, adaptedTarget[0]) &&
        BeginPass(adaptedTarget[1], s, true)) {
      device->SetTexture(luminanceTarget[HDR_LUMINANCE_TARGETS - 1], 0);
      device->SetTexture(adaptedTarget[0], 1);
      s->SetFloat("speed", adaptClock * LuminSpeed);
      device->DrawRect(rect);
      const int t = adaptedTarget[0];
      adaptedTarget[0] = adaptedTarget[1];
      adaptedTarget[1] = t;
    }
    adaptClock = 0.0f;
  }
  // 12: tone map into the destination.
  d3d->SetDepthStencilSurface(depth);
  if (depth) depth->Release();
  s = shaders[HDR_TONEMAP];
  if (Readable(device, adaptedTarget[0]) && BeginPass(destination, s, false)) {
    device->SetTexture(source, 0);
    device->SetTexture(adaptedTarget[0], 1);
    device->SetTexture(Readable(device, bloomTarget[0]) ? bloomTarget[0] : noBloom, 2);
    s->SetFloat("Exposure", Exposure);
    s->SetFloat("GaussianScalar", GaussianScalar);
    s->SetFloat("fBloom", Bloom);
    device->DrawRect(rect);
  }

  d3d->SetPixelShader(nullptr);
  // The filter's targets leave the later stages so that none is read while it is written.
  device->SetTexture(0, 1);
  device->SetTexture(0, 2);
  device->SetTextureAddress(VKADDRESS_WRAP, 0);
}
