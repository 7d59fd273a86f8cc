// The three LZ77 presets of the window ("速度重視", "中間", "圧縮率重視") as one table, shared by
// the window, cps and the archiver. Each sets DicSize, MaxMatch, LazyCount and SearchMode, in
// that order; GiveUpRatio and HashSize stay (the start configuration uses 95 and 256).
// cps and the archiver also offer "max": the optimal parse (TSlideDic::SetOptimalParse) over
// the largest window, which the window does not offer.
#pragma once

#include <cstdint>

namespace cps {
#pragma GCC visibility push(default) // the library's public interface

class TSlideDic;

struct TLZ77Preset {
    const char* Name;    // cps's name: "speed", "balanced", "ratio"
    const char* Caption; // the radio button's caption
    std::int32_t DicSize;
    std::int32_t MaxMatch;
    std::int32_t LazyCount;
    std::int32_t SearchMode;
    bool OptimalParse = false; // set last, after the four settings
};

// inline: one object per preset in the whole program, so presets compare by address.
inline constexpr TLZ77Preset kPresetSpeed{"speed", "速度重視", 32768, 256, 0, 3};
inline constexpr TLZ77Preset kPresetBalanced{"balanced", "中間", 32768, 256, 0, 0};
inline constexpr TLZ77Preset kPresetRatio{"ratio", "圧縮率重視", 65536, 256, 1, 0};
inline constexpr const TLZ77Preset* kPresets[] = {&kPresetSpeed, &kPresetBalanced, &kPresetRatio};
// Not one of the window's: its caption names it in the tool's help only.
inline constexpr TLZ77Preset kPresetMax{"max", "最大圧縮", 65536, 256, 1, 0, true};

inline constexpr std::int32_t kStartGiveUpRatio = 95;
inline constexpr std::int32_t kStartHashSize = 256;

// Applies the preset's four settings in the order DicSize, MaxMatch, LazyCount, SearchMode,
// then its OptimalParse; a preset is a specified search, so the chain level becomes 0.
void ApplyPreset(TSlideDic& coder, const TLZ77Preset& preset);

// The compression levels of cps (-1 .. -9; docs/LEVELS.md): 1 .. 8 the hash-chain parsers
// (TSlideDic::SetChainLevel) over the whole 65536-byte window, 9 the max preset (the optimal
// parse). Not the window's: it keeps its three presets.
constexpr std::int32_t kFastestLevel = 1;
constexpr std::int32_t kBestLevel = 9;
// The level cps encode and cps archive create use when no level, preset or search option is
// given (chosen by measurement: docs/LEVELS.md).
constexpr std::int32_t kDefaultLevel = 6;
// Sets DicSize, MaxMatch, LazyCount (informative for the chain levels), the search and the
// chain level for `level`; a level out of 1 .. 9 changes nothing.
void ApplyLevel(TSlideDic& coder, std::int32_t level);
// The start configuration of every LZ77 coder of the window: DicSize, MaxMatch, GiveUpRatio,
// LazyCount, SearchMode, HashSize in that order, with the "圧縮率重視" values.
void ApplyStartConfiguration(TSlideDic& coder);
// Looks a preset up by its cps name (the window's three and "max"); nullptr when there is none.
const TLZ77Preset* FindPreset(const char* name);

#pragma GCC visibility pop
} // namespace cps
