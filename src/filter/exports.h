// The roof's one macro: an entry point the library exports by name (the
// export lists exports.map and exports.def name the same entry points).
#pragma once

#define TJ_EXPORT extern "C" __attribute__((visibility("default")))
