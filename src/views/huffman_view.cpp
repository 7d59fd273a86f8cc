// The Huffman view (huffman_view.h): the coder's two node tables, caught as the listings are
// made, turned into laid-out trees and charts.
#include "views/huffman_view.h"

#include "cps/huffman.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace cps::views {

namespace {

// A THuffman that keeps a copy of its node table where the listings are made: once when the
// tree is built (inner nodes included, positions equal to Index), once when the codes are
// assigned (leaves in code order with their final lengths). No text is made, so a first tree
// deeper than 32 (which the listing's binary column cannot show) is no error here; what the
// coder writes does not depend on MakeNodeList.
class TRecordingHuffman : public THuffman {
public:
    void MakeListing(std::string& target) override {
        target.clear();
        (Calls == 0 ? First : Final) = Nodes_;
        ++Calls;
    }
    int Calls = 0;
    std::vector<THuffmanNode> First, Final;
};

// A tree under construction: nodes with child links, before the preorder renumbering.
struct TRawNode {
    std::int32_t Child[2] = {-1, -1};
    bool Leaf = false;
    std::uint8_t Data = 0;
    std::int64_t Frequency = 0;
    std::int32_t CoderIndex = -1;
};

// Renumbers `raw` from `root` in preorder (0 edge first), fills depths, codes, labels and
// frequencies of inner nodes, and lays it out.
TTreeView LayOut(const std::vector<TRawNode>& raw, std::int32_t root, TTextKind kind) {
    TTreeView tree;
    if (root < 0) return tree;
    struct TStep {
        std::int32_t Raw;
        std::int32_t Parent;
        int Bit;
    };
    std::vector<TStep> stack{{root, -1, 0}};
    std::vector<char> seen(raw.size(), 0);
    while (!stack.empty()) {
        const TStep step = stack.back();
        stack.pop_back();
        if (step.Raw < 0 || step.Raw >= static_cast<std::int32_t>(raw.size()) || seen[step.Raw])
            continue; // a table that is no tree: what cannot be reached twice is drawn once
        seen[step.Raw] = 1;
        const TRawNode& r = raw[static_cast<std::size_t>(step.Raw)];
        TTreeNode node;
        node.Parent = step.Parent;
        node.Leaf = r.Leaf;
        node.Data = r.Data;
        node.Frequency = r.Frequency;
        node.CoderIndex = r.CoderIndex;
        if (step.Parent >= 0) {
            const TTreeNode& parent = tree.Nodes[static_cast<std::size_t>(step.Parent)];
            node.Depth = parent.Depth + 1;
            node.Code = parent.Code + (step.Bit ? '1' : '0');
        }
        if (node.Leaf) node.Label = ByteLabel(node.Data, kind);
        const std::int32_t self = static_cast<std::int32_t>(tree.Nodes.size());
        if (step.Parent >= 0)
            tree.Nodes[static_cast<std::size_t>(step.Parent)].Child[step.Bit] = self;
        tree.Nodes.push_back(node);
        // The 1 child goes on the stack first, so the 0 child's subtree comes next.
        if (!r.Leaf) {
            stack.push_back({r.Child[1], self, 1});
            stack.push_back({r.Child[0], self, 0});
        }
    }
    tree.Root = 0;
    // Leaves get X in preorder (which is code order); inner nodes, visited backwards (children
    // after parents in preorder), sit between their children; frequencies add up the same way.
    double x = 0;
    for (TTreeNode& node : tree.Nodes) {
        node.Y = node.Depth;
        tree.Depth = std::max(tree.Depth, node.Depth);
        if (node.Leaf) {
            node.LeafOrder = tree.Leaves++;
            node.X = x;
            x += 1;
        }
    }
    for (std::size_t i = tree.Nodes.size(); i-- > 0;) {
        TTreeNode& node = tree.Nodes[i];
        if (node.Leaf) continue;
        const std::int32_t a = node.Child[0], b = node.Child[1];
        std::int64_t frequency = 0;
        double lo = 0, hi = 0;
        bool any = false;
        for (std::int32_t c : {a, b}) {
            if (c < 0) continue;
            const TTreeNode& child = tree.Nodes[static_cast<std::size_t>(c)];
            frequency += child.Frequency;
            if (!any) lo = child.X;
            hi = child.X;
            any = true;
        }
        if (node.CoderIndex < 0 || node.Frequency == 0) node.Frequency = frequency;
        node.X = any ? (lo + hi) / 2 : x;
    }
    return tree;
}

std::vector<TCodeLengthBar> LengthBars(const TTreeView& tree, std::int32_t longest,
                                       std::int64_t inputBytes) {
    std::vector<TCodeLengthBar> bars(static_cast<std::size_t>(std::max(0, longest)));
    for (std::int32_t l = 1; l <= longest; ++l) bars[static_cast<std::size_t>(l - 1)].Length = l;
    for (const TTreeNode& node : tree.Nodes) {
        if (!node.Leaf || node.Depth < 1 || node.Depth > longest) continue;
        TCodeLengthBar& bar = bars[static_cast<std::size_t>(node.Depth - 1)];
        bar.Symbols += 1;
        bar.Bytes += node.Frequency;
    }
    for (TCodeLengthBar& bar : bars)
        bar.Share = inputBytes > 0 ? static_cast<double>(bar.Bytes) / inputBytes : 0.0;
    return bars;
}

double AverageOf(const TTreeView& tree, std::int64_t inputBytes) {
    if (inputBytes <= 0) return 0;
    double bits = 0;
    for (const TTreeNode& node : tree.Nodes)
        if (node.Leaf) bits += static_cast<double>(node.Frequency) * node.Depth;
    return bits / static_cast<double>(inputBytes);
}

} // namespace

