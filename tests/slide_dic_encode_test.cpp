// TSlideDic's encoder: the worked examples of the format byte for byte (on the product and on the
// literal reference alike), the give-up rule around 2048 bytes, the setters' ranges, the window
// bound on distances and the chain pool's shape.
#include "compress/lz77_tables.h"
#include "cps/slide_dic.h"
#include "reference/lz77_search_reference.h"
#include "support/lz77_settings.h"
#include "support/stream_util.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace cps {
namespace {

using reference::TLZ77EncodeParams;
using testing::Bytes;
using testing::Contents;
using testing::Fill;
using testing::FromHex;
using testing::FromString;
using testing::ToHex;

using testing::Configure;

Bytes EncodeProduct(const Bytes& input, const TLZ77EncodeParams& p, TSlideDic& coder) {
    Configure(coder, p);
    Fill(coder.InStream(), input);
    coder.InStream().SetPosition(static_cast<std::int64_t>(input.size() / 2)); // read whole anyway
    const std::int32_t result = coder.Encode();
    EXPECT_EQ(result, coder.OutStream().Size());
    EXPECT_EQ(Contents(coder.InStream()), input) << "Encode must leave InStream's bytes alone";
    return Contents(coder.OutStream());
}

TLZ77EncodeParams Params(int mode, int lazy) {
    TLZ77EncodeParams p;
    p.SearchMode = mode;
    p.LazyCount = lazy;
    return p;
}

// The tokens of a coded form as text ("p q (3,4) ..."), read with a bit reader of its own and
// codes recognised by scanning the tables, so the examples can be stated as the format's lists.
std::string Tokens(const Bytes& coded) {
    std::int64_t bit = 56;
    const auto read = [&](int count) {
        std::uint32_t v = 0;
        for (int i = 0; i < count; ++i, ++bit)
            if ((coded[bit / 8] >> (bit % 8)) & 1) v |= 1u << i;
        return v;
    };
    const std::uint32_t w =
        coded[0] | coded[1] << 8 | coded[2] << 16 | std::uint32_t{coded[3]} << 24;
    const std::int64_t totalBits = std::int64_t{w / 4} * 8 + (coded[4] & 7);
    std::string text;
    while (bit - 56 < totalBits) {
        if (!text.empty()) text += ' ';
        if (read(1) == 0) {
            text += static_cast<char>(read(8));
            continue;
        }
        int k = 0;
        for (;; ++k) {
            const std::int64_t save = bit;
            if (read(mlLen[k]) == mlPat[k]) break;
            bit = save;
        }
        int b = 0;
        for (;; ++b) {
            const std::int64_t save = bit;
            if (read(diLen[b]) == diPat[b]) break;
            bit = save;
        }
        text += "(" + std::to_string(k + 3) + "," + std::to_string(read(b + 1)) + ")";
    }
    return text;
}

struct Example {
    const char* Input;
    std::vector<int> Modes;
    std::vector<int> Lazies;
    const char* Tokens;
    const char* Hex; // with the lazy count of the first entry of Lazies; "" when not stated
};

const Example kExamples[] = {
    {"aaaaaaaaaaaa", {0, 1, 2, 3}, {0, 1, 2, 3}, "a (11,1)", "0A 00 00 00 07 02 F8 C2 D6 7F"},
    {"A", {0, 1, 2, 3}, {1, 0}, "A", "06 00 00 00 01 42 F8 82 00"},
    {"pqrXpqrYpqr",
     {0, 1, 2, 3},
     {0, 1, 2, 3},
     "p q r X (3,4) Y (3,8)",
     "26 00 00 00 01 02 F8 E0 C4 91 83 15 3F CA 8A 0F 01"},
    {"pqrsXpqrYpqrZ", {0, 1, 2, 3}, {0, 1}, "p q r s X (3,5) Y (3,4) Z", ""},
    {"pqqrpqqqqqrpss",
     {0, 1, 2},
     {0},
     "p q q r (3,4) (3,1) r p s s",
     "32 00 00 00 03 02 F8 E0 C4 89 23 17 3F C6 7F 72 E0 CC 99 03"},
    {"pqqrpqqqqqrpss",
     {0, 1, 2},
     {1},
     "p q q r (3,4) q (4,7) s s",
     "2E 00 00 00 03 42 F8 E0 C4 89 23 17 3F 8A CB DF CD 99 03"},
    {"pqqrpqqqqqrpss",
     {3},
     {0},
     "p q q r (3,4) q (4,7) s s",
     "2E 00 00 00 03 02 F8 E0 C4 89 23 17 3F 8A CB DF CD 99 03"},
};

TEST(SlideDicEncode, WorkedExamplesByteForByte) {
    TSlideDic coder;
    for (const Example& e : kExamples) {
        for (int mode : e.Modes) {
            for (int lazy : e.Lazies) {
                SCOPED_TRACE(std::string(e.Input) + " mode " + std::to_string(mode) + " lazy " +
                             std::to_string(lazy));
                const TLZ77EncodeParams p = Params(mode, lazy);
                const Bytes input = FromString(e.Input);
                const Bytes product = EncodeProduct(input, p, coder);
                const Bytes oracle = reference::LZ77Encode(input, p).Bytes;
                EXPECT_EQ(Tokens(product), e.Tokens);
                EXPECT_EQ(ToHex(product), ToHex(oracle));
                if (*e.Hex && lazy == e.Lazies.front()) {
                    EXPECT_EQ(ToHex(product), e.Hex);
                }
                EXPECT_EQ(product[5] >> 6, lazy) << "LazyCount travels in byte 5, bits 6-7";
                EXPECT_EQ(coder.Position(), static_cast<std::int32_t>(input.size()));
            }
        }
    }
}

TEST(SlideDicEncode, CountsFollowTheTokensWritten) {
    TSlideDic coder;
    EncodeProduct(FromString("pqqrpqqqqqrpss"), Params(1, 0), coder);
    // (3,4) and (3,1): two matches of length 3, distance bit counts 3 and 1.
    EXPECT_EQ(coder.MatchLengthCounts()[0], 2);
    EXPECT_EQ(coder.PositionBitsCounts()[2], 1);
    EXPECT_EQ(coder.PositionBitsCounts()[0], 1);
    int total = 0;
    for (int c : coder.MatchLengthCounts()) total += c;
    EXPECT_EQ(total, 2);

    // A fresh Encode starts from zero; the empty input is the stored form and leaves them 0.
    Fill(coder.InStream(), {});
    EXPECT_EQ(coder.Encode(), 4);
    EXPECT_EQ(ToHex(Contents(coder.OutStream())), "00 00 00 00");
    for (int c : coder.MatchLengthCounts()) EXPECT_EQ(c, 0);
    for (int c : coder.PositionBitsCounts()) EXPECT_EQ(c, 0);
    EXPECT_EQ(coder.Position(), 0);
}

TEST(SlideDicEncode, GiveUpRatioOnRandomBytes) {
    TSlideDic coder;
    const Bytes random = testing::MakeData(testing::DataKind::Random, 3000, 7);
    struct Case {
        int Ratio;
        bool Stored;
    } cases[] = {{95, true}, {100, true}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Ratio);
        TLZ77EncodeParams p = Params(1, 1);
        p.GiveUpRatio = c.Ratio;
        const Bytes out = EncodeProduct(random, p, coder);
        EXPECT_EQ(ToHex(out), ToHex(reference::LZ77Encode(random, p).Bytes));
        if (c.Stored) {
            ASSERT_EQ(out.size(), 3004u);
            EXPECT_EQ(ToHex(Bytes(out.begin(), out.begin() + 4)), "E0 2E 00 00"); // 3000 x 4
            EXPECT_EQ(Bytes(out.begin() + 4, out.end()), random);
            EXPECT_EQ(coder.Position(), 0);
        } else {
            EXPECT_EQ(out[0] & 3, 2);
            EXPECT_NEAR(static_cast<double>(out.size()), 3000 * 9.0 / 8, 40);
        }
    }
}

