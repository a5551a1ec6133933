/*
 * Fills a build's area from an extent and the world's settings, and passes progress and packets on
 * to the builder and result set it points to, both optional: no builder means go on, no result set
 * means no packet.
 */
#include "core/world/BuildContext.h"

#include "core/world/BuildResultSet.h"
#include "core/world/DeviceWorldBuilder.h"
#include "core/world/RenderExtent.h"
#include "core/world/WorldSettings.h"

void BuildContext::SetupFromExtent(const Tellurix::RenderExtent& extent, const WorldSettings& settings) {
    extent.SizeArea(area);
    area.elevationBase = settings.elevationBase;
    area.elevationRange = settings.elevationRange;
}

bool BuildContext::Progress(Device* device, int done, int total) {
    if (!builder) return true;
    // Widening to 64 bits keeps done * 100 from overflowing: 30,000,000 would give 3,000,000,000,
    // beyond a 32-bit int. 1 of 3 gives 33.
    int percent = total > 0 ? static_cast<int>(static_cast<int64_t>(done) * 100 / total) : 0;
    return builder->Progress(device, percent, total);
}

bool BuildContext::ProgressRaw(Device* device, int percent, int extra) {
    if (!builder) return true;
    return builder->Progress(device, percent, extra);
}

bool BuildContext::SetPreviewPacket(Device* device, PacketRef packet) {
    if (!results || !device) return false;
    return results->doGetDevice(device).SetPreviewPacket(std::move(packet));
}

PacketRef BuildContext::GetCoordinatePacket(Device* device) {
    if (!results || !device) return PacketRef();
    PacketRef p = results->doGetDevice(device).GetPacket(RESULT_SLOT_COORDINATE, 0);
    if (p) p->SetPageable(false);
    return p;
}
