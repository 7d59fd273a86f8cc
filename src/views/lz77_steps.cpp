// The LZ77 parse step by step: Encode's loop (slide_dic_encode.cpp) with the real searches,
// recording each step instead of writing it.
#include "views/lz77_steps.h"

#include "compress/lz77_tables.h"
#include "cps/errors.h"
#include "cps/slide_dic.h"

#include <algorithm>

namespace cps::views {

namespace {

constexpr std::int32_t kGiveUpFrom = 2048; // Encode's give-up check starts at this position
constexpr std::int64_t kHeaderBytes = 7;

std::int32_t MatchBits(std::int32_t length, std::int32_t distance) {
    const std::int32_t k = length - kMinMatch;
    const std::int32_t b = BitCount(static_cast<std::uint32_t>(distance));
    return 1 + mlLen[static_cast<std::size_t>(k)] + diLen[static_cast<std::size_t>(b - 1)] + b;
}

} // namespace

TLZ77StepSettings StepSettingsOf(const TSlideDic& coder) {
    TLZ77StepSettings s;
    s.DicSize = coder.DicSize();
    s.MaxMatch = coder.MaxMatch();
    s.LazyCount = coder.LazyCount();
    s.SearchMode = coder.SearchMode();
    s.HashSize = coder.HashSize();
    s.GiveUpRatio = coder.GiveUpRatio();
    return s;
}

std::string StepLimitText(std::size_t size) {
    return Format("手順表示は %zu バイトまでの入力に限ります ( この入力は %zu バイト )",
                  kLZ77StepLimit, size);
}

std::size_t StepAt(const TLZ77Steps& steps, std::int32_t pos) {
    const auto it = std::upper_bound(steps.Steps.begin(), steps.Steps.end(), pos,
                                     [](std::int32_t p, const TLZ77Step& s) { return p < s.End; });
    return static_cast<std::size_t>(it - steps.Steps.begin());
}

std::size_t TokenAt(const TLZ77Steps& steps, std::int32_t pos) {
    const auto it = std::upper_bound(steps.Tokens.begin(), steps.Tokens.end(), pos,
                                     [](std::int32_t p, const TLZ77StepToken& t) {
                                         return p < t.Pos + (t.Length == 0 ? 1 : t.Length);
                                     });
    return static_cast<std::size_t>(it - steps.Tokens.begin());
}

void ApplyStepSettings(TSlideDic& coder, const TLZ77StepSettings& settings) {
    coder.SetDicSize(settings.DicSize);
    coder.SetMaxMatch(settings.MaxMatch);
    coder.SetGiveUpRatio(settings.GiveUpRatio);
    coder.SetLazyCount(settings.LazyCount);
    coder.SetHashSize(settings.HashSize);
    coder.SetSearchMode(settings.SearchMode); // also resets the chains, as Encode does
}

TLZ77Steps MakeLZ77Steps(const std::uint8_t* data, std::size_t size,
                         const TLZ77StepSettings& settings) {
    if (size > kLZ77StepLimit)
        throw Exception(
            Format("手順表示は %zu バイトまでの入力に限ります ( この入力は %zu バイト )",
                   kLZ77StepLimit, size));
    TLZ77Steps r;
    r.InputSize = static_cast<std::int32_t>(size);
    TSlideDic coder;
    ApplyStepSettings(coder, settings);
    r.Settings = StepSettingsOf(coder);
    if (size == 0) {
        r.Stored = true;
        return r;
    }
    coder.InStream().Write(data, static_cast<std::int64_t>(size));

    const std::int32_t n = r.InputSize;
    const std::uint8_t* const d = data;
    const TLZ77StepSettings& s = r.Settings;
    coder.SetPosition(0);
    while (coder.Position() < n) {
        TLZ77Step step;
        step.Start = coder.Position();
        step.WindowBegin = coder.LowerBound();
        TMatch best;
        std::int32_t start = step.Start;
        std::size_t kept = 0;
        for (std::int32_t t = 0; t <= s.LazyCount; ++t) {
            const std::int32_t p = coder.Position();
            const TMatch m = s.SearchMode == 0 ? coder.SearchAll() : coder.SearchChains();
            step.Searches.push_back({p, m.Length, m.Distance, std::min(s.MaxMatch, n - p), false});
            if (m.Length >= kMinMatch && m.Length > best.Length) {
                best = m;
                start = p;
                kept = step.Searches.size();
            }
            if (p >= n - 3) break;
            coder.SetPosition(p + 1);
        }
        if (kept > 0) step.Searches[kept - 1].Kept = true;
        step.Chosen = start;
        step.FirstToken = r.Tokens.size();
        for (std::int32_t i = step.Start; i < start; ++i) r.Tokens.push_back({i, 0, 0, 9});
        std::int32_t end;
        if (best.Length < kMinMatch) {
            r.Tokens.push_back({start, 0, 0, 9});
            end = start + 1;
        } else {
            r.Tokens.push_back(
                {start, best.Length, best.Distance, MatchBits(best.Length, best.Distance)});
            end = start + best.Length;
        }
        step.TokenCount = r.Tokens.size() - step.FirstToken;
        for (std::size_t i = step.FirstToken; i < r.Tokens.size(); ++i)
            r.TotalBits += r.Tokens[i].Bits;
        step.End = end;
        step.TotalBits = r.TotalBits;
        coder.SetPosition(end);

        if (s.SearchMode > 0 && end < n) {
            const std::int32_t q = d[end] % s.HashSize;
            const std::int32_t lb = coder.LowerBound();
            while (coder.ChainHeads()[static_cast<std::size_t>(q)] != -1 &&
                   coder.ChainNodes()[static_cast<std::size_t>(q)].Pos < lb)
                coder.RemoveOldest(q);
        }
        r.Steps.push_back(std::move(step));
        if (s.GiveUpRatio > 0 && end >= kGiveUpFrom &&
            (kHeaderBytes + r.TotalBits / 8) * 100 >= std::int64_t{s.GiveUpRatio} * end) {
            r.Stored = true;
            break;
        }
    }
    return r;
}

} // namespace cps::views
