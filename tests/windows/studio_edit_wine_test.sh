#!/usr/bin/env bash
# Editing in rxk-studio.exe end to end under Wine, on a virtual X display of
# 1280x800 of its own:
#   studio_edit_wine_test.sh RXK-STUDIO.EXE WINDOW-PROBE.EXE LINUX-RXK-CLI SPRITE-ROM-TOOL WORK-FOLDER
# Driven from outside with xdotool as a user drives it: the pencil chosen
# from the menu and by Ctrl+1, strokes drawn with the mouse (one released
# outside the view, one with the right button pressed meanwhile), Undo and
# both Redo shortcuts, the straight line, fill, picker and a selection moved,
# flipped and deleted; the plan, Save and Save as. Each saved image is
# unpacked by the Linux rxk-cli: the edited entry must be what the same edits
# make of its pixels (worked out here, apart from the program), every other
# entry as before. Then the question before unsaved edits go, each answer;
# last, the window at 144 DPI on the same screen. Screenshots go to
# WORK-FOLDER/shots (with RXK_SCREENSHOT=FILE, the one of the edit there too;
# with RXK_PLAN_SCREENSHOT=FILE, the plan's).
# Exit status 77 (skipped) when the sprite art or a tool is missing.
set -uo pipefail
# shellcheck source=tests/windows/studio_wine_session.sh
. "$(dirname "$0")/studio_wine_session.sh" "$@"
rom="$work/images/sprite.rom"
cp "$rom" "$work/original.rom"
"$linux_cli" unpack "$rom" -o "$work/before" -q || give_up "rxk-cli unpack of the image"
entry1=$(cd "$work/before" && ls -- 1\)*.bin)
[ -n "$entry1" ] || give_up "no entry 1 in the unpacked image"

start_session 1280x800x24

