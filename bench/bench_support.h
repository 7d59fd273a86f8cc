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
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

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

    // Set when a section found a wrong result (a round trip that does not give the input back).
    void ReportFailure(const std::string& what);
    bool Failed() const { return failed_; }

private:
    std::vector<TCorpusFile> files_;
    int repeats_;
    std::map<std::pair<std::string, int>, TZlibResult> zlib_;
    bool failed_ = false;
};

// The plain files of a corpus folder (anything ending in .oracle, .orc, .ours or .ours.d is
// skipped, as are folders and hidden files), whose names contain `filter`, plus their join
// named "(joined)" when there are two or more.
std::vector<TCorpusFile> LoadCorpus(const std::string& folder, const std::string& filter);

// Median of `repeats` samples of the seconds one call of `fn` takes. A sample repeats calls
// until it lasts at least a few milliseconds, so small inputs are timed above the clock's grain.
double MedianSeconds(int repeats, const std::function<void()>& fn);

double MBps(std::size_t bytes, double seconds);
double RatioPercent(std::size_t encoded, std::size_t original);
std::string Fixed(double value, int decimals);

// zlib's one-shot deflate and inflate.
Bytes ZlibDeflate(const Bytes& data, int level);
Bytes ZlibInflate(const Bytes& compressed, std::size_t originalSize);

// A table printed with each column as wide as its widest cell; the first column is left
// aligned, the others right aligned.
class TTable {
public:
    explicit TTable(std::vector<std::string> header) : header_(std::move(header)) {}
    void AddRow(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
    void Print() const;

private:
    std::vector<std::string> header_;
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
