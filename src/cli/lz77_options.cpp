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

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cps::cli {

namespace {

// ConfigureLZ77 calls a single option's setter only when its field has moved from this value. It
// has to lie outside the ranges because 0 is a real setting for several options.
constexpr int kNotGiven = -1; // every range below excludes it

// What the command line asked for, kept apart from any coder. The parser writes the option values,
// the check in AddLevelOptions fills Level and SearchGiven, and ConfigureLZ77 reads the result for
// each encoder.
struct TLZ77Settings {
    int Level = kNotGiven;    // 1 .. 9 when a level option was given
    bool SearchGiven = false; // --preset, --lazy, --search-mode or --hash-size was given
    std::string Preset = kPresetRatio.Name;
    bool PresetGiven = false; // --preset was given (the default is no named preset)
    int DicSize = kNotGiven;
    int MaxMatch = kNotGiven;
    int LazyCount = kNotGiven;
    int SearchMode = kNotGiven;
    int HashSize = kNotGiven;
    int GiveUpRatio = kNotGiven;
};

// The parser keeps references to these fields, so they must outlive the parse. There is one
// instance: options added to several groups write to the same fields.
TLZ77Settings settings;

// The parser stores a reference to `value` and writes to it during the parse, after this call has
// returned, so a local variable must not be passed.
void AddValue(CLI::Option_group& group, const char* name, int& value, const char* what,
              CLI::Validator check) {
    group.add_option(name, value, what)->check(check);
}

// The level options: -1 .. -9, --fast, --best, --level N. A level chooses its own search, so
// it cannot go with the options of the specified searches; two different levels are refused
// rather than one taken in silence. Checked once the command line is parsed, before any file.
void AddLevelOptions(CLI::Option_group& group) {
    struct TGiven {
        struct TLevel {
            const CLI::Option* Option;
            std::string Name;
            int Level; // 0: --level's value
        };
        std::vector<TLevel> Levels;
        std::vector<const CLI::Option*> Searches;
        int Value = kNotGiven; // --level's
    };
    // Shared with the callback, which runs after this function has returned. --level also writes
    // into it through a reference, so it must stay at one address for as long as the callback
    // exists.
    auto given = std::make_shared<TGiven>();
    for (int k = kFastestLevel; k <= kBestLevel; ++k) {
        const std::string help =
            k == kFastestLevel
                ? Format(Tr("-1 .. -9: the compression level, 1 fastest, 9 smallest (the optimal "
                            "parse); without a level, preset or search option, compress and the "
                            "archiver code at level %d, the other coders with the ratio preset"),
                         kDefaultLevel)
                : std::string();
        CLI::Option* flag = group.add_flag("-" + std::to_string(k))->description(help);
        if (k != kFastestLevel) flag->group(""); // one line in the help for the nine
        given->Levels.push_back({flag, "-" + std::to_string(k), k});
    }
    given->Levels.push_back(
        {group.add_flag("--fast")->description(Tr("Level 1")), "--fast", kFastestLevel});
    given->Levels.push_back(
        {group.add_flag("--best")->description(Tr("Level 9")), "--best", kBestLevel});
    // Level 0 marks the entry whose number is read from Value after the parse. It cannot be
    // mistaken for a real level, as those start at 1.
    given->Levels.push_back(
        {group.add_option("--level", given->Value, Tr("Compression level, 1 .. 9"))
             ->check(RangeOf(kFastestLevel, kBestLevel)),
         "--level", 0});
    // The lookup gives null for an option the group does not have, and the callback skips such
    // entries. --dic-size, --max-match and --give-up are left out on purpose: they combine with a
    // level.
    for (const char* name : {"--preset", "--lazy", "--search-mode", "--hash-size"})
        given->Searches.push_back(group.get_option_no_throw(name));
    group.parse_complete_callback([given] {
        const std::string* first = nullptr;
        int level = kNotGiven;
        for (const auto& l : given->Levels) {
            if (l.Option->count() == 0) continue;
            const int value = l.Level == 0 ? given->Value : l.Level;
            // Equal requests agree: -3 with --level 3 passes, while --fast with --best asks for 1
            // and 9 and is refused. The options are visited in the order of Levels, not of the
            // command line, so "-9 -1" is reported as "-1 and -9".
            if (first && value != level)
                throw TUsageError(Format(Tr("%s and %s ask for different levels: give one"),
                                         first->c_str(), l.Name.c_str()));
            first = &l.Name;
            level = value;
        }
        // Without a level option this stores kNotGiven, which leaves the choice to ConfigureLZ77.
        settings.Level = level;
        settings.SearchGiven = false;
        for (const CLI::Option* search : given->Searches) {
            if (!search || search->count() == 0) continue;
            if (first)
                throw TUsageError(
                    Format(Tr("%s and %s cannot be given together: a level chooses its own search"),
                           first->c_str(), search->get_name().c_str()));
            settings.SearchGiven = true;
        }
    });
}

} // namespace

// The list of names built beside the help text is also what --preset accepts, so a preset added to
// kPresets shows up in both. kPresetMax is appended separately because its text describes the
// parse instead of the search settings.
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
    // No default is shown: without a preset, compress and the archiver code at a level.
    group.add_option("--preset", settings.Preset, help)
        ->check(OneOf(names))
        ->each([](const std::string&) { settings.PresetGiven = true; });
    // The third argument is the step: 2048 is accepted, 1500 is not a multiple of 1024 and is
    // refused.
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
    // This comes last because it looks up the search options by name in the group. Called earlier,
    // it would find none of them, and a level given together with --lazy would no longer be
    // refused.
    AddLevelOptions(group);
}

