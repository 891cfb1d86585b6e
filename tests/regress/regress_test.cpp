// Inputs that once crashed, hung or leaked, and the fuzz seed corpus: each
// is read to its end through hostkit as every file type, with a host that
// stops after every few lines and a saved position restored. The sanitizer
// build turns any fault into a failure.
#include <gtest/gtest.h>

#include <dirent.h>

#include <string>
#include <vector>

#include "hostkit/hostlibs.h"
#include "support/host_fixture.h"

namespace {

std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') files.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    return files;
}

// The whole host sequence with stops and one restore.
void Exercise(const std::vector<u8>& bytes, u16 fileId) {
    hk::MemoryStream stream(bytes);
    hk::Recorder rec;
    rec.keepLines = false;
    rec.stopAfter = [](u32 n) { return n % 3 == 0 ? 1 : 0; };
    hk::Session session(tjt::TestFilter(), stream, rec);
    hk::CallResult r = session.Open(fileId);
    if (r.failed || r.status != 0) return;
    std::vector<u8> saved;
    bool restored = false;
    // A position taken after a section's last line lies before the next
    // section, which the host asks for first after restoring it.
    bool savedBetweenSections = false;
    int reads = 0;
    for (int section = 0; section < 32 && session.open(); ++section) {
        r = session.Section();
        if (r.failed || r.status != 0) return;
        bool sectionDone = false;
        while (!sectionDone && session.open() && reads < 2000) {
            size_t before = rec.calls().size();
            r = session.Read();
            ++reads;
            if (r.failed || r.status != 0) return;
            if (rec.calls().size() == before) return;
            for (size_t i = before; i < rec.calls().size(); ++i) {
                const hk::Recorded& c = rec.calls()[i];
                if (c.id == SO_BREAK && c.args[0] == TJ_BREAK_END) return;
                if (c.id == SO_BREAK && c.args[0] == TJ_BREAK_SECTION) sectionDone = true;
            }
            if (!restored && rec.lines() >= 2 && saved.empty()) {
                session.GetData(&saved);
                savedBetweenSections = sectionDone;
            }
            if (!restored && rec.lines() >= 7 && !saved.empty()) {
                session.SetData(saved);
                r = session.Seek();
                restored = true;
                if (r.failed) return;
                sectionDone = savedBetweenSections;
            }
        }
    }
}

TEST(Regressions, EveryKeptInputRunsClean) {
    std::vector<std::string> files = FilesIn(std::string(TJ_SOURCE_DIR) + "/tests/regress/inputs");
    for (const std::string& f : FilesIn(std::string(TJ_SOURCE_DIR) + "/fuzz/corpus"))
        files.push_back(f);
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        std::vector<u8> bytes = tjt::ReadFile(path);
        // Fuzz inputs carry two control bytes before the file.
        bool fuzzInput = path.find("/fuzz/corpus/") != std::string::npos;
        std::vector<u8> file = fuzzInput && bytes.size() >= 2
                                   ? std::vector<u8>(bytes.begin() + 2, bytes.end())
                                   : bytes;
        // Bit 6 of the second control byte sets extended reading, as in the
        // fuzz target; such inputs are read both ways.
        const bool extended = fuzzInput && bytes.size() >= 2 && (bytes[1] & 0x40) != 0;
        for (int pass = 0; pass < (extended ? 2 : 1); ++pass) {
            if (pass == 1) HkSetGlobalOption(TJ_OPT_EXTENDED_READING, 1);
            for (u16 id : {u16(TJ_FILE_TIFF), u16(TJ_FILE_TIFF_PREFIXED), u16(TJ_FILE_JPEG)})
                Exercise(file, id);
            HkClearGlobalOption(TJ_OPT_EXTENDED_READING);
        }
    }
}

}  // namespace
