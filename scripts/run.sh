#!/usr/bin/env bash
# Installs what is missing, builds rxk and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
cmake --preset dev
cmake --build --preset dev -j "$(nproc)"
exec build/dev/cli/rxk-cli --help
