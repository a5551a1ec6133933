/*
 * Compares each cell with its four neighbours and writes the result around a middle value of 0.5.
 * Activate fits the strength to the grid's resolution, fills a separate output row by row and
 * clamps it at the end. The output cannot share the input's buffer, since each row still reads the
 * rows above and below it.
 */
#include "plugins/basic/devices/SelectConvexity.h"

#include "core/packet/HField.h"
#include "core/world/BuildContext.h"
#include "plugins/basic/devices/ReferenceScale.h"

using namespace Brisel;

namespace Brisel {

void ConvexityRow(const float* in, float* outRow, int width, int height, int y, float scale) {
    const size_t w = static_cast<size_t>(width);
    const float* row = in + static_cast<size_t>(y) * w;
    // At the top and bottom edges the row stands in for its missing neighbour, so no index leaves
    // the grid.
    const float* up = in + static_cast<size_t>(y > 0 ? y - 1 : 0) * w;
    const float* down = in + static_cast<size_t>(y + 1 < height ? y + 1 : height - 1) * w;
    for (int x = 0; x < width; ++x) {
        const float c2 = 2.0f * row[x];
        const float v = (down[x] - c2) + up[x];
        const float u = (row[x + 1 < width ? x + 1 : width - 1] - c2) + row[x > 0 ? x - 1 : 0];
        // A peak of 0.2 among neighbours of 0.1 has u = v = -0.2, so scale 1 gives 0.9; the
        // matching pit gives 0.1.
        outRow[x] = 0.5f - scale * (u + v);
    }
}

} // namespace Brisel

ConvexSelector::ConvexSelector() : BasicDevice(kTag, &Brisel::CreateDevice<ConvexSelector>, kRecordVersion) {
    SetupPorts(1, 1, PACKET_HEIGHTFIELD);
    AddParameter(Parameter::Float("Strength", 1.0f, 0.0f, 4.0f));
}

bool ConvexSelector::Activate(BuildContext& context) {
    HFieldRef input = CastToHField(RetrieveInput(0, context));
    if (!input) return false;
    HFieldRef output = HField::CreateWithArea(input->area);
    const float s = GetFloatParameter("Strength");
    context.ProgressRaw(this, 0, 0);
    const float scale = Brisel::CellsPerWorldUnit(input->area) * s;
    const int w = input->Width(), h = input->Height();
    if (input->HasCells() && output->HasCells())
        for (int y = 0; y < h; ++y)
            ConvexityRow(input->cells, output->cells + static_cast<size_t>(y) * static_cast<size_t>(w), w, h, y, scale);
    output->Clamp01();
    output->displayHint = 1;
    SetOutput(std::move(output), 0, context);
    return true;
}
