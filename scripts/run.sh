#!/usr/bin/env bash
# Installs what the programs need and is missing, builds rxk, rxk-studio and
# rxk-cli (preset release: no tests, no benchmarks) and starts the window rxk
# with the sample image loaded, on the desktop that DISPLAY or WAYLAND_DISPLAY names.
#   scripts/run.sh               build, then start the window
#   scripts/run.sh --build-only  build only (as does RXK_RUN_BUILD_ONLY=1)
# The build's own output goes to build/run.log. RXK_JOBS sets how many
# compilers run at once (default: one per processor).
set -euo pipefail
cd "$(dirname "$0")/.."

build_only=${RXK_RUN_BUILD_ONLY:-0}
for arg in "$@"; do
  case "$arg" in
    --build-only) build_only=1 ;;
    -h | --help) sed -n '2,8s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "usage: scripts/run.sh [--build-only]" >&2; exit 2 ;;
  esac
done

preset=release
sample=build/$preset/sample/sample.rom
if [ "$build_only" != 1 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "scripts/run.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set) for the window; without one use rxk-cli: scripts/run.sh --build-only && build/$preset/cli/rxk-cli unpack $sample" >&2
  exit 1
fi

mkdir -p build
log=build/run.log
: >"$log"
# step TEXT COMMAND...: runs COMMAND with its output in the log; on failure
# shows the log's end and where the whole of it is.
step() {
  local text=$1
  shift
  echo "rxk: $text"
  if ! "$@" >>"$log" 2>&1; then
    echo "rxk: that failed; its last lines (all of them are in $log):" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
}

step "installing the Debian packages the programs need, where missing" \
  scripts/install-deps.sh build app
step "configuring the build (CMake preset $preset)" cmake --preset "$preset"
step "building rxk, rxk-studio and rxk-cli" cmake --build --preset "$preset" -j "${RXK_JOBS:-$(nproc)}"
echo "rxk: built build/$preset/app/rxk, build/$preset/app/studio/rxk-studio, build/$preset/cli/rxk-cli and $sample"
[ "$build_only" = 1 ] && exit 0

echo "rxk: starting the window with $sample loaded; Unpack writes build/$preset/sample/GFX"
exec "build/$preset/app/rxk" "$sample"
