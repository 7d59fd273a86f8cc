// What every benchmark section shares: the corpus, timing (median of N repeats), zlib's figures
// as the anchor, an aligned table printer, and the section registry.
//
// A section lives in its own file and registers itself:
//
//     CPS_BENCH_SECTION(BenchHuffman, "huffman", 10, "THuffman encode/decode vs zlib") {
//         for (const TCorpusFile& file : context.Files()) { ... }
//     }
//
// Sections run in the order of their number, then name. Speeds are MB/s of the original
// (uncompressed) bytes, 1 MB = 10^6 bytes; ratios are encoded size / original size in percent.
//
// The goal summary. A section states each figure that decides a performance goal with one call,
//
//     context.Goal("1", "huffman decode / zlib inflate, (joined)", dec / infl, 1.5);
//     context.Goal("4", "block decode speed-up, 8 threads", t1 / t8, 4.0);
//     context.Goal("6", "lz77 zeros, slowest setting", mbps, 2.0, TGoalSense::AtLeast, "MB/s");
//
// and after the last section the run prints every such row (in goal order, then in the order
// given) with its target, whether it holds, the section's peak resident memory and the load
// average when it was taken; `--json FILE` writes the same rows as JSON. Figures are measured
// in this run only, side by side with their anchors (zlib, the literal coders, one thread).
#pragma once

#include "cps/block_stream.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

struct rusage;

namespace cps::bench {

using Bytes = std::vector<std::uint8_t>;

struct TCorpusFile {
    std::string Name;
    Bytes Data;
};

// zlib at one setting on one file: ratio, deflate speed, and inflate speed.
struct TZlibResult {
    double RatioPercent = 0;
    double DeflateMBps = 0;
    double InflateMBps = 0;
};

enum class TGoalSense { AtLeast, AtMost };

// One figure of the goal summary.
struct TGoalRow {
    std::string Goal;   // the goal's number in the issue, e.g. "1"
    std::string Figure; // what was measured, with the file or setting
    double Value = 0;
    double Target = 0;
    TGoalSense Sense = TGoalSense::AtLeast;
    std::string Unit;       // "x" for ratios, else "MB/s", "MB", "s" ...
    std::string Section;    // the section that measured it
    double PeakRssMB = 0;   // peak resident memory of that section up to this figure
    double LoadAverage = 0; // one-minute load average when it was taken
    bool Holds() const { return Sense == TGoalSense::AtLeast ? Value >= Target : Value <= Target; }
};

class TBenchContext {
public:
    TBenchContext(std::vector<TCorpusFile> files, int repeats)
        : files_(std::move(files)), repeats_(repeats) {}

    // The selected corpus files in name order, then (with two or more) all of them joined.
    const std::vector<TCorpusFile>& Files() const { return files_; }
    const TCorpusFile* Joined() const;
    int Repeats() const { return repeats_; }

    // zlib's figures for a file at a level (6 or 9 in the tables), measured once per run and
    // shared by every section that shows them.
    const TZlibResult& Zlib(const TCorpusFile& file, int level);

    // A generated input of CPS_BENCH_LARGE_MB megabytes (default 128) for the thread-scaling
    // figures: copies of the joined corpus, each altered in a different stretch (see
    // TGeneratedSource), made on first use and shared by every section.
    const Bytes& LargeInput();

    // Set when a section found a wrong result (a round trip that does not give the input back).
    void ReportFailure(const std::string& what);
    bool Failed() const { return failed_; }
    const std::vector<std::string>& Failures() const { return failures_; }

    // Adds a row to the goal summary (see the top of this file).
    void Goal(const std::string& goal, const std::string& figure, double value, double target,
              TGoalSense sense = TGoalSense::AtLeast, const std::string& unit = "x");
    const std::vector<TGoalRow>& Goals() const { return goals_; }

