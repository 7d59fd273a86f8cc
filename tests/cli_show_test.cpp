// `cps show`: the summaries and SVG views of the three coders with the coder options of `cps
// encode` (the sizes they report are the sizes `cps encode --raw` writes with the same
// options), the output policy, the coder's own message for a file it refuses, usage errors, and
// the summary in Japanese.
#include "support/run_tool.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace cps {
namespace {

using TRun = testing::TToolRun;

class CliShowTest : public testing::TToolTest {
protected:
    CliShowTest() : TToolTest("cps-cli-show") {}

    TRun Cps(const std::string& arguments) const { return Tool.Shell("\"$CPS\" " + arguments); }

    // The size of the bare stream `cps encode --raw` writes for in.bin with these options.
    std::string RawSize(const std::string& options) const {
        const TRun run = Cps("encode --raw " + options + " -o - in.bin | wc -c");
        EXPECT_EQ(run.Status, 0) << run.Err;
        return std::to_string(std::stoll(run.Out));
    }
};

TEST_F(CliShowTest, SummariesGiveTheSizesTheCodersWrite) {
    Write("in.bin", testing::MakeData(testing::DataKind::Mixed, 120000, 3));
    struct TCase {
        const char* Show;    // the show command and its options
        const char* Encode;  // the same coder and options for cps encode
        const char* Written; // what precedes the size in the summary
    } cases[] = {
        {"huffman", "-c huffman", "written: "},
        {"huffman --no-store", "-c huffman --no-store", "written: "},
        {"lz77", "-c lz77", " -> "},
        {"lz77 --preset speed --dic-size 8192", "-c lz77 --preset speed --dic-size 8192", " -> "},
        {"lz77 --preset max", "-c lz77 --preset max", " -> "},
        {"compress --block-size 16384", "--block-size 16384", " -> "},
        {"compress --preset speed --threads 1", "--preset speed --threads 1", " -> "},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Show);
        const TRun run = Cps(std::string("show ") + c.Show + " in.bin");
        ASSERT_EQ(run.Status, 0) << run.Err;
        EXPECT_EQ(run.Err, "");
        const std::string size = RawSize(c.Encode);
        EXPECT_NE(run.Out.find(c.Written + size + " bytes"), std::string::npos)
            << run.Out << "\nexpected " << size;
    }
    const TRun huffman = Cps("show huffman in.bin");
    EXPECT_NE(huffman.Out.find("entropy "), std::string::npos);
    EXPECT_NE(huffman.Out.find("symbols by code length:"), std::string::npos);
    const TRun lz77 = Cps("show lz77 in.bin");
    EXPECT_NE(lz77.Out.find("tokens: "), std::string::npos);
    const TRun compress = Cps("show compress --block-size 16384 in.bin");
    // 120000 bytes: six blocks of 16384 and a last one of the rest.
    EXPECT_NE(compress.Out.find("in 7 blocks of 16384 bytes"), std::string::npos) << compress.Out;
}

TEST_F(CliShowTest, WritesSvgByTheOutputPolicy) {
    Write("in.bin", testing::MakeData(testing::DataKind::Text, 20000, 4));
    for (const char* kind : {"huffman", "lz77", "compress"}) {
        SCOPED_TRACE(kind);
        const std::string out = std::string(kind) + ".svg";
        TRun run = Cps(std::string("show ") + kind + " in.bin -o " + out);
        ASSERT_EQ(run.Status, 0) << run.Err;
        EXPECT_EQ(run.Out, "");
        const std::string svg = testing::ReadFileText(PathOf(out));
        EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
        EXPECT_NE(svg.find("cps show " + std::string(kind) + " \xE2\x80\x94 in.bin"),
                  std::string::npos);
        if (Tool.Shell("command -v xmllint").Status == 0) {
            EXPECT_EQ(Tool.Shell("xmllint --noout --nonet " + out).Status, 0);
        }
        // An existing output is kept without -f, replaced with it; - is standard output.
        run = Cps(std::string("show ") + kind + " in.bin -o " + out);
        EXPECT_EQ(run.Status, 1);
        EXPECT_NE(run.Err.find(out), std::string::npos) << run.Err;
        EXPECT_EQ(Cps(std::string("show ") + kind + " in.bin -f -o " + out).Status, 0);
        run = Cps(std::string("show ") + kind + " in.bin -o -");
        EXPECT_EQ(run.Status, 0);
        EXPECT_EQ(run.Out, svg);
    }
    // The token map's window and the data attributes a page reads.
    const TRun window = Cps("show lz77 in.bin --from 5000 --bytes 100 -o -");
    ASSERT_EQ(window.Status, 0) << window.Err;
    EXPECT_NE(window.Out.find("class=\"match\" data-pos=\""), std::string::npos);
    EXPECT_NE(window.Out.find("previous window --from 4"), std::string::npos);
}

