#pragma once
// What the build commands of the document need from the explorer and from the build status
// dialog. The window layer fills them; headless runs and tests use their own.
#include <cstdint>

namespace Tellurix {

class CTellurixDoc;
struct DisplaySettings;

// The explorer's tile workers, their running flags and events, and the world copy and meshes
// they build from (the explorer session's).
class ExplorerWorkers {
public:
    virtual void ResetWorkEvent() = 0;
    virtual void SetQuitEvent() = 0;
    virtual void ResetQuitEvent() = 0;
    virtual int GetWorkerCount() = 0;
    virtual bool IsWorkerRunning(int index) = 0;
    virtual void ClearTiles() = 0;
    virtual void StartThreads() = 0;
    // After the workers ended: returns once the pool workers they held are free again.
    virtual void WaitForPoolRelease() {}
    // The document's world into the workers' copy; with `clearTiles` the tiles go too.
    virtual void SyncWorld(bool clearTiles) = 0;
    // Every tile's mesh again, in these colours (a GL context current).
    virtual void RebuildMeshes(const DisplaySettings& display) = 0;
protected:
    virtual ~ExplorerWorkers() = default;
};

// How the document opens the build status dialog around a started build.
struct BuildStatusSetup {
    bool autoClose = false;          // close with OK as soon as the build succeeds
    int32_t packetCountAtStart = 0;
};

class BuildStatusRunner {
public:
    // Runs the dialog modally until the build is over or cancelled; true for OK.
    virtual bool Run(CTellurixDoc& doc, const BuildStatusSetup& setup) = 0;
protected:
    virtual ~BuildStatusRunner() = default;
};

} // namespace Tellurix
