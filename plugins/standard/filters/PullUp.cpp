/*
 * Forwards one of two incoming packets to the single output: the one on input 1 when that input
 * delivers, otherwise the one on input 0. The record methods handle the tag, the version byte and
 * the base record in the same order, so what Save writes Load can read back.
 */
#include "plugins/standard/filters/PullUp.h"

#include <utility>

#include "core/io/BinaryStream.h"
#include "core/world/BuildContext.h"
#include "plugins/standard/devices/CorvexDevice.h"

PullUp::PullUp() {
    SetIdentity(kTag, &Corvex::CreateDevice<PullUp>, &Corvex::DestroyDevice);
    // Mask 0: every port takes any kind of packet.
    SetupPorts(2, 1, 0);
    inputs[0]->SetName("Reference Input");
    inputs[1]->SetName("Over-ride Input");
    inputs[1]->style = PORT_STYLE_HIGHLIGHT;
}

const char* PullUp::GetDescription() const {
    return "The pull-up chooses between two heightfields based on connection. The override input is used if it is "
           "hooked up, otherwise the reference input is.";
}

const char* PullUp::GetInputName(int i) const { return i == 1 ? "Over-ride Input" : "Reference Input"; }

bool PullUp::Load(Tellurix::BinaryReader& in) {
    if (!Corvex::ReadRecordTag(*this, in)) return false;
    uint8_t version = 0;
    if (!in.Read(version)) return false;
    return LoadBase(in);
}

bool PullUp::Save(Tellurix::BinaryWriter& out) {
    return Corvex::WriteRecordTag(*this, out) && out.Write<uint8_t>(kRecordVersion) && SaveBase(out);
}

bool PullUp::Activate(BuildContext& context) {
    // Both inputs are retrieved before the choice, so input 0 is asked for its packet even when
    // input 1 wins. The build fails when neither delivers.
    PacketRef over = RetrieveInput(1, context);
    PacketRef reference = RetrieveInput(0, context);
    if (over) SetOutput(std::move(over), 0, context);
    else if (reference) SetOutput(std::move(reference), 0, context);
    else return false;
    return true;
}
