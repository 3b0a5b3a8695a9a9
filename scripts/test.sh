#!/usr/bin/env bash
# The whole test suite on a fresh Debian machine: installs the packages, builds into build/ and
# runs every test; then the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/), then a short run of every fuzz target (build-fuzz/).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
export BRIVANE_OFFSCREEN=1
jobs=$(nproc)
passed=0; failed=0
# Runs ctest on one build tree and adds its counts to the totals.
run_ctest() {
  local dir=$1; shift
  local log; log=$(mktemp)
  set +e
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  set -e
  local line; line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  rm -f "$log"
  if [ -n "$line" ]; then
    local total fail
    fail=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/')
    total=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/')
    passed=$((passed + total - fail)); failed=$((failed + fail))
  fi
  return "$rc"
}

echo "== build/ (RelWithDebInfo) at ${SECONDS}s"
./scripts/build.sh build
run_ctest build --timeout 300

if [ "${BRIVANE_SKIP_SANITIZE:-0}" != 1 ]; then
  echo "== build-asan/ (AddressSanitizer + UndefinedBehaviorSanitizer) at ${SECONDS}s"
  ./scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DBRIVANE_SANITIZE=ON -DBRIVANE_BENCH=OFF
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  # The leak checker's walk over dynamically loaded thread-local storage crashes on this toolchain
  # (a bogus block of a GL driver library): thread-local storage is left out of its roots, and what
  # the C library keeps only there is suppressed by name.
  export LSAN_OPTIONS="use_tls=0:suppressions=$(pwd)/tests/support/lsan.supp"
  # llvmpipe rasterises on the calling thread: the leak checker's stop-the-world at exit can crash
  # on rasteriser threads that are still winding down, which fails a passing test at random.
  export LP_NUM_THREADS=0
  # The leak checker's stop-the-world at exit still crashes now and then ("Tracer caught signal
  # 11") on a thread of the GL driver winding down, after the test itself passed: a test that fails
  # gets one more run, and only a test that fails twice fails the stage.
  run_ctest build-asan --timeout 600 --repeat until-pass:2
  unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS LP_NUM_THREADS
fi

if [ "${BRIVANE_SKIP_FUZZ:-0}" != 1 ]; then
  echo "== build-fuzz/ (libFuzzer smoke run) at ${SECONDS}s"
  ./scripts/fuzz.sh "${BRIVANE_FUZZ_SECONDS:-10}"
fi
echo "== all test stages passed in ${SECONDS}s"
echo "tests: $passed passed, $failed failed"
