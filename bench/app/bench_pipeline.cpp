// The deferred lighting pipeline's frame cost: the scene manager at 1280 x 720 on the demo
// model with 1, 8, 32 and 64 lights, for the four kinds of frame the editor draws (a full
// redraw, a still frame, one light's colour changed, the camera moved), printed as ratios to
// the full redraw; beside it a reference frame that replaces the per-light passes and their
// sum by one pass looping over every light on the same geometry targets (written here only, as
// the cheapest shape the same picture could take), in the ratio table as "full redraw N lights
// vs single-pass reference"; and the start-up from Init to the first presented frame of the demo
// scene with a warm shader cache.
#include <map>
#include <string>

#include "bench_ratio.h"
#include "pipeline_scene.h"
#include "render/d3d9/DXShader.h"

namespace {

benchscene::ProcessSetup gSetup;

constexpr int kWidth = 1280, kHeight = 720;
constexpr int kMaxLights = 64;

// One pass over all lights: the light pass's formula summed in the shader.
const char kReferenceSource[] = R"(
float4 lightPos[64];    // xyz relative to the scene bounds' lower corner, w = 1 / radius²
float4 lightColor[64];
float lightCount;
float maxWidth;
float4 offset;
sampler2D positionMap : register(s1);
sampler2D normalMap : register(s2);
sampler2D diffuseMap : register(s3);
float4 PS_AllLights(float2 uv : TEXCOORD0) : COLOR0
{
    float2 t = uv + offset.xy;
    float3 p = tex2D(positionMap, t).xyz * maxWidth;
    float3 n = tex2D(normalMap, t).xyz * 2.0 - 1.0;
    float4 kd = tex2D(diffuseMap, t);
    float3 sum = 0;
    for (int i = 0; i < 64; ++i) {
        if (i >= lightCount) break;
        float3 toLight = lightPos[i].xyz - p;
        float d = max(0.0, dot(n, normalize(toLight)));
        sum += (lightColor[i] * kd).rgb * d * saturate(1.0 - dot(toLight, toLight) * lightPos[i].w);
    }
    return float4(sum, 1.0);
}
)";

struct Bench {
  benchscene::View view;
  gMgr* mgr = nullptr;
  DXShader* reference = nullptr;
  int lights = -1;
};

Bench& TheBench() {
  static Bench* b = nullptr;
  if (b) return *b;
  b = new Bench;  // lives to process exit, as the process's GL context does
  if (!b->view.Open(kWidth, kHeight)) return *b;
  b->mgr = new gMgr();
  gMgr& mgr = *b->mgr;
  mgr.Init();
  mgr.Resize(b->view.window, kWidth, kHeight);
  if (!mgr.LoadScene(benchscene::DemoScene().c_str()) || mgr.models.count == 0) {
    b->view.ready = false;
    b->view.error = "the demo scene did not load";
    return *b;
  }
  b->reference = static_cast<DXShader*>(b->view.dev->CreateShader());
  if (!b->reference || !b->reference->Compile(kReferenceSource, "PS_AllLights", "ps_3_0")) {
    b->view.ready = false;
    b->view.error = "the reference shader did not compile";
  }
  return *b;
}

// The scene with n lights, drawn once completely so that every timed frame starts from a
// finished one.
bool Prepare(benchmark::State& state, int n) {
  Bench& b = TheBench();
  if (!b.view.ready) {
    state.SkipWithError(b.view.error.c_str());
    return false;
  }
  if (b.lights != n) {
    benchscene::PlaceLights(*b.mgr, n);
    b.lights = n;
  }
  b.mgr->flags |= SCENE_GEOMETRY_DIRTY;
  b.view.Frame(*b.mgr, false);
  return true;
}

void FullRedraw(benchmark::State& state, int lights) {
  if (!Prepare(state, lights)) return;
  Bench& b = TheBench();
  for (auto _ : state) {
    b.mgr->flags |= SCENE_GEOMETRY_DIRTY;
    b.view.Frame(*b.mgr, false);
  }
}

