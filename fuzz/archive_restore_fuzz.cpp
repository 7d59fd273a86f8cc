// Fuzz target: restoring a hostile ".cps" archive never writes outside its restore folder,
// never harms what is already there, and reports what it did truthfully.
//
// Input layout: byte 0 holds the options, the rest is the archive file.
//
//     bit 0  MakeSubFolder           bit 3  the default sub-folder "in" exists already
//     bit 1  OverwriteFiles          bit 4  plant files a.txt, fine.txt, Sample.txt
//     bit 2  plant links: link -> ../outside (a folder), lnk.txt -> ../outside/secret.txt
//     bit 5  restore as the tool does: entry by entry from the file, small entries decoded on
//            two threads, missing folders on an entry's path created (TParallelRestore)
//     bit 6  with bit 5: small entries decoded on the caller's thread (the tool's default)
//     bit 7  with bit 5: only the file entries at even positions are chosen, as `extract
//            ARCHIVE ENTRY...` chooses: the others' data is passed over, and the folders on a
//            chosen entry's path are created without their entries
//
// Every run gets a fresh tree, removed afterwards:
//
//     <tmp>/cps-restore-XXXXXX/      the parent; XDG_DESKTOP_DIR points here
//         in.cps                     the archive
//         keep.txt                   a sentinel file
//         outside/secret.txt         the folder the planted links lead to
//         restore/                   the restore folder, with the planted links and files
//
// After the restore, the parent outside restore/ must be exactly as before (same entries, same
// kinds, same contents, same link targets); the planted links must still be the same links;
// with OverwriteFiles off the planted files keep their contents; inside restore/ there may be
// only folders, plain files, the planted entries and the disk names of archive entries -- no
// new link, no leftover temporary file. The results must add up: one code per entry, each of
// -1, 0, 1, 2, the count of 1s returned; and a file reported written (code 1, its name unique
// in the archive) holds exactly what extracting its entry gives.
#include "cps/archive.h"
#include "cps/archive_io.h"
#include "fuzz_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace cps;
using namespace cps::fuzz;
namespace fs = std::filesystem;

