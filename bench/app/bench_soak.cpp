// A long run of the editor's commonest frame: the demo scene with one light dragged to a new
// position every frame (through its "Pos" property, as the move handle does), each frame drawn,
// presented and finished. Prints the resident memory after the first frame, after 10,000 frames
// and at the end, and whether it stayed within 1 MB of the warmed-up figure. A benchmark, not a
// test: it runs for minutes.
//
//   bench_soak [--frames N] [--size WxH]     (defaults: 100000 frames at 640 x 360)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pipeline_scene.h"

namespace {

benchscene::ProcessSetup gSetup;

constexpr long kWarmUpFrames = 10000;
constexpr long kAllowedGrowth = 1 << 20;

double Megabytes(long bytes) { return (double)bytes / (1024.0 * 1024.0); }

}  // namespace

int main(int argc, char** argv) {
  long frames = 100000;
  int width = 640, height = 360;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--frames") && i + 1 < argc) {
      frames = strtol(argv[++i], nullptr, 10);
    } else if (!strcmp(argv[i], "--size") && i + 1 < argc) {
      if (sscanf(argv[++i], "%dx%d", &width, &height) != 2) width = height = 0;
    } else {
      fprintf(stderr, "usage: bench_soak [--frames N] [--size WxH]\n");
      return 2;
    }
  }
  if (frames < 1 || width < 16 || height < 16 || width > 8192 || height > 8192) {
    fprintf(stderr, "bench_soak: frames must be at least 1 and the size between 16x16 and 8192x8192\n");
    return 2;
  }

  benchscene::View view;
  if (!view.Open(width, height)) {
    fprintf(stderr, "bench_soak: %s\n", view.error.c_str());
    return 1;
  }
  gMgr* mgr = new gMgr();
  mgr->Init();
  mgr->Resize(view.window, width, height);
  if (!mgr->LoadScene(benchscene::DemoScene().c_str()) || mgr->models.count == 0 || mgr->lights.count == 0) {
    fprintf(stderr, "bench_soak: the demo scene did not load with a light\n");
    return 1;
  }
  gLightBase* light = mgr->lights.items[0];
  const VKVEC3 start = static_cast<gLightPoint*>(light)->position;
  const float reach = mgr->sceneDiagonal * 0.25f;
  printf("demo scene at %d x %d, %ld frames, light \"%s\" moving every frame\n", width, height, frames,
         light->name.c_str());

  long atStart = 0, afterWarmUp = 0, peak = 0;
  char text[96];
  for (long f = 0; f < frames; ++f) {
    const float a = 6.2831853f * (float)(f % 360) / 360.0f;
    snprintf(text, sizeof text, "%f %f %f", start.x + reach * cosf(a), start.y, start.z + reach * sinf(a));
    light->SetPropertyText(2, text);
    view.Frame(*mgr, true);
    const bool report = f == 0 || f + 1 == kWarmUpFrames || f + 1 == frames;
    if (report || (f + 1) % 1000 == 0) {
      const long rss = benchscene::ResidentBytes();
      if (rss > peak && f + 1 >= kWarmUpFrames) peak = rss;
      if (f == 0) atStart = rss;
      if (f + 1 == kWarmUpFrames) afterWarmUp = rss;
      if (report) printf("resident after %7ld frames: %9.2f MB\n", f + 1, Megabytes(rss));
      fflush(stdout);
    }
  }
  const long atEnd = benchscene::ResidentBytes();
  if (frames >= kWarmUpFrames) {
    const long growth = peak - afterWarmUp;
    printf("growth after warm-up: %.2f MB (highest %.2f MB, end %.2f MB): %s\n", Megabytes(growth), Megabytes(peak),
           Megabytes(atEnd), growth <= kAllowedGrowth ? "flat" : "GROWING");
  } else {
    printf("growth from the first frame: %.2f MB (runs shorter than the warm-up are not judged)\n",
           Megabytes(atEnd - atStart));
  }
  mgr->Shutdown();
  delete mgr;
  return 0;
}
