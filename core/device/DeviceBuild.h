#pragma once
// Free functions of the device build protocol (the Device members are in Device.h; all of it is
// implemented in DeviceBuild.cpp).
#include <string>

#include "core/packet/PacketRef.h"

class BuildContext;
class Device;

// Blends a device's new output o toward the previous value p through the mask m:
// o := (o - p) * m + p per cell (per channel for bitmaps, with p a bitmap or a heightfield).
// Nothing unless m is a heightfield and o and p are present; a p of another type than o is
// used only when it is a heightfield. Grids that differ from o's throw Tellurix::TXException.
void MaskBlend(PacketRef output, PacketRef previous, PacketRef mask);

namespace Tellurix {

// Throws TXException when `other` is a grid packet (heightfield or bitmap) whose size differs
// from `first`'s, so that a device never reads past the smaller grid. `what` names the packet
// in the message ("mask", "input 1"). Null packets and packets without a grid pass.
void RequireSameGrid(const PacketRef& first, const PacketRef& other, const char* what);

// Binds the calling thread to one device build: while it lives, the device's parameter
// getters and GetParameterPortPacket read the overrides of this context's result set and
// keep overridden values in this scope's own storage. Device::Build makes one; code that
// reads parameters on pool threads of the same build may make its own there.
class DeviceBuildScope {
public:
    DeviceBuildScope(const Device* device, BuildContext* context);
    ~DeviceBuildScope();
    DeviceBuildScope(const DeviceBuildScope&) = delete;
    DeviceBuildScope& operator=(const DeviceBuildScope&) = delete;

    // The context of the innermost scope of this thread for the device, or null.
    static BuildContext* ContextFor(const Device* device);

    // This build's record on the thread (defined in DeviceBuild.cpp).
    struct View;

private:
    View* view;
};

// "<ExceptionClass>: <text>" of the last failure that Device::Build turned into result 2 on
// this thread ("" before any). The builders read it right after Build answers 2.
const std::string& LastDeviceBuildFailure();

} // namespace Tellurix
