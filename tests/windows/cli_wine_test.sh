#!/usr/bin/env bash
# rxk-cli.exe end to end under Wine:
#   cli_wine_test.sh RXK-CLI.EXE FIXTURE-WRITER.EXE WORK-FOLDER [LINUX-RXK-CLI]
# Runs rxk-cli.exe on the images the fixture writer makes and checks its exit
# status, its messages and every file it writes against the files each image
# was built from. Given a Linux rxk-cli, runs it on the same images as well
# and requires the same exit status, the same standard output and identical
# output files, and the project files either one writes give the other the
# same names and views.
set -uo pipefail
[ $# -ge 3 ] || { echo "usage: $0 RXK-CLI.EXE FIXTURE-WRITER.EXE WORK-FOLDER [LINUX-RXK-CLI]" >&2; exit 2; }
cli_exe=$1
writer_exe=$2
work=$3
linux_cli=${4:-}
wine_run=${RXK_WINE_RUN:-$(dirname "$0")/wine-run.sh}

# shellcheck source=tests/windows/wine_test_common.sh
. "$(dirname "$0")/wine_test_common.sh"

# run_exe OUT-PREFIX ARGS...: runs rxk-cli.exe, keeping stdout, stderr and
# the exit status in OUT-PREFIX.{out,err,rc}.
run_exe() {
  local prefix=$1
  shift
  "$wine_run" "$cli_exe" "$@" >"$prefix.out" 2>"$prefix.err"
  echo $? >"$prefix.rc"
}
run_linux() {
  local prefix=$1
  shift
  "$linux_cli" "$@" >"$prefix.out" 2>"$prefix.err"
  echo $? >"$prefix.rc"
}

# same_tree EXPECTED ACTUAL WHAT: the same file names with the same bytes,
# besides the record unpack leaves of what it wrote (rxk-unpack.txt), which
# a folder that unpack completed must hold.
same_tree() {
  if ! diff -r -x rxk-unpack.txt "$1" "$2" >/dev/null 2>&1; then
    fail "$3: the files differ from $1"
    diff -r -x rxk-unpack.txt "$1" "$2" >&2
  fi
  case "$3" in
    *truncated*) ;;
    *) [ -f "$2/rxk-unpack.txt" ] || fail "$3: no record rxk-unpack.txt in $2" ;;
  esac
}

# same_files A B WHAT: the same file names with the same bytes, the records too.
same_files() {
  if ! diff -r "$1" "$2" >/dev/null 2>&1; then
    fail "$3: the files differ"
    diff -r "$1" "$2" >&2
  fi
}

expect_rc() {
  local got
  got=$(cat "$1.rc")
  [ "$got" = "$2" ] || { fail "$3: exit status $got, expected $2"; cat "$1.err" >&2; }
}

rm -rf "$work"
mkdir -p "$work/fixtures"
"$wine_run" "$writer_exe" "$(winpath "$work/fixtures")" || { echo "FAIL: the fixture writer failed" >&2; exit 1; }
fixtures=$work/fixtures

# A fresh copy of image NAME in folder DIR (so that each run has its own GFX).
stage() {
  mkdir -p "$2"
  cp "$fixtures/$1.bin" "$2/$1.bin"
}

# 1. A full image, GFX beside it: every file as built, the log as expected.
stage full "$work/full"
run_exe "$work/full/run" unpack "$(winpath "$work/full/full.bin")"
expect_rc "$work/full/run" 0 "unpack full"
same_tree "$fixtures/full.expected" "$work/full/GFX" "unpack full"
printf '%s\n' "ROM Loaded" "[1/6] \$000000.bin" "[2/6] \$02E000.bin" "[3/6] \$02E100.bin" \
  "[4/6] \$02E000.bin" "[5/6] \$02E200.bin" "[6/6] \$02F000.bin" "Done!" "Unpacked by rxk" \
  >"$work/full/expected.out"
cmp -s "$work/full/expected.out" "$work/full/run.out" || { fail "unpack full: log lines"; diff "$work/full/expected.out" "$work/full/run.out" >&2; }

# 2. Again, over the files of the first run: the same files, nothing else
# (no temporary file left behind).
run_exe "$work/full/again" unpack "$(winpath "$work/full/full.bin")"
expect_rc "$work/full/again" 0 "unpack full twice"
same_tree "$fixtures/full.expected" "$work/full/GFX" "unpack full twice"

