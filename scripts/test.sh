#!/usr/bin/env bash
# Installs what is missing, builds rxk with warnings as errors and runs every
# test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build app test gui-test
cmake --preset ci
cmake --build --preset ci -j "$(nproc)"
ctest --preset ci
