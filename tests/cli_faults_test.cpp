// cps encode, decode, list and test as the users of gzip, zstd, xz and tar expect them where
// those tools' own test cases caught the tool out: usage errors in the tool's words and -q/-v
// on every command; write errors on standard output; each coder's give-up default, framed or
// not, and the whole-stream coders' limit judged by the size before reading; a damaged version
// byte; linked inputs; the owner, group and time an output keeps; an input that shrinks or
// grows while it is read. Every case says the status, the message and what is on disk after.
#include "support/run_tool.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace cps {
namespace {

namespace fs = std::filesystem;
using testing::TToolRun;

class CliFaultsTest : public testing::TToolTest {
protected:
    CliFaultsTest() : TToolTest("cps-cli-faults") {}

    void Text(const std::string& name, const std::string& text) const {
        testing::WriteFileText(PathOf(name), text);
    }
    // The names in the scratch folder and below (links not followed), for "what is on disk".
    std::set<std::string> Listing() const {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(Scratch.Path()))
            names.insert(fs::relative(entry.path(), Scratch.Path()).string());
        return names;
    }
};

using testing::JoinedArgs;

// The set of names with `added` put in.
std::set<std::string> With(std::set<std::string> names, const std::vector<std::string>& added) {
    names.insert(added.begin(), added.end());
    return names;
}

// Usage errors name the option in the tool's words, in the locale's language, before anything
// is touched; -q and -v are taken by every command.
TEST_F(CliFaultsTest, UsageErrorsNameTheOptionAndEveryCommandTakesQuietAndVerbose) {
    Text("in", "some input, some input");
    ASSERT_EQ(Tool.Run({"encode", "in"}).Status, 0);
    ASSERT_EQ(Tool.Run({"archive", "create", "in", "-o", "a.cps"}).Status, 0);
    const std::set<std::string> before = Listing();
    struct Case {
        std::vector<std::string> Args;
        int Status;
        std::string English; // the start of standard error
        std::string Japanese;
    };
    const Case cases[] = {
        {{"list", "--bogus"},
         2,
         "cps: unknown option --bogus\nUsage: cps list ",
         "cps: 不明なオプション --bogus です\n使い方: cps list "},
        {{"archive", "list", "--bogus=1"},
         2,
         "cps: unknown option --bogus\nUsage: cps archive list ",
         "cps: 不明なオプション --bogus です\n"},
        {{"encode", "--bogus", "in"}, 2, "cps: unknown option --bogus\n", "cps: 不明なオプション"},
        {{"encode", "-o", "x", "-o", "y", "in"},
         2,
         "cps: --output is given more than once; give it once\nUsage: cps encode ",
         "cps: --output が複数回指定されています。1 回だけ指定してください\n"},
        {{"test", "-q", "-v", "in.enc"},
         2,
         "cps: -q and -v contradict each other\nUsage: cps test ",
         "cps: -q と -v は同時に指定できません\n"},
        {{"archive", "create", "-q"}, 2, "cps: SOURCE is required\n", "cps: SOURCE "},
        // Taken, and quiet or verbose as asked.
        {{"test", "-q", "in.enc"}, 0, "", ""},
        {{"list", "-v", "in.enc"}, 0, "", ""},
        {{"archive", "list", "-q", "a.cps"}, 0, "", ""},
        {{"archive", "test", "-v", "a.cps"}, 0, "", ""},
        {{"listing", "-q", "in"},
         2,
         "cps: one of --initial, --optimized is required\nUsage: cps listing ",
         "cps: --initial, --optimized のいずれかを指定してください\n"},
        {{"listing", "--initial", "--optimized", "in"},
         2,
         "cps: only one of --initial, --optimized may be given\n",
         "cps: --initial, --optimized のうち 1 つだけを指定してください\n"},
        {{"listing", "--initial", "-q", "in"}, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(JoinedArgs(c.Args));
        for (const bool ja : {false, true}) {
            const TToolRun run = InLanguage(ja).Run(c.Args);
            const std::string& want = ja ? c.Japanese : c.English;
            EXPECT_EQ(run.Status, c.Status) << ja << run.Err;
            if (c.Status != 0) {
                EXPECT_EQ(run.Err.substr(0, want.size()), want) << ja;
            }
            EXPECT_EQ(Listing(), before);
        }
    }
}

// Whatever a command writes to standard output is checked: a full disk fails the run with a
// message naming standard output (gzip and xz do the same).
TEST_F(CliFaultsTest, WriteErrorsOnStandardOutputFailTheRun) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    Text("in", "some input, some input");
    ASSERT_EQ(Tool.Run({"encode", "in"}).Status, 0);
    const std::set<std::string> before = Listing();
    const char* const lines[] = {
        "$CPS list in.enc >/dev/full",    "$CPS test in.enc in.enc >/dev/full",
        "$CPS --help >/dev/full",         "$CPS --version >/dev/full",
        "$CPS help encode >/dev/full",    "$CPS decode in.enc -o - >/dev/full",
        "$CPS archive --help >/dev/full",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        const TToolRun run = Tool.Shell(line);
        EXPECT_EQ(run.Status, 1);
        EXPECT_NE(run.Err.find("cps: (standard output): cannot write: No space left on device\n"),
                  std::string::npos)
            << run.Err;
        EXPECT_EQ(Listing(), before);
    }
    // The same commands into a working file succeed.
    EXPECT_EQ(Tool.Shell("$CPS list in.enc >/dev/null").Status, 0);
}

