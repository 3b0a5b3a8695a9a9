// What the on-disk translation cache saves: D3DXCompileShader of the lighting pipeline's kind of
// pixel shader answered from the cache ("Ours", warm) beside the full HLSL -> SPIR-V -> GLSL
// translation with the cache turned off ("Peer", cold: glslang and SPIRV-Cross every time).
// The cache lives in a temporary directory of the benchmark's own.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench_ratio.h"
#include "d3d9/d3dx9.h"

namespace {

const char* kSource = R"(
float4 offset;
float4 lightPos;
float4 lightColor;
sampler2D colorMap : register(s0);
sampler2D positionMap : register(s1);
sampler2D normalMap : register(s2);
sampler2D diffuseMap : register(s3);
float4 PS_PointLight(float2 uv : TEXCOORD0) : COLOR {
  float2 t = uv + offset.xy;
  float3 p = tex2D(positionMap, t).xyz;
  float3 n = normalize(tex2D(normalMap, t).xyz * 2.0 - 1.0);
  float3 l = lightPos.xyz - p;
  float d = length(l);
  float k = saturate(dot(n, l / d)) / (1.0 + d * d * lightPos.w);
  return float4(tex2D(diffuseMap, t).rgb * lightColor.rgb * k + tex2D(colorMap, t).rgb * 0.0, 1.0);
}
)";

std::string CacheDir() {
  static std::string dir = [] {
    std::string d = (std::filesystem::temp_directory_path() / ("brivane_bench_shaders_" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(d);
    atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(CacheDir(), ec);
    });
    return d;
  }();
  return dir;
}

bool CompileOnce() {
  ID3DXBuffer* code = nullptr;
  ID3DXConstantTable* table = nullptr;
  const HRESULT hr = D3DXCompileShader(kSource, (UINT)strlen(kSource), nullptr, nullptr, "PS_PointLight", "ps_2_0", 0,
                                       &code, nullptr, &table);
  if (code) code->Release();
  if (table) table->Release();
  return SUCCEEDED(hr);
}

void OursWarm(benchmark::State& state) {
  setenv("BRIVANE_SHADER_CACHE", CacheDir().c_str(), 1);
  if (!CompileOnce()) state.SkipWithError("compile failed");  // fills the cache
  for (auto _ : state)
    if (!CompileOnce()) {
      state.SkipWithError("compile failed");
      break;
    }
}

void PeerCold(benchmark::State& state) {
  setenv("BRIVANE_SHADER_CACHE", "", 1);  // no cache: translated every time
  for (auto _ : state)
    if (!CompileOnce()) {
      state.SkipWithError("compile failed");
      break;
    }
}

}  // namespace

BENCHMARK(OursWarm)->Name("Ours/compile point-light ps_2_0")->Unit(benchmark::kMicrosecond);
BENCHMARK(PeerCold)->Name("Peer/compile point-light ps_2_0")->Unit(benchmark::kMicrosecond);

BRIVANE_BENCH_MAIN()
