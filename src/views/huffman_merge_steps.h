// The building of the Huffman tree merge by merge, for the step mode of the window's views.
//
// The merges are read from the real coder's node table: THuffman::Encode with MakeNodeList on
// keeps the internal nodes behind the leaves, numbered in the order they were created, each
// with the two nodes it joined (Left, Right) and their summed Frequency. Merge k is internal
// node NodeCount + k. Before it, the forest is every node not yet joined: the leaves and the
// internal nodes made so far whose parent is made later.
//
// Replaying the merges from the leaves (Parent, Left, Right, the summed frequencies, then the
// depth and the path pattern from the root, left 0 and right 1) gives back the table as it was
// first built, the one InitialNodeList prints: huffman_merge_steps_test proves it line for
// line. The coder's leaves afterwards are in code order with their limited lengths; the
// table here keeps the first build's order (leaf Index = position).
//
// The forest before each merge is listed in the order of the coder's work list, rebuilt with
// the coder's own sort: the merge joins its last two entries. (The coder's sort of that list
// does not always leave the two lightest at its end; the steps show what it did.)
//
// LayoutForest places the forest before (or after) a merge for drawing: each tree with its
// root on the top row, leaves in slots left to right in work list order, a parent centred over
// its children.
#pragma once

#include "cps/common.h"
#include "cps/huffman.h"
#include "views/byte_label.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cps::views {

struct THuffmanMerge {
    std::int32_t Node = 0;  // the Index of the node made
    std::int32_t Left = -1; // the two it joined (Right -1: the root of a one-symbol tree)
    std::int32_t Right = -1;
    std::int32_t Frequency = 0;
    // The roots before the merge in the coder's work list order: the merge joins the last two.
    std::vector<std::int32_t> Forest;
};

struct THuffmanMergeSteps {
    std::int32_t LeafCount = 0;
    // The tree as first built, indexed by node Index: the leaves 0 .. LeafCount - 1, then the
    // internal nodes. Empty for an empty input.
    std::vector<THuffmanNode> Table;
    std::vector<THuffmanMerge> Merges;
};

// The merges of THuffman::Encode on data[0 .. size): the coder's CountSymbols and BuildTree,
// with MakeNodeList on (no listing text is made, so a tree deeper than 32 is no error).
THuffmanMergeSteps MakeHuffmanMergeSteps(const std::uint8_t* data, std::size_t size);
// The merges of a coder that has built its tree with MakeNodeList on (after Encode, BuildTree
// or BuildCodes): its table holds the internal nodes.
THuffmanMergeSteps MakeHuffmanMergeSteps(const THuffman& coder);
// The merges of a node table as first built (leaves then inner nodes, positions equal to Index:
// THuffmanView::FirstTable) with `leafCount` leaves.
THuffmanMergeSteps MakeHuffmanMergeSteps(const std::vector<THuffmanNode>& table,
                                         std::int32_t leafCount);

// The node table after the first `merges` merges, replayed from the leaves: the nodes made so
// far with their links, Parent -1 for the roots of the forest; BitLength and BitPattern the
// depth and path within each tree. After all merges it equals Table.
std::vector<THuffmanNode> ReplayMerges(const THuffmanMergeSteps& steps, std::size_t merges);

// A node of a drawn forest. X in leaf slots (0, 1, ..), Y in rows from the top.
struct TForestNode {
    std::int32_t Index = 0;
    double X = 0;
    std::int32_t Y = 0;
    std::int32_t Frequency = 0;
    bool Leaf = false;
    bool Joining = false; // one of the two roots the next merge joins
    std::string Label;    // leaves: the byte (ByteLabel)
};
struct TForestEdge {
    std::size_t From = 0, To = 0; // positions in Nodes
    char Bit = '0';
};
struct TForestLayout {
    std::vector<TForestNode> Nodes;
    std::vector<TForestEdge> Edges;
    std::int32_t Slots = 0; // leaf slots used (the width)
    std::int32_t Rows = 0;  // rows used (the height)
};

// The forest after the first `merges` merges (0 .. Merges.size()); `kind` labels the leaves.
TForestLayout LayoutForest(const THuffmanMergeSteps& steps, std::size_t merges,
                           TTextKind kind = TTextKind::kBytes);

} // namespace cps::views
