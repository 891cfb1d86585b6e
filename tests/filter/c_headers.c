/* The public headers compiled as C: a host written in C includes them as
 * they are. Built as part of the tests; a header that C rejects breaks the
 * build. */
#include "tiffjfif/codes.h"
#include "tiffjfif/host_abi.h"

const char *tj_c_header_probe(uint32_t code) { return tj_code_meaning(TJ_CODE_FAIL, code); }
