// A console reporter that pairs benchmarks named "Ours/<case>" and "Peer/<case>" and prints, after
// the usual table, our time divided by the peer's for each case (below 1: we are faster): wall
// time, and the CPU time of the thread that ran the case (what a renderer's caller pays while the
// rasteriser's own threads do the drawing).
#pragma once
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      std::string name = r.benchmark_name();
      size_t slash = name.find('/');
      if (slash == std::string::npos) continue;
      std::string side = name.substr(0, slash), key = name.substr(slash + 1);
      const Times t = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()};
      if (side == "Ours") ours_[key] = t;
      if (side == "Peer") peer_[key] = t;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    printf("\n%-40s %12s %16s\n", "case", "ours/peer", "CPU ours/peer");
    for (const auto& [key, t] : ours_) {
      auto it = peer_.find(key);
      if (it == peer_.end() || it->second.real <= 0) continue;
      if (it->second.cpu > 0)
        printf("%-40s %12.3f %16.3f\n", key.c_str(), t.real / it->second.real, t.cpu / it->second.cpu);
      else
        printf("%-40s %12.3f %16s\n", key.c_str(), t.real / it->second.real, "-");
    }
    fflush(stdout);
  }

 private:
  struct Times {
    double real, cpu;
  };
  std::map<std::string, Times> ours_, peer_;
};

#define BRIVANE_BENCH_MAIN()                                 \
  int main(int argc, char** argv) {                          \
    benchmark::Initialize(&argc, argv);                      \
    RatioReporter reporter;                                  \
    benchmark::RunSpecifiedBenchmarks(&reporter);            \
    benchmark::Shutdown();                                   \
    return 0;                                                \
  }
