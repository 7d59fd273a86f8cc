// `cps archive create|list|test|extract`, run as a program on a folder tree made in a scratch
// folder: what goes in (sub-folders, a read-only file, a Japanese name) and what is left out with
// a message (a name code page 932 cannot write); the header fields of each storage option, read
// back with a walker of our own; the listing; a round trip that restores every byte, the
// last-write times to the two-second step and the read-only bit; numbered archive and restore
// names; rejected archives that leave nothing behind; and damaged entries that fail alone while
// the sound ones are restored.
//
// XDG_DESKTOP_DIR points at a folder of the scratch tree in every run, and each test checks that
// the commands left it untouched.
#include "support/run_tool.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace cps {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::DataKind;
using testing::MakeData;
using testing::ReadFileBytes;
using testing::TToolRun;
using testing::WriteFileBytes;

// ---- an archive walker of the test's own -----------------------------------------------------
//
//   offset 0 HeaderSize(2) 2 "CPS03" 7 Compressed(1) 8 PackedSize(4) 12 FileSize(4)
//          16 HasCrc(1) 17 Crc(4) 21 FileDate(4) 25 Attributes(1) 26 NameLength(2) 28 name
//   then PackedSize bytes of data when Compressed, FileSize bytes when not, none for a folder.

struct TEntry {
    std::size_t Offset = 0; // of the header
    std::size_t HeaderSize = 0;
    bool Compressed = false;
    std::uint32_t PackedSize = 0, FileSize = 0;
    bool HasCrc = false;
    std::uint32_t Crc = 0, FileDate = 0;
    std::uint8_t Attributes = 0;
    std::string Name; // code page 932, "\" between folders
    std::size_t DataOffset() const { return Offset + HeaderSize; }
    std::size_t DataSize() const { return Compressed ? PackedSize : FileSize; }
};

std::uint32_t Le(const Bytes& b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
    return v;
}

void PutLe32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The entries of a well-formed archive; fails the test on anything else.
std::vector<TEntry> Walk(const Bytes& archive) {
    std::vector<TEntry> entries;
    std::size_t at = 0;
    while (at < archive.size()) {
        EXPECT_LE(at + 28, archive.size()) << "a header cut short at " << at;
        if (at + 28 > archive.size()) break;
        TEntry e;
        e.Offset = at;
        e.HeaderSize = Le(archive, at, 2);
        EXPECT_EQ(std::string(archive.begin() + static_cast<long>(at) + 2,
                              archive.begin() + static_cast<long>(at) + 7),
                  "CPS03");
        e.Compressed = archive[at + 7] != 0;
        e.PackedSize = Le(archive, at + 8, 4);
        e.FileSize = Le(archive, at + 12, 4);
        e.HasCrc = archive[at + 16] != 0;
        e.Crc = Le(archive, at + 17, 4);
        e.FileDate = Le(archive, at + 21, 4);
        e.Attributes = archive[at + 25];
        const std::size_t nameLength = Le(archive, at + 26, 2);
        EXPECT_EQ(e.HeaderSize, 28 + nameLength);
        if (at + 28 + nameLength > archive.size()) break;
        e.Name.assign(archive.begin() + static_cast<long>(at) + 28,
                      archive.begin() + static_cast<long>(at + 28 + nameLength));
        at += e.HeaderSize + ((e.Attributes & 16) ? 0 : e.DataSize());
        entries.push_back(e);
    }
    EXPECT_EQ(at, archive.size()) << "the last entry's data runs past the end";
    return entries;
}

std::uint32_t Crc32(const Bytes& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t byte : data) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

std::string Hex8(std::uint32_t v) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

// ---- the tree ----------------------------------------------------------------------------------

// Entry names in code page 932 of the tree below, in archive order (folders first, by name).
const char* const kTreeOrder[] = {
    "tree",
    "tree\\sub",
    "tree\\sub\\nested",
    "tree\\sub\\nested\\deep.bin",
    "tree\\sub\\a.txt",
    "tree\\empty.txt",
    "tree\\notes.txt",
    "tree\\random.bin",
    "tree\\readonly.txt",
    "tree\\\x95\x5C.txt", // 表.txt: its second byte is the "\" of code page 932
};

struct TTreeFile {
    const char* Path;
    Bytes Data;
};

std::vector<TTreeFile> TreeFiles() {
    return {
        {"sub/nested/deep.bin", MakeData(DataKind::Runs, 70000, 1)}, // more than one block
        {"sub/a.txt", MakeData(DataKind::Text, 3000, 2)},
        {"empty.txt", {}},
        {"notes.txt", MakeData(DataKind::Text, 20000, 3)},
        {"random.bin", MakeData(DataKind::Random, 2500, 4)},
        {"readonly.txt", MakeData(DataKind::Mixed, 1200, 5)},
        {"表.txt", MakeData(DataKind::Text, 700, 6)},
    };
}

// The files' bytes by entry name.
std::map<std::string, Bytes> EntryData() {
    std::map<std::string, Bytes> data;
    for (const TTreeFile& f : TreeFiles()) {
        std::string name = "tree\\" + std::string(f.Path);
        std::replace(name.begin(), name.end(), '/', '\\');
        if (const std::size_t at = name.find("表"); at != std::string::npos)
            name.replace(at, std::string("表").size(), "\x95\x5C");
        data[name] = f.Data;
    }
    return data;
}

