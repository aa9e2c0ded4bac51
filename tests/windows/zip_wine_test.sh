#!/usr/bin/env bash
# The Windows zip as a user gets it, under Wine:
#   zip_wine_test.sh ZIP LINUX-RXK-CLI ROM
# Unpacks ZIP into a folder with a name beyond ASCII, in a Wine prefix made
# afresh (nothing installed in it: the executables must need nothing but
# themselves), then runs rxk-cli.exe on a copy of ROM named ゲーム-ß.rom in
# Grafik-Ürün: unpack and list must give what the Linux rxk-cli gives, and
# both programs must print their version. Removes everything it made.
set -uo pipefail
[ $# -eq 3 ] || { echo "usage: $0 ZIP LINUX-RXK-CLI ROM" >&2; exit 2; }
zip=$(realpath "$1")
linux_cli=$(realpath "$2")
rom_source=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/windows/wine_test_common.sh
. "$here/wine_test_common.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/rxk-zip-XXXXXX")
export WINEPREFIX=$work/wineprefix
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
cleanup() {
  "$wineserver" -k 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

programs="$work/Programme-Ünïcødé"
mkdir -p "$programs"
(cd "$programs" && cmake -E tar xf "$zip") || { echo "FAIL: cannot unpack $zip" >&2; exit 1; }
folder=$(ls -d "$programs"/rxk-*-windows-x64)
for f in rxk.exe rxk-studio.exe rxk-cli.exe LICENSE.txt README.txt; do
  [ -f "$folder/$f" ] || fail "the zip has no $f"
done
version=$("$linux_cli" --version)
run() { "$here/wine-run.sh" "$@" 2>"$work/stderr" | tr -d '\r'; }

[ "$(run "$folder/rxk-cli.exe" --version)" = "$version" ] ||
  fail "rxk-cli.exe --version: '$(run "$folder/rxk-cli.exe" --version)', expected '$version'"
[ "$(run "$folder/rxk.exe" --version)" = "${version/rxk-cli/rxk}" ] ||
  fail "rxk.exe --version: '$(run "$folder/rxk.exe" --version)'"
[ "$(run "$folder/rxk-studio.exe" --version)" = "${version/rxk-cli/rxk-studio}" ] ||
  fail "rxk-studio.exe --version: '$(run "$folder/rxk-studio.exe" --version)'"

mkdir -p "$work/Grafik-Ürün" "$work/linux"
cp "$rom_source" "$work/Grafik-Ürün/ゲーム-ß.rom"
cp "$rom_source" "$work/linux/game.rom"
rom=$(winpath "$work/Grafik-Ürün/ゲーム-ß.rom")
run "$folder/rxk-cli.exe" unpack "$rom" >"$work/unpack.out" || fail "rxk-cli.exe unpack: $(cat "$work/stderr")"
"$linux_cli" unpack "$work/linux/game.rom" >"$work/linux/unpack.out"
cmp -s "$work/linux/unpack.out" "$work/unpack.out" || fail "unpack: the log lines differ"
diff -r "$work/linux/GFX" "$work/Grafik-Ürün/GFX" >&2 || fail "unpack: the files differ"
run "$folder/rxk-cli.exe" list "$rom" >"$work/list.out" || fail "rxk-cli.exe list: $(cat "$work/stderr")"
"$linux_cli" list "$work/linux/game.rom" >"$work/linux/list.out"
cmp -s "$work/linux/list.out" "$work/list.out" || fail "list: the tables differ"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "$(basename "$zip"): rxk-cli.exe and rxk.exe run from a fresh Wine prefix; ゲーム-ß.rom unpacks and lists as on Linux"
