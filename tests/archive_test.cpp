// TArchiver over real temporary folders: gathering order, names and numbering, a build and
// restore round trip (bytes, times, read-only bits), code page 932 names, and hostile archives
// that must restore nothing outside the restore folder and cost no sound entry.
#include "cps/archive.h"
#include "cps/block_coder.h"
#include "cps/crc32.h"
#include "cps/files.h"
#include "platform/dos_time.h"
#include "support/bombs.h"
#include "support/sanitizers.h"
#include "support/stream_util.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace cps {
namespace {

using testing::Bytes;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary)
        .write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Uses lstat, so a link counts as existing even when its target does not.
bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// The names in a folder, without "." and "..".
std::vector<std::string> List(const std::string& folder, const std::string& mask = "*") {
    // Links and folders are listed as well as files; the tests that count names to find stray
    // output rely on this.
    std::vector<TSearchRec> found;
    FindFiles(folder + "/" + mask, faAnyFile, found);
    std::vector<std::string> names;
    for (const auto& r : found)
        if (r.SrName != "." && r.SrName != "..") names.push_back(r.SrName);
    return names;
}

// The zeroed struct makes a path that cannot be read give 0, a time none of the tests expect.
std::time_t MTime(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mtime;
}

// A temporary root holding the sources (Docs), the desktop and a restore area, with
// XDG_DESKTOP_DIR pointed at the temporary desktop.
class ArchiverTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/cps-archive-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        docs_ = root_ + "/Docs";
        desk_ = root_ + "/Desk";
        ASSERT_EQ(mkdir(docs_.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(desk_.c_str(), 0755), 0);
        // With no archive or restore folder set, the archiver works on the desktop, so this keeps
        // the tests off the real one. The variable belongs to the whole process, and each SetUp
        // points it at its own root.
        setenv("XDG_DESKTOP_DIR", desk_.c_str(), 1);
    }
    void TearDown() override {
        // Write permission comes first, since rm cannot empty a folder it may not write to.
        std::system(("chmod -R u+w '" + root_ + "'; rm -rf '" + root_ + "'").c_str());
    }

    // The default time is 2003-05-17 14:30:42 UTC, an even second, so it survives the two-second
    // steps of entry dates. The time is set after the write, because the write would move it
    // again.
    void File(const std::string& rel, const std::string& data, std::time_t mtime = 1053181842) {
        const std::string path = docs_ + "/" + rel;
        WriteAll(path, data);
        SetTime(path, mtime);
    }
    void Folder(const std::string& rel) { ASSERT_EQ(mkdir((docs_ + "/" + rel).c_str(), 0755), 0); }
    static void SetTime(const std::string& path, std::time_t t) {
        timespec ts[2] = {{t, 0}, {t, 0}};
        utimensat(AT_FDCWD, path.c_str(), ts, 0);
    }

    // The tree of the documented example: Data2 (a.txt, Sub/b.txt), main.pas, Sample.txt.
    void MakeExampleTree() {
        Folder("Data2");
        Folder("Data2/Sub");
        File("Data2/a.txt", "alpha alpha alpha alpha\n");
        File("Data2/Sub/b.txt", "bravo\n");
        File("main.pas", "program main; begin end.\n");
        // The run of 5000 equal characters gives the coder something to shrink; RoundTripCoded
        // checks this through PackedSize.
        File("Sample.txt", std::string(5000, 's') + "sample text\n");
        File("notes.doc", "not matched");
        // Folder times come last: adding a file or sub-folder changes the time of the folder it
        // goes into.
        SetTime(docs_ + "/Data2/Sub", 1000000000);
        SetTime(docs_ + "/Data2", 1100000000);
    }
    // On the example tree this takes in four files and two folders and leaves out notes.doc. Hence
    // the 4 that Build and Restore return and the 6 headers in the tests below.
    void SetExampleSources(TArchiver& a) {
        a.Sources() = {docs_ + "/*.txt", docs_ + "/*.pas", docs_ + "/Data2"};
    }

    // Gives the names in disk form, so that tests can compare them with "/" paths; a name that
    // does not convert fails the test here.
    std::vector<std::string> Names(TArchiver& a) {
        std::vector<std::string> names;
        for (const auto& h : a.Headers()) {
            std::string disk, error;
            EXPECT_TRUE(TArchiver::EntryNameToDisk(h.EntryName, disk, error));
            names.push_back(disk);
        }
        return names;
    }

    std::string root_, docs_, desk_;
};

TEST_F(ArchiverTest, GatherOrderAndBaseFolder) {
    MakeExampleTree();
    File(".profile", "top-level dot file");
    File("Data2/.profile", "kept below the top level");
    // Adding .profile has moved the time of Data2, so it is set again for the FileDate check
    // below.
    SetTime(docs_ + "/Data2", 1100000000);
    TArchiver a;
    SetExampleSources(a);
    // Two folders and five files. The top-level .profile matches none of the sources, while the
    // one in Data2 comes along with its folder.
    EXPECT_EQ(a.Gather(), 7);
    EXPECT_EQ(a.BaseFolder(), docs_);
    // The order is not that of the sources: a folder stands before its contents, a sub-folder
    // before the files beside it, and main.pas before Sample.txt although *.txt was given first.
    // Other tests index Headers() by this order.
    EXPECT_EQ(Names(a),
              (std::vector<std::string>{"Data2", "Data2/Sub", "Data2/Sub/b.txt", "Data2/.profile",
                                        "Data2/a.txt", "main.pas", "Sample.txt"}));
    EXPECT_EQ(a.Headers()[0].Attributes, faDirectory);
    EXPECT_EQ(a.Headers()[0].FileDate, UnixTimeToDosDateTime(1100000000));
    EXPECT_EQ(a.Headers()[2].EntryName, "Data2\\Sub\\b.txt");
    EXPECT_EQ(a.Headers()[2].Attributes, faArchive);
    EXPECT_EQ(a.Headers()[2].FileSize, 6u);
}