void SetTime(const fs::path& path, std::time_t seconds, long nanoseconds) {
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Builds the tree with distinct, odd last-write times (with a fraction) on every file and
// folder, so that the two-second step shows.
void MakeTree(const fs::path& root) {
    fs::create_directories(root / "sub" / "nested");
    std::time_t t = 1600000001; // 2020-09-13, odd
    for (const TTreeFile& f : TreeFiles()) {
        WriteFileBytes(root / f.Path, f.Data);
        SetTime(root / f.Path, t, 250000000);
        t += 86400 + 1001;
    }
    fs::permissions(root / "readonly.txt",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    for (const char* folder : {"sub/nested", "sub", ""}) {
        SetTime(root / folder, t, 999999999);
        t += 3 * 86400 + 7;
    }
}

struct stat StatOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Every entry of `source` but `leftOut` is in `restored` with the same kind, bytes, read-only bit
// and last-write time to the two-second step below (for folders only when `folderTimes`: a
// folder that was there already keeps its own); and nothing else is.
void ExpectSameTree(const fs::path& source, const fs::path& restored,
                    const std::set<std::string>& leftOut = {}, bool folderTimes = true) {
    std::size_t expected = 0;
    for (const auto& e : fs::recursive_directory_iterator(source)) {
        const fs::path rel = fs::relative(e.path(), source);
        if (leftOut.count(rel.string())) continue;
        ++expected;
        SCOPED_TRACE(rel.string());
        const fs::path copy = restored / rel;
        ASSERT_TRUE(fs::exists(copy));
        ASSERT_EQ(fs::is_directory(e.path()), fs::is_directory(copy));
        if (!fs::is_directory(copy)) {
            EXPECT_TRUE(ReadFileBytes(copy) == ReadFileBytes(e.path()));
        }
        if (fs::is_directory(copy) && !folderTimes) continue;
        const struct stat a = StatOf(e.path()), b = StatOf(copy);
        EXPECT_EQ(b.st_mtim.tv_sec, a.st_mtim.tv_sec - a.st_mtim.tv_sec % 2);
        EXPECT_EQ(b.st_mtim.tv_nsec, 0);
        EXPECT_EQ((b.st_mode & S_IWUSR) == 0, (a.st_mode & S_IWUSR) == 0);
    }
    std::size_t found = 0;
    for (auto it = fs::recursive_directory_iterator(restored); it != fs::end(it); ++it) ++found;
    EXPECT_EQ(found, expected) << "entries in " << restored;
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> Lines(const std::string& text) {
    return testing::SplitLines(text);
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class CliArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Tool.Built()) GTEST_SKIP() << "the cps tool is not built: " << Tool.Program();
        ASSERT_TRUE(Scratch.Made());
        Desktop = Scratch / "desktop";
        fs::create_directory(Desktop);
        Tool.SetFolder(Scratch.Path());
        Tool.SetEnv("XDG_DESKTOP_DIR", Desktop.string());
        MakeTree(Scratch / "tree");
    }
    void TearDown() override {
        if (!Desktop.empty()) {
            EXPECT_TRUE(fs::is_empty(Desktop)) << "the desktop was written";
        }
    }

    TToolRun Cps(const std::vector<std::string>& args) {
        std::vector<std::string> all{"archive"};
        all.insert(all.end(), args.begin(), args.end());
        return Tool.Run(all);
    }
    // Creates an archive of the tree; `options` go before the source.
    TToolRun Create(std::vector<std::string> options = {}) {
        options.insert(options.begin(), "create");
        options.push_back("tree");
        return Cps(options);
    }

    testing::TScratchFolder Scratch{"cps-cli-archive"};
    testing::TTool Tool;
    fs::path Desktop;
};

TEST_F(CliArchiveTest, CreateStoresTheTreeInArchiveOrder) {
    const TToolRun run = Create();
    ASSERT_EQ(run.Status, 0) << run.Err;
    const fs::path archive = Scratch / "tree.cps";
    ASSERT_TRUE(fs::exists(archive));
    // tree.cps: 7 files, 3 folders, IN -> OUT bytes (R %), TIME
    std::size_t total = 0;
    for (const TTreeFile& f : TreeFiles()) total += f.Data.size();
    EXPECT_EQ(run.Out.rfind(archive.string() + ": 7 files, 3 folders, " + std::to_string(total) +
                                " -> " + std::to_string(fs::file_size(archive)) + " bytes (",
                            0),
              0u)
        << run.Out;
    EXPECT_EQ(run.Err, "");

    const std::vector<TEntry> entries = Walk(ReadFileBytes(archive));
    ASSERT_EQ(entries.size(), std::size(kTreeOrder));
    std::map<std::string, Bytes> data = EntryData();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TEntry& e = entries[i];
        SCOPED_TRACE(e.Name);
        EXPECT_EQ(e.Name, kTreeOrder[i]);
        if (e.Attributes & 16) {
            EXPECT_EQ(e.FileSize, 0u);
            continue;
        }
        ASSERT_TRUE(data.count(e.Name));
        EXPECT_EQ(e.FileSize, data[e.Name].size());
        EXPECT_TRUE(e.Compressed);
        EXPECT_TRUE(e.HasCrc);
        EXPECT_EQ(e.Crc, Crc32(data[e.Name]));
        EXPECT_EQ((e.Attributes & 1) != 0, e.Name == "tree\\readonly.txt");
    }
}

