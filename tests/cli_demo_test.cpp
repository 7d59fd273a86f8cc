// `cps demo`, the window's commands on the console, run as a program: each coder command on a
// file of the test's own (exit status, the success message, the labels' sizes against the .enc
// and .dec files it wrote into the Data folder beside the executable, and the .enc bytes against
// `cps encode` with the same coder and preset), a missing file, and the archive demonstration
// writing its archive and restored folder on a desktop of the test's own and nowhere else; and
// --preset.
//
// The Data folder is shared with every other test that runs the tool or the window: inputs get
// names no other test uses (with the process id), and their .enc and .dec files are removed
// afterwards.
#include "frame/run_texts.h"
#include "support/run_tool.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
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

const char* const kSuccess = "   エンコード並びにデコードは成功しました。   ";
const char* const kHuffmanCaption4 =
    "エンコード時の最初のノード ( BitLength は最大32 ビット、BitPattern は語頭符号を使用 )";
const char* const kLZ77Caption4 = "LZ77 符号化時の一致データの一致長のハフマン分布と関連配列";

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The text after "NAME: " on the last line that starts so; empty when there is none.
std::string Shown(const std::string& out, const std::string& name) {
    std::istringstream in(out);
    std::string found;
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name + ": ", 0) == 0) found = line.substr(name.size() + 2);
    return found;
}

// The names below `folder`, relative, folders marked with a trailing "/".
std::set<std::string> TreeNames(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        names.insert(fs::relative(e.path(), folder).string() + (e.is_directory() ? "/" : ""));
    return names;
}

// The Data folder's names without the .enc and .dec files that commands (of any test) write.
std::set<std::string> SampleNames(const fs::path& data) {
    std::set<std::string> names;
    for (const std::string& n : TreeNames(data)) {
        const std::string ext = fs::path(n).extension().string();
        if (ext != ".enc" && ext != ".dec") names.insert(n);
    }
    return names;
}

class CliDemoTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Tool.Built()) GTEST_SKIP() << "the cps tool is not built: " << Tool.Program();
        ASSERT_TRUE(Scratch.Made());
        Data = fs::path(Tool.Program()).parent_path() / "Data";
        ASSERT_TRUE(fs::is_directory(Data)) << "the sample Data folder is not built: " << Data;
        Desktop = Scratch / "desktop";
        fs::create_directory(Desktop);
        Tool.SetFolder(Scratch.Path());
        Tool.SetEnv("XDG_DESKTOP_DIR", Desktop.string());
    }
    void TearDown() override {
        for (const std::string& stem : Stems) {
            fs::remove(Data / (stem + ".enc"));
            fs::remove(Data / (stem + ".dec"));
        }
    }

    // A file of the scratch folder with a name no other test's run uses.
    std::string Input(const std::string& tag, const Bytes& data) {
        const std::string stem = "cli-demo-" + std::to_string(::getpid()) + "-" + tag;
        Stems.push_back(stem);
        WriteFileBytes(Scratch / (stem + ".txt"), data);
        return stem;
    }

    testing::TScratchFolder Scratch{"cps-cli-demo"};
    testing::TTool Tool;
    fs::path Data, Desktop;
    std::vector<std::string> Stems;
};

TEST_F(CliDemoTest, EachCoderCommandRoundTripsAndShowsTheSizesOfItsFiles) {
    struct Case {
        const char* Command;
        DataKind Kind;
        std::size_t Size;
        const char* Caption4;
    };
    const Case cases[] = {
        {"huffman", DataKind::Text, 20000, kHuffmanCaption4},
        {"lz77", DataKind::Mixed, 30000, kLZ77Caption4},
        {"lz77+huffman", DataKind::Text, 25000, kHuffmanCaption4},
        {"huffman+lz77", DataKind::Periodic, 15000, kHuffmanCaption4},
        {"compress", DataKind::Mixed, 150000, kHuffmanCaption4}, // more than two blocks
        {"huffman", DataKind::Text, 0, kHuffmanCaption4},        // empty: ratio "∞"
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Command) + " " + std::to_string(c.Size));
        const Bytes data = MakeData(c.Kind, c.Size, 40 + n);
        const std::string stem = Input(std::to_string(n++), data);
        const fs::path input = Scratch / (stem + ".txt");
        const fs::path enc = Data / (stem + ".enc"), dec = Data / (stem + ".dec");

        const TToolRun run = Tool.Run({"demo", c.Command, stem + ".txt"});
        ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
        EXPECT_EQ(run.Err, "");
        EXPECT_TRUE(Contains(run.Out, std::string("[Cps] message\n") + kSuccess + "\n")) << run.Out;
        EXPECT_EQ(Shown(run.Out, "Label4"), c.Caption4);
        ASSERT_TRUE(fs::exists(enc) && fs::exists(dec));

        // A relative FILE is the current folder's, shown as the dialog would hand it over.
        EXPECT_EQ(Shown(run.Out, "Edit1"), input.string());
        EXPECT_EQ(Shown(run.Out, "Edit2"), enc.string());
        EXPECT_EQ(Shown(run.Out, "Edit3"), dec.string());
        const std::string ratio = RatioText(static_cast<std::int64_t>(fs::file_size(enc)),
                                            static_cast<std::int64_t>(data.size()));
        EXPECT_EQ(Shown(run.Out, "Label1"),
                  "1) 対象ファイル : " + std::to_string(data.size()) + " バイト");
        EXPECT_EQ(Shown(run.Out, "Label2"), "2) 1) をエンコード ( 符号化 ) したファイル : " +
                                                std::to_string(fs::file_size(enc)) +
                                                " バイト ( 圧縮率 : " + ratio + " % )");
        EXPECT_EQ(Shown(run.Out, "Label3"), "3) 2) をデコード ( 複号化 ) したファイル : " +
                                                std::to_string(fs::file_size(dec)) + " バイト");
        EXPECT_TRUE(Contains(run.Out, "   圧縮率は " + ratio + " % です。   "));
        EXPECT_TRUE(ReadFileBytes(dec) == data);

        // The window's coders are configured as the tool's: the same .enc bytes. (The window
        // keeps the block coder's own defaults, which the tool's compress changes.)
        std::vector<std::string> encode{"encode",      "--raw", "-c",       c.Command,
                                        stem + ".txt", "-o",    "tool.enc", "-f"};
        if (std::string(c.Command) == "compress")
            encode.insert(encode.end(),
                          {"--block-size", "65536", "--give-up", "95", "--preset", "ratio"});
        ASSERT_EQ(Tool.Run(encode).Status, 0);
        EXPECT_TRUE(ReadFileBytes(Scratch / "tool.enc") == ReadFileBytes(enc));
    }
}

