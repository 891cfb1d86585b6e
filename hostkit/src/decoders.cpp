// Decoding streams (kind 19) for CCITT and Deflate strips.
//
// The filter opens one over a sub-stream holding a strip's stored bytes,
// seeks it to k × bytesPerRow (whence 0) and reads bytesPerRow bytes: row k
// of the decoded strip. docs/decoders.md describes what is delivered.
//
// Deflate (codec 1): a strip of up to a few MiB is inflated whole by
// libdeflate on the first read and its rows are copied out; otherwise zlib
// inflates on demand: seeking forward inflates and discards, seeking
// backward starts again from the strip's first byte. Corrupt data answers -9
// (TJ_DECODE_BAD_ROW), data that ends before the row -1, either way.
//
// CCITT (codec 11): the strip is handed to libtiff's fax codec as the only
// strip of a small in-memory TIFF built from the parameter block (width,
// coding, K, fill order, photometric), and rows are decoded with
// TIFFReadScanline, in order: a seek to an earlier row starts the strip
// again, one to a later row decodes the rows between. Rows come out as
// libtiff delivers them for the file:
// one bit per pixel, first pixel in the most significant bit, in the
// sample sense of the file's own photometric interpretation. A row libtiff
// cannot decode is delivered as zeros and answers -9.
#include <libdeflate.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "hostkit/streams.h"

namespace hk {

namespace {

std::atomic<u32> gLiveDecoders{0};

// Counts itself among the live decoding streams.
class DecoderBase : public Stream {
public:
    DecoderBase() { ++gLiveDecoders; }
    ~DecoderBase() override { --gLiveDecoders; }
    i32 Release() override {
        delete this;
        return 0;
    }
};

// Appends a whole stream, read from its start, to `out`. The stream is read
// straight into `out`, sized up front from the stream's own size (up to a
// cap: the size comes from the file and may be bogus), so a strip is copied
// once and the vector is seldom regrown as it arrives.
void AppendAll(Stream* s, std::vector<u8>& out) {
    if (s->Seek(TJ_SEEK_SET, 0) != 0) return;
    constexpr u32 kPiece = 65535;
    constexpr u64 kReserveCap = 4u << 20;
    const u64 expected = std::min<u64>(s->Size(), kReserveCap);
    size_t used = out.size();
    out.reserve(used + size_t(expected));
    for (;;) {
        if (out.size() - used < kPiece)
            out.resize(std::max(out.capacity(), used + kPiece));
        u32 want = u32(std::min<size_t>(out.size() - used, kPiece));
        u32 got = 0;
        i32 r = s->Read(out.data() + used, want, &got);
        used += got;
        if (r != 0 || got == 0) break;
    }
    out.resize(used);
}

// Reads a whole stream from its start.
std::vector<u8> ReadAll(Stream* s) {
    std::vector<u8> out;
    AppendAll(s, out);
    return out;
}

// ---- Deflate -------------------------------------------------------------------

// Strips whose stored bytes fit in kWholePacked are read whole on the first
// read and inflated in one call by libdeflate into a buffer that starts at
// four times the stored size and doubles up to kWholeDecoded. A strip that
// libdeflate does not inflate completely (damaged data, a bad checksum, too
// large, no memory) is inflated by zlib on demand from the bytes already
// read, fed to it in the pieces it would have read, so rows before a fault
// arrive as they always did and the fault answers at the same row. Larger
// strips stream through zlib from the sub-stream.
constexpr u64 kWholePacked = 4u << 20;
constexpr u64 kWholeDecoded = 8u << 20;

class DeflateStream : public DecoderBase {
public:
    explicit DeflateStream(Stream* source) : source_(source) {}
    ~DeflateStream() override {
        if (live_) inflateEnd(&z_);
    }

    i32 Read(void* buf, u32 count, u32* got) override {
        *got = 0;
        if (!started_) Start();
        if (whole_) {
            if (pos_ > decodedBytes_) return -1;
            u32 n = u32(std::min<u64>(count, decodedBytes_ - pos_));
            std::memcpy(buf, decoded_.get() + pos_, n);
            *got = n;
            pos_ += n;
            return n == count ? 0 : -1;
        }
        if (pos_ < out_) {
            if (!Restart()) return -1;
        }
        // Inflate up to the position asked for, then the bytes themselves.
        u8 skip[4096];
        while (out_ < pos_) {
            u64 want = pos_ - out_;
            u32 n = 0;
            i32 r = Inflate(skip, want < sizeof skip ? u32(want) : u32(sizeof skip), &n);
            if (r != 0) return r;
        }
        u32 n = 0;
        i32 r = Inflate(static_cast<u8*>(buf), count, &n);
        *got = n;
        pos_ += n;
        return r;
    }
    u64 Size() const override { return 0; }

private:
    // Chooses how the strip is inflated, on the first read.
    void Start() {
        started_ = true;
        const u64 stored = source_->Size();
        if (stored > 0 && stored <= kWholePacked) {
            packed_ = ReadAll(source_);
            inMemory_ = true;
            whole_ = InflateWhole();
            if (whole_) std::vector<u8>().swap(packed_);
        }
        if (!whole_) Restart();
    }

