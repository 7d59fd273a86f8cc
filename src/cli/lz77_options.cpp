// The "lz77" option set and the `lz77` coder of the cps tool (see lz77_options.h).
#include "cli/lz77_options.h"

#include "cli/cli_common.h"
#include "cli/codecs.h"
#include "cli/i18n.h"
#include "cli/progress_line.h"
#include "cps/errors.h"
#include "cps/presets.h"
#include "cps/slide_dic.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace cps::cli {

namespace {

constexpr int kNotGiven = -1; // every range below excludes it

struct TLZ77Settings {
    std::string Preset = kPresetRatio.Name;
    bool PresetGiven = false; // --preset was given (the default is no named preset)
    int DicSize = kNotGiven;
    int MaxMatch = kNotGiven;
    int LazyCount = kNotGiven;
    int SearchMode = kNotGiven;
    int HashSize = kNotGiven;
    int GiveUpRatio = kNotGiven;
};

TLZ77Settings settings;

void AddValue(CLI::Option_group& group, const char* name, int& value, const char* what,
              CLI::Validator check) {
    group.add_option(name, value, what)->check(check);
}

} // namespace

void AddLZ77Options(CLI::Option_group& group) {
    std::vector<std::string> names;
    std::string help = Tr("The search preset:");
    for (const TLZ77Preset* p : kPresets) {
        help += names.empty() ? " " : "; ";
        names.push_back(p->Name);
        help += std::string(p->Name) + " (" + p->Caption + ": DicSize " +
                std::to_string(p->DicSize) + ", MaxMatch " + std::to_string(p->MaxMatch) +
                ", LazyCount " + std::to_string(p->LazyCount) + ", SearchMode " +
                std::to_string(p->SearchMode) + ")";
    }
    names.push_back(kPresetMax.Name);
    help +=
        "; " + Format(Tr("%s (%s: the optimal parse, the smallest stream the format allows "
                         "for DicSize %d and MaxMatch %d; two to three times slower)"),
                      kPresetMax.Name, kPresetMax.Caption, kPresetMax.DicSize, kPresetMax.MaxMatch);
    group.add_option("--preset", settings.Preset, help)
        ->check(OneOf(names))
        ->capture_default_str()
        ->each([](const std::string&) { settings.PresetGiven = true; });
    AddValue(group, "--dic-size", settings.DicSize,
             Tr("Window size in bytes (overrides the preset)"), RangeOf(1024, 65536, 1024));
    AddValue(group, "--max-match", settings.MaxMatch,
             Tr("Longest match in bytes (overrides the preset)"), RangeOf(8, 256));
    AddValue(group, "--lazy", settings.LazyCount,
             Tr("Further start positions tried for a longer match (overrides the preset)"),
             RangeOf(0, 3));
    AddValue(group, "--search-mode", settings.SearchMode,
             Tr("0 exhaustive scan, 1 chains and scan feeding the chains, 2 chains and scan, "
                "3 chains only (overrides the preset)"),
             RangeOf(0, 3));
    AddValue(group, "--hash-size", settings.HashSize, Tr("Number of chain buckets (default 256)"),
             RangeOf(8, 256));
    AddValue(group, "--give-up", settings.GiveUpRatio,
             Tr("Output percentage at which the stored form is written instead (default 95, "
                "with compress 0; 0 never gives up)"),
             RangeOf(0, 100));
}

bool LZ77PresetGiven() {
    return settings.PresetGiven;
}

void ConfigureLZ77(TSlideDic& coder, int giveUpRatio) {
    ApplyStartConfiguration(coder);
    if (giveUpRatio >= 0) coder.SetGiveUpRatio(giveUpRatio);
    const TLZ77Preset* preset = FindPreset(settings.Preset.c_str());
    ApplyPreset(coder, preset ? *preset : kPresetRatio);
    if (settings.DicSize != kNotGiven) coder.SetDicSize(settings.DicSize);
    if (settings.MaxMatch != kNotGiven) coder.SetMaxMatch(settings.MaxMatch);
    if (settings.GiveUpRatio != kNotGiven) coder.SetGiveUpRatio(settings.GiveUpRatio);
    if (settings.LazyCount != kNotGiven) coder.SetLazyCount(settings.LazyCount);
    if (settings.SearchMode != kNotGiven) coder.SetSearchMode(settings.SearchMode);
    if (settings.HashSize != kNotGiven) coder.SetHashSize(settings.HashSize);
}

void RegisterLZ77Coder(TCoderRegistry& registry) {
    registry.AddOptionSet({"lz77", [](CLI::Option_group& group, TDirection direction) {
                               if (direction == TDirection::Encode) AddLZ77Options(group);
                           }});

    TCoder coder;
    coder.Name = "lz77";
    coder.Summary = TrLater("LZ77 sliding dictionary with two fixed prefix codes");
    coder.OptionSets = {"lz77"};
    coder.Encode = [](TBitStream& in, TBitStream& out) {
        TSlideDic lz77;
        ConfigureLZ77(lz77);
        lz77.InStream().SwapContents(in);
        EncodeWithProgress(lz77);
        out.SwapContents(lz77.OutStream());
    };
    coder.Decode = [](TBitStream& in, TBitStream& out) {
        TSlideDic lz77;
        lz77.InStream().SwapContents(in);
        DecodeWithProgress(lz77);
        out.SwapContents(lz77.OutStream());
    };
    registry.AddCoder(std::move(coder));
}

} // namespace cps::cli
