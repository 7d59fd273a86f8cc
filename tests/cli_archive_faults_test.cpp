// `cps archive` against what users of tar, zip and gzip expect, one table per group, each case
// with its message, its exit status and what is on disk afterwards:
//
//   outputs      FIFOs and devices written into, nothing created in /dev, a full device said so
//   data         a restore killed with SIGKILL leaves no cut file and a second run completes it;
//                a file that changes while it is read is said so; --no-crc is "not checked"
//   messages     the system's reason in the tool's words, a bad date, a zip file, names with
//                ESC, a newline and DEL escaped in list, test and extract, Japanese counters
//   names        case-sensitive masks, the archive left out of itself, drive-like names
//   limits       a 2,000-level tree under a limit of 64 (and 16) descriptors, two extracts at
//                once into one folder, names of 241-255 bytes
//
// Archives the builder cannot make (a tree deeper than a path can be, a bad date) are written
// by the test itself with the library's header packer.
#include "cps/archive.h"
#include "cps/archive_io.h"
#include "support/run_tool.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace cps {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::ReadFileBytes;
using testing::ReadFileText;
using testing::TToolRun;
using testing::WriteFileBytes;
using testing::WriteFileText;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// An archive entry as the test writes it: a folder, or a stored file with its bytes.
struct TMade {
    std::string Name; // code page 932 (ASCII here), "\" between folders
    bool Folder = false;
    std::string Data;
    std::uint32_t Date = 0x2EB173D5; // 2003-05-17 14:30:42
};

Bytes MakeArchive(const std::vector<TMade>& entries) {
    std::vector<std::uint8_t> out;
    for (const TMade& e : entries) {
        TFileHeader h;
        h.EntryName = e.Name;
        h.NameLength = static_cast<std::int16_t>(e.Name.size());
        h.HeaderSize = static_cast<std::int16_t>(kFileHeaderFixedSize + h.NameLength);
        h.FileSize = h.PackedSize = static_cast<std::uint32_t>(e.Data.size());
        h.FileDate = e.Date;
        h.Attributes = e.Folder ? 16 : 32;
        PackFileHeader(h, out);
        out.insert(out.end(), e.Data.begin(), e.Data.end());
    }
    return out;
}

// The names in a folder, ".cps-*.tmp" temporaries included.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class CliArchiveFaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Tool.Built()) GTEST_SKIP() << "the cps tool is not built: " << Tool.Program();
        ASSERT_TRUE(Scratch.Made());
        Tool.SetFolder(Scratch.Path());
        Tool.SetEnv("XDG_DESKTOP_DIR", (Scratch / "desktop").string());
    }
    TToolRun Cps(const std::vector<std::string>& args) const {
        std::vector<std::string> all{"archive"};
        all.insert(all.end(), args.begin(), args.end());
        return Tool.Run(all);
    }
    TToolRun Sh(const std::string& line) const { return Tool.Shell(line); }
    fs::path P(const std::string& name) const { return Scratch / name; }
    // A source folder "src" with a few files.
    void MakeSource() const {
        fs::create_directories(P("src/sub"));
        WriteFileText(P("src/a.txt"), "alpha alpha alpha alpha");
        WriteFileText(P("src/sub/b.txt"), "beta");
        WriteFileBytes(P("src/r.bin"), testing::MakeData(testing::DataKind::Random, 5000, 3));
    }

    testing::TScratchFolder Scratch{"cps-archive-faults"};
    testing::TTool Tool;
};

// ---- outputs ------------------------------------------------------------------------------------

