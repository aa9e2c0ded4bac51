#!/usr/bin/env bash
# rxk-studio.exe end to end under Wine, on a virtual X display of its own:
#   studio_wine_test.sh RXK-STUDIO.EXE WINDOW-PROBE.EXE LINUX-RXK-CLI SPRITE-ROM-TOOL WORK-FOLDER
# A new user's session, driven from outside with xdotool: opens the image of
# sprite art (rxk-sprite-rom, run on Linux) through the real file dialog,
# steps through an entry's bytes, cycles the tile formats, sweeps a palette
# through the image, zooms with Ctrl and the wheel, loads the sheet's own
# colours from a JASC-PAL file, exports the view as a sheet and every entry
# into a folder; each export is held against what the Linux rxk-cli makes of
# the same bytes. Takes screenshots into WORK-FOLDER/shots (and, with
# RXK_SCREENSHOT=FILE, the one of the coloured entry there too); last, the
# same image at 144 DPI.
# Exit status 77 (skipped) when the sprite art or a tool is missing.
set -uo pipefail
# shellcheck source=tests/windows/studio_wine_session.sh
. "$(dirname "$0")/studio_wine_session.sh" "$@"

# Typed into the dialogs: ASCII, which xdotool types reliably. The same
# image in a folder beyond ASCII is opened from the command line (12.).
rom="$work/images/sprite.rom"
unicode_rom="$work/Grafik-Ürün/sprite.rom"
mkdir -p "$(dirname "$unicode_rom")"
cp "$rom" "$unicode_rom"

# The first sheet's own 16 colours as a JASC-PAL file, in the order the
# image's indices have them: the sheet as the image was made of it (16
# colours, no dithering), the most frequent colour first.
sheet=$(find /usr/share/games/tecnoballz/lores -name '*.png' | sort | head -n1)
convert "$sheet" -alpha off -dither None -colors 16 -depth 8 ppm:- | python3 -c '
import sys
data = sys.stdin.buffer.read()
fields, at = [], 0
while len(fields) < 4:
    while data[at:at + 1].isspace(): at += 1
    start = at
    while not data[at:at + 1].isspace(): at += 1
    fields.append(data[start:at])
pixels = data[at + 1:]
counts = {}
for i in range(0, len(pixels), 3):
    colour = pixels[i] << 16 | pixels[i + 1] << 8 | pixels[i + 2]
    counts[colour] = counts.get(colour, 0) + 1
order = sorted(sorted(counts), key=lambda c: -counts[c])[:16]
order += [0] * (16 - len(order))
print("JASC-PAL\r\n0100\r\n16\r", end="\n")
for c in order: print("%d %d %d\r" % (c >> 16, (c >> 8) & 255, c & 255))
' >"$work/sheet.pal" || fail "could not make the sheet's palette"

start_session 1024x768x24


# 1. The window at start: its title, the hint in the status bar.
"$wine_run" "$studio_exe" >"$work/studio.log" 2>&1 &
studio_pid=$!
wait_for "$title" || give_up "the window did not appear"
main=$(main_window "$title")
wait_status "Open an image" || fail "status at start: $(status)"
shot start

# 2. File > Open (Ctrl+O) and the system's dialog: the image's entries.
activate "$main"
sleep 1
key ctrl+o
in_dialog "Open image" "$(winpath "$rom")"
title="sprite.rom - RXK Studio"
wait_for "$title" || give_up "no window titled '$title' after File > Open"
main=$(main_window "$title")
[ "$(field Mode)" = Entries ] || fail "mode after opening: $(field Mode)"
wait_field Format 4bpp || fail "format after opening: $(field Format)"
wait_field Offset '$000000' || fail "offset after opening: $(field Offset)"
shot opened

