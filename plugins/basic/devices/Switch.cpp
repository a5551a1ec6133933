/*
 * Forwards one of two incoming packets by reference, with a boolean parameter making the choice in
 * Activate.
 */
#include "plugins/basic/devices/Switch.h"

#include <utility>

Switch::Switch() : BasicDevice(kTag, &Brisel::CreateDevice<Switch>, kRecordVersion) {
    SetupPorts(2, 1, 0);
    inputs[1]->style = PORT_STYLE_HIGHLIGHT;   // optional
    AddParameter(Parameter::Boolean("Input choice", false,
                                    "If enabled, passes the optional input along instead of the primary input."));
}

const char* Switch::GetInputName(int i) const {
    if (i == 1) return "Optional input";
    return BasicDevice::GetInputName(i);
}

bool Switch::Activate(BuildContext& context) {
    // Passed on unchanged: shared, not copied.
    PacketRef primary = ReadInput(0, context).Ref();
    // Both inputs are read before the choice is looked at, so the unused one is requested too.
    PacketRef optional = ReadInput(1, context).Ref();
    const bool useOptional = GetBoolParameter("Input choice") != 0;
    PacketRef chosen = useOptional ? std::move(optional) : std::move(primary);
    // Taken before the move below, after which chosen can no longer tell whether a packet was
    // there.
    const bool present = static_cast<bool>(chosen);
    SetOutput(std::move(chosen), 0, context);
    return present;
}
