// The per-draw cost of filling an effect's engine values: DXEffectBase::ApplyParameters reading a
// material's parameter block, colours, fog copy and pass ("Ours") beside hand-written code that
// sets the same parameters with handles it looked up once ("Peer": the effect's own setters,
// nothing in between). Both send the same values to the same compiled effect.
#include <stdlib.h>

#include <cstring>

#include "bench_ratio.h"
#include "core/vkLog.h"
#include "material/vkShader.h"
#include "render/d3d9/DXEffectBase.h"
#include "render/d3d9/DXRDev.h"
#include "win32/win32.h"

namespace {

// A typical lit, textured, fogged effect: four matrices, two colours and a power, fog, time and
// the eye position.
const char* kEffect = R"(
float4x4 World;
float4x4 View;
float4x4 WorldViewProjection;
float4x4 ViewInverse;
float4 materialDiffuse;
float4 materialAmbient;
float SpecularPower;
float FogStart;
float FogEnd;
float4 FogColor;
float Time;
float4 eyePos;
texture Texture0;
sampler2D s0 = sampler_state { Texture = <Texture0>; };
struct VSOut { float4 pos : POSITION; float2 uv : TEXCOORD0; float fog : TEXCOORD1; float3 eye : TEXCOORD2; };
VSOut VS(float4 pos : POSITION, float2 uv : TEXCOORD0) {
  VSOut o;
  float4 w = mul(pos, World);
  o.pos = mul(pos, WorldViewProjection);
  o.uv = uv + Time;
  o.fog = saturate((FogEnd - length(mul(w, View).xyz)) / (FogEnd - FogStart));
  o.eye = eyePos.xyz - w.xyz + ViewInverse[0].xyz;
  return o;
}
float4 PS(float2 uv : TEXCOORD0, float fog : TEXCOORD1, float3 eye : TEXCOORD2) : COLOR {
  float4 c = tex2D(s0, uv) * materialDiffuse + materialAmbient * pow(saturate(eye.z), SpecularPower);
  return lerp(FogColor, c, fog);
}
technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
)";

// Installed as vkLogSink by Setup, this empty sink drops log records, so the benchmark's output
// stays free of them.
void Quiet(const VKLOGRECORD*) {}

// What both benchmarks share: a hidden-size window, the device, the compiled effect and a filled
// material with one pass. Construction runs in order and returns at the first failing step; ok
// turns true only on the last line, so a benchmark has to test it before touching fx, material or
// pass.
struct Setup {
  HWND wnd = nullptr;
  class vkRDevice ctx;
  DXRDev* dev = nullptr;
  DXEffectBase fx{nullptr};
  vkShader material;
  vkShaderPass* pass = nullptr;
  bool ok = false;

  Setup() {
    // The final 0 keeps a value already present in the environment, so a run can override it from
    // outside.
    setenv("BRIVANE_OFFSCREEN", "1", 0);
    vkLogSink = Quiet;
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "BenchEffectBind";
    RegisterClassA(&wc);
    wnd = CreateWindowExA(0, "BenchEffectBind", "bench", WS_POPUP, 0, 0, 16, 16, nullptr, nullptr, nullptr, nullptr);
    dev = new DXRDev(&ctx);
    if (!wnd || !dev->Create(wnd)) return;
    // fx is a member and was constructed with a null device, before dev existed; it gets the real
    // one here, ahead of compiling the effect.
    fx.device = dev;
    if (!fx.CreateFromMemory(kEffect, (int)strlen(kEffect))) return;
    material.matrices.SetCount(DXFX_MATRIXCOUNT);
    // Element i of matrix n becomes (n + i) * 0.01, so element 3 of matrix 2 holds 0.05.
    // PeerDirect reads the same array by the DXFX_ indices, which is why SetCount has to come
    // first.
    for (int n = 0; n < DXFX_MATRIXCOUNT; ++n)
      for (int i = 0; i < 16; ++i) material.matrices.items[n].m[i] = (float)(n + i) * 0.01f;
    pass = new vkShaderPass;
    pass->time = 1.5f;
    material.passes.Add(pass);
    ok = true;
  }
};

