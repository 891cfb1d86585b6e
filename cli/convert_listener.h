// The listener of `tiffjfif convert`: receives the filter's calls and
// writes the wanted sections' pixels, row by row as they arrive (the whole
// page with --orient). What is written where, and the usage rules, are
// convert.cpp's.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "cli/image_writer.h"
#include "cli/options.h"
#include "cli/oriented_page.h"
#include "cli/output.h"
#include "hostkit/pixels.h"
#include "hostkit/session.h"

namespace cli {

// Receives the filter's calls and writes the wanted sections' pixels:
// every section with --all (the output a pattern of the section index),
// else section --page.
class ConvertListener : public hk::Listener {
public:
    ConvertListener(const Options& o, std::string output, std::string format)
        : o_(o), output_(std::move(output)), format_(std::move(format)) {}

    void OnEvent(const hk::Event& e) override;
    // Only the ends of sections and of the document matter here.
    bool WantsLineBreaks() const override { return false; }
    // --orient holds the whole page: part of what the page needs.
    u64 HeldBytes(const BitmapHeader& h) const override;

    // Ends the document: a page not complete by now leaves no file.
    void Close();

    const std::string& error() const { return error_; }
    int written() const { return written_; }
    int sections() const { return section_ + 1; }

private:
    bool Wanted() const { return o_.all || section_ == o_.page; }
    std::string Page() const { return "page " + std::to_string(section_) + ": "; }
    void Line(const u8* line, const u8* alpha);
    // The first line of a wanted page: the layout, the file and its header.
    bool Start();
    // The section ended: a complete page is renamed into place.
    void Finish();
    void WriteFailed();
    bool Error(const std::string& m);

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

}  // namespace cli
