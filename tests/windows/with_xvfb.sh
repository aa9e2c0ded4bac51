#!/usr/bin/env bash
# Runs a command with DISPLAY set to an Xvfb display of its own, started
# before and stopped after:  with_xvfb.sh COMMAND [ARGS...]
# With WINEPREFIX set, waits first until no Wine process of that prefix is
# left, so that the command's Wine session starts on this display.
set -uo pipefail
command -v Xvfb >/dev/null || { echo "$0: Xvfb is not installed (Debian: xvfb)" >&2; exit 1; }
if [ -n "${WINEPREFIX:-}" ]; then
  wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
  WINEPREFIX=$WINEPREFIX "$wineserver" -w
fi
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; rm -f "$display_file"' EXIT
# The server writes its display number once it takes clients: up to a minute
# on a busy machine.
for _ in $(seq 600); do
  [ -s "$display_file" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
[ -s "$display_file" ] || { echo "$0: Xvfb did not start" >&2; exit 1; }
DISPLAY=":$(head -n1 "$display_file")" "$@"
status=$?
if [ -n "${WINEPREFIX:-}" ]; then
  WINEPREFIX=$WINEPREFIX "$wineserver" -k 2>/dev/null  # the session's own processes
fi
exit "$status"
