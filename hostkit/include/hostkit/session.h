// hostkit: the reference host.
//
// Filter loads the filter library by file name and takes only VwGetRtns from
// it; everything else is called through the routine table. Session drives one
// stream in the order a host does (VwAllocProc, VwSetUser, VwLocalUp, the
// routine registrations, VwStreamOpen, sections, reads, positions, close),
// and turns every output-routine call into an Event handed to a Listener.
// SOFail leaves the filter with longjmp back into the entry-point wrapper,
// after which the session reports the code and closes the stream.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hostkit/layout.h"
#include "hostkit/streams.h"
#include "internal/tj_types.h"
#include "tiffjfif/host_abi.h"

namespace hk {

// The filter's routine table, loaded once per library.
class Filter {
public:
    // Loads the library at `path` (dlopen). Null with `error` set on failure.
    static std::shared_ptr<Filter> Load(const std::string& path, std::string* error);
    // Uses routines already linked into the process (fuzzing, white-box tests).
    static std::shared_ptr<Filter> FromGetRtns(VwGetRtnsFn getRtns);
    ~Filter();

    void* slot(int i) const { return table_[i]; }
    VwGetRtnsFn getRtns() const { return getRtns_; }
    u16 GetInfo(void* out, u16 query) const;

private:
    Filter() = default;
    void* lib_ = nullptr;
    VwGetRtnsFn getRtns_ = nullptr;
    void* table_[TJ_RTN_SLOTS] = {};
};

// One output-routine call as the host saw it.
struct Event {
    int id = 0;              // routine id
    u32 args[4] = {};        // integer arguments in order
    int argCount = 0;
    const void* record = nullptr;  // BitmapHeader, CompressedHeader, CompressedStrip, value
    u32 recordSize = 0;
    const u8* line = nullptr;      // scan line (SOScanLine, SOScanLineAlpha)
    u32 lineSize = 0;
    const u8* alpha = nullptr;     // alpha line (SOScanLineAlpha)
    u32 alphaSize = 0;
    i32 result = 0;                // what the host answered
};

// Receives every call; answers SOBreak and SOGetDataId.
class Listener {
public:
    virtual ~Listener() = default;
    virtual void OnEvent(const Event& e) = 0;
    // Answer to SOBreak(kind); non-zero after kind 8 stops delivery.
    virtual i32 BreakAnswer(u32 /*kind*/) { return 0; }
    // After each entry-point call of a stream (open, section, read, seek).
    virtual void OnEntry(const char* /*name*/, u16 /*status*/, bool /*failed*/) {}
    // Right after VwStreamClose, before VwLocalDown and VwFreeProc.
    virtual void OnStreamClosed() {}
    // Whether the listener is given the calls of the property protocol
    // (IsPropertyCall); a host that never shows properties says no, and the
    // session then drops them unseen.
    virtual bool WantsProperties() const { return true; }
    // Whether OnEvent is given the break after every line (SOBreak 8); its
    // answer is asked of BreakAnswer either way. A session asks once, when
    // it is made, so the answer must not change.
    virtual bool WantsLineBreaks() const { return true; }
    // Bytes the listener itself will hold for the current section, whose
    // header is `h` (a whole page kept to be turned, say): counted with the
    // page's own needs against Limits::pageMemory before its lines are read.
    virtual u64 HeldBytes(const BitmapHeader& /*h*/) const { return 0; }
};

// The output routines that carry document properties: characters, number
// formats and numbers, character sets and the tag groups around them.
bool IsPropertyCall(int id);

// What a host lets one stream cost; 0 is no bound. A page is checked before
// its first line is read: more pixels than pagePixels, more than what is left
// of documentPixels, or a layout needing more than pageMemory bytes (the
// page's fields, ReadPageLayouts, plus the listener's HeldBytes) and the read
// is refused without calling the filter. The lines delivered count against
// documentPixels however they come (positions restored, pages read again):
// a line past it is not handed on, the break after it stops the read, and
// every later read is refused.
struct Limits {
    u64 pagePixels = 0;
    u64 documentPixels = 0;
    u64 pageMemory = 0;
};

// The bound a document's pixels stay within: the page bound, or this many
// pixels per byte of the file where that is more. No real file comes near
// it (docs/limits.md tells how it was chosen); a file whose pages share their
// data, or claim pixels that no data stands for, reaches it.
constexpr u64 kDocumentPixelsPerByte = 131072;
// max(pagePixels, perByte x fileSize), saturating; 0 when pagePixels is 0.
u64 DocumentPixelBound(u64 pagePixels, u64 fileSize, u64 perByte = kDocumentPixelsPerByte);

// Which bound refused a read.
enum class Limit : u8 { kNone, kPagePixels, kDocumentPixels, kPageMemory };

// Options a host program sets for one stream.
struct HostSettings {
    u32 openFlags = 0;                  // StreamOpenInfo.flags (0x100, 0x80)
    std::map<u32, u32> documentOptions; // per-document options (338781, 87547)
    bool giveContext = true;            // pass a HostContext to VwStreamOpen
    u64 user1 = 0x1111222233334444ull;  // user words (hostkit adds its own)
    Limits limits;
};

// Status of one entry-point call.
struct CallResult {
    u16 status = 0;        // the entry point's result (0 when it failed)
    bool failed = false;   // SOFail was called
    u32 failCode = 0;      // its code
    Limit limit = Limit::kNone;  // a bound refused or stopped the read
};

class Session {
public:
    Session(std::shared_ptr<Filter> filter, Stream& stream, Listener& listener,
            HostSettings settings = {});
    ~Session();  // closes the stream if still open
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // VwStreamOpen with the given file id. openStatus() keeps the status.
    CallResult Open(u16 fileId);
    CallResult Section();
    CallResult Read();
    CallResult Seek();
    // A position taken with GetData remembers the bitmap header of its
    // section: SetData with the same bytes makes that header current again,
    // as a host that returns to a position returns to its section.
    void GetData(std::vector<u8>* saveRec);
    void SetData(const std::vector<u8>& saveRec);
    void Close();

