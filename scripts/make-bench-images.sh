#!/usr/bin/env bash
# Makes the images the whole-process speed figures are taken on:
# make-bench-images.sh [DIR] (default build-bench-images). Needs ImageMagick
# cjpeg, python3 and the libtiff tools; the same seed gives the same pictures.
#
# JPEG: a 4000x3000 photograph-like picture (a seeded plasma with fine noise
# and a few hard edges) as baseline JPEG quality 90 in 4:2:0, 4:4:4 and
# greyscale (photo-420.jpg, photo-444.jpg, photo-grey.jpg), the 4:2:0 one
# progressive and arithmetic-coded (photo-420-progressive.jpg,
# photo-420-arithmetic.jpg), and a 65500x65500
# greyscale JPEG whose entropy data is missing (nodata-65500.jpg), which a
# decoder must complete from nothing.
#
# Batch: 1,000 small files in small/ (500 TIFF, 500 JPEG, 160x120 RGB): ten
# crops of the photograph as LZW TIFF and ten as baseline JPEG, each copied
# fifty times under its own name, for one `convert` of all of them against a
# shell loop of tiffcp and djpeg.
#
# TIFF: a 4000x3000 photograph-like RGB picture stored with LZW in 16-row
# strips (rgb-lzw.tif), LZW with the horizontal predictor (rgb-lzw-pred.tif),
# Deflate (rgb-deflate.tif) and PackBits (rgb-packbits.tif); an A4 page of
# text at 300 dpi as G4 (text-g4.tif); and the tall page of the memory figure,
# 1000x60000 RGB Deflate in 16-row strips (tall-deflate.tif). Extended
# reading: the picture in 256x256 LZW tiles (rgb-lzw-tiles.tif), in LZW
# strips of separate planes (rgb-lzw-planar.tif), and a 40000x2000 page in
# 256x256 LZW tiles (wide-tiles.tif) for the tiled memory figure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-"$root/build-bench-images"}
mkdir -p "$out"
out=$(cd "$out" && pwd)
cd "$out"

# Photograph-like: a fractal landscape, blurred so that neighbouring pixels
# are close but rarely equal, as in a photograph (LZW keeps about 94 % of the
# bytes, LZW with the predictor about 19 %).
if [ ! -f photo.ppm ]; then
  convert -seed 12 -size 4000x3000 plasma:fractal -blur 0x4 -depth 8 photo.ppm
fi
[ -f photo.tif ] || ppm2tiff -c none -r 16 photo.ppm photo.tif
[ -f rgb-lzw.tif ] || tiffcp -c lzw -r 16 photo.tif rgb-lzw.tif
[ -f rgb-lzw-pred.tif ] || tiffcp -c lzw:2 -r 16 photo.tif rgb-lzw-pred.tif
[ -f rgb-deflate.tif ] || tiffcp -c zip -r 16 photo.tif rgb-deflate.tif
[ -f rgb-packbits.tif ] || tiffcp -c packbits -r 16 photo.tif rgb-packbits.tif
# Extended reading: the same picture as LZW in 256x256 tiles, and as LZW in
# 16-row strips of separate planes.
[ -f rgb-lzw-tiles.tif ] || tiffcp -c lzw -t -w 256 -l 256 photo.tif rgb-lzw-tiles.tif
[ -f rgb-lzw-planar.tif ] || tiffcp -c lzw -p separate -r 16 photo.tif rgb-lzw-planar.tif

# A4 at 300 dpi (2480x3508), lines of 10-point text, bilevel, G4 in one strip.
if [ ! -f text-g4.tif ]; then
  line="The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs. 0123456789"
  text=""
  for _ in $(seq 1 70); do text+="$line"$'\n'; done
  convert -size 2480x3508 xc:white -density 300 -units PixelsPerInch -font DejaVu-Serif \
    -pointsize 10 -fill black -annotate +150+200 "$text" -threshold 50% -monochrome \
    -compress Group4 -define tiff:rows-per-strip=3508 text-g4.tif
fi

