// The cps tool, run as a program in a scratch folder: round trips, the worked example bytes,
// standard input and output, default names, refusing to replace, the exact error messages and
// exit statuses, that failures leave nothing behind, and the listing bytes.
#include "cps/huffman.h"
#include "support/run_tool.h"
#include "support/stream_util.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace cps {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::DataKind;
using testing::FromHex;
using testing::MakeData;

const char* const kNotHuffman = "Data error .  Not Huffman encoded data .\n";
const char* const kNoSuchFile = "No such file or directory";

using TRun = testing::TToolRun;
using testing::ReadFileText;
using testing::WriteFileText;

// Copies by range, so zero bytes inside coded data survive; building the string from a C pointer
// would stop at the first one.
std::string AsText(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// What the library itself writes for `data`: the oracle of the tool's output.
std::string LibraryEncode(const std::string& data, bool allowStore) {
    THuffman h;
    // The setting has to be in place before Encode(); true corresponds to the tool run without
    // --no-store.
    h.SetAllowStore(allowStore);
    testing::Fill(h.InStream(), Bytes(data.begin(), data.end()));
    h.Encode();
    return AsText(testing::Contents(h.OutStream()));
}

// GoogleTest builds a new fixture object for each test, so no test sees files of another.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp() also keeps the test body from running, so an unbuilt tool shows as
        // skipped rather than failed.
        if (!Tool.Built()) GTEST_SKIP() << "the cps tool is not built: " << Tool.Program();
        ASSERT_TRUE(Scratch.Made());
        dir_ = Scratch.Path();
        // From here on the plain file names in the arguments resolve inside the scratch folder.
        Tool.SetFolder(dir_);
    }

    fs::path Path(const std::string& name) const { return dir_ / name; }

    // Runs cps in the scratch folder with `input` on standard input.
    TRun Cps(const std::vector<std::string>& args, const std::string& input = "") {
        return Tool.Run(args, input);
    }

    // The names in the scratch folder (temporary files left behind would show here).
    std::vector<std::string> Listing() const {
        // The iterator delivers entries in no fixed order, so the names are sorted before tests
        // compare whole lists. Names with a leading dot are included, which
        // InterruptLeavesNoTemporaryFile depends on.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    testing::TScratchFolder Scratch{"cps-cli-test"};
    testing::TTool Tool;
    // Empty until SetUp() fills it, so Path() gives scratch paths only from then on.
    fs::path dir_;
};

TEST_F(CliTest, HuffmanRoundTripsByteForByte) {
    struct Case {
        DataKind Kind;
        std::size_t Size;
        bool NoStore;
    };
    const Case cases[] = {{DataKind::Text, 0, false},         {DataKind::Text, 1, true},
                          {DataKind::Text, 50000, false},     {DataKind::Random, 20000, false},
                          {DataKind::Random, 20000, true},    {DataKind::Runs, 70000, true},
                          {DataKind::FewSymbols, 3000, false}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::DataKindName(c.Kind) + std::string(" ") + std::to_string(c.Size));
        const std::string data = AsText(MakeData(c.Kind, c.Size, 17 + n));
        const std::string name = "in" + std::to_string(n++);
        WriteFileText(Path(name), data);
        std::vector<std::string> args{"encode", "--raw", "-c", "huffman", name};
        if (c.NoStore) args.push_back("--no-store");
        TRun enc = Cps(args);
        ASSERT_EQ(enc.Status, 0) << enc.Err;
        EXPECT_EQ(enc.Err, "");
        EXPECT_EQ(ReadFileText(Path(name + ".enc")), LibraryEncode(data, !c.NoStore));
        TRun dec = Cps({"decode", "-c", "huffman", name + ".enc", "-o", name + ".out"});
        ASSERT_EQ(dec.Status, 0) << dec.Err;
        EXPECT_EQ(ReadFileText(Path(name + ".out")), data);
    }
}

