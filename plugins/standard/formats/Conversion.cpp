/*
 * Turns colour bitmaps into heightfields and back, each function casting its source, dropping its
 * own first reference, pinning the source and filling a new packet cell by cell, or with zeros
 * when the source has no cells.
 */
#include "plugins/standard/formats/Conversion.h"

#include <cstring>

#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"

HFieldRef BitmapToHField(PacketRef bitmap) {
    BMPacketRef src = CastToBMPacket(bitmap);
    bitmap.Reset();
    if (!src) return HFieldRef();
    // The pin lasts until return, covering the loop that reads `cells` directly.
    PinnedPacketRef pin(src);
    HFieldRef dst = HField::CreateWithArea(src->area);
    const uint64_t n = src->CellCount();
    if (src->cells && dst->cells)
        for (uint64_t i = 0; i < n; ++i) {
            const rgb96_data_element& c = src->cells[i];
            // The weights sum to 1, so a grey cell keeps its value up to rounding: 0.5 in all
            // three channels gives 0.5.
            dst->cells[i] = 0.7152f * c.g + 0.2126f * c.r + 0.0722f * c.b;
        }
    else if (dst->cells)
        std::memset(static_cast<void*>(dst->cells), 0, size_t(n) * sizeof(float));   // never uninitialised cells
    return dst;
}

BMPacketRef HFieldToBitmap(PacketRef heightfield) {
    HFieldRef src = CastToHField(heightfield);
    heightfield.Reset();
    if (!src) return BMPacketRef();
    PinnedPacketRef pin(src);
    BMPacketRef dst = BMPacket::CreateWithArea(src->area);
    const uint64_t n = src->CellCount();
    if (src->cells && dst->cells)
        for (uint64_t i = 0; i < n; ++i) {
            float h = src->cells[i];
            dst->cells[i] = {h, h, h};
        }
    else if (dst->cells)
        std::memset(static_cast<void*>(dst->cells), 0, size_t(n) * sizeof(rgb96_data_element));
    return dst;
}
