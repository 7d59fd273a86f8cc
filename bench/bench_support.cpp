// Corpus loading, timing, zlib's anchor figures and the table printer of the benchmark.
#include "bench_support.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>

namespace cps::bench {

namespace {

constexpr const char* kJoinedName = "(joined)";

bool EndsWith(const std::string& s, const std::string& tail) {
    // The size test must come first, because the unsigned subtraction would wrap around for a name
    // shorter than the tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool IsPlainCorpusName(const std::string& name) {
    // The leading dot test also drops the "." and ".." entries that readdir returns.
    if (name.empty() || name[0] == '.') return false;
    // ".ours.d" needs its own entry, since a name with that ending does not end in ".ours".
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

std::vector<TCorpusFile> LoadCorpus(const std::string& folder, const std::string& filter) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) throw std::runtime_error("cannot open the corpus folder " + folder);
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (!IsPlainCorpusName(name)) continue;
        if (!filter.empty() && name.find(filter) == std::string::npos) continue;
        struct stat st;
        // readdir gives bare names, so the folder is put in front. An entry that stat cannot
        // examine is skipped without an error.
        if (::stat((folder + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        names.push_back(name);
    }
    ::closedir(dir);
    // readdir promises no order; sorting fixes both the table rows and the byte order of the
    // joined input.
    std::sort(names.begin(), names.end());

    std::vector<TCorpusFile> files;
    for (const std::string& name : names) files.push_back({name, ReadFile(folder + "/" + name)});
    // With a single file the join would only repeat it, so none is made, Joined() returns null and
    // callers must fall back to a file.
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

// Results are cached under file name and level, so names must be unique within a run. The timed
// calls include allocating the output buffer, as ZlibDeflate and ZlibInflate create a new one each
// time.
const TZlibResult& TBenchContext::Zlib(const TCorpusFile& file, int level) {
    auto key = std::make_pair(file.Name, level);
    auto found = zlib_.find(key);
    if (found != zlib_.end()) return found->second;
    TZlibResult r;
    // This untimed result supplies the ratio and is the input of all the inflate runs.
    Bytes packed = ZlibDeflate(file.Data, level);
    r.RatioPercent = RatioPercent(packed.size(), file.Data.size());
    r.DeflateMBps =
        MBps(file.Data.size(), MedianSeconds(repeats_, [&] { ZlibDeflate(file.Data, level); }));
    // The check runs just when an entry is first measured; the figures are cached even after a
    // mismatch, so it is reported once per file and level.
    if (ZlibInflate(packed, file.Data.size()) != file.Data) ReportFailure("zlib on " + file.Name);
    r.InflateMBps = MBps(file.Data.size(),
                         MedianSeconds(repeats_, [&] { ZlibInflate(packed, file.Data.size()); }));
    return zlib_.emplace(key, r).first->second;
}

// This does not throw, so the section goes on to its remaining files; main turns the flag into
// exit status 1.
void TBenchContext::ReportFailure(const std::string& what) {
    std::cerr << "MISMATCH: " << what << "\n";
    failed_ = true;
}

double MedianSeconds(int repeats, const std::function<void()>& fn) {
    using Clock = std::chrono::steady_clock;
    constexpr double kMinSample = 0.005;
    auto first = Clock::now();
    fn(); // warm-up, also sizes the samples
    double once = std::chrono::duration<double>(Clock::now() - first).count();
    // One call of 0.0012 s gives int(4.17) + 1 = 5 calls per sample, about 6 ms. The 1e-7 floor
    // avoids dividing by zero when the clock shows no progress, and the cap on the next line then
    // limits the count to 10000.
    int calls = once >= kMinSample ? 1 : static_cast<int>(kMinSample / std::max(once, 1e-7)) + 1;
    calls = std::min(calls, 10000);
    std::vector<double> samples;
    // At least one sample is taken, since the median below indexes into the vector.
    for (int i = 0; i < std::max(repeats, 1); ++i) {
        auto start = Clock::now();
        for (int c = 0; c < calls; ++c) fn();
        samples.push_back(std::chrono::duration<double>(Clock::now() - start).count() / calls);
    }
    std::sort(samples.begin(), samples.end());
    std::size_t n = samples.size();
    // Five samples give the one at index 2; four give the mean of those at indexes 1 and 2.
    return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

double MBps(std::size_t bytes, double seconds) {
    // 3000000 bytes in 0.5 s give 6. A time of zero gives 0 instead of a division by zero.
    return seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0;
}

double RatioPercent(std::size_t encoded, std::size_t original) {
    // 50 bytes from 200 give 25; an empty original gives 0.
    return original ? 100.0 * static_cast<double>(encoded) / static_cast<double>(original) : 0;
}

std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

Bytes ZlibDeflate(const Bytes& data, int level) {
    // compressBound gives the worst-case size, so the buffer is large enough for any input.
    // compress2 takes size as the capacity and sets it to the length written, to which the buffer
    // is then cut.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level) != Z_OK) {
        throw std::runtime_error("zlib compress2 failed");
    }
    out.resize(size);
    return out;
}

// originalSize must be at least the real decoded length, or uncompress fails and this throws. A
// shorter result is trimmed, so comparing it with the original shows the difference.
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

void TTable::Print() const {
    std::vector<std::size_t> widths(header_.size(), 0);
    auto measure = [&](const std::vector<std::string>& row) {
        // Cells beyond the header's column count are neither measured nor printed.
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
            // Each printed cell was measured above, so this unsigned subtraction cannot wrap
            // around; a missing cell becomes blanks.
            std::string pad(widths[i] - cell.size(), ' ');
            line += (i == 0 ? cell + pad : "  " + pad + cell);
        }
        std::cout << line << "\n";
    };
    print(header_);
    std::size_t total = 0;
    // Widths 4 and 6 add up to 6 + 8 = 14; dropping the last gap of 2 leaves a rule of 12, the
    // length of a row. The test on the next line keeps an empty header from wrapping below zero.
    for (std::size_t w : widths) total += w + 2;
    std::cout << std::string(total > 2 ? total - 2 : 0, '-') << "\n";
    for (const auto& row : rows_) print(row);
    std::cout << std::endl;
}

std::vector<TBenchSection>& Sections() {
    // A local static is built on the first call, so registrars in other source files can add
    // sections during static initialization, whichever file comes first.
    static std::vector<TBenchSection> sections;
    return sections;
}

} // namespace cps::bench
