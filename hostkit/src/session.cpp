// hostkit session: loads the filter, registers the output routines, drives a
// stream through the routine table and turns the filter's calls into Events.
#include "hostkit/session.h"

#include <dlfcn.h>

#include <array>
#include <cstring>
#include <new>
#include <utility>

#include "hostkit/hostlibs.h"
#include "hostkit/pixels.h"

namespace hk {

// ---- Filter ---------------------------------------------------------------------

std::shared_ptr<Filter> Filter::Load(const std::string& path, std::string* error) {
    // RTLD_NOW resolves the library's undefined functions here, so a missing dependency is
    // reported as a load error and not in the middle of a stream.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        if (error) *error = dlerror();
        return nullptr;
    }
    auto getRtns = reinterpret_cast<VwGetRtnsFn>(dlsym(lib, "VwGetRtns"));
    if (getRtns == nullptr) {
        if (error) *error = "no VwGetRtns in " + path;
        dlclose(lib);
        return nullptr;
    }
    std::shared_ptr<Filter> f = FromGetRtns(getRtns);
    // From here the Filter owns the handle and its destructor closes it. Until lib_ is set,
    // closing is up to this function, as on the path above.
    f->lib_ = lib;
    return f;
}

std::shared_ptr<Filter> Filter::FromGetRtns(VwGetRtnsFn getRtns) {
    std::shared_ptr<Filter> f(new Filter);
    f->getRtns_ = getRtns;
    // GetInfo and the sessions call through this table, casting each entry to its type by slot, so
    // it has to be filled before the Filter is handed out.
    getRtns(f->table_, 30);
    return f;
}

// Unloading invalidates every pointer in table_, which is why a session takes a shared_ptr to its
// filter.
Filter::~Filter() {
    if (lib_ != nullptr) dlclose(lib_);
}

u16 Filter::GetInfo(void* out, u16 query) const {
    return reinterpret_cast<VwGetInfoFn>(table_[TJ_RTN_GET_INFO])(out, query);
}

// ---- Routine thunks ---------------------------------------------------------------

