// The reporters: the extended walks (TIFF, Exif, GPS, interoperability),
// the basic reporter, JPEG comments; bad offsets, cycles, huge streams.
#include <cstring>
#include <functional>

#include "meta_rig.h"
#include "support/tiff_writer.h"

namespace tjt {
namespace {

using Tokens = std::vector<std::string>;

// Turns plain characters into UTF-16 units, low byte first whatever the file's byte order. With
// `zero` a terminating unit is added, so "Hi" becomes 6 bytes.
std::vector<u8> Utf16Le(const std::string& s, bool zero = true) {
    std::vector<u8> v;
    for (char c : s) v.push_back(static_cast<u8>(c)), v.push_back(0);
    if (zero) v.push_back(0), v.push_back(0);
    return v;
}

// Builds a file whose entries point at IFDs: `build` is run once to learn
// the IFD offsets (they depend only on sizes) and again with them.
template <typename F>
std::vector<u8> WithOffsets(int ifds, bool big, std::vector<u32>* offsets, F build) {
    // The first pass sees only zeros as offsets. `build` must therefore create at least `ifds`
    // IFDs and write the same sizes whatever values it is given, or the offsets learned here would
    // be wrong in the second pass. Index i is the i-th IFD made.
    std::vector<u32> off(static_cast<size_t>(ifds), 0);
    {
        TiffWriter w(big);
        build(w, off);
        for (int i = 0; i < ifds; ++i) off[static_cast<size_t>(i)] = w.IfdOffset(i);
    }
    TiffWriter w(big);
    build(w, off);
    if (offsets) *offsets = off;
    return w.Build();
}

// A TIFF held in memory with a rig over it. The members are built in the order declared, and `rig`
// needs `stream`, which needs `bytes`, so that order must stay. `bytes` also lets a test open the
// same file a second time with fresh state.
struct Doc {
    explicit Doc(std::vector<u8> b, hk::HostSettings hs = {})
        : bytes(std::move(b)), stream(bytes), rig(stream, TJ_FILE_TIFF, hs) {}
    // A size of 0 leaves the reporter to measure the stream. The result is the next free property
    // number, so 500 means that nothing was reported.
    u32 Extended(u32 ifd = 8, bool big = false, u32 size = 0) {
        return tj::PutTiffProperties(rig.s(), 0, ifd, size, 500, 500, big ? tj::kOrderMM : tj::kOrderII);
    }
    std::vector<u8> bytes;
    hk::MemoryStream stream;
    MetaRig rig;
};

TEST(MetaTiffWalk, FieldsNamesAndCount) {
    TiffWriter w;
    w.NewIfd().Short(256, {640}).Ascii(271, "Canon").Long(273, {1, 2, 3, 4, 5, 6, 7, 8})
        .Short(258, {8, 8, 8}).Short(277, {3});
    Doc d(w.Build());
    // Five entries but only three properties: the eight strip offsets (273) and the three SHORTs
    // of 258 are several numbers each, and such entries are left out without using up a number.
    EXPECT_EQ(d.Extended(), 503u);
    // The extended reporter sends a text with its terminating zero, and a tag without a name of
    // its own appears as TIFF_ and its number.
    EXPECT_EQ(NameValues(d.rig.props()),
              (Tokens{"ImageWidth=640", std::string("Make=Canon") + '\0', "TIFF_277=3"}));
    Tokens t = d.rig.Trace();
    EXPECT_EQ(t[0], "F+FFF001F5");  // the formats come first
    EXPECT_EQ(d.rig.props()[0].number, 500u);
    EXPECT_EQ(d.rig.props()[1].number, 501u);
}

TEST(MetaTiffWalk, SubIfdsFollowInTheirOrder) {
    // IFD0: GPS pointer before the Exif pointer; Exif IFD with an interop
    // pointer; the interop IFD; the GPS IFD.
    std::vector<u32> o;
    Doc d(WithOffsets(4, false, &o, [](TiffWriter& w, const std::vector<u32>& off) {
        // The link words are 0, so the other IFDs can be reached only through the pointer entries.
        w.NewIfd().Raw(34853, 4, 1, off[3]).Ascii(272, "M").Raw(34665, 4, 1, off[1]).LinkRaw(0);
        w.NewIfd().Rational(33434, {{1, 200}}).Undefined(36864, {'0', '2', '3', '0'})
            .Undefined(37500, std::vector<u8>(40, 7)).Raw(40965, 4, 1, off[2]).LinkRaw(0);
        w.NewIfd().Ascii(1, "R98").LinkRaw(0);
        w.NewIfd().Ascii(1, "N").Rational(2, {{1, 1}, {2, 1}, {3, 1}}).Byte(0, {2, 3, 0, 0})
            .LinkRaw(0);
    }));
    // Eight properties, 500 to 507. The 40 undefined bytes, the three GPS rationals and the four
    // GPS version bytes take no number.
    EXPECT_EQ(d.Extended(), 508u);
    // All of IFD0 comes first, then the Exif IFD, its interoperability IFD and last the GPS IFD,
    // although IFD0 names the GPS pointer before the Exif one.
    EXPECT_EQ(NameValues(d.rig.props()),
              (Tokens{"TIFF_34853=" + std::to_string(o[3]), std::string("Model=M") + '\0',
                      "TIFF_34665=" + std::to_string(o[1]), "EXIF_33434=1/200",
                      "EXIF_36864=0230", "EXIF_40965=" + std::to_string(o[2]),
                      std::string("EXIF_INTEROP_1=R98") + '\0', std::string("EXIF_GPS_1=N") + '\0'}));
    EXPECT_EQ(d.rig.ValueOf(507), (Tokens{"c78", "c0"}));
}

// Pointers written with the IFD type (13) are followed as LONG offsets by
// both reporters, in both byte orders.
TEST(MetaTiffWalk, PointersOfTypeIfdAreFollowed) {
    // MetaReadEntry leaves the value of a type 13 entry as stored, so in a big-endian file the
    // reporters have to put the offset into host order themselves. The little-endian pass alone
    // would not show that.
    for (bool big : {false, true}) {
        SCOPED_TRACE(big);
        std::vector<u32> o;
        Doc d(WithOffsets(4, big, &o, [](TiffWriter& w, const std::vector<u32>& off) {
            w.NewIfd().Raw(34665, 13, 1, off[1]).Raw(34853, 13, 1, off[3]).LinkRaw(0);
            w.NewIfd().Ascii(36867, "2020").Raw(40965, 13, 1, off[2]).LinkRaw(0);
            w.NewIfd().Ascii(1, "R98").LinkRaw(0);
            w.NewIfd().Ascii(1, "N").LinkRaw(0);
        }));
        d.Extended(8, big);
        EXPECT_EQ(NameValues(d.rig.props()),
                  (Tokens{"TIFF_34665=" + std::to_string(o[1]), "TIFF_34853=" + std::to_string(o[3]),
                          std::string("DateTimeOriginal=2020") + '\0',
                          "EXIF_40965=" + std::to_string(o[2]), std::string("EXIF_INTEROP_1=R98") + '\0',
                          std::string("EXIF_GPS_1=N") + '\0'}));
        Doc b(d.bytes);
        tj::PutBasicProperties(b.rig.s(), 0, 8, big ? tj::kOrderMM : tj::kOrderII);
        // From the same file the basic reporter gives only the Exif date: no pointer values,
        // nothing from the GPS or interoperability IFDs, and no terminating zero.
        EXPECT_EQ(NameValues(b.rig.props()), (Tokens{"DateTimeOriginal=2020"}));
    }
}

TEST(MetaTiffWalk, PointersThatAreNotOffsetsAreNotFollowed) {
    TiffWriter w;
    w.NewIfd().Short(34665, {8}).Byte(34853, {8, 0, 0, 0});  // SHORT 8 is IFD0 itself
    Doc d(w.Build());
    // Following the SHORT would walk IFD0 a second time and add properties named EXIF_. It is
    // reported as an ordinary number instead, while the four BYTEs are not reported at all.
    d.Extended();
    EXPECT_EQ(NameValues(d.rig.props()), (Tokens{"TIFF_34665=8"}));
}

TEST(MetaTiffWalk, XpTexts) {
    for (bool big : {false, true}) {
        TiffWriter w(big);
        std::vector<u8> big70k;
        // Every seventh unit is zero, which makes 5000 of the 35000. Zero units are not sent,
        // hence the 30000 characters expected below.
        for (int i = 0; i < 35000; ++i) big70k.push_back(i % 7 ? 'a' : 0), big70k.push_back(0);
        w.NewIfd()
            .Byte(40091, Utf16Le("Hi"))                            // count 6, at an offset
            .Byte(40092, Utf16Le("Ok", false))                     // count 4, in the value field
            .Byte(40093, big70k)                                   // 70 000 bytes
            .Short(40094, {'a', 'b', 0})                           // units as SHORT values
            .Short(40095, {'H', 'i'});                             // two SHORTs in the value field
        Doc d(w.Build());
        EXPECT_EQ(d.Extended(0 + 8, big), 505u);
        EXPECT_EQ(d.rig.ValueOf(500), (Tokens{"c72", "c105"}));
        EXPECT_EQ(d.rig.ValueOf(501), (Tokens{"c79", "c107"}));
        EXPECT_EQ(d.rig.ValueOf(502).size(), 30000u);
        EXPECT_EQ(d.rig.props()[0].charset, "unicode");
        EXPECT_EQ(d.rig.props()[0].value, "Hi");
        // SHORT units in a big-endian file are stored high byte first and
        // still taken low byte first.
        EXPECT_EQ(d.rig.props()[3].value.size(), big ? 2u * 3 : 2u) << big;
        // Unlike the SHORTs stored at an offset, two SHORTs in the value field are already in host
        // order after MetaReadEntry, so "Hi" comes out right in both kinds of file.
        EXPECT_EQ(d.rig.ValueOf(504), (Tokens{"c72", "c105"}));
        // The basic reporter reads the value field the same way.
        TiffWriter b(big);
        b.NewIfd().Short(40095, {'H', 'i'}).Byte(40091, {'O', 0, 'k', 0});
        Doc e(b.Build());
        tj::PutBasicProperties(e.rig.s(), 0, 8, big ? tj::kOrderMM : tj::kOrderII);
        EXPECT_EQ(e.rig.ValueOf(500), (Tokens{"c72", "c105"}));
        EXPECT_EQ(e.rig.ValueOf(501), (Tokens{"c79", "c107"}));
    }
}

TEST(MetaTiffWalk, TitlePastTheEndEndsTheWalkButTheExifIfdIsReported) {
    std::vector<u32> o;
    Doc d(WithOffsets(2, false, &o, [](TiffWriter& w, const std::vector<u32>& off) {
        // The title claims 1000 bytes from 0x40, far more than the file has, so the Make after it
        // is never reached. The Exif pointer stands before it and has already been noted, so its
        // IFD is still walked.
        w.NewIfd().Raw(34665, 4, 1, off[1]).Raw(40091, 1, 1000, 0x40).Ascii(271, "X").LinkRaw(0);
        w.NewIfd().Ascii(36867, "2020:01:01 00:00:00").LinkRaw(0);
    }));
    d.Extended();
    EXPECT_EQ(NameValues(d.rig.props()),
              (Tokens{"TIFF_34665=" + std::to_string(o[1]),
                      std::string("DateTimeOriginal=2020:01:01 00:00:00") + '\0'}));
}

TEST(MetaTiffWalk, BadTablesAndSizes) {
    TiffWriter w;
    w.NewIfd().Short(256, {1}).Short(257, {2});
    std::vector<u8> good = w.Build();
    {
        // Entry count 0xFFFF: the table would run past the stream.
        std::vector<u8> b = good;
        // Bytes 8 and 9 are the entry count of IFD0. 65535 entries would need 2 + 65535 * 12 =
        // 786422 bytes.
        b[8] = b[9] = 0xFF;
        Doc d(b);
        EXPECT_EQ(d.Extended(), 500u);
        EXPECT_TRUE(d.rig.Trace().empty());
    }
    {
        // IFD offsets past the end or wrapping around 2^32.
        Doc d(good);
        EXPECT_EQ(d.Extended(4000), 500u);
        // 0xFFFFFFFE plus the 2 bytes of the count word is 0 in 32 bits, so a bound checked on a
        // wrapped sum would let this offset through.
        EXPECT_EQ(d.Extended(0xFFFFFFFEu), 500u);
        EXPECT_TRUE(d.rig.Trace().empty());
    }
    {
        // A size of 0 with a stream that cannot seek to its end.
        hk::MemoryStream inner(good);
        hk::FaultStream::Faults f;
        f.refuseEndSeek = true;
        hk::FaultStream m(inner, f);
        MetaRig rig(m);
        EXPECT_EQ(tj::PutTiffProperties(rig.s(), 0, 8, 0, 500, 500, tj::kOrderII), 500u);
        EXPECT_TRUE(rig.Trace().empty());
        // The basic reporter bounded by the unknown size reports nothing.
        ASSERT_EQ(rig.s()->fileSize, 0u);
        tj::PutBasicProperties(rig.s(), 0, 8, tj::kOrderII);
        EXPECT_TRUE(rig.props().empty());
    }
}

TEST(MetaTiffWalk, PositionsAreRestored) {
    TiffWriter w;
    // Both values are too long for the value field, so the walk has to leave the table and come
    // back to it before the position is finally restored.
    w.NewIfd().Ascii(270, std::string(5000, 'd')).Rational(282, {{72, 1}});
    Doc d(w.Build());
    tj::MetaSeek(d.rig.io(), 5);
    EXPECT_EQ(tj::MetaGetByte(d.rig.io()), 0u);
    d.Extended();
    // Position 6 is the seek to 5 plus the one byte read after it. That byte belongs to the
    // header's IFD offset, 08 00 00 00, hence the 0.
    EXPECT_EQ(tj::MetaTell(d.rig.io()), 6u);
    EXPECT_EQ(d.rig.props().size(), 2u);
    // Basic reporter and comments restore the host stream position.
    HostStream* h = d.stream.handle();
    h->seek(h, TJ_SEEK_SET, 17);
    tj::PutBasicProperties(d.rig.s(), 0, 8, tj::kOrderII);
    u32 pos = 0;
    h->tell(h, &pos);
    EXPECT_EQ(pos, 17u);
    // No real comment starts here. The bytes 00 0E at offset 9 merely look like a length word of
    // 14, and only the stream position afterwards matters.
    u32 positions[1] = {9};
    tj::PutJpegComments(d.rig.s(), positions, 1);
    h->tell(h, &pos);
    EXPECT_EQ(pos, 17u);
}

// A stream of `size` bytes: `head` and then zeros.
class HugeStream : public hk::Stream {
public:
    HugeStream(std::vector<u8> head, u64 size) : head_(std::move(head)), size_(size) {}
    i32 Read(void* buf, u32 count, u32* got) override {
        // At or past the end n is 0. Testing the position first also keeps the unsigned
        // subtraction from wrapping.
        u64 n = pos_ < size_ ? std::min<u64>(count, size_ - pos_) : 0;
        u8* out = static_cast<u8*>(buf);
        for (u64 i = 0; i < n; ++i) out[i] = pos_ + i < head_.size() ? head_[pos_ + i] : 0;
        pos_ += n;
        *got = static_cast<u32>(n);
        // The end of the stream is not an error: the call succeeds and `got` is simply smaller
        // than `count`.
        return 0;
    }
    u64 Size() const override { return size_; }

private:
    std::vector<u8> head_;
    u64 size_;
};

TEST(MetaTiffWalk, StreamsOf2GiBAndMoreAreNotRead) {
    TiffWriter w;
    w.NewIfd().Short(256, {1}).Ascii(271, "Make");
    // The first size is exactly 2 GiB, the smallest one refused here. The second is 5 GiB, whose
    // low 32 bits are 0x40000000; cut to a u32 it would pass for an ordinary 1 GiB stream.
    for (u64 size : {u64(0x80000000ull), u64(0x140000000ull)}) {
        HugeStream m(w.Build(), size);
        MetaRig rig(m);
        EXPECT_EQ(tj::PutTiffProperties(rig.s(), 0, 8, 0, 500, 500, tj::kOrderII), 500u);
        // Besides the measured size, the one the rig recorded when it opened the stream must lead
        // to a refusal too.
        EXPECT_EQ(tj::PutTiffProperties(rig.s(), 0, 8, rig.s()->fileSize, 500, 500, tj::kOrderII), 500u);
        tj::PutBasicProperties(rig.s(), 0, 8, tj::kOrderII);
        tj::IfdEntry e{};
        EXPECT_EQ(tj::MetaFindTag(rig.s(), 0, 8, 0, 256, &e, tj::kOrderII), 0xFFFF);
        EXPECT_TRUE(rig.Trace().empty()) << size;
    }
}

TEST(MetaTiffWalk, ExifPointersToThemselvesEnd) {
    // IFD0's Exif pointer points at IFD0; the Exif IFD's interop pointer at
    // the Exif IFD: each IFD is walked once per kind, nothing loops.
    TiffWriter w;
    w.NewIfd().Raw(34665, 4, 1, 8).Raw(34853, 4, 1, 8).Raw(40965, 4, 1, 8);
    Doc d(w.Build());
    // Four walks over the same three entries, as TIFF, Exif, interoperability and GPS: 500 + 4 * 3
    // = 512.
    EXPECT_EQ(d.Extended(), 512u);
    Tokens names;
    for (const hk::Property& p : d.rig.props()) names.push_back(p.name);
    EXPECT_EQ(names, (Tokens{"TIFF_34665", "TIFF_34853", "TIFF_40965", "EXIF_34665",
                             "EXIF_34853", "EXIF_40965", "EXIF_INTEROP_34665",
                             "EXIF_INTEROP_34853", "EXIF_INTEROP_40965", "EXIF_GPS_34665",
                             "EXIF_GPS_34853", "EXIF_GPS_40965"}));
}

// ---- Basic reporter --------------------------------------------------------------

TEST(MetaBasic, NumbersTextsAndUnits) {
    TiffWriter w;
    w.NewIfd()
        .Short(256, {640})
        .Short(257, {0})
        .Ascii(271, "Canon")
        .Byte(272, {'Z'})
        .Byte(305, {0})
        .Byte(40091, Utf16Le("Hi"))
        .Long(40962, {1234567})
        .Ascii(700, "not reported")
        .Undefined(37510, [] {
            // A UserComment opens with an eight-byte character code. It selects the character set
            // and is not part of the text, so only "ok" is reported.
            std::vector<u8> v{'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'o', 'k'};
            return v;
        }());
    Doc d(w.Build());
    tj::StreamRec* s = d.rig.s();
    tj::PutBasicProperties(s, 0, 8, tj::kOrderII);
    // The sum follows the entries: 2 for ImageWidth, 1 each for Make, Model and Title, 2 for
    // PixelXDimension, 1 for UserComment. A number moves the counter on by two and a text by one.
    // The ImageLength of 0, the Software of one zero byte and tag 700 use up nothing.
    EXPECT_EQ(s->save.propertyCounter, 500u + 2 + 1 + 1 + 1 + 2 + 1);
    Tokens t = d.rig.Trace();
    // The exact event order of one numeric property: open, character set, name, the definition of
    // its number format, the choice of that format, the number, close. Here the format is defined
    // inside the property, whereas the extended reporter sends its formats ahead of all
    // properties.
    Tokens width = {"P+500", "cs30100", "N+"};
    for (char c : std::string("ImageWidth"))
        width.push_back(std::string("c") + std::to_string(int(c)));
    width.insert(width.end(), {"N-", "F+1F5"});
    for (int i = 0; i < 13; ++i) width.push_back("e101");
    width.insert(width.end(), {"F-1F5", "fmt1F5", "n1:640", "P-500"});
    // Only the start of the trace is compared, so changes to later properties do not show here.
    EXPECT_EQ(Tokens(t.begin(), t.begin() + width.size()), width);
    EXPECT_EQ(d.rig.ValueOf(502), (Tokens{"c67", "c97", "c110", "c111", "c110"}));
    EXPECT_EQ(d.rig.ValueOf(503), Tokens{"c90"});  // count 1, a non-zero byte: that byte
    EXPECT_EQ(d.rig.ValueOf(504), (Tokens{"c72", "c105"}));
    EXPECT_EQ(NameValues(d.rig.props()),
              (Tokens{"ImageWidth=640", "Make=Canon", "Model=Z", "Title=Hi",
                      "PixelXDimension=1234567", "UserComment=ok"}));
    EXPECT_EQ(d.rig.props()[3].charset, "unicode");
}

// A text's last byte is dropped only when it is its terminating zero, in the
// value field and stored at an offset alike; a UserComment is sent whole. A
// SLONG dimension that is not negative gives its value, a negative one 0.
TEST(MetaBasic, LastByteOfATextAndSignedDimensions) {
    using Ifd = TiffWriter::Ifd;
    struct Case {
        const char* name;
        // A function rather than finished bytes, so that each case can be written once in either
        // byte order.
        std::function<void(Ifd&)> add;
        // A std::string, since some expected values contain zero bytes; those are built with an
        // explicit length, 9 + 6 = 15 for "Software=ab\0cde".
        std::string expect;
    };
    // The `false` passed to Ascii leaves out the terminating zero, so the count equals the number
    // of letters. "EOS5" then fills all four bytes of the value field and must not lose its last
    // letter. For the dimensions, a signed LONG is accepted, while a signed SHORT yields 0 even
    // when it is positive.
    const Case cases[] = {
        {"stored, terminated", [](Ifd& i) { i.Ascii(271, "Canon"); }, "Make=Canon"},
        {"stored, not terminated (count 22 for 22 letters)",
         [](Ifd& i) { i.Ascii(271, "EXAMPLE CAMERA COMPANY", false); },
         "Make=EXAMPLE CAMERA COMPANY"},
        {"date and time, not terminated",
         [](Ifd& i) { i.Ascii(36867, "2019:05:04 10:47:21", false); },
         "DateTimeOriginal=2019:05:04 10:47:21"},
        {"stored, a zero inside, none at the end",
         [](Ifd& i) { i.Ascii(305, std::string("ab\0cde", 6), false); },
         std::string("Software=ab\0cde", 15)},
        {"value field, terminated", [](Ifd& i) { i.Ascii(272, "Z8"); }, "Model=Z8"},
        {"value field, not terminated", [](Ifd& i) { i.Ascii(272, "Z80", false); }, "Model=Z80"},
        {"value field, four letters", [](Ifd& i) { i.Ascii(272, "EOS5", false); }, "Model=EOS5"},
        {"count 1, one letter", [](Ifd& i) { i.Byte(272, {'Z'}); }, "Model=Z"},
        {"UserComment whole",
         [](Ifd& i) { i.Undefined(37510, {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'o', 'k', 0}); },
         std::string("UserComment=ok\0", 15)},
        {"SLONG dimension", [](Ifd& i) { i.Raw(40962, 9, 1, 4000); }, "PixelXDimension=4000"},
        {"SLONG dimension, largest", [](Ifd& i) { i.Raw(40963, 9, 1, 0x7FFFFFFF); },
         "PixelYDimension=2147483647"},
        {"negative SLONG dimension", [](Ifd& i) { i.Raw(40963, 9, 1, u32(-3000)); },
         "PixelYDimension=0"},
        {"SSHORT dimension", [](Ifd& i) { i.Raw(40962, 8, 1, 3000); }, "PixelXDimension=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool big : {false, true}) {
            TiffWriter w(big);
            c.add(w.NewIfd());
            Doc d(w.Build());
            tj::PutBasicProperties(d.rig.s(), 0, 8, big ? tj::kOrderMM : tj::kOrderII);
            EXPECT_EQ(NameValues(d.rig.props()), Tokens{c.expect}) << (big ? "MM" : "II");
        }
    }
}

TEST(MetaBasic, BigEndianAndUserCommentCodes) {
    TiffWriter w(true);
    // The code "UNICODE" and a zero, then "Hi" as UTF-16 with the high byte first and no byte
    // order mark.
    std::vector<u8> uc{'U', 'N', 'I', 'C', 'O', 'D', 'E', 0, 0, 'H', 0, 'i'};
    w.NewIfd().Short(257, {480}).Undefined(37510, uc).Ascii(306, "2001:02:03 04:05:06");
    Doc d(w.Build());
    tj::PutBasicProperties(d.rig.s(), 0, 8, tj::kOrderMM);
    EXPECT_EQ(NameValues(d.rig.props()),
              (Tokens{"ImageLength=480", "UserComment=Hi", "DateTime=2001:02:03 04:05:06"}));
    EXPECT_EQ(d.rig.props()[1].charset, "unicode");
}

TEST(MetaBasic, ExifChainsAndCycles) {
    // IFD0 -> Exif A -> Exif B -> A (a cycle of two); A also points at
    // itself in a second entry and holds a GPS pointer, which is not
    // followed.
    Doc d(WithOffsets(3, false, nullptr, [](TiffWriter& w, const std::vector<u32>& off) {
        w.NewIfd().Ascii(271, "zero").Raw(34665, 4, 1, off[1]).LinkRaw(0);
        w.NewIfd().Ascii(272, "A").Raw(34853, 4, 1, 8).Raw(34665, 4, 1, off[2])
            .Raw(34665, 4, 1, off[1]).LinkRaw(0);
        w.NewIfd().Ascii(305, "B").Raw(34665, 4, 1, off[1]).LinkRaw(0);
    }));
    tj::PutBasicProperties(d.rig.s(), 0, 8, tj::kOrderII);
    // Each IFD is reported once, in the order reached. The second pointer in A and the one in B
    // lead back to an IFD already seen and add nothing.
    EXPECT_EQ(NameValues(d.rig.props()), (Tokens{"Make=zero", "Model=A", "Software=B"}));

    // A chain of 30 Exif IFDs ends after 16.
    Doc e(WithOffsets(30, false, nullptr, [](TiffWriter& w, const std::vector<u32>& off) {
        // IFD i points at IFD i + 1, and the last one holds 0. Each has a single Make, so the
        // number of properties equals the number of IFDs walked.
        for (int i = 0; i < 30; ++i)
            w.NewIfd().Ascii(271, std::string("m") + std::to_string(i))
                .Raw(34665, 4, 1, i + 1 < 30 ? off[static_cast<size_t>(i) + 1] : 0).LinkRaw(0);
    }));
    tj::PutBasicProperties(e.rig.s(), 0, 8, tj::kOrderII);
    // The limit counts IFD0 as well: the properties are m0 to m15, that is IFD0 and 15 Exif IFDs
    // after it.
    EXPECT_EQ(e.rig.props().size(), 16u);

    // Self-pointing Exif IFD0.
    TiffWriter self;
    self.NewIfd().Ascii(271, "s").Raw(34665, 4, 1, 8);
    Doc f(self.Build());
    tj::PutBasicProperties(f.rig.s(), 0, 8, tj::kOrderII);
    // The basic reporter does not walk IFD0 again as an Exif IFD, whereas the extended one does so
    // once per kind.
    EXPECT_EQ(f.rig.props().size(), 1u);
}

TEST(MetaBasic, TextsBeyondTheStreamAreSkipped) {
    TiffWriter w;
    // Offset 0x30 is inside the file, but 100 bytes from there are not. The second count is chosen
    // to wrap: 0x30 + 0xFFFFFFFF is 0x2F in 32 bits, which looks like an end within the stream.
    w.NewIfd().Raw(270, 2, 100, 0x30).Raw(271, 2, 0xFFFFFFFFu, 0x30).Ascii(272, "ok");
    Doc d(w.Build());
    tj::PutBasicProperties(d.rig.s(), 0, 8, tj::kOrderII);
    // A text that does not fit costs only its own entry and the walk goes on to Model, unlike a
    // title past the end in the extended reporter.
    EXPECT_EQ(NameValues(d.rig.props()), Tokens{"Model=ok"});
}

TEST(MetaBasic, PrefixedHeader) {
    TiffWriter w;
    w.SetPrefix(std::vector<u8>(40, 0));
    w.NewIfd().Ascii(271, "Pre").Short(256, {3});
    std::vector<u8> bytes = w.Build();
    hk::MemoryStream m(bytes);
    MetaRig rig(m, TJ_FILE_TIFF_PREFIXED);
    ASSERT_EQ(rig.s()->tiffBase, 40u);
    // The IFD offset counts from the TIFF header, not from the start of the stream: with base 40
    // and offset 8 the table is at 48.
    tj::PutBasicProperties(rig.s(), 40, 8, tj::kOrderII);
    EXPECT_EQ(NameValues(rig.props()), (Tokens{"Make=Pre", "ImageWidth=3"}));
    // Empties the collected list, so that the next check sees the extended reporter's properties
    // alone.
    rig.props().clear();
    tj::PutTiffProperties(rig.s(), 40, 8, 0, 600, 600, tj::kOrderII);
    EXPECT_EQ(NameValues(rig.props()), (Tokens{std::string("Make=Pre") + '\0', "ImageWidth=3"}));
}

TEST(MetaIfdMetadata, ChoosesTheReporterAndKeepsTheCounter) {
    TiffWriter w;
    w.NewIfd().Ascii(271, "Make").Short(259, {1});
    Doc d(w.Build());
    tj::StreamRec* s = d.rig.s();
    tj::PutIfdMetadata(s, 0, 8, tj::kOrderII);
    // The basic reporter does not know tag 259, so only Make takes a number.
    EXPECT_EQ(s->save.propertyCounter, 501u);
    s->extendedMetadata = 1;
    tj::PutIfdMetadata(s, 0, 8, tj::kOrderII);
    // The extended reporter goes on from 501 and adds Make and TIFF_259. Starting again at 500
    // would give two properties the same number.
    EXPECT_EQ(s->save.propertyCounter, 503u);
    EXPECT_EQ(NameValues(d.rig.props()),
              (Tokens{"Make=Make", std::string("Make=Make") + '\0', "TIFF_259=1"}));
}

// ---- Comments ----------------------------------------------------------------------

TEST(MetaComments, LengthsAndOrder) {
    std::vector<u8> b = {0xFF, 0xD8};
    auto com = [&](const std::string& text) {
        // PutJpegComments wants the offset of the length word, which follows the two marker bytes.
        // The length is stored high byte first and counts its own two bytes, so "first" has length
        // 7.
        u32 at = static_cast<u32>(b.size()) + 2;
        b.insert(b.end(), {0xFF, 0xFE, static_cast<u8>((text.size() + 2) >> 8),
                           static_cast<u8>(text.size() + 2)});
        b.insert(b.end(), text.begin(), text.end());
        return at;
    };
    u32 pos[5];
    pos[0] = com("first");
    pos[1] = com("");
    // 301 bytes of text give a length of 303, or 0x012F, so both length bytes matter.
    pos[2] = com(std::string(300, 'x') + '\0');
    pos[3] = com("second");
    b.insert(b.end(), {0xFF, 0xFE, 0x01, 0x00, 'c', 'u'});  // 254 bytes announced, 2 there
    // Steps back over 'c', 'u' and the two length bytes to the length word.
    pos[4] = static_cast<u32>(b.size()) - 4;
    hk::MemoryStream m(b);
    MetaRig rig(m, TJ_FILE_JPEG);
    tj::PutJpegComments(rig.s(), pos, 5);
    Tokens names;
    for (const hk::Property& p : rig.props()) names.push_back(std::to_string(p.number) + p.name);
    EXPECT_EQ(names, (Tokens{"500Comment", "501Comment", "502Comment", "503Comment", "504Comment"}));
    EXPECT_EQ(rig.props()[0].value, "first");
    // An empty comment still becomes a property and takes a number.
    EXPECT_EQ(rig.props()[1].value, "");
    // The terminating zero is sent as well: 300 letters and one zero.
    EXPECT_EQ(rig.ValueOf(502).size(), 301u);
    EXPECT_EQ(rig.props()[3].value, "second");
    // A comment cut off by the end of the stream yields the bytes that are there, not the 254
    // announced.
    EXPECT_EQ(rig.props()[4].value, "cu");
}

}  // namespace
}  // namespace tjt
