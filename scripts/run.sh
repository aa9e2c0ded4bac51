#!/usr/bin/env bash
# Installs what is missing, builds rxk and starts its window (on the desktop
# that DISPLAY names).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build app
cmake --preset dev
cmake --build --preset dev -j "$(nproc)"
exec build/dev/app/rxk