    bool InflateWhole() {
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        if (d == nullptr) return false;
        u64 room = std::clamp<u64>(u64(packed_.size()) * 4, 64 << 10, kWholeDecoded);
        libdeflate_result r = LIBDEFLATE_INSUFFICIENT_SPACE;
        for (;;) {
            // Exceptions must not reach the filter's frames: no memory
            // leaves the strip to zlib.
            decoded_.reset();
            decoded_.reset(new (std::nothrow) u8[room]);
            if (!decoded_) {
                r = LIBDEFLATE_INSUFFICIENT_SPACE;
                break;
            }
            size_t n = 0;
            r = libdeflate_zlib_decompress(d, packed_.data(), packed_.size(), decoded_.get(),
                                           room, &n);
            decodedBytes_ = n;
            if (r != LIBDEFLATE_INSUFFICIENT_SPACE || room >= kWholeDecoded) break;
            room = std::min(room * 2, kWholeDecoded);
        }
        libdeflate_free_decompressor(d);
        if (r != LIBDEFLATE_SUCCESS) decoded_.reset();
        return r == LIBDEFLATE_SUCCESS;
    }

    bool Restart() {
        if (live_) inflateEnd(&z_);
        std::memset(&z_, 0, sizeof z_);
        live_ = inflateInit(&z_) == Z_OK;
        out_ = 0;
        ended_ = false;
        inputDone_ = false;
        packedAt_ = 0;
        return live_ && (inMemory_ || source_->Seek(TJ_SEEK_SET, 0) == 0);
    }

    // Inflates exactly `count` bytes into dst unless the data fails.
    i32 Inflate(u8* dst, u32 count, u32* done) {
        *done = 0;
        if (!live_) return -1;
        z_.next_out = dst;
        z_.avail_out = count;
        while (z_.avail_out > 0) {
            if (ended_) break;
            if (z_.avail_in == 0 && !inputDone_) Refill();
            int r = inflate(&z_, Z_NO_FLUSH);
            if (r == Z_STREAM_END) {
                ended_ = true;
            } else if (r == Z_DATA_ERROR || r == Z_NEED_DICT || r == Z_MEM_ERROR) {
                *done = count - z_.avail_out;
                out_ += *done;
                return TJ_DECODE_BAD_ROW;
            } else if (r == Z_BUF_ERROR && z_.avail_in == 0 && inputDone_) {
                break;  // the data ends before the row does
            }
        }
        *done = count - z_.avail_out;
        out_ += *done;
        return z_.avail_out == 0 ? 0 : -1;
    }

    // The next piece of input: what was read before in pieces of the same
    // size as from the sub-stream, so that zlib sees the input as it always
    // did and finds faults at the same rows.
    void Refill() {
        u32 got = 0;
        if (inMemory_) {
            got = u32(std::min<size_t>(sizeof in_, packed_.size() - packedAt_));
            z_.next_in = packed_.data() + packedAt_;
            packedAt_ += got;
            if (got == 0) inputDone_ = true;
        } else {
            i32 r = source_->Read(in_, sizeof in_, &got);
            if (r != 0 || got == 0) inputDone_ = true;
            z_.next_in = in_;
        }
        z_.avail_in = got;
    }

    Stream* source_;
    bool started_ = false;
    // Whole-strip inflation: the strip's decoded bytes.
    bool whole_ = false;
    std::unique_ptr<u8[]> decoded_;
    u64 decodedBytes_ = 0;
    // zlib on demand, from packed_ when inMemory_, else from source_.
    bool inMemory_ = false;
    std::vector<u8> packed_;
    size_t packedAt_ = 0;
    z_stream z_{};
    bool live_ = false;
    bool ended_ = false;
    bool inputDone_ = false;
    u64 out_ = 0;  // decoded bytes produced so far
    u8 in_[16384];
};

// ---- CCITT ---------------------------------------------------------------------

// An in-memory TIFF file for libtiff's client interface.
struct MemFile {
    std::vector<u8> bytes;
    u64 pos = 0;
};

tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n) {
    auto* f = static_cast<MemFile*>(h);
    if (f->pos >= f->bytes.size()) return 0;
    u64 take = std::min<u64>(u64(n), f->bytes.size() - f->pos);
    std::memcpy(buf, f->bytes.data() + f->pos, take);
    f->pos += take;
    return tmsize_t(take);
}
tmsize_t MemWrite(thandle_t, void*, tmsize_t) { return 0; }
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemFile*>(h);
    u64 base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->bytes.size() : 0;
    f->pos = base + off;
    return f->pos;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemFile*>(h)->bytes.size(); }
