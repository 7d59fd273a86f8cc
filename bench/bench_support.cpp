// Corpus loading, timing, zlib's anchor figures, the generated large input, the table printer
// and the goal summary of the benchmark.
#include "bench_support.h"

#include "cps/block_coder.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace cps::bench {

namespace {

// LoadCorpus gives this name to the concatenation of the files it loaded, and Joined finds that
// input again by the same text, so both must use this constant.
constexpr const char* kJoinedName = "(joined)";

// The size test has to come first: with a tail longer than s the subtraction would wrap around and
// compare would throw.
bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The leading dot rules out "." and ".." as well as hidden files. The endings are matched on the
// whole name, so "a.txt.orc" is skipped while "a.txt" beside it stays.
bool IsPlainCorpusName(const std::string& name) {
    if (name.empty() || name[0] == '.') return false;
    for (const char* tail : {".oracle", ".orc", ".ours", ".ours.d"}) {
        if (EndsWith(name, tail)) return false;
    }
    return true;
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// The filter is a plain, case-sensitive substring, and an empty one lets every name through. An
// unreadable folder or file throws, while a folder without a match gives an empty list, which main
// turns into exit status 2.
std::vector<TCorpusFile> LoadCorpus(const std::string& folder, const std::string& filter) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) throw std::runtime_error("cannot open the corpus folder " + folder);
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (!IsPlainCorpusName(name)) continue;
        if (!filter.empty() && name.find(filter) == std::string::npos) continue;
        // stat follows symbolic links, so a link to a regular file is taken, while folders and
        // dangling links are passed over.
        struct stat st;
        if (::stat((folder + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        names.push_back(name);
    }
    ::closedir(dir);
    // readdir returns names in no set order. Sorting them keeps the table rows and the bytes of
    // the joined input the same from run to run.
    std::sort(names.begin(), names.end());

    std::vector<TCorpusFile> files;
    for (const std::string& name : names) files.push_back({name, ReadFile(folder + "/" + name)});
    // A single file joined would only be measured twice. Joined then returns null, and callers
    // fall back to the first file.
    if (files.size() >= 2) {
        TCorpusFile joined{kJoinedName, {}};
        for (const TCorpusFile& f : files) {
            joined.Data.insert(joined.Data.end(), f.Data.begin(), f.Data.end());
        }
        files.push_back(std::move(joined));
    }
    return files;
}

const TCorpusFile* TBenchContext::Joined() const {
    for (const TCorpusFile& f : files_) {
        if (f.Name == kJoinedName) return &f;
    }
    return nullptr;
}

// Measures once per file name and level and answers later calls from zlib_, so two inputs must not
// share a name. A failed round trip is reported, but its figures are kept all the same.
const TZlibResult& TBenchContext::Zlib(const TCorpusFile& file, int level) {
    auto key = std::make_pair(file.Name, level);
    auto found = zlib_.find(key);
    if (found != zlib_.end()) return found->second;
    TZlibResult r;
    Bytes packed = ZlibDeflate(file.Data, level);
    r.RatioPercent = RatioPercent(packed.size(), file.Data.size());
    r.DeflateMBps =
        MBps(file.Data.size(), MedianSeconds(repeats_, [&] { ZlibDeflate(file.Data, level); }));
    if (ZlibInflate(packed, file.Data.size()) != file.Data) ReportFailure("zlib on " + file.Name);
    r.InflateMBps = MBps(file.Data.size(),
                         MedianSeconds(repeats_, [&] { ZlibInflate(packed, file.Data.size()); }));
    return zlib_.emplace(key, r).first->second;
}

// Built on the first call and kept, since building it is costly. The size counts megabytes of 10^6
// bytes; a value that strtoull reads as 0, such as plain text, is raised to 1.
const Bytes& TBenchContext::LargeInput() {
    if (!large_.empty()) return large_;
    const char* env = std::getenv("CPS_BENCH_LARGE_MB");
    const std::uint64_t megabytes = env ? std::strtoull(env, nullptr, 10) : 128;
    const TCorpusFile* joined = Joined();
    TGeneratedSource source(joined ? joined->Data : files_.front().Data,
                            std::max<std::uint64_t>(megabytes, 1) * 1000000);
    large_.resize(std::max<std::uint64_t>(megabytes, 1) * 1000000);
    // Cuts the buffer to what the source delivered, because an empty seed yields no bytes at all.
    large_.resize(source.ReadFully(large_.data(), large_.size()));
    return large_;
}

// Gives the fixed steps up to the hardware's count, then that count itself, without repeats: 6
// threads give 1, 2, 4, 6, and 8 threads give 1, 2, 4, 8 with the second 8 dropped.
std::vector<int> ThreadCounts() {
    const int all = EffectiveThreads(0);
    std::vector<int> counts;
    for (int t : {1, 2, 4, 8, all})
        if (t <= all && std::find(counts.begin(), counts.end(), t) == counts.end())
            counts.push_back(t);
    return counts;
}

// Each timed call gets its own source and sink. bytes is overwritten every time, so after the
// return it holds the last call's output size.
double MedianStreamSeconds(int repeats, TCompress& coder,
                           TBlockRunResult (*run)(TCompress&, TByteSource&, TByteSink&),
                           std::uint64_t& bytes) {
    return MedianSeconds(repeats, [&] {
        TStreamSource source(coder.InStream());
        TCountingSink sink;
        run(coder, source, sink);
        bytes = sink.Count();
    });
}

// Prints at once and lets the run go on; failed_ makes main end with status 1, and the kept text
// goes into the JSON summary.
void TBenchContext::ReportFailure(const std::string& what) {
    std::cerr << "MISMATCH: " << what << "\n";
    failed_ = true;
    failures_.push_back(what);
}

// Peak memory and load are read at this moment, so call it after the work it describes. The peak
// covers everything since BeginSection, not just the work behind this figure.
void TBenchContext::Goal(const std::string& goal, const std::string& figure, double value,
                         double target, TGoalSense sense, const std::string& unit) {
    TGoalRow row;
    row.Goal = goal;
    row.Figure = figure;
    row.Value = value;
    row.Target = target;
    row.Sense = sense;
    row.Unit = unit;
    row.Section = section_;
    row.PeakRssMB = PeakRssMB();
    row.LoadAverage = LoadAverage();
    goals_.push_back(row);
}

void TBenchContext::BeginSection(const std::string& name) {
    section_ = name;
    // Without the reset a section would inherit the peak of a hungrier one before it. Memory still
    // resident, such as the corpus, remains part of the new figure.
    ResetPeakRss();
}

// Repeats the seed until left_ bytes have been given out, changing some blocks in each copy. The
// position lives in at_ and copy_ between calls, so the bytes do not depend on how the reads are
// cut up. A short count means the end was reached or the seed is empty.
std::size_t TGeneratedSource::Read(void* buffer, std::size_t count) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t n = 0;
    while (n < count && left_ > 0 && !seed_.empty()) {
        // A chunk never crosses the end of the seed, so copy_ is constant within it, as the loop
        // below needs.
        const std::size_t chunk = static_cast<std::size_t>(
            std::min<std::uint64_t>({count - n, left_, seed_.size() - at_}));
        std::memcpy(out + n, seed_.data() + at_, chunk);
        // The shift gives the number of the 4096-byte block within the seed. With copy_ at 3,
        // blocks 3, 10, 17 and so on (the first from byte 12288) get 3 added to each byte, so that
        // copies differ. The sum wraps modulo 256.
        for (std::size_t i = 0; i < chunk; ++i)
            if (((at_ + i) >> 12) % 7 == copy_ % 7) out[n + i] += static_cast<std::uint8_t>(copy_);
        n += chunk;
        at_ += chunk;
        left_ -= chunk;
        if (at_ == seed_.size()) {
            at_ = 0;
            ++copy_;
        }
    }
    return n;
}

double PeakRssMB() {
    // VmHWM follows ResetPeakRss; ru_maxrss would keep the whole run's peak.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The kernel gives the value in units of 1024 bytes and the result is in 10^6 bytes: 50000
        // there becomes 51.2.
        if (line.compare(0, 6, "VmHWM:") == 0)
            return std::strtod(line.c_str() + 6, nullptr) * 1024 / 1e6;
    }
    // Negative stands for unknown, where the file or the line does not exist.
    return -1;
}

