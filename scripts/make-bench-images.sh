#!/bin/sh
# Makes the images the whole-process speed comparisons read, into DIR
# (default build-bench/images): a 4000x3000 photograph-like picture (a seeded
# plasma with fine noise and a few hard edges, the same on every run) as
# baseline JPEG quality 90 in 4:2:0, 4:4:4 and greyscale, written by cjpeg;
# and a 65500x65500 greyscale JPEG whose entropy data is missing (headers
# only), which a decoder must complete from nothing.
# Needs ImageMagick (convert), cjpeg and python3.
set -eu
dir=${1:-build-bench/images}
mkdir -p "$dir"
src="$dir/photo.ppm"
if [ ! -f "$src" ]; then
  convert -seed 11 -size 4000x3000 plasma:fractal -blur 0x1 \
    \( -size 4000x3000 xc:gray50 -seed 5 +noise Gaussian -colorspace gray \) \
    -compose overlay -composite \
    -fill none -stroke black -strokewidth 6 -draw "line 200,300 3800,2700" \
    -draw "rectangle 900,400 1700,1300" -depth 8 "$src"
fi
q="-quality 90 -dct int -baseline"
cjpeg $q -sample 2x2 "$src" > "$dir/photo-420.jpg"
cjpeg $q -sample 1x1 "$src" > "$dir/photo-444.jpg"
cjpeg $q -grayscale "$src" > "$dir/photo-grey.jpg"

# The no-data image: the headers of a small greyscale JPEG with the frame
# size set to 65500x65500, then the end-of-image marker.
convert -size 16x16 xc:gray60 "$dir/tiny.pgm"
cjpeg $q -grayscale "$dir/tiny.pgm" > "$dir/tiny.jpg"
python3 - "$dir/tiny.jpg" "$dir/nodata-65500.jpg" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
out = bytearray()
i = 2
out += data[:2]
while i < len(data):
    marker = data[i + 1]
    length = struct.unpack('>H', data[i + 2:i + 4])[0]
    seg = bytearray(data[i:i + 2 + length])
    if marker == 0xC0:
        seg[5:9] = struct.pack('>HH', 65500, 65500)
    out += seg
    i += 2 + length
    if marker == 0xDA:
        break
out += b'\xff\xd9'
open(sys.argv[2], 'wb').write(out)
PY
rm -f "$dir/tiny.pgm" "$dir/tiny.jpg"
ls -l "$dir"