TEST_F(CliArchiveTest, StorageOptionsSetTheHeaderFieldsAndRoundTrip) {
    struct Case {
        std::vector<std::string> Options;
        bool Compressed, HasCrc;
    };
    const Case cases[] = {{{}, true, true},
                          {{"--store"}, false, true},
                          {{"--no-crc"}, true, false},
                          {{"--store", "--no-crc"}, false, false},
                          {{"--preset", "max"}, true, true}};
    for (const Case& c : cases) {
        std::string label;
        for (const std::string& o : c.Options) label += o + " ";
        SCOPED_TRACE(label);
        std::vector<std::string> options = c.Options;
        options.insert(options.end(), {"--overwrite", "--name", "opt.cps"});
        const TToolRun run = Create(options);
        ASSERT_EQ(run.Status, 0) << run.Err;
        const Bytes archive = ReadFileBytes(Scratch / "opt.cps");
        std::map<std::string, Bytes> data = EntryData();
        std::size_t files = 0;
        for (const TEntry& e : Walk(archive)) {
            if (e.Attributes & 16) continue;
            ++files;
            SCOPED_TRACE(e.Name);
            EXPECT_EQ(e.Compressed, c.Compressed);
            EXPECT_EQ(e.HasCrc, c.HasCrc);
            const Bytes& original = data[e.Name];
            if (!c.Compressed) {
                EXPECT_EQ(e.PackedSize, e.FileSize);
                const auto begin = archive.begin() + static_cast<long>(e.DataOffset());
                EXPECT_TRUE(Bytes(begin, begin + e.FileSize) == original) << "stored raw";
            }
            // Only coded entries carry a CRC.
            EXPECT_EQ(e.Crc, c.Compressed && c.HasCrc ? Crc32(original) : 0u);
        }
        EXPECT_EQ(files, 7u);
        const TToolRun tested = Cps({"test", "opt.cps"});
        EXPECT_EQ(tested.Status, 0) << tested.Err;
        // Stored entries carry no CRC in the format, coded ones written with --no-crc none
        // either: test names each as not checked.
        const bool checked = c.Compressed && c.HasCrc;
        const std::vector<std::string> lines = Lines(tested.Out);
        ASSERT_EQ(lines.size(), checked ? 1u : 8u) << tested.Out;
        for (std::size_t i = 0; i + 1 < lines.size(); ++i)
            EXPECT_TRUE(Contains(lines[i], c.Compressed ? ": not checked (coded without a CRC)"
                                                        : ": not checked (stored without a checksum)"))
                << lines[i];
        EXPECT_EQ(lines.back(), checked ? "opt.cps: 7 sound, 0 not checked (no checksum), 0 failed"
                                        : "opt.cps: 0 sound, 7 not checked (no checksum), 0 failed");
        fs::path out = Scratch / "out";
        testing::RemoveTree(out);
        const TToolRun extracted = Cps({"extract", "opt.cps", "-C", "out"});
        ASSERT_EQ(extracted.Status, 0) << extracted.Err;
        ExpectSameTree(Scratch / "tree", out / "tree");
    }
}

