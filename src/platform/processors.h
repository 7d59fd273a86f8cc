// How many processors this process may run on: the CPUs of its affinity mask, bounded by the
// CPU quota of its control group where one is set (cgroup v2 cpu.max, or v1 cpu.cfs_quota_us
// over cpu.cfs_period_us, in the process's own group and every group above it; a quota of 2.5
// CPUs counts as 3). A container limited to 4 CPUs, or a run under `taskset -c 0-3`, gives 4 on
// a machine of 64 cores, where std::thread::hardware_concurrency would say 64.
//
// Read once and kept: neither the mask nor the quota of a running tool is expected to change,
// and the thread pools ask at every run. Never less than 1.
#pragma once

#include <string>

namespace cps {

int AvailableProcessors();

// The parts, for the tests: the CPU count a quota allows (0 for none) from a cgroup v2 cpu.max
// text ("max 100000", "250000 100000"), and from v1's quota and period texts.
int CpusOfCgroupV2(const std::string& cpuMax);
int CpusOfCgroupV1(const std::string& quota, const std::string& period);

} // namespace cps
