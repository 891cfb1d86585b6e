// `tiffjfif convert`: writes the pixels of one section or of every section
// as PNG, PPM, PGM, PBM or PAM, row by row as they arrive.
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/image_writer.h"
#include "cli/options.h"
#include "cli/oriented_page.h"
#include "cli/outcome.h"
#include "cli/output.h"
#include "cli/parallel.h"
#include "cli/reader.h"
#include "hostkit/pixels.h"

namespace cli {

namespace {

// Receives the filter's calls and writes the wanted sections' pixels.
class ConvertListener : public hk::Listener {
public:
    ConvertListener(const Options& o, std::string output, std::string format)
        : o_(o), output_(std::move(output)), format_(std::move(format)) {}

    void OnEvent(const hk::Event& e) override {
        switch (e.id) {
            case SO_SECTION_TYPE:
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
                if (e.args[0] == TJ_BREAK_SECTION || e.args[0] == TJ_BREAK_END) Finish();
                break;
            case SO_FAIL:
                Close();
                break;
            default:
                break;
        }
    }

    // Only the ends of sections and of the document matter here.
    bool WantsLineBreaks() const override { return false; }
    // --orient holds the whole page: part of what the page needs.
    u64 HeldBytes(const BitmapHeader& h) const override {
        return o_.orient && Wanted() ? OrientedPage::BytesFor(h) : 0;
    }

    // Ends the document: a page not complete by now leaves no file.
    void Close() {
        out_.Abandon();
        writer_.reset();
        writing_ = false;
        rows_ = 0;
    }

    const std::string& error() const { return error_; }
    int written() const { return written_; }
    int sections() const { return section_ + 1; }

private:
    bool Wanted() const { return o_.all || section_ == o_.page; }
    std::string Page() const { return "page " + std::to_string(section_) + ": "; }

