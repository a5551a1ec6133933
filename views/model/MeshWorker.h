#pragma once
// The 3D view's hand-over of packets to its mesh worker and of meshes back, without Qt or
// OpenGL: the GUI thread requests (a newer packet replaces one not yet taken), the worker
// takes the packet over, builds through a MeshBuilder and hands back the mesh id with the
// display values that belong to it; the GUI thread's timer takes them together, so the
// flags it draws with always belong to the mesh it draws. Quitting is a handshake on a
// manual-reset event: the GUI thread sets it and waits until the leaving worker resets it.
#include <cstdint>
#include <mutex>
#include <optional>

#include "core/packet/PacketRef.h"
#include "core/threading/ManualResetEvents.h"
#include "viewengine/display/PacketDisplay.h"

namespace Tellurix {

// What the view draws a mesh with, decided by the conversion that made it.
struct MeshDisplayState {
    bool flat = false;
    bool unlit = false;
    bool centred = true;         // over the world's active area; false for mesh packets
    int packetType = 0;
    bool rangeKnown = false;
    float lowest = 0.0f, highest = 1.0f;
    float panStep = 0.01f;
};

// The settings a conversion reads, copied on the GUI thread with the request.
struct MeshRequestSettings {
    int sizeLimit = 512;          // "3d_size_limit"
    bool flatPreference = true;   // the flat-display preference
    DisplaySettings display;      // the document's settings without water
};

struct BuiltMesh {
    uint32_t id = 0;   // 0: no mesh was made
    MeshDisplayState state;
};

class MeshBuilder {
public:
    virtual ~MeshBuilder() = default;
    // On the worker, once before the first build and once on leaving.
    virtual void Enter() {}
    virtual void Leave() {}
    virtual BuiltMesh Build(PacketRef packet, const MeshRequestSettings& settings) = 0;
    // A mesh the GUI thread never took.
    virtual void Remove(uint32_t id) = 0;
    // After each build (glFinish), so the GUI thread's context sees the finished objects.
    virtual void Finish() {}
};

class MeshWorkerProtocol {
public:
    static constexpr int kQuitEvent = 0;
    static constexpr int kNewPacketEvent = 1;
    static constexpr int kRewaitMs = 4000;

    explicit MeshWorkerProtocol(MeshBuilder& builder) : builder(builder) {}

    // GUI thread: replaces a packet the worker has not taken yet and wakes it.
    void Request(PacketRef packet, const MeshRequestSettings& settings);
    // GUI thread (timer): the finished mesh, once; nothing while none waits.
    std::optional<BuiltMesh> TakeReady();
    // Set while a conversion runs (the "Updating..." text).
    bool Busy() const;

    // The worker thread's body: returns after Quit.
    void Run();
    // GUI thread: sets the quit event and returns once the worker has left Run. Afterwards
    // the id of a mesh still waiting (0 for none) is for the caller to remove.
    uint32_t Quit();

    // Conversions the worker has run (tests).
    int Builds() const;

private:
    MeshBuilder& builder;
    ManualResetEventPair events;
    mutable std::mutex lock;   // the pending packet, the pending mesh and the flags
    PacketRef pendingPacket;
    MeshRequestSettings pendingSettings;
    BuiltMesh pendingMesh;
    bool meshReady = false;
    bool busy = false;
    int builds = 0;
};

} // namespace Tellurix
