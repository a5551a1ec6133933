/*
 * Generates a heightfield holding one radial shape centred on the device's coordinate. Activate
 * reads the parameters once into a RadialShapeSampler, whose Make precomputes the values that
 * operator() reuses for each cell. It then converts column and row to a position, samples the
 * shape there, and clamps and tags the finished field before output.
 */
#include "plugins/basic/devices/RadialGrad.h"

#include <cmath>

#include "core/packet/HField.h"
#include "core/world/BuildContext.h"

RadialShapeSampler RadialShapeSampler::Make(int type, float radius, float cx, float cy) {
    RadialShapeSampler s;
    s.type = type;
    s.cx = cx;
    s.cy = cy;
    s.R = radius * 0.5f;
    s.R2 = s.R * s.R;
    // A radius of 1 gives R = 0.5, R2 = 0.25 and inv = 2. At R = 0 the fallback avoids dividing by
    // zero and does not reach the result, since each shape then returns 0.
    s.inv = s.R > 0.0f ? 1.0f / s.R : 4000000.0f;
    return s;
}

float RadialShapeSampler::operator()(float x, float y) const {
    const float dx = x - cx;
    const float dy = y - cy;
    const float d2 = dx * dx + dy * dy;
    switch (type) {
    // The comparison keeps the square root's argument positive. With R = 0.5, a distance of 0.3
    // gives sqrt(0.25 - 0.09) * 2 = 0.8.
    case RADIAL_SPHERICAL: return R2 > d2 ? std::sqrt(R2 - d2) * inv : 0.0f;
    case RADIAL_GAUSSIAN: {
        // Written as a negated comparison so that a NaN radius is caught along with one too small
        // to divide by.
        if (!(static_cast<double>(R) >= 1e-8)) return 0.0f;
        // Sigma is a third of R, so the bell has dropped to exp(-4.5), about 0.011, at distance R.
        // It is not cut off there and continues outside the radius.
        const float sigma = R / 3.0f;
        const double sd = static_cast<double>(sigma);
        float v = static_cast<float>(std::exp(-static_cast<double>(d2) * (1.0 / (sd * 2.0 * sd))));
        // The factors bring the peak to about 1.
        v = v * R * (1.0f / (std::sqrt(6.283187f) * sigma)) / 1.1968267f;
        // In single precision this pair rounds tails far below 1e-10, such as 1e-20, to exactly 0
        // and leaves values near 1 unchanged.
        v += 1e-10f;
        v -= 1e-10f;
        return v;
    }
    case RADIAL_DIAMOND: {
        const double ax = std::fabs(static_cast<double>(dx));
        const double ay = std::fabs(static_cast<double>(dy));
        if (!(static_cast<double>(R) > ax + ay)) return 0.0f;
        // With R = 0.5 and offsets of 0.1 and 0.2 the result is (0.5 - 0.3) * 2 = 0.4.
        return static_cast<float>((static_cast<double>(R) - ax - ay) * static_cast<double>(inv));
    }
    // Both bounds are strict, so a point exactly on the edge counts as outside.
    case RADIAL_SQUARE: return (cx - R < x && x < cx + R && cy - R < y && y < cy + R) ? 1.0f : 0.0f;
    case RADIAL_CONE: return R2 > d2 ? 1.0f - std::sqrt(d2) * inv : 0.0f;
    default: return 0.0f;
    }
}

CircularGrad::CircularGrad() : BasicDevice(kTag, &Brisel::CreateDevice<CircularGrad>, kRecordVersion) {
    SetupPorts(0, 1, PACKET_HEIGHTFIELD);
    Parameter radius = Parameter::Float("Radius", 1.0f, 0.0f, 64.0f);
    radius.style = PS_EXPONENTIAL | PS_DISTANCE;
    AddParameter(radius);
    AddParameter(Parameter::Choice("Type", 1, {"Spherical", "Gaussian", "Diamond", "Square", "Cone"}));
    Brisel::DescribeParameter(*this, 0, "How large an area the gradient should cover");
    Brisel::DescribeParameter(*this, 1, "The type of radial gradient used");
}

void CircularGrad::AfterLoad(uint8_t version) {
    Brisel::CentreOriginOfVersion1(*this, version);
}

bool CircularGrad::Activate(BuildContext& context) {
    HFieldRef field = HField::CreateWithArea(context.area);
    field->Clear();
    const WorldArea& a = field->area;
    const int32_t W = a.width, H = a.height;
    const FloatPoint centre = GetCoordinate(context);
    const RadialShapeSampler shape =
        RadialShapeSampler::Make(GetIntParameter("Type"), GetFloatParameter("Radius"), centre.x, centre.y);
    context.ProgressRaw(this, 0, 0);

    // A single column or row lies at the first coordinate (its step would be 1/0).
    const float stepX = W > 1 ? a.invWidth : 0.0f;
    const float stepY = H > 1 ? a.invHeight : 0.0f;
    const bool normalised = a.mode == 2;
    // With fewer than 100 cells this is 0, and progress is then reported after each cell.
    const uint64_t perStep = field->CellCount() / 100;
    uint64_t counter = 0;
    int step = 0;
    if (field->cells) {
        // Column by column, as the progress steps count the cells.
        for (int32_t i = 0; i < W; ++i) {
            for (int32_t k = 0; k < H; ++k) {
                float x = static_cast<float>(i) * stepX;
                float y = static_cast<float>(k) * stepY;
                // Outside mode 2 the fraction is mapped onto the area's rectangle: 0.25 between x0
                // = 2 and x1 = 4 becomes 2.5. In mode 2 the fraction itself is the position.
                if (!normalised) {
                    x = x * (a.x1 - a.x0) + a.x0;
                    y = y * (a.y1 - a.y0) + a.y0;
                }
                field->At(i, k) = shape(x, y);
                if (++counter >= perStep) {
                    counter = 0;
                    context.ProgressRaw(this, ++step, 0);
                }
            }
        }
    }
    context.ProgressRaw(this, 100, 0);
    // The sampler does not clamp, and the Gaussian peak is only approximately 1, so rounding may
    // leave it slightly above.
    field->Clamp01();
    field->SetTag(GetName());
    SetOutput(std::move(field), 0, context);
    return true;
}
