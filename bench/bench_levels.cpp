// Section "levels": the compression levels of cps (-1 .. -9) and the former default (the ratio
// preset) beside gzip -1/-6/-9 and zstd -1/-3, on three inputs: the joined corpus, a log-like
// text of CPS_BENCH_LOG_MB megabytes (default 100, generated here) and a tar of system files of
// about CPS_BENCH_TAR_MB megabytes (default 200: headers, documentation and shared libraries,
// built here with tar). Both are written under CPS_BENCH_LEVELS_DIR (default
// /tmp/cps-bench-levels) and kept for the next run; nothing goes into the repository.
//
// Two tables per input, each cell the median of --repeat runs (at least 5), the runs of every
// setting interleaved (one run of each setting, then the next round), so that a change in the
// machine's load touches all of them alike:
//   in memory   TCompress as cps encode sets it (256 KiB blocks, give-up 0) on one thread, and
//               zlib's deflate; processor time of this process (one thread works);
//   processes   `cps encode -N -o - FILE`, `gzip -N -c FILE`, `zstd -N -c FILE` into /dev/null,
//               with cps's default threads (and -1 and the default level with --threads 1);
//               processor time of the child (user + sys, wait4), and the wall clock beside it.
// Processor time decides: the machine is shared, and it is what a byte costs.
// CPS_BENCH_LEVELS_INPUTS (some of "joined log tar") picks inputs; CPS_BENCH_LEVELS (digits,
// 0 the ratio preset) prints only those settings' in-memory rows, for tuning, with no verdicts.
//
// Goals (per input, in both tables): the default level within 1 % of the former default's size
// at no more processor time per byte than gzip -6; -1 no slower than gzip -1; -9 no larger
// than the ratio preset. Every in-memory stream is decoded back once.
#include "bench_support.h"

#include "cps/block_coder.h"
#include "cps/presets.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>

