// The short integer names the filter, hostkit, the tool and the tests use
// (u8 ... i64 for the <stdint.h> types). Internal: the host interface
// headers under tiffjfif/ use the standard names only, so a host sees none
// of these.
#pragma once

#include <stdint.h>

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int16_t i16;
typedef int32_t i32;
typedef int64_t i64;