namespace {

// The list has to fit Event::args, since the loop has no bound of its own; the longest one passed
// here is FormatRule's, with four values.
Event Make(int id, std::initializer_list<u32> args) {
    Event e;
    e.id = id;
    for (u32 a : args) e.args[e.argCount++] = a;
    return e;
}

// The common thunk: record the call with its arguments and an optional
// record, hand it to the session, answer 0.
i32 Post(u64 u2, int id, std::initializer_list<u32> args, const void* record = nullptr,
         u32 recordSize = 0) {
    Event e = Make(id, args);
    // The event borrows the filter's record: pointer and size are stored, the bytes are not
    // copied.
    e.record = record;
    e.recordSize = recordSize;
    Session::FromUser(u2)->Deliver(e);
    return 0;
}

// Thunks take the routine's own arguments first and the two user words last. The second word is
// the session's address, set in the Session constructor.
#define HK_S Session* s = Session::FromUser(u2)

i32 TextChar(u32 ch, u64, u64 u2) {
    return Post(u2, SO_TEXT_CHAR, {ch});
}
i32 FormatElement(u32 code, u64, u64 u2) {
    return Post(u2, SO_FORMAT_ELEMENT, {code});
}
i32 Break(u32 kind, u32 zero, u64, u64 u2) {
    HK_S;
    Event e;
    e.id = SO_BREAK;
    e.args[0] = kind;
    e.args[1] = zero;
    e.argCount = 2;
    if (kind == TJ_BREAK_LINE && s->stopped()) return 1;  // the line was not handed on
    // The listener is asked even when it takes no line-break events, so it can still stop the
    // page: the answer goes back to the filter whether or not the event is delivered.
    e.result = s->listener().BreakAnswer(kind);
    if (kind != TJ_BREAK_LINE || s->DeliversLineBreaks()) s->Deliver(e);
    return e.result;
}
i32 SectionType(u32 type, u32 z1, u32 z2, u64, u64 u2) {
    return Post(u2, SO_SECTION_TYPE, {type, z1, z2});
}
i32 Fail(u32 code, u64, u64 u2) {
    HK_S;
    {
        // The event's scope ends before s->Fail, which leaves by longjmp and does not unwind this
        // frame.
        Event e = Make(SO_FAIL, {code});
        s->Deliver(e);
    }
    // Does not return: control resumes at the setjmp in Open or CallStream, which reports the code
    // and shuts the session down.
    s->Fail(code);
}
i32 BitmapHeaderRtn(const BitmapHeader* h, u64, u64 u2) {
    // The session takes the header first, so that line lengths and limits already describe the new
    // page when the listener sees the event.
    Session::FromUser(u2)->NoteHeader(h);
    return Post(u2, SO_BITMAP_HEADER, {}, h, sizeof(BitmapHeader));
}
i32 PaletteStart(u64, u64 u2) {
    return Post(u2, SO_PALETTE_START, {});
}
i32 PaletteEntry(u32 r, u32 g, u32 b, u64, u64 u2) {
    return Post(u2, SO_PALETTE_ENTRY, {r, g, b});
}
i32 PaletteEnd(u64, u64 u2) {
    return Post(u2, SO_PALETTE_END, {});
}
// The calls of every line (the scan line and its break) build their Event
// directly: they carry no argument list to copy.
i32 ScanLine(const u8* line, u64, u64 u2) {
    HK_S;
    // A line over the limit is dropped but still answered with 0; the filter learns of the stop
    // from the line break that follows, which Break answers with 1.
    if (!s->CountLine()) return 0;
    Event e;
    e.id = SO_SCAN_LINE;
    e.line = line;
    // The filter passes no length, so it is derived from the last header noted.
    e.lineSize = s->LineBytes();
    s->Deliver(e);
    return 0;
}
i32 ScanLineAlpha(const u8* line, const u8* alpha, u32 mode, u64, u64 u2) {
    HK_S;
    if (!s->CountLine()) return 0;
    Event e = Make(SO_SCAN_LINE_ALPHA, {mode});
    e.line = line;
    e.lineSize = s->LineBytes();
    e.alpha = alpha;
    // One alpha byte per pixel, hence the width and not the line's byte count.
    e.alphaSize = s->header().width;
    s->Deliver(e);
    return 0;
}
i32 OpenTag(u32 tag, u32 id, const u32* word, u64, u64 u2) {
    return Post(u2, SO_OPEN_TAG, {tag, id}, word, word != nullptr ? 4 : 0);
}
i32 CloseTag(u32 tag, u32 id, u64, u64 u2) {
    return Post(u2, SO_CLOSE_TAG, {tag, id});
}
i32 NumberFormat(u32 two, u32 zero, u32 formatId, u64, u64 u2) {
    return Post(u2, SO_NUMBER_FORMAT, {two, zero, formatId});
}
// SONumber kinds and the sizes of the values they point to.
u32 NumberValueSize(u32 kind) {
    switch (kind) {
        case 0: case 1: case 2: return 4;  // signed, unsigned 32-bit; float
        case 4: case 5: return 8;          // double, little- and big-endian bytes
        default: return 8;
    }
}
i32 Number(u32 kind, u32 zero, const void* value, u64, u64 u2) {
    return Post(u2, SO_NUMBER, {kind, zero}, value, value != nullptr ? NumberValueSize(kind) : 0);
}
i32 CharSet(u32 cs, u64, u64 u2) {
    return Post(u2, SO_CHAR_SET, {cs});
}
i32 GetDataId(u32* id, u64, u64 u2) {
    HK_S;
    // A number is drawn even when the filter passes no place for it, and the event carries the
    // same value that was written back.
    u32 v = s->NextDataId();
    if (id != nullptr) *id = v;
    Event e = Make(SO_GET_DATA_ID, {v});
    s->Deliver(e);
    return 0;
}
i32 FormatRule(u32 op, u32 cmp, u32 one, u32 target, u64, u64 u2) {
    return Post(u2, SO_FORMAT_RULE, {op, cmp, one, target});
}
i32 AttachData(u32 id, u32 zero, u64, u64 u2) {
    return Post(u2, SO_ATTACH_DATA, {id, zero});
}
i32 CompressedHeaderRtn(const CompressedHeader* h, u64, u64 u2) {
    return Post(u2, SO_COMPRESSED_HEADER, {}, h, sizeof(CompressedHeader));
}
i32 CompressedStripRtn(const CompressedStrip* c, u64, u64 u2) {
    return Post(u2, SO_COMPRESSED_STRIP, {}, c, sizeof(CompressedStrip));
}
i32 SectionFlags(u32 flags, u64, u64 u2) {
    return Post(u2, SO_SECTION_FLAGS, {flags});
}
i32 DataRange(u32 kind, u32 offset, u32 length, u64, u64 u2) {
    return Post(u2, SO_DATA_RANGE, {kind, offset, length});
}
i32 DataRangeEnd(u64, u64 u2) {
    return Post(u2, SO_DATA_RANGE_END, {});
}

#undef HK_S

// The routines hostkit implements: id, name in traces, thunk.
struct Routine {
    int id;
    const char* name;
    // Stored without its signature because the thunks differ in their arguments. The filter calls
    // it with the arguments that belong to the id, so a thunk's parameter list must match its
    // routine exactly.
    void (*fn)(void);
};
#define HK_R(id, name, f) {id, name, reinterpret_cast<void (*)(void)>(&f)}
// Registration, Listed and RoutineName all read this table. A thunk left out of it is not used:
// its id falls to Unlisted, which records no arguments.
const Routine kRoutines[] = {
    HK_R(SO_TEXT_CHAR, "SOTextChar", TextChar),
    HK_R(SO_FORMAT_ELEMENT, "SOFormatElement", FormatElement),
    HK_R(SO_BREAK, "SOBreak", Break),
    HK_R(SO_SECTION_TYPE, "SOSectionType", SectionType),
    HK_R(SO_FAIL, "SOFail", Fail),
    HK_R(SO_BITMAP_HEADER, "SOBitmapHeader", BitmapHeaderRtn),
    HK_R(SO_PALETTE_START, "SOPaletteStart", PaletteStart),
    HK_R(SO_PALETTE_ENTRY, "SOPaletteEntry", PaletteEntry),
    HK_R(SO_PALETTE_END, "SOPaletteEnd", PaletteEnd),
    HK_R(SO_SCAN_LINE, "SOScanLine", ScanLine),
    HK_R(SO_OPEN_TAG, "SOOpenTag", OpenTag),
    HK_R(SO_CLOSE_TAG, "SOCloseTag", CloseTag),
    HK_R(SO_NUMBER_FORMAT, "SONumberFormat", NumberFormat),
    HK_R(SO_NUMBER, "SONumber", Number),
    HK_R(SO_CHAR_SET, "SOCharSet", CharSet),
    HK_R(SO_GET_DATA_ID, "SOGetDataId", GetDataId),
    HK_R(SO_FORMAT_RULE, "SOFormatRule", FormatRule),
    HK_R(SO_SCAN_LINE_ALPHA, "SOScanLineAlpha", ScanLineAlpha),
    HK_R(SO_ATTACH_DATA, "SOAttachData", AttachData),
    HK_R(SO_COMPRESSED_HEADER, "SOCompressedHeader", CompressedHeaderRtn),
    HK_R(SO_COMPRESSED_STRIP, "SOCompressedStrip", CompressedStripRtn),
    HK_R(SO_SECTION_FLAGS, "SOSectionFlags", SectionFlags),
    HK_R(SO_DATA_RANGE, "SODataRange", DataRange),
    HK_R(SO_DATA_RANGE_END, "SODataRangeEnd", DataRangeEnd),
};
#undef HK_R

// The session whose entry-point call is in progress on this thread: how the
// thunks of routines outside the host interface find their session (their
// arguments, and so the user words, are unknown).
thread_local Session* tInCall = nullptr;

// Restores the previous session instead of clearing the pointer, so a listener may drive a second
// session on the same thread from inside a call of the first.
struct InCall {
    explicit InCall(Session* s) : saved(tInCall) { tInCall = s; }
    ~InCall() { tInCall = saved; }
    Session* saved;
};

// Every other routine id: the call is recorded by id alone.
template <int Id>
i32 Unlisted(void) {
    if (Session* s = tInCall) {
        Event e = Make(Id, {});
        s->Deliver(e);
    }
    return 0;
}

template <int... Ids>
std::array<Routine, sizeof...(Ids)> UnlistedTable(std::integer_sequence<int, Ids...>) {
    // Each id needs a function of its own, as the call itself does not tell which routine was
    // meant. The sequence starts at 0 and the ids at 1: element 0 becomes Unlisted<1>, the last
    // one Unlisted<SO_LAST_ID>.
    return {Routine{Ids + 1, nullptr, reinterpret_cast<void (*)(void)>(&Unlisted<Ids + 1>)}...};
}
// Ids 1..150; those with a routine of their own or without a slot are
// skipped when registering.
const auto kUnlisted = UnlistedTable(std::make_integer_sequence<int, SO_LAST_ID>{});

bool Listed(int id) {
    for (const Routine& r : kRoutines)
        if (r.id == id) return true;
    return false;
}

}  // namespace

