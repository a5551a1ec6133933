/*
 * Collects numbers from the thread pool, the packet core and the views' OpenGL set-up, and turns
 * them into text rows for two lists. The OpenGL figures wait in two file-level atomics, written by
 * the setter and read by the getter, so gathering needs no view at hand. Control runs one way:
 * gather first, then build rows from the resulting copy, which needs neither the pool nor the
 * packet core.
 */
#include "app/sysinfo/SystemInformation.h"

#include <atomic>

#include "core/TXThreadPool.h"
#include "core/packet/TXPacket.h"
#include "core/platform/Numbers.h"

namespace Tellurix {

namespace {
// Each atomic is whole by itself but the pair is not: a read between the setter's two stores sees
// the new side length with the old buffer flag.
std::atomic<int> glMaxTextureSide{0};
std::atomic<bool> glVertexBuffers{false};
} // namespace

ViewOpenGLFigures GetViewOpenGLFigures() { return {glMaxTextureSide.load(), glVertexBuffers.load()}; }

void SetViewOpenGLFigures(const ViewOpenGLFigures& figures) {
    glMaxTextureSide.store(figures.maxTextureSide);
    glVertexBuffers.store(figures.vertexBuffers);
}

SystemFigures GatherSystemFigures(TXThreadPool* pool, SimpleCoreImplementation::PacketImpl* packets,
                                  uint64_t physicalMemory) {
    SystemFigures f;
    if (pool) {
        f.poolSize = pool->GetWorkerCount();
        // Size and idle count come from two calls and may disagree: 4 workers with 3 idle gives 1
        // busy, and a result below zero becomes 0.
        f.poolBusy = f.poolSize - pool->IdleWorkers();
        if (f.poolBusy < 0) f.poolBusy = 0;
    }
    f.physicalMemory = physicalMemory;
    if (packets) {
        f.packets = packets->SnapshotPackets();
        f.packetBytes = packets->GetBytesInUse();
        f.packetCount = packets->GetPacketCount();
    }
    f.gl = GetViewOpenGLFigures();
    return f;
}

std::vector<SystemReportRow> SystemReportRows(const SystemFigures& f) {
    auto kb = [](uint64_t bytes) { return Numbers::Format("%llu KB", static_cast<unsigned long long>(bytes / 1024)); };
    return {
        {" ( Threading ) ", ""},
        {"Thread Pool Size", Numbers::Format("%d", f.poolSize)},
        {"Thread Pool Used", Numbers::Format("%d", f.poolBusy)},
        {" ( Memory ) ", ""},
        {"Memory Available", kb(f.physicalMemory)},
        {"Memory Used", kb(f.packetBytes)},
        {"Packets in Use", Numbers::Format("%d", f.packetCount)},
        {" ( OpenGL ) ", ""},
        {"Max Texture Resolution", Numbers::Format("%d", f.gl.maxTextureSide)},
        {"Vertex Buffers Enabled", Numbers::Format("%d", f.gl.vertexBuffers ? 1 : 0)},
    };
}

const char* PacketTypeLabel(int type) {
    switch (type) {
    case PACKET_PARAMETER:
    case PACKET_SCALAR: return "Param";
    case PACKET_HEIGHTFIELD: return "HField";
    case PACKET_BITMAP: return "Bitmap";
    case PACKET_COORDINATE: return "Coord";
    case PACKET_TERRAIN_COMBO: return "Overlay";
    default: return "Unknwn";
    }
}

std::vector<PacketListRow> PacketListRows(const std::vector<SimpleCoreImplementation::PacketFigures>& packets,
                                          bool hideSmall) {
    std::vector<PacketListRow> rows;
    for (const SimpleCoreImplementation::PacketFigures& p : packets) {
        // The limit itself stays in the list: 1048576 bytes is kept, 1048575 is dropped.
        if (hideSmall && p.dataSize < kSmallPacketBytes) continue;
        PacketListRow r;
        r.packet = "Data: " + p.tag;
        r.refs = Numbers::Format("%d", static_cast<int>(p.refCount));
        r.type = PacketTypeLabel(p.type);
        // Whole division, so 1536 bytes shows as 1KB and 1023 bytes as 0KB.
        r.kb = Numbers::Format("%dKB", static_cast<int>(p.dataSize / 1024));
        r.paged = p.pagedOut ? "isPaged" : "isNormal";
        // A pageable packet still shows NoPaging while it is pinned.
        r.pagable = p.pageable && !p.pinned ? "CanPage" : "NoPaging";
        rows.push_back(std::move(r));
    }
    return rows;
}

} // namespace Tellurix
