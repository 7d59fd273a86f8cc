// The LZ77 step model against the real encoder: its tokens, written in the stream format by a
// writer of this test, are the bytes Encode writes, for the presets, every search mode and lazy
// count, small windows and few buckets; an abandoned parse is the stored form; the steps tile
// the input and keep the candidate the lazy rule takes; the documented examples step as
// documented.
#include "views/lz77_steps.h"

#include "compress/lz77_tables.h"
#include "cps/errors.h"
#include "cps/presets.h"
#include "cps/slide_dic.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cps {
namespace {

using testing::Bytes;
using views::TLZ77Steps;
using views::TLZ77StepSettings;

// The coded form of the recorded tokens, written independently of the encoder.
Bytes StreamOf(const TLZ77Steps& steps, const Bytes& input) {
    TBitStream out;
    out.SetLowBitFirst(true);
    const TLZ77StepSettings& s = steps.Settings;
    out.WriteValue(static_cast<std::uint32_t>(steps.TotalBits / 8) * 4u + 2u, 32);
    out.WriteValue(static_cast<std::uint32_t>(steps.TotalBits % 8), 3);
    out.WriteValue(static_cast<std::uint32_t>(s.DicSize / 1024), 11);
    out.WriteValue(static_cast<std::uint32_t>(s.LazyCount), 2);
    out.WriteValue(static_cast<std::uint32_t>(s.MaxMatch - 8), 8);
    for (const auto& t : steps.Tokens) {
        if (t.Length == 0) {
            out.WriteValue(static_cast<std::uint32_t>(input[static_cast<std::size_t>(t.Pos)]) * 2u,
                           9);
            continue;
        }
        const auto k = static_cast<std::size_t>(t.Length - 3);
        const auto b = static_cast<std::size_t>(BitCount(static_cast<std::uint32_t>(t.Distance)));
        out.WriteValue(1, 1);
        out.WriteValue(mlPat[k], mlLen[k]);
        out.WriteValue(diPat[b - 1], diLen[b - 1]);
        out.WriteValue(static_cast<std::uint32_t>(t.Distance), static_cast<std::int32_t>(b));
    }
    return Bytes(out.Memory(), out.Memory() + out.Size());
}

Bytes Encoded(const Bytes& input, const TLZ77StepSettings& s) {
    TSlideDic coder;
    coder.SetDicSize(s.DicSize);
    coder.SetMaxMatch(s.MaxMatch);
    coder.SetGiveUpRatio(s.GiveUpRatio);
    coder.SetLazyCount(s.LazyCount);
    coder.SetHashSize(s.HashSize);
    coder.SetSearchMode(s.SearchMode);
    coder.InStream().Write(input.data(), static_cast<std::int64_t>(input.size()));
    coder.Encode();
    return Bytes(coder.OutStream().Memory(), coder.OutStream().Memory() + coder.OutStream().Size());
}

// The steps tile the input, each step's tokens follow each other, the kept search is the one
// whose match the step wrote.
void ExpectConsistent(const TLZ77Steps& steps) {
    std::int32_t at = 0;
    std::int64_t bits = 0;
    for (const auto& step : steps.Steps) {
        ASSERT_EQ(step.Start, at);
        ASSERT_GE(step.TokenCount, 1u);
        for (std::size_t i = step.FirstToken; i < step.FirstToken + step.TokenCount; ++i) {
            const auto& t = steps.Tokens[i];
            ASSERT_EQ(t.Pos, at);
            at += t.Length == 0 ? 1 : t.Length;
            bits += t.Bits;
        }
        ASSERT_EQ(step.End, at);
        ASSERT_EQ(step.TotalBits, bits);
        const auto& last = steps.Tokens[step.FirstToken + step.TokenCount - 1];
        int kept = 0;
        for (const auto& search : step.Searches) {
            if (!search.Kept) continue;
            ++kept;
            EXPECT_EQ(search.Position, last.Pos);
            EXPECT_EQ(search.Length, last.Length);
            EXPECT_EQ(search.Distance, last.Distance);
        }
        EXPECT_EQ(kept, last.Length == 0 ? 0 : 1);
    }
    if (!steps.Stored) {
        EXPECT_EQ(at, steps.InputSize);
    }
    EXPECT_EQ(bits, steps.TotalBits);
}

TLZ77StepSettings Settings(std::int32_t dic, std::int32_t maxMatch, std::int32_t lazy,
                           std::int32_t mode, std::int32_t hash = 256) {
    TLZ77StepSettings s;
    s.DicSize = dic;
    s.MaxMatch = maxMatch;
    s.LazyCount = lazy;
    s.SearchMode = mode;
    s.HashSize = hash;
    return s;
}

TEST(LZ77Steps, TokensAreTheEncodersBytes) {
    std::vector<TLZ77StepSettings> settings;
    for (const TLZ77Preset* p : kPresets)
        settings.push_back(Settings(p->DicSize, p->MaxMatch, p->LazyCount, p->SearchMode));
    for (std::int32_t mode = 0; mode <= 3; ++mode)
        for (std::int32_t lazy = 0; lazy <= 3; ++lazy)
            settings.push_back(Settings(65536, 256, lazy, mode));
    for (std::int32_t mode = 1; mode <= 3; ++mode) {
        settings.push_back(Settings(1024, 8, 2, mode, 8));    // small window, few buckets
        settings.push_back(Settings(1024, 256, 1, mode, 13)); // the window shorter than input
    }
    settings.push_back(Settings(1024, 256, 1, 0));
    const std::size_t sizes[] = {1, 2, 3, 11, 300, 2047, 5000, views::kLZ77StepLimit};
    for (const testing::DataKind kind : testing::kAllDataKinds) {
        for (const std::size_t size : sizes) {
            const Bytes input = testing::MakeData(kind, size, 7 + size);
            for (const TLZ77StepSettings& s : settings) {
                SCOPED_TRACE(std::string(testing::DataKindName(kind)) + " " + std::to_string(size) +
                             " mode " + std::to_string(s.SearchMode) + " lazy " +
                             std::to_string(s.LazyCount) + " dic " + std::to_string(s.DicSize) +
                             " max " + std::to_string(s.MaxMatch));
                const TLZ77Steps steps = views::MakeLZ77Steps(input.data(), input.size(), s);
                ExpectConsistent(steps);
                const Bytes real = Encoded(input, s);
                if (steps.Stored) {
                    // The stored form: the size field, then the input.
                    ASSERT_EQ(real.size(), input.size() + 4);
                    EXPECT_EQ(real[0] & 3, 0);
                } else {
                    ASSERT_EQ(StreamOf(steps, input), real);
                }
            }
        }
    }
}

TEST(LZ77Steps, DocumentedExamples) {
    const auto tokens = [](const std::string& text, std::int32_t lazy, std::int32_t mode) {
        const Bytes in = testing::FromString(text);
        const TLZ77Steps steps =
            views::MakeLZ77Steps(in.data(), in.size(), Settings(65536, 256, lazy, mode));
        std::string out;
        for (const auto& t : steps.Tokens)
            out += t.Length == 0
                       ? std::string(1, text[static_cast<std::size_t>(t.Pos)])
                       : "(" + std::to_string(t.Length) + "," + std::to_string(t.Distance) + ")";
        return out;
    };
    for (std::int32_t mode = 0; mode <= 3; ++mode) {
        EXPECT_EQ(tokens("aaaaaaaaaaaa", 1, mode), "a(11,1)");
        EXPECT_EQ(tokens("pqrXpqrYpqr", 0, mode), "pqrX(3,4)Y(3,8)");
        EXPECT_EQ(tokens("pqrsXpqrYpqrZ", 1, mode), "pqrsX(3,5)Y(3,4)Z");
    }
    EXPECT_EQ(tokens("pqqrpqqqqqrpss", 0, 1), "pqqr(3,4)(3,1)rpss");
    EXPECT_EQ(tokens("pqqrpqqqqqrpss", 1, 1), "pqqr(3,4)q(4,7)ss");
    EXPECT_EQ(tokens("pqqrpqqqqqrpss", 0, 3), "pqqr(3,4)q(4,7)ss");

    // The lazy decision of the step at "qqqrpss": (3,1) at 7 is found, then the strictly longer
    // (4,7) at 8 wins, and the byte at 7 becomes a literal.
    const Bytes in = testing::FromString("pqqrpqqqqqrpss");
    const TLZ77Steps steps = views::MakeLZ77Steps(in.data(), in.size(), Settings(65536, 256, 1, 1));
    const auto& step = steps.Steps.at(4);
    ASSERT_EQ(step.Start, 7);
    ASSERT_EQ(step.Searches.size(), 2u);
    EXPECT_EQ(step.Searches[0].Position, 7);
    EXPECT_EQ(step.Searches[0].Length, 3);
    EXPECT_FALSE(step.Searches[0].Kept);
    EXPECT_EQ(step.Searches[1].Position, 8);
    EXPECT_EQ(step.Searches[1].Length, 4);
    EXPECT_EQ(step.Searches[1].Distance, 7);
    EXPECT_TRUE(step.Searches[1].Kept);
    EXPECT_EQ(step.Chosen, 8);
    EXPECT_EQ(step.TokenCount, 2u);

    // Looking a byte up: the literal q at 7 and the match at 8 .. 11 belong to that step.
    EXPECT_EQ(views::StepAt(steps, 7), 4u);
    EXPECT_EQ(views::StepAt(steps, 11), 4u);
    EXPECT_EQ(views::StepAt(steps, 12), 5u);
    EXPECT_EQ(steps.Tokens[views::TokenAt(steps, 10)].Pos, 8);
    EXPECT_EQ(views::TokenAt(steps, 14), steps.Tokens.size());
}

TEST(LZ77Steps, EmptyAbandonedAndTooLarge) {
    EXPECT_TRUE(views::MakeLZ77Steps(nullptr, 0, {}).Stored);
    const Bytes random = testing::MakeData(testing::DataKind::Random, 3000, 1);
    const TLZ77Steps steps = views::MakeLZ77Steps(random.data(), random.size(), {});
    EXPECT_TRUE(steps.Stored);
    EXPECT_GE(steps.Steps.back().End, 2048);
    EXPECT_LT(steps.Steps.back().End, 3000);
    const Bytes big(views::kLZ77StepLimit + 1, 'a');
    EXPECT_THROW(views::MakeLZ77Steps(big.data(), big.size(), {}), Exception);
}

} // namespace
} // namespace cps
