// The LZ77 distribution reports: the worked example byte for byte, the empty cases, the
// AllSymbols option, the array layout (types, names, sixteen values a line) and the range of
// symbols taken from the object's current MaxMatch and DicSize.
#include "cps/slide_dic.h"
#include "support/stream_util.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace cps {
namespace {

using testing::Bytes;
using testing::Fill;
using testing::FromString;

// Reports end every line in CR LF on any platform, so expected texts are built from this constant
// and never from a bare "\n".
const std::string kCrLf = "\r\n";
const std::string kRule(64, '=');

// The lines of a report text; every line must end in CR LF.
std::vector<std::string> Lines(const std::string& text) {
    // Splits at each CR LF and drops the terminator. Two terminators in a row give an empty entry,
    // which the tests use to find the gap between sections, while the final terminator adds no
    // entry. An unterminated tail fails the expectation and is left out of the result; the break
    // is needed because npos cannot serve as an end.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find(kCrLf, start);
        EXPECT_NE(end, std::string::npos) << "unterminated line in:\n" << text;
        if (end == std::string::npos) break;
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::string Report(TSlideDic& coder, bool lengths, bool all = false) {
    // The preset text shows that the report replaces the string: appended output would still begin
    // with "stale", and an empty report must clear it.
    std::string text = "stale";
    if (lengths)
        coder.MatchLengthList(all, text);
    else
        coder.PositionBitsList(all, text);
    return text;
}

void EncodeText(TSlideDic& coder, const std::string& input) {
    // The reports describe the counts of the latest Encode, so settings that affect the matches,
    // such as the lazy count, have to be made on the coder before this call.
    Fill(coder.InStream(), FromString(input));
    coder.Encode();
}

TEST(SlideDicReportTest, WorkedExampleOfTwelveBytes) {
    TSlideDic coder;
    coder.SetLazyCount(0);
    EncodeText(coder, "aaaaaaaaaaaa");
    // Twelve equal bytes become one literal and one match, (11,1). Length 11 is symbol 11 - 3 = 8,
    // hence $08 with frequency 1. A lone symbol still gets a one-bit code, 0, and its row names
    // parent 1 although no row with that index is listed.
    const std::string lengths =
        "<データを LZ77 符号化した時の一致データの一致長のハフマン分布>\r\n"
        "<Data = 一致長 - 3, Frequency = 出現頻度>\r\n" +
        kRule + kCrLf + "Index: Data: Frequency: BitLength: BitPattern: Parent: Left: Right\r\n" +
        kRule + kCrLf +
        "0  :  $08  :  1  :  1  :  0 = 0  :  1  :  -1  :  -1\r\n"
        "\r\n"
        "  // データを LZ77 符号化した時の一致データの一致長のハフマン分布の BitPattern\r\n"
        "  mlPat: array[0..0] of Byte = (\r\n"
        "  0);\r\n"
        "\r\n"
        "  // データを LZ77 符号化した時の一致データの一致長のハフマン分布の BitLength\r\n"
        "  mlLen: array[0..0] of Byte = (\r\n"
        "  1);\r\n";
    EXPECT_EQ(Report(coder, true), lengths);
    // Two title lines, three for the column header, one leaf and a gap make 7; two arrays of three
    // lines with a gap between them add the other 7.
    EXPECT_EQ(Lines(lengths).size(), 14u);

    // Distance 1 fits in one bit, so its symbol is 1 - 1 = 0 and the row shows $00.
    const std::string positions =
        "<データを LZ77 符号化した時の一致データの一致位置のビット数のハフマン分布>\r\n"
        "<Data = ビット数 - 1, Frequency = 出現頻度>\r\n" +
        kRule + kCrLf + "Index: Data: Frequency: BitLength: BitPattern: Parent: Left: Right\r\n" +
        kRule + kCrLf +
        "0  :  $00  :  1  :  1  :  0 = 0  :  1  :  -1  :  -1\r\n"
        "\r\n"
        "  // データを LZ77 符号化した時の一致データの一致位置のビット数のハフマン分布の "
        "BitPattern\r\n"
        "  diPat: array[0..0] of Byte = (\r\n"
        "  0);\r\n"
        "\r\n"
        "  // データを LZ77 符号化した時の一致データの一致位置のビット数のハフマン分布の "
        "BitLength\r\n"
        "  diLen: array[0..0] of Byte = (\r\n"
        "  1);\r\n";
    EXPECT_EQ(Report(coder, false), positions);

    // Decoding does not touch the counts the reports describe.
    coder.SwapStreams();
    // The swap turns the coded bytes into the decoder's input; the lengths report must still
    // describe the earlier Encode.
    coder.Decode();
    EXPECT_EQ(Report(coder, true), lengths);
}

TEST(SlideDicReportTest, EmptyWhenThereIsNothingToReport) {
    // None of these inputs repeats three bytes, so no match is counted. AllSymbols does not change
    // that: with no match at all the report stays empty instead of listing symbols with made-up
    // frequencies.
    for (const char* input : {"", "A", "abc", "abcd"}) {
        TSlideDic coder;
        EncodeText(coder, input);
        EXPECT_EQ(Report(coder, true), "") << input;
        EXPECT_EQ(Report(coder, false), "") << input;
        EXPECT_EQ(Report(coder, true, true), "") << input;
    }
    TSlideDic fresh;
    EXPECT_EQ(Report(fresh, true), "");
    EXPECT_EQ(Report(fresh, false), "");
    EncodeText(fresh, "aaaaaaaaaaaa");
    // Proves there was something to report, so the empty texts after Clear come from the counts
    // being reset.
    ASSERT_NE(Report(fresh, true), "");
    fresh.Clear();
    EXPECT_EQ(Report(fresh, true), "");
    EXPECT_EQ(Report(fresh, false), "");
}

TEST(SlideDicReportTest, AllSymbolsGivesEverySymbolACode) {
    TSlideDic coder;
    coder.SetLazyCount(0);
    EncodeText(coder, "aaaaaaaaaaaa");
    const std::vector<std::string> lines = Lines(Report(coder, false, true));
    // 2 header lines, rule, columns, rule, 16 leaves, empty line, then the arrays.
    ASSERT_EQ(lines.size(), 2u + 3u + 16u + 1u + 7u);
    for (int i = 0; i < 16; ++i) {
        const std::string& leaf = lines[5 + i];
        EXPECT_NE(leaf.find("  :  $"), std::string::npos) << leaf;
    }
    // Leaves fill entries 5 to 20, 21 is the gap, 22 the heading of the first array and 23 its
    // declaration. Sixteen values still fit on one line, which puts the second declaration at 27
    // and its values at 28.
    EXPECT_EQ(lines[23], "  diPat: array[0..15] of Byte = (");
    EXPECT_EQ(lines[27], "  diLen: array[0..15] of Byte = (");
    const std::string& values = lines[28];
    EXPECT_EQ(values.substr(values.size() - 2), ");");
    EXPECT_EQ(std::count(values.begin(), values.end(), ','), 15);
    // Every bit count got a frequency of at least 1: the counted one 2, the others 1.
    EXPECT_NE(lines[5].find("  :  2  :  "), std::string::npos) << lines[5];
}

TEST(SlideDicReportTest, LengthsAreTakenUpToTheCurrentMaxMatch) {
    TSlideDic coder;
    coder.SetLazyCount(0);
    Bytes data = testing::MakeData(testing::DataKind::Text, 20000, 3);
    Fill(coder.InStream(), data);
    coder.Encode();
    const auto& counts = coder.MatchLengthCounts();
    // Entry 6 stands for length 9. Without counts from there on, lowering MaxMatch to 8 would
    // exclude nothing and the test would prove nothing.
    ASSERT_GT(std::count_if(counts.begin() + 6, counts.end(), [](int c) { return c > 0; }), 0);

    coder.SetMaxMatch(8); // n = 6: lengths 3 .. 8 only, whatever was counted beyond
    int used = 0;
    // Symbols with a zero count get no row, so the leaves number only the used symbols among the
    // first six.
    for (int j = 0; j < 6; ++j) used += counts[j] > 0 ? 1 : 0;
    const std::vector<std::string> lines = Lines(Report(coder, true));
    ASSERT_GT(lines.size(), 5u);
    // The gap follows the five header lines and the leaves; the array's heading and then its
    // declaration come after it.
    EXPECT_EQ(lines[5 + used], "");
    EXPECT_EQ(lines[5 + used + 2],
              "  mlPat: array[0.." + std::to_string(used - 1) + "] of Byte = (");
}

// ---------------------------------------------------------------------------------------------
// The free routines on count tables of our own

TEST(MakeTableTextTest, LayoutTypesAndNames) {
    // Twenty symbols: a geometric head makes long codes (patterns above 255), so "Word".
    std::array<std::int32_t, 20> counts{};
    // The counts run 4096, 2048, ... 2, then eight ones. The first is nearly half of the total
    // 8198 and gets one bit, while the rare symbols end up with codes longer than eight bits.
    for (int j = 0; j < 20; ++j) counts[j] = j < 12 ? 1 << (12 - j) : 1;
    std::string text;
    // The second argument is the last symbol's index, the third the number of symbols.
    MakeTableText(counts.data(), 19, 20, text, "", false);
    const std::vector<std::string> lines = Lines(text);
    // Each array takes a heading, a declaration and two lines of values; the gap between them is
    // the ninth line.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "  // データのハフマン分布の BitPattern");
    EXPECT_EQ(lines[1], "  BitPattern: array[0..19] of Word = (");
    // Sixteen values on the first line, ending in ",", the other four on the next.
    EXPECT_EQ(std::count(lines[2].begin(), lines[2].end(), ','), 16);
    EXPECT_EQ(lines[2].back(), ',');
    EXPECT_EQ(lines[2].substr(0, 2), "  ");
    EXPECT_EQ(std::count(lines[3].begin(), lines[3].end(), ','), 3);
    EXPECT_EQ(lines[3].substr(lines[3].size() - 2), ");");
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], "  // データのハフマン分布の BitLength");
    EXPECT_EQ(lines[6], "  BitLength: array[0..19] of Byte = (");
    // The most frequent symbol has the shortest code, one bit.
    EXPECT_EQ(lines[7].substr(0, 5), "  1, ");

