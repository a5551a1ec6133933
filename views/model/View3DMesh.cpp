/*
 * Converts one packet into a mesh in the cache, together with the display values that belong to
 * it. The packet type picks the branch; height fields, bitmaps and terrain combos above the size
 * limit are resampled first, while mesh packets go in as they are. An id of 0 in the result means
 * that no mesh was made, whatever the state says.
 */
#include "views/model/View3DMesh.h"

#include <algorithm>

#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/packet/TerrainComboPacket.h"

namespace Tellurix {

namespace {

// Grows with the area's width along x: a width of 10 gives (0.1 + 0.02) * 0.5 = 0.06. The constant
// keeps the step at 0.01 for an area of no width.
float PanStepOf(const WorldArea& area) { return ((area.x1 - area.x0) * 0.01f + 0.02f) * 0.5f; }

void RangeOf(const HField& field, MeshDisplayState& state) {
    state.rangeKnown = true;
    field.GetMinMax(state.lowest, state.highest);
}

} // namespace

// A limit below 1 means no limit. Otherwise one scale brings the longer side to the limit and
// keeps the proportions: 1024 x 512 with limit 256 becomes 256 x 128. The lower bound of 1 keeps a
// very narrow grid from losing a whole dimension.
MeshGridSize MeshGridSizeFor(int width, int height, int limit) {
    if (limit < 1 || (limit >= width && limit >= height)) return {width, height, false};
    const double s = double(limit) / double(std::max(width, height));
    return {std::max(1, int(width * s)), std::max(1, int(height * s)), true};
}

BuiltMesh BuildMeshFromPacket(GLMeshCache& cache, PacketRef packet, const MeshRequestSettings& settings) {
    BuiltMesh out;
    if (!packet) return out;
    MeshDisplayState& state = out.state;
    state.flat = settings.flatPreference && (packet->displayHint & 1);
    state.unlit = state.flat;
    state.centred = true;
    state.packetType = packet->GetType();
    PinnedPacketRef pin(packet);
    switch (packet->GetType()) {
    case PACKET_HEIGHTFIELD: {
        HFieldRef field = CastToHField(packet);
        const MeshGridSize size = MeshGridSizeFor(field->Width(), field->Height(), settings.sizeLimit);
        PacketRef meshed = size.reduced ? PacketRef(ResampleHField(field, size.width, size.height)) : PacketRef(field);
        out.id = cache.AddHeightfield(meshed, state.flat, settings.display);
        // Range and pan step come from the full field, not the resampled one, so the size limit
        // does not alter them.
        RangeOf(*field, state);
        state.panStep = PanStepOf(field->area);
        break;
    }
    case PACKET_BITMAP: {
        BMPacketRef bitmap = CastToBMPacket(packet);
        // Bitmaps are flat and unlit whatever the preference or the packet's hint says.
        state.flat = state.unlit = true;
        const MeshGridSize size = MeshGridSizeFor(bitmap->Width(), bitmap->Height(), settings.sizeLimit);
        PacketRef shown = size.reduced ? PacketRef(ResampleBMPacket(bitmap, size.width, size.height)) : PacketRef(bitmap);
        out.id = cache.AddBitmapPacket(shown);
        state.panStep = PanStepOf(bitmap->area);
        break;
    }
    case PACKET_TERRAIN_COMBO: {
        TerrainComboRef combo = CastToTerrainComboPacket(packet);
        state.flat = false;
        state.unlit = (packet->displayHint & 2) != 0;
        // Without a height field there is nothing to build, and the id stays 0.
        if (!combo->heightfield) break;
        TerrainComboRef reduced = ResampleTerrainCombo(combo, settings.sizeLimit);
        // An empty result from the resampling means that the combo is used as it is.
        const TerrainComboRef& meshed = reduced ? reduced : combo;
        PacketRef field = meshed->heightfield, bitmap = meshed->bitmap;
        // The lambda borrows field and bitmap by reference, so it must run before this case ends.
        out.id = cache.AddBuilt(0, [&](GLMesh& record) {
            cache.BuildHeightfieldMesh(record, field);
            record.texture = cache.CreateTextureFromBitmapPacket(bitmap);
        });
        RangeOf(*combo->heightfield, state);
        state.panStep = PanStepOf(combo->heightfield->area);
        break;
    }
    case PACKET_MESH:
        // Mesh packets keep the default pan step and leave rangeKnown false, as no height field
        // supplies a range.
        state.centred = false;
        out.id = cache.AddMeshPacket(packet);
        break;
    default:
        break;
    }
    return out;
}

} // namespace Tellurix