# 3. Stepping in the view: + one byte, Right one tile, Down one row, Home.
click_view
key plus
wait_field Offset '$000001' || fail "offset after +: $(field Offset)"
key minus Right
wait_field Offset '$000020' || fail "offset after - and Right (a 4bpp tile): $(field Offset)"
key Down
wait_field Offset '$000220' || fail "offset after Down (16 tiles a row): $(field Offset)"
key Home
wait_field Offset '$000000' || fail "offset after Home: $(field Offset)"
# Shift+Right: one tile more a row.
key shift+Right
wait_field 'Tiles a row' 17 || fail "tiles a row after Shift+Right: $(field 'Tiles a row')"
key shift+Left
wait_field 'Tiles a row' 16 || fail "tiles a row after Shift+Left: $(field 'Tiles a row')"

# 4. Tab cycles the formats, all seven and round; Shift+Tab goes back.
seen=""
for _ in 1 2 3 4 5 6 7; do
  before=$(field Format)
  key Tab
  for _ in $(seq 50); do [ "$(field Format)" != "$before" ] && break; sleep 0.1; done
  seen="$seen $(field Format)"
done
[ "$(field Format)" = 4bpp ] || fail "seven Tabs do not come back to 4bpp:$seen"
[ "$(tr ' ' '\n' <<<"$seen" | sort -u | grep -c .)" -eq 7 ] || fail "Tab showed:$seen"
key shift+Tab
wait_field Format 3bpp || fail "format after Shift+Tab: $(field Format)"
key Tab
wait_field Format 4bpp || fail "format after Tab: $(field Format)"

# 5. A palette swept through the image: 15-bit colours from an offset typed
# into its field, stepped by 2 and by 32 bytes, the view redrawn each step.
key alt+p i
wait_field_like Palette '^Image' || fail "palette after Palette > Image: $(field Palette)"
read -r px py < <(field_centre 'Palette offset')
xdotool mousemove "$px" "$py" click 1
key ctrl+a
xdotool type --delay 20 '0x2D916'
key Return
wait_field 'Palette offset' '$02D916' || fail "palette offset typed: $(field 'Palette offset')"
click_view
for _ in 1 2 3; do key bracketright; done
wait_field 'Palette offset' '$02D91C' || fail "palette offset after ] ] ]: $(field 'Palette offset')"
key braceright
wait_field 'Palette offset' '$02D93C' || fail "palette offset after }: $(field 'Palette offset')"
key bracketleft
wait_field 'Palette offset' '$02D93A' || fail "palette offset after [: $(field 'Palette offset')"
shot palette-sweep

# 6. Ctrl and the wheel zoom; Ctrl+0 fits again.
zoom=$(field Zoom)
read -r vx vy < <(view_centre)
xdotool mousemove "$vx" "$vy"
xdotool keydown ctrl click 4 keyup ctrl
for _ in $(seq 50); do [ "$(field Zoom)" != "$zoom" ] && break; sleep 0.1; done
[ "$(field Zoom)" = $((zoom + 1)) ] || fail "zoom after Ctrl+wheel from $zoom: $(field Zoom)"
key ctrl+0
wait_field Zoom "$zoom" || fail "zoom after Ctrl+0: $(field Zoom)"

# 7. The sheet's own colours from a palette file: the README's screenshot.
key alt+p f
in_dialog Palette "$(winpath "$work/sheet.pal")"
wait_field_like Palette 'sheet\.pal' || fail "palette after the file: $(field Palette)"
xdotool mousemove "$vx" "$vy"
sleep 1
shot coloured
[ -n "${RXK_SCREENSHOT:-}" ] && cp "$work/shots/coloured.png" "$RXK_SCREENSHOT"

# 8. Export the view as a sheet (Ctrl+E): what rxk-cli image makes of the
# entry's bytes from the view's offset, with that palette.
click_view
key Right
wait_field Offset '$000020' || fail "offset before the export: $(field Offset)"
key ctrl+e
in_dialog "Export view as PNG sheet" "$(winpath "$work/view.png")"
wait_status "Exported" || fail "status after exporting the view: $(status)"
"$linux_cli" decode "$rom" --entry 1 -o "$work/entry1.bin" -q || fail "rxk-cli decode"
tail -c +33 "$work/entry1.bin" >"$work/entry1-from-20.bin"
"$linux_cli" image "$work/entry1-from-20.bin" --palette "$work/sheet.pal" -o "$work/expected-view.png" -q ||
  fail "rxk-cli image"
