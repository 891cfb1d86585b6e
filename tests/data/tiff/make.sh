#!/bin/sh
# Makes the real-file fixtures of the TIFF tests with tools that are not
# part of this project (ImageMagick `convert`, libtiff's `tiffcp` and
# `tiffset`). Run from this directory; the files are committed.
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Source images, 32 x 16.
convert -size 32x16 gradient:red-blue -type TrueColor "$tmp/rgb.png"
convert -size 32x16 gradient:white-black -colorspace Gray "$tmp/grey.png"
convert -size 32x16 xc:none -fill '#208040c0' -draw 'rectangle 4,2 27,13' "$tmp/rgba.png"
convert -size 32x16 pattern:checkerboard -monochrome "$tmp/bw.png"

s="-define tiff:rows-per-strip=8"

convert "$tmp/rgb.png" -type TrueColor -compress None -density 72 -units PixelsPerInch $s rgb-none.tif
convert "$tmp/rgb.png" -type TrueColor -compress RLE $s rgb-packbits.tif
convert "$tmp/rgb.png" -type TrueColor -compress LZW -density 300 -units PixelsPerInch $s rgb-lzw.tif
convert "$tmp/rgb.png" -type TrueColor -compress Zip $s rgb-deflate.tif
convert "$tmp/rgb.png" -type TrueColor -compress None -endian MSB $s rgb-mm.tif
convert "$tmp/grey.png" -compress None -depth 8 -density 118 -units PixelsPerCentimeter $s grey-cm.tif
convert "$tmp/grey.png" -compress None -depth 16 $s grey16.tif
convert "$tmp/rgb.png" -colors 16 -type Palette -compress None $s palette.tif
convert "$tmp/rgba.png" -alpha on -type TrueColorAlpha -compress None $s rgba.tif
convert "$tmp/rgb.png" -colorspace CMYK -type ColorSeparation -compress None $s cmyk.tif
convert "$tmp/bw.png" -compress Fax -monochrome $s g3.tif
convert "$tmp/bw.png" -compress Group4 -monochrome $s g4.tif
tiffcp rgb-none.tif grey-cm.tif palette.tif g4.tif multipage.tif

# libtiff: tiles as wide as the image, narrower tiles, big-endian copy,
# an orientation.
tiffcp -c none -t -w 32 -l 16 rgb-none.tif tiled-wide.tif
convert -size 64x16 gradient:red-blue -type TrueColor -depth 8 -compress None "$tmp/wide.tif"
tiffcp -c none -t -w 16 -l 16 "$tmp/wide.tif" tiled-narrow.tif
tiffcp -B -c lzw grey-cm.tif grey-mm-lzw.tif
cp rgb-none.tif "$tmp/o.tif"
tiffset -s 274 6 "$tmp/o.tif"
tiffcp -c none "$tmp/o.tif" orient6.tif