TEST_F(CliArchiveFaultsTest, OutputsFollowTheToolsOutputPolicy) {
    MakeSource();
    ASSERT_EQ(::mkfifo(P("pipe").c_str(), 0600), 0);
    const struct {
        const char* What;
        std::string Line;
        int Status;
        const char* Message; // in standard error
    } cases[] = {
        // The reader sees the archive; the FIFO stays a FIFO, with or without --overwrite.
        {"a FIFO, --overwrite",
         "cat pipe > got.cps & $CPS archive create --overwrite -o pipe src; wait", 0, ""},
        {"a FIFO", "cat pipe > got.cps & $CPS archive create -o pipe src; wait", 0, ""},
        {"a device", "$CPS archive create -o /dev/null src", 0, ""},
        {"a full device", "$CPS archive create -o /dev/full src", 1,
         "cps: /dev/full: cannot write: No space left on device"},
        {"standard output, full", "$CPS archive create -o - src > /dev/full", 1,
         "cps: (standard output): cannot write: No space left on device"},
        {"a new name in /dev", "$CPS archive create -o /dev/cps-test-archive.cps src", 1,
         "cps: /dev/cps-test-archive.cps: nothing is created in the system folder /dev"},
        {"a new folder in /dev", "$CPS archive create --folder /dev/cps-test-folder src", 1,
         ::geteuid() == 0
             ? "cps: /dev/cps-test-folder: nothing is created in the system folder /dev"
             : "cps: /dev/cps-test-folder: cannot create: Permission denied"},
        {"a restore into /dev", "$CPS archive extract ok.cps -C /dev/cps-test-folder", 1,
         "cps: /dev/cps-test-folder: nothing is restored into the system folder /dev"},
    };
    ASSERT_EQ(Cps({"create", "-o", "ok.cps", "src"}).Status, 0);
    const Bytes expected = ReadFileBytes(P("ok.cps"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        fs::remove(P("got.cps"));
        const TToolRun run = Sh(c.Line);
        EXPECT_EQ(run.Status, c.Status) << run.Err;
        EXPECT_TRUE(Contains(run.Err, c.Message)) << run.Err;
        EXPECT_TRUE(fs::is_fifo(P("pipe")));
        if (Contains(c.Line, "cat pipe")) {
            EXPECT_TRUE(ReadFileBytes(P("got.cps")) == expected);
        }
    }
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_FALSE(fs::exists("/dev/cps-test-archive.cps"));
    EXPECT_FALSE(fs::exists("/dev/cps-test-folder"));
    for (const std::string& name : Names(Scratch.Path()))
        EXPECT_EQ(name.rfind(".cps-", 0), std::string::npos) << "a temporary was left: " << name;
}

// ---- data ---------------------------------------------------------------------------------------

// A restore killed at any point leaves every real name whole (or absent), so that a second run
// restores the rest instead of skipping cut files as existing.
TEST_F(CliArchiveFaultsTest, AKilledExtractLeavesNoCutFileAndASecondRunCompletesIt) {
    fs::create_directories(P("big"));
    std::vector<Bytes> files;
    for (int i = 0; i < 6; ++i) {
        files.push_back(
            testing::MakeData(i % 2 ? testing::DataKind::Text : testing::DataKind::Random,
                              (3u << 20) + 1000u * static_cast<unsigned>(i), 40 + i));
        WriteFileBytes(P("big/f" + std::to_string(i)), files.back());
    }
    // Small files too: --threads 4 decodes those on workers (the parallel restore).
    for (int i = 6; i < 30; ++i) {
        files.push_back(testing::MakeData(testing::DataKind::Text, 200000, 40 + i));
        WriteFileBytes(P("big/f" + std::to_string(i)), files.back());
    }
    ASSERT_EQ(Cps({"create", "-o", "big.cps", "big"}).Status, 0);
    // Kill points spread over the time a whole extract takes here.
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_EQ(Cps({"extract", "big.cps", "-C", "out"}).Status, 0);
    const auto whole = std::chrono::steady_clock::now() - begin;
    for (int step = 0; step < 10; ++step) {
        const auto delay = whole * step / 10;
        SCOPED_TRACE("killed after " + std::to_string(step) + "/10 of a run");
        fs::remove_all(P("out"));
        const std::string threads = step % 2 ? "4" : "1";
        testing::TToolChild child = Tool.Start(
            {"archive", "extract", "big.cps", "-C", "out", "--threads", threads}, "/dev/null");
        ASSERT_TRUE(child.Started());
        std::this_thread::sleep_for(delay);
        ::kill(child.Pid(), SIGKILL);
        child.Finish();
        for (std::size_t i = 0; i < files.size(); ++i) {
            const fs::path f = P("out/big/f" + std::to_string(i));
            if (fs::exists(f)) {
                EXPECT_TRUE(ReadFileBytes(f) == files[i]) << f << " is cut";
            }
        }
        const TToolRun again = Cps({"extract", "big.cps", "-C", "out"});
        EXPECT_EQ(again.Status, 0) << again.Err;
        for (std::size_t i = 0; i < files.size(); ++i)
            EXPECT_TRUE(ReadFileBytes(P("out/big/f" + std::to_string(i))) == files[i]) << i;
    }
}

// A file that grows or shrinks while it is stored is stored as read, said so, and fails the run.
TEST_F(CliArchiveFaultsTest, AFileThatChangesWhileItIsReadIsSaidSo) {
    // A file of /proc is a regular file of size 0 whose reading gives bytes: it "grew".
    const TToolRun grew = Sh("$CPS archive create -o - /proc/self/status > status.cps");
    EXPECT_EQ(grew.Status, 1) << grew.Err;
    EXPECT_TRUE(Contains(grew.Err, "cps: /proc/self/status: the file grew by ")) << grew.Err;
    EXPECT_TRUE(Contains(grew.Err, " bytes while it was read\n")) << grew.Err;
    EXPECT_FALSE(Contains(grew.Err, "not archived")) << grew.Err;
    EXPECT_EQ(Cps({"test", "status.cps"}).Status, 0) << "the archive holds what was read";

    // A file truncated while the tool reads it "shrank". The tool is stopped while it reads
    // the file (its position in /proc/PID/fdinfo), the file cut to half its size, and the tool
    // let go on.
    const std::size_t size = 48u << 20;
    WriteFileBytes(P("shrinking.bin"), testing::MakeData(testing::DataKind::Text, size, 9));
    testing::TToolChild child =
        Tool.Start({"archive", "create", "-o", "shrunk.cps", "shrinking.bin"}, "/dev/null");
    ASSERT_TRUE(child.Started());
    const fs::path target = fs::canonical(P("shrinking.bin"));
    bool cut = false;
    for (int tries = 0; tries < 20000 && !cut; ++tries) {
        ASSERT_TRUE(child.Stop());
        const long long pos = child.ReadPosition(target);
        if (pos > 0 && static_cast<std::size_t>(pos) < size / 2) {
            ASSERT_EQ(::truncate(target.c_str(), static_cast<off_t>(size / 2)), 0);
            cut = true;
        }
        child.Continue();
        if (!cut) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const TToolRun shrunk = child.Finish();
    if (!cut) GTEST_SKIP() << "the tool read the file before it could be cut";
    EXPECT_EQ(shrunk.Status, 1) << shrunk.Err;
    EXPECT_TRUE(Contains(shrunk.Err, "shrinking.bin: the file shrank by " +
                                         std::to_string(size / 2) + " bytes while it was read\n"))
        << shrunk.Err;
    const TToolRun listed = Cps({"list", "shrunk.cps"});
    EXPECT_TRUE(Contains(listed.Out, std::to_string(size / 2))) << listed.Out;
}

// Entries without a CRC (--no-crc) are "not checked" in test and extract, as stored ones are:
// a damaged byte in one is no "sound" entry.
TEST_F(CliArchiveFaultsTest, EntriesWithoutACrcAreNotChecked) {
    MakeSource();
    ASSERT_EQ(Cps({"create", "--no-crc", "-o", "n.cps", "src"}).Status, 0);
    Bytes archive = ReadFileBytes(P("n.cps"));
    archive[archive.size() - 3] ^= 0x40; // inside the last entry's data
    WriteFileBytes(P("n.cps"), archive);
    const TToolRun tested = Cps({"test", "n.cps"});
    EXPECT_TRUE(Contains(tested.Out, ": not checked (coded without a CRC)")) << tested.Out;
    EXPECT_TRUE(Contains(tested.Out, "n.cps: 0 sound, ")) << tested.Out;
    const TToolRun extracted = Cps({"extract", "n.cps", "-C", "out"});
    EXPECT_TRUE(Contains(extracted.Out, "files (3 not checked: no checksum) restored") ||
                Contains(extracted.Out, "(2 not checked: no checksum) restored"))
        << extracted.Out << extracted.Err;
}

// ---- messages -----------------------------------------------------------------------------------

TEST_F(CliArchiveFaultsTest, MessagesNameTheFileWhatHappenedAndTheSystemsReason) {
    MakeSource();
    ASSERT_EQ(Cps({"create", "-o", "ok.cps", "src"}).Status, 0);
    WriteFileBytes(P("baddate.cps"), MakeArchive({{"when.txt", false, "x", 0x2FB173D5}}));
    // Month 13 in the date. A zip file: "PK\3\4", a version, flags... nothing like an entry header.
    WriteFileBytes(P("a.zip"),
                   testing::FromHex("50 4B 03 04 14 00 00 00 08 00 00 00 21 00 00 00 00 00 "
                                    "00 00 00 00 00 00 00 00 05 00 00 00 61 2E 74 78 74"));
    WriteFileBytes(P("tiny.zip"), testing::FromHex("50 4B 05 06"));
    const struct {
        const char* What;
        std::string Line;
        int Status;
        std::string Message; // in standard error
        std::string Absent;  // never in standard error
    } cases[] = {
        {"a write error on extract",
         "ulimit -f 4; trap '' XFSZ; $CPS archive extract ok.cps -C out", 1,
         "cps: src/r.bin: cannot be written: File too large", "ファイル"},
        {"a bad entry date", "$CPS archive extract baddate.cps -C out", 1,
         "cps: when.txt: its date is not a valid date and time: no such day", "日付"},
        {"a bad entry date, test", "$CPS archive test baddate.cps", 1,
         "cps: when.txt: its date is not a valid date and time: no such day", "日付"},
        {"a zip file", "$CPS archive list a.zip", 1, "cps: a.zip: not a .cps archive\n", "offset"},
        {"a short zip file", "$CPS archive test tiny.zip", 1, "cps: tiny.zip: not a .cps archive\n",
         "offset"},
        // A folder as standard input: every read fails (EISDIR), as a failing disk's would.
        {"a read error", "$CPS archive test - < src", 1,
         "cps: (standard input): cannot read: Is a directory\n", "開け"},
        {"a missing archive", "$CPS archive list missing.cps", 1,
         "cps: missing.cps: cannot open: No such file or directory", "開け"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        fs::remove_all(P("out"));
        const TToolRun run = Sh(c.Line);
        EXPECT_EQ(run.Status, c.Status) << run.Err;
        EXPECT_TRUE(Contains(run.Err, c.Message)) << run.Err;
        EXPECT_FALSE(Contains(run.Err, c.Absent)) << run.Err;
        EXPECT_FALSE(fs::exists(P("out/when.txt")));
        for (const std::string& name : Names(P("out/src"))) {
            EXPECT_EQ(name.rfind(".cps-", 0), std::string::npos) << name;
        }
    }
}

// ESC, a newline and DEL in names never reach the terminal raw: every place that prints a name
// escapes it as tar does (\033, \n, \177).
TEST_F(CliArchiveFaultsTest, NamesWithControlCharactersAreEscapedEverywhere) {
    fs::create_directories(P("c"));
    const std::string names[] = {"a\x1b[31mRED.txt", "new\nline.txt", "del\x7f.txt"};
    const std::string shown[] = {"a\\033[31mRED.txt", "new\\nline.txt", "del\\177.txt"};
    for (const std::string& n : names) WriteFileText(P("c/" + n), "x");
    ASSERT_EQ(Cps({"create", "--store", "-o", "c.cps", "c"}).Status, 0);
    ASSERT_EQ(Cps({"extract", "c.cps", "-C", "out"}).Status, 0);
    const struct {
        const char* What;
        std::vector<std::string> Args;
        bool InErr;
    } cases[] = {
        {"list", {"list", "c.cps"}, false},
        {"test", {"test", "c.cps"}, false},
        {"extract, the files existing", {"extract", "c.cps", "-C", "out"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const TToolRun run = Cps(c.Args);
        const std::string& text = c.InErr ? run.Err : run.Out;
        for (const std::string& s : shown) EXPECT_TRUE(Contains(text, "c/" + s)) << text;
        EXPECT_FALSE(Contains(run.Out + run.Err, "\x1b")) << "a raw ESC";
        EXPECT_FALSE(Contains(run.Out + run.Err, "\x7f")) << "a raw DEL";
        EXPECT_FALSE(Contains(run.Out + run.Err, "new\nline")) << "a name split";
    }
    for (const std::string& n : names) EXPECT_EQ(ReadFileText(P("out/c/" + n)), "x") << "restored";
}

TEST_F(CliArchiveFaultsTest, JapaneseSummariesCountWithTheCounterWord) {
    MakeSource();
    ASSERT_EQ(Cps({"create", "-o", "ok.cps", "src"}).Status, 0);
    testing::TTool ja = Tool;
    ja.SetEnv("LC_ALL", "");
    ja.SetEnv("LANG", "C.UTF-8");
    ja.SetEnv("LANGUAGE", "ja");
    if (locale_t l = ::newlocale(LC_ALL_MASK, "ja_JP.UTF-8", nullptr)) {
        ::freelocale(l);
        ja.SetEnv("LANG", "ja_JP.UTF-8");
    }
    const TToolRun tested = ja.Run({"archive", "test", "ok.cps"});
    EXPECT_TRUE(
        Contains(tested.Out, "ok.cps: 3 個が正常、0 個はチェックサムがなく未検査、0 個が失敗"))
        << tested.Out;
    const TToolRun extracted = ja.Run({"archive", "extract", "ok.cps", "-C", "out"});
    EXPECT_TRUE(Contains(extracted.Out, ": ファイル 3 個を復元、0 個を省略")) << extracted.Out;
}

// ---- names --------------------------------------------------------------------------------------

TEST_F(CliArchiveFaultsTest, NamesAndMasksMatchInTheirCase) {
    fs::create_directories(P("d"));
    for (const char* n : {"A.TXT", "b.txt", "README", "readme"}) WriteFileText(P("d/") / n, n);
    const TToolRun created = Cps({"create", "-o", "m.cps", "d/*.txt"});
    EXPECT_EQ(created.Status, 0) << created.Err;
    const TToolRun listed = Cps({"list", "m.cps"});
    EXPECT_TRUE(Contains(listed.Out, "  b.txt\n")) << listed.Out;
    EXPECT_FALSE(Contains(listed.Out, "A.TXT")) << listed.Out;

    ASSERT_EQ(Cps({"create", "-o", "all.cps", "d"}).Status, 0);
    const struct {
        const char* Pattern;
        std::vector<std::string> Restored;
    } cases[] = {
        {"d/README", {"README"}},
        {"d/readme", {"readme"}},
        {"d/*.TXT", {"A.TXT"}},
        {"d/Readme", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Pattern);
        fs::remove_all(P("out"));
        const TToolRun run = Cps({"extract", "all.cps", c.Pattern, "-C", "out"});
        EXPECT_EQ(run.Status, c.Restored.empty() ? 1 : 0) << run.Err;
        EXPECT_EQ(Names(P("out/d")), c.Restored);
    }
}

TEST_F(CliArchiveFaultsTest, TheArchiveIsLeftOutOfItself) {
    MakeSource();
    const struct {
        const char* What;
        std::string Line;
        std::string Note;
    } cases[] = {
        {"written inside its source", "$CPS archive create -o src/self.cps src", ""},
        {"replaced inside its source", "$CPS archive create --overwrite -o src/self.cps src",
         "/src/self.cps: is the archive itself; not stored"},
        {"standard output into its source", "$CPS archive create -o - src > src/out.cps",
         "/src/out.cps: is the archive itself; not stored"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const TToolRun run = Sh(c.Line);
        EXPECT_EQ(run.Status, 0) << run.Err;
        EXPECT_TRUE(Contains(run.Err, c.Note)) << run.Err;
        const std::string archive = Contains(c.Line, "out.cps") ? "src/out.cps" : "src/self.cps";
        const TToolRun listed = Cps({"list", archive});
        EXPECT_FALSE(Contains(listed.Out, archive + "\n")) << listed.Out;
        EXPECT_TRUE(Contains(listed.Out, "src/a.txt")) << listed.Out;
    }
}

// A name the format can hold is stored, a drive-like one ("a:", "c:olon.txt") is named and left
// out, and no archive is written when nothing could be stored.
TEST_F(CliArchiveFaultsTest, DriveLikeNamesAreNamedAndNothingStoredWritesNothing) {
    fs::create_directories(P("w"));
    for (const char* n : {"a:", "c:olon.txt", "ok.txt", "ab:c.txt"}) WriteFileText(P("w") / n, n);
    const struct {
        const char* What;
        std::vector<std::string> Sources;
        int Status;
        std::vector<std::string> Messages;
        std::vector<std::string> Stored; // empty: no archive at all
    } cases[] = {
        {"only a:",
         {"w/a:"},
         1,
         {"w/a:: its name would read as a drive", "nothing could be stored"},
         {}},
        {"a drive-like name beside good ones",
         {"w/c:olon.txt", "w/ok.txt", "w/ab:c.txt"},
         1,
         {"w/c:olon.txt: its name would read as a drive", "some files were not archived"},
         {"ab:c.txt", "ok.txt"}},
        // Below the top level "a:" reads as no drive: it is stored with its folder.
        {"inside a folder it is a plain name", {"w"}, 0, {}, {"w/a:", "w/c:olon.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        fs::remove(P("x.cps"));
        std::vector<std::string> args{"create", "-o", "x.cps"};
        args.insert(args.end(), c.Sources.begin(), c.Sources.end());
        const TToolRun run = Cps(args);
        EXPECT_EQ(run.Status, c.Status) << run.Err;
        for (const std::string& m : c.Messages) EXPECT_TRUE(Contains(run.Err, m)) << run.Err;
        EXPECT_FALSE(Contains(run.Err, "outside the folder")) << run.Err;
        EXPECT_EQ(fs::exists(P("x.cps")), !c.Stored.empty());
        if (c.Stored.empty()) continue;
        const TToolRun listed = Cps({"list", "x.cps"});
        for (const std::string& s : c.Stored) EXPECT_TRUE(Contains(listed.Out, "  " + s + "\n"));
        if (c.Stored.size() == 2 && c.Stored[0] == "ab:c.txt") {
            EXPECT_FALSE(Contains(listed.Out, "olon")) << listed.Out;
        }
    }
}

// An archive that holds such a name (written elsewhere) gets the same reason on extract.
TEST_F(CliArchiveFaultsTest, ADriveLikeEntryIsRefusedForWhatItIs) {
    WriteFileBytes(P("drive.cps"),
                   MakeArchive({{"c:olon.txt", false, "x"}, {"ok.txt", false, "y"}}));
    const TToolRun run = Cps({"extract", "drive.cps", "-C", "out"});
    EXPECT_EQ(run.Status, 1);
    EXPECT_TRUE(Contains(run.Err, "cps: c:olon.txt: its name would read as a drive")) << run.Err;
    EXPECT_EQ(Names(P("out")), std::vector<std::string>{"ok.txt"});
}

// ---- limits -------------------------------------------------------------------------------------

// A tree 2,000 folders deep (deeper than any path the system resolves at once) restores whole
// under a limit of 64 descriptors, and of 16.
TEST_F(CliArchiveFaultsTest, ADeepTreeRestoresUnderASmallDescriptorLimit) {
    std::vector<TMade> entries;
    std::string name;
    for (int level = 0; level < 2000; ++level) {
        name += (level ? "\\d" : "d");
        entries.push_back({name, true, "", 0x2EB173D5});
    }
    entries.push_back({name + "\\bottom.txt", false, "deep", 0x2EB173D5});
    entries.push_back({"d\\d\\top.txt", false, "top", 0x2EB173D5});
    WriteFileBytes(P("deep.cps"), MakeArchive(entries));
    for (int limit : {64, 16}) {
        SCOPED_TRACE("ulimit -n " + std::to_string(limit));
        fs::remove_all(P("out"));
        const TToolRun run =
            Sh("ulimit -n " + std::to_string(limit) + " && $CPS archive extract deep.cps -C out");
        EXPECT_EQ(run.Status, 0) << run.Err.substr(0, 2000);
        EXPECT_TRUE(Contains(
            run.Out,
            "2 files (2 not checked: no checksum) restored, 0 skipped, 0 failed (2000 folders)"))
            << run.Out;
        // Walk down by descriptors: the path is too long to name at once.
        int fd = ::open(P("out").c_str(), O_RDONLY | O_DIRECTORY);
        for (int level = 0; level < 2000 && fd >= 0; ++level) {
            const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
            ::close(fd);
            fd = next;
        }
        ASSERT_GE(fd, 0) << "the tree is not 2000 deep";
        char text[8] = {};
        const int file = ::openat(fd, "bottom.txt", O_RDONLY);
        EXPECT_EQ(::read(file, text, sizeof text), 4);
        EXPECT_STREQ(text, "deep");
        ::close(file);
        ::close(fd);
        EXPECT_EQ(ReadFileText(P("out/d/d/top.txt")), "top");
    }
    fs::remove_all(P("out"));
}

// Two extracts into one folder at once: a folder the other made meanwhile is no failure.
TEST_F(CliArchiveFaultsTest, TwoExtractsAtOnceIntoOneFolderBothSucceed) {
    std::vector<TMade> entries;
    for (int i = 0; i < 300; ++i) {
        entries.push_back({"f" + std::to_string(i), true, ""});
        entries.push_back({"f" + std::to_string(i) + "\\g", true, ""});
        entries.push_back({"f" + std::to_string(i) + "\\g\\x", false, "x"});
    }
    WriteFileBytes(P("many.cps"), MakeArchive(entries));
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        fs::remove_all(P("out"));
        const TToolRun run = Sh("$CPS archive extract -q many.cps -C out & "
                                "$CPS archive extract -q many.cps -C out; s=$?; wait $!; "
                                "t=$?; echo $s $t");
        ASSERT_GE(run.Out.size(), 4u) << run.Err;
        EXPECT_EQ(run.Out.substr(run.Out.size() - 4), "0 0\n") << run.Out << run.Err;
        EXPECT_FALSE(Contains(run.Err, "cannot be created")) << run.Err;
        EXPECT_EQ(ReadFileText(P("out/f299/g/x")), "x");
    }
}

// Any signal that ends create or extract takes the temporary being written with it.
TEST_F(CliArchiveFaultsTest, EndingSignalsRemoveTheTemporaryOfCreateAndExtract) {
    fs::create_directories(P("in"));
    WriteFileBytes(P("in/big.txt"), testing::MakeData(testing::DataKind::Text, 40u << 20, 5));
    ASSERT_EQ(Cps({"create", "-o", "big.cps", "in"}).Status, 0);
    const struct {
        const char* What;
        std::vector<std::string> Args;
        fs::path Folder; // where the temporary appears
        int Signal;
    } cases[] = {
        {"create, SIGXFSZ", {"archive", "create", "-o", "new.cps", "in"}, Scratch.Path(), SIGXFSZ},
        {"create, SIGQUIT", {"archive", "create", "-o", "new.cps", "in"}, Scratch.Path(), SIGQUIT},
        {"extract, SIGXFSZ", {"archive", "extract", "big.cps", "-C", "out"}, P("out/in"), SIGXFSZ},
        {"extract, SIGTERM", {"archive", "extract", "big.cps", "-C", "out"}, P("out/in"), SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        fs::remove_all(P("out"));
        testing::TToolChild child = Tool.Start(c.Args, "/dev/null");
        ASSERT_TRUE(child.Started());
        bool seen = false;
        for (int i = 0; i < 20000 && !seen; ++i) {
            for (const std::string& name : Names(c.Folder))
                seen = seen || name.rfind(".cps-", 0) == 0;
            if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(250));
        }
        if (seen) ::kill(child.Pid(), c.Signal);
        const TToolRun run = child.Finish();
        if (!seen) {
            ADD_FAILURE() << "no temporary seen while the tool ran: " << run.Err;
            continue;
        }
        EXPECT_EQ(run.Status, 128 + c.Signal) << run.Err;
        for (const std::string& name : Names(c.Folder))
            EXPECT_EQ(name.rfind(".cps-", 0), std::string::npos) << name << " was left";
        EXPECT_FALSE(fs::exists(P("new.cps")));
        EXPECT_FALSE(fs::exists(P("out/in/big.txt")));
    }
}

// Names of 241 to 255 bytes are legal, so their outputs work: the temporary beside them is short.
TEST_F(CliArchiveFaultsTest, OutputsWithNamesOf241To255BytesWork) {
    for (std::size_t length : {241u, 250u, 255u}) {
        SCOPED_TRACE(length);
        const std::string archive = std::string(length - 4, 'a') + ".cps";
        const std::string entry(length, 'e');
        WriteFileBytes(P("long.cps"), MakeArchive({{entry, false, "long"}}));
        const TToolRun extracted = Cps({"extract", "long.cps", "-C", "out"});
        EXPECT_EQ(extracted.Status, 0) << extracted.Err;
        EXPECT_EQ(ReadFileText(P("out") / entry), "long");
        const TToolRun created = Cps({"create", "-o", archive, "out/" + entry});
        EXPECT_EQ(created.Status, 0) << created.Err;
        EXPECT_TRUE(fs::exists(P(archive)));
        const TToolRun encoded = Tool.Run({"encode", "-o", std::string(length, 'o'), archive});
        EXPECT_EQ(encoded.Status, 0) << encoded.Err;
        fs::remove_all(P("out"));
        fs::remove(P(archive));
        fs::remove(P(std::string(length, 'o')));
    }
    for (const std::string& name : Names(Scratch.Path()))
        EXPECT_EQ(name.rfind(".cps-", 0), std::string::npos) << name;
}

} // namespace
} // namespace cps
