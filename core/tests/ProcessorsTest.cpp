/*
 * Checks how the number of usable CPUs is worked out from control group quotas and from the
 * thread's affinity mask. The quota tests pass in the group text and a scratch folder in place of
 * the system's files, so they do not depend on the machine. The affinity test changes the real
 * mask of the calling thread and must put it back.
 */
#include <gtest/gtest.h>

#include <sched.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/platform/Processors.h"
#include "core/tests/ScratchFolder.h"

namespace Tellurix {
namespace {

namespace fs = std::filesystem;

void Write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

TEST(Processors, CpuMaxTextsRoundUpToWholeCpus) {
    // Quota over period, rounded up: 150000 / 100000 is 1.5 and gives 2. A missing period counts
    // as 100000, so "400000" gives 4. Zero means no limit, and also stands for empty, unreadable
    // or zero-period text.
    const std::pair<const char*, int> cases[] = {
        {"max 100000", 0}, {"200000 100000", 2}, {"150000 100000", 2}, {"50000 100000", 1},
        {"400000", 4},     {"", 0},              {"junk 100000", 0},   {"200000 0", 0},
    };
    for (const auto& [text, cpus] : cases) EXPECT_EQ(Processors::CpuMaxLimit(text), cpus) << text;
}

TEST(Processors, TheTightestQuotaOnTheGroupPathHolds) {
    coretest::ScratchFolder scratch("cgroups");
    const std::string root = scratch.path;
    // cgroup v2: the service's own group allows 6 CPUs, its parent 2, the root none.
    Write(root + "cpu.max", "max 100000\n");
    Write(root + "slice/cpu.max", "200000 100000\n");
    Write(root + "slice/app/cpu.max", "600000 100000\n");
    EXPECT_EQ(Processors::QuotaLimit("0::/slice/app\n", root), 2);
    EXPECT_EQ(Processors::QuotaLimit("0::/\n", root), 0);
    EXPECT_EQ(Processors::QuotaLimit("0::/not/there\n", root), 0);
    // cgroup v1: the cpu controller's quota over its period, under its joined mount name.
    Write(root + "cpu,cpuacct/box/cpu.cfs_quota_us", "300000\n");
    Write(root + "cpu,cpuacct/box/cpu.cfs_period_us", "100000\n");
    Write(root + "cpu,cpuacct/cpu.cfs_quota_us", "-1\n");
    Write(root + "cpu,cpuacct/cpu.cfs_period_us", "100000\n");
    // The memory line is passed over and 300000 / 100000 gives 3. A quota of -1 means unlimited,
    // so the parent does not lower it.
    EXPECT_EQ(Processors::QuotaLimit("12:memory:/box\n4:cpu,cpuacct:/box\n", root), 3);
    EXPECT_EQ(Processors::QuotaLimit("4:cpu,cpuacct:/\n", root), 0);
    EXPECT_EQ(Processors::QuotaLimit("broken line\n", root), 0);
}

TEST(Processors, TheAffinityMaskLimitsTheUsableCount) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    if (CPU_COUNT(&before) < 2) GTEST_SKIP() << "needs two CPUs";
    // Takes a CPU from the present mask, since CPU 0 may not be in it. The loop ends because at
    // least two bits are set.
    int first = 0;
    while (!CPU_ISSET(first, &before)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const int usable = Processors::Usable();
    const int affinity = Processors::AffinityCount();
    // Restored before the results are checked, so that later tests on this thread do not run on
    // one CPU.
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(affinity, 1);
    EXPECT_EQ(usable, 1);
    EXPECT_EQ(Processors::AffinityCount(), CPU_COUNT(&before));
}

} // namespace
} // namespace Tellurix
