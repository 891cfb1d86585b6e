#!/bin/sh
# Makes the metadata fixtures: small images from ImageMagick and cjpeg with
# metadata written by exiftool. Run from this directory.
set -e
common() {
    exiftool -q -overwrite_original \
        -Make=Canon -Model="EOS 5" -Software="sw 1.0" -IFD0:ModifyDate="2021:03:04 05:06:07" \
        -Artist="A. Artist" -Copyright="(c) Someone" -ImageDescription="A red square" \
        -XPTitle="XP Title" -XPComment="Grüße €" -XPAuthor="Autor" -XPKeywords="one;two" \
        -XPSubject="Subj" -DateTimeOriginal="2020:01:02 03:04:05" -ExposureTime=1/200 \
        -FNumber=5.6 -ISO=200 -GPSLatitudeRef=N -GPSLatitude=48.5 -GPSAltitude=100 \
        -XMP-dc:Title="XMP title" "$@"
}
# Little-endian TIFF, ASCII UserComment.
convert -size 4x4 xc:red -depth 8 -compress none -strip -endian LSB meta-ii.tif
common -UserComment="Hello comment" meta-ii.tif
# Big-endian TIFF, UNICODE UserComment (non-ASCII text).
convert -size 4x4 xc:blue -depth 8 -compress none -strip -endian MSB meta-mm.tif
common -UserComment="Grüße aus €" meta-mm.tif
# JPEG with Exif, XMP and two comments (exiftool writes one COM, cjpeg none;
# the second is added by wrjpgcom).
convert -size 8x8 xc:green ppm:- | cjpeg -quality 50 > meta.jpg
common -UserComment="Hello comment" -Comment="first comment" meta.jpg
wrjpgcom -comment "second comment" meta.jpg > meta2.jpg && mv meta2.jpg meta.jpg
