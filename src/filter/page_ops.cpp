// The page-operations table: which routines read, restore and release each
// kind of section, and the one place that tells the kinds apart; with the
// section end and the close that every kind shares.
#include "filter/alloc.h"
#include "filter/stream.h"
#include "host/host.h"
#include "jpeg/jpeg_stream.h"
#include "jpeg/jpeg_tiff.h"
#include "strips/strips.h"
#include "tiff/ifd.h"

namespace tj {

namespace {

// A TIFF stream holds its loaded IFD (with the strip reader's buffers) and
// the JPEG decoders of any JPEG page read so far.
void ReleaseTiffPage(StreamRec* s) {
    TiffRelease(s);
    JpegReleaseAll(s);
}

constexpr PageOps kJfifSection = {JpegStreamRead, JpegStreamSeek, JpegReleaseAll};
constexpr PageOps kStripPage = {TiffStripRead, TiffStreamSeek, ReleaseTiffPage};
constexpr PageOps kJpegTiffPage = {JpegTiffRead, TiffStreamSeek, ReleaseTiffPage};

}  // namespace

const PageOps& PageOpsOf(const StreamRec* s) {
    if (s->fileId == TJ_FILE_JPEG) return kJfifSection;
    return IsJpegPage(s->ifd) ? kJpegTiffPage : kStripPage;
}

i32 SectionEnd(StreamRec* s) {
    s->save.sectionEnded = 1;
    if (s->save.nextIfdOffset != 0) {
        s->save.ifdOffset = s->save.nextIfdOffset;
        return SoBreak(s, TJ_BREAK_SECTION);
    }
    return SoBreak(s, TJ_BREAK_END);
}

bool EndSectionWithoutLines(StreamRec* s) {
    if (!s->headersOnly && !s->passThrough) return false;
    SectionEnd(s);
    return true;
}

void StreamCloseAll(StreamRec* s) {
    PageOpsOf(s).release(s);
    ChainRelease(s);
    MemRelease(s->alphaLine);
    s->alphaLineSize = 0;
}

}  // namespace tj