// The file is handed to libtiff as mapped, so that the strip is decoded from
// where it lies rather than read again into a buffer of libtiff's own.
int MemMap(thandle_t h, void** base, toff_t* size) {
    auto* f = static_cast<MemFile*>(h);
    *base = f->bytes.data();
    *size = f->bytes.size();
    return 1;
}
void MemUnmap(thandle_t, void*, toff_t) {}

void Put16(std::vector<u8>& v, u32 x) {
    v.push_back(u8(x));
    v.push_back(u8(x >> 8));
}
void Put32(std::vector<u8>& v, u32 x) {
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

class CcittStream : public DecoderBase {
public:
    static CcittStream* Open(const TjDecoderParams& p, Stream* source) {
        auto* s = new CcittStream();
        if (!s->Init(p, source)) {
            delete s;
            return nullptr;
        }
        return s;
    }
    ~CcittStream() override {
        if (tif_) TIFFClose(tif_);
    }

    i32 Read(void* buf, u32 count, u32* got) override {
        *got = 0;
        u8* out = static_cast<u8*>(buf);
        // The usual request, the next row in order asked for whole, is
        // decoded straight into the caller's buffer.
        if (count == rowBytes_ && nextRow_ < length_ && pos_ == nextRow_ * rowBytes_ &&
            haveRow_ != nextRow_ && tif_ != nullptr) {
            const bool good = DecodeNext(out);
            rowHeld_ = false;
            *got = count;
            pos_ += count;
            return good ? 0 : TJ_DECODE_BAD_ROW;
        }
        bool bad = false;
        u32 done = 0;
        while (done < count) {
            u64 row = pos_ / rowBytes_;
            u32 at = u32(pos_ % rowBytes_);
            if (!DecodeRow(row)) bad = true;
            u32 take = std::min<u32>(rowBytes_ - at, count - done);
            std::memcpy(out + done, rowData_.data() + at, take);
            done += take;
            pos_ += take;
        }
        *got = done;
        return bad ? TJ_DECODE_BAD_ROW : 0;
    }
    u64 Size() const override { return u64(rowBytes_) * length_; }

private:
    CcittStream() = default;

    static int OnError(TIFF*, void* user, const char*, const char*, va_list) {
        static_cast<CcittStream*>(user)->errors_++;
        return 1;
    }
    static int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

    bool Init(const TjDecoderParams& p, Stream* source) {
        width_ = p.dimensions & 0xFFFF;
        length_ = p.dimensions >> 16;
        if (length_ == 0) length_ = 65536;
        if (width_ == 0) return false;
        rowBytes_ = (width_ + 7) / 8;
        rowData_.assign(rowBytes_, 0);

        u32 compression = (p.k < 0 || (p.codingFlags & TJ_CCITT_T6)) ? COMPRESSION_CCITTFAX4
                          : (p.codingFlags & (TJ_CCITT_MH | TJ_CCITT_MH_RLE))
                              ? COMPRESSION_CCITTRLE
                              : COMPRESSION_CCITTFAX3;
        u32 t4 = (p.k > 0 ? GROUP3OPT_2DENCODING : 0) |
                 ((p.codingFlags & TJ_CCITT_FILL_BITS) ? GROUP3OPT_FILLBITS : 0);
        struct Field {
            u16 tag, type;
            u32 value;
        };
        std::vector<Field> fields = {
            {TIFFTAG_IMAGEWIDTH, 4, width_},
            {TIFFTAG_IMAGELENGTH, 4, length_},
            {TIFFTAG_BITSPERSAMPLE, 3, 1},
            {TIFFTAG_COMPRESSION, 3, compression},
            {TIFFTAG_PHOTOMETRIC, 3,
             (p.codingFlags & TJ_CCITT_WHITE_ZERO) ? u32(PHOTOMETRIC_MINISWHITE)
                                                   : u32(PHOTOMETRIC_MINISBLACK)},
            {TIFFTAG_FILLORDER, 3,
             (p.codingFlags & TJ_CCITT_LSB_FIRST) ? u32(FILLORDER_LSB2MSB) : u32(FILLORDER_MSB2LSB)},
            {TIFFTAG_STRIPOFFSETS, 4, 0},  // set below
            {TIFFTAG_SAMPLESPERPIXEL, 3, 1},
            {TIFFTAG_ROWSPERSTRIP, 4, length_},
            {TIFFTAG_STRIPBYTECOUNTS, 4, 0},  // set below
        };
        if (compression == COMPRESSION_CCITTFAX3) fields.push_back({TIFFTAG_T4OPTIONS, 4, t4});
        const u32 ifdSize = 2 + 12 * u32(fields.size()) + 4;

        // The strip is read in behind room for the header, which is written
        // once its size is known.
        file_.bytes.assign(8 + ifdSize, 0);
        AppendAll(source, file_.bytes);
        for (Field& f : fields) {
            if (f.tag == TIFFTAG_STRIPOFFSETS) f.value = 8 + ifdSize;
            if (f.tag == TIFFTAG_STRIPBYTECOUNTS) f.value = u32(file_.bytes.size() - (8 + ifdSize));
        }

        std::vector<u8> header = {'I', 'I', 42, 0};
        header.reserve(8 + ifdSize);
        Put32(header, 8);
        Put16(header, u32(fields.size()));
        for (const Field& f : fields) {
            Put16(header, f.tag);
            Put16(header, f.type);
            Put32(header, 1);
            if (f.type == 3) {
                Put16(header, f.value);
                Put16(header, 0);
            } else {
                Put32(header, f.value);
            }
        }
        Put32(header, 0);
        std::copy(header.begin(), header.end(), file_.bytes.begin());
        return OpenTiff();
    }

    bool OpenTiff() {
        if (tif_) TIFFClose(tif_);
        file_.pos = 0;
        nextRow_ = 0;
        TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(opts, &CcittStream::OnError, this);
        TIFFOpenOptionsSetWarningHandlerExtR(opts, &CcittStream::OnWarning, this);
        tif_ = TIFFClientOpenExt("strip", "r", &file_, MemRead, MemWrite, MemSeek, MemClose,
                                 MemSize, MemMap, MemUnmap, opts);
        TIFFOpenOptionsFree(opts);
        return tif_ != nullptr;
    }

    // Decodes row nextRow_ into `out` (rowBytes_ bytes); false (and zeros)
    // when it cannot be decoded. The decoder writes the row's pixels only:
    // the padding bits are cleared first, as they are in rowData_.
    bool DecodeNext(u8* out) {
        const u64 row = nextRow_;
        if (width_ & 7) out[rowBytes_ - 1] = 0;
        const u32 before = errors_;
        const int r = TIFFReadScanline(tif_, out, u32(row), 0);
        ++nextRow_;
        haveRow_ = row;
        haveGood_ = r >= 0 && errors_ == before;
        if (!haveGood_) std::memset(out, 0, rowBytes_);
        return haveGood_;
    }

    // Makes rowData_ hold decoded row `row`; false (and zeros) when it
    // cannot be decoded.
    bool DecodeRow(u64 row) {
        if (row == haveRow_ && rowHeld_) return haveGood_;
        // A row last decoded straight into a caller's buffer is decoded
        // again and keeps the answer it had then.
        const bool again = row == haveRow_;
        const bool wasGood = haveGood_;
        haveRow_ = row;
        haveGood_ = false;
        rowHeld_ = true;
        if (row < length_) {
            // libtiff's fax decoder reads its rows in order only: a row before
            // the next one starts the strip again, and rows on the way to a
            // later one are decoded and dropped.
            if (row < nextRow_ && !OpenTiff()) tif_ = nullptr;
            u32 before = errors_;
            int r = -1;
            while (tif_ != nullptr && nextRow_ <= row) {
                r = TIFFReadScanline(tif_, rowData_.data(), u32(nextRow_), 0);
                ++nextRow_;
            }
            haveGood_ = again ? wasGood && r >= 0 : r >= 0 && errors_ == before;
        }
        if (!haveGood_) std::fill(rowData_.begin(), rowData_.end(), 0);
        return haveGood_;
    }

    MemFile file_;
    TIFF* tif_ = nullptr;
    u32 width_ = 0, length_ = 0, rowBytes_ = 0;
    std::vector<u8> rowData_;
    u64 haveRow_ = ~u64(0);  // the row last decoded, and whether it was good
    u64 nextRow_ = 0;  // the row libtiff decodes next
    bool haveGood_ = false;
    bool rowHeld_ = true;  // rowData_ holds row haveRow_
    u32 errors_ = 0;
};

}  // namespace

u32 LiveDecoderStreams() { return gLiveDecoders; }

i32 OpenDecoderStream(const TjDecoderParams& params, Stream** out) {
    *out = nullptr;
    auto* source = Stream::FromHandle(reinterpret_cast<HostStream*>(
        static_cast<uintptr_t>(params.subStream)));
    if (source == nullptr) return -1;
    if (params.codec == TJ_CODEC_DEFLATE) {
        *out = new DeflateStream(source);
        return 0;
    }
    if (params.codec == TJ_CODEC_CCITT) {
        *out = CcittStream::Open(params, source);
        return *out ? 0 : -1;
    }
    return -1;
}

}  // namespace hk