void ResetPeakRss() {
    // "5" resets the peak resident size to the current one (Linux 4.0 and later).
    std::ofstream clear("/proc/self/clear_refs");
    // A failed write is not reported; VmHWM then still includes the peak from before this call.
    clear << "5";
}

double LoadAverage() {
    double load[1];
    return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

namespace {

std::string SenseText(TGoalSense sense) {
    return sense == TGoalSense::AtLeast ? ">=" : "<=";
}

// Two decimals for ratios, one for the rest.
std::string Figure(double value, const std::string& unit) {
    return Fixed(value, unit == "x" ? 2 : 1) + (unit == "x" ? "x" : " " + unit);
}

// The pointers refer to the context's own rows, so no goal may be added while the result is in
// use.
std::vector<const TGoalRow*> InGoalOrder(const TBenchContext& context) {
    std::vector<const TGoalRow*> rows;
    for (const TGoalRow& row : context.Goals()) rows.push_back(&row);
    // Goals by number ("4" before "10"), rows of one goal in the order they were given.
    std::stable_sort(rows.begin(), rows.end(), [](const TGoalRow* a, const TGoalRow* b) {
        // A goal that does not begin with a digit, such as "L4", reads as 0 and so comes before
        // the numbered ones. Equal numbers are ordered by their text.
        const long x = std::strtol(a->Goal.c_str(), nullptr, 10);
        const long y = std::strtol(b->Goal.c_str(), nullptr, 10);
        return x != y ? x < y : a->Goal < b->Goal;
    });
    return rows;
}

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    // The type must be unsigned: as negative chars, UTF-8 bytes from 0x80 up would pass the
    // control character test and be escaped wrongly.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c); // UTF-8 passes through
        }
    }
    return out + "\"";
}

