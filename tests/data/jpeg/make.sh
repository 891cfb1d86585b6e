#!/bin/sh
# Makes the JPEG files the oracle test decodes: cjpeg for the JFIF layouts,
# ImageMagick for a four-component (YCCK, Adobe APP14 transform 2) file.
# Run from this directory; needs cjpeg and convert. The source image is a
# seeded plasma, so the files come out the same on every run.
set -e
convert -seed 7 -size 48x40 plasma:fractal -depth 8 src.ppm
convert -seed 3 -size 33x17 plasma:fractal -depth 8 small.ppm
q="-quality 90 -dct int"
cjpeg $q -sample 2x2 src.ppm > c420.jpg
cjpeg $q -sample 2x1 src.ppm > c422.jpg
cjpeg $q -sample 1x2 src.ppm > c440.jpg
cjpeg $q -sample 1x1 src.ppm > c444.jpg
cjpeg $q -grayscale src.ppm > grey.jpg
cjpeg $q -grayscale -restart 2B src.ppm > grey-restart.jpg
cjpeg $q -sample 2x2 -restart 1 src.ppm > c420-restart-row.jpg
cjpeg $q -sample 2x1 -restart 3B -optimize src.ppm > c422-restart-opt.jpg
cjpeg $q -sample 2x2 -optimize src.ppm > c420-opt.jpg
convert small.ppm -crop 1x1+0+0 +repage one.ppm
convert small.ppm -crop 17x17+0+0 +repage s17.ppm
convert small.ppm -crop 33x9+0+0 +repage s33x9.ppm
cjpeg $q -sample 2x2 one.ppm > c420-1x1.jpg
cjpeg $q -sample 2x2 s17.ppm > c420-17x17.jpg
cjpeg $q -sample 2x2 s33x9.ppm > c420-33x9.jpg
cjpeg $q -grayscale s17.ppm > grey-17x17.jpg
convert src.ppm -colorspace CMYK -quality 90 ycck.jpg
rm -f src.ppm small.ppm one.ppm s17.ppm s33x9.ppm
