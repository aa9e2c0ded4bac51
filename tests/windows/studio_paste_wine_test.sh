#!/usr/bin/env bash
# A floating paste in rxk-studio.exe end to end under Wine, on a virtual X
# display of 1280x800 of its own:
#   studio_paste_wine_test.sh RXK-STUDIO.EXE WINDOW-PROBE.EXE LINUX-RXK-CLI SPRITE-ROM-TOOL WORK-FOLDER
# Driven from outside with xdotool as a user drives it: a rectangle of
# entry 1 copied (through the Windows clipboard), another chosen; Ctrl+V sets
# the copy down over the pixels there, Esc takes it back (the pixels under
# it and the selection as they were); pasted again, dragged with the mouse
# (the pixels it leaves come back), dropped with Enter; Undo brings back the
# pixels and the selection, Redo the drop; Save writes the entry as the
# drop makes it, which the Linux rxk-cli's unpack must give (worked out
# here, apart from the program). What the screen shows is checked at each
# step; screenshots go to WORK-FOLDER/shots.
# Exit status 77 (skipped) when the sprite art or a tool is missing.
set -uo pipefail
# shellcheck source=tests/windows/studio_wine_session.sh
. "$(dirname "$0")/studio_wine_session.sh" "$@"
rom="$work/images/sprite.rom"
"$linux_cli" unpack "$rom" -o "$work/before" -q || give_up "rxk-cli unpack of the image"
entry1=$(cd "$work/before" && ls -- 1\)*.bin)
[ -n "$entry1" ] || give_up "no entry 1 in the unpacked image"

start_session 1280x800x24

# The copy: 8 x 6 pixels of entry 1 at (4, 22); the selection it is pasted
# at: 12 x 10 at (40, 22); where it is dropped: 10 right and 3 down.
copy_x=4 copy_y=22 copy_w=8 copy_h=6
pick_x=40 pick_y=22 pick_w=12 pick_h=10
drop_x=50 drop_y=25