// Build has to give 0 without throwing for no sources at all, the root folder, an empty path, a
// relative path and a pattern without a match. No archive folder is set, so a stray archive would
// land on the desktop, which is checked at the end.
TEST_F(ArchiverTest, SourcesThatGatherNothing) {
    MakeExampleTree();
    const std::vector<std::vector<std::string>> cases = {
        {},
        {docs_ + "/*.txt", root_ + "/*.txt"}, // two folders
        {"/"},
        {""},
        {"./Docs/*.txt"},
        {docs_ + "/*.none"},
    };
    for (const auto& sources : cases) {
        TArchiver a;
        a.Sources() = sources;
        EXPECT_EQ(a.Build(), 0);
    }
    EXPECT_TRUE(List(desk_).empty()) << "no archive may be written";
}

// A top-level file lends its name when there is one: main.pas gives main.cps although the folder
// Data2 is the first entry. Data2 names the archive when it is the sole source.
TEST_F(ArchiverTest, ArchiveNames) {
    MakeExampleTree();
    struct {
        std::vector<std::string> sources;
        const char* name;
    } cases[] = {
        {{docs_ + "/*.txt", docs_ + "/*.pas", docs_ + "/Data2"}, "main.cps"},
        {{docs_ + "/Sample.txt"}, "Sample.cps"},
        {{docs_ + "/Data2"}, "Data2.cps"},
        {{docs_ + "/*.doc"}, "notes.cps"},
    };
    for (const auto& c : cases) {
        TArchiver a;
        // Out does not exist beforehand, so Build has to make it.
        a.SetArchiveFolder(root_ + "/Out");
        a.Sources() = c.sources;
        EXPECT_GT(a.Build(), 0);
        EXPECT_EQ(a.ArchiveName(), c.name);
        EXPECT_TRUE(FileExists(root_ + "/Out/" + c.name));
    }
}

// The first number is 0, not 1, and follows the base name directly. Each round leaves its archive
// on the desktop, so the next round finds one more name taken.
TEST_F(ArchiverTest, BuildTwiceNumbersTheArchive) {
    MakeExampleTree();
    TArchiver a;
    for (const char* expected : {"main.cps", "main0.cps", "main1.cps"}) {
        // Emptying the folder and the name makes the archiver choose both afresh; otherwise the
        // choice of the round before could stay in force.
        a.Clear();
        a.SetArchiveFolder("");
        a.SetArchiveName("");
        SetExampleSources(a);
        // Build counts the files, not the two folders stored with them.
        EXPECT_EQ(a.Build(), 4);
        EXPECT_EQ(a.ArchiveFolder(), desk_);
        EXPECT_EQ(a.ArchiveName(), expected);
    }
    // A given name that is taken is numbered too; with OverwriteArchive it is replaced.
    a.Clear();
    SetExampleSources(a);
    a.SetArchiveName("main.cps");
    EXPECT_EQ(a.ArchiveName(), "main2.cps");
    // SetArchiveName settles the name at once, so the flag has to be on before the call; the same
    // call with the flag off gave main2.cps.
    a.SetOverwriteArchive(true);
    a.SetArchiveName("main.cps");
    EXPECT_EQ(a.ArchiveName(), "main.cps");
    EXPECT_EQ(a.Build(), 4);
}

TEST_F(ArchiverTest, AllNumberedNamesTaken) {
    File("x.txt", "x");
    WriteAll(desk_ + "/x.cps", "");
    // x.cps and x0.cps to x255.cps take up 257 candidates. Build then gives up with 0 and an empty
    // name instead of going on to x256.cps.
    for (int n = 0; n <= 255; ++n) WriteAll(desk_ + "/x" + std::to_string(n) + ".cps", "");
    TArchiver a;
    a.Sources() = {docs_ + "/x.txt"};
    EXPECT_EQ(a.Build(), 0);
    EXPECT_EQ(a.ArchiveName(), "");
}

