// Decoding streams (kind 19) for CCITT and Deflate strips.
#include "hostkit/streams.h"

namespace hk {

i32 OpenDecoderStream(const TjDecoderParams& /*params*/, Stream** out) {
    *out = nullptr;
    return -1;  // not available yet
}

}  // namespace hk
