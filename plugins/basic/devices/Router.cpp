/*
 * Hands one input packet to the output chosen by a parameter and keeps three things in step: the
 * number of outputs, the count parameter and the range of the choice. The constructor, loading and
 * copying set up fresh ports, while an accepted edit resizes the existing ones. Loading and
 * copying meet in RebuildPorts, which trusts the ports to the stored count only after clamping it.
 */
#include "plugins/basic/devices/Router.h"

#include <algorithm>
#include <utility>

#include "plugins/basic/devices/VariablePorts.h"

namespace {

constexpr const char* kOutputCount = "Number of Outputs";
constexpr const char* kOutputChoice = "Output Choice";
constexpr Brisel::CountedPorts kOutputPorts{kOutputCount, kOutputChoice, PK_OUTPUT, MultiSwitch::kMinPorts, MultiSwitch::kMaxPorts};

void NameOutputs(Device& d) {
    for (OutputPort* p : d.Outputs()) p->SetName("Primary Output");
}

} // namespace

MultiSwitch::MultiSwitch() : BasicDevice(kTag, &Brisel::CreateDevice<MultiSwitch>, kRecordVersion) {
    SetupPorts(1, 2, 0);
    Brisel::MarkOptional(*this, PK_OUTPUT);
    AddParameter(Parameter::Integer(kOutputCount, 2, kMinPorts, kMaxPorts, "Determines how many output ports should there be."),
                 PF_NO_PORT);
    AddParameter(Parameter::Integer(kOutputChoice, 0, 0, 1, "Selects which output port should recieve the input data."));
}

void MultiSwitch::RebuildPorts() {
    // The count must be settled first, since the ports and the choice limit both follow from it: a
    // count of 5 gives five outputs and choices 0..4.
    const int n = Brisel::ClampedCount(*this, kOutputCount, kMinPorts, kMaxPorts, OutputCount());
    SetupPorts(1, n, 0);
    Brisel::MarkOptional(*this, PK_OUTPUT);
    Brisel::LimitChoice(*this, kOutputChoice, n);
}

bool MultiSwitch::Load(Tellurix::BinaryReader& in) {
    // The ranges are widened before the record is read and the old ones kept in case it is
    // refused.
    const Brisel::CountedRanges saved = Brisel::WidenForLoad(*this, kOutputPorts);
    loadedBase = false;
    const bool ok = BasicDevice::Load(in);
    // The flag is still false when AfterLoad never ran, so nothing has refitted the ranges and the
    // saved ones go back.
    if (!loadedBase) Brisel::RestoreRanges(*this, kOutputPorts, saved);
    return ok;
}

void MultiSwitch::AfterLoad(uint8_t) {
    loadedBase = true;
    RebuildPorts();
}

void MultiSwitch::CopyFrom(Device* other) {
    if (!other || other == this) return;
    BasicDevice::CopyFrom(other);
    RebuildPorts();
}

bool MultiSwitch::EditParameters() {
    return Brisel::EditCountedPorts(*this, kOutputPorts, [this] { return BasicDevice::EditParameters(); },
                                    [this](int n) {
                                        ResizePorts(1, n, 0);
                                        NameOutputs(*this);
                                    });
}

bool MultiSwitch::Activate(BuildContext& context) {
    PacketRef packet = ReadInput(0, context).Ref();   // passed on unchanged: shared, not copied
    if (!packet) return false;
    // With 2 outputs a stored choice of 5 becomes 1. The inner max keeps the upper bound at 0 or
    // more, as std::clamp needs ordered bounds.
    const int choice = std::clamp(GetIntParameter(kOutputChoice), 0, std::max(OutputCount() - 1, 0));
    SetOutput(std::move(packet), choice, context);
    return true;
}