void StillFrame(benchmark::State& state, int lights) {
  if (!Prepare(state, lights)) return;
  Bench& b = TheBench();
  for (auto _ : state) b.view.Frame(*b.mgr, false);
}

void LightColour(benchmark::State& state, int lights) {
  if (!Prepare(state, lights)) return;
  Bench& b = TheBench();
  gLightPoint* l = static_cast<gLightPoint*>(b.mgr->lights.items[0]);
  int k = 0;
  for (auto _ : state) {
    l->color.y = (k++ & 1) ? 0.25f : 0.75f;
    l->flags |= LIGHT_CHANGED;
    b.view.Frame(*b.mgr, false);
  }
}

void CameraMoved(benchmark::State& state, int lights) {
  if (!Prepare(state, lights)) return;
  Bench& b = TheBench();
  vkCamera* cam = b.mgr->activeCamera;
  const VKVEC3 eye = cam->eye;
  int k = 0;
  for (auto _ : state) {
    float a = (k++ & 1) ? 0.02f : -0.02f;
    cam->eye = {eye.x * cosf(a) - eye.z * sinf(a), eye.y, eye.x * sinf(a) + eye.z * cosf(a)};
    cam->LookAt();
    b.mgr->flags |= SCENE_GEOMETRY_DIRTY;
    b.view.Frame(*b.mgr, false);
  }
  cam->eye = eye;
  cam->LookAt();
}

// The reference frame: the same geometry pass, one pass over all lights into the accumulation
// target, then the same final pass and copy to the back buffer.
void ReferenceFrame(Bench& b) {
  gMgr& m = *b.mgr;
  DXRDev* dev = b.view.dev;
  if (!dev->BeginFrame()) return;
  m.RenderGeometry();
  m.flags &= ~(SCENE_GEOMETRY_DIRTY | SCENE_GEOMETRY_DRAWN);
  dev->SetOrtho((float)kWidth - 1.0f, (float)kHeight - 1.0f, 0.0f, 1.0f);
  dev->EnableDepthTest(false);
  dev->EnableBlend(false);
  dev->EnableLighting(false);
  dev->SetCullMode(VKCULL_NONE);
  const float rect[4] = {0, 0, (float)kWidth, (float)kHeight};

  VKVEC4 pos[kMaxLights], col[kMaxLights];
  const int n = m.lights.count < kMaxLights ? m.lights.count : kMaxLights;
  for (int i = 0; i < n; ++i) {
    gLightPoint* l = static_cast<gLightPoint*>(m.lights.items[i]);
    pos[i] = {l->position.x - m.boundsMin.x, l->position.y - m.boundsMin.y, l->position.z - m.boundsMin.z,
              1.0f / (l->radius * l->radius)};
    col[i] = l->color;
  }
  const int geometry[4] = {m.colorTarget, m.positionTarget, m.normalTarget, m.diffuseTarget};
  for (int s = 0; s < 4; ++s) {
    dev->SetTexture(geometry[s], s);
    dev->SetTextureFilter(VKFILTER_POINT, s);
    dev->SetTextureAddress(VKADDRESS_CLAMP, s);
  }
  dev->SetRenderTarget(m.lightAccumTarget, 0, 0);
  dev->Clear(VKCLEAR_TARGET);
  b.reference->Bind();
  b.reference->SetVectorArray("lightPos", pos, n);
  b.reference->SetVectorArray("lightColor", col, n);
  b.reference->SetFloat("lightCount", (float)n);
  b.reference->SetFloat("maxWidth", m.sceneDiagonal);
  b.reference->SetVector("offset", &m.texelOffset);
  dev->DrawRect(rect);
  b.reference->Unbind();
  for (int s = 0; s < 4; ++s) dev->SetTexture(0, s);

  dev->SetRenderTarget(m.sceneTarget, 0, 0);
  dev->Clear(VKCLEAR_TARGET | VKCLEAR_DEPTH);
  m.finalShader->Bind();
  m.finalShader->SetVector("offset", &m.texelOffset);
  dev->SetTexture(m.colorTarget, 0);
  dev->SetTexture(m.lightAccumTarget, 1);
  dev->SetTextureFilter(VKFILTER_LINEAR, 1);
  dev->SetTextureAddress(VKADDRESS_CLAMP, 1);
  dev->DrawRect(rect);
  m.finalShader->Unbind();
  dev->SetTexture(0, 1);
  dev->SetRenderTarget(0, 0, 0);
  dev->Clear(VKCLEAR_TARGET | VKCLEAR_DEPTH);
  dev->SetTexture(m.sceneTarget, 0);
  dev->DrawRect(rect);
  dev->SetTexture(0, 0);
  dev->EndFrame();
  glFinish();
}

