// The level options of cps encode and cps archive create: each level writes the library's
// bytes for that level, wherever the option stands (`-9 FILE` is no file name); levels apply to
// the window's coders only when given; the refusals name the options, exit 2 and write nothing.
#include "cps/block_coder.h"
#include "cps/presets.h"
#include "cps/slide_dic.h"
#include "support/run_tool.h"
#include "support/stream_util.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace cps {
namespace {

using testing::Bytes;
using testing::Contents;
using testing::Fill;

using TRun = testing::TToolRun;

class CliLevelsTest : public testing::TToolTest {
protected:
    CliLevelsTest() : TToolTest("cps-cli-levels") {}
    TRun Cps(const std::string& arguments) const { return Tool.Shell("\"$CPS\" " + arguments); }
};

// cps encode's compress: blocks of 256 KiB, the LZ77 stage never giving up, at `level`.
Bytes ToolCompress(const Bytes& data, std::int32_t level) {
    TCompress c;
    c.Huffman().SetAllowStore(true);
    c.Huffman().SetMakeNodeList(false);
    ApplyStartConfiguration(c.SlideDic());
    c.SlideDic().SetGiveUpRatio(0);
    ApplyLevel(c.SlideDic(), level);
    c.SetBlockSize(262144);
    Fill(c.InStream(), data);
    c.Encode();
    return Contents(c.OutStream());
}

TEST_F(CliLevelsTest, EveryLevelSpellingWritesThatLevelsBytes) {
    const Bytes data = testing::MakeData(testing::DataKind::Mixed, 200000, 21);
    Write("in.bin", data);
    struct Case {
        const char* Arguments; // the input is in.bin
        std::int32_t Level;
    } cases[] = {
        {"encode --raw -f -9 in.bin -o out.enc", 9},     // before the file
        {"encode --raw -f in.bin -1 -o out.enc", 1},     // after it
        {"encode --raw -f --fast in.bin -o out.enc", 1}, //
        {"encode --raw -f --best in.bin -o out.enc", 9}, //
        {"encode --raw -f --level 4 in.bin -o out.enc", 4},
        {"encode --raw -f -5 --level 5 in.bin -o out.enc", 5}, // the same level twice
        {"encode --raw -f in.bin -o out.enc", kDefaultLevel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Arguments);
        const TRun run = Cps(c.Arguments);
        ASSERT_EQ(run.Status, 0) << run.Err;
        EXPECT_TRUE(Read("out.enc") == ToolCompress(data, c.Level));
    }
    // -9 with the default naming: in.bin.enc, which decodes back.
    const TRun named = Cps("encode -9 in.bin");
    ASSERT_EQ(named.Status, 0) << named.Err;
    ASSERT_EQ(Cps("decode -f in.bin.enc -o back.bin").Status, 0);
    EXPECT_TRUE(Read("back.bin") == data);

    // The window's coders keep the ratio preset unless a level is given.
    TSlideDic ratio, level2;
    ApplyStartConfiguration(ratio);
    ApplyStartConfiguration(level2);
    ApplyLevel(level2, 2);
    ASSERT_EQ(Cps("encode --raw -c lz77 -f in.bin -o lz.enc").Status, 0);
    EXPECT_TRUE(Read("lz.enc") == testing::EncodeBytes(ratio, data));
    ASSERT_EQ(Cps("encode --raw -c lz77 -2 -f in.bin -o lz.enc").Status, 0);
    EXPECT_TRUE(Read("lz.enc") == testing::EncodeBytes(level2, data));
}

TEST_F(CliLevelsTest, RefusalsNameTheOptions) {
    Write("in.txt", testing::FromString("abcabcabcabc"));
    struct Case {
        const char* Arguments;
        const char* Message;
    } cases[] = {
        {"encode --level 0 in.txt -o o.enc", "cps: --level: 0 is not allowed (allowed: 1..9)"},
        {"encode --level 10 in.txt -o o.enc", "cps: --level: 10 is not allowed (allowed: 1..9)"},
        {"encode -3 -5 in.txt -o o.enc", "cps: -3 and -5 ask for different levels: give one"},
        {"encode --fast --level 2 in.txt -o o.enc",
         "cps: --fast and --level ask for different levels: give one"},
        {"encode -6 --preset max in.txt -o o.enc",
         "cps: -6 and --preset cannot be given together: a level chooses its own search"},
        {"encode --best --lazy 0 in.txt -o o.enc",
         "cps: --best and --lazy cannot be given together: a level chooses its own search"},
        {"encode -c huffman -9 in.txt -o o.enc", "cps: -9 does not apply to the coder huffman"},
        {"archive create -2 --search-mode 3 -o o.enc in.txt",
         "cps: -2 and --search-mode cannot be given together: a level chooses its own search"},
        {"archive create --level 11 -o o.enc in.txt",
         "cps: --level: 11 is not allowed (allowed: 1..9)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Arguments);
        const TRun run = Cps(c.Arguments);
        EXPECT_EQ(run.Status, 2);
        EXPECT_EQ(run.Err.substr(0, run.Err.find('\n')), c.Message);
        EXPECT_NE(::access(PathOf("o.enc").c_str(), F_OK), 0) << "nothing is written";
    }
}

// The archiver takes the level; its entries decode back.
TEST_F(CliLevelsTest, ArchiveCreateTakesALevel) {
    ASSERT_EQ(::mkdir(PathOf("tree").c_str(), 0755), 0);
    const Bytes text = testing::MakeData(testing::DataKind::Text, 150000, 4);
    Write("tree/a.txt", text);
    std::size_t sizes[2] = {0, 0};
    int i = 0;
    for (const char* level : {"-1", "-9"}) {
        SCOPED_TRACE(level);
        const TRun create =
            Cps(std::string("archive create ") + level + " -o a.cps tree --overwrite");
        ASSERT_EQ(create.Status, 0) << create.Err;
        sizes[i++] = Read("a.cps").size();
        ASSERT_EQ(Cps("archive extract a.cps -C out --overwrite").Status, 0);
        EXPECT_TRUE(Read("out/tree/a.txt") == text);
    }
    EXPECT_LT(sizes[1], sizes[0]) << "-9 is smaller than -1";
}

} // namespace
} // namespace cps