# 3. An output folder named with forward slashes, and a folder that exists.
mkdir -p "$work/full/out"
run_exe "$work/full/slashes" unpack "$work/full/full.bin" -o "$work/full/out"
expect_rc "$work/full/slashes" 0 "unpack -o with forward slashes"
same_tree "$fixtures/full.expected" "$work/full/out" "unpack -o with forward slashes"

# 4. A read-only image still loads (Wine shows a file without write
# permission as read-only).
stage full "$work/readonly"
chmod a-w "$work/readonly/full.bin"
run_exe "$work/readonly/run" unpack "$(winpath "$work/readonly/full.bin")"
expect_rc "$work/readonly/run" 0 "unpack a read-only image"
same_tree "$fixtures/full.expected" "$work/readonly/GFX" "unpack a read-only image"
chmod u+w "$work/readonly/full.bin"

# 5. No entries: an empty GFX, then "Done!" and the credit line.
stage empty "$work/empty"
run_exe "$work/empty/run" unpack "$(winpath "$work/empty/empty.bin")"
expect_rc "$work/empty/run" 0 "unpack empty"
[ -d "$work/empty/GFX" ] || fail "unpack empty: no GFX folder"
same_tree "$fixtures/empty.expected" "$work/empty/GFX" "unpack empty"
printf '%s\n' "ROM Loaded" "Done!" "Unpacked by rxk" >"$work/empty/expected.out"
cmp -s "$work/empty/expected.out" "$work/empty/run.out" || fail "unpack empty: log lines"

# A program's messages, without the carriage returns of Windows' text mode.
message() { tr -d '\r' <"$1"; }

# 6. A block past the end of the image: the earlier file stays, the error
# names the image.
stage truncated "$work/truncated"
rom=$(winpath "$work/truncated/truncated.bin")
run_exe "$work/truncated/run" unpack "$rom"
expect_rc "$work/truncated/run" 1 "unpack truncated"
same_tree "$fixtures/truncated.expected" "$work/truncated/GFX" "unpack truncated"
[ "$(message "$work/truncated/run.err")" = "rxk-cli: $rom: entry 2 (pointer \$C2E100): Read beyond end of file" ] ||
  fail "unpack truncated: message '$(message "$work/truncated/run.err")'"

# 7. Open failures carry Windows' codes and the program's texts; nothing is
# created.
mkdir -p "$work/missing"
check_open_failure() {
  local name=$1 path=$2 text=$3
  run_exe "$work/missing/$name" unpack "$path"
  expect_rc "$work/missing/$name" 1 "unpack $name"
  [ "$(message "$work/missing/$name.err")" = "rxk-cli: $path: $text" ] ||
    fail "unpack $name: message '$(message "$work/missing/$name.err")', expected '$text'"
}
check_open_failure no-file "$(winpath "$work/missing/none.bin")" "File not found"
check_open_failure no-folder "$(winpath "$work/missing/none/none.bin")" "Invalid filename"
check_open_failure a-folder "$(winpath "$work/missing")" "is a folder"
[ ! -e "$work/missing/GFX" ] || fail "a failed open created GFX"

# 8. One block to standard output, byte for byte (no newline translation:
# the block holds bytes 10 and 13).
run_exe "$work/full/decode" decode "$(winpath "$work/full/full.bin")" '$2F000'
expect_rc "$work/full/decode" 0 "decode to standard output"
cmp -s "$fixtures/full.expected/6)\$02F000.bin" "$work/full/decode.out" ||
  fail "decode to standard output: the bytes differ"

# 9. pack through standard input and output, then decode the block again: the
# bytes come back (they hold 10 and 13, so no newline translation either way).
block_in="$fixtures/full.expected/6)\$02F000.bin"
"$wine_run" "$cli_exe" pack - <"$block_in" >"$work/full/pack.out" 2>"$work/full/pack.err"
echo $? >"$work/full/pack.rc"
expect_rc "$work/full/pack" 0 "pack from standard input"
cp "$work/full/pack.out" "$work/full/pack.img"
run_exe "$work/full/unpacked" decode "$(winpath "$work/full/pack.img")" 0
expect_rc "$work/full/unpacked" 0 "decode a block pack wrote"
cmp -s "$block_in" "$work/full/unpacked.out" || fail "pack then decode: the bytes differ"

