# Shared by the studio's Wine tests: their command line, the tools they need,
# a Wine session on an Xvfb display of its own, the helpers that drive
# rxk-studio.exe from outside (window_probe and xdotool), and the image of
# sprite art in WORK-FOLDER/images/sprite.rom. Sourced, not run, with the
# test's arguments:
#   . studio_wine_session.sh RXK-STUDIO.EXE WINDOW-PROBE.EXE LINUX-RXK-CLI SPRITE-ROM-TOOL WORK-FOLDER
# Sets studio_exe, probe_exe, linux_cli, sprite_tool, work, wine_run,
# wineserver and studio_pid (read_view sets the view's and the palette
# bar's place on the screen and the zoom, for the canvas helpers); exits 77 (skipped) when a tool or the sprite art
# is missing.
[ $# -eq 5 ] || {
  echo "usage: $0 RXK-STUDIO.EXE WINDOW-PROBE.EXE LINUX-RXK-CLI SPRITE-ROM-TOOL WORK-FOLDER" >&2
  exit 2
}
studio_exe=$1
probe_exe=$2
linux_cli=$3
sprite_tool=$4
work=$5
wine_run=${RXK_WINE_RUN:-$(dirname "$0")/wine-run.sh}
: "${WINEPREFIX:?set WINEPREFIX to the Wine prefix to use}"
for tool in Xvfb xdotool import convert python3; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is not installed; skipped" >&2; exit 77; }
done
[ -x "$linux_cli" ] && [ -x "$sprite_tool" ] ||
  { echo "$0: no Linux rxk-cli or rxk-sprite-rom given; skipped" >&2; exit 77; }
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)

# shellcheck source=tests/windows/wine_test_common.sh
. "$(dirname "$0")/wine_test_common.sh"
studio_pid=

xvfb_pid=
cleanup() {
  [ -n "$studio_pid" ] && kill "$studio_pid" 2>/dev/null
  [ -n "$studio_pid" ] && wait "$studio_pid" 2>/dev/null
  WINEPREFIX=$WINEPREFIX "$wineserver" -k 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && wait "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT

# start_session SCREEN: a Wine session of its own, on a display of its own
# (SCREEN as Xvfb takes it, e.g. 1024x768x24), with no settings left from an
# earlier run.
start_session() {
  WINEPREFIX=$WINEPREFIX "$wineserver" -w
  rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/rxk-studio
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 600); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -s "$work/display" ] || { echo "FAIL: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$work/display")"
}

# use_dpi_prefix DPI: from here on a prefix of its own at that desktop
# scale (its files linked to the shared one's, its registry its own);
# shared_prefix is the one it came from.
use_dpi_prefix() {
  WINEPREFIX=$WINEPREFIX "$wineserver" -w
  shared_prefix=$WINEPREFIX
  export WINEPREFIX="$work/prefix-$1"
  rm -rf "$WINEPREFIX"
  cp -al "$shared_prefix" "$WINEPREFIX"
  for reg in system.reg user.reg userdef.reg; do
    rm -f "$WINEPREFIX/$reg"
    cp "$shared_prefix/$reg" "$WINEPREFIX/$reg"
  done
  rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/rxk-studio
  "$wine_run" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1 ||
    fail "could not set $1 DPI"
  "$wineserver" -w
}

