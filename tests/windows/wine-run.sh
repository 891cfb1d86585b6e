#!/usr/bin/env bash
# Runs a Windows program under wine in a private prefix, created on first
# use and reused afterwards; no display is needed.
#   wine-run.sh PREFIX PROGRAM [ARGS...]
set -euo pipefail
prefix=$1; shift
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
unset DISPLAY WAYLAND_DISPLAY
if [ -x /usr/lib/wine/wine64 ]; then wine=/usr/lib/wine/wine64
elif command -v wine64 >/dev/null; then wine=wine64
else wine=wine; fi
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$prefix"
  # Several tests may start at once on a fresh prefix: one creates it.
  (
    flock 9
    [ -f "$prefix/system.reg" ] || "$wine" wineboot -i >/dev/null 2>&1 || true
    "$(dirname "$wine")/wineserver" -w 2>/dev/null || wineserver -w 2>/dev/null || true
  ) 9>"$prefix.lock"
fi
exec "$wine" "$@"
