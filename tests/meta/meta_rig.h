// White-box rig for the metadata reporters: a stream record opened through
// hostkit over the statically linked filter, with every output call
// recorded and the properties rendered as the host renders them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/stream_rec.h"
#include "hostkit/driver.h"
#include "hostkit/recorder.h"
#include "hostkit/session.h"
#include "hostkit/streams.h"
#include "meta/meta.h"
#include "meta/protocol.h"
#include "meta/reader.h"

namespace tjt {

inline std::shared_ptr<hk::Filter> StaticFilter() {
    static std::shared_ptr<hk::Filter> f = hk::Filter::FromGetRtns(&VwGetRtns);
    return f;
}

class MetaRig {
public:
    // Opens `stream` as fileId; the open's own calls are forgotten.
    explicit MetaRig(hk::Stream& stream, u16 fileId = TJ_FILE_TIFF, hk::HostSettings settings = {})
        : summary_(&recorder),
          session_(std::make_unique<hk::Session>(StaticFilter(), stream, summary_, settings)) {
        openStatus = session_->Open(fileId).status;
        recorder.Clear();
    }

    tj::StreamRec* s() { return &tj::BlockOf(session_->proc())->stream; }
    tj::LocalIoBufferRec* io() { return tj::IoRec(s()->io); }
    std::vector<hk::Property>& props() { return summary_.summary().properties; }

    // The recorded calls, one compact token each:
    //   P+n / P-n property group, N+ / N- name group, F+id / F-id format
    //   group, D+ / D- XMP group, c<ch> text, cs<hex> character set,
    //   fmt<hex> number format, n<kind>:<value> number, e<hex> element,
    //   r<cmp>:<target hex> rule, plus the XMP data-range calls by name.
    std::vector<std::string> Trace() const {
        std::vector<std::string> out;
        char buf[64];
        for (const hk::Recorded& r : recorder.calls()) {
            const u32* a = r.args.data();
            switch (r.id) {
                case SO_OPEN_TAG:
                case SO_CLOSE_TAG: {
                    const char* sign = r.id == SO_OPEN_TAG ? "+" : "-";
                    if (a[0] == TJ_TAG_PROPERTY) snprintf(buf, sizeof buf, "P%s%u", sign, a[1]);
                    else if (a[0] == TJ_TAG_PROPERTY_NAME) snprintf(buf, sizeof buf, "N%s", sign);
                    else if (a[0] == TJ_TAG_NUMBER_FORMAT) snprintf(buf, sizeof buf, "F%s%X", sign, a[1]);
                    else snprintf(buf, sizeof buf, "D%s", sign);
                    break;
                }
                case SO_TEXT_CHAR: snprintf(buf, sizeof buf, "c%u", a[0]); break;
                case SO_CHAR_SET: snprintf(buf, sizeof buf, "cs%X", a[0]); break;
                case SO_NUMBER_FORMAT: snprintf(buf, sizeof buf, "fmt%X", a[2]); break;
                case SO_FORMAT_ELEMENT: snprintf(buf, sizeof buf, "e%X", a[0]); break;
                case SO_FORMAT_RULE: snprintf(buf, sizeof buf, "r%u:%X", a[1], a[3]); break;
                case SO_NUMBER: {
                    snprintf(buf, sizeof buf, "n%u:", a[0]);
                    std::string v = buf;
                    if (r.record.size() == 4) {
                        u32 x;
                        memcpy(&x, r.record.data(), 4);
                        v += std::to_string(a[0] == 0 ? static_cast<i64>(static_cast<i32>(x)) : x);
                    } else {
                        for (u8 b : r.record) {
                            snprintf(buf, sizeof buf, "%02x", b);
                            v += buf;
                        }
                    }
                    out.push_back(v);
                    continue;
                }
                default: {
                    const char* name = hk::RoutineName(r.id);
                    snprintf(buf, sizeof buf, "%s", name ? name : "?");
                    break;
                }
            }
            out.push_back(buf);
        }
        return out;
    }

    // The tokens of property n's value (after its name group).
    std::vector<std::string> ValueOf(u32 n) const {
        std::vector<std::string> t = Trace(), out;
        std::string open = "P+" + std::to_string(n), close = "P-" + std::to_string(n);
        bool in = false, named = false;
        for (const std::string& x : t) {
            if (x == open) in = true, named = false;
            else if (in && x == "N-") named = true;
            else if (in && x == close) break;
            else if (in && named) out.push_back(x);
        }
        return out;
    }

    u16 openStatus = 0;
    hk::Recorder recorder;

private:
    hk::SummaryListener summary_;
    std::unique_ptr<hk::Session> session_;
};

// Renders the properties as "name=value" lines for compact comparison.
inline std::vector<std::string> NameValues(const std::vector<hk::Property>& ps) {
    std::vector<std::string> out;
    for (const hk::Property& p : ps) out.push_back(p.name + "=" + p.value);
    return out;
}

}  // namespace tjt
