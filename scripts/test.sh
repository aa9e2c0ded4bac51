#!/usr/bin/env bash
# Installs what is missing, builds rxk with warnings as errors and runs every
# test, the Windows executables' too (under Wine); then runs every test again
# under AddressSanitizer and UndefinedBehaviorSanitizer, those that run threads
# under ThreadSanitizer, and each fuzz target
# for a short while (RXK_FUZZ_SECONDS each, 60 by default; 0 skips them).
set -euo pipefail
cd "$(dirname "$0")/.."
# First the README's run command, up to the window: it must install all it
# needs itself.
scripts/run.sh --build-only
scripts/install-deps.sh build app test gui-test bench fuzz windows
# Every folder includes only what the architecture table (docs/architecture.md) allows.
scripts/check-layers.sh
# Every C++ file as clang-format writes it.
find app cli digest extract patch png studio tests bench sample -name '*.cpp' -o -name '*.h' | xargs clang-format --dry-run -Werror
cmake --preset ci
cmake --build --preset ci -j "$(nproc)"
ctest --preset ci
# The benchmarks once, very briefly: they must run, their speed is not judged.
build/ci/bench/rxk-bench --benchmark_min_time=0.01
build/ci/bench/rxk-bench --sprite-image --benchmark_min_time=0.01 --benchmark_filter='Decode|LZ4'
# The Windows executables, cross-built with mingw-w64, and their tests under
# Wine; rxk-cli.exe must write the same files as the Linux rxk-cli above.
cmake --preset windows -DRXK_LINUX_CLI="$PWD/build/ci/cli/rxk-cli"
cmake --build --preset windows -j "$(nproc)"
ctest --preset windows
cmake --preset asan
cmake --build --preset asan -j "$(nproc)"
ctest --preset asan
# The tests that run threads (Unpack decodes on a thread of its own), under
# ThreadSanitizer.
cmake --preset tsan
cmake --build --preset tsan -j "$(nproc)"
ctest --preset tsan
if [ "${RXK_FUZZ_SECONDS:-60}" -gt 0 ]; then
  tests/fuzz/run_fuzzers.sh "${RXK_FUZZ_SECONDS:-60}"
fi
