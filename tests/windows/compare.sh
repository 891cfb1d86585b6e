#!/usr/bin/env bash
# Runs the portable test host on Linux (libtiffjfif.so) and under wine
# (tiffjfif.dll of the Windows build) over the same fixtures and fails when
# their outputs differ, or when either run's own checks fail. Skipped (77)
# when there is no Windows build.
#   compare.sh DRIVER FILTER MAKE_FIXTURES WINDOWS_BUILD WORK_DIR FILE...
set -euo pipefail
driver=$1 filter=$2 make_fixtures=$3 win=$4 work=$5
shift 5
here=$(cd "$(dirname "$0")" && pwd)
if [ ! -f "$win/bin/tiffjfif.dll" ] || [ ! -f "$win/bin/tj_host_driver.exe" ]; then
  echo "no Windows build in $win (scripts/build-windows.sh makes one)"
  exit 77
fi
rm -rf "$work" && mkdir -p "$work/fixtures"
"$make_fixtures" "$work/fixtures"
files=("$@" "$work"/fixtures/*)
status=0
"$driver" "$filter" "${files[@]}" >"$work/linux.txt" || status=1
"$here/wine-run.sh" "$win/wineprefix" "$win/bin/tj_host_driver.exe" "$win/bin/tiffjfif.dll" \
  "${files[@]}" | tr -d '\r' >"$work/windows.txt" || status=1
# Paths differ between the runs only in the folder, which is not printed.
if ! diff -u "$work/linux.txt" "$work/windows.txt"; then
  echo "FAIL: the Linux and Windows runs differ"
  exit 1
fi
[ $status -eq 0 ] || { echo "FAIL: a run's checks failed"; exit 1; }
echo "$(wc -l <"$work/linux.txt") lines, the same on both platforms"