if [ -f "$work/view.png" ]; then
  "$linux_cli" tiles "$work/view.png" -o "$work/view-back.bin" -q || fail "rxk-cli tiles of the exported sheet"
  cmp -s "$work/view-back.bin" "$work/entry1-from-20.bin" || fail "the exported sheet's bytes differ"
  [ "$(convert "$work/view.png" txt:- | tail -n +2 | md5sum)" = \
    "$(convert "$work/expected-view.png" txt:- | tail -n +2 | md5sum)" ] ||
    fail "the exported sheet's colours differ from rxk-cli image's"
else
  fail "no exported sheet"
fi
shot exported-view

# 9. Export every entry into a folder (Ctrl+Shift+E) with a progress bar:
# what rxk-cli unpack --png writes.
key ctrl+shift+e
in_dialog "Export all entries" "$(winpath "$work/all")"
wait_status "Exported 24 entries" || fail "status after exporting all: $(status)"
"$linux_cli" unpack "$rom" --png -o "$work/all-expected" -q || fail "rxk-cli unpack --png"
# The entries' files, each .bin and .png; unpack's record of the run
# (rxk-unpack.txt) names times and paths of its own and is not compared.
for expected in "$work/all-expected"/*.bin "$work/all-expected"/*.png; do
  name=$(basename "$expected")
  got="$work/all/$name"
  [ -f "$got" ] || { fail "exported folder lacks $name"; continue; }
  case "$name" in
    *.bin) cmp -s "$got" "$expected" || fail "$name differs" ;;
    *.png) [ "$(convert "$got" txt:- | tail -n +2 | md5sum)" = \
             "$(convert "$expected" txt:- | tail -n +2 | md5sum)" ] || fail "$name's pixels differ" ;;
  esac
done
count() { find "$1" -type f \( -name '*.bin' -o -name '*.png' \) | wc -l; }
[ "$(count "$work/all")" -eq "$(count "$work/all-expected")" ] && [ "$(count "$work/all")" -eq 48 ] ||
  fail "the exported folder holds $(count "$work/all") entry files, rxk-cli's $(count "$work/all-expected")"
shot exported-all

# 9b. The image map under the view: the mouse over an entry's block names
# it in the status bar, a click there selects that entry: entry 12, then
# entry 1 again (whose view the next session shows).
read -r mx my mw < <(probe show "$title" | awk -F'\t' '$1 == "client" { cx = $2; cy = $3 }
  $2 == "RxkStudioPixels" && $6 < 100 && $4 > lowest { lowest = $4; at = cx + $3 " " cy + $4 + $6 / 2 " " $5 }
  END { print at }')
size=$(stat -c %s "$rom")
click_map() {
  local block packed
  read -r block packed < <("$linux_cli" list "$rom" | awk -v n="$1" '$1 == n { print $4, $6 }')
  [ -n "$mw" ] && [ -n "$block" ] || { fail "no image map, or no entry $1 listed"; return; }
  xdotool mousemove $((mx + (16#$block + packed / 2) * mw / size)) "$my"
  wait_status "block of entry $1 " || fail "status over entry $1 on the image map: $(status)"
  wait_status "Image map: offset" || fail "status over the image map: $(status)"
  xdotool click 1
  click_view
  wait_status "Entry $1 (block" || fail "status after a click on the image map: $(status)"
}
click_map 12
shot image-map
click_map 1

# 10. Ctrl+Q ends the program, with status 0.
activate "$main"
key ctrl+q
for _ in $(seq 300); do
  kill -0 "$studio_pid" 2>/dev/null || break
  sleep 0.2
done
if kill -0 "$studio_pid" 2>/dev/null; then
  fail "rxk-studio.exe still runs after Ctrl+Q"
else
  wait "$studio_pid"
  status=$?
  studio_pid=
  [ "$status" -eq 0 ] || fail "rxk-studio.exe exited with $status"
fi

# 11. The next session opens as the last ended: the image from the recent
# files, with its settings (File > Open recent > 1).
"$wine_run" "$studio_exe" >"$work/studio-2.log" 2>&1 &
studio_pid=$!
wait_for "RXK Studio" || fail "the window did not appear a second time"
main=$(main_window "RXK Studio")
activate "$main"
key alt+f r 1
wait_for "$title" || fail "the recent file did not open"
wait_field_like Palette 'sheet\.pal' || fail "palette in the next session: $(field Palette)"
probe close "$title"
for _ in $(seq 300); do
  kill -0 "$studio_pid" 2>/dev/null || break
  sleep 0.2
done
wait "$studio_pid" 2>/dev/null
studio_pid=

# 12. At a desktop scale of 150 % (144 DPI; a prefix of its own, its files
# linked to the shared one's but its registry its own): the controls grow,
# the tiles stay the view's own pixels. rxk-studio.exe FILE opens the image.
use_dpi_prefix 144
"$wine_run" "$studio_exe" "$(winpath "$unicode_rom")" >"$work/studio-144.log" 2>&1 &
studio_pid=$!
if wait_for "$title"; then
  main=$(main_window "$title")
  # The thin pixel windows from the top: the palette bar, the image map.
  read -r bar strip < <(probe show "$title" | awk -F'\t' '$2 == "RxkStudioPixels" && $6 < 100 {
    print $4, $6 }' | sort -n | awk '{ printf "%s ", $2 }')
  [ "$bar" = 42 ] || fail "the palette bar at 144 DPI is $bar pixels high, not 42 (28 at 96 DPI)"
  [ "$strip" = 36 ] || fail "the image map at 144 DPI is $strip pixels high, not 36 (24 at 96 DPI)"
  zoom=$(field Zoom)
  sleep 1
  import -window root "$work/shots/dpi-144-screen.png" 2>/dev/null
  # The tiles: 16 a row of 8 pixels at the zoom; every pixel one of the grey
  # ramp's 16 colours, as the view drew it (a stretched picture would blend
  # neighbours into greys of its own).
  read -r left top < <(probe show "$title" | awk -F'\t' '$1 == "client" { cx = $2; cy = $3 }
    $2 == "RxkStudioPixels" && $6 > 100 { print cx + $3, cy + $4 }')
  width=$((16 * 8 * zoom))
  convert "$work/shots/dpi-144-screen.png" -crop "${width}x200+${left}+${top}" +repage \
    "$work/shots/dpi-144-tiles.png"
  others=$(convert "$work/shots/dpi-144-tiles.png" -depth 8 txt:- | tail -n +2 |
    sed -n 's/.*#\([0-9A-F]\{6\}\).*/\1/p' | sort -u |
    grep -vxE '000000|111111|222222|333333|444444|555555|666666|777777|888888|999999|AAAAAA|BBBBBB|CCCCCC|DDDDDD|EEEEEE|FFFFFF' |
    head -n 5 | tr '\n' ' ')
  [ -z "$others" ] || fail "colours in the tiles at 144 DPI that the palette does not hold: $others"
  probe close "$title"
  for _ in $(seq 300); do
    kill -0 "$studio_pid" 2>/dev/null || break
    sleep 0.2
  done
else
  fail "no window at 144 DPI"
fi
wait "$studio_pid" 2>/dev/null
studio_pid=
"$wineserver" -k 2>/dev/null
export WINEPREFIX=$shared_prefix

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed; screenshots in $work/shots" >&2
  exit 1
fi
echo "rxk-studio.exe: all checks passed; screenshots in $work/shots"