// The check also runs after the step that consumed the last byte: 2047 literals stay coded
// (7 + ceil(2047 x 9 / 8) = 2310 bytes), 2048 reach the check at P = 2048 and give up.
TEST(SlideDicEncode, GiveUpBoundaryAt2048Bytes) {
    TSlideDic coder;
    // Random bytes in which no three bytes repeat, so the 2047 are all literals.
    Bytes random;
    for (std::uint64_t seed = 1; random.empty(); ++seed) {
        random = testing::MakeData(testing::DataKind::Random, 2048, seed);
        std::vector<bool> seen(1 << 24);
        for (std::size_t i = 0; i + 3 <= random.size() - 1 && !random.empty(); ++i) {
            const std::uint32_t key = random[i] | random[i + 1] << 8 | random[i + 2] << 16;
            if (seen[key])
                random.clear();
            else
                seen[key] = true;
        }
    }
    for (int mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(mode);
        const TLZ77EncodeParams p = Params(mode, 1);
        const Bytes shorter(random.begin(), random.end() - 1);
        const Bytes coded = EncodeProduct(shorter, p, coder);
        EXPECT_EQ(coded.size(), 2310u);
        EXPECT_EQ(EncodeProduct(random, p, coder).size(), 2052u);
    }
}

TEST(SlideDicEncode, LastTwoBytesAreAlwaysLiterals) {
    TSlideDic coder;
    // "abcab" ends with ab, which repeats, but a match needs 3 bytes ahead: two literals.
    for (int mode = 0; mode < 4; ++mode)
        EXPECT_EQ(Tokens(EncodeProduct(FromString("abcab"), Params(mode, 0), coder)), "a b c a b");
}

