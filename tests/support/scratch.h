// A scratch directory for tests that run the tool: made fresh under /tmp,
// removed with everything in it.
#pragma once

#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "internal/tj_types.h"

namespace tjt {

class Scratch {
public:
    Scratch() {
        char tmpl[] = "/tmp/tj-cli-XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    ~Scratch() { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string operator/(const std::string& name) const { return dir_ + "/" + name; }
    const std::string& dir() const { return dir_; }
    std::string Write(const std::string& name, const std::vector<u8>& bytes) const {
        std::ofstream(*this / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return *this / name;
    }
    // Every name in the directory (sub-directories not entered), sorted.
    std::vector<std::string> Names(const std::string& sub = "") const {
        std::vector<std::string> names;
        DIR* d = opendir((dir_ + "/" + sub).c_str());
        while (dirent* e = d ? readdir(d) : nullptr)
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        if (d) closedir(d);
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string dir_;
};

}  // namespace tjt
