// Loading the filter as a host does, on both platforms: LoadLibrary and
// GetProcAddress on Windows, dlopen and dlsym elsewhere.
#pragma once

#include <string>

namespace tjw {

class Library {
public:
    // Loads the library at `path`; ok() tells whether it loaded.
    explicit Library(const std::string& path);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    bool ok() const { return handle_ != nullptr; }
    const std::string& error() const { return error_; }
    // The address of an exported name, or null.
    void* Symbol(const char* name) const;

private:
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace tjw
