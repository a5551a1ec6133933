#pragma once
// A field-or-constant sampler: the cell of a heightfield where one is given, else a constant.
// Header-only; shared by the layout shapes and the standard library.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/packet/HField.h"
#include "core/packet/PacketRef.h"

class BreakupSource {
public:
    BreakupSource() = default;

    // Samples field (pinned for as long as it is held) or, for null or a field without cells,
    // the constant. Paging the field in may throw (Tellurix::TXException family); the source
    // then holds no field.
    void Assign(const HFieldRef& field, float value)
    {
        pinned.Reset();
        cells = nullptr;
        width = height = 0;
        constant = value;
        if (!field)
            return;
        PinnedPacketRef pin(field);
        const HField* hf = static_cast<const HField*>(pin.Get());
        if (!hf->HasCells() || hf->Width() <= 0 || hf->Height() <= 0)
            return;
        cells = hf->cells;
        width = hf->Width();
        height = hf->Height();
        pinned = std::move(pin);
    }

    // The cell at (row, column), rows of the field's own width. A field of another size than
    // the grid being built must not be read past its end: positions outside it read the
    // nearest edge cell.
    float Read(int row, int column) const
    {
        if (!cells)
            return constant;
        row = row < 0 ? 0 : (row >= height ? height - 1 : row);
        column = column < 0 ? 0 : (column >= width ? width - 1 : column);
        return cells[static_cast<size_t>(column) + static_cast<size_t>(row) * static_cast<size_t>(width)];
    }
    float operator()(int row, int column) const { return Read(row, column); }

    bool HasField() const { return cells != nullptr; }
    float Constant() const { return constant; }

private:
    PinnedPacketRef pinned;
    const float* cells = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    float constant = 0.0f;
};
