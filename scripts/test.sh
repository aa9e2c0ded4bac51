#!/usr/bin/env bash
# Installs what is missing, builds rxk with warnings as errors and runs every
# test; then runs every test again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and each fuzz target for a short while
# (RXK_FUZZ_SECONDS each, 60 by default; 0 skips them).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build app test gui-test bench fuzz
cmake --preset ci
cmake --build --preset ci -j "$(nproc)"
ctest --preset ci
# The benchmarks once, very briefly: they must run, their speed is not judged.
build/ci/bench/rxk-bench --benchmark_min_time=0.01
cmake --preset asan
cmake --build --preset asan -j "$(nproc)"
ctest --preset asan
if [ "${RXK_FUZZ_SECONDS:-60}" -gt 0 ]; then
  tests/fuzz/run_fuzzers.sh "${RXK_FUZZ_SECONDS:-60}"
fi
