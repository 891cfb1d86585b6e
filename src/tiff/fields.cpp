// The tag store: the fields of an IFD the filter keeps, each with the type
// it is stored as and the check made once it is stored. Every other tag is
// dropped (32934 is looked at but not kept).
#include "base/alloc.h"
#include "tiff/ifd.h"

namespace tj {

namespace {

// Routes a loaded IFD field into its place in IfdInfo through one table of tag rules. StoreField
// looks up the rule, has NormaliseField convert the values to the storage type, moves the result
// into the slot and then runs the rule's check on what was stored. FreeAllFields walks the same
// table, so a slot is released here only if a rule names it. The slots must be zeroed or hold
// earlier fields before the first store, since their old pointers are tested and freed.
enum class Check : u8 { kNone, kDimension, kStripOffset };

// The member pointer lets storing and freeing share one code path for every tag.
struct FieldRule {
    u16 tag;
    u16 storage;
    TagValue IfdInfo::*field;
    Check check;
};

constexpr u32 kMaxDimension = 524288;  // 2^19 pixels or lines

// Conversion to the storage type can lose data: a LONG 70000 stored as SHORT becomes 65535, and a
// RATIONAL 1000/3 stored as LONG becomes 333, or 65535 when its denominator is 0.
constexpr FieldRule kFields[] = {
    {254, kTypeLong, &IfdInfo::newSubfileType, Check::kNone},
    {256, kTypeLong, &IfdInfo::imageWidth, Check::kDimension},
    {257, kTypeLong, &IfdInfo::imageLength, Check::kDimension},
    {258, kTypeShort, &IfdInfo::bitsPerSample, Check::kNone},
    {259, kTypeShort, &IfdInfo::compression, Check::kNone},
    {262, kTypeShort, &IfdInfo::photometric, Check::kNone},
    {266, kTypeShort, &IfdInfo::fillOrder, Check::kNone},
    {273, kTypeLong, &IfdInfo::stripOffsets, Check::kStripOffset},
    {274, kTypeShort, &IfdInfo::orientation, Check::kNone},
    {277, kTypeShort, &IfdInfo::samplesPerPixel, Check::kNone},
    {278, kTypeLong, &IfdInfo::rowsPerStrip, Check::kNone},
    {279, kTypeLong, &IfdInfo::stripByteCounts, Check::kNone},
    {282, kTypeLong, &IfdInfo::xResolution, Check::kNone},
    {283, kTypeLong, &IfdInfo::yResolution, Check::kNone},
    {284, kTypeShort, &IfdInfo::planarConfig, Check::kNone},
    {290, kTypeShort, &IfdInfo::grayResponseUnit, Check::kNone},
    {291, kTypeShort, &IfdInfo::grayResponseCurve, Check::kNone},
    {292, kTypeLong, &IfdInfo::t4Options, Check::kNone},
    {296, kTypeShort, &IfdInfo::resolutionUnit, Check::kNone},
    {317, kTypeShort, &IfdInfo::predictor, Check::kNone},
    {320, kTypeShort, &IfdInfo::colorMap, Check::kNone},
    {322, kTypeLong, &IfdInfo::tileWidth, Check::kNone},
    {323, kTypeLong, &IfdInfo::tileLength, Check::kNone},
    {324, kTypeLong, &IfdInfo::tileOffsets, Check::kNone},
    {325, kTypeLong, &IfdInfo::tileByteCounts, Check::kNone},
    {330, kTypeLong, &IfdInfo::subIfds, Check::kNone},
    {338, kTypeShort, &IfdInfo::extraSamples, Check::kNone},
    {347, kTypeUndefined, &IfdInfo::jpegTables, Check::kNone},
    {512, kTypeShort, &IfdInfo::jpegProc, Check::kNone},
    {513, kTypeLong, &IfdInfo::jpegIfOffset, Check::kNone},
    {514, kTypeLong, &IfdInfo::jpegIfByteCount, Check::kNone},
    {515, kTypeShort, &IfdInfo::jpegRestartInterval, Check::kNone},
    {519, kTypeLong, &IfdInfo::jpegQTables, Check::kNone},
    {520, kTypeLong, &IfdInfo::jpegDcTables, Check::kNone},
    {521, kTypeLong, &IfdInfo::jpegAcTables, Check::kNone},
    {529, kTypeRational, &IfdInfo::yCbCrCoefficients, Check::kNone},
    {530, kTypeShort, &IfdInfo::yCbCrSubSampling, Check::kNone},
    {531, kTypeShort, &IfdInfo::yCbCrPositioning, Check::kNone},
    {532, kTypeLong, &IfdInfo::referenceBlackWhite, Check::kNone},
};
static_assert(sizeof kFields / sizeof kFields[0] == 39, "39 stored tags");

// Looked at by the store but never kept: with JPEG compression it must go
// with one or three samples per pixel.
constexpr u16 kTagJpegSamplesCheck = 32934;

const FieldRule* RuleOf(u16 tag) {
    for (const FieldRule& f : kFields)
        if (f.tag == tag) return &f;
    return nullptr;
}

}  // namespace

bool IsRecognisedTag(u16 tag) { return tag == kTagJpegSamplesCheck || RuleOf(tag) != nullptr; }

ValueStatus StoreField(TagValue* field, IfdInfo* ifd) {
    const FieldRule* rule = RuleOf(field->tag);
    if (rule == nullptr) {
        FreeField(field);
        // FreeField leaves the tag in place, so it can still be tested here. The sample count is
        // whatever has been stored so far; with no samplesPerPixel yet in a zeroed page it reads
        // 0, which a JPEG page fails.
        if (field->tag == kTagJpegSamplesCheck) {
            u16 spp = ShortValue(ifd->samplesPerPixel);
            if (IsJpegPage(*ifd) && spp != 1 && spp != 3) return kStatusStreamError;
        }
        return kValueOk;
    }
    ValueStatus st = NormaliseField(field, rule->storage);
    if (st != kValueOk) {
        FreeField(field);
        return st;
    }
    // Must precede the copy: ElementU64 below yields 0 for a field that is not valid.
    field->valid = 1;
    TagValue& slot = ifd->*(rule->field);
    if (slot.loaded) MemFree(slot.values);  // the later entry wins
    if (slot.high != nullptr) MemFree(slot.high);
    // A shallow copy: the slot now owns the arrays, so the caller must not free them through
    // field, even when a check below fails.
    slot = *field;

    switch (rule->check) {
        case Check::kDimension:
            // 524287 is the largest size accepted; a refused value stays in its slot until freed
            // or replaced.
            if (LongValue(slot) >= kMaxDimension) return kStatusBadValue;
            break;
        case Check::kStripOffset: {
            // A stream of unknown size (0) cannot be tested against.
            u64 first = u64(ifd->tiffBase) + ElementU64(&slot, 0);
            const u64 size = ifd->bigFileSize != 0 ? ifd->bigFileSize : ifd->fileSize;
            // Only the first strip is tested: with base 0 and size 1000, offset 999 passes and
            // 1000 fails.
            if (size != 0 && first >= size) return kStatusStreamError;
            break;
        }
        case Check::kNone: break;
    }
    return kValueOk;
}

void FreeAllFields(IfdInfo* ifd) {
    // FreeField nulls the pointers, so a repeated call frees nothing twice.
    for (const FieldRule& f : kFields) FreeField(&(ifd->*(f.field)));
}

}  // namespace tj
