// The cps tool's block and chained coders: `compress` (the default) writes the bytes of the
// library's whole-stream TCompress::Encode with the tool's settings whatever the block size,
// preset and thread count, also through pipes; `lz77+huffman` and `huffman+lz77` write the
// ".enc" files of the window's chained commands; damaged input gives the data errors and
// leaves nothing behind; option values out of range are usage errors.
#include "cps/block_coder.h"
#include "cps/huffman.h"
#include "cps/presets.h"
#include "cps/slide_dic.h"
#include "support/run_tool.h"
#include "support/sanitizers.h"
#include "support/stream_util.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unistd.h>

namespace cps {
namespace {

using testing::Bytes;
using testing::Contents;
using testing::DataKind;
using testing::Fill;
using testing::MakeData;
using testing::SkewedBytes;

// The tool is built with the sanitizers too.
constexpr std::size_t kScale = testing::kSanitizerScale;

using TRun = testing::TToolRun;

class CliCompressTest : public testing::TToolTest {
protected:
    CliCompressTest() : TToolTest("cps-cli-compress") {}

    // Runs a shell command line in the test folder, where $CPS names the tool.
    TRun Shell(const std::string& line) const { return Tool.Shell(line); }
};

// The tool's settings: Huffman AllowStore on, no listings; LZ77 in the start configuration
// with the "ratio" preset, then what the case changes.
void ToolSettings(THuffman& huffman, TSlideDic& lz77) {
    huffman.SetAllowStore(true);
    huffman.SetMakeNodeList(false);
    ApplyStartConfiguration(lz77);
    ApplyPreset(lz77, kPresetRatio);
}

// Without a level or search option the tool codes at its default level.
void DefaultLevel(TCompress& c) {
    ApplyLevel(c.SlideDic(), kDefaultLevel);
}

// compress's own defaults: blocks of 256 KiB, and an inner LZ77 coder that never gives up.
constexpr std::int32_t kToolBlockSize = 262144;
// Without a named preset, a slower block form must save 1 % (codec_compress.cpp).
constexpr std::int32_t kToolMinSlowFormSaving = 10;
// The tool's default: its level, and the minimum saving.
const auto kToolDefault = [](TCompress& c) {
    DefaultLevel(c);
    c.SetMinSlowFormSaving(kToolMinSlowFormSaving);
};

Bytes LibraryCompress(const Bytes& data, std::int32_t blockSize,
                      const std::function<void(TCompress&)>& change) {
    TCompress c;
    ToolSettings(c.Huffman(), c.SlideDic());
    c.SlideDic().SetGiveUpRatio(0);
    c.SetBlockSize(blockSize);
    change(c);
    Fill(c.InStream(), data);
    c.Encode();
    return Contents(c.OutStream());
}

TEST_F(CliCompressTest, CompressWritesTheLibrarysBytesAndDecodesBack) {
    const Bytes data = MakeData(DataKind::Mixed, 300000 / kScale, 8);
    Write("in.bin", data);
    struct Case {
        const char* Options;
        std::int32_t BlockSize;
        std::function<void(TCompress&)> Change;
    } cases[] = {
        {"", kToolBlockSize, kToolDefault}, // compress is the default coder
        {"-c compress --threads 1", kToolBlockSize, kToolDefault},
        {"--give-up 95", kToolBlockSize,
         [](TCompress& c) {
             kToolDefault(c);
             c.SlideDic().SetGiveUpRatio(95);
         }},
        {"-c compress --threads 3 --block-size 4096", 4096, kToolDefault},
        {"--block-size 1048576", 1048576, kToolDefault},
        {"-1 --threads 2", kToolBlockSize,
         [](TCompress& c) {
             ApplyLevel(c.SlideDic(), 1);
             c.SetMinSlowFormSaving(kToolMinSlowFormSaving);
         }},
        {"--level 4 --dic-size 32768 --max-match 100", kToolBlockSize,
         [](TCompress& c) {
             ApplyLevel(c.SlideDic(), 4);
             c.SlideDic().SetDicSize(32768);
             c.SlideDic().SetMaxMatch(100);
             c.SetMinSlowFormSaving(kToolMinSlowFormSaving);
         }},
        // Level 9 is the optimal parse, and a named preset: the combined coder's rule exactly.
        {"--best --block-size 65536", 65536, [](TCompress& c) { ApplyLevel(c.SlideDic(), 9); }},
        {"--preset ratio", kToolBlockSize, [](TCompress&) {}},
        {"--preset speed --block-size 8192 --no-store", 8192,
         [](TCompress& c) {
             ApplyPreset(c.SlideDic(), kPresetSpeed);
             c.Huffman().SetAllowStore(false);
         }},
        {"--preset max --threads 3 --block-size 16384", 16384,
         [](TCompress& c) { ApplyPreset(c.SlideDic(), kPresetMax); }},
        {"--search-mode 2 --lazy 3 --give-up 0 --hash-size 64", kToolBlockSize,
         [](TCompress& c) {
             c.SlideDic().SetSearchMode(2);
             c.SlideDic().SetLazyCount(3);
             c.SlideDic().SetGiveUpRatio(0);
             c.SlideDic().SetHashSize(64);
             // No level with the search options; no named preset either.
             c.SetMinSlowFormSaving(kToolMinSlowFormSaving);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Options);
        const TRun enc =
            Shell(std::string("$CPS encode -f --raw ") + k.Options + " in.bin -o in.enc");
        ASSERT_EQ(enc.Status, 0) << enc.Err;
        EXPECT_TRUE(Read("in.enc") == LibraryCompress(data, k.BlockSize, k.Change));
        const TRun dec = Shell("$CPS decode -f -c compress --threads 2 in.enc -o out.bin");
        ASSERT_EQ(dec.Status, 0) << dec.Err;
        EXPECT_TRUE(Read("out.bin") == data);
    }
}

TEST_F(CliCompressTest, CompressStreamsThroughPipes) {
    const Bytes data = MakeData(DataKind::Text, 500000 / kScale, 9);
    Write("in.bin", data);
    const TRun run = Shell("cat in.bin | $CPS encode --raw --block-size 2048 - | tee piped.enc"
                           " | $CPS decode -c compress - > back.bin");
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_TRUE(Read("back.bin") == data);
    EXPECT_TRUE(Read("piped.enc") == LibraryCompress(data, 2048, DefaultLevel));
    // An empty input is one empty block.
    const TRun empty = Shell(
        "$CPS encode --raw - < /dev/null > empty.enc && $CPS decode -c compress empty.enc -o -");
    ASSERT_EQ(empty.Status, 0) << empty.Err;
    EXPECT_EQ(testing::ToHex(Read("empty.enc")), "00 00 00 00");
    EXPECT_EQ(empty.Out, "");
}

TEST_F(CliCompressTest, ChainedCodersWriteTheWindowsFiles) {
    const Bytes data = MakeData(DataKind::Text, 40000, 10);
    Write("in.txt", data);
    // The window's "LZ77 + Huffman" and "Huffman + LZ77": the first coder's whole OutStream
    // loaded into the second coder's InStream.
    THuffman huffman;
    TSlideDic lz77;
    ToolSettings(huffman, lz77);
    Fill(lz77.InStream(), data);
    lz77.Encode();
    huffman.InStream().LoadFromStream(lz77.OutStream());
    huffman.Encode();
    const Bytes lzHuff = Contents(huffman.OutStream());
    Fill(huffman.InStream(), data);
    huffman.Encode();
    lz77.InStream().LoadFromStream(huffman.OutStream());
    lz77.Encode();
    const Bytes huffLz = Contents(lz77.OutStream());

    for (auto [coder, expected] : {std::pair{"lz77+huffman", &lzHuff}, {"huffman+lz77", &huffLz}}) {
        SCOPED_TRACE(coder);
        const TRun enc = Shell(std::string("$CPS encode -f --raw -c ") + coder + " in.txt");
        ASSERT_EQ(enc.Status, 0) << enc.Err;
        EXPECT_TRUE(Read("in.txt.enc") == *expected);
        const TRun dec =
            Shell(std::string("$CPS decode -c ") + coder + " in.txt.enc -o back.txt -f");
        ASSERT_EQ(dec.Status, 0) << dec.Err;
        EXPECT_TRUE(Read("back.txt") == data);
        EXPECT_NE(Shell(std::string("$CPS encode -f -c ") + coder + " --threads 2 in.txt").Status,
                  0); // the block options are not theirs
    }
}

TEST_F(CliCompressTest, MaxIsNeverLargerThanRatioForEveryCoder) {
    // A skewed head that the ratio encoder gives up on after 2048 bytes (its stored form, which
    // Huffman codes well), then text: the optimal parse codes on, and by itself its LZ77
    // stream, which Huffman can hardly shrink, made lz77+huffman a third larger. And plain
    // inputs for every coder, through the block coder's two block sizes.
    const std::vector<Bytes> inputs = {[] {
                                           Bytes b = SkewedBytes(2500, 0, 8, 1);
                                           const Bytes text = MakeData(DataKind::Text, 200, 2);
                                           b.insert(b.end(), text.begin(), text.end());
                                           return b;
                                       }(),
                                       MakeData(DataKind::Mixed, 100000 / kScale, 3)};
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        Write("in.bin", inputs[i]);
        for (const char* coder : {"lz77", "lz77+huffman", "huffman+lz77", "compress"}) {
            SCOPED_TRACE(::testing::Message() << coder << ", input " << i);
            std::size_t sizes[2];
            for (int k = 0; k < 2; ++k) {
                const char* preset = k == 0 ? "ratio" : "max";
                const TRun enc = Shell(std::string("$CPS encode -f --raw -c ") + coder +
                                       " --preset " + preset + " in.bin -o in.enc");
                ASSERT_EQ(enc.Status, 0) << enc.Err;
                sizes[k] = Read("in.enc").size();
                const TRun dec =
                    Shell(std::string("$CPS decode -f -c ") + coder + " in.enc -o back.bin");
                ASSERT_EQ(dec.Status, 0) << dec.Err;
                EXPECT_TRUE(Read("back.bin") == inputs[i]);
            }
            EXPECT_LE(sizes[1], sizes[0]);
        }
    }
}

TEST_F(CliCompressTest, DamagedInputGivesTheDataErrorAndLeavesNothing) {
    Write("in.bin", MakeData(DataKind::Text, 20000, 11));
    ASSERT_EQ(Shell("$CPS encode --raw --block-size 1024 in.bin -o good.enc").Status, 0);
    Bytes good = Read("good.enc");
    struct Case {
        const char* Name;
        Bytes Stream;
        const char* Message;
    };
    Bytes stray = good;
    stray.push_back(0);
    Bytes mode3 = good;
    for (std::uint8_t b : {0x03, 0x00, 0x00, 0x00}) mode3.push_back(b);
    Bytes cut(good.begin(), good.end() - 1);
    const Case cases[] = {
        {"stray byte", stray, "Data error .  Can not decode .\n"},
        {"mode 3", mode3, "Data error .  Can not decode .\n"},
        {"cut short", cut, "Data error .  Can not decode .\n"},
    };
    // The library's exact text after the file's name.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        Write("bad.enc", k.Stream);
        const TRun run = Shell("$CPS decode -c compress bad.enc -o bad.out");
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Err, std::string("cps: bad.enc: ") + k.Message);
        EXPECT_FALSE(Exists("bad.out"));
        const TRun piped = Shell("$CPS decode -c compress - < bad.enc > /dev/null");
        EXPECT_EQ(piped.Status, 1);
        EXPECT_EQ(piped.Err, std::string("cps: (standard input): ") + k.Message);
    }
    Write("bad.enc", {0x01, 0x02});
    EXPECT_EQ(Shell("$CPS decode -c lz77+huffman bad.enc -o x").Err,
              "cps: bad.enc: Data error .  Not Huffman encoded data .\n");
    EXPECT_EQ(Shell("$CPS decode -c huffman+lz77 bad.enc -o x").Err,
              "cps: bad.enc: Data error .  Not LZ77 encoded data .\n");
}

TEST_F(CliCompressTest, BlockOptionsOutOfRangeAreUsageErrors) {
    Write("in.txt", testing::FromString("abcabcabc"));
    for (const char* options : {"--block-size 1000", "--block-size 1025", "--block-size 2097152",
                                "--block-size x", "--threads -1", "--threads 1000"}) {
        SCOPED_TRACE(options);
        const TRun run = Shell(std::string("$CPS encode -f ") + options + " in.txt");
        EXPECT_EQ(run.Status, 2);
        EXPECT_FALSE(Exists("in.txt.enc"));
    }
    // Decoding reads the block lengths from the stream: --block-size is not a decode option.
    ASSERT_EQ(Shell("$CPS encode in.txt").Status, 0);
    EXPECT_EQ(Shell("$CPS decode --block-size 4096 in.txt.enc -o x").Status, 2);
}

} // namespace
} // namespace cps
