// The Huffman coder's decisions on one input, as data to draw: the tree as the coder first built
// it and the tree of the code it wrote after the 16-bit limit, each with a tidy layout; the chart
// of code lengths with the entropy of the bytes and the average code length; the stored form
// named when the coder chose it.
//
// Everything comes from the real coder's run: MakeHuffmanView runs THuffman::Encode (the
// caller's settings, AllowStore included) on a coder of its own that keeps a copy of the node
// table at the two moments the node listings are made (the tree as built, with Parent, Left and
// Right; the leaves with their final BitLength and BitPattern), so the figures are the numbers of
// the listings, and the bytes written are those of any other run.
//
// Layout. Leaves sit in code order (the first tree: left-first walk, Left being the 0 edge; the
// written tree: canonical order) at X = 0, 1, 2, ..; an inner node sits at the middle of its
// children's X; Y is the depth. Two nodes of one depth then never share an X (their leaf
// ranges are disjoint), so circles of diameter below 1 never overlap.
#pragma once

#include "cps/common.h"
#include "views/byte_label.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cps {
class THuffman;
}

namespace cps::views {

struct TTreeNode {
    std::int32_t Parent = -1;         // positions in TTreeView::Nodes
    std::int32_t Child[2] = {-1, -1}; // the 0 edge and the 1 edge
    bool Leaf = false;
    std::uint8_t Data = 0;        // a leaf's byte value
    std::string Label;            // a leaf's ByteLabel
    std::int64_t Frequency = 0;   // bytes under the node
    std::int32_t Depth = 0;       // the root 0; a leaf's depth is its code length
    std::string Code;             // the edges from the root, "0" and "1"
    std::int32_t CoderIndex = -1; // the node's Index in the coder's table (first tree)
    std::int32_t LeafOrder = -1;  // a leaf's place in code order, 0 ..
    double X = 0;                 // layout, in leaf spacings
    double Y = 0;                 // layout, in levels (the depth)
};

struct TTreeView {
    std::vector<TTreeNode> Nodes; // the root first, then the nodes in a left-first walk
    std::int32_t Root = -1;       // -1 for an empty input
    std::int32_t Leaves = 0;
    std::int32_t Depth = 0; // the deepest leaf
};

// One bar of the code-length chart: the symbols that got `Length` bits and their bytes.
struct TCodeLengthBar {
    std::int32_t Length = 0;
    std::int32_t Symbols = 0;
    std::int64_t Bytes = 0;
    double Share = 0; // Bytes / input bytes
};

struct THuffmanView {
    std::int64_t InputBytes = 0;
    std::int64_t OutputBytes = 0;
    bool Stored = false; // the coder wrote the stored form (mode 0)
    TTextKind TextKind = TTextKind::kBytes;
    std::int32_t Symbols = 0; // distinct byte values (the coder's NodeCount)

    TTreeView FirstTree;        // as first built: depths may pass 16
    TTreeView LimitedTree;      // the code written, after the 16-bit limit
    bool LengthLimited = false; // the first tree was deeper than 16, so the two differ

    std::vector<TCodeLengthBar> FirstLengths; // bars of lengths 1 .. FirstTree.Depth
    std::vector<TCodeLengthBar> Lengths;      // bars of lengths 1 .. 16 of the written code
    double Entropy = 0;                       // of the byte distribution, bits per byte
    double FirstAverageLength = 0;            // bits per byte of the first tree's code
    double AverageLength = 0;                 // bits per byte of the written code (its code data)

    // The coder's leaves in code order, as GetNode gives them after Encode.
    std::vector<THuffmanNode> Leaves;
    // The coder's table as first built (leaves then inner nodes, by Index), as the initial
    // node listing shows it.
    std::vector<THuffmanNode> FirstTable;
};

// Encodes `size` bytes with a Huffman coder set like `settings` (AllowStore, and its progress
// observer, which may stop the run with ECancelled) and returns the view of what it decided. Raises the coder's own errors (kInputTooLarge for 2^30 bytes or
// more).
THuffmanView MakeHuffmanView(const std::uint8_t* data, std::size_t size, const THuffman& settings);
// The same on the content of `input`, which the coder borrows (no copy) and gives back.
THuffmanView MakeHuffmanView(TBitStream& input, const THuffman& settings);

// The tree of a node table whose inner nodes name their children by Index (the first tree),
// laid out; `kind` labels the leaves.
TTreeView TreeFromTable(const std::vector<THuffmanNode>& table, std::int32_t leafCount,
                        TTextKind kind);
// The tree of a canonical code: leaves in code order with their BitLength and BitPattern (the
// suffix pattern: bit 0 is the first bit sent), laid out.
TTreeView TreeFromCode(const std::vector<THuffmanNode>& leaves, TTextKind kind);

// Entropy in bits per byte of a byte histogram.
double Entropy(const std::int64_t histogram[256]);

} // namespace cps::views
