// A .cps archive's entries as data to draw: each entry's name, original and packed sizes and
// ratio, and the totals, read from the headers alone (no entry is decoded).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cps {
class TArchiveReader;
}

namespace cps::views {

struct TArchiveEntryView {
    std::string Name; // UTF-8 (a name that is no code page 932 text: its bytes as hex)
    bool Folder = false;
    bool Compressed = false;
    std::int64_t FileSize = 0;
    std::int64_t DataSize = 0; // the bytes stored for it (PackedSize, or FileSize when stored)
    double Ratio = 0;          // DataSize / FileSize in percent (0 for an empty file)
};

struct TArchiveView {
    std::vector<TArchiveEntryView> Entries;
    std::int64_t Files = 0;
    std::int64_t Folders = 0;
    std::int64_t TotalSize = 0;
    std::int64_t TotalData = 0;
    double Ratio = 0;
    bool Damaged = false; // the walk stopped at a header it rejects
};

// Walks the archive's headers to the end.
TArchiveView MakeArchiveView(TArchiveReader& reader);

} // namespace cps::views
