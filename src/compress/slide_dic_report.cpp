// The LZ77 distribution reports: after an Encode, the counts of the match lengths and of the
// distance bit counts, each with a Huffman code built for it, shown as a leaf listing and as two
// constant arrays in source-text form (the layout of the fixed tables in lz77_tables.h).
//
// The code is the Huffman coder's own: a scratch THuffman encodes a synthetic input holding
// count[j] copies of the byte j for every symbol j, and its leaves (positions 0 .. NodeCount-1,
// in code order) give each symbol's length and suffix pattern. The texts end every line with
// CR LF; they are built by plain concatenation.
#include "cps/huffman.h"
#include "cps/slide_dic.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace cps {

namespace {

const char* const kCrLf = "\r\n";
const char* const kRule = "================================================================";
const char* const kColumns = "Index: Data: Frequency: BitLength: BitPattern: Parent: Left: Right";
const char* const kSeparator = "  :  ";

const char* const kLengthTitle = "一致長";
const char* const kPositionTitle = "一致位置のビット数";

} // namespace

// The leaves of the code built for counts[0 .. n-1] (the shared preparation of both routines);
// empty when there is nothing to report.
std::vector<THuffmanNode> DistributionLeaves(const std::int32_t* counts, std::int32_t last,
                                             std::int32_t n, bool AllSymbols) {
    if (n < 1 || n > 256 || last == -1) return {};
    if (n > last + 1) n = last + 1;
    if (n < 1) return {};
    std::vector<std::int32_t> copies(counts, counts + n);
    if (std::none_of(copies.begin(), copies.end(), [](std::int32_t c) { return c > 0; })) return {};
    if (AllSymbols && std::find(copies.begin(), copies.end(), 0) != copies.end())
        for (std::int32_t& c : copies) ++c;

    // The scratch coder goes with the unique_ptr, also when an exception passes.
    auto huffman = std::make_unique<THuffman>();
    const std::int32_t largest = *std::max_element(copies.begin(), copies.end());
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(largest) + 4);
    TBitStream& in = huffman->InStream();
    for (std::int32_t symbol = 0; symbol < n; ++symbol) {
        if (copies[symbol] <= 0) continue;
        std::fill(buffer.begin(), buffer.begin() + copies[symbol],
                  static_cast<std::uint8_t>(symbol));
        in.Write(buffer.data(), copies[symbol]);
    }
    huffman->Encode();

    std::vector<THuffmanNode> leaves(static_cast<std::size_t>(huffman->NodeCount()));
    for (std::int32_t i = 0; i < huffman->NodeCount(); ++i) huffman->GetNode(i, leaves[i]);
    return leaves;
}

namespace {

std::string NodeLine(const THuffmanNode& node) {
    char data[8];
    std::snprintf(data, sizeof data, "%02X", node.Data);
    std::string line = std::to_string(node.Index) + "  :  $" + data;
    line += kSeparator + std::to_string(node.Frequency);
    line += kSeparator + std::to_string(node.BitLength);
    line += kSeparator;
    if (node.BitLength != 0)
        line += IntToBin(static_cast<std::uint32_t>(node.BitPattern), node.BitLength) + " = " +
                std::to_string(node.BitPattern);
    line += kSeparator + std::to_string(node.Parent);
    line += kSeparator + std::to_string(node.Left);
    line += kSeparator + std::to_string(node.Right);
    return line;
}

const char* ElementType(std::int32_t largest) {
    if (largest < 256) return "Byte";
    if (largest < 65536) return "Word";
    return "Integer";
}

// The values, sixteen to a line: ", " between them, ",\r\n  " after every sixteenth.
std::string ValueList(const std::vector<std::int32_t>& values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        text += std::to_string(values[i]);
        if (i + 1 == values.size()) break;
        text += (i + 1) % 16 == 0 ? ",\r\n  " : ", ";
    }
    return text;
}

} // namespace

