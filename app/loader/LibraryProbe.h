#pragma once
// The test process that every plug-in library goes through before the program opens it: the
// program itself, started afresh (never a copy of a running program, whose other threads may
// hold locks), does everything start-up does with the library (dlopen, GetHeaderVersion,
// SetupGlobalAccess with an access of its own, GetDevPlugin until false) and reports each step
// through a pipe. Only a library whose test process reported every step and ended well within
// the time-out is opened by the program; one that hangs, dies or ends on the way is refused
// with the step where it did.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/DevPluginRecord.h"

namespace Tellurix {

struct PluginExports {
    GetHeaderVersionFunction getHeaderVersion = nullptr;
    SetupGlobalAccessFunction setupGlobalAccess = nullptr;
    GetDevPluginFunction getDevPlugin = nullptr;
};
// The three exports of an opened library (null where one is missing).
PluginExports FindExports(void* module);
// Why a library with these exports is not used (calling its GetHeaderVersion); empty when it is.
std::string WhyExportsRefused(const PluginExports& exports);
// GetDevPlugin(index) into a cleared record; false at the list's end, or when it throws.
bool AskDevPlugin(const PluginExports& exports, int index, DevPluginRecord& record);
// A library that answers true past this index is cut off there (it never ends otherwise).
constexpr int kMaxTypesPerLibrary = 4096;

// "<program> <switch> <report fd> <parent pid> <library>" makes the program a test process.
constexpr const char* kLibraryProbeSwitch = "--tellurix-library-test";
// How long the test processes of one folder may take together.
constexpr int kLibraryProbeTimeoutMs = 5000;

bool IsLibraryProbeRun(int argc, char** argv);
// The test process's whole run; its exit status.
int RunLibraryProbe(int argc, char** argv);
// The program started as test process: the Tellurix64 beside the core library, which the
// program, its tests and its tools all load from the program folder.
std::string LibraryProbeProgram();

// The test processes of some libraries, started when made (posix_spawn, safe from any thread;
// the making thread must live until Collect, as the test processes end with it) and
// collected later, so that they run while start-up goes on.
class LibraryProbe {
public:
    explicit LibraryProbe(const std::vector<std::string>& paths, int timeoutMs = kLibraryProbeTimeoutMs);
    ~LibraryProbe();
    LibraryProbe(const LibraryProbe&) = delete;
    LibraryProbe& operator=(const LibraryProbe&) = delete;
    // Waits for the test processes (stopping those still running at the time-out): per path,
    // empty when the library passed every step, else why it is refused.
    std::vector<std::string> Collect();

private:
    struct Child {
        pid_t pid = -1;
        int report = -1;           // the pipe's reading end, until its end is read
        std::string text;          // what the test process reported
        std::string startError;    // why no test process could be started
        bool reaped = false;
        bool stopped = false;      // killed at the time-out
        int status = 0;
    };
    void Start(Child& child, const std::string& path, const std::string& program);
    void ReadReports(std::vector<Child*>& open, int waitMs);
    std::string Verdict(const Child& child) const;

    std::vector<Child> children;
    std::chrono::steady_clock::time_point deadline;
    int timeoutMs;
    bool collected = false;
    std::vector<std::string> verdicts;
};
// A LibraryProbe made and collected at once.
std::vector<std::string> ProbeLibraries(const std::vector<std::string>& paths, int timeoutMs = kLibraryProbeTimeoutMs);

} // namespace Tellurix