// --preset selects the radio button before the command, so the LZ77 coders search as the preset
// says: the .enc bytes are those of `cps encode` with that preset, and differ from the start
// configuration's.
TEST_F(CliDemoTest, PresetChangesTheLZ77Search) {
    const Bytes data = MakeData(DataKind::Text, 40000, 77);
    for (const char* preset : {"speed", "balanced"}) {
        SCOPED_TRACE(preset);
        const std::string stem = Input(preset, data);
        const TToolRun run = Tool.Run({"demo", "lz77", stem + ".txt", "--preset", preset});
        ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
        ASSERT_EQ(Tool.Run({"encode", "--raw", "-c", "lz77", "--preset", preset, stem + ".txt",
                            "-o", "preset.enc", "-f"})
                      .Status,
                  0);
        ASSERT_EQ(
            Tool.Run({"encode", "--raw", "-c", "lz77", stem + ".txt", "-o", "ratio.enc", "-f"})
                .Status,
            0);
        const Bytes demo = ReadFileBytes(Data / (stem + ".enc"));
        EXPECT_TRUE(demo == ReadFileBytes(Scratch / "preset.enc"));
        EXPECT_FALSE(demo == ReadFileBytes(Scratch / "ratio.enc"));
    }
}

TEST_F(CliDemoTest, AMissingFileEndsInTheErrorBoxWithExitStatusOne) {
    const std::string stem = "cli-demo-" + std::to_string(::getpid()) + "-missing";
    Stems.push_back(stem);
    for (const char* command : {"huffman", "lz77", "compress"}) {
        SCOPED_TRACE(command);
        const TToolRun run = Tool.Run({"demo", command, stem + ".txt"});
        EXPECT_EQ(run.Status, 1);
        EXPECT_TRUE(Contains(run.Out, "[Cps] error\nファイル " +
                                          (Scratch / (stem + ".txt")).string() + " は開けません"))
            << run.Out;
        EXPECT_FALSE(Contains(run.Out, kSuccess));
        EXPECT_FALSE(fs::exists(Data / (stem + ".enc")));
        EXPECT_FALSE(fs::exists(Data / (stem + ".dec")));
    }
    EXPECT_EQ(Tool.Run({"demo", "archiver", "some-file"}).Status, 2) << "archiver takes no FILE";
    EXPECT_EQ(Tool.Run({"demo", "no-such-command"}).Status, 2);
}