void MakeDistribution(const std::int32_t* counts, std::int32_t last, std::int32_t n,
                      std::string& text, bool AllSymbols) {
    text.clear();
    const std::vector<THuffmanNode> leaves = DistributionLeaves(counts, last, n, AllSymbols);
    if (leaves.empty()) return;
    std::string result = std::string(kRule) + kCrLf + kColumns + kCrLf + kRule + kCrLf;
    for (const THuffmanNode& leaf : leaves) result += NodeLine(leaf) + kCrLf;
    result += kCrLf;
    text = std::move(result);
}

void MakeTableText(const std::int32_t* counts, std::int32_t last, std::int32_t n, std::string& text,
                   const std::string& title, bool AllSymbols) {
    const std::string name = title.empty() ? "データ" : title; // before text, which may be title
    text.clear();
    std::vector<THuffmanNode> leaves = DistributionLeaves(counts, last, n, AllSymbols);
    if (leaves.empty()) return;

    std::sort(leaves.begin(), leaves.end(),
              [](const THuffmanNode& a, const THuffmanNode& b) { return a.Data < b.Data; });
    std::vector<std::int32_t> patterns, lengths;
    for (const THuffmanNode& leaf : leaves) {
        patterns.push_back(leaf.BitPattern);
        lengths.push_back(leaf.BitLength);
    }
    const std::int32_t mp = *std::max_element(patterns.begin(), patterns.end());
    const std::int32_t ml = *std::max_element(lengths.begin(), lengths.end());

    std::string patName = "BitPattern", lenName = "BitLength", head = "  // ";
    if (name == kLengthTitle) {
        patName = "mlPat";
        lenName = "mlLen";
    } else if (name == kPositionTitle) {
        patName = "diPat";
        lenName = "diLen";
    }
    if (name == kLengthTitle || name == kPositionTitle)
        head = "  // データを LZ77 符号化した時の一致データの";
    const std::string upper = std::to_string(leaves.size() - 1);

    std::string result;
    result += head + name + "のハフマン分布の BitPattern" + kCrLf;
    result += "  " + patName + ": array[0.." + upper + "] of " + ElementType(mp) + " = (" + kCrLf;
    result += "  " + ValueList(patterns) + ");" + kCrLf + kCrLf;
    result += head + name + "のハフマン分布の BitLength" + kCrLf;
    result += "  " + lenName + ": array[0.." + upper + "] of " + ElementType(ml) + " = (" + kCrLf;
    result += "  " + ValueList(lengths) + ");" + kCrLf;
    text = std::move(result);
}

void TSlideDic::MatchLengthList(bool AllSymbols, std::string& text) {
    text.clear();
    const std::int32_t n = MaxMatch_ - 2;
    const std::int32_t last = static_cast<std::int32_t>(MatchLengthCounts_.size()) - 1; // 253
    std::string listing, arrays;
    MakeDistribution(MatchLengthCounts_.data(), last, n, listing, AllSymbols);
    if (listing.empty()) return;
    MakeTableText(MatchLengthCounts_.data(), last, n, arrays, kLengthTitle, AllSymbols);
    if (arrays.empty()) return;
    text = std::string("<データを LZ77 符号化した時の一致データの一致長のハフマン分布>") + kCrLf +
           "<Data = 一致長 - 3, Frequency = 出現頻度>" + kCrLf + listing + arrays;
}

void TSlideDic::PositionBitsList(bool AllSymbols, std::string& text) {
    text.clear();
    const std::int32_t n = BitCount(static_cast<std::uint32_t>(DicSize_ - MaxMatch_));
    const std::int32_t last = static_cast<std::int32_t>(PositionBitsCounts_.size()) - 1; // 15
    std::string listing, arrays;
    MakeDistribution(PositionBitsCounts_.data(), last, n, listing, AllSymbols);
    if (listing.empty()) return;
    MakeTableText(PositionBitsCounts_.data(), last, n, arrays, kPositionTitle, AllSymbols);
    if (arrays.empty()) return;
    text =
        std::string("<データを LZ77 符号化した時の一致データの一致位置のビット数のハフマン分布>") +
        kCrLf + "<Data = ビット数 - 1, Frequency = 出現頻度>" + kCrLf + listing + arrays;
}

} // namespace cps