    void Line(const u8* line, const u8* alpha) {
        if (!Wanted() || !error_.empty() || !haveHeader_) return;
        if (!writing_ && !Start()) return;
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

    // The first line of a wanted page: the layout, the file and its header.
    bool Start() {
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
        if (std::string why = CannotHold(format_, l); !why.empty()) return Error(Page() + why);
        if (o_.orient) {
            if (!oriented_.Begin(l.width, l.height, l.channels, OrientationOf(header_)))
                return Error(Page() + "not enough memory to hold the page for --orient (" +
                             std::to_string(l.width) + " x " + std::to_string(l.height) + ")");
            l.width = oriented_.outWidth();
            l.height = oriented_.outHeight();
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
        out_row_.assign(size_t(l.width) * l.channels, 0);
        writing_ = true;
        rows_ = 0;
        return true;
    }

    // The section ended: a complete page is renamed into place.
    void Finish() {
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

    void WriteFailed() {
        Error("cannot write " + out_.target() + ": " + std::strerror(errno ? errno : EIO));
        Close();
    }

    bool Error(const std::string& m) {
        if (error_.empty()) error_ = m;
        Close();
        return false;
    }

    const Options& o_;
    std::string output_, format_;
    int section_ = -1;
    BitmapHeader header_{};
    bool haveHeader_ = false;
    std::vector<std::array<u8, 3>> palette_;
    hk::PixelView view_;
    OrientedPage oriented_;
    OutputFile out_;
    std::unique_ptr<ImageWriter> writer_;
    bool writing_ = false;
    bool bits_ = false, whiteIsOne_ = false;
    std::vector<u8> row_, out_row_;
    u32 rows_ = 0;
    int written_ = 0;
    std::string error_;
};

struct Job {
    std::string input, output;  // output: a name, or a page pattern with --all
};

int ConvertOne(const Host& host, const Options& o, const Job& job, const std::string& format) {
    ConvertListener conv(o, job.output, format);
    hk::DriveOptions d;
    if (!o.all) d.onlySection = o.page;
    Reading r;
    ReadInput(host, o, job.input, &conv, d, &r);
    conv.Close();
    Outcome out = Judge(r, o);
    if (out.error.empty()) out.error = conv.error();
    if (out.error.empty() && conv.written() == 0) {
        out.error = o.all || conv.sections() > o.page
                        ? "no page with pixels to write"
                        : "there is no page " + std::to_string(o.page) + " (the file has " +
                              std::to_string(conv.sections()) +
                              (conv.sections() == 1 ? " page)" : " pages)");
    }
    Report(job.input, out);
    return out.exit();
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The device and inode of a file that exists.
std::optional<std::pair<dev_t, ino_t>> FileIdentity(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return std::make_pair(st.st_dev, st.st_ino);
}

// The jobs of a command line and their format; false with `error` set on a
// usage error (nothing has been written then).
bool PlanJobs(const Options& o, std::vector<Job>* jobs, std::string* format, std::string* error) {
    const bool toDirectory = o.output != "-" && (o.inputs.size() > 1 || IsDirectory(o.output));
    if (o.output == "-") {
        if (o.format.empty()) return *error = "-o - needs --format", false;
        if (o.inputs.size() > 1 || o.all)
            return *error = "-o - takes one page of one input (no --all)", false;
    }
    if (o.inputs.size() > 1 && !IsDirectory(o.output))
        return *error = "with several inputs, OUTPUT must be a directory: " + o.output, false;
    if (toDirectory) {
        *format = o.format.empty() ? "png" : o.format;
        std::map<std::string, std::string> seen;  // output -> input
        std::string dir = o.output;
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        for (const std::string& in : o.inputs) {
            // The pattern is ours: a % of the folder or the stem is a character.
            std::string out = o.all ? EscapePattern(dir + "/" + Stem(in)) + "-%d." + *format
                                    : dir + "/" + Stem(in) + "." + *format;
            auto [it, fresh] = seen.emplace(out, in);
            if (!fresh)
                return *error = in + " and " + it->second + " would both write " +
                                (o.all ? ExpandPattern(out, 0) : out),
                       false;
            jobs->push_back({in, out});
        }
    } else {
        *format = !o.format.empty() ? o.format : FormatOfName(o.output);
        if (format->empty())
            return *error = "cannot tell the output format from the name " + o.output +
                            ": name it .png, .ppm, .pgm, .pbm or .pam, or give --format",
                   false;
        if (o.all && !CheckPattern(o.output, error)) return false;
        jobs->push_back({o.inputs[0], o.output});
    }
    // Each input and each output looked at once: a batch of many files
    // costs a stat per name, not one per pair.
    std::map<std::pair<dev_t, ino_t>, std::string> inputs;
    for (const std::string& in : o.inputs)
        if (in != "-")
            if (auto id = FileIdentity(in)) inputs.emplace(*id, in);
    for (const Job& j : *jobs) {
        std::string first = o.all ? ExpandPattern(j.output, 0) : j.output;
        if (auto id = FileIdentity(first); id && inputs.count(*id))
            return *error = "the output " + first + " is the input " + inputs[*id], false;
    }
    return true;
}

}  // namespace

int RunConvert(const Options& o) {
    std::vector<Job> jobs;
    std::string format, error;
    if (!PlanJobs(o, &jobs, &format, &error)) {
        Console::Get().Message(error);
        return kExitUsage;
    }
    Host host;
    if (!SetUpHost(o, &host)) return kExitFailed;
    RemoveTemporariesOnSignals();
    Console& console = Console::Get();
    console.StartProgress(o.progress == Progress::kOn, o.progress == Progress::kOff, jobs.size());
    std::mutex mu;
    int status = kExitOk;
    ParallelFor(jobs.size(), o.jobs < 1 ? 1 : size_t(o.jobs), [&](size_t i) {
        int s;
        try {
            s = ConvertOne(host, o, jobs[i], format);
        } catch (const std::bad_alloc&) {
            console.Message(jobs[i].input + ": out of memory");
            s = kExitFailed;
        }
        console.FileDone();
        std::lock_guard<std::mutex> lock(mu);
        status = Worse(status, s);
    });
    console.EndProgress();
    return status;
}

}  // namespace cli
