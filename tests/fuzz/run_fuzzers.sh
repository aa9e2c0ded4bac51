#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz", clang) and runs each for a
# given time, several at once (RXK_FUZZ_JOBS, by default one a processor, at
# most 8):
#   tests/fuzz/run_fuzzers.sh SECONDS [TARGET...]   (default: every target)
# Each target starts from its saved inputs in tests/fuzz/corpus/TARGET/ and
# keeps what it learns in build/fuzz/corpus/TARGET/, so a later run goes on
# from there. A crash stops the run with a non-zero exit; its input is left in
# build/fuzz/crashes/TARGET/. Once the fault is mended, copy that file into
# tests/fuzz/corpus/TARGET/ (named crash-WHAT) so that every test run replays
# it.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds="${1:?usage: tests/fuzz/run_fuzzers.sh SECONDS [TARGET...]}"
shift
targets=("$@")
# By default every target tests/fuzz/CMakeLists.txt builds (its RXK_FUZZ_TARGETS).
if [ ${#targets[@]} -eq 0 ]; then
  read -r -a targets <<<"$(sed -n '/^set(RXK_FUZZ_TARGETS/,/)/p' tests/fuzz/CMakeLists.txt |
    tr -d '()' | sed 's/set\s*RXK_FUZZ_TARGETS//' | tr '\n' ' ')"
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${RXK_BUILD_JOBS:-$(nproc)}" \
  $(printf -- '--target fuzz_%s ' "${targets[@]}")

# Input size limits per target: real sizes (a largest block of 64 KiB, a
# whole table, sheets of such blocks), RXK_FUZZ_MAX_LEN for every target.
declare -A max_len=([block_decoder]=70000 [unpack]=70000 [cli_args]=1024 [fast_decoder]=70000
  [encoder]=65536 [block_placement]=4096 [tiles_from_image]=70000 [png_reader]=65536
  [palette]=4096 [block_parse]=256 [studio_settings]=4096 [repack_folder]=16384
  [insertion]=70000 [palette_file]=4096 [png_sheet]=65536
  [clipboard_image]=65536 [png_chunks]=260 [block_scan]=16384 [palette_scan]=16384
  [patch_write]=70000 [patch_apply]=70000 [project]=8192)

# One target's run; its exit status says whether it found a fault.
run_target() {
  local target=$1
  # Absolute paths: a target may change its current folder.
  local work="$PWD/build/fuzz/corpus/$target"
  local crashes="$PWD/build/fuzz/crashes/$target"
  mkdir -p "$work" "$crashes"
  "build/fuzz/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=1024 -max_len="${RXK_FUZZ_MAX_LEN:-${max_len[$target]:-4096}}" -print_final_stats=1 \
    -artifact_prefix="$crashes/" "$work" "$PWD/tests/fuzz/corpus/$target" \
    2>"build/fuzz/$target.log"
}

# Each target runs on a processor of its own, for the whole time given:
# RXK_FUZZ_JOBS at once (the processors, at most 8: each may take 1 GiB).
jobs=${RXK_FUZZ_JOBS:-$(nproc)}
[ -n "${RXK_FUZZ_JOBS:-}" ] || [ "$jobs" -le 8 ] || jobs=8
declare -A running=()  # pid -> target
failed=()
# Waits for one run to end and reports it.
reap() {
  local pid status=0
  wait -n -p pid "${!running[@]}" || status=$?
  local target=${running[$pid]}
  unset "running[$pid]"
  if [ "$status" -ne 0 ]; then
    tail -n 60 "build/fuzz/$target.log" >&2
    echo "fuzz_$target: failed; the input is in $PWD/build/fuzz/crashes/$target/" >&2
    failed+=("$target")
  else
    echo "== fuzz_$target, ${seconds}s:"
    grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' \
      "build/fuzz/$target.log" || true
  fi
}
for target in "${targets[@]}"; do
  while [ ${#running[@]} -ge "$jobs" ]; do reap; done
  run_target "$target" &
  running[$!]=$target
done
while [ ${#running[@]} -gt 0 ]; do reap; done
if [ ${#failed[@]} -gt 0 ]; then
  echo "run_fuzzers.sh: failed: ${failed[*]}" >&2
  exit 1
fi