TEST_F(CliTest, WorkedExampleBytes) {
    WriteFileText(Path("abra"), "ABRACADABRA");
    ASSERT_EQ(Cps({"encode", "--raw", "-c", "huffman", "--no-store", "abra", "-o", "coded"}).Status,
              0);
    EXPECT_EQ(ReadFileText(Path("coded")),
              AsText(FromHex("09 00 00 00 1F 05 41 42 52 43 44 01 01 00 00 00 00 52 73 29")));
    // With the stored fallback (the default) the 20 coded bytes lose to the 15-byte stored form.
    ASSERT_EQ(Cps({"encode", "--raw", "-c", "huffman", "abra", "-o", "stored"}).Status, 0);
    EXPECT_EQ(ReadFileText(Path("stored")), AsText(FromHex("2C 00 00 00")) + "ABRACADABRA");
}

TEST_F(CliTest, StandardInputAndOutput) {
    const std::string data = AsText(MakeData(DataKind::Text, 30000, 5));
    TRun enc = Cps({"encode", "--raw", "-c", "huffman", "-"}, data); // no -o: standard output
    ASSERT_EQ(enc.Status, 0) << enc.Err;
    EXPECT_EQ(enc.Out, LibraryEncode(data, true));
    TRun dec = Cps({"decode", "-c", "huffman", "-", "-o", "-"}, enc.Out);
    ASSERT_EQ(dec.Status, 0) << dec.Err;
    EXPECT_EQ(dec.Out, data);
    // A named input to standard output, and standard input to a named output.
    WriteFileText(Path("t.enc"), enc.Out);
    EXPECT_EQ(Cps({"decode", "-c", "huffman", "t.enc", "-o", "-"}).Out, data);
    ASSERT_EQ(Cps({"decode", "-c", "huffman", "-", "-o", "from-stdin"}, enc.Out).Status, 0);
    EXPECT_EQ(ReadFileText(Path("from-stdin")), data);
}

TEST_F(CliTest, DefaultOutputNames) {
    WriteFileText(Path("notes.txt"), "some notes, some notes");
    ASSERT_EQ(Cps({"encode", "-c", "huffman", "notes.txt"}).Status, 0);
    ASSERT_TRUE(fs::exists(Path("notes.txt.enc")));
    fs::rename(Path("notes.txt"), Path("original"));
    ASSERT_EQ(Cps({"decode", "-c", "huffman", "notes.txt.enc"}).Status, 0);
    EXPECT_EQ(ReadFileText(Path("notes.txt")), "some notes, some notes");

    // A name without ".enc" after a name gives no decoded name: that file fails, nothing
    // written, and the message says which of the two it is.
    WriteFileText(Path(".enc"), "x");
    const std::pair<const char*, const char*> cases[] = {
        {"original", "the name does not end in \".enc\", so there is no output name"},
        {".enc", "the name is only \".enc\", with nothing before it"},
    };
    for (const auto& [name, reason] : cases) {
        TRun run = Cps({"decode", "-c", "huffman", name});
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Err.rfind(std::string("cps: ") + name + ": " + reason, 0), 0) << run.Err;
    }
    // Nor is ".enc" encoded into ".enc.enc" without -f.
    EXPECT_EQ(Cps({"encode", ".enc"}).Err,
              "cps: .enc: already ends in .enc; use -f to encode it again\n");
    EXPECT_EQ(Listing(),
              (std::vector<std::string>{".enc", "notes.txt", "notes.txt.enc", "original"}));
}

TEST_F(CliTest, ReplacesAnExistingOutputOnlyWithForce) {
    WriteFileText(Path("a"), "aaaaaaaaab");
    WriteFileText(Path("a.enc"), "precious");
    TRun refused = Cps({"encode", "-c", "huffman", "a"});
    EXPECT_EQ(refused.Status, 1);
    EXPECT_NE(refused.Err.find("a.enc"), std::string::npos) << refused.Err;
    EXPECT_EQ(ReadFileText(Path("a.enc")), "precious");

    ASSERT_EQ(Cps({"encode", "--raw", "-c", "huffman", "-f", "a"}).Status, 0);
    EXPECT_EQ(ReadFileText(Path("a.enc")), LibraryEncode("aaaaaaaaab", true));

    // Never the input itself, not even with -f.
    TRun self = Cps({"encode", "-c", "huffman", "-f", "a", "-o", "a"});
    EXPECT_EQ(self.Status, 1);
    EXPECT_EQ(ReadFileText(Path("a")), "aaaaaaaaab");
    EXPECT_EQ(Listing(), (std::vector<std::string>{"a", "a.enc"}));
}