// Builds the example with the given settings, restores it and compares every entry.
void RoundTrip(ArchiverTest& t, TArchiver& a, const std::string& docs, const std::string& desk) {
    // `a` comes with its sources and settings in place. On return it holds the headers read back
    // from the archive, not the gathered ones, and the callers go on to check those.
    const std::int32_t built = a.Build();
    ASSERT_EQ(built, 4);
    const std::string archive = a.ArchiveFolder() + "/" + a.ArchiveName();
    EXPECT_EQ(a.GetArchiveSize(), static_cast<std::uint32_t>(ReadAll(archive).size()));
    a.SetArchiveFile(archive);
    // The four files and the two folders; an empty restore folder then means the desktop, and an
    // empty sub-folder name is filled in from the archive's name.
    ASSERT_EQ(a.GetHeaderCount(), 6);
    a.SetRestoreFolder("");
    a.SetRestoreSubFolder("");
    EXPECT_EQ(a.Restore(), 4);
    EXPECT_EQ(a.RestoreSubFolder(), "main");
    const std::string out = desk + "/main";
    for (const char* rel : {"Data2/a.txt", "Data2/Sub/b.txt", "main.pas", "Sample.txt"}) {
        SCOPED_TRACE(rel);
        EXPECT_EQ(ReadAll(out + "/" + rel), ReadAll(docs + "/" + rel));
        // Halving compares in two-second steps, the resolution of entry dates.
        EXPECT_EQ(MTime(out + "/" + rel) / 2, MTime(docs + "/" + rel) / 2);
    }
    // Folder times survive the writing of their contents.
    EXPECT_EQ(MTime(out + "/Data2"), 1100000000);
    EXPECT_EQ(MTime(out + "/Data2/Sub"), 1000000000);
    EXPECT_FALSE(Exists(out + "/notes.doc"));
    (void)t;
}

TEST_F(ArchiverTest, RoundTripStoredRaw) {
    MakeExampleTree();
    TArchiver a;
    a.SetCompressFiles(false);
    SetExampleSources(a);
    RoundTrip(*this, a, docs_, desk_);
    // These headers were scanned from the archive. A raw entry has no CRC recorded, so the field
    // is 0 although the coded test shows that CRCs are on by default.
    for (const auto& h : a.Headers()) {
        EXPECT_FALSE(h.Compressed);
        EXPECT_EQ(h.PackedSize, h.FileSize);
        EXPECT_EQ(h.Crc, 0u);
    }
}

TEST_F(ArchiverTest, RoundTripCoded) {
    MakeExampleTree();
    TArchiver a;
    SetExampleSources(a);
    RoundTrip(*this, a, docs_, desk_);
    // Sample.txt comes last in the gathering order; its 5012 bytes are nearly all one run.
    const TFileHeader& sample = a.Headers().back();
    EXPECT_TRUE(sample.Compressed);
    EXPECT_TRUE(sample.HasCrc);
    EXPECT_LT(sample.PackedSize, sample.FileSize);
    std::uint32_t total = 0;
    // The total is of the original sizes, not the packed ones.
    for (const auto& h : a.Headers()) total += h.FileSize;
    EXPECT_EQ(a.GetTotalSize(), total);
}

TEST_F(ArchiverTest, ReadOnlyTimesAndGeneratedData) {
    // Every data kind, sizes around the block size, odd seconds, a read-only file.
    std::vector<std::pair<std::string, std::time_t>> files;
    std::uint64_t seed = 7;
    for (auto kind : testing::kAllDataKinds) {
        for (std::size_t size : {0u, 1u, 65535u, 65536u, 200001u}) {
            const std::string name =
                std::string(testing::DataKindName(kind)) + "_" + std::to_string(size) + ".bin";
            const Bytes data = testing::MakeData(kind, size, seed++);
            // `seed` has already moved on here: the first file uses 8, giving 1300000001 + 8 *
            // 86403 = 1300691225, an odd second, and the next uses 9, giving an even one. Both
            // cases of the rounding are thus tried.
            const std::time_t t = 1300000001 + static_cast<std::time_t>(seed) * 86403;
            File(name, std::string(data.begin(), data.end()), t);
            files.emplace_back(name, t);
        }
    }
    File("locked.txt", "read only");
    chmod((docs_ + "/locked.txt").c_str(), 0444);
    TArchiver a;
    a.Sources() = {docs_ + "/*.*"};
    const std::int32_t built = a.Build();
    // The one beyond `files` is locked.txt.
    ASSERT_EQ(built, static_cast<std::int32_t>(files.size()) + 1);
    a.SetArchiveFile(a.ArchiveFolder() + "/" + a.ArchiveName());
    a.SetRestoreFolder(root_ + "/R");
    a.SetMakeSubFolder(false);
    a.SetRestoreSubFolder("");
    EXPECT_EQ(a.Restore(), built);
    for (const auto& [name, t] : files) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadAll(root_ + "/R/" + name), ReadAll(docs_ + "/" + name));
        EXPECT_EQ(MTime(root_ + "/R/" + name), t - t % 2) << "two-second step, rounded down";
    }
    struct stat st {};
    ASSERT_EQ(stat((root_ + "/R/locked.txt").c_str(), &st), 0);
    // The read-only bit must come back on this file, and the check after it shows that an ordinary
    // file stays writable for its owner.
    EXPECT_EQ(st.st_mode & 0222, 0u);
    ASSERT_EQ(stat((root_ + "/R/" + files[0].first).c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0200, 0u);
}

