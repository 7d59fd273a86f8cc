// The Huffman merges read from the coder's node table, their replay, and the forest layout.
#include "views/huffman_merge_steps.h"

#include "cps/errors.h"
#include "cps/huffman.h"

#include <algorithm>
#include <functional>

namespace cps::views {

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Depth and path pattern of every node below `root` (root 0, left child = parent x 2, right
// child = parent x 2 + 1), as the coder's first walk sets them.
void Walk(std::vector<THuffmanNode>& nodes, std::int32_t root) {
    std::vector<std::int32_t> stack{root};
    nodes[static_cast<std::size_t>(root)].BitLength = 0;
    nodes[static_cast<std::size_t>(root)].BitPattern = 0;
    while (!stack.empty()) {
        const THuffmanNode n = nodes[static_cast<std::size_t>(stack.back())];
        stack.pop_back();
        const std::int32_t children[2] = {n.Left, n.Right};
        for (std::int32_t bit = 0; bit < 2; ++bit) {
            if (children[bit] < 0) continue;
            THuffmanNode& c = nodes[static_cast<std::size_t>(children[bit])];
            c.BitLength = n.BitLength + 1;
            c.BitPattern = static_cast<std::int32_t>(static_cast<std::uint32_t>(n.BitPattern) * 2u +
                                                     static_cast<std::uint32_t>(bit));
            stack.push_back(children[bit]);
        }
    }
}

// The coder with its own sort of the work list within reach.
class TMergeCoder : public THuffman {
public:
    using TList = std::vector<std::pair<std::int32_t, std::int32_t>>;
    // The internal nodes are kept (MakeNodeList), the listing text is not made: a tree deeper
    // than 32 cannot be listed, and is no error here.
    void MakeListing(std::string& target) override { target.clear(); }
    void Sort(TList& list) {
        WorkList_ = list;
        if (WorkList_.size() > 1) SortWorkList(0, static_cast<std::int32_t>(WorkList_.size()) - 1);
        list = WorkList_;
        WorkList_.clear();
    }
};

// Roots of the forest after `merges` merges, in the given order, for the layout.
std::vector<std::int32_t> RootsOf(const std::vector<THuffmanNode>& table, std::int32_t made) {
    std::vector<std::int32_t> roots;
    for (std::int32_t i = 0; i < made; ++i)
        if (table[static_cast<std::size_t>(i)].Parent < 0) roots.push_back(i);
    return roots;
}

} // namespace

THuffmanMergeSteps MakeHuffmanMergeSteps(const std::uint8_t* data, std::size_t size) {
    // Encode's first two stages: the leaves in order of first appearance, sorted, then the tree.
    TMergeCoder coder;
    coder.SetMakeNodeList(true);
    coder.InStream().Write(data, static_cast<std::int64_t>(size));
    coder.CountSymbols();
    coder.BuildTree();
    return MakeHuffmanMergeSteps(coder);
}

THuffmanMergeSteps MakeHuffmanMergeSteps(const THuffman& coder) {
    return MakeHuffmanMergeSteps(coder.Nodes(), coder.NodeCount());
}

THuffmanMergeSteps MakeHuffmanMergeSteps(const std::vector<THuffmanNode>& nodes,
                                         std::int32_t leafCount) {
    THuffmanMergeSteps r;
    r.LeafCount = leafCount;
    if (r.LeafCount <= 0) return r;

    // The table: the leaves in any order (each keeps its Index; after Encode they are in code
    // order), then the internal nodes at the positions of their Index.
    const std::size_t full = r.LeafCount == 1 ? 2 : 2 * static_cast<std::size_t>(r.LeafCount) - 1;
    if (nodes.size() != full)
        throw Exception("ハフマン木の内部節点がありません ( MakeNodeList が無効 )");
    r.Table.resize(nodes.size());
    for (const THuffmanNode& n : nodes) {
        if (n.Index < 0 || static_cast<std::size_t>(n.Index) >= full)
            throw Exception("ハフマン木の節点表が不正です");
        r.Table[static_cast<std::size_t>(n.Index)] = n;
    }
    for (std::size_t i = static_cast<std::size_t>(r.LeafCount); i < r.Table.size(); ++i) {
        const THuffmanNode& n = r.Table[i];
        r.Merges.push_back({n.Index, n.Left, n.Right, n.Frequency, {}});
    }
    // The leaves' first depths and patterns (the coder has since limited and reassigned them).
    Walk(r.Table, static_cast<std::int32_t>(r.Table.size() - 1));

    // The work list before each merge, as the coder kept it: the leaves by falling frequency;
    // a merge takes the last two entries, puts the new node in their place and sorts the list
    // with the coder's own sort. Its last two entries are the children the table names.
    TMergeCoder sorter;
    TMergeCoder::TList list;
    for (std::int32_t i = 0; i < r.LeafCount; ++i)
        list.emplace_back(i, r.Table[static_cast<std::size_t>(i)].Frequency);
    for (THuffmanMerge& m : r.Merges) {
        for (const auto& entry : list) m.Forest.push_back(entry.first);
        const bool pair = list.size() >= 2;
        const std::int32_t right = pair ? list.back().first : -1;
        const std::int32_t left = pair ? list[list.size() - 2].first : list.back().first;
        if (left != m.Left || right != m.Right)
            throw Exception("ハフマン木の節点表と作業リストが一致しません");
        if (pair) list.pop_back();
        list.back() = {m.Node, m.Frequency};
        sorter.Sort(list);
    }
    return r;
}

std::vector<THuffmanNode> ReplayMerges(const THuffmanMergeSteps& steps, std::size_t merges) {
    merges = std::min(merges, steps.Merges.size());
    std::vector<THuffmanNode> table;
    for (std::int32_t i = 0; i < steps.LeafCount; ++i) {
        THuffmanNode leaf;
        leaf.Index = i;
        leaf.Data = steps.Table[static_cast<std::size_t>(i)].Data;
        leaf.Frequency = steps.Table[static_cast<std::size_t>(i)].Frequency;
        table.push_back(leaf);
    }
    for (std::size_t k = 0; k < merges; ++k) {
        const THuffmanMerge& m = steps.Merges[k];
        THuffmanNode node;
        node.Index = m.Node;
        node.Left = m.Left;
        node.Right = m.Right;
        node.Frequency = table.at(static_cast<std::size_t>(m.Left)).Frequency +
                         (m.Right >= 0 ? table.at(static_cast<std::size_t>(m.Right)).Frequency : 0);
        table.at(static_cast<std::size_t>(m.Left)).Parent = m.Node;
        if (m.Right >= 0) table.at(static_cast<std::size_t>(m.Right)).Parent = m.Node;
        table.push_back(node);
    }
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].Parent < 0) Walk(table, static_cast<std::int32_t>(i));
    return table;
}

