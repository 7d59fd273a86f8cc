// The LZ77 parse step by step: the encoder's own run, its searches and tokens grouped into the
// steps of its loop.
#include "views/lz77_steps.h"

#include "cps/coder_observer.h"
#include "cps/errors.h"
#include "cps/slide_dic.h"

#include <algorithm>

namespace cps::views {

namespace {

// Groups what the encoder tells into steps: a step begins with the first search after a token
// (every step searches before it writes), its tokens follow its searches.
class TStepRecorder : public TLZ77Observer {
public:
    explicit TStepRecorder(TLZ77Steps& steps) : Steps_(steps) {}
    void OnSearch(std::int32_t position, std::int32_t length, std::int32_t distance) override {
        const TLZ77StepSettings& s = Steps_.Settings;
        if (Steps_.Steps.empty() || Steps_.Steps.back().TokenCount > 0) {
            TLZ77Step step;
            step.Start = position;
            step.WindowBegin = std::max(0, position + s.MaxMatch - s.DicSize);
            step.Chosen = position;
            step.FirstToken = Steps_.Tokens.size();
            step.End = position;
            step.TotalBits = Steps_.TotalBits;
            Steps_.Steps.push_back(std::move(step));
        }
        const std::int32_t limit = std::min(s.MaxMatch, Steps_.InputSize - position);
        Steps_.Steps.back().Searches.push_back({position, length, distance, limit, false});
    }
    void OnToken(const TLZ77Token& token) override {
        Steps_.Tokens.push_back(
            {token.Position, token.IsMatch() ? token.Length : 0, token.Distance, token.Bits});
        Steps_.TotalBits += token.Bits;
        if (Steps_.Steps.empty()) return; // no search before it: not the greedy-lazy parse
        TLZ77Step& step = Steps_.Steps.back();
        step.TokenCount += 1;
        step.End = token.Position + token.Length;
        step.TotalBits = Steps_.TotalBits;
    }
    void OnStored() override { Steps_.Stored = true; }

private:
    TLZ77Steps& Steps_;
};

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
    if (size > kLZ77StepLimit) throw Exception(StepLimitText(size));
    TLZ77Steps r;
    r.InputSize = static_cast<std::int32_t>(size);
    TSlideDic coder;
    ApplyStepSettings(coder, settings);
    r.Settings = StepSettingsOf(coder);
    TStepRecorder recorder(r);
    coder.SetTokenObserver(&recorder);
    if (size > 0) coder.InStream().Write(data, static_cast<std::int64_t>(size));
    coder.Encode();
    // Each step's kept search: the one at the start of the match it wrote (none for a literal).
    for (TLZ77Step& step : r.Steps) {
        if (step.TokenCount == 0) continue;
        const TLZ77StepToken& last = r.Tokens[step.FirstToken + step.TokenCount - 1];
        step.Chosen = last.Pos;
        for (TLZ77Search& search : step.Searches)
            search.Kept = last.Length > 0 && search.Position == last.Pos;
    }
    return r;
}

} // namespace cps::views
