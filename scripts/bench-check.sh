#!/usr/bin/env bash
# Whole-process figures of `tiffjfif check` on an archive (not a test):
#   bench-check.sh [BUILD] [FILES] [MANY]
# 1. Speed: a batch of FILES small files (copies of the JPEG and TIFF
#    fixtures, default 2000), checked with verification by `check --jobs 1`
#    and by `check` (one job per core), against a loop that runs one process
#    per file: `djpeg` for a JPEG, `tiffinfo -D` (reads every strip) for a
#    TIFF. With the bench images (scripts/make-bench-images.sh) in
#    BUILD-bench-images, the same on them.
# 2. Memory: the peak resident size of `check` over MANY small files
#    (default 100000), text and --json.
# Times are the best of five runs of each.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
files=${2:-2000}
many=${3:-100000}
tool="$build/bin/tiffjfif"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The best of five runs: the figure least disturbed by other work on the machine.
seconds() {
  local s e t best=
  for _ in 1 2 3 4 5; do
    s=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}
loop() {
  for f in "$@"; do
    case "$f" in
      *.jpg) djpeg "$f" >/dev/null 2>&1 || true ;;
      *) tiffinfo -D "$f" >/dev/null 2>&1 || true ;;
    esac
  done
}
compare() {  # name, files...
  local name=$1; shift
  local one all each
  one=$(seconds "$tool" check --no-progress --jobs 1 "$@")
  all=$(seconds "$tool" check --no-progress "$@")
  each=$(seconds loop "$@")
  printf '%-28s %6d files  check -j1 %7.3f s  check %7.3f s  one process per file %7.3f s  (%.1fx, %.1fx)\n' \
    "$name" "$#" "$one" "$all" "$each" "$(echo "$each / $one" | bc -l)" "$(echo "$each / $all" | bc -l)"
}

fixtures=("$root"/tests/data/jpeg/*.jpg "$root"/tests/data/strips/*.tif "$root"/tests/data/tiff/*.tif)
mkdir -p "$work/batch"
for ((i = 0; i < files; ++i)); do
  f=${fixtures[i % ${#fixtures[@]}]}
  cp "$f" "$work/batch/$i-$(basename "$f")"
done
compare "small fixtures" "$work"/batch/*
images="$build-bench-images"
[ -d "$images" ] || images="$root/build-bench-images"
if [ -d "$images" ]; then
  big=()
  for f in photo-420.jpg photo-444.jpg photo-grey.jpg rgb-lzw.tif rgb-deflate.tif rgb-packbits.tif text-g4.tif; do
    [ -f "$images/$f" ] && big+=("$images/$f")
  done
  [ ${#big[@]} -gt 0 ] && compare "bench images" "${big[@]}"
fi

mkdir -p "$work/many"
small=("$root/tests/data/jpeg/grey.jpg" "$root/tests/data/strips/bw-white-g4.tif" "$root/tests/data/tiff/rgb-lzw.tif")
for ((d = 0; d < many / 1000; ++d)); do
  mkdir "$work/many/$d"
  for ((i = 0; i < 1000; ++i)); do ln "${small[i % 3]}" "$work/many/$d/$i" 2>/dev/null || cp "${small[i % 3]}" "$work/many/$d/$i"; done
done
for args in "" "--json" "--no-verify"; do
  /usr/bin/time -f '%M %e' -o "$work/time" "$tool" check --no-progress $args "$work/many" >"$work/out" 2>/dev/null || true
  read -r kb secs <"$work/time"
  printf 'check %-12s over %d files: peak resident %.1f MiB, %.1f s (%s)\n' "$args" "$many" \
    "$(echo "$kb / 1024" | bc -l)" "$secs" "$(tail -n 1 "$work/out" | cut -c1-60)"
done
