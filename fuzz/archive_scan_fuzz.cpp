// Fuzz target: the ".cps" archive scan (TArchiver::SetArchiveFile, which runs ReadHeaders) and
// the in-memory extraction of every entry it finds (ExtractEntry, which decodes with the
// archiver's block coder and checks size and CRC without touching the disk).
//
// The input is the archive file's content; the scan has no in-memory path, so each run writes
// it to a temporary folder of this process (removed at exit). The scan must raise nothing for a
// readable file and find exactly the entries a literal walk of the format finds (all or
// nothing: a short header, a HeaderSize that is not the bytes read, or a wrong magic rejects
// the whole archive; the data is stepped over by PackedSize or FileSize). Extraction must
// never raise: a failure is a false result with a reason, a success gives FileSize bytes, the
// raw data itself for an entry stored raw.
#include "cps/archive.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace cps;
using namespace cps::fuzz;

namespace {

struct TScratch {
    std::filesystem::path Folder;
    std::filesystem::path File;
    TScratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "cps-scan-XXXXXX").string();
        FUZZ_CHECK(::mkdtemp(&pattern[0]) != nullptr);
        Folder = pattern;
        File = Folder / "in.cps";
        // Nothing here may fall back to the real desktop.
        ::setenv("XDG_DESKTOP_DIR", Folder.c_str(), 1);
    }
    ~TScratch() {
        std::error_code ec;
        std::filesystem::remove_all(Folder, ec);
    }
};

TScratch& Scratch() {
    static TScratch scratch;
    return scratch;
}

std::uint32_t LE(const std::uint8_t* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint32_t{p[i]} << (8 * i);
    return v;
}

struct TLiteralEntry {
    TFileHeader Header;
    std::uint64_t DataOffset = 0;
};

// The scan, step by step: read 28 bytes (fewer at the end) and the name (NameLength bytes when
// positive, fewer at the end), reject on a short count, a count other than HeaderSize or a
// wrong magic, step over the data.
std::vector<TLiteralEntry> LiteralScan(const std::uint8_t* data, std::size_t size) {
    std::vector<TLiteralEntry> entries;
    std::uint64_t pos = 0;
    while (pos < size) {
        std::uint8_t fixed[28] = {};
        const std::uint64_t avail = size - pos;
        const std::uint64_t got = avail < 28 ? avail : 28;
        std::memcpy(fixed, data + pos, got);
        pos += got;
        TLiteralEntry e;
        TFileHeader& h = e.Header;
        h.HeaderSize = static_cast<std::int16_t>(LE(fixed, 2));
        std::memcpy(h.Magic, fixed + 2, 5);
        h.Compressed = fixed[7] != 0;
        h.PackedSize = LE(fixed + 8, 4);
        h.FileSize = LE(fixed + 12, 4);
        h.HasCrc = fixed[16] != 0;
        h.Crc = LE(fixed + 17, 4);
        h.FileDate = LE(fixed + 21, 4);
        h.Attributes = fixed[25];
        h.NameLength = static_cast<std::int16_t>(LE(fixed + 26, 2));
        std::uint64_t count = got;
        if (h.NameLength > 0) {
            const std::uint64_t left = size > pos ? size - pos : 0;
            const std::uint64_t name = std::min<std::uint64_t>(left, h.NameLength);
            h.EntryName.assign(reinterpret_cast<const char*>(data + pos), name);
            pos += name;
            count += name;
        }
        if (count < 29 || count != static_cast<std::uint64_t>(std::int64_t{h.HeaderSize}) ||
            std::memcmp(h.Magic, "CPS03", 5) != 0)
            return {};
        e.DataOffset = pos;
        pos += h.Compressed ? h.PackedSize : h.FileSize;
        entries.push_back(std::move(e));
    }
    return entries;
}

bool SameHeader(const TFileHeader& a, const TFileHeader& b) {
    return a.HeaderSize == b.HeaderSize && std::memcmp(a.Magic, b.Magic, 5) == 0 &&
           a.Compressed == b.Compressed && a.PackedSize == b.PackedSize &&
           a.FileSize == b.FileSize && a.HasCrc == b.HasCrc && a.Crc == b.Crc &&
           a.FileDate == b.FileDate && a.Attributes == b.Attributes &&
           a.NameLength == b.NameLength && a.EntryName == b.EntryName;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TScratch& scratch = Scratch();
    {
        std::ofstream file(scratch.File, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        FUZZ_CHECK(static_cast<bool>(file));
    }

    TArchiver archiver;
    archiver.Compressor().SetThreads(1);
    const TOutcome scan = Attempt([&] { archiver.SetArchiveFile(scratch.File.string()); });
    FUZZ_CHECK(scan.Ok);

    const std::vector<TLiteralEntry> expected = LiteralScan(data, size);
    const std::int32_t count = archiver.GetHeaderCount();
    FUZZ_CHECK(count == static_cast<std::int32_t>(expected.size()));
    FUZZ_CHECK(archiver.Headers().size() == expected.size());
    FUZZ_CHECK(archiver.ArchiveFile().empty() == expected.empty());
    for (std::int32_t i = 0; i < count; ++i) {
        TFileHeader h;
        archiver.GetHeader(i, h);
        FUZZ_CHECK(SameHeader(h, expected[static_cast<std::size_t>(i)].Header));
    }
    FUZZ_CHECK(!Attempt([&] {
                    TFileHeader h;
                    archiver.GetHeader(count, h);
                }).Ok);
    archiver.GetTotalSize();
    archiver.GetArchiveSize();

    for (std::int32_t i = 0; i < count; ++i) {
        const TLiteralEntry& e = expected[static_cast<std::size_t>(i)];
        TMemoryStream out;
        std::string error;
        bool ok = false;
        FUZZ_CHECK(Attempt([&] { ok = archiver.ExtractEntry(i, out, error); }).Ok);
        if (!ok) {
            FUZZ_CHECK(!error.empty());
            continue;
        }
        if (e.Header.IsFolder()) continue;
        FUZZ_CHECK(out.Size() == static_cast<std::int64_t>(e.Header.FileSize));
        // Success means the data was there: raw data is the file itself.
        FUZZ_CHECK(e.DataOffset + e.Header.DataSize() <= size);
        if (!e.Header.Compressed)
            FUZZ_CHECK(SameBytes(out, data + e.DataOffset, e.Header.FileSize));
    }
    return 0;
}
