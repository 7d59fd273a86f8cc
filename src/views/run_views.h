// The views of one run of the window's commands, stage by stage: what a front end (the window's
// 図 window, a web page) draws after a command, computed in one call that may run on a worker
// thread.
//
// A command codes a file with one coder or two chained ones; each stage gets the views of its
// own coder on its own input (the file, or the first stage's output):
//
//     Huffman          Huffman(file)
//     LZ77             LZ77(file)
//     LZ77 + Huffman   LZ77(file), Huffman(LZ77's stream)
//     Huffman + LZ77   Huffman(file), LZ77(Huffman's stream)
//     Compress         the block coder(file)
//
// Each stage runs the real coder with the window's settings, so its views show what the
// command decided. The step models (lz77_steps.h, huffman_merge_steps.h) are made when the
// stage's input is small enough for them; otherwise the stage says why there is none.
#pragma once

#include "cps/huffman.h"
#include "views/huffman_merge_steps.h"
#include "views/lz77_steps.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cps {
class TProgressObserver;
}

namespace cps::views {

enum class TViewedRun { Huffman, LZ77, LZ77Huffman, HuffmanLZ77, Compress };

// The coder settings of a run, copied from the window's coders before it starts.
struct TRunSettings {
    bool AllowStore = true; // the Huffman coder's
    TLZ77StepSettings LZ77; // the LZ77 coder's (the block coder's LZ77 has the same preset)
    std::int32_t BlockSize = 65536;
};

enum class TStageCoder { Huffman, LZ77, Blocks };

struct TStageViews {
    TStageCoder Coder = TStageCoder::Huffman;
    std::string InputName; // "ファイル", "LZ77 の出力", "Huffman の出力"
    std::int64_t InputBytes = 0;
    std::int64_t OutputBytes = 0;

    // Huffman: the merges (any size), or why there are none.
    std::shared_ptr<const THuffmanMergeSteps> Merges;
    // LZ77: the parse step by step (inputs up to kLZ77StepLimit), with its input bytes.
    std::shared_ptr<const TLZ77Steps> Steps;
    std::vector<std::uint8_t> StepInput;
    std::string StepsMissing; // why Merges or Steps is null (a Japanese sentence)
};

struct TRunViews {
    TViewedRun Run = TViewedRun::Huffman;
    std::string Path;
    std::vector<TStageViews> Stages;
};

// The stage coders of a run, in order.
std::vector<TStageCoder> StagesOf(TViewedRun run);
// "Huffman", "LZ77", "LZ77 + Huffman", "Huffman + LZ77", "Compress" (the buttons' captions).
const char* RunName(TViewedRun run);

// Loads `path` and makes the views of the run. `observer` (may be null) sees the coders'
// progress and can stop them (ECancelled). Raises the file's and the coders' own errors.
TRunViews MakeRunViews(TViewedRun run, const std::string& path, const TRunSettings& settings,
                       TProgressObserver* observer);

} // namespace cps::views