# The memory figure: 1000x60000 RGB, Deflate, 16-row strips.
# ImageMagick refuses pictures this tall, so the page is put together from
# twenty 1000x3000 pieces of the photograph (raw RGB behind one PPM header).
if [ ! -f tall-deflate.tif ]; then
  {
    printf 'P6\n1000 60000\n255\n'
    for i in $(seq 0 19); do
      flip=""
      [ $(( (i / 4) % 2 )) -eq 1 ] && flip="-flip"
      convert photo.ppm -crop "1000x3000+$(( (i % 4) * 1000 ))+0" +repage $flip -depth 8 rgb:-
    done
  } > tall.ppm
  ppm2tiff -c zip -r 16 tall.ppm tall-deflate.tif
  rm -f tall.ppm
fi

# The tiled memory figure: 40000x2000 RGB, LZW in 256x256 tiles, ten
# 4000x2000 pieces of the photograph side by side.
if [ ! -f wide-tiles.tif ]; then
  python3 - photo.ppm wide.ppm <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
head = data.split(b'\n', 3)
pixels = head[3]
with open(sys.argv[2], 'wb') as out:
    out.write(b'P6\n40000 2000\n255\n')
    for y in range(2000):
        out.write(pixels[y * 12000:(y + 1) * 12000] * 10)
PY
  ppm2tiff -c none -r 16 wide.ppm wide.tif
  tiffcp -c lzw -t -w 256 -l 256 wide.tif wide-tiles.tif
  rm -f wide.ppm wide.tif
fi

# ---- JPEG
src=jpeg-photo.ppm
if [ ! -f "$src" ]; then
  convert -seed 11 -size 4000x3000 plasma:fractal -blur 0x1 \
    \( -size 4000x3000 xc:gray50 -seed 5 +noise Gaussian -colorspace gray \) \
    -compose overlay -composite \
    -fill none -stroke black -strokewidth 6 -draw "line 200,300 3800,2700" \
    -draw "rectangle 900,400 1700,1300" -depth 8 "$src"
fi
q="-quality 90 -dct int -baseline"
[ -f photo-420.jpg ] || cjpeg $q -sample 2x2 "$src" > "photo-420.jpg"
[ -f photo-444.jpg ] || cjpeg $q -sample 1x1 "$src" > "photo-444.jpg"
[ -f photo-grey.jpg ] || cjpeg $q -grayscale "$src" > "photo-grey.jpg"
# Extended reading: the 4:2:0 photograph progressive, and arithmetic-coded
# sequential.
[ -f photo-420-progressive.jpg ] || cjpeg -quality 90 -dct int -progressive -sample 2x2 "$src" > photo-420-progressive.jpg
[ -f photo-420-arithmetic.jpg ] || cjpeg -quality 90 -dct int -arithmetic -sample 2x2 "$src" > photo-420-arithmetic.jpg

# The no-data image: the headers of a small greyscale JPEG with the frame
# size set to 65500x65500, then the end-of-image marker.
convert -size 16x16 xc:gray60 "tiny.pgm"
cjpeg $q -grayscale "tiny.pgm" > "tiny.jpg"
python3 - "tiny.jpg" "nodata-65500.jpg" <<'PY'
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
rm -f "tiny.pgm" "tiny.jpg"

# ---- Batch of small files
if [ ! -f small/jpeg-499.jpg ]; then
  mkdir -p small
  for i in $(seq 0 9); do
    convert photo.ppm -crop "160x120+$(( i * 373 ))+$(( i * 271 ))" +repage -depth 8 "small-$i.ppm"
    ppm2tiff -c lzw -r 16 "small-$i.ppm" "small-$i.tif"
    cjpeg -quality 85 -dct int "small-$i.ppm" > "small-$i.jpg"
    for k in $(seq 0 49); do
      n=$(( i * 50 + k ))
      cp "small-$i.tif" "small/tiff-$n.tif"
      cp "small-$i.jpg" "small/jpeg-$n.jpg"
    done
    rm -f "small-$i.ppm" "small-$i.tif" "small-$i.jpg"
  done
fi
ls -l "$out"
