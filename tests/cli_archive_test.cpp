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
#include <sys/stat.h>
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
// A name code page 932 cannot write: left out.
const char* const kLeftOut = "x\xE2\x82\xAC.txt"; // x€.txt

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
        {kLeftOut, MakeData(DataKind::Text, 100, 7)},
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
                    const std::set<std::string>& leftOut, bool folderTimes = true) {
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
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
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

TEST_F(CliArchiveTest, CreateStoresTheTreeAndLeavesOutWhatCodePage932CannotName) {
    const TToolRun run = Create();
    ASSERT_EQ(run.Status, 0) << run.Err;
    const fs::path archive = Scratch / "tree.cps";
    ASSERT_TRUE(fs::exists(archive));
    // tree.cps: 7 files, 3 folders, IN -> OUT bytes (R %), TIME
    std::size_t total = 0;
    for (const TTreeFile& f : TreeFiles())
        if (std::string(f.Path) != kLeftOut) total += f.Data.size();
    EXPECT_EQ(run.Out.rfind(archive.string() + ": 7 files, 3 folders, " + std::to_string(total) +
                                " -> " + std::to_string(fs::file_size(archive)) + " bytes (",
                            0),
              0u)
        << run.Out;
    EXPECT_EQ(Lines(run.Err).size(), 1u) << run.Err;
    EXPECT_TRUE(Contains(run.Err, "left out")) << run.Err;
    EXPECT_TRUE(Contains(run.Err, kLeftOut)) << run.Err;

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
        EXPECT_EQ(tested.Out, "opt.cps: 7 files sound, 0 failed\n");
        fs::path out = Scratch / "out";
        testing::RemoveTree(out);
        const TToolRun extracted = Cps({"extract", "opt.cps", "--folder", "out"});
        ASSERT_EQ(extracted.Status, 0) << extracted.Err;
        ExpectSameTree(Scratch / "tree", out / "opt" / "tree", {kLeftOut});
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
    // The size column of a file is its size; the totals line ends with the archive's length.
    EXPECT_EQ(lines[4].substr(0, 10), "     70000");
    EXPECT_EQ(lines[6].substr(0, 10), "         0");
    const std::string& totals = lines.back();
    EXPECT_TRUE(Contains(totals, "7 files, 3 folders, " +
                                     std::to_string(fs::file_size(Scratch / "tree.cps")) +
                                     " bytes in the archive"))
        << totals;
}

TEST_F(CliArchiveTest, ExtractRestoresBytesTimesAndTheReadOnlyBitIntoNumberedFolders) {
    ASSERT_EQ(Create().Status, 0);
    fs::create_directory(Scratch / "out");
    const TToolRun first = Cps({"extract", "tree.cps", "--folder", "out"});
    ASSERT_EQ(first.Status, 0) << first.Err;
    EXPECT_EQ(first.Out.rfind((Scratch / "out" / "tree").string() +
                                  ": 7 files restored, 0 skipped, 0 failed (3 folders), ",
                              0),
              0u)
        << first.Out;
    ExpectSameTree(Scratch / "tree", Scratch / "out" / "tree" / "tree", {kLeftOut});

    // A second extract never writes into the first one's folder: it takes the next number.
    const TToolRun second = Cps({"extract", "tree.cps", "--folder", "out"});
    ASSERT_EQ(second.Status, 0) << second.Err;
    EXPECT_EQ(second.Out.rfind((Scratch / "out" / "tree0").string() + ": 7 files restored", 0), 0u)
        << second.Out;
    ExpectSameTree(Scratch / "tree", Scratch / "out" / "tree0" / "tree", {kLeftOut});
    EXPECT_EQ(Names(Scratch / "out"), (std::vector<std::string>{"tree", "tree0"}));

    // Without --folder: the current folder.
    const TToolRun here = Cps({"extract", "tree.cps"});
    ASSERT_EQ(here.Status, 0) << here.Err;
    ExpectSameTree(Scratch / "tree", Scratch / "tree0" / "tree", {kLeftOut});

    // Straight into a folder: existing files are skipped unless --overwrite.
    const fs::path flat = Scratch / "flat";
    fs::create_directories(flat / "tree");
    testing::WriteFileText(flat / "tree" / "notes.txt", "mine");
    const TToolRun skipped = Cps({"extract", "tree.cps", "--folder", "flat", "--no-subfolder"});
    EXPECT_EQ(skipped.Status, 0) << skipped.Err;
    EXPECT_TRUE(Contains(skipped.Out, ": 6 files restored, 1 skipped, 0 failed")) << skipped.Out;
    EXPECT_EQ(testing::ReadFileText(flat / "tree" / "notes.txt"), "mine");
    const TToolRun replaced =
        Cps({"extract", "tree.cps", "--folder", "flat", "--no-subfolder", "--overwrite"});
    EXPECT_EQ(replaced.Status, 0) << replaced.Err;
    ExpectSameTree(Scratch / "tree", flat / "tree", {kLeftOut}, false);
}

TEST_F(CliArchiveTest, ATakenArchiveNameIsNumberedUnlessOverwriteIsGiven) {
    ASSERT_EQ(Create().Status, 0);
    const Bytes first = ReadFileBytes(Scratch / "tree.cps");
    for (const char* expected : {"tree0.cps", "tree1.cps"}) {
        const TToolRun run = Create();
        ASSERT_EQ(run.Status, 0) << run.Err;
        EXPECT_EQ(run.Out.rfind((Scratch / expected).string() + ": ", 0), 0u) << run.Out;
        EXPECT_TRUE(ReadFileBytes(Scratch / expected) == first);
    }
    // A folder of that name is taken too.
    fs::create_directory(Scratch / "tree2.cps");
    ASSERT_EQ(Create().Status, 0);
    EXPECT_TRUE(fs::exists(Scratch / "tree3.cps"));

    const TToolRun replaced = Create({"--overwrite", "--store"});
    ASSERT_EQ(replaced.Status, 0) << replaced.Err;
    EXPECT_EQ(replaced.Out.rfind((Scratch / "tree.cps").string() + ": ", 0), 0u) << replaced.Out;
    EXPECT_FALSE(ReadFileBytes(Scratch / "tree.cps") == first);
    EXPECT_FALSE(Walk(ReadFileBytes(Scratch / "tree.cps")).back().Compressed);
    // A given name and folder are numbered the same way.
    fs::create_directory(Scratch / "arch");
    for (const char* expected : {"my.cps", "my0.cps"}) {
        ASSERT_EQ(Create({"--folder", "arch", "--name", "my.cps"}).Status, 0);
        EXPECT_TRUE(fs::exists(Scratch / "arch" / expected)) << expected;
    }
    EXPECT_EQ(Names(Scratch / "arch"), (std::vector<std::string>{"my.cps", "my0.cps"}));
}

TEST_F(CliArchiveTest, ARejectedArchiveFailsClearlyAndWritesNothing) {
    ASSERT_EQ(Create().Status, 0);
    const Bytes good = ReadFileBytes(Scratch / "tree.cps");
    WriteFileBytes(Scratch / "garbage.cps", MakeData(DataKind::Random, 5000, 11));
    WriteFileBytes(Scratch / "empty.cps", {});
    Bytes badMagic = good;
    badMagic[Walk(good).back().Offset + 2] = 'X'; // the last entry's magic
    WriteFileBytes(Scratch / "magic.cps", badMagic);
    fs::create_directory(Scratch / "folder.cps");
    struct Case {
        const char* Archive;
        const char* Message;
    };
    const Case cases[] = {
        {"garbage.cps", "garbage.cps is not a .cps archive"},
        {"magic.cps", "magic.cps is not a .cps archive"},
        {"empty.cps", "empty.cps is empty"},
        {"folder.cps", "folder.cps is a folder"},
        {"missing.cps", "ファイル "},
    };
    const std::vector<std::string> before = Names(Scratch.Path());
    for (const Case& c : cases) {
        for (const char* command : {"list", "test", "extract"}) {
            SCOPED_TRACE(std::string(command) + " " + c.Archive);
            const TToolRun run = Cps({command, c.Archive});
            EXPECT_EQ(run.Status, 1);
            EXPECT_TRUE(Contains(run.Err, c.Message)) << run.Err;
            EXPECT_EQ(run.Out, "");
        }
    }
    EXPECT_EQ(Names(Scratch.Path()), before);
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
        const std::string failed = std::string("cps: failed: ") + c.Failing + ": ";

        const TToolRun tested = Cps({"test", name + ".cps"});
        EXPECT_EQ(tested.Status, 1);
        EXPECT_EQ(tested.Out, name + ".cps: 6 files sound, 1 failed\n");
        EXPECT_EQ(Lines(tested.Err).size(), 1u) << tested.Err;
        EXPECT_EQ(tested.Err.rfind(failed, 0), 0u) << tested.Err;

        const TToolRun extracted = Cps({"extract", name + ".cps"});
        EXPECT_EQ(extracted.Status, 1);
        EXPECT_TRUE(Contains(extracted.Out, ": 6 files restored, 0 skipped, 1 failed"))
            << extracted.Out;
        EXPECT_EQ(Lines(extracted.Err).size(), 1u) << extracted.Err;
        EXPECT_EQ(extracted.Err.rfind(failed, 0), 0u) << extracted.Err;
        // Nothing is written for the failed entry, not even a partial or temporary file; every
        // other entry, before and after it, comes back whole.
        ExpectSameTree(Scratch / "tree", Scratch / name / "tree", {kLeftOut, c.OnDisk});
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

} // namespace
} // namespace cps
