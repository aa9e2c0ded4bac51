#!/usr/bin/env bash
# Measures Unpack, memory and start-up against their targets and prints each
# figure as a ratio to its reference or its limit (a ratio below 1 is within
# the limit, except where "at least" is said).
#   bench/measure.sh [BUILD_DIR] [RAM_DISK_FOLDER] [DISK_FOLDER]
# BUILD_DIR defaults to build/dev, RAM_DISK_FOLDER to /dev/shm, DISK_FOLDER
# (a folder on a disk, not a RAM disk) to BUILD_DIR. Unpack and its floor run
# interleaved, PAIRS times (default 11) on each folder, and their medians
# count; RUNS (default 7) sets how often each other timing is repeated, and
# the best run counts; UNPACK_ONLY=1 measures only Unpack against its
# floor. ROM=FILE measures that image instead of the built-in
# test image (248 entries of 65,535 bytes). BASELINE=DIR (another build
# folder, such as one of an earlier version) runs that build's rxk-cli
# unpack beside this one's.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
ram=${2:-/dev/shm}
disk=${3:-$build}
runs=${RUNS:-7}
pairs=${PAIRS:-11}
measure=$build/bench/rxk-measure
cli=$build/cli/rxk-cli
for program in "$measure" "$cli"; do
  [ -x "$program" ] || { echo "measure.sh: $program is missing; build first" >&2; exit 2; }
done

work=$(mktemp -d "$ram/rxk-measure.XXXXXX")
diskWork=$(mktemp -d "$disk/rxk-measure.XXXXXX")
trap 'rm -rf "$work" "$diskWork"' EXIT
rom=${ROM:-$work/test.rom}
[ -n "${ROM:-}" ] || "$measure" make-rom "$rom"

