// A program that links hostkit from an installed tiffjfif tree: loads the
// filter, reads one file to its end and prints a line per section and the
// number of document properties.
//   tj_consumer FILTER.so FILE
#include <cstdio>
#include <string>

#include "hostkit/driver.h"
#include "hostkit/streams.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tj_consumer FILTER.so FILE\n");
        return 2;
    }
    std::string error;
    auto filter = hk::Filter::Load(argv[1], &error);
    auto file = filter ? hk::FileStream::Open(argv[2], &error) : nullptr;
    if (!file) {
        std::fprintf(stderr, "tj_consumer: %s\n", error.c_str());
        return 2;
    }
    u16 fileId = hk::FileIdFromBytes(*file);
    hk::SummaryListener summary;
    hk::Session session(filter, *file, summary);
    hk::DriveDocument(session, summary, fileId);
    const hk::DocumentSummary& doc = summary.summary();
    for (const hk::SectionSummary& s : doc.sections)
        std::printf("section %d: %u x %u, %u lines\n", s.index, s.header.width,
                    s.header.height, s.lines);
    std::printf("%zu properties\n", doc.properties.size());
    return doc.complete && !doc.failed ? 0 : 1;
}
