// The fast encoder against the literal reference encoder (tests/reference): same bytes, same
// count arrays and the same chains (every bucket's nodes in order, the pool's size) on many
// generated inputs and parameter sets; and the tree finder against the literal scan at every
// position. A failure names the seed and the parameters.
#include "compress/match_search.h"
#include "cps/slide_dic.h"
#include "reference/lz77_search_reference.h"
#include "support/lz77_settings.h"
#include "support/sanitizers.h"
#include "support/stream_util.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cps {
namespace {

using reference::TLZ77EncodeParams;
using testing::Bytes;
using testing::DataKind;
using testing::Rng;

constexpr int kScale = testing::kSanitizerScale;

std::string Describe(const TLZ77EncodeParams& p, const char* kind, std::size_t size,
                     std::uint64_t seed) {
    return std::string(kind) + " size " + std::to_string(size) + " seed " + std::to_string(seed) +
           ": DicSize " + std::to_string(p.DicSize) + " MaxMatch " + std::to_string(p.MaxMatch) +
           " GiveUpRatio " + std::to_string(p.GiveUpRatio) + " LazyCount " +
           std::to_string(p.LazyCount) + " SearchMode " + std::to_string(p.SearchMode) +
           " HashSize " + std::to_string(p.HashSize);
}

// Inputs whose structure the finders treat specially: a text whose end repeats an earlier
// stretch (matches reaching the end of the input), and data made of a few 3-byte keys.
Bytes MakeSpecial(int which, std::size_t size, std::uint64_t seed) {
    Rng rng(seed);
    Bytes out;
    if (which == 0) {
        out = testing::MakeData(DataKind::Text, size, seed);
        if (size > 600) {
            const std::size_t len = 1 + rng.Below(400);
            const std::size_t from = rng.Below(static_cast<std::uint32_t>(size - len));
            for (std::size_t i = 0; i < len; ++i) out[size - len + i] = out[from + i];
        }
    } else {
        const char* const keys[] = {"abc", "abd", "abx", "bca", "aab"};
        while (out.size() < size) {
            const char* k = keys[rng.Below(5)];
            out.insert(out.end(), k, k + 3);
            if (rng.Below(7) == 0) out.push_back(static_cast<std::uint8_t>('a' + rng.Below(3)));
        }
        out.resize(size);
    }
    return out;
}

void Compare(const Bytes& input, const TLZ77EncodeParams& p, TSlideDic& coder,
             const std::string& what) {
    SCOPED_TRACE(what);
    testing::Configure(coder, p);
    testing::Fill(coder.InStream(), input);
    const std::int32_t size = coder.Encode();
    const Bytes product = testing::Contents(coder.OutStream());
    const reference::TLZ77EncodeResult oracle = reference::LZ77Encode(input, p);
    ASSERT_EQ(size, static_cast<std::int32_t>(product.size()));
    ASSERT_EQ(product.size(), oracle.Bytes.size());
    ASSERT_TRUE(product == oracle.Bytes) << "the encoded bytes differ";
    ASSERT_EQ(coder.MatchLengthCounts(), oracle.MatchLengthCounts);
    ASSERT_EQ(coder.PositionBitsCounts(), oracle.PositionBitsCounts);
    if (p.SearchMode > 0) {
        ASSERT_EQ(coder.ChainNodes().size(), oracle.PoolSize);
        ASSERT_EQ(coder.ChainHeads().size(), oracle.Buckets.size());
        for (std::size_t q = 0; q < oracle.Buckets.size(); ++q) {
            std::vector<std::pair<std::int32_t, std::int32_t>> bucket;
            if (coder.ChainHeads()[q] != -1)
                for (std::int32_t x = static_cast<std::int32_t>(q); x != -1;
                     x = coder.ChainNodes()[x].Newer)
                    bucket.push_back({coder.ChainNodes()[x].Pos, coder.ChainNodes()[x].Key});
            ASSERT_EQ(bucket, oracle.Buckets[q]) << "bucket " << q;
            if (coder.ChainHeads()[q] != -1) {
                ASSERT_EQ(coder.ChainNodes()[coder.ChainHeads()[q]].Newer, -1);
            }
        }
    }
    // And the stream decodes to the input.
    coder.InStream().Clear();
    coder.InStream().Write(product.data(), static_cast<std::int64_t>(product.size()));
    coder.Decode();
    ASSERT_TRUE(testing::Contents(coder.OutStream()) == input) << "no round trip";
}

// Random parameter sets over every mode, window, match limit, bucket count and ratio; inputs of
// every generated kind. The literal exhaustive scan is slow, so mode 0 gets shorter inputs.
// A token observer that only counts what it hears.
struct TTokenCount : TLZ77Observer {
    void OnEncodeStart(std::int64_t) override { Bytes = 0, Stored = false; }
    void OnToken(const TLZ77Token& token) override { Bytes += token.Length; }
    void OnStored() override { Stored = true, Bytes = 0; }
    std::int64_t Bytes = 0;
    bool Stored = false;
};

TEST(LZ77Differential, RandomParametersAndInputs) {
    const std::int32_t dicSizes[] = {1024, 2048, 3072, 4096, 8192, 32768, 65536};
    const std::int32_t maxMatches[] = {8, 9, 15, 16, 17, 64, 200, 255, 256};
    const std::int32_t hashSizes[] = {8, 13, 64, 200, 255, 256};
    const std::int32_t ratios[] = {0, 95, 100, 95};
    TSlideDic coder;
    TTokenCount tokens;
    Rng rng(20240601);
    const int cases = 480 / kScale;
    for (int c = 0; c < cases; ++c) {
        TLZ77EncodeParams p;
        p.SearchMode = c % 4;
        p.LazyCount = static_cast<std::int32_t>(rng.Below(4));
        p.DicSize = dicSizes[rng.Below(7)];
        p.MaxMatch = maxMatches[rng.Below(9)];
        p.HashSize = hashSizes[rng.Below(6)];
        p.GiveUpRatio = ratios[rng.Below(4)];
        const std::uint64_t seed = rng.Next();
        const std::size_t maxSize = p.SearchMode == 0 ? 5000 : 12000;
        const std::size_t size = 1 + rng.Below(static_cast<std::uint32_t>(maxSize));
        const int kind = static_cast<int>(rng.Below(8));
        Bytes input;
        const char* name;
        if (kind < 6) {
            input = testing::MakeData(testing::kAllDataKinds[kind], size, seed);
            name = testing::DataKindName(testing::kAllDataKinds[kind]);
        } else {
            input = MakeSpecial(kind - 6, size, seed);
            name = kind == 6 ? "repeated-end" : "few-keys";
        }
        // Every other case with a token observer: it must not change a byte.
        coder.SetTokenObserver(c % 2 == 1 ? &tokens : nullptr);
        Compare(input, p, coder, Describe(p, name, size, seed) + (c % 2 ? ", observed" : ""));
        if (::testing::Test::HasFatalFailure()) return;
        if (c % 2 == 1) {
            ASSERT_EQ(tokens.Bytes, tokens.Stored ? 0 : static_cast<std::int64_t>(size));
        }
    }
}

// Larger inputs with small windows: the window slides many times, pruning and pool reuse run.
TEST(LZ77Differential, LongInputsSmallWindows) {
    TSlideDic coder;
    const DataKind kinds[] = {DataKind::Text, DataKind::Runs, DataKind::Periodic,
                              DataKind::FewSymbols, DataKind::Mixed};
    int n = 0;
    for (int mode = 0; mode < 4; ++mode) {
        for (DataKind kind : kinds) {
            if (++n % kScale != 0 && kScale > 1) continue;
            TLZ77EncodeParams p;
            p.SearchMode = mode;
            p.LazyCount = n % 4;
            p.DicSize = mode == 0 ? 1024 : 2048;
            p.MaxMatch = n % 2 ? 256 : 32;
            p.HashSize = n % 3 ? 256 : 16;
            p.GiveUpRatio = 0;
            const std::size_t size = mode == 0 ? 60000 : 120000;
            const std::uint64_t seed = 1000 + n;
            Compare(testing::MakeData(kind, size, seed), p, coder,
                    Describe(p, testing::DataKindName(kind), size, seed));
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

// The window's own presets on inputs several windows long (the exhaustive scan with 8192
// bytes instead of 65536, which the literal scan would take minutes for).
TEST(LZ77Differential, PresetsOverSeveralWindows) {
    TSlideDic coder;
    struct Case {
        int Mode, Lazy, DicSize;
        DataKind Kind;
        std::size_t Size;
    } cases[] = {
        {0, 1, 8192, DataKind::Text, 60000},        {0, 0, 8192, DataKind::Mixed, 60000},
        {0, 1, 8192, DataKind::Periodic, 60000},    {3, 0, 32768, DataKind::Text, 200000},
        {3, 0, 32768, DataKind::Mixed, 200000},     {1, 1, 65536, DataKind::Text, 150000},
        {2, 1, 65536, DataKind::FewSymbols, 80000},
    };
    int n = 0;
    for (const Case& c : cases) {
        if (++n % kScale != 0 && kScale > 1) continue;
        TLZ77EncodeParams p;
        p.SearchMode = c.Mode;
        p.LazyCount = c.Lazy;
        p.DicSize = c.DicSize;
        Compare(testing::MakeData(c.Kind, c.Size, n), p, coder,
                Describe(p, testing::DataKindName(c.Kind), c.Size, n));
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// Chain searches with LazyCount 2 and 3: a step that ends before its last search searches
// those positions again, so the pool holds second copies of them and the walk's ties go to
// the later copy; mode 1 also feeds old positions in, leaving stale nodes behind live ones.
// Few distinct keys make such ties and long buckets common; small windows make nodes leave.
TEST(LZ77Differential, ChainModesWithRepeatedLazySearches) {
    TSlideDic coder;
    Rng rng(20261223);
    int n = 0;
    for (int mode = 1; mode <= 3; ++mode) {
        for (int lazy = 2; lazy <= 3; ++lazy) {
            for (int kind = 0; kind < 3; ++kind) {
                if (++n % kScale != 0 && kScale > 1) continue;
                TLZ77EncodeParams p;
                p.SearchMode = mode;
                p.LazyCount = lazy;
                p.DicSize = n % 2 ? 1024 : 4096;
                p.MaxMatch = n % 3 ? 8 : 256;
                p.HashSize = n % 4 < 2 ? 8 : 256;
                p.GiveUpRatio = 0;
                const std::uint64_t seed = rng.Next();
                const std::size_t size = 20000 + rng.Below(20000);
                const Bytes input = kind == 0 ? testing::MakeData(DataKind::FewSymbols, size, seed)
                                    : kind == 1 ? MakeSpecial(1, size, seed)
                                                : testing::MakeData(DataKind::Text, size, seed);
                Compare(input, p, coder,
                        Describe(p,
                                 kind == 0   ? "few-symbols"
                                 : kind == 1 ? "few-keys"
                                             : "text",
                                 size, seed));
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
    }
}

TEST(LZ77Differential, SizesAroundTheGiveUpPoint) {
    TSlideDic coder;
    for (std::size_t size : {2045u, 2046u, 2047u, 2048u, 2049u, 2300u}) {
        for (int mode = 0; mode < 4; ++mode) {
            for (DataKind kind : {DataKind::Random, DataKind::Mixed}) {
                TLZ77EncodeParams p;
                p.SearchMode = mode;
                p.LazyCount = static_cast<std::int32_t>(size % 4);
                p.DicSize = 4096;
                Compare(testing::MakeData(kind, size, size), p, coder,
                        Describe(p, testing::DataKindName(kind), size, size));
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
    }
}

// The tree finder alone, at every position in turn, against the literal scan (answers shorter
// than 3 bytes, which Encode never uses, read as "nothing found").
TEST(LZ77Differential, TreeFinderEqualsTheScanAtEveryPosition) {
    const std::int32_t maxMatches[] = {8, 16, 256};
    int n = 0;
    for (DataKind kind : testing::kAllDataKinds) {
        for (std::int32_t mm : maxMatches) {
            if (++n % kScale != 0 && kScale > 1) continue;
            const std::int32_t dic = n % 2 ? 1024 : 2048;
            const Bytes data =
                kind == DataKind::Text ? MakeSpecial(0, 4000, n) : testing::MakeData(kind, 4000, n);
            TTreeFinder tree;
            tree.Start(data.data(), static_cast<std::int32_t>(data.size()), dic, mm);
            for (std::int32_t p = 0; p + 3 <= static_cast<std::int32_t>(data.size()); ++p) {
                TMatch m;
                ASSERT_TRUE(tree.Search(p, m));
                auto want = reference::LZ77SearchAll(data, p, dic, mm);
                if (want.first < 3) want = {0, 0}; // never used: the finder need not say
                ASSERT_EQ(m.Length, want.first)
                    << testing::DataKindName(kind) << " " << mm << " at " << p;
                ASSERT_EQ(m.Distance, want.second)
                    << testing::DataKindName(kind) << " " << mm << " at " << p;
            }
        }
    }
}

// The tree finder keys its trees by three or four leading bytes, chosen from a sample of the
// input (text-like data gets four). Both widths must give the reference's bytes on every kind
// of input, not only on the kind that selects them.
TEST(LZ77Differential, BothTreeWidthsOnEveryKindOfInput) {
    struct TForceWidth {
        explicit TForceWidth(int bytes) { TTreeFinder::ForcedTreeBytes = bytes; }
        ~TForceWidth() { TTreeFinder::ForcedTreeBytes = 0; }
    };
    TSlideDic coder;
    Rng rng(20261222);
    for (int width : {3, 4}) {
        TForceWidth force(width);
        for (int c = 0; c < 48 / kScale; ++c) {
            TLZ77EncodeParams p;
            p.SearchMode = c % 2 == 0 ? 0 : 3; // the exhaustive scan, and the walk in order
            p.LazyCount = static_cast<std::int32_t>(rng.Below(2));
            p.DicSize = c % 3 == 0 ? 65536 : 2048;
            p.MaxMatch = c % 4 == 0 ? 16 : 256;
            p.GiveUpRatio = 0;
            const auto kind = testing::kAllDataKinds[c % 6];
            const std::uint64_t seed = rng.Next();
            const std::size_t size = 200 + rng.Below(4000);
            Compare(testing::MakeData(kind, size, seed), p, coder,
                    Describe(p, testing::DataKindName(kind), size, seed) + " width " +
                        std::to_string(width));
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

} // namespace
} // namespace cps
