#!/bin/sh
# Makes the strip-reader fixtures of this directory from two generated
# source images, with ImageMagick's convert and libtiff's tiffcp / tiffset.
# Run it here: sh make.sh
set -e
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

convert -size 37x29 -seed 7 plasma: -depth 8 -compress none "$tmp/rgb.tif"
convert -size 64x29 -seed 11 plasma: -depth 8 -compress none "$tmp/rgb64.tif"
convert "$tmp/rgb.tif" -colorspace Gray -depth 8 -compress none "$tmp/grey.tif"
convert -size 53x41 -seed 3 plasma: -colorspace Gray -threshold 50% -depth 1 \
    -define quantum:polarity=min-is-white -compress none "$tmp/bw-white.tif"
convert -size 53x41 -seed 3 plasma: -colorspace Gray -threshold 50% -depth 1 \
    -define quantum:polarity=min-is-black -compress none "$tmp/bw-black.tif"

# RGB in every compression the filter decodes itself, and through Deflate.
tiffcp -c none -r 7 "$tmp/rgb.tif" rgb-none.tif
tiffcp -c lzw -r 8 "$tmp/rgb.tif" rgb-lzw.tif
tiffcp -c lzw:2 -r 8 "$tmp/rgb.tif" rgb-lzw-pred.tif
tiffcp -c packbits -r 5 "$tmp/rgb.tif" rgb-packbits.tif
tiffcp -c zip -r 10 "$tmp/rgb.tif" rgb-deflate.tif
tiffcp -c zip:2 -r 1000 "$tmp/rgb.tif" rgb-deflate-pred.tif
tiffcp -c zip -r 4 "$tmp/rgb.tif" rgb-deflate-32946.tif
tiffset -s 259 32946 rgb-deflate-32946.tif
tiffcp -B -c lzw -r 1 "$tmp/rgb.tif" rgb-lzw-mm-rows1.tif
tiffcp -c lzw -r 1000 "$tmp/rgb.tif" rgb-lzw-onestrip.tif
tiffcp -c lzw -t -w 64 -l 16 "$tmp/rgb64.tif" rgb-tiles-full-width.tif

# Grey, palette and bilevel.
tiffcp -c lzw:2 -r 6 "$tmp/grey.tif" grey-lzw-pred.tif
convert "$tmp/grey.tif" -depth 4 -compress none grey4.tif
convert "$tmp/rgb.tif" -colors 16 -type Palette -depth 4 -compress LZW pal4-lzw.tif
convert "$tmp/rgb.tif" -colors 2 -type Palette -depth 1 -compress none pal1.tif
convert "$tmp/rgb.tif" -colors 200 -type Palette -depth 8 -compress RLE pal8-packbits.tif
tiffcp -c none "$tmp/bw-white.tif" bw-white-none.tif
tiffcp -c packbits "$tmp/bw-black.tif" bw-black-packbits.tif
tiffcp -c g3 -r 8 "$tmp/bw-white.tif" bw-white-g3-1d.tif
tiffcp -c g3:2d:fill -r 8 "$tmp/bw-white.tif" bw-white-g3-2d-fill.tif
tiffcp -c g4 -r 1000 "$tmp/bw-white.tif" bw-white-g4.tif
tiffcp -c g4 -r 1 "$tmp/bw-black.tif" bw-black-g4-rows1.tif
tiffcp -c g3:2d -r 16 "$tmp/bw-black.tif" bw-black-g3-2d.tif
tiffcp -c g4 -f lsb2msb "$tmp/bw-white.tif" bw-white-g4-lsb.tif
tiffcp -c g3 -f lsb2msb "$tmp/bw-black.tif" bw-black-g3-lsb.tif
tiffcp -c lzw -f lsb2msb "$tmp/bw-white.tif" bw-white-lzw-lsb.tif

# Alpha, CMYK, 16 bits.
convert "$tmp/rgb.tif" \( +clone -colorspace Gray \) -alpha off -compose CopyOpacity \
    -composite -depth 8 -compress LZW rgba-unassoc.tif
convert rgba-unassoc.tif -define tiff:alpha=associated -compress none rgba-assoc.tif
convert "$tmp/grey.tif" \( +clone -negate \) -alpha off -compose CopyOpacity -composite \
    -depth 8 -compress Zip grey-alpha.tif
convert "$tmp/rgb.tif" -colorspace CMYK -depth 8 -compress LZW cmyk-lzw.tif
convert "$tmp/rgb.tif" -depth 16 -compress none rgb16.tif
convert "$tmp/grey.tif" -depth 16 -compress none "$tmp/grey16.tif"
tiffcp -B -c none "$tmp/grey16.tif" grey16-mm.tif
tiffcp -L -c none "$tmp/grey16.tif" grey16-ii.tif

# Several pages (LZW, 120 rows each, for the position test).
for n in 1 2 3; do
    convert -size 24x120 -seed $n plasma: -colorspace Gray -depth 8 -compress none "$tmp/p$n.tif"
done
tiffcp -c lzw -r 16 "$tmp/p1.tif" "$tmp/p2.tif" "$tmp/p3.tif" grey-lzw-3pages.tif

# Pages the filter refuses.
tiffcp -c none -p separate "$tmp/rgb.tif" refuse-planar2.tif
tiffcp -c lzw "$tmp/grey16.tif" refuse-16bit-lzw.tif
convert "$tmp/grey.tif" -depth 2 -compress none refuse-2bit.tif
tiffcp -c none "$tmp/bw-black.tif" refuse-photometric4.tif
tiffset -s 262 4 refuse-photometric4.tif

# Orientation (for the tool's --orient).
for o in 3 5 6 8; do
    tiffcp -c lzw "$tmp/rgb.tif" rgb-orient$o.tif
    tiffset -s 274 $o rgb-orient$o.tif
done

# Fuzz seeds (fuzz/corpus): file id selector 0 (1501), save position at
# line 3, then a file; some cut short or with their strip bytes spoilt.
corpus=../../../fuzz/corpus
seed() { { printf '\000\003'; cat "$2"; } > "$corpus/strips-$1"; }
seed lzw rgb-lzw-pred.tif
seed packbits rgb-packbits.tif
seed g4-rows1 bw-black-g4-rows1.tif
seed g3-2d bw-white-g3-2d-fill.tif
seed deflate rgb-deflate.tif
seed pages grey-lzw-3pages.tif
head -c 2000 rgb-lzw.tif > "$tmp/cut.tif"; seed lzw-truncated "$tmp/cut.tif"
spoil() {  # overwrite bytes at offset $3 (inside the first strips)
    cp "$2" "$tmp/spoilt.tif"
    printf "$4" | dd of="$tmp/spoilt.tif" bs=1 seek="$3" conv=notrunc 2>/dev/null
    seed "$1" "$tmp/spoilt.tif"
}
spoil lzw-bad-codes rgb-lzw.tif 300 '\377\377\377\377\377\377\377\377'
spoil packbits-long-runs rgb-packbits.tif 300 '\201\000\201\000\177\177\177\177'
spoil g4-garbage bw-white-g4.tif 20 '\000\000\000\000\377\377'
spoil deflate-garbage rgb-deflate.tif 300 '\000\377\000\377\000\377'