namespace {

using namespace cps;
using namespace cps::bench;
namespace fs = std::filesystem;

std::uint64_t EnvMegabytes(const char* name, std::uint64_t fallback) {
    const char* env = std::getenv(name);
    const std::uint64_t v = env ? std::strtoull(env, nullptr, 10) : fallback;
    return std::max<std::uint64_t>(v, 1);
}

std::string LevelsDir() {
    const char* env = std::getenv("CPS_BENCH_LEVELS_DIR");
    return env && *env ? env : "/tmp/cps-bench-levels";
}

// A service log: time stamps that advance, a few hosts and services, templates with numbers,
// addresses, user names and paths; seeded, so every run writes the same bytes.
void WriteLog(const std::string& path, std::uint64_t size) {
    std::uint64_t state = 20270102;
    const auto next = [&state] { // splitmix64
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    static const char* const hosts[] = {"web-01", "web-02",   "web-03",
                                        "db-01",  "cache-07", "batch-11"};
    static const char* const users[] = {"alice", "bob",   "carol", "dave", "erin",    "frank",
                                        "grace", "heidi", "ivan",  "judy", "mallory", "oscar"};
    static const char* const paths[] = {
        "/api/v1/orders", "/api/v1/users",  "/static/app.js", "/static/style.css",
        "/login",         "/api/v2/search", "/healthz",       "/api/v1/orders/export"};
    static const char* const levels[] = {"INFO", "INFO", "INFO", "DEBUG", "WARN", "ERROR"};
    std::ofstream out(path, std::ios::binary);
    std::uint64_t written = 0;
    std::uint64_t ms = 1798761600000ull; // 2027-01-01
    char line[512];
    while (written < size) {
        ms += next() % 40;
        const std::uint64_t s = ms / 1000;
        const int hh = static_cast<int>(s / 3600 % 24), mm = static_cast<int>(s / 60 % 60),
                  ss = static_cast<int>(s % 60), frac = static_cast<int>(ms % 1000);
        const int day = 1 + static_cast<int>((s - 1798761600ull) / 86400 % 28);
        const char* host = hosts[next() % 6];
        const char* level = levels[next() % 6];
        const std::uint64_t r = next();
        int n;
        switch (r % 5) {
        case 0:
            n = std::snprintf(
                line, sizeof line,
                "2027-01-%02dT%02d:%02d:%02d.%03dZ %s nginx[%d]: %s 10.%d.%d.%d - "
                "\"GET %s?id=%u HTTP/1.1\" %d %u %ums\n",
                day, hh, mm, ss, frac, host, 1000 + static_cast<int>(r >> 50), level,
                static_cast<int>(r >> 8 & 255), static_cast<int>(r >> 16 & 255),
                static_cast<int>(r >> 24 & 255), paths[r >> 32 & 7],
                static_cast<unsigned>(r >> 35 & 0xFFFFF), (r >> 55 & 7) == 0 ? 404 : 200,
                static_cast<unsigned>(r >> 12 & 0xFFFF), static_cast<unsigned>(r >> 28 & 511));
            break;
        case 1:
            n = std::snprintf(line, sizeof line,
                              "2027-01-%02dT%02d:%02d:%02d.%03dZ %s sshd[%d]: %s Accepted "
                              "publickey for %s from 192.168.%d.%d port %d ssh2\n",
                              day, hh, mm, ss, frac, host, 2000 + static_cast<int>(r >> 52), level,
                              users[r % 12], static_cast<int>(r >> 8 & 255),
                              static_cast<int>(r >> 16 & 255),
                              32768 + static_cast<int>(r >> 24 & 0x7FFF));
            break;
        case 2:
            n = std::snprintf(
                line, sizeof line,
                "2027-01-%02dT%02d:%02d:%02d.%03dZ %s app[%d]: %s order %u user=%s "
                "items=%d total=%u.%02u status=%s\n",
                day, hh, mm, ss, frac, host, 3000 + static_cast<int>(r >> 54), level,
                static_cast<unsigned>(r >> 20 & 0xFFFFFF), users[r % 12],
                1 + static_cast<int>(r >> 8 & 15), static_cast<unsigned>(r >> 12 & 0xFFFF),
                static_cast<unsigned>(r >> 44 % 100), (r >> 60) == 0 ? "failed" : "paid");
            break;
        case 3:
            n = std::snprintf(
                line, sizeof line,
                "2027-01-%02dT%02d:%02d:%02d.%03dZ %s kernel: %s [%u.%06u] eth0: "
                "rx %u tx %u dropped %u\n",
                day, hh, mm, ss, frac, host, level, static_cast<unsigned>(s % 1000000),
                static_cast<unsigned>(r >> 8 & 0xFFFFF), static_cast<unsigned>(r >> 20 & 0xFFFFFF),
                static_cast<unsigned>(r >> 40 & 0xFFFFFF), static_cast<unsigned>(r >> 62));
            break;
        default:
            n = std::snprintf(line, sizeof line,
                              "2027-01-%02dT%02d:%02d:%02d.%03dZ %s cron[%d]: %s (%s) CMD "
                              "(/usr/local/bin/rotate --keep %d /var/log/%s.log)\n",
                              day, hh, mm, ss, frac, host, 400 + static_cast<int>(r >> 56), level,
                              users[r % 12], 1 + static_cast<int>(r >> 8 & 7), users[r >> 16 & 7]);
            break;
        }
        const std::uint64_t take =
            std::min<std::uint64_t>(static_cast<std::uint64_t>(n), size - written);
        out.write(line, static_cast<std::streamsize>(take));
        written += take;
    }
}

// Runs argv with standard output into `out` (a path); returns the child's processor seconds
// (user + sys), or -1 when it failed.
double RunProcess(const std::vector<std::string>& argv, const char* out = "/dev/null",
                  double* wall = nullptr) {
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        const int fd = ::open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) _exit(127);
        dup2(fd, 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    if (wall)
        *wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Files below `root` in name order (regular files only, links not followed) whose names pass
// `take`, until `budget` bytes are listed.
void ListFiles(const fs::path& root, std::uint64_t budget, bool (*take)(const fs::path&),
               std::vector<std::string>& list) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec) && !it->is_symlink(ec) && take(it->path()))
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    std::uint64_t used = 0;
    for (const fs::path& f : files) {
        const std::uint64_t size = fs::file_size(f, ec);
        if (ec || used + size > budget) continue;
        used += size;
        list.push_back(f.string());
    }
}

