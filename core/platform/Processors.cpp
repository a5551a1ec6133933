/*
 * Works out a CPU count from two sources, the scheduler's affinity mask and the cgroup quotas.
 * Usable takes the mask first, turns to the hardware count when the mask gives nothing, then
 * lowers the result to the quota. The quota side picks the cgroup lines that concern the cpu
 * controller, walks from each group up to the root and folds what it finds into the tightest
 * limit. In the quota code 0 stands for no limit, so an unreadable file or a text that does not
 * parse lifts no other limit.
 */
#include "core/platform/Processors.h"

#include "core/platform/Numbers.h"

#include <sched.h>

#include <cerrno>

#include <algorithm>
#include <climits>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace Tellurix::Processors {

namespace {

bool ReadFirstLine(const std::string& path, std::string& line) {
    std::ifstream in(path);
    return in && std::getline(in, line);
}

// Whole CPUs for a quota over a period (both in microseconds); 0 for none.
int WholeCpus(long long quota, long long period) {
    // The -1 of cgroup v1 ends here as no limit, and a zero period never reaches the division.
    if (quota <= 0 || period <= 0) return 0;
    // Rounds up, so a part of a CPU counts as a whole one: 150000 over 100000 gives 249999 /
    // 100000 = 2, and 50000 gives 1.
    const long long cpus = (quota + period - 1) / period;
    return static_cast<int>(std::min<long long>(cpus, INT_MAX));
}

// A count of the kernel's files, read whole.
bool ParseCount(const std::string& text, long long& value) {
    return Numbers::ReadInteger(text.c_str(), LLONG_MIN, LLONG_MAX, value) == Numbers::WholeRead::Ok;
}

// The tighter of two limits where 0 is none.
int Tighter(int a, int b) { return a == 0 ? b : b == 0 ? a : std::min(a, b); }

// The group path and its parents, up to the root: "/a/b" -> "/a/b", "/a", "".
std::vector<std::string> GroupAndParents(std::string path) {
    std::vector<std::string> out;
    while (!path.empty() && path.back() == '/') path.pop_back();
    for (;;) {
        out.push_back(path);
        if (path.empty()) return out;
        const size_t cut = path.rfind('/');
        // "/a" has its only slash at 0, so the cut leaves "", which the next round adds as the
        // root before it returns.
        path = cut == std::string::npos ? std::string() : path.substr(0, cut);
    }
}

// Limits of cgroup v1's cpu controller: cpu.cfs_quota_us (-1: none) over cpu.cfs_period_us.
int V1Limit(const std::string& folder) {
    std::string quota, period;
    long long q = 0, p = 0;
    if (!ReadFirstLine(folder + "cpu.cfs_quota_us", quota) || !ReadFirstLine(folder + "cpu.cfs_period_us", period))
        return 0;
    if (!ParseCount(quota, q) || !ParseCount(period, p)) return 0;
    return WholeCpus(q, p);
}

} // namespace

int CpuMaxLimit(std::string_view cpuMax) {
    std::istringstream in{std::string(cpuMax)};
    std::string quota, periodText;
    if (!(in >> quota) || quota == "max") return 0;
    // Stays in force when the text holds a quota alone: "200000" gives 2.
    long long q = 0, period = 100000;   // the kernel's default period
    if (!ParseCount(quota, q)) return 0;
    if (in >> periodText && !ParseCount(periodText, period)) return 0;
    return WholeCpus(q, period);
}

int QuotaLimit(std::string_view procSelfCgroup, const std::string& cgroupRoot) {
    int limit = 0;
    std::istringstream lines{std::string(procSelfCgroup)};
    for (std::string line; std::getline(lines, line);) {
        // "hierarchy-id:controllers:path"; v2 is "0::path".
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (controllers.empty()) {
            for (const std::string& group : GroupAndParents(path)) {
                std::string text;
                // The group's leading slash is dropped because the root already ends with one:
                // "/a/b" reads "a/b/cpu.max" under it, and the empty root group reads "cpu.max"
                // itself.
                if (ReadFirstLine(cgroupRoot + (group.empty() ? "" : group.substr(1) + "/") + "cpu.max", text))
                    limit = Tighter(limit, CpuMaxLimit(text));
            }
            continue;
        }
        std::istringstream names(controllers);
        bool cpu = false;
        // Whole names are compared, so "cpuset" or "cpuacct" does not pass for "cpu".
        for (std::string name; std::getline(names, name, ',');) cpu = cpu || name == "cpu";
        if (!cpu) continue;
        // The controller's folder may carry the joined names ("cpu,cpuacct") or just "cpu", so
        // both are tried. A limit found through both does no harm, as the minimum stays the same.
        for (const std::string& mount : {controllers, std::string("cpu")})
            for (const std::string& group : GroupAndParents(path))
                limit = Tighter(limit, V1Limit(cgroupRoot + mount + group + "/"));
    }
    return limit;
}

int AffinityCount() {
    // The set grows through 1024, 4096 and so on up to 1048576 CPUs until the kernel's mask fits.
    for (int cpus = 1024; cpus <= (1 << 20); cpus *= 4) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set) return 0;
        const size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        const int got = sched_getaffinity(0, size, set);
        const int count = got == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (got == 0) return count;
        if (errno != EINVAL) return 0;   // EINVAL: the mask is wider than this set
    }
    return 0;
}

int Usable() {
    int n = AffinityCount();
    // hardware_concurrency may give 0 too; then the quota alone decides, or the last line's
    // minimum of 1.
    if (n <= 0) n = static_cast<int>(std::min<unsigned>(std::thread::hardware_concurrency(), INT_MAX));
    std::string self;
    {
        std::ifstream in("/proc/self/cgroup");
        std::stringstream text;
        text << in.rdbuf();
        self = text.str();
    }
    const int quota = QuotaLimit(self, "/sys/fs/cgroup/");
    if (quota > 0 && (n <= 0 || quota < n)) n = quota;
    return std::max(n, 1);
}

} // namespace Tellurix::Processors
