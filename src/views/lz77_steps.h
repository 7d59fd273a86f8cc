// The LZ77 parse step by step, for the step mode of the window's views: every step of the
// encoder's greedy-lazy parse with what it looked at (the window, the look-ahead), the
// candidate each search of the lazy evaluation found, which one the lazy rule kept, and the
// tokens the step wrote with their bits under the fixed codes.
//
// It is the real encoder's run: TSlideDic::Encode, configured like the window's coder, with a
// token observer (coder_observer.h) that hears every search and every token. A step of the
// encoder's loop
//
//     search S, S+1, .. S+LazyCount (the advance stops at N - 3); a later start is kept only
//     for a strictly longer match of at least 3 bytes; the bytes before the kept start become
//     literals; then the match (or one literal); then the give-up check
//
// begins with the first search after a token, so the observer's calls group into steps without
// restating the rule; the model adds the window (LowerBound at S) and each search's limit.
// lz77_steps_test writes the recorded tokens in the stream format and compares them with the
// bytes Encode writes, for every preset and search mode. The step mode is for small inputs:
// kLZ77StepLimit bytes at most (a cell a byte on the screen); larger inputs get the token map.
//
// The optimal parse (SetOptimalParse) makes no searches of this kind: the window never sets it,
// and the settings here have no place for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cps {

class TSlideDic;

namespace views {

// The largest input the step mode takes.
constexpr std::size_t kLZ77StepLimit = 8192;

// The coder settings that decide the parse.
struct TLZ77StepSettings {
    std::int32_t DicSize = 65536;
    std::int32_t MaxMatch = 256;
    std::int32_t LazyCount = 1;
    std::int32_t SearchMode = 1;
    std::int32_t HashSize = 256;
    std::int32_t GiveUpRatio = 95;
};
// The settings of a configured coder (its DicSize, MaxMatch, ... as they stand).
TLZ77StepSettings StepSettingsOf(const TSlideDic& coder);
// Sets a coder so (DicSize, MaxMatch, GiveUpRatio, LazyCount, HashSize, SearchMode).
void ApplyStepSettings(TSlideDic& coder, const TLZ77StepSettings& settings);

// One token as the encoder writes it: a literal (Length 0) or a match.
struct TLZ77StepToken {
    std::int32_t Pos = 0;      // first input byte it covers
    std::int32_t Length = 0;   // 0 for a literal, else 3 .. MaxMatch
    std::int32_t Distance = 0; // matches only: the source starts at Pos - Distance
    std::int32_t Bits = 0;     // its size in the stream: 9 for a literal
};

// One search of the lazy evaluation: at Position, the candidate (Length, Distance) found
// there ((0, 0) for none; a length of 1 or 2 is found but never used).
struct TLZ77Search {
    std::int32_t Position = 0;
    std::int32_t Length = 0;
    std::int32_t Distance = 0;
    std::int32_t Limit = 0; // the longest match possible there: min(MaxMatch, N - Position)
    bool Kept = false;      // the lazy rule made it the step's match
};

// One step of the parse, from Start to End.
struct TLZ77Step {
    std::int32_t Start = 0;       // S, where the step began
    std::int32_t WindowBegin = 0; // LowerBound at S: the window is WindowBegin .. S - 1
    std::vector<TLZ77Search> Searches;
    std::int32_t Chosen = 0;    // the start the lazy rule kept (S when no later start won)
    std::size_t FirstToken = 0; // the step's tokens: Tokens[FirstToken .. FirstToken + TokenCount)
    std::size_t TokenCount = 0;
    std::int32_t End = 0;       // the position after the step
    std::int64_t TotalBits = 0; // the token bits written so far, this step's included
};

struct TLZ77Steps {
    std::int32_t InputSize = 0;
    TLZ77StepSettings Settings;
    std::vector<TLZ77Step> Steps;
    std::vector<TLZ77StepToken> Tokens;
    std::int64_t TotalBits = 0;
    // The give-up check abandoned the coded form after the last step: the coder wrote the
    // stored form instead (also for an empty input, which has no steps).
    bool Stored = false;
};

// The step and the token that cover input byte `pos` (Steps.size() / Tokens.size() when none
// does: past the end, or past an abandoned parse).
std::size_t StepAt(const TLZ77Steps& steps, std::int32_t pos);
std::size_t TokenAt(const TLZ77Steps& steps, std::int32_t pos);

// Why an input gets no step mode: "手順表示は 8192 バイトまでの入力に限ります ( .. )".
std::string StepLimitText(std::size_t size);

// The parse of data[0 .. size) with the settings. Raises Exception (common.h) for an input
// above kLZ77StepLimit.
TLZ77Steps MakeLZ77Steps(const std::uint8_t* data, std::size_t size,
                         const TLZ77StepSettings& settings);

} // namespace views
} // namespace cps