    // The title goes into the heading and also picks the array names: the two titles tried below
    // give the ml and di names. An empty title was replaced by a default word above.
    MakeTableText(counts.data(), 19, 20, text, "別の表", false);
    EXPECT_EQ(Lines(text)[0], "  // 別の表のハフマン分布の BitPattern");
    MakeTableText(counts.data(), 19, 20, text, "一致長", false);
    ASSERT_EQ(Lines(text).size(), 9u);
    EXPECT_EQ(Lines(text)[1], "  mlPat: array[0..19] of Word = (");
    EXPECT_EQ(Lines(text)[6], "  mlLen: array[0..19] of Byte = (");

    // Four equal counts: two-bit codes, patterns below 256.
    const std::int32_t flat[4] = {5, 5, 5, 5};
    MakeTableText(flat, 3, 4, text, "一致位置のビット数", false);
    EXPECT_EQ(Lines(text)[1], "  diPat: array[0..3] of Byte = (");
    ASSERT_EQ(Lines(text).size(), 7u);
    EXPECT_EQ(Lines(text)[6], "  2, 2, 2, 2);");
}

TEST(MakeTableTextTest, SymbolsWithoutCountAreLeftOut) {
    // Only symbols 1 and 4 are counted, so the arrays shrink to two entries and an index no longer
    // equals the symbol. With the last argument true all six symbols return and index and symbol
    // agree again.
    const std::int32_t counts[6] = {0, 7, 0, 0, 3, 0};
    std::string text;
    MakeTableText(counts, 5, 6, text, "t", false);
    const std::vector<std::string> lines = Lines(text);
    EXPECT_EQ(lines[1], "  BitPattern: array[0..1] of Byte = (");
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[6], "  1, 1);");
    MakeTableText(counts, 5, 6, text, "t", true);
    EXPECT_EQ(Lines(text)[1], "  BitPattern: array[0..5] of Byte = (");

    std::string listing;
    MakeDistribution(counts, 5, 6, listing, false);
    const std::vector<std::string> rows = Lines(listing);
    ASSERT_EQ(rows.size(), 3u + 2u + 1u);
    EXPECT_EQ(rows[0], kRule);
    EXPECT_EQ(rows[2], kRule);
    // The two leaves are joined before searching so that the test does not depend on their order.
    // Each row keeps the original symbol in its data column, $01 and $04.
    const std::string leaves = rows[3] + "|" + rows[4];
    EXPECT_NE(leaves.find("  :  $01  :  7  :  1  :  "), std::string::npos) << leaves;
    EXPECT_NE(leaves.find("  :  $04  :  3  :  1  :  "), std::string::npos) << leaves;
    EXPECT_EQ(rows[5], "");
}