# 10. -o into the null device (NUL, whatever its case) writes into it as it
# is: no file of that name and no temporary file appear; into a regular file
# in folders that do not exist yet, the folders are made.
mkdir -p "$work/devices"
for device in NUL nul "$(winpath "$work/devices")\\NUL"; do
  run_exe "$work/devices/run" decode "$(winpath "$work/full/full.bin")" --entry 6 -o "$device"
  expect_rc "$work/devices/run" 0 "decode -o $device"
  [ ! -s "$work/devices/run.err" ] || fail "decode -o $device: message '$(message "$work/devices/run.err")'"
done
run_exe "$work/devices/pack" pack "$(winpath "$fixtures/full.expected/6)\$02F000.bin")" -o NUL
expect_rc "$work/devices/pack" 0 "pack -o NUL"
[ -z "$(ls -A "$work/devices" | grep -v '^run\.\|^pack\.')" ] || fail "-o NUL left files: $(ls -A "$work/devices")"
# Every spelling of NUL is the null device: nul.txt, NUL.bin in a folder,
# \\.\NUL.
for device in nul.txt "$(winpath "$work/devices")\\NUL.bin" '\\.\NUL'; do
  run_exe "$work/devices/run" decode "$(winpath "$work/full/full.bin")" --entry 6 -o "$device"
  expect_rc "$work/devices/run" 0 "decode -o $device"
done
[ -z "$(ls -A "$work/devices" | grep -v '^run\.\|^pack\.')" ] || fail "-o NUL left files: $(ls -A "$work/devices")"
# Any other device's name is no output, in any folder, with any extension
# and in any case: refused naming the file, nothing written and no folder
# made for it.
while IFS='|' read -r target device; do
  for command in decode insert; do
    case $command in
      decode) run_exe "$work/devices/refused" decode "$(winpath "$work/full/full.bin")" --entry 6 -o "$target" ;;
      insert) run_exe "$work/devices/refused" insert "$(winpath "$work/full/full.bin")" 1 \
        "$(winpath "$fixtures/full.expected/1)\$000000.bin")" -o "$target" -q ;;
    esac
    expect_rc "$work/devices/refused" 1 "$command -o $target"
    expected="rxk-cli: $target: names the device $device (Windows keeps the name for it in every folder, whatever the extension), not a file; not written"
    [ "$(message "$work/devices/refused.err")" = "$expected" ] ||
      fail "$command -o $target: message '$(message "$work/devices/refused.err")'"
  done
done <<EOF2
AUX|AUX
COM1.rom|COM1
con|CON
lpt1 .txt|LPT1
PRN.|PRN
conout\$|CONOUT\$
com¹.bin|COM¹
$(winpath "$work/devices")\\new\\Com9.bin|COM9
EOF2
[ ! -e "$work/devices/new" ] || fail "a folder was made for a device's name"
run_exe "$work/devices/deep" decode "$(winpath "$work/full/full.bin")" --entry 6 \
  -o "$(winpath "$work/devices/new/sub/six.bin")"
expect_rc "$work/devices/deep" 0 "decode -o into new folders"
cmp -s "$fixtures/full.expected/6)\$02F000.bin" "$work/devices/new/sub/six.bin" ||
  fail "decode -o into new folders: the bytes differ"

# 11. A wrong command line: the option named, a pointer to the help, exit 2.
run_exe "$work/devices/usage" unpack "$(winpath "$work/full/full.bin")" --bogus
expect_rc "$work/devices/usage" 2 "unpack --bogus"
printf '%s\n' "rxk-cli: unknown option '--bogus'" \
  "rxk-cli: try 'rxk-cli unpack --help' for more information" >"$work/devices/usage.expected"
message "$work/devices/usage.err" | cmp -s "$work/devices/usage.expected" - ||
  fail "unpack --bogus: message '$(message "$work/devices/usage.err")'"

# 12. list exits 1 when a block fails, the table still printed, and --json
# holds the entries.
run_exe "$work/truncated/list" list "$rom"
expect_rc "$work/truncated/list" 1 "list truncated"
[ "$(message "$work/truncated/list.out" | grep -c 'error: Read beyond end of file')" = 1 ] ||
  fail "list truncated: the failure is not marked in the table"
