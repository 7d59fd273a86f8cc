// The archive view (archive_view.h): a walk over the headers.
#include "views/archive_view.h"

#include "cps/archive.h"
#include "cps/archive_io.h"
#include "platform/cp932.h"

#include <cstdio>

namespace cps::views {

// Walks the reader's headers once, turning each into an entry with a displayable name and adding
// files, but not folders, to the size totals. Entries gathered before a damaged header stay in the
// view.
TArchiveView MakeArchiveView(TArchiveReader& reader) {
    TArchiveView view;
    TFileHeader header;
    while (reader.Next(header)) {
        TArchiveEntryView entry;
        if (!Cp932ToUtf8(header.EntryName, entry.Name)) {
            entry.Name.clear();
            for (unsigned char c : header.EntryName) {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%02X", c);
                entry.Name += hex;
            }
        }
        entry.Folder = header.IsFolder();
        entry.Compressed = header.Compressed;
        entry.FileSize = header.FileSize;
        entry.DataSize = entry.Folder ? 0 : header.DataSize();
        // Starting with 100.0 keeps the division in floating point: 50 of 200 bytes gives 25, not
        // 0.
        entry.Ratio = entry.FileSize > 0 ? 100.0 * entry.DataSize / entry.FileSize : 0.0;
        if (entry.Folder) {
            view.Folders += 1;
        } else {
            view.Files += 1;
            view.TotalSize += entry.FileSize;
            view.TotalData += entry.DataSize;
        }
        view.Entries.push_back(std::move(entry));
    }
    // Next returns false both at the end and at an error, so the reader's error state tells them
    // apart.
    view.Damaged = reader.Error() != TScanError::kNone;
    view.Ratio = view.TotalSize > 0 ? 100.0 * view.TotalData / view.TotalSize : 0.0;
    return view;
}

} // namespace cps::views
