// The optimal-parse LZ77 encoder (TSlideDic with OptimalParse): its streams are not the exact
// encoder's, so it is held to three properties instead, on many generated inputs and settings:
//   (a) the literal decoder of the test tree reads every stream back to the input;
//   (b) no stream is larger than the exact encoder's with the exhaustive search (the "ratio"
//       preset's SearchMode 0) at the same DicSize, MaxMatch and GiveUpRatio, whatever its
//       LazyCount: its greedy-lazy parse is one of the parses the optimal one weighs;
//   (c) on short inputs its token bits are the brute-force shortest path's.
// Also: the pair finder against a plain scan at every position, the header and counts, the
// give-up rule, and the block coder's workers.
#include "compress/lz77_tables.h"
#include "compress/optimal_parse.h"
#include "cps/block_coder.h"
#include "cps/huffman.h"
#include "cps/slide_dic.h"
#include "reference/block_coder_reference.h"
#include "reference/lz77_decode_reference.h"
#include "reference/lz77_shortest_path_reference.h"
#include "support/sanitizers.h"
#include "support/stream_util.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cps {
namespace {

using testing::Bytes;
using testing::Contents;
using testing::DataKind;
using testing::Fill;
using testing::Rng;

constexpr int kScale = testing::kSanitizerScale;

struct TSettings {
    std::int32_t DicSize = 65536;
    std::int32_t MaxMatch = 256;
    std::int32_t GiveUpRatio = 95;
    std::int32_t LazyCount = 1;
};

std::string Describe(const TSettings& s, const std::string& input) {
    return input + ": DicSize " + std::to_string(s.DicSize) + " MaxMatch " +
           std::to_string(s.MaxMatch) + " GiveUpRatio " + std::to_string(s.GiveUpRatio) +
           " LazyCount " + std::to_string(s.LazyCount);
}

Bytes Encode(const Bytes& input, const TSettings& s, bool optimal, std::int32_t lazyCount,
             TSlideDic& coder) {
    coder.SetDicSize(s.DicSize);
    coder.SetMaxMatch(s.MaxMatch);
    coder.SetGiveUpRatio(s.GiveUpRatio);
    coder.SetLazyCount(lazyCount);
    coder.SetSearchMode(0);
    coder.SetOptimalParse(optimal);
    Fill(coder.InStream(), input);
    const std::int32_t size = coder.Encode();
    EXPECT_EQ(size, coder.OutStream().Size());
    return Contents(coder.OutStream());
}

// The token bits a coded form announces; -1 for the stored form.
std::int64_t TokenBits(const Bytes& stream) {
    if (stream.size() < 7 || (stream[0] & 3) != 2) return -1;
    const std::uint32_t field =
        stream[0] | stream[1] << 8 | stream[2] << 16 | static_cast<std::uint32_t>(stream[3]) << 24;
    return std::int64_t{field >> 2} * 8 + (stream[4] & 7);
}

Bytes ReferenceDecode(const Bytes& stream) {
    TBitStream in, out;
    in.SetLowBitFirst(true);
    out.SetLowBitFirst(true);
    Fill(in, stream);
    reference::LZ77Decode(in, out);
    return Contents(out);
}

// (a) and (b) for one input and setting, and what the header and the counts must say.
void Check(const Bytes& input, const TSettings& s, const std::string& what) {
    SCOPED_TRACE(Describe(s, what));
    TSlideDic coder;
    const Bytes stream = Encode(input, s, true, s.LazyCount, coder);
    ASSERT_TRUE(ReferenceDecode(stream) == input) << "no round trip";
    const std::size_t n = input.size();
    if (s.GiveUpRatio > 0) {
        EXPECT_LE(stream.size(), n + 4);
    }

    const std::int64_t bits = TokenBits(stream);
    if (bits >= 0) {
        EXPECT_EQ(stream[4] >> 3 | (stream[5] & 0x3F) << 5, s.DicSize / 1024);
        EXPECT_EQ(stream[5] >> 6, s.LazyCount);
        EXPECT_EQ(stream[6] + 8, s.MaxMatch);
        // The counts describe the tokens written: their bits add up to the header's.
        std::int64_t counted = 0, covered = 0;
        for (int k = 0; k < kLengthCodes; ++k) {
            counted += std::int64_t{coder.MatchLengthCounts()[k]} * (1 + mlLen[k]);
            covered += std::int64_t{coder.MatchLengthCounts()[k]} * (k + kMinMatch);
        }
        for (int b = 1; b <= kBitCountCodes; ++b)
            counted += std::int64_t{coder.PositionBitsCounts()[b - 1]} * (diLen[b - 1] + b);
        counted += 9 * (static_cast<std::int64_t>(n) - covered);
        EXPECT_EQ(counted, bits);
    }

    TSlideDic exact;
    for (std::int32_t lazy = 0; lazy <= 3; ++lazy) {
        const Bytes greedy = Encode(input, s, false, lazy, exact);
        EXPECT_LE(stream.size(), greedy.size())
            << "larger than the exact stream, LazyCount " << lazy;
        const std::int64_t greedyBits = TokenBits(greedy);
        if (bits >= 0 && greedyBits >= 0) {
            EXPECT_LE(bits, greedyBits) << "LazyCount " << lazy;
        }
    }
}

// A text whose end repeats an earlier stretch: matches that reach the end of the input.
Bytes RepeatedEnd(std::size_t size, std::uint64_t seed) {
    Bytes out = testing::MakeData(DataKind::Text, size, seed);
    Rng rng(seed);
    if (size > 600) {
        const std::size_t len = 1 + rng.Below(400);
        const std::size_t from = rng.Below(static_cast<std::uint32_t>(size - len));
        for (std::size_t i = 0; i < len; ++i) out[size - len + i] = out[from + i];
    }
    return out;
}

// Random data in which a share (of 40) of the pieces repeats an earlier stretch: as the share
// grows the output falls through every give-up ratio.
Bytes PartlyRepeated(std::size_t size, std::size_t piece, std::uint32_t share, std::uint64_t seed) {
    Bytes out = testing::MakeData(DataKind::Random, size, seed);
    Rng rng(seed + 1);
    for (std::size_t at = piece; at + piece <= size; at += piece) {
        if (rng.Below(40) >= share) continue;
        const std::size_t from = rng.Below(static_cast<std::uint32_t>(at - piece + 1));
        for (std::size_t i = 0; i < piece; ++i) out[at + i] = out[from + i];
    }
    return out;
}

TEST(OptimalParse, PairFinderGivesTheNearestDistanceOfEveryLength) {
    int n = 0;
    for (std::int32_t maxMatch : {8, 16, 256}) {
        for (DataKind kind : testing::kAllDataKinds) {
            if (kScale > 1 && n++ % 4 != 0) continue; // sanitizers: every fourth case
            const std::int32_t maxDistance = 1024 - maxMatch;
            const Bytes data = kind == DataKind::Text ? RepeatedEnd(2000, maxMatch)
                                                      : testing::MakeData(kind, 2000, maxMatch);
            const std::int32_t n = static_cast<std::int32_t>(data.size());
            TPairFinder finder;
            finder.Start(data.data(), n, maxDistance, maxMatch);
            std::vector<TMatchPair> pairs(maxMatch);
            for (std::int32_t p = 0; p + 3 <= n; ++p) {
                const std::int32_t count = finder.Find(p, pairs.data());
                // The plain rule: nearest distance first, a pair whenever the length grows.
                std::vector<std::pair<std::int32_t, std::int32_t>> want, got;
                const std::int32_t limit = std::min(maxMatch, n - p);
                std::int32_t best = 2;
                for (std::int32_t dist = 1; dist <= std::min(p, maxDistance); ++dist) {
                    std::int32_t len = 0;
                    while (len < limit && data[p - dist + len] == data[p + len]) ++len;
                    if (len > best) want.push_back({best = len, dist});
                }
                for (std::int32_t k = 0; k < count; ++k)
                    got.push_back({pairs[k].Length, pairs[k].Distance});
                ASSERT_EQ(got, want)
                    << testing::DataKindName(kind) << " MaxMatch " << maxMatch << " at " << p;
            }
        }
    }
}

TEST(OptimalParse, RandomSettingsDecodeAndNeverLoseToTheExactEncoder) {
    const std::int32_t dicSizes[] = {1024, 2048, 4096, 32768, 65536};
    const std::int32_t maxMatches[] = {8, 9, 16, 35, 64, 200, 255, 256};
    Rng rng(20261223);
    for (int c = 0; c < 240 / kScale; ++c) {
        TSettings s;
        s.DicSize = dicSizes[rng.Below(5)];
        s.MaxMatch = maxMatches[rng.Below(8)];
        const std::int32_t ratios[] = {0, 95, 100, static_cast<std::int32_t>(1 + rng.Below(100))};
        s.GiveUpRatio = ratios[rng.Below(4)];
        s.LazyCount = static_cast<std::int32_t>(rng.Below(4));
        const std::uint64_t seed = rng.Next();
        const std::size_t size = 1 + rng.Below(12000);
        const std::uint32_t kind = rng.Below(8);
        Bytes input;
        std::string name;
        if (kind < 6) {
            input = testing::MakeData(testing::kAllDataKinds[kind], size, seed);
            name = testing::DataKindName(testing::kAllDataKinds[kind]);
        } else if (kind == 6) {
            input = RepeatedEnd(size, seed);
            name = "repeated-end";
        } else {
            const std::uint32_t share = rng.Below(41);
            input = PartlyRepeated(size, 64, share, seed);
            name = "partly-repeated " + std::to_string(share) + "/40";
        }
        Check(input, s, name + " size " + std::to_string(size) + " seed " + std::to_string(seed));
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// Inputs whose output crosses the give-up ratio soon after 2048 bytes: a running test that
// compared the optimal cost so far with the limit as it is (not less the exact encoder's
// longest step) gave up on each of them where the exact encoder kept coding.
TEST(OptimalParse, NeverGivesUpWhereTheExactEncoderKeepsCoding) {
    struct Case {
        std::uint64_t Seed;
        std::size_t Size, Piece;
        std::uint32_t Share;
        std::int32_t GiveUpRatio, MaxMatch;
    } cases[] = {
        {11501, 3972, 55, 15, 82, 256}, {17048, 2812, 48, 7, 98, 64},
        {21502, 2425, 56, 12, 90, 64},  {21634, 2616, 61, 10, 91, 256},
        {23748, 4552, 62, 9, 91, 256},  {23974, 4098, 57, 19, 81, 16},
    };
    for (const Case& c : cases) {
        TSettings s;
        s.GiveUpRatio = c.GiveUpRatio;
        s.MaxMatch = c.MaxMatch;
        Check(PartlyRepeated(c.Size, c.Piece, c.Share, c.Seed), s,
              "partly repeated, seed " + std::to_string(c.Seed));
    }
}

// Long inputs: the parse writes its tokens in pieces (every 32768 positions, where the chosen
// paths meet) and the window slides many times.
TEST(OptimalParse, LongInputsInPieces) {
    struct Case {
        DataKind Kind;
        std::int32_t DicSize, MaxMatch;
    } cases[] = {
        {DataKind::Text, 65536, 256},      {DataKind::Text, 2048, 64},
        {DataKind::Runs, 65536, 256},      {DataKind::Periodic, 4096, 256},
        {DataKind::FewSymbols, 8192, 200}, {DataKind::Mixed, 65536, 256},
    };
    int n = 0;
    for (const Case& c : cases) {
        if (++n % kScale != 0 && kScale > 1) continue;
        TSettings s;
        s.DicSize = c.DicSize;
        s.MaxMatch = c.MaxMatch;
        const Bytes input = testing::MakeData(c.Kind, 200000, n);
        Check(input, s, testing::DataKindName(c.Kind));
        if (::testing::Test::HasFatalFailure()) return;
    }
    // On text it does better than the greedy-lazy parse, not only as well.
    TSlideDic optimal, exact;
    const Bytes text = testing::MakeData(DataKind::Text, 100000, 7);
    EXPECT_LT(Encode(text, TSettings{}, true, 1, optimal).size(),
              Encode(text, TSettings{}, false, 1, exact).size());
}

// Runs whose lengths keep growing: the chosen paths to neighbouring positions never meet, and
// the parse goes on from the current position every so often (here every 32768 positions, the
// lowest it looks). Each time it may split one match in two: a few dozen bits at most.
TEST(OptimalParse, PathsThatNeverMeet) {
    Bytes input;
    for (std::size_t run = 1; input.size() < 70000; ++run) {
        input.insert(input.end(), run % 700, 'a');
        input.push_back(static_cast<std::uint8_t>('b' + run % 3));
    }
    TSlideDic coder;
    const std::int64_t best = TokenBits(Encode(input, TSettings{}, true, 1, coder));
    struct TForceSoon {
        TForceSoon() { OptimalParseForceCommitAfter = 4096; }
        ~TForceSoon() { OptimalParseForceCommitAfter = 1 << 20; }
    } force;
    const Bytes stream = Encode(input, TSettings{}, true, 1, coder);
    EXPECT_TRUE(ReferenceDecode(stream) == input);
    const std::int64_t forced = TokenBits(stream);
    EXPECT_GE(forced, best);
    EXPECT_LE(forced, best + 64 * static_cast<std::int64_t>(input.size() / 32768));
    TSlideDic exact;
    EXPECT_LE(stream.size(), Encode(input, TSettings{}, false, 1, exact).size());
}

TEST(OptimalParse, TokenBitsAreTheShortestPath) {
    const std::int32_t maxMatches[] = {8, 9, 20, 35, 100, 256};
    Rng rng(7);
    for (int c = 0; c < 300 / kScale; ++c) {
        TSettings s;
        s.DicSize = c % 3 == 0 ? 2048 : 1024;
        s.MaxMatch = maxMatches[rng.Below(6)];
        s.GiveUpRatio = 0;
        const DataKind kind = testing::kAllDataKinds[c % 6];
        // Runs and periodic data make the plain search slow: shorter inputs for them.
        const bool repetitive = kind == DataKind::Runs || kind == DataKind::Periodic;
        const std::size_t size = 1 + rng.Below(repetitive ? 300 : 1300);
        const std::uint64_t seed = rng.Next();
        const Bytes input = testing::MakeData(kind, size, seed);
        SCOPED_TRACE(Describe(s, std::string(testing::DataKindName(kind)) + " size " +
                                     std::to_string(size) + " seed " + std::to_string(seed)));
        TSlideDic coder;
        const Bytes stream = Encode(input, s, true, 1, coder);
        ASSERT_EQ(TokenBits(stream), reference::LZ77ShortestPathBits(input, s.DicSize, s.MaxMatch));
    }
}

TEST(OptimalParse, WorkedExamplesAndTheGiveUpRule) {
    const Bytes random3000 = testing::MakeData(DataKind::Random, 3000, 1);
    const Bytes text3000 = testing::MakeData(DataKind::Text, 3000, 1);
    struct Case {
        const char* What;
        Bytes Input;
        std::int32_t GiveUpRatio, LazyCount;
        std::string Hex; // the whole stream, or "" to check the form only
        std::int32_t Mode;
    } cases[] = {
        {"empty", {}, 95, 1, "00 00 00 00", 0},
        // One literal (9 bytes coded) is larger than its stored form: stored, unless never.
        {"one byte", testing::FromString("A"), 95, 1, "04 00 00 00 41", 0},
        {"one byte, never give up", testing::FromString("A"), 0, 1, "06 00 00 00 01 42 F8 82 00",
         2},
        // a, then (11, 1): the exact encoder's stream, the cheapest there is.
        {"twelve a", testing::FromString("aaaaaaaaaaaa"), 95, 0, "0A 00 00 00 07 02 F8 C2 D6 7F",
         2},
        {"random", random3000, 95, 1, "", 0},
        {"random, never give up", random3000, 0, 1, "", 2},
        {"random, ratio 100", random3000, 100, 1, "", 0},
        {"text", text3000, 95, 1, "", 2},
        {"text, ratio 100", text3000, 100, 1, "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TSettings s;
        s.GiveUpRatio = c.GiveUpRatio;
        TSlideDic coder;
        const Bytes stream = Encode(c.Input, s, true, c.LazyCount, coder);
        if (!c.Hex.empty()) {
            EXPECT_EQ(testing::ToHex(stream), c.Hex);
        }
        ASSERT_GE(stream.size(), 4u);
        EXPECT_EQ(stream[0] & 3, c.Mode);
        if (c.Mode == 0) {
            EXPECT_EQ(stream.size(), c.Input.size() + 4);
            EXPECT_EQ(coder.Position(), 0);
        } else {
            EXPECT_EQ(coder.Position(), static_cast<std::int32_t>(c.Input.size()));
        }
        EXPECT_TRUE(ReferenceDecode(stream) == c.Input);
    }
}

// The block coder codes every block with the optimal parse when its SlideDic has it, on its
// worker threads as on the caller's: the same bytes with 1 and 4 threads.
TEST(OptimalParse, BlockCoderUsesItOnEveryThread) {
    const Bytes input = testing::MakeData(DataKind::Mixed, 300000 / kScale, 3);
    Bytes streams[2];
    for (int threads : {1, 4}) {
        TCompress coder;
        coder.SetThreads(threads);
        coder.SetBlockSize(16384);
        coder.Huffman().SetAllowStore(true);
        coder.SlideDic().SetOptimalParse(true);
        Fill(coder.InStream(), input);
        coder.Encode();
        streams[threads == 1 ? 0 : 1] = Contents(coder.OutStream());
    }
    EXPECT_TRUE(streams[0] == streams[1]);

    TCompress exact;
    exact.SetThreads(1);
    exact.SetBlockSize(16384);
    exact.Huffman().SetAllowStore(true);
    Fill(exact.InStream(), input);
    exact.Encode();
    EXPECT_FALSE(Contents(exact.OutStream()) == streams[0]) << "the optimal parse was not used";

    TBitStream in, out;
    in.SetLowBitFirst(true);
    out.SetLowBitFirst(true);
    Fill(in, streams[0]);
    THuffman huffman;
    TSlideDic slideDic;
    reference::BlockDecode(in, out, huffman, slideDic);
    EXPECT_TRUE(Contents(out) == input);
}

} // namespace
} // namespace cps
