#pragma once
// How many processors this process may run on: the CPUs of its affinity mask, capped by the
// CPU quota of its control group (a container's or a service's limit), at least 1. The
// machine's processor count says 8 where `taskset -c 0,1` or a 2-CPU container allow 2.
#include <string>
#include <string_view>

namespace Tellurix::Processors {

// The processors the process may use (measured on each call).
int Usable();

// The CPUs of the calling thread's affinity mask (0 when it cannot be read).
int AffinityCount();

// The quota of the process's control groups, rounded up to whole CPUs: the tightest limit on
// the path from its group up to the root, read under `cgroupRoot` (the cgroup mount, ending
// with '/') for the groups that `procSelfCgroup` (the text of /proc/self/cgroup) names; 0 when
// no group limits it.
int QuotaLimit(std::string_view procSelfCgroup, const std::string& cgroupRoot);

// One cgroup v2 "cpu.max" text ("max 100000", "200000 100000") as whole CPUs; 0 for no limit or
// a text that does not parse.
int CpuMaxLimit(std::string_view cpuMax);

} // namespace Tellurix::Processors