// The tar: about 40 % headers, 25 % documentation, 35 % shared libraries.
bool BuildTar(const std::string& path, std::uint64_t size) {
    std::vector<std::string> list;
    ListFiles(
        "/usr/include", size * 40 / 100, [](const fs::path&) { return true; }, list);
    ListFiles(
        "/usr/share/doc", size * 25 / 100, [](const fs::path&) { return true; }, list);
    ListFiles(
        "/usr/lib/x86_64-linux-gnu", size * 35 / 100,
        [](const fs::path& p) { return p.filename().string().find(".so") != std::string::npos; },
        list);
    const std::string listPath = path + ".list";
    {
        std::ofstream l(listPath);
        for (const std::string& f : list) l << f << "\n";
    }
    return RunProcess({"tar", "cf", path, "--no-recursion", "-P", "-T", listPath}) >= 0;
}

Bytes ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// One setting of a table: a name, and a run that codes the input once and gives its size.
struct TRow {
    TRow(std::string name, std::function<std::size_t()> run)
        : Name(std::move(name)), Run(std::move(run)) {}
    std::string Name;
    std::function<std::size_t()> Run; // in memory: the size; processes: see Seconds
    std::vector<double> Seconds;
    std::vector<double> Wall; // processes: the wall clock too
    std::size_t Size = 0;
};

// The tool's block coder set as cps encode sets it, at `level` (0: the ratio preset).
void SetUp(TCompress& coder, int level) {
    coder.SetBlockSize(262144);
    coder.SetThreads(1);
    coder.Huffman().SetAllowStore(true);
    coder.Huffman().SetMakeNodeList(false);
    ApplyStartConfiguration(coder.SlideDic());
    coder.SlideDic().SetGiveUpRatio(0);
    if (level == 0)
        ApplyPreset(coder.SlideDic(), kPresetRatio);
    else
        ApplyLevel(coder.SlideDic(), level);
}

std::string LevelName(int level) {
    return level == 0 ? "ratio preset (former default)" : "cps -" + std::to_string(level);
}

std::string PathOfCps() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return (self.parent_path() / "cps").string();
}

struct TFigures {
    double CpuPerMB = 0; // processor seconds per 10^6 input bytes
    std::size_t Size = 0;
};

void PrintTable(const std::string& title, std::vector<TRow>& rows, std::size_t inputSize,
                std::map<std::string, TFigures>& figures) {
    std::cout << "\n" << title << "\n";
    const bool wall = !rows.empty() && !rows.front().Wall.empty();
    std::vector<std::string> header{"setting",        "size",     "ratio %",
                                    "cpu s (median)", "cpu s/MB", "MB/s cpu"};
    if (wall) header.push_back("wall s (median)");
    TTable table(header);
    for (TRow& r : rows) {
        const double s = Median(r.Seconds);
        const double mb = static_cast<double>(inputSize) / 1e6;
        figures[r.Name] = {s / mb, r.Size};
        std::vector<std::string> cells{
            r.Name,      std::to_string(r.Size), Fixed(RatioPercent(r.Size, inputSize), 2),
            Fixed(s, 3), Fixed(s / mb, 4),       Fixed(s > 0 ? mb / s : 0, 1)};
        if (wall) cells.push_back(Fixed(Median(r.Wall), 3));
        table.AddRow(cells);
    }
    table.Print();
}

