// The view models (src/views) against the coders' own listings and reports: the Huffman trees
// and charts against the node listings, the LZ77 charts against the distribution reports, the
// token window and the profile against the tokens, the block view against the combined stream,
// and tree layouts without overlapping nodes.
#include "cps/archive.h"
#include "cps/archive_io.h"
#include "cps/block_coder.h"
#include "cps/block_stream.h"
#include "cps/huffman.h"
#include "cps/presets.h"
#include "cps/slide_dic.h"
#include "support/stream_util.h"
#include "support/test_data.h"
#include "views/archive_view.h"
#include "views/bits_profile.h"
#include "views/block_view.h"
#include "views/byte_label.h"
#include "views/huffman_view.h"
#include "views/lz77_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace cps {
namespace {

using testing::Bytes;
using testing::DataKind;
using testing::Fill;

// One node line of a listing: "Index  :  $Data  :  Frequency  :  BitLength  :  pattern  :
// Parent  :  Left  :  Right".
struct TListedNode {
    // The listing's pattern column has no field here; codes are checked against the coder's own
    // nodes instead.
    int Index, Data, Frequency, BitLength, Parent, Left, Right;
};

// Lines without a "$" data column, such as headings, are skipped, and so are lines that do not
// split into exactly eight fields. A field that should be a number and is not makes std::stoi
// throw, which fails the test.
std::vector<TListedNode> ParseListing(const std::string& text) {
    std::vector<TListedNode> nodes;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line.find("  :  $") == std::string::npos) continue;
        std::vector<std::string> f;
        for (std::size_t at = 0;;) {
            const std::size_t next = line.find("  :  ", at);
            f.push_back(line.substr(at, next == std::string::npos ? std::string::npos : next - at));
            if (next == std::string::npos) break;
            // The separator "  :  " is five characters long.
            at = next + 5;
        }
        if (f.size() != 8) continue;
        // Data is hexadecimal behind its "$", which substr(1) drops. f[4], the pattern, is passed
        // over.
        nodes.push_back({std::stoi(f[0]), std::stoi(f[1].substr(1), nullptr, 16), std::stoi(f[2]),
                         std::stoi(f[3]), std::stoi(f[5]), std::stoi(f[6]), std::stoi(f[7])});
    }
    return nodes;
}

// Gives 1, 1, 2, 3, 5 and so on. The two starting values are there even when `n` is below 2.
std::vector<std::int32_t> Fibonacci(int n) {
    std::vector<std::int32_t> f{1, 1};
    while (static_cast<int>(f.size()) < n) f.push_back(f[f.size() - 1] + f[f.size() - 2]);
    return f;
}

// Bytes whose frequencies are Fibonacci numbers: a first tree `n` - 1 levels deep.
Bytes FibonacciBytes(int n) {
    // With these frequencies each merge joins the tree built so far with the next single symbol,
    // which makes the deepest tree for the fewest bytes. The values s * 7 stay distinct as bytes
    // up to n = 256, because 7 is odd. For n = 22 the data is 46367 bytes long.
    Bytes data;
    const std::vector<std::int32_t> f = Fibonacci(n);
    for (int s = 0; s < n; ++s)
        data.insert(data.end(), static_cast<std::size_t>(f[s]), static_cast<std::uint8_t>(s * 7));
    return data;
}

