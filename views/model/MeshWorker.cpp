/*
 * One mutex guards a single slot in each direction: the packet waiting to be built and the mesh
 * waiting to be taken. Run sleeps on the two events, empties the packet slot, builds with the
 * mutex free and fills the mesh slot only when the build gave an id. Quit returns only after Run
 * has reset the quit event, so it needs a worker that is in Run or will enter it.
 */
#include "views/model/MeshWorker.h"

#include <chrono>

namespace Tellurix {

void MeshWorkerProtocol::Request(PacketRef packet, const MeshRequestSettings& settings) {
    // Declared outside the locked block so that the displaced packet's reference is dropped after
    // the mutex is released.
    PacketRef replaced;
    {
        std::lock_guard<std::mutex> hold(lock);
        replaced = std::move(pendingPacket);
        pendingPacket = std::move(packet);
        pendingSettings = settings;
    }
    events.Set(kNewPacketEvent);
}

std::optional<BuiltMesh> MeshWorkerProtocol::TakeReady() {
    std::lock_guard<std::mutex> hold(lock);
    if (!meshReady) return std::nullopt;
    BuiltMesh mesh = pendingMesh;
    // Clearing the id leaves the mesh to the caller; otherwise the next pass of Run would remove
    // it as stale.
    pendingMesh = BuiltMesh{};
    meshReady = false;
    return mesh;
}

bool MeshWorkerProtocol::Busy() const {
    std::lock_guard<std::mutex> hold(lock);
    return busy;
}

int MeshWorkerProtocol::Builds() const {
    std::lock_guard<std::mutex> hold(lock);
    return builds;
}

void MeshWorkerProtocol::Run() {
    builder.Enter();
    for (;;) {
        const int woken = events.WaitAny(std::chrono::milliseconds(kRewaitMs));
        if (woken == ManualResetEventPair::kTimedOut) continue;
        if (woken == kQuitEvent) break;
        // Reset before the packet is taken: a request arriving later sets the event again, while a
        // reset after the take could erase that signal.
        events.Reset(kNewPacketEvent);
        PacketRef packet;
        MeshRequestSettings settings;
        uint32_t stale = 0;
        {
            std::lock_guard<std::mutex> hold(lock);
            busy = true;
            packet = std::move(pendingPacket);
            settings = pendingSettings;
            meshReady = false;
            stale = pendingMesh.id;
            pendingMesh = BuiltMesh{};
        }
        if (stale) builder.Remove(stale);
        BuiltMesh built;
        if (packet) {
            // Any failure keeps the mesh shown: the worker must survive it to answer the quit.
            try {
                built = builder.Build(std::move(packet), settings);
            } catch (...) {
                built = BuiltMesh{};
            }
            builder.Finish();
        }
        std::lock_guard<std::mutex> hold(lock);
        ++builds;
        busy = false;
        if (built.id) {
            pendingMesh = built;
            meshReady = true;
        }
    }
    builder.Leave();
    // Comes after Leave because it releases Quit, whose caller may then count on the builder being
    // finished.
    events.Reset(kQuitEvent);
}

uint32_t MeshWorkerProtocol::Quit() {
    events.Set(kQuitEvent);
    events.WaitUntilReset(kQuitEvent);
    std::lock_guard<std::mutex> hold(lock);
    pendingPacket.Reset();
    const uint32_t left = pendingMesh.id;
    pendingMesh = BuiltMesh{};
    meshReady = false;
    return left;
}

} // namespace Tellurix
