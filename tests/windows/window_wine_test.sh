#!/usr/bin/env bash
# The window rxk.exe end to end under Wine, on a virtual X display of its own:
#   window_wine_test.sh RXK.EXE WINDOW-PROBE.EXE FIXTURE-WRITER.EXE WORK-FOLDER
# Starts Xvfb and rxk.exe, drives the window from outside with xdotool as a
# user would (clicks, the real file-open dialog, the keyboard), looks at it
# with the window probe, and compares the files in GFX with the files each
# image was built from. Stops everything it started.
set -uo pipefail
[ $# -eq 4 ] || { echo "usage: $0 RXK.EXE WINDOW-PROBE.EXE FIXTURE-WRITER.EXE WORK-FOLDER" >&2; exit 2; }
rxk_exe=$1
probe_exe=$2
writer_exe=$3
work=$4
wine_run=${RXK_WINE_RUN:-$(dirname "$0")/wine-run.sh}
: "${WINEPREFIX:?set WINEPREFIX to the Wine prefix to use}"
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is not installed" >&2; exit 1; }
done
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)

# shellcheck source=tests/windows/wine_test_common.sh
. "$(dirname "$0")/wine_test_common.sh"

xvfb_pid=
rxk_pid=
cleanup() {
  [ -n "$rxk_pid" ] && kill "$rxk_pid" 2>/dev/null
  [ -n "$rxk_pid" ] && wait "$rxk_pid" 2>/dev/null
  # The Wine processes of this display's session (explorer and the like).
  WINEPREFIX=$WINEPREFIX "$wineserver" -k 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && wait "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT

rm -rf "$work"
mkdir -p "$work/fixtures" "$work/start"
"$wine_run" "$writer_exe" "$(winpath "$work/fixtures")" || { echo "FAIL: the fixture writer failed" >&2; exit 1; }
for name in full truncated; do
  mkdir -p "$work/$name"
  cp "$work/fixtures/$name.bin" "$work/$name/"
done

# A Wine session of its own, on a display of its own: no Wine process of the
# prefix may be left from a run without a display.
WINEPREFIX=$WINEPREFIX "$wineserver" -w
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
# The server writes its display number once it takes clients: up to a minute
# on a busy machine.
for _ in $(seq 600); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

probe() { "$wine_run" "$probe_exe" "$@" 2>/dev/null | tr -d '\r'; }
# wait_for TITLE: until a visible window has exactly that title.
wait_for() {
  for _ in $(seq 300); do
    probe show "$1" >/dev/null && return 0
    sleep 0.2
  done
  return 1
}
# wait_gone TITLE [KEY]: until no visible window has that title, pressing KEY
# meanwhile when given (a key can go to an autocompletion list first).
wait_gone() {
  for i in $(seq 100); do
    probe show "$1" >/dev/null || return 0
    [ -n "${2:-}" ] && [ $((i % 10)) -eq 0 ] && xdotool key "$2"
    sleep 0.2
  done
  return 1
}
field() { probe show RXK | awk -F'\t' -v kind="$1" -v text="$2" '$1 == kind && $2 == text'; }
memo() { probe show RXK | awk -F'\t' '$1 == "control" && $2 == "Edit" { print $8 }'; }
button_enabled() {
  probe show RXK | awk -F'\t' -v c="$1" '$1 == "control" && $2 == "Button" && $8 == c { print $7 }'
}
focus() { probe show RXK | awk -F'\t' '$1 == "focus" { print $2 ":" $3 }'; }
# wait_focus CLASS:TEXT: until the focus is on that control. A key sent with
# xdotool is handled by the window some time after xdotool returns.
wait_focus() {
  for _ in $(seq 150); do
    [ "$(focus)" = "$1" ] && return 0
    sleep 0.2
  done
  return 1
}

# Clicks a control of the main window at its centre, in client coordinates.
click_at() { xdotool mousemove --window "$main" "$1" "$2" click 1; }
click_load() { click_at 208 20; }
click_unpack() { click_at 208 60; }

# choose PATH: in the open file dialog, types PATH over the file name and
# accepts it.
choose() {
  wait_for Open || { fail "no file-open dialog"; return 1; }
  local dialog
  dialog=$(xdotool search --onlyvisible --name '^Open$' | head -n1)
  xdotool windowactivate --sync "$dialog" 2>/dev/null || xdotool windowfocus --sync "$dialog"
  xdotool key ctrl+a
  xdotool type --delay 10 "$1"
  xdotool key Return
  wait_gone Open Return || { fail "the file-open dialog stayed open"; return 1; }
}

# expect_error_box TEXT: the error box is up with that text, titled "rxk"
# (from rxk.exe) with an OK button; then it is closed with Enter.
expect_error_box() {
  if ! wait_for rxk; then
    fail "no error box for '$1'"
    return
  fi
  local box
  box=$(probe show rxk)
  grep -qxF "$(printf 'control\tStatic\t%s' "$1")" <(cut -f1,2,8 <<<"$box") ||
    fail "error box text: expected '$1', got: $(cut -f8 <<<"$box" | tr '\n' ' ')"
  grep -q "$(printf '^control\tButton\t.*\tOK$')" <<<"$box" || fail "error box: no OK button"
  # The title as X shows it too.
  local titles
  titles=$(for w in $(xdotool search --onlyvisible --name '.'); do xdotool getwindowname "$w"; done)
  grep -qx rxk <<<"$titles" || fail "no window titled rxk on the display: $titles"
  local w
  w=$(xdotool search --onlyvisible --name '^rxk$' | while read -r id; do
    [ "$(xdotool getwindowname "$id")" = rxk ] && echo "$id"
  done | head -n1)
  [ -n "$w" ] && { xdotool windowactivate --sync "$w" 2>/dev/null || xdotool windowfocus --sync "$w"; }
  xdotool key Return
  wait_gone rxk Return || fail "the error box stayed open"
}

q='"'
lines() { local IFS='|'; echo "$*"; }
# wait_memo LINES: until the log holds exactly LINES (joined by "|"); a
# command runs to its end before the window takes the next click.
wait_memo() {
  for _ in $(seq 100); do
    [ "$(memo)" = "$1" ] && return 0
    sleep 0.2
  done
  return 1
}

# start_window LOG ARGS...: starts rxk.exe with ARGS, waits for its window
# and keeps it in $main.
start_window() {
  local log=$1
  shift
  "$wine_run" "$rxk_exe" "$@" >"$log" 2>&1 &
  rxk_pid=$!
  wait_for RXK || { echo "FAIL: the window did not appear" >&2; exit 1; }
  main=$(xdotool search --onlyvisible --name '^RXK$' | while read -r id; do
    [ "$(xdotool getwindowname "$id")" = RXK ] && echo "$id"
  done | head -n1)
}

# close_window: closing the window ends the program, with status 0.
close_window() {
  probe close RXK || fail "could not close the window"
  for _ in $(seq 300); do
    kill -0 "$rxk_pid" 2>/dev/null || break
    sleep 0.2
  done
  if kill -0 "$rxk_pid" 2>/dev/null; then
    fail "rxk.exe still runs after its window was closed"
  else
    wait "$rxk_pid"
    status=$?
    rxk_pid=
    [ "$status" -eq 0 ] || fail "rxk.exe exited with $status"
  fi
}

cd "$work/start"
start_window "$work/rxk.log"

# 1. The window as designed: its place, its client area, its controls, the
# focus in the log; Unpack disabled.
state=$(probe show RXK)
[ "$(grep '^window' <<<"$state" | cut -f2-5)" = "$(printf '277\t215\t257\t201')" ] ||
  fail "window place and client size: $(grep '^window' <<<"$state")"
for expected in "Edit	0	0	153	201	1	" "Button	160	8	97	25	1	Load ROM" \
  "Button	160	48	97	25	0	Unpack"; do
  grep -qxF "control	$expected" <<<"$state" || fail "no control '$expected' in: $state"
done
wait_focus "Edit:" || fail "focus at start: $(focus)"

# 2. Tab moves through the controls in tab order, past the disabled button.
xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
xdotool key Tab
wait_focus "Button:Load ROM" || fail "focus after Tab: $(focus)"
xdotool key Tab
wait_focus "Edit:" || fail "focus after a second Tab: $(focus)"
xdotool key shift+Tab
wait_focus "Button:Load ROM" || fail "focus after Shift+Tab: $(focus)"

# 3. Cancelling the dialog changes nothing.
click_load
wait_for Open || fail "no file-open dialog"
xdotool key Escape
wait_gone Open Escape || fail "the dialog stayed open after Escape"
[ -z "$(memo)" ] || fail "log after a cancelled load: $(memo)"
[ "$(button_enabled Unpack)" = 0 ] || fail "Unpack enabled by a cancelled load"

# 4. A missing file: the error box, and the window goes on as before.
click_load
choose "$(winpath "$work/full/missing.bin")"
expect_error_box "File not found."
[ -z "$(memo)" ] || fail "log after a failed load: $(memo)"

# 5. Load ROM and Unpack: the files in GFX beside the image, the log lines.
click_load
choose "$(winpath "$work/full/full.bin")"
wait_memo "${q}ROM Loaded${q}" || fail "log after Load ROM: $(memo)"
[ "$(button_enabled Unpack)" = 1 ] || fail "Unpack not enabled by Load ROM"
# Tab now reaches Unpack too; Enter on the focused Load ROM opens the dialog,
# which starts with the file last chosen; cancelling it keeps that file.
xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
wait_focus "Button:Load ROM" || fail "focus after Load ROM: $(focus)"
xdotool key Tab
wait_focus "Button:Unpack" || fail "focus after Tab from Load ROM: $(focus)"
xdotool key shift+Tab
xdotool key Return
if wait_for Open; then
  # The dialog opens in the file's folder with its name in the name field.
  probe show Open | grep -qx "$(printf 'control\tComboBoxEx32\t.*\tfull.bin')" ||
    fail "the dialog does not start with the last file: $(probe show Open | grep -i combo)"
  xdotool key Escape
  wait_gone Open Escape || fail "the dialog stayed open after Escape"
else
  fail "Enter on the focused Load ROM opened no dialog"
fi
[ "$(memo)" = "${q}ROM Loaded${q}" ] || fail "log after a cancelled second load: $(memo)"
click_unpack
full_log=$(lines "${q}ROM Loaded${q}" "${q}[1/6] \$000000.bin${q}" "${q}[2/6] \$02E000.bin${q}" \
  "${q}[3/6] \$02E100.bin${q}" "${q}[4/6] \$02E000.bin${q}" "${q}[5/6] \$02E200.bin${q}" \
  "${q}[6/6] \$02F000.bin${q}" "${q}Done!${q}" "${q}Unpacked by rxk${q}")
wait_memo "$full_log" || fail "log after Unpack: $(memo)"
diff -r "$work/fixtures/full.expected" "$work/full/GFX" >&2 || fail "the files in GFX differ"
[ ! -e "$work/start/GFX" ] || fail "GFX made in the start folder, not beside the image"

# 6. A block past the end of the image: the first file, then the error box;
# the window goes on.
click_load
choose "$(winpath "$work/truncated/truncated.bin")"
wait_memo "$(lines "$full_log" "${q}ROM Loaded${q}")" || fail "log after the second Load ROM: $(memo)"
click_unpack
expect_error_box "Read beyond end of file."
diff -r "$work/fixtures/truncated.expected" "$work/truncated/GFX" >&2 ||
  fail "the files in GFX differ for the cut image"
wait_memo "$(lines "$full_log" "${q}ROM Loaded${q}" "${q}[1/2] \$02E000.bin${q}")" ||
  fail "log after the failed Unpack: $(memo)"

# 7. Closing the window ends the program.
close_window

# 8. rxk.exe FILE, the file's name and its folder's outside the ANSI code
# page: loaded at start as Load ROM would, Unpack writes GFX beside it, and
# the dialog starts with that name and gives it back whole.
uni="$work/Grafik-Ürün"
mkdir -p "$uni"
cp "$work/fixtures/full.bin" "$uni/ゲーム-ß.rom"
start_window "$work/rxk-file.log" "$(winpath "$uni/ゲーム-ß.rom")"
wait_memo "${q}ROM Loaded${q}" || fail "log after rxk.exe FILE: $(memo)"
[ "$(button_enabled Unpack)" = 1 ] || fail "Unpack not enabled by rxk.exe FILE"
click_unpack
wait_memo "$full_log" || fail "log after Unpack of ゲーム-ß.rom: $(memo)"
diff -r "$work/fixtures/full.expected" "$uni/GFX" >&2 || fail "the files in GFX differ for ゲーム-ß.rom"
click_load
if wait_for Open; then
  dialog=$(xdotool search --onlyvisible --name '^Open$' | head -n1)
  xdotool windowactivate --sync "$dialog" 2>/dev/null || xdotool windowfocus --sync "$dialog"
  xdotool key Return
  wait_gone Open Return || fail "the file-open dialog stayed open"
  wait_memo "$(lines "$full_log" "${q}ROM Loaded${q}")" ||
    fail "the dialog did not give ゲーム-ß.rom back: $(memo)"
else
  fail "no file-open dialog after rxk.exe FILE"
fi
close_window

# 9. rxk.exe MISSING: the error box of a failed Load ROM, on the window, which
# then is as at start.
start_window "$work/rxk-missing.log" "$(winpath "$uni/fehlt-ß.rom")"
expect_error_box "File not found."
[ -z "$(memo)" ] || fail "log after rxk.exe MISSING: $(memo)"
[ "$(button_enabled Unpack)" = 0 ] || fail "Unpack enabled after rxk.exe MISSING"
close_window

# 10. --version and --help print and open no window.
[ "$("$wine_run" "$rxk_exe" --version 2>&1 | tr -d '\r')" = "rxk ${RXK_VERSION:?}" ] ||
  fail "rxk.exe --version: $("$wine_run" "$rxk_exe" --version 2>&1)"
"$wine_run" "$rxk_exe" --help 2>&1 | grep -q '^Usage: rxk \[OPTIONS\] \[FILE\]' ||
  fail "rxk.exe --help: $("$wine_run" "$rxk_exe" --help 2>&1)"
probe show RXK >/dev/null && fail "a window is open after --version and --help"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "rxk.exe: all checks passed"
