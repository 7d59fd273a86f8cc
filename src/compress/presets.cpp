/*
 * Sets a TSlideDic up from a parameter set or a numeric level, and finds a set by name. Each setup
 * function writes only some settings; the others keep their earlier values.
 */
#include "cps/presets.h"

#include "cps/slide_dic.h"

#include <cstring>

namespace cps {

void ApplyPreset(TSlideDic& coder, const TLZ77Preset& preset) {
    coder.SetDicSize(preset.DicSize);
    coder.SetMaxMatch(preset.MaxMatch);
    coder.SetLazyCount(preset.LazyCount);
    coder.SetSearchMode(preset.SearchMode);
    coder.SetOptimalParse(preset.OptimalParse);
    coder.SetChainLevel(0);
}

void ApplyLevel(TSlideDic& coder, std::int32_t level) {
    // An out-of-range level leaves the coder unchanged and reports nothing.
    if (level < kFastestLevel || level > kBestLevel) return;
    if (level == kBestLevel) return ApplyPreset(coder, kPresetMax);
    coder.SetDicSize(65536);
    coder.SetMaxMatch(256);
    // An earlier preset may have turned this on; LazyCount and SearchMode are left as they were.
    coder.SetOptimalParse(false);
    coder.SetChainLevel(level);
}

void ApplyStartConfiguration(TSlideDic& coder) {
    coder.SetDicSize(kPresetRatio.DicSize);
    coder.SetMaxMatch(kPresetRatio.MaxMatch);
    coder.SetGiveUpRatio(kStartGiveUpRatio);
    coder.SetLazyCount(kPresetRatio.LazyCount);
    coder.SetSearchMode(kPresetRatio.SearchMode);
    coder.SetHashSize(kStartHashSize);
}

const TLZ77Preset* FindPreset(const char* name) {
    for (const TLZ77Preset* p : kPresets)
        if (std::strcmp(p->Name, name) == 0) return p;
    // Case-sensitive like the loop; an unknown name gives nullptr, and name itself must not be
    // null.
    return std::strcmp(kPresetMax.Name, name) == 0 ? &kPresetMax : nullptr;
}

} // namespace cps