    bool open() const { return open_; }
    const StreamOpenInfo& openInfo() const { return openInfo_; }
    // The bitmap header of the current section: the last one the filter
    // sent, or the one of the position restored since (zero before any).
    const BitmapHeader& header() const { return header_; }
    FilterProc* proc() const { return proc_; }
    LocalIoBuffer* io() const { return io_; }
    Listener& listener() { return listener_; }
    const Stream& stream() const { return stream_; }

    // Line length in bytes of the current bitmap header.
    u32 LineBytes() const;

    const Limits& limits() const { return settings_.limits; }
    // Pixels handed to the listener so far, and the memory the current
    // page needs as checked against Limits::pageMemory (0 before a page, or
    // when no memory bound is set).
    u64 pixelsDelivered() const { return delivered_; }
    u64 pageMemory() const { return pageMemory_; }
    // Called for every scan line: false when it is past the document's bound
    // (the line is then not handed on).
    bool CountLine();
    bool stopped() const { return hit_ != Limit::kNone; }

    // Called by the routine thunks. A listener that runs out of memory
    // (std::bad_alloc) ends the call as a failure with code 13; the
    // exception never crosses the filter's frames.
    void Deliver(Event& e);
    bool DeliversLineBreaks() const { return lineBreaks_; }
    [[noreturn]] void Fail(u32 code);
    static Session* FromUser(u64 user2);
    u32 NextDataId() { return ++dataIds_; }
    void NoteHeader(const BitmapHeader* h);

private:
    CallResult CallStream(int slot);
    void Shutdown();
    Limit CheckPage();

    std::shared_ptr<Filter> filter_;
    Stream& stream_;
    Listener& listener_;
    HostSettings settings_;
    void* docOptions_ = nullptr;
    HostContext context_{};
    StreamOpenInfo openInfo_{};
    FilterProc* proc_ = nullptr;
    LocalIoBuffer* io_ = nullptr;
    bool open_ = false;
    bool closed_ = false;
    bool lineBreaks_ = true;  // the listener's WantsLineBreaks()
    u32 saveRecSize_ = TJ_SAVEREC_SIZE;
    u32 dataIds_ = 0;
    BitmapHeader header_{};
    std::vector<std::pair<std::vector<u8>, BitmapHeader>> positions_;  // GetData's, newest last
    std::vector<PageLayout> layouts_;  // read at open when memory is bounded
    size_t nextLayout_ = 0;                   // the first layout no section has matched
    u64 layoutBytes_ = 0;                     // the current section's
    u64 pageMemory_ = 0;
    u64 delivered_ = 0;
    bool freshPage_ = false;                  // a header came, no read since
    Limit pageRefused_ = Limit::kNone;        // the current page's, by CheckPage
    Limit hit_ = Limit::kNone;
    std::jmp_buf jump_;
    u32 failCode_ = 0;
};

// Chooses the file id from the first bytes of a file: "II"/"MM" -> 1501,
// FF D8 or "JPEG8BIM" at 65 -> 1535, a TIFF header where the LE u32 at 20
// points -> 1504; 0 when none applies.
u16 FileIdFromBytes(Stream& stream);

// Routine name of an id ("SOBreak"), or null for ids the filter never calls.
const char* RoutineName(int id);


}  // namespace hk
