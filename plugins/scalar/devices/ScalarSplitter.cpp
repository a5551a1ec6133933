#include "plugins/scalar/devices/ScalarSplitter.h"

#include "core/device/SplitterEdit.h"

ScalarSplitter::ScalarSplitter() : ScalmirDevice(kTag, &Scalmir::CreateDevice<ScalarSplitter>) {
    AddParameter(Parameter::Integer("Outputs", 3, kMinOutputs, kMaxOutputs), PF_NO_PORT);
    SetupPorts(1, 3, 0);
}

void ScalarSplitter::RebuildPorts(int outputCount) {
    // Resized rather than made anew: a preset loaded onto a linked splitter keeps the links
    // of the outputs it keeps.
    ResizePorts(1, outputCount, typeMask);
    inputs[0]->acceptedTypes = 0;
    for (OutputPort* p : outputs) p->acceptedTypes = typeMask;
}

bool ScalarSplitter::Load(Tellurix::BinaryReader& in) {
    uint8_t version = 0;
    if (!Scalmir::ReadRecordHead(*this, in, version)) return false;
    int32_t mask = typeMask;
    // Version 2 carries the mask; version 1 keeps the one the device has.
    if (version == 2 && !in.Read(mask)) return false;
    if (!Scalmir::LoadBaseOrKeep(*this, in)) return false;
    typeMask = mask;
    RebuildPorts(Tellurix::HeldSplitterOutputs(*this, "Outputs", kMinOutputs, kMaxOutputs));
    return true;
}

bool ScalarSplitter::Save(Tellurix::BinaryWriter& out) {
    return Scalmir::WriteRecordHead(*this, out, kRecordVersion) && out.Write<int32_t>(typeMask) && SaveBase(out);
}

bool ScalarSplitter::EditParameters() {
    const bool ok = Tellurix::EditSplitterOutputs(*this, "Outputs", kMinOutputs, kMaxOutputs, typeMask);
    if (ok && !inputs.empty()) inputs[0]->acceptedTypes = 0;
    return ok;
}

void ScalarSplitter::CopyFrom(Device* other) {
    if (!other || other == this) return;
    if (auto* source = dynamic_cast<ScalarSplitter*>(other)) typeMask = source->typeMask;
    SetupPorts(other->InputCount(), other->OutputCount(), typeMask);
    if (!inputs.empty()) inputs[0]->acceptedTypes = 0;
    Device::CopyFrom(other);
}

void ScalarSplitter::OnPortLinkChanged(int index, int kind, bool connected) {
    if (kind != PK_INPUT || index != 0 || !connected || inputs.empty()) return;
    const Port* upstream = inputs[0]->GetConnectedPort();
    if (!upstream) return;
    typeMask = upstream->acceptedTypes;
    for (int i = 0; i < OutputCount(); ++i) SetOutputType(i, typeMask);
}

bool ScalarSplitter::Activate(BuildContext& context) {
    PacketRef input = RetrieveInput(0, context);
    if (!input) return false;
    // The input is the device's own copy: the last output takes it, the others clones.
    const int n = OutputCount();
    for (int i = 0; i + 1 < n; ++i) SetOutput(input->Clone(), i, context);
    if (n > 0) SetOutput(std::move(input), n - 1, context);
    return true;
}
