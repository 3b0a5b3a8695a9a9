// The line tokenizer over a large generated script against a plain memchr scan of the same bytes
// (the least any line reader must do): the ratio is what tokenizing and comment rules cost.
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_ratio.h"
#include "core/vkFile.h"
#include "core/vkReader.h"

namespace {

std::string MakeScript(int lines) {
  std::string s;
  s.reserve((size_t)lines * 40);
  srand(7);
  for (int i = 0; i < lines; ++i) {
    switch (i % 10) {
      case 0: s += "// a comment line that is skipped\n"; break;
      case 1: s += "\n"; break;
      case 2: s += "Light" + std::to_string(i) + " Position 1.5 2.25 -3\r\n"; break;
      case 3: s += "  Color RGB(255,128,0)\n"; break;
      case 4: s += "\tRadius " + std::to_string(rand() % 1000) + "\n"; break;
      case 5: s += "Name My Light Number " + std::to_string(i) + "\n"; break;
      default: s += "Key value_" + std::to_string(i) + " 2+3*4 7\n"; break;
    }
  }
  return s;
}

const std::string& Script() {
  static std::string s = MakeScript(200000);
  return s;
}

void TokenizeAll(benchmark::State& state) {
  const std::string& text = Script();
  char* buf = static_cast<char*>(malloc(text.size() + 1));
  int lastLines = 0;
  size_t lastTokens = 0;
  for (auto _ : state) {
    state.PauseTiming();
    memcpy(buf, text.data(), text.size() + 1);  // the reader writes into its text
    vkFile f;
    f.data = f.cursor = buf;
    f.size = (int)text.size();
    state.ResumeTiming();
    vkReader r(&f);
    size_t tokens = 0;
    while (r.NextLine()) {
      ++tokens;
      while (r.Token(" \t")) ++tokens;
    }
    benchmark::DoNotOptimize(tokens);
    f.data = f.cursor = nullptr;
    lastLines = r.line;
    lastTokens = tokens;
  }
  free(buf);
  // What one pass returned, to check that both sides saw the same lines.
  state.counters["lines"] = (double)lastLines;
  state.counters["tokens"] = (double)lastTokens;
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
}

void MemchrLines(benchmark::State& state) {
  const std::string& text = Script();
  char* buf = static_cast<char*>(malloc(text.size() + 1));
  size_t lastLines = 0;
  for (auto _ : state) {
    state.PauseTiming();
    memcpy(buf, text.data(), text.size() + 1);
    state.ResumeTiming();
    size_t lines = 0;
    const char* p = buf;
    const char* end = buf + text.size();
    while (p < end) {
      const char* nl = static_cast<const char*>(memchr(p, '\n', (size_t)(end - p)));
      ++lines;
      if (!nl) break;
      p = nl + 1;
    }
    benchmark::DoNotOptimize(lines);
    lastLines = lines;
  }
  free(buf);
  state.counters["lines"] = (double)lastLines;
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
}

}  // namespace

BENCHMARK(TokenizeAll)->Name("Ours/NextLine+tokens 200k lines")->Unit(benchmark::kMillisecond);
BENCHMARK(MemchrLines)->Name("Peer/NextLine+tokens 200k lines")->Unit(benchmark::kMillisecond);

BRIVANE_BENCH_MAIN()
