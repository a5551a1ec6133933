/*
 * Turns the build engine's asynchronous build into a blocking call. BuildWorld starts the engine
 * on the world last given to SetWorld, waits for the workers, stops the engine and leaves the
 * failure text in lastBuildFailure, empty after a success. With no world, or while a build still
 * runs, it returns at once and keeps the former text.
 */
#include "build/EngineDocument.h"

#include <thread>

#include "core/HostGlobalAccess.h"
#include "core/TXException.h"
#include "core/device/Device.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceWorld.h"

namespace Tellurix {

EngineDocument::EngineDocument(DeviceWorld* w) {
    buildEngine = &engine;
    SetWorld(w);
}

EngineDocument::~EngineDocument() {
    buildEngine = nullptr;
    engine.Stop();
}

void EngineDocument::SetWorld(DeviceWorld* w) {
    world = w;
    previews.world = w;
}

void EngineDocument::BuildWorld(Device* target, bool) {
    if (!engine.IsFinished() || !world) return;
    engine.Stop();
    AppCore* app = GetGlobalAccess() ? GetGlobalAccess()->app : nullptr;
    if (world->saveMemory)
        if (BuildResultSet* set = world->GetResultSet(0))
            for (Device* d : world->devices) {
                d->Notify(DeviceWorld::kNotifyResultsDropped, 0);
                set->RemoveDevice(d);
            }
    engine.threadsAllowed = allowDeviceThreading;
    int processors = static_cast<int>(std::thread::hardware_concurrency());
    // A buildThreadMax of 0 means one worker per processor; hardware_concurrency may answer 0,
    // which becomes 1.
    engine.workerLimit = buildThreadMax > 0 ? buildThreadMax : (processors > 0 ? processors : 1);
    lastBuildFailure.clear();
    try {
        engine.StartBuild(world, target, nullptr);
        engine.WaitForWorkers();
    } catch (const std::exception& e) {
        lastBuildFailure = DescribeException(e);
    }
    engine.Stop();
    BuildOutcome outcome = engine.GetOutcome();
    // An exception's own text wins; otherwise the engine's cause, then the bare status line.
    if (outcome.failed && lastBuildFailure.empty()) {
        lastBuildFailure = engine.GetFailureText();
        if (lastBuildFailure.empty()) lastBuildFailure = outcome.status;
    }
    if (app) {
        if (!lastBuildFailure.empty()) app->Log(0, (outcome.status + " " + lastBuildFailure).c_str());
        // The last worker only posts the end of the build; it runs here, once the engine is
        // finished.
        app->ProcessRunFunctions();
    }
}

} // namespace Tellurix