TEST_F(CliDemoTest, ArchiverBuildsAndRestoresOnTheDesktopOnly) {
    // What the demonstration archives: the Data folder's *.txt and *.pas files and Data2 with
    // everything below it.
    std::set<std::string> expected;
    std::size_t files = 0;
    for (const std::string& n : SampleNames(Data)) {
        const fs::path p(n);
        const bool top = p.parent_path().empty();
        if ((top && (p.extension() == ".txt" || p.extension() == ".pas")) ||
            n.rfind("Data2/", 0) == 0) {
            expected.insert(n);
            if (n.back() != '/') ++files;
        }
    }
    ASSERT_TRUE(expected.count("Sample.txt") && expected.count("Data2/")) << "the sample data";
    const std::set<std::string> dataBefore = SampleNames(Data);
    const std::set<std::string> hereBefore = TreeNames(Scratch.Path());

    for (const char* name : {"Sample", "Sample0"}) {
        SCOPED_TRACE(name);
        const TToolRun run = Tool.Run({"demo", "archiver"});
        ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
        const std::string archive = std::string(name) + ".cps";
        EXPECT_TRUE(Contains(run.Out, "[Cps] message\n   " + std::to_string(files) +
                                          " 個のファイルを含む書庫ファイル " + archive +
                                          " をデスクトップに作成し   \n"))
            << run.Out;
        EXPECT_TRUE(Contains(run.Out, "   次に " + archive + " をデスクトップのフォルダ " + name +
                                          " 内に復元しました。\n"))
            << run.Out;
        EXPECT_EQ(Shown(run.Out, "OpenFolder"), (Desktop / name).string());
        ASSERT_TRUE(fs::is_regular_file(Desktop / archive));
        EXPECT_EQ(TreeNames(Desktop / name), expected);
        for (const std::string& n : expected) {
            if (n.back() == '/') continue;
            EXPECT_TRUE(ReadFileBytes(Desktop / name / n) == ReadFileBytes(Data / n)) << n;
        }
    }
    // Two archives and two restored folders on the desktop, and nothing written anywhere else.
    EXPECT_EQ(testing::ReadFileBytes(Desktop / "Sample.cps"),
              testing::ReadFileBytes(Desktop / "Sample0.cps"));
    std::set<std::string> top;
    for (const auto& e : fs::directory_iterator(Desktop)) top.insert(e.path().filename());
    EXPECT_EQ(top, (std::set<std::string>{"Sample", "Sample.cps", "Sample0", "Sample0.cps"}));
    std::set<std::string> hereAfter = TreeNames(Scratch.Path());
    for (auto it = hereAfter.begin(); it != hereAfter.end();)
        it = it->rfind("desktop/", 0) == 0 && *it != "desktop/" ? hereAfter.erase(it)
                                                                : std::next(it);
    EXPECT_EQ(hereAfter, hereBefore);
    EXPECT_EQ(SampleNames(Data), dataBefore);
}

// An installed program whose samples are read-only (folders of mode 555, files of 444), run
// by an ordinary user: the samples are copied into the user's data folder, and `cps demo
// huffman` finds Sample.txt there and writes its files beside it. Run as nobody when the test
// runs as root (root could write into a read-only copy and would hide the fault).
TEST_F(CliDemoTest, AReadOnlyInstallWorksForAnOrdinaryUser) {
    const bool root = ::geteuid() == 0;
    const std::string setpriv = "/usr/bin/setpriv";
    if (root && !testing::IsExecutable(setpriv))
        GTEST_SKIP() << "running as root without setpriv: no ordinary user to run as";
    const fs::path top = Scratch / "install";
    const fs::path prefix = top / "prefix";
    const fs::path samples = prefix / "share" / "cps" / "Data";
    fs::create_directories(prefix / "bin");
    fs::create_directories(samples / "Data2");
    fs::copy_file(Tool.Program(), prefix / "bin" / "cps");
    const Bytes sample = MakeData(DataKind::Text, 4000, 61);
    WriteFileBytes(samples / "Sample.txt", sample);
    WriteFileBytes(samples / "Data2" / "a.pas", MakeData(DataKind::Text, 300, 62));
    const fs::path home = top / "home";
    fs::create_directories(home);
    using P = fs::perms;
    const P readOnlyFolder = P::owner_read | P::owner_exec | P::group_read | P::group_exec |
                             P::others_read | P::others_exec;
    const P readOnlyFile = P::owner_read | P::group_read | P::others_read;
    for (const fs::path& f : {samples / "Sample.txt", samples / "Data2" / "a.pas"})
        fs::permissions(f, readOnlyFile);
    for (const fs::path& d : {samples / "Data2", samples}) fs::permissions(d, readOnlyFolder);
    // The way down to the install open to everyone, the home the user's own.
    for (fs::path d = top; d != Scratch.Path().parent_path(); d = d.parent_path())
        fs::permissions(d, readOnlyFolder, fs::perm_options::add);
    std::vector<std::string> args{(prefix / "bin" / "cps").string(), "demo", "huffman"};
    testing::TTool tool(args.front());
    if (root) {
        ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
        args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups"});
        tool = testing::TTool(setpriv);
    } else {
        args.erase(args.begin());
    }
    tool.SetFolder(home);
    tool.SetEnv("HOME", home.string());
    tool.SetEnv("XDG_DATA_HOME", (home / "share").string());
    const TToolRun run = tool.Run(args);
    EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
    EXPECT_TRUE(Contains(run.Out, kSuccess)) << run.Out;
    const fs::path own = home / "share" / "cps" / "Data";
    EXPECT_EQ(ReadFileBytes(own / "Sample.txt"), sample);
    EXPECT_TRUE(fs::exists(own / "Data2" / "a.pas"));
    EXPECT_TRUE(fs::exists(own / "Sample.enc"));
    EXPECT_TRUE(fs::exists(own / "Sample.dec"));
}

} // namespace
} // namespace cps
