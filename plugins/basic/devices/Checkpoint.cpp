/*
 * Forwards packets from each input to the output of the same index, with a number of port pairs
 * the user can change. "Number of Ports" is the master value: loading, copying and the dialog read
 * it through PortCount, which clamps it, and then rebuild or resize the ports to match.
 */
#include "plugins/basic/devices/Checkpoint.h"

#include <algorithm>

#include "core/world/BuildContext.h"

CheckPoint::CheckPoint() : BasicDevice(kTag, &Brisel::CreateDevice<CheckPoint>, kRecordVersion) {
    SetupPorts(3, 3, 0);
    AddParameter(Parameter::Integer("Number of Ports", 3, kMinPorts, kMaxPorts), PF_NO_PORT);
}

int CheckPoint::PortCount() {
    Parameter* p = Parameters().Find("Number of Ports");
    if (!p) return InputCount();
    // A record may hold any count; ports are only ever built for the parameter's range.
    p->value.i = std::clamp(p->value.i, kMinPorts, kMaxPorts);
    return p->value.i;
}

void CheckPoint::AfterLoad(uint8_t) {
    // The constructor built three pairs; the record may ask for another number.
    const int n = PortCount();
    ResizePorts(n, n, 0);
}

void CheckPoint::CopyFrom(Device* other) {
    BasicDevice::CopyFrom(other);
    const int n = PortCount();
    SetupPorts(n, n, 0);
}

bool CheckPoint::EditParameters() {
    Parameter* p = Parameters().Find("Number of Ports");
    if (!p) return BasicDevice::EditParameters();
    int lowest = kMinPorts;
    // Ends as the highest linked index plus one: links on inputs 0 and 4 give 5, so the dialog
    // cannot drop a linked port.
    for (int i = 0; i < InputCount(); ++i)
        if (inputs[static_cast<size_t>(i)]->GetConnectedPort()) lowest = i + 1;
    p->minimum.i = lowest;
    const int before = InputCount();
    // A cancel puts the old values back, so only an accepted dialog can change the count.
    bool accepted = BasicDevice::EditParameters();
    p = Parameters().Find("Number of Ports");
    if (!p) return accepted;
    // PortCount clamps only to the fixed range, so the floor set by the links is applied again
    // here.
    const int n = std::max(PortCount(), std::min(lowest, kMaxPorts));
    p->value.i = n;
    if (n != before) {
        ResizePorts(n, n, 0);
        Changed();
        return true;
    }
    return accepted;
}

void CheckPoint::OnPortLinkChanged(int index, int kind, bool connected) {
    if (kind != PK_INPUT || index < 0 || index >= InputCount() || index >= OutputCount()) return;
    Port* upstream = connected ? inputs[static_cast<size_t>(index)]->GetConnectedPort() : nullptr;
    // An unlinked input resets its output's type to 0.
    SetOutputType(index, upstream ? upstream->acceptedTypes : 0);
}

bool CheckPoint::Activate(BuildContext& context) {
    for (int i = 0; i < InputCount(); ++i) {
        PacketRef packet = RetrieveInput(i, context);
        if (packet) SetOutput(std::move(packet), i, context);
    }
    return true;
}
