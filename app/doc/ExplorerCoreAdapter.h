#pragma once
// The document's explorer workers are its tile engine's: the build commands and the explorer
// session reach them through ExplorerWorkers, which their tests fake.
#include "app/doc/BuildCommands.h"
#include "viewengine/explorer/ExplorerCore.h"

namespace Tellurix {

class ExplorerCoreAdapter : public ExplorerWorkers {
public:
    explicit ExplorerCoreAdapter(ExplorerCore& core) : core(core) {}
    void ResetWorkEvent() override { core.ResetWorkEvent(); }
    void SetQuitEvent() override { core.SetQuitEvent(); }
    void ResetQuitEvent() override { core.ResetQuitEvent(); }
    int GetWorkerCount() override { return core.GetWorkerCount(); }
    bool IsWorkerRunning(int index) override { return core.IsWorkerRunning(index); }
    void ClearTiles() override { core.ClearTiles(); }
    void StartThreads() override { core.StartThreads(); }
    void WaitForPoolRelease() override { core.WaitForPoolRelease(); }
    void SyncWorld(bool clearTiles) override { core.SyncWorld(clearTiles); }
    void RebuildMeshes(const DisplaySettings& display) override {
        if (ExplorerTile* root = core.GetRoot()) core.RebuildMeshes(root, display);
    }

private:
    ExplorerCore& core;
};

} // namespace Tellurix
