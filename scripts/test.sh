#!/usr/bin/env bash
# Every test: the suite in a normal build and under AddressSanitizer +
# UndefinedBehaviorSanitizer (leak checking on), the export and dependency
# checks, the example host and the installed-tree consumer, and a short fixed
# run of the fuzz target. Warnings are errors in every build. TJ_JOBS sets
# the number of parallel jobs (default: all cores).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${TJ_JOBS:-$(nproc)}
"$root/scripts/setup.sh"

echo "== normal build"
"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=Release
(cd "$root/build" && ctest --output-on-failure -j "$jobs")

echo "== sanitizer build (ASan + UBSan)"
"$root/scripts/build.sh" "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DTJ_SANITIZE=ON -DTJ_BENCH=OFF
(cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
   UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j "$jobs")

echo "== fuzz target (libFuzzer, fixed number of inputs)"
"$root/scripts/build.sh" "$root/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTJ_FUZZ=ON \
  -DTJ_TESTS=OFF -DTJ_BENCH=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
"$root/fuzz/run.sh" "$root/build-fuzz"
echo "== all tests passed"