// No two nodes of one level closer than one leaf spacing; every child one level below its
// parent, its code its parent's and one bit.
void ExpectTidy(const views::TTreeView& tree) {
    // The X positions are gathered per depth first and compared after sorting, since nodes of one
    // level need not be neighbours in the node list.
    std::map<int, std::vector<double>> levels;
    for (std::size_t i = 0; i < tree.Nodes.size(); ++i) {
        const views::TTreeNode& n = tree.Nodes[i];
        EXPECT_DOUBLE_EQ(n.Y, n.Depth);
        levels[n.Depth].push_back(n.X);
        for (int bit = 0; bit < 2; ++bit) {
            if (n.Child[bit] < 0) continue;
            const views::TTreeNode& c = tree.Nodes[static_cast<std::size_t>(n.Child[bit])];
            EXPECT_EQ(c.Parent, static_cast<std::int32_t>(i));
            EXPECT_EQ(c.Depth, n.Depth + 1);
            EXPECT_EQ(c.Code, n.Code + static_cast<char>('0' + bit));
            // A loose bound: a child lies at most half the tree's width to the left of its parent.
            EXPECT_GE(c.X, n.X - 0.5 * tree.Leaves);
        }
        if (!n.Leaf) {
            // An only child stands in for the missing one, so its parent must be straight above
            // it. That is the case for the root of a tree with a single symbol. A node that is no
            // leaf and has no child at all stops the check at the assertion.
            const std::int32_t a = n.Child[0] >= 0 ? n.Child[0] : n.Child[1];
            const std::int32_t b = n.Child[1] >= 0 ? n.Child[1] : n.Child[0];
            ASSERT_GE(a, 0);
            EXPECT_DOUBLE_EQ(n.X, (tree.Nodes[a].X + tree.Nodes[b].X) / 2);
        }
    }
    for (auto& [depth, xs] : levels) {
        std::sort(xs.begin(), xs.end());
        // Parents sit at midpoints, so the spacing gets a small tolerance for rounding.
        for (std::size_t i = 1; i < xs.size(); ++i)
            EXPECT_GE(xs[i] - xs[i - 1], 1.0 - 1e-9) << "overlap at depth " << depth;
    }
    // Leaves at 0, 1, 2, .. in code order.
    int order = 0;
    // Walks the list in its stored order, so this also requires the nodes to be stored in such a
    // way that the leaves come up from left to right.
    for (const views::TTreeNode& n : tree.Nodes)
        if (n.Leaf) {
            EXPECT_EQ(n.LeafOrder, order);
            EXPECT_DOUBLE_EQ(n.X, order);
            ++order;
        }
    EXPECT_EQ(order, tree.Leaves);
}

