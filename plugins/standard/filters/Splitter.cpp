/*
 * Gives a clone of one input packet to each output port. The "Outputs" parameter and the port list
 * are separate state: Load rebuilds the ports from the parameter, CopyFrom takes the port counts
 * of the other device, and Activate goes by the ports alone.
 */
#include "plugins/standard/filters/Splitter.h"

#include <algorithm>

#include "core/device/Parameter.h"
#include "core/device/SplitterEdit.h"
#include "core/io/BinaryStream.h"
#include "core/world/BuildContext.h"
#include "plugins/standard/devices/CorvexDevice.h"

Splitter::Splitter() {
    SetIdentity(kTag, &Corvex::CreateDevice<Splitter>, &Corvex::DestroyDevice);
    // The count is not for other devices to drive: its port is hidden.
    AddParameter(Parameter::Integer("Outputs", 3, kMinOutputs, kMaxOutputs), PF_NO_PORT);
    // The 3 matches the default of "Outputs" above and the fallback in OutputSetting.
    SetupPorts(1, 3, PACKET_HEIGHTFIELD);
}

int Splitter::OutputSetting() {
    // A count from a damaged record would make no ports or thousands of them.
    if (!parameters.Find("Outputs")) return 3;
    return Tellurix::HeldSplitterOutputs(*this, "Outputs", kMinOutputs, kMaxOutputs);
}

bool Splitter::Load(Tellurix::BinaryReader& in) {
    if (!Corvex::ReadRecordTag(*this, in)) return false;
    uint8_t version = 0;
    if (!in.Read(version)) return false;
    const bool ok = LoadBase(in);
    // Has to follow LoadBase, which may change "Outputs". It runs even when that failed, so the
    // ports still fit the value now held.
    SetupPorts(1, OutputSetting(), PACKET_HEIGHTFIELD);
    return ok;
}

bool Splitter::Save(Tellurix::BinaryWriter& out) {
    return Corvex::WriteRecordTag(*this, out) && out.Write<uint8_t>(kRecordVersion) && SaveBase(out);
}

int Splitter::LastConnectedOutput() const { return Tellurix::LastConnectedOutput(*this); }

bool Splitter::EditParameters() {
    return Tellurix::EditSplitterOutputs(*this, "Outputs", kMinOutputs, kMaxOutputs, PACKET_HEIGHTFIELD);
}

void Splitter::CopyFrom(Device* other) {
    if (!other || other == this) return;
    SetupPorts(other->InputCount(), other->OutputCount(), PACKET_HEIGHTFIELD);
    Device::CopyFrom(other);
}

bool Splitter::Activate(BuildContext& context) {
    PacketRef input = RetrieveInput(0, context);
    if (!input) return false;
    // The input itself goes to no output, so n outputs cost n clones.
    for (int i = 0; i < OutputCount(); ++i) SetOutput(input->Clone(), i, context);
    return true;
}
