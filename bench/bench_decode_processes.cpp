// Section "decode-processes": whole processes, one thread, side by side. For the joined corpus
// and every file named in CPS_BENCH_DECODE_FILES (separated by ':'), the cps tool beside this
// benchmark writes the default stream and the --preset ratio stream, zstd (level 3) and gzip
// (level 6) theirs, into a scratch folder below /tmp; then `cps decode --threads 1`,
// `zstd -d -T1` and `gzip -d` decode them to /dev/null in interleaved rounds. The figure is the
// median processor time (user + system) of each, which a loaded machine disturbs less than the
// wall time; process start-up is included (for cps about 1.4 ms, for zstd about 1.1 ms), and a
// first row of a one-byte file shows it alone. Inputs under 16 MB take at least 21 rounds,
// since their few milliseconds vary the most.
#include "bench_support.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/resource.h>

namespace {

using namespace cps::bench;

double CpuSeconds(const struct rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs a command line given as words; the processor time, or a negative value on failure.
double Run(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    struct rusage usage {};
    return SpawnQuiet(argv.data(), usage) == 0 ? CpuSeconds(usage) : -1;
}

// A shell command line (for the redirections of zstd and gzip).
bool Shell(const std::string& line) {
    return std::system(line.c_str()) == 0;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

CPS_BENCH_SECTION(BenchDecodeProcesses, "decode-processes", 37,
                  "cps decode --threads 1 beside zstd -d -T1 and gzip -d, whole processes, "
                  "median processor time (the joined corpus and CPS_BENCH_DECODE_FILES)") {
    TScratchFolder scratch("cps-bench-decode");
    if (!scratch.Made()) throw std::runtime_error("no scratch folder");
    std::vector<std::string> inputs;
    const std::string tiny = scratch.Add("tiny");
    {
        std::ofstream out(tiny, std::ios::binary);
        out << 'x';
    }
    inputs.push_back(tiny);
    const std::string joined = scratch.Add("joined");
    {
        std::ofstream out(joined, std::ios::binary);
        for (const TCorpusFile& f : context.Files())
            if (&f != context.Joined())
                out.write(reinterpret_cast<const char*>(f.Data.data()),
                          static_cast<std::streamsize>(f.Data.size()));
    }
    inputs.push_back(joined);
    if (const char* list = std::getenv("CPS_BENCH_DECODE_FILES")) {
        std::stringstream names(list);
        std::string name;
        while (std::getline(names, name, ':'))
            if (!name.empty()) inputs.push_back(name);
    }
    const std::string cps = Beside("cps");
    TTable table({"input", "MB", "default", "ratio", "zstd", "gzip", "zstd/default", "zstd/ratio",
                  "gzip/default"});
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::string& input = inputs[i];
        const std::string base = scratch.Add("in" + std::to_string(i));
        const std::string def = scratch.Add("in" + std::to_string(i) + ".def"),
                          ratio = scratch.Add("in" + std::to_string(i) + ".ratio"),
                          zst = scratch.Add("in" + std::to_string(i) + ".zst"),
                          gz = scratch.Add("in" + std::to_string(i) + ".gz");
        if (Run({cps, "encode", "-f", "-q", input, "-o", def}) < 0 ||
            Run({cps, "encode", "-f", "-q", "--preset", "ratio", input, "-o", ratio}) < 0 ||
            !Shell("zstd -q -f -T1 '" + input + "' -o '" + zst + "'") ||
            !Shell("gzip -c '" + input + "' > '" + gz + "'")) {
            context.ReportFailure("decode-processes: cannot encode " + input);
            continue;
        }
        std::ifstream in(input, std::ios::binary | std::ios::ate);
        const double mb = static_cast<double>(in.tellg()) / 1e6;
        const int rounds = std::max(mb < 16 ? 21 : 5, context.Repeats());
        std::vector<double> t[4];
        for (int r = 0; r < rounds; ++r) {
            t[0].push_back(
                Run({cps, "decode", "--threads", "1", "-f", "-q", def, "-o", "/dev/null"}));
            t[1].push_back(
                Run({cps, "decode", "--threads", "1", "-f", "-q", ratio, "-o", "/dev/null"}));
            t[2].push_back(Run({"zstd", "-d", "-T1", "-q", "-c", zst}));
            t[3].push_back(Run({"gzip", "-d", "-c", gz}));
        }
        double m[4];
        for (int k = 0; k < 4; ++k) {
            if (std::any_of(t[k].begin(), t[k].end(), [](double s) { return s < 0; }))
                context.ReportFailure("decode-processes: a decoder failed on " + input);
            m[k] = Median(t[k]);
        }
        const std::string name = i == 0 ? "(1 byte)" : i == 1 ? "(joined)" : input;
        table.AddRow({name, Fixed(mb, 1), Fixed(m[0] * 1000, 1) + " ms",
                      Fixed(m[1] * 1000, 1) + " ms", Fixed(m[2] * 1000, 1) + " ms",
                      Fixed(m[3] * 1000, 1) + " ms", Fixed(m[2] / m[0], 2), Fixed(m[2] / m[1], 2),
                      Fixed(m[3] / m[0], 2)});
        if (i > 0) // the one-byte file is start-up alone, not a goal figure
            context.Goal("1", "zstd -d -T1 / cps decode --threads 1 (default stream), " + name,
                         m[2] / m[0], 1.0);
        std::remove(base.c_str());
    }
    table.Print();
}