TEST(SlideDicEncode, SettersIgnoreValuesOutOfRange) {
    TSlideDic coder;
    struct Case {
        void (TSlideDic::*Set)(std::int32_t);
        std::int32_t (TSlideDic::*Get)() const;
        std::vector<std::int32_t> Bad;
        std::vector<std::int32_t> Good;
    } cases[] = {
        {&TSlideDic::SetDicSize,
         &TSlideDic::DicSize,
         {1536, 70000, 0, 66560, -1024},
         {1024, 65536, 32768}},
        {&TSlideDic::SetMaxMatch, &TSlideDic::MaxMatch, {7, 257, -1}, {8, 256, 100}},
        {&TSlideDic::SetLazyCount, &TSlideDic::LazyCount, {4, -1}, {0, 3, 2}},
        {&TSlideDic::SetSearchMode, &TSlideDic::SearchMode, {4, -1}, {0, 3, 2}},
        {&TSlideDic::SetHashSize, &TSlideDic::HashSize, {7, 257}, {8, 256, 100}},
        {&TSlideDic::SetGiveUpRatio, &TSlideDic::GiveUpRatio, {101, -1}, {0, 100, 50}},
    };
    for (const Case& c : cases) {
        for (std::int32_t good : c.Good) {
            (coder.*c.Set)(good);
            EXPECT_EQ((coder.*c.Get)(), good);
            for (std::int32_t bad : c.Bad) {
                (coder.*c.Set)(bad);
                EXPECT_EQ((coder.*c.Get)(), good) << bad;
            }
        }
    }
    Fill(coder.InStream(), FromString("hello"));
    coder.SetPosition(5);
    EXPECT_EQ(coder.Position(), 5);
    coder.SetPosition(6);
    coder.SetPosition(-1);
    EXPECT_EQ(coder.Position(), 5);
}

TEST(SlideDicEncode, SearchModeAndHashSizeSettersRebuildThePool) {
    TSlideDic coder;
    EncodeProduct(testing::MakeData(testing::DataKind::Text, 5000, 3), Params(1, 1), coder);
    ASSERT_NE(coder.ChainHeads()[static_cast<unsigned char>('e')], -1);
    coder.SetSearchMode(1); // unchanged value: still a fresh pool
    EXPECT_EQ(coder.ChainNodes().size(), 1024u);
    EXPECT_EQ(coder.FreeNode(), 256);
    for (std::int32_t head : coder.ChainHeads()) EXPECT_EQ(head, -1);
    for (const TChainNode& node : coder.ChainNodes()) EXPECT_EQ(node.Key, -1);

    coder.SetHashSize(64);
    EXPECT_EQ(coder.ChainHeads().size(), 64u);
    EXPECT_EQ(coder.FreeNode(), 64);
    coder.SetSearchMode(0);
    EXPECT_TRUE(coder.ChainNodes().empty());
    EXPECT_TRUE(coder.ChainHeads().empty());
    EXPECT_EQ(coder.FreeNode(), -1);
}

// The pool by hand: the oldest node of a bucket sits in slot q, later ones in overflow slots;
// InsertNode refuses the bucket's newest position again; RemoveOldest moves the next node in.
TEST(SlideDicEncode, ChainPoolOperations) {
    TSlideDic coder;
    coder.SetHashSize(8);
    coder.SetSearchMode(2);
    Fill(coder.InStream(), FromString("abcabcaXab")); // 'a' = 97, bucket 97 mod 8 = 1
    EXPECT_EQ(coder.InsertNode(0), 1);
    EXPECT_EQ(coder.InsertNode(0), -1); // the newest node already holds 0
    const std::int32_t second = coder.InsertNode(3);
    EXPECT_GE(second, 8);
    EXPECT_EQ(coder.InsertNode(8), -1); // fewer than 3 bytes from there
    EXPECT_EQ(coder.InsertNode(-1), -1);
    EXPECT_EQ(coder.ChainHeads()[1], second);
    EXPECT_EQ(coder.ChainNodes()[1].Newer, second);
    EXPECT_EQ(coder.ChainNodes()[second].Older, 1);
    EXPECT_EQ(coder.ChainNodes()[1].Key, 'a' + 'b' * 256 + 'c' * 65536);

    coder.RemoveOldest(1);
    EXPECT_EQ(coder.ChainNodes()[1].Pos, 3);
    EXPECT_EQ(coder.ChainNodes()[1].Older, -1);
    EXPECT_EQ(coder.ChainNodes()[1].Newer, -1);
    EXPECT_EQ(coder.ChainHeads()[1], 1);
    EXPECT_EQ(coder.ChainNodes()[second].Key, -1);
    EXPECT_EQ(coder.TakeFreeNode(), coder.FreeNode());
    coder.RemoveOldest(1);
    EXPECT_EQ(coder.ChainHeads()[1], -1);
    EXPECT_EQ(coder.ChainNodes()[1].Key, -1);
    coder.RemoveOldest(1); // an empty bucket: nothing happens
    EXPECT_EQ(coder.ChainHeads()[1], -1);
}

