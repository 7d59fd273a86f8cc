// The conventions of cps encode/decode as a gzip or zstd user expects them, run end to end:
// outputs that are devices, FIFOs or links; several inputs and folders; standard input by
// default and never compressed data from a terminal; keeping and removing inputs; the form of
// every message and its language; --version, help and unknown commands.
#include "support/run_tool.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <locale.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace cps {
namespace {

namespace fs = std::filesystem;
using testing::TToolRun;

class CliConventionsTest : public testing::TToolTest {
protected:
    CliConventionsTest() : TToolTest("cps-cli-conventions") {}

    TToolRun Cps(const std::vector<std::string>& args, const std::string& input = "") const {
        return Tool.Run(args, input);
    }
    void Text(const std::string& name, const std::string& text) const {
        testing::WriteFileText(PathOf(name), text);
    }
    std::string Text(const std::string& name) const { return testing::ReadFileText(PathOf(name)); }
    bool IsLink(const std::string& name) const {
        std::error_code ec;
        return fs::is_symlink(fs::symlink_status(PathOf(name), ec));
    }
};

using testing::JoinedArgs;

bool IsCharDevice(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// Devices and FIFOs are written into, never replaced; with -f as without.
TEST_F(CliConventionsTest, DeviceAndFifoOutputsAreWrittenInPlace) {
    Text("a", "some text to encode, some text to encode");
    ASSERT_EQ(Cps({"encode", "a", "-o", "a.enc"}).Status, 0);
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"-f"}}) {
        SCOPED_TRACE(JoinedArgs(extra));
        std::vector<std::string> args{"decode", "a.enc", "-o", "/dev/null"};
        args.insert(args.end(), extra.begin(), extra.end());
        const TToolRun run = Cps(args);
        EXPECT_EQ(run.Status, 0) << run.Err;
        EXPECT_EQ(run.Err, "");
        EXPECT_TRUE(IsCharDevice("/dev/null"));

        // A device node of our own, where the system lets us make one.
        const std::string node = PathOf("mynull");
        if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
            std::vector<std::string> mine{"decode", "a.enc", "-o", "mynull"};
            mine.insert(mine.end(), extra.begin(), extra.end());
            EXPECT_EQ(Cps(mine).Status, 0);
            EXPECT_TRUE(IsCharDevice(node));
            ::unlink(node.c_str());
        }
    }

    // A full device: the operating system's reason, and the device is left as it is.
    const TToolRun full = Cps({"decode", "a.enc", "-o", "/dev/full", "-f"});
    EXPECT_EQ(full.Status, 1);
    EXPECT_EQ(full.Err, "cps: /dev/full: cannot write: No space left on device\n");
    EXPECT_TRUE(IsCharDevice("/dev/full"));

    // The system's links are written through to a pipe, never replaced: not even with -f when
    // standard output is a file.
    EXPECT_EQ(Tool.Shell("$CPS decode a.enc -o /dev/stdout | cat").Out, Text("a"));
    const TToolRun toFile = Cps({"decode", "a.enc", "-f", "-o", "/dev/stdout"});
    EXPECT_EQ(toFile.Status, 1);
    EXPECT_EQ(toFile.Out, "");
    EXPECT_EQ(toFile.Err, "cps: /dev/stdout: a link of the system folder /dev, not replaced; "
                          "name another output, or - for standard output\n");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status("/dev/stdout")));

    // A FIFO receives the bytes and stays a FIFO.
    ASSERT_EQ(::mkfifo(PathOf("pipe").c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = Text("pipe"); });
    const TToolRun piped = Cps({"decode", "a.enc", "-o", "pipe"});
    reader.join();
    EXPECT_EQ(piped.Status, 0) << piped.Err;
    EXPECT_EQ(received, Text("a"));
    struct stat st;
    ASSERT_EQ(::lstat(PathOf("pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A link as output is refused, then replaced by the file itself; its target is never written.
TEST_F(CliConventionsTest, LinkOutputIsReplacedOnlyWithForce) {
    Text("a", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab");
    Text("target", "precious");
    fs::create_symlink("target", PathOf("a.enc"));
    const TToolRun refused = Cps({"encode", "a"});
    EXPECT_EQ(refused.Status, 1);
    EXPECT_EQ(refused.Err,
              "cps: a.enc: is a symbolic link; use -f to replace the link with the output\n");
    EXPECT_TRUE(IsLink("a.enc"));

    ASSERT_EQ(Cps({"encode", "-f", "a"}).Status, 0);
    EXPECT_FALSE(IsLink("a.enc"));
    EXPECT_EQ(Text("target"), "precious");
    EXPECT_EQ(Cps({"decode", "a.enc", "-o", "-"}).Out, Text("a"));

    // A link to the input itself: replaced with -f, the input stays.
    fs::create_symlink("a", PathOf("self"));
    EXPECT_EQ(Cps({"encode", "a", "-o", "self", "-f"}).Status, 0);
    EXPECT_EQ(Text("a"), "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab");
}

// Each input on its own; a failure does not stop the rest; the worst status is the tool's.
TEST_F(CliConventionsTest, SeveralInputsAndFolders) {
    Text("a", "first file");
    Text("b", "second file");
    fs::create_directories(PathOf("dir/sub"));
    Text("dir/x", "in the folder");
    Text("dir/sub/y", "below the folder");
    Text("dir/sub/old.enc", "not encoded again");

    TToolRun run = Cps({"encode", "a", "missing", "b", "dir"});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Err, "cps: missing: cannot open: No such file or directory\n"
                       "cps: dir: is a folder (use -r to handle the files in it)\n");
    EXPECT_TRUE(Exists("a.enc"));
    EXPECT_TRUE(Exists("b.enc"));
    EXPECT_FALSE(Exists("dir/x.enc"));

    run = Cps({"encode", "-r", "dir"});
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_TRUE(Exists("dir/x.enc"));
    EXPECT_TRUE(Exists("dir/sub/y.enc"));
    EXPECT_FALSE(Exists("dir/sub/old.enc.enc"));

    // Decoding a folder takes its .enc files (the outputs exist: each fails on its own).
    run = Cps({"decode", "-r", "dir"});
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find("cps: dir/x: already exists; use -f to replace it\n"), std::string::npos)
        << run.Err;
    fs::remove(PathOf("dir/x"));
    fs::remove(PathOf("dir/sub/y"));
    fs::remove(PathOf("dir/sub/old.enc"));
    EXPECT_EQ(Cps({"decode", "-r", "dir"}).Status, 0);
    EXPECT_EQ(Text("dir/sub/y"), "below the folder");

    // -o names one output; -o - concatenates.
    EXPECT_EQ(Cps({"encode", "a", "b", "-o", "both.enc"}).Status, 2);
    run = Cps({"decode", "a.enc", "b.enc", "-o", "-"});
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out, "first filesecond file");
}

TEST_F(CliConventionsTest, StandardInputByDefaultButNeverATerminal) {
    const std::string data = "piped data, piped data, piped data";
    const TToolRun piped = Cps({"encode"}, data);
    ASSERT_EQ(piped.Status, 0) << piped.Err;
    EXPECT_EQ(piped.Out, Cps({"encode", "-"}, data).Out);
    EXPECT_EQ(Cps({"decode"}, piped.Out).Out, data);

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        GTEST_SKIP() << "no pseudo-terminal";
    }
    const std::string terminal = ::ptsname(master);
    struct Case {
        std::vector<std::string> Args;
        int Status;
        std::string Err; // how the message begins
    };
    const Case cases[] = {
        {{"decode", "-"}, 1, "cps: (standard input): encoded data is not read from a terminal\n"},
        {{"decode"}, 2, "cps: no input given, and encoded data is not read from a terminal\n"},
        {{"encode"}, 2, "cps: no input given and standard input is a terminal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(JoinedArgs(c.Args));
        TToolRun run = Tool.Start(c.Args, terminal).Finish();
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_EQ(run.Err.substr(0, c.Err.size()), c.Err);
    }
    ::close(master);
}

TEST_F(CliConventionsTest, InputsAreKeptUnlessRemoved) {
    Text("a", "keep me");
    Text("b", "remove me");
    ASSERT_EQ(Cps({"encode", "-k", "a"}).Status, 0);
    EXPECT_TRUE(Exists("a"));
    ASSERT_EQ(Cps({"encode", "--rm", "b"}).Status, 0);
    EXPECT_FALSE(Exists("b"));
    ASSERT_EQ(Cps({"decode", "--rm", "b.enc"}).Status, 0);
    EXPECT_FALSE(Exists("b.enc"));
    EXPECT_EQ(Text("b"), "remove me");

    // Not when the output is no file of its own, nor when anything failed.
    TToolRun run = Cps({"encode", "--rm", "b", "-o", "/dev/null"});
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Err, "cps: b: kept, since the output is not a file of its own\n");
    EXPECT_TRUE(Exists("b"));
    EXPECT_EQ(Cps({"encode", "-q", "--rm", "b", "-o", "/dev/null"}).Err, "");
    EXPECT_EQ(Cps({"encode", "--rm", "a"}).Status, 1); // a.enc exists
    EXPECT_TRUE(Exists("a"));
    EXPECT_EQ(Cps({"encode", "-k", "--rm", "a"}).Status, 2);
}

