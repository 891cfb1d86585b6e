// Work over many files on several threads.
#include "cli/parallel.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace cli {

// Workers claim indexes from one shared counter, so a slow item holds up only its own thread. A
// thread count of 0 still runs all items, on the calling thread.
void ParallelFor(size_t count, size_t threads, const std::function<void(size_t)>& each) {
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i; (i = next++) < count;) each(i);
    };
    threads = std::min(threads, count);
    if (threads <= 1) {
        worker();
        return;
    }
    std::vector<std::thread> pool;
    for (size_t t = 0; t < threads; ++t) pool.emplace_back(worker);
    for (std::thread& t : pool) t.join();
}

}  // namespace cli
