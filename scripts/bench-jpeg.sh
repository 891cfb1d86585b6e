#!/bin/sh
# Whole-process JPEG timings: `tiffjfif convert IMAGE -o out.ppm` against
# `djpeg -dct int -nosmooth -ppm` on the images of make-bench-images.sh, in
# a Release build, seven alternating pairs per image; prints the median of
# the per-pair wall-time ratios. Then the in-process benchmark (decode only,
# beside libjpeg in the same process).
#   scripts/bench-jpeg.sh [BUILD_DIR]      (default build-bench)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTJ_TESTS=OFF >/dev/null
cmake --build "$build" -j "${TJ_JOBS:-4}" >/dev/null
images="$build/images"
[ -f "$images/photo-grey.jpg" ] || "$root/scripts/make-bench-images.sh" "$images" >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
python3 - "$build/bin/tiffjfif" "$images" "$out" <<'PY'
import statistics, subprocess, sys, time
tool, images, out = sys.argv[1:4]
def wall(cmd):
    t = time.monotonic()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - t
for name in ("photo-420", "photo-444", "photo-grey"):
    img = f"{images}/{name}.jpg"
    ours = [tool, "convert", img, "-o", f"{out}/a.ppm"]
    anchor = ["djpeg", "-dct", "int", "-nosmooth", "-ppm", "-outfile", f"{out}/b.ppm", img]
    wall(ours), wall(anchor)
    ratios = [wall(ours) / wall(anchor) for _ in range(7)]
    print(f"{name}: tiffjfif convert / djpeg, median of 7 pairs: {statistics.median(ratios):.2f}")
nodata = f"{images}/nodata-65500.jpg"
ours = wall([tool, "convert", nodata, "-o", "/dev/null", "--format", "pgm", "--max-pixels", "0"])
anchor = wall(["djpeg", "-dct", "int", "-nosmooth", "-outfile", "/dev/null", nodata])
print(f"nodata-65500 (one run each): tiffjfif {ours:.2f} s, djpeg {anchor:.2f} s, ratio {ours / anchor:.2f}")
PY
"$build/bin/tj_bench_jpeg" --benchmark_min_time=1s