void Verdicts(TBenchContext& context, const std::string& where, std::map<std::string, TFigures>& f,
              const std::string& gz) {
    const TFigures& def = f[LevelName(kDefaultLevel)];
    const TFigures& old = f[LevelName(0)];
    context.Goal("L1", where + ": default -" + std::to_string(kDefaultLevel) + " size / former",
                 static_cast<double>(def.Size) / static_cast<double>(old.Size), 1.01,
                 TGoalSense::AtMost);
    context.Goal("L1", where + ": default cpu/byte / " + gz + " -6",
                 def.CpuPerMB / f[gz + " -6"].CpuPerMB, 1.0, TGoalSense::AtMost);
    context.Goal("L2", where + ": -1 cpu/byte / " + gz + " -1",
                 f[LevelName(1)].CpuPerMB / f[gz + " -1"].CpuPerMB, 1.0, TGoalSense::AtMost);
    if (f.count(LevelName(1) + " --threads 1"))
        context.Goal("L2", where + ": -1 --threads 1 cpu/byte / " + gz + " -1",
                     f[LevelName(1) + " --threads 1"].CpuPerMB / f[gz + " -1"].CpuPerMB, 1.0,
                     TGoalSense::AtMost);
    context.Goal("L3", where + ": -9 size / ratio preset",
                 static_cast<double>(f[LevelName(9)].Size) / static_cast<double>(old.Size), 1.0,
                 TGoalSense::AtMost);
}

void RunInput(TBenchContext& context, const std::string& name, const Bytes& data,
              const std::string& path, bool processes) {
    const int repeats = std::max(5, context.Repeats());
    std::vector<int> levels;
    const char* only = std::getenv("CPS_BENCH_LEVELS");
    if (only && *only) {
        for (const char* c = only; *c; ++c)
            if (*c >= '0' && *c <= '9') levels.push_back(*c - '0');
    } else {
        levels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0};
    }

    // In memory.
    std::vector<TRow> rows;
    std::vector<std::unique_ptr<TCompress>> coders;
    for (int level : levels) {
        auto coder = std::make_unique<TCompress>();
        SetUp(*coder, level);
        coder->InStream().Write(data.data(), static_cast<std::int64_t>(data.size()));
        TCompress* c = coder.get();
        coders.push_back(std::move(coder));
        rows.push_back({LevelName(level), [c] { return static_cast<std::size_t>(c->Encode()); }});
    }
    for (int z : {1, 6, 9})
        rows.push_back(
            {"zlib -" + std::to_string(z), [&data, z] { return ZlibDeflate(data, z).size(); }});
    for (int round = 0; round < repeats; ++round) {
        for (TRow& r : rows) {
            const double t0 = CpuSeconds();
            r.Size = r.Run();
            r.Seconds.push_back(CpuSeconds() - t0);
        }
    }
    for (auto& c : coders) { // every level's stream decodes back
        TCompress decoder;
        decoder.SetThreads(1);
        decoder.InStream().LoadFromStream(c->OutStream());
        decoder.Decode();
        if (static_cast<std::size_t>(decoder.OutStream().Size()) != data.size() ||
            std::memcmp(decoder.OutStream().Memory(), data.data(), data.size()) != 0)
            context.ReportFailure("level round trip on " + name);
    }
    std::map<std::string, TFigures> memory;
    for (TRow& r : rows)
        if (r.Name.rfind("zlib", 0) == 0) r.Name = "gzip" + r.Name.substr(4);
    PrintTable(name + ", in memory, one thread (" + std::to_string(repeats) + " rounds)", rows,
               data.size(), memory);
    coders.clear();
    if (only && *only) return;
    Verdicts(context, name + " in memory", memory, "gzip");
    if (!processes) return;

    // Whole processes.
    const std::string cps = PathOfCps();
    const std::string sizeOut = LevelsDir() + "/out.tmp";
    std::vector<TRow> procs;
    std::vector<std::vector<std::string>> argvs;
    for (int level : levels) {
        procs.push_back({LevelName(level), nullptr});
        argvs.push_back(
            level == 0
                ? std::vector<std::string>{cps, "encode", "--preset", "ratio", "-o", "-", path}
                : std::vector<std::string>{cps, "encode", "-" + std::to_string(level), "-o", "-",
                                           path});
    }
    for (int level : {1, kDefaultLevel}) { // the coder alone, without the threads' start-up
        procs.push_back({LevelName(level) + " --threads 1", nullptr});
        argvs.push_back(
            {cps, "encode", "-" + std::to_string(level), "--threads", "1", "-o", "-", path});
    }
    for (int z : {1, 6, 9}) {
        procs.push_back({"gzip -" + std::to_string(z), nullptr});
        argvs.push_back({"gzip", "-" + std::to_string(z), "-c", path});
    }
    for (int z : {1, 3}) {
        procs.push_back({"zstd -" + std::to_string(z), nullptr});
        argvs.push_back({"zstd", "-q", "-" + std::to_string(z), "-c", path});
    }
    for (std::size_t i = 0; i < procs.size(); ++i) { // sizes, once
        if (RunProcess(argvs[i], sizeOut.c_str()) < 0)
            context.ReportFailure("process " + procs[i].Name + " on " + name);
        std::error_code ec;
        procs[i].Size = static_cast<std::size_t>(fs::file_size(sizeOut, ec));
    }
    fs::remove(sizeOut);
    for (int round = 0; round < repeats; ++round)
        for (std::size_t i = 0; i < procs.size(); ++i) {
            double wall = 0;
            procs[i].Seconds.push_back(RunProcess(argvs[i], "/dev/null", &wall));
            procs[i].Wall.push_back(wall);
        }
    std::map<std::string, TFigures> proc;
    PrintTable(name + ", whole processes (cps with its default threads; " +
                   std::to_string(repeats) + " rounds)",
               procs, data.size(), proc);
    Verdicts(context, name + " processes", proc, "gzip");
}