namespace {

enum : std::uint8_t {
    kOptSubFolder = 1,
    kOptOverwrite = 2,
    kOptLinks = 4,
    kOptSubFolderTaken = 8,
    kOptPlantFiles = 16,
    kOptStreaming = 32,
    kOptOneThread = 64,
    kOptChoose = 128,
};

const char* const kPlanted = "planted before the restore";

std::string ReadAll(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    FUZZ_CHECK(static_cast<bool>(file));
}

// One entry of a listing: its kind, and its content (files) or target (links).
struct TNode {
    char Kind = '?'; // d folder, f file, l link, o other
    std::string Content;
    bool operator==(const TNode& o) const { return Kind == o.Kind && Content == o.Content; }
    bool operator!=(const TNode& o) const { return !(*this == o); }
};

// Every entry below `root`, by relative path, links not followed; `skip` (relative) and what
// lies below it left out.
std::map<std::string, TNode> Listing(const fs::path& root, const std::string& skip) {
    std::map<std::string, TNode> out;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
    FUZZ_CHECK(!ec);
    for (; it != end; it.increment(ec)) {
        FUZZ_CHECK(!ec);
        const std::string rel = it->path().lexically_relative(root).string();
        if (rel == skip) {
            it.disable_recursion_pending();
            continue;
        }
        TNode node;
        const fs::file_status st = it->symlink_status();
        if (fs::is_symlink(st)) {
            node.Kind = 'l';
            node.Content = fs::read_symlink(it->path()).string();
        } else if (fs::is_directory(st)) {
            node.Kind = 'd';
        } else if (fs::is_regular_file(st)) {
            node.Kind = 'f';
            node.Content = ReadAll(it->path());
        } else {
            node.Kind = 'o';
        }
        out[rel] = node;
    }
    return out;
}

// The parent of one run, removed with everything in it when the run ends.
struct TRunTree {
    fs::path Parent, Archive, Restore;
    TRunTree() {
        static const fs::path base = fs::temp_directory_path();
        std::string pattern = (base / "cps-restore-XXXXXX").string();
        FUZZ_CHECK(::mkdtemp(&pattern[0]) != nullptr);
        Parent = pattern;
        Archive = Parent / "in.cps";
        Restore = Parent / "restore";
    }
    ~TRunTree() {
        // A read-only file restored into a folder does not stop its removal; make sure no
        // folder lost its write permission either.
        std::error_code ec;
        for (fs::recursive_directory_iterator it(Parent, ec), end; !ec && it != end;
             it.increment(ec))
            if (it->is_directory() && !it->is_symlink())
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(Parent, ec);
        if (ec || fs::exists(fs::symlink_status(Parent)))
            std::fprintf(stderr, "could not remove %s\n", Parent.c_str());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t options = size > 0 ? data[0] : 0;
    const std::uint8_t* archive = size > 0 ? data + 1 : data;
    const std::size_t archiveSize = size > 0 ? size - 1 : 0;

    TRunTree tree;
    ::setenv("XDG_DESKTOP_DIR", tree.Parent.c_str(), 1);
    {
        std::ofstream file(tree.Archive, std::ios::binary);
        file.write(reinterpret_cast<const char*>(archive),
                   static_cast<std::streamsize>(archiveSize));
        FUZZ_CHECK(static_cast<bool>(file));
    }
    WriteAll(tree.Parent / "keep.txt", "sentinel");
    fs::create_directory(tree.Parent / "outside");
    WriteAll(tree.Parent / "outside" / "secret.txt", "secret");
    fs::create_directory(tree.Restore);
    std::set<std::string> planted;
    if (options & kOptLinks) {
        fs::create_directory_symlink("../outside", tree.Restore / "link");
        fs::create_symlink("../outside/secret.txt", tree.Restore / "lnk.txt");
        planted.insert({"link", "lnk.txt"});
    }
    if (options & kOptSubFolderTaken) {
        fs::create_directory(tree.Restore / "in");
        planted.insert("in");
    }
    if (options & kOptPlantFiles) {
        for (const char* name : {"a.txt", "fine.txt", "Sample.txt"}) {
            WriteAll(tree.Restore / name, kPlanted);
            planted.insert(name);
        }
    }
    const std::map<std::string, TNode> before = Listing(tree.Parent, "restore");
    const std::map<std::string, TNode> plantedBefore = Listing(tree.Restore, "");

    TArchiver archiver;
    archiver.Compressor().SetThreads(2);
    archiver.SetMakeSubFolder((options & kOptSubFolder) != 0 && !(options & kOptStreaming));
    archiver.SetOverwriteFiles((options & kOptOverwrite) != 0);
    archiver.SetRestoreFolder(tree.Restore.string());
    std::int32_t restored = -1;
    std::vector<std::int32_t> streamed;
    std::vector<TFileHeader> streamedHeaders;
    std::vector<std::int32_t> chosen; // archive positions of the entries restored, in order
    std::int32_t walked = 0;          // entries the walk met
    bool complete = true;             // the streaming walk met no header the scan rejects
    const TOutcome outcome = Attempt([&] {
        archiver.SetArchiveFile(tree.Archive.string());
        if (!(options & kOptStreaming)) {
            restored = archiver.Restore();
            return;
        }
        TFileHandle file(::open(tree.Archive.c_str(), O_RDONLY | O_CLOEXEC));
        FUZZ_CHECK(file.Valid());
        TArchiveReader reader(file.Get(), tree.Archive.string());
        TRestoreTarget target(tree.Restore.string(), (options & kOptOverwrite) != 0, true);
        TCompress coder;
        coder.SetThreads(2);
        TParallelRestore restore(reader, target, coder, (options & kOptOneThread) ? 1 : 2);
        restore.Run(
            [&](const TFileHeader& h) {
                const std::int32_t at = walked++;
                if ((options & kOptChoose) && (h.IsFolder() || at % 2 != 0)) return false;
                chosen.push_back(at);
                return true;
            },
            [&](const TFileHeader& h, std::int32_t r, TArchiveIssue, const std::string&) {
                streamed.push_back(r);
                streamedHeaders.push_back(h);
            });
        target.Finish();
        complete = reader.Error() == TScanError::kNone;
        restored = 0;
        for (std::int32_t r : streamed) restored += r == kRestoreFile;
    });

    // Nothing outside the restore folder changed; the planted entries are as they were.
    FUZZ_CHECK(Listing(tree.Parent, "restore") == before);
    const std::map<std::string, TNode> after = Listing(tree.Restore, "");
    for (const auto& [rel, node] : plantedBefore) {
        const auto it = after.find(rel);
        FUZZ_CHECK(it != after.end());
        if (!(options & kOptOverwrite)) {
            FUZZ_CHECK(it->second == node);
        } else if (node.Kind == 'l') {
            // Overwriting may replace the link by a file, never write through it (the listing
            // of the parent shows that).
            FUZZ_CHECK(it->second == node || it->second.Kind == 'f');
        } else {
            FUZZ_CHECK(it->second.Kind == node.Kind);
        }
    }
    if (!outcome.Ok) return 0; // an error passed out: the checks above are what must hold

    // The results add up.
    const std::int32_t count = archiver.GetHeaderCount();
    const std::vector<std::int32_t>& results =
        (options & kOptStreaming) ? streamed : archiver.Results();
    if (count > 0 && restored >= 0 && !archiver.ArchiveFile().empty() && !(options & kOptStreaming))
        FUZZ_CHECK(results.empty() || static_cast<std::int32_t>(results.size()) == count);
    // Walking entry by entry finds exactly the entries the scan finds.
    if (options & kOptStreaming) {
        FUZZ_CHECK(complete == (count > 0 || archiveSize == 0));
        if (complete) FUZZ_CHECK(walked == count);
        // Every chosen entry is told of once, in archive order, and nothing else.
        FUZZ_CHECK(results.size() == chosen.size());
        for (std::size_t k = 0; k < streamedHeaders.size(); ++k) {
            if (options & kOptChoose) FUZZ_CHECK(!streamedHeaders[k].IsFolder());
            if (!complete) continue;
            FUZZ_CHECK(chosen[k] < count);
            FUZZ_CHECK(streamedHeaders[k].EntryName ==
                       archiver.Headers()[static_cast<std::size_t>(chosen[k])].EntryName);
        }
    }
    std::int32_t written = 0;
    for (std::int32_t r : results) {
        FUZZ_CHECK(r >= -1 && r <= 2);
        if (r == kRestoreFile) ++written;
    }
    FUZZ_CHECK(restored == written);

    // Inside the restore folder: only folders, files, the planted entries and entry names.
    std::string sub = archiver.RestoreSubFolder();
    std::set<std::string> names;
    std::map<std::string, int> uses;
    const std::vector<TFileHeader>& seen =
        (options & kOptStreaming) ? streamedHeaders : archiver.Headers();
    for (const TFileHeader& h : seen) {
        std::string disk, error;
        if (!TArchiver::EntryNameToDisk(h.EntryName, disk, error)) continue;
        const std::string rel = sub.empty() ? disk : sub + "/" + disk;
        ++uses[rel];
        for (fs::path p = rel; !p.empty(); p = p.parent_path()) names.insert(p.string());
    }
    if (!sub.empty()) names.insert(sub);
    for (const auto& [rel, node] : after) {
        if (planted.count(rel) != 0) continue;
        FUZZ_CHECK(node.Kind == 'd' || node.Kind == 'f');
        if (names.count(rel) == 0) {
            std::fprintf(stderr, "unexpected entry in the restore folder: %s\n", rel.c_str());
            FUZZ_CHECK(names.count(rel) != 0);
        }
    }

    // A file reported written holds what its entry extracts to.
    for (std::size_t k = 0; complete && k < results.size(); ++k) {
        if (results[k] != kRestoreFile) continue;
        const std::size_t i = (options & kOptStreaming) ? static_cast<std::size_t>(chosen[k]) : k;
        const TFileHeader& h = archiver.Headers()[i];
        std::string disk, error;
        FUZZ_CHECK(TArchiver::EntryNameToDisk(h.EntryName, disk, error));
        const std::string rel = sub.empty() ? disk : sub + "/" + disk;
        if (uses[rel] != 1) continue;
        const auto it = after.find(rel);
        FUZZ_CHECK(it != after.end() && it->second.Kind == 'f');
        TMemoryStream content;
        FUZZ_CHECK(archiver.ExtractEntry(static_cast<std::int32_t>(i), content, error));
        FUZZ_CHECK(it->second.Content.size() == static_cast<std::size_t>(content.Size()));
        FUZZ_CHECK(content.Size() == 0 ||
                   it->second.Content.compare(0, std::string::npos,
                                              reinterpret_cast<const char*>(content.Memory()),
                                              static_cast<std::size_t>(content.Size())) == 0);
    }
    return 0;
}
