#!/usr/bin/env bash
# Two builds of the filter from the same sources, in different folders and
# at different times, give byte-identical libtiffjfif.so and, where
# mingw-w64 is installed, tiffjfif.dll (both with debug information, whose
# paths are the likeliest to differ). The first builds the source tree as it
# is, its date taken from the commit; the second a copy of it at another path
# without git, with SOURCE_DATE_EPOCH set to the commit's time, as a build
# from a source archive would. Only the filter targets are built.
#   reproducible_test.sh SOURCE_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
jobs=${TJ_JOBS:-4}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
copy=$work/another/folder/of/the/sources
mkdir -p "$copy"
(cd "$src" && tar cf - --exclude='./build*' --exclude=./.git .) | (cd "$copy" && tar xf -)
epoch=$(git -C "$src" log -1 --format=%ct 2>/dev/null || stat -c %Y "$src/CMakeLists.txt")
opts=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTJ_WERROR=ON -DTJ_TESTS=OFF -DTJ_BENCH=OFF
      -DTJ_EXAMPLES=OFF -DTJ_INSTALL=OFF)

# build NAME SOURCE_DIR BUILD_DIR [cmake options]: the filter of one tree.
build() {
  local name=$1 from=$2 dir=$3
  shift 3
  cmake -S "$from" -B "$dir" "${opts[@]}" "$@" >"$work/$name.log" 2>&1 &&
    cmake --build "$dir" -j "$jobs" --target tiffjfif_filter >>"$work/$name.log" 2>&1 ||
    { cat "$work/$name.log"; exit 1; }
}
same() {
  if cmp "$1" "$2"; then
    echo "same bytes: $(basename "$1") ($(stat -c %s "$1") bytes)"
  else
    echo "the two builds differ: $1 $2"
    exit 1
  fi
}
stamp=$(LC_ALL=C date -u -d "@$epoch" '+%b %e %Y %H:%M:%S')

env -u SOURCE_DATE_EPOCH bash -c "$(declare -f build); $(declare -p opts work jobs); build one '$src' '$work/one'"
sleep 1
SOURCE_DATE_EPOCH=$epoch bash -c "$(declare -f build); $(declare -p opts work jobs); build two '$copy' '$work/b/two'"
same "$work/one/lib/libtiffjfif.so" "$work/b/two/lib/libtiffjfif.so"
# The date of the sources, not of the build; no folder of either build.
grep -q -a -F "${stamp% *}" "$work/one/lib/libtiffjfif.so" || { echo "no build date ${stamp% *}"; exit 1; }
grep -q -a -F "${stamp##* }" "$work/one/lib/libtiffjfif.so" || { echo "no build time ${stamp##* }"; exit 1; }
! grep -q -F -e "$src" -e "$work" "$work/one/lib/libtiffjfif.so" || { echo "a build folder in the library"; exit 1; }

if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
  env -u SOURCE_DATE_EPOCH bash -c "$(declare -f build); $(declare -p opts work jobs); build win-one '$src' '$work/win-one' -DCMAKE_TOOLCHAIN_FILE='$src/cmake/mingw-w64-x86_64.cmake'"
  SOURCE_DATE_EPOCH=$epoch bash -c "$(declare -f build); $(declare -p opts work jobs); build win-two '$copy' '$work/b/win-two' -DCMAKE_TOOLCHAIN_FILE='$copy/cmake/mingw-w64-x86_64.cmake'"
  same "$work/win-one/bin/tiffjfif.dll" "$work/b/win-two/bin/tiffjfif.dll"
  ! grep -q -F -e "$src" -e "$work" "$work/win-one/bin/tiffjfif.dll" || { echo "a build folder in the DLL"; exit 1; }
else
  echo "no mingw-w64 and wine: the DLL is not compared"
fi
