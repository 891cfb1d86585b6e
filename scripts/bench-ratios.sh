#!/bin/sh
# The whole-process speed table: `tiffjfif convert` against the tool that
# writes the same pixels with the reference libraries (djpeg for JPEG, tiffcp
# for TIFF), on the images of make-bench-images.sh, in a Release build.
# Alternating pairs per image (the first pair is a warm-up; images whose
# anchor takes under 0.1 s get five times the pairs); prints the median of the
# per-pair wall-time ratios, the no-data JPEG's ratio, and the peak
# memory of the tall Deflate page and of the wide tiled page (GNU time,
# package `time`), and the batch:
# 1,000 small TIFF and JPEG files in one `convert` against a shell loop of
# tiffcp and djpeg over the same files. Then the in-process benchmarks.
#   scripts/bench-ratios.sh [BUILD_DIR [PAIRS [ROW...]]]   (default build-bench, 7)
# ROWs (image names, "nodata", "memory", "batch", "inprocess") choose what
# runs; all of it by default.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
pairs=${2:-7}
shift $(( $# > 2 ? 2 : $# ))
rows="$*"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTJ_TESTS=OFF >/dev/null
cmake --build "$build" -j "${TJ_JOBS:-4}" >/dev/null
images="$build/images"
[ -f "$images/tall-deflate.tif" ] && [ -f "$images/wide-tiles.tif" ] && [ -f "$images/nodata-65500.jpg" ] &&
  [ -f "$images/small/jpeg-499.jpg" ] && [ -f "$images/photo-420-arithmetic.jpg" ] ||
  "$root/scripts/make-bench-images.sh" "$images" >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
python3 - "$build/bin/tiffjfif" "$images" "$out" "$pairs" "$rows" <<'PY'
import glob, os, statistics, subprocess, sys, time
tool, images, out, pairs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
chosen = sys.argv[5].split()

def wanted(row):
    return not chosen or row in chosen

def run(cmd):
    """Wall seconds of one run."""
    t = time.monotonic()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - t

djpeg = ["djpeg", "-dct", "int", "-nosmooth", "-ppm", "-outfile", f"{out}/b.ppm"]
tiffcp = ["tiffcp", "-c", "none"]
rows = [
    ("photo-420.jpg", "a.ppm", djpeg, None),
    ("photo-444.jpg", "a.ppm", djpeg, None),
    ("photo-grey.jpg", "a.pgm", djpeg, None),
    ("photo-420-progressive.jpg", "a.ppm", djpeg, None),
    ("photo-420-arithmetic.jpg", "a.ppm", djpeg, None),
    ("rgb-lzw.tif", "a.ppm", tiffcp, "b.tif"),
    ("rgb-lzw-pred.tif", "a.ppm", tiffcp, "b.tif"),
    ("rgb-deflate.tif", "a.ppm", tiffcp, "b.tif"),
    ("rgb-packbits.tif", "a.ppm", tiffcp, "b.tif"),
    ("rgb-lzw-tiles.tif", "a.ppm", tiffcp, "b.tif"),
    ("rgb-lzw-planar.tif", "a.ppm", tiffcp, "b.tif"),
    ("text-g4.tif", "a.pbm", tiffcp, "b.tif"),
]
print(f"{'image':26} {'anchor':7} ratio (median of {pairs} pairs, {pairs * 5} for short runs)")
for name, ours_out, anchor, anchor_out in rows:
    if not wanted(name):
        continue
    img = f"{images}/{name}"
    ours = [tool, "convert", img, "-o", f"{out}/{ours_out}"]
    theirs = anchor + [img] + ([f"{out}/{anchor_out}"] if anchor_out else [])
    run(ours)
    # Runs of under 0.1 s move with every hiccup of a shared machine: they
    # get five times the pairs.
    n = pairs * 5 if run(theirs) < 0.1 else pairs
    ratios = [run(ours) / run(theirs) for _ in range(n)]
    print(f"{name:26} {anchor[0]:7} {statistics.median(ratios):.2f}")

if wanted("nodata"):
    nodata = f"{images}/nodata-65500.jpg"
    ours = run([tool, "convert", nodata, "-o", "/dev/null", "--format", "pgm", "--max-pixels", "0"])
    theirs = run(["djpeg", "-dct", "int", "-nosmooth", "-outfile", "/dev/null", nodata])
    print(f"nodata-65500.jpg (one run each): tiffjfif {ours:.2f} s, djpeg {theirs:.2f} s, "
          f"ratio {ours / theirs:.2f}")
if wanted("memory"):
    # Peak resident memory as GNU time reports it (the exec'd process alone).
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", f"{out}/peak", tool, "convert",
                    f"{images}/tall-deflate.tif", "-o", f"{out}/tall.ppm"], stdout=subprocess.DEVNULL)
    peak = int(open(f"{out}/peak").read().split()[-1])
    print(f"tall-deflate.tif (1000x60000, 16-row strips): peak memory {peak / 1024:.1f} MiB")
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", f"{out}/peak", tool, "convert",
                    f"{images}/wide-tiles.tif", "-o", f"{out}/wide.ppm"], stdout=subprocess.DEVNULL)
    peak = int(open(f"{out}/peak").read().split()[-1])
    print(f"wide-tiles.tif (40000x2000, 256x256 LZW tiles; one row of tiles 29.4 MiB): "
          f"peak memory {peak / 1024:.1f} MiB")
if wanted("batch"):
    # One process for all 1,000 files (one job, as the loop runs one at a
    # time) against one tiffcp or djpeg process per file.
    small = sorted(glob.glob(f"{images}/small/*"))
    os.makedirs(f"{out}/batch", exist_ok=True)
    ours = [tool, "convert", "--format", "ppm", "--no-progress"] + small + ["-o", f"{out}/batch"]
    loop = ("for f in \"$1\"/*.tif; do tiffcp -c none \"$f\" \"$2/t.tif\"; done; "
            "for f in \"$1\"/*.jpg; do djpeg -dct int -nosmooth -ppm -outfile \"$2/j.ppm\" \"$f\"; done")
    theirs = ["sh", "-c", loop, "sh", f"{images}/small", out]
    run(ours)
    run(theirs)
    a, b = [], []
    for _ in range(max(3, pairs // 2)):
        a.append(run(ours))
        b.append(run(theirs))
    print(f"batch of {len(small)} small files: one convert {statistics.median(a):.2f} s, shell loop "
          f"{statistics.median(b):.2f} s, {statistics.median(b) / statistics.median(a):.1f} times faster")
PY
case " ${rows:-inprocess} " in
  *" inprocess "*)
    "$build/bin/tj_bench_jpeg" --benchmark_min_time=1
    "$build/bin/tj_bench_tiff" --benchmark_min_time=1 ;;
esac
