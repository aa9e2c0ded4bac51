#!/usr/bin/env bash
# The lock on a file under Wine, through other spellings of its path:
#   file_lock_wine_test.sh RXK-CLI.EXE FILE-SERVICES-TOOL.EXE WORK-FOLDER
# The spellings: through a link to its folder (a symbolic link made on the
# Linux side, which Wine follows as a folder: Wine 8 makes neither junctions
# nor Windows symbolic links), in the \\?\ form, and in upper case. Each
# names the same file to sameFile and meets the same lock; a lock whose holder
# is killed is taken over; and two rxk-cli.exe insert --in-place runs at once,
# one through each spelling, keep both edits, 20 times over.
set -uo pipefail
[ $# -eq 3 ] || { echo "usage: $0 RXK-CLI.EXE FILE-SERVICES-TOOL.EXE WORK-FOLDER" >&2; exit 2; }
cli_exe=$1
tool_exe=$2
work=$3
wine_run=${RXK_WINE_RUN:-$(dirname "$0")/wine-run.sh}

# shellcheck source=tests/windows/wine_test_common.sh
. "$(dirname "$0")/wine_test_common.sh"

tool() { "$wine_run" "$tool_exe" "$@"; }
cli() { "$wine_run" "$cli_exe" "$@"; }

rm -rf "$work"
mkdir -p "$work/real"
ln -s real "$work/link"
tool image "$(winpath "$work/image.rom")" || { echo "FAIL: the tool wrote no image" >&2; exit 1; }
printf 'first EDITS' >"$work/one.bin"
printf 'second EDITS' >"$work/two.bin"
one=$(winpath "$work/one.bin")
two=$(winpath "$work/two.bin")

# The image with the first edit, the second, and both: the only images a run
# of the two may leave (the edits fit in place, so their order does not
# matter).
for edits in 1 2 12; do
  cp "$work/image.rom" "$work/expected-$edits.rom"
  case $edits in *1*) cli insert "$(winpath "$work/expected-$edits.rom")" 1 "$one" --in-place -q ;; esac
  case $edits in *2*) cli insert "$(winpath "$work/expected-$edits.rom")" 2 "$two" --in-place -q ;; esac
done
cmp -s "$work/image.rom" "$work/expected-12.rom" && fail "the edits changed nothing"

cp "$work/image.rom" "$work/real/t.rom"
cp "$work/image.rom" "$work/real/other.rom"
real=$(winpath "$work/real/t.rom")
declare -A spelling=(
  [link]="$(winpath "$work")\\link\\t.rom"  # winpath would resolve the link
  [long]="\\\\?\\$real"
  [case]="${real^^}"
)

# 1. Every spelling names the file; another file in its folder is another.
for kind in link long case; do
  tool same "$real" "${spelling[$kind]}" || fail "sameFile: $kind spelling is another file"
  tool same "${spelling[$kind]}" "$real" || fail "sameFile: $kind spelling is another file (turned round)"
done
tool same "$real" "$(winpath "$work/real/other.rom")" && fail "sameFile: two files taken for one"
tool same "$real" "$(winpath "$work/real/missing.rom")" && fail "sameFile: a missing file taken for one"

# hold PATH: locks PATH in the background until release; holder is its
# process id.
hold() {
  rm -f "$work/hold.in" "$work/hold.out"
  mkfifo "$work/hold.in"
  "$wine_run" "$tool_exe" hold "$1" <"$work/hold.in" >"$work/hold.out" 2>&1 &
  holder=$!
  exec 8>"$work/hold.in"
  for _ in $(seq 100); do
    grep -q held "$work/hold.out" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "hold $1: the lock was never taken ($(cat "$work/hold.out"))"
}
release() {
  exec 8>&-
  wait "$holder"
}

# 2. A lock held through one spelling holds through the others, and is free
# again once released.
for kind in link long case; do
  hold "$real"
  tool lock "${spelling[$kind]}" 300 >"$work/lock.out"
  rc=$?
  [ "$rc" = 3 ] || fail "a lock on the file taken anew through its $kind spelling (exit $rc)"
  grep -q "is writing it" "$work/lock.out" || fail "lock through $kind: message '$(cat "$work/lock.out")'"
  release
  hold "${spelling[$kind]}"
  tool lock "$real" 300 >/dev/null
  rc=$?
  [ "$rc" = 3 ] || fail "a lock taken through the $kind spelling not met through the path (exit $rc)"
  release
  tool lock "${spelling[$kind]}" 300 || fail "the lock stayed taken after its holder let it go ($kind)"
done

# 3. A holder killed while it holds the lock leaves it to the next taker
# (its standard input stays open meanwhile: a holder still alive would keep
# the lock).
hold "$real"
kill -KILL "$holder"
wait "$holder" 2>/dev/null
tool lock "${spelling[link]}" 5000 || fail "the lock of a killed holder was not taken over"
exec 8>&-

# 4. Two runs in place at once, each through another spelling: each applies
# its edit after the other's, or refuses as locked and writes nothing.
for kind in link long case; do
  lost=0
  for try in $(seq 20); do
    cp "$work/image.rom" "$work/real/t.rom"
    cli insert "$real" 1 "$one" --in-place -q >"$work/first.out" 2>&1 &
    first=$!
    cli insert "${spelling[$kind]}" 2 "$two" --in-place -q >"$work/second.out" 2>&1 &
    second=$!
    wait "$first"
    first_rc=$?
    wait "$second"
    second_rc=$?
    expected=""
    [ "$first_rc" = 0 ] && expected=1
    [ "$second_rc" = 0 ] && expected=${expected}2
    for run in first second; do
      rc_var=${run}_rc
      if [ "${!rc_var}" != 0 ] && ! grep -q "is writing it" "$work/$run.out"; then
        fail "$kind try $try: the $run run failed: $(tr -d '\r' <"$work/$run.out")"
      fi
    done
    if [ -z "$expected" ]; then
      cmp -s "$work/image.rom" "$work/real/t.rom" || fail "$kind try $try: written though both refused"
    elif ! cmp -s "$work/expected-$expected.rom" "$work/real/t.rom"; then
      lost=$((lost + 1))
    fi
  done
  [ "$lost" = 0 ] || fail "two runs in place through the $kind spelling: an edit lost in $lost of 20 tries"
  [ -z "$(ls -A "$work/real" | grep -v '^t\.rom$\|^other\.rom$')" ] ||
    fail "$kind: files left behind: $(ls -A "$work/real")"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "the lock and the identity of files: all checks passed"
