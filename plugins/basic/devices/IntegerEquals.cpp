/*
 * Compares the whole number carried by an incoming parameter packet with a stored one and sends
 * the answer on as a boolean packet. Activate checks the packet kind, then the kind of the
 * parameter inside, and hands the one result both to the deferred display write and to the output.
 */
#include "plugins/basic/devices/IntegerEquals.h"

#include "core/packet/ParamPacket.h"
#include "core/world/BuildContext.h"

Equals::Equals() : BasicDevice(kTag, &Brisel::CreateDevice<Equals>, kRecordVersion) {
    SetupPorts(1, 1, PACKET_PARAMETER | PACKET_SCALAR);
    // 0x10 is kept as stored; the host reads only 0x1 (no port) and 0x8 (shown disabled).
    AddParameter(Parameter::Boolean("Current Evaluation", false), PF_NO_PORT | PF_SHOW_DISABLED | 0x10);
    AddParameter(Parameter("Comparison Value", PT_INTEGER, ParameterValue::Int(0), ParameterValue::Int(0),
                           ParameterValue::Int(65535), PS_HIDE_SLIDER));
    // The indices 0 and 1 follow the order of the AddParameter calls above.
    Brisel::DescribeParameter(*this, 0, "Does the input value equal the comparison value?");
    Brisel::DescribeParameter(*this, 1, "Value to compare the input parameter to.");
}

bool Equals::Activate(BuildContext& context) {
    const int32_t c = GetIntParameter("Comparison Value");
    PacketRef input = RetrieveInput(0, context);
    // The packet kind must be checked before the static_cast below, which does no checking itself.
    if (!input || input->GetType() != PACKET_PARAMETER) return false;
    const Parameter& carried = static_cast<const ParamPacket*>(input.Get())->parameter;
    if (carried.type != PT_INTEGER && carried.type != PT_CHOICE) return false;
    const bool r = carried.value.i == c;
    // `carried` refers into this packet, so the comparison has to be finished before the reference
    // is dropped.
    input.Reset();
    shownResult.Post(*this, ParameterValue::Bool(r));

    ParamPacketRef output = ParamPacket::Create();
    output->parameter.type = PT_BOOLEAN;
    output->parameter.value = ParameterValue::Bool(r);
    SetOutput(std::move(output), 0, context);
    return true;
}