TEST(MakeTableTextTest, PreparationLimits) {
    std::vector<std::int32_t> counts(300, 1);
    // The leaves expected are the smaller of last + 1 and n: 3 and 10 give 4, 299 and 256 give
    // 256. A negative last, or an n outside 1 to 256, gives empty text.
    struct Case {
        std::int32_t last, n;
        bool empty;
        int leaves;
    } cases[] = {
        {253, 0, true, 0}, {253, -3, true, 0},     {299, 257, true, 0}, {-1, 10, true, 0},
        {-5, 10, true, 0}, {299, 256, false, 256}, {3, 10, false, 4},   {0, 1, false, 1},
    };
    for (const Case& c : cases) {
        std::string listing = "stale", arrays = "stale";
        MakeDistribution(counts.data(), c.last, c.n, listing, false);
        MakeTableText(counts.data(), c.last, c.n, arrays, "", false);
        EXPECT_EQ(listing.empty(), c.empty) << c.last << " " << c.n;
        EXPECT_EQ(arrays.empty(), c.empty) << c.last << " " << c.n;
        if (!c.empty) {
            EXPECT_EQ(Lines(listing).size(), 3u + c.leaves + 1u) << c.last << " " << c.n;
        }
    }
    // Even with all symbols requested, a table whose counts are all zero gives no listing and
    // clears the old text.
    const std::int32_t zeros[3] = {0, 0, 0};
    std::string text = "stale";
    MakeDistribution(zeros, 2, 3, text, true);
    EXPECT_EQ(text, "");
}

} // namespace
} // namespace cps
