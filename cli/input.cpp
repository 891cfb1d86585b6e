/*
 * Opens an input as a stream and settles its file id, taken from the options if set there,
 * otherwise from the bytes; failures go to standard error.
 */
#include "cli/input.h"

#include <cstdio>

#include "hostkit/session.h"

namespace cli {

bool OpenInput(const std::string& path, const Options& o, Input* in) {
    in->path = path;
    std::string error;
    in->stream = hk::FileStream::Open(path, &error);
    if (!in->stream) {
        std::fprintf(stderr, "tiffjfif: %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    // An id given in the options wins, and the bytes are then not examined.
    in->fileId = o.fileId != 0 ? static_cast<u16>(o.fileId) : hk::FileIdFromBytes(*in->stream);
    if (in->fileId == 0) {
        std::fprintf(stderr, "tiffjfif: %s: not a TIFF or JPEG file\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace cli
