// Section "block-threads": how block decoding scales with threads, on the generated large input
// (CPS_BENCH_LARGE_MB megabytes, default 128), coded once with the ratio preset (the tool's
// default) and BlockSize 65536 on all threads. Each thread count decodes the same stream in
// memory (TCompress::Decode) and as a stream (memory source, a sink that only counts), the way
// cps reads a file, so the reader and the ordered writer are part of what is timed; the
// processor seconds of one streaming run show the cost of the threads apart from the load of
// the machine. Every run must give the input back.
//
// Goal figures: the speed-up of 8 threads over 1, and the default (threads 0: one per hardware
// thread, at most kMostDefaultDecodeThreads) against the fastest explicit count, which it must
// not lose to.
#include "bench_support.h"

#include "cps/block_coder.h"
#include "cps/block_stream.h"
#include "cps/presets.h"
#include "cps/slide_dic.h"

#include <algorithm>
#include <cstring>
#include <iostream>

#include <sys/resource.h>

namespace {

using namespace cps;
using namespace cps::bench;

struct TDecodeSpeeds {
    double InMemory = 0; // MB/s of decoded bytes
    double Streaming = 0;
    double StreamingCpu = 0; // processor seconds of one streaming run, all threads
};

double CpuSeconds() {
    struct rusage usage;
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

CPS_BENCH_SECTION(
    BenchBlockThreads, "block-threads", 32,
    "TCompress decode on 1, 2, 4, 8, all threads and the default, in memory and streaming, on "
    "CPS_BENCH_LARGE_MB megabytes (default 128)") {
    const Bytes& input = context.LargeInput();
    TCompress encoder;
    encoder.Huffman().SetAllowStore(true);
    ApplyStartConfiguration(encoder.SlideDic());
    ApplyPreset(encoder.SlideDic(), kPresetRatio);
    encoder.SetThreads(0);
    encoder.InStream().Write(input.data(), static_cast<std::int64_t>(input.size()));
    encoder.Encode();
    encoder.InStream().Clear();

    const int all = EffectiveThreads(0);
    // The explicit counts, then the default (0), which is what every decoder gets unless told.
    std::vector<int> counts = ThreadCounts();
    counts.push_back(0);
    const int repeats = std::min(context.Repeats(), 3);

    std::cout << "\nTCompress decode of " << input.size() << " bytes (preset ratio, BlockSize "
              << encoder.BlockSize() << ", " << encoder.OutStream().Size() << " bytes coded); "
              << all << " hardware threads, load average " << Fixed(LoadAverage(), 1) << "\n";
    TTable table(
        {"threads", "memory MB/s", "speed-up", "stream MB/s", "speed-up", "stream cpu s", "load"});
    std::vector<TDecodeSpeeds> speeds;
    for (int threads : counts) {
        TCompress decoder;
        decoder.SetThreads(threads);
        decoder.InStream().LoadFromStream(encoder.OutStream());
        TDecodeSpeeds s;
        s.InMemory = MBps(input.size(), MedianSeconds(repeats, [&] { decoder.Decode(); }));
        if (static_cast<std::size_t>(decoder.OutStream().Size()) != input.size() ||
            std::memcmp(decoder.OutStream().Memory(), input.data(), input.size()) != 0)
            context.ReportFailure("block decode with " + std::to_string(threads) + " threads");
        decoder.OutStream().Clear();

        std::uint64_t streamed = 0;
        s.Streaming =
            MBps(input.size(), MedianStreamSeconds(repeats, decoder, &DecodeBlockStream, streamed));
        const double cpuStart = CpuSeconds();
        {
            TStreamSource source(decoder.InStream());
            TCountingSink sink;
            DecodeBlockStream(decoder, source, sink);
        }
        s.StreamingCpu = CpuSeconds() - cpuStart;
        if (streamed != input.size())
            context.ReportFailure("streaming block decode with " + std::to_string(threads) +
                                  " threads");
        speeds.push_back(s);
        const std::string label = threads > 0
                                      ? std::to_string(threads)
                                      : "default " + std::to_string(EffectiveDecodeThreads(0));
        table.AddRow({label, Fixed(s.InMemory, 1), Fixed(s.InMemory / speeds.front().InMemory, 2),
                      Fixed(s.Streaming, 1), Fixed(s.Streaming / speeds.front().Streaming, 2),
                      Fixed(s.StreamingCpu, 3), Fixed(LoadAverage(), 1)});
    }
    table.Print();

    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] != 8) continue;
        context.Goal("4", "block decode speed-up, 8 threads / 1, in memory",
                     speeds[i].InMemory / speeds.front().InMemory, 4.0);
        context.Goal("4", "block decode speed-up, 8 threads / 1, streaming",
                     speeds[i].Streaming / speeds.front().Streaming, 4.0);
    }
    if (counts.size() >= 2) {
        double bestMemory = 0, bestStream = 0;
        for (std::size_t i = 0; i + 1 < counts.size(); ++i) {
            bestMemory = std::max(bestMemory, speeds[i].InMemory);
            bestStream = std::max(bestStream, speeds[i].Streaming);
        }
        const std::string text = std::to_string(EffectiveDecodeThreads(0));
        context.Goal("7", "block decode, default " + text + " threads / best count, in memory",
                     speeds.back().InMemory / bestMemory, 1.0);
        context.Goal("7", "block decode, default " + text + " threads / best count, streaming",
                     speeds.back().Streaming / bestStream, 1.0);
    }
}