TEST(SlideDicEncode, PoolGrowsBy256WhenFull) {
    TSlideDic coder;
    TLZ77EncodeParams p = Params(2, 0);
    p.HashSize = 8;
    p.GiveUpRatio = 0;
    // Random bytes: every position is searched and inserted; over 1016 overflow nodes are live.
    const Bytes random = testing::MakeData(testing::DataKind::Random, 3000, 5);
    EncodeProduct(random, p, coder);
    const auto oracle = reference::LZ77Encode(random, p);
    EXPECT_GT(coder.ChainNodes().size(), 1024u);
    EXPECT_EQ((coder.ChainNodes().size() - 1024) % 256, 0u);
    EXPECT_EQ(coder.ChainNodes().size(), oracle.PoolSize);
}

TEST(SlideDicEncode, SmallWindowBoundsTheDistance) {
    TSlideDic coder;
    Bytes input = testing::MakeData(testing::DataKind::Text, 6000, 9);
    for (int mode = 0; mode < 4; ++mode) {
        TLZ77EncodeParams p = Params(mode, 1);
        p.DicSize = 1024;
        const Bytes out = EncodeProduct(input, p, coder);
        ASSERT_EQ(out[0] & 3, 2);
        // PositionBitsCounts[b - 1] counts distances of b bits: 768 has 10.
        for (int b = 11; b <= 16; ++b) EXPECT_EQ(coder.PositionBitsCounts()[b - 1], 0);
        const std::string tokens = Tokens(out);
        int matches = 0;
        for (std::size_t at = tokens.find(" ("); at != std::string::npos;
             at = tokens.find(" (", at + 1), ++matches)
            EXPECT_LE(std::stoi(tokens.substr(tokens.find(',', at + 2) + 1)), 768);
        EXPECT_GT(matches, 100);
    }
}

// After a run, SearchChains called on its own walks the pool the run left: the literal walk
// over the bucket (oldest node first, >= keeps later nodes, the limit ends it) is the oracle.
TEST(SlideDicEncode, SearchChainsAfterEncodeWalksThePool) {
    for (int lazy : {0, 2}) { // lazy 0: the run let its tree answer; 2: it walked the chains
        TSlideDic coder;
        const Bytes input = testing::MakeData(testing::DataKind::Text, 20000, 21);
        EncodeProduct(input, Params(3, lazy), coder);
        for (std::int32_t p = 19000; p < 19990; p += 7) {
            SCOPED_TRACE(p);
            const std::int32_t key = input[p] + input[p + 1] * 256 + input[p + 2] * 65536;
            const std::int32_t lb = std::max(0, p + 256 - 65536);
            const std::int32_t limit = std::min<std::int32_t>(256, 20000 - p);
            TMatch want;
            const std::int32_t q = input[p] % 256;
            if (coder.ChainHeads()[q] != -1) {
                for (std::int32_t x = q; x != -1; x = coder.ChainNodes()[x].Newer) {
                    const TChainNode& node = coder.ChainNodes()[x];
                    if (node.Pos < lb || node.Pos >= p || node.Key != key) continue;
                    std::int32_t len = 3;
                    while (len < limit && input[node.Pos + len] == input[p + len]) ++len;
                    if (len >= want.Length) want = {len, p - node.Pos};
                    if (len == limit) break;
                }
            }
            coder.SetPosition(p);
            const TMatch got = coder.SearchChains();
            EXPECT_EQ(got.Length, want.Length);
            EXPECT_EQ(got.Distance, want.Distance);
            EXPECT_EQ(coder.ChainNodes()[coder.ChainHeads()[q]].Pos, p) << "P goes in last";
        }
    }
}

TEST(SlideDicEncode, SearchAllOutsideEncodeReadsInStream) {
    TSlideDic coder;
    coder.SetSearchMode(0);
    Fill(coder.InStream(), FromString("pqrXpqrYpqr"));
    coder.SetPosition(8);
    const TMatch m = coder.SearchAll();
    EXPECT_EQ(m.Length, 3);
    EXPECT_EQ(m.Distance, 8); // the oldest candidate reaching the limit wins
    coder.SetPosition(9);
    EXPECT_EQ(coder.SearchAll().Length, 0);
}

} // namespace
} // namespace cps