// Null for an id without a thunk of its own, so callers need a fallback for the name.
const char* RoutineName(int id) {
    for (const Routine& r : kRoutines)
        if (r.id == id) return r.name;
    return nullptr;
}

// ---- Session ------------------------------------------------------------------------

Session::Session(std::shared_ptr<Filter> filter, Stream& stream, Listener& listener,
                 HostSettings settings)
    : filter_(std::move(filter)), stream_(stream), listener_(listener),
      settings_(std::move(settings)), lineBreaks_(listener.WantsLineBreaks()) {
    u16 size = 0;
    // saveRecSize_ keeps its initial value unless the filter answers 1 with a non-zero size.
    // GetData sizes its buffer by it.
    if (filter_->GetInfo(&size, 1) == 1 && size != 0) saveRecSize_ = size;
    proc_ = reinterpret_cast<VwAllocProcFn>(filter_->slot(TJ_RTN_ALLOC_PROC))();
    if (proc_ == nullptr) {
        closed_ = true;
        return;
    }
    // The filter keeps this object's address as the second user word, so the session must stay
    // where it is for as long as proc_ lives.
    reinterpret_cast<VwSetUserFn>(filter_->slot(TJ_RTN_SET_USER))(
        settings_.user1, reinterpret_cast<u64>(this), proc_);
    reinterpret_cast<VwLocalUpFn>(filter_->slot(TJ_RTN_LOCAL_UP))(stream_.handle(), &io_, proc_);
    auto setRtn = reinterpret_cast<VwSetSoRtnFn>(filter_->slot(TJ_RTN_SET_SO_RTN));
    for (const Routine& r : kRoutines) setRtn(static_cast<i16>(r.id), r.fn, proc_);
    // Listed ids are skipped, or the catch-all would replace the thunk registered for them just
    // above.
    for (const Routine& r : kUnlisted)
        if (tj_so_slot(r.id) >= 0 && !Listed(r.id)) setRtn(static_cast<i16>(r.id), r.fn, proc_);
    if (!settings_.documentOptions.empty()) {
        docOptions_ = HkNewDocumentOptions();
        for (auto& [id, v] : settings_.documentOptions) HkSetDocumentOption(docOptions_, id, v);
    }
    context_.optionHandle = docOptions_;
}

