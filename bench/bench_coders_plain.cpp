// Section "coders-plain": the encoders as every front end but the views runs them, without any
// observer: TSlideDic with the presets speed, ratio and max and TCompress on one thread, on
// every corpus file (median MB/s). It uses nothing newer than the coders' own interface, so the
// same file builds against an older tree and the two binaries can be run side by side to show
// what the observers cost a run that sets none.
#include "bench_support.h"

#include "cps/block_coder.h"
#include "cps/presets.h"
#include "cps/slide_dic.h"

#include <iostream>

namespace {

using namespace cps;
using namespace cps::bench;

CPS_BENCH_SECTION(RunCodersPlain, "coders-plain", 95,
                  "the encoders without observers (LZ77 presets speed, ratio, max; TCompress on "
                  "one thread): MB/s, to compare builds side by side") {
    std::cout << "\nEncoders without observers, median MB/s\n";
    TTable table({"file", "bytes", "speed", "ratio", "max", "compress"});
    for (const TCorpusFile& file : context.Files()) {
        std::vector<std::string> row{file.Name, std::to_string(file.Data.size())};
        for (const TLZ77Preset* preset : {&kPresetSpeed, &kPresetRatio, &kPresetMax}) {
            TSlideDic coder;
            ApplyStartConfiguration(coder);
            ApplyPreset(coder, *preset);
            coder.InStream().Write(file.Data.data(), static_cast<std::int64_t>(file.Data.size()));
            const double seconds = MedianSeconds(context.Repeats(), [&] { coder.Encode(); });
            row.push_back(Fixed(MBps(file.Data.size(), seconds), 2));
        }
        TCompress compress;
        compress.SetThreads(1);
        compress.InStream().Write(file.Data.data(), static_cast<std::int64_t>(file.Data.size()));
        const double seconds = MedianSeconds(context.Repeats(), [&] { compress.Encode(); });
        row.push_back(Fixed(MBps(file.Data.size(), seconds), 2));
        table.AddRow(row);
    }
    table.Print();
}

} // namespace
