// The TIFF branch of the open: reads the TIFF header at the start of the
// stream, or for file id 1504 at the position the 32-bit word at byte 20
// gives, and points the page walk at the first IFD.
#include "host/host.h"
#include "tiff/bigtiff.h"
#include "tiff/ifd.h"

namespace tj {

namespace {

// Where a file of id 1504 keeps the position of its TIFF header.
constexpr u32 kPrefixedHeaderPointer = 20;

// Reads the 8-byte header at tiffBase. Returns false on a read failure;
// *named is false when the first word names no byte order (nothing more
// is read then).
bool ReadTiffHeader(StreamRec* s, bool* named) {
    u16 word = 0;
    *named = false;
    if (ReadValues(s, kOrderII, 0, 1, kTypeShort, &word) != kValueOk) return false;
    if (!ByteOrderFromWord(word, &s->byteOrder)) return true;
    *named = true;
    if (ReadValues(s, s->byteOrder, 2, 1, kTypeShort, &s->tiffMagic) != kValueOk) return false;
    if (ReadValues(s, s->byteOrder, 4, 1, kTypeLong, &s->firstIfdOffset) != kValueOk) return false;
    return true;
}

}  // namespace

u16 TiffStreamOpen(StreamRec* s) {
    bool named = false;
    if (!ReadTiffHeader(s, &named)) return TJ_STATUS_BAD_FILE;
    if (!named) {
        if (s->fileId != TJ_FILE_TIFF_PREFIXED) return TJ_STATUS_BAD_FILE;
        HostStream* h = HostStreamOf(s);
        if (HsSeek(h, TJ_SEEK_SET, kPrefixedHeaderPointer) != 0) return TJ_STATUS_BAD_FILE;
        u8 word[4] = {0, 0, 0, 0};
        u32 got = 0;
        HsRead(h, word, 4, &got);
        if (got < 4) return TJ_STATUS_BAD_FILE;
        s->tiffBase = u32(word[0]) | u32(word[1]) << 8 | u32(word[2]) << 16 | u32(word[3]) << 24;
        if (!ReadTiffHeader(s, &named) || !named) return TJ_STATUS_BAD_FILE;
    }
    // BigTIFF, with extended reading only; without it the page walk
    // finds no page, as before.
    if (s->extendedReading && s->tiffMagic == kBigTiffMagic && !ReadBigTiffHeader(s))
        return TJ_STATUS_BAD_FILE;
    SetSavedIfdOffset(&s->save, s->bigTiff ? s->bigFirstIfdOffset : s->firstIfdOffset);
    s->loadedIfdOffset = 0;
    SetSavedNextIfdOffset(&s->save, 0);
    s->save.linesDelivered = 0;
    return TJ_OK;
}

}  // namespace tj