TEST_F(CliShowTest, StandardInputAndAnOddName) {
    const std::string name = "odd <&> \x01 \xFF name.txt";
    Write(name, testing::MakeData(testing::DataKind::Text, 3000, 1));
    const TRun run = Cps("show huffman 'odd <&> \x01 \xFF name.txt' -o -");
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Out.find("odd &lt;&amp;&gt; \xEF\xBF\xBD \xEF\xBF\xBD name.txt"),
              std::string::npos);
    const TRun piped = Cps("show lz77 - < 'odd <&> \x01 \xFF name.txt'");
    EXPECT_EQ(piped.Status, 0) << piped.Err;
    EXPECT_NE(piped.Out.find(" -> "), std::string::npos);
}

TEST_F(CliShowTest, RefusalsAndUsageErrors) {
    // A file the coder refuses: its own message, status 1. (A sparse file of 2^30 bytes: the
    // whole-stream coders read it whole, so this costs a gigabyte of memory for a moment.)
    {
        const int fd = ::open(PathOf("huge.bin").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
        ::close(fd);
        const TRun run = Cps("show huffman huge.bin");
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Err, "cps: huge.bin: Data error .  Input of 1073741824 bytes or more can not "
                           "be encoded .\n");
        ::unlink(PathOf("huge.bin").c_str());
    }
    TRun run = Cps("show lz77 missing.bin");
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find("missing.bin: cannot open"), std::string::npos) << run.Err;
    Write("in.bin", testing::FromString("abc"));
    for (const char* wrong :
         {"show", "show tree in.bin", "show lz77", "show lz77 --dic-size 1000 in.bin",
          "show huffman --preset speed in.bin", "show lz77 --bytes 0 in.bin"}) {
        SCOPED_TRACE(wrong);
        run = Cps(wrong);
        EXPECT_EQ(run.Status, 2) << run.Err;
    }
    EXPECT_EQ(Cps("help show lz77").Status, 0);
}

TEST_F(CliShowTest, ArchiveEntriesFromTheHeaders) {
    std::filesystem::create_directories(PathOf("src/sub"));
    Write("src/a.txt", testing::MakeData(testing::DataKind::Text, 5000, 1));
    Write("src/sub/b.bin", testing::MakeData(testing::DataKind::Random, 3000, 2));
    TRun run = Cps("archive create src -o a.cps");
    ASSERT_EQ(run.Status, 0) << run.Err;
    run = Cps("show archive a.cps");
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Out.find("a.cps: 2 files, 2 folders; 8000 bytes stored in "), std::string::npos)
        << run.Out;
    EXPECT_NE(run.Out.find("  src\\sub\\ (folder)\n"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("  src\\sub\\b.bin: 3000 -> 3004 bytes (100.1 %)\n"), std::string::npos)
        << run.Out; // random bytes: one stored block
    run = Cps("show archive a.cps -o -");
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(std::count(run.Out.begin(), run.Out.end(), '\n') > 0, true);
    std::size_t entries = 0;
    for (std::size_t at = 0; (at = run.Out.find("class=\"entry\"", at)) != std::string::npos; ++at)
        ++entries;
    EXPECT_EQ(entries, 4u);

    // Damaged after two entries: drawn up to there, then reported; no archive at all: the
    // archive reader's words.
    const testing::Bytes whole = Read("a.cps");
    Write("cut.cps", testing::Bytes(whole.begin(), whole.begin() + 60));
    run = Cps("show archive cut.cps");
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Out.find("(folder)"), std::string::npos) << run.Out;
    EXPECT_NE(run.Err.find("cut.cps: damaged archive: the walk stops at offset "),
              std::string::npos)
        << run.Err;
    Write("text.cps", testing::FromString("not an archive at all"));
    run = Cps("show archive text.cps");
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Err,
              "cps: text.cps: not a .cps archive, or damaged: no entry header at offset 0\n");
}

TEST_F(CliShowTest, SummaryInJapanese) {
    Write("in.bin", testing::MakeData(testing::DataKind::Text, 5000, 1));
    testing::TTool tool = Tool;
    tool.SetEnv("LC_ALL", "");
    tool.SetEnv("LANG", "ja_JP.UTF-8");
    locale_t ja = ::newlocale(LC_ALL_MASK, "ja_JP.UTF-8", nullptr);
    if (ja) {
        ::freelocale(ja);
    } else {
        tool.SetEnv("LANG", "C.UTF-8");
        tool.SetEnv("LANGUAGE", "ja");
    }
    const TRun run = tool.Shell("\"$CPS\" show huffman in.bin");
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Out.find("エントロピー"), std::string::npos) << run.Out;
}

} // namespace
} // namespace cps
