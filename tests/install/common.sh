# Set-up shared by the installed-tree tests, sourced with BUILD_DIR and
# SOURCE_DIR as $1 and $2: both as absolute paths, a scratch folder removed
# on exit, no LD_LIBRARY_PATH (the installed tree must find its own
# libraries), and fail MESSAGE.
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset LD_LIBRARY_PATH
fail() { echo "FAIL: $*" >&2; exit 1; }
