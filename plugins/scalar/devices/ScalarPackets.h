#pragma once
// Parameter packets as the scalar devices make and take them.
#include "core/device/Device.h"
#include "core/packet/ParamPacket.h"

namespace Scalmir {

// A new parameter packet holding a parameter of this type, value and range; null when the
// packet core cannot make one.
ParamPacketRef MakeValuePacket(int32_t type, ParameterValue value, ParameterValue minimum, ParameterValue maximum);

// Input i as the device's own packet when it is a parameter packet of a float parameter;
// otherwise (missing, another packet type, another parameter type) null.
ParamPacketRef RetrieveFloatInput(Device& device, int i, BuildContext& context);

} // namespace Scalmir