TForestLayout LayoutForest(const THuffmanMergeSteps& steps, std::size_t merges, TTextKind kind) {
    TForestLayout layout;
    if (steps.LeafCount == 0) return layout;
    merges = std::min(merges, steps.Merges.size());
    const std::vector<THuffmanNode> table = ReplayMerges(steps, merges);
    const std::vector<std::int32_t> roots =
        merges < steps.Merges.size()
            ? steps.Merges[merges].Forest
            : RootsOf(table, steps.LeafCount + static_cast<std::int32_t>(merges));
    std::int32_t joinLeft = -1, joinRight = -1;
    if (merges < steps.Merges.size()) {
        joinLeft = steps.Merges[merges].Left;
        joinRight = steps.Merges[merges].Right;
    }
    std::int32_t slot = 0;
    // Post-order: children first, so a parent is centred over its placed children.
    const std::function<std::size_t(std::int32_t, std::int32_t)> place = [&](std::int32_t index,
                                                                             std::int32_t row) {
        const THuffmanNode& n = table[static_cast<std::size_t>(index)];
        TForestNode f;
        f.Index = index;
        f.Y = row;
        f.Frequency = n.Frequency;
        f.Leaf = n.Left < 0;
        f.Joining = index == joinLeft || index == joinRight;
        layout.Rows = std::max(layout.Rows, row + 1);
        if (f.Leaf) {
            f.Label = ByteLabel(n.Data, kind);
            f.X = slot++;
            layout.Nodes.push_back(f);
            return layout.Nodes.size() - 1;
        }
        const std::size_t left = place(n.Left, row + 1);
        const std::size_t right = n.Right >= 0 ? place(n.Right, row + 1) : kNone;
        f.X = right == kNone ? layout.Nodes[left].X
                             : (layout.Nodes[left].X + layout.Nodes[right].X) / 2;
        layout.Nodes.push_back(f);
        const std::size_t self = layout.Nodes.size() - 1;
        layout.Edges.push_back({self, left, '0'});
        if (right != kNone) layout.Edges.push_back({self, right, '1'});
        return self;
    };
    for (std::int32_t root : roots) place(root, 0);
    layout.Slots = slot;
    return layout;
}

} // namespace cps::views
