// Restoring a position in a TIFF stream (VwStreamSeek after VwSetData):
// when the position lies on another page than the one loaded, that page's
// IFD is read again and its strip reader rebuilt; on the loaded page
// nothing is re-read and delivery goes on from the restored line. JPEG
// pages rebuild their decoder for the saved position either way.
#include "host/host.h"
#include "jpeg/jpeg_tiff.h"
#include "strips/strips.h"
#include "tiff/ifd.h"

namespace tj {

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
    s->ifd.sectionEnded = 0;
    const u32 compression = ShortValue(s->ifd.compression);
    if (compression == 6 || compression == 7) return JpegTiffRestore(s);
    return 0;
}

}  // namespace tj