TEST_F(CliArchiveTest, ListShowsOneLinePerEntryAndTheTotals) {
    ASSERT_EQ(Create().Status, 0);
    const TToolRun run = Cps({"list", "tree.cps"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    const std::vector<std::string> lines = Lines(run.Out);
    ASSERT_EQ(lines.size(), 1 + std::size(kTreeOrder) + 1) << run.Out;
    EXPECT_TRUE(Contains(lines[0], "Size") && Contains(lines[0], "Name")) << lines[0];
    const char* const shown[] = {"tree/",
                                 "tree/sub/",
                                 "tree/sub/nested/",
                                 "tree/sub/nested/deep.bin",
                                 "tree/sub/a.txt",
                                 "tree/empty.txt",
                                 "tree/notes.txt",
                                 "tree/random.bin",
                                 "tree/readonly.txt",
                                 "tree/表.txt"};
    for (std::size_t i = 0; i < std::size(shown); ++i) {
        std::string name = shown[i];
        const bool folder = name.back() == '/';
        if (folder) name.pop_back();
        const std::string& line = lines[i + 1];
        SCOPED_TRACE(line);
        EXPECT_EQ(line.substr(line.size() - name.size()), name);
        EXPECT_TRUE(Contains(line, folder ? "  D----  " : "  ----A  ") ||
                    Contains(line, "  -R--A  "));
        EXPECT_EQ(Contains(line, "-R--A"), name == "tree/readonly.txt");
    }
    // Method and CRC columns.
    EXPECT_TRUE(Contains(lines[0], "Method  CRC")) << lines[0];
    EXPECT_TRUE(Contains(lines[4], "  coded   ")) << lines[4];
    EXPECT_TRUE(Contains(lines[4], Hex8(Crc32(MakeData(DataKind::Runs, 70000, 1))))) << lines[4];
    // The size column of a file is its size; the totals line ends with the archive's length.
    EXPECT_EQ(lines[4].substr(0, 10), "     70000");
    EXPECT_EQ(lines[6].substr(0, 10), "         0");
    const std::string& totals = lines.back();
    EXPECT_TRUE(Contains(totals, "7 files, 3 folders, " +
                                     std::to_string(fs::file_size(Scratch / "tree.cps")) +
                                     " bytes in the archive"))
        << totals;
}

TEST_F(CliArchiveTest, ExtractRestoresBytesTimesAndTheReadOnlyBitIntoTheFolder) {
    ASSERT_EQ(Create().Status, 0);
    // Straight into the folder given, as tar x and 7z x do.
    const TToolRun first = Cps({"extract", "tree.cps", "-C", "out"});
    ASSERT_EQ(first.Status, 0) << first.Err;
    EXPECT_EQ(first.Out.rfind((Scratch / "out").string() +
                                  ": 7 files restored, 0 skipped, 0 failed (3 folders), ",
                              0),
              0u)
        << first.Out;
    ExpectSameTree(Scratch / "tree", Scratch / "out" / "tree");
    EXPECT_EQ(Names(Scratch / "out"), (std::vector<std::string>{"tree"}));
    // Small entries decoded on several threads: the same files, written in the same order.
    const TToolRun threaded = Cps({"extract", "tree.cps", "-C", "threaded", "--threads", "3"});
    ASSERT_EQ(threaded.Status, 0) << threaded.Err;
    ExpectSameTree(Scratch / "tree", Scratch / "threaded" / "tree");

    // Again: every file exists and is skipped with a note; nothing fails.
    const TToolRun again = Cps({"extract", "tree.cps", "--folder", "out"});
    EXPECT_EQ(again.Status, 0) << again.Err;
    EXPECT_TRUE(Contains(again.Out, ": 0 files restored, 7 skipped, 0 failed")) << again.Out;
    EXPECT_EQ(Lines(again.Err).size(), 7u) << again.Err;
    EXPECT_TRUE(Contains(again.Err, "cps: tree/notes.txt: exists, not replaced")) << again.Err;

    // --subfolder: the window's new sub-folder named after the archive, numbered when taken.
    for (const char* expected : {"tree0", "tree1"}) {
        const TToolRun sub = Cps({"extract", "tree.cps", "-C", "out", "--subfolder"});
        ASSERT_EQ(sub.Status, 0) << sub.Err;
        EXPECT_EQ(sub.Out.rfind((Scratch / "out" / expected).string() + ": 7 files restored", 0),
                  0u)
            << sub.Out;
        ExpectSameTree(Scratch / "tree", Scratch / "out" / expected / "tree");
    }

    // Existing files are skipped unless --overwrite.
    const fs::path flat = Scratch / "flat";
    fs::create_directories(flat / "tree");
    testing::WriteFileText(flat / "tree" / "notes.txt", "mine");
    const TToolRun skipped = Cps({"extract", "tree.cps", "-C", "flat"});
    EXPECT_EQ(skipped.Status, 0) << skipped.Err;
    EXPECT_TRUE(Contains(skipped.Out, ": 6 files restored, 1 skipped, 0 failed")) << skipped.Out;
    EXPECT_EQ(testing::ReadFileText(flat / "tree" / "notes.txt"), "mine");
    const TToolRun replaced = Cps({"extract", "tree.cps", "-C", "flat", "--overwrite"});
    EXPECT_EQ(replaced.Status, 0) << replaced.Err;
    ExpectSameTree(Scratch / "tree", flat / "tree", {}, false);
}

TEST_F(CliArchiveTest, ExtractChosenEntriesByNameOrMask) {
    ASSERT_EQ(Create().Status, 0);
    struct Case {
        std::vector<std::string> Entries;
        std::vector<std::string> Restored; // files below the folder, sorted
    };
    const Case cases[] = {
        {{"tree/notes.txt"}, {"tree/notes.txt"}},
        {{"tree/sub"}, {"tree/sub/a.txt", "tree/sub/nested/deep.bin"}},
        {{"tree/sub/"}, {"tree/sub/a.txt", "tree/sub/nested/deep.bin"}},
        {{"*.bin"}, {"tree/random.bin", "tree/sub/nested/deep.bin"}},
        {{"tree/表.txt", "tree/empty.txt"}, {"tree/empty.txt", "tree/表.txt"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string folder = "chosen" + std::to_string(n++);
        std::vector<std::string> args{"extract", "tree.cps"};
        args.insert(args.end(), c.Entries.begin(), c.Entries.end());
        args.insert(args.end(), {"-C", folder});
        const TToolRun run = Cps(args);
        SCOPED_TRACE(folder + " " + c.Entries[0]);
        EXPECT_EQ(run.Status, 0) << run.Err;
        std::vector<std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(Scratch / folder))
            if (!e.is_directory()) files.push_back(fs::relative(e.path(), Scratch / folder));
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, c.Restored);
        for (const std::string& f : files)
            EXPECT_TRUE(ReadFileBytes(Scratch / folder / f) == ReadFileBytes(Scratch / f));
    }
    // Naming an entry that is not there is an error; the others are still restored.
    const TToolRun missing = Cps({"extract", "tree.cps", "tree/notes.txt", "nothere", "-C", "m"});
    EXPECT_EQ(missing.Status, 1);
    EXPECT_EQ(missing.Err, "cps: nothere: not in the archive\n");
    EXPECT_TRUE(fs::exists(Scratch / "m" / "tree" / "notes.txt"));
}

TEST_F(CliArchiveTest, ATakenArchiveNameIsAnErrorUnlessOverwriteOrNumberIsGiven) {
    ASSERT_EQ(Create().Status, 0);
    const Bytes first = ReadFileBytes(Scratch / "tree.cps");
    const TToolRun taken = Create();
    EXPECT_EQ(taken.Status, 1);
    EXPECT_TRUE(Contains(taken.Err, "tree.cps exists (--overwrite replaces it")) << taken.Err;
    EXPECT_EQ(Names(Scratch.Path()), (std::vector<std::string>{"desktop", "tree", "tree.cps"}));

    for (const char* expected : {"tree0.cps", "tree1.cps"}) {
        const TToolRun run = Create({"--number"});
        ASSERT_EQ(run.Status, 0) << run.Err;
        EXPECT_EQ(run.Out.rfind((Scratch / expected).string() + ": ", 0), 0u) << run.Out;
        EXPECT_TRUE(ReadFileBytes(Scratch / expected) == first);
    }
    // A folder of that name is taken too.
    fs::create_directory(Scratch / "tree2.cps");
    ASSERT_EQ(Create({"--number"}).Status, 0);
    EXPECT_TRUE(fs::exists(Scratch / "tree3.cps"));

    const TToolRun replaced = Create({"--overwrite", "--store"});
    ASSERT_EQ(replaced.Status, 0) << replaced.Err;
    EXPECT_EQ(replaced.Out.rfind((Scratch / "tree.cps").string() + ": ", 0), 0u) << replaced.Out;
    EXPECT_FALSE(Walk(ReadFileBytes(Scratch / "tree.cps")).back().Compressed);
    // A given name and folder, or -o, the same way; a folder that cannot be created gets the
    // file-creation error.
    for (const char* expected : {"my.cps", "my0.cps"}) {
        ASSERT_EQ(Create({"--folder", "arch", "--name", "my.cps", "--number"}).Status, 0);
        EXPECT_TRUE(fs::exists(Scratch / "arch" / expected)) << expected;
    }
    EXPECT_EQ(Create({"-o", "arch/my.cps"}).Status, 1);
    ASSERT_EQ(Create({"-o", "arch/other.cps"}).Status, 0);
    EXPECT_EQ(Names(Scratch / "arch"),
              (std::vector<std::string>{"my.cps", "my0.cps", "other.cps"}));
    const TToolRun blocked = Create({"--folder", "tree.cps/sub"});
    EXPECT_EQ(blocked.Status, 1);
    EXPECT_TRUE(Contains(blocked.Err, "tree.cps/sub: cannot create: ")) << blocked.Err;
}

// The archive's name given first, as tar and zip take it: a usage error that says how to name
// it, and nothing written. A .cps source that exists is a source like any other.
TEST_F(CliArchiveTest, AMissingFirstSourceNamedLikeAnArchiveIsTakenForItsName) {
    const std::vector<std::string> before = Names(Scratch.Path());
    const TToolRun run = Cps({"create", "new.cps", "tree"});
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(
        run.Err.rfind("cps: new.cps: no such source; to name the archive, give -o new.cps\n", 0),
        0u)
        << run.Err;
    EXPECT_EQ(Names(Scratch.Path()), before);

    ASSERT_EQ(Cps({"create", "-o", "old.cps", "tree"}).Status, 0);
    const TToolRun again = Cps({"create", "-o", "both.cps", "old.cps", "tree"});
    ASSERT_EQ(again.Status, 0) << again.Err;
    const TToolRun list = Cps({"list", "both.cps"});
    EXPECT_TRUE(Contains(list.Out, "old.cps")) << list.Out;
}

TEST_F(CliArchiveTest, WhatIsNoArchiveFailsClearlyAndWritesNothing) {
    WriteFileBytes(Scratch / "garbage.cps", MakeData(DataKind::Random, 5000, 11));
    WriteFileBytes(Scratch / "empty.cps", {});
    fs::create_directory(Scratch / "folder.cps");
    ASSERT_EQ(::mkfifo((Scratch / "fifo.cps").c_str(), 0600), 0);
    struct Case {
        std::string Archive;
        std::string Message;
    };
    const Case cases[] = {
        {"garbage.cps", "cps: garbage.cps: "},
        {"empty.cps", "cps: empty.cps: the archive is empty"},
        {"folder.cps", "cps: folder.cps: cannot open: Is a directory\n"},
        {"fifo.cps",
         "cps: fifo.cps: cannot open: not a regular file\n"}, // never opened for reading: no hang
        {"/dev/zero", "cps: /dev/zero: cannot open: not a regular file\n"},
        {"missing.cps", "cps: missing.cps: cannot open: No such file or directory\n"},
    };
    const std::vector<std::string> before = Names(Scratch.Path());
    for (const Case& c : cases) {
        for (const char* command : {"list", "test", "extract"}) {
            SCOPED_TRACE(std::string(command) + " " + c.Archive);
            const TToolRun run = Cps({command, c.Archive});
            EXPECT_EQ(run.Status, 1);
            EXPECT_EQ(run.Err.rfind(c.Message, 0), 0u) << run.Err;
            EXPECT_EQ(run.Out, "");
        }
    }
    EXPECT_EQ(Names(Scratch.Path()), before);
}

// Cut inside any header field or inside the data, an archive is reported and the tool exits 1;
// what came before the cut is listed, tested and restored.
TEST_F(CliArchiveTest, TruncationAtEveryHeaderFieldFails) {
    ASSERT_EQ(Create().Status, 0);
    const Bytes good = ReadFileBytes(Scratch / "tree.cps");
    const std::vector<TEntry> entries = Walk(good);
    const TEntry& last = entries.back();
    ASSERT_GT(last.DataSize(), 2u);
    // Offsets into the last entry: each field of its header, its name, its data.
    // (The offsets of the fixed fields, then around the name's end and inside the data.)
    const std::size_t fields[] = {1, 6, 7, 8, 12, 16, 17, 21, 25, 26, 28};
    std::vector<std::size_t> cuts(std::begin(fields), std::end(fields));
    cuts.insert(cuts.end(),
                {last.HeaderSize - 1, last.HeaderSize + 1, last.HeaderSize + last.DataSize() - 1});
    for (std::size_t cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        WriteFileBytes(Scratch / "cut.cps",
                       Bytes(good.begin(), good.begin() + static_cast<long>(last.Offset + cut)));
        for (const char* command : {"list", "test", "extract"}) {
            SCOPED_TRACE(command);
            testing::RemoveTree(Scratch / "cutout");
            std::vector<std::string> args{command, "cut.cps"};
            if (std::string(command) == "extract") args.insert(args.end(), {"-C", "cutout"});
            const TToolRun run = Cps(args);
            EXPECT_EQ(run.Status, 1) << run.Out << run.Err;
            EXPECT_FALSE(run.Err.empty());
            if (std::string(command) == "list") {
                EXPECT_EQ(Lines(run.Out).size(), 1 + entries.size() - (cut < last.HeaderSize) + 1)
                    << run.Out;
            }
        }
        EXPECT_TRUE(ReadFileBytes(Scratch / "cutout" / "tree" / "notes.txt") ==
                    ReadFileBytes(Scratch / "tree" / "notes.txt"));
    }
    // A damaged magic in the middle: the entries before it are still listed.
    Bytes badMagic = good;
    badMagic[entries[4].Offset + 6] = '4';
    WriteFileBytes(Scratch / "magic.cps", badMagic);
    const TToolRun listed = Cps({"list", "magic.cps"});
    EXPECT_EQ(listed.Status, 1);
    EXPECT_EQ(Lines(listed.Out).size(), 1u + 4u + 1u) << listed.Out;
    EXPECT_TRUE(
        Contains(listed.Err, "no entry header at offset " + std::to_string(entries[4].Offset)))
        << listed.Err;
}

TEST_F(CliArchiveTest, ADamagedStoredEntryIsNamedNotChecked) {
    ASSERT_EQ(Create({"--store"}).Status, 0);
    Bytes archive = ReadFileBytes(Scratch / "tree.cps");
    const std::vector<TEntry> entries = Walk(archive);
    const auto notes = std::find_if(entries.begin(), entries.end(),
                                    [](const TEntry& e) { return e.Name == "tree\\notes.txt"; });
    ASSERT_NE(notes, entries.end());
    archive[notes->DataOffset() + 10] ^= 0x55;
    WriteFileBytes(Scratch / "damaged.cps", archive);
    const TToolRun run = Cps({"test", "damaged.cps"});
    EXPECT_EQ(run.Status, 0) << run.Err; // nothing in the format can tell
    EXPECT_TRUE(Contains(run.Out, "tree/notes.txt: not checked (stored without a checksum)"))
        << run.Out;
    EXPECT_TRUE(Contains(run.Out, "damaged.cps: 0 sound, 7 not checked (no checksum)")) << run.Out;
}

TEST_F(CliArchiveTest, ADamagedEntryFailsAloneAndTheSoundOnesAreRestored) {
    ASSERT_EQ(Create().Status, 0);
    const Bytes good = ReadFileBytes(Scratch / "tree.cps");
    const std::vector<TEntry> entries = Walk(good);
    const auto notes = std::find_if(entries.begin(), entries.end(),
                                    [](const TEntry& e) { return e.Name == "tree\\notes.txt"; });
    ASSERT_NE(notes, entries.end());
    ASSERT_TRUE(notes->Compressed && notes->HasCrc);
    ASSERT_GT(notes->PackedSize, 100u);

    // The archive is cut inside its last entry's data: the scan takes the headers, the restore
    // must not read past the end.
    const Bytes cut(good.begin(), good.end() - 1);
    ASSERT_EQ(entries.back().Name, "tree\\\x95\x5C.txt");

    struct Case {
        const char* What;
        std::function<void(Bytes&)> Damage;
        const char* Failing; // as the messages show it
        const char* OnDisk;  // the path below the tree that is not restored
    };
    const TEntry e = *notes;
    const Case cases[] = {
        {"bytes flipped in its data",
         [e](Bytes& b) {
             for (std::size_t k = 0; k < 8; ++k) b[e.DataOffset() + e.PackedSize / 2 + k] ^= 0xA5;
         },
         "tree/notes.txt", "notes.txt"},
        {"its CRC altered", [e](Bytes& b) { PutLe32(b, e.Offset + 17, e.Crc ^ 0x00010000u); },
         "tree/notes.txt", "notes.txt"},
        {"its file size altered", [e](Bytes& b) { PutLe32(b, e.Offset + 12, e.FileSize + 1); },
         "tree/notes.txt", "notes.txt"},
        {"the archive cut short", [&cut](Bytes& b) { b = cut; }, "tree/表.txt", "表.txt"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Bytes damaged = good;
        c.Damage(damaged);
        const std::string name = "damaged" + std::to_string(n++);
        WriteFileBytes(Scratch / (name + ".cps"), damaged);
        const std::string failed = std::string("cps: ") + c.Failing + ": ";

        const TToolRun tested = Cps({"test", name + ".cps"});
        EXPECT_EQ(tested.Status, 1);
        EXPECT_EQ(tested.Out,
                  name + ".cps: 6 sound, 0 not checked (no checksum), 1 failed\n");
        EXPECT_EQ(Lines(tested.Err).size(), 1u) << tested.Err;
        EXPECT_EQ(tested.Err.rfind(failed, 0), 0u) << tested.Err;

        const TToolRun extracted = Cps({"extract", name + ".cps", "-C", name});
        EXPECT_EQ(extracted.Status, 1);
        EXPECT_TRUE(Contains(extracted.Out, ": 6 files restored, 0 skipped, 1 failed"))
            << extracted.Out;
        EXPECT_EQ(Lines(extracted.Err).size(), 1u) << extracted.Err;
        EXPECT_EQ(extracted.Err.rfind(failed, 0), 0u) << extracted.Err;
        // Nothing is written for the failed entry, not even a partial or temporary file; every
        // other entry, before and after it, comes back whole.
        ExpectSameTree(Scratch / "tree", Scratch / name / "tree", {c.OnDisk});
    }
}

TEST_F(CliArchiveTest, SourcesAsMasksAndSingleFiles) {
    // A mask: the matching files of the folder, the archive named after the first of them.
    const TToolRun masked = Cps({"create", "tree/*.txt"});
    ASSERT_EQ(masked.Status, 0) << masked.Err;
    EXPECT_EQ(masked.Out.rfind((Scratch / "empty.cps").string() + ": 4 files, 0 folders, ", 0), 0u)
        << masked.Out;
    std::vector<std::string> names;
    for (const TEntry& e : Walk(ReadFileBytes(Scratch / "empty.cps"))) names.push_back(e.Name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"empty.txt", "notes.txt", "readonly.txt", "\x95\x5C.txt"}));
    // One file: named after it.
    const TToolRun single = Cps({"create", "tree/sub/a.txt", "--folder", "tree"});
    ASSERT_EQ(single.Status, 0) << single.Err;
    EXPECT_TRUE(fs::exists(Scratch / "tree" / "a.cps"));
    fs::remove(Scratch / "tree" / "a.cps");
    // Sources in two folders, or matching nothing: an error, and no archive.
    const std::vector<std::string> before = Names(Scratch.Path());
    const TToolRun split = Cps({"create", "tree/notes.txt", "tree/sub/a.txt"});
    EXPECT_EQ(split.Status, 2);
    EXPECT_TRUE(Contains(split.Err, "one folder")) << split.Err;
    const TToolRun nothing = Cps({"create", "tree/*.none"});
    EXPECT_EQ(nothing.Status, 1);
    EXPECT_TRUE(Contains(nothing.Err, "match nothing")) << nothing.Err;
    EXPECT_EQ(Names(Scratch.Path()), before);
}

// Odd and hostile trees: whatever is not archived is named with its reason, the rest is
// archived, and the exit status says that something was left out.
TEST_F(CliArchiveTest, WhatCannotBeArchivedIsNamedAndTheRestIsStored) {
    struct Case {
        const char* What;
        std::function<void(const fs::path&)> Plant; // inside the folder "src" (holding ok.txt)
        std::vector<std::string> Options;           // before the sources
        std::vector<std::string> Sources;
        int Status;
        std::string Message; // the line on standard error naming it, after "cps: <scratch>/"
        std::vector<std::string> Entries;
    };
    const std::vector<std::string> plain{"src", "src\\ok.txt"};
    const Case cases[] = {
        {"a missing source",
         [](const fs::path&) {},
         {},
         {"src/ok.txt", "src/nothere"},
         1,
         "src/nothere: no such file or folder",
         {"ok.txt"}},
        {"a dangling link",
         [](const fs::path& d) { fs::create_symlink("nowhere", d / "dangling"); },
         {},
         {"src"},
         1,
         "src/dangling: a symbolic link that points to nothing",
         plain},
        {"a FIFO",
         [](const fs::path& d) { ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0); },
         {},
         {"src"},
         1,
         "src/fifo: not a regular file or folder",
         plain},
        {"a link to outside",
         [](const fs::path& d) { fs::create_symlink("../secret.txt", d / "abs_link"); },
         {},
         {"src"},
         1,
         "src/abs_link: a symbolic link, not followed",
         plain},
        {"a link to outside, dereferenced",
         [](const fs::path& d) { fs::create_symlink("../secret.txt", d / "abs_link"); },
         {"--dereference", "--store"},
         {"src"},
         0,
         "",
         {"src", "src\\abs_link", "src\\ok.txt"}},
        {"a name outside code page 932",
         [](const fs::path& d) { testing::WriteFileText(d / "café.txt", "x"); },
         {},
         {"src"},
         1,
         "src/café.txt: its name cannot be written in code page 932",
         plain},
        {"a name beyond the basic plane",
         [](const fs::path& d) { testing::WriteFileText(d / "smile\xF0\x9F\x98\x80.txt", "x"); },
         {},
         {"src"},
         1,
         "src/smile\xF0\x9F\x98\x80.txt: its name cannot be written in code page 932",
         plain},
        {"a name that is not UTF-8",
         [](const fs::path& d) { testing::WriteFileText(d / "\xFF.txt", "x"); },
         {},
         {"src"},
         1,
         "src/\\377.txt: its name is not valid UTF-8",
         plain},
        {"a name that is not UTF-8, matched by a mask",
         [](const fs::path& d) { testing::WriteFileText(d / "bad\xE3\x81.txt", "x"); },
         {},
         {"src/*.txt"},
         1,
         "src/bad\\343\\201.txt: its name is not valid UTF-8",
         {"ok.txt"}},
        {"a socket",
         [](const fs::path& d) {
             const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
             ASSERT_GE(s, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const std::string path = (d / "sock").string();
             ASSERT_LT(path.size(), sizeof address.sun_path);
             std::copy(path.begin(), path.end(), address.sun_path);
             EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(s);
         },
         {},
         {"src"},
         1,
         "src/sock: not a regular file or folder",
         plain},
        {"an unreadable file",
         [](const fs::path& d) {
             testing::WriteFileText(d / "locked.txt", "x");
             fs::permissions(d / "locked.txt", fs::perms::none);
         },
         {},
         {"src"},
         1,
         "src/locked.txt: cannot be read",
         plain},
    };
    testing::WriteFileText(Scratch / "secret.txt", "secret");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        if (std::string(c.What) == "an unreadable file" && ::geteuid() == 0) continue;
        const fs::path src = Scratch / "src";
        testing::RemoveTree(src);
        fs::create_directory(src);
        testing::WriteFileText(src / "ok.txt", "fine");
        c.Plant(src);
        const std::string archive = "odd" + std::to_string(n++) + ".cps";
        std::vector<std::string> args{"create", "-o", archive};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        args.insert(args.end(), c.Sources.begin(), c.Sources.end());
        const TToolRun run = Cps(args);
        EXPECT_EQ(run.Status, c.Status) << run.Err;
        if (c.Status == 0) {
            EXPECT_EQ(run.Err, "");
        } else {
            const std::vector<std::string> lines = Lines(run.Err);
            ASSERT_EQ(lines.size(), 2u) << run.Err;
            EXPECT_EQ(lines[0].rfind("cps: " + (Scratch / c.Message).string(), 0), 0u) << run.Err;
            EXPECT_EQ(lines[1], "cps: some files were not archived");
        }
        const Bytes bytes = ReadFileBytes(Scratch / archive);
        std::vector<std::string> names;
        for (const TEntry& e : Walk(bytes)) {
            names.push_back(e.Name);
            // Stored raw here: a dereferenced link holds what it points to.
            if (e.Name == "src\\abs_link") {
                EXPECT_EQ(
                    std::string(bytes.begin() + static_cast<long>(e.DataOffset()),
                                bytes.begin() + static_cast<long>(e.DataOffset() + e.FileSize)),
                    "secret");
            }
        }
        EXPECT_EQ(names, c.Entries);
    }
}

