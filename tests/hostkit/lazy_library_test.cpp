// The loader of optional libraries (hostkit/lazy_library.h), on zlib, which
// every build has: the first name that opens is used, a missing library or
// a missing symbol answers null, and a LazyLibrary opens once however many
// threads ask at the same time.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <initializer_list>
#include <span>
#include <thread>
#include <vector>

#include "hostkit/lazy_library.h"

namespace {

// The table the loader fills. Taking the pointer types from zlib.h keeps them in step with the
// real signatures, and the null defaults let the test see that both entries were written.
struct ZlibApi {
    decltype(&zlibVersion) version = nullptr;
    decltype(&adler32) adler = nullptr;
};

constexpr hk::LibrarySymbol<ZlibApi> kBoth[] = {
    hk::Symbol<&ZlibApi::version>("zlibVersion"),
    hk::Symbol<&ZlibApi::adler>("adler32"),
};
// The first symbol exists in zlib and the second does not, so a table that could be filled only in
// part must count as unavailable.
constexpr hk::LibrarySymbol<ZlibApi> kSecondMissing[] = {
    hk::Symbol<&ZlibApi::version>("zlibVersion"),
    hk::Symbol<&ZlibApi::adler>("tj_no_such_symbol"),
};

constexpr const char* kZlib[] = {"libz.so.1"};
constexpr const char* kMissingThenZlib[] = {"libtj-no-such-library.so.0", "libz.so.1"};
constexpr const char* kMissing[] = {"libtj-no-such-library.so.0"};

// Adler-32 of "abc": the resolved function is the one it is named after.
constexpr uLong kAdlerOfAbc = 0x024d0127;

// Called with a null buffer, adler32 returns the checksum's start value, 1. Over "abc" the low
// half is then 1 + 97 + 98 + 99 = 295 (0x127) and the high half 98 + 196 + 295 = 589 (0x24d).
uLong AdlerOfAbc(const ZlibApi& z) {
    const Bytef abc[] = {'a', 'b', 'c'};
    return z.adler(z.adler(0, nullptr, 0), abc, 3);
}

TEST(LazyLibrary, OpensTheFirstNameThatOpensAndResolvesEverySymbol) {
    const struct {
        const char* what;
        std::span<const char* const> names;
        std::span<const hk::LibrarySymbol<ZlibApi>> symbols;
        bool available;
    } cases[] = {
        {"one name", kZlib, kBoth, true},
        {"a missing name before one that opens", kMissingThenZlib, kBoth, true},
        {"no name opens", kMissing, kBoth, false},
        {"no names", {}, kBoth, false},
        {"a symbol the library lacks", kZlib, kSecondMissing, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh table for each case, so pointers left by an earlier one cannot satisfy the
        // checks.
        ZlibApi api;
        void* lib = hk::OpenLibrary<ZlibApi>(c.names, c.symbols, &api);
        EXPECT_EQ(lib != nullptr, c.available);
        if (lib == nullptr) continue;
        ASSERT_NE(api.version, nullptr);
        ASSERT_NE(api.adler, nullptr);
        EXPECT_EQ(api.version()[0], '1');
        EXPECT_EQ(AdlerOfAbc(api), kAdlerOfAbc);
        // The handle is closed only after the last call through the table, as its pointers may
        // dangle from here on.
        dlclose(lib);
    }
}

TEST(LazyLibrary, LoadsOnceForAllThreadsAndKeepsTheAnswer) {
    for (const bool available : {true, false}) {
        SCOPED_TRACE(available ? "available" : "missing");
        hk::LazyLibrary<ZlibApi> lazy(available ? std::span<const char* const>(kZlib)
                                                : std::span<const char* const>(kMissing),
                                      kBoth);
        // The filler 1 is neither null nor a real table, so a thread that stored nothing cannot
        // pass for either answer.
        std::vector<const ZlibApi*> seen(8, reinterpret_cast<const ZlibApi*>(1));
        std::vector<std::thread> threads;
        // Each thread writes its own element, and the joins come before any element is read.
        for (const ZlibApi*& s : seen) threads.emplace_back([&lazy, &s] { s = lazy.Get(); });
        for (std::thread& t : threads) t.join();
        for (const ZlibApi* s : seen) EXPECT_EQ(s, seen[0]);
        EXPECT_EQ(seen[0] != nullptr, available);
        // A later call repeats the answer, null included.
        EXPECT_EQ(lazy.Get(), seen[0]);
        if (available) {
            EXPECT_EQ(AdlerOfAbc(*seen[0]), kAdlerOfAbc);
        }
    }
}

}  // namespace
