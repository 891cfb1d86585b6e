#!/usr/bin/env bash
# The Windows x86-64 build, cross-compiled with mingw-w64: tiffjfif.dll and
# its import library, the three stand-in host DLLs and the test programs
# that run under wine (ctest in the build folder runs them).
#   scripts/build-windows.sh [BUILD_DIR]      (default: build-win)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-win}
"$root/scripts/setup.sh" windows
"$root/scripts/build.sh" "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "built $dir/bin/tiffjfif.dll ($dir/lib/libtiffjfif.dll.a)"
