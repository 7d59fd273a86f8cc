// Section "window_views": the 図 window's views of one command (views::MakeRunViews: loading
// the file, the command's coders with the window's start settings, the view models, the step
// models where the input is small enough) on 1 MB of the joined corpus, for every command.
// Goal figure: each ready in under a second (the time the window waits before it draws).
#include "bench_support.h"

#include "cps/presets.h"
#include "cps/slide_dic.h"
#include "views/run_views.h"

#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace {

using namespace cps;
using namespace cps::bench;

} // namespace

CPS_BENCH_SECTION(BenchRunViews, "window_views", 90, "views of a window command on 1 MB") {
    const TCorpusFile* joined = context.Joined();
    const TCorpusFile& source = joined != nullptr ? *joined : context.Files().front();
    constexpr std::size_t kBytes = 1000000;
    Bytes input;
    while (input.size() < kBytes && !source.Data.empty())
        input.insert(input.end(), source.Data.begin(),
                     source.Data.begin() + static_cast<std::ptrdiff_t>(std::min(
                                               source.Data.size(), kBytes - input.size())));
    const std::string path = "/tmp/cps_bench_views_" + std::to_string(::getpid());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(input.data()),
               static_cast<std::streamsize>(input.size()));

    TSlideDic start;
    ApplyStartConfiguration(start);
    views::TRunSettings settings;
    settings.LZ77 = views::StepSettingsOf(start);
    TTable table({"command", "bytes", "seconds", "MB/s"});
    for (const views::TViewedRun run :
         {views::TViewedRun::Huffman, views::TViewedRun::LZ77, views::TViewedRun::LZ77Huffman,
          views::TViewedRun::HuffmanLZ77, views::TViewedRun::Compress}) {
        const double seconds = MedianSeconds(context.Repeats(), [&] {
            views::MakeRunViews(run, path, settings, views::TRunViewOptions{}, nullptr);
        });
        table.AddRow({views::RunName(run), std::to_string(input.size()), Fixed(seconds, 3),
                      Fixed(static_cast<double>(input.size()) / 1e6 / seconds, 1)});
        context.Goal("21", std::string("window views of 1 MB, ") + views::RunName(run), seconds,
                     1.0, TGoalSense::AtMost, "s");
    }
    std::remove(path.c_str());
    table.Print();
}