void Reference(benchmark::State& state, int lights) {
  if (!Prepare(state, lights)) return;
  Bench& b = TheBench();
  for (auto _ : state) ReferenceFrame(b);
  // The scene manager's own frames start from its own state again.
  b.mgr->flags |= SCENE_GEOMETRY_DIRTY;
  b.view.Frame(*b.mgr, false);
}

// Init to the first presented frame of the demo scene, on the process's device. The shader
// cache is warm after the first iteration (the warm-up run fills it).
void StartUp(benchmark::State& state) {
  Bench& b = TheBench();
  if (!b.view.ready) {
    state.SkipWithError(b.view.error.c_str());
    return;
  }
  for (auto _ : state) {
    gMgr* mgr = new gMgr();
    mgr->Init();
    mgr->Resize(b.view.window, kWidth, kHeight);
    mgr->LoadScene(benchscene::DemoScene().c_str());
    b.view.Frame(*mgr, true);
    state.PauseTiming();
    mgr->Shutdown();
    delete mgr;
    state.ResumeTiming();
  }
}

// Every timed case: its kind of frame and light count, by benchmark name.
struct Case {
  std::string kind;
  int lights;
};
std::map<std::string, Case>& Cases() {
  static std::map<std::string, Case> cases;
  return cases;
}

// The ratio table of the other benchmarks, plus each kind of frame as a share of the full
// redraw with the same number of lights.
class PipelineReporter : public RatioReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    RatioReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      std::string name = r.benchmark_name();
      name = name.substr(0, name.find("/real_time"));
      auto it = Cases().find(name);
      if (it != Cases().end()) times_[it->second.lights][it->second.kind] = r.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    RatioReporter::Finalize();
    printf("\n%-8s %14s %12s %12s %12s %12s\n", "lights", "full redraw", "still", "one colour", "camera",
           "reference");
    for (auto& [lights, t] : times_) {
      auto full = t.find("full");
      if (full == t.end() || full->second <= 0) continue;
      auto share = [&](const char* k) {
        auto it = t.find(k);
        return it == t.end() ? -1.0 : it->second / full->second;
      };
      printf("%-8d %11.2f ms %12.3f %12.3f %12.3f %12.3f\n", lights, full->second, share("still"), share("colour"),
             share("camera"), share("reference"));
    }
    fflush(stdout);
  }

 private:
  std::map<int, std::map<std::string, double>> times_;
};

void Register(const std::string& name, const char* kind, int lights, void (*fn)(benchmark::State&, int)) {
  Cases()[name] = {kind, lights};
  benchmark::RegisterBenchmark(name.c_str(), [fn, lights](benchmark::State& state) { fn(state, lights); })
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

// The full redraw and the reference pair up in the ratio table as "full redraw N lights vs
// single-pass reference"; the other frames are printed as shares of the full redraw.
int main(int argc, char** argv) {
  for (int n : {1, 8, 32, 64}) {
    const std::string pair = "full redraw " + std::to_string(n) + " lights vs single-pass reference";
    const std::string lights = " " + std::to_string(n) + " lights";
    Register("Ours/" + pair, "full", n, FullRedraw);
    Register("Frame/still frame" + lights, "still", n, StillFrame);
    Register("Frame/one light's colour" + lights, "colour", n, LightColour);
    Register("Frame/camera moved" + lights, "camera", n, CameraMoved);
    Register("Peer/" + pair, "reference", n, Reference);
  }
  benchmark::RegisterBenchmark("Start/demo scene to first frame", StartUp)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  PipelineReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