// Each input is coded twice, once by a plain THuffman that keeps its node listings and once
// through MakeHuffmanView. The listings, parsed back from text, are the reference for the tables,
// both trees and the chart.
TEST(HuffmanView, TreesAndChartsAreTheListingsNumbers) {
    std::vector<std::pair<std::string, Bytes>> inputs;
    for (DataKind kind : testing::kAllDataKinds)
        inputs.emplace_back(testing::DataKindName(kind), testing::MakeData(kind, 20000, 4));
    // The edge cases beside the generated kinds: a tree with one leaf, the smallest real tree, and
    // a first tree deep enough to need its code lengths limited.
    inputs.emplace_back("one symbol", Bytes(100, 'q'));
    inputs.emplace_back("two symbols", testing::FromString("ab"));
    inputs.emplace_back("fibonacci 22", FibonacciBytes(22)); // first tree 21 deep
    for (const auto& [name, data] : inputs) {
        SCOPED_TRACE(name);
        THuffman plain;
        // Set before Encode, because the listings read below come from that run.
        plain.SetMakeNodeList(true);
        Fill(plain.InStream(), data);
        plain.Encode();
        THuffman settings;
        const views::THuffmanView view = views::MakeHuffmanView(data.data(), data.size(), settings);

        // The bytes written and the leaves are the coder's.
        EXPECT_EQ(view.OutputBytes, plain.OutStream().Size());
        // The low two bits of the first output byte are 0 for the stored form.
        EXPECT_EQ(view.Stored, (plain.OutStream().Memory()[0] & 3) == 0);
        // An assertion and not an expectation, as the loops below use Symbols to index the
        // listings and the leaves.
        ASSERT_EQ(view.Symbols, plain.NodeCount());
        const std::vector<TListedNode> first = ParseListing(plain.InitialNodeList());
        const std::vector<TListedNode> final = ParseListing(plain.OptimizedNodeList());
        ASSERT_EQ(view.FirstTable.size(), first.size());
        for (std::size_t i = 0; i < first.size(); ++i) {
            EXPECT_EQ(view.FirstTable[i].Index, first[i].Index);
            EXPECT_EQ(view.FirstTable[i].Data, first[i].Data);
            EXPECT_EQ(view.FirstTable[i].Frequency, first[i].Frequency);
            EXPECT_EQ(view.FirstTable[i].Parent, first[i].Parent);
            EXPECT_EQ(view.FirstTable[i].Left, first[i].Left);
            EXPECT_EQ(view.FirstTable[i].Right, first[i].Right);
        }

        // The first tree: leaves at the depths of the initial listing's BitLength.
        std::map<int, int> firstDepth, finalLength; // Data -> length
        // The leaves are the first Symbols entries of a listing, with the inner nodes after them.
        // The maps are keyed by byte value, because a tree's nodes come in another order.
        for (int i = 0; i < view.Symbols; ++i) firstDepth[first[i].Data] = first[i].BitLength;
        for (int i = 0; i < view.Symbols; ++i) finalLength[final[i].Data] = final[i].BitLength;
        for (const views::TTreeNode& n : view.FirstTree.Nodes)
            if (n.Leaf) {
                EXPECT_EQ(n.Depth, firstDepth[n.Data]);
            }
        // The written tree: the final lengths and the coder's codes (its patterns sent bit 0
        // first).
        std::int64_t bytes = 0;
        for (int i = 0; i < view.Symbols; ++i) {
            THuffmanNode leaf;
            plain.GetNode(i, leaf);
            EXPECT_EQ(view.Leaves[i].BitPattern, leaf.BitPattern);
            EXPECT_EQ(view.Leaves[i].BitLength, leaf.BitLength);
        }
        for (const views::TTreeNode& n : view.LimitedTree.Nodes) {
            if (!n.Leaf) continue;
            EXPECT_EQ(n.Depth, finalLength[n.Data]);
            // LeafOrder serves as an index into view.Leaves, so those must be in the same order as
            // the tree's leaves from left to right.
            const THuffmanNode& leaf = view.Leaves[static_cast<std::size_t>(n.LeafOrder)];
            EXPECT_EQ(leaf.Data, n.Data);
            std::string code;
            // Pattern 6 (binary 110) with length 3 reads as "011", the lowest bit being the first
            // step down from the root.
            for (int b = 0; b < leaf.BitLength; ++b)
                code += static_cast<char>('0' + ((leaf.BitPattern >> b) & 1));
            EXPECT_EQ(n.Code, code);
            bytes += n.Frequency;
        }
        // Every input byte is counted in exactly one leaf.
        EXPECT_EQ(bytes, static_cast<std::int64_t>(data.size()));
        EXPECT_EQ(view.LimitedTree.Leaves, view.Symbols);
        EXPECT_EQ(view.FirstTree.Leaves, view.Symbols);
        ExpectTidy(view.FirstTree);
        ExpectTidy(view.LimitedTree);

        // The chart: per length the listing's count of leaves and their bytes.
        std::map<int, std::pair<int, std::int64_t>> perLength;
        for (int i = 0; i < view.Symbols; ++i) {
            perLength[final[i].BitLength].first += 1;
            perLength[final[i].BitLength].second += final[i].Frequency;
        }
        double share = 0;
        // The map's operator[] gives zeros for a length no leaf has, so a bar for an unused length
        // must be empty. The shares adding up to 1 shows that no used length was left out.
        for (const views::TCodeLengthBar& bar : view.Lengths) {
            EXPECT_EQ(bar.Symbols, perLength[bar.Length].first) << "length " << bar.Length;
            EXPECT_EQ(bar.Bytes, perLength[bar.Length].second) << "length " << bar.Length;
            share += bar.Share;
        }
        EXPECT_NEAR(share, 1.0, 1e-9);
        EXPECT_LE(view.LimitedTree.Depth, 16);
        EXPECT_EQ(view.LengthLimited, view.FirstTree.Depth > 16);
        // Average code length: the code data's bits per byte; never below the entropy.
        EXPECT_GE(view.AverageLength, view.Entropy - 1e-9);
        // Unlimited Huffman lengths have the smallest possible average, so limiting them can only
        // keep the average or raise it.
        EXPECT_GE(view.AverageLength, view.FirstAverageLength - 1e-9);
    }
}

