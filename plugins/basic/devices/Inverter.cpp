/*
 * Replaces each height or colour channel v by 1 - v. Activate obtains the input and output packets
 * as one pass, picks the heightfield or the bitmap routine by the packet's type, and runs it over
 * bands of cells, on several threads if the build allows.
 */
#include "plugins/basic/devices/Inverter.h"

#include <utility>

#include "core/device/CellBands.h"
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"

// Each cell depends on its own input alone, so bands can run in any order.
void InvertValues(const float* in, float* out, uint64_t n) {
    if (!in || !out) return;
    for (uint64_t i = 0; i < n; ++i) out[i] = 1.0f - in[i];
}

void InvertColours(const rgb96_data_element* in, rgb96_data_element* out, uint64_t n) {
    if (!in || !out) return;
    for (uint64_t i = 0; i < n; ++i) {
        out[i].r = 1.0f - in[i].r;
        out[i].g = 1.0f - in[i].g;
        out[i].b = 1.0f - in[i].b;
    }
}

Inverter::Inverter() : BasicDevice(kTag, &Brisel::CreateDevice<Inverter>, kRecordVersion) {
    SetupPorts(1, 1, PACKET_HEIGHTFIELD | PACKET_BITMAP);
}

bool Inverter::Activate(BuildContext& context) {
    GridPass pass;
    if (!InputPass(0, context, pass) || !pass.out) return false;
    const bool threads = context.threadsAllowed;
    if (const HField* in = pass.In<HField>()) {
        const float* from = in->cells;
        float* to = pass.Out<HField>()->cells;
        Tellurix::ForCellBands(in->CellCount(), threads, [=](uint64_t begin, uint64_t end) {
            // A null base stays null instead of being offset by `begin`; otherwise the null test
            // in InvertValues would miss it in later bands.
            InvertValues(from ? from + begin : nullptr, to ? to + begin : nullptr, end - begin);
        });
    } else {
        // Whatever is not a heightfield is taken for a bitmap, so this branch relies on InputPass
        // having turned away other kinds.
        const BMPacket* bin = pass.In<BMPacket>();
        const rgb96_data_element* from = bin->cells;
        rgb96_data_element* to = pass.Out<BMPacket>()->cells;
        Tellurix::ForCellBands(bin->CellCount(), threads, [=](uint64_t begin, uint64_t end) {
            InvertColours(from ? from + begin : nullptr, to ? to + begin : nullptr, end - begin);
        });
    }
    SetOutput(std::move(pass.out), 0, context);
    return true;
}
