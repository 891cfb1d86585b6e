// Stand-in for the host's XMP library: XMPSPutDocPropsImp parses an XMP
// packet read from the given stream and reports its properties through the
// routine table. Until the XMP reader lands it reads nothing.
#include "hostkit/hostlibs.h"

extern "C" __attribute__((visibility("default"))) i32 XMPSPutDocPropsImp(HostStream* /*packet*/,
                                                                         void* /*routineTable*/,
                                                                         u64 /*user1*/,
                                                                         u64 /*user2*/) {
    return 0;
}