TEST_F(ArchiverTest, RestoreTwiceAndIntoAnExistingFolder) {
    MakeExampleTree();
    TArchiver a;
    SetExampleSources(a);
    ASSERT_EQ(a.Build(), 4);
    a.SetArchiveFile(desk_ + "/main.cps");
    // An empty name asks for one made from the archive's: main the first time, and main0 the
    // second because main is there by then.
    a.SetRestoreSubFolder("");
    EXPECT_EQ(a.Restore(), 4);
    a.SetRestoreSubFolder("");
    EXPECT_EQ(a.Restore(), 4);
    EXPECT_EQ(a.RestoreSubFolder(), "main0");
    EXPECT_TRUE(DirectoryExists(desk_ + "/main0/Data2/Sub"));

    // Without a sub-folder, existing files are skipped (0) and existing folders reused (2).
    a.SetMakeSubFolder(false);
    a.SetRestoreFolder(desk_ + "/main");
    a.SetRestoreSubFolder("ignored");
    EXPECT_EQ(a.RestoreSubFolder(), "");
    WriteAll(desk_ + "/main/main.pas", "changed");
    EXPECT_EQ(a.Restore(), 0);
    // One result for each header, in entry order: Data2 and Data2/Sub were there already (2), and
    // the four files were skipped (0). Elsewhere 1 stands for a restored entry and -1 for a failed
    // one.
    EXPECT_EQ(a.Results(), (std::vector<std::int32_t>{2, 2, 0, 0, 0, 0}));
    EXPECT_EQ(ReadAll(desk_ + "/main/main.pas"), "changed");
    a.SetOverwriteFiles(true);
    EXPECT_EQ(a.Restore(), 4);
    EXPECT_EQ(ReadAll(desk_ + "/main/main.pas"), ReadAll(docs_ + "/main.pas"));
    // No temporary file is left behind.
    EXPECT_TRUE(List(desk_ + "/main", ".cps-*").empty());
}

TEST_F(ArchiverTest, DuplicateSourceIsStoredTwiceAndRestoredOnce) {
    MakeExampleTree();
    TArchiver a;
    // Sample.txt matches the pattern and is also named outright, so it is gathered twice.
    a.Sources() = {docs_ + "/*.txt", docs_ + "/Sample.txt"};
    EXPECT_EQ(a.Build(), 2);
    a.SetArchiveFile(a.ArchiveFolder() + "/" + a.ArchiveName());
    // The second copy finds the first in place and, with overwriting off, is skipped.
    EXPECT_EQ(a.Restore(), 1);
    EXPECT_EQ(a.Results(), (std::vector<std::int32_t>{1, 0}));
}

TEST_F(ArchiverTest, Cp932Names) {
    Folder("表");
    File("表/ソース.txt", "so-su");
    File("表/caf\xC3\xA9\xE2\x82\xAC.txt", "no euro sign in code page 932");
    File("a\\b.txt", "a backslash would become a separator");
    TArchiver a;
    // The pattern also takes in the folder 表, whose name has no dot.
    a.Sources() = {docs_ + "/*.*"};
    // Of the three files one is stored. The euro sign has no code page 932 form, and a\b.txt would
    // come back as b.txt in a folder a. Each refused file leaves a message and the build goes on.
    EXPECT_EQ(a.Build(), 1);
    ASSERT_EQ(a.Headers().size(), 2u);
    EXPECT_EQ(a.Headers()[0].EntryName, "\x95\x5C");
    // Of the two adjacent 5C bytes the first belongs to 表 and the second is the separator.
    EXPECT_EQ(a.Headers()[1].EntryName, "\x95\x5C\\\x83\x5C\x81\x5B\x83\x58.txt");
    ASSERT_EQ(a.Messages().size(), 2u);
    for (const auto& m : a.Messages()) EXPECT_FALSE(m.Text.empty());
    a.SetArchiveFile(a.ArchiveFolder() + "/" + a.ArchiveName());
    EXPECT_EQ(a.Restore(), 1);
    EXPECT_EQ(ReadAll(desk_ + "/" + a.RestoreSubFolder() + "/表/ソース.txt"), "so-su");
}

TEST_F(ArchiverTest, FileChangedAfterGathering) {
    File("grow.txt", "short");
    for (bool compressed : {false, true}) {
        TArchiver a;
        a.SetCompressFiles(compressed);
        a.SetOverwriteArchive(true);
        a.Sources() = {docs_ + "/grow.txt"};
        ASSERT_EQ(a.Gather(), 1);
        // The file grows from 5 to 23 bytes between Gather and StoreEntry. StoreEntry must take
        // the size from what it loads, or the header would send the scan to the wrong place for
        // the next entry.
        WriteAll(docs_ + "/grow.txt", "much longer than before");
        ASSERT_TRUE(a.StoreEntry(0));
        EXPECT_EQ(a.Headers()[0].FileSize, 23u);
        // The stored archive scans and restores what was loaded.
        a.ArchiveStream().SaveToFile(desk_ + "/grow.cps");
        a.SetArchiveFile(desk_ + "/grow.cps");
        ASSERT_EQ(a.GetHeaderCount(), 1);
        a.SetRestoreSubFolder("");
        EXPECT_EQ(a.Restore(), 1);
        EXPECT_EQ(ReadAll(desk_ + "/" + a.RestoreSubFolder() + "/grow.txt"),
                  "much longer than before");
        // Puts the short file back, so that the second round also starts from a size that is out
        // of date.
        WriteAll(docs_ + "/grow.txt", "short");
    }
}