// Output names the tool makes up itself.
TEST_F(CliConventionsTest, DerivedNames) {
    Text("x.enc", "already encoded");
    TToolRun run = Cps({"encode", "x.enc"});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Err, "cps: x.enc: already ends in .enc; use -f to encode it again\n");
    EXPECT_FALSE(Exists("x.enc.enc"));
    EXPECT_EQ(Cps({"encode", "-f", "x.enc"}).Status, 0);
    EXPECT_TRUE(Exists("x.enc.enc"));

    // Never a new file in /dev (the input is read only with -f, being a device).
    run = Cps({"encode", "-f", "/dev/null"});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Err, "cps: /dev/null.enc: not written into the system folder /dev; name the "
                       "output with -o\n");
    EXPECT_FALSE(fs::exists("/dev/null.enc"));
    run = Cps({"encode", "/dev/null", "-o", "empty.enc"});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Err, "cps: /dev/null: cannot open: not a regular file (use -f to read it)\n");
}

// Every message: "cps: ", the file, what happened, the system's reason; English under C,
// Japanese under ja_JP.UTF-8 (the program's own wording for the file errors).
TEST_F(CliConventionsTest, MessagesInTheLocalesLanguage) {
    Text("in", "input");
    Text("bad.enc", "xy");
    fs::create_directory(PathOf("dir"));
    struct Case {
        std::vector<std::string> Args;
        int Status;
        std::string English;
        std::string Japanese;
    };
    const Case cases[] = {
        {{"encode", "nope"},
         1,
         "cps: nope: cannot open: No such file or directory\n",
         "cps: ファイル nope は開けません: そのようなファイルやディレクトリはありません\n"},
        {{"encode", "in", "-o", "no/in.enc"},
         1,
         "cps: no/in.enc: cannot create: No such file or directory\n",
         "cps: ファイル no/in.enc を作成できません: "
         "そのようなファイルやディレクトリはありません\n"},
        {{"encode", "in", "-o", "/dev/full"},
         1,
         "cps: /dev/full: cannot write: No space left on device\n",
         "cps: ファイル /dev/full に書き込めません: デバイスに空き領域がありません\n"},
        {{"encode", "in", "-o", "bad.enc"},
         1,
         "cps: bad.enc: already exists; use -f to replace it\n",
         "cps: bad.enc: すでに存在します。置き換えるには -f を指定してください\n"},
        {{"encode", "dir"},
         1,
         "cps: dir: is a folder (use -r to handle the files in it)\n",
         "cps: dir: フォルダです (中のファイルを処理するには -r を指定してください)\n"},
        {{"decode", "-c", "huffman", "bad.enc"},
         1,
         "cps: bad.enc: Data error .  Not Huffman encoded data .\n",
         "cps: bad.enc: Data error .  Not Huffman encoded data .\n"},
        {{"encode", "--rm", "in", "-o", "/dev/null"},
         0,
         "cps: in: kept, since the output is not a file of its own\n",
         "cps: in: 出力が独立したファイルではないため、入力を残します\n"},
        {{"archive", "list", "nope.cps"},
         1,
         "cps: nope.cps: cannot open: No such file or directory\n",
         "cps: ファイル nope.cps は開けません: そのようなファイルやディレクトリはありません\n"},
        {{"archive", "test", "/dev/zero"},
         1,
         "cps: /dev/zero: cannot open: not a regular file\n",
         "cps: ファイル /dev/zero は開けません: 通常のファイルではありません\n"},
        {{"archive", "create", "in", "-o", "/proc/no/a.cps"},
         1,
         "cps: /proc/no: nothing is created in the system folder /proc; name another output, or - "
         "for standard output\n",
         "cps: /proc/no: システムのフォルダ /proc には何も作成しません。別の出力先か、標準出力なら "
         "- を指定してください\n"},
        {{"bogus"},
         2,
         "cps: unknown command bogus (the commands: ",
         "cps: 不明なコマンド bogus です (コマンド: "},
        {{"archive", "bogus"},
         2,
         "cps: unknown command bogus (the commands: create, extract, list, test)\nUsage: cps "
         "archive ",
         "cps: 不明なコマンド bogus です (コマンド: create, extract, list, test)\n使い方: cps "
         "archive "},
        // Usage errors, also those the argument parser finds, then the usage line.
        {{},
         2,
         "cps: a command is required (the commands: encode, decode",
         "cps: コマンドを指定してください (コマンド: encode, decode"},
        {{"encode", "--bogus", "in"},
         2,
         "cps: unknown option --bogus\nUsage: cps encode [OPTIONS] [FILE...]\n",
         "cps: 不明なオプション --bogus です\n使い方: cps encode [OPTIONS] [FILE...]\n"},

        {{"encode", "in", "-o"},
         2,
         "cps: --output needs a value\n",
         "cps: --output には値が必要です\n"},
        {{"encode", "--dic-size", "1536", "in"},
         2,
         "cps: --dic-size: 1536 is not allowed (allowed: 1024..65536, a multiple of 1024)\n",
         "cps: --dic-size: 1536 は指定できません (指定できる値: 1024..65536、1024 の倍数)\n"},
        {{"decode", "-c", "nope", "bad.enc"},
         2,
         "cps: --coder: nope is not allowed (allowed: {huffman,lz77,",
         "cps: --coder: nope は指定できません (指定できる値: {huffman,lz77,"},
        {{"encode", "-k", "--rm", "in"},
         2,
         "cps: -k and --rm contradict each other\n",
         "cps: -k と --rm は同時に指定できません\n"},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(JoinedArgs(c.Args));
        for (const bool ja : {false, true}) {
            const TToolRun run = InLanguage(ja).Run(c.Args);
            const std::string& want = ja ? c.Japanese : c.English;
            EXPECT_EQ(run.Status, c.Status) << ja;
            EXPECT_EQ(run.Err.substr(0, want.size()), want) << ja;
        }
    }
}

