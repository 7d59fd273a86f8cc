// Section "optimal": the optimal parse ("max") beside the exact encoder's "ratio" preset and
// zlib -9 on every corpus file, measured side by side in one run (the three encoders
// interleaved round by round, processor time of this thread): sizes, single-thread speed,
// and where the bits go (literals and matches, bits per match); then the block coder with
// "max" against "ratio" on the joined corpus, on one thread and on all. Every "max" stream must
// decode back, and neither form may be larger than the "ratio" one (the combined coder's
// Huffman pass decides per block, so there only the LZ77 forms are held to it).
//
// Goal figures: "max" at least 3 % smaller than "ratio" on each text file, at least 1 MB/s on
// one thread (joined corpus) and in the block coder on all threads.
#include "bench_support.h"

#include "compress/lz77_tables.h"
#include "cps/block_coder.h"
#include "cps/presets.h"
#include "cps/slide_dic.h"

#include <cstring>
#include <iostream>
#include <memory>

namespace {

using namespace cps;
using namespace cps::bench;

bool IsText(const std::string& name) {
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0;
}

// One LZ77 run: the stream's size, the speed, and the tokens of the parse.
struct TParse {
    std::size_t Size = 0;
    double MBps = 0;
    std::int64_t Literals = 0, Matches = 0, MatchBits = 0;
};

// The coder of a preset with the file as its input.
std::unique_ptr<TSlideDic> LZ77On(const TCorpusFile& file, const TLZ77Preset& preset) {
    auto coder = std::make_unique<TSlideDic>();
    ApplyStartConfiguration(*coder);
    ApplyPreset(*coder, preset);
    coder->InStream().Write(file.Data.data(), static_cast<std::int64_t>(file.Data.size()));
    return coder;
}

// What a coder's last Encode did (timed in `seconds`); its stream must decode back.
TParse Examine(TBenchContext& context, const TCorpusFile& file, TSlideDic& coder,
               const TLZ77Preset& preset, double seconds) {
    TParse r;
    r.MBps = MBps(file.Data.size(), seconds);
    r.Size = static_cast<std::size_t>(coder.OutStream().Size());
    std::int64_t covered = 0;
    for (int k = 0; k < kLengthCodes; ++k) {
        const std::int64_t count = coder.MatchLengthCounts()[k];
        r.Matches += count;
        covered += count * (k + kMinMatch);
        r.MatchBits += count * (1 + mlLen[k]);
    }
    for (int b = 1; b <= kBitCountCodes; ++b)
        r.MatchBits += std::int64_t{coder.PositionBitsCounts()[b - 1]} * (diLen[b - 1] + b);
    r.Literals = static_cast<std::int64_t>(file.Data.size()) - covered;

    TSlideDic decoder;
    decoder.InStream().LoadFromStream(coder.OutStream());
    decoder.Decode();
    if (static_cast<std::size_t>(decoder.OutStream().Size()) != file.Data.size() ||
        std::memcmp(decoder.OutStream().Memory(), file.Data.data(), file.Data.size()) != 0)
        context.ReportFailure(std::string("lz77 ") + preset.Name + " round trip on " + file.Name);
    return r;
}

struct TBlockRun {
    std::size_t Size = 0;
    double MBps = 0;
};

TBlockRun RunBlocks(TBenchContext& context, const TCorpusFile& file, const TLZ77Preset& preset,
                    int threads) {
    TCompress coder;
    coder.SetThreads(threads);
    coder.Huffman().SetAllowStore(true);
    ApplyStartConfiguration(coder.SlideDic());
    ApplyPreset(coder.SlideDic(), preset);
    coder.InStream().Write(file.Data.data(), static_cast<std::int64_t>(file.Data.size()));
    TBlockRun r;
    r.MBps = MBps(file.Data.size(), MedianSeconds(context.Repeats(), [&] { coder.Encode(); }));
    r.Size = static_cast<std::size_t>(coder.OutStream().Size());
    TCompress decoder;
    decoder.InStream().LoadFromStream(coder.OutStream());
    decoder.Decode();
    if (static_cast<std::size_t>(decoder.OutStream().Size()) != file.Data.size() ||
        std::memcmp(decoder.OutStream().Memory(), file.Data.data(), file.Data.size()) != 0)
        context.ReportFailure(std::string("compress ") + preset.Name + " round trip on " +
                              file.Name);
    return r;
}

std::string Percent(double value) {
    return Fixed(value, 2);
}

} // namespace

