// White-box test helper: a hostkit session over the filter linked into the
// test binary (tj_filter_static), so that tests can look at the stream record.
#pragma once

#include <memory>

#include "base/alloc.h"
#include "base/stream_rec.h"
#include "hostkit/recorder.h"
#include "hostkit/session.h"

extern "C" void VwGetRtns(void** table, u16 version);

namespace tjt {

inline std::shared_ptr<hk::Filter> StaticFilter() {
    static std::shared_ptr<hk::Filter> f = hk::Filter::FromGetRtns(&VwGetRtns);
    return f;
}

inline tj::StreamRec* HostStreamOf(hk::Session& session) {
    return &tj::BlockOf(session.proc())->stream;
}

}  // namespace tjt