// Inputs whose figures can be worked out by hand, and the limits of the model: very deep trees,
// stored output and no input at all.
TEST(HuffmanView, LimitedTreeAndEntropyOfKnownInputs) {
    THuffman settings;
    const Bytes fib = FibonacciBytes(22);
    const views::THuffmanView deep = views::MakeHuffmanView(fib.data(), fib.size(), settings);
    EXPECT_TRUE(deep.LengthLimited);
    // 22 symbols with Fibonacci frequencies form a chain of 21 levels, and the limit brings the
    // written tree down to 16.
    EXPECT_EQ(deep.FirstTree.Depth, 21);
    EXPECT_EQ(deep.LimitedTree.Depth, 16);
    ASSERT_EQ(deep.FirstLengths.size(), 21u);

    // A first tree deeper than 32: the listings cannot show it (their pattern column ends in a
    // range error), the view can.
    const Bytes deeper = FibonacciBytes(34); // 14.9 MB
    const views::THuffmanView very = views::MakeHuffmanView(deeper.data(), deeper.size(), settings);
    EXPECT_EQ(very.FirstTree.Depth, 33);
    EXPECT_EQ(very.LimitedTree.Depth, 16);
    ExpectTidy(very.FirstTree);

    const Bytes two = testing::FromString("abababab");
    const views::THuffmanView even = views::MakeHuffmanView(two.data(), two.size(), settings);
    // Two symbols, each 4 times in 8 bytes, carry one bit of information per byte, and codes of
    // one bit each reach that exactly.
    EXPECT_DOUBLE_EQ(even.Entropy, 1.0);
    EXPECT_DOUBLE_EQ(even.AverageLength, 1.0);
    EXPECT_TRUE(even.Stored); // 8 bytes: the coded form's header alone is larger

    // A null pointer is allowed together with size 0. The tree then has no root (-1), while the
    // output still has 4 bytes.
    const views::THuffmanView empty = views::MakeHuffmanView(nullptr, 0, settings);
    EXPECT_EQ(empty.LimitedTree.Root, -1);
    EXPECT_EQ(empty.OutputBytes, 4);

    // The stream form of the call gives its content back.
    TBitStream stream;
    Fill(stream, fib);
    // Fill leaves the stream at position 0. Compared with `deep`, the same data from a stream has
    // to give the same output size.
    const views::THuffmanView same = views::MakeHuffmanView(stream, settings);
    EXPECT_EQ(testing::Contents(stream), fib);
    EXPECT_EQ(same.OutputBytes, deep.OutputBytes);
}

// The LZ77 reports' leaf lines: Data -> (Frequency, BitLength).
std::map<int, std::pair<int, int>> ReportLeaves(const std::string& report) {
    // A later line with the same Data replaces an earlier one.
    std::map<int, std::pair<int, int>> leaves;
    for (const TListedNode& n : ParseListing(report)) leaves[n.Data] = {n.Frequency, n.BitLength};
    return leaves;
}

