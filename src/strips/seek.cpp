// Restoring a position in a TIFF stream (VwStreamSeek after VwSetData):
// when the position lies on another page than the one loaded, that page's
// IFD is read again and its strip reader rebuilt; on the loaded page
// nothing is re-read and delivery goes on from the restored line.
#include "host/host.h"
#include "strips/strips.h"
#include "tiff/ifd.h"

namespace tj {

namespace {

// JPEG-compressed pages (compressions 6 and 7) restore through the JPEG
// decoder, which is not wired to TIFF pages yet: such a position cannot be
// used.
[[noreturn]] void RestoreJpegPage(StreamRec* s) { SoFail(s, TJ_FAIL_DAMAGED); }

}  // namespace

u16 TiffStreamSeek(StreamRec* s) {
    if (s->loadedIfdOffset != s->save.ifdOffset) {
        TiffRelease(s);
        s->loadedIfdOffset = s->save.ifdOffset;
        if (ReadIfd(s, s->save.ifdOffset, s->byteOrder, s->tiffMagic, &s->ifd) != 0)
            SoFail(s, TJ_FAIL_DAMAGED);
        const u32 compression = ShortValue(s->ifd.compression);
        if (compression != 6 && compression != 7 && StripBufferSetup(s, &s->ifd) != 0)
            SoFail(s, TJ_FAIL_DAMAGED);
    }
    const u32 compression = ShortValue(s->ifd.compression);
    if (compression == 6 || compression == 7) RestoreJpegPage(s);
    return 0;
}

}  // namespace tj
