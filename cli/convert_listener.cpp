// The listener of `tiffjfif convert` (convert_listener.h).
#include "cli/convert_listener.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace cli {

// Turns the decoder's events into image files, one for each wanted section that arrives whole. A
// section start resets the page state, header and palette events fill it, and the first scan line
// opens the output and its writer through Start. Line then converts each row and writes it at once
// or, with orient set, stores it in oriented_ for Finish to write. Finish commits the output only
// when the row count has reached the page height; otherwise Close abandons it. The first error
// stays in error_ and makes Line ignore every later row.
void ConvertListener::OnEvent(const hk::Event& e) {
    switch (e.id) {
        case SO_SECTION_TYPE:
            // A page still open here never met its break, so its file is dropped before section_
            // moves on. section_ starts at -1, which makes the first section 0.
            Close();
            ++section_;
            palette_.clear();
            haveHeader_ = false;
            break;
        case SO_BITMAP_HEADER:
            std::memcpy(&header_, e.record, sizeof header_);
            haveHeader_ = true;
            break;
        case SO_PALETTE_ENTRY:
            palette_.push_back({static_cast<u8>(e.args[0]), static_cast<u8>(e.args[1]),
                                static_cast<u8>(e.args[2])});
            break;
        case SO_SCAN_LINE:
        case SO_SCAN_LINE_ALPHA:
            Line(e.line, e.alpha);
            break;
        case SO_BREAK:
            // Finish leaves writing_ false, so an end break that follows a section break commits
            // nothing a second time.
            if (e.args[0] == TJ_BREAK_SECTION || e.args[0] == TJ_BREAK_END) Finish();
            break;
        case SO_FAIL:
            Close();
            break;
        default:
            break;
    }
}

u64 ConvertListener::HeldBytes(const BitmapHeader& h) const {
    return o_.orient && Wanted() ? OrientedPage::BytesFor(h) : 0;
}

void ConvertListener::Close() {
    out_.Abandon();
    writer_.reset();
    writing_ = false;
    rows_ = 0;
}

void ConvertListener::Line(const u8* line, const u8* alpha) {
    if (!Wanted() || !error_.empty() || !haveHeader_) return;
    if (!writing_ && !Start()) return;
    // Surplus lines are dropped, so rows_ never passes the height and the equality test in Finish
    // holds.
    if (rows_ >= view_.height()) return;
    if (o_.orient) {
        view_.Convert(line, alpha, oriented_.Row(rows_));
    } else if (bits_) {
        if (!writer_->BitsRow(view_.ConvertBits(line, whiteIsOne_, row_.data())))
            return WriteFailed();
    } else {
        view_.Convert(line, alpha, row_.data());
        if (!writer_->Row(row_.data())) return WriteFailed();
    }
    ++rows_;
}

bool ConvertListener::Start() {
    // An empty page gives false without an error: its lines are dropped and later pages still go
    // ahead.
    if (header_.width == 0 || header_.height == 0) return false;
    if (!view_.Begin(header_, palette_))
        return Error(Page() + "cannot show a page of " +
                     std::to_string(header_.bitsPerPixel) + " bits per pixel");
    Layout l;
    l.width = view_.width();
    l.height = view_.height();
    l.channels = view_.channels();
    l.bilevel = view_.layout().oneBit;
    l.xDpi = header_.xResolution;
    l.yDpi = header_.yResolution;
    // Tested before Create, so a format that cannot hold the page fails before any output is
    // opened.
    if (std::string why = CannotHold(format_, l); !why.empty()) return Error(Page() + why);
    if (o_.orient) {
        if (!oriented_.Begin(l.width, l.height, l.channels, OrientationOf(header_)))
            return Error(Page() + "not enough memory to hold the page for --orient (" +
                         std::to_string(l.width) + " x " + std::to_string(l.height) + ")");
        l.width = oriented_.outWidth();
        l.height = oriented_.outHeight();
        // An odd number of quarter turns exchanges the axes: 200 x 100 dpi becomes 100 x 200.
        if (OrientationOf(header_).quarterTurns % 2 != 0) std::swap(l.xDpi, l.yDpi);
    }
    std::string why;
    if (!out_.Create(o_.all ? ExpandPattern(output_, section_) : output_, &why))
        return Error(why);
    writer_ = MakeWriter(format_, out_.file());
    if (!writer_->Begin(l)) return WriteFailed(), false;
    row_.assign(size_t(view_.width()) * view_.channels(), 0);
    // A bilevel page goes to a 1-bit writer as it comes, never widened.
    bits_ = !o_.orient && view_.bilevel() && writer_->TakesBits(&whiteIsOne_);
    // Sized by the width after turning, while row_ keeps the width of the rows as they arrive.
    out_row_.assign(size_t(l.width) * l.channels, 0);
    writing_ = true;
    rows_ = 0;
    return true;
}

void ConvertListener::Finish() {
    const bool complete = writing_ && rows_ == view_.height();
    if (complete && o_.orient) {
        for (u32 y = 0; y < oriented_.outHeight(); ++y) {
            oriented_.OutRow(y, out_row_.data());
            if (!writer_->Row(out_row_.data())) return WriteFailed();
        }
    }
    if (complete && !writer_->End()) return WriteFailed();
    writer_.reset();
    std::string why;
    if (complete && out_.Commit(&why)) ++written_;
    else if (complete) Error(why);
    Close();
}

void ConvertListener::WriteFailed() {
    // errno can still be 0 when a writer fails; EIO then gives the message a cause.
    Error("cannot write " + out_.target() + ": " + std::strerror(errno ? errno : EIO));
    Close();
}

bool ConvertListener::Error(const std::string& m) {
    if (error_.empty()) error_ = m;
    Close();
    return false;
}

}  // namespace cli
