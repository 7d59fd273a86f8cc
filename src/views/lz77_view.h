// The LZ77 encoder's decisions on one input, as data to draw: a token map of a window of the
// input (every literal and match in order, with navigation to the neighbouring windows), the
// distributions of match lengths and of distance bit counts beside the code lengths of the
// Huffman code built for them (the numbers of the distribution reports), and a profile of bits
// per input byte along the whole input.
//
// Everything comes from the real encoder: MakeLZ77View runs TSlideDic::Encode with a
// TLZ77ViewBuilder as its token observer (coder_observer.h), which keeps the tokens of the
// window only and folds every other token into counts and the profile: memory stays bounded
// whatever the input's size (beyond the encoder's own), and the bytes written are those of a run
// without an observer.
#pragma once

#include "cps/coder_observer.h"
#include "views/bits_profile.h"
#include "views/byte_label.h"

#include <array>
#include <cstdint>
#include <vector>

namespace cps {
class TSlideDic;
}

namespace cps::views {

struct TLZ77ViewOptions {
    std::int64_t WindowFrom = 0;     // the token map shows the tokens from the one covering it
    std::int64_t WindowBytes = 2048; // .. on until they cover this many bytes (at least 1)
    std::int32_t ProfileBins = 512;  // the profile's most bins
    std::int32_t SmoothRadius = 4;   // bins each side of the smoothed profile
};

// The token map's window: whole tokens, From the first byte of the first, To past the last.
struct TTokenWindow {
    std::int64_t From = 0;
    std::int64_t To = 0;
    std::int64_t FirstToken = 0; // the stream index of Tokens[0]
    std::vector<TLZ77Token> Tokens;
    std::vector<std::uint8_t> Bytes; // the input bytes From .. To - 1 (for labels)
    std::int64_t Previous = -1;      // WindowFrom of the window before, -1 at the start
    std::int64_t Next = -1;          // WindowFrom of the window after, -1 at the end
};

// One bar of a distribution: `Count` matches with symbol `Symbol` (a length - 3 or a bit
// count - 1), and the code the distribution report's Huffman code gives it (0: no code).
struct TDistributionBar {
    std::int32_t Symbol = 0;
    std::int32_t Value = 0; // the length, or the bit count
    std::int64_t Count = 0;
    std::int32_t CodeLength = 0;
    std::int32_t CodePattern = 0; // suffix pattern, bit 0 sent first
};

struct TLZ77View {
    std::int64_t InputBytes = 0;
    std::int64_t OutputBytes = 0;
    bool Stored = false; // the encoder wrote the stored form: no token is in the stream
    TTextKind TextKind = TTextKind::kBytes;
    std::int32_t DicSize = 0, MaxMatch = 0, LazyCount = 0, SearchMode = 0;
    bool OptimalParse = false;

    std::int64_t Tokens = 0;
    std::int64_t Literals = 0;
    std::int64_t Matches = 0;
    std::int64_t MatchedBytes = 0;
    std::int64_t LiteralBits = 0;
    std::int64_t MatchBits = 0;
    std::int64_t TokenBits() const { return LiteralBits + MatchBits; }

    TTokenWindow Window;
    // Symbols 0 .. MaxMatch - 3 and 0 .. BitCount(DicSize - MaxMatch) - 1, as the reports.
    std::vector<TDistributionBar> Lengths;
    std::vector<TDistributionBar> DistanceBits;
    TBitsProfile Profile; // of the tokens' bits (empty when Stored)
};

// The observer behind MakeLZ77View, for a front end that runs the encoder itself (a window
// stepping through a parse, a worker thread). Start it, hand it to SetTokenObserver, Encode,
// then Finish with the coder.
class TLZ77ViewBuilder : public TLZ77Observer {
public:
    explicit TLZ77ViewBuilder(const TLZ77ViewOptions& options) : options_(options) {}
    void OnEncodeStart(std::int64_t size) override;
    void OnToken(const TLZ77Token& token) override;
    void OnStored() override;
    // The view after the coder's Encode: the coder gives its settings, its counts (the reports'
    // numbers) and its input (the window's bytes).
    TLZ77View Finish(TSlideDic& coder);

private:
    TLZ77ViewOptions options_;
    TLZ77View view_;
    TBitsProfileBuilder profile_;
    std::array<std::int64_t, 254> lengthCounts_{};
    std::array<std::int64_t, 16> bitCounts_{};
};

// Runs coder.Encode() on its InStream with a TLZ77ViewBuilder and returns the view; the coder
// keeps its streams and counts as after any Encode. Raises the coder's own errors.
TLZ77View MakeLZ77View(TSlideDic& coder, const TLZ77ViewOptions& options);

// The bars of a distribution from the coder's counts, with the code the report builds for them:
// `last` and `n` as MakeDistribution takes them.
std::vector<TDistributionBar> DistributionBars(const std::int32_t* counts, std::int32_t last,
                                               std::int32_t n, std::int32_t valueOffset);

} // namespace cps::views
