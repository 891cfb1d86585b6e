// Host streams over memory: reads, seeks and tells on a byte range, derived
// sub-streams and stored-block Deflate decoding streams.
#include "memory_stream.h"

#include <atomic>
#include <cstring>

namespace tjw {

namespace {

// Counts derived streams only: NewStream raises it and Release lowers it, so it returns to zero
// once each opened sub-stream and decoder has been released.
std::atomic<int> gLiveDerived{0};

// The cast holds only while hs stays the first member of MemoryStream.
MemoryStream* Of(HostStream* h) { return reinterpret_cast<MemoryStream*>(h); }

i32 Release(HostStream* h) {
    MemoryStream* s = Of(h);
    // Releasing a file stream does nothing here; its memory goes through FreeFileStream instead.
    if (s->derived) {
        --gLiveDerived;
        delete s;
    }
    return 0;
}

i32 Read(HostStream* h, void* buf, u32 count, u32* got) {
    MemoryStream* s = Of(h);
    *got = 0;
    if (s->badRead != 0) return s->badRead;
    // Seeks accept positions past the end, so this test keeps the unsigned subtraction from
    // wrapping; such a read finds zero bytes left.
    u64 left = s->pos < s->size ? s->size - s->pos : 0;
    u32 n = left < count ? static_cast<u32>(left) : count;
    if (n > 0) std::memcpy(buf, s->data + s->pos, n);
    s->pos += n;
    *got = n;
    // With size 10, pos 8 and count 4, two bytes are copied, pos becomes 10 and shortRead is
    // returned: 0 for files and sub-streams, -1 for decoders.
    return n < count ? s->shortRead : 0;
}

i32 Seek(HostStream* h, i32 whence, u32 offset) {
    MemoryStream* s = Of(h);
    if (whence == TJ_SEEK_SET) s->pos = offset;
    else if (whence == TJ_SEEK_END) s->pos = s->size;
    else return -1;
    return 0;
}

i32 Tell(HostStream* h, u32* pos) {
    *pos = static_cast<u32>(Of(h)->pos);
    return 0;
}

i32 Info(HostStream*, u32 code, u32) { return code == TJ_INFO_HAS64 ? 0 : -1; }

i32 Seek64(HostStream* h, u32, u64 offset) {
    Of(h)->pos = offset;
    return 0;
}

i32 Tell64(HostStream* h, u64* pos) {
    *pos = Of(h)->pos;
    return 0;
}

i32 Open(HostStream** out, u32 kind, void* params, u32 one);

MemoryStream* NewStream(const u8* data, u64 size, bool derived) {
    auto* s = new MemoryStream;
    std::memset(&s->hs, 0, sizeof s->hs);
    s->hs.release = &Release;
    s->hs.read = &Read;
    s->hs.seek = &Seek;
    s->hs.tell = &Tell;
    s->hs.info = &Info;
    s->hs.open = &Open;
    s->hs.seek64 = &Seek64;
    s->hs.tell64 = &Tell64;
    s->data = data;
    s->size = size;
    s->derived = derived;
    if (derived) ++gLiveDerived;
    return s;
}

i32 Open(HostStream** out, u32 kind, void* params, u32) {
    if (out == nullptr || params == nullptr) return -1;
    *out = nullptr;
    if (kind == TJ_KIND_SUBSTREAM) {
        u64 w[3];
        std::memcpy(w, params, sizeof w);
        MemoryStream* parent = Of(reinterpret_cast<HostStream*>(static_cast<uintptr_t>(w[0])));
        // w[1] is the first byte and w[2] the last, inclusive. First 5 with last 4 passes as an
        // empty range; last 3 is refused.
        if (parent == nullptr || w[2] + 1 < w[1]) return -1;
        // Both ends are clamped to the parent: for size 100, bytes 90 to 149 give first 90, end
        // 100 and a 10-byte stream. It borrows the parent's bytes, which must outlive it.
        u64 first = w[1] < parent->size ? w[1] : parent->size;
        u64 end = w[2] + 1 < parent->size ? w[2] + 1 : parent->size;
        *out = &NewStream(parent->data + first, end > first ? end - first : 0, true)->hs;
        return 0;
    }
    if (kind == TJ_KIND_DECODER) {
        TjDecoderParams p;
        std::memcpy(&p, params, sizeof p);
        if (p.subStream == 0 || p.codec != TJ_CODEC_DEFLATE) return -1;
        MemoryStream* sub = Of(reinterpret_cast<HostStream*>(static_cast<uintptr_t>(p.subStream)));
        MemoryStream* dec = NewStream(nullptr, 0, true);
        // Bad data does not fail the open; the error surfaces on each later read.
        if (!InflateStored(sub->data, sub->size, &dec->own)) dec->badRead = TJ_DECODE_BAD_ROW;
        // Taken after inflating, because growth of the vector can move its buffer.
        dec->data = dec->own.data();
        dec->size = dec->own.size();
        dec->shortRead = -1;
        *out = &dec->hs;
        return 0;
    }
    return -1;
}

}  // namespace

MemoryStream* NewFileStream(const std::vector<u8>& bytes) {
    return NewStream(bytes.data(), bytes.size(), false);
}

void FreeFileStream(MemoryStream* s) { delete s; }

int LiveDerivedStreams() { return gLiveDerived.load(); }

bool InflateStored(const u8* d, u64 n, std::vector<u8>* out) {
    out->clear();
    // zlib header: deflate method, check bits, no preset dictionary.
    if (n < 2 || (d[0] & 0x0F) != 8 || (d[0] * 256u + d[1]) % 31 != 0 || (d[1] & 0x20)) return false;
    u64 at = 2;
    for (;;) {
        // Each stored block starts on a byte: BFINAL, BTYPE 00, padding.
        if (at + 5 > n || (d[at] & 0x06) != 0) return false;
        bool last = d[at] & 1;
        // Both fields are little-endian, and nlen is the complement of len: a 5-byte block stores
        // 05 00 FA FF.
        u32 len = d[at + 1] | d[at + 2] << 8;
        u32 nlen = d[at + 3] | d[at + 4] << 8;
        at += 5;
        // The bounds test must precede the insert, which would otherwise read past the input. On
        // failure, blocks already decoded remain in out.
        if ((len ^ 0xFFFF) != nlen || at + len > n) return false;
        out->insert(out->end(), d + at, d + at + len);
        at += len;
        if (last) return true;
    }
}

}  // namespace tjw
