#!/usr/bin/env bash
# Runs a Windows program under Wine:  wine-run.sh PROGRAM.exe [ARGS...]
# Uses the Wine prefix $WINEPREFIX, which is made on first use (one wineboot
# per prefix, however many runs share it), and passes the program's exit
# status on.
set -euo pipefail
: "${WINEPREFIX:?set WINEPREFIX to the Wine prefix to use}"
export WINEPREFIX
export WINEDEBUG=-all
# Wine reads the arguments and the Linux file names in the locale's character
# set; with no locale at all (env -i) it takes them as ASCII and garbles every
# other character.
if [ -z "${LC_ALL:-}${LC_CTYPE:-}${LANG:-}" ]; then export LC_ALL=C.UTF-8; fi
# No Mono or Gecko: the programs need neither, and their installers would ask.
export WINEDLLOVERRIDES="mscoree=;mshtml="

wine=$(command -v wine64 || true)
[ -n "$wine" ] || { [ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64; } || true
[ -n "$wine" ] || wine=$(command -v wine || true)
[ -n "$wine" ] || { echo "wine-run.sh: Wine is not installed (Debian: wine64)" >&2; exit 127; }

if [ ! -e "$WINEPREFIX/.rxk-ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -e "$WINEPREFIX/.rxk-ready" ]; then
      "$wine" wineboot --init >/dev/null 2>&1 || true
      wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
      "$wineserver" -w || true
      [ -e "$WINEPREFIX/system.reg" ] || { echo "wine-run.sh: wineboot made no prefix" >&2; exit 1; }
      touch "$WINEPREFIX/.rxk-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi

exec "$wine" "$@"
