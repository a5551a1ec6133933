/*
 * Outputs a mirrored copy of its input packet. Activate clones the input to get a target of the
 * same kind, and FlipInto then overwrites the clone's cells from the untouched input through
 * FlipCells. With both switches off the clone goes out unflipped.
 */
#include "plugins/basic/devices/Flipper.h"

#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"

namespace {

template <class P>
void FlipInto(const P& source, P& target, bool horizontal, bool vertical) {
    // A missing cell array or a differing count leaves the target as it was.
    if (!source.cells || !target.cells || target.CellCount() != source.CellCount()) return;
    FlipCells(source.cells, target.cells, source.Width(), source.Height(), horizontal, vertical);
}

} // namespace

Flipper::Flipper() : BasicDevice(kTag, &Brisel::CreateDevice<Flipper>, kRecordVersion) {
    SetupPorts(1, 1, PACKET_HEIGHTFIELD | PACKET_BITMAP);
    AddParameter(Parameter::Boolean("Flip Horizontally", false));
    AddParameter(Parameter::Boolean("Flip Vertically", false));
}

bool Flipper::Activate(BuildContext& context) {
    PacketRef input = RetrieveInput(0, context);
    if (!input) return false;
    const int type = input->GetType();
    // The casts below rely on this check, since the packet's kind alone selects the cell type.
    if (type != PACKET_HEIGHTFIELD && type != PACKET_BITMAP) return false;
    PacketRef flipped = input->Clone();
    if (!flipped) return false;
    const bool h = GetBoolParameter("Flip Horizontally") != 0;
    const bool v = GetBoolParameter("Flip Vertically") != 0;
    if (h || v) {
        if (type == PACKET_HEIGHTFIELD)
            FlipInto(*static_cast<HField*>(input.Get()), *static_cast<HField*>(flipped.Get()), h, v);
        else
            FlipInto(*static_cast<BMPacket*>(input.Get()), *static_cast<BMPacket*>(flipped.Get()), h, v);
    }
    input.Reset();
    SetOutput(std::move(flipped), 0, context);
    return true;
}
