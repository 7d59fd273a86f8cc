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
//     Archiver         the entries of the archive it built (the file is that archive)
//
// Each stage runs the real coder with the window's settings, so its views show what the
// command decided: the Huffman view (huffman_view.h) and the merges of its first tree, the LZ77
// view (lz77_view.h: the token map of a window of the input, the distributions, the profile),
// the block view (block_view.h). The LZ77 step model (lz77_steps.h) is made when the stage's
// input is small enough for it; otherwise the stage says why there is none.
//
// Memory: the block coder streams the file (a few blocks at a time); the other coders hold
// their input whole, as the window's commands do: the file is loaded once and moved from stage
// to stage, never copied but by the Huffman view's own coder. A run keeps a stage's input only
// when it is small enough for the step mode; the token map's other windows are made by running
// the views again with another WindowFrom.
#pragma once

#include "cps/huffman.h"
#include "views/archive_view.h"
#include "views/block_view.h"
#include "views/huffman_merge_steps.h"
#include "views/huffman_view.h"
#include "views/lz77_steps.h"
#include "views/lz77_view.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cps {
class TProgressObserver;
}

namespace cps::views {

enum class TViewedRun { Huffman, LZ77, LZ77Huffman, HuffmanLZ77, Compress, Archive };

// The coder settings of a run, copied from the window's coders before it starts.
struct TRunSettings {
    bool AllowStore = true; // the Huffman coder's
    TLZ77StepSettings LZ77; // the LZ77 coder's (the block coder's LZ77 has the same preset)
    std::int32_t BlockSize = 65536;
};

// What the views of a run show beyond the coders' decisions.
struct TRunViewOptions {
    std::int64_t WindowFrom = 0; // the LZ77 token map's window (TLZ77ViewOptions)
    std::int64_t WindowBytes = 1024;
    std::int32_t ProfileBins = 512;
};

enum class TStageCoder { Huffman, LZ77, Blocks, Archive };

struct TStageViews {
    TStageCoder Coder = TStageCoder::Huffman;
    std::string InputName; // "ファイル", "LZ77 の出力", "Huffman の出力"
    std::int64_t InputBytes = 0;
    std::int64_t OutputBytes = 0;

    std::shared_ptr<const THuffmanView> Huffman;
    std::shared_ptr<const TLZ77View> LZ77;
    std::shared_ptr<const TBlockView> Blocks;
    std::shared_ptr<const TArchiveView> Archive;

    // Huffman: the merges of the first tree.
    std::shared_ptr<const THuffmanMergeSteps> Merges;
    // LZ77: the parse step by step (inputs up to kLZ77StepLimit), with its input bytes.
    std::shared_ptr<const TLZ77Steps> Steps;
    std::vector<std::uint8_t> StepInput;
    std::string StepsMissing; // why Merges or Steps is null (a Japanese sentence)
};

struct TRunViews {
    TViewedRun Run = TViewedRun::Huffman;
    std::string Path;
    TRunSettings Settings;
    TRunViewOptions Options;
    std::vector<TStageViews> Stages;
};

// The first input byte of bin `i` of a profile.
std::int64_t BinFrom(const TBitsProfile& profile, std::size_t i);
// The matches of the token window with this length (for a bar of the length chart) or this
// distance bit count (for a bar of the distance chart), in order.
std::vector<TLZ77Token> WindowMatchesOfLength(const TTokenWindow& window, std::int32_t length);
std::vector<TLZ77Token> WindowMatchesOfDistanceBits(const TTokenWindow& window, std::int32_t bits);
// The leaves of a tree with a code of `length` bits, in code order.
std::vector<TTreeNode> LeavesOfLength(const TTreeView& tree, std::int32_t length);

// The stage coders of a run, in order.
std::vector<TStageCoder> StagesOf(TViewedRun run);
// "Huffman", "LZ77", "LZ77 + Huffman", "Huffman + LZ77", "Compress", "Archiver" (the buttons'
// captions).
const char* RunName(TViewedRun run);

// Loads `path` and makes the views of the run. `observer` (may be null) sees the coders'
// progress and can stop them (ECancelled). Raises the file's and the coders' own errors.
TRunViews MakeRunViews(TViewedRun run, const std::string& path, const TRunSettings& settings,
                       const TRunViewOptions& options, TProgressObserver* observer);

} // namespace cps::views
