#!/usr/bin/env bash
# The main job: prints what the filter reports for a file and converts its
# first page to PNG. Without arguments it uses the bundled sample.
#   scripts/run.sh [FILE] [OUTPUT.png]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=Release
input=${1:-$root/samples/sample.tif}
output=${2:-$root/build/sample.png}
"$root/build/bin/tiffjfif" info "$input"
"$root/build/bin/tiffjfif" convert "$input" -o "$output"
echo "wrote $output"
