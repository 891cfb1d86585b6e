// Row-by-row image writers for PNG, PPM/PGM and PAM.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "internal/tj_types.h"
#include "tiffjfif/host_abi.h"

namespace cli {

class ImageWriter {
public:
    virtual ~ImageWriter() = default;
    // channels: 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA (8 bits each).
    virtual bool Begin(u32 width, u32 height, int channels) = 0;
    virtual bool Row(const u8* row) = 0;
    virtual bool End() = 0;
};

// format: "png", "ppm" (PGM for one channel; alpha dropped), "pam".
std::unique_ptr<ImageWriter> MakeWriter(const std::string& format, FILE* out);

}  // namespace cli
