#!/usr/bin/env bash
# Every test: the Windows DLL's tests under wine, the suite in a normal build
# (with the comparison of the Linux and Windows runs) and under
# AddressSanitizer + UndefinedBehaviorSanitizer (leak checking on), the
# export and dependency checks, the example host and the installed-tree
# consumer, the suite and a parallel conversion under ThreadSanitizer, and a
# short fixed run of the fuzz target. Warnings are errors in every build.
# TJ_JOBS sets the number of parallel jobs (default: all cores).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${TJ_JOBS:-$(nproc)}
"$root/scripts/setup.sh"

echo "== Windows build (mingw-w64), its tests under wine"
"$root/scripts/build-windows.sh" "$root/build-win"
(cd "$root/build-win" && ctest --output-on-failure -j "$jobs")

echo "== normal build"
"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=Release
(cd "$root/build" && ctest --output-on-failure -j "$jobs")

echo "== sanitizer build (ASan + UBSan)"
"$root/scripts/build.sh" "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DTJ_SANITIZE=ON -DTJ_BENCH=OFF
(cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
   UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j "$jobs")

echo "== thread sanitizer build (TSan)"
# The whole suite, with the sixteen-thread reading test, then the tool
# converting the fixtures (those of distinct names) on eight jobs at once;
# any report fails the run. Some fixtures are refused on purpose, so the
# tool's own exit status is not looked at, only TSan's.
"$root/scripts/build.sh" "$root/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTJ_TSAN=ON \
  -DTJ_BENCH=OFF -DTJ_EXAMPLES=OFF -DTJ_INSTALL=OFF
tsan_opts="halt_on_error=1:exitcode=66:second_deadlock_stack=1"
(cd "$root/build-tsan" && TSAN_OPTIONS=$tsan_opts ctest --output-on-failure -j "$jobs" -LE install)
tsan_out=$(mktemp -d)
status=0
TSAN_OPTIONS=$tsan_opts "$root/build-tsan/bin/tiffjfif" convert --jobs 8 --no-progress \
  "$root"/tests/data/{strips,jpegtiff,meta}/*.tif "$root"/tests/data/{jpeg,meta}/*.jpg \
  -o "$tsan_out" >/dev/null \
  2>"$tsan_out/log" || status=$?
if [ "$status" -eq 66 ] || grep -q "ThreadSanitizer" "$tsan_out/log"; then
  cat "$tsan_out/log"
  echo "ThreadSanitizer reported on convert --jobs 8"
  exit 1
fi
echo "convert --jobs 8: $(find "$tsan_out" -name '*.png' | wc -l) files written, no reports"
# check on eight jobs with its three readings of a file (the default-host
# read hides the extended-reading option on its own thread) and the page.
status=0
TSAN_OPTIONS=$tsan_opts "$root/build-tsan/bin/tiffjfif" check --jobs 8 --no-progress \
  --html "$tsan_out/report.html" "$root/tests/data" >"$tsan_out/check" 2>"$tsan_out/log" || status=$?
if [ "$status" -eq 66 ] || grep -q "ThreadSanitizer" "$tsan_out/log"; then
  cat "$tsan_out/log"
  echo "ThreadSanitizer reported on check --jobs 8"
  exit 1
fi
echo "check --jobs 8: $(tail -n 1 "$tsan_out/check"), no reports"
rm -rf "$tsan_out"

echo "== fuzz target (libFuzzer, fixed number of inputs)"
"$root/scripts/build.sh" "$root/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTJ_FUZZ=ON \
  -DTJ_TESTS=OFF -DTJ_BENCH=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
"$root/fuzz/run.sh" "$root/build-fuzz"
echo "== all tests passed"