TEST_F(ArchiverTest, EntriesGoneBeforeStoringAreLeftOut) {
    MakeExampleTree();
    TArchiver a;
    SetExampleSources(a);
    ASSERT_EQ(a.Gather(), 6);
    std::remove((docs_ + "/main.pas").c_str());
    std::remove((docs_ + "/Data2/Sub/b.txt").c_str());
    // rmdir takes an empty folder, so b.txt has to go first.
    rmdir((docs_ + "/Data2/Sub").c_str());
    std::vector<bool> stored;
    // The entries are Data2, Data2/Sub, Data2/Sub/b.txt, Data2/a.txt, main.pas and Sample.txt, so
    // 1, 2 and 4 are the missing ones.
    for (std::int32_t i = 0; i < 6; ++i) stored.push_back(a.StoreEntry(i));
    EXPECT_EQ(stored, (std::vector<bool>{true, false, false, true, false, true}));
    // Indices outside 0..5 are refused without a message, so the count below stays at 3.
    EXPECT_FALSE(a.StoreEntry(6));
    EXPECT_FALSE(a.StoreEntry(-1));
    EXPECT_EQ(a.Messages().size(), 3u);
}

TEST_F(ArchiverTest, LinkLoopEnds) {
    Folder("Loop");
    File("Loop/x.txt", "x");
    // The link leads back to Docs, which holds Loop again, so an unbounded walk would go
    // Loop/up/Loop/up without end. The test leaves open where the walk stops: at least the folder
    // and x.txt, fewer than 100 entries, and a message.
    ASSERT_EQ(symlink("..", (docs_ + "/Loop/up").c_str()), 0);
    TArchiver a;
    a.Sources() = {docs_ + "/Loop"};
    EXPECT_GE(a.Gather(), 2);
    EXPECT_LT(a.Gather(), 100);
    EXPECT_FALSE(a.Messages().empty());
}

// ---- hostile archives ----------------------------------------------------------------------

struct Entry {
    // The tests fill entries by position, as {name, data, attributes}, so the order of these
    // fields matters.
    std::string Name;
    std::string Data;
    std::uint8_t Attributes = faArchive;
    std::uint32_t FileDate = 0x2EB173D5;
    // 64 bits leave room for -1 beside the full range of 32-bit sizes, so a claim of 0 stays
    // distinct from the default.
    std::int64_t FileSize = -1;   // -1: the data's length
    std::int64_t PackedSize = -1; // -1: the data's length
    bool Compressed = false;
    bool HasCrc = false;
    std::uint32_t Crc = 0;
};

// A test-only archive writer, independent of TArchiver's.
std::string Archive(const std::vector<Entry>& entries) {
    // Header size and name length come from the real name, so the scan accepts the headers and the
    // damage is met while restoring. Number fields go out lowest byte first, in the 28-byte
    // layout.
    std::string out;
    auto put = [&](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) out += static_cast<char>(v >> (8 * i));
    };
    for (const auto& e : entries) {
        put(static_cast<std::uint32_t>(28 + e.Name.size()), 2);
        out += "CPS03";
        out += static_cast<char>(e.Compressed);
        put(static_cast<std::uint32_t>(e.PackedSize >= 0 ? e.PackedSize : e.Data.size()), 4);
        put(static_cast<std::uint32_t>(e.FileSize >= 0 ? e.FileSize : e.Data.size()), 4);
        out += static_cast<char>(e.HasCrc);
        put(e.Crc, 4);
        put(e.FileDate, 4);
        out += static_cast<char>(e.Attributes);
        put(static_cast<std::uint32_t>(e.Name.size()), 2);
        out += e.Name;
        out += e.Data;
    }
    return out;
}

// A coded entry made by TCompress itself, to damage afterwards.
Entry Coded(const std::string& name, const std::string& text) {
    TArchiver a;
    TBitStream& in = a.Compressor().InStream();
    in.Write(text.data(), static_cast<std::int64_t>(text.size()));
    a.Compressor().Encode();
    TBitStream& coded = a.Compressor().OutStream();
    Entry e;
    e.Name = name;
    // The bytes are copied because the coder's stream goes away with `a` on return. PackedSize
    // keeps its default, so it follows later changes to the length of Data.
    e.Data.assign(reinterpret_cast<const char*>(coded.Memory()),
                  static_cast<std::size_t>(coded.Size()));
    e.FileSize = static_cast<std::int64_t>(text.size());
    e.Compressed = true;
    e.HasCrc = true;
    // The CRC is that of the original text, not of the coded bytes.
    e.Crc = a.StreamCrc(in);
    return e;
}