    // Called by the driver before each section: names the rows and restarts the peak memory.
    void BeginSection(const std::string& name);

private:
    std::vector<TCorpusFile> files_;
    int repeats_;
    std::map<std::pair<std::string, int>, TZlibResult> zlib_;
    Bytes large_;
    bool failed_ = false;
    std::vector<std::string> failures_;
    std::vector<TGoalRow> goals_;
    std::string section_;
};

// An endless, deterministic text-like source built from `seed`: copies of it, each with every
// byte increased by the copy number in one stretch of it, so that no block repeats an earlier
// one exactly. Gives `size` bytes in all.
class TGeneratedSource : public TByteSource {
public:
    TGeneratedSource(const Bytes& seed, std::uint64_t size) : seed_(seed), left_(size) {}
    std::size_t Read(void* buffer, std::size_t count) override;

private:
    const Bytes& seed_;
    std::uint64_t left_;
    std::size_t at_ = 0;
    std::uint64_t copy_ = 0;
};

// Peak resident memory of the process in MB (10^6 bytes) since the last ResetPeakRss (or since
// it started, where the kernel cannot reset it).
double PeakRssMB();
void ResetPeakRss();
// `cps_bench --peak-rss-of RESULT PROGRAM ARGS...` (bench_bounds.cpp): runs PROGRAM from this
// fresh, small process and writes its peak resident KiB and exit status to the file RESULT.
// A child forked from the benchmark itself would count the benchmark's own memory as its peak.
int PeakRssOf(int argc, char** argv);

// A memory stream's bytes, and a stream emptied and filled with bytes.
Bytes StreamBytes(const TMemoryStream& stream);
void LoadStream(TMemoryStream& stream, const Bytes& data);

// A program in the folder of this one (the benchmark lives beside cps in build/bin).
std::string Beside(const std::string& name);
// Forks, runs argv[0] (looked up in PATH when it has no '/') with its standard output and error
// thrown away, and waits: the exit status (-1 when it could not run), and the child's rusage.
int SpawnQuiet(char** argv, struct rusage& usage);
// A scratch folder below /tmp, removed with the files named through Add.
class TScratchFolder {
public:
    explicit TScratchFolder(const std::string& prefix = "cps-bench");
    ~TScratchFolder();
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;
    std::string Add(const std::string& name);
    bool Made() const { return !path_.empty(); }

private:
    std::string path_;
    std::vector<std::string> files_;
};

// The one-minute load average, or -1 where it is not known.
double LoadAverage();

// The thread counts of the scaling tables: 1, 2, 4, 8 and one per hardware thread, those up to
// the last, each once.
std::vector<int> ThreadCounts();

// The median seconds of a streaming block run (EncodeBlockStream or DecodeBlockStream) from the
// coder's InStream into a sink that only counts; `bytes` receives the count of the last run.
double MedianStreamSeconds(int repeats, TCompress& coder,
                           TBlockRunResult (*run)(TCompress&, TByteSource&, TByteSink&),
                           std::uint64_t& bytes);

// A block sink that only counts what it is given: streaming runs timed without the writing.
class TCountingSink : public TByteSink {
public:
    void Write(const void*, std::size_t count) override { bytes_ += count; }
    std::uint64_t Count() const { return bytes_; }

private:
    std::uint64_t bytes_ = 0;
};

// The goal summary as an aligned table on standard output, and as a JSON document.
void PrintGoalSummary(const TBenchContext& context);
void WriteGoalJson(const TBenchContext& context, std::ostream& out, const std::string& corpus,
                   double loadAtStart);

// The plain files of a corpus folder (anything ending in .oracle, .orc, .ours or .ours.d is
// skipped, as are folders and hidden files), whose names contain `filter`, plus their join
// named "(joined)" when there are two or more.
std::vector<TCorpusFile> LoadCorpus(const std::string& folder, const std::string& filter);

// Median of `repeats` samples of the seconds one call of `fn` takes. A sample repeats calls
// until it lasts at least a few milliseconds, so small inputs are timed above the clock's grain.
double MedianSeconds(int repeats, const std::function<void()>& fn);

// Processor seconds the calling thread has used so far (for one-shot timings beside
// InterleavedMedianSeconds' figures).
double ThreadCpuSeconds();

// Processor seconds of the calling thread per call of each function: medians of `repeats` (at
// least 5) rounds, every round timing each function once in turn (every other round in the
// reverse order), so that a change in the machine's load touches all of them alike, after each
// has warmed up (3 calls and 100 ms). For figures divided by each other (ours / zlib).
std::vector<double> InterleavedMedianSeconds(int repeats,
                                             const std::vector<std::function<void()>>& fns);

double MBps(std::size_t bytes, double seconds);
double RatioPercent(std::size_t encoded, std::size_t original);
std::string Fixed(double value, int decimals);

// zlib's one-shot deflate and inflate.
Bytes ZlibDeflate(const Bytes& data, int level);
Bytes ZlibInflate(const Bytes& compressed, std::size_t originalSize);
// The same into `out`, sized to the original already: a buffer kept from call to call, as our
// decoders keep their output stream, so that a timing of inflate does not also time the
// allocation and zeroing of a new buffer each call.
void ZlibInflateInto(const Bytes& compressed, Bytes& out);

// A table printed with each column as wide as its widest cell; the first `leftColumns` columns
// are left aligned, the others right aligned.
class TTable {
public:
    explicit TTable(std::vector<std::string> header, std::size_t leftColumns = 1)
        : header_(std::move(header)), leftColumns_(leftColumns) {}
    void AddRow(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
    void Print() const;

private:
    std::vector<std::string> header_;
    std::size_t leftColumns_;
    std::vector<std::vector<std::string>> rows_;
};

struct TBenchSection {
    const char* Name;
    int Order;
    const char* Description;
    void (*Run)(TBenchContext& context);
};

std::vector<TBenchSection>& Sections();

struct TSectionRegistrar {
    explicit TSectionRegistrar(const TBenchSection& section) { Sections().push_back(section); }
};

#define CPS_BENCH_SECTION(function, name, order, description)                                      \
    static void function(::cps::bench::TBenchContext& context);                                    \
    static const ::cps::bench::TSectionRegistrar function##Registrar(                              \
        ::cps::bench::TBenchSection{name, order, description, &function});                         \
    static void function([[maybe_unused]] ::cps::bench::TBenchContext& context)

} // namespace cps::bench
