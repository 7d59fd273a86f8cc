// The Linux file layer: masks, path text, packed DOS date-times and their checks, time stamps,
// the desktop folder lookup, the drive list and the writes that must not leave their folder.
#include "cps/errors.h"
#include "cps/files.h"
#include "cps/name_escape.h"
#include "platform/dos_time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace cps {
namespace {

// Fixture that gives each test its own folder under /tmp. GoogleTest builds a new object for every
// TEST_F and runs SetUp before the body and TearDown after it, so one test's files, links and
// permissions never reach the next.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so the template has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/cps-files-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    // rm removes a symbolic link itself and does not follow it, and -f takes read-only files
    // without asking; the tests leave both behind.
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    // The stream is a temporary, destroyed at the end of the statement, so the data is flushed and
    // the file closed before the caller looks at it. The folder part of rel must already exist.
    void Write(const std::string& rel, const std::string& data) {
        std::ofstream(dir_ + "/" + rel, std::ios::binary) << data;
    }
    // A file that cannot be opened reads as an empty string, which the temporary-file test uses to
    // show that a name does not exist yet.
    std::string Read(const std::string& rel) {
        std::ifstream in(dir_ + "/" + rel, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string dir_;
};

// Matching ignores ASCII case, "*.*" also takes names without a dot, and "notes.*" takes plain
// "notes" but not "notesx". A question mark stands for one character and not one byte: 表 is three
// bytes in UTF-8 and still matches "?.txt".
TEST(MatchesMask, WindowsRules) {
    struct {
        const char* name;
        const char* mask;
        bool match;
    } cases[] = {
        {"a.txt", "*.txt", true},
        {"B.TXT", "*.txt", true},
        {"x.pas", "*.txt", false},
        {"a.txt.bak", "*.txt", false},
        {"README", "*.*", true},
        {"a.b.c", "*.*", true},
        {".profile", "*.*", true},
        {"README", "*", true},
        {"abc", "a?c", true},
        {"ac", "a?c", false},
        {"表.txt", "?.txt", true},
        {"表.TXT", "*.txt", true},
        {"Data2", "data2", true},
        {"notes", "notes.*", true},
        {"notesx", "notes.*", false},
        {"aXbXc", "a*b*c", true},
        {"aXbXd", "a*b*c", false},
        {"", "*", true},
        // Names that are not UTF-8: a stray byte is one character and hides nothing after it.
        {"bad\xFF.txt", "*.txt", true},
        {"\xF0.txt", "?.txt", true},
        {"\xE3\x81.txt", "*.txt", true},
        {"x\xC3.txt", "x?.txt", true},
        {"\xC3", "?", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " / " << c.mask;
}

// The edge cases are the separators: JoinPath adds a slash only where none is there, the folder of
// a file in the root stays "/", and a bare name has an empty folder. A dot counts as an extension
// only in the last component, so "/do.cs/readme" has none.
TEST(PathText, JoinFolderNameExtension) {
    EXPECT_EQ(JoinPath("/a", "b"), "/a/b");
    EXPECT_EQ(JoinPath("/a/", "b"), "/a/b");
    EXPECT_EQ(JoinPath("/", "b"), "/b");
    EXPECT_EQ(ExtractFileDir("/docs/a.txt"), "/docs");
    EXPECT_EQ(ExtractFileDir("/a.txt"), "/");
    EXPECT_EQ(ExtractFileDir("a.txt"), "");
    EXPECT_EQ(ExtractFileName("/docs/a.txt"), "a.txt");
    EXPECT_EQ(ExtractFileExt("/docs/a.b.txt"), ".txt");
    EXPECT_EQ(ExtractFileExt("/do.cs/readme"), "");
    EXPECT_EQ(ChangeFileExt("report.txt", ".cps"), "report.cps");
    EXPECT_EQ(ChangeFileExt("Data2", ".cps"), "Data2.cps");
}

// Expansion is done on the text: the paths need not exist and mask characters pass through. Going
// above the root stops at the root, repeated slashes collapse, a trailing slash is kept, and an
// empty path stays empty instead of becoming the current folder.
TEST(PathText, ExpandFileName) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string here = cwd;
    EXPECT_EQ(ExpandFileName(""), "");
    EXPECT_EQ(ExpandFileName("/a/./b/../c"), "/a/c");
    EXPECT_EQ(ExpandFileName("/../.."), "/");
    EXPECT_EQ(ExpandFileName("//a///b"), "/a/b");
    EXPECT_EQ(ExpandFileName("/a/b/"), "/a/b/");
    EXPECT_EQ(ExpandFileName("x/*.txt"), JoinPath(here, "x/*.txt"));
    EXPECT_EQ(ExpandFileName("."), here);
}

TEST(DosTime, PackAndUnpack) {
    TDosDateTime t{2003, 5, 17, 14, 30, 42};
    // From the top bits down: 2003 - 1980 = 23 in the year field, month 5 and day 17 give 0x2EB1;
    // hour 14, minute 30 and 42 / 2 = 21 give 0x73D5.
    EXPECT_EQ(PackDosDateTime(t), 0x2EB173D5u);
    t.Second = 43; // odd seconds round down
    EXPECT_EQ(PackDosDateTime(t), 0x2EB173D5u);
    const TDosDateTime u = DecodeDosDateTime(0x2EB173D5);
    EXPECT_EQ(u.Year, 2003);
    EXPECT_EQ(u.Month, 5);
    EXPECT_EQ(u.Day, 17);
    EXPECT_EQ(u.Hour, 14);
    EXPECT_EQ(u.Minute, 30);
    EXPECT_EQ(u.Second, 42);
    // The year field has seven bits counted from 1980, so it ends at 2107. Dates outside that
    // range are clamped to the nearest limit instead of wrapping round.
    EXPECT_EQ(PackDosDateTime({1979, 12, 31, 23, 59, 59}), kDosTimeMin);
    EXPECT_EQ(PackDosDateTime({2108, 1, 1, 0, 0, 0}), kDosTimeMax);
    // Unix time 0 lies before 1980 in every time zone, so this holds whatever the local zone is.
    EXPECT_EQ(UnixTimeToDosDateTime(0), kDosTimeMin);
    // Round trip through local time for a value well inside the range.
    EXPECT_EQ(UnixTimeToDosDateTime(DosDateTimeToUnixTime(0x2EB173D5)), 0x2EB173D5u);
}

TEST(DosTime, ChecksTheDateFirst) {
    // Packs without any check, so impossible dates can be built; each bad value used below still
    // fits its field and does not spill into the next. The last argument counts two-second units:
    // 29 is 58 seconds, 30 is 60.
    auto pack = [](unsigned y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s2) {
        return ((y - 1980) << 25) | (mo << 21) | (d << 16) | (h << 11) | (mi << 5) | s2;
    };
    struct {
        std::uint32_t packed;
        const char* message; // nullptr: valid
    } cases[] = {
        {pack(2004, 2, 29, 0, 0, 0), nullptr},
        {pack(2000, 2, 29, 23, 59, 29), nullptr},
        {pack(2003, 2, 29, 0, 0, 0), kInvalidDateMessage},
        {pack(1900 + 200, 2, 29, 0, 0, 0), kInvalidDateMessage}, // 2100 is no leap year
        {pack(2003, 0, 1, 0, 0, 0), kInvalidDateMessage},
        {pack(2003, 13, 1, 0, 0, 0), kInvalidDateMessage},
        {pack(2003, 4, 31, 0, 0, 0), kInvalidDateMessage},
        {pack(2003, 4, 0, 0, 0, 0), kInvalidDateMessage},
        {pack(2003, 4, 30, 24, 0, 0), kInvalidTimeMessage},
        {pack(2003, 4, 30, 0, 60, 0), kInvalidTimeMessage},
        {pack(2003, 4, 30, 0, 0, 30), kInvalidTimeMessage}, // 60 seconds
        {pack(2003, 13, 1, 24, 0, 0), kInvalidDateMessage}, // both bad: the date is named
        {0, kInvalidDateMessage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.packed);
        if (c.message == nullptr) {
            EXPECT_NO_THROW(DecodeDosDateTime(c.packed));
            continue;
        }
        try {
            DecodeDosDateTime(c.packed);
            ADD_FAILURE() << "no conversion error";
        } catch (const EConvertError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // The same bad value must come back as false here; a conversion error that escaped the
        // call would fail the test.
        EXPECT_FALSE(SetFileDosDateTime("/nonexistent", c.packed));
    }
    // The table compares against the constants themselves, so only these two lines would notice a
    // change in their wording.
    EXPECT_STREQ(kInvalidDateMessage, "日付に変換できない値が渡されました");
    EXPECT_STREQ(kInvalidTimeMessage, "時刻に変換できない値が渡されました");
}

TEST_F(TempDir, FileTimesAndSearchRecords) {
    Write("a.txt", "12345");
    ASSERT_EQ(mkdir((dir_ + "/Sub").c_str(), 0755), 0);
    ASSERT_TRUE(SetFileDosDateTime(dir_ + "/a.txt", 0x2EB173D5));
    ASSERT_TRUE(SetFileDosDateTime(dir_ + "/Sub", 0x2EB173D5));
    std::uint32_t packed = 0;
    ASSERT_TRUE(GetFileDosDateTime(dir_ + "/a.txt", packed));
    EXPECT_EQ(packed, 0x2EB173D5u);
    // The selector decides which time is written. With 2 the modification time must stay as it
    // was, which is why a different value, two seconds earlier, is passed and the old one expected
    // back.
    ASSERT_TRUE(SetFileTimeStamp(dir_ + "/a.txt", 2, 0x2EB173D4)); // the access time only
    ASSERT_TRUE(GetFileDosDateTime(dir_ + "/a.txt", packed));
    EXPECT_EQ(packed, 0x2EB173D5u);
    // Selector 1 is refused although the file exists and the time is valid; 3 and 4 are accepted,
    // and the read after 4 shows that it changes the modification time.
    EXPECT_FALSE(SetFileTimeStamp(dir_ + "/a.txt", 1, 0x2EB173D5));
    EXPECT_TRUE(SetFileTimeStamp(dir_ + "/a.txt", 3, 0x2EB173D5));
    EXPECT_FALSE(SetFileTimeStamp(dir_ + "/missing", 4, 0x2EB173D5));
    ASSERT_TRUE(SetFileTimeStamp(dir_ + "/a.txt", 4, 0x2EB173D4));
    ASSERT_TRUE(GetFileDosDateTime(dir_ + "/a.txt", packed));
    EXPECT_EQ(packed, 0x2EB173D4u);
    // Taking away the write permission is what makes the search below report faReadOnly next to
    // faArchive.
    chmod((dir_ + "/a.txt").c_str(), 0444);

    std::vector<TSearchRec> found;
    ASSERT_TRUE(FindFiles(dir_ + "/*.*", faAnyFile, found));
    std::map<std::string, TSearchRec> byName;
    // Folder order is not fixed, so the records are looked up by name and not by position.
    for (const auto& r : found) byName[r.SrName] = r;
    ASSERT_EQ(byName.count("a.txt"), 1u);
    EXPECT_EQ(byName["a.txt"].SrAttr, static_cast<std::int32_t>(faArchive | faReadOnly));
    EXPECT_EQ(byName["a.txt"].SrSize, 5);
    EXPECT_EQ(static_cast<std::uint32_t>(byName["a.txt"].SrTime), 0x2EB173D4u);
    EXPECT_EQ(byName["Sub"].SrAttr, static_cast<std::int32_t>(faDirectory));
    EXPECT_EQ(byName.count("."), 1u);

    found.clear();
    // Without faDirectory in the attribute mask, Sub and the "." entry found above must both drop
    // out.
    ASSERT_TRUE(FindFiles(dir_ + "/*.*", faAnyFile & ~faDirectory, found));
    for (const auto& r : found) EXPECT_FALSE(r.IsFolder()) << r.SrName;
    EXPECT_FALSE(FindFiles(dir_ + "/missing/*.*", faAnyFile, found));

    EXPECT_TRUE(FileExists(dir_ + "/a.txt"));
    EXPECT_FALSE(FileExists(dir_ + "/Sub"));
    EXPECT_TRUE(DirectoryExists(dir_ + "/Sub"));
    EXPECT_FALSE(DirectoryExists(dir_ + "/a.txt"));
    EXPECT_TRUE(CreateDir(dir_ + "/New"));
    EXPECT_FALSE(CreateDir(dir_ + "/New"));
    // Only the last component is created, so a missing parent makes the call fail.
    EXPECT_FALSE(CreateDir(dir_ + "/x/y"));
}

TEST_F(TempDir, DesktopFolderLookup) {
    const char* saved[] = {"XDG_DESKTOP_DIR", "XDG_CONFIG_HOME", "HOME"};
    std::vector<std::pair<std::string, std::string>> keep;
    // "\x01" marks a variable that was not set, since an empty value is a different state; the
    // loop at the end uses it to choose between unsetenv and setenv.
    for (const char* k : saved) keep.emplace_back(k, getenv(k) ? getenv(k) : "\x01");

    // Each step adds a source that outranks those already in place: the Desktop folder under HOME,
    // then user-dirs.dirs in .config, then the same file under XDG_CONFIG_HOME, then
    // XDG_DESKTOP_DIR itself.
    setenv("HOME", dir_.c_str(), 1);
    unsetenv("XDG_DESKTOP_DIR");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(DesktopFolderPath(), dir_ + "/Desktop");
    ASSERT_EQ(mkdir((dir_ + "/.config").c_str(), 0755), 0);
    Write(".config/user-dirs.dirs", "# comment\nXDG_DESKTOP_DIR=\"$HOME/デスクトップ\"\n");
    EXPECT_EQ(DesktopFolderPath(), dir_ + "/デスクトップ");
    ASSERT_EQ(mkdir((dir_ + "/cfg").c_str(), 0755), 0);
    Write("cfg/user-dirs.dirs", "XDG_DESKTOP_DIR=\"/srv/desk\"\n");
    setenv("XDG_CONFIG_HOME", (dir_ + "/cfg").c_str(), 1);
    EXPECT_EQ(DesktopFolderPath(), "/srv/desk");
    setenv("XDG_DESKTOP_DIR", "/elsewhere", 1);
    EXPECT_EQ(DesktopFolderPath(), "/elsewhere");
    unsetenv("XDG_DESKTOP_DIR");
    unsetenv("HOME");
    // XDG_CONFIG_HOME still points at the file naming /srv/desk, yet the answer is empty: without
    // HOME the lookup gives up before using that file.
    EXPECT_EQ(DesktopFolderPath(), "");

    for (const auto& [k, v] : keep) {
        if (v == "\x01")
            unsetenv(k.c_str());
        else
            setenv(k.c_str(), v.c_str(), 1);
    }
}

TEST(DriveList, MountedFileSystems) {
    const std::vector<TSearchRec> drives = ListDrives();
    bool root = false;
    for (const auto& d : drives) {
        EXPECT_GE(d.SrAttr, 2);
        EXPECT_LE(d.SrAttr, 7);
        EXPECT_GE(d.SrTime, 6);
        EXPECT_LE(d.SrTime, 12);
        // rfind with position 0 can only match at the start, so this is a prefix test.
        EXPECT_EQ(d.SrName.rfind("/proc", 0), std::string::npos) << "pseudo file systems left out";
        // The name goes on with a space after the mount point, so "/ " picks the root alone and
        // not "/home".
        if (d.SrName.rfind("/ ", 0) == 0) {
            root = true;
            EXPECT_GT(d.SrSize, 0);
            // SrSize is in units of 1048576 bytes, rounded up: 1048577 bytes count as 2.
            EXPECT_EQ(static_cast<std::uint64_t>(d.SrSize), (d.FullSize() + 1048575) / 1048576);
        }
    }
    EXPECT_TRUE(root) << "the root file system is listed";
}

TEST_F(TempDir, WritesStayInTheirFolder) {
    ASSERT_EQ(mkdir((dir_ + "/in").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir_ + "/out").c_str(), 0755), 0);
    // The link leads to a folder that exists, so the refusal below is due to the link and not to a
    // missing target.
    ASSERT_EQ(symlink((dir_ + "/out").c_str(), (dir_ + "/in/link").c_str()), 0);
    std::string error;
    EXPECT_FALSE(OpenFolderBeneath(dir_ + "/in", {"link"}, error).Valid());
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(OpenFolderBeneath(dir_ + "/in", {"missing"}, error).Valid());

    TFileHandle in = OpenFolderBeneath(dir_, {"in"}, error);
    ASSERT_TRUE(in.Valid());
    // The link is reported as a link (2), not as the folder it leads to; 0 means that there is no
    // such entry.
    EXPECT_EQ(EntryKindAt(in.Get(), "link"), 2);
    EXPECT_EQ(EntryKindAt(in.Get(), "missing"), 0);

    ASSERT_TRUE(WriteFileAtomically(dir_ + "/whole.bin", "12", 2, false, error));
    struct stat whole {};
    ASSERT_EQ(stat((dir_ + "/whole.bin").c_str(), &whole), 0);
    EXPECT_EQ(whole.st_mode & 0777, NewFileMode()) << "the mode of a new file, not the temporary's";
    // Without the replace flag an existing file is an error and its content stays; the next call
    // differs only in that flag and succeeds.
    EXPECT_FALSE(WriteFileAtomically(dir_ + "/whole.bin", "34", 2, false, error));
    EXPECT_EQ(Read("whole.bin"), "12");
    EXPECT_TRUE(WriteFileAtomically(dir_ + "/whole.bin", "34", 2, true, error));
    EXPECT_EQ(Read("whole.bin"), "34");
    // The replace flag does not help where the folder itself is missing.
    EXPECT_FALSE(WriteFileAtomically(dir_ + "/nofolder/x.bin", "1", 1, true, error));
}

// Names as every front end prints them: text kept, anything that could act on a terminal or
// split a line escaped as tar escapes it.
TEST(EscapedName, KeepsTextAndEscapesControlsAndStrayBytes) {
    // Escaped bytes without a short form become three octal digits each. The bytes c2 9b are
    // well-formed UTF-8 but encode a control character, so both are escaped; c0 af is an overlong
    // form and counts as stray bytes. The NUL case passes its length because a plain literal would
    // end at the NUL.
    const struct {
        std::string Name;
        std::string Shown;
    } cases[] = {
        {"plain.txt", "plain.txt"},
        {"表.txt", "表.txt"},
        {"a\x1b[31mRED", "a\\033[31mRED"},
        {"new\nline\ttab\r", "new\\nline\\ttab\\r"},
        {"del\x7f", "del\\177"},
        {"back\\slash", "back\\\\slash"},
        {"stray\xff\xe3\x81", "stray\\377\\343\\201"},
        {"c1\xc2\x9b", "c1\\302\\233"},
        {std::string("nul\0x", 5), "nul\\000x"},
        {"overlong\xc0\xaf", "overlong\\300\\257"},
    };
    for (const auto& c : cases) EXPECT_EQ(EscapedName(c.Name), c.Shown) << c.Shown;
}

// The one temporary-and-rename routine: nothing under the real name before Commit, a short name
// whatever the target's length, no writing through a link planted at the temporary's name (the
// names are tried in order, so one planted at the next is met), no replacing unless asked, and
// nothing left behind by a failed rename or by the destructor.
TEST_F(TempDir, TemporaryFilesAppearWholeOrNotAtAll) {
    TFileHandle folder(open(dir_.c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_TRUE(folder.Valid());
    auto names = [&] {
        std::vector<std::string> list;
        int err = 0;
        ListFolderNames(dir_, list, err);
        std::sort(list.begin(), list.end());
        return list;
    };
    // 255 bytes is the longest name common Linux file systems take, so a temporary name made by
    // adding to the target's would not fit.
    const std::string longName(255, 'n');
    struct {
        const char* What;
        std::string Name;
        bool Existing;
        bool Replace;
        bool Committed;
    } cases[] = {
        {"new file", "a.bin", false, false, true},
        {"255-byte name", longName, false, false, true},
        {"existing, not replaced", "b.bin", true, false, false},
        {"existing, replaced", "c.bin", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        if (c.Existing) Write(c.Name, "old");
        TTemporaryFile temp;
        ASSERT_TRUE(temp.Create(folder.Get())) << std::strerror(errno);
        EXPECT_LE(temp.Name().size(), 30u);
        ASSERT_TRUE(WriteFully(temp.Fd(), "new", 3));
        EXPECT_EQ(Read(c.Name), c.Existing ? "old" : "") << "nothing under the real name yet";
        EXPECT_EQ(temp.Commit(c.Name, c.Replace), c.Committed);
        if (!c.Committed) {
            // errno is checked before the file reads below, which could overwrite it.
            EXPECT_EQ(errno, EEXIST);
        }
        EXPECT_EQ(Read(c.Name), c.Committed ? "new" : "old");
        // Checked while temp is still alive, so Commit itself must have removed the temporary,
        // after a refused rename too; the destructor gets no credit for it.
        EXPECT_EQ(EntryKindAt(folder.Get(), temp.Name()), 0) << "the temporary is gone";
        // The target is removed so that the listing after the loop can show that no case left
        // anything behind.
        std::remove((dir_ + "/" + c.Name).c_str());
    }
    EXPECT_TRUE(names().empty());

    // A link planted at the name the next temporary takes is not written through.
    std::string probeName;
    {
        // The probe only reveals the current number in the name; leaving the block deletes its
        // file again.
        TTemporaryFile probe;
        ASSERT_TRUE(probe.Create(folder.Get()));
        probeName = probe.Name();
    }
    const std::size_t dash = probeName.rfind('-');
    // Adds one to the number after the last dash: a name ending in "-7.tmp" gives "-8.tmp". stoul
    // stops at the dot, so the extension does no harm.
    const std::string next = probeName.substr(0, dash + 1) +
                             std::to_string(std::stoul(probeName.substr(dash + 1)) + 1) + ".tmp";
    // The link dangles on purpose: an open that followed it would create victim, which the access
    // check below would find.
    ASSERT_EQ(symlink((dir_ + "/victim").c_str(), (dir_ + "/" + next).c_str()), 0);
    {
        TTemporaryFile temp;
        ASSERT_TRUE(temp.Create(folder.Get()));
        // Create has to pass over the taken name and go on to another, not fail.
        EXPECT_NE(temp.Name(), next);
        ASSERT_TRUE(WriteFully(temp.Fd(), "x", 1));
    } // destroyed without Commit: removed
    EXPECT_EQ(access((dir_ + "/victim").c_str(), F_OK), -1) << "nothing written through the link";
    // remove deletes the link itself, so the final listing is empty only if the uncommitted
    // temporary is gone as well.
    std::remove((dir_ + "/" + next).c_str());
    EXPECT_TRUE(names().empty());
}

} // namespace
} // namespace cps
