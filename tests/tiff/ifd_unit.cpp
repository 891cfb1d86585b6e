// The IFD reader and tag store seen from the stream record: entries of
// every kind loaded and normalised, the bounds tests, the page checks with
// each of their statuses, the link word and the chain guard.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "support/static_host.h"
#include "support/tiff_writer.h"
#include "tiff/ifd.h"

namespace {

using tjt::AddGreyPage;
using tjt::TiffWriter;
using namespace tjt;  // tag names
using Status = tj::IfdStatus;

// A stream opened on the statically linked filter, for calling the IFD
// reader directly.
class Opened {
public:
    // The session works on the fault stream, which in turn wraps the memory stream, so the members
    // are declared in that order: the session is built last and destroyed first. The record
    // pointer s is taken only after Open and belongs to the session.
    explicit Opened(std::vector<u8> bytes, u16 fileId = TJ_FILE_TIFF,
                    hk::FaultStream::Faults faults = {})
        : memory_(std::move(bytes)), fault_(memory_, faults),
          session_(tjt::StaticFilter(), fault_, rec_) {
        hk::CallResult r = session_.Open(fileId);
        EXPECT_EQ(r.status, 0);
        s = tjt::HostStreamOf(session_);
    }
    // Results land in the stream record itself, so a second Read writes over the page that ifd()
    // showed before. Check one page before reading the next.
    Status Read(u32 offset) { return tj::ReadIfd(s, offset, s->byteOrder, 42, &s->ifd); }
    Status ReadFirst() { return Read(s->firstIfdOffset); }
    const tj::IfdInfo& ifd() const { return s->ifd; }
    tj::StreamRec* s = nullptr;

private:
    hk::MemoryStream memory_;
    hk::FaultStream fault_;
    hk::Recorder rec_;
    hk::Session session_;
};

std::vector<u8> Build(const std::function<void(TiffWriter&)>& make, bool big = false) {
    TiffWriter w(big);
    make(w);
    return w.Build();
}

// A grey page with more entries after the standard ones.
std::vector<u8> Grey(const std::function<void(TiffWriter::Ifd&)>& more,
                     std::initializer_list<u16> omit = {}, bool big = false) {
    // The extra entries come after the standard ones and rely on the reader letting the later of
    // two equal tags win. To test a missing tag, name it in omit; adding an entry cannot take one
    // away.
    TiffWriter w(big);
    auto& ifd = AddGreyPage(w, omit);
    if (more) more(ifd);
    return w.Build();
}

std::vector<u8> Rgb(const std::function<void(TiffWriter::Ifd&)>& more, u32 samples = 3,
                    std::initializer_list<u16> omit = {}) {
    return Grey(
        [&](TiffWriter::Ifd& d) {
            // Overrides the grey values with three or more 8-bit samples. The strip keeps its 32
            // bytes although 8 x 4 pixels of 3 samples would fill 96, which does not matter here
            // because only the IFD is read, not the pixels.
            d.Short(kPhotometric, {2}).Short(kSamplesPerPixel, {samples});
            d.Short(kBitsPerSample, std::vector<u32>(samples, 8));
            if (more) more(d);
        },
        omit);
}

struct IfdCase {
    std::string name;
    std::vector<u8> file;
    Status status;
    // May be null. It also runs after a failed status, so a case can look at what a refused page
    // leaves in the record.
    std::function<void(const tj::IfdInfo&)> check;
};

void RunCases(const std::vector<IfdCase>& cases) {
    for (const IfdCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own session, so no tag values or chain entries carry over from the
        // case before. The expectations are not fatal, so one wrong case does not hide the rest.
        Opened o(c.file);
        EXPECT_EQ(o.ReadFirst(), c.status);
        if (c.check) c.check(o.ifd());
    }
}

TEST(IfdReader, EntriesLoadedAndNormalised) {
    RunCases({
        {"MM SHORT inline", Grey({}, {}, true), Status::kOk,
         [](const tj::IfdInfo& i) {
             // The file holds 00 08 00 00 here. Swapping the value word as one 32-bit number would
             // give 0x80000, so the result 8 shows that the two bytes of the SHORT are swapped on
             // their own.
             EXPECT_EQ(i.bitsPerSample.value, 8u);
             EXPECT_EQ(i.bitsPerSample.type, tj::kTypeShort);
             EXPECT_EQ(i.imageWidth.value, 8u);
             EXPECT_EQ(i.byteOrder, tj::kOrderMM);
         }},
        {"MM SHORT pair inline", Grey([](auto& d) { d.Short(530, {1, 2}); }, {}, true), Status::kOk,
         [](const tj::IfdInfo& i) {
             // Both values share one word, 00 01 00 02, and have to come out in this order, which
             // a swap of the whole word would reverse.
             EXPECT_EQ(tj::ElementU32(&i.yCbCrSubSampling, 0), 1u);
             EXPECT_EQ(tj::ElementU32(&i.yCbCrSubSampling, 1), 2u);
         }},
        {"ImageWidth as SHORT", Grey([](auto& d) { d.Short(kImageWidth, {640}); }), Status::kOk,
         [](const tj::IfdInfo& i) {
             // The width is kept as LONG whichever type the file uses. With one 8-bit sample per
             // pixel, 640 pixels make 640 bytes.
             EXPECT_EQ(i.imageWidth.type, tj::kTypeLong);
             EXPECT_EQ(i.imageWidth.value, 640u);
             EXPECT_EQ(i.bytesPerRow, 640u);
         }},
        {"resolutions", Grey([](auto& d) {
             d.Rational(kXResolution, {{300, 1}}).Rational(kYResolution, {{72, 0}});
         }),
         Status::kOk,
         [](const tj::IfdInfo& i) {
             // 300/1 gives 300. A zero denominator gives the ceiling 65535 instead of a division,
             // the same value that 70000/1 is cut to in the next case. The rational is 8 bytes in
             // the file, but its converted value fits in the record, so no array remains.
             EXPECT_EQ(i.xResolution.value, 300u);
             EXPECT_EQ(i.yResolution.value, 65535u);
             EXPECT_EQ(i.xResolution.loaded, 0u);
         }},
        {"resolution limit", Grey([](auto& d) { d.Rational(kXResolution, {{70000, 1}}); }),
         Status::kOk,
         [](const tj::IfdInfo& i) { EXPECT_EQ(i.xResolution.value, 65535u); }},
        // A RATIONAL where a SHORT is stored converts like one for LONG.
        {"RATIONAL to SHORT", Grey([](auto& d) { d.Rational(kResolutionUnit, {{7, 2}}); }),
         Status::kOk,
         [](const tj::IfdInfo& i) {
             // 7/2 is cut to 3, not rounded to 4.
             EXPECT_EQ(i.resolutionUnit.type, tj::kTypeShort);
             EXPECT_EQ(i.resolutionUnit.value, 3u);
         }},
        {"ResolutionUnit as ASCII", Grey([](auto& d) { d.Ascii(kResolutionUnit, "in"); }),
         Status::kCannotConvert, nullptr},
        {"unrecognised tag of type 9", Grey([](auto& d) { d.Bytes(40000, 9, 1, {1, 0, 0, 0}); }),
         Status::kOk, nullptr},
        {"JPEGTables UNDEFINED", Grey([](auto& d) { d.Raw(kJpegTables, 7, 1000, 8); }), Status::kOk,
         [](const tj::IfdInfo& i) {
             // The tables are left in the stream: value still holds the offset 8 and count the
             // 1000 bytes, with no array loaded. Code that needs them has to read them from there.
             EXPECT_TRUE(i.jpegTables.valid);
             EXPECT_EQ(i.jpegTables.value, 8u);
             EXPECT_EQ(i.jpegTables.count, 1000u);
             EXPECT_EQ(i.jpegTables.loaded, 0u);
         }},
        {"tag twice, later wins", Grey([](auto& d) {
             // Three SHORTs take 6 bytes and are stored outside the entry, so this replaces one
             // loaded array with another, while the width below replaces a plain inline value.
             d.Short(kBitsPerSample, {4, 4, 4}).Short(kBitsPerSample, {8, 8, 8});
             d.Long(kImageWidth, {20});
         }),
         Status::kOk,
         [](const tj::IfdInfo& i) {
             EXPECT_EQ(i.imageWidth.value, 20u);
             EXPECT_EQ(tj::ElementU32(&i.bitsPerSample, 2), 8u);
         }},
        {"tiles as wide as the image",
         Grey([](auto& d) {
             // A tile as wide as the image covers whole rows, so the page can be treated as
             // strips. The standard strip tags are left out so that the values checked below can
             // only come from the tile tags.
             d.Long(kImageLength, {100}).Long(kTileWidth, {8}).Long(kTileLength, {64});
             d.Long(kTileOffsets, {8, 8}).Long(kTileByteCounts, {16, 16});
         }, {kStripOffsets, kStripByteCounts, kRowsPerStrip}),
         Status::kOk,
         [](const tj::IfdInfo& i) {
             // The tile length takes the place of the rows per strip: 100 rows in tiles of 64 make
             // 2 strips, the second only partly used. Offsets and byte counts move to the strip
             // fields, and the tile fields end up not valid.
             EXPECT_EQ(i.rowsPerStrip.value, 64u);
             EXPECT_EQ(i.stripCount, 2u);
             EXPECT_TRUE(i.stripOffsets.valid);
             EXPECT_EQ(tj::ElementU32(&i.stripByteCounts, 1), 16u);
             EXPECT_FALSE(i.tileOffsets.valid);
             EXPECT_FALSE(i.tileByteCounts.valid);
             EXPECT_FALSE(i.tileLength.valid);
         }},
        {"RGB without SamplesPerPixel", Rgb({}, 3, {kSamplesPerPixel}), Status::kOk,
         [](const tj::IfdInfo& i) {
             EXPECT_EQ(i.samplesPerPixel.value, 3u);
             EXPECT_EQ(i.bytesPerRow, 24u);
         }},
        {"no compression tag", Grey({}, {kCompression}), Status::kOk,
         [](const tj::IfdInfo& i) {
             // An absent tag is filled in as if it had been read, so later code finds a valid
             // field with 1, uncompressed.
             EXPECT_TRUE(i.compression.valid);
             EXPECT_EQ(i.compression.value, 1u);
         }},
        {"rows per strip 0", Grey([](auto& d) { d.Long(kRowsPerStrip, {0}); }), Status::kOk,
         [](const tj::IfdInfo& i) { EXPECT_EQ(i.rowsPerStrip.value, 4u); }},
        {"16-bit uncompressed", Grey([](auto& d) { d.Short(kBitsPerSample, {16}); }), Status::kOk,
         [](const tj::IfdInfo& i) { EXPECT_EQ(i.bytesPerRow, 16u); }},
        {"RGB extra samples (0, 2)", Rgb([](auto& d) { d.Short(kExtraSamples, {0, 2}); }, 5),
         Status::kOk,
         [](const tj::IfdInfo& i) { EXPECT_EQ(i.alphaSample, 1); }},
        {"RGB extra samples (1)", Rgb([](auto& d) { d.Short(kExtraSamples, {1}); }, 4), Status::kOk,
         [](const tj::IfdInfo& i) { EXPECT_EQ(i.alphaSample, 0); }},
        {"RGB extra samples (0, 0, 0, 2)",
         Rgb([](auto& d) { d.Short(kExtraSamples, {0, 0, 0, 2}); }, 7), Status::kOk,
         [](const tj::IfdInfo& i) { EXPECT_EQ(i.alphaSample, 3); }},
        {"palette with extra samples",
         Grey([](auto& d) {
             // The value 2 marks an alpha sample in the RGB cases above, but for a palette image
             // it is not taken as one, and -1 stands for none.
             d.Short(kPhotometric, {3}).Short(kSamplesPerPixel, {2}).Short(kExtraSamples, {2});
         }),
         Status::kOk, [](const tj::IfdInfo& i) { EXPECT_EQ(i.alphaSample, -1); }},
        {"grey with surplus samples",
         Grey([](auto& d) { d.Short(kSamplesPerPixel, {3}).Short(kBitsPerSample, {8, 8, 8}); }),
         Status::kOk,
         [](const tj::IfdInfo& i) {
             // Grey needs one sample, so the other two are recorded as extra samples although the
             // file has no such tag. Neither counts as alpha.
             EXPECT_TRUE(i.extraSamples.valid);
             EXPECT_EQ(i.extraSamples.count, 2u);
             EXPECT_EQ(i.alphaSample, -1);
         }},
        {"RGB with a surplus sample before the alpha sample",
         Rgb([](auto& d) { d.Short(kExtraSamples, {2}); }, 5), Status::kOk,
         [](const tj::IfdInfo& i) {
             // Five samples less three colours leave two extras, while the tag describes only one.
             // The count is raised to 2.
             EXPECT_EQ(i.extraSamples.count, 2u);
             // The index counts from the first extra sample, not from the start of the pixel, so 1
             // means the fifth sample here.
             EXPECT_EQ(i.alphaSample, 1);  // the pixel's last sample
         }},
        {"JPEG subsampling defaults",
         Grey([](auto& d) { d.Short(kCompression, {6}).Short(530, {0, 1}); }), Status::kOk,
         [](const tj::IfdInfo& i) {
             // The two factors are handled separately: the horizontal 0 is replaced by 2, while
             // the vertical 1 stays as the file gives it.
             EXPECT_EQ(tj::ElementU32(&i.yCbCrSubSampling, 0), 2u);
             EXPECT_EQ(tj::ElementU32(&i.yCbCrSubSampling, 1), 1u);
         }},
    });
}

// The few cases here that expect kOk sit next to a refused one and mark the limit between them, as
// with 256 and 257 samples per pixel. Keep such pairs together when a limit changes.
TEST(IfdReader, EveryFailureStatus) {
    std::vector<u8> wideRow = Grey([](auto& d) {
        // 524287 is the largest width below the 2^19 limit. Times 65535 samples of 2 bytes this is
        // just under 2^36 bytes, which would wrap in 32-bit arithmetic. The sample count is also
        // above 256, yet the row length is the status reported.
        d.Long(kImageWidth, {524287}).Short(kBitsPerSample, {16}).Short(kSamplesPerPixel, {65535});
    });
    std::vector<u8> truncated = Grey({});
    // The IFD starts at 40, after the header and the 32 data bytes. Width, length and bits per
    // sample are whole; of the fourth entry only tag and type remain, while the entry count still
    // promises nine.
    truncated.resize(8 + 32 + 2 + 12 * 3 + 4);  // IFD cut inside its fourth entry
    RunCases({
        {"no entries", Build([](TiffWriter& w) { w.NewIfd(); }), Status::kNoWidth, nullptr},
        {"IFD cut short", truncated, tj::IfdStatusOf(tj::kStatusStreamError), nullptr},
        {"no length", Grey({}, {kImageLength}), Status::kNoLength, nullptr},
        {"no strips", Grey({}, {kStripOffsets}), Status::kNoStrips, nullptr},
        {"tiles narrower",
         Grey([](auto& d) {
             // Two tiles side by side make up each row, so they cannot stand in for strips as
             // full-width tiles do.
             d.Long(kImageWidth, {32}).Long(kTileWidth, {16}).Long(kTileLength, {16});
             d.Long(kTileOffsets, {8, 8}).Long(kTileByteCounts, {16, 16});
         }, {kStripOffsets}),
         Status::kTileWidth, nullptr},
        {"bits 2", Grey([](auto& d) { d.Short(kBitsPerSample, {2}); }), Status::kSampleDepth,
         nullptr},
        {"16-bit LZW", Grey([](auto& d) { d.Short(kBitsPerSample, {16}).Short(kCompression, {5}); }),
         Status::kSampleDepth, nullptr},
        {"16-bit LZW predictor 2",
         Grey([](auto& d) {
             // The depth is refused for LZW before the predictor matters. The same depth and
             // predictor without compression, in the next case, give kPredictorDepth.
             d.Short(kBitsPerSample, {16}).Short(kCompression, {5}).Short(kPredictor, {2});
         }),
         Status::kSampleDepth, nullptr},
        {"16-bit predictor 2",
         Grey([](auto& d) { d.Short(kBitsPerSample, {16}).Short(kPredictor, {2}); }),
         Status::kPredictorDepth, nullptr},
        {"predictor 3", Grey([](auto& d) { d.Short(kPredictor, {3}); }), Status::kPredictorUnknown,
         nullptr},
        {"planes", Rgb([](auto& d) { d.Short(kPlanarConfig, {2}); }), Status::kPlanar, nullptr},
        {"photometric 4", Grey([](auto& d) { d.Short(kPhotometric, {4}); }),
         Status::kUnsupportedPhotometric, nullptr},
        {"CMYK with 3 samples", Rgb([](auto& d) { d.Short(kPhotometric, {5}); }),
         Status::kSamplesMismatch, nullptr},
        {"RGB with fewer samples than colours and extras",
         Rgb([](auto& d) { d.Short(kExtraSamples, {2}); }, 3), Status::kSamplesMismatch, nullptr},
        {"no byte counts, two strips",
         Grey([](auto& d) { d.Long(kStripOffsets, {8, 24}).Long(kRowsPerStrip, {2}); },
              {kStripByteCounts}),
         Status::kNoByteCounts,
         [](const tj::IfdInfo& i) { EXPECT_EQ(i.pageValid, 0u); }},
        {"JPEG tiles without byte counts",
         Grey([](auto& d) {
             // One tile covers the whole 8 x 4 image, but its size is still demanded. Compare
             // SingleStripByteCountMeasured, where a lone uncompressed strip has its size worked
             // out from the stream.
             d.Short(kCompression, {6}).Long(kTileWidth, {8}).Long(kTileLength, {8});
             d.Long(kTileOffsets, {8});
         }, {kStripOffsets, kStripByteCounts}),
         Status::kNoByteCounts, nullptr},
        {"extra samples below 8 bits",
         Rgb([](auto& d) { d.Short(kBitsPerSample, {4, 4, 4, 4}).Short(kExtraSamples, {2}); }, 4),
         Status::kSampleDepth, nullptr},
        {"width 2^19", Grey([](auto& d) { d.Long(kImageWidth, {524288}); }), tj::IfdStatusOf(tj::kStatusBadValue),
         nullptr},
        {"length 2^19", Grey([](auto& d) { d.Long(kImageLength, {524288}); }), tj::IfdStatusOf(tj::kStatusBadValue),
         nullptr},
        {"32934 with JPEG and 4 samples",
         Grey([](auto& d) {
             // The following case has 3 samples instead of 4 and passes, so neither the tag nor
             // the compression is enough to fail the page.
             d.Short(kCompression, {7}).Short(kSamplesPerPixel, {4}).Short(32934, {1});
         }),
         tj::IfdStatusOf(tj::kStatusStreamError), nullptr},
        {"32934 with JPEG and 3 samples",
         Grey([](auto& d) {
             d.Short(kCompression, {7}).Short(kSamplesPerPixel, {3}).Short(32934, {1});
         }),
         Status::kOk, nullptr},
        // Layouts the scan-line conversion cannot deliver as described.
        {"CMYK 4 bits", Grey([](auto& d) {
             // The sample count is right for CMYK, so it is the depth that fails. The earlier CMYK
             // case has 8-bit samples but only three of them and gives kSamplesMismatch.
             d.Short(kPhotometric, {5}).Short(kSamplesPerPixel, {4});
             d.Short(kBitsPerSample, {4, 4, 4, 4});
         }),
         Status::kSampleDepth, nullptr},
        {"1-bit RGB with 4 samples", Rgb([](auto& d) { d.Short(kBitsPerSample, {1, 1, 1, 1}); }, 4),
         Status::kSampleDepth, nullptr},
        {"grey with 2 extra samples and 1 sample",
         Grey([](auto& d) { d.Short(kExtraSamples, {0, 0}); }), Status::kSampleDepth, nullptr},
        {"palette 4 bits with an extra sample",
         Grey([](auto& d) {
             d.Short(kPhotometric, {3}).Short(kSamplesPerPixel, {2});
             d.Short(kBitsPerSample, {4, 4}).Short(kExtraSamples, {0});
         }),
         Status::kSampleDepth, nullptr},
        {"1-bit grey with 2 samples",
         Grey([](auto& d) { d.Short(kSamplesPerPixel, {2}).Short(kBitsPerSample, {1, 1}); }),
         Status::kSampleDepth, nullptr},
        {"row longer than 32 bits", wideRow, Status::kRowTooLong, nullptr},
        // A stored row holds at most 32 MiB and a pixel at most 256 samples.
        {"row of 32 MiB",
         Grey([](auto& d) { d.Long(kImageWidth, {1u << 17}).Short(kSamplesPerPixel, {256}); }),
         Status::kOk,
         nullptr},
        {"row above 32 MiB",
         Grey([](auto& d) {
             // One pixel more than the case above: (2^17 + 1) x 256 bytes is 32 MiB plus 256
             // bytes, so the limit itself is still allowed.
             d.Long(kImageWidth, {(1u << 17) + 1}).Short(kSamplesPerPixel, {256});
         }),
         Status::kRowTooLong, nullptr},
        {"256 samples per pixel", Grey([](auto& d) { d.Short(kSamplesPerPixel, {256}); }),
         Status::kOk,
         nullptr},
        {"257 samples per pixel", Grey([](auto& d) { d.Short(kSamplesPerPixel, {257}); }),
         Status::kSampleDepth, nullptr},
    });
}

TEST(IfdReader, StripOffsetAgainstStreamSize) {
    TiffWriter w;
    auto& ifd = AddGreyPage(w);
    // The 0 only holds the place. The value word takes 4 bytes whatever it says, so the size
    // measured next stays right when the offset is filled in: 8 + 32 + 2 + 10 x 12 + 4 = 166.
    ifd.Raw(kStripOffsets, 4, 1, 0);
    u32 size = static_cast<u32>(w.Build().size());
    // Offset 166 is the first byte past the end and is refused; 165 is the last byte of the stream
    // and passes, even though the strip claims 32 bytes from there.
    for (u32 offset : {size, size - 1}) {
        SCOPED_TRACE(offset);
        // back() is the entry added by Raw, so nothing may be added to this IFD after it.
        ifd.entries.back().valueWord = offset;
        Opened o(w.Build());
        EXPECT_EQ(o.ReadFirst(),
                  offset == size ? tj::IfdStatusOf(tj::kStatusStreamError) : Status::kOk);
        // The unknown size of an unmeasurable stream disables the test.
        hk::FaultStream::Faults f;
        f.refuseEndSeek = true;
        Opened blind(w.Build(), TJ_FILE_TIFF, f);
        // A size of 0 means unknown, not empty. Taken literally it would put both offsets past the
        // end.
        EXPECT_EQ(blind.s->fileSize, 0u);
        EXPECT_EQ(blind.ReadFirst(), Status::kOk);
    }
}

TEST(IfdReader, FieldBoundsUseTheStreamSizeWhenKnown) {
    // StripByteCounts of 3 values whose offset lies 2 bytes before the end:
    // refused when the stream size is known (the section fails, see the
    // section tests), loaded as far as the stream goes when it is not.
    TiffWriter w;
    auto& ifd = AddGreyPage(w, {kStripByteCounts});
    // Both raw entries are placeholders again, patched by position below: the byte counts are last
    // but one, the description last.
    ifd.Raw(kStripByteCounts, 4, 3, 0);
    ifd.Raw(kImageDescription, 2, 100, 0);
    u32 size = static_cast<u32>(w.Build().size());
    // Three LONGs need 12 bytes and the stream ends after 2, so not even the first value is
    // complete.
    ifd.entries[ifd.entries.size() - 2].valueWord = size - 2;
    // The description runs out too, with 100 bytes claimed and 10 left, and must not fail the page
    // either.
    ifd.entries.back().valueWord = size - 10;
    std::vector<u8> file = w.Build();
    hk::FaultStream::Faults f;
    f.refuseEndSeek = true;
    Opened blind(file, TJ_FILE_TIFF, f);
    EXPECT_EQ(blind.ReadFirst(), Status::kOk);
    // loaded says that an array is held, not how many values were read, and count keeps the 3 of
    // the file. Neither tells that the stream ended early.
    EXPECT_EQ(blind.ifd().stripByteCounts.loaded, 1u);
    EXPECT_EQ(blind.ifd().stripByteCounts.count, 3u);
}

TEST(IfdReader, SingleStripByteCountMeasured) {
    // Strip at 8 in a 10 000-byte stream: the missing count is 9992, and a
    // count past the end is clipped to it.
    for (bool given : {false, true}) {
        SCOPED_TRACE(given);
        std::vector<u8> file =
            given ? Grey([](auto& d) { d.Long(kStripByteCounts, {20000}); }) : Grey({}, {kStripByteCounts});
        // Zero bytes after the IFD make the stream longer without moving anything, so the strip
        // still starts at 8.
        file.resize(10000);
        Opened o(file);
        ASSERT_EQ(o.ReadFirst(), Status::kOk);
        // 10000 - 8 = 9992 in both rounds: once as the measured size, once because 8 + 20000
        // passes the end.
        EXPECT_EQ(tj::ElementU32(&o.ifd().stripByteCounts, 0), 9992u);
        EXPECT_EQ(o.ifd().stripByteCounts.type, tj::kTypeLong);
    }
}

TEST(IfdReader, OutOfMemoryWhileLoading) {
    // RGB, because its three BitsPerSample values take 6 bytes and need an array, while the
    // entries of the grey page all fit in their value words.
    Opened o(Rgb({}));
    // Set only once the stream is open, so that the failure hits the reader and not the session.
    // It is taken back before the status is compared, so that a failed expectation cannot leave it
    // on for later tests.
    tj::MemFailAfter(0);
    Status st = o.ReadFirst();
    tj::MemFailAfter(-1);
    EXPECT_EQ(st, tj::IfdStatusOf(tj::kStatusNoMemory));
}

TEST(IfdReader, LinkWord) {
    std::vector<u8> two = Build([](TiffWriter& w) {
        AddGreyPage(w);
        AddGreyPage(w);
    });
    Opened o(two);
    ASSERT_EQ(o.ReadFirst(), Status::kOk);
    // Both data blocks come before the IFDs, so page 0 is at 8 + 64 = 72 and page 1 at 72 + 114 =
    // 186.
    u32 second = o.s->save.nextIfdOffset;
    EXPECT_GT(second, o.s->firstIfdOffset);
    // A failing IFD still gives its link.
    std::vector<u8> damaged = Build([](TiffWriter& w) {
        AddGreyPage(w, {kImageWidth});
        AddGreyPage(w);
    });
    Opened d(damaged);
    EXPECT_EQ(d.ReadFirst(), Status::kNoWidth);
    // The link has to be stored even though the page is refused, or one damaged page would hide
    // those behind it.
    EXPECT_NE(d.s->save.nextIfdOffset, 0u);
    // A link word in the last four bytes is not followed: the two bytes
    // after it cannot be read.
    std::vector<u8> last = Build([](TiffWriter& w) { AddGreyPage(w).LinkRaw(8); });
    // The file has 154 bytes and the link word fills 150 to 153, right up to the end.
    Opened l(last);
    EXPECT_EQ(l.ReadFirst(), Status::kOk);
    EXPECT_EQ(l.s->save.nextIfdOffset, 0u);
    // Two more bytes are enough for the same link to count. Its target 8 is image data, not an
    // IFD, but only the stored link is checked here and nothing is read from it.
    last.resize(last.size() + 2);
    Opened l2(last);
    EXPECT_EQ(l2.ReadFirst(), Status::kOk);
    EXPECT_EQ(l2.s->save.nextIfdOffset, 8u);
}

TEST(IfdChain, CyclesEndTheChainRestoresReadAgain) {
    // Page 0 -> page 1 -> page 0.
    TiffWriter w;
    AddGreyPage(w);
    AddGreyPage(w).LinkTo(0);
    Opened o(w.Build());
    // Kept in a variable because the test returns to this offset later, as a caller going back to
    // an earlier page would.
    u32 first = o.s->firstIfdOffset;
    ASSERT_EQ(o.Read(first), Status::kOk);
    u32 second = o.s->save.nextIfdOffset;
    ASSERT_NE(second, 0u);
    ASSERT_EQ(o.Read(second), Status::kOk);
    EXPECT_EQ(o.s->save.nextIfdOffset, 0u);  // back to page 0: the chain ends
    // Going back to page 0 on purpose reads it and its successor again.
    ASSERT_EQ(o.Read(first), Status::kOk);
    // The guard must not mistake a deliberate second read for a cycle: page 0 again leads to page
    // 1, and only the link from page 1 back to page 0 is cut.
    EXPECT_EQ(o.s->save.nextIfdOffset, second);
    ASSERT_EQ(o.Read(second), Status::kOk);
    EXPECT_EQ(o.s->save.nextIfdOffset, 0u);

    TiffWriter self;
    // The shortest cycle, an IFD that links to itself, has to end at once.
    AddGreyPage(self).LinkTo(0);
    Opened s(self.Build());
    EXPECT_EQ(s.ReadFirst(), Status::kOk);
    EXPECT_EQ(s.s->save.nextIfdOffset, 0u);
}

TEST(IfdChain, LimitOnTheNumberOfIfds) {
    Opened o(Grey({}));
    // The offsets lie far beyond this small file. ChainLink is given them directly, so the limit
    // can be reached without writing that many IFDs.
    u32 at = 1000;
    // One round fewer than the limit, because n - 1 links name n IFDs: the first offset and one
    // new target per round. A full chain is therefore reached exactly when the loop ends.
    for (u32 i = 0; i + 1 < tj::kMaxChainIfds; ++i, at += 18)
        ASSERT_EQ(tj::ChainLink(o.s, at, at + 18), at + 18) << i;
    EXPECT_EQ(o.s->chain.count, tj::kMaxChainIfds);
    // at is now the last IFD on record, so this link would need one more place and is answered
    // with 0, the end of the chain.
    EXPECT_EQ(tj::ChainLink(o.s, at, at + 18), 0u);
    // Known links inside the chain still answer.
    EXPECT_EQ(tj::ChainLink(o.s, 1000, 1018), 1018u);
}

TEST(Fields, NormaliserPairs) {
    struct Case {
        u16 from;
        std::vector<u8> data;  // host order
        u32 count;
        u16 to;
        tj::ValueStatus status;
        std::vector<u32> want;
    };
    // Writes the low byte first, which is host order on a little-endian machine; the cases below
    // depend on that.
    auto le16 = [](std::initializer_list<u16> v) {
        std::vector<u8> d;
        for (u16 x : v)
            for (int shift : {0, 8}) d.push_back(u8(x >> shift));
        return d;
    };
    auto le32 = [](std::initializer_list<u32> v) {
        std::vector<u8> d;
        for (u32 x : v)
            for (int shift : {0, 8, 16, 24}) d.push_back(u8(x >> shift));
        return d;
    };
    // Values too large for the target are cut to its maximum, not wrapped: 300 becomes 255 as a
    // BYTE and 70000 becomes 65535 as a SHORT. ASCII and SBYTE are known types without a
    // conversion, whereas type 9 is not accepted at all and gives a different status.
    std::vector<Case> cases = {
        {tj::kTypeByte, {1, 2, 3}, 3, tj::kTypeLong, tj::kValueOk, {1, 2, 3}},
        {tj::kTypeShort, le16({300, 7}), 2, tj::kTypeByte, tj::kValueOk, {255, 7}},
        {tj::kTypeLong, le32({70000, 5}), 2, tj::kTypeShort, tj::kValueOk, {65535, 5}},
        {tj::kTypeShort, le16({1, 2, 3}), 3, tj::kTypeLong, tj::kValueOk, {1, 2, 3}},
        {tj::kTypeRational, le32({300, 1, 5, 0}), 2, tj::kTypeLong, tj::kValueOk, {300, 65535}},
        {tj::kTypeAscii, {'a', 'b', 0}, 3, tj::kTypeShort, tj::kStatusCannotConvert, {}},
        {tj::kTypeSbyte, {1}, 1, tj::kTypeShort, tj::kStatusCannotConvert, {}},
        {tj::kTypeShort, le16({1}), 1, tj::kTypeRational, tj::kStatusCannotConvert, {}},
        {9, le32({1}), 1, tj::kTypeLong, tj::kStatusBadValue, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << "->" << c.to);
        tj::TagValue f{};
        f.valid = 1;
        f.type = c.from;
        f.count = c.count;
        // Follows the layout of the record: up to 4 bytes inline, more in an array. Conversions
        // cross that line both ways: three BYTEs fit inline but need 12 bytes as LONG, and two
        // LONGs shrink to 4 bytes as SHORT.
        if (c.data.size() > 4) {
            f.values = tj::MemAlloc(c.data.size());
            std::memcpy(f.values, c.data.data(), c.data.size());
            f.loaded = 1;
        } else {
            std::memcpy(&f.value, c.data.data(), c.data.size());
        }
        EXPECT_EQ(tj::NormaliseField(&f, c.to), c.status);
        if (c.status == tj::kValueOk) {
            EXPECT_EQ(f.type, c.to);
            for (u32 i = 0; i < c.want.size(); ++i) EXPECT_EQ(tj::ElementU32(&f, i), c.want[i]);
        }
        // Also reached after a refused conversion, so NormaliseField has to leave a record that
        // can still be released.
        tj::FreeField(&f);
    }
    // A record that claims an array it does not have.
    tj::TagValue bad{};
    // Five SHORTs need 10 bytes and cannot be inline, yet loaded is 0 and values is null. The
    // count must not be trusted here, as reading the elements would run past the value word.
    bad.valid = 1;
    bad.type = tj::kTypeShort;
    bad.count = 5;
    EXPECT_EQ(tj::NormaliseField(&bad, tj::kTypeLong), tj::kStatusCannotConvert);
}

TEST(Fields, EntryReaderKeepsInlineDataInStoredOrder) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big);
        TiffWriter w(big);
        // Both entries fill their value words exactly: three letters with the closing zero, and
        // two SHORTs. The IFD has no width, which does not matter as the page checks are not
        // called.
        w.NewIfd().Ascii(kDocumentName, "abc").Short(kBitsPerSample, {3, 4});
        std::vector<u8> file = w.Build();
        Opened o(file);
        tj::RawEntry e;
        // Skips the 2-byte entry count. Each entry takes 12 bytes, so the second one is at first +
        // 12.
        u32 first = o.s->firstIfdOffset + 2;
        ASSERT_EQ(tj::ReadEntry(o.s, o.s->byteOrder, first, &e), tj::kValueOk);
        EXPECT_EQ(e.tag, kDocumentName);
        EXPECT_EQ(e.count, 4u);
        // Compares 4 bytes, the closing zero included. In the big-endian round this fails if the
        // word is swapped while the entry is read, before its type is considered.
        EXPECT_EQ(std::memcmp(&e.valueWord, "abc", 4), 0);
        tj::TagValue f;
        ASSERT_EQ(tj::LoadField(o.s, o.s->byteOrder, e, first, &f), tj::kValueOk);
        EXPECT_EQ(std::memcmp(&f.value, "abc", 4), 0);
        ASSERT_EQ(tj::ReadEntry(o.s, o.s->byteOrder, first + 12, &e), tj::kValueOk);
        // f can be loaded again without FreeField because the text was inline and left no array to
        // release.
        ASSERT_EQ(tj::LoadField(o.s, o.s->byteOrder, e, first + 12, &f), tj::kValueOk);
        // Only now does the type decide the swapping, one SHORT at a time: the big-endian bytes 00
        // 03 00 04 become 3 and 4.
        EXPECT_EQ(tj::ElementU32(&f, 0), 3u);
        EXPECT_EQ(tj::ElementU32(&f, 1), 4u);
        EXPECT_EQ(f.entryPos, first + 12);
    }
}