Session::~Session() {
    // The filter may have been given context_, which holds the option handle, so the stream is
    // closed before the options are freed.
    Shutdown();
    if (docOptions_ != nullptr) HkFreeDocumentOptions(docOptions_);
}

Session* Session::FromUser(u64 user2) { return reinterpret_cast<Session*>(user2); }

void Session::NoteHeader(const BitmapHeader* h) {
    // Copied because line lengths, pixel counts and saved positions need the header after this
    // call.
    std::memcpy(&header_, h, sizeof header_);
    freshPage_ = true;
    pageRefused_ = Limit::kNone;
    // The section's layout: the next page of the file of its size (the
    // filter passes over IFDs it cannot read).
    layoutBytes_ = 0;
    // The search only moves forward. With layouts 100x100, 50x50, 100x100 and nextLayout_ at 0, a
    // 50x50 header takes the second entry and a following 100x100 header the third, not the first.
    // Without a match layoutBytes_ stays 0 and nextLayout_ does not move.
    for (size_t i = nextLayout_; i < layouts_.size(); ++i)
        if (layouts_[i].width == h->width && layouts_[i].height == h->height) {
            layoutBytes_ = layouts_[i].bytes;
            nextLayout_ = i + 1;
            break;
        }
}

// The larger of one page's pixels and perByte times the file size; 0 page pixels give 0, the value
// that switches a limit off. With pagePixels 1000000 and perByte 1000, a file of 2000 bytes gives
// 2000000 and one of 500 bytes gives 1000000.
u64 DocumentPixelBound(u64 pagePixels, u64 fileSize, u64 perByte) {
    if (pagePixels == 0) return 0;
    // The product of two 64-bit values can need 128 bits; the next line caps it at the largest u64
    // instead of letting it wrap.
    const unsigned __int128 bySize = static_cast<unsigned __int128>(perByte) * fileSize;
    const u64 capped = bySize > ~u64(0) ? ~u64(0) : static_cast<u64>(bySize);
    return capped > pagePixels ? capped : pagePixels;
}

