#!/usr/bin/env bash
# Writes fuzz seeds in every layout the filter reads, made with the libtiff
# tools, ImageMagick, cjpeg/jpegtran and exiftool, into OUT_DIR:
#   fuzz/make-seeds.sh OUT_DIR
# Every seed carries the fuzz target's two control bytes (fuzz_host.cpp):
# byte 0 = file id choice + 24 x option bits, byte 1 = line of the saved
# position. Images are tiny (a few hundred pixels) so that the fuzzer spends
# its time in the parsers, not in delivering pixels. A layout a tool cannot
# write on this machine is skipped with a note.
set -uo pipefail
out=$1
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"

# Control byte 0: file id (0 TIFF, 1 prefixed TIFF, 2 JPEG) + 24 x options
# (1 extended metadata, 2 pass-through, 4 headers only, 8 XMP parsing).
ctl() {  # ctl BYTE0 FILE NAME [BYTE1]
    { printf "\\x$(printf %02x "$1")\\x$(printf %02x "${4:-3}")"; cat "$2"; } > "$out/$3"
}
note() { echo "make-seeds: skipped $1" >&2; }
try() {  # try NAME COMMAND...  (runs the command, notes a failure)
    local name=$1; shift
    "$@" >/dev/null 2>&1 || { note "$name"; return 1; }
}
tiff() {  # tiff FILE NAME: seeds with the extended reporter + XMP and with the basic one
    [ -s "$1" ] || return 0
    ctl 216 "$1" "$2.tif"
    ctl 0 "$1" "$2-basic.tif"
    case $2 in *metadata*) ctl 216 "$1" "$2-xmp-attached.tif" 131 ;; esac
}
jpeg() {
    [ -s "$1" ] || return 0
    ctl 218 "$1" "$2.jpg"
    ctl 2 "$1" "$2-basic.jpg"
    case $2 in *metadata*) ctl 218 "$1" "$2-xmp-attached.jpg" 131 ;; esac
}

# Source images.
convert -size 24x18 gradient:red-blue -swirl 90 -depth 8 rgb.ppm
convert rgb.ppm -colorspace Gray -depth 8 grey.pgm
convert -size 64x40 pattern:checkerboard -monochrome bilevel.pbm
convert rgb.ppm -alpha set -channel A -evaluate set 60% -depth 8 rgba.png

