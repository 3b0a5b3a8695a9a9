// A console reporter that pairs benchmarks named "Ours/<case>" and "Peer/<case>" and prints, after
// the usual table, our time divided by the peer's for each case (below 1: we are faster).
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
      double t = r.GetAdjustedRealTime();
      if (side == "Ours") ours_[key] = t;
      if (side == "Peer") peer_[key] = t;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    printf("\n%-40s %12s\n", "case", "ours/peer");
    for (const auto& [key, t] : ours_) {
      auto it = peer_.find(key);
      if (it != peer_.end() && it->second > 0) printf("%-40s %12.3f\n", key.c_str(), t / it->second);
    }
    fflush(stdout);
  }

 private:
  std::map<std::string, double> ours_, peer_;
};

#define BRIVANE_BENCH_MAIN()                                 \
  int main(int argc, char** argv) {                          \
    benchmark::Initialize(&argc, argv);                      \
    RatioReporter reporter;                                  \
    benchmark::RunSpecifiedBenchmarks(&reporter);            \
    benchmark::Shutdown();                                   \
    return 0;                                                \
  }
