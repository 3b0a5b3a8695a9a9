// What the translation cache saves when effects are created: D3DXCreateEffect of a two-technique
// effect (three distinct shaders) with every shader answered from the warm on-disk cache ("Ours")
// beside the same creation with the cache turned off, glslang and SPIRV-Cross running for every
// shader ("Peer", cold). Both create the device shaders; the reading of the effect file is the
// same work on both sides.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench_ratio.h"
#include "d3d9/d3d9.h"
#include "d3d9/d3dx9.h"
#include "win32/win32.h"

namespace {

const char* kEffect = R"(
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float4 LightDir : DIRECTION = {0, 0, -1, 0};
float4 Diffuse : DIFFUSE < string UIName = "Diffuse"; > = {1, 1, 1, 1};
texture DiffuseTex;
sampler2D DiffuseSampler = sampler_state { Texture = <DiffuseTex>; MinFilter = Linear; MagFilter = Linear; };
struct VSOut { float4 pos : POSITION; float2 uv : TEXCOORD0; float3 n : TEXCOORD1; };
VSOut VS(float4 pos : POSITION, float3 n : NORMAL, float2 uv : TEXCOORD0) {
  VSOut o;
  o.pos = mul(pos, WorldViewProj);
  o.uv = uv;
  o.n = n;
  return o;
}
float4 PS(float2 uv : TEXCOORD0, float3 n : TEXCOORD1, uniform bool lit) : COLOR {
  float k = lit ? saturate(dot(normalize(n), -LightDir.xyz)) : 1.0;
  return tex2D(DiffuseSampler, uv) * Diffuse * k;
}
technique Lit { pass P0 { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(true); } }
technique Unlit {
  pass P0 { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(false); ZWriteEnable = false; }
}
)";

std::string CacheDir() {
  static std::string dir = [] {
    std::string d = (std::filesystem::temp_directory_path() / ("brivane_bench_effects_" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(d);
    atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(CacheDir(), ec);
    });
    return d;
  }();
  return dir;
}

struct Device {
  HWND wnd = nullptr;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  Device() {
    setenv("BRIVANE_OFFSCREEN", "1", 0);
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "BenchEffect";
    RegisterClassA(&wc);
    wnd = CreateWindowExA(0, "BenchEffect", "bench", WS_POPUP, 0, 0, 16, 16, nullptr, nullptr, nullptr, nullptr);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = wnd;
    pp.Windowed = TRUE;
    if (wnd && d3d) d3d->CreateDevice(0, D3DDEVTYPE_HAL, wnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev);
  }
};

Device& Dev() {
  static Device d;
  return d;
}

bool CreateOnce() {
  ID3DXEffect* fx = nullptr;
  const HRESULT hr = D3DXCreateEffect(Dev().dev, kEffect, (UINT)strlen(kEffect), nullptr, nullptr, 0, nullptr, &fx, nullptr);
  if (fx) fx->Release();
  return SUCCEEDED(hr);
}

void OursWarm(benchmark::State& state) {
  if (!Dev().dev) return state.SkipWithError("no device");
  setenv("BRIVANE_SHADER_CACHE", CacheDir().c_str(), 1);
  if (!CreateOnce()) return state.SkipWithError("effect creation failed");  // fills the cache
  for (auto _ : state)
    if (!CreateOnce()) {
      state.SkipWithError("effect creation failed");
      break;
    }
}

void PeerCold(benchmark::State& state) {
  if (!Dev().dev) return state.SkipWithError("no device");
  setenv("BRIVANE_SHADER_CACHE", "", 1);  // no cache: every shader translated every time
  for (auto _ : state)
    if (!CreateOnce()) {
      state.SkipWithError("effect creation failed");
      break;
    }
}

}  // namespace

BENCHMARK(OursWarm)->Name("Ours/create effect, 3 shaders")->Unit(benchmark::kMicrosecond);
BENCHMARK(PeerCold)->Name("Peer/create effect, 3 shaders")->Unit(benchmark::kMicrosecond);

BRIVANE_BENCH_MAIN()
