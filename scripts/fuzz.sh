#!/usr/bin/env bash
# fuzz.sh [SECONDS]: builds the libFuzzer targets with clang into build-fuzz/ and runs each for
# SECONDS (default 10) on a copy of its seed corpus in fuzz/<module>/corpus_<name>/.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-10}
# Only the fuzz executables and the libraries they link are built (not the tools or the renderer).
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DBRIVANE_FUZZ=ON -DBRIVANE_TESTS=OFF -DBRIVANE_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target fuzzers
status=0
for bin in build-fuzz/bin/fuzz_*; do
  name=$(basename "$bin"); name=${name#fuzz_}
  seeds=$(find fuzz -type d -name "corpus_$name" | head -n 1)
  work=build-fuzz/corpus/$name
  rm -rf "$work"; mkdir -p "$work"
  log=build-fuzz/fuzz_$name.log
  if "$bin" -max_total_time="$secs" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix=build-fuzz/crash_${name}_ "$work" ${seeds:+"$seeds"} >"$log" 2>&1; then
    runs=$(grep -m1 'stat::number_of_executed_units' "$log" | awk '{print $2}')
    echo "fuzz $name: ok, ${runs:-?} executions in ${secs}s"
  else
    echo "fuzz $name: FAILED"; tail -n 40 "$log"; status=1
  fi
done
exit $status
