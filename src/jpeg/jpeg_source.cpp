// JPEG decoder records and byte source.
//
// The decoder's context holds a growable array of JpegDecoder records and
// the 4096-byte input buffer through which every byte of JPEG data is read.
// Reading past the end of the data yields an end-of-image marker (FF D9) as
// often as it is read, so every parser and the entropy decoder stop at their
// next marker check. Spare bytes before the buffer take a marker pushed back
// across a refill.
#include <string.h>

#include "base/alloc.h"
#include "host/host.h"
#include "jpeg/jpeg_ext.h"
#include "jpeg/jpeg_internal.h"

namespace tj {

void JpegBindContext(JpegContext* j, LocalIoBuffer* const* io, const u32* streamSize,
                     SaveRec* position, JpegSegments* segments) {
    j->io = io;
    j->streamSize = streamSize;
    j->position = position;
    j->segments = segments;
}

JpegStatus JpegAppendDecoder(JpegContext* j) {
    JpegContext& w = *j;
    size_t bytes = (size_t(w.decoderCount) + 1) * sizeof(JpegDecoder);
    void* grown = MemRealloc(w.decoders, bytes);
    if (grown == nullptr) return JpegStatus::kNoMemory;
    w.decoders = static_cast<JpegDecoder*>(grown);
    memset(&w.decoders[w.decoderCount], 0, sizeof(JpegDecoder));
    ++w.decoderCount;
    // The array may have moved: re-point the working pointer.
    if (w.currentIndex >= 0 && u32(w.currentIndex) < w.decoderCount)
        w.current = &w.decoders[w.currentIndex];
    return JpegStatus::kOk;
}

void JpegSelectDecoder(JpegContext* j, i32 index) {
    j->currentIndex = index;
    j->current = &j->decoders[index];
}

void JpegFreeRecord(JpegDecoder* d) {
    MemRelease(d->components);
    MemRelease(d->commentPositions);
    MemRelease(d->noData);
    JpegExtFree(d);
    d->commentCount = 0;
    HuffTable* t = d->huffTableList;
    while (t != nullptr) {
        HuffTable* next = t->next;
        MemFree(t);
        t = next;
    }
    d->huffTableList = nullptr;
    for (int i = 0; i < 4; ++i) d->dcTables[i] = d->acTables[i] = nullptr;
}

int JpegFillInput(JpegContext* j) {
    JpegDecoder* d = j->current;
    u8* start = JpegInputStart(j);
    d->nextByte = start;
    HostStream* h = JpegStream(j);
    d->bufferFilePos = HsPosition(h);
    u32 got = 0;
    HsRead(h, start, kJpegInputSize, &got);
    if (got > u32(kJpegInputSize)) got = kJpegInputSize;
    if (got < 1) {
        start[0] = 0xFF;
        start[1] = 0xD9;
        got = 2;
    }
    d->bufferFill = i16(got);
    d->bufferLeft = i16(got - 1);
    return *d->nextByte++;
}

void JpegSkip(JpegContext* j, i32 n) {
    JpegDecoder* d = j->current;
    while (n > 0) {
        // Whole runs inside the buffer at once; refills one byte at a time.
        if (d->bufferLeft > 0) {
            i32 take = n < d->bufferLeft ? n : d->bufferLeft;
            d->bufferLeft = i16(d->bufferLeft - take);
            d->nextByte += take;
            n -= take;
        } else {
            JpegReadByte(j);
            --n;
        }
    }
}

void JpegUnread(JpegContext* j, int b) {
    JpegDecoder* d = j->current;
    if (d->nextByte == nullptr || d->nextByte <= j->inputArea) return;
    --d->nextByte;
    *d->nextByte = u8(b);
    ++d->bufferLeft;
}

int JpegNextMarker(JpegContext* j) {
    for (;;) {
        int c;
        do c = JpegReadByte(j);
        while (c != 0xFF);
        do c = JpegReadByte(j);
        while (c == 0xFF);
        if (c != 0) return c;
    }
}

u32 JpegStreamOffset(JpegContext* j) {
    const JpegDecoder* d = j->current;
    return d->bufferFilePos + u32(i32(d->bufferFill) - i32(d->bufferLeft));
}

void JpegDropInput(JpegContext* j) {
    JpegDecoder* d = j->current;
    d->bufferFilePos = HsPosition(JpegStream(j));
    d->bufferFill = 0;
    d->bufferLeft = 0;
    d->nextByte = JpegInputStart(j);
}

int JpegMacHeaderCheck(JpegContext* j, bool position) {
    HostStream* h = JpegStream(j);
    u8 type[8];
    u32 got = 0;
    if (HsSeek(h, TJ_SEEK_SET, 65) != 0) return 0;
    HsRead(h, type, 8, &got);
    if (got != 8 || memcmp(type, "JPEG8BIM", 8) != 0) return 0;
    HsSeek(h, TJ_SEEK_SET, kMacHeaderSize);
    if (position) {
        JpegDropInput(j);
        int b = JpegReadByte(j);
        if (b != 0xFF) return 0;
        JpegUnread(j, b);
        return 1;
    }
    u8 first = 0;
    HsRead(h, &first, 1, &got);
    return got == 1 && first == 0xFF ? 1 : 0;
}

}  // namespace tj
