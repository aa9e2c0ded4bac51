#!/usr/bin/env bash
# Installs the Debian packages rxk needs that are missing.
#   scripts/install-deps.sh GROUP...   (default: build)
# Groups: build (compiler, CMake, libraries; xxHash's header, which every
# build takes, the Windows one too; Nettle, the Linux builds' SHA-256), app
# (Qt 6 Widgets and a font for the window rxk), test (the test frameworks, scdoc for the manual pages,
# ImageMagick, Pillow and GIMP, the editors the round-trip test edits sheets
# with, getfacl, setfacl, getfattr and setfattr, which show and set what
# a replaced file keeps, and a game's sprite art the finders are tried on),
# gui-test (an X server, xdotool, xprop and ImageMagick for the test that
# drives the window), bench (the benchmarks and the instruction counts; a game's sprite
# art and ImageMagick for the sprite image; xdelta3, whose patches the patch
# benchmark sets beside BPS), fuzz (clang and libFuzzer, for
# tests/fuzz/run_fuzzers.sh), windows-build (the mingw-w64 cross compiler),
# windows (that, Wine and what the Windows executables' tests use: the
# studio's takes screenshots and opens the sprite image), package
# (what scripts/package.sh uses: scdoc for the manual pages, dpkg-dev for
# CPack's dependencies, lintian).
set -euo pipefail

packages=()
for group in "${@:-build}"; do
  case "$group" in
    build) packages+=(g++ cmake make pkg-config libcli11-dev nlohmann-json3-dev libspng-dev zlib1g-dev libxxhash-dev nettle-dev) ;;
    app) packages+=(g++ cmake make qt6-base-dev qt6-qpa-plugins fonts-dejavu-core) ;;
    test) packages+=(g++ cmake make libcli11-dev nlohmann-json3-dev libxxhash-dev nettle-dev googletest libgtest-dev libgmock-dev zlib1g-dev clang-format scdoc
      imagemagick python3-pil gimp acl attr kobodeluxe-data) ;;
    bench) packages+=(libbenchmark-dev liblz4-dev zlib1g-dev valgrind imagemagick tecnoballz-data xdelta3) ;;
    gui-test) packages+=(xvfb xauth xdotool x11-utils xclip imagemagick) ;;
    fuzz) packages+=(cmake make libcli11-dev nlohmann-json3-dev libxxhash-dev nettle-dev clang libfuzzer-14-dev libclang-rt-14-dev) ;;
    windows-build) packages+=(cmake make libcli11-dev nlohmann-json3-dev libxxhash-dev g++-mingw-w64-x86-64 g++-mingw-w64-x86-64-posix libz-mingw-w64-dev) ;;
    package) packages+=(g++ cmake make libxxhash-dev nettle-dev scdoc dpkg-dev file binutils lintian) ;;
    windows)
      packages+=(cmake make libcli11-dev nlohmann-json3-dev libxxhash-dev googletest g++-mingw-w64-x86-64 g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
        wine64 fonts-wine libxrender1 libxrandr2 libxi6 libxcursor1 libxinerama1 libxcomposite1
        libxfixes3 xvfb xdotool imagemagick python3 tecnoballz-data) ;;
    *) echo "install-deps.sh: unknown group '$group'" >&2; exit 2 ;;
  esac
done

missing=()
declare -A seen=()
for p in "${packages[@]}"; do
  [ -n "${seen[$p]:-}" ] && continue  # a package of several groups once
  seen[$p]=1
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
