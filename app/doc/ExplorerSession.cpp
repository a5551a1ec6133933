#include "app/doc/ExplorerSession.h"

#include <algorithm>
#include <iterator>

#include "app/doc/TellurixDoc.h"

namespace Tellurix {

ExplorerSession::ExplorerSession(CTellurixDoc& doc) : doc(doc) {}

bool ExplorerSession::Live() const { return clients != 0 && !doc.ScriptHoldsWorld(); }

void ExplorerSession::Show(Client client) {
    const bool first = clients == 0;
    clients |= client;
    if (!doc.explorer.workers) return;
    if ((stale || WorldMoved()) && !doc.ScriptHoldsWorld()) Sync(true);
    else TargetMayHaveChanged();
    if (first) doc.explorer.workers->StartThreads();
}

void ExplorerSession::Hide(Client client) {
    if (!(clients & client)) return;
    clients &= ~uint32_t(client);
    // The workers pause; the stale flag stays, so that changes skipped while a script held
    // the world are taken when a view shows the tiles again.
    if (clients == 0 && doc.explorer.workers) {
        doc.explorer.workers->ResetWorkEvent();
        doc.explorer.workers->SetQuitEvent();
    }
}

bool ExplorerSession::StopWorkers(const std::function<void(std::chrono::milliseconds)>& sleep) {
    ExplorerWorkers* workers = doc.explorer.workers;
    if (!workers) return false;
    const auto anyRunning = [workers] {
        bool running = false;
        for (int i = 0; i < workers->GetWorkerCount(); ++i) running = running || workers->IsWorkerRunning(i);
        return running;
    };
    bool ran = false;
    workers->ResetWorkEvent();
    workers->SetQuitEvent();
    while (anyRunning()) {
        ran = true;
        sleep(kStopPoll);
    }
    workers->ResetQuitEvent();
    return ran;
}

void ExplorerSession::Sync(bool clearTiles) {
    if (doc.ScriptHoldsWorld() || !doc.explorer.workers) {
        stale = true;
        return;
    }
    doc.explorer.workers->SyncWorld(clearTiles);
    stale = false;
    syncedStamp = doc.World().worldId;
    if (clearTiles) tilesTarget = doc.explorer.core.GetTargetId();
}

bool ExplorerSession::WorldMoved() const { return syncedStamp != 0 && doc.World().worldId != syncedStamp; }

void ExplorerSession::WorldChanged(bool clearTiles) {
    if (Live()) Sync(clearTiles);
    else stale = true;
}

void ExplorerSession::TargetMayHaveChanged() {
    const int32_t target = doc.explorer.core.GetTargetId();
    if (target == tilesTarget) return;
    flags |= kWorldChanged;
    // Hidden, the tiles are cleared when a view shows them.
    if (!Live() || !doc.explorer.workers) return;
    doc.explorer.workers->ClearTiles();
    tilesTarget = target;
}

void ExplorerSession::BeforeFrame() {
    if (!meshesStale || !doc.explorer.workers) return;
    meshesStale = false;
    doc.explorer.workers->RebuildMeshes(doc.ViewEngine().Settings(false));
}

void ExplorerSession::StoreCamera(float x, float y, float distance, float heading) {
    camera[0] = x;
    camera[1] = y;
    camera[2] = distance;
    camera[3] = heading;
}

bool ExplorerSession::CameraStored() const {
    return !std::equal(std::begin(kUnstoredCamera), std::end(kUnstoredCamera), camera);
}

void ExplorerSession::ForgetCamera() { std::copy(std::begin(kUnstoredCamera), std::end(kUnstoredCamera), camera); }

void ExplorerSession::OnUpdate(DocumentObserver* /*sender*/, ViewHint hint, const HintObject* /*object*/) {
    switch (hint) {
    case ViewHint::WorldLoaded:
        // Each world is first looked at from above its own active extent: a camera left in the
        // last world may stand inside this one's terrain.
        ForgetCamera();
        [[fallthrough]];
    case ViewHint::DevicesAdded:
    case ViewHint::GraphEdited:
    case ViewHint::UndoApplied:
        flags |= kWorldChanged;
        WorldChanged(true);
        break;
    case ViewHint::WorldSettingsChanged: WorldChanged(false); break;
    case ViewHint::ParametersEdited: WorldChanged(true); break;
    case ViewHint::SelectionChanged:
    case ViewHint::PreviewLockChanged: TargetMayHaveChanged(); break;
    case ViewHint::LightChanged:
        // Baked colours are the display engine's pictures, lit and in its mode.
        if (doc.explorer.core.settings.bake) meshesStale = true;
        break;
    case ViewHint::ColorTableChanged: meshesStale = true; break;
    default: break;
    }
    if (WorldMoved()) {
        flags |= kWorldChanged;
        WorldChanged(true);
    }
}

} // namespace Tellurix
