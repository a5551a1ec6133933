/*
 * Lights a heightfield from one direction and writes two maps of the same area, one of how
 * squarely each cell faces the light and one of its gradient's direction. Activate turns the two
 * angle parameters into a light vector once, then has each row computed straight into both
 * outputs. The rows come unclamped above, so both maps are clamped before they are handed on.
 */
#include "plugins/basic/devices/SelectAngle.h"

#include <cmath>
#include <utility>

#include "core/packet/HField.h"
#include "core/world/BuildContext.h"

namespace Brisel {

// Heading 0 points along +x and 90 along +y. Heading 0 with elevation 45 gives about (0.707, 0,
// 0.707).
void FacingLight(int headingDegrees, int elevationDegrees, float light[3]) {
    // The short pi is the type's own: it fixes the stored results.
    const float h = static_cast<float>(headingDegrees) * 3.14159f / 180.0f;
    const float e = static_cast<float>(elevationDegrees) * 3.14159f / 180.0f;
    float l[3] = {std::cos(h) * std::cos(e), std::sin(h) * std::cos(e), std::sin(e)};
    const float len = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
    // The length is already close to 1; dividing removes the rounding left by the sines and
    // cosines.
    for (int k = 0; k < 3; ++k) light[k] = len > 0.0f ? l[k] / len : l[k];
}

void FacingRow(const HField& field, const float light[3], int y, float* facing, float* angle) {
    const int w = field.Width();
    for (int x = 0; x < w; ++x) {
        float gx = 0.0f, gy = 0.0f;
        field.GetGradient(x, y, gx, gy);
        // Length of the vector (gx, gy, 1), at least 1, so the division below cannot be by zero.
        const float n = std::sqrt(gx * gx + 1.0f + gy * gy);
        // Cosine of the angle between that vector and the light. Under light (0.707, 0, 0.707),
        // flat ground gives 0.707 and a gradient of (1, 0) gives 1.414 / 1.414 = 1.
        const float a = (light[2] + gx * light[0] + gy * light[1]) / n;
        facing[x] = a < 0.0f ? 0.0f : a;
        // atan2 returns -pi..pi, which is shifted and scaled to 0..1. A zero gradient lands on
        // 0.5, the same as a gradient along +x.
        angle[x] = (std::atan2(gy, gx) + 3.1415927f) / 6.2831855f;
    }
}

} // namespace Brisel

SelectFacing::SelectFacing() : BasicDevice(kTag, &Brisel::CreateDevice<SelectFacing>, kRecordVersion) {
    SetupPorts(1, 2, PACKET_HEIGHTFIELD);
    outputs[1]->style = PORT_STYLE_HIGHLIGHT;
    AddParameter(Parameter::Integer("Heading", 0, 0, 359,
                                    "The angle along the ground sweeping from the North (0 degrees is North)."));
    AddParameter(Parameter::Integer("Elevation", 45, 0, 90,
                                    "The elevation angle above the ground (0 degrees is on the ground)."));
}

const char* SelectFacing::GetOutputName(int i) const {
    if (i == 1) return "Surface Angle";
    return BasicDevice::GetOutputName(i);
}

bool SelectFacing::Activate(BuildContext& context) {
    HFieldRef input = CastToHField(RetrieveInput(0, context));
    if (!input) return false;
    HFieldRef facing = HField::CreateWithArea(input->area);
    HFieldRef angle = HField::CreateWithArea(input->area);
    float light[3];
    Brisel::FacingLight(GetIntParameter("Heading"), GetIntParameter("Elevation"), light);
    context.ProgressRaw(this, 0, 0);
    const int w = input->Width(), h = input->Height();
    if (input->HasCells() && facing->HasCells() && angle->HasCells())
        for (int y = 0; y < h; ++y) {
            // Widened before multiplying, so the offset of a row in a large grid does not overflow
            // int.
            const size_t at = static_cast<size_t>(y) * static_cast<size_t>(w);
            Brisel::FacingRow(*input, light, y, facing->cells + at, angle->cells + at);
            context.Progress(this, y, h);
        }
    facing->Clamp01();
    angle->Clamp01();
    facing->displayHint = 1;
    angle->displayHint = 1;
    SetOutput(std::move(facing), 0, context);
    if (OutputCount() >= 2) SetOutput(std::move(angle), 1, context);
    return true;
}
