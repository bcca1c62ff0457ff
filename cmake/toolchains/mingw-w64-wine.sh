#!/usr/bin/env bash
# Runs a Windows program under wine (64-bit) with its messages silenced, so
# that the program's standard output and error are its own bytes alone:
#
#   mingw-w64-wine.sh PROGRAM.exe ARGS...
#
# The wine prefix (WINEPREFIX, by default one of vandrel's own in the user's
# cache folder) is made on first use, once, under a lock, so that tests
# started side by side do not each try to make it.
set -euo pipefail
export WINEPREFIX=${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/vandrel-wine}
export WINEDEBUG=-all
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wine wineboot --init </dev/null >/dev/null 2>&1 || true
      wineserver -w
    fi
  ) 9>"$WINEPREFIX.lock"
fi
exec wine "$@"