CPS_BENCH_SECTION(BenchOptimal, "optimal", 25,
                  "LZ77 optimal parse (preset max) vs the ratio preset and zlib -9, alone and in "
                  "the block coder") {
    std::cout << "\nLZ77 \"max\" (optimal parse, DicSize 65536, MaxMatch 256) beside \"ratio\" "
                 "(SearchMode 0, LazyCount 1), GiveUpRatio 95; one thread. gain: how much "
                 "smaller max is. lit/match: tokens of each parse; b/m: bits per match.\n";
    TTable table({"file", "bytes", "max %", "ratio %", "gain %", "z9 %", "max MB/s", "ratio MB/s",
                  "z9 MB/s", "max lit", "max match", "max b/m", "ratio lit", "ratio match",
                  "ratio b/m"});
    for (const TCorpusFile& file : context.Files()) {
        // Both presets and zlib -9 side by side, interleaved round by round (processor time of
        // this thread, the median of each).
        const std::unique_ptr<TSlideDic> maxCoder = LZ77On(file, kPresetMax);
        const std::unique_ptr<TSlideDic> ratioCoder = LZ77On(file, kPresetRatio);
        const std::vector<double> t = InterleavedMedianSeconds(
            context.Repeats(), {[&] { maxCoder->Encode(); }, [&] { ratioCoder->Encode(); },
                                [&] { ZlibDeflate(file.Data, 9); }});
        const TParse max = Examine(context, file, *maxCoder, kPresetMax, t[0]);
        const TParse ratio = Examine(context, file, *ratioCoder, kPresetRatio, t[1]);
        const double z9 = RatioPercent(ZlibDeflate(file.Data, 9).size(), file.Data.size());
        if (max.Size > ratio.Size) context.ReportFailure("max larger than ratio on " + file.Name);
        const double n = static_cast<double>(file.Data.size());
        const double gain = 100.0 * (1.0 - static_cast<double>(max.Size) / ratio.Size);
        const auto perMatch = [](const TParse& p) {
            return p.Matches == 0 ? std::string("-")
                                  : Fixed(static_cast<double>(p.MatchBits) / p.Matches, 1);
        };
        table.AddRow({file.Name, std::to_string(file.Data.size()), Percent(100.0 * max.Size / n),
                      Percent(100.0 * ratio.Size / n), Percent(gain), Percent(z9),
                      Fixed(max.MBps, 2), Fixed(ratio.MBps, 2),
                      Fixed(MBps(file.Data.size(), t[2]), 2), std::to_string(max.Literals),
                      std::to_string(max.Matches), perMatch(max), std::to_string(ratio.Literals),
                      std::to_string(ratio.Matches), perMatch(ratio)});
        if (IsText(file.Name))
            context.Goal("14", "lz77 max smaller than ratio, " + file.Name, gain, 3.0,
                         TGoalSense::AtLeast, "%");
        if (&file == context.Joined())
            context.Goal("14", "lz77 max encode, one thread, " + file.Name, max.MBps, 1.0,
                         TGoalSense::AtLeast, "MB/s");
    }
    table.Print();

    const TCorpusFile* joined = context.Joined();
    const TCorpusFile& file = joined ? *joined : context.Files().front();
    const int all = EffectiveThreads(0);
    std::cout << "\nTCompress on " << file.Name << " (" << file.Data.size()
              << " bytes), BlockSize 65536, AllowStore on; " << all << " hardware threads.\n";
    TTable blocks({"preset", "threads", "ratio %", "enc MB/s"});
    for (const TLZ77Preset* preset : {&kPresetMax, &kPresetRatio}) {
        for (int threads : {1, all}) {
            const TBlockRun r = RunBlocks(context, file, *preset, threads);
            blocks.AddRow({preset->Name, std::to_string(threads),
                           Percent(100.0 * r.Size / file.Data.size()), Fixed(r.MBps, 2)});
            if (preset == &kPresetMax && threads == all)
                context.Goal(
                    "14", "compress max encode, " + std::to_string(all) + " threads, " + file.Name,
                    r.MBps, 1.0, TGoalSense::AtLeast, "MB/s");
        }
    }
    blocks.Print();
}
