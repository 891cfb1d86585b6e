/*
 * Takes baseline JPEG streams apart and lays the pieces out again as pages of a TIFF file.
 * SplitJpeg is the parser under TablesOf, WithoutTables and OldStyleFrom. The Add functions hand
 * strips, tables and entropy data to a TiffWriter first and then enter the returned offsets in a
 * new IFD, since an entry needs the position of what it points at. The functions that return a
 * whole file do the same with a writer of their own and call Build.
 */
#include "support/jpeg_tiff_writer.h"

#include <algorithm>
#include <stdexcept>

namespace tjt {

namespace {

constexpr u16 kJpegIf = 513, kJpegIfLength = 514, kJpegRestart = 515, kJpegQ = 519,
              kJpegDc = 520, kJpegAc = 521, kYCbCrSubSampling = 530;

u32 Len(const std::vector<u8>& v) { return static_cast<u32>(v.size()); }

}  // namespace

// Hops from segment to segment by their length fields and stops after SOS, where entropy-coded
// data begin and lengths no longer lead on. Throws when SOI is absent or when a hop does not land
// on 0xFF.
JpegStreamParts SplitJpeg(const std::vector<u8>& jpeg) {
    JpegStreamParts out;
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) throw std::runtime_error("no SOI");
    size_t p = 2;
    for (;;) {
        if (p + 4 > jpeg.size() || jpeg[p] != 0xFF) throw std::runtime_error("bad segment");
        JpegSegment s;
        s.marker = jpeg[p + 1];
        // The length is big-endian and counts its own two bytes: 67 means a body of 65 bytes, and
        // the next marker lies 69 bytes after this one.
        size_t len = size_t(jpeg[p + 2]) << 8 | jpeg[p + 3];
        s.body.assign(jpeg.begin() + long(p + 4), jpeg.begin() + long(p + 2 + len));
        p += 2 + len;
        bool sos = s.marker == 0xDA;
        out.segments.push_back(std::move(s));
        if (sos) break;
    }
    size_t end = jpeg.size();
    // EOI is cut off only when it forms the last two bytes; a stream without it keeps all its
    // data. Restart markers stay inside the entropy data.
    if (end >= 2 && jpeg[end - 2] == 0xFF && jpeg[end - 1] == 0xD9) end -= 2;
    out.entropy.assign(jpeg.begin() + long(p), jpeg.begin() + long(end));
    return out;
}

std::vector<u8> SegmentBytes(u8 marker, const std::vector<u8>& body) {
    std::vector<u8> out(body.size() + 4);
    out[0] = 0xFF;
    out[1] = marker;
    out[2] = u8((body.size() + 2) >> 8);
    out[3] = u8(body.size() + 2);
    std::copy(body.begin(), body.end(), out.begin() + 4);
    return out;
}

