// The Huffman merge steps against the real coder: replaying every merge from the leaves gives
// the node table InitialNodeList prints, line for line, for many inputs; the forest before each
// merge is the unjoined nodes, the two joined last; the drawn forest has one slot a leaf and its
// parents above their children.
#include "views/huffman_merge_steps.h"

#include "cps/huffman.h"
#include "support/test_data.h"
#include "views/huffman_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace cps {
namespace {

using testing::Bytes;

// The listing routine of the coder over a table of ours.
class TListing : public THuffman {
public:
    std::string Of(const std::vector<THuffmanNode>& table, std::int32_t leaves) {
        Nodes_ = table;
        NodeCount_ = leaves;
        std::string text;
        MakeListing(text);
        return text;
    }
};

std::string InitialListing(const Bytes& input) {
    THuffman coder;
    coder.SetMakeNodeList(true);
    coder.InStream().Write(input.data(), static_cast<std::int64_t>(input.size()));
    coder.Encode();
    return coder.InitialNodeList();
}

TEST(HuffmanMergeSteps, ReplayedMergesPrintTheInitialListing) {
    Bytes fibonacci;
    for (std::uint32_t a = 1, b = 1, k = 0; k < 20; ++k, std::swap(a, b), b += a)
        fibonacci.insert(fibonacci.end(), a, static_cast<std::uint8_t>(k));
    std::vector<Bytes> inputs{testing::FromString("A"), testing::FromString("AAAA"),
                              testing::FromString("AB"), testing::FromString("ABRACADABRA"),
                              fibonacci};
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    inputs.push_back(all);
    for (const testing::DataKind kind : testing::kAllDataKinds)
        for (const std::size_t size : {100u, 5000u, 70000u})
            inputs.push_back(testing::MakeData(kind, size, size));
    TListing listing;
    for (const Bytes& input : inputs) {
        SCOPED_TRACE(input.size());
        const views::THuffmanMergeSteps steps =
            views::MakeHuffmanMergeSteps(input.data(), input.size());
        ASSERT_EQ(steps.Merges.size(), static_cast<std::size_t>(std::max(1, steps.LeafCount - 1)));
        const std::vector<THuffmanNode> replayed = views::ReplayMerges(steps, steps.Merges.size());
        EXPECT_EQ(listing.Of(replayed, steps.LeafCount), InitialListing(input));
        EXPECT_EQ(listing.Of(steps.Table, steps.LeafCount), InitialListing(input));
        // From the Huffman view's copy of the first table: the same merges.
        THuffman settings;
        const views::THuffmanView view =
            views::MakeHuffmanView(input.data(), input.size(), settings);
        const views::THuffmanMergeSteps fromView =
            views::MakeHuffmanMergeSteps(view.FirstTable, view.Symbols);
        EXPECT_EQ(listing.Of(fromView.Table, fromView.LeafCount), InitialListing(input));
        ASSERT_EQ(fromView.Merges.size(), steps.Merges.size());
        for (std::size_t k = 0; k < steps.Merges.size(); ++k)
            EXPECT_EQ(fromView.Merges[k].Forest, steps.Merges[k].Forest);

        for (std::size_t k = 0; k < steps.Merges.size(); ++k) {
            const views::THuffmanMerge& m = steps.Merges[k];
            const auto& forest = m.Forest;
            ASSERT_EQ(forest.size(), static_cast<std::size_t>(steps.LeafCount) - k);
            const std::vector<THuffmanNode> before = views::ReplayMerges(steps, k);
            if (m.Right < 0) continue; // one symbol: the root over the only leaf
            // The two joined come last; the forest is what the replay has left unjoined.
            ASSERT_GE(forest.size(), 2u);
            EXPECT_EQ(forest[forest.size() - 2], m.Left);
            EXPECT_EQ(forest.back(), m.Right);
            for (std::int32_t r : forest) EXPECT_EQ(before[static_cast<std::size_t>(r)].Parent, -1);
        }
    }
}

TEST(HuffmanMergeSteps, TreesDeeperThan32HaveTheirMerges) {
    // Frequencies 1, 1, 2, 3, 5, .. (40 symbols, as a count table): a tree 39 deep, which no
    // listing can show; the table comes from the coder without its listing.
    class TUnlisted : public THuffman {
    public:
        void MakeListing(std::string& target) override { target.clear(); }
    } coder;
    coder.SetMakeNodeList(true);
    for (std::uint32_t a = 1, b = 1, k = 0; k < 40; ++k, std::swap(a, b), b += a)
        coder.InStream().Write(&a, 4);
    coder.ReadFrequencies();
    coder.BuildTree();
    const views::THuffmanMergeSteps steps = views::MakeHuffmanMergeSteps(coder);
    EXPECT_EQ(steps.Merges.size(), 39u);
    EXPECT_EQ(views::LayoutForest(steps, steps.Merges.size()).Rows, 40);
}

TEST(HuffmanMergeSteps, ForestLayout) {
    const Bytes input = testing::FromString("ABRACADABRA");
    const views::THuffmanMergeSteps steps =
        views::MakeHuffmanMergeSteps(input.data(), input.size());
    ASSERT_EQ(steps.LeafCount, 5);
    // The first merge joins D and C (frequency 1 each) into node 5.
    EXPECT_EQ(steps.Merges[0].Node, 5);
    EXPECT_EQ(steps.Merges[0].Frequency, 2);
    for (std::size_t k = 0; k <= steps.Merges.size(); ++k) {
        const views::TForestLayout layout = views::LayoutForest(steps, k);
        EXPECT_EQ(layout.Slots, 5);
        EXPECT_EQ(layout.Nodes.size(), 5 + k);
        std::set<std::pair<double, std::int32_t>> places;
        int joining = 0;
        for (const auto& n : layout.Nodes) {
            EXPECT_TRUE(places.insert({n.X, n.Y}).second) << "two nodes in one place";
            joining += n.Joining;
        }
        EXPECT_EQ(joining, k < steps.Merges.size() ? 2 : 0);
        for (const auto& e : layout.Edges) {
            EXPECT_EQ(layout.Nodes[e.From].Y + 1, layout.Nodes[e.To].Y);
        }
    }
    const views::TForestLayout tree = views::LayoutForest(steps, steps.Merges.size());
    EXPECT_EQ(tree.Rows, 4); // depth 3
}

} // namespace
} // namespace cps