CPS_BENCH_SECTION(BenchLevels, "levels", 95,
                  "cps -1 .. -9 and the former default beside gzip -1/-6/-9 and zstd -1/-3 on "
                  "the joined corpus, a generated log (CPS_BENCH_LOG_MB, default 100) and a tar "
                  "of system files (CPS_BENCH_TAR_MB, default 200): sizes and processor time, "
                  "in memory and as whole processes") {
    const std::string dir = LevelsDir();
    std::error_code ec;
    fs::create_directories(dir, ec);
    // CPS_BENCH_LEVELS_INPUTS: the inputs to run, among "joined", "log" and "tar" (default all).
    const char* inputs = std::getenv("CPS_BENCH_LEVELS_INPUTS");
    const auto wanted = [inputs](const char* name) {
        return !inputs || !*inputs || std::strstr(inputs, name) != nullptr;
    };
    const TCorpusFile* joined = context.Joined();
    if (joined && wanted("joined")) {
        const std::string path = dir + "/corpus-joined";
        if (!fs::exists(path)) {
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(joined->Data.data()),
                      static_cast<std::streamsize>(joined->Data.size()));
        }
        RunInput(context, "(joined)", joined->Data, path, true);
    }
    if (wanted("log")) {
        const std::uint64_t logSize = EnvMegabytes("CPS_BENCH_LOG_MB", 100) * 1000000;
        const std::string log = dir + "/log-" + std::to_string(logSize / 1000000) + "MB.txt";
        if (fs::file_size(log, ec) != logSize || ec) WriteLog(log, logSize);
        RunInput(context, "log", ReadWhole(log), log, true);
    }
    if (!wanted("tar")) return;
    const std::uint64_t tarSize = EnvMegabytes("CPS_BENCH_TAR_MB", 200) * 1000000;
    const std::string tar = dir + "/system-" + std::to_string(tarSize / 1000000) + "MB.tar";
    if (!fs::exists(tar) && !BuildTar(tar, tarSize)) {
        context.ReportFailure("tar of system files");
        return;
    }
    RunInput(context, "tar", ReadWhole(tar), tar, true);
}

} // namespace
