// The files `check` reads, one at a time.
#include "cli/walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

namespace cli {

u64 PathHash(const std::string& path) {
    u64 h = 0xcbf29ce484222325ull;
    for (unsigned char c : path) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

FileWalk::FileWalk(std::vector<std::string> inputs) : inputs_(std::move(inputs)) {}

void FileWalk::SetSkip(std::vector<u64> hashes) {
    skip_ = std::move(hashes);
    std::sort(skip_.begin(), skip_.end());
}

bool FileWalk::Wanted(const std::string& path) const {
    const u64 h = PathHash(path);
    if (shardN_ != 0 && h % shardN_ != shardK_) return false;
    return !std::binary_search(skip_.begin(), skip_.end(), h);
}

// Entries sort by name, a directory's with a '/' after it: the walk then
// gives exactly the order of the full paths as strings, the order in which
// `merge` puts the files of several reports.
bool FileWalk::List(const std::string& dir, Frame* frame) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return false;
    frame->dir = dir.back() == '/' ? dir : dir + "/";
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        bool isDir = e->d_type == DT_DIR, isFile = e->d_type == DT_REG;
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            // A link to a file is read; a link to a directory is not
            // followed (it could lead back up the tree).
            struct stat st {};
            const std::string full = frame->dir + name;
            if (e->d_type == DT_UNKNOWN ? lstat(full.c_str(), &st) != 0 : stat(full.c_str(), &st) != 0)
                continue;
            isFile = S_ISREG(st.st_mode);
            isDir = e->d_type == DT_UNKNOWN && S_ISDIR(st.st_mode);
        }
        if (isDir) frame->entries.push_back({name + "/", true});
        else if (isFile) frame->entries.push_back({name, false});
    }
    closedir(d);
    std::sort(frame->entries.begin(), frame->entries.end(),
              [](const Entry& a, const Entry& b) { return a.key < b.key; });
    return true;
}

bool FileWalk::Next(std::string* path, bool* named) {
    for (;;) {
        while (!stack_.empty()) {
            Frame& top = stack_.back();
            if (top.next == top.entries.size()) {
                stack_.pop_back();
                continue;
            }
            Entry e = std::move(top.entries[top.next++]);
            if (e.dir) {
                Frame sub;
                e.key.pop_back();
                if (List(top.dir + e.key, &sub)) stack_.push_back(std::move(sub));
                continue;
            }
            std::string p = top.dir + e.key;
            if (!Wanted(p)) continue;
            *path = std::move(p);
            *named = false;
            return true;
        }
        if (nextInput_ == inputs_.size()) return false;
        const std::string& in = inputs_[nextInput_++];
        struct stat st {};
        Frame root;
        if (in != "-" && stat(in.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            if (List(in, &root)) {
                stack_.push_back(std::move(root));
                continue;
            }
            // A directory that cannot be read is reported as a file that
            // cannot be.
        }
        if (!Wanted(in)) continue;
        *path = in;
        *named = true;
        return true;
    }
}

}  // namespace cli
