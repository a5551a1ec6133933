#pragma once
// The system information dialog's two lists as plain rows: the report (threading, memory,
// OpenGL figures) and the live packets. The figures are gathered first (the packets copied
// under the packet core's lock), the rows made from the copies, so no widget work happens
// while the packet core is locked.
#include <cstdint>
#include <string>
#include <vector>

#include "core/HostGlobalAccess.h"

namespace Tellurix {

class TXThreadPool;

// What the views' OpenGL set-up found; zero until the views have measured it.
struct ViewOpenGLFigures {
    int maxTextureSide = 0;
    bool vertexBuffers = false;
};
ViewOpenGLFigures GetViewOpenGLFigures();
void SetViewOpenGLFigures(const ViewOpenGLFigures& figures);

struct SystemFigures {
    int poolSize = 0;
    int poolBusy = 0;
    uint64_t physicalMemory = 0;   // bytes
    uint64_t packetBytes = 0;      // bytes the packet core has allocated
    int packetCount = 0;
    ViewOpenGLFigures gl;
    std::vector<SimpleCoreImplementation::PacketFigures> packets;
};

// The pool's size and busy workers, the packet core's bytes, count and packets, and the
// views' OpenGL figures. A missing pool or packet core gives zeros.
SystemFigures GatherSystemFigures(TXThreadPool* pool, SimpleCoreImplementation::PacketImpl* packets,
                                  uint64_t physicalMemory);

struct SystemReportRow {
    std::string label;
    std::string value;   // empty on the section rows
};
// The ten rows of the report list, sections included.
std::vector<SystemReportRow> SystemReportRows(const SystemFigures& figures);

struct PacketListRow {
    std::string packet, refs, type, kb, paged, pagable;
};
constexpr uint64_t kSmallPacketBytes = 1048576;
// One row per packet in order; with `hideSmall` packets under 1 MiB are left out.
std::vector<PacketListRow> PacketListRows(const std::vector<SimpleCoreImplementation::PacketFigures>& packets,
                                          bool hideSmall);
const char* PacketTypeLabel(int type);

} // namespace Tellurix