run_exe "$work/truncated/json" list "$rom" --json
expect_rc "$work/truncated/json" 1 "list --json truncated"
grep -q '"error": "Read beyond end of file"' "$work/truncated/json.out" ||
  fail "list --json truncated: no error entry"

# 13. Names outside the ANSI code page, in the image's name and its folder's:
# they load, unpack (GFX beside the image) and list, and the messages name
# them in UTF-8.
uni="$work/Grafik-Ürün"
stage full "$uni"
mv "$uni/full.bin" "$uni/ゲーム-ß.rom"
rom=$(winpath "$uni/ゲーム-ß.rom")
run_exe "$uni/run" unpack "$rom"
expect_rc "$uni/run" 0 "unpack ゲーム-ß.rom"
same_tree "$fixtures/full.expected" "$uni/GFX" "unpack ゲーム-ß.rom"
cmp -s "$work/full/expected.out" "$uni/run.out" || fail "unpack ゲーム-ß.rom: log lines"
run_exe "$uni/list" list "$rom"
expect_rc "$uni/list" 0 "list ゲーム-ß.rom"
run_exe "$work/full/list-ascii" list "$(winpath "$work/full/full.bin")"
cmp -s "$work/full/list-ascii.out" "$uni/list.out" || fail "list ゲーム-ß.rom: not the table of the same image"
run_exe "$uni/out" unpack "$rom" -o "$(winpath "$uni/Ausgabe-ö")"
expect_rc "$uni/out" 0 "unpack -o Ausgabe-ö"
same_tree "$fixtures/full.expected" "$uni/Ausgabe-ö" "unpack -o Ausgabe-ö"
run_exe "$uni/missing" unpack "$(winpath "$uni/fehlt-ß.rom")"
expect_rc "$uni/missing" 1 "unpack fehlt-ß.rom"
[ "$(message "$uni/missing.err")" = "rxk-cli: $(winpath "$uni/fehlt-ß.rom"): File not found" ] ||
  fail "unpack fehlt-ß.rom: message '$(message "$uni/missing.err")'"

# 14. insert: entry 3 takes the 300 bytes of entry 6, too many for its old
# block, so it goes to the image's end; a fresh unpack of the result gives
# entry 3 those bytes and every other entry what it had.
stage full "$work/insert"
insert_in="$fixtures/full.expected/6)\$02F000.bin"
run_exe "$work/insert/run" insert "$(winpath "$work/insert/full.bin")" 3 "$(winpath "$insert_in")" \
  -o "$(winpath "$work/insert/new.bin")"
expect_rc "$work/insert/run" 0 "insert"
grep -q "^    3  02E100  02F[0-9A-F]\{3\}  .*at the end" "$work/insert/run.out" ||
  fail "insert: the plan '$(message "$work/insert/run.out")'"
