// The deferred lighting pipeline's frame cost: the scene manager at 1280 x 720 on the demo
// model with 1, 8, 32 and 64 lights, for the four kinds of frame the editor draws (a full
// redraw, a still frame, one light's colour changed, the camera moved), printed as ratios to
// the full redraw; beside it a reference frame that replaces the per-light passes and their
// sum by one pass looping over every light on the same geometry targets (written here only, as
// the cheapest shape the same picture could take), in the ratio table as "full redraw N lights
// vs single-pass reference"; and the start-up from Init to the first presented frame of the demo
// scene with a warm shader cache, each time in a fresh process as a user starts the program.
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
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

// ---- start-up in a fresh process -------------------------------------------------------------
//
// A user's start is a new process, so each iteration of the start case runs this executable again
// with kStartChild: the child opens the view and its device as the editor does, then runs the
// scene manager's Init, Resize, LoadScene of the demo and the first presented frame, and prints
// the monotonic clock (shared by all processes) at each step on one line of its standard output.
// The parent takes the clock just before the spawn, so the child's whole start (loading the
// program and its libraries, the view, the device) is measured from outside.

constexpr char kStartChild[] = "--start-child";
constexpr char kStartTag[] = "start-child";

int64_t MonotonicNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

// The child: the time stamps of main, the device made, Init, Resize, LoadScene and the first
// presented frame. Exits 0 only when the demo scene loaded with its models and the frame was drawn.
int StartChild(int64_t entered) {
  benchscene::View view;
  if (!view.Open(kWidth, kHeight)) {
    fprintf(stderr, "%s: %s\n", kStartChild, view.error.c_str());
    return 2;
  }
  const int64_t opened = MonotonicNs();
  gMgr* mgr = new gMgr();
  mgr->Init();
  const int64_t initDone = MonotonicNs();
  mgr->Resize(view.window, kWidth, kHeight);
  const int64_t resized = MonotonicNs();
  const bool loaded = mgr->LoadScene(benchscene::DemoScene().c_str()) && mgr->models.count > 0;
  const int64_t loadDone = MonotonicNs();
  if (!loaded) {
    fprintf(stderr, "%s: the demo scene did not load\n", kStartChild);
    return 3;
  }
  view.Frame(*mgr, true);
  const int64_t framed = MonotonicNs();
  printf("%s %lld %lld %lld %lld %lld %lld\n", kStartTag, (long long)entered, (long long)opened,
         (long long)initDone, (long long)resized, (long long)loadDone, (long long)framed);
  fflush(stdout);
  mgr->Shutdown();
  delete mgr;
  return ferror(stdout) ? 4 : 0;
}

// One child's steps in milliseconds.
struct ChildTimes {
  double exec = 0;     // spawn to the child's main: the program and its libraries loaded
  double device = 0;   // the view and its device
  double init = 0, resize = 0, load = 0, frame = 0;
  double InitToFrame() const { return init + resize + load + frame; }
  double Whole() const { return exec + device + InitToFrame(); }
};

// Runs one child and reads its times; false with the reason when it failed or printed none.
bool RunStartChild(ChildTimes* times, std::string* error) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    *error = "cannot find the benchmark's own executable";
    return false;
  }
  self[n] = 0;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    *error = std::string("pipe: ") + strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);  // the copy is not close-on-exec
  char* argv[] = {self, const_cast<char*>(kStartChild), nullptr};
  pid_t pid = 0;
  const int64_t spawned = MonotonicNs();
  const int rc = posix_spawn(&pid, self, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    *error = std::string("posix_spawn: ") + strerror(rc);
    return false;
  }
  std::string text;
  char buf[512];
  for (;;) {
    const ssize_t got = read(out[0], buf, sizeof buf);
    if (got > 0) {
      text.append(buf, (size_t)got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(out[0]);
  int status = 0;
  pid_t waited;
  while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (waited != pid) {
    *error = std::string("waitpid: ") + strerror(errno);
    return false;
  }
  if (WIFSIGNALED(status)) {
    *error = "the start child was killed by signal " + std::to_string(WTERMSIG(status));
    return false;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = "the start child exited with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return false;
  }
  // The child also prints the thread-count line of its own set-up: the tagged line is the one.
  const size_t at = text.find(std::string(kStartTag) + " ");
  long long t[6];
  if (at == std::string::npos ||
      sscanf(text.c_str() + at + sizeof kStartTag, "%lld %lld %lld %lld %lld %lld", &t[0], &t[1], &t[2], &t[3], &t[4],
             &t[5]) != 6) {
    *error = "the start child printed no times";
    return false;
  }
  const auto ms = [](long long from, long long to) { return (double)(to - from) / 1e6; };
  times->exec = ms(spawned, t[0]);
  times->device = ms(t[0], t[1]);
  times->init = ms(t[1], t[2]);
  times->resize = ms(t[2], t[3]);
  times->load = ms(t[3], t[4]);
  times->frame = ms(t[4], t[5]);
  return true;
}

// Init to the first presented frame of the demo scene in a fresh process, with the shader caches
// warm (one untimed child first fills them). The time is the child's; the counters give its
// steps and, as "process", its whole start from the spawn to the first frame; the label lists
// both figures of every child.
void StartUp(benchmark::State& state) {
  static bool warm = false;
  std::string error;
  ChildTimes t;
  if (!warm) {
    if (!RunStartChild(&t, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    warm = true;
  }
  ChildTimes sum;
  std::string each;  // every child's two figures, for medians over runs
  for (auto _ : state) {
    if (!RunStartChild(&t, &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    state.SetIterationTime(t.InitToFrame() / 1e3);
    char figures[48];
    snprintf(figures, sizeof figures, "%s%.1f/%.1f", each.empty() ? "" : " ", t.InitToFrame(), t.Whole());
    each += figures;
    sum.exec += t.exec;
    sum.device += t.device;
    sum.init += t.init;
    sum.resize += t.resize;
    sum.load += t.load;
    sum.frame += t.frame;
  }
  const auto avg = [&](double v) { return benchmark::Counter(v, benchmark::Counter::kAvgIterations); };
  state.counters["process_ms"] = avg(sum.Whole());
  state.counters["exec_ms"] = avg(sum.exec);
  state.counters["device_ms"] = avg(sum.device);
  state.counters["Init_ms"] = avg(sum.init);
  state.counters["Resize_ms"] = avg(sum.resize);
  state.counters["Load_ms"] = avg(sum.load);
  state.counters["frame_ms"] = avg(sum.frame);
  state.SetLabel("each Init..frame/process ms: " + each);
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
  if (argc == 2 && !strcmp(argv[1], kStartChild)) return StartChild(MonotonicNs());
  for (int n : {1, 8, 32, 64}) {
    const std::string pair = "full redraw " + std::to_string(n) + " lights vs single-pass reference";
    const std::string lights = " " + std::to_string(n) + " lights";
    Register("Ours/" + pair, "full", n, FullRedraw);
    Register("Frame/still frame" + lights, "still", n, StillFrame);
    Register("Frame/one light's colour" + lights, "colour", n, LightColour);
    Register("Frame/camera moved" + lights, "camera", n, CameraMoved);
    Register("Peer/" + pair, "reference", n, Reference);
  }
  // Seven fresh processes per run (each takes about half a second with its teardown).
  benchmark::RegisterBenchmark("Start/fresh process: Init to first frame of the demo scene", StartUp)
      ->UseManualTime()
      ->Iterations(7)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  PipelineReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
