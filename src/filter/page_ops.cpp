// The page-operations table: which routines read, restore and release each
// kind of section, and the one place that tells the kinds apart; with the
// close that every kind shares.
#include "base/alloc.h"
#include "filter/page_ops.h"
#include "host/host.h"
#include "sections/jfif.h"
#include "sections/jpeg_page.h"
#include "sections/tiff_page.h"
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

void StreamCloseAll(StreamRec* s) {
    PageOpsOf(s).release(s);
    ChainRelease(s);
    MemRelease(s->alphaLine);
    s->alphaLineSize = 0;
}

}  // namespace tj
