// Section "bounds": what decoding within bounds costs and what it holds.
//
//   * the decode limit's price: TCompress decode of the joined corpus without a limit and with
//     the limit at its exact size, side by side (one thread, so that nothing else varies);
//   * the budget's price: streaming decode on all threads with the default budget and with no
//     budget at all, side by side;
//   * the peak resident memory of the built `cps` (a child process, its ru_maxrss) decoding
//     our own streams of every corpus file and of the large generated input, and on the bombs
//     of tests/support/bombs.h at full size: four LZ77 blocks of 2^30 - 1 bytes each, a
//     Huffman block of one symbol, a Huffman-coded LZ77 block, and `cps archive test` on an
//     entry that claims 10 bytes and decodes to 4 GiB.
//
// Goal figures: the two price ratios, the largest peak over our own streams, and each bomb's
// peak.
#include "bench_support.h"

#include "cps/block_coder.h"
#include "cps/block_stream.h"
#include "cps/presets.h"
#include "cps/slide_dic.h"
#include "support/bombs.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <limits.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace cps;
using namespace cps::bench;

struct TChildRun {
    int Status = -1;
    double PeakMB = 0;
    double Seconds = 0;
};

// Runs the cps tool with `args` through `cps_bench --peak-rss-of`, so that the peak is the
// tool's own (a child keeps the peak of the process it was forked from).
TChildRun RunTool(const std::string& resultFile, const std::vector<std::string>& args) {
    std::vector<std::string> all = {Beside("cps_bench"), "--peak-rss-of", resultFile,
                                    Beside("cps")};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    struct rusage usage {};
    SpawnQuiet(argv.data(), usage);
    TChildRun run;
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    long kb = 0;
    int status = -1;
    if (std::FILE* f = std::fopen(resultFile.c_str(), "r")) {
        if (std::fscanf(f, "%ld %d", &kb, &status) != 2) status = -1;
        std::fclose(f);
    }
    run.Status = status;
    run.PeakMB = static_cast<double>(kb) * 1024 / 1e6;
    return run;
}

void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0)
        throw std::runtime_error("cannot write " + path);
}

void Configure(TCompress& coder) {
    coder.Huffman().SetAllowStore(true);
    ApplyStartConfiguration(coder.SlideDic());
    ApplyPreset(coder.SlideDic(), kPresetRatio);
}

} // namespace

int cps::bench::PeakRssOf(int argc, char** argv) {
    if (argc < 2) return 2;
    struct rusage usage {};
    const int status = SpawnQuiet(argv + 1, usage);
    std::FILE* f = std::fopen(argv[0], "w");
    if (!f) return 1;
    std::fprintf(f, "%ld %d\n", static_cast<long>(usage.ru_maxrss), status);
    return std::fclose(f) == 0 ? 0 : 1;
}