# best N CMD...: the smallest first field ("SECONDS RSS_KIB") over N runs of
# CMD into a fresh output folder; the second field is kept from that run.
best() {
  local n=$1 line result=""
  shift
  for ((i = 0; i < n; i++)); do
    rm -rf "$work/out"
    line=$("$@")
    result=$(printf '%s\n%s\n' "$result" "$line" | awk 'NF' | sort -g | head -n1)
  done
  echo "$result"
}
seconds() { echo "${1%% *}"; }
rss() { echo "${1##* }"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ms() { awk -v s="$1" 'BEGIN { printf "%.2f ms", s * 1000 }'; }

echo "ROM image: ${ROM:-built-in test image} ($(stat -c %s "$rom") bytes), output on $ram"

# median: the middle of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Target 2a: Unpack against its floor, the same files merely written from one
# buffer already in memory with the same calls; both timed inside their
# process, so the process start counts on neither side. Unpack is the
# command as rxk-cli runs it (the look at the folder, the files, the
# folder's record); beside it the library's unpack() alone, which writes the
# files and nothing else, so that the difference is what the look and the
# record cost. rxk-cli unpack as a whole process beside them, less the start
# of the same program doing nothing (rxk-cli --version); with BASELINE=DIR,
# the rxk-cli of the build in DIR too (another version, side by side). Runs
# interleaved, each into a fresh folder after the last one's data went to
# the disk, so that each side meets the machine in the same state; medians
# of PAIRS runs.
baseline=${BASELINE:+$BASELINE/cli/rxk-cli}
if [ -n "$baseline" ] && [ ! -x "$baseline" ]; then
  echo "measure.sh: $baseline is missing; build it first" >&2
  exit 2
fi
against_floor() {
  local folder=$1 out=$1/out unpackTimes="" filesTimes="" floorTimes="" cliTimes="" startTimes=""
  local baseTimes="" baseStartTimes="" shares="" one files
  for ((i = 0; i < pairs; i++)); do
    rm -rf "$out"; sync
    one=$(seconds "$("$measure" unpack "$rom" "$out")")
    unpackTimes+="$one"$'\n'
    rm -rf "$out"; sync
    files=$(seconds "$("$measure" unpack-files "$rom" "$out")")
    filesTimes+="$files"$'\n'
    shares+="$(awk -v a="$one" -v b="$files" 'BEGIN { print (a - b) / a }')"$'\n'
    rm -rf "$out"; sync
    floorTimes+="$(seconds "$("$measure" floor "$rom" "$out")")"$'\n'
    rm -rf "$out"; sync
    cliTimes+="$(seconds "$("$measure" run "$cli" unpack "$rom" -o "$out")")"$'\n'
    startTimes+="$(seconds "$("$measure" run "$cli" --version)")"$'\n'
    if [ -n "$baseline" ]; then
      rm -rf "$out"; sync
      baseTimes+="$(seconds "$("$measure" run "$baseline" unpack "$rom" -o "$out")")"$'\n'
      baseStartTimes+="$(seconds "$("$measure" run "$baseline" --version)")"$'\n'
    fi
  done
  rm -rf "$out"
  local unpack floor cli start base baseStart share
  unpack=$(printf '%s' "$unpackTimes" | median)
  share=$(printf '%s' "$shares" | median)
  files=$(printf '%s' "$filesTimes" | median)
  floor=$(printf '%s' "$floorTimes" | median)
  cli=$(printf '%s' "$cliTimes" | median)
  start=$(printf '%s' "$startTimes" | median)
  cli=$(awk -v a="$cli" -v b="$start" 'BEGIN { print a - b }')
  echo
  echo "On $folder ($(stat -f -c %T "$folder")), medians of $pairs interleaved runs:"
  echo "Unpack (the command, in process):           $(ms "$unpack")"
  echo "unpack() alone (the files, no record):      $(ms "$files")"
  echo "floor (the same files written from memory): $(ms "$floor")"
  echo "rxk-cli unpack less its process start:      $(ms "$cli")  (start $(ms "$start"))"
  if [ -n "$baseline" ]; then
    base=$(printf '%s' "$baseTimes" | median)
    baseStart=$(printf '%s' "$baseStartTimes" | median)
    base=$(awk -v a="$base" -v b="$baseStart" 'BEGIN { print a - b }')
    echo "BASELINE's rxk-cli unpack less its start:   $(ms "$base")  (start $(ms "$baseStart"))"
  fi
  echo "target 2a  Unpack / floor:                        $(ratio "$unpack" "$floor")  (at most 1.5)"
  echo "           rxk-cli unpack less start / floor:     $(ratio "$cli" "$floor")"
  echo "           the look and the record / Unpack:      $(ratio "$share" 1)  (at most 0.1; median of the runs' own)"
  if [ -n "$baseline" ]; then
    echo "           BASELINE's rxk-cli less start / floor: $(ratio "$base" "$floor")"
    echo "           rxk-cli / BASELINE's, less starts:     $(ratio "$cli" "$base")"
  fi
}
against_floor "$work"
against_floor "$diskWork"
# UNPACK_ONLY=1 stops here.
[ "${UNPACK_ONLY:-0}" != 1 ] || exit 0

# Target 2b: against a decoder with one positioned read per item; and
# writing the files with a plain create, write and close instead of rxk's
# write-then-rename.
write=$(best "$runs" "$measure" write-files "$rom" "$work/out")
unpack=$(best "$runs" "$measure" unpack "$rom" "$work/out")
pread=$(best 2 "$measure" unpack-pread "$rom" "$work/out")
echo
echo "On $ram, best of $runs runs:"
echo "Unpack (the command, in process):   $(ms "$(seconds "$unpack")")"
echo "Writing the files, create/write/close: $(ms "$(seconds "$write")")"
echo "Unpack, one pread per item:         $(ms "$(seconds "$pread")")"
echo "           Unpack / create, write, close:         $(ratio "$(seconds "$unpack")" "$(seconds "$write")")"
echo "target 2b  one pread per item / Unpack:           $(ratio "$(seconds "$pread")" "$(seconds "$unpack")")  (at least 100)"

# Target 3: Load ROM on a 4 GiB sparse file against a 4 MiB one; Unpack's
# peak resident memory.
small=$work/small.rom
large=$work/large.rom
cp "$rom" "$small" && truncate -s 4M "$small"
cp "$rom" "$large" && truncate -s 4G "$large"
loadSmall=$(best "$runs" "$measure" load "$small")
loadLarge=$(best "$runs" "$measure" load "$large")
rssDelta=$(( $(rss "$loadLarge") - $(rss "$loadSmall") ))
echo
echo "Load ROM, 4 GiB sparse file: $(ms "$(seconds "$loadLarge")"), peak RSS $(rss "$loadLarge") KiB"
echo "Load ROM, 4 MiB file:        $(ms "$(seconds "$loadSmall")"), peak RSS $(rss "$loadSmall") KiB"
command=$(best "$runs" "$measure" run "$cli" unpack "$rom" -o "$work/out")
echo "rxk-cli unpack peak RSS:     $(rss "$command") KiB"
echo "target 3a  Load ROM on 4 GiB / 10 ms:             $(ratio "$(seconds "$loadLarge")" 0.010)  (at most 1)"
echo "target 3b  extra RSS on 4 GiB / 1 MiB:            $(ratio "$rssDelta" 1024)  (at most 1; $rssDelta KiB)"
echo "target 3c  rxk-cli unpack peak RSS / 32 MiB:      $(ratio "$(rss "$command")" 32768)  (at most 1)"

# Target 4: the window shown within 300 ms: from starting rxk until its window
# is mapped on a fresh Xvfb server (each poll costs a few ms of xdotool).
echo
if [ -x "$build/app/rxk" ] && command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  display=:$((200 + RANDOM % 700))
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  for ((i = 0; i < 100; i++)); do
    DISPLAY=$display xdotool getmouselocation >/dev/null 2>&1 && break
    sleep 0.05
  done
  shown=""
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    DISPLAY=$display QT_QPA_PLATFORM=xcb "$build/app/rxk" >/dev/null 2>&1 &
    app=$!
    until DISPLAY=$display xdotool search --onlyvisible --name '^RXK$' >/dev/null 2>&1; do :; done
    took=$(( ($(date +%s%N) - start) / 1000 ))
    kill "$app"; wait "$app" 2>/dev/null || true
    shown=$(printf '%s\n%s\n' "$shown" "$took" | awk 'NF' | sort -g | head -n1)
  done
  kill "$xvfb"; wait "$xvfb" 2>/dev/null || true
  echo "Window shown after start:    $(awk -v u="$shown" 'BEGIN { printf "%.1f ms", u / 1000 }')"
  echo "target 4   window shown / 300 ms:                 $(ratio "$shown" 300000)  (at most 1)"
else
  echo "target 4   not measured: needs $build/app/rxk, Xvfb and xdotool"
fi

# Target 1, for reference: the decoder against LZ4 on the same bytes.
if [ -x "$build/bench/rxk-bench" ]; then
  args=(--benchmark_format=csv --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
        --benchmark_filter='BM_(Decode|LZ4Decompress|LZ4DecompressHC)$')
  args+=(--rom "$rom")
  csv=$("$build/bench/rxk-bench" "${args[@]}" 2>/dev/null)
  speed() { echo "$csv" | awk -F, -v n="\"$1_median\"" '$1 == n { print $6 }'; }
  echo
  echo "target 1   BM_Decode / BM_LZ4Decompress:          $(ratio "$(speed BM_Decode)" "$(speed BM_LZ4Decompress)")  (at least 0.5)"
  echo "           BM_Decode / BM_LZ4DecompressHC:        $(ratio "$(speed BM_Decode)" "$(speed BM_LZ4DecompressHC)")"
fi

# Instructions per decoded byte, the figure that machine noise does not move
# (CALLGRIND=0 skips it).
if [ "${CALLGRIND:-1}" != 0 ] && command -v valgrind >/dev/null; then
  echo
  for decoder in fast plain lz4; do
    bytes=$(valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
      --toggle-collect='*decodePasses*' "$measure" decode "$rom" "$decoder" 1 2>"$work/callgrind.log")
    count=$(awk '/Collected/ { print $4 }' "$work/callgrind.log")
    echo "instructions per decoded byte, $decoder: $(ratio "$count" "$bytes")"
  done
fi