TEST_F(CliTest, MissingInputGivesTheFileOpenMessage) {
    TRun run = Cps({"encode", "-c", "huffman", "absent.txt"});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Err, "cps: absent.txt: cannot open: " + std::string(kNoSuchFile) + "\n");
    TRun dec = Cps({"decode", "-c", "huffman", "absent.enc"});
    EXPECT_EQ(dec.Status, 1);
    EXPECT_EQ(dec.Err, "cps: absent.enc: cannot open: " + std::string(kNoSuchFile) + "\n");
    fs::create_directory(Path("folder"));
    EXPECT_EQ(Cps({"encode", "-c", "huffman", "folder", "-o", "x"}).Err,
              "cps: folder: is a folder (use -r to handle the files in it)\n");
    EXPECT_EQ(Listing(), std::vector<std::string>{"folder"});
}

TEST_F(CliTest, UnwritableOutputGivesTheFileCreationMessage) {
    WriteFileText(Path("in"), "input bytes");
    WriteFileText(Path("plainfile"), "");
    const std::pair<std::string, std::string> cases[] = {{"no-such-folder/in.enc", kNoSuchFile},
                                                         {"plainfile/in.enc", "Not a directory"}};
    for (const auto& [target, reason] : cases) {
        TRun run = Cps({"encode", "-c", "huffman", "in", "-o", target});
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Err, "cps: " + target + ": cannot create: " + reason + "\n");
    }
    fs::create_directory(Path("dir"));
    TRun onFolder = Cps({"encode", "-c", "huffman", "-f", "in", "-o", "dir"});
    EXPECT_EQ(onFolder.Status, 1);
    EXPECT_EQ(onFolder.Err, "cps: dir: cannot create: Is a directory\n");
    EXPECT_EQ(Listing(), (std::vector<std::string>{"dir", "in", "plainfile"}));
}

TEST_F(CliTest, DamagedInputGivesTheDataErrorAndLeavesNothing) {
    const std::string data = AsText(MakeData(DataKind::Text, 5000, 9));
    const std::string good = LibraryEncode(data, true);
    ASSERT_EQ(good[0] & 3, 1) << "the sample must take the coded form";
    WriteFileText(Path("longer.enc"), good + "x");
    WriteFileText(Path("shorter.enc"), good.substr(0, good.size() - 1));
    WriteFileText(Path("tiny.enc"), "ab");
    for (const char* name : {"longer.enc", "shorter.enc", "tiny.enc"}) {
        TRun run = Cps({"decode", "-c", "huffman", name});
        EXPECT_EQ(run.Status, 1) << name;
        EXPECT_EQ(run.Err, "cps: " + std::string(name) + ": " + kNotHuffman) << name;
    }
    // A failed run with -f does not touch the file it would have replaced.
    WriteFileText(Path("longer"), "kept");
    EXPECT_EQ(Cps({"decode", "-c", "huffman", "-f", "longer.enc"}).Status, 1);
    EXPECT_EQ(ReadFileText(Path("longer")), "kept");
    EXPECT_EQ(Listing(),
              (std::vector<std::string>{"longer", "longer.enc", "shorter.enc", "tiny.enc"}));
    // On standard input the message is the same and nothing is written to standard output.
    TRun piped = Cps({"decode", "-c", "huffman", "-"}, good + "x");
    EXPECT_EQ(piped.Status, 1);
    EXPECT_EQ(piped.Err, "cps: (standard input): " + std::string(kNotHuffman));
    EXPECT_EQ(piped.Out, "");
}

