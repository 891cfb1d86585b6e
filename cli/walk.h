// The files `check` reads, one at a time: the paths given, and the regular
// files under the directories given, in path order, without holding the
// whole list (an archive may have millions). Shard and resume selection.
#pragma once

#include <string>
#include <vector>

#include "internal/tj_types.h"

namespace cli {

// FNV-1a over the bytes of a path as written: the shard of a file is the
// same on every machine that names it the same way.
u64 PathHash(const std::string& path);

class FileWalk {
public:
    // Files of `inputs` for which `want(path)` holds.
    explicit FileWalk(std::vector<std::string> inputs);
    // Shard K of N: only paths whose hash is K modulo N.
    void SetShard(u32 k, u32 n) { shardK_ = k, shardN_ = n; }
    // Paths (by hash) to leave out: those a report already holds. Sorted
    // by the call.
    void SetSkip(std::vector<u64> hashes);

    // The next file; `named` is true for a path given on the command line
    // (read whatever it holds), false for one found in a directory (read
    // only when its bytes are TIFF or JPEG). False at the end.
    bool Next(std::string* path, bool* named);

private:
    struct Entry {
        std::string key;  // the name, with '/' after a directory's
        bool dir;
    };
    struct Frame {
        std::string dir;
        std::vector<Entry> entries;
        size_t next = 0;
    };
    bool Wanted(const std::string& path) const;
    // Lists a directory into a frame, sorted; false when it cannot be read.
    static bool List(const std::string& dir, Frame* frame);

    std::vector<std::string> inputs_;
    size_t nextInput_ = 0;
    std::vector<Frame> stack_;
    u32 shardK_ = 0, shardN_ = 0;
    std::vector<u64> skip_;
};

}  // namespace cli