// JSON has no notation for infinity or NaN, hence null. Six significant digits are kept, so
// 1234567 is written as 1.23457e+06.
std::string JsonNumber(double value) {
    if (!std::isfinite(value)) return "null";
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

} // namespace

void PrintGoalSummary(const TBenchContext& context) {
    if (context.Goals().empty()) return;
    std::cout << "== goals: every goal figure of this run beside its target\n\n";
    TTable table({"goal", "figure", "measured", "target", "holds", "peak RSS MB", "load"}, 2);
    int held = 0;
    for (const TGoalRow* row : InGoalOrder(context)) {
        held += row->Holds();
        table.AddRow({row->Goal, row->Figure, Figure(row->Value, row->Unit),
                      SenseText(row->Sense) + " " + Figure(row->Target, row->Unit),
                      row->Holds() ? "yes" : "NO", Fixed(row->PeakRssMB, 1),
                      Fixed(row->LoadAverage, 1)});
    }
    table.Print();
    std::cout << held << " of " << context.Goals().size() << " goal figures hold; load average "
              << Fixed(LoadAverage(), 1) << " now, " << std::thread::hardware_concurrency()
              << " hardware threads\n";
}

// Writes to the stream it is given, not to std::cout, which main may have redirected to standard
// error. Write errors are left in the stream's state, which main checks after the flush.
void WriteGoalJson(const TBenchContext& context, std::ostream& out, const std::string& corpus,
                   double loadAtStart) {
    out << "{\n  \"corpus\": " << JsonString(corpus) << ",\n  \"repeats\": " << context.Repeats()
        << ",\n  \"hardware_threads\": " << std::thread::hardware_concurrency()
        << ",\n  \"load_average_start\": " << JsonNumber(loadAtStart)
        << ",\n  \"load_average_end\": " << JsonNumber(LoadAverage()) << ",\n  \"failures\": [";
    for (std::size_t i = 0; i < context.Failures().size(); ++i)
        out << (i ? ", " : "") << JsonString(context.Failures()[i]);
    out << "],\n  \"goals\": [";
    bool firstRow = true;
    for (const TGoalRow* row : InGoalOrder(context)) {
        out << (firstRow ? "\n" : ",\n") << "    {\"goal\": " << JsonString(row->Goal)
            << ", \"figure\": " << JsonString(row->Figure)
            << ", \"value\": " << JsonNumber(row->Value)
            << ", \"target\": " << JsonNumber(row->Target)
            << ", \"sense\": " << JsonString(SenseText(row->Sense))
            << ", \"unit\": " << JsonString(row->Unit)
            << ", \"holds\": " << (row->Holds() ? "true" : "false")
            << ", \"section\": " << JsonString(row->Section)
            << ", \"peak_rss_mb\": " << JsonNumber(row->PeakRssMB)
            << ", \"load_average\": " << JsonNumber(row->LoadAverage) << "}";
        firstRow = false;
    }
    // With no goal written the list closes on the same line, as an empty pair of brackets.
    out << (firstRow ? "]\n}\n" : "\n  ]\n}\n");
}

