// The idle editor: the process's CPU time over 10 s with the demo scene open in the main frame and
// nothing changing, beside the CPU time of one full redraw (geometry pass, every light pass, the
// final pass and the copy to the view). The pass flags make a still frame one copy, so the ratio
// says how many full redraws the idle editor costs per 10 s. Runs on Qt's offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "CMainFrame.h"
#include "core/vkIFace.h"

namespace {

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// One editor for the whole program: the frame with the demo scene, drawn once completely.
struct Editor {
  vkIFace root;
  CMainFrame* frame = nullptr;
  bool ok = false;
  Editor() {
    frame = new CMainFrame();
    if (!frame->Create()) return;
    frame->resize(1000, 750);
    frame->show();
    ok = frame->OpenScene(QString::fromUtf8(BRIVANE_SOURCE_DIR "/samples/demo.ibl"));
    Run(500);
  }
  ~Editor() { delete frame; }
  static void Run(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
  }
  static Editor* instance;
  static Editor& Get() {
    if (!instance) instance = new Editor();
    return *instance;
  }
};
Editor* Editor::instance = nullptr;

double gIdleCpu = 0.0;        // CPU seconds over the 10 s
double gFullRedrawCpu = 0.0;  // CPU seconds of one full redraw, averaged

// Counts the frames the view draws while idle.
int gFrames = 0;
CVK3dView::VIEWCALLBACK gDraw = nullptr;
void CountingDraw(void* user, CVK3dView* view) {
  ++gFrames;
  gDraw(user, view);
}

void Ours_Idle10s(benchmark::State& state) {
  Editor& e = Editor::Get();
  if (!e.ok) {
    state.SkipWithError("the demo scene did not open");
    return;
  }
  CVK3dView& view = e.frame->view;
  gDraw = view.drawCallback;
  view.SetDrawCallback(view.drawUser, CountingDraw);
  for (auto _ : state) {
    gFrames = 0;
    const double cpu0 = CpuSeconds();
    Editor::Run(10000);
    gIdleCpu = CpuSeconds() - cpu0;
    state.SetIterationTime(gIdleCpu);
  }
  state.counters["frames"] = gFrames;
  view.SetDrawCallback(view.drawUser, gDraw);
}

void Peer_FullRedraw(benchmark::State& state) {
  Editor& e = Editor::Get();
  if (!e.ok) {
    state.SkipWithError("the demo scene did not open");
    return;
  }
  double total = 0.0;
  long n = 0;
  for (auto _ : state) {
    e.frame->scene.flags |= SCENE_GEOMETRY_DIRTY;  // geometry, then every light and the final pass
    const double cpu0 = CpuSeconds();
    e.frame->view.Tick();
    const double t = CpuSeconds() - cpu0;
    state.SetIterationTime(t);
    total += t;
    ++n;
  }
  if (n > 0) gFullRedrawCpu = total / double(n);
}

}  // namespace

// Both report CPU seconds as their time; main prints (idle CPU over 10 s) / (one full redraw).
BENCHMARK(Ours_Idle10s)->Name("Ours/idle_10s_vs_full_redraw")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Peer_FullRedraw)->Name("Peer/idle_10s_vs_full_redraw")->UseManualTime()->MinTime(1.0)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gIdleCpu > 0.0 && gFullRedrawCpu > 0.0)
    printf("\nidle editor: %.3f s CPU over 10 s (%d frames), one full redraw %.2f ms CPU: ratio %.1f full redraws "
           "per 10 s idle, a still frame %.3f of a full redraw\n",
           gIdleCpu, gFrames, gFullRedrawCpu * 1e3, gIdleCpu / gFullRedrawCpu,
           gFrames > 0 ? gIdleCpu / gFrames / gFullRedrawCpu : 0.0);
  delete Editor::instance;  // before the application goes
  return 0;
}
