// Section "block-encode-threads": how block encoding scales with threads, on the generated large
// input (CPS_BENCH_LARGE_MB megabytes, default 128) with the ratio preset at the window's
// settings (BlockSize 65536, GiveUpRatio 95) and at the tool's (262144, 0). Each thread count
// encodes in memory (TCompress::Encode) and as a stream (memory source, a sink that only
// counts), the way cps writes a file; every run must give the bytes of one thread. The load
// average beside each row tells how many cores other work held meanwhile: a speed-up is only
// a figure of this machine's free cores.
//
// Goal figures: the speed-up of 2, 4 and 8 threads over 1 (at least 0.7 x threads) and of 15
// (at least 10) where the machine has that many, at the tool's settings.
#include "bench_support.h"

#include "cps/block_coder.h"
#include "cps/block_stream.h"
#include "cps/presets.h"
#include "cps/slide_dic.h"

#include <algorithm>
#include <cstring>
#include <iostream>

namespace {

using namespace cps;
using namespace cps::bench;

struct TSettings {
    const char* Name;
    std::int32_t BlockSize;
    std::int32_t GiveUpRatio;
};

void Configure(TCompress& coder, const TSettings& s, int threads) {
    coder.Huffman().SetAllowStore(true);
    ApplyStartConfiguration(coder.SlideDic());
    ApplyPreset(coder.SlideDic(), kPresetRatio);
    coder.SlideDic().SetGiveUpRatio(s.GiveUpRatio);
    coder.SetBlockSize(s.BlockSize);
    coder.SetThreads(threads);
}

} // namespace

CPS_BENCH_SECTION(BenchBlockEncodeThreads, "block-encode-threads", 31,
                  "TCompress encode on 1, 2, 4, 8 and all threads, in memory and streaming, on "
                  "CPS_BENCH_LARGE_MB megabytes (default 128)") {
    const Bytes& input = context.LargeInput();
    const int all = EffectiveThreads(0);
    const std::vector<int> counts = ThreadCounts();
    const int repeats = std::min(context.Repeats(), 3);

    for (const TSettings& s : {TSettings{"window", 65536, 95}, TSettings{"tool", 262144, 0}}) {
        std::cout << "\nTCompress encode of " << input.size() << " bytes, " << s.Name
                  << " settings (preset ratio, BlockSize " << s.BlockSize << ", GiveUpRatio "
                  << s.GiveUpRatio << "); " << all << " hardware threads, load average "
                  << Fixed(LoadAverage(), 1) << "\n";
        TTable table({"threads", "memory MB/s", "speed-up", "stream MB/s", "speed-up", "load"});
        Bytes single; // the bytes of one thread, which every other count must give
        double memory1 = 0, stream1 = 0;
        for (int threads : counts) {
            TCompress coder;
            Configure(coder, s, threads);
            coder.InStream().Write(input.data(), static_cast<std::int64_t>(input.size()));
            const double memory =
                MBps(input.size(), MedianSeconds(repeats, [&] { coder.Encode(); }));
            const Bytes encoded(coder.OutStream().Memory(),
                                coder.OutStream().Memory() + coder.OutStream().Size());
            if (threads == counts.front()) single = encoded;
            if (encoded != single)
                context.ReportFailure("block encode with " + std::to_string(threads) +
                                      " threads gives other bytes");
            coder.OutStream().Clear();

            std::uint64_t streamed = 0;
            const double stream = MBps(
                input.size(), MedianStreamSeconds(repeats, coder, &EncodeBlockStream, streamed));
            if (streamed != single.size())
                context.ReportFailure("streaming block encode with " + std::to_string(threads) +
                                      " threads");
            if (threads == counts.front()) {
                memory1 = memory;
                stream1 = stream;
            }
            table.AddRow({std::to_string(threads), Fixed(memory, 1), Fixed(memory / memory1, 2),
                          Fixed(stream, 1), Fixed(stream / stream1, 2), Fixed(LoadAverage(), 1)});
            if (s.BlockSize == 262144 && threads > 1) {
                const double target = threads >= 15 ? 10.0 : 0.7 * threads;
                context.Goal("4",
                             "block encode speed-up, " + std::to_string(threads) +
                                 " threads / 1, streaming",
                             stream / stream1, target);
            }
        }
        table.Print();
    }
}
