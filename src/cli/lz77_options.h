// The "lz77" option set of the cps tool: the LZ77 search settings, shared by every command and
// coder that runs a TSlideDic encoder (`-c lz77`, the combined and chained coders, `report`).
//
//   --preset speed|balanced|ratio   the window's three presets (default ratio)
//   --preset max                    the optimal parse (smallest stream, slower)
//   --dic-size N                    1024..65536, a multiple of 1024
//   --max-match N                   8..256
//   --lazy N                        0..3
//   --search-mode N                 0..3
//   --hash-size N                   8..256
//   --give-up N                     0..100 (percent; 0 never gives up)
//   -1 .. -9, --fast, --best, --level N   a compression level (presets.h, docs/LEVELS.md)
//
// The preset sets DicSize, MaxMatch, LazyCount and SearchMode; a single option given beside it
// overrides that one value. GiveUpRatio and HashSize start at 95 and 256 as in the window (the
// combined coder gives up never, see codec_compress.cpp). The
// library's setters ignore a value outside their range without a word; here such a value is a
// usage error (exit 2) that names the allowed range, so a typo never codes with a silently
// different setting.
#pragma once

namespace CLI {
class App;
class Option_group;
} // namespace CLI

namespace cps {
class TSlideDic;
}

namespace cps::cli {

class TCoderRegistry;

// Adds the set's options to a group (the encode command's "lz77 options", the report command).
void AddLZ77Options(CLI::Option_group& group);
// Configures an encoder from the parsed options: start configuration, then the level given, or
// the preset and the single options of the specified searches; with none of them given, the
// level kDefaultLevel when `levelByDefault` (the default coder of cps encode, cps archive
// create), else the ratio preset (the window's coders, report). --dic-size, --max-match and
// --give-up apply either way.
// `giveUpRatio`: the GiveUpRatio when --give-up is not given; -1 keeps the start configuration's.
void ConfigureLZ77(TSlideDic& coder, int giveUpRatio = -1, bool levelByDefault = false);
// True when --preset was given on the command line (a named preset keeps its exact bytes).
bool LZ77PresetGiven();

// Registers the "lz77" option set (encode direction only: decoding reads every setting from the
// stream) and the coder `lz77`. Another coder that runs an LZ77 encoder (the combined and chained
// coders) lists "lz77" among its OptionSets, registers after this, and calls ConfigureLZ77 on
// its TSlideDic.
void RegisterLZ77Coder(TCoderRegistry& registry);

} // namespace cps::cli
