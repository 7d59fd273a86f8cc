// cps_bench: our coders beside zlib on the benchmark corpus.
//
//     cps_bench [--corpus DIR] [--repeat N] [--filter NAME] [--json FILE] [--list]
//               [SECTION|DIR ...]
//
// Every registered section runs unless some are named. A positional argument that names a
// folder is taken as the corpus (so `cps_bench ../shared/corpus` works). After the sections the
// goal summary is printed; --json writes it to FILE as well ("-": standard output, the tables
// then go to standard error). Exit status 1 when a round trip gave wrong bytes, 2 on wrong
// arguments; a goal that does not hold is reported, never an error.
#include "bench_support.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sys/stat.h>
#include <thread>

namespace {

bool IsFolder(const std::string& path) {
    struct stat st;
    // stat follows symbolic links, so a link to a folder counts as one; a path that cannot be
    // examined does not.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

int main(int argc, char** argv) {
    using namespace cps::bench;
    if (argc >= 4 && std::string(argv[1]) == "--peak-rss-of") return PeakRssOf(argc - 2, argv + 2);
    std::vector<TBenchSection>& sections = Sections();
    std::sort(sections.begin(), sections.end(), [](const TBenchSection& a, const TBenchSection& b) {
        return a.Order != b.Order ? a.Order < b.Order : std::string(a.Name) < b.Name;
    });

    std::string corpus = CPS_SOURCE_DIR "/../shared/corpus";
    int repeats = 5;
    std::string filter;
    bool list = false;
    std::string json;
    std::vector<std::string> items;
    std::string sectionHelp = "Sections:";
    for (const TBenchSection& s : sections) {
        sectionHelp += "\n  " + std::string(s.Name) + ": " + s.Description;
    }

    CLI::App app{"Benchmark of the coders beside zlib (levels 6 and 9) on a corpus", "cps_bench"};
    app.add_option("--corpus", corpus, "The corpus folder")->capture_default_str();
    app.add_option("--repeat", repeats, "Repeats per figure; the median is shown")
        ->check(CLI::Range(1, 1000))
        ->capture_default_str();
    app.add_option("--filter", filter, "Only the corpus files whose names contain this text");
    app.add_option("--json", json,
                   "Write the goal summary as JSON to this file (-: standard output)");
    app.add_flag("--list", list, "List the sections and stop");
    app.add_option("SECTION", items, "Sections to run (default all); a folder is the corpus");
    app.footer(sectionHelp);
    CLI11_PARSE(app, argc, argv);

    if (list) {
        for (const TBenchSection& s : sections)
            std::cout << s.Name << "  " << s.Description << "\n";
        return 0;
    }
    std::vector<const TBenchSection*> chosen;
    for (const std::string& item : items) {
        if (IsFolder(item)) {
            corpus = item;
            continue;
        }
        auto found = std::find_if(sections.begin(), sections.end(),
                                  [&](const TBenchSection& s) { return item == s.Name; });
        if (found == sections.end()) {
            std::cerr << "cps_bench: no section or folder " << item << "\n" << sectionHelp << "\n";
            return 2;
        }
        chosen.push_back(&*found);
    }
    if (chosen.empty()) {
        for (const TBenchSection& s : sections) chosen.push_back(&s);
    }

    // With the JSON on standard output, everything else goes to standard error.
    std::ofstream jsonFile;
    std::ostream jsonOut(std::cout.rdbuf());
    if (json == "-") {
        std::cout.rdbuf(std::cerr.rdbuf());
    } else if (!json.empty()) {
        jsonFile.open(json);
        if (!jsonFile) {
            std::cerr << "cps_bench: cannot write " << json << "\n";
            return 2;
        }
        jsonOut.rdbuf(jsonFile.rdbuf());
    }
    const double loadAtStart = LoadAverage();

    std::vector<TCorpusFile> files;
    try {
        files = LoadCorpus(corpus, filter);
    } catch (const std::exception& e) {
        std::cerr << "cps_bench: " << e.what() << "\n";
        return 2;
    }
    if (files.empty()) {
        std::cerr << "cps_bench: no corpus files in " << corpus << "\n";
        return 2;
    }
    std::cout << "corpus " << corpus << ": " << files.size() << " inputs, median of " << repeats
              << " repeats, " << std::thread::hardware_concurrency()
              << " hardware threads, load average " << Fixed(loadAtStart, 1) << "\n"
              << "MB/s of original bytes (10^6 B/s); ratio = encoded / original in %\n";
    // With the scheduler's session groups on, a process gets about its group's share of a
    // busy machine however many threads it runs: thread speed-ups then say little.
    std::ifstream autogroup("/proc/sys/kernel/sched_autogroup_enabled");
    int grouped = 0;
    if (autogroup >> grouped && grouped == 1 && loadAtStart >= std::thread::hardware_concurrency())
        std::cout << "the machine is busy and its scheduler shares the cores by session: thread "
                     "speed-ups are bounded by this session's share\n";
    std::cout << "\n";

    TBenchContext context(std::move(files), repeats);
    for (const TBenchSection* s : chosen) {
        std::cout << "== " << s->Name << ": " << s->Description << "\n\n" << std::flush;
        context.BeginSection(s->Name);
        try {
            s->Run(context);
        } catch (const std::exception& e) {
            context.ReportFailure(std::string(s->Name) + ": " + e.what());
        }
    }
    PrintGoalSummary(context);
    if (!json.empty()) {
        WriteGoalJson(context, jsonOut, corpus, loadAtStart);
        jsonOut.flush();
        if (!jsonOut) {
            std::cerr << "cps_bench: cannot write " << json << "\n";
            return 2;
        }
    }
    return context.Failed() ? 1 : 0;
}