// Archives in pipes: create writes to standard output the very bytes it writes to a file (a
// large file's coded data kept aside until its header is known), and list, test and extract
// read standard input.
TEST_F(CliArchiveTest, ArchivesInPipes) {
    // Stored, a 9 MiB file is kept aside in a temporary file; coded, a 1.05 MiB one in memory.
    fs::create_directory(Scratch / "big");
    WriteFileBytes(Scratch / "big" / "random.bin", MakeData(DataKind::Random, 9 << 20, 21));
    fs::create_directory(Scratch / "mid");
    WriteFileBytes(Scratch / "mid" / "runs.bin", MakeData(DataKind::Runs, (1 << 20) + 50000, 22));
    WriteFileBytes(Scratch / "mid" / "small.txt", MakeData(DataKind::Text, 5000, 23));
    for (const char* source : {"big", "mid"}) {
        SCOPED_TRACE(source);
        const std::string options = std::string(source) == "big" ? "--store " : "";
        ASSERT_EQ(Tool.Shell("$CPS archive create " + options + source).Status, 0);
        const TToolRun piped =
            Tool.Shell("$CPS archive create " + options + "-o - " + source + " | cat > piped.cps");
        ASSERT_EQ(piped.Status, 0) << piped.Err;
        EXPECT_TRUE(ReadFileBytes(Scratch / "piped.cps") ==
                    ReadFileBytes(Scratch / (std::string(source) + ".cps")));
        EXPECT_TRUE(Contains(piped.Err, "standard output: ")) << piped.Err;
    }

    ASSERT_EQ(Create().Status, 0);
    const TToolRun listed = Tool.Shell("cat tree.cps | $CPS archive list -");
    EXPECT_EQ(listed.Status, 0) << listed.Err;
    EXPECT_EQ(listed.Out, Cps({"list", "tree.cps"}).Out);
    const TToolRun tested = Tool.Shell("cat tree.cps | $CPS archive test -");
    EXPECT_EQ(tested.Status, 0) << tested.Err;
    EXPECT_TRUE(Contains(tested.Out, "standard input: 7 sound")) << tested.Out;
    const TToolRun extracted = Tool.Shell("cat tree.cps | $CPS archive extract - -C fromstdin");
    EXPECT_EQ(extracted.Status, 0) << extracted.Err;
    ExpectSameTree(Scratch / "tree", Scratch / "fromstdin" / "tree");
}

TEST_F(CliArchiveTest, AFullStandardOutputIsAnError) {
    ASSERT_EQ(Create().Status, 0);
    for (const char* command : {"list tree.cps", "test tree.cps", "extract tree.cps -C full",
                                "create -o full.cps tree"}) {
        SCOPED_TRACE(command);
        const TToolRun full = Tool.Shell(std::string("$CPS archive ") + command + " > /dev/full");
        EXPECT_EQ(full.Status, 1);
        EXPECT_TRUE(Contains(full.Err, "standard output: write error")) << full.Err;
    }
}

} // namespace
} // namespace cps