bool Session::CountLine() {
    const Limits& l = settings_.limits;
    if (hit_ != Limit::kNone) return false;
    // Compared with what is left, so no sum can overflow; delivered_ never passes the limit, so
    // the subtraction cannot wrap either. With a limit of 1000 and a width of 300, three lines
    // bring delivered_ to 900 and the fourth is refused, as 300 exceeds 100.
    if (l.documentPixels != 0 && header_.width > l.documentPixels - delivered_) {
        hit_ = Limit::kDocumentPixels;
        return false;
    }
    delivered_ += header_.width;
    return true;
}

// Before the first read of a page: its pixels and what reading it holds. A
// page refused stays refused, however often it is asked for.
Limit Session::CheckPage() {
    if (hit_ != Limit::kNone) return hit_;
    if (!freshPage_) return pageRefused_;
    // Each page is judged once, before its lines are counted. Judged again halfway, a page of 600
    // pixels under a limit of 1000 would fail after 500 delivered pixels, as its own lines would
    // count against it.
    freshPage_ = false;
    const Limits& l = settings_.limits;
    const u64 pixels = u64(header_.width) * header_.height;
    if (l.pagePixels != 0 && pixels > l.pagePixels) return pageRefused_ = Limit::kPagePixels;
    // Sets pageRefused_ and not hit_, so only this page is refused and the next header starts
    // afresh.
    if (l.documentPixels != 0 && pixels > l.documentPixels - delivered_)
        return pageRefused_ = Limit::kDocumentPixels;
    if (l.pageMemory != 0) {
        const u64 held = listener_.HeldBytes(header_);
        // A sum smaller than one of its terms has wrapped; it then counts as the largest value,
        // which exceeds any smaller limit.
        pageMemory_ = layoutBytes_ + held < held ? ~u64(0) : layoutBytes_ + held;
        if (pageMemory_ > l.pageMemory) return pageRefused_ = Limit::kPageMemory;
    }
    return Limit::kNone;
}

// The line length the header gives (the one description of a line).
u32 Session::LineBytes() const { return DescribeLine(header_).lineBytes; }

