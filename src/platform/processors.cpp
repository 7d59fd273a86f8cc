// The processors this process may run on (see processors.h).
#include "platform/processors.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace cps {

namespace {

// Takes the CPU count from the affinity mask, or from the standard library when that gives none,
// and lowers it to the tightest cgroup quota found. /proc/self/cgroup names the process's groups;
// for each that can limit CPU time, the quota files are read from the group up to the root of its
// mount. A quota count of 0 means no limit, so a file that is absent or unreadable simply drops
// out of the minimum. The result is computed on the first call and kept.
std::string ReadSmallFile(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

// A quota of q microseconds a period of p: ceil(q / p) CPUs; 0 when either is not a number > 0.
int CpusOfQuota(long long quota, long long period) {
    if (quota <= 0 || period <= 0) return 0;
    // Rounds up: 250000 over 100000 gives 349999 / 100000 = 3. The quotient is capped at 65536
    // before the cast so that it fits an int.
    return static_cast<int>(std::min<long long>((quota + period - 1) / period, 1 << 16));
}

long long Number(const std::string& text) {
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // Text without a leading number gives -1, which CpusOfQuota turns into no limit, just as it
    // does the -1 that v1 reports for an unset quota.
    return end == text.c_str() ? -1 : v;
}

// The smallest quota of `file` in the group `path` below `root` and the groups above it.
template <class TRead> int SmallestQuota(const std::string& root, std::string path, TRead read) {
    int best = 0;
    for (;;) {
        const int cpus = read(root + path);
        if (cpus > 0) best = best == 0 ? cpus : std::min(best, cpus);
        if (path.empty() || path == "/") break;
        const std::size_t slash = path.find_last_of('/');
        // "/a/b" becomes "/a" and then the empty path, which reads the root itself and ends the
        // loop.
        path = slash == std::string::npos || slash == 0 ? "" : path.substr(0, slash);
    }
    return best;
}

int CgroupCpus() {
    std::ifstream in("/proc/self/cgroup");
    int best = 0;
    const auto keep = [&best](int cpus) {
        if (cpus > 0) best = best == 0 ? cpus : std::min(best, cpus);
    };
    for (std::string line; std::getline(in, line);) {
        // "0::/path" (v2), "N:cpu,cpuacct:/path" (v1)
        const std::size_t a = line.find(':');
        // Only the first two colons separate fields, so a colon inside the path stays part of it.
        const std::size_t b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos) continue;
        const std::string controllers = line.substr(a + 1, b - a - 1);
        const std::string path = line.substr(b + 1);
        if (controllers.empty()) {
            keep(SmallestQuota("/sys/fs/cgroup", path, [](const std::string& dir) {
                return CpusOfCgroupV2(ReadSmallFile(dir + "/cpu.max"));
            }));
            continue;
        }
        std::stringstream list(controllers);
        for (std::string c; std::getline(list, c, ',');) {
            // Whole names are compared, so "cpuset" and "cpuacct" do not match.
            if (c != "cpu") continue;
            for (const char* mount : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"})
                keep(SmallestQuota(mount, path, [](const std::string& dir) {
                    return CpusOfCgroupV1(ReadSmallFile(dir + "/cpu.cfs_quota_us"),
                                          ReadSmallFile(dir + "/cpu.cfs_period_us"));
                }));
        }
    }
    return best;
}

int CountProcessors() {
    int cpus = 0;
#ifndef __EMSCRIPTEN__ // no affinity in WebAssembly: the page runs its coders on one worker
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = CPU_COUNT(&set);
#endif
    // hardware_concurrency may itself return 0, hence the further fallback to 1.
    if (cpus <= 0) cpus = static_cast<int>(std::thread::hardware_concurrency());
    if (cpus <= 0) cpus = 1;
    const int quota = CgroupCpus();
    return quota > 0 ? std::min(cpus, quota) : cpus;
}

} // namespace

int CpusOfCgroupV2(const std::string& cpuMax) {
    std::istringstream fields(cpuMax);
    std::string quota, period;
    fields >> quota >> period;
    if (quota.empty() || quota == "max") return 0;
    // A quota without a period is taken over 100000: "250000" alone gives 3.
    return CpusOfQuota(Number(quota), period.empty() ? 100000 : Number(period));
}

int CpusOfCgroupV1(const std::string& quota, const std::string& period) {
    return CpusOfQuota(Number(quota), Number(period));
}

int AvailableProcessors() {
    // The language guarantees that a local static is initialised once, so threads making the first
    // call together wait for a single count.
    static const int cpus = CountProcessors();
    return cpus;
}

} // namespace cps