// The help and the per-file summary (-v) speak one language too: headings, units, times.
TEST_F(CliConventionsTest, HelpAndSummaryInTheLocalesLanguage) {
    Text("in", "some input, some input, some input");
    struct Case {
        std::vector<std::string> Args;
        bool Japanese;
        std::vector<std::string> Present;
        std::vector<std::string> Absent;
    };
    const Case cases[] = {
        {{"encode", "--help"},
         false,
         {"Usage: cps encode", "\nOptions:\n", "\nlz77 options:\n", "\nblock options:\n",
          "1024..65536, a multiple of 1024"},
         {}},
        {{"encode", "--help"},
         true,
         {"使い方: cps encode", "\nオプション:\n", "\nlz77 のオプション:\n",
          "\nblock のオプション:\n", "1024..65536、1024 の倍数"},
         {"Usage", "Options", "options:", "a multiple"}},
        {{"help"}, true, {"\nコマンド:\n"}, {"Subcommands", "Options"}},
        {{"encode", "-v", "in", "-o", "/dev/null"}, false, {" bytes (", " s\n"}, {"秒"}},
        {{"encode", "-v", "in", "-o", "/dev/null"},
         true,
         {" バイト (", " 秒\n"},
         {"bytes", " s\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(JoinedArgs(c.Args) + (c.Japanese ? "(ja)" : "(C)"));
        const TToolRun run = InLanguage(c.Japanese).Run(c.Args);
        EXPECT_EQ(run.Status, 0) << run.Err;
        const std::string shown = run.Out + run.Err;
        for (const std::string& text : c.Present)
            EXPECT_NE(shown.find(text), std::string::npos) << text << " missing in\n" << shown;
        for (const std::string& text : c.Absent)
            EXPECT_EQ(shown.find(text), std::string::npos) << text << " found in\n" << shown;
    }
}

// The commands below `path` as its English help lists them, each with its path.
std::vector<std::vector<std::string>> CommandPaths(const testing::TTool& tool,
                                                   const std::vector<std::string>& path) {
    std::vector<std::string> args = path;
    args.push_back("--help");
    const std::string help = tool.Run(args).Out;
    std::vector<std::vector<std::string>> found{path};
    const std::size_t heading = help.find("\nSubcommands:\n");
    if (heading == std::string::npos) return found;
    std::size_t at = heading + 14;
    while (at < help.size() && help.compare(at, 2, "  ") == 0) {
        const std::size_t end = help.find('\n', at);
        const std::size_t name = help.find_first_not_of(' ', at);
        std::vector<std::string> sub = path;
        sub.push_back(help.substr(name, help.find(' ', name) - name));
        for (auto& p : CommandPaths(tool, sub)) found.push_back(p);
        at = end == std::string::npos ? help.size() : end + 1;
    }
    return found;
}

// The text of a help line that a language translates: an indented line's description (after
// the option, argument or command and two blanks, or the whole of a continuation line), or a
// line of its own (the command's summary, the footer); empty for usage lines and headings.
std::string Described(const std::string& line) {
    if (line.empty() || line.rfind("Usage:", 0) == 0 || line.back() == ':') return "";
    if (line[0] != ' ') return line;
    const std::size_t first = line.find_first_not_of(' ');
    if (first >= 20) return line.substr(first); // a description wrapped below a long name
    const std::size_t gap = line.find("  ", first);
    if (gap == std::string::npos) return "";
    const std::size_t text = line.find_first_not_of(' ', gap);
    return text == std::string::npos ? "" : line.substr(text);
}

// Every command's help, the archive's subcommands included, is in the locale's language: no
// English description, summary or footer is left in the Japanese help.
TEST_F(CliConventionsTest, EveryCommandsHelpIsTranslated) {
    const TToolRun probe = InLanguage(true).Run({"--help"});
    if (probe.Out.find("使い方") == std::string::npos)
        GTEST_SKIP() << "the Japanese catalogue is not built beside cps";
    const auto paths = CommandPaths(Tool, {});
    ASSERT_GT(paths.size(), 12u); // the tool, its commands, and archive's four
    for (const std::vector<std::string>& path : paths) {
        std::vector<std::string> args = path;
        args.push_back("--help");
        SCOPED_TRACE(JoinedArgs(args));
        const TToolRun english = InLanguage(false).Run(args);
        const TToolRun japanese = InLanguage(true).Run(args);
        ASSERT_EQ(english.Status, 0);
        ASSERT_EQ(japanese.Status, 0);
        EXPECT_EQ(japanese.Err, "");
        EXPECT_EQ(japanese.Out.find(" options:\n"), std::string::npos) << japanese.Out;
        std::size_t at = 0;
        while (at < english.Out.size()) {
            const std::size_t end = english.Out.find('\n', at);
            const std::string line = english.Out.substr(at, end - at);
            at = end == std::string::npos ? english.Out.size() : end + 1;
            const std::string text = Described(line);
            // Words a language keeps (a version line, a list of names) have no lower-case word.
            if (text.find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos) continue;
            EXPECT_EQ(japanese.Out.find(text), std::string::npos)
                << "untranslated: " << text << "\n"
                << japanese.Out;
        }
    }
    // The archive's help in English is as it was written.
    const TToolRun create = InLanguage(false).Run({"archive", "create", "--help"});
    EXPECT_NE(create.Out.find("Build an archive of files and folders that lie in one folder\n"),
              std::string::npos);
    EXPECT_NE(create.Out.find("  --threads INT:0..256=0      Threads coding files, this one "
                              "included (0: one per processor the run may use, at most 8); the "
                              "archive's bytes do not depend on it\n"),
              std::string::npos)
        << create.Out;
    EXPECT_NE(create.Out.find("\nlz77 options:\n"), std::string::npos);
}

// The long flags of a help text: option lines whose names are followed by no type.
std::vector<std::string> LongFlags(const std::string& help) {
    std::vector<std::string> flags;
    std::size_t at = 0;
    while (at < help.size()) {
        std::size_t end = help.find('\n', at);
        if (end == std::string::npos) end = help.size();
        const std::string line = help.substr(at, end - at);
        at = end + 1;
        if (line.rfind("  -", 0) != 0) continue;
        const std::size_t namesEnd = line.find(' ', 2);
        if (namesEnd != std::string::npos && line.compare(namesEnd, 2, "  ") != 0) continue;
        std::string names = line.substr(2, namesEnd == std::string::npos ? namesEnd : namesEnd - 2);
        names += ',';
        for (std::size_t from = 0, comma; (comma = names.find(',', from)) != std::string::npos;
             from = comma + 1) {
            const std::string name = names.substr(from, comma - from);
            if (name.rfind("--", 0) == 0) flags.push_back(name);
        }
    }
    return flags;
}

// A flag takes no value: every long flag of every command, given "=VALUE", is a usage error
// naming it, before anything is read or written; "--flag=true" stays the flag.
TEST_F(CliConventionsTest, EveryFlagRefusesAValue) {
    Text("in", "some input, some input, some input");
    std::size_t flags = 0;
    for (const std::vector<std::string>& path : CommandPaths(Tool, {})) {
        std::vector<std::string> help = path;
        help.push_back("--help");
        for (const std::string& flag : LongFlags(Cps(help).Out)) {
            for (const char* value : {"1", "0", "no", "bogus"}) {
                std::vector<std::string> args = path;
                args.push_back(flag + "=" + value);
                args.push_back("in");
                SCOPED_TRACE(JoinedArgs(args));
                const TToolRun run = Cps(args);
                EXPECT_EQ(run.Status, 2);
                EXPECT_EQ(run.Err.rfind("cps: " + flag + " takes no value\n", 0), 0u) << run.Err;
                EXPECT_EQ(run.Out, "");
            }
            ++flags;
        }
    }
    EXPECT_GT(flags, 40u); // --help of every command, --raw, --store, --fast ...
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(Scratch.Path())) ++files;
    EXPECT_EQ(files, 1u); // "in" alone: nothing was written

    // What --raw=3 did before: a bare stream; now nothing, and the flag itself still works.
    EXPECT_EQ(Cps({"encode", "--raw=3", "in"}).Status, 2);
    EXPECT_FALSE(fs::exists(PathOf("in.enc")));
    const TToolRun japanese = InLanguage(true).Run({"archive", "create", "--store=0", "in"});
    EXPECT_EQ(japanese.Status, 2);
    EXPECT_EQ(japanese.Err.rfind("cps: --store は値を取りません\n", 0), 0u) << japanese.Err;
    // A short flag takes none either: the "=" is read as an option of its own.
    const TToolRun shortFlag = Cps({"encode", "-f=1", "in"});
    EXPECT_EQ(shortFlag.Status, 2);
    EXPECT_EQ(shortFlag.Err.rfind("cps: unknown option -=\n", 0), 0u) << shortFlag.Err;
    EXPECT_FALSE(fs::exists(PathOf("in.enc")));
    EXPECT_EQ(Cps({"encode", "--raw=true", "in"}).Status, 0);
    EXPECT_EQ(Cps({"decode", "-c", "compress", "--force", "in.enc"}).Status, 0);
    EXPECT_EQ(Text("in"), "some input, some input, some input");
}

TEST_F(CliConventionsTest, VersionHelpAndUnknownCommands) {
    const TToolRun version = Cps({"--version"});
    EXPECT_EQ(version.Status, 0);
    ASSERT_EQ(version.Out.rfind("cps ", 0), 0u) << version.Out;
    const std::string number = version.Out.substr(4, version.Out.find('\n') - 4);
    EXPECT_NE(number.find('.'), std::string::npos) << number;

    const TToolRun help = Cps({"help"});
    EXPECT_EQ(help.Status, 0);
    EXPECT_EQ(help.Out.rfind(version.Out, 0), 0u) << help.Out;
    EXPECT_NE(help.Out.find("Exit status: 0 success; 1"), std::string::npos);
    // The tool's own help with its commands, not the help of the command "help".
    EXPECT_NE(help.Out.find("Usage: cps [OPTIONS] SUBCOMMAND\n"), std::string::npos) << help.Out;
    EXPECT_NE(help.Out.find("\n  encode "), std::string::npos) << help.Out;
    EXPECT_NE(Cps({"help", "encode"}).Out.find("--recursive"), std::string::npos);
    EXPECT_NE(Cps({"help", "archive", "create"}).Out.find("Usage: cps archive create "),
              std::string::npos);

    const TToolRun bogus = Cps({"bogus"});
    EXPECT_EQ(bogus.Status, 2);
    EXPECT_EQ(bogus.Err.rfind("cps: unknown command bogus (the commands: encode, decode", 0), 0u)
        << bogus.Err;
    const TToolRun none = Cps({});
    EXPECT_EQ(none.Status, 2);
    EXPECT_NE(none.Err.find("Usage: cps"), std::string::npos);
}

} // namespace
} // namespace cps
