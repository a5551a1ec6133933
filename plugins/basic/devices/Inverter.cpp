#include "plugins/basic/devices/Inverter.h"

#include <utility>

#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"

void InvertValues(float* values, uint64_t n) {
    if (!values) return;
    for (uint64_t i = 0; i < n; ++i) values[i] = 1.0f - values[i];
}

void InvertColours(rgb96_data_element* cells, uint64_t n) {
    if (!cells) return;
    for (uint64_t i = 0; i < n; ++i) {
        cells[i].r = 1.0f - cells[i].r;
        cells[i].g = 1.0f - cells[i].g;
        cells[i].b = 1.0f - cells[i].b;
    }
}

Inverter::Inverter() : BasicDevice(kTag, &Brisel::CreateDevice<Inverter>, kRecordVersion) {
    SetupPorts(1, 1, PACKET_HEIGHTFIELD | PACKET_BITMAP);
}

bool Inverter::Activate(BuildContext& context) {
    PacketRef input = RetrieveInput(0, context);
    if (!input) return false;
    if (HFieldRef h = CastToHField(input)) {
        InvertValues(h->cells, h->CellCount());
    } else if (BMPacketRef b = CastToBMPacket(input)) {
        InvertColours(b->cells, b->CellCount());
    } else {
        return false;
    }
    SetOutput(std::move(input), 0, context);
    return true;
}