// The view and the coder's text reports describe one and the same run: MakeLZ77View does the
// coding, and the reports are read from the coder afterwards. Coding something else in between
// would break the comparison.
TEST(LZ77View, ChartsAreTheReportsNumbersAndTheProfileHoldsEveryBit) {
    struct TCase {
        const char* Name;
        const TLZ77Preset* Preset;
        DataKind Kind;
        std::size_t Size;
    } cases[] = {
        {"ratio, text", &kPresetRatio, DataKind::Text, 80000},
        {"speed, mixed", &kPresetSpeed, DataKind::Mixed, 80000},
        {"max, periodic", &kPresetMax, DataKind::Periodic, 30000},
        {"balanced, runs", &kPresetBalanced, DataKind::Runs, 50000},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const Bytes data = testing::MakeData(c.Kind, c.Size, 17);
        TSlideDic coder;
        // The order counts: the start configuration first, the preset over it, and the give-up
        // ratio last so that it holds whatever the other two set.
        ApplyStartConfiguration(coder);
        ApplyPreset(coder, *c.Preset);
        coder.SetGiveUpRatio(0); // the text judged by its first 2048 bytes would be stored
        Fill(coder.InStream(), data);
        views::TLZ77ViewOptions options;
        options.WindowFrom = 1000;
        options.WindowBytes = 500;
        options.ProfileBins = 100;
        const views::TLZ77View view = views::MakeLZ77View(coder, options);
        // Stored output has no tokens, so every check below needs the coded form.
        ASSERT_FALSE(view.Stored);
        EXPECT_EQ(view.OutputBytes, coder.OutStream().Size());

        std::string lengths, positions;
        coder.MatchLengthList(false, lengths);
        coder.PositionBitsList(false, positions);
        // Match lengths and distances go through the same checks, as pairs of a chart and the
        // report it must agree with.
        for (const auto& [bars, report] : {std::make_pair(&view.Lengths, &lengths),
                                           std::make_pair(&view.DistanceBits, &positions)}) {
            const auto leaves = ReportLeaves(*report);
            std::int64_t sum = 0;
            for (const views::TDistributionBar& bar : *bars) {
                sum += bar.Count;
                const auto it = leaves.find(bar.Symbol);
                // A symbol that never occurs has an empty bar in the chart but no line in the
                // report, hence the two branches.
                if (bar.Count == 0) {
                    EXPECT_EQ(it, leaves.end());
                    EXPECT_EQ(bar.CodeLength, 0);
                    continue;
                }
                ASSERT_NE(it, leaves.end()) << "symbol " << bar.Symbol;
                EXPECT_EQ(bar.Count, it->second.first);
                EXPECT_EQ(bar.CodeLength, it->second.second);
            }
            // Each match has one length symbol and one distance symbol, so either chart adds up to
            // the number of matches.
            EXPECT_EQ(sum, view.Matches);
        }
        // MaxMatch - 2 is the count of the lengths from 3 to MaxMatch; unused ones keep their bar.
        EXPECT_EQ(view.Lengths.size(), static_cast<std::size_t>(coder.MaxMatch() - 2));

        // The window: whole tokens from the one covering byte 1000, contiguous, about 500 bytes.
        const views::TTokenWindow& w = view.Window;
        ASSERT_FALSE(w.Tokens.empty());
        EXPECT_LE(w.From, 1000);
        // Together with the line above: the first token begins at or before byte 1000 and ends
        // after it.
        EXPECT_GT(w.Tokens.front().Position + w.Tokens.front().Length, 1000);
        std::int64_t at = w.From;
        for (const TLZ77Token& t : w.Tokens) {
            EXPECT_EQ(t.Position, at);
            at += t.Length;
        }
        EXPECT_EQ(at, w.To);
        // The window is filled with whole tokens until it holds 500 bytes. If it starts at 998,
        // its last token begins before 1498 and ends at 1498 or later.
        EXPECT_LT(w.Tokens.back().Position, w.From + 500);
        EXPECT_GE(w.To, w.From + 500);
        EXPECT_EQ(w.Bytes, Bytes(data.begin() + w.From, data.begin() + w.To));
        // Previous and Next are starting points for paging: back by the window's size but not
        // below 0, and on from where this window ends.
        EXPECT_EQ(w.Previous, std::max<std::int64_t>(0, w.From - 500));
        EXPECT_EQ(w.Next, w.To);

        // Counts and the profile: every token's bits, spread over its bytes.
        EXPECT_EQ(view.Literals + view.MatchedBytes, static_cast<std::int64_t>(data.size()));
        ASSERT_EQ(view.Profile.Bits.size(), 100u);
        double bits = 0;
        std::int64_t bytes = 0;
        for (std::size_t i = 0; i < view.Profile.Bits.size(); ++i) {
            bits += view.Profile.Bits[i];
            bytes += view.Profile.BinBytes(i);
        }
        // The tolerance is relative, since the bits are shared out in fractions among the bins and
        // summed again.
        EXPECT_NEAR(bits, static_cast<double>(view.TokenBits()), 1e-6 * view.TokenBits());
        EXPECT_EQ(bytes, static_cast<std::int64_t>(data.size()));
        ASSERT_EQ(view.Profile.Smoothed.size(), 100u);
    }
}

