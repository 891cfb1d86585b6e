// The IFD chain guard: the offsets of the main chain in link order, with an
// index by offset, so that a link back into the chain (a cycle) or a chain
// that runs on without end stops the page walk. Positions restored by the
// host go back on purpose: their IFD is found in the chain and its link is
// accepted when it names the IFD that followed it before.
#include <string.h>

#include "base/alloc.h"
#include "tiff/ifd.h"

namespace tj {

namespace {

constexpr u32 kFirstCapacity = 16;

u32 Mix(u64 offset) {
    u32 v = static_cast<u32>(offset ^ offset >> 32);
    v ^= v >> 16;
    v *= 0x7feb352du;
    v ^= v >> 15;
    v *= 0x846ca68bu;
    v ^= v >> 16;
    return v;
}

// Index of offset in the chain, or -1.
i64 Find(const IfdChain& c, u64 offset) {
    if (c.slots == nullptr) return -1;
    u32 mask = 2 * c.capacity - 1;
    for (u32 h = Mix(offset) & mask;; h = (h + 1) & mask) {
        u32 slot = c.slots[h];
        if (slot == 0) return -1;
        if (c.offsets[slot - 1] == offset) return slot - 1;
    }
}

void Index(IfdChain* c, u32 i) {
    u32 mask = 2 * c->capacity - 1;
    u32 h = Mix(c->offsets[i]) & mask;
    while (c->slots[h] != 0) h = (h + 1) & mask;
    c->slots[h] = i + 1;
}

bool Append(IfdChain* c, u64 offset) {
    if (c->count == c->capacity) {
        u32 capacity = c->capacity == 0 ? kFirstCapacity : 2 * c->capacity;
        u64* offsets = static_cast<u64*>(MemRealloc(c->offsets, sizeof(u64) * capacity));
        if (offsets == nullptr) return false;
        c->offsets = offsets;
        u32* slots = static_cast<u32*>(MemZalloc(sizeof(u32) * 2 * capacity));
        if (slots == nullptr) return false;
        MemFree(c->slots);
        c->slots = slots;
        c->capacity = capacity;
        for (u32 i = 0; i < c->count; ++i) Index(c, i);
    }
    c->offsets[c->count] = offset;
    Index(c, c->count);
    ++c->count;
    return true;
}

}  // namespace

u64 ChainLink(StreamRec* s, u64 ifdOffset, u64 link) {
    if (link == 0) return 0;
    IfdChain* c = &s->chain;
    i64 at = Find(*c, ifdOffset);
    if (at < 0) {
        if (c->count >= kMaxChainIfds || !Append(c, ifdOffset)) return 0;
        at = c->count - 1;
    }
    if (u64(at) + 1 < c->count) return c->offsets[at + 1] == link ? link : 0;
    if (Find(*c, link) >= 0 || c->count >= kMaxChainIfds) return 0;
    return Append(c, link) ? link : 0;
}

void ChainRelease(StreamRec* s) {
    MemRelease(s->chain.offsets);
    MemRelease(s->chain.slots);
    s->chain.count = 0;
    s->chain.capacity = 0;
}

}  // namespace tj