// Wall clock time, so work on other threads is covered too. fn runs once untimed for the result
// and then calls times per sample, so it must be repeatable without changing its cost.
double MedianSeconds(int repeats, const std::function<void()>& fn) {
    using Clock = std::chrono::steady_clock;
    constexpr double kMinSample = 0.005;
    auto first = Clock::now();
    fn(); // warm-up, also sizes the samples
    double once = std::chrono::duration<double>(Clock::now() - first).count();
    // Short functions are repeated until a sample lasts about 5 ms: 2 ms per call gives 2 + 1 = 3
    // calls. The floor of 1e-7 prevents a division by zero, and the cap below bounds the count for
    // such tiny times.
    int calls = once >= kMinSample ? 1 : static_cast<int>(kMinSample / std::max(once, 1e-7)) + 1;
    calls = std::min(calls, 10000);
    std::vector<double> samples;
    for (int i = 0; i < std::max(repeats, 1); ++i) {
        auto start = Clock::now();
        for (int c = 0; c < calls; ++c) fn();
        samples.push_back(std::chrono::duration<double>(Clock::now() - start).count() / calls);
    }
    std::sort(samples.begin(), samples.end());
    std::size_t n = samples.size();
    return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

// Counts only the calling thread, so work a function hands to other threads would be missing from
// its time.
double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Returns seconds per call in the order of fns. At least 5 rounds are run, even if fewer repeats
// are asked for.
std::vector<double> InterleavedMedianSeconds(int repeats,
                                             const std::vector<std::function<void()>>& fns) {
    const auto cpu = ThreadCpuSeconds;
    constexpr double kMinSample = 0.005;
    // The warm-up, which also sizes the samples: each function until it has run 3 times and
    // 100 ms. A single call was too few: zlib's deflate of a 150 kB file then ran 2-3 % slower
    // in the rounds than after many calls (its allocations and the processor settle), enough to
    // flip a goal figure near 1 (lz77 ratio / zlib -9 on alice29.txt: 0.97-0.98x where the same
    // pair measured after the section's other zlib runs gave 1.00x; 0.99x with this warm-up).
    constexpr double kWarmUp = 0.100;
    std::vector<int> calls;
    for (const auto& fn : fns) {
        double spent = 0, once = 0;
        for (int n = 0; n < 3 || spent < kWarmUp; ++n) {
            const double start = cpu();
            fn();
            // Only the last warm-up call sizes the samples, as the earlier ones may still be slow.
            once = cpu() - start;
            spent += once;
        }
        calls.push_back(std::min(
            once >= kMinSample ? 1 : static_cast<int>(kMinSample / std::max(once, 1e-7)) + 1,
            10000));
    }
    std::vector<std::vector<double>> samples(fns.size());
    for (int round = 0; round < std::max(repeats, 5); ++round) {
        // Every other round in the reverse order, so that no function always runs right after
        // the same other one: a run finds the caches as the one before left them, which moved
        // lz77 ratio / zlib -9 on alice29.txt from 0.98x to 0.93x by the order alone.
        for (std::size_t k = 0; k < fns.size(); ++k) {
            // Three functions run as 0 1 2, then 2 1 0, and so on; i also picks the matching calls
            // and samples, so results stay with their function.
            const std::size_t i = round % 2 == 0 ? k : fns.size() - 1 - k;
            const double start = cpu();
            for (int c = 0; c < calls[i]; ++c) fns[i]();
            samples[i].push_back((cpu() - start) / calls[i]);
        }
    }
    std::vector<double> medians;
    for (std::vector<double>& v : samples) {
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        medians.push_back(n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
    }
    return medians;
}

// A time of zero gives 0 rather than infinity, which would spoil the tables.
double MBps(std::size_t bytes, double seconds) {
    return seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0;
}

double RatioPercent(std::size_t encoded, std::size_t original) {
    return original ? 100.0 * static_cast<double>(encoded) / static_cast<double>(original) : 0;
}

std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// compressBound is the upper limit for this input size, so the buffer cannot be too small. size
// goes in as the capacity and comes back as the length used, hence the resize.
Bytes ZlibDeflate(const Bytes& data, int level) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level) != Z_OK) {
        throw std::runtime_error("zlib compress2 failed");
    }
    out.resize(size);
    return out;
}