// Every signal that ends the tool takes the temporary output with it, not only the interrupts:
// a file size limit (SIGXFSZ), SIGQUIT, a user signal.
TEST_F(CliTest, EndingSignalsLeaveNoTemporaryFile) {
    // Standard input is a pipe that stays open, so the tool waits with its temporary output
    // created; the signal must take that file with it.
    const fs::path fifo = Path("..fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGXFSZ, SIGUSR1, SIGALRM}) {
        SCOPED_TRACE(strsignal(signal));
        int writer = ::open(fifo.c_str(), O_RDWR); // keeps the pipe open without blocking
        ASSERT_GE(writer, 0);
        ASSERT_EQ(::write(writer, "partial", 7), 7);
        testing::TToolChild child = Tool.Start({"encode", "-", "-o", "out.enc"}, fifo.string());
        ASSERT_TRUE(child.Started());
        bool tempSeen = false;
        for (int i = 0; i < 3000 && !tempSeen; ++i) { // up to 30 s on a loaded machine
            for (const std::string& name : Listing())
                tempSeen = tempSeen || name.rfind(".cps-", 0) == 0;
            if (!tempSeen) ::usleep(10000);
        }
        EXPECT_TRUE(tempSeen);
        ::kill(child.Pid(), signal);
        TRun run = child.Finish();
        ::close(writer);
        EXPECT_EQ(run.Status, 128 + signal);
        EXPECT_EQ(Listing(), std::vector<std::string>{"..fifo"});
    }
}

TEST_F(CliTest, WrongUsageExitsWithTwoAndAUsageText) {
    WriteFileText(Path("f"), "x");
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"unknown-command"},
        {"encode", "-c", "no-such-coder", "f"},
        {"encode", "f", "--no-such-option"},
        {"encode", "f", "g", "-o", "h"},
        {"listing", "f"},
        {"listing", "--initial", "--optimized", "f"},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const std::string& a : args) joined += a + " ";
        TRun run = Cps(args);
        EXPECT_EQ(run.Status, 2) << joined;
        EXPECT_NE(run.Err.find("Usage: cps"), std::string::npos) << joined << "\n" << run.Err;
    }
    EXPECT_EQ(Listing(), std::vector<std::string>{"f"});
}

TEST_F(CliTest, HelpDescribesTheOptions) {
    TRun top = Cps({"--help"});
    EXPECT_EQ(top.Status, 0);
    for (const char* command : {"encode", "decode", "listing"}) {
        EXPECT_NE(top.Out.find(command), std::string::npos) << command;
    }
    TRun encode = Cps({"encode", "--help"});
    EXPECT_EQ(encode.Status, 0);
    for (const char* option : {"--coder", "--output", "--force", "--no-store", "huffman"}) {
        EXPECT_NE(encode.Out.find(option), std::string::npos) << option;
    }
}

TEST_F(CliTest, ListingsAreTheLibrarysBytes) {
    // The empty string must stay last: the check after the loop expects list-me to be empty.
    const std::string inputs[] = {"ABRACADABRA", AsText(MakeData(DataKind::Text, 20000, 3)), ""};
    for (const std::string& data : inputs) {
        WriteFileText(Path("list-me"), data);
        THuffman h;
        // Has to precede Encode(), which then builds the node lists that are compared below.
        h.SetMakeNodeList(true);
        testing::Fill(h.InStream(), Bytes(data.begin(), data.end()));
        h.Encode();
        TRun initial = Cps({"listing", "--initial", "list-me"});
        TRun optimized = Cps({"listing", "--optimized", "list-me"});
        ASSERT_EQ(initial.Status, 0) << initial.Err;
        ASSERT_EQ(optimized.Status, 0) << optimized.Err;
        EXPECT_EQ(initial.Out, h.InitialNodeList());
        EXPECT_EQ(optimized.Out, h.OptimizedNodeList());
    }
    EXPECT_EQ(Cps({"listing", "--initial", "list-me"}).Out, ""); // empty file: no listing
    TRun abra = Cps({"listing", "--optimized", "-"}, "ABRACADABRA");
    // The heading is 66 characters plus CR and LF, so the first 68 bytes are exactly that line.
    EXPECT_EQ(abra.Out.substr(0, 68),
              "Index: Data: Frequency: BitLength: BitPattern: Parent: Left: Right\r\n");
}

} // namespace
} // namespace cps
