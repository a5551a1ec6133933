// Tellurix64 entry point (headless until the application core exists).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/HostGlobalAccess.h"
#include "core/platform/Numbers.h"

namespace {

struct SmokeArg {
    std::atomic<int>* done;
};

void SmokeTask(void* p) { static_cast<SmokeArg*>(p)->done->fetch_add(1); }

// Starts the core services and the pool, runs a few tasks and writes a short report.
int RunSmoke(const std::string& folder) {
    HostGlobalAccess host;
    Tellurix::SetGlobalAccess(&host);
    host.poolImpl.Start(4, Tellurix::TXThreadPool::kPriorityNormal);
    std::atomic<int> done{0};
    SmokeArg arg{&done};
    int accepted = 0;
    for (int i = 0; i < 4; ++i) accepted += host.pool->RunTask(&SmokeTask, &arg) ? 1 : 0;
    while (done.load() < accepted) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    host.app->Log(0, Tellurix::Numbers::Format("Core smoke check: %d workers, %d tasks run",
                                               host.pool->GetWorkerCount(), done.load()).c_str());
    std::filesystem::create_directories(folder);
    std::string path = folder + "/smoke.txt";
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return 1;
    std::fprintf(f, "workers=%d tasks=%d\n", host.pool->GetWorkerCount(), done.load());
    bool ok = std::fclose(f) == 0;
    host.poolImpl.Stop();
    Tellurix::SetGlobalAccess(nullptr);
    return ok && done.load() == accepted ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--smoke") == 0)
        return RunSmoke(argc >= 3 ? argv[2] : ".");
    std::fprintf(stderr, "usage: Tellurix64 --smoke <folder>\n");
    return 2;
}
