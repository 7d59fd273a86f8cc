// The compression levels (level_parse.h, ApplyLevel): every level's streams are ordinary LZ77
// streams -- the literal reference decoder gives the input back, and a token walk of its own
// finds only what the exact encoder could write (distances up to DicSize - MaxMatch, lengths 3
// to MaxMatch, the header's fields, the report counts) -- over random windows, match limits,
// give-up ratios and the generated input kinds; the cost rules on small fixtures; and the
// block coder's bytes at a level do not depend on its threads.
#include "compress/lz77_tables.h"
#include "cps/block_coder.h"
#include "cps/presets.h"
#include "cps/slide_dic.h"
#include "reference/lz77_decode_reference.h"
#include "support/sanitizers.h"
#include "support/stream_util.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace cps {
namespace {

using testing::Bytes;
using testing::DataKind;
using testing::Rng;

constexpr int kScale = testing::kSanitizerScale;

struct TToken {
    std::int32_t Length; // 1 for a literal
    std::int32_t Distance;
};

// Walks a coded form's tokens by the format's rules alone (the tables scanned entry by entry).
std::vector<TToken> Tokens(const Bytes& stream) {
    const auto bit = [&](std::int64_t k) { return (stream[k / 8] >> (k % 8)) & 1; };
    const auto bits = [&](std::int64_t k, int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) v |= static_cast<std::uint32_t>(bit(k + i)) << i;
        return v;
    };
    const std::int64_t total =
        std::int64_t{bits(0, 32) >> 2} * 8 + static_cast<std::int64_t>(bits(32, 3));
    std::vector<TToken> tokens;
    for (std::int64_t k = 0; k < total;) {
        const std::int64_t at = 56 + k;
        if (bit(at) == 0) {
            tokens.push_back({1, 0});
            k += 9;
            continue;
        }
        std::int64_t pos = at + 1;
        int length = 0;
        for (int e = 0; e < kLengthCodes && length == 0; ++e)
            if (bits(pos, mlLen[e]) == mlPat[e]) {
                length = e + kMinMatch;
                pos += mlLen[e];
            }
        int b = 0;
        for (int e = 0; e < kBitCountCodes && b == 0; ++e)
            if (bits(pos, diLen[e]) == diPat[e]) {
                b = e + 1;
                pos += diLen[e];
            }
        if (length == 0 || b == 0) return {};
        tokens.push_back({length, static_cast<std::int32_t>(bits(pos, b))});
        pos += b;
        k = pos - 56;
    }
    return tokens;
}

void CheckLevelStream(TSlideDic& coder, const Bytes& input, const std::string& what) {
    SCOPED_TRACE(what);
    testing::Fill(coder.InStream(), input);
    const std::int32_t size = coder.Encode();
    const Bytes stream = testing::Contents(coder.OutStream());
    ASSERT_EQ(size, static_cast<std::int32_t>(stream.size()));

    TBitStream in, out;
    in.SetLowBitFirst(true);
    out.SetLowBitFirst(true);
    testing::Fill(in, stream);
    reference::LZ77Decode(in, out);
    ASSERT_TRUE(testing::Contents(out) == input) << "the literal decoder does not give it back";
    ASSERT_TRUE(testing::DecodeBytes(coder, stream) == input) << "the fast decoder neither";

    if ((stream[0] & 3) == 0) return; // the stored form
    ASSERT_EQ(stream[0] & 3, 2);
    EXPECT_EQ(((stream[4] >> 3) | (stream[5] & 63) << 5) * 1024, coder.DicSize());
    EXPECT_EQ(stream[6] + 8, coder.MaxMatch());
    const std::vector<TToken> tokens = Tokens(stream);
    ASSERT_FALSE(tokens.empty());
    std::array<std::int32_t, 254> lengths{};
    std::array<std::int32_t, 16> bitCounts{};
    std::int64_t covered = 0;
    for (const TToken& t : tokens) {
        if (t.Length > 1) {
            ASSERT_LE(t.Length, coder.MaxMatch());
            ASSERT_GE(t.Distance, 1);
            ASSERT_LE(t.Distance, coder.DicSize() - coder.MaxMatch());
            ASSERT_LE(t.Distance, covered);
            lengths[t.Length - kMinMatch] += 1;
            bitCounts[BitCount(static_cast<std::uint32_t>(t.Distance)) - 1] += 1;
        }
        covered += t.Length;
    }
    EXPECT_EQ(covered, static_cast<std::int64_t>(input.size()));
    EXPECT_EQ(lengths, coder.MatchLengthCounts());
    EXPECT_EQ(bitCounts, coder.PositionBitsCounts());
}

