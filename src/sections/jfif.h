// The page operations of a JFIF stream and the JPEG branch of the open.
#pragma once

#include "base/stream_rec.h"
#include "sections/deliver.h"

namespace tj {

// Binds the stream's JPEG decoder context to the stream record's I/O
// buffer, size, position record and segments record (once, at the open).
void JpegBindStream(StreamRec* s);
// The decoder of a JFIF stream with the headers up to the first scan; the
// open status (on failure the caller releases what the stream holds).
u16 JpegStreamOpen(StreamRec* s);
// Scan lines of a JFIF stream.
u16 JpegStreamRead(StreamRec* s);
// Restore of a JPEG position after VwSetData.
u16 JpegStreamSeek(StreamRec* s);
// Frees the JPEG workspace and every decoder record.
void JpegReleaseAll(StreamRec* s);

// The row source over the current decoder's image: the rest of an
// interrupted batch first, then batch after batch; its lines end with the
// image (firstLine + height).
struct JpegRows {
    bool resumed;  // JpegResumeDecoding has run in this call
};
// Delivers the current decoder's image through that source (the delivery
// loop) and keeps the decoder's position for the next call.
void JpegDeliverImage(StreamRec* s);
// Runs JpegResumeDecoding once per call (and again after `rows` is reset):
// 0, or its failure code for the source to hand the delivery loop (the
// range-limit table's own, or damaged data).
u32 JpegResumeOnce(StreamRec* s, JpegRows* rows);
// The source's lineOut: the batch's next line.
void JpegBatchLineOut(StreamRec* s, RowSource* self);

}  // namespace tj
