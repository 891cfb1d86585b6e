// Page checks: after all fields of an IFD are stored, decide whether the
// page can be delivered and bring it into the one shape the section set-up
// and the strip reader expect: tiles spanning the width become strips, a
// missing compression becomes "none", a single strip gets a byte count that
// ends inside the stream, bytesPerRow is set and the alpha sample is found.
// The first failing check decides the status.
#include <string.h>

#include "base/alloc.h"
#include "host/host.h"
#include "strips/layout.h"
#include "tiff/ifd.h"

namespace tj {

namespace {

// Sets the first value of a SHORT or LONG field (value word and array).
void SetFirst(TagValue* f, u32 v) {
    if (f->type == kTypeShort) {
        f->value = (f->value & 0xFFFF0000u) | (v & 0xFFFF);
        if (f->loaded) {
            u16 w = static_cast<u16>(v);
            memcpy(f->values, &w, 2);
        }
    } else {
        f->value = v;
        if (f->loaded) memcpy(f->values, &v, 4);
    }
}

// Makes an absent field present with one value.
void MakeSingle(TagValue* f, u16 tag, u16 type, u32 v) {
    memset(f, 0, sizeof *f);
    f->valid = 1;
    f->tag = tag;
    f->type = type;
    f->count = 1;
    f->value = v;
}

// Element i of a SHORT field whose count fits the value word or array.
void SetShort(TagValue* f, u32 i, u16 v) {
    if (f->loaded) {
        memcpy(static_cast<u8*>(f->values) + 2 * i, &v, 2);
        if (i < 2) memcpy(reinterpret_cast<u8*>(&f->value) + 2 * i, &v, 2);
    } else if (i < 2) {
        memcpy(reinterpret_cast<u8*>(&f->value) + 2 * i, &v, 2);
    }
}

// Moves a field over another, freeing the array the target held.
void MoveField(TagValue* to, TagValue* from) {
    if (to->loaded) MemFree(to->values);
    if (to->high != nullptr) MemFree(to->high);
    *to = *from;
    memset(from, 0, sizeof *from);
}

// Tiles as wide as the image become strips. kOk, or kTileWidth.
IfdStatus TilesAsStrips(IfdInfo* ifd) {
    u32 tiles = ifd->tileOffsets.count & 0xFFFF;
    if (LongValue(ifd->tileWidth) != LongValue(ifd->imageWidth) &&
        !(ifd->jpegIfOffset.valid && tiles == 1))
        return IfdStatus::kTileWidth;
    MoveField(&ifd->stripOffsets, &ifd->tileOffsets);
    MoveField(&ifd->stripByteCounts, &ifd->tileByteCounts);
    MoveField(&ifd->rowsPerStrip, &ifd->tileLength);
    ifd->stripCount = tiles;
    return IfdStatus::kOk;
}

// End of the stream as a TIFF offset (kUnknownPosition when it cannot be told).
u32 StreamEnd(StreamRec* s) {
    HostStream* h = HostStreamOf(s);
    u32 here = 0;
    bool known = HsTell(h, &here) == 0;
    const u32 end = HsSeek(h, TJ_SEEK_END, 0) == 0 ? HsPosition(h) : kUnknownPosition;
    if (known) HsSeek(h, TJ_SEEK_SET, here);
    if (end == kUnknownPosition) return end;
    return end >= s->tiffBase ? end - s->tiffBase : 0;
}

// A single strip: its byte count made or clipped to end inside the stream.
IfdStatus MeasureSingleStrip(StreamRec* s, IfdInfo* ifd) {
    u32 end = StreamEnd(s);
    u32 offset = 0;
    if (!GetElement(&ifd->stripOffsets, 0, &offset)) return IfdStatusOf(kStatusStreamError);
    // A BigTIFF strip past 4 GiB keeps the byte count it was given.
    if (ElementU64(&ifd->stripOffsets, 0) > 0xFFFFFFFFu)
        return ifd->stripByteCounts.valid ? IfdStatusOf(kValueOk) : IfdStatusOf(kStatusStreamError);
    u32 left = offset < end ? end - offset : 0;
    if (!ifd->stripByteCounts.valid) MakeSingle(&ifd->stripByteCounts, 279, kTypeLong, left);
    u32 bytes = 0;
    if (!GetElement(&ifd->stripByteCounts, 0, &bytes)) return IfdStatusOf(kStatusStreamError);
    if (bytes == 0 || bytes > left) SetFirst(&ifd->stripByteCounts, left);
    return IfdStatus::kOk;
}

// The alpha sample among the extra samples. kOk, or kSampleDepth.
IfdStatus FindAlpha(IfdInfo* ifd, u16 spp, u16 bits) {
    u32 extra = ifd->extraSamples.count;
    if (extra >= spp || (bits != 8 && bits != 16)) return IfdStatus::kSampleDepth;
    const TagValue* f = &ifd->extraSamples;
    if (extra >= 3) {
        for (u32 i = 0; i < extra; ++i)
            if (ElementU32(f, i) == 2) {
                ifd->alphaSample = static_cast<i32>(i);
                break;
            }
    } else if (extra >= 1) {
        u32 first = ElementU32(f, 0), second = ElementU32(f, 1);
        if (first == 2) ifd->alphaSample = 0;
        else if (extra == 2 && second == 2) ifd->alphaSample = 1;
        else if (first == 1) ifd->alphaSample = 0;
    }
    return IfdStatus::kOk;
}

// Bounds on a stored row, so that a page costs memory and time in
// proportion to what it delivers: every row the filter holds fits in
// 32 MiB (a pixel of 64 bytes at the largest width), and a pixel has at
// most 256 samples, of which at most four colour samples and an alpha
// sample reach the host.
constexpr u32 kMaxRowBytes = u32(1) << 25;
constexpr u16 kMaxSamplesPerPixel = 256;

// Colour samples of a pixel in each photometric interpretation that the
// page checks pass (0, 1, 2, 3, 5, 6).
constexpr u16 kColourSamples[7] = {1, 1, 3, 1, 0, 4, 3};

// Samples beyond the colour model (and the declared extra samples) are
// delivered as extra samples too, so that a line holds the pixels the
// bitmap header describes. They sit before the declared extra samples,
// which are the pixel's last ones.
void SurplusAsExtra(IfdInfo* ifd, u16 spp, u16 photometric) {
    TagValue& es = ifd->extraSamples;
    const u32 declared = es.valid ? es.count : 0;
    const u32 colour = spp - declared;
    const u32 model = kColourSamples[photometric];
    if (photometric == kPhotometricCmyk || colour <= model) return;
    if (!es.valid) {
        memset(&es, 0, sizeof es);
        es.valid = 1;
        es.tag = 338;
        es.type = kTypeShort;
    }
    // The count grows past the values the field holds: its elements are
    // not read after this.
    es.count += colour - model;
    if (ifd->alphaSample >= 0) ifd->alphaSample += static_cast<i32>(colour - model);
}

}  // namespace

IfdStatus PageChecks(StreamRec* s, IfdInfo* ifd) {
    ifd->pageValid = 1;
    if (!ifd->imageWidth.valid) return IfdStatus::kNoWidth;
    if (!ifd->imageLength.valid) return IfdStatus::kNoLength;

    u16 compression = ShortValue(ifd->compression);
    // With extended reading, other layouts go to the layout reader
    // (strips/layout.h) instead of being refused.
    const bool extended = s->extendedReading != 0;
    if (ifd->stripOffsets.valid) {
        ifd->stripCount = ifd->stripOffsets.count & 0xFFFF;
    } else if (ifd->tileWidth.valid && ifd->tileLength.valid && ifd->tileOffsets.valid &&
               ifd->tileByteCounts.valid) {
        if (extended && LayoutKeepsTiles(*ifd)) {
            ifd->layout |= kLayoutTiles;
        } else {
            IfdStatus st = TilesAsStrips(ifd);
            if (st != IfdStatus::kOk) return st;
        }
    } else if (compression != kCompressionOldJpeg) {
        return IfdStatus::kNoStrips;
    }

    u16 bits = ShortValue(ifd->bitsPerSample);
    if (!(bits == 1 || bits == 4 || bits == 6 || bits == 8 || (bits == 16 && compression == kCompressionNone))) {
        if (!(extended && LayoutReadsDepth(bits, compression))) return IfdStatus::kSampleDepth;
        ifd->layout |= kLayoutDepth;
    }

    u16 spp = ShortValue(ifd->samplesPerPixel);
    if (ifd->planarConfig.valid && spp > 1 && ShortValue(ifd->planarConfig) != 1 &&
        compression != kCompressionOldJpeg) {
        if (!extended) return IfdStatus::kPlanar;
        ifd->layout |= kLayoutPlanes;
    }

    u16 photometric = ShortValue(ifd->photometric);
    u32 extra = ifd->extraSamples.valid ? ifd->extraSamples.count : 0;
    switch (photometric) {
        case kPhotometricWhiteIsZero:
        case kPhotometricBlackIsZero:
        case kPhotometricPalette:
        case kPhotometricYCbCr: break;
        case kPhotometricRgb:
            if (spp == 1) {
                spp = 3;
                SetFirst(&ifd->samplesPerPixel, 3);
            }
            // Fewer samples than red, green, blue and the extra samples:
            // the colour samples would count below zero.
            if (u32(spp) < 3 + extra) return IfdStatus::kSamplesMismatch;
            break;
        case kPhotometricCmyk:
            if (u32(spp) != 4 + extra) return IfdStatus::kSamplesMismatch;
            break;
        default: return IfdStatus::kUnsupportedPhotometric;
    }

    if (!ifd->compression.valid) {
        MakeSingle(&ifd->compression, 259, kTypeShort, kCompressionNone);
        compression = kCompressionNone;
    }
    if (compression == kCompressionOldJpeg) {
        // Horizontal and vertical subsampling; an absent field reads as
        // 2 and 2 from its value word.
        TagValue* sub = &ifd->yCbCrSubSampling;
        for (u32 i = 0; i < 2; ++i)
            if (ElementU32(sub, i) == 0) SetShort(sub, i, 2);
    }

    u16 predictor = ShortValue(ifd->predictor);
    if (predictor == 2) {
        if (bits != 8) {
            if (!(extended && bits == 16)) return IfdStatus::kPredictorDepth;
            ifd->layout |= kLayoutDepth;
        }
    } else if (predictor != 1) {
        return IfdStatus::kPredictorUnknown;
    }

    const bool tiled = (ifd->layout & kLayoutTiles) != 0;
    u32 length = LongValue(ifd->imageLength);
    u32 rows = LongValue(ifd->rowsPerStrip);
    if (tiled) {
        // Lines per chunk of the header: the rows of a tile.
        if (ifd->rowsPerStrip.valid) SetFirst(&ifd->rowsPerStrip, LongValue(ifd->tileLength));
        else MakeSingle(&ifd->rowsPerStrip, 278, kTypeLong, LongValue(ifd->tileLength));
    } else if (rows > length || rows == 0 || ifd->stripCount == 1) {
        SetFirst(&ifd->rowsPerStrip, length);
    }

    if (ifd->stripOffsets.count == 1 && !tiled) {
        IfdStatus st = MeasureSingleStrip(s, ifd);
        if (st != IfdStatus::kOk) return st;
    }

    if (ifd->layout != 0) {
        IfdStatus st = LayoutPageCheck(*ifd);
        if (st != IfdStatus::kOk) return st;
        // Rows are delivered at the depth the rest of the page's path
        // knows: 2- and 12-bit samples as 8 bits.
        ifd->fileBits = bits;
        bits = LayoutRowBits(bits);
        SetFirst(&ifd->bitsPerSample, bits);
    }

    u64 rowBits = u64(bits) * LongValue(ifd->imageWidth) * spp;
    if ((rowBits + 7) / 8 > kMaxRowBytes) return IfdStatus::kRowTooLong;
    ifd->bytesPerRow = static_cast<u32>((rowBits + 7) / 8);

    if (!ifd->stripByteCounts.valid && !tiled) {
        ifd->pageValid = 0;
        return IfdStatus::kNoByteCounts;
    }

    if (ifd->extraSamples.valid && photometric < spp) {
        IfdStatus st = FindAlpha(ifd, spp, bits);
        if (st != IfdStatus::kOk) return st;
    }

    // Layouts the scan-line conversion cannot deliver as the bitmap header
    // would describe them: extra samples that leave no colour sample,
    // CMYK below 8 bits per sample, and packed samples below 8 bits whose
    // extra or surplus samples would stay in the line.
    if (extra >= spp || spp > kMaxSamplesPerPixel) return IfdStatus::kSampleDepth;
    if (photometric == kPhotometricCmyk && bits < 8) return IfdStatus::kSampleDepth;
    if (bits < 8 && (extra != 0 || spp > kColourSamples[photometric]))
        return IfdStatus::kSampleDepth;
    SurplusAsExtra(ifd, spp, photometric);
    return IfdStatus::kOk;
}

}  // namespace tj