// Random bytes do not shrink, so the coder stores them: 10000 bytes and 4 more. The same coder and
// input are then forced into tokens by a give-up ratio of 0.
TEST(LZ77View, StoredFormAndTheLastWindow) {
    TSlideDic coder;
    ApplyStartConfiguration(coder);
    Fill(coder.InStream(), testing::MakeData(DataKind::Random, 10000, 1));
    const views::TLZ77View stored = views::MakeLZ77View(coder, views::TLZ77ViewOptions{});
    EXPECT_TRUE(stored.Stored);
    EXPECT_EQ(stored.Tokens, 0);
    EXPECT_TRUE(stored.Window.Tokens.empty());
    EXPECT_EQ(stored.OutputBytes, 10004);
    EXPECT_EQ(coder.TokenObserver(), nullptr); // given back

    // A window asked past the end shows the last token.
    coder.SetGiveUpRatio(0);
    views::TLZ77ViewOptions options;
    options.WindowFrom = 1 << 30;
    // InStream is not filled again; the second view codes the input that is still there.
    const views::TLZ77View last = views::MakeLZ77View(coder, options);
    ASSERT_EQ(last.Window.Tokens.size(), 1u);
    EXPECT_EQ(last.Window.To, 10000);
    // -1 says that no window follows.
    EXPECT_EQ(last.Window.Next, -1);
}

TEST(BlockView, AddsUpToTheCombinedStream) {
    Bytes data = testing::MakeData(DataKind::Mixed, 300000, 5);
    // The random tail is there for the check on stored blocks below. With blocks of 16384 bytes,
    // those starting at 311296 and 327680 hold nothing but random bytes.
    const Bytes random = testing::MakeData(DataKind::Random, 50000, 6);
    data.insert(data.end(), random.begin(), random.end());
    TCompress coder;
    coder.SetBlockSize(16384);
    coder.SetThreads(3);
    TMemoryStream in;
    Fill(in, data);
    TStreamSource source(in);
    views::TBlockViewOptions options;
    options.ProfileBins = 64;
    const views::TBlockView view =
        views::MakeBlockView(coder, source, static_cast<std::int64_t>(data.size()), options);
    // The view read its input from `in`, so the coder's own stream is filled only now, for the
    // plain run that gives the size to compare with.
    Fill(coder.InStream(), data);
    coder.Encode();
    EXPECT_EQ(view.OutputBytes, coder.OutStream().Size());
    EXPECT_EQ(view.InputBytes, static_cast<std::int64_t>(data.size()));
    EXPECT_EQ(view.BlockSize, 16384);
    ASSERT_EQ(static_cast<std::int64_t>(view.Blocks.size()), view.BlockCount);
    std::int64_t blocks = 0, in2 = 0, out = 0;
    // One slot for each of the four block forms. Their sums must give the totals, so any byte of
    // the combined stream has to be counted under some form.
    for (int f = 0; f < 4; ++f) {
        blocks += view.BlocksByForm[f];
        in2 += view.InputByForm[f];
        out += view.OutputByForm[f];
    }
    EXPECT_EQ(blocks, view.BlockCount);
    EXPECT_EQ(in2, view.InputBytes);
    EXPECT_EQ(out, view.OutputBytes);
    EXPECT_GT(view.BlocksByForm[static_cast<int>(TBlockForm::kStored)], 0);
    double bits = 0;
    for (double b : view.Profile.Bits) bits += b;
    // The profile is in bits, so it adds up to 8 for each byte of output.
    EXPECT_NEAR(bits, 8.0 * view.OutputBytes, 1e-6 * view.OutputBytes);
    EXPECT_EQ(coder.BlockObserver(), nullptr);

    // Records past MaxBlocks only count.
    options.MaxBlocks = 3;
    // A second source on the stream already read must deliver the whole input again, or BlockCount
    // would differ.
    TStreamSource again(in);
    // A size of 0 stands for a size not known beforehand.
    const views::TBlockView cut = views::MakeBlockView(coder, again, 0, options);
    EXPECT_EQ(cut.Blocks.size(), 3u);
    EXPECT_TRUE(cut.BlocksCut);
    EXPECT_EQ(cut.BlockCount, view.BlockCount);
    // No size given: the profile's bins grow with the blocks, to the same totals.
    double cutBits = 0;
    for (double b : cut.Profile.Bits) cutBits += b;
    EXPECT_NEAR(cutBits, bits, 1e-6 * bits);
    EXPECT_LE(cut.Profile.Bits.size(), 64u);
    EXPECT_EQ(cut.Profile.Bytes, view.InputBytes);
}