TEST_F(ArchiverTest, HostileArchivesRestoreNothingOutsideAndLoseNoSoundEntry) {
    // The restore folder lies two levels below root_, with Outside next to R. From there
    // a\..\..\..\Outside\x.txt would climb from a to t, to R, to root_, and end in
    // root_/Outside/x.txt.
    const std::string sub = root_ + "/R/t";
    ASSERT_EQ(mkdir((root_ + "/R").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root_ + "/Outside").c_str(), 0755), 0);
    const std::string text = "a text that the coder can shrink " + std::string(300, 'x');
    Entry damaged = Coded("damaged.txt", text);
    damaged.Data[damaged.Data.size() / 2] ^= 0x55;
    Entry wrongCrc = Coded("wrongcrc.txt", text);
    wrongCrc.Crc ^= 1;
    Entry wrongSize = Coded("wrongsize.txt", text);
    // One more than the text decodes to, so the data ends before the claimed size is reached.
    wrongSize.FileSize += 1;
    Entry garbage;
    garbage.Name = "garbage.txt";
    garbage.Data = "\x03\xFF\xFF\xFF garbage";
    garbage.Compressed = true;
    garbage.FileSize = 9;
    Entry badDate{"baddate.txt", "x"};
    // Clears the four month bits, 21 to 24, and puts 13 there, leaving the day, the year and the
    // time as they were.
    badDate.FileDate = (0x2EB173D5 & ~(15u << 21)) | (13u << 21); // month 13
    Entry badTime{"badtime.txt", "x"};
    // The low half holds the time with the hour in its top five bits: 0xC000 is 24 << 11. The date
    // half is unchanged.
    badTime.FileDate = 0x2EB1C000; // hour 24
    Entry escapeFolder{"..", "", faDirectory};
    // Claims 10 bytes and decodes to 1 GiB: stopped at the eleventh byte.
    Entry bomb;
    bomb.Name = "bomb.txt";
    // Four blocks of 2^28 bytes each make up the 1 GiB, so a restore that decoded everything
    // before comparing sizes would have to produce all of it.
    const Bytes blocks = testing::RepeatBlocks(testing::LZ77RunsBomb(1 << 28), 4);
    bomb.Data.assign(blocks.begin(), blocks.end());
    bomb.Compressed = true;
    bomb.FileSize = 10;

    struct {
        const char* what;
        Entry entry;
    } bad[] = {
        {"parent", {"..\\x.txt", "evil"}},
        {"deep parent", {"a\\..\\..\\..\\Outside\\x.txt", "evil"}},
        {"absolute", {"/tmp/x.txt", "evil"}},
        {"absolute backslash", {"\\Outside\\x.txt", "evil"}},
        {"drive", {"C:\\x.txt", "evil"}},
        {"empty part", {"a\\\\b.txt", "evil"}},
        {"slash inside a part", {"a/b.txt", "evil"}},
        {"dot part", {".\\x.txt", "evil"}},
        {"folder ..", escapeFolder},
        {"through a link", {"link\\x.txt", "evil"}},
        {"damaged data", damaged},
        {"wrong crc", wrongCrc},
        {"wrong size", wrongSize},
        {"undecodable", garbage},
        {"bomb", bomb},
        {"bad date", badDate},
        {"bad time", badTime},
    };
    // Each round starts from a fresh folder holding a link to Outside, which the "through a link"
    // case needs. rm removes the link itself, not the folder behind it.
    for (const auto& b : bad) {
        SCOPED_TRACE(b.what);
        std::system(("rm -rf '" + sub + "'").c_str());
        ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
        ASSERT_EQ(symlink((root_ + "/Outside").c_str(), (sub + "/link").c_str()), 0);
        const std::string path = root_ + "/h.cps";
        // The bad entry sits between two sound ones: last.txt shows that the restore finds the
        // right place again after a failure.
        WriteAll(path, Archive({{"first.txt", "one"}, b.entry, {"last.txt", "two"}}));
        TArchiver a;
        a.SetArchiveFile(path);
        ASSERT_EQ(a.GetHeaderCount(), 3);
        a.SetMakeSubFolder(false);
        a.SetRestoreFolder(sub);
        // With overwriting on, an entry cannot pass merely because a file of that name was there
        // and got skipped.
        a.SetOverwriteFiles(true);
        EXPECT_EQ(a.Restore(), 2);
        // The failed entry has to give -1, not 0, and the message has to carry its index.
        EXPECT_EQ(a.Results(), (std::vector<std::int32_t>{1, -1, 1}));
        ASSERT_EQ(a.Messages().size(), 1u);
        EXPECT_EQ(a.Messages()[0].Index, 1);
        EXPECT_FALSE(a.Messages()[0].Text.empty());
        EXPECT_EQ(ReadAll(sub + "/first.txt"), "one");
        EXPECT_EQ(ReadAll(sub + "/last.txt"), "two");
        EXPECT_TRUE(List(root_ + "/Outside").empty());
        EXPECT_FALSE(Exists(root_ + "/x.txt"));
        // Some other program may own a file of this name, so it counts as an escape only with the
        // contents written here.
        EXPECT_FALSE(Exists("/tmp/x.txt") && ReadAll("/tmp/x.txt") == "evil");
        EXPECT_EQ(List(sub).size(), 3u) << "first.txt, last.txt and the planted link only";
    }
}