// Every level over the differential test's range of windows, match limits and give-up ratios,
// on every generated kind of input and on data of a few 3-byte keys.
TEST(LevelParse, EveryLevelWritesStreamsTheLiteralDecoderReads) {
    const std::int32_t dicSizes[] = {1024, 2048, 3072, 4096, 8192, 32768, 65536};
    const std::int32_t maxMatches[] = {8, 9, 15, 16, 17, 64, 200, 255, 256};
    const std::int32_t ratios[] = {0, 95, 100, 95};
    TSlideDic coder;
    Rng rng(20270103);
    const int cases = 360 / kScale;
    for (int c = 0; c < cases; ++c) {
        const std::int32_t level = kFastestLevel + c % kBestLevel;
        ApplyStartConfiguration(coder);
        ApplyLevel(coder, level);
        coder.SetDicSize(dicSizes[rng.Below(7)]);
        coder.SetMaxMatch(maxMatches[rng.Below(9)]);
        coder.SetGiveUpRatio(ratios[rng.Below(4)]);
        const std::uint64_t seed = rng.Next();
        const std::size_t size = 1 + rng.Below(level == kBestLevel ? 8000 : 30000);
        const int kind = static_cast<int>(rng.Below(7));
        Bytes input;
        if (kind < 6) {
            input = testing::MakeData(testing::kAllDataKinds[kind], size, seed);
        } else {
            Rng keys(seed);
            const char* const words[] = {"abc", "abd", "abx", "bca", "aab"};
            while (input.size() < size) {
                const char* w = words[keys.Below(5)];
                input.insert(input.end(), w, w + 3);
            }
            input.resize(size);
        }
        CheckLevelStream(coder, input,
                         "level " + std::to_string(level) + " kind " + std::to_string(kind) +
                             " size " + std::to_string(size) + " seed " + std::to_string(seed) +
                             " DicSize " + std::to_string(coder.DicSize()) + " MaxMatch " +
                             std::to_string(coder.MaxMatch()) + " GiveUpRatio " +
                             std::to_string(coder.GiveUpRatio()));
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// Inputs of a few bytes, and a window slid many times on long inputs.
TEST(LevelParse, ShortInputsAndLongOnes) {
    TSlideDic coder;
    for (std::int32_t level = kFastestLevel; level < kBestLevel; ++level) {
        ApplyStartConfiguration(coder);
        ApplyLevel(coder, level);
        for (std::size_t size : {1, 2, 3, 4, 5, 7, 12}) {
            CheckLevelStream(coder, Bytes(size, 'a'),
                             "level " + std::to_string(level) + " run of " + std::to_string(size));
            CheckLevelStream(coder, testing::MakeData(DataKind::Text, size, size),
                             "level " + std::to_string(level) + " text of " + std::to_string(size));
        }
        coder.SetDicSize(2048);
        coder.SetMaxMatch(32);
        coder.SetGiveUpRatio(0);
        for (DataKind kind : {DataKind::Text, DataKind::Runs, DataKind::Mixed})
            CheckLevelStream(coder, testing::MakeData(kind, 200000 / kScale, level),
                             "level " + std::to_string(level) + " long " +
                                 testing::DataKindName(kind));
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// The cost rules, where they decide against the specified searches.
TEST(LevelParse, MatchesAreJudgedByTheirBits) {
    TSlideDic coder;
    ApplyLevel(coder, 6);
    // Equally long candidates: the nearer one, whose distance takes fewer bits (the exhaustive
    // search takes the older one that reaches the limit first, distance 8).
    testing::Fill(coder.InStream(), testing::FromString("pqrXpqrYpqr"));
    coder.Encode();
    std::array<std::int32_t, 16> bits{};
    bits[2] = 2; // two matches at distance 4 (3 bits)
    EXPECT_EQ(coder.PositionBitsCounts(), bits);
    EXPECT_EQ(coder.MatchLengthCounts()[0], 2);

    // A longer match far away against a shorter one close by: at the last "abcdE", "abcdZ" 5
    // back gives 4 bytes in 14 bits, the first "abcdE" 40010 back 5 bytes in 25: more than the
    // 9 bits of the fifth byte as a literal, so the near one is taken.
    Bytes input = testing::FromString("abcdE");
    testing::Rng rng(7);
    while (input.size() < 40005) input.push_back(static_cast<std::uint8_t>('A' + rng.Below(26)));
    for (const char c : std::string("abcdZabcdE")) input.push_back(static_cast<std::uint8_t>(c));
    coder.SetGiveUpRatio(0);
    testing::Fill(coder.InStream(), input);
    coder.Encode();
    const std::vector<TToken> tokens = Tokens(testing::Contents(coder.OutStream()));
    ASSERT_GE(tokens.size(), 2u);
    EXPECT_EQ(tokens[tokens.size() - 2].Length, 4);
    EXPECT_EQ(tokens[tokens.size() - 2].Distance, 5);
    EXPECT_EQ(tokens.back().Length, 1);
}

// The top level is the optimal parse: never larger than the ratio preset's stream.
TEST(LevelParse, LevelNineIsNoLargerThanTheRatioPreset) {
    for (DataKind kind : {DataKind::Text, DataKind::Mixed, DataKind::FewSymbols}) {
        const Bytes input = testing::MakeData(kind, 60000 / kScale, 11);
        TSlideDic ratio, best;
        ApplyStartConfiguration(ratio);
        ApplyStartConfiguration(best);
        ApplyPreset(ratio, kPresetRatio);
        ApplyLevel(best, kBestLevel);
        EXPECT_LE(testing::EncodeBytes(best, input).size(),
                  testing::EncodeBytes(ratio, input).size())
            << testing::DataKindName(kind);
    }
}

// The block coder at every level writes the same bytes on one thread and on several.
TEST(LevelParse, BlockCoderBytesDoNotDependOnThreads) {
    const Bytes input = testing::MakeData(DataKind::Mixed, 600000 / kScale, 5);
    for (std::int32_t level = kFastestLevel; level <= kBestLevel; ++level) {
        SCOPED_TRACE(level);
        Bytes first;
        for (int threads : {1, 4, 0}) {
            TCompress coder;
            coder.SetBlockSize(16384);
            coder.SetThreads(threads);
            ApplyStartConfiguration(coder.SlideDic());
            ApplyLevel(coder.SlideDic(), level);
            testing::Fill(coder.InStream(), input);
            coder.Encode();
            const Bytes encoded = testing::Contents(coder.OutStream());
            if (threads == 1)
                first = encoded;
            else
                EXPECT_TRUE(encoded == first) << threads << " threads";
        }
        TCompress decoder;
        testing::Fill(decoder.InStream(), first);
        decoder.Decode();
        EXPECT_TRUE(testing::Contents(decoder.OutStream()) == input);
    }
}

} // namespace
} // namespace cps