TEST(ArchiveView, EntriesFromTheHeaders) {
    std::vector<std::uint8_t> archive;
    // Appends one entry: a packed header, then as many filler bytes as the header says its data
    // has. The view works from headers alone, so the filler need not be valid compressed data.
    const auto add = [&](const std::string& name, bool compressed, std::uint32_t size,
                         std::uint32_t packed, std::uint8_t attributes) {
        TFileHeader h;
        h.EntryName = name;
        h.NameLength = static_cast<std::int16_t>(name.size());
        // HeaderSize includes the name, counted in bytes as it is stored and not in characters.
        h.HeaderSize = static_cast<std::int16_t>(kFileHeaderFixedSize + name.size());
        h.Compressed = compressed;
        h.FileSize = size;
        h.PackedSize = packed;
        h.Attributes = attributes;
        PackFileHeader(h, archive);
        archive.insert(archive.end(), h.DataSize(), 0x55);
    };
    add("dir", false, 0, 0, faDirectory);
    add("dir\\a.txt", true, 1000, 250, 0);
    add("\x83\x65\x83\x58\x83\x67.txt", false, 10, 0, 0); // テスト.txt in code page 932
    add("\xFF\xFE", false, 0, 0, 0);                      // no code page 932 text
    TArchiveReader reader(archive.data(), archive.size());
    const views::TArchiveView view = views::MakeArchiveView(reader);
    ASSERT_EQ(view.Entries.size(), 4u);
    EXPECT_TRUE(view.Entries[0].Folder);
    EXPECT_EQ(view.Entries[1].DataSize, 250);
    // The ratio is a percentage: 250 of 1000 bytes is 25.
    EXPECT_DOUBLE_EQ(view.Entries[1].Ratio, 25.0);
    EXPECT_EQ(view.Entries[2].Name, "テスト.txt");
    // An uncompressed entry takes its data size from FileSize, here 10, although PackedSize is 0.
    EXPECT_EQ(view.Entries[2].DataSize, 10);
    // A name that cannot be decoded is shown as the hex digits of its bytes.
    EXPECT_EQ(view.Entries[3].Name, "FFFE");
    EXPECT_EQ(view.Files, 3);
    EXPECT_EQ(view.Folders, 1);
    EXPECT_EQ(view.TotalSize, 1010);
    // 250 packed bytes and 10 stored ones.
    EXPECT_EQ(view.TotalData, 260);
    EXPECT_FALSE(view.Damaged);

    // The last entry has no data, so the bytes cut off belong to its header.
    archive.resize(archive.size() - 3); // inside the last header
    TArchiveReader cut(archive.data(), archive.size());
    EXPECT_TRUE(views::MakeArchiveView(cut).Damaged);
}

