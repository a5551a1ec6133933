/*
 * Runs a world's build from start to finish in one blocking call and loads worlds from a stream.
 * The document holds both engines as members but only borrows the world, which SetWorld hands to
 * the preview engine, while the build engine receives it at StartBuild. A build's failure is
 * gathered into lastBuildFailure instead of being thrown, whereas a load that breaks off midway
 * does throw.
 */
#include "buildengine/EngineDocument.h"

#include <cstring>
#include <istream>
#include <thread>

#include "core/HostGlobalAccess.h"
#include "core/TXException.h"
#include "core/io/BinaryStream.h"
#include "core/platform/Processors.h"
#include "core/device/Device.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceWorld.h"

namespace Tellurix {

EngineDocument::EngineDocument(DeviceWorld* w) {
    buildEngine = &engine;
    automation.SetDocument(this);
    SetWorld(w);
}

// The shared pointer is cleared first, so that nothing reaches the engine through it while the
// engine stops.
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
    // To save memory the old results go before the new build starts; each device is notified while
    // its results are still in the set.
    if (world->fields.saveMemory)
        if (BuildResultSet* set = world->GetResultSet(0))
            for (Device* d : world->Devices()) {
                d->Notify(DeviceWorld::kNotifyResultsDropped, 0);
                set->RemoveDevice(d);
            }
    engine.threadsAllowed = allowDeviceThreading;
    engine.workerLimit = buildThreadMax > 0 ? buildThreadMax : Processors::Usable();
    lastBuildFailure.clear();
    // An exception becomes the failure text, so the stop, the log and the posted functions below
    // still run.
    try {
        engine.StartBuild(world, target, nullptr);
        engine.WaitForWorkers();
    } catch (const std::exception& e) {
        lastBuildFailure = DescribeException(e);
    }
    engine.Stop();
    BuildOutcome outcome = engine.GetOutcome();
    // The exception's text is kept if there was one; next comes the engine's failure text, and
    // last the bare status.
    if (outcome.failed && lastBuildFailure.empty()) {
        lastBuildFailure = engine.GetFailureText();
        if (lastBuildFailure.empty()) lastBuildFailure = outcome.status;
    }
    if (app) {
        if (!lastBuildFailure.empty()) app->Log(0, (outcome.status + " " + lastBuildFailure).c_str());
        app->ProcessRunFunctions();
    }
}

bool EngineDocument::LoadWorld(std::istream& in, const std::string& folder) {
    if (!world) return false;
    // A stream that does not start as a world record is no world file at all: the world is
    // left as it is. Anything that fails after the tag is a world read only in part.
    const std::istream::pos_type start = in.tellg();
    char magic[8] = {};
    in.read(magic, sizeof magic);
    const bool isWorld = in.gcount() == sizeof magic && std::memcmp(magic, "SPRWorld", sizeof magic) == 0;
    // A short read leaves the fail bit set, and seekg does nothing until it is cleared.
    in.clear();
    if (start != std::istream::pos_type(-1)) in.seekg(start);
    if (!isWorld || start == std::istream::pos_type(-1) || !in.good()) return false;
    BinaryReader reader(in);
    if (!world->ClearAndLoad(reader)) throw WorldLoadFailure(world->GetRecordError(), world->MissingDeviceType());
    // The flag is tested after the load, on the fields as they stand then.
    if (world->fields.useWorldFileFolder && !folder.empty()) world->fields.pathFolder = folder;
    return true;
}

} // namespace Tellurix
