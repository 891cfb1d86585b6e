/* Control functions of hostkit's stand-in host libraries.
 *
 * libqzrut keeps the option store the filter queries (global options, the
 * fit-to-page option set, per-document option handles); libvozere answers the
 * stack-protection question; libqzrfut parses XMP packets. A host program sets
 * them up through these functions before driving the filter. */
#ifndef HOSTKIT_HOSTLIBS_H
#define HOSTKIT_HOSTLIBS_H

#include "internal/tj_types.h"
#include "tiffjfif/host_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* libqzrut: global options (process-wide, as the host's are). */
void HkSetGlobalOption(u32 id, u32 value);
void HkClearGlobalOption(u32 id);
void HkClearGlobalOptions(void);
/* On the calling thread only, global option `id` reads as unset while
 * `hidden` is non-zero (at most eight ids at once); other threads still see
 * it. Lets one process read a file as a host without the option does while
 * other threads read with it. */
void HkHideGlobalOptionOnThread(u32 id, i32 hidden);
/* The option set behind UTGetGlobalOptionSet (fit-to-page options). */
void HkSetOptionSetValue(u32 id, u32 value);
void HkClearOptionSet(void);
/* Per-document option handles for HostContext.optionHandle. */
void *HkNewDocumentOptions(void);
void HkSetDocumentOption(void *handle, u32 id, u32 value);
void HkFreeDocumentOptions(void *handle);

/* libvozere */
void HkSetUseNewSboHandler(i32 value);

#ifdef __cplusplus
}
#endif

#endif
