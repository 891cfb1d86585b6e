// The property protocol: property groups, the eight number formats, the
// rendering of every field type, image properties and the XMP hand-off.
#include <cstring>

#include "hostkit/hostlibs.h"
#include "meta_rig.h"
#include "support/tiff_writer.h"

namespace tjt {
namespace {

using Tokens = std::vector<std::string>;

// With base 500 (0x1F4) the eight formats take the ids 0xFFF001F5 to 0xFFF001FC, that is base + 1
// to base + 8. The vector comparison also pins the order of definition, in which 1F9 comes second.
TEST(MetaProtocol, NumberFormatsOfBase500) {
    hk::MemoryStream m(SimpleTiff(1, 1, 1, 8, 1, {0}));
    MetaRig rig(m);
    tj::DefineNumberFormats(rig.s(), 500);
    Tokens opens;
    for (const std::string& t : rig.Trace())
        if (t.rfind("F+", 0) == 0) opens.push_back(t.substr(2));
    EXPECT_EQ(opens, (Tokens{"FFF001F5", "FFF001F9", "FFF001F6", "FFF001F7", "FFF001F8",
                             "FFF001FA", "FFF001FB", "FFF001FC"}));
    // The tokens are joined with a space after each, so that a run of several calls can be
    // searched for as one string.
    Tokens t = rig.Trace();
    std::string joined;
    for (const std::string& x : t) joined += x + " ";
    // The integer format's rule, the selectors with their exact thresholds:
    // 1e10 as a float (0x501502F9) and 1e14 - 1 as a double.
    EXPECT_NE(joined.find("F+FFF001F5 r0:0 e101 "), std::string::npos);
    // A selector holds two rules against the same threshold, one leading to 1F7 and one to 1F8.
    // The trace prints a four-byte float as the integer of its bits: 1343554297 is 0x501502F9.
    EXPECT_NE(joined.find("F+FFF001F6 r2:FFF001F7 n2:1343554297 r4:FFF001F8 n2:1343554297 "
                          "F-FFF001F6"),
              std::string::npos);
    // Eight-byte numbers are traced byte by byte in stored order. Read backwards this is
    // 0x42D6BCC41E8FFFC0, which lies 0x40 steps of 1/64 below 1e14, hence 1e14 - 1.
    EXPECT_NE(joined.find("F+FFF001FA r2:FFF001FB n4:c0ff8f1ec4bcd642 r4:FFF001FC "
                          "n4:c0ff8f1ec4bcd642 F-FFF001FA"),
              std::string::npos);
    // The float format 1F7 and the double format 1FB must have the same body of 18 elements, so
    // the string is built once and searched for under both ids.
    std::string exponent = "e101 e103";
    for (int i = 0; i < 13; ++i) exponent += " e101";
    exponent += " e10B e101 e101";
    EXPECT_NE(joined.find("F+FFF001F7 " + exponent + " F-FFF001F7"), std::string::npos);
    EXPECT_NE(joined.find("F+FFF001FB " + exponent + " F-FFF001FB"), std::string::npos);
}

TEST(MetaProtocol, PropertyGroupAndNameLimit) {
    hk::MemoryStream m(SimpleTiff(1, 1, 1, 8, 1, {0}));
    MetaRig rig(m);
    tj::BeginProperty(rig.s(), 777, TJ_CHARSET_UNICODE, "Ab");
    tj::EndProperty(rig.s(), 777);
    // The character set is sent before the name group opens, and EndProperty closes the group
    // under the number it was opened with.
    EXPECT_EQ(rig.Trace(), (Tokens{"P+777", "cs14B00000", "N+", "c65", "c98", "N-", "P-777"}));
    ASSERT_GE(rig.recorder.calls().size(), 3u);
    EXPECT_EQ(rig.recorder.calls()[0].RecordWord(0), 777u);  // the word holds the number
    // Call 2 is the opening of the name group. Its token N+ shows no number, so the record word is
    // checked directly: the name group refers to the same property.
    EXPECT_EQ(rig.recorder.calls()[2].RecordWord(0), 777u);
    // Forget the first property's calls, or its two name characters would be counted below.
    rig.recorder.Clear();
    std::string longName(40, 'x');
    tj::BeginProperty(rig.s(), 1, TJ_CHARSET_DEFAULT, longName.c_str());
    size_t chars = 0;
    // Character tokens are c followed by a digit; cs is the character set call and must not be
    // counted.
    for (const std::string& t : rig.Trace()) chars += t[0] == 'c' && t[1] != 's';
    // Of the 40 characters of the name, 32 are sent and the rest are dropped.
    EXPECT_EQ(chars, 32u);
}

// One IFD of fields walked by the extended reporter (base and first number
// 500; the formats make properties start at 500).
struct Walked {
    explicit Walked(const TiffWriter& w) : bytes(w.Build()), stream(bytes), rig(stream) {
        // The walk starts at offset 8, just past the TIFF header, and returns the first number not
        // used: eleven fields from 500 give 511. No DefineNumberFormats call is made here, unlike
        // before PutExifProperties further down.
        next = tj::PutTiffProperties(rig.s(), 0, 8, rig.s()->fileSize, 500, 500,
                                     w.bigEndian() ? tj::kOrderMM : tj::kOrderII);
    }
    // The declaration order is the initialisation order: the stream is built from bytes and the
    // rig from the stream, so these three must stay in this sequence.
    std::vector<u8> bytes;
    hk::MemoryStream stream;
    MetaRig rig;
    u32 next = 0;
};

// Tags run from 1000 to 1010 without a gap, so property 500 + k is tag 1000 + k. Both byte orders
// must give the same values, except that a double is passed on as stored.
TEST(MetaProtocol, ValueOfEveryType) {
    for (bool big : {false, true}) {
        TiffWriter w(big);
        auto& ifd = w.NewIfd();
        // The same byte 0xFF goes in as SBYTE and as BYTE, to be reported as -1 and as 255.
        std::vector<u8> sshort, sbyte{0xFF}, byte{0xFF}, dbl(8), flt;
        w.Put16(&sshort, static_cast<u16>(-5));
        double d = 1.5;
        u64 bits;
        std::memcpy(&bits, &d, 8);
        // Lays the double out in the file's byte order by hand. 1.5 is 0x3FF8000000000000, so the
        // first byte is 0x3F in a big-endian file and 0 in a little-endian one.
        for (int k = 0; k < 8; ++k) dbl[k] = static_cast<u8>(bits >> (big ? 56 - 8 * k : 8 * k));
        w.Put32(&flt, 0x3FC00000);  // 1.5f
        std::vector<u8> srat;
        w.Put32(&srat, static_cast<u32>(-3));
        w.Put32(&srat, 4);
        ifd.Bytes(1000, 8, 1, sshort)
            .Bytes(1001, 6, 1, sbyte)
            .Byte(1002, byte)
            .Rational(1003, {{72, 1}})
            .Bytes(1004, 12, 1, dbl)
            .Ascii(1005, "ab")
            .Raw(1006, 4, 0, 0)
            .Bytes(1007, 10, 1, srat)
            .Bytes(1008, 11, 1, flt)
            .Long(1009, {4000000000u})
            .Bytes(1010, 9, 1, std::vector<u8>(srat.begin(), srat.begin() + 4));  // SLONG
        Walked run(w);
        auto& r = run.rig;
        EXPECT_EQ(run.next, 511u);
        EXPECT_EQ(r.ValueOf(500), (Tokens{"fmtFFF001F5", "n0:-5"}));
        EXPECT_EQ(r.ValueOf(501), (Tokens{"fmtFFF001F5", "n0:-1"}));
        EXPECT_EQ(r.ValueOf(502), (Tokens{"fmtFFF001F9", "n1:255"}));
        // A rational is not divided: numerator and denominator are sent as two numbers, each with
        // its own format call, with a slash (character 47) between them.
        EXPECT_EQ(r.ValueOf(503),
                  (Tokens{"fmtFFF001F5", "n1:72", "c47", "fmtFFF001F5", "n1:1"}));
        // The eight bytes go out unswapped, and the number kind (5 or 4) differs with the file's
        // byte order. The host renders 1.5 from either.
        EXPECT_EQ(r.ValueOf(504), (Tokens{"fmtFFF001FA", big ? "n5:3ff8000000000000"
                                                             : "n4:000000000000f83f"}));
        EXPECT_EQ(r.ValueOf(505), (Tokens{"c97", "c98", "c0"}));
        // A count of 0 still makes a property and uses up a number; it just has no value.
        EXPECT_EQ(r.ValueOf(506), Tokens{});
        EXPECT_EQ(r.ValueOf(507),
                  (Tokens{"fmtFFF001F5", "n0:-3", "c47", "fmtFFF001F5", "n0:4"}));
        // Unlike the double, a float arrives in the same form from both byte orders: 1069547520 is
        // 0x3FC00000.
        EXPECT_EQ(r.ValueOf(508), (Tokens{"fmtFFF001F6", "n2:1069547520"}));
        // Above the signed 32-bit maximum, so it has to go out as kind 1; taken as signed it would
        // read -294967296.
        EXPECT_EQ(r.ValueOf(509), (Tokens{"fmtFFF001F5", "n1:4000000000"}));
        EXPECT_EQ(r.ValueOf(510), (Tokens{"fmtFFF001F5", "n0:-3"}));
        // As the host renders them.
        EXPECT_EQ(NameValues(r.props()),
                  (Tokens{"TIFF_1000=-5", "TIFF_1001=-1", "TIFF_1002=255", "TIFF_1003=72/1",
                          "TIFF_1004=1.5", std::string("TIFF_1005=ab") + '\0', "TIFF_1006=",
                          "TIFF_1007=-3/4", "TIFF_1008=1.5", "TIFF_1009=4000000000",
                          "TIFF_1010=-3"}));
    }
}

TEST(MetaProtocol, ValuesBeyondTheStreamAreNotRead) {
    TiffWriter w;
    // Each value is longer than four bytes (8, 8 and 9), so the last argument is an offset, and
    // all three lie far past the end of this small file.
    w.NewIfd().Raw(1003, 5, 1, 0x10000).Raw(1004, 12, 1, 0xFFFFFFF0u).Raw(1005, 2, 9, 0x7FFFFFF0);
    Walked run(w);
    // Unreadable fields keep their numbers, so the properties after them do not shift.
    EXPECT_EQ(run.next, 503u);
    EXPECT_EQ(run.rig.ValueOf(500), Tokens{});
    // The format call for a double goes out before its value is found to be unreadable, so it
    // stands alone.
    EXPECT_EQ(run.rig.ValueOf(501), Tokens{"fmtFFF001FA"});
    EXPECT_EQ(run.rig.ValueOf(502), Tokens{});
}

TEST(MetaProtocol, UserCommentCharacterCodes) {
    TiffWriter w(true);
    // Builds a UserComment value: an eight-byte character code, then the text. The literal must
    // supply all eight bytes, which is why the short codes are padded with zeros.
    auto code = [](const char* c, const std::string& text) {
        std::vector<u8> v(c, c + 8);
        for (char ch : text) v.push_back(u8(ch));
        return v;
    };
    auto& exif = w.NewIfd();
    exif.Undefined(37510, code("ASCII\0\0\0", "Hello"))
        .Undefined(37510, code("UNICODE\0", std::string("\0H\0i", 4)))
        .Undefined(37510, code("JIS\0\0\0\0\0", "ab"))
        .Undefined(37510, std::vector<u8>{'U', 'N', 'I', 'C', 'O', 'D', 'E', 0})
        .Undefined(37510, std::vector<u8>{'s', 'h', 'o'});
    std::vector<u8> bytes = w.Build();
    hk::MemoryStream m(bytes);
    MetaRig rig(m);
    // PutExifProperties is handed the base 500, and the formats of that base are defined before it
    // is called.
    tj::DefineNumberFormats(rig.s(), 500);
    EXPECT_EQ(tj::PutExifProperties(rig.s(), 0, 8, 0, 500, 500, tj::kOrderMM), 505u);
    // The eight code bytes are dropped, and ASCII text needs no character set call.
    EXPECT_EQ(rig.ValueOf(500), (Tokens{"c72", "c101", "c108", "c108", "c111"}));
    EXPECT_EQ(rig.ValueOf(501), (Tokens{"cs14B00000", "c0", "c72", "c0", "c105"}));
    EXPECT_EQ(rig.ValueOf(502), (Tokens{"csF0C0000", "c97", "c98"}));
    // Nothing follows the code here, so it is not treated as one: all eight bytes, starting with U
    // (85), are sent as text. The three-byte value below is too short for a code and is sent whole
    // as well.
    EXPECT_EQ(rig.ValueOf(503).size(), 8u);  // count 8: plain characters
    EXPECT_EQ(rig.ValueOf(503)[0], "c85");
    EXPECT_EQ(rig.ValueOf(504), (Tokens{"c115", "c104", "c111"}));
    EXPECT_EQ(NameValues(rig.props())[1], "UserComment=Hi");
    EXPECT_EQ(rig.props()[1].charset, "unicode");
}

TEST(MetaProtocol, ImageProperties) {
    hk::MemoryStream m(SimpleTiff(1, 1, 1, 8, 1, {0}));
    MetaRig rig(m);
    u32 counter = 600;
    // The counter is passed by address and moves on by one for each of the three properties, from
    // 600 to 603.
    tj::PutImageProperties(rig.s(), &counter, 640, 480, 24);
    EXPECT_EQ(counter, 603u);
    Tokens t = rig.Trace();
    // Each property takes 19 calls: open, a format group with 13 calls inside it, the format
    // selection, the number, close. There is no name group, which is why the name comes out empty.
    ASSERT_EQ(t.size(), 3u * 19);
    EXPECT_EQ(t[0], "P+600");
    EXPECT_EQ(t[1], "F+EB");
    EXPECT_EQ(t[15], "F-EB");
    EXPECT_EQ(t[16], "fmtEB");
    EXPECT_EQ(t[17], "n1:640");
    EXPECT_EQ(t[18], "P-600");
    // The record word holds the id 235 (0xEB) and not the property number 600; a named property
    // has its own number there, as 777 above.
    EXPECT_EQ(rig.recorder.calls()[0].RecordWord(0), 235u);
    ASSERT_EQ(rig.props().size(), 3u);
    EXPECT_EQ(rig.props()[2].number, 602u);
    EXPECT_EQ(rig.props()[2].id, 237);
    EXPECT_EQ(rig.props()[2].value, "24");
    EXPECT_EQ(rig.props()[0].name, "");
}

std::vector<u8> TiffWithXmp(const std::string& packet, u16 type = 1) {
    TiffWriter w;
    std::vector<u8> p(packet.begin(), packet.end());
    // The ImageWidth field beside the packet shows whether the walk goes on after tag 700 has been
    // dealt with.
    w.NewIfd().Bytes(700, type, static_cast<u32>(p.size()), p).Short(256, {5});
    return w.Build();
}

// Covers a property written as an attribute with an entity in it, a language alternative with
// two-byte and four-byte UTF-8 characters, and a bag of two items.
const char* kPacket =
    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
    "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
    "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
    "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' "
    "xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:CreatorTool='Tool &amp; Co'>"
    "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Caf\xC3\xA9 \xF0\x9F\x98\x80</rdf:li>"
    "</rdf:Alt></dc:title>"
    "<dc:subject><rdf:Bag><rdf:li>one</rdf:li><rdf:li>two</rdf:li></rdf:Bag></dc:subject>"
    "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";

TEST(MetaXmp, NeitherFlagGivesNothing) {
    std::vector<u8> bytes = TiffWithXmp(kPacket);
    hk::MemoryStream m(bytes);
    MetaRig rig(m);
    // Tag 700 takes no property number: of the two fields ImageWidth alone is numbered, so the
    // next number is 501.
    EXPECT_EQ(tj::PutTiffProperties(rig.s(), 0, 8, 0, 500, 500, tj::kOrderII), 501u);
    for (const std::string& t : rig.Trace()) EXPECT_EQ(t.find("Data"), std::string::npos) << t;
    EXPECT_EQ(NameValues(rig.props()), Tokens{"ImageWidth=5"});
}

TEST(MetaXmp, AttachedAsADataRange) {
    std::vector<u8> bytes = TiffWithXmp(kPacket);
    hk::MemoryStream m(bytes);
    hk::HostSettings hs;
    hs.openFlags = TJ_OPEN_ATTACH_XMP;
    MetaRig rig(m, TJ_FILE_TIFF, hs);
    tj::PutTiffProperties(rig.s(), 0, 8, 0, 500, 500, tj::kOrderII);
    std::vector<const hk::Recorded*> range = rig.recorder.Of(SO_DATA_RANGE);
    ASSERT_EQ(range.size(), 1u);
    // Header 8, entry count 2, two entries of 12 bytes, next-IFD offset 4: the packet starts at
    // 38.
    u32 at = 8 + 2 + 24 + 4;  // the packet follows the IFD
    EXPECT_EQ(range[0]->args, (std::vector<u32>{8, at, static_cast<u32>(strlen(kPacket))}));
    EXPECT_EQ(rig.recorder.Of(SO_ATTACH_DATA).size(), 1u);
    // The id asked for with SO_GET_DATA_ID must be the one that is attached.
    EXPECT_EQ(rig.recorder.Of(SO_ATTACH_DATA)[0]->args[0],
              rig.recorder.Of(SO_GET_DATA_ID)[0]->args[0]);
}

TEST(MetaXmp, ParsedByTheHostReader) {
    std::vector<u8> bytes = TiffWithXmp(kPacket);
    hk::MemoryStream m(bytes);
    hk::HostSettings hs;
    hs.openFlags = TJ_OPEN_PARSE_XMP;
    MetaRig rig(m, TJ_FILE_TIFF, hs);
    u32 before = tj::MetaTell(rig.io());
    EXPECT_EQ(tj::PutTiffProperties(rig.s(), 0, 8, 0, 500, 500, tj::kOrderII), 501u);
    // Handing the packet over must leave the read position where it was before the call.
    EXPECT_EQ(tj::MetaTell(rig.io()), before);
    // The packet's properties come first because tag 700 is met before ImageWidth, and they use no
    // numbers of the 500 series. The items of a bag are joined with a semicolon.
    EXPECT_EQ(NameValues(rig.props()),
              (Tokens{"xmp:CreatorTool=Tool & Co", "dc:title=Caf\xC3\xA9 \xF0\x9F\x98\x80",
                      "dc:subject=one; two", "ImageWidth=5"}));
    EXPECT_EQ(rig.props()[0].charset, "unicode");
    Tokens t = rig.Trace();
    // One XMP group encloses the whole packet, however many properties it yields.
    EXPECT_EQ(std::count(t.begin(), t.end(), "D+"), 1);
    EXPECT_EQ(std::count(t.begin(), t.end(), "D-"), 1);
    // The packet is read through the stream that is already open; it is not opened a second time.
    EXPECT_EQ(m.counts().opens, 1u);
}

TEST(MetaXmp, PacketNotAnOffsetOrBeyondTheStreamIsNotHandedOver) {
    hk::HostSettings hs;
    hs.openFlags = TJ_OPEN_ATTACH_XMP;
    for (int c = 0; c < 2; ++c) {
        TiffWriter w;
        // Four bytes fit into the entry itself, so 0x20 is the data and there is no offset to hand
        // over. In the other case offset plus length is 0x8000001F, which as a signed 32-bit
        // number would be negative.
        if (c == 0) w.NewIfd().Raw(700, 1, 4, 0x20);          // four bytes inline
        else w.NewIfd().Raw(700, 1, 0x7FFFFFFF, 0x20);          // past the end
        std::vector<u8> bytes = w.Build();
        hk::MemoryStream m(bytes);
        MetaRig rig(m, TJ_FILE_TIFF, hs);
        tj::PutTiffProperties(rig.s(), 0, 8, 0, 500, 500, tj::kOrderII);
        EXPECT_TRUE(rig.recorder.Of(SO_DATA_RANGE).empty()) << c;
    }
}

}  // namespace
}  // namespace tjt
