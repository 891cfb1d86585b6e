// Extended JPEG reading (the stream's extended-reading option): progressive Huffman
// frames (SOF2) and arithmetic-coded frames (SOF9 sequential, SOF10
// progressive). Their scans are all decoded, before the first line, into a
// coefficient store of the whole image (2 bytes per coefficient of every
// block of every component); the MCU-row driver then takes the stored rows
// through the usual inverse DCT, upsampling and colour conversion, so the
// lines are those of a sequential file with the same coefficients.
//
// The hooks the header reader, the marker loop and the record release call
// are declared here; each does nothing for a frame read the sequential way.
#pragma once

#include "jpeg/jpeg_decoder.h"

namespace tj {

// Most bytes the coefficient store of one image may take.
constexpr u64 kJpegMaxCoefBytes = u64(1) << 30;  // 1 GiB

// Most scans of one frame that are decoded (a progressive file has a few
// dozen; every scan walks every block of its components, and an
// arithmetic-coded scan without data still decodes them all).
constexpr u32 kJpegMaxScans = 1000;

// Statistics bins of one arithmetic conditioning table.
constexpr int kArithDcBins = 49;
constexpr int kArithAcBins = 246;

// Where a component's blocks lie in the coefficient store.
struct JpegCoefPlane {
    i16* blocks;      // blocksHigh rows of blocksWide blocks, natural order
    u32 blocksWide;   // paddedWidth / 8 of the whole-frame MCU layout
    u32 blocksHigh;
};

struct JpegExt {
    u8 progressive;   // SOF2, SOF10
    u8 arithmetic;    // SOF9, SOF10
    u8 complete;      // the store holds every scan there is
    u8 replaceTables; // set from the frame on: a DHT segment replaces its slot's table
    u8 sequential;    // a sequential Huffman frame whose first scan lacks components
    u32 firstScan;    // stream offset of the first SOS segment's length field
    i16* store;
    JpegCoefPlane plane[4];
    // Arithmetic conditioning from DAC segments: DC bounds L (low nibble) and
    // U, AC Kx, per table slot.
    u8 dcL[4], dcU[4], acKx[4];
    // Quantisation table each component had when it first appeared in a
    // scan (natural order); `latched` has one bit per component.
    u16 quant[4][64];
    u32 latched;
    // The MCU row the driver fetches next (several per driver row for a
    // single-component frame of vertical sampling above 1).
    u32 fetchBase;
    u32 fetchCount;
};

// Frame markers extended reading adds (0: none): SOF2, SOF9, SOF10.
bool JpegExtIsFrame(JpegContext* j, int marker);
// After JpegReadFrame of such a frame: makes the record's extension.
JpegStatus JpegExtBeginFrame(JpegContext* j, int marker);
// The record's extension, made when absent (null when out of memory).
JpegExt* JpegExtOf(JpegDecoder* d);
// A DAC segment (after its marker): checked, and kept when extended
// reading is set.
JpegStatus JpegExtReadDac(JpegContext* j);
// Called with the byte source at the first SOS segment's length field.
void JpegExtNoteFirstScan(JpegContext* j);
// After the first scan header: with extended reading, a sequential Huffman
// frame whose first scan holds only some of its components is read whole
// too (each later scan brings the others).
void JpegExtCheckFirstScan(JpegContext* j);
// True when scan headers need not name defined Huffman tables (the
// extension's own scan reader checks what each scan uses).
inline bool JpegExtOwnsScans(const JpegDecoder* d) {
    return d->ext != nullptr && (d->ext->progressive || d->ext->arithmetic || d->ext->sequential);
}
// Makes every frame component a scan component (frame order), so that the
// MCU layout is that of one interleaved scan; kOk or kUnsupported.
JpegStatus JpegExtWholeFrame(JpegContext* j);
// In place of the Huffman table build: checks the store's size (kOk or
// kTooLarge), prepares the quantisation tables and chooses the
// row routine that reads the store.
JpegStatus JpegExtPrepare(JpegContext* j);
// Called when a read resumes decoding: decodes every scan into the store
// the first time; 0, or the failure code when the store cannot be made.
u32 JpegExtResume(JpegContext* j);
// The decodeMcuRow routine of an extended frame.
void JpegExtRow(JpegContext* j, i16* const* coef);
// Frees the record's extension and its store.
void JpegExtFree(JpegDecoder* d);
// The SOFail code for a JpegReadHeader status of a JPEG TIFF strip: the
// frames refused by name have codes of their own, every other status is
// damaged data.
u32 JpegExtFailCode(JpegStatus status);

// ---- Scan decoders (jpeg_progressive.cpp, jpeg_arith.cpp) --------------------

// One scan's parameters, as its header gives them.
struct JpegScan {
    int count;              // components in the scan
    int comp[4];            // frame component index of each
    int dcTable[4], acTable[4];
    int ss, se, ah, al;
};

// Geometry of the scan's MCUs: blocks of component `comp` at MCU (mx, my).
struct JpegScanGrid {
    u32 mcusWide, mcusHigh;
};
JpegScanGrid JpegExtGrid(const JpegDecoder* d, const JpegScan& scan);
// The block of component `c` at block column bx, row by.
inline i16* JpegExtBlock(JpegExt* e, int c, u32 bx, u32 by) {
    const JpegCoefPlane& p = e->plane[c];
    return p.blocks + (size_t(by) * p.blocksWide + bx) * 64;
}
// Calls block(i, pointer) for every block of the scan in coding order (i
// the scan component); restart() before each MCU that follows a restart
// marker. Stops at the first block that returns false.
template <typename Restart, typename Block>
inline void JpegExtWalk(const JpegDecoder* d, const JpegScan& scan, Restart restart, Block block) {
    JpegExt* e = d->ext;
    JpegScanGrid g = JpegExtGrid(d, scan);
    u32 interval = d->restartInterval;
    u32 toGo = interval;
    for (u32 my = 0; my < g.mcusHigh; ++my) {
        for (u32 mx = 0; mx < g.mcusWide; ++mx) {
            if (interval != 0) {
                if (toGo == 0) {
                    restart();
                    toGo = interval;
                }
                --toGo;
            }
            if (scan.count == 1) {
                if (!block(0, JpegExtBlock(e, scan.comp[0], mx, my))) return;
                continue;
            }
            for (int i = 0; i < scan.count; ++i) {
                const JpegComponent* c = &d->components[scan.comp[i]];
                for (u32 yy = 0; yy < c->v; ++yy)
                    for (u32 xx = 0; xx < c->h; ++xx)
                        if (!block(i, JpegExtBlock(e, scan.comp[i], mx * c->h + xx, my * c->v + yy)))
                            return;
            }
        }
    }
}

// True when the byte source stands at a restart marker (after a decoder has
// met a marker and handed it back).
bool JpegExtRestartAhead(const JpegContext* j);

// Decodes one scan into the store; false when the scan cannot go on
// (a table it needs is missing or invalid).
bool JpegDecodeHuffmanScan(JpegContext* j, const JpegScan& scan);
bool JpegDecodeArithScan(JpegContext* j, const JpegScan& scan);

}  // namespace tj