namespace {

// The output routines of the property protocol.
constexpr int kPropertyCalls[] = {SO_TEXT_CHAR,     SO_FORMAT_ELEMENT, SO_OPEN_TAG,
                                  SO_CLOSE_TAG,     SO_NUMBER_FORMAT,  SO_NUMBER,
                                  SO_CHAR_SET,      SO_FORMAT_RULE};

// Whether each routine id (0..SO_LAST_ID) is a property call.
constexpr std::array<bool, SO_LAST_ID + 1> kIsProperty = [] {
    std::array<bool, SO_LAST_ID + 1> t{};
    for (int id : kPropertyCalls) t[id] = true;
    return t;
}();

}  // namespace

// The range test comes first because the id indexes the table.
bool IsPropertyCall(int id) { return id >= 0 && id <= SO_LAST_ID && kIsProperty[id]; }

void Session::Deliver(Event& e) {
    if (IsPropertyCall(e.id) && !listener_.WantsProperties()) return;
    // Outside an entry point of this session jump_ has no live frame to return to, so exceptions
    // simply propagate to the caller.
    if (tInCall != this) return listener_.OnEvent(e);
    bool outOfMemory = false;
    try {
        listener_.OnEvent(e);
    } catch (const std::bad_alloc&) {
        // Only noted here: a longjmp from inside the handler would skip the end of the exception's
        // handling.
        outOfMemory = true;
    }
    if (outOfMemory) Fail(TJ_FAIL_NO_MEMORY);
}

void Session::Fail(u32 code) {
    // longjmp carries only the 1 that tells setjmp's second return from its first, so the code
    // travels in a member.
    failCode_ = code;
    std::longjmp(jump_, 1);
}

CallResult Session::Open(u16 fileId) {
    CallResult r;
    if (closed_ || proc_ == nullptr || io_ == nullptr) {
        r.status = TJ_STATUS_NO_MEMORY;
        return r;
    }
    // Only the page memory limit uses the layouts, so the file is not scanned for them without it.
    if (settings_.limits.pageMemory != 0) layouts_ = ReadPageLayouts(stream_, fileId);
    std::memset(&openInfo_, 0, sizeof openInfo_);
    openInfo_.flags = settings_.openFlags;
    openInfo_.context = settings_.giveContext ? &context_ : nullptr;
    auto fn = reinterpret_cast<VwStreamOpenFn>(filter_->slot(TJ_RTN_STREAM_OPEN));
    // Declared before setjmp, so a jump lands inside its scope and its destructor still restores
    // tInCall.
    InCall inCall(this);
    if (setjmp(jump_) == 0) {
        r.status = fn(io_, fileId, nullptr, &openInfo_, proc_);
        open_ = (r.status == 0);
    } else {
        r.failed = true;
        r.failCode = failCode_;
        open_ = true;  // a failed open may hold state; close it
        Shutdown();
    }
    // Reported after Shutdown, so on a failed open the listener gets OnStreamClosed before this
    // call.
    listener_.OnEntry("VwStreamOpen", r.status, r.failed);
    return r;
}

CallResult Session::CallStream(int slot) {
    CallResult r;
    if (!open_ || closed_) {
        r.status = TJ_STATUS_BAD_FILE;
        return r;
    }
    auto fn = reinterpret_cast<VwStreamCallFn>(filter_->slot(slot));
    InCall inCall(this);
    if (setjmp(jump_) == 0) {
        r.status = fn(io_, proc_);
    } else {
        r.failed = true;
        r.failCode = failCode_;
        // A failure ends the whole session: later stream calls answer TJ_STATUS_BAD_FILE without
        // reaching the filter.
        Shutdown();
    }
    listener_.OnEntry(slot == TJ_RTN_STREAM_SECTION ? "VwStreamSection"
                      : slot == TJ_RTN_STREAM_READ  ? "VwStreamRead"
                                                    : "VwStreamSeek",
                      r.status, r.failed);
    return r;
}

CallResult Session::Section() { return CallStream(TJ_RTN_STREAM_SECTION); }
CallResult Session::Read() {
    if (open_ && !closed_) {
        // A refused page never reaches the filter, and OnEntry is not called for it; the caller
        // sees the refusal in r.limit alone.
        if (Limit refused = CheckPage(); refused != Limit::kNone) {
            CallResult r;
            r.limit = refused;
            return r;
        }
    }
    CallResult r = CallStream(TJ_RTN_STREAM_READ);
    r.limit = hit_;
    return r;
}
CallResult Session::Seek() { return CallStream(TJ_RTN_STREAM_SEEK); }

