#!/usr/bin/env bash
# Makes the sprite sheets the finders are tried on: pictures from a game's
# art (Debian's kobodeluxe-data), never drawn with the finders in mind,
# each flattened on black and cut to 16 colours without dithering, as a
# console's artist would have them.
# The sheets to hide go into OUTPUT_FOLDER; every other sheet of the art,
# cut to whole tiles, into OUTPUT_FOLDER/filler: the uncompressed graphics
# the others lie among.
#   tests/real_art_sheets.sh OUTPUT_FOLDER
set -euo pipefail
out=${1:?usage: real_art_sheets.sh OUTPUT_FOLDER}
art=/usr/share/kobo-deluxe/gfx
if [ ! -d "$art" ]; then
  echo "real_art_sheets.sh: $art is missing: run scripts/install-deps.sh test" >&2
  exit 1
fi
command -v convert >/dev/null || {
  echo "real_art_sheets.sh: ImageMagick's convert is missing: run scripts/install-deps.sh test" >&2
  exit 1
}
mkdir -p "$out/filler"
# NAME GEOMETRY: the part of the sheet taken, a whole number of tiles.
while read -r name geometry; do
  convert "$art/$name.png" -crop "$geometry" +repage -background black -alpha remove \
    -alpha off +dither -colors 16 -type Palette "PNG8:$out/$name.png"
done <<'SHEETS'
fighter 160x160+0+0
bmr-green 160x160+0+0
missile 160x160+0+0
bomb 96x96+0+0
explo1e 384x48+0+0
bigship 144x144+0+0
SHEETS
for sheet in "$art"/*.png; do
  name=$(basename "$sheet" .png)
  case " fighter bmr-green missile bomb explo1e bigship " in *" $name "*) continue ;; esac
  size=$(identify -format '%w %h' "$sheet[0]")
  set -- $size
  [ "$1" -ge 8 ] && [ "$2" -ge 8 ] || continue
  convert "$sheet[0]" -crop "$(($1 / 8 * 8))x$(($2 / 8 * 8))+0+0" +repage -background black \
    -alpha remove -alpha off +dither -colors 16 -type Palette "PNG8:$out/filler/$name.png"
done