TEST(ByteLabels, EveryByteHasAPrintableLabel) {
    const std::string cp932 = "\x83\x65\x83\x58\x83\x67 \xB1\xB2\xB3 text"; // テスト ｱｲｳ
    const auto* p = reinterpret_cast<const std::uint8_t*>(cp932.data());
    EXPECT_EQ(views::GuessTextKind(p, cp932.size()), views::TTextKind::kCp932);
    const std::string utf8 = "テスト text";
    // Valid UTF-8 must not be taken for code page 932, although it too has bytes above 0x7F.
    EXPECT_EQ(views::GuessTextKind(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size()),
              views::TTextKind::kBytes);
    EXPECT_EQ(views::ByteLabel('A', views::TTextKind::kBytes), "A");
    EXPECT_EQ(views::ByteLabel(0x0A, views::TTextKind::kBytes), "0A");
    EXPECT_EQ(views::ByteLabel(0xB1, views::TTextKind::kBytes), "B1");
    // The same byte 0xB1 is a half-width katakana in code page 932 and plain hex otherwise.
    EXPECT_EQ(views::ByteLabel(0xB1, views::TTextKind::kCp932), "ｱ");
    EXPECT_EQ(views::ByteLabel(' ', views::TTextKind::kBytes), "␣");
    // Labels are UTF-8 and are checked byte by byte as unsigned char; as signed values the bytes
    // of the Japanese labels would be negative and fail.
    for (int b = 0; b < 256; ++b)
        for (views::TTextKind kind : {views::TTextKind::kBytes, views::TTextKind::kCp932})
            for (unsigned char c : views::ByteLabel(static_cast<std::uint8_t>(b), kind))
                EXPECT_GE(c, 0x20);
}

TEST(BitsProfile, GrowsWhenTheSizeIsNotKnown) {
    views::TBitsProfileBuilder builder;
    builder.Start(0, 4);
    // Token i covers the ten bytes from 10 * i on and costs i bits, so each bin's content can be
    // worked out.
    for (int i = 0; i < 100; ++i) builder.Add(i * 10, 10, i); // bytes 0..999
    const views::TBitsProfile p = builder.Finish(0);
    EXPECT_EQ(p.Bytes, 1000);
    // Four bins of 128 bytes hold only 512 bytes; at 256 they hold 1024, enough for all 1000.
    EXPECT_EQ(p.BytesPerBin, 256);
    ASSERT_EQ(p.Bits.size(), 4u);
    double sum = 0;
    for (double b : p.Bits) sum += b;
    EXPECT_DOUBLE_EQ(sum, 99 * 100 / 2);
    // Bin 0 covers bytes 0 to 255: tokens 0 to 24 in full, 300 bits, and 6 of the 10 bytes of
    // token 25, 15 bits more.
    EXPECT_NEAR(p.Bits[0],
                0.0 + 1 + 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9 + 10 + 11 + 12 + 13 + 14 + 15 + 16 + 17 +
                    18 + 19 + 20 + 21 + 22 + 23 + 24 + 25 * 0.6,
                1e-9);
    // The last bin begins at byte 768 and is only partly filled, with 232 bytes.
    EXPECT_EQ(p.BinBytes(3), 1000 - 768);
}

TEST(BitsProfile, SpreadsBitsOverTheBytesOfEachToken) {
    views::TBitsProfileBuilder builder;
    // 10 bytes over 4 bins is rounded up to 3 bytes a bin, which leaves one byte for the last.
    builder.Start(10, 4); // bins of 3 bytes: 0-2, 3-5, 6-8, 9
    builder.Add(0, 1, 9);
    builder.Add(1, 6, 12); // 2 bits a byte over bytes 1..6
    builder.Add(7, 3, 30);
    const views::TBitsProfile p = builder.Finish(1);
    ASSERT_EQ(p.Bits.size(), 4u);
    // Byte 0 brings 9 bits, and bytes 1 and 2 bring 2 each.
    EXPECT_DOUBLE_EQ(p.Bits[0], 9 + 4);
    EXPECT_DOUBLE_EQ(p.Bits[1], 6);
    // Byte 6 is the last of the second token, with 2 bits; bytes 7 and 8 have 10 each from the
    // third.
    EXPECT_DOUBLE_EQ(p.Bits[2], 2 + 20);
    EXPECT_DOUBLE_EQ(p.Bits[3], 10);
    EXPECT_EQ(p.BinBytes(3), 1);
    // Divided by the one byte the bin really holds, not by the usual 3.
    EXPECT_DOUBLE_EQ(p.BitsPerByte[3], 10);
    // Finish(1) averages each bin with one neighbour on either side. The last bin has only a left
    // one, so the mean is over two values, 7.33 and 10, about 8.67.
    EXPECT_DOUBLE_EQ(p.Smoothed[3], (22.0 / 3 + 10) / 2);
}

} // namespace
} // namespace cps
