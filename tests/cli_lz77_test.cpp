// The cps tool's LZ77 front: `encode|decode -c lz77` with the presets and single options (the
// same bytes as the library with the same settings), the range checks of the options, the data
// errors of a damaged file, and `cps report` byte for byte.
#include "cps/presets.h"
#include "cps/slide_dic.h"
#include "support/run_tool.h"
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
using testing::Fill;
using testing::FromString;

using TRun = testing::TToolRun;

class CliLZ77Test : public testing::TToolTest {
protected:
    CliLZ77Test() : TToolTest("cps-cli-lz77") {}

    // Runs cps with the arguments (a shell word list) in the test folder.
    TRun Cps(const std::string& arguments) const { return Tool.Shell("\"$CPS\" " + arguments); }
};

// The library's output for the same settings as the tool's options.
Bytes LibraryEncode(const Bytes& data, const std::function<void(TSlideDic&)>& configure) {
    TSlideDic coder;
    ApplyStartConfiguration(coder);
    configure(coder);
    Fill(coder.InStream(), data);
    coder.Encode();
    return Contents(coder.OutStream());
}

TEST_F(CliLZ77Test, EncodesLikeTheLibraryAndDecodesBack) {
    const Bytes data = testing::MakeData(testing::DataKind::Mixed, 30000, 5);
    Write("in.bin", data);
    struct Case {
        const char* options;
        std::function<void(TSlideDic&)> configure;
    } cases[] = {
        {"", [](TSlideDic&) {}}, // the default preset is "ratio"
        {"--preset ratio", [](TSlideDic& c) { ApplyPreset(c, kPresetRatio); }},
        {"--preset speed", [](TSlideDic& c) { ApplyPreset(c, kPresetSpeed); }},
        {"--preset balanced", [](TSlideDic& c) { ApplyPreset(c, kPresetBalanced); }},
        {"--preset max", [](TSlideDic& c) { ApplyPreset(c, kPresetMax); }},
        {"--preset max --dic-size 8192 --give-up 0",
         [](TSlideDic& c) {
             ApplyPreset(c, kPresetMax);
             c.SetDicSize(8192);
             c.SetGiveUpRatio(0);
         }},
        {"--preset speed --max-match 18 --dic-size 4096",
         [](TSlideDic& c) {
             ApplyPreset(c, kPresetSpeed);
             c.SetMaxMatch(18);
             c.SetDicSize(4096);
         }},
        {"--search-mode 1 --lazy 2 --hash-size 8 --give-up 0",
         [](TSlideDic& c) {
             c.SetSearchMode(1);
             c.SetLazyCount(2);
             c.SetHashSize(8);
             c.SetGiveUpRatio(0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const TRun enc =
            Cps(std::string("encode --raw -c lz77 -f ") + c.options + " in.bin -o in.enc");
        ASSERT_EQ(enc.Status, 0) << enc.Err;
        EXPECT_TRUE(Read("in.enc") == LibraryEncode(data, c.configure));
        const TRun dec = Cps("decode -c lz77 -f in.enc -o out.bin");
        ASSERT_EQ(dec.Status, 0) << dec.Err;
        EXPECT_TRUE(Read("out.bin") == data);
    }
}

TEST_F(CliLZ77Test, ValuesOutsideTheSettersRangesAreUsageErrors) {
    Write("in.txt", FromString("abcabcabc"));
    struct Case {
        const char* options;
        const char* range;
    } cases[] = {
        {"--dic-size 1536", "1024..65536, a multiple of 1024"},
        {"--dic-size 70000", "1024..65536, a multiple of 1024"},
        {"--max-match 7", "8..256"},
        {"--max-match 257", "8..256"},
        {"--lazy 4", "0..3"},
        {"--search-mode 4", "0..3"},
        {"--hash-size 7", "8..256"},
        {"--hash-size 257", "8..256"},
        {"--give-up 101", "0..100"},
        {"--lazy x", "0..3"},
    };
    for (const Case& c : cases) {
        for (const char* command : {"encode -c lz77", "report --lengths"}) {
            const TRun run = Cps(std::string(command) + " " + c.options + " in.txt -o o.enc");
            EXPECT_EQ(run.Status, 2) << command << " " << c.options;
            EXPECT_NE(run.Err.find(c.range), std::string::npos) << run.Err;
        }
    }
    EXPECT_EQ(Cps("encode -c lz77 --preset fastest in.txt -o o.enc").Status, 2);
    EXPECT_NE(::access(PathOf("o.enc").c_str(), F_OK), 0) << "no output after a usage error";
    // Decoding takes every setting from the stream; the encoder's options are not offered.
    Write("in.enc", FromString("\x06\x00\x00\x00\x01\x42\xF8\x82\x00"));
    EXPECT_EQ(Cps("decode -c lz77 --dic-size 1024 in.enc -o d.bin").Status, 2);
}

TEST_F(CliLZ77Test, DamagedStreamsFailWithTheDataErrors) {
    // The literal 41, then a match (3, 2) after only one byte: "Can not decode".
    //   0A000000 07 02 F8: 2 bytes + 7 bits of tokens, DicSize 65536, MaxMatch 256
    //   82 E2 4F: 0 10000010 | 1 000 11111110 01
    Write("bad.enc", testing::FromHex("0A 00 00 00 07 02 F8 82 E2 4F"));
    TRun run = Cps("decode -c lz77 bad.enc -o bad.bin");
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Err, "cps: bad.enc: Data error .  Can not decode .\n");
    EXPECT_NE(::access(PathOf("bad.bin").c_str(), F_OK), 0) << "no partial output is left";

    Write("short.enc", testing::FromHex("04 00 00 00 41 42"));
    run = Cps("decode -c lz77 short.enc -o short.bin");
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Err, "cps: short.enc: Data error .  Not LZ77 encoded data .\n");
}

TEST_F(CliLZ77Test, ReportPrintsTheCodersText) {
    Write("a.txt", Bytes(12, 'a'));
    const TRun lengths = Cps("report --lengths --lazy 0 a.txt");
    ASSERT_EQ(lengths.Status, 0) << lengths.Err;
    const std::string want =
        "<データを LZ77 符号化した時の一致データの一致長のハフマン分布>\r\n"
        "<Data = 一致長 - 3, Frequency = 出現頻度>\r\n" +
        std::string(64, '=') +
        "\r\nIndex: Data: Frequency: BitLength: BitPattern: Parent: Left: " + "Right\r\n" +
        std::string(64, '=') +
        "\r\n0  :  $08  :  1  :  1  :  0 = 0  :  1  :  -1  :  -1\r\n\r\n"
        "  // データを LZ77 符号化した時の一致データの一致長のハフマン分布の BitPattern\r\n"
        "  mlPat: array[0..0] of Byte = (\r\n  0);\r\n\r\n"
        "  // データを LZ77 符号化した時の一致データの一致長のハフマン分布の BitLength\r\n"
        "  mlLen: array[0..0] of Byte = (\r\n  1);\r\n";
    EXPECT_EQ(lengths.Out, want);

    // Any other file and options: the text of the library's report for the same run.
    const Bytes text = testing::MakeData(testing::DataKind::Text, 20000, 9);
    Write("t.txt", text);
    const TRun positions = Cps("report --positions --all-symbols --preset speed - < t.txt");
    ASSERT_EQ(positions.Status, 0) << positions.Err;
    TSlideDic coder;
    ApplyStartConfiguration(coder);
    ApplyPreset(coder, kPresetSpeed);
    Fill(coder.InStream(), text);
    coder.Encode();
    std::string expected;
    coder.PositionBitsList(true, expected);
    EXPECT_EQ(positions.Out, expected);

    // Nothing to report: empty output, a note, success.
    Write("short.txt", FromString("abc"));
    const TRun none = Cps("report --lengths short.txt");
    EXPECT_EQ(none.Status, 0);
    EXPECT_EQ(none.Out, "");
    EXPECT_NE(none.Err.find("nothing to report"), std::string::npos);

    EXPECT_EQ(Cps("report a.txt").Status, 2);
    EXPECT_EQ(Cps("report --lengths --positions a.txt").Status, 2);
    const TRun missing = Cps("report --lengths missing.txt");
    EXPECT_EQ(missing.Status, 1);
    EXPECT_NE(missing.Err.find("missing.txt"), std::string::npos);
}

} // namespace
} // namespace cps
