// Tellurix64 entry point (headless until the application core exists).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "app/loader/PluginLoader.h"
#include "core/HostGlobalAccess.h"
#include "core/platform/Numbers.h"

namespace {

// Every task gets the same record. It and the counter live in RunSmoke's frame, so that frame must
// outlast the accepted tasks; the wait loop there sees to it.
struct SmokeArg {
    std::atomic<int>* done;
};

void SmokeTask(void* p) { static_cast<SmokeArg*>(p)->done->fetch_add(1); }

// The folder of the running program, ending with a separator.
std::string ProgramFolder() {
    std::error_code ec;
    // Linux's link to the running binary, so the result does not depend on the working directory
    // unless reading it fails.
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "./";
    // parent_path() drops the last separator, and LoadPlugins' argument is joined on without one:
    // "/opt/t/Tellurix64" gives "/opt/t/".
    return exe.parent_path().string() + "/";
}

// Starts the core services and the pool, runs a few tasks, binds the plug-in libraries and
// writes a short report.
int RunSmoke(const std::string& folder) {
    HostGlobalAccess host;
    Tellurix::SetGlobalAccess(&host);
    host.appImpl.SetFolder(TXAppCore::TXAppImpl::Program, ProgramFolder());
    host.poolImpl.Start(4, Tellurix::TXThreadPool::kPriorityNormal);
    std::atomic<int> done{0};
    SmokeArg arg{&done};
    int accepted = 0;
    // Only accepted tasks count: a refused one never raises `done`, so waiting for a fixed 4 could
    // hang.
    for (int i = 0; i < 4; ++i) accepted += host.pool->RunTask(&SmokeTask, &arg) ? 1 : 0;
    while (done.load() < accepted) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    host.app->Log(0, Tellurix::Numbers::Format("Core smoke check: %d workers, %d tasks run",
                                               host.pool->GetWorkerCount(), done.load()).c_str());

    // Declared before the loader, which keeps a reference to it.
    DeviceCatalogue catalogue;
    Tellurix::PluginLoader loader(catalogue, host);
    loader.LoadPlugins(std::string(host.app->GetProgramFolder()) + "plugins/devices/");
    host.app->Log(0, Tellurix::Numbers::Format("Plug-in check: %d libraries, %d device types catalogued",
                                               static_cast<int>(loader.Libraries().size()),
                                               catalogue.TypeCount()).c_str());

    std::filesystem::create_directories(folder);
    std::string path = folder + "/smoke.txt";
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return 1;
    std::fprintf(f, "workers=%d tasks=%d\n", host.pool->GetWorkerCount(), done.load());
    std::fprintf(f, "libraries=%d device_types=%d\n", static_cast<int>(loader.Libraries().size()),
                 catalogue.TypeCount());
    // Buffered text may reach the disk only here, so a full disk can first show in fclose's
    // result.
    bool ok = std::fclose(f) == 0;
    host.poolImpl.Stop();
    Tellurix::SetGlobalAccess(nullptr);
    // The counts do not decide the exit code: with 3 of 4 tasks accepted, 3 == 3 still gives 0.
    return ok && done.load() == accepted ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--smoke") == 0)
        return RunSmoke(argc >= 3 ? argv[2] : ".");
    std::fprintf(stderr, "usage: Tellurix64 --smoke <folder>\n");
    // Differs from the 1 of a failed run, so a script can tell wrong usage apart.
    return 2;
}