run_exe "$work/insert/unpack" unpack "$(winpath "$work/insert/new.bin")" -o "$(winpath "$work/insert/GFX")"
expect_rc "$work/insert/unpack" 0 "unpack after insert"
for expected in "$fixtures/full.expected"/*; do
  name=$(basename "$expected")
  k=${name%%)*}
  got=$(ls "$work/insert/GFX/$k)"* 2>/dev/null | head -n 1)
  want=$expected
  [ "$k" = 3 ] && want=$insert_in
  cmp -s "$want" "$got" || fail "insert: entry $k decodes to other bytes"
done
cmp -s "$fixtures/full.bin" "$work/insert/full.bin" || fail "insert: the source image changed"

# 14b. repack from PNG sheets (the Windows Imaging Component's): unpack --png,
# an unedited folder gives back the same image; then entry 3's sheet made
# anew from entry 6's bytes, newer than its .bin, puts those bytes in.
stage full "$work/sheets"
run_exe "$work/sheets/unpack" unpack "$(winpath "$work/sheets/full.bin")" --png -q
expect_rc "$work/sheets/unpack" 0 "unpack --png"
run_exe "$work/sheets/same" repack "$(winpath "$work/sheets/full.bin")" "$(winpath "$work/sheets/GFX")" \
  -o "$(winpath "$work/sheets/same.bin")" -q
expect_rc "$work/sheets/same" 0 "repack of an unedited folder of sheets"
cmp -s "$fixtures/full.bin" "$work/sheets/same.bin" || fail "repack of sheets: not the same image"
sheets3=("$work/sheets/GFX/3)"*.png)
sheet3=${sheets3[0]}
run_exe "$work/sheets/image" image "$(winpath "$insert_in")" -o "$(winpath "$sheet3")" -q
expect_rc "$work/sheets/image" 0 "image of entry 6's bytes"
touch -d '+1 minute' "$sheet3"
run_exe "$work/sheets/run" repack "$(winpath "$work/sheets/full.bin")" "$(winpath "$work/sheets/GFX")" \
  -o "$(winpath "$work/sheets/new.bin")"
expect_rc "$work/sheets/run" 0 "repack from a sheet"
grep -q "^    3  02E100  02F[0-9A-F]\{3\}  .*at the end" "$work/sheets/run.out" ||
  fail "repack from a sheet: the plan '$(message "$work/sheets/run.out")'"
cmp -s "$work/insert/new.bin" "$work/sheets/new.bin" ||
  fail "repack from a sheet: not the image insert of the same bytes gave"

# 15. The same runs on Linux give the same results.
if [ -n "$linux_cli" ]; then
  if [ ! -x "$linux_cli" ]; then
    fail "no Linux rxk-cli at $linux_cli"
  else
    for name in full empty truncated; do
      stage "$name" "$work/linux/$name"
      run_linux "$work/linux/$name/run" unpack "$work/linux/$name/$name.bin"
      for part in rc out; do
        cmp -s "$work/$name/run.$part" "$work/linux/$name/run.$part" ||
          fail "unpack $name: Windows and Linux differ in their $part"
      done
      same_files "$work/linux/$name/GFX" "$work/$name/GFX" "unpack $name on Windows and Linux"
    done
    run_linux "$work/linux/list" list "$fixtures/full.bin"
    run_exe "$work/full/list" list "$(winpath "$fixtures/full.bin")"
    cmp -s "$work/linux/list.out" "$work/full/list.out" || fail "list: Windows and Linux differ"
    run_linux "$work/linux/json" list "$work/linux/truncated/truncated.bin" --json
    for part in rc out; do
      sed 's/"path": ".*"/"path": ""/' "$work/linux/json.$part" >"$work/linux/json.cmp.$part"
      sed 's/"path": ".*"/"path": ""/' "$work/truncated/json.$part" >"$work/truncated/json.cmp.$part"
      cmp -s "$work/linux/json.cmp.$part" "$work/truncated/json.cmp.$part" ||
        fail "list --json: Windows and Linux differ in their $part"
    done
    "$wine_run" "$cli_exe" pack - --base 3 <"$block_in" >"$work/full/pack3.out" 2>/dev/null
    "$linux_cli" pack - --base 3 <"$block_in" >"$work/linux/pack3.out" 2>/dev/null
    cmp -s "$work/linux/pack3.out" "$work/full/pack3.out" || fail "pack: Windows and Linux differ"
    "$linux_cli" insert "$fixtures/full.bin" 3 "$insert_in" -o "$work/linux/insert.bin" -q
    cmp -s "$work/linux/insert.bin" "$work/insert/new.bin" || fail "insert: Windows and Linux differ"
    "$linux_cli" repack "$fixtures/full.bin" "$work/sheets/GFX" -o "$work/linux/sheets.bin" -q
    cmp -s "$work/linux/sheets.bin" "$work/sheets/new.bin" ||
      fail "repack from a sheet: Windows and Linux differ"
  fi
fi

# 16. A project beside the image: rxk-cli.exe writes it, lists its names and
# draws each entry in its view; a project for another image is refused. With
# a Linux rxk-cli, the project either one writes is the other's byte for
# byte, and each gives the other's names and views.
proj="$work/project"
mkdir -p "$proj/windows" "$proj/other"
cp "$fixtures/full.bin" "$proj/windows/full.bin"
wrom=$(winpath "$proj/windows/full.bin")
run_exe "$proj/windows/p1" project "$wrom" --entry 2 --name 'Zweite ß' --note 'shared' \
  --format 2bpp --width 4 --palette 0 -q
expect_rc "$proj/windows/p1" 0 "project --entry 2"
run_exe "$proj/windows/p2" project "$wrom" --entry 3 --width 2 --palette 0x2E100 --row 1 -q
expect_rc "$proj/windows/p2" 0 "project --entry 3"
grep -qx 'name Zweite ß' "$proj/windows/full.bin.rxkproj" ||
  fail "project: entry 2's name not written: $(cat "$proj/windows/full.bin.rxkproj")"
! grep -q $'\r' "$proj/windows/full.bin.rxkproj" || fail "project: CRLF line ends written"
run_exe "$proj/windows/list" list "$wrom"
expect_rc "$proj/windows/list" 0 "list with a project"
grep -q '  Zweite ß (shared)$' "$proj/windows/list.out" ||
  fail "list with a project: no name: $(message "$proj/windows/list.out")"
run_exe "$proj/windows/unpack" unpack "$wrom" --png -q -o "$(winpath "$proj/windows/GFX")"
expect_rc "$proj/windows/unpack" 0 "unpack --png with a project"
# png_width FILE: the width the PNG's header gives.
png_width() { od -An -tu1 -j16 -N4 "$1" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }'; }
entry2_sheet=("$proj/windows/GFX/2)"*.png)
entry3_sheet=("$proj/windows/GFX/3)"*.png)
[ "$(png_width "${entry2_sheet[0]}")" = 32 ] || fail "unpack --png: entry 2 is not 4 tiles wide"
[ "$(png_width "${entry3_sheet[0]}")" = 16 ] || fail "unpack --png: entry 3 is not 2 tiles wide"
grep -q '^sheet format=2bpp,' "$proj/windows/GFX/rxk-unpack.txt" ||
  fail "unpack --png: entry 2's sheet is not 2bpp"
cp "$fixtures/full.bin" "$proj/other/full.bin"
printf '\x01' | dd of="$proj/other/full.bin" bs=1 seek=16 conv=notrunc 2>/dev/null
run_exe "$proj/other/list" list "$(winpath "$proj/other/full.bin")" --project \
  "$(winpath "$proj/windows/full.bin.rxkproj")"
expect_rc "$proj/other/list" 1 "list with another image's project"
grep -q 'full.bin.rxkproj: made for another image (.*), not full.bin (' "$proj/other/list.err" ||
  fail "list with another image's project: message '$(message "$proj/other/list.err")'"
if [ -n "$linux_cli" ] && [ -x "$linux_cli" ]; then
  mkdir -p "$proj/linux" "$proj/shared"
  cp "$fixtures/full.bin" "$proj/linux/full.bin"
  lrom=$proj/linux/full.bin
  "$linux_cli" project "$lrom" --entry 2 --name 'Zweite ß' --note 'shared' --format 2bpp --width 4 \
    --palette 0 -q
  "$linux_cli" project "$lrom" --entry 3 --width 2 --palette 0x2E100 --row 1 -q
  cmp -s "$proj/linux/full.bin.rxkproj" "$proj/windows/full.bin.rxkproj" ||
    fail "project: Windows and Linux write other text"
  run_linux "$proj/linux/list" list "$lrom"
  cmp -s "$proj/linux/list.out" "$proj/windows/list.out" || fail "list with a project: Windows and Linux differ"
  # The Linux project on Windows (as if sent along): the same sheets' views.
  cp "$fixtures/full.bin" "$proj/shared/full.bin"
  cp "$proj/linux/full.bin.rxkproj" "$proj/shared/full.bin.rxkproj"
  run_exe "$proj/shared/unpack" unpack "$(winpath "$proj/shared/full.bin")" --png -q
  expect_rc "$proj/shared/unpack" 0 "unpack --png with the Linux project"
  "$linux_cli" unpack "$lrom" --png -q -o "$proj/linux/GFX"
  for sheet in "$proj/linux/GFX/"*.png; do
    name=$(basename "$sheet")
    [ "$(png_width "$sheet")" = "$(png_width "$proj/shared/GFX/$name")" ] ||
      fail "unpack --png with a shared project: $name has another width on Windows"
  done
  diff <(grep '^sheet ' "$proj/linux/GFX/rxk-unpack.txt") \
    <(grep '^sheet ' "$proj/shared/GFX/rxk-unpack.txt") >/dev/null ||
    fail "unpack --png with a shared project: the sheets' formats and colours differ"
  for bin in "$proj/linux/GFX/"*.bin; do
    cmp -s "$bin" "$proj/shared/GFX/$(basename "$bin")" ||
      fail "unpack --png with a shared project: $(basename "$bin") differs"
  done
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "rxk-cli.exe: all checks passed${linux_cli:+ (and it matches the Linux rxk-cli)}"
