#!/bin/sh
# Makes the progressive and arithmetic-coded JPEG files the extended-reading
# tests decode (tests/jpeg/jpeg_extended_unit.cpp), each of which must give
# the lines of its sequential Huffman transcode (jpegtran -optimize).
# Run from this directory; needs cjpeg, jpegtran and convert (for the seeded
# plasma sources, so that the files come out the same on every run).
#   scans-approx.txt: successive approximation down to bit 0, for DC and AC,
#     AC split into two bands for luminance;
#   scans-bands.txt: chroma DC first, spectral bands of one coefficient,
#     refinement of a middle band.
set -e
convert -seed 7 -size 48x40 plasma:fractal -depth 8 src.ppm
convert -seed 3 -size 33x17 plasma:fractal -depth 8 small.ppm
convert small.ppm -crop 17x17+0+0 +repage s17.ppm
convert small.ppm -crop 1x1+0+0 +repage one.ppm
q="-quality 90 -dct int"
cjpeg $q -progressive -sample 2x2 src.ppm > p420.jpg
cjpeg $q -progressive -sample 2x1 src.ppm > p422.jpg
cjpeg $q -progressive -sample 1x2 src.ppm > p440.jpg
cjpeg $q -progressive -sample 1x1 src.ppm > p444.jpg
cjpeg $q -progressive -grayscale src.ppm > pgrey.jpg
cjpeg $q -progressive -grayscale -restart 2B small.ppm > pgrey-restart.jpg
cjpeg $q -progressive -sample 2x2 -restart 1 src.ppm > p420-restart-row.jpg
cjpeg $q -progressive -sample 2x2 s17.ppm > p420-17x17.jpg
cjpeg $q -progressive -sample 2x2 one.ppm > p420-1x1.jpg
cjpeg $q -progressive -sample 2x1 -restart 3B small.ppm > p422-33x17-restart.jpg
cjpeg $q -arithmetic -sample 2x2 src.ppm > a420.jpg
cjpeg $q -arithmetic -sample 2x1 -restart 3B src.ppm > a422-restart.jpg
cjpeg $q -arithmetic -sample 1x1 small.ppm > a444-33x17.jpg
cjpeg $q -arithmetic -grayscale s17.ppm > agrey-17x17.jpg
cjpeg $q -arithmetic -progressive -sample 2x2 src.ppm > ap420.jpg
cjpeg $q -arithmetic -progressive -sample 1x2 -restart 1 small.ppm > ap440-restart.jpg
cjpeg $q -arithmetic -progressive -grayscale small.ppm > apgrey.jpg
cjpeg $q -sample 2x2 -scans scans-approx.txt src.ppm > s420-approx.jpg
cjpeg $q -sample 1x1 -scans scans-bands.txt small.ppm > s444-bands.jpg
cjpeg $q -sample 2x1 -restart 2B -scans scans-bands.txt src.ppm > s422-bands-restart.jpg
cjpeg $q -arithmetic -sample 2x2 -scans scans-approx.txt small.ppm > as420-approx.jpg
cjpeg $q -arithmetic -sample 1x1 -scans scans-bands.txt src.ppm > as444-bands.jpg
# Lossless transcodes of the sequential fixtures of the baseline tests.
jpegtran -progressive ../jpeg/c420.jpg > jt-c420-progressive.jpg
jpegtran -arithmetic ../jpeg/c422-restart-opt.jpg > jt-c422-arithmetic.jpg
jpegtran -progressive ../jpeg/ycck.jpg > jt-ycck-progressive.jpg
jpegtran -arithmetic -progressive ../jpeg/ycck.jpg > jt-ycck-arithmetic.jpg
jpegtran -progressive ../jpeg/c420-33x9.jpg > jt-c420-33x9-progressive.jpg
rm -f src.ppm small.ppm s17.ppm one.ppm
