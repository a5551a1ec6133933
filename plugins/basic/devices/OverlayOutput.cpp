/*
 * Prepares the preview of a terrain with an image laid over it. GetFirstPacket takes the terrain
 * from the first input and an optional overlay from the second; a bitmap is used directly, while a
 * heightfield is first coloured by MaskColors with a snapshot of the document's colour table.
 * Terrain and bitmap then travel together in a combo packet. Without a usable overlay the terrain
 * is returned alone, and without a terrain the result is empty.
 */
#include "plugins/basic/devices/OverlayOutput.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/CoreInterfaces.h"
#include "core/GlobalAccess.h"
#include "core/device/DeviceBuild.h"
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/packet/TerrainComboPacket.h"

namespace Brisel {

BMPacketRef MaskColors(const HFieldRef& terrain, const HFieldRef& mask, int mode, float ambient,
                       const std::vector<uint32_t>& table) {
    // The loop reads terrain and mask with the same index, so differing grids have to be rejected
    // before it starts.
    Tellurix::RequireSameGrid(terrain, mask, "overlay mask");
    BMPacketRef out = BMPacket::CreateWithArea(terrain->area);
    if (!out->HasCells() || !mask->HasCells() || !terrain->HasCells()) return out;
    const bool blend = mode != 0 && !table.empty();
    const size_t n = table.size();
    for (uint64_t i = 0; i < out->CellCount(); ++i) {
        const float l = mask->cells[i];
        // Ambient lifts the dark end of the mask: with ambient 0.2, a mask of 0 gives 0.2, 0.5
        // gives 0.6 and 1 stays 1.
        const float m = (1.0f - ambient) * l + ambient;
        rgb96_data_element& c = out->cells[i];
        if (!blend) {
            c = {m, m, m};
            continue;
        }
        // Heights outside 0..1 (and NaN) would index past the table.
        float hgt = terrain->cells[i];
        // NaN is replaced before the clamp because std::clamp would return it unchanged, and
        // converting NaN to an index is undefined.
        hgt = std::isnan(hgt) ? 0.0f : std::clamp(hgt, 0.0f, 1.0f);
        // With 256 entries a height of 0.5 gives 127.5 and so entry 127, and a height of 1 gives
        // entry 255. The outer min keeps the index valid when a very large n - 1 rounds up in
        // single precision.
        const uint32_t e = table[std::min(static_cast<size_t>(static_cast<float>(n - 1) * hgt), n - 1)];
        // Entries are unpacked as 0xRRGGBB; the top byte is ignored.
        const float t[3] = {static_cast<float>((e >> 16) & 0xFF) / 255.0f, static_cast<float>((e >> 8) & 0xFF) / 255.0f,
                            static_cast<float>(e & 0xFF) / 255.0f};
        // The mask also serves as the blend weight: at l = 0 the table colour shows unchanged, at
        // l = 1 the result is m, which is then 1, so full mask turns white.
        c.r = (m - t[0]) * l + t[0];
        c.g = (m - t[1]) * l + t[1];
        c.b = (m - t[2]) * l + t[2];
    }
    return out;
}

} // namespace Brisel

namespace {

// A copy of the document's current table, so that the build reads one consistent table.
std::vector<uint32_t> ColorTableSnapshot() {
    std::vector<uint32_t> table;
    GlobalAccess* ga = Tellurix::GetGlobalAccess();
    if (!ga || !ga->app) return table;
    const uint32_t* ramp = nullptr;
    int count = 0;
    ga->app->GetColorRamp(&ramp, &count);
    // If the ramp is missing or empty the table stays empty, and MaskColors then falls back to
    // plain grey.
    if (ramp && count > 0) table.assign(ramp, ramp + count);
    return table;
}

} // namespace

OverlayOutput::OverlayOutput() : BasicDevice(kTag, &Brisel::CreateDevice<OverlayOutput>, kRecordVersion) {
    SetupPorts(2, 0, PACKET_HEIGHTFIELD);
    inputs[0]->SetName("Primary Input");
    inputs[1]->SetName("Overlay Input");
    // SetupPorts gave both inputs the heightfield type, so the overlay port is widened afterwards
    // to admit the bitmaps that GetFirstPacket also handles.
    inputs[1]->acceptedTypes = PACKET_HEIGHTFIELD | PACKET_BITMAP;
    AddParameter(Parameter::Choice("Mask Colors", 1, {"Replace with Mask", "Blend colors with Mask"}));
    AddParameter(Parameter::Float("Mask Ambient", 0.0f, 0.0f, 1.0f));
}

bool OverlayOutput::EditParameters() { return Device::EditParameters(); }

PacketRef OverlayOutput::GetFirstPacket(PacketList& list) {
    HFieldRef terrain = CastToHField(list.Get(0));
    PacketRef overlay = list.Count() > 1 ? list.Get(1) : PacketRef();
    if (!terrain) return PacketRef();
    BMPacketRef bitmap;
    if (HFieldRef mask = CastToHField(overlay))
        bitmap = Brisel::MaskColors(terrain, mask, GetIntParameter("Mask Colors"), GetFloatParameter("Mask Ambient"),
                                    ColorTableSnapshot());
    else
        bitmap = CastToBMPacket(overlay);
    if (!bitmap) return terrain;
    TerrainComboRef combo = TerrainComboPacket::Create();
    if (!combo) return terrain;
    // A bitmap exists here only if an overlay was supplied, so overlay can be dereferenced. The
    // combo inherits its display hint with the lowest bit cleared.
    combo->displayHint = overlay->displayHint & ~1;
    combo->SetHeightfield(terrain);
    combo->SetBitmap(bitmap);
    return combo;
}