// Table segments keep their stream order, so a slot that is defined twice still ends up with the
// later table.
std::vector<u8> TablesOf(const std::vector<u8>& jpeg) {
    std::vector<u8> out(2);
    out[0] = 0xFF;
    out[1] = 0xD8;
    // The loop's range reference binds to a member of the returned temporary, which keeps the
    // whole object alive until the loop ends.
    for (const JpegSegment& s : SplitJpeg(jpeg).segments)
        if (s.marker == 0xDB || s.marker == 0xC4) {
            auto b = SegmentBytes(s.marker, s.body);
            out.insert(out.end(), b.begin(), b.end());
        }
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

// The counterpart of TablesOf: a decoder must have loaded those tables before it can read this
// stream. DRI, APPn and the other segments stay in place, and EOI is written even if the input had
// none.
std::vector<u8> WithoutTables(const std::vector<u8>& jpeg) {
    JpegStreamParts parts = SplitJpeg(jpeg);
    std::vector<u8> out(2);
    out[0] = 0xFF;
    out[1] = 0xD8;
    for (const JpegSegment& s : parts.segments)
        if (s.marker != 0xDB && s.marker != 0xC4) {
            auto b = SegmentBytes(s.marker, s.body);
            out.insert(out.end(), b.begin(), b.end());
        }
    out.insert(out.end(), parts.entropy.begin(), parts.entropy.end());
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

TiffWriter::Ifd& AddNewStylePage(TiffWriter& w, const NewStylePage& page, const IfdExtra& extra) {
    std::vector<u32> offsets, counts;
    // offsets[i] and counts[i] both describe strips[i]. The count is the strip's own size, without
    // the pad byte that AddData may put after it.
    for (const auto& s : page.strips) {
        offsets.push_back(w.AddData(s));
        counts.push_back(Len(s));
    }
    u32 tables = page.tables.empty() ? 0 : w.AddData(page.tables);
    TiffWriter::Ifd& ifd = w.NewIfd();
    ifd.Long(kImageWidth, {page.width}).Long(kImageLength, {page.height});
    ifd.Short(kBitsPerSample, std::vector<u32>(page.samples, 8)).Short(kCompression, {7});
    ifd.Short(kPhotometric, {page.photometric}).Long(kStripOffsets, offsets);
    ifd.Short(kSamplesPerPixel, {page.samples}).Long(kRowsPerStrip, {page.rowsPerStrip});
    ifd.Long(kStripByteCounts, counts);
    // Raw, because the tables already sit in a data block: the value word is their offset and the
    // count their size in bytes, with type 7 (UNDEFINED).
    if (!page.tables.empty()) ifd.Raw(kJpegTables, 7, Len(page.tables), tables);
    if (extra) extra(w, ifd);
    return ifd;
}

std::vector<u8> NewStyleTiff(const NewStylePage& page, const IfdExtra& extra) {
    TiffWriter w;
    AddNewStylePage(w, page, extra);
    return w.Build();
}

// Gathers tables by slot while walking the segments and gives them to components only at the end,
// because a component's Huffman slots are not known before SOS.
OldStylePage OldStyleFrom(const std::vector<u8>& jpeg, u16 photometric) {
    JpegStreamParts parts = SplitJpeg(jpeg);
    std::vector<u8> q[4], dc[4], ac[4];
    OldStylePage page;
    struct Comp {
        u8 h, v, tq, td, ta;
    };
    std::vector<Comp> comps;
    for (const JpegSegment& s : parts.segments) {
        const auto& b = s.body;
        if (s.marker == 0xDB) {
            // One 8-bit table is a slot byte and 64 values, so a segment with two tables has 130
            // bytes and the loop runs twice. A nonzero high nibble means 16-bit values, which
            // would break the step of 65.
            for (size_t p = 0; p < b.size(); p += 65) {
                if (b[p] >> 4) throw std::runtime_error("16-bit table");
                q[b[p] & 3].assign(b.begin() + long(p + 1), b.begin() + long(p + 65));
            }
        } else if (s.marker == 0xC4) {
            for (size_t p = 0; p < b.size();) {
                // The 16 counts add up to the number of symbols. Twelve symbols make a table of 1
                // + 16 + 12 = 29 bytes, of which the slot keeps 28, without the class and slot
                // byte.
                size_t total = 0;
                for (int l = 0; l < 16; ++l) total += b[p + 1 + l];
                auto& slot = (b[p] & 0x10) ? ac[b[p] & 3] : dc[b[p] & 3];
                slot.assign(b.begin() + long(p + 1), b.begin() + long(p + 17 + total));
                p += 17 + total;
            }
        } else if (s.marker == 0xC0 || s.marker == 0xC1) {
            // The frame header puts height before width. Each component then takes three bytes:
            // id, sampling and quantisation slot; sampling 0x21 is h 2, v 1.
            page.height = u32(b[1]) << 8 | b[2];
            page.width = u32(b[3]) << 8 | b[4];
            for (int i = 0; i < b[5]; ++i)
                comps.push_back({u8(b[7 + 3 * i] >> 4), u8(b[7 + 3 * i] & 15), b[8 + 3 * i], 0, 0});
        } else if (s.marker == 0xDD) {
            page.restartInterval = u16(b[0] << 8 | b[1]);
        } else if (s.marker == 0xDA) {
            // Scan entries are matched to frame components by position, not by id, so the scan
            // must list the components in frame order.
            for (int i = 0; i < b[0]; ++i) {
                comps[size_t(i)].td = b[2 + 2 * i] >> 4;
                comps[size_t(i)].ta = b[2 + 2 * i] & 15;
            }
        }
    }
    // Components that share a slot each get a copy: with chroma tables in slot 1, q becomes slot
    // 0, slot 1, slot 1.
    for (const Comp& c : comps) {
        page.q.push_back(q[c.tq]);
        page.dc.push_back(dc[c.td]);
        page.ac.push_back(ac[c.ta]);
    }
    page.samples = u16(comps.size());
    page.photometric = photometric != 0 ? photometric : (comps.size() == 1 ? 1 : 6);
    if (page.photometric == 6) page.subsampling = {comps[0].h, comps[0].v};
    page.entropy = parts.entropy;
    return page;
}

// The entropy data form a single strip, so RowsPerStrip is the full height and there is one offset
// and one byte count.
TiffWriter::Ifd& AddOldStylePage(TiffWriter& w, const OldStylePage& page, const IfdExtra& extra) {
    std::vector<u32> q, dc, ac;
    for (const auto& t : page.q) q.push_back(w.AddData(t));
    for (const auto& t : page.dc) dc.push_back(w.AddData(t));
    for (const auto& t : page.ac) ac.push_back(w.AddData(t));
    u32 data = w.AddData(page.entropy);
    TiffWriter::Ifd& ifd = w.NewIfd();
    ifd.Long(kImageWidth, {page.width}).Long(kImageLength, {page.height});
    ifd.Short(kBitsPerSample, std::vector<u32>(page.samples, 8)).Short(kCompression, {6});
    ifd.Short(kPhotometric, {page.photometric}).Long(kStripOffsets, {data});
    ifd.Short(kSamplesPerPixel, {page.samples}).Long(kRowsPerStrip, {page.height});
    ifd.Long(kStripByteCounts, {Len(page.entropy)});
    ifd.Short(512, {1});  // JPEGProc: baseline
    if (page.restartInterval != 0) ifd.Short(kJpegRestart, {page.restartInterval});
    // Each list has one offset per component. For a single component it fits in the entry itself;
    // three offsets take 12 bytes and go behind the IFD.
    ifd.Long(kJpegQ, q).Long(kJpegDc, dc).Long(kJpegAc, ac);
    if (!page.subsampling.empty()) ifd.Short(kYCbCrSubSampling, page.subsampling);
    if (extra) extra(w, ifd);
    return ifd;
}

std::vector<u8> OldStyleTiff(const OldStylePage& page, const IfdExtra& extra) {
    TiffWriter w;
    AddOldStylePage(w, page, extra);
    return w.Build();
}

// The strip and JPEGInterchangeFormat point at the same bytes, so the stream is stored once. The
// geometry comes from the arguments and is not compared with the stream's frame header.
std::vector<u8> InterchangeTiff(const std::vector<u8>& jpeg, u32 width, u32 height,
                                u16 photometric, u16 samples, const IfdExtra& extra) {
    TiffWriter w;
    u32 at = w.AddData(jpeg);
    TiffWriter::Ifd& ifd = w.NewIfd();
    ifd.Long(kImageWidth, {width}).Long(kImageLength, {height});
    ifd.Short(kBitsPerSample, std::vector<u32>(samples, 8)).Short(kCompression, {6});
    ifd.Short(kPhotometric, {photometric}).Long(kStripOffsets, {at});
    ifd.Short(kSamplesPerPixel, {samples}).Long(kRowsPerStrip, {height});
    ifd.Long(kStripByteCounts, {Len(jpeg)});
    ifd.Long(kJpegIf, {at}).Long(kJpegIfLength, {Len(jpeg)});
    if (extra) extra(w, ifd);
    return w.Build();
}

}  // namespace tjt
