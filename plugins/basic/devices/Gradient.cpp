/*
 * Fills a new heightfield with a linear ramp shaped by a tiling rule. Activate gets the ramp's
 * unshaped corner values from GradientPlane::For, then spreads the rows over threads, where
 * GradientRow blends those corners and passes each value through ShapeGradient. The plane is only
 * read during the rows and each row writes its own cells, so their order does not matter.
 */
#include "plugins/basic/devices/Gradient.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include "core/device/ThreadHelper.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"

namespace {

constexpr int kCornerMode = 2;   // area kind whose positions stay normalised

// Normalised grid position of index i of n points.
double Fraction(int32_t i, int32_t n) { return n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) : 0.0; }

} // namespace

GradientPlane GradientPlane::For(const WorldArea& area, int directionDegrees, float rampWidth, float cx, float cy,
                                 int tiling) {
    GradientPlane plane;
    plane.width = std::max(area.width, 0);
    plane.height = std::max(area.height, 0);
    plane.tiling = tiling;
    const float theta = static_cast<float>(directionDegrees) * 3.1415927f / 180.0f;
    float s;
    // A width of 0.5 gives a slope of 2. A width of 0 takes the smaller side's cell count less
    // one: a 257 x 257 grid gets 256, a full rise over one cell step in normalised positions.
    if (rampWidth > 0.0f) s = 1.0f / rampWidth;
    else s = static_cast<float>(std::max(std::min(plane.width - 1, plane.height - 1), 0));
    float dx = std::cos(theta), dy = std::sin(theta);
    const float length = std::sqrt(dx * dx + dy * dy);
    if (length > 0.0f) dx /= length, dy /= length;
    dx *= s, dy *= s;
    auto value = [&](double px, double py) {
        double x = px, y = py;
        if (area.mode != kCornerMode) {
            x = area.x0 + px * (static_cast<double>(area.x1) - area.x0);
            y = area.y0 + py * (static_cast<double>(area.y1) - area.y0);
        }
        // The added 0.5 puts the middle of the ramp on the centre: direction 0, slope 2 and cx =
        // 0.5 give 0 at x = 0.25 and 1 at x = 0.75.
        return static_cast<double>(dx) * (x - cx) + static_cast<double>(dy) * (y - cy) + 0.5;
    };
    // A single column or row lies at position 0 along that axis.
    const double right = plane.width > 1 ? 1.0 : 0.0;
    const double top = plane.height > 1 ? 1.0 : 0.0;
    plane.v00 = value(0.0, 0.0);
    plane.v10 = value(right, 0.0);
    plane.v01 = value(0.0, top);
    plane.v11 = value(right, top);
    return plane;
}

double ShapeGradient(double v, int tiling) {
    switch (tiling) {
    case GRAD_TILE_NONE:
        return std::clamp(v, 0.0, 1.0);
    case GRAD_TILE_LINEAR:
        // fmod keeps the sign of v, and the wave is symmetric about 0, so negating is enough: -0.3
        // gives 0.3, while 1.5 folds back to 0.5.
        v = std::fmod(v, 2.0);
        if (v < 0.0) v = -v;
        if (v > 1.0) v = 2.0 - v;
        return v;
    case GRAD_TILE_DISCONTINUOUS:
        v = std::fmod(v, 1.0);
        // A negative remainder moves up one period so that the ramp keeps rising through 0: -0.25
        // becomes 0.75.
        if (v < 0.0) v += 1.0;
        return v;
    default:
        return v;
    }
}

// The tiling is applied after the blend, because corner values already clamped or wrapped would no
// longer describe a plane.
void GradientRow(const GradientPlane& plane, int32_t j, float* row) {
    const double t = Fraction(j, plane.height);
    // The corners of the row's ends; exact at the grid's corners.
    const double left = plane.v00 * (1.0 - t) + plane.v01 * t;
    const double right = plane.v10 * (1.0 - t) + plane.v11 * t;
    for (int32_t i = 0; i < plane.width; ++i) {
        const double u = Fraction(i, plane.width);
        const double v = left * (1.0 - u) + right * u;
        row[i] = static_cast<float>(ShapeGradient(v, plane.tiling));
    }
}

GradGen::GradGen() : BasicDevice(kTag, &Brisel::CreateDevice<GradGen>, kRecordVersion) {
    SetupPorts(0, 1, PACKET_HEIGHTFIELD);
    AddParameter(Parameter::Integer("Direction", 0, 0, 360, "The angle of the gradient. 0 is North"));
    Parameter width = Parameter::Float("Width", 1.0f, 0.0f, 32.0f, "The width of the gradient area");
    width.style = PS_EXPONENTIAL | PS_DISTANCE;
    AddParameter(std::move(width));
    AddParameter(Parameter::Choice("Tiling", GRAD_TILE_NONE, {"None", "Linear", "Discontinuous"}));
}

void GradGen::AfterLoad(uint8_t version) {
    Brisel::CentreOriginOfVersion1(*this, version);
}

bool GradGen::Activate(BuildContext& context) {
    // Every cell is written below, so the new cells need no clearing.
    HFieldRef field = HField::CreateWithArea(context.area);
    const FloatPoint centre = GetCoordinate(context);
    const GradientPlane plane = GradientPlane::For(context.area, GetIntParameter("Direction"),
                                                   GetFloatParameter("Width"), centre.x, centre.y,
                                                   GetIntParameter("Tiling"));
    context.ProgressRaw(this, 0, 0);
    if (field->cells && plane.width > 0) {
        float* cells = field->cells;
        const int rows = plane.height;
        std::atomic<int> finished{0};
        Tellurix::RunItems(rows, context.threadsAllowed, [&](int j) {
            GradientRow(plane, j, cells + static_cast<size_t>(j) * static_cast<size_t>(plane.width));
            // The counter gives the number of rows finished, whatever their order. Progress's
            // result is not used, so it cannot cut a row short.
            context.Progress(this, finished.fetch_add(1, std::memory_order_acq_rel) + 1, rows);
            return true;
        });
    }
    SetOutput(std::move(field), 0, context);
    return true;
}
