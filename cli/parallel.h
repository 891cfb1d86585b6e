// Work over many files on several threads.
#pragma once

#include <cstddef>
#include <functional>

namespace cli {

// Calls each(i) once for every i in [0, count), on up to `threads` threads
// (on the calling thread alone when that is one), and returns when all are
// done.
void ParallelFor(size_t count, size_t threads, const std::function<void(size_t)>& each);

}  // namespace cli