TEST(Fields, ArrayReaderInChunks) {
    std::vector<u32> values(3000);
    // Every value differs and they go up to 20993, so a chunk put in the wrong place or bytes in
    // the wrong order show up in the comparison.
    for (u32 i = 0; i < values.size(); ++i) values[i] = i * 7;
    for (bool big : {false, true}) {
        TiffWriter w(big);
        std::vector<u8> data;
        // Put32 writes in the order of this writer, so the array in the file matches the byte
        // order that the reader is told.
        for (u32 v : values) w.Put32(&data, v);
        u32 at = w.AddData(data);
        // Gives the file a page so that it opens as usual. It comes after the array, whose offset
        // stays 8.
        AddGreyPage(w);
        Opened o(w.Build());
        std::vector<u32> out(values.size());
        // 3000 LONGs are 12000 bytes, so they pass through this buffer in no fewer than three
        // rounds, the last one not full.
        std::vector<u8> scratch(4096);
        EXPECT_EQ(tj::ReadArray(o.s, o.s->byteOrder, at, 3000, tj::kTypeLong, out.data(),
                                scratch.data()),
                  tj::kValueOk);
        EXPECT_EQ(out, values);
        // UNDEFINED is refused even though the offset and count are good, so the type is what
        // fails.
        EXPECT_EQ(tj::ReadArray(o.s, o.s->byteOrder, at, 3, tj::kTypeUndefined, out.data(),
                                scratch.data()),
                  tj::kStatusBadValue);
        // The offset 2^30 is far past the end, which must be reported as a stream error and not as
        // a short array.
        EXPECT_EQ(tj::ReadArray(o.s, o.s->byteOrder, 1u << 30, 3, tj::kTypeLong, out.data(),
                                scratch.data()),
                  tj::kStatusStreamError);
    }
}

}  // namespace
