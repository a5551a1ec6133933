// The tile and merge tasks of a tiled build. Until tiled builds are started (StartTiledBuild
// with its tile geometry, tile packet files and merge), these tasks leave their records as
// they are: a tile task keeps its state and the merge does nothing.
#include "build/BuildEngine.h"

#include "core/TXException.h"

void BuildEngine::BuildTile(Worker&, Task&) {}

void BuildEngine::MergeTiles(Worker&, Task&) {}

BuildEngine* BuildEngine::StartTiledBuild(DeviceWorld*, BuildEngineProgressFunctor*) {
    throw Tellurix::BuildException("tiled builds are not available yet");
}
