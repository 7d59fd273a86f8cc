// The node listings and GetNode: the worked listings byte for byte (CR LF included), the
// range errors of GetNode and of IntToBin through a first tree deeper than 32, and the
// emptying of both listings by SetMakeNodeList.
#include "cps/errors.h"
#include "cps/huffman.h"
#include "support/stream_util.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <cstring>

namespace cps {
namespace {

using testing::Bytes;
using testing::Fill;
using testing::FromHex;
using testing::FromString;

// Title row and rule, both ended by CR LF. The expected texts below start with this, then come the
// leaf rows, kRule, and the rows of the internal nodes.
const std::string kHead = "Index: Data: Frequency: BitLength: BitPattern: Parent: Left: Right\r\n"
                          "================================================================\r\n";
const std::string kRule = "================================================================\r\n";

// The last line gets its CR LF as well, so the result can be joined directly to kRule or to more
// rows.
std::string Lines(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines) text += std::string(line) + "\r\n";
    return text;
}

// The switch has to be on before Encode for the listings to be made. Setting it later would only
// empty them, as SettingMakeNodeListEmptiesBothListings checks.
void EncodeWithListings(THuffman& h, const Bytes& input) {
    h.SetMakeNodeList(true);
    Fill(h.InStream(), input);
    h.Encode();
}

// Counts as BuildCodes reads them: little-endian 32-bit entries, entry k for the byte k.
void FillCounts(THuffman& h, const std::vector<std::int32_t>& counts) {
    // Four bytes a count. The copy keeps the host's byte order, which gives the little-endian
    // entries on a little-endian host.
    Bytes table(counts.size() * 4);
    std::memcpy(table.data(), counts.data(), table.size());
    Fill(h.InStream(), table);
}

std::vector<std::int32_t> Fibonacci(int n) {
    std::vector<std::int32_t> f{1, 1};
    while (static_cast<int>(f.size()) < n) f.push_back(f[f.size() - 1] + f[f.size() - 2]);
    // Matters for n below 2, as the vector starts with two entries.
    f.resize(static_cast<std::size_t>(n));
    return f;
}

TEST(HuffmanListingTest, FourEqualBytesGiveEqualListings) {
    THuffman h;
    EncodeWithListings(h, FromHex("41 41 41 41"));
    // A single symbol still gets a code of one bit: leaf 0 hangs as the left child under a root at
    // position 1, whose right child is -1.
    const std::string expected = kHead +
                                 Lines({"0  :  $41  :  4  :  1  :  0 = 0  :  1  :  -1  :  -1"}) +
                                 kRule + Lines({"1  :  $00  :  4  :  0  :    :  -1  :  0  :  -1"});
    EXPECT_EQ(h.InitialNodeList(), expected);
    EXPECT_EQ(h.OptimizedNodeList(), expected);
}

TEST(HuffmanListingTest, AbracadabraInitialAndOptimizedListings) {
    THuffman h;
    EncodeWithListings(h, FromString("ABRACADABRA"));
    // Internal nodes follow the five leaves. D and C (1 + 1) make node 5, B and R (2 + 2) node 6,
    // nodes 6 and 5 node 7 (4 + 2 = 6), and node 7 with A the root 8 (6 + 5 = 11). Both listings
    // show the same rows here.
    const std::string internal = Lines({
        "5  :  $00  :  2  :  2  :  01 = 1  :  7  :  3  :  4",
        "6  :  $00  :  4  :  2  :  00 = 0  :  7  :  2  :  1",
        "7  :  $00  :  6  :  1  :  0 = 0  :  8  :  6  :  5",
        "8  :  $00  :  11  :  0  :    :  -1  :  7  :  0",
    });
    // Patterns follow the path from the root, 0 for left and 1 for right: R is left to 7, left to
    // 6, right to 1, hence 001.
    EXPECT_EQ(h.InitialNodeList(), kHead +
                                       Lines({
                                           "0  :  $41  :  5  :  1  :  1 = 1  :  8  :  -1  :  -1",
                                           "1  :  $52  :  2  :  3  :  001 = 1  :  6  :  -1  :  -1",
                                           "2  :  $42  :  2  :  3  :  000 = 0  :  6  :  -1  :  -1",
                                           "3  :  $44  :  1  :  3  :  010 = 2  :  5  :  -1  :  -1",
                                           "4  :  $43  :  1  :  3  :  011 = 3  :  5  :  -1  :  -1",
                                       }) +
                                       kRule + internal);
    // The bit lengths stay, but the leaves are reordered and get new patterns; the first column
    // keeps their earlier positions. In row order the codes are 0, 100, 101, 110, 111, each shown
    // with its bits reversed, so the fourth row, C, has 110 as 011 = 3.
    EXPECT_EQ(h.OptimizedNodeList(),
              kHead +
                  Lines({
                      "0  :  $41  :  5  :  1  :  0 = 0  :  8  :  -1  :  -1",
                      "2  :  $42  :  2  :  3  :  001 = 1  :  6  :  -1  :  -1",
                      "1  :  $52  :  2  :  3  :  101 = 5  :  6  :  -1  :  -1",
                      "4  :  $43  :  1  :  3  :  011 = 3  :  5  :  -1  :  -1",
                      "3  :  $44  :  1  :  3  :  111 = 7  :  5  :  -1  :  -1",
                  }) +
                  kRule + internal);
}

TEST(HuffmanListingTest, SettingMakeNodeListEmptiesBothListings) {
    // Setting true again is no change of value, yet it must empty the listings too.
    for (bool value : {true, false}) {
        THuffman h;
        EncodeWithListings(h, FromString("ABRACADABRA"));
        // Without this the checks for empty listings would also pass if none had ever been made.
        ASSERT_FALSE(h.InitialNodeList().empty());
        h.SetMakeNodeList(value);
        EXPECT_TRUE(h.InitialNodeList().empty());
        EXPECT_TRUE(h.OptimizedNodeList().empty());
    }
    // Decoding never makes listings; Clear empties them.
    THuffman h;
    EncodeWithListings(h, FromString("ABRACADABRA"));
    h.Clear();
    EXPECT_TRUE(h.InitialNodeList().empty());
    EXPECT_TRUE(h.OptimizedNodeList().empty());
    // Clear drops the texts but leaves the setting on.
    EXPECT_TRUE(h.MakeNodeList());
}

// Returns an empty string when the position is accepted, so a test can check for the exact text or
// just for the presence of an error.
std::string GetNodeMessage(const THuffman& h, std::int32_t position) {
    THuffmanNode node;
    try {
        h.GetNode(position, node);
    } catch (const ERangeError& e) {
        return e.what();
    }
    return "";
}

TEST(HuffmanListingTest, GetNodeReadsLeavesAndInternalNodesWithinRange) {
    THuffman empty;
    // With no nodes the upper bound is 0 - 1 = -1, so even position 0 is refused.
    EXPECT_EQ(GetNodeMessage(empty, 0), "0 is not within the valid range of 0..-1");

    THuffman plain;
    Fill(plain.InStream(), FromString("ABRACADABRA"));
    plain.Encode();
    THuffmanNode node;
    plain.GetNode(0, node);
    EXPECT_EQ(node.Data, 0x41);
    EXPECT_EQ(node.Frequency, 5);
    EXPECT_EQ(node.BitLength, 1);
    // This is the optimized pattern; the first tree gave A the pattern 1.
    EXPECT_EQ(node.BitPattern, 0);
    EXPECT_EQ(node.Left, -1);
    EXPECT_EQ(node.Right, -1);
    // Without listings only the leaves can be read, so NodeCount is already one past the end.
    EXPECT_EQ(GetNodeMessage(plain, plain.NodeCount()), "5 is not within the valid range of 0..4");
    EXPECT_EQ(GetNodeMessage(plain, -1), "-1 is not within the valid range of 0..4");

    for (const char* text : {"ABRACADABRA", "A"}) {
        SCOPED_TRACE(text);
        THuffman listed;
        EncodeWithListings(listed, FromString(text));
        const std::int32_t n = listed.NodeCount();
        // n leaves and n - 1 internal nodes put the root at 2n - 2, which is 8 for five symbols.
        // For one symbol that formula would give 0, the leaf itself, while its root is at 1.
        const std::int32_t rootPosition = n == 1 ? 1 : 2 * n - 2;
        listed.GetNode(rootPosition, node);
        EXPECT_EQ(node.Parent, -1);
        EXPECT_EQ(node.BitLength, 0);
        // The root's frequency is the sum over all leaves, hence the input length.
        EXPECT_EQ(node.Frequency, static_cast<std::int32_t>(std::strlen(text)));
        EXPECT_FALSE(GetNodeMessage(listed, rootPosition + 1).empty());
    }
}

// Fibonacci counts make a maximally deep tree: n symbols, depth n - 1.
TEST(HuffmanListingTest, FibonacciTreeOf25SymbolsListsDepth24) {
    THuffman h;
    h.SetMakeNodeList(true);
    FillCounts(h, Fibonacci(25));
    EXPECT_EQ(h.BuildCodes(), 25);
    // The separators on both sides make the search match a whole column, not digits inside a
    // longer number.
    EXPECT_NE(h.InitialNodeList().find("  :  24  :  "), std::string::npos);
    // BuildCodes takes counts, not data, and leaves the output stream empty.
    EXPECT_EQ(h.OutStream().Size(), 0);
}

TEST(HuffmanListingTest, FirstTreeDeeperThan32RaisesTheDigitsError) {
    const std::string expected = "Digits 33 is not within the range of 1..32 .";
    {
        THuffman h;
        // The error comes from printing a 33-digit bit pattern, so it needs the listings switched
        // on.
        h.SetMakeNodeList(true);
        FillCounts(h, Fibonacci(34)); // depth 33
        try {
            h.BuildCodes();
            ADD_FAILURE() << "no error";
        } catch (const ERangeError& e) {
            EXPECT_EQ(std::string(e.what()), expected);
        }
        // Without the listings the same counts are coded (16-bit limit) without complaint.
        h.SetMakeNodeList(false);
        FillCounts(h, Fibonacci(34));
        // The same object is used again on purpose: a failed BuildCodes must not keep the next one
        // from working.
        EXPECT_EQ(h.BuildCodes(), 34);
    }
    {
        // The same through Encode: 14,930,351 bytes whose byte counts are the 34 numbers.
        THuffman h;
        h.SetMakeNodeList(true);
        Bytes input;
        const std::vector<std::int32_t> counts = Fibonacci(34);
        // Byte value k is repeated counts[k] times. The first 34 Fibonacci numbers add up to the
        // 36th less one, 14,930,352 - 1.
        for (std::size_t symbol = 0; symbol < counts.size(); ++symbol)
            input.insert(input.end(), static_cast<std::size_t>(counts[symbol]),
                         static_cast<std::uint8_t>(symbol));
        Fill(h.InStream(), input);
        try {
            h.Encode();
            ADD_FAILURE() << "no error";
        } catch (const ERangeError& e) {
            EXPECT_EQ(std::string(e.what()), expected);
        }
    }
}

} // namespace
} // namespace cps
