// Image properties: width, height and bit depth as three numbered
// properties whose identifier word (235, 236, 237) tells the host which is
// which; each defines its own 13-digit number format under that id.
#include "host/host.h"
#include "meta/meta.h"
#include "meta/protocol.h"

namespace tj {

void PutImageProperties(StreamRec* s, u32* counter, u32 width, u32 height, u32 depth) {
    struct Item {
        u32 id;
        u32 value;
    };
    const Item items[3] = {{235, width}, {236, height}, {237, depth}};
    u32 n = *counter;
    for (u32 i = 0; i < 3; ++i) {
        u32 word = items[i].id;
        u32 value = items[i].value;
        SoOpenTag(s, TJ_TAG_PROPERTY, n + i, &word);
        SoOpenTag(s, TJ_TAG_NUMBER_FORMAT, word, nullptr);
        for (u32 k = 0; k < 13; ++k) SoFormatElement(s, TJ_FMT_DIGIT);
        SoCloseTag(s, TJ_TAG_NUMBER_FORMAT, word);
        SoNumberFormat(s, word);
        SoNumber(s, TJ_NUM_UNSIGNED, &value);
        SoCloseTag(s, TJ_TAG_PROPERTY, n + i);
    }
    *counter = n + 3;
}

}  // namespace tj
