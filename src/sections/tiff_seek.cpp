// Restoring a position in a TIFF stream (VwStreamSeek after VwSetData; the
// seek operation of both kinds of TIFF page):
// when the position lies on another page than the one loaded, that page's
// IFD is read again and its strip reader rebuilt; on the loaded page
// nothing is re-read and delivery goes on from the restored line. JPEG
// pages rebuild their decoder for the saved position either way.
#include "host/host.h"
#include "sections/jpeg_file.h"
#include "sections/jpeg_page.h"
#include "sections/tiff_page.h"
#include "strips/row_convert.h"
#include "strips/strips.h"
#include "tiff/ifd.h"

namespace tj {

u16 TiffStreamSeek(StreamRec* s) {
    if (s->loadedIfdOffset != SavedIfdOffset(s->save)) {
        TiffRelease(s);
        s->loadedIfdOffset = SavedIfdOffset(s->save);
        if (ReadIfd(s, s->loadedIfdOffset, s->byteOrder, s->tiffMagic, &s->ifd) != IfdStatus::kOk)
            SoFail(s, TJ_FAIL_DAMAGED);
        if (!IsJpegPage(s->ifd) && StripBufferSetup(s, &s->ifd) != SetupStatus::kOk)
            SoFail(s, TJ_FAIL_DAMAGED);
    }
    // The line plan is made again for the restored position (its alpha
    // mode comes from the record).
    if (IsJpegPage(s->ifd)) {
        const u16 status = JpegTiffRestore(s);
        s->plan = s->ifd.jpegIfOffset.valid && ShortValue(s->ifd.compression) == kCompressionOldJpeg
                      ? PlanJpegFrameLines(s->jpeg.current)
                      : PlanJpegPageLines(s);
        return status;
    }
    s->plan = PlanStripLines(s, false);
    return TJ_OK;
}

}  // namespace tj
