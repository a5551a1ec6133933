/*
 * Holds the shared behaviour of several device roles. Selectors get new, cleared heightfields as
 * outputs, and output devices copy their build settings along with the base state. Parameter
 * devices answer preview questions by passing them downstream through their output ports, with a
 * depth count bounding the recursion.
 */
#include "core/device/RoleBases.h"

#include "core/device/DeviceWorldHooks.h"
#include "core/device/Output.h"
#include "core/packet/HField.h"

namespace {

bool FreshHeightfields(std::vector<PacketRef>& outputs, BuildContext& context) {
    const WorldArea* area = Tellurix::WorldHooks::ContextArea(context);
    for (PacketRef& slot : outputs) {
        HFieldRef h = HField::CreateWithArea(area);
        h->Clear();
        slot = h;
    }
    return true;
}

// Preview chains follow links downstream; the world refuses cycles, and this bound keeps a
// damaged graph from exhausting the stack.
constexpr int kMaxPreviewDepth = 256;
// Counted per thread and shared by both preview functions, so a chain that mixes them is still
// bounded.
thread_local int previewDepth = 0;

struct DepthGuard {
    DepthGuard() { ++previewDepth; }
    ~DepthGuard() { --previewDepth; }
    // The constructor has already counted the current call, so 256 nested calls pass and the 257th
    // is refused.
    bool TooDeep() const { return previewDepth > kMaxPreviewDepth; }
};

} // namespace

bool Selector::PrepareOutputs(std::vector<PacketRef>& outputs, BuildContext& context) {
    return FreshHeightfields(outputs, context);
}

PacketRef ParamDevice::GetPreviewPacket(int resultSet) {
    DepthGuard guard;
    if (guard.TooDeep()) return PacketRef();
    for (OutputPort* out : outputs) {
        Device* d = out->GetConnectedDevice();
        if (!d) continue;
        // A previewable consumer's answer is final, even an empty one; only an empty answer from a
        // non-previewable consumer moves on to the next output.
        if (d->IsPreviewable()) return d->GetPreviewPacket(resultSet);
        PacketRef p = d->GetPreviewPacket(resultSet);
        if (p) return p;
    }
    return PacketRef();
}

Device* ParamDevice::GetPreviewTarget() {
    DepthGuard guard;
    if (guard.TooDeep()) return this;
    for (OutputPort* out : outputs)
        if (Device* d = out->GetConnectedDevice()) return d->GetPreviewTarget();
    return this;
}

void Output::CopyFrom(Device* other) {
    if (!other || other == this) return;
    if (auto* o = dynamic_cast<Output*>(other)) {
        writeEveryBuild = o->writeEveryBuild;
        tiledBuilds = o->tiledBuilds;
    }
    Device::CopyFrom(other);
}
