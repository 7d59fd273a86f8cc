// Section "views": what `cps show` and the window's views cost. For every corpus file and for
// 1 MB of the joined corpus: the Huffman view, the LZ77 view (preset ratio, as cps show runs
// it), the block view (the tool's blocks of 256 KiB, every thread) and the SVG of each, and
// the LZ77 encoder with and without its token observer. Then the block view of a generated
// input of CPS_BENCH_VIEWS_MB megabytes (default 1024) read from a source, never held whole:
// its time and peak memory.
//
// Goals: the views of a 1 MB file ready in under a second; the block view of 1 GiB in bounded
// memory (a few blocks per thread; the records are some 100 bytes per block).
#include "bench_support.h"

#include "cps/block_coder.h"
#include "cps/huffman.h"
#include "cps/presets.h"
#include "cps/slide_dic.h"
#include "views/block_view.h"
#include "views/huffman_view.h"
#include "views/lz77_view.h"
#include "views/svg_writer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>

namespace {

using namespace cps;
using namespace cps::bench;

struct TViewTimes {
    double Huffman = 0, LZ77 = 0, Block = 0, Svg = 0, Plain = 0;
    double Total() const { return Huffman + LZ77 + Block + Svg; }
};

// One file's views, timed as medians; `plain` times the LZ77 encoder without an observer.
TViewTimes TimeViews(const Bytes& data, int repeats) {
    TViewTimes t;
    THuffman settings;
    views::THuffmanView huffman;
    t.Huffman = MedianSeconds(repeats, [&] {
        huffman = views::MakeHuffmanView(data.data(), data.size(), settings);
    });
    TSlideDic coder;
    ApplyStartConfiguration(coder);
    ApplyPreset(coder, kPresetRatio);
    coder.InStream().Write(data.data(), static_cast<std::int64_t>(data.size()));
    views::TLZ77View lz77;
    t.LZ77 = MedianSeconds(repeats, [&] { lz77 = views::MakeLZ77View(coder, {}); });
    t.Plain = MedianSeconds(repeats, [&] { coder.Encode(); });
    TMemoryStream in;
    in.Write(data.data(), static_cast<std::int64_t>(data.size()));
    views::TBlockView blocks;
    t.Block = MedianSeconds(repeats, [&] {
        TCompress compress;
        compress.SetBlockSize(262144);
        compress.SlideDic().SetGiveUpRatio(0);
        TStreamSource source(in);
        blocks = views::MakeBlockView(compress, source, in.Size(), {});
    });
    std::size_t bytes = 0;
    t.Svg = MedianSeconds(repeats, [&] {
        bytes = views::HuffmanSvg(huffman, {}).size() + views::LZ77Svg(lz77, {}).size() +
                views::BlockSvg(blocks, {}).size();
    });
    (void)bytes;
    return t;
}

std::string Ms(double seconds) {
    return Fixed(seconds * 1000, 1);
}

CPS_BENCH_SECTION(RunViews, "views", 96,
                  "cps show's views: Huffman, LZ77 and block views and their SVG per file and on "
                  "1 MB, the token observer's price, and the block view of CPS_BENCH_VIEWS_MB "
                  "(default 1024) MB in bounded memory") {
    std::cout << "\nViews, median milliseconds (lz77 plain: the encoder alone, no observer)\n";
    TTable table({"file", "bytes", "huffman", "lz77", "lz77 plain", "observer x", "block", "svg",
                  "total"});
    std::vector<TCorpusFile> inputs(context.Files().begin(), context.Files().end());
    if (const TCorpusFile* joined = context.Joined()) {
        TCorpusFile mb{"1 MB of the joined corpus", {}};
        mb.Data.assign(joined->Data.begin(),
                       joined->Data.begin() + std::min<std::size_t>(joined->Data.size(), 1000000));
        inputs.push_back(std::move(mb));
    }
    double oneMB = 0;
    for (const TCorpusFile& file : inputs) {
        const TViewTimes t = TimeViews(file.Data, context.Repeats());
        table.AddRow({file.Name, std::to_string(file.Data.size()), Ms(t.Huffman), Ms(t.LZ77),
                      Ms(t.Plain), Fixed(t.LZ77 / t.Plain, 2), Ms(t.Block), Ms(t.Svg),
                      Ms(t.Total())});
        if (file.Name.rfind("1 MB", 0) == 0) oneMB = t.Total();
    }
    table.Print();
    if (oneMB > 0) context.Goal("views", "the views of 1 MB", oneMB, 1.0, TGoalSense::AtMost, "s");

    // The block view of a large input from a source: nothing but a few blocks held at once.
    const char* env = std::getenv("CPS_BENCH_VIEWS_MB");
    const std::uint64_t mb = env ? std::strtoull(env, nullptr, 10) : 1024;
    if (mb == 0 || context.Files().empty()) return;
    const Bytes& seed = context.Joined() ? context.Joined()->Data : context.Files().front().Data;
    const std::uint64_t size = mb << 20;
    ResetPeakRss();
    const double before = PeakRssMB();
    TGeneratedSource source(seed, size);
    TCompress compress;
    compress.SetBlockSize(262144);
    compress.SlideDic().SetGiveUpRatio(0);
    const auto start = std::chrono::steady_clock::now();
    const views::TBlockView view =
        views::MakeBlockView(compress, source, static_cast<std::int64_t>(size), {});
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double peak = PeakRssMB();
    std::cout << "\nBlock view of " << mb << " MiB from a source: " << view.BlockCount
              << " blocks, " << Fixed(seconds, 2) << " s (" << Fixed(MBps(size, seconds), 1)
              << " MB/s), peak resident memory " << Fixed(peak, 1) << " MB (before "
              << Fixed(before, 1) << " MB)\n";
    if (static_cast<std::uint64_t>(view.InputBytes) != size)
        context.ReportFailure("the block view did not cover the generated input");
    context.Goal("views", "block view of " + std::to_string(mb) + " MiB: peak memory", peak, 512.0,
                 TGoalSense::AtMost, "MB");
}

} // namespace
