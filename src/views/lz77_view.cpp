// The LZ77 view (lz77_view.h): the encoder's tokens folded into counts, a profile and one window
// of the token map as they come.
#include "views/lz77_view.h"

#include "compress/lz77_tables.h"
#include "cps/common.h"
#include "cps/slide_dic.h"

#include <algorithm>

namespace cps::views {

// Clears what an earlier run left, so one builder can serve several encodes. The window options
// are corrected in place, and OnToken and Finish then rely on those corrected values.
void TLZ77ViewBuilder::OnEncodeStart(std::int64_t size) {
    view_ = TLZ77View{};
    view_.InputBytes = size;
    lengthCounts_.fill(0);
    bitCounts_.fill(0);
    profile_.Start(size, options_.ProfileBins);
    options_.WindowBytes = std::max<std::int64_t>(1, options_.WindowBytes);
    // Keeps the start on a real byte: with 100 input bytes a request for 500 becomes 99, so the
    // last token still opens a window. An empty input gives 0.
    options_.WindowFrom =
        std::clamp<std::int64_t>(options_.WindowFrom, 0, std::max<std::int64_t>(0, size - 1));
}

void TLZ77ViewBuilder::OnToken(const TLZ77Token& token) {
    TLZ77View& v = view_;
    const std::int64_t index = v.Tokens++;
    if (token.IsMatch()) {
        v.Matches += 1;
        v.MatchedBytes += token.Length;
        v.MatchBits += token.Bits;
        // Keeps the index within 0 .. 253; a match outside that range still counts in the totals
        // above.
        if (token.Length >= kMinMatch && token.Length - kMinMatch < 254)
            lengthCounts_[static_cast<std::size_t>(token.Length - kMinMatch)] += 1;
        const std::int32_t b = BitCount(static_cast<std::uint32_t>(token.Distance));
        if (b >= 1 && b <= 16) bitCounts_[static_cast<std::size_t>(b - 1)] += 1;
    } else {
        v.Literals += 1;
        v.LiteralBits += token.Bits;
    }
    profile_.Add(token.Position, token.Length, token.Bits);

    // The window: from the token covering WindowFrom, while tokens start before From + bytes.
    TTokenWindow& w = v.Window;
    const std::int64_t end = std::int64_t{token.Position} + token.Length;
    if (w.Tokens.empty()) {
        // The first token that ends past WindowFrom is the one covering it. With WindowFrom 10, a
        // match at 8 of length 5 ends at 13, so the window opens at 8, on a whole token.
        if (end > options_.WindowFrom) {
            w.From = token.Position;
            w.To = end;
            w.FirstToken = index;
            w.Tokens.push_back(token);
        }
    } else if (token.Position < w.From + options_.WindowBytes && token.Position == w.To) {
        // Only the token's start is bounded, so the last one may run past the requested width.
        // Since it must also begin at To, the window stays gapless: once one token is left out,
        // later ones no longer fit.
        w.Tokens.push_back(token);
        w.To = end;
    }
}

void TLZ77ViewBuilder::OnStored() {
    // Nothing heard so far is in the stream.
    const std::int64_t size = view_.InputBytes;
    view_ = TLZ77View{};
    view_.InputBytes = size;
    view_.Stored = true;
    profile_.Start(0, 1);
}

TLZ77View TLZ77ViewBuilder::Finish(TSlideDic& coder) {
    // Takes the collected view and leaves the builder with an empty one; what the coder knows is
    // read from it below, so Encode must have run.
    TLZ77View v = std::move(view_);
    view_ = TLZ77View{};
    TBitStream& in = coder.InStream();
    v.InputBytes = in.Size();
    v.OutputBytes = coder.OutStream().Size();
    v.TextKind = GuessTextKind(in.Memory(), static_cast<std::size_t>(in.Size()));
    v.DicSize = coder.DicSize();
    v.MaxMatch = coder.MaxMatch();
    v.LazyCount = coder.LazyCount();
    v.SearchMode = coder.SearchMode();
    v.OptimalParse = coder.OptimalParse();

    TTokenWindow& w = v.Window;
    // The bytes are copied by pointer, so a window reaching past the input is not read.
    if (!w.Tokens.empty() && w.To <= in.Size()) {
        w.Bytes.assign(in.Memory() + w.From, in.Memory() + w.To);
        // Both neighbours are byte offsets, -1 for none. From 8 with 16 window bytes gives 0, not
        // -8.
        w.Previous = w.From > 0 ? std::max<std::int64_t>(0, w.From - options_.WindowBytes) : -1;
        w.Next = w.To < v.InputBytes ? w.To : -1;
    }
    // The distributions as the reports count and code them.
    v.Lengths =
        DistributionBars(coder.MatchLengthCounts().data(), 253, coder.MaxMatch() - 2, kMinMatch);
    v.DistanceBits = DistributionBars(
        coder.PositionBitsCounts().data(), 15,
        BitCount(static_cast<std::uint32_t>(coder.DicSize() - coder.MaxMatch())), 1);
    v.Profile = profile_.Finish(options_.SmoothRadius);
    return v;
}

std::vector<TDistributionBar> DistributionBars(const std::int32_t* counts, std::int32_t last,
                                               std::int32_t n, std::int32_t valueOffset) {
    if (n < 1 || n > 256 || last < 0) return {};
    // `last` is the highest index in `counts`, so at most last + 1 entries are read.
    n = std::min(n, last + 1);
    std::vector<TDistributionBar> bars(static_cast<std::size_t>(n));
    for (std::int32_t j = 0; j < n; ++j) {
        bars[static_cast<std::size_t>(j)].Symbol = j;
        bars[static_cast<std::size_t>(j)].Value = j + valueOffset;
        bars[static_cast<std::size_t>(j)].Count = counts[j];
    }
    // Symbols that get no leaf here keep the bar's default code fields.
    for (const THuffmanNode& leaf : DistributionLeaves(counts, last, n, false)) {
        if (leaf.Data >= n) continue;
        bars[leaf.Data].CodeLength = leaf.BitLength;
        bars[leaf.Data].CodePattern = leaf.BitPattern;
    }
    return bars;
}

TLZ77View MakeLZ77View(TSlideDic& coder, const TLZ77ViewOptions& options) {
    TLZ77ViewBuilder builder(options);
    TLZ77Observer* const before = coder.TokenObserver();
    coder.SetTokenObserver(&builder);
    struct TRestore {
        TSlideDic& Coder;
        TLZ77Observer* Before;
        // Runs also when Encode throws, so the coder is not left pointing at the local builder.
        ~TRestore() { Coder.SetTokenObserver(Before); }
    } restore{coder, before};
    coder.Encode();
    return builder.Finish(coder);
}

} // namespace cps::views
