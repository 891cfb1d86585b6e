/* The public headers compiled as C11: a host written in C includes them as
 * they are, record layouts are checked by the C compiler too, and none of
 * the filter's short type names reaches the host (the typedefs below would
 * clash with them). Built with the tests; a header that C rejects breaks the
 * build. */
#include "tiffjfif/codes.h"
#include "tiffjfif/host_abi.h"
#include "tiffjfif/properties.h"

typedef char u8;
typedef char u16;
typedef char u32;
typedef char i32;

const char *tj_c_header_probe(uint32_t code);
const char *tj_c_header_probe(uint32_t code) { return tj_code_meaning(TJ_CODE_FAIL, code); }
