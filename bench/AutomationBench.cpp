// Loading a script's variables block: one script of N distinct <var> entries (and one of N
// entries over N/10 names, each set ten times) run through the automation engine against an
// empty world. Reported: variables per second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "buildengine/EngineDocument.h"
#include "buildengine/automation/AutomationEngine.h"
#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/world/DeviceWorld.h"

namespace {

// Writes `count` entries whose names cycle through v0 to v(distinct - 1): with 100000 entries and
// 10000 names, entry 10000 sets v0 again, and each name comes up ten times. `distinct` must be at
// least 1, since it is the divisor of the remainder. The caller removes the file.
std::string WriteVariablesScript(int count, int distinct) {
    // Both counts and the process id are in the name, so runs of other sizes or in other processes
    // do not share a file.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("txbench_vars_" + std::to_string(count) + "_" + std::to_string(distinct) + "_" +
                               std::to_string(::getpid()) + ".trs"))
                                 .string();
    std::ofstream out(path, std::ios::binary);
    out << "<automation version=\"TXP2\"><variables>\n";
    for (int i = 0; i < count; ++i)
        out << "<var name=\"v" << (i % distinct) << "\" value=\"" << i << ".5\"/>\n";
    out << "</variables></automation>\n";
    // The stream's destructor flushes and closes the file on return, before the caller opens it.
    return path;
}

void RunVariablesScript(benchmark::State& state, int distinct) {
    const int count = static_cast<int>(state.range(0));
    const std::string path = WriteVariablesScript(count, distinct);
    // Kept so that the working directory can be put back after the loop, whatever a script run
    // does to it.
    const std::filesystem::path startDir = std::filesystem::current_path();
    HostGlobalAccess host;
    // `host` is a local, so the registered pointer has to be cleared before this function returns.
    Tellurix::SetGlobalAccess(&host);
    host.appImpl.SetLogStream(std::tmpfile());
    DeviceWorld world;
    Tellurix::EngineDocument doc(&world);
    // One document serves all iterations, so whatever variables a run leaves behind are there when
    // the next begins.
    for (auto _ : state) {
        doc.automation.RunScriptFile(path);
        benchmark::DoNotOptimize(doc.automation.HasVariable("v0"));
    }
    state.SetItemsProcessed(state.iterations() * count);
    std::filesystem::current_path(startDir);
    std::filesystem::remove(path);
    Tellurix::SetGlobalAccess(nullptr);
}

void BM_ScriptDistinctVariables(benchmark::State& state) {
    RunVariablesScript(state, static_cast<int>(state.range(0)));
}
void BM_ScriptRepeatedVariables(benchmark::State& state) {
    // 100000 entries give 10000 names; an argument below 10 would give none.
    RunVariablesScript(state, static_cast<int>(state.range(0) / 10));
}

BENCHMARK(BM_ScriptDistinctVariables)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptRepeatedVariables)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