TEST_F(ArchiverTest, OverwritingReplacesALinkNotItsTargetAndKeepsFilesOnFailure) {
    const std::string out = root_ + "/R";
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    WriteAll(root_ + "/target.txt", "outside, must stay");
    // a.txt in the restore folder is a link to a file outside it. Opening it for writing would
    // change that file, so the restore has to put a new file in the link's place.
    ASSERT_EQ(symlink((root_ + "/target.txt").c_str(), (out + "/a.txt").c_str()), 0);
    WriteAll(out + "/b.txt", "existing b");
    Entry broken = Coded("b.txt", "new b contents, which will not decode");
    // A changed byte and two missing ones keep the data from decoding. Archive takes PackedSize
    // from the shortened data, so the scan still accepts the entry.
    broken.Data[4] ^= 0x3C;
    broken.Data.resize(broken.Data.size() - 2);
    WriteAll(root_ + "/o.cps", Archive({{"a.txt", "new a"}, broken}));
    TArchiver a;
    a.SetArchiveFile(root_ + "/o.cps");
    a.SetMakeSubFolder(false);
    a.SetRestoreFolder(out);
    a.SetOverwriteFiles(true);
    EXPECT_EQ(a.Restore(), 1);
    EXPECT_EQ(a.Results(), (std::vector<std::int32_t>{1, -1}));
    EXPECT_EQ(ReadAll(root_ + "/target.txt"), "outside, must stay");
    EXPECT_EQ(ReadAll(out + "/a.txt"), "new a");
    // The old contents survive, so the new data must not touch b.txt before it has decoded in
    // full.
    EXPECT_EQ(ReadAll(out + "/b.txt"), "existing b");
    // A temporary file left behind would make this more than two.
    EXPECT_EQ(List(out).size(), 2u);
}

// Random damage to a real archive: whatever the scan accepts, restoring writes only inside
// its folder, gives every entry a result, and keeps sound entries sound.
TEST_F(ArchiverTest, RandomlyDamagedArchives) {
    const int rounds = 300 / testing::kSanitizerScale; // fewer under the sanitizers
    MakeExampleTree();
    TArchiver a;
    SetExampleSources(a);
    a.SetArchiveFolder(root_);
    ASSERT_EQ(a.Build(), 4);
    const std::string sound = ReadAll(root_ + "/main.cps");
    // Holds the contents, not the names, since damage can rename an entry without harming its
    // data.
    std::set<std::string> sources;
    for (const char* rel : {"Data2/a.txt", "Data2/Sub/b.txt", "main.pas", "Sample.txt"})
        sources.insert(ReadAll(docs_ + "/" + rel));
    const std::string out = root_ + "/R";
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    testing::Rng rng(20261222);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        std::string bytes = sound;
        // One to four changes, each with a non-zero XOR value.
        const int flips = 1 + static_cast<int>(rng.Below(4));
        for (int k = 0; k < flips; ++k)
            bytes[rng.Below(static_cast<std::uint32_t>(bytes.size()))] ^=
                static_cast<char>(1 + rng.Below(255));
        // About one round in four also cuts the archive to a random shorter length, which can be
        // 0.
        if (rng.Below(4) == 0) bytes.resize(rng.Below(static_cast<std::uint32_t>(bytes.size())));
        WriteAll(root_ + "/d.cps", bytes);
        TArchiver r;
        r.SetArchiveFile(root_ + "/d.cps");
        const std::int32_t n = r.GetHeaderCount();
        r.SetRestoreFolder(out);
        // Each round has its own sub-folder, because a file left by an earlier round would be
        // skipped instead of written.
        r.SetRestoreSubFolder("r" + std::to_string(round));
        // No headers means that the scan rejected the bytes or found none, and there is nothing to
        // restore.
        if (n == 0) continue;
        r.Restore();
        ASSERT_EQ(static_cast<std::int32_t>(r.Results().size()), n);
        // A restored coded file with a CRC holds the bytes of one of the sources (names and
        // dates carry no check, so which one may have changed).
        for (std::int32_t i = 0; i < n; ++i) {
            const TFileHeader& h = r.Headers()[static_cast<std::size_t>(i)];
            // Folders, skipped files and failed entries have no contents to compare.
            if (r.Results()[static_cast<std::size_t>(i)] != kRestoreFile) continue;
            // Without a CRC, damaged bytes may pass unnoticed, and an empty file is not among the
            // sources, so such entries prove nothing here.
            if (!h.Compressed || !h.HasCrc || h.FileSize == 0) continue;
            std::string rel, error;
            ASSERT_TRUE(TArchiver::EntryNameToDisk(h.EntryName, rel, error));
            const std::string restored = ReadAll(out + "/" + r.RestoreSubFolder() + "/" + rel);
            EXPECT_EQ(sources.count(restored), 1u) << rel;
        }
        EXPECT_EQ(List(root_).size(), 5u) << "Docs, Desk, R, main.cps, d.cps only";
    }
}

TEST_F(ArchiverTest, DataRunningPastTheEnd) {
    std::string bytes = Archive({{"first.txt", "one"}, {"cut.txt", "0123456789"}});
    // Four of the last entry's ten data bytes go. Both headers are whole, so the scan still counts
    // two, and the loss shows when the entry is restored or extracted.
    bytes.resize(bytes.size() - 4);
    WriteAll(root_ + "/cut.cps", bytes);
    TArchiver a;
    a.SetArchiveFile(root_ + "/cut.cps");
    ASSERT_EQ(a.GetHeaderCount(), 2);
    a.SetRestoreFolder(root_ + "/R");
    EXPECT_EQ(a.Restore(), 1);
    EXPECT_EQ(a.Results(), (std::vector<std::int32_t>{1, -1}));
    // The sub-folder is named after cut.cps. The six bytes that are left must not remain as a
    // partial file.
    EXPECT_FALSE(Exists(root_ + "/R/cut/cut.txt"));
    TMemoryStream out;
    std::string error;
    EXPECT_FALSE(a.ExtractEntry(1, out, error));
    EXPECT_FALSE(error.empty());
}