probe() { "$wine_run" "$probe_exe" "$@" 2>/dev/null | tr -d '\r'; }
wait_for() {
  for _ in $(seq 300); do
    probe show "$1" >/dev/null && return 0
    sleep 0.2
  done
  return 1
}
wait_gone() {
  for i in $(seq 100); do
    probe show "$1" >/dev/null || return 0
    [ -n "${2:-}" ] && [ $((i % 10)) -eq 0 ] && xdotool key "$2"
    sleep 0.2
  done
  return 1
}
title="RXK Studio"
# field LABEL: the text of the control after the label LABEL.
field() {
  probe show "$title" | awk -F'\t' -v label="$1" '
    found { print $8; exit }
    $1 == "control" && $2 == "Static" && $8 == label { found = 1 }'
}
status() { probe show "$title" | awk -F'\t' '$2 == "msctls_statusbar32" { print $8 }'; }
# wait_field LABEL TEXT: until that field shows TEXT (a key is handled some
# time after xdotool sends it).
wait_field() {
  for _ in $(seq 100); do
    [ "$(field "$1")" = "$2" ] && return 0
    sleep 0.1
  done
  return 1
}
# wait_field_like LABEL PATTERN: until that field's text matches PATTERN (grep -E).
wait_field_like() {
  for _ in $(seq 100); do
    field "$1" | grep -qE -- "$2" && return 0
    sleep 0.1
  done
  return 1
}
wait_status() {
  for _ in $(seq 300); do
    status | grep -q -- "$1" && return 0
    sleep 0.2
  done
  return 1
}
# shot NAME: the main window as it is on the screen.
shot() {
  sleep 0.5
  import -window "${main:-root}" "$work/shots/$1.png" 2>/dev/null || fail "no screenshot $1"
}
# give_up WHAT: a step the rest depends on failed; the screen as it is.
give_up() {
  fail "$1"
  main=
  shot "failed"
  echo "$failures check(s) failed; screenshots in $work/shots" >&2
  exit 1
}
# main_window TITLE: the X window of the visible window titled exactly TITLE
# (xdotool takes a pattern: "sprite.rom * - RXK Studio" is searched as it is).
main_window() {
  local pattern
  pattern=$(printf '%s' "$1" | sed 's/[][\\.*^$+?(){}|]/\\&/g')
  xdotool search --onlyvisible --name "$pattern" | while read -r id; do
    [ "$(xdotool getwindowname "$id")" = "$1" ] && echo "$id"
  done | head -n1
}
activate() { xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1"; }
# in_dialog TITLE TEXT: types TEXT over the file name of the dialog TITLE
# and accepts it.
in_dialog() {
  wait_for "$1" || { fail "no dialog '$1'"; return 1; }
  local dialog
  dialog=$(main_window "$1")
  activate "$dialog"
  sleep 0.5
  xdotool key ctrl+a
  xdotool type --delay 10 "$2"
  xdotool key Return
  wait_gone "$1" Return || { fail "the dialog '$1' stayed open"; return 1; }
}
# The view's centre on the screen: the larger of the two pixel windows.
view_centre() {
  probe show "$title" | awk -F'\t' '$1 == "client" { cx = $2; cy = $3 }
    $2 == "RxkStudioPixels" && $6 > 100 { printf "%d %d\n", cx + $3 + $5 / 2, cy + $4 + $6 / 2 }'
}
# field_centre LABEL: the centre on the screen of the field after LABEL.
field_centre() {
  probe show "$title" | awk -F'\t' -v label="$1" '$1 == "client" { cx = $2; cy = $3 }
    found { printf "%d %d\n", cx + $3 + $5 / 2, cy + $4 + $6 / 2; exit }
    $2 == "Static" && $8 == label { found = 1 }'
}
# A right-click on the view: the keys go to it (the left button would draw
# with the pencil, chosen from the start).
click_view() {
  local x y
  read -r x y < <(view_centre)
  xdotool mousemove "$x" "$y" click 3
}
key() {
  xdotool key --delay 60 "$@"
}

# The view's geometry on the screen and its zoom; a canvas pixel's centre.
read_view() {
  read -r view_left view_top view_width < <(probe show "$title" | awk -F'\t' '
    $1 == "client" { cx = $2; cy = $3 }
    $2 == "RxkStudioPixels" && $6 > 100 { print cx + $3, cy + $4, $5 }')
  read -r bar_left bar_top bar_width < <(probe show "$title" | awk -F'\t' '
    $1 == "client" { cx = $2; cy = $3 }
    $2 == "RxkStudioPixels" && $6 < 100 { print cx + $3, cy + $4, $5 }')
  zoom=$(field Zoom)
}
sx() { echo $((view_left + $1 * zoom + zoom / 2)); }
sy() { echo $((view_top + $1 * zoom + zoom / 2)); }
at() { xdotool mousemove "$(sx "$1")" "$(sy "$2")"; }
# The index the tools draw with: a click on its cell of the palette bar.
choose_index() {
  local cell=$((bar_width / 16))
  xdotool mousemove $((bar_left + $1 * cell + cell / 2)) $((bar_top + 10)) click 1
  wait_status "drawing with index $1" || fail "index $1 not chosen: $(status)"
}
# drag X0 Y0 X1 Y1 [BUTTON]: pressed at one canvas pixel, moved in steps to
# the other, released there.
drag() {
  local button=${5:-1} i
  at "$1" "$2"
  xdotool mousedown "$button"
  for i in 1 2 3 4; do
    xdotool mousemove "$(sx $(($1 + ($3 - $1) * i / 4)))" "$(sy $(($2 + ($4 - $2) * i / 4)))"
    sleep 0.05
  done
  xdotool mouseup "$button"
  sleep 0.3
}
# The colour on the screen at a canvas pixel, as RRGGBB.
colour_at() {
  import -window root -crop "1x1+$(sx "$1")+$(sy "$2")" -depth 8 txt:- 2>/dev/null |
    tail -n 1 | sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p'
}
# wait_colour X Y RRGGBB: until that canvas pixel shows the colour.
wait_colour() {
  for _ in $(seq 30); do
    [ "$(colour_at "$1" "$2")" = "$3" ] && return 0
    sleep 0.2
  done
  return 1
}
# The work folder, made anew, with the image of sprite art.
rm -rf "$work"
mkdir -p "$work/images" "$work/shots"
if ! "$sprite_tool" "$work/images/sprite.rom" >"$work/sprite.log" 2>&1; then
  echo "$0: no image of sprite art: $(cat "$work/sprite.log"); skipped" >&2
  exit 77
fi