void Session::GetData(std::vector<u8>* saveRec) {
    saveRec->assign(saveRecSize_, 0);
    if (proc_ == nullptr || closed_) return;
    reinterpret_cast<VwGetDataFn>(filter_->slot(TJ_RTN_GET_DATA))(saveRec->data(), proc_);
    // The header is kept beside the record so that SetData can bring back both together.
    positions_.emplace_back(*saveRec, header_);
}

void Session::SetData(const std::vector<u8>& saveRec) {
    if (proc_ == nullptr || closed_ || saveRec.size() < saveRecSize_) return;
    reinterpret_cast<VwSetDataFn>(filter_->slot(TJ_RTN_SET_DATA))(saveRec.data(), proc_);
    // Newest first, so of equal records the latest header wins; for an unknown record header_
    // stays as it is. delivered_ is not wound back, so lines read again count again.
    for (auto p = positions_.rbegin(); p != positions_.rend(); ++p)
        if (p->first == saveRec) {
            header_ = p->second;
            break;
        }
}

void Session::Close() { Shutdown(); }

// Reached from Close, the destructor and failed calls, so it has to bear repetition. The order is
// fixed: close the stream while io_ and proc_ exist, release io_, then free proc_.
void Session::Shutdown() {
    if (closed_ || proc_ == nullptr) {
        closed_ = true;
        return;
    }
    if (open_) {
        reinterpret_cast<VwStreamCloseFn>(filter_->slot(TJ_RTN_STREAM_CLOSE))(io_, proc_);
        open_ = false;
        listener_.OnStreamClosed();
    }
    HostStream* back = nullptr;
    if (io_ != nullptr)
        reinterpret_cast<VwLocalDownFn>(filter_->slot(TJ_RTN_LOCAL_DOWN))(io_, &back);
    io_ = nullptr;
    reinterpret_cast<VwFreeProcFn>(filter_->slot(TJ_RTN_FREE_PROC))(proc_);
    proc_ = nullptr;
    closed_ = true;
}

// ---- File identification ---------------------------------------------------------------

u16 FileIdFromBytes(Stream& stream) {
    u8 head[80] = {};
    u32 got = 0;
    HostStream* h = stream.handle();
    if (h->seek(h, TJ_SEEK_SET, 0) != 0) return 0;
    h->read(h, head, sizeof head, &got);
    // Rewound so that the caller finds the stream at its start whatever the answer.
    h->seek(h, TJ_SEEK_SET, 0);
    if (got >= 2 && ((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M')))
        return TJ_FILE_TIFF;
    if (got >= 2 && head[0] == 0xFF && head[1] == 0xD8) return TJ_FILE_JPEG;
    // The mark occupies bytes 65 to 72, hence at least 73 bytes read.
    if (got >= 73 && std::memcmp(head + 65, "JPEG8BIM", 8) == 0) return TJ_FILE_JPEG;
    if (got >= 24) {
        // Bytes 20 to 23 as a little-endian offset: 08 01 00 00 gives 8 + 256 = 264. It counts
        // only if a byte-order mark can be read there.
        u32 at = u32(head[20]) | u32(head[21]) << 8 | u32(head[22]) << 16 | u32(head[23]) << 24;
        u8 mark[2] = {};
        if (h->seek(h, TJ_SEEK_SET, at) == 0) {
            u32 n = 0;
            h->read(h, mark, 2, &n);
            h->seek(h, TJ_SEEK_SET, 0);
            if (n == 2 && ((mark[0] == 'I' && mark[1] == 'I') || (mark[0] == 'M' && mark[1] == 'M')))
                return TJ_FILE_TIFF_PREFIXED;
        }
    }
    return 0;
}

}  // namespace hk