// The caller must size out to the original length beforehand, which keeps the allocation out of
// timed calls. A stream that yields fewer bytes is an error here too.
void ZlibInflateInto(const Bytes& compressed, Bytes& out) {
    uLongf size = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &size, compressed.data(), static_cast<uLong>(compressed.size())) !=
            Z_OK ||
        size != out.size()) {
        throw std::runtime_error("zlib uncompress failed");
    }
}

// Allocates on each call, and a shorter result is returned cut to its length, so the caller has to
// compare it with the original.
Bytes ZlibInflate(const Bytes& compressed, std::size_t originalSize) {
    Bytes out(originalSize);
    uLongf size = static_cast<uLongf>(originalSize);
    if (uncompress(out.data(), &size, compressed.data(), static_cast<uLong>(compressed.size())) !=
        Z_OK) {
        throw std::runtime_error("zlib uncompress failed");
    }
    out.resize(size);
    return out;
}

// The header fixes the number of columns: extra cells in a row are dropped and missing ones are
// left blank. Widths are counted in bytes.
void TTable::Print() const {
    std::vector<std::size_t> widths(header_.size(), 0);
    auto measure = [&](const std::vector<std::string>& row) {
        for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
            widths[i] = std::max(widths[i], row[i].size());
        }
    };
    measure(header_);
    for (const auto& row : rows_) measure(row);
    auto print = [&](const std::vector<std::string>& row) {
        std::string line;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            std::string cell = i < row.size() ? row[i] : "";
            std::string pad(widths[i] - cell.size(), ' ');
            line += (i == 0 ? "" : "  ") + (i < leftColumns_ ? cell + pad : pad + cell);
        }
        std::cout << line << "\n";
    };
    print(header_);
    std::size_t total = 0;
    // Each column counts with a gap of 2, and the last gap is taken off again: widths 4, 5 and 6
    // give 21 - 2 = 19 dashes, the length of a printed line.
    for (std::size_t w : widths) total += w + 2;
    std::cout << std::string(total > 2 ? total - 2 : 0, '-') << "\n";
    for (const auto& row : rows_) print(row);
    std::cout << std::endl;
}

// The list is created on the first call, so code that runs before main in another source file can
// add to it whatever the order of initialization. main sorts this same list in place.
std::vector<TBenchSection>& Sections() {
    static std::vector<TBenchSection> sections;
    return sections;
}

} // namespace cps::bench

namespace cps::bench {

Bytes StreamBytes(const TMemoryStream& stream) {
    return Bytes(stream.Memory(), stream.Memory() + stream.Size());
}

// Clearing first makes the stream hold exactly data, even when data is empty and nothing is
// written.
void LoadStream(TMemoryStream& stream, const Bytes& data) {
    stream.Clear();
    if (!data.empty()) stream.Write(data.data(), static_cast<std::int64_t>(data.size()));
}

std::string Beside(const std::string& name) {
    char self[PATH_MAX];
    // readlink adds no terminating zero, so the path is built from the returned length. If it
    // fails, the bare name is returned.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return name;
    std::string path(self, static_cast<std::size_t>(n));
    return path.substr(0, path.find_last_of('/') + 1) + name;
}

// argv must end with a null pointer, as execvp requires. The call blocks until the child ends, and
// usage receives that child's figures; -1 means that fork or the wait failed.
int SpawnQuiet(char** argv, struct rusage& usage) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only the child gets here. It leaves through _exit so that output buffers inherited from
        // the parent are not flushed a second time; 127 tells the parent that the program could
        // not be started.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execvp(argv[0], argv);
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return -1;
    // A child killed by a signal gives 128 plus its number, so signal 9 reads as 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TScratchFolder::TScratchFolder(const std::string& prefix) {
    std::string name = "/tmp/" + prefix + "-XXXXXX";
    // mkdtemp replaces the X characters in name itself, so path_ is taken only afterwards. On
    // failure path_ stays empty, which the destructor tests.
    if (::mkdtemp(name.data())) path_ = name;
}

// The files go first because rmdir removes only an empty folder; a file that was not registered
// through Add would keep it in place.
TScratchFolder::~TScratchFolder() {
    for (const std::string& f : files_) std::remove(f.c_str());
    if (!path_.empty()) ::rmdir(path_.c_str());
}

// Only builds and records the path for the later removal; creating the file is up to the caller.
std::string TScratchFolder::Add(const std::string& name) {
    files_.push_back(path_ + "/" + name);
    return files_.back();
}

} // namespace cps::bench