TTreeView TreeFromTable(const std::vector<THuffmanNode>& table, std::int32_t leafCount,
                        TTextKind kind) {
    if (table.empty() || leafCount <= 0) return {};
    std::vector<TRawNode> raw(table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const THuffmanNode& t = table[i];
        TRawNode& r = raw[i];
        r.Leaf = static_cast<std::int32_t>(i) < leafCount;
        r.Data = t.Data;
        r.Frequency = t.Frequency;
        r.CoderIndex = t.Index;
        r.Child[0] = t.Left;
        r.Child[1] = t.Right;
    }
    return LayOut(raw, static_cast<std::int32_t>(table.size()) - 1, kind);
}

TTreeView TreeFromCode(const std::vector<THuffmanNode>& leaves, TTextKind kind) {
    if (leaves.empty()) return {};
    std::vector<TRawNode> raw(1);
    for (const THuffmanNode& leaf : leaves) {
        if (leaf.BitLength < 1 || leaf.BitLength > 32) continue;
        std::int32_t at = 0;
        for (std::int32_t i = 0; i < leaf.BitLength; ++i) {
            const int bit = (static_cast<std::uint32_t>(leaf.BitPattern) >> i) & 1u;
            std::int32_t next = raw[static_cast<std::size_t>(at)].Child[bit];
            if (next < 0) {
                next = static_cast<std::int32_t>(raw.size());
                raw[static_cast<std::size_t>(at)].Child[bit] = next;
                raw.emplace_back();
            }
            at = next;
        }
        TRawNode& r = raw[static_cast<std::size_t>(at)];
        r.Leaf = true;
        r.Data = leaf.Data;
        r.Frequency = leaf.Frequency;
        r.CoderIndex = leaf.Index;
    }
    return LayOut(raw, 0, kind);
}

double Entropy(const std::int64_t histogram[256]) {
    double total = 0;
    for (int v = 0; v < 256; ++v) total += static_cast<double>(histogram[v]);
    if (total <= 0) return 0;
    double h = 0;
    for (int v = 0; v < 256; ++v) {
        if (histogram[v] <= 0) continue;
        const double p = static_cast<double>(histogram[v]) / total;
        h -= p * std::log2(p);
    }
    return h;
}

namespace {

THuffmanView ViewOf(TRecordingHuffman& coder) {
    const std::uint8_t* const data = coder.InStream().Memory();
    const auto size = static_cast<std::size_t>(coder.InStream().Size());

    THuffmanView view;
    view.InputBytes = static_cast<std::int64_t>(size);
    view.OutputBytes = coder.OutStream().Size();
    view.Stored = view.OutputBytes >= 4 && (coder.OutStream().Memory()[0] & 3u) == kModeStored;
    view.TextKind = GuessTextKind(data, size);
    view.Symbols = coder.NodeCount();
    if (coder.Calls < 2) return view; // an empty input: no tree

    view.FirstTable = coder.First;
    view.Leaves.assign(coder.Final.begin(), coder.Final.begin() + view.Symbols);
    view.FirstTree = TreeFromTable(view.FirstTable, view.Symbols, view.TextKind);
    view.LimitedTree = TreeFromCode(view.Leaves, view.TextKind);
    view.LengthLimited = view.FirstTree.Depth > 16;

    std::int64_t histogram[256] = {};
    for (const THuffmanNode& leaf : view.Leaves) histogram[leaf.Data] += leaf.Frequency;
    view.Entropy = Entropy(histogram);
    view.FirstLengths = LengthBars(view.FirstTree, view.FirstTree.Depth, view.InputBytes);
    view.Lengths = LengthBars(view.LimitedTree, 16, view.InputBytes);
    view.FirstAverageLength = AverageOf(view.FirstTree, view.InputBytes);
    view.AverageLength = AverageOf(view.LimitedTree, view.InputBytes);
    return view;
}

void Configure(TRecordingHuffman& coder, const THuffman& settings) {
    coder.SetAllowStore(settings.AllowStore());
    coder.SetObserver(settings.Observer()); // progress and cancel, for a front end's worker
    coder.SetMakeNodeList(true);
}

} // namespace

THuffmanView MakeHuffmanView(const std::uint8_t* data, std::size_t size, const THuffman& settings) {
    TRecordingHuffman coder;
    Configure(coder, settings);
    if (size > 0) coder.InStream().Write(data, static_cast<std::int64_t>(size));
    coder.Encode();
    return ViewOf(coder);
}

THuffmanView MakeHuffmanView(TBitStream& input, const THuffman& settings) {
    TRecordingHuffman coder;
    Configure(coder, settings);
    coder.InStream().SwapContents(input);
    struct TGiveBack {
        TBitStream& From;
        TBitStream& To;
        ~TGiveBack() { To.SwapContents(From); }
    } giveBack{coder.InStream(), input};
    coder.Encode();
    return ViewOf(coder);
}

} // namespace cps::views
