#!/usr/bin/env bash
# The whole test suite on a fresh Debian machine: installs the packages, builds into build/ and
# runs every test; then the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/), then a short run of every fuzz target (build-fuzz/).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
export BRIVANE_OFFSCREEN=1
jobs=$(nproc)

echo "== build/ (RelWithDebInfo)"
./scripts/build.sh build
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300

if [ "${BRIVANE_SKIP_SANITIZE:-0}" != 1 ]; then
  echo "== build-asan/ (AddressSanitizer + UndefinedBehaviorSanitizer)"
  ./scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DBRIVANE_SANITIZE=ON -DBRIVANE_BENCH=OFF
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 600
fi

if [ "${BRIVANE_SKIP_FUZZ:-0}" != 1 ]; then
  echo "== build-fuzz/ (libFuzzer smoke run)"
  ./scripts/fuzz.sh "${BRIVANE_FUZZ_SECONDS:-10}"
fi
echo "== all test stages passed"