// Each whole-stream coder gives up at 95 % whether or not the output is framed, as --raw
// always did; only compress never gives up (its blocks fall back on their own).
TEST_F(CliFaultsTest, EachCodersGiveUpDefaultAppliesFramedOrNot) {
    const testing::Bytes random = testing::MakeData(testing::DataKind::Random, 300000, 3);
    Write("r", random);
    struct Case {
        std::vector<std::string> Args;
        bool GivesUp; // the output holds the input stored: at most a few bytes more
    };
    const Case cases[] = {
        {{"-c", "lz77"}, true},
        {{"-c", "lz77", "--raw"}, true},
        {{"-c", "lz77+huffman"}, true},
        {{"-c", "huffman+lz77"}, true},
        {{"-c", "lz77", "--give-up", "0"}, false},
        {{"-c", "lz77", "--raw", "--give-up", "0"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(JoinedArgs(c.Args));
        std::vector<std::string> args{"encode", "-f", "r", "-o", "r.enc"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        const TToolRun run = Tool.Run(args);
        ASSERT_EQ(run.Status, 0) << run.Err;
        EXPECT_EQ(run.Err, "");
        const std::uintmax_t size = fs::file_size(PathOf("r.enc"));
        if (c.GivesUp) {
            EXPECT_LE(size, random.size() + 100);
        } else {
            EXPECT_GT(size, random.size() + random.size() / 20);
        }
        EXPECT_EQ(Tool.Run({"decode", "-f", "r.enc", "-o", "r.out", "-c", c.Args[1]}).Status, 0);
        EXPECT_EQ(Read("r.out"), random);
    }
}

// A file of 2^30 bytes or more is refused by a whole-stream coder before a byte is read,
// naming the coder that takes it; one byte less is still taken (not run here: it is slow).
TEST_F(CliFaultsTest, WholeStreamCodersRefuseAnInputTooLongByItsSize) {
    {
        std::ofstream big(PathOf("big"));
        ASSERT_TRUE(big);
    }
    ASSERT_EQ(::truncate(PathOf("big").c_str(), off_t{1} << 30), 0); // sparse: no disk used
    const std::set<std::string> before = Listing();
    for (const char* coder : {"huffman", "lz77", "lz77+huffman", "huffman+lz77"}) {
        for (const bool raw : {false, true}) {
            SCOPED_TRACE(std::string(coder) + (raw ? " --raw" : ""));
            std::vector<std::string> args{"encode", "-c", coder, "big"};
            if (raw) args.push_back("--raw");
            const TToolRun run = Tool.Run(args);
            EXPECT_EQ(run.Status, 1);
            EXPECT_EQ(run.Err, "cps: big: 1073741824 bytes, too long for the coder " +
                                   std::string(coder) +
                                   ", which takes less than 1073741824 bytes; use -c compress, "
                                   "which takes any length\n");
            EXPECT_EQ(Listing(), before);
        }
    }
    // Nor is a file of 2^31 bytes a bare stream of one of them.
    ASSERT_EQ(::truncate(PathOf("big").c_str(), off_t{1} << 31), 0);
    const TToolRun bare = Tool.Run({"decode", "-c", "lz77", "big", "-o", "out"});
    EXPECT_EQ(bare.Status, 1);
    EXPECT_EQ(bare.Err, "cps: big: 2147483648 bytes, longer than any stream of the coder lz77\n");
    EXPECT_EQ(Listing(), before);
    ASSERT_EQ(::truncate(PathOf("big").c_str(), off_t{1} << 30), 0);
    const TToolRun ja = InLanguage(true).Run({"encode", "-c", "huffman", "big"});
    EXPECT_EQ(ja.Status, 1);
    EXPECT_NE(ja.Err.find("-c compress を使ってください"), std::string::npos) << ja.Err;
}

// A flipped version byte fails the header's checksum: damage, not a newer cps. The ratio of an
// empty file is ASCII in the C locale; the archive command's line of the help is translated.
TEST_F(CliFaultsTest, VersionByteRatioAndHelpLine) {
    Text("in", "some input, some input");
    Text("empty", "");
    ASSERT_EQ(Tool.Run({"encode", "in"}).Status, 0);
    ASSERT_EQ(Tool.Run({"encode", "empty"}).Status, 0);
    testing::Bytes flipped = Read("in.enc");
    flipped[4] ^= 0x02;
    Write("flipped.enc", flipped);
    const std::set<std::string> before = Listing();
    for (const std::vector<std::string>& args : {std::vector<std::string>{"decode", "flipped.enc"},
                                                 {"test", "flipped.enc"},
                                                 {"list", "flipped.enc"}}) {
        SCOPED_TRACE(JoinedArgs(args));
        const TToolRun run = Tool.Run(args);
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Err, "cps: flipped.enc: damaged: header checksum mismatch\n");
        EXPECT_EQ(Listing(), before);
    }

    const TToolRun c = InLanguage(false).Run({"list", "empty.enc"});
    EXPECT_EQ(c.Status, 0);
    EXPECT_NE(c.Out.find(" inf%  "), std::string::npos) << c.Out;
    EXPECT_EQ(c.Out.find("\xE2\x88\x9E"), std::string::npos) << c.Out;
    const TToolRun utf8 = Tool.Run({"list", "empty.enc"});                           // C.UTF-8
    EXPECT_NE(utf8.Out.find("     \xE2\x88\x9E%  "), std::string::npos) << utf8.Out; // 7 columns

    const TToolRun help = InLanguage(true).Run({"--help"});
    EXPECT_EQ(help.Status, 0);
    EXPECT_NE(help.Out.find(".cps アーカイブの作成・展開・一覧・検査"), std::string::npos)
        << help.Out;
    EXPECT_EQ(help.Out.find("The .cps archiver"), std::string::npos) << help.Out;
}

// The terminal columns before byte `at` of `line`, for lines of ASCII and Japanese text only
// (each character of the Japanese texts is wide: two columns).
std::size_t ColumnAt(const std::string& line, std::size_t at) {
    std::size_t columns = 0;
    for (std::size_t i = 0; i < at && i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        columns += c < 0x80 ? 1 : (c & 0xC0) == 0xC0 ? 2 : 0;
    }
    return columns;
}

// The column where `word` starts in `line`, or where it ends (`end`); -1 when it is not there.
long ColumnOf(const std::string& line, const std::string& word, bool end = false) {
    const std::size_t at = line.find(word);
    if (at == std::string::npos) return -1;
    return static_cast<long>(ColumnAt(line, end ? at + word.size() : at));
}

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

// The tables of `cps list` and `cps archive list` and the option lines of the help are padded
// by display width: the Japanese headings stand over their columns where the English ones do
// (left-aligned columns by their start, right-aligned by their end), and the English tables
// are as they always were.
TEST_F(CliFaultsTest, TablesAlignByDisplayWidthInJapanese) {
    Text("in", "some input, some input");
    ASSERT_EQ(Tool.Run({"encode", "in"}).Status, 0);
    fs::create_directory(PathOf("d"));
    Text("d/表.txt", "some input, some input");
    ASSERT_EQ(Tool.Run({"archive", "create", "d", "-o", "a.cps"}).Status, 0);
    const std::set<std::string> before = Listing();

    const TToolRun en = InLanguage(false).Run({"list", "in.enc"});
    const TToolRun ja = InLanguage(true).Run({"list", "in.enc"});
    ASSERT_EQ(en.Status, 0);
    ASSERT_EQ(ja.Status, 0);
    const std::vector<std::string> enLines = LinesOf(en.Out), jaLines = LinesOf(ja.Out);
    ASSERT_EQ(enLines.size(), 2u) << en.Out;
    ASSERT_EQ(jaLines.size(), 2u) << ja.Out;
    EXPECT_EQ(enLines[0], "coder             original      encoded   ratio  CRC-32    modified   "
                          "          name  file");
    EXPECT_EQ(jaLines[1], enLines[1]); // the rows are ASCII
    struct Heading {
        const char* English;
        const char* Japanese;
        bool Right;
    };
    const Heading list[] = {{"coder", "コーダ", false},    {"original", "元の大きさ", true},
                            {"encoded", "符号化後", true}, {"ratio", "圧縮率", true},
                            {"CRC-32", "CRC-32", false},   {"modified", "更新日時", false},
                            {"name", "名前", false}};
    for (const Heading& h : list) {
        SCOPED_TRACE(h.Japanese);
        ASSERT_GE(ColumnOf(enLines[0], h.English), 0);
        EXPECT_EQ(ColumnOf(jaLines[0], h.Japanese, h.Right),
                  ColumnOf(enLines[0], h.English, h.Right))
            << ja.Out;
    }

    const TToolRun enArchive = InLanguage(false).Run({"archive", "list", "a.cps"});
    const TToolRun jaArchive = InLanguage(true).Run({"archive", "list", "a.cps"});
    ASSERT_EQ(enArchive.Status, 0);
    ASSERT_EQ(jaArchive.Status, 0);
    const std::vector<std::string> enEntries = LinesOf(enArchive.Out);
    const std::vector<std::string> jaEntries = LinesOf(jaArchive.Out);
    ASSERT_EQ(enEntries.size(), 4u) << enArchive.Out; // headings, d, d/表.txt, totals
    ASSERT_EQ(jaEntries.size(), 4u) << jaArchive.Out;
    EXPECT_EQ(enEntries[0],
              "      Size     Packed  Ratio  Method  CRC       Date       Time      Attr   Name");
    const Heading archive[] = {
        {"Size", "サイズ", true},  {"Packed", "格納サイズ", true}, {"Ratio", "圧縮率", true},
        {"Method", "方式", false}, {"CRC", "CRC", false},          {"Date", "日付", false},
        {"Time", "時刻", false},   {"Attr", "属性", false},        {"Name", "名前", false}};
    for (const Heading& h : archive) {
        SCOPED_TRACE(h.Japanese);
        EXPECT_EQ(ColumnOf(jaEntries[0], h.Japanese, h.Right),
                  ColumnOf(enEntries[0], h.English, h.Right))
            << jaArchive.Out;
    }
    // The method word of a coded file is Japanese, and the columns after it stay in place.
    EXPECT_NE(jaEntries[2].find("  符号化  "), std::string::npos) << jaArchive.Out;
    for (const char* cell : {"----A", "d/表.txt"})
        EXPECT_EQ(ColumnOf(jaEntries[2], cell), ColumnOf(enEntries[2], cell)) << cell;

    // A help line whose argument is "必須" (REQUIRED) keeps its description in the column.
    const TToolRun help = InLanguage(true).Run({"archive", "list", "--help"});
    ASSERT_EQ(help.Status, 0);
    bool seen = false;
    for (const std::string& line : LinesOf(help.Out)) {
        if (line.find("必須") == std::string::npos) continue;
        seen = true;
        EXPECT_EQ(ColumnOf(line, ".cps ファイル"), 30) << line;
    }
    EXPECT_TRUE(seen) << help.Out;
    EXPECT_EQ(Listing(), before);
}

// The name stored in a frame is printed escaped, as every other name: nothing in it acts on the
// terminal or splits the line.
TEST_F(CliFaultsTest, ListEscapesTheStoredName) {
    Text("red\x1b[31m\nline", "some input, some input");
    ASSERT_EQ(Tool.Run({"encode", "red\x1b[31m\nline", "-o", "x.enc"}).Status, 0);
    const TToolRun run = Tool.Run({"list", "x.enc"});
    EXPECT_EQ(run.Status, 0);
    EXPECT_NE(run.Out.find("  red\\033[31m\\nline  x.enc\n"), std::string::npos) << run.Out;
    EXPECT_EQ(run.Out.find('\x1b'), std::string::npos);
}

// A link named as input is left alone with a note unless -f, as gzip, zstd and xz do; -r does
// not follow a link to a folder; the links of /dev name streams and are read.
TEST_F(CliFaultsTest, LinkedInputsAreLeftAloneUnlessForced) {
    Text("f", "linked content, linked content");
    fs::create_directory(PathOf("d"));
    Text("d/x", "in the folder, in the folder");
    fs::create_symlink("f", PathOf("l"));
    fs::create_symlink("d", PathOf("dl"));
    ASSERT_EQ(Tool.Run({"encode", "-k", "d/x", "-o", "x.enc"}).Status, 0);
    fs::create_symlink("x.enc", PathOf("le.enc"));
    const std::set<std::string> before = Listing();
    struct Case {
        std::vector<std::string> Args;
        int Status;
        std::string Err;
        std::vector<std::string> Made;
    };
    const Case cases[] = {
        {{"encode", "l"}, 1, "cps: l: is a symbolic link; left alone (use -f to follow it)\n", {}},
        {{"encode", "-q", "l"}, 1, "", {}},
        {{"encode", "-r", "dl"},
         1,
         "cps: dl: is a symbolic link; left alone (use -f to follow it)\n",
         {}},
        {{"encode", "-r", "d"}, 0, "", {"d/x.enc"}},
        {{"encode", "-f", "l"}, 0, "", {"l.enc"}},
        {{"encode", "-r", "-f", "dl"}, 0, "", {"d/x.enc"}},
        // Decoding alike: the link is left alone, or followed with -f.
        {{"decode", "le.enc"},
         1,
         "cps: le.enc: is a symbolic link; left alone (use -f to follow it)\n",
         {}},
        {{"decode", "-f", "le.enc"}, 0, "", {"le"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(JoinedArgs(c.Args));
        for (const std::string& made : c.Made) fs::remove(PathOf(made));
        const TToolRun run = Tool.Run(c.Args);
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_EQ(run.Err, c.Err);
        EXPECT_EQ(Listing(), With(before, c.Made));
        for (const std::string& made : c.Made) fs::remove(PathOf(made));
    }
    // The input a link gave decodes to the linked file's bytes.
    ASSERT_EQ(Tool.Run({"encode", "-f", "l"}).Status, 0);
    EXPECT_EQ(Tool.Run({"decode", "l.enc", "-o", "-"}).Out, "linked content, linked content");
    // /dev/stdin is the system's link for standard input.
    const TToolRun in = Tool.Run({"encode", "/dev/stdin", "-o", "s.enc"}, "from a pipe");
    EXPECT_EQ(in.Status, 0) << in.Err;
    EXPECT_EQ(Tool.Run({"decode", "s.enc", "-o", "-"}).Out, "from a pipe");
}

// The .enc gets its input's last-write time, as gzip, zstd and xz give it; run as root, the
// encoded and the decoded file keep the input's owner and group.
TEST_F(CliFaultsTest, OutputsKeepTheInputsTimeOwnerAndGroup) {
    Text("f", "timed content, timed content");
    const std::string f = PathOf("f");
    struct timespec times[2] = {{0, UTIME_OMIT}, {981173106, 123456789}}; // 2001-02-03
    ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(f.c_str(), 1234, 2345), 0);
    }
    for (const bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "--raw" : "framed");
        std::vector<std::string> args{"encode", "-f", "f"};
        if (raw) args.push_back("--raw");
        ASSERT_EQ(Tool.Run(args).Status, 0);
        struct stat st;
        ASSERT_EQ(::stat(PathOf("f.enc").c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, 981173106);
        EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
        if (root) {
            EXPECT_EQ(st.st_uid, 1234u);
            EXPECT_EQ(st.st_gid, 2345u);
        }
        std::vector<std::string> back{"decode", "-f", "f.enc", "-o", "g"};
        if (raw) back.insert(back.end(), {"-c", "compress"});
        ASSERT_EQ(Tool.Run(back).Status, 0);
        ASSERT_EQ(::stat(PathOf("g").c_str(), &st), 0);
        if (root) {
            EXPECT_EQ(st.st_uid, 1234u);
            EXPECT_EQ(st.st_gid, 2345u);
        }
        EXPECT_EQ(testing::ReadFileText(PathOf("g")), "timed content, timed content");
    }
}

// An input that shrinks or grows while it is read is reported (as tar's "File shrank by N
// bytes"), the run fails and no output is written. The child is stopped while it reads, the
// file cut or lengthened, and the child let go on.
TEST_F(CliFaultsTest, AnInputThatShrinksOrGrowsWhileReadFailsTheRun) {
    // Standard input from a file read partly before is no file that shrank.
    Text("s", "skipped, then the rest of the file");
    const TToolRun rest = Tool.Shell("(dd bs=9 count=1 of=/dev/null status=none; $CPS encode -o - "
                                     "| $CPS decode -o -) < s");
    EXPECT_EQ(rest.Status, 0) << rest.Err;
    EXPECT_EQ(rest.Err, "");
    EXPECT_EQ(rest.Out, "then the rest of the file");

    constexpr long long kSize = 256ll << 20; // zeros, sparse: reading takes a while
    constexpr long long kChange = 16ll << 20;
    for (const bool shrink : {true, false}) {
        SCOPED_TRACE(shrink ? "shrinks" : "grows");
        const std::string big = PathOf("big");
        fs::remove(big);
        { std::ofstream file(big); }
        ASSERT_EQ(::truncate(big.c_str(), kSize), 0);
        const std::set<std::string> before = Listing();
        testing::TToolChild child = Tool.Start({"encode", "--threads", "2", "big"}, "/dev/null");
        ASSERT_TRUE(child.Started());
        long long pos = -1;
        for (int attempt = 0; attempt < 2000 && pos < 0; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_TRUE(child.Stop());
            pos = child.ReadPosition(big);
            if (pos < 0) child.Continue();
        }
        ASSERT_GE(pos, 0) << "the input was never seen open";
        if (pos + 2 * kChange > kSize) {
            child.Continue();
            child.Finish();
            GTEST_SKIP() << "the input was read before it could be changed";
        }
        const long long newSize = shrink ? pos + kChange : kSize + kChange;
        ASSERT_EQ(::truncate(big.c_str(), newSize), 0);
        child.Continue();
        const TToolRun run = child.Finish();
        EXPECT_EQ(run.Status, 1);
        const std::string want = shrink ? "cps: big: the file shrank by " +
                                              std::to_string(kSize - newSize) +
                                              " bytes while it was read\n"
                                        : "cps: big: the file grew by " + std::to_string(kChange) +
                                              " bytes while it was read\n";
        EXPECT_EQ(run.Err, want);
        EXPECT_EQ(Listing(), before);
    }
}

} // namespace
} // namespace cps