// Built on the first call, when a benchmark first runs, and reused afterwards, so both sides work
// on one effect and one material.
Setup& S() {
  static Setup s;
  return s;
}

void OursApply(benchmark::State& state) {
  Setup& s = S();
  if (!s.ok) return state.SkipWithError("no device or effect");
  for (auto _ : state) {
    s.fx.ApplyParameters(&s.material, s.pass);
    // Makes the compiler treat memory as read and written here, so stores made by the iteration
    // can't be dropped.
    benchmark::ClobberMemory();
  }
}

void PeerDirect(benchmark::State& state) {
  Setup& s = S();
  if (!s.ok) return state.SkipWithError("no device or effect");
  // The effect that OursApply fills through fx, so both sides pay for the same setters.
  ID3DXEffect* e = s.fx.effect;
  // The handles a hand-written renderer would keep.
  D3DXHANDLE world = e->GetParameterByName(nullptr, "World"), view = e->GetParameterByName(nullptr, "View"),
             wvp = e->GetParameterByName(nullptr, "WorldViewProjection"),
             vi = e->GetParameterByName(nullptr, "ViewInverse"), diffuse = e->GetParameterByName(nullptr, "materialDiffuse"),
             ambient = e->GetParameterByName(nullptr, "materialAmbient"), power = e->GetParameterByName(nullptr, "SpecularPower"),
             fogStart = e->GetParameterByName(nullptr, "FogStart"), fogEnd = e->GetParameterByName(nullptr, "FogEnd"),
             fogColor = e->GetParameterByName(nullptr, "FogColor"), time = e->GetParameterByName(nullptr, "Time"),
             eye = e->GetParameterByName(nullptr, "eyePos"), tex = e->GetParameterByName(nullptr, "Texture0");
  // The lookups by name above and this pointer are taken outside the loop, leaving only setter
  // calls in the timed part.
  const VKMATRIX* m = s.material.matrices.items;
  for (auto _ : state) {
    // The casts here and below reinterpret the engine's floats in place; they rely on VKMATRIX
    // holding 16 consecutive floats as D3DXMATRIX does.
    e->SetMatrix(world, (const D3DXMATRIX*)&m[DXFX_WORLD]);
    e->SetMatrix(view, (const D3DXMATRIX*)&m[DXFX_VIEW]);
    e->SetMatrix(wvp, (const D3DXMATRIX*)&m[DXFX_WORLDVIEWPROJECTION]);
    e->SetMatrix(vi, (const D3DXMATRIX*)&m[DXFX_VIEWINVERSE]);
    e->SetVector(ambient, (const D3DXVECTOR4*)s.material.ambient);
    e->SetVector(diffuse, (const D3DXVECTOR4*)s.material.diffuse);
    e->SetFloat(power, s.material.shininess);
    // Setup gives the material no texture, so null is bound.
    e->SetTexture(tex, nullptr);
    e->SetFloat(fogStart, s.material.fog.start);
    e->SetFloat(fogEnd, s.material.fog.end);
    e->SetVector(fogColor, (const D3DXVECTOR4*)s.material.fog.colorValue);
    e->SetFloat(time, s.pass->time);
    // Elements 12 to 14 of the inverse view matrix are its translation, the eye position.
    // SetVector reads four floats, so element 15 goes along as w.
    e->SetVector(eye, (const D3DXVECTOR4*)&m[DXFX_VIEWINVERSE].m[12]);
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(OursApply)->Name("Ours/bind engine values, 1 draw")->Unit(benchmark::kNanosecond);
BENCHMARK(PeerDirect)->Name("Peer/bind engine values, 1 draw")->Unit(benchmark::kNanosecond);

BRIVANE_BENCH_MAIN()
