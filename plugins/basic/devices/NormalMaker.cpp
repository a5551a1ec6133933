/*
 * Builds a bitmap over the same area as the input heightfield, one encoded normal per cell.
 * Activate turns the two flip switches into signs and calls NormalRow row by row; NormalRow reads
 * gradients from the shared input and writes one row of the output. The input itself is left
 * unchanged, and without a heightfield the device reports that it was not built.
 */
#include "plugins/basic/devices/NormalMaker.h"

#include <algorithm>
#include <cmath>

#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"

namespace Brisel {

void NormalRow(const HField& field, rgb96_data_element* outRow, int y, float sx, float sy) {
    const int w = field.Width();
    for (int x = 0; x < w; ++x) {
        float gx = 0.0f, gy = 0.0f;
        field.GetGradient(x, y, gx, gy);
        // The unscaled normal is (sx·gx, sy·gy, 1), so len is at least 1 for finite gradients and
        // the divisions below cannot hit zero. With gx = 0.75, gy = 0 and sx = -1, len is 1.25 and
        // the cell becomes (0.2, 0.5, 0.9); a flat cell becomes (0.5, 0.5, 1).
        const float len = std::sqrt(gx * gx + gy * gy + 1.0f);
        // A NaN cell gives NaN channels; fmin/fmax pull them into range instead of passing them on.
        auto unit = [](float v) { return std::fmin(std::fmax(v * 0.5f + 0.5f, 0.0f), 1.0f); };
        outRow[x].r = unit(sx * gx / len);
        outRow[x].g = unit(sy * gy / len);
        outRow[x].b = unit(1.0f / len);
    }
}

} // namespace Brisel

NormalMaker::NormalMaker() : BasicDevice(kTag, &Brisel::CreateDevice<NormalMaker>, kRecordVersion) {
    SetupPorts(1, 1, PACKET_HEIGHTFIELD);
    outputs[0]->acceptedTypes = PACKET_BITMAP;
    AddParameter(Parameter::Choice("Encoding Type", 0, {"R=X, G=Y, B=Z"}));
    AddParameter(Parameter::Boolean("Flip X", false));
    AddParameter(Parameter::Boolean("Flip Y", false));
}

bool NormalMaker::Activate(BuildContext& context) {
    HFieldRef input = CastToHField(RetrieveInput(0, context));
    if (!input) return false;
    BMPacketRef output = BMPacket::CreateWithArea(input->area);
    const float sx = GetBoolParameter("Flip X") ? 1.0f : -1.0f;
    const float sy = GetBoolParameter("Flip Y") ? 1.0f : -1.0f;
    const int w = input->Width(), h = input->Height();
    if (input->HasCells() && output->HasCells())
        for (int y = 0; y < h; ++y) {
            context.Progress(this, y, h);
            // The row offset is multiplied as size_t because y * w could overflow int on a large
            // grid.
            Brisel::NormalRow(*input, output->cells + static_cast<size_t>(y) * static_cast<size_t>(w), y, sx, sy);
        }
    SetOutput(std::move(output), 0, context);
    return true;
}