// A coded entry whose CRC-32 is recorded decodes only to bytes of that CRC; one without it
// is not checked.
TEST_F(ArchiverTest, ExtractEntryChecksTheRecordedCrc) {
    const std::string text = "checked text, checked text, checked text";
    TCompress coder;
    const Bytes original(text.begin(), text.end());
    const Bytes coded = testing::EncodeBytes(coder, original);
    const std::uint32_t crc = Crc32(original.data(), original.size());
    struct Case {
        bool HasCrc;
        std::uint32_t Crc;
        bool Sound;
    };
    // The right CRC, one with a single bit changed, and none recorded. The data is the same in the
    // three cases, so the CRC fields alone decide the outcome.
    const Case cases[] = {{true, crc, true}, {true, crc ^ 1u, false}, {false, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.HasCrc) + " " + std::to_string(c.Crc));
        Entry e{"c.txt", std::string(coded.begin(), coded.end())};
        e.Compressed = true;
        e.FileSize = static_cast<std::int64_t>(original.size());
        e.HasCrc = c.HasCrc;
        e.Crc = c.Crc;
        WriteAll(root_ + "/c.cps", Archive({e}));
        TArchiver a;
        a.SetArchiveFile(root_ + "/c.cps");
        ASSERT_EQ(a.GetHeaderCount(), 1);
        TMemoryStream out;
        std::string error;
        EXPECT_EQ(a.ExtractEntry(0, out, error), c.Sound);
        if (c.Sound) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Memory()),
                                  static_cast<std::size_t>(out.Size())),
                      text);
        } else {
            EXPECT_EQ(error, ArchiveIssueText(TArchiveIssue::kCrcMismatch));
        }
    }
}

// A name the restore cannot carry over is shown with its control bytes escaped: none reaches
// a terminal raw, and the printable rest stays as it is.
TEST_F(ArchiverTest, DisplayNamesEscapeControlBytes) {
    // The subclass hands EntryDisplayName a header made by hand, so a name can be tried without an
    // archive around it.
    struct TShowing : TArchiver {
        std::string Shown(const std::string& name) const {
            TFileHeader h;
            h.EntryName = name;
            return EntryDisplayName(h);
        }
    } a;
    // Each is refused by the restore (a stray lead byte of code page 932, a folder above).
    for (const std::string& name : {std::string("ab\x1B[31m\x81"), std::string("..\\x\x01\x7F"),
                                    std::string("\x9F\x0A\x0D")}) {
        SCOPED_TRACE(testing::ToHex(Bytes(name.begin(), name.end())));
        std::string disk, error;
        ASSERT_FALSE(TArchiver::EntryNameToDisk(name, disk, error));
        const std::string shown = a.Shown(name);
        // The bounds are those of printable ASCII, 0x20 to 0x7E, so the stray lead bytes 0x81 and
        // 0x9F must be escaped as well as the controls.
        for (unsigned char c : shown) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << int(c);
        EXPECT_GT(shown.size(), name.size());
    }
    EXPECT_EQ(a.Shown("ab\x1B[31m\x81").substr(0, 2), "ab");
}

TEST_F(ArchiverTest, HostileFolderFlagsDoNotDesynchronise) {
    // A folder entry whose sizes say it carries data: the scan steps over that data, and so
    // must the restore, or the next entry would be read from the wrong place.
    Entry folder{"F", "junkjunk", faDirectory};
    // The next header starts after the eight bytes of "junkjunk"; a restore that took folders to
    // have no data would read "ju" as a header size.
    WriteAll(root_ + "/f.cps", Archive({folder, {"F\\x.txt", "x"}}));
    TArchiver a;
    a.SetArchiveFile(root_ + "/f.cps");
    ASSERT_EQ(a.GetHeaderCount(), 2);
    a.SetRestoreFolder(root_ + "/R");
    EXPECT_EQ(a.Restore(), 1);
    // In this path f is the sub-folder named after f.cps, and F is the folder entry itself.
    EXPECT_EQ(ReadAll(root_ + "/R/f/F/x.txt"), "x");
}

TEST_F(ArchiverTest, RestoreWithoutArchiveAndUnusableSubFolder) {
    TArchiver a;
    // With no archive set, Restore gives 0 and does not throw.
    EXPECT_EQ(a.Restore(), 0);
    WriteAll(root_ + "/s.cps", Archive({{"x.txt", "x"}}));
    a.SetArchiveFile(root_ + "/s.cps");
    a.SetRestoreFolder(root_);
    // Nothing is called s at this point, only s.cps, so the name is taken without a number.
    a.SetRestoreSubFolder("s");
    EXPECT_EQ(a.RestoreSubFolder(), "s");
    WriteAll(root_ + "/s", "a file in the way"); // taken after numbering was decided
    EXPECT_EQ(a.Restore(), 1);                   // numbered again: s0
    EXPECT_EQ(a.RestoreSubFolder(), "s0");
    EXPECT_EQ(ReadAll(root_ + "/s"), "a file in the way");
}

} // namespace
} // namespace cps
