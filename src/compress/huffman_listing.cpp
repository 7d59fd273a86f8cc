// The node listings of THuffman (InitialNodeList, OptimizedNodeList) and GetNode.
//
// A listing is a header line, a rule, one line per leaf, the rule again and one line per
// internal node, every line ended by CR LF. A node line:
//
//     Index  :  $Data  :  Frequency  :  BitLength  :  pattern  :  Parent  :  Left  :  Right
//
// with Data as two upper-case hexadecimal digits and the pattern column empty for BitLength 0,
// else IntToBin(BitPattern, BitLength) " = " BitPattern. IntToBin refuses more than 32 digits,
// so a first tree deeper than 32 ends the listing, and the encoding that asked for it, with
// its range error.
#include "cps/huffman.h"

#include "cps/errors.h"

#include <cstdio>

namespace cps {

namespace {

const char* const kCrLf = "\r\n";
const char* const kHeaderLine =
    "Index: Data: Frequency: BitLength: BitPattern: Parent: Left: Right";
const char* const kRule = "================================================================";
const char* const kSeparator = "  :  ";

void AppendNodeLine(std::string& text, const THuffmanNode& node) {
    char data[4];
    std::snprintf(data, sizeof data, "%02X", static_cast<unsigned>(node.Data));
    text += std::to_string(node.Index);
    text += "  :  $";
    text += data;
    text += kSeparator;
    text += std::to_string(node.Frequency);
    text += kSeparator;
    text += std::to_string(node.BitLength);
    text += kSeparator;
    if (node.BitLength != 0) {
        text += IntToBin(static_cast<std::uint32_t>(node.BitPattern), node.BitLength);
        text += " = ";
        text += std::to_string(node.BitPattern);
    }
    text += kSeparator;
    text += std::to_string(node.Parent);
    text += kSeparator;
    text += std::to_string(node.Left);
    text += kSeparator;
    text += std::to_string(node.Right);
    text += kCrLf;
}

} // namespace

void THuffman::MakeListing(std::string& target) {
    target.clear();
    if (Nodes_.empty()) return;
    std::string text;
    text.reserve(Nodes_.size() * 48 + 160);
    text += kHeaderLine;
    text += kCrLf;
    text += kRule;
    text += kCrLf;
    for (std::size_t i = 0; i < Nodes_.size(); ++i) {
        AppendNodeLine(text, Nodes_[i]);
        if (static_cast<std::int64_t>(i) == std::int64_t{NodeCount_} - 1) {
            text += kRule;
            text += kCrLf;
        }
    }
    target = std::move(text);
}

void THuffman::GetNode(std::int32_t position, THuffmanNode& node) const {
    const long long count = static_cast<long long>(Nodes_.size());
    if (position < 0 || position >= count) RaiseListIndexError(position, count);
    node = Nodes_[static_cast<std::size_t>(position)];
}

} // namespace cps
