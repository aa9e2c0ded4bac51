#!/usr/bin/env bash
# Mutation testing by hand: applies one small fault at a time to a source
# file, rebuilds the ci preset, runs the tests and puts the file back, so that
# a fault no test notices shows up as a survivor.
#
# Usage: scripts/mutate.sh MUTATIONS [CTEST-ARGS...]
#
# MUTATIONS holds one mutation a line, its fields separated by " @@ ":
#   FILE @@ LINE @@ FROM @@ TO
# FILE is relative to the repository root; FROM is replaced by TO (both taken
# literally, TO may be empty) at its first occurrence on line LINE. Blank
# lines and lines starting with # are skipped. For example:
#   extract/rom/rom_image.cpp @@ 31 @@ size_ < window_.size() @@ size_ <= window_.size()
#   extract/entries/unpack.cpp @@ 199 @@ if (count == 0) return; @@
#
# Each mutation ends as KILLED (a test failed: the first failing tests
# follow), SURVIVED (every test passed: a gap in the tests, or a mutation
# that changes nothing a caller can see), NOBUILD (it does not compile) or
# NOMATCH (FROM is not on that line). The build packs the sample image with
# packBlock, which decodes every block it encodes: a mutation that fails or
# hangs that step is KILLED too. The build may take 180 seconds, each test
# 30 (the slowest, which runs the image editors, takes about 10) and all of
# them 240, so that a mutation that makes a loop endless ends
# as KILLED; ctest stops at the first failure. CTEST-ARGS (such as
# -E WindowEndToEnd, or -L 'unit|fault') choose the tests; RXK_MUTATE_TARGETS
# (build targets, separated by spaces) builds only those, the ones the tests
# chosen run. The builds and the tests run RXK_MUTATE_JOBS jobs at a time (4
# unless set). The results are printed and appended to build/ci/mutations.log.
#
# The lists kept in tests/mutations/ (one for each folder) are the faults the
# tests are known to catch, and the ones judged to change nothing a caller
# can see, each with its reason:
#   scripts/mutate.sh tests/mutations/extract.txt
#
# The files mutated must have no uncommitted changes; each is restored with
# `git checkout` after its mutation, also when the script is interrupted, and
# the build is brought back to the restored sources at the end. Let the
# script finish before changing any file: the builds read the whole tree.
set -euo pipefail

if [[ $# -lt 1 ]]; then
  sed -n '2,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//'
  exit 2
fi
list=$(realpath "$1")
shift
cd "$(dirname "$0")/.."
jobs=${RXK_MUTATE_JOBS:-4}
build_args=(--preset ci -j"$jobs")
for target in ${RXK_MUTATE_TARGETS:-}; do build_args+=(--target "$target"); done
build=build/ci
log=$build/mutations.log
[[ -d $build ]] || cmake --preset ci >/dev/null

current=""
restore() { [[ -z $current ]] || git checkout -- "$current"; }
trap restore EXIT
trap 'exit 130' INT TERM

# Replaces FROM by TO on line LINE of FILE; fails when FROM is not there.
apply_mutation() {
  python3 - "$@" <<'EOF'
import sys
path, line, old, new = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
with open(path, newline="") as f:
    lines = f.readlines()
if not 1 <= line <= len(lines) or old not in lines[line - 1]:
    sys.exit(1)
lines[line - 1] = lines[line - 1].replace(old, new, 1)
with open(path, "w", newline="") as f:
    f.writelines(lines)
EOF
}

# Runs a command in a process group of its own, ended whole after LIMIT
# seconds: a fault may make the build's own run of the encoder hang too.
run_limited() {
  local limit=$1
  shift
  setsid "$@" &
  local pid=$!
  (sleep "$limit" && kill -- -"$pid" 2>/dev/null) &
  local watchdog=$!
  local rc=0
  wait "$pid" || rc=$?
  kill "$watchdog" 2>/dev/null || true
  wait "$watchdog" 2>/dev/null || true
  return "$rc"
}

# Every mutation is measured against a tree that builds and passes its tests.
if ! cmake --build "${build_args[@]}" >"$build/mutation-build.log" 2>&1 ||
   ! ctest --preset ci -j"$jobs" --timeout 30 "$@" >"$build/mutation-test.log" 2>&1; then
  echo "error: the tree as it stands fails to build or to pass (see $build/mutation-*.log)" >&2
  exit 1
fi

killed=0 survived=0 other=0
while IFS= read -r -u 3 entry || [[ -n $entry ]]; do
  [[ -z ${entry//[[:space:]]/} || $entry =~ ^[[:space:]]*# ]] && continue
  [[ $entry == *" @@" ]] && entry+=" "  # an empty TO
  file=${entry%% @@ *}; rest=${entry#* @@ }
  line=${rest%% @@ *}; rest=${rest#* @@ }
  from=${rest%% @@ *}; to=${rest#* @@ }
  if ! git diff --quiet -- "$file"; then
    echo "error: $file has uncommitted changes" >&2
    exit 1
  fi
  what="$file:$line: '$from' -> '$to'"
  current=$file
  if ! apply_mutation "$file" "$line" "$from" "$to"; then
    result=NOMATCH
  elif ! run_limited 180 cmake --build "${build_args[@]}" >"$build/mutation-build.log" 2>&1; then
    # The build writes the sample image through packBlock, which decodes
    # every block it encodes: a fault there fails (or hangs) the build.
    if ! grep -q -E 'error:' "$build/mutation-build.log"; then
      result=KILLED
      echo "  [build: the sample image's round-trip check]" >"$build/mutation-test.log"
    else
      result=NOBUILD
    fi
  elif run_limited 240 ctest --preset ci -j"$jobs" --timeout 30 --stop-on-failure "$@" >"$build/mutation-test.log" 2>&1; then
    result=SURVIVED
  else
    result=KILLED
  fi
  restore
  current=""
  case $result in
    KILLED)
      killed=$((killed + 1))
      failing=$(sed -n -E 's/^  \[(build.*)\]$/\1/p' "$build/mutation-test.log" || true)
      [[ -n $failing ]] || failing=$(grep -E '\*\*\*(Failed|Timeout|Exception)|Failed +[0-9.]+ sec' \
                  "$build/mutation-test.log" | sed -E 's/.*Test +#[0-9]+: ([^ ]+).*/\1/' |
                  head -3 | paste -sd' ' || true)
      [[ -n $failing ]] || failing="the tests ran out of time"
      what+="  [$failing]" ;;
    SURVIVED) survived=$((survived + 1)) ;;
    NOBUILD)
      other=$((other + 1))
      what+="  [$(grep -m1 -E 'error|Error [0-9]' "$build/mutation-build.log" | cut -c1-160)]" ;;
    *) other=$((other + 1)) ;;
  esac
  printf '%-8s %s\n' "$result" "$what" | tee -a "$log"
done 3<"$list"
echo "killed $killed, survived $survived, not run $other"
# Rebuild from the restored sources, so that the build matches the tree.
cmake --build "${build_args[@]}" >"$build/mutation-build.log" 2>&1 || true
