/*
 * Passes one of several inputs through to a single output, with the number of inputs set by a
 * parameter. Loading, copying and editing can each change that count, so each path has to bring
 * the ports and the choice back into line with it. Activate then reads just the chosen input.
 */
#include "plugins/basic/devices/RoutePicker.h"

#include <algorithm>
#include <utility>

#include "plugins/basic/devices/VariablePorts.h"

namespace {

constexpr const char* kCount = "Number of Inputs";
constexpr const char* kChoice = "Input Choice";
// Load and EditParameters share this description, so both work with the same parameters and
// limits.
constexpr Brisel::CountedPorts kPorts{kCount, kChoice, PK_INPUT, MultiChooser::kMinPorts, MultiChooser::kMaxPorts};

} // namespace

MultiChooser::MultiChooser() : BasicDevice(kTag, &Brisel::CreateDevice<MultiChooser>, kRecordVersion) {
    SetupPorts(2, 1, 0);
    Brisel::MarkOptional(*this, PK_INPUT);
    AddParameter(Parameter::Integer(kCount, 2, kMinPorts, kMaxPorts, "Determines how many input ports should there be."),
                 PF_NO_PORT);
    AddParameter(Parameter::Integer(kChoice, 0, 0, 1, "Selects which input port should be passed on to the output."));
}

bool MultiChooser::Load(Tellurix::BinaryReader& in) {
    const Brisel::CountedRanges saved = Brisel::WidenForLoad(*this, kPorts);
    // Cleared before each load so that a flag left by an earlier load is not mistaken for this
    // one. AfterLoad sets it; if it is still false afterwards, the saved ranges are put back.
    loadedBase = false;
    const bool ok = BasicDevice::Load(in);
    if (!loadedBase) Brisel::RestoreRanges(*this, kPorts, saved);
    return ok;
}

void MultiChooser::AfterLoad(uint8_t) {
    loadedBase = true;
    const int n = Brisel::ClampedCount(*this, kCount, kMinPorts, kMaxPorts, InputCount());
    // The ports are rebuilt first, then marked optional, since marking has to cover the inputs
    // that now exist.
    SetupPorts(n, 1, 0);
    Brisel::MarkOptional(*this, PK_INPUT);
    Brisel::LimitChoice(*this, kChoice, n);
}

void MultiChooser::CopyFrom(Device* other) {
    // Copying from itself or from nothing leaves the device as it is.
    if (!other || other == this) return;
    BasicDevice::CopyFrom(other);
    const int n = Brisel::ClampedCount(*this, kCount, kMinPorts, kMaxPorts, InputCount());
    ResizePorts(n, 1, 0);
    Brisel::MarkOptional(*this, PK_INPUT);
    Brisel::LimitChoice(*this, kChoice, n);
}

bool MultiChooser::EditParameters() {
    return Brisel::EditCountedPorts(*this, kPorts, [this] { return BasicDevice::EditParameters(); },
                                    [this](int n) { ResizePorts(n, 1, 0); });
}

bool MultiChooser::Activate(BuildContext& context) {
    // With 3 inputs a stored choice of 5 selects input 2. The inner max keeps the upper bound from
    // falling below 0, which std::clamp does not permit.
    const int choice = std::clamp(GetIntParameter(kChoice), 0, std::max(InputCount() - 1, 0));
    PacketRef packet = ReadInput(choice, context).Ref();   // passed on unchanged: shared, not copied
    if (!packet) return false;
    SetOutput(std::move(packet), 0, context);
    return true;
}