// The preset's name cannot answer this, since it holds the ratio preset's name even when the
// option was not given.
bool LZ77PresetGiven() {
    return settings.PresetGiven;
}

// Works from the general to the specific, each step overwriting the ones before it: start
// configuration, the caller's GiveUpRatio, level or preset, then the single options. Changing the
// order would let a preset undo an explicit option.
void ConfigureLZ77(TSlideDic& coder, int giveUpRatio, bool levelByDefault) {
    ApplyStartConfiguration(coder);
    if (giveUpRatio >= 0) coder.SetGiveUpRatio(giveUpRatio);
    // With `levelByDefault` and no options the result is kDefaultLevel, and --dic-size alone keeps
    // it so. With --lazy 2, SearchGiven is true, no level applies, and the ratio preset is used
    // with LazyCount 2.
    const int level = settings.Level != kNotGiven               ? settings.Level
                      : levelByDefault && !settings.SearchGiven ? kDefaultLevel
                                                                : kNotGiven;
    if (level != kNotGiven) {
        ApplyLevel(coder, level);
    } else {
        // When the lookup finds nothing, the ratio preset stands in for the null pointer.
        const TLZ77Preset* preset = FindPreset(settings.Preset.c_str());
        ApplyPreset(coder, preset ? *preset : kPresetRatio);
    }
    if (settings.DicSize != kNotGiven) coder.SetDicSize(settings.DicSize);
    if (settings.MaxMatch != kNotGiven) coder.SetMaxMatch(settings.MaxMatch);
    // Set after the `giveUpRatio` argument, so the user's --give-up wins over the caller's value;
    // 0 is a value like any other here.
    if (settings.GiveUpRatio != kNotGiven) coder.SetGiveUpRatio(settings.GiveUpRatio);
    // These three cannot be set together with a level given on the command line, because the parse
    // check refuses that pair.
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
    // The data is handed over by swapping, so `in` no longer holds the source afterwards.
    // ConfigureLZ77 runs with its defaults here: without options this coder uses the ratio preset,
    // not a level.
    coder.Encode = [](TBitStream& in, TBitStream& out) {
        TSlideDic lz77;
        ConfigureLZ77(lz77);
        lz77.InStream().SwapContents(in);
        EncodeWithProgress(lz77);
        out.SwapContents(lz77.OutStream());
    };
    // No ConfigureLZ77 call: the settings come from the stream itself, so the search options have
    // no part in decoding.
    coder.Decode = [](TBitStream& in, TBitStream& out) {
        TSlideDic lz77;
        lz77.InStream().SwapContents(in);
        DecodeWithProgress(lz77);
        out.SwapContents(lz77.OutStream());
    };
    registry.AddCoder(std::move(coder));
}

} // namespace cps::cli
