# Set-up shared by the installed-tree tests, sourced with BUILD_DIR and
# SOURCE_DIR as $1 and $2: both as absolute paths, the install library
# folder (libdir, relative to the prefix), a scratch folder removed on exit,
# no LD_LIBRARY_PATH (the installed tree must find its own libraries), and
# fail MESSAGE.
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset LD_LIBRARY_PATH
fail() { echo "FAIL: $*" >&2; exit 1; }