# Every edit, for the expected entry: lines the program below replays.
edits="$work/edits.txt"
: >"$edits"
edit() { echo "$*" >>"$edits"; }
# expected_entry EDITS OUT: entry 1 of the image before, with the edits.
expected_entry() {
  python3 - "$work/before/$entry1" "$1" "$2" <<'EOF'
import sys
data = open(sys.argv[1], 'rb').read()
tiles = len(data) // 32
width, height = 16 * 8, (tiles + 15) // 16 * 8
px = [[0] * width for _ in range(height)]
editable = [[False] * width for _ in range(height)]
# 4bpp tiles as the view shows them: 16 a row, planes 0 and 1 then 2 and 3.
for t in range(tiles):
    ox, oy = t % 16 * 8, t // 16 * 8
    for y in range(8):
        for x in range(8):
            v = 0
            for p in range(4):
                byte = data[t * 32 + (p // 2) * 16 + 2 * y + (p % 2)]
                v |= ((byte >> (7 - x)) & 1) << p
            px[oy + y][ox + x] = v
            editable[oy + y][ox + x] = True
def inside(x, y):
    return 0 <= x < width and 0 <= y < height and editable[y][x]
def put(x, y, v):
    if inside(x, y): px[y][x] = v
def rect(x, y, w, h):
    return [[px[y + j][x + i] if inside(x + i, y + j) else 0 for i in range(w)] for j in range(h)]
for line in open(sys.argv[2]):
    op, *a = line.split()
    a = [int(v) for v in a]
    if op == 'row':  # x0 x1 y index: a pencil stroke or line along a row
        for x in range(min(a[0], a[1]), max(a[0], a[1]) + 1): put(x, a[2], a[3])
    elif op == 'column':  # x y0 y1 index
        for y in range(min(a[1], a[2]), max(a[1], a[2]) + 1): put(a[0], y, a[3])
    elif op == 'pick':  # x y from-x from-y: a dot in the index picked there
        put(a[0], a[1], px[a[3]][a[2]])
    elif op == 'fill':  # x y index: across, up and down through the same index
        old = px[a[1]][a[0]]
        if old != a[2]:
            todo = [(a[0], a[1])]
            while todo:
                x, y = todo.pop()
                if not inside(x, y) or px[y][x] != old: continue
                px[y][x] = a[2]
                todo += [(x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)]
    elif op == 'move':  # x y w h dx: the place left index 0
        x, y, w, h, dx = a
        block = rect(x, y, w, h)
        for j in range(h):
            for i in range(w): put(x + i, y + j, 0)
        for j in range(h):
            for i in range(w): put(x + dx + i, y + j, block[j][i])
    elif op in ('flipx', 'flipy'):  # x y w h
        x, y, w, h = a
        block = rect(x, y, w, h)
        for j in range(h):
            for i in range(w):
                put(x + i, y + j, block[j][w - 1 - i] if op == 'flipx' else block[h - 1 - j][i])
    elif op == 'clear':  # x y w h
        for j in range(a[3]):
            for i in range(a[2]): put(a[0] + i, a[1] + j, 0)
out = bytearray(data)
for t in range(tiles):
    ox, oy = t % 16 * 8, t // 16 * 8
    for y in range(8):
        for p in range(4):
            byte = 0
            for x in range(8): byte |= ((px[oy + y][ox + x] >> p) & 1) << (7 - x)
            out[t * 32 + (p // 2) * 16 + 2 * y + (p % 2)] = byte
open(sys.argv[3], 'wb').write(out)
EOF
}
# check_image IMAGE EXPECTED-ENTRY WHAT: rxk-cli unpack of IMAGE gives
# EXPECTED-ENTRY for entry 1 and every other entry as before.
check_image() {
  rm -rf "$work/check"
  "$linux_cli" unpack "$1" -o "$work/check" -q || { fail "$3: rxk-cli unpack failed"; return; }
  local name got
  # By number: a file's name gives its block's offset, which moves.
  for name in $(cd "$work/before" && ls -- *.bin); do
    got=$(cd "$work/check" && ls -- "${name%%)*})"*.bin 2>/dev/null | head -n1)
    [ -n "$got" ] || { fail "$3: no entry ${name%%)*}"; continue; }
    if [ "$name" = "$entry1" ]; then
      cmp -s "$work/check/$got" "$2" || fail "$3: entry 1 is not the edited entry"
    else
      cmp -s "$work/check/$got" "$work/before/$name" || fail "$3: $name changed"
    fi
  done
  [ "$(ls "$work/check" | grep -c '\.bin$')" -eq "$(ls "$work/before" | grep -c '\.bin$')" ] ||
    fail "$3: another number of entries"
}
# answer KEY: the question before unsaved edits go, answered with KEY
# (y: Yes, saves; n: No, drops them; Escape: Cancel).
answer() {
  wait_for "RXK Studio" || { fail "no question before the edits go"; return 1; }
  local box text
  box=$(main_window "RXK Studio")
  text=$(probe show "RXK Studio" | awk -F'\t' '$2 == "Static" && $8 != "" { print $8 }')
  [[ "$text" == *"not saved"* ]] || fail "the question says: $text"
  activate "$box"
  key "$1"
  wait_gone "RXK Studio" || fail "the question stayed"
  kill -0 "$studio_pid" 2>/dev/null && take_keys
}
# take_keys: the keyboard back to the main window after a dialog or a box
# (with no window manager no one gets it), once Wine is done closing it.
take_keys() {
  sleep 1
  activate "$main"
  sleep 0.5
}
# ended: true once rxk-studio.exe has ended (waited for up to a minute),
# its exit status in ended_status.
ended() {
  for _ in $(seq 300); do
    kill -0 "$studio_pid" 2>/dev/null || break
    sleep 0.2
  done
  kill -0 "$studio_pid" 2>/dev/null && return 1
  wait "$studio_pid"
  ended_status=$?
  studio_pid=
}

# 1. The image, entry 1 shown; every field inside the window at 96 DPI.
"$wine_run" "$studio_exe" "$(winpath "$rom")" >"$work/studio.log" 2>&1 &
studio_pid=$!
title="sprite.rom - RXK Studio"
wait_for "$title" || give_up "no window titled '$title'"
main=$(main_window "$title")
activate "$main"
wait_field Format 4bpp || fail "format: $(field Format)"
wait_field Offset '$000000' || fail "offset: $(field Offset)"
outside=$(probe show "$title" | awk -F'\t' '$1 == "window" { w = $4 }
  $1 == "control" && $3 + $5 > w { print $2, $8 }')
[ -z "$outside" ] || fail "controls past the window's right edge at 96 DPI: $outside"
read_view
[ "$zoom" -ge 1 ] 2>/dev/null || give_up "no zoom: $zoom"
click_view  # the keys go to the view; a right-click draws nothing

# 2. The pencil: chosen at start; the menu's and Ctrl+1 choose it again and
# never put it down.
wait_status "drawing with index 1" || fail "no pencil at start: $(status)"
key alt+e n
wait_status "drawing with index 1" || fail "the menu's pencil: $(status)"
key ctrl+1
key ctrl+1
wait_status "drawing with index 1" || fail "Ctrl+1 twice: $(status)"
choose_index 15

# 3. Strokes: along a row; one out of the view's left side and released
# there (then the mouse comes back with no button: nothing more is drawn);
# a right button drag draws nothing; the right button pressed and let go
# during a stroke does not end it, nor leave the pencil down after.
before_stroke=$(colour_at 10 3)
drag 2 3 20 3
edit row 2 20 3 15
title="sprite.rom * - RXK Studio"
wait_for "$title" || give_up "no unsaved mark in the title after a stroke"
main=$(main_window "$title")
wait_colour 10 3 FFFFFF || fail "the stroke is not shown: $(colour_at 10 3)"
at 6 9
xdotool mousedown 1
xdotool mousemove "$(sx 3)" "$(sy 9)"
xdotool mousemove $((view_left - 30)) "$(sy 9)"
sleep 0.2
xdotool mouseup 1
sleep 0.3
edit row 0 6 9 15
at 30 9
at 30 12
drag 40 20 50 20 3
at 45 24
at 24 14
xdotool mousedown 1
xdotool mousemove "$(sx 26)" "$(sy 14)"
xdotool mousedown 3
xdotool mouseup 3
xdotool mousemove "$(sx 28)" "$(sy 14)"
xdotool mouseup 1
edit row 24 28 14 15
at 40 18
at 36 22
sleep 0.5

# 4. Undo (Ctrl+Z), Redo (Ctrl+Y and Ctrl+Shift+Z).
under=$(colour_at 5 4)
key ctrl+z ctrl+z ctrl+z
wait_colour 10 3 "$before_stroke" || fail "Ctrl+Z did not undo the first stroke"
title="sprite.rom - RXK Studio"
wait_for "$title" || fail "every edit undone, the title still shows the mark"
key ctrl+y
wait_colour 10 3 FFFFFF || fail "Ctrl+Y did not redo"
key ctrl+shift+z ctrl+shift+z
title="sprite.rom * - RXK Studio"
wait_for "$title" || give_up "no unsaved mark after Redo"
main=$(main_window "$title")
[ "$(colour_at 5 4)" = "$under" ] || fail "a pixel under the strokes changed"

# 5. The straight line along a row and a column, the fill, the picker.
key ctrl+2
wait_status "drawing with index 15" || fail "Ctrl+2: $(status)"
choose_index 9
drag 1 17 12 17
edit row 1 12 17 9
drag 44 1 44 12
edit column 44 1 12 9
key ctrl+3
choose_index 3
at 60 26
xdotool click 1
edit fill 60 26 3
sleep 0.5
key ctrl+4
at 10 3
xdotool click 1
wait_status "drawing with index 15" || fail "the picker took: $(status)"
key ctrl+1
at 70 2
xdotool click 1
edit pick 70 2 10 3
sleep 0.3

# 6. A selection: dragged out, moved 3 pixels right, flipped both ways;
# another deleted (Ctrl+Backspace).
key ctrl+5
drag 80 4 87 9
drag 83 6 86 6
edit move 80 4 8 6 3
key ctrl+h
edit flipx 83 4 8 6
key ctrl+shift+h
edit flipy 83 4 8 6
drag 100 10 107 13
key ctrl+BackSpace
edit clear 100 10 8 4
sleep 1
shot edited
[ -n "${RXK_SCREENSHOT:-}" ] && cp "$work/shots/edited.png" "$RXK_SCREENSHOT"

# 7. Apply (Ctrl+Shift+P): the plan, before anything is written.
key ctrl+shift+p
if wait_for "Write-back plan"; then
  plan=$(probe show "Write-back plan" | awk -F'\t' '$2 == "Static" || $2 == "Edit" { print $8 }')
  [[ "$plan" == *"the image: "*" bytes"* ]] || fail "the plan says: $plan"
  import -window "$(main_window "Write-back plan")" "$work/shots/plan.png" 2>/dev/null
  [ -n "${RXK_PLAN_SCREENSHOT:-}" ] && cp "$work/shots/plan.png" "$RXK_PLAN_SCREENSHOT"
  activate "$(main_window "Write-back plan")"
  key Return
  wait_gone "Write-back plan" Return || fail "the plan stayed open"
  take_keys
else
  fail "no plan shown"
fi
cmp -s "$rom" "$work/original.rom" || fail "the plan wrote the image"

# 8. Save (Ctrl+S): the image as the edits make it.
take_keys
key ctrl+5  # the selection: a click draws nothing
for _ in $(seq 30); do status | grep -q drawing || break; sleep 0.2; done
status | grep -q drawing && fail "Ctrl+5 did not choose the selection: $(status)"
key ctrl+s
title="sprite.rom - RXK Studio"
wait_for "$title" || fail "the title keeps the unsaved mark after Save"
main=$(main_window "$title")
expected_entry "$edits" "$work/expected-1.bin"
cmp -s "$work/expected-1.bin" "$work/before/$entry1" && fail "the edits change nothing"
check_image "$rom" "$work/expected-1.bin" "Save"
cp "$rom" "$work/saved.rom"

# 9. Save as (Ctrl+Shift+S): another dot, another file; the image stays.
key ctrl+1
read_view
at 110 30
xdotool click 1
edit row 110 110 30 15
wait_for "sprite.rom * - RXK Studio" || fail "no unsaved mark after the dot"
key ctrl+shift+s
in_dialog "Save image as" "$(winpath "$work/images/saved-as.rom")"
title="saved-as.rom - RXK Studio"
wait_for "$title" || fail "no window titled '$title' after Save as"
take_keys
expected_entry "$edits" "$work/expected-2.bin"
check_image "$work/images/saved-as.rom" "$work/expected-2.bin" "Save as"
cmp -s "$rom" "$work/saved.rom" || fail "Save as changed the image it came from"
shot saved-as

# 10. The question: Cancel (the close box) keeps the window and the edit;
# No (asked before the Open dialog) drops it; Yes (Alt+F4) saves,
# then the window closes.
activate "$main"
at 112 30
xdotool click 1
title="saved-as.rom * - RXK Studio"
wait_for "$title" || fail "no unsaved mark after a dot"
probe close "$title"
answer Escape
wait_for "$title" || fail "Cancel did not keep the window and its edit"
key ctrl+o
answer n
in_dialog "Open image" "$(winpath "$rom")"
title="sprite.rom - RXK Studio"
wait_for "$title" || fail "No, then Open: no window titled '$title'"
check_image "$work/images/saved-as.rom" "$work/expected-2.bin" "No"
take_keys
read_view
wait_status "drawing with index 15" || fail "the pencil after opening: $(status)"
at 114 30
xdotool click 1
edit row 114 114 30 15
wait_for "sprite.rom * - RXK Studio" || fail "no unsaved mark after a dot"
key alt+F4
answer y
ended && [ "$ended_status" -eq 0 ] || fail "Alt+F4 and Yes: rxk-studio.exe did not end with status 0"
grep -v '^row 110 110 30' "$edits" >"$work/edits-3.txt"
expected_entry "$work/edits-3.txt" "$work/expected-3.bin"
check_image "$rom" "$work/expected-3.bin" "Yes"

# 11. File > Quit with an unsaved edit: No ends the program, nothing written.
cp "$rom" "$work/before-quit.rom"
"$wine_run" "$studio_exe" "$(winpath "$rom")" >"$work/studio-2.log" 2>&1 &
studio_pid=$!
title="sprite.rom - RXK Studio"
wait_for "$title" || give_up "the window did not come back"
main=$(main_window "$title")
activate "$main"
read_view
click_view
key ctrl+1
at 116 30
xdotool click 1
wait_for "sprite.rom * - RXK Studio" || fail "no unsaved mark after a dot"
key alt+f q
answer n
ended && [ "$ended_status" -eq 0 ] || fail "File > Quit and No: rxk-studio.exe did not end with status 0"
cmp -s "$rom" "$work/before-quit.rom" || fail "No wrote the image"

# 12. At 144 DPI on the same 1280-pixel screen: the window fits, every field
# inside it.
use_dpi_prefix 144
"$wine_run" "$studio_exe" "$(winpath "$rom")" >"$work/studio-144.log" 2>&1 &
studio_pid=$!
if wait_for "$title"; then
  main=$(main_window "$title")
  read -r outer_width < <(xdotool getwindowgeometry --shell "$main" | sed -n 's/^WIDTH=//p')
  [ "$outer_width" -le 1280 ] || fail "the window at 144 DPI is $outer_width pixels wide"
  outside=$(probe show "$title" | awk -F'\t' '$1 == "window" { w = $4 }
    $1 == "control" && $3 + $5 > w { print $2, $8 }')
  [ -z "$outside" ] || fail "controls past the window's right edge at 144 DPI: $outside"
  shot dpi-144
  probe close "$title"
  ended || fail "rxk-studio.exe at 144 DPI did not end"
else
  fail "no window at 144 DPI"
fi
"$wineserver" -k 2>/dev/null
export WINEPREFIX=$shared_prefix

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed; screenshots in $work/shots" >&2
  exit 1
fi
echo "rxk-studio.exe editing: all checks passed; screenshots in $work/shots"
