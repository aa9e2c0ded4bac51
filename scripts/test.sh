#!/usr/bin/env bash
# Installs what is missing, builds rxk with warnings as errors and runs every
# test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build app test gui-test bench
cmake --preset ci
cmake --build --preset ci -j "$(nproc)"
ctest --preset ci
# The benchmarks once, very briefly: they must run, their speed is not judged.
build/ci/bench/rxk-bench --benchmark_min_time=0.01
