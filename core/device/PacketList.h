#pragma once
// The packets handed to an output device's Write: one pinned packet per input port.
#include <atomic>
#include <cstdint>
#include <vector>

#include "core/packet/PacketRef.h"

class Device;

class PacketList {
public:
    enum Mode : int32_t { SingleBuild = 0, OneTile = 1 };

    PacketList() = default;
    // One empty slot per input port of the device, tile (0, 0).
    PacketList(const Device* device, int mode);

    int Count() const { return static_cast<int>(packets.size()); }
    // Packet i with one reference added; null past the end.
    PacketRef Get(int i) const;

    // Whether the build that hands the list on is stopping; a long write looks between its
    // bands and gives up, leaving the file it would replace as it was.
    bool Stopping() const { return stop && stop->load(std::memory_order_relaxed); }

    int32_t mode = SingleBuild;
    int32_t tileX = 0;
    int32_t tileY = 0;
    std::vector<PinnedPacketRef> packets;
    const std::atomic<bool>* stop = nullptr;   // the stopping build's flag; null: never stops
};