CPS_BENCH_SECTION(BenchBounds, "bounds", 45,
                  "decode limit and budget: their price, and the peak memory of cps decode on our "
                  "streams and on the bombs") {
    const TCorpusFile& joined = context.Joined() ? *context.Joined() : context.Files().front();
    TCompress encoder;
    Configure(encoder);
    encoder.InStream().Write(joined.Data.data(), static_cast<std::int64_t>(joined.Data.size()));
    encoder.Encode();

    // The limit's price, and the budget's: each pair is timed in turns, sample after sample,
    // so that both see the same load, and the medians are compared.
    const int samples = std::max(context.Repeats(), 5);
    auto inTurns = [&](const std::function<void()>& a, const std::function<void()>& b) {
        std::vector<double> ta, tb;
        for (int i = 0; i < samples; ++i) {
            ta.push_back(MedianSeconds(1, a));
            tb.push_back(MedianSeconds(1, b));
        }
        auto median = [](std::vector<double>& v) {
            std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2),
                             v.end());
            return v[v.size() / 2];
        };
        return std::make_pair(median(ta), median(tb));
    };
    TCompress decoder;
    decoder.SetThreads(1);
    decoder.InStream().LoadFromStream(encoder.OutStream());
    const auto size = static_cast<std::int64_t>(joined.Data.size());
    const auto [plain, limited] = inTurns(
        [&] {
            decoder.SetDecodeLimit(kNoDecodeLimit);
            decoder.Decode();
        },
        [&] {
            decoder.SetDecodeLimit(size);
            decoder.Decode();
            if (decoder.OutStream().Size() != size)
                context.ReportFailure("decode with a limit of the exact size");
        });
    decoder.SetDecodeLimit(kNoDecodeLimit);

    decoder.SetThreads(0);
    auto streaming = [&](std::int64_t budget) {
        return [&, budget] {
            decoder.SetDecodeBudget(budget);
            TStreamSource source(decoder.InStream());
            TCountingSink sink;
            DecodeBlockStream(decoder, source, sink);
            if (sink.Count() != joined.Data.size())
                context.ReportFailure("streaming decode with a budget");
        };
    };
    const auto [unbudgeted, budgeted] =
        inTurns(streaming(INT64_MAX), streaming(kDefaultDecodeBudget));
    TTable price({"decode of " + joined.Name, "MB/s", "beside"});
    price.AddRow({"1 thread, no limit", Fixed(MBps(joined.Data.size(), plain), 1), ""});
    price.AddRow({"1 thread, limit = size", Fixed(MBps(joined.Data.size(), limited), 1),
                  Fixed(plain / limited, 3)});
    price.AddRow(
        {"all threads, streaming, no budget", Fixed(MBps(joined.Data.size(), unbudgeted), 1), ""});
    price.AddRow({"all threads, streaming, 32 MiB budget",
                  Fixed(MBps(joined.Data.size(), budgeted), 1), Fixed(unbudgeted / budgeted, 3)});
    price.Print();
    context.Goal("12", "decode speed with a limit / without (1 thread)", plain / limited, 0.97);
    context.Goal("12", "streaming decode speed with the budget / without", unbudgeted / budgeted,
                 0.95);

    // Peak memory of the tool.
    TScratchFolder scratch("cps-bench-bounds");
    if (!scratch.Made()) {
        context.ReportFailure("bounds: no scratch folder");
        return;
    }
    TTable table({"cps run", "input MB", "output MB", "peak RSS MB", "s", "status"});
    const std::string result = scratch.Add("peak");
    auto measure = [&](const std::string& what, const std::vector<std::string>& args, double inMB,
                       double outMB) {
        const TChildRun run = RunTool(result, args);
        table.AddRow({what, Fixed(inMB, 1), Fixed(outMB, 1), Fixed(run.PeakMB, 1),
                      Fixed(run.Seconds, 2), std::to_string(run.Status)});
        return run;
    };
    double ourPeak = 0;
    auto ourStream = [&](const std::string& name, const Bytes& data) {
        TCompress c;
        Configure(c);
        c.InStream().Write(data.data(), static_cast<std::int64_t>(data.size()));
        c.Encode();
        const std::string path = scratch.Add("ours.enc");
        WriteFile(path, c.OutStream().Memory(), static_cast<std::size_t>(c.OutStream().Size()));
        const TChildRun run =
            measure("decode " + name, {"decode", "-c", "compress", "-f", path, "-o", "/dev/null"},
                    static_cast<double>(c.OutStream().Size()) / 1e6,
                    static_cast<double>(data.size()) / 1e6);
        if (run.Status != 0) context.ReportFailure("cps decode of " + name);
        ourPeak = std::max(ourPeak, run.PeakMB);
        std::remove(path.c_str());
    };
    for (const TCorpusFile& file : context.Files()) ourStream(file.Name, file.Data);
    ourStream("large input", context.LargeInput());

    using testing::BombBytes;
    auto bomb = [&](const std::string& what, const std::string& name, const BombBytes& bytes,
                    std::vector<std::string> args, double outMB, int expected) {
        const std::string path = scratch.Add(name);
        WriteFile(path, bytes.data(), bytes.size());
        for (std::string& a : args)
            if (a == "@") a = path;
        const TChildRun run = measure(what, args, static_cast<double>(bytes.size()) / 1e6, outMB);
        if (run.Status != expected) context.ReportFailure("cps on the bomb " + what);
        std::remove(path.c_str());
        return run;
    };
    const std::int64_t most = kMaxDataBytes;
    const double mostMB = static_cast<double>(most) / 1e6;
    const BombBytes runs = testing::LZ77RunsBomb(most);
    const TChildRun four =
        bomb("decode, 4 LZ77 blocks of 2^30-1", "four.enc", testing::RepeatBlocks(runs, 4),
             {"decode", "-c", "compress", "-f", "@", "-o", "/dev/null"}, 4 * mostMB, 0);
    const TChildRun huffman =
        bomb("decode, Huffman block of one symbol", "huffman.enc", testing::HuffmanRunsBomb(most),
             {"decode", "-c", "compress", "-f", "@", "-o", "/dev/null"}, mostMB, 0);
    const TChildRun nested =
        bomb("decode, Huffman-coded LZ77 block", "nested.enc", testing::NestedBomb(most),
             {"decode", "-c", "compress", "-f", "@", "-o", "/dev/null"}, mostMB, 0);
    const BombBytes one = {'o', 'n', 'e'};
    const TChildRun archive =
        bomb("archive test, entry of 10 bytes decoding to 4 GiB", "bomb.cps",
             testing::ArchiveOf(
                 {{"one.txt", 3, one, false}, {"bomb.txt", 10, testing::RepeatBlocks(runs, 4)}}),
             {"archive", "test", "@"}, 0, 1);
    table.Print();
    context.Goal("12", "cps decode peak RSS, our streams (largest)", ourPeak, 48,
                 TGoalSense::AtMost, "MB");
    context.Goal("12", "cps decode peak RSS, 4 hostile LZ77 blocks", four.PeakMB, 1200,
                 TGoalSense::AtMost, "MB");
    context.Goal("12", "cps decode peak RSS, Huffman block of one symbol", huffman.PeakMB, 1400,
                 TGoalSense::AtMost, "MB");
    context.Goal("12", "cps decode peak RSS, Huffman-coded LZ77 block", nested.PeakMB, 1200,
                 TGoalSense::AtMost, "MB");
    context.Goal("12", "cps archive test peak RSS, archive bomb", archive.PeakMB, 128,
                 TGoalSense::AtMost, "MB");
}
