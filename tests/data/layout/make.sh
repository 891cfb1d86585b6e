#!/bin/sh
# Makes the layout fixtures of this directory (extended reading: tiles of
# any size, separate planes, compressed 16-bit samples, BigTIFF) from the
# strip fixtures of ../strips with libtiff's tiffcp. Each file is the same
# image as its source, re-laid; the tests compare the two.
# Run it here: sh make.sh
set -e
s=../strips

# Tiles: partial tiles at the right and bottom (37 x 29), tiles larger than
# the image, every compression the filter reads.
tiffcp -c lzw -t -w 16 -l 16 $s/rgb-none.tif rgb-t16-lzw.tif
tiffcp -c lzw:2 -t -w 32 -l 16 $s/rgb-none.tif rgb-t32x16-lzw-pred.tif
tiffcp -c zip:2 -t -w 16 -l 32 $s/rgb-none.tif rgb-t16x32-zip-pred.tif
tiffcp -c packbits -t -w 48 -l 16 $s/rgb-none.tif rgb-t48x16-packbits.tif
tiffcp -c none -t -w 64 -l 64 $s/rgb-none.tif rgb-t64-none.tif
tiffcp -c g4 -t -w 16 -l 16 $s/bw-white-g4.tif bw-t16-g4.tif
tiffcp -c none -t -w 32 -l 16 $s/bw-white-none.tif bw-t32x16-none.tif
tiffcp -c lzw -t -w 16 -l 16 $s/pal4-lzw.tif pal4-t16-lzw.tif
tiffcp -c zip -t -w 16 -l 16 $s/grey-alpha.tif grey-alpha-t16-zip.tif
tiffcp -c lzw -t -w 32 -l 32 $s/cmyk-lzw.tif cmyk-t32-lzw.tif
# New-style JPEG tiles: YCbCr with 2 x 2 subsampling, RGB, grey.
tiffcp -c jpeg -t -w 16 -l 16 $s/rgb-none.tif jpeg-ycc-t16.tif
tiffcp -c jpeg:r -t -w 32 -l 16 $s/rgb-none.tif jpeg-rgb-t32x16.tif
tiffcp -c jpeg -t -w 16 -l 32 $s/grey-lzw-pred.tif jpeg-grey-t16x32.tif

# Separate planes, in strips and in tiles.
tiffcp -p separate -c lzw:2 -r 8 $s/rgb-none.tif rgb-sep-lzw-pred.tif
tiffcp -p separate -c packbits -r 5 $s/rgb-none.tif rgb-sep-packbits.tif
tiffcp -p separate -c none $s/rgba-unassoc.tif rgba-sep-none.tif
tiffcp -p separate -c zip -t -w 16 -l 16 $s/rgba-unassoc.tif rgba-sep-t16-zip.tif
tiffcp -p separate -c packbits -t -w 64 -l 64 $s/cmyk-lzw.tif cmyk-sep-t64-packbits.tif
tiffcp -p separate -c lzw $s/grey-alpha.tif grey-alpha-sep-lzw.tif

# 16 bits per sample under compression, with and without the predictor,
# in both byte orders, in tiles too (separate planes of 16-bit samples: by code).
tiffcp -c lzw:2 $s/rgb16.tif rgb16-lzw-pred.tif
tiffcp -c zip -r 4 $s/rgb16.tif rgb16-zip.tif
tiffcp -c packbits $s/grey16-ii.tif grey16-packbits.tif
tiffcp -B -c lzw:2 $s/grey16-ii.tif grey16-mm-lzw-pred.tif
tiffcp -c zip:2 -t -w 32 -l 16 $s/rgb16.tif rgb16-t32x16-zip-pred.tif

# BigTIFF.
tiffcp -8 -c lzw $s/rgb-none.tif big-rgb-lzw.tif
tiffcp -8 -B -c lzw -t -w 16 -l 16 $s/rgb-none.tif big-mm-rgb-t16-lzw.tif
tiffcp -8 -c lzw -r 16 $s/grey-lzw-3pages.tif big-grey-3pages.tif
# Fields read again from their entry: JPEGTables, and a resolution in
# centimetres with a fraction (37.79 pixels per cm), beside classic twins.
tiffcp -8 -c jpeg -t -w 16 -l 16 $s/rgb-none.tif big-jpeg-ycc-t16.tif
cp ../tiff/grey-cm.tif grey-cm-frac.tif
tiffset -s 282 37.79 grey-cm-frac.tif && tiffset -s 283 37.79 grey-cm-frac.tif
tiffcp -8 grey-cm-frac.tif big-grey-cm-frac.tif

# Fuzz seeds (fuzz/corpus): file id selector 0 (1501), byte 1 = 0x43 (bit 6
# sets extended reading, position saved at line 3), then a file.
corpus=../../../fuzz/corpus
seed() { { printf '\000\103'; cat "$2"; } > "$corpus/layout-$1"; }
seed tiles-lzw rgb-t16-lzw.tif
seed tiles-larger-none rgb-t64-none.tif
seed tiles-g4 bw-t16-g4.tif
seed planar-tiles-zip rgba-sep-t16-zip.tif
seed planar-packbits rgb-sep-packbits.tif
seed grey16-mm-lzw-pred grey16-mm-lzw-pred.tif
seed bigtiff-mm-tiles big-mm-rgb-t16-lzw.tif
seed jpeg-ycc-tiles jpeg-ycc-t16.tif
# Old-style LZW, which no installed tool writes: a page encoded by a script.
python3 ../../../fuzz/old-lzw-seed.py "$corpus/layout-old-lzw"
