#!/bin/sh
# Makes the JPEG-compressed TIFF files the oracle test reads, with libtiff's
# tiffcp: RGB kept as RGB (jpeg:r), YCbCr with 2x2 chroma subsampling
# (tiffcp's default for RGB input), grey, several strips, tiles as wide as
# the image (the last tile's frame is taller than the image's last lines),
# and a two-page file of different geometries. Run from this directory;
# needs convert and tiffcp. The source images are seeded plasmas, so the
# files come out the same on every run.
set -e
convert -seed 7 -size 48x40 plasma:fractal -depth 8 -type TrueColor -compress none src-rgb.tif
convert -seed 3 -size 33x17 plasma:fractal -colorspace Gray -depth 8 -compress none src-grey.tif
tiffcp -c jpeg:r:90 -r 16 src-rgb.tif rgb-strips.tif
tiffcp -c jpeg:90 -r 16 src-rgb.tif ycc-strips.tif
tiffcp -c jpeg:90 -r 8 src-grey.tif grey-strips.tif
tiffcp -c jpeg:90 -t -w 48 -l 16 src-rgb.tif ycc-tiles.tif
tiffcp -c jpeg:90 -r 16 src-rgb.tif src-grey.tif two-pages.tif
rm -f src-rgb.tif src-grey.tif
