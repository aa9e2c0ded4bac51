#!/usr/bin/env bash
# Builds the packages into build/package/:
#   rxk_VERSION_amd64.deb           (CPack, from the release preset), checked
#                                   with lintian: any error fails the script
#   rxk-VERSION-windows-x64.zip     rxk.exe, rxk-studio.exe, rxk-cli.exe (static runtimes: the
#                                   zip needs nothing else), the licence and a
#                                   short readme
# Installs the tools it needs where missing; where Wine is installed, also
# tries the zip under it (tests/windows/zip_wine_test.sh). RXK_JOBS sets how many compilers
# run at once (default: one per processor).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${RXK_JOBS:-$(nproc)}
out=build/package

scripts/install-deps.sh build app package windows-build
rm -rf "$out"
mkdir -p "$out"

echo "== The Debian package"
cmake --preset release -DRXK_BUILD_MANPAGES=ON
cmake --build --preset release -j "$jobs"
(cd build/release && cpack -G DEB -B "$PWD/../package/cpack")
mv "$out"/cpack/rxk_*.deb "$out/"
rm -rf "$out/cpack"
deb=$(ls "$out"/rxk_*.deb)
echo "== lintian $deb"
# Errors fail; warnings and the rest are listed.
lintian --fail-on error --display-info "$deb"

echo "== The Windows zip"
cmake --preset windows-release
cmake --build --preset windows-release -j "$jobs"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows-release/CMakeCache.txt)
name=rxk-$version-windows-x64
stage=$out/zip/$name
mkdir -p "$stage"
cp build/windows-release/app/rxk.exe build/windows-release/app/studio/rxk-studio.exe \
  build/windows-release/cli/rxk-cli.exe "$stage/"
# Text files with Windows' line ends, for Notepad.
sed 's/$/\r/' LICENSE >"$stage/LICENSE.txt"
sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' docs/windows-readme.txt >"$stage/README.txt"
(cd "$out/zip" && cmake -E tar cf "../$name.zip" --format=zip "$name")
rm -rf "$out/zip"

# The zip as a user gets it, where Wine is installed (scripts/install-deps.sh
# windows): a fresh prefix, a folder with a name beyond ASCII.
if command -v wine64 >/dev/null || command -v wine >/dev/null || [ -x /usr/lib/wine/wine64 ]; then
  echo "== The zip under Wine"
  tests/windows/zip_wine_test.sh "$out/$name.zip" build/release/cli/rxk-cli \
    build/release/sample/sample.rom
else
  echo "== The zip under Wine: skipped, Wine is not installed (scripts/install-deps.sh windows)"
fi

echo "== Done:"
ls -l "$out"