# ---- TIFF: compressions (libtiff tools) -------------------------------------------
convert rgb.ppm -compress None rgb-src.tif
for c in none packbits lzw lzw:2 zip zip:2 jpeg jpeg:r; do
    n=${c//:/-}
    rows=5; [ "${c%%:*}" = jpeg ] && rows=16   # JPEG strips hold whole MCU rows
    try "tiffcp $c" tiffcp -c "$c" -r "$rows" rgb-src.tif "rgb-$n.tif" &&
        tiff "rgb-$n.tif" "tiffcp-rgb-$n"
done
convert grey.pgm grey-src.tif
for c in none packbits lzw:2 zip jpeg; do
    n=${c//:/-}
    rows=6; [ "$c" = jpeg ] && rows=8
    try "tiffcp grey $c" tiffcp -c "$c" -r "$rows" grey-src.tif "grey-$n.tif" && tiff "grey-$n.tif" "tiffcp-grey-$n"
done
convert bilevel.pbm bilevel-src.tif
for c in none packbits lzw g3 g3:2d g3:fill g4; do
    n=${c//:/-}
    try "tiffcp bilevel $c" tiffcp -c "$c" -r 16 bilevel-src.tif "bilevel-$n.tif" &&
        tiff "bilevel-$n.tif" "tiffcp-bilevel-$n"
done
# Tiles, planes, byte order, strips of one row.
try "tiles" tiffcp -t -w 16 -l 16 -c lzw rgb-src.tif tiles-lzw.tif && tiff tiles-lzw.tif tiffcp-tiles-lzw
try "tiles jpeg" tiffcp -t -w 16 -l 16 -c jpeg rgb-src.tif tiles-jpeg.tif && tiff tiles-jpeg.tif tiffcp-tiles-jpeg
try "planar" tiffcp -p separate -c packbits rgb-src.tif planar.tif && tiff planar.tif tiffcp-planar
try "planar tiles" tiffcp -p separate -t -w 16 -l 16 rgb-src.tif planar-tiles.tif && tiff planar-tiles.tif tiffcp-planar-tiles
try "big-endian" tiffcp -B -c lzw:2 rgb-src.tif be.tif && tiff be.tif tiffcp-big-endian-lzw
try "big-endian grey16" sh -c 'convert grey.pgm -depth 16 g16.tif && tiffcp -B g16.tif be16.tif' && tiff be16.tif tiffcp-big-endian-grey16
try "fill order" tiffcp -f lsb2msb -c g4 bilevel-src.tif fill.tif && tiff fill.tif tiffcp-fill-lsb-g4
try "fill order lzw" tiffcp -f lsb2msb -c lzw bilevel-src.tif fill-lzw.tif && tiff fill-lzw.tif tiffcp-fill-lsb-lzw
try "fill order none" tiffcp -f lsb2msb -c none bilevel-src.tif fill-none.tif && tiff fill-none.tif tiffcp-fill-lsb-none
try "one-row strips" tiffcp -r 1 -c packbits rgb-src.tif rows1.tif && tiff rows1.tif tiffcp-rows1
try "multi-page" tiffcp rgb-lzw.tif grey-zip.tif bilevel-g4.tif multi.tif && tiff multi.tif tiffcp-multi-page
# Layouts of extended reading (byte 1 = 67: bit 6 sets the option, position
# at line 3): tiles, separate planes, compressed 16-bit samples, BigTIFF.
ext() { [ -s "$1" ] && ctl 0 "$1" "$2.tif" 67; }
try "ext tiles" tiffcp -t -w 16 -l 16 -c lzw:2 rgb-src.tif x-tiles.tif && ext x-tiles.tif layout-tiles-lzw-pred
try "ext tiles larger" tiffcp -t -w 32 -l 32 -c zip rgb-src.tif x-large.tif && ext x-large.tif layout-tiles-larger-zip
try "ext planar tiles" tiffcp -p separate -t -w 16 -l 16 -c packbits rgb-src.tif x-pt.tif && ext x-pt.tif layout-planar-tiles-packbits
try "ext planar" tiffcp -p separate -c lzw rgb-src.tif x-p.tif && ext x-p.tif layout-planar-lzw
try "ext g4 tiles" tiffcp -t -w 16 -l 16 -c g4 bilevel-src.tif x-g4.tif && ext x-g4.tif layout-tiles-g4
try "ext 16-bit lzw" sh -c 'convert grey.pgm -depth 16 g16x.tif && tiffcp -B -c lzw:2 g16x.tif x16.tif' && ext x16.tif layout-grey16-mm-lzw-pred
try "ext jpeg tiles" tiffcp -c jpeg -t -w 16 -l 16 rgb-src.tif x-jt.tif && ext x-jt.tif layout-jpeg-tiles
try "ext bigtiff" tiffcp -8 -t -w 16 -l 16 -c lzw rgb-src.tif x8.tif && ext x8.tif layout-bigtiff-tiles

# ---- TIFF: depths and photometrics (ImageMagick) ------------------------------------
im() {  # im NAME SOURCE OPTIONS...
    local name=$1 src=$2; shift 2
    try "convert $name" convert "$src" "$@" "im-$name.tif" && tiff "im-$name.tif" "im-$name"
}
im grey1 grey.pgm -depth 1 -type Bilevel -compress None
im grey2 grey.pgm -depth 2 -compress None
im grey4 grey.pgm -depth 4 -compress LZW
im grey16 grey.pgm -depth 16 -compress Zip
im grey16-predictor grey.pgm -depth 16 -compress LZW -define tiff:predictor=2
im grey32-float grey.pgm -depth 32 -define quantum:format=floating-point -define tiff:predictor=1 -compress None
im min-is-white bilevel.pbm -compress Group4 -define tiff:photometric=min-is-white
im palette rgb.ppm -type Palette -compress LZW
im palette4 rgb.ppm -colors 12 -type Palette -depth 4 -compress None
im rgb16 rgb.ppm -depth 16 -compress None
im rgb-predictor rgb.ppm -compress LZW -define tiff:predictor=2
im rgba rgba.png -compress RLE
im rgba-unassoc rgba.png -define tiff:alpha=unassociated -compress None
im rgba16 rgba.png -depth 16 -compress Zip
im grey-alpha rgba.png -colorspace Gray -compress None
im cmyk rgb.ppm -colorspace CMYK -compress LZW
im cmyk-planar rgb.ppm -colorspace CMYK -interlace Plane -compress None
im ycbcr-jpeg rgb.ppm -compress JPEG -quality 60
im lab rgb.ppm -colorspace Lab -compress None
im msb rgb.ppm -endian MSB -compress RLE
im strips4 rgb.ppm -define tiff:rows-per-strip=4 -compress RLE
im tiles-zip rgb.ppm -define tiff:tile-geometry=16x16 -compress Zip
im fax bilevel.pbm -compress Fax
im group4 bilevel.pbm -compress Group4
try "convert multi" convert rgb.ppm grey.pgm bilevel.pbm -compress LZW im-multi.tif && tiff im-multi.tif im-multi-page
try "convert orient" sh -c 'convert rgb.ppm -compress None o.tif && tiffset -s 274 6 o.tif' && tiff o.tif im-orientation-6
try "convert resolution" convert rgb.ppm -units PixelsPerCentimeter -density 37.5 -compress None res.tif &&
    tiff res.tif im-resolution-cm

# ---- TIFF: metadata (exiftool) -------------------------------------------------------
cp rgb-lzw.tif meta.tif
try "exiftool tiff" exiftool -q -overwrite_original \
    -ImageDescription='a description' -Make=Maker -Model='Model 1' -Software=seeds \
    -Artist='An Artist' -Copyright='(c) nobody' -DateTime='2024:01:02 03:04:05' \
    -DateTimeOriginal='2024:01:02 03:04:05' -UserComment='a user comment' \
    -ExposureTime=1/125 -FNumber=2.8 -ISO=200 -ExifVersion=0231 \
    -GPSLatitude=48.5 -GPSLatitudeRef=N -GPSLongitude=2.25 -GPSLongitudeRef=E -GPSAltitude=35 \
    -InteropIndex=R98 -XPTitle='XP title' -XPComment='XP comment' -XPAuthor=author \
    -XPKeywords='one;two' -XPSubject=subject -XMP-dc:Title='xmp title' -XMP-dc:Creator=someone meta.tif &&
    tiff meta.tif exiftool-tiff-metadata
cp rgb-none.tif meta-unicode.tif
try "exiftool tiff unicode" exiftool -q -overwrite_original -charset exif=UTF8 \
    '-UserComment=caf\xc3\xa9 unicode' -XPTitle='titre é' meta-unicode.tif &&
    tiff meta-unicode.tif exiftool-tiff-unicode

# ---- TIFF behind a prefix (file id 1504): header at the LE offset stored at byte 20.
{ printf 'PREFIXED-TIFF-SEED..\x18\x00\x00\x00'; cat rgb-packbits.tif; } > prefixed.tif
ctl 217 prefixed.tif prefixed-tiff.tif

# ---- JPEG (cjpeg, jpegtran, ImageMagick) ------------------------------------------------
cj() {  # cj NAME SOURCE OPTIONS...
    local name=$1 src=$2; shift 2
    try "cjpeg $name" sh -c 'cjpeg "$@" > "$0"' "cj-$name.jpg" "$@" "$src" && jpeg "cj-$name.jpg" "cjpeg-$name"
}
cj 444 rgb.ppm -quality 75 -sample 1x1
cj 422 rgb.ppm -sample 2x1
cj 420 rgb.ppm -sample 2x2
cj 411 rgb.ppm -sample 4x1
cj 440 rgb.ppm -sample 1x2
cj grey grey.pgm -grayscale
cj restart1 rgb.ppm -restart 1
cj restart-blocks rgb.ppm -restart 3B -sample 2x2
cj optimize rgb.ppm -optimize
cj arithmetic rgb.ppm -arithmetic
cj arithmetic-grey grey.pgm -arithmetic -restart 1
cj progressive rgb.ppm -progressive
# Extended reading: progressive and arithmetic-coded frames in every scan
# kind (successive approximation to bit 0, single-coefficient bands, chroma
# first), with restarts; each also with the option set (byte 1 = 67).
cjx() {  # cjx NAME SOURCE OPTIONS...: a cj seed, and the same read with extended reading
    cj "$@" && [ -s "cj-$1.jpg" ] && ctl 2 "cj-$1.jpg" "cjpeg-$1-extended.jpg" 67
}
for n in arithmetic arithmetic-grey progressive; do
    [ -s "cj-$n.jpg" ] && ctl 2 "cj-$n.jpg" "cjpeg-$n-extended.jpg" 67
done
cat > scans.txt <<'SCANS'
1,2: 0-0, 0, 1;
0: 0-0, 0, 1;
0,1,2: 0-0, 1, 0;
0: 1-1, 0, 0;
0: 2-63, 0, 2;
2: 1-63, 0, 0;
1: 1-63, 0, 0;
0: 2-63, 2, 1;
0: 2-63, 1, 0;
SCANS
cat > sequential-scans.txt <<'SCANS'
1: 0-63, 0, 0;
0: 0-63, 0, 0;
2: 0-63, 0, 0;
SCANS
cjx sequential-scans rgb.ppm -scans sequential-scans.txt -sample 2x2 -restart 1
cjx progressive-restart rgb.ppm -progressive -restart 1 -sample 2x2
cjx progressive-scans rgb.ppm -scans scans.txt -restart 2B
cjx arithmetic-progressive rgb.ppm -arithmetic -progressive -sample 2x1
cjx arithmetic-scans rgb.ppm -arithmetic -scans scans.txt -restart 1
try "jpegtran progressive arithmetic" sh -c 'jpegtran -progressive -arithmetic cj-422.jpg > jt-pa.jpg' &&
    jpeg jt-pa.jpg jpegtran-progressive-arithmetic && ctl 2 jt-pa.jpg jpegtran-progressive-arithmetic-extended.jpg 67
cj q100 rgb.ppm -quality 100
cj baseline-q5 rgb.ppm -quality 5 -baseline
cj rgb rgb.ppm -rgb
try "jpegtran restart" sh -c 'jpegtran -restart 2 cj-420.jpg > jt-restart.jpg' && jpeg jt-restart.jpg jpegtran-restart
try "wrjpgcom comments" sh -c 'wrjpgcom -comment "a comment" cj-420.jpg | wrjpgcom -comment "second" > com.jpg' && jpeg com.jpg cjpeg-comments
try "convert cmyk jpeg" convert rgb.ppm -colorspace CMYK -quality 70 cmyk.jpg && jpeg cmyk.jpg im-cmyk-adobe
try "convert ycck" convert rgb.ppm -colorspace CMYK -define jpeg:colorspace=ycck ycck.jpg && jpeg ycck.jpg im-ycck
try "convert density" convert rgb.ppm -units PixelsPerInch -density 300 dens.jpg && jpeg dens.jpg im-jfif-density
try "convert odd size" convert -size 17x13 gradient:green-yellow odd.jpg && jpeg odd.jpg im-odd-size

# JPEG metadata: Exif (with GPS, interop and XP), XMP, APP13 resolution.
cp cj-420.jpg meta.jpg
try "exiftool jpeg" exiftool -q -overwrite_original \
    -ImageDescription='a description' -Make=Maker -Model='Model 1' -Artist='An Artist' \
    -DateTimeOriginal='2024:01:02 03:04:05' -UserComment='a user comment' -ExifVersion=0230 \
    -FlashpixVersion=0100 -ExifImageWidth=24 -ExifImageHeight=18 \
    -GPSLatitude=48.5 -GPSLatitudeRef=N -GPSTimeStamp=12:30:00 -InteropIndex=R98 \
    -XPTitle='XP title' -XPKeywords='a;b' -XMP-dc:Title='xmp title' -XMP-dc:Description=desc \
    -Comment='a JPEG comment' meta.jpg && jpeg meta.jpg exiftool-jpeg-metadata
cp cj-444.jpg ps.jpg
try "exiftool photoshop" exiftool -q -overwrite_original -Photoshop:XResolution=200 \
    -Photoshop:YResolution=200 -IPTC:Caption-Abstract=caption ps.jpg && jpeg ps.jpg exiftool-jpeg-photoshop
cp cj-grey.jpg mm.jpg
try "exiftool big-endian exif" exiftool -q -overwrite_original -ExifByteOrder=Big-endian \
    -Artist=motorola -Orientation#=8 -XResolution=72 -YResolution=72 -ResolutionUnit=inches mm.jpg &&
    jpeg mm.jpg exiftool-jpeg-big-endian-exif
cp cj-422.jpg thumb.jpg
try "exiftool thumbnail" sh -c 'exiftool -q -overwrite_original "-ThumbnailImage<=cj-grey.jpg" thumb.jpg' &&
    jpeg thumb.jpg exiftool-jpeg-thumbnail

# JPEG behind a 128-byte Macintosh header ("JPEG8BIM" at 65).
{ head -c 65 /dev/zero; printf 'JPEG8BIM'; head -c 55 /dev/zero; cat cj-420.jpg; } > mac.jpg
ctl 218 mac.jpg mac-header.jpg

# ---- JPEG inside TIFF: new-style pages with shared tables and restarts -------------------
try "jpeg tiff restarts" sh -c 'convert rgb.ppm -compress JPEG -quality 50 -define jpeg:restart-interval=1 jr.tif' &&
    tiff jr.tif im-jpeg-tiff-restart
try "jpeg tiff grey" tiffcp -c jpeg:50 -r 8 grey-src.tif jg.tif && tiff jg.tif tiffcp-jpeg-grey

# ---- Old-style JPEG TIFF (compression 6): no tool writes it, so a cjpeg
# stream is wrapped in a TIFF whose JPEGInterchangeFormat points at it.
ojpeg() {  # ojpeg JPEG OUT PHOTOMETRIC SAMPLES
    python3 - "$@" <<'PY'
import struct, sys
jpeg, out, photometric, samples = open(sys.argv[1], 'rb').read(), sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
i = 2
while jpeg[i + 1] not in (0xC0, 0xC1):  # find the frame for the size
    i += 2 + (jpeg[i + 2] << 8 | jpeg[i + 3])
height, width = struct.unpack('>HH', jpeg[i + 5:i + 9])
entries = [(256, 4, 1, width), (257, 4, 1, height), (258, 3, 1, 8), (259, 3, 1, 6),
           (262, 3, 1, photometric), (273, 4, 1, 8), (277, 3, 1, samples), (278, 4, 1, height),
           (279, 4, 1, len(jpeg)), (512, 3, 1, 1), (513, 4, 1, 8), (514, 4, 1, len(jpeg))]
ifd = struct.pack('<H', len(entries))
for tag, typ, count, value in entries:
    ifd += struct.pack('<HHI', tag, typ, count) + (struct.pack('<HH', value, 0) if typ == 3 else struct.pack('<I', value))
open(out, 'wb').write(b'II*\0' + struct.pack('<I', 8 + len(jpeg)) + jpeg + ifd + b'\0\0\0\0')
PY
}
if command -v python3 >/dev/null; then
    try "old-style jpeg" ojpeg cj-420.jpg ojpeg-420.tif 6 3 && tiff ojpeg-420.tif ojpeg-interchange-420
    try "old-style jpeg grey" ojpeg cj-grey.jpg ojpeg-grey.tif 1 1 && tiff ojpeg-grey.tif ojpeg-interchange-grey
else
    note "old-style JPEG (no python3)"
fi

echo "make-seeds: $(ls "$out" | wc -l) seeds in $out"
