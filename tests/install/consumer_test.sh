#!/usr/bin/env bash
# Installs the build tree into a scratch prefix, moves the prefix elsewhere
# (an installed tree must not depend on where it was put), then builds the
# consumer project against it through the CMake package and through
# pkg-config, and runs the consumers and the installed tool on a fixture,
# with no LD_LIBRARY_PATH. Last, the consumer builds the source tree as its
# subproject (add_subdirectory, as FetchContent does).
#   consumer_test.sh BUILD_DIR SOURCE_DIR
. "$(dirname "$0")/common.sh"

sample=$src/samples/sample.tif
expect='section 0: 96 x 64, 64 lines'

cmake --install "$build" --prefix "$work/staged" >/dev/null
mv "$work/staged" "$work/prefix"
prefix=$work/prefix

# Every RUNPATH of the installed binaries is $ORIGIN-relative.
while IFS= read -r f; do
  runpath=$(readelf -d "$f" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  case ":$runpath:" in
    *::*) [ -z "$runpath" ] || fail "$f has RUNPATH $runpath with an empty entry" ;;
  esac
  case "$runpath" in
    ''|'$ORIGIN'*) ;;
    *) fail "$f has RUNPATH $runpath" ;;
  esac
done < <(find "$prefix" -type f \( -name '*.so' -o -path '*/bin/*' \))

# The tool finds the filter and the host libraries from where it lies.
out=$("$prefix/bin/tiffjfif" info "$sample") || fail "installed tiffjfif info: $out"
grep -q 96 <<<"$out" || fail "installed tiffjfif info printed: $out"
[ -f "$prefix/share/man/man1/tiffjfif.1" ] || fail "no manual page"
# Headers only in the project's own folders.
includes=$(ls "$prefix/include" | tr '\n' ' ')
[ "$includes" = "hostkit tiffjfif " ] || fail "include/ holds: $includes"

check() {  # check NAME PROGRAM FILTER: the program reads the fixture
  local out
  out=$("$2" "$3" "$sample") || fail "$1: exit $?: $out"
  grep -qF "$expect" <<<"$out" || fail "$1 printed: $out"
}

# The CMake package.
cmake -S "$src/tests/install/consumer" -B "$work/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DEXAMPLE_SOURCE="$src/examples/minimal_host.c" >/dev/null
cmake --build "$work/cmake" >/dev/null
filter=$(cat "$work/cmake/filter-path.txt")
[[ $filter == "$prefix"/* ]] || fail "the package's filter is $filter"
check "CMake package, hostkit" "$work/cmake/tj_consumer" "$filter"
expect='section 0: 96 x 64, 24 bits per pixel'
check "CMake package, C host" "$work/cmake/tj_consumer_c" "$filter"

# pkg-config.
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
version=$("$prefix/bin/tiffjfif" --version)
[ "$version" = "tiffjfif $(pkg-config --modversion tiffjfif)" ] || fail "--version says $version"
filter=$(pkg-config --variable=filter tiffjfif)
[ -f "$filter" ] || fail "pkg-config's filter variable is $filter"
# shellcheck disable=SC2046
c++ -std=c++20 -o "$work/pc_consumer" "$src/tests/install/consumer/consumer.cpp" \
  $(pkg-config --cflags --libs tiffjfif-hostkit)
# shellcheck disable=SC2046
cc -std=c11 -o "$work/pc_consumer_c" "$src/examples/minimal_host.c" \
  $(pkg-config --cflags tiffjfif) -ldl
check "pkg-config, C host" "$work/pc_consumer_c" "$filter"
expect='section 0: 96 x 64, 64 lines'
check "pkg-config, hostkit" "$work/pc_consumer" "$filter"

# The source tree as a subproject: only what the consumer needs is built.
cmake -S "$src/tests/install/consumer" -B "$work/sub" -G Ninja -DTIFFJFIF_SOURCE_DIR="$src" \
  -DEXAMPLE_SOURCE="$src/examples/minimal_host.c" >/dev/null
cmake --build "$work/sub" -j 2 >/dev/null
check "subproject, hostkit" "$work/sub/tj_consumer" "$(cat "$work/sub/filter-path.txt")"
echo "installed tree and subproject: tool, CMake package, pkg-config consumers work"