# The entry's pixels as the view shows them (4bpp, 16 tiles a row), the
# screen and the checks on it: a program run with the entry, then
#   screen.py shows WHAT X Y W H    the canvas rectangle shows the entry as
#                                   it was (WHAT "old") or with the copy at
#                                   (TX, TY) (WHAT "TX,TY"), in greys
#   screen.py framed X Y W H        the selection's dashed frame is around
#                                   the canvas rectangle
#   screen.py differs TX TY         the copy at (TX, TY) changes a pixel there
#   screen.py write TX TY OUT       the entry with the copy at (TX, TY)
cat >"$work/screen.py" <<'EOF'
import sys
entry, screen, left, top, zoom, cx, cy, cw, ch = sys.argv[1:10]
left, top, zoom, cx, cy, cw, ch = map(int, (left, top, zoom, cx, cy, cw, ch))
what, args = sys.argv[10], sys.argv[11:]
data = open(entry, 'rb').read()
tiles = len(data) // 32
width = 16 * 8
px = {}
for t in range(tiles):
    ox, oy = t % 16 * 8, t // 16 * 8
    for y in range(8):
        for x in range(8):
            v = 0
            for p in range(4):
                byte = data[t * 32 + (p // 2) * 16 + 2 * y + (p % 2)]
                v |= ((byte >> (7 - x)) & 1) << p
            px[(ox + x, oy + y)] = v
def with_copy(tx, ty):
    out = dict(px)
    for j in range(ch):
        for i in range(cw):
            out[(tx + i, ty + j)] = px[(cx + i, cy + j)]
    return out
if what == 'write':
    tx, ty, name = int(args[0]), int(args[1]), args[2]
    sheet = with_copy(tx, ty)
    out = bytearray(data)
    for t in range(tiles):
        ox, oy = t % 16 * 8, t // 16 * 8
        for y in range(8):
            for p in range(4):
                byte = 0
                for x in range(8): byte |= ((sheet[(ox + x, oy + y)] >> p) & 1) << (7 - x)
                out[t * 32 + (p // 2) * 16 + 2 * y + (p % 2)] = byte
    open(name, 'wb').write(out)
    sys.exit(0)
if what == 'differs':
    tx, ty = int(args[0]), int(args[1])
    sys.exit(0 if with_copy(tx, ty) != px else 1)
rgb = open(screen, 'rb').read()
def at(x, y):  # a screen pixel of the 1280-pixel-wide screen
    i = (y * 1280 + x) * 3
    return tuple(rgb[i:i + 3])
x0, y0, w, h = map(int, args[1:5]) if what == 'shows' else map(int, args[0:4])
if what == 'shows':
    sheet = px if args[0] == 'old' else with_copy(*map(int, args[0].split(',')))
    for y in range(y0, y0 + h):
        for x in range(x0, x0 + w):
            grey = sheet[(x, y)] * 17
            if at(left + x * zoom + zoom // 2, top + y * zoom + zoom // 2) != (grey,) * 3:
                sys.exit(1)
    sys.exit(0)
# The frame: its top and left edges, black and white by turns every 4
# screen pixels of the view.
dash = lambda x, y: (255,) * 3 if (x + y) // 4 % 2 else (0,) * 3
vx, vy = x0 * zoom, y0 * zoom
for x in range(vx, (x0 + w) * zoom):
    if at(left + x, top + vy) != dash(x, vy): sys.exit(1)
for y in range(vy, (y0 + h) * zoom):
    if at(left + vx, top + y) != dash(vx, y): sys.exit(1)
sys.exit(0)
EOF
screen() {
  python3 "$work/screen.py" "$work/before/$entry1" "$work/screen.rgb" "$view_left" "$view_top" \
    "$zoom" "$copy_x" "$copy_y" "$copy_w" "$copy_h" "$@"
}
# wait_screen CHECK...: until every check holds of the screen (each a
# screen.py command in one argument, e.g. "framed 40 22 12 10").
wait_screen() {
  local check held
  for _ in $(seq 100); do
    import -window root -depth 8 "rgb:$work/screen.rgb" 2>/dev/null
    held=1
    for check in "$@"; do
      # shellcheck disable=SC2086
      screen $check || { held=0; break; }
    done
    [ "$held" -eq 1 ] && return 0
    sleep 0.2
  done
  return 1
}

# The copy changes the pixels at both places, or the checks below would
# show nothing (the view's place is not needed for that yet).
view_left=0 view_top=0 zoom=1
screen differs "$pick_x" "$pick_y" || give_up "the copy is the pixels at ($pick_x, $pick_y)"
screen differs "$drop_x" "$drop_y" || give_up "the copy is the pixels at ($drop_x, $drop_y)"

# 1. The image, entry 1 shown; the keys to the view; the selection tool.
"$wine_run" "$studio_exe" "$(winpath "$rom")" >"$work/studio.log" 2>&1 &
studio_pid=$!
title="sprite.rom - RXK Studio"
wait_for "$title" || give_up "no window titled '$title'"
main=$(main_window "$title")
activate "$main"
wait_field Format 4bpp || fail "format: $(field Format)"
read_view
[ "$zoom" -ge 1 ] 2>/dev/null || give_up "no zoom: $zoom"
click_view
wait_screen "shows old 0 0 64 40" || give_up "entry 1 is not shown in greys"
key ctrl+5

# 2. The copy, and the selection it is pasted at.
drag "$copy_x" "$copy_y" $((copy_x + copy_w - 1)) $((copy_y + copy_h - 1))
wait_screen "framed $copy_x $copy_y $copy_w $copy_h" || give_up "no selection to copy"
key ctrl+c
drag "$pick_x" "$pick_y" $((pick_x + pick_w - 1)) $((pick_y + pick_h - 1))
picked="framed $pick_x $pick_y $pick_w $pick_h"
wait_screen "$picked" || give_up "no selection to paste at"

# 3. Pasted: the copy over the pixels, framed; Esc takes it back.
key ctrl+v
title="sprite.rom * - RXK Studio"
wait_for "$title" || give_up "Ctrl+V pasted nothing"
wait_screen "shows $pick_x,$pick_y $pick_x $pick_y $copy_w $copy_h" \
  "framed $pick_x $pick_y $copy_w $copy_h" || fail "the paste is not shown floating"
shot floating
key Escape
title="sprite.rom - RXK Studio"
wait_for "$title" || fail "Esc kept the paste"
wait_screen "shows old 36 18 28 20" "$picked" ||
  fail "after Esc the pixels under the paste or the selection did not come back"
shot taken-back

# 4. Pasted again and dragged: the copy moves, the pixels it leaves come
# back; dropped with Enter.
key ctrl+v
title="sprite.rom * - RXK Studio"
wait_for "$title" || give_up "the second Ctrl+V pasted nothing"
main=$(main_window "$title")
wait_screen "shows $pick_x,$pick_y $pick_x $pick_y $copy_w $copy_h" ||
  give_up "the second paste is not shown"
drag $((pick_x + 2)) $((pick_y + 2)) $((pick_x + 2 + drop_x - pick_x)) $((pick_y + 2 + drop_y - pick_y))
dropped="shows $drop_x,$drop_y 36 18 28 20"
wait_screen "$dropped" "framed $drop_x $drop_y $copy_w $copy_h" ||
  fail "the paste did not move to ($drop_x, $drop_y) leaving the pixels under it as they were"
shot dragged
key Return

# 5. Undo: the pixels and the selection as before the paste; Redo: the drop.
key ctrl+z
title="sprite.rom - RXK Studio"
wait_for "$title" || fail "Ctrl+Z undid nothing"
wait_screen "shows old 36 18 28 20" "$picked" ||
  fail "Undo did not bring back the pixels and the selection"
shot undone
key ctrl+y
title="sprite.rom * - RXK Studio"
wait_for "$title" || fail "Ctrl+Y redid nothing"
main=$(main_window "$title")
wait_screen "$dropped" || fail "Redo did not bring back the drop"

# 6. Save: the entry as the drop makes it, every other entry as before.
key ctrl+s
title="sprite.rom - RXK Studio"
wait_for "$title" || give_up "the title keeps the unsaved mark after Save"
screen write "$drop_x" "$drop_y" "$work/expected-1.bin"
rm -rf "$work/check"
"$linux_cli" unpack "$rom" -o "$work/check" -q || give_up "rxk-cli unpack of the saved image"
for name in $(cd "$work/before" && ls -- *.bin); do
  got=$(cd "$work/check" && ls -- "${name%%)*})"*.bin 2>/dev/null | head -n1)
  [ -n "$got" ] || { fail "no entry ${name%%)*} after Save"; continue; }
  expected="$work/before/$name"
  [ "$name" = "$entry1" ] && expected="$work/expected-1.bin"
  cmp -s "$work/check/$got" "$expected" || fail "after Save, $name is not as expected"
done
probe close "$title"
for _ in $(seq 300); do
  kill -0 "$studio_pid" 2>/dev/null || break
  sleep 0.2
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed; screenshots in $work/shots" >&2
  exit 1
fi
echo "rxk-studio.exe floating paste: all checks passed; screenshots in $work/shots"
