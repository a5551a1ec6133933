#pragma once
// What every device build receives: the grid and world area to build, the flags that say
// what kind of build this is, the builder to report progress to and the result set that
// holds the packets. A value type: builders copy it for each device.
#include "core/packet/PacketRef.h"
#include "core/packet/WorldArea.h"

class Device;
class DeviceWorldBuilder;
class BuildResultSet;
struct WorldSettings;
namespace Tellurix { struct RenderExtent; }

// Handed to code that may take long over a packet (device builds, packet loading).
class PacketContext {
public:
    virtual ~PacketContext() = default;
    // Reports done out of total; true means go on.
    virtual bool Progress(Device* device, int done, int total) = 0;
    // Reports a percentage directly; true means go on.
    virtual bool ProgressRaw(Device* device, int percent, int extra) = 0;
};

class BuildContext : public PacketContext {
public:
    // An empty area (0 x 0 over (0, 0)-(1, 1), elevations 0, steps 1) and every flag false.
    explicit BuildContext(DeviceWorldBuilder* builder = nullptr, BuildResultSet* results = nullptr)
        : builder(builder), results(results) {}
    BuildContext(const BuildContext&) = default;
    BuildContext& operator=(const BuildContext&) = default;

    // The area from the extent's rectangle and resolution, with the world's elevations.
    void SetupFromExtent(const Tellurix::RenderExtent& extent, const WorldSettings& settings);

    // Without a builder: true. Otherwise the builder's Progress with done * 100 / total
    // (integer, truncated); a total of 0 or less reports 0 percent.
    bool Progress(Device* device, int done, int total) override;
    bool ProgressRaw(Device* device, int percent, int extra) override;

    // Stores the packet as the device's preview packet in `results` (false without results).
    bool SetPreviewPacket(Device* device, PacketRef packet);
    // The device's coordinate packet in `results`, resident and not pageable; null when none.
    PacketRef GetCoordinatePacket(Device* device);

    WorldArea area;
    bool tiled = false;            // one tile of a tiled build: outputs neither build nor write
    bool threadsAllowed = false;   // a device may split its own work over the pool
    bool keepBuiltMacros = false;  // a built macro answers built without building again
    bool finalBuild = false;       // outputs rebuild and write when set to write on builds
    bool handOnOutputs = false;    // built outputs move on to their consumers
    bool reserved = false;         // set by normal and preview builds; nothing reads it
    bool terminal = false;         // per device: nothing of this build consumes its outputs
    DeviceWorldBuilder* builder = nullptr;   // may be null: no progress is reported
    BuildResultSet* results = nullptr;
};
