/*
 * Reshapes a terrain around a water level and derives a water map and a beach map in the same
 * pass. Activate gathers the parameters into a CoastShape, runs ShapeCoastCells row by row over
 * the terrain in place and, if smoothing is on, blurs the result and blends the blur in by the
 * water map. The blend needs the water values and an unblurred copy of the shaped terrain, so both
 * must exist before CoastBoxBlur overwrites the terrain.
 */
#include "plugins/basic/devices/CoastErosion.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/device/DeviceBuild.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"
#include "core/world/DeviceWorld.h"
#include "plugins/basic/devices/Blur.h"
#include "plugins/basic/devices/ReferenceScale.h"

using namespace Brisel;

namespace Brisel {

CoastShape CoastShape::Make(float waterLevel, float beachSize, int zone, float power) {
    CoastShape s;
    s.waterLevel = waterLevel;
    s.beachSize = beachSize;
    s.zone = zone;
    s.power = power;
    // The exponent is 1 at power 0, where the gain returns its input, and log(0.05) / log(0.5),
    // about 4.32, at power 1. The factor 0.45 keeps the logarithm's argument at about 0.05 or more
    // for powers up to 1.
    s.gainExponent = std::log(1.0f - (0.5f + 0.45f * power)) / std::log(0.5f);
    return s;
}

// Both halves meet at 0.5 for t = 0.5. With e = 2, t = 0.25 gives 0.125 and t = 0.75 gives 0.875:
// an exponent above 1 flattens the ends and steepens the middle.
float CoastGain(float e, float t) {
    if (t < 0.5f) return 0.5f * std::pow(2.0f * t, e);
    return 1.0f - 0.5f * std::pow(2.0f - 2.0f * t, e);
}

void ShapeCoastCells(float* terrain, const float* hardness, float* water, float* beach, uint64_t count,
                     const CoastShape& shape) {
    const float W = shape.waterLevel;
    for (uint64_t i = 0; i < count; ++i) {
        // Hardness scales the width of the band; at 0 the band is empty and the cell keeps its
        // height.
        const float g = hardness ? shape.beachSize * hardness[i] : shape.beachSize;
        const float h = terrain[i];
        const float d = h - W;
        float o = 0.0f, s = 0.0f;
        // g >= d > 0 keeps the divisor above zero and m within 0..1.
        if (d > 0.0f && g >= d) {
            float m = d / g;
            // With W = 0.1, g = 0.1 and h = 0.15, m starts at 0.5. Cliffs at power 0.5 make it
            // 0.3125, so the cell sinks to 0.115625 and its beach value is 0.6875.
            if (shape.zone == 1) m = m + (m * m * m - m) * shape.power;
            else if (shape.zone == 0) m = CoastGain(shape.gainExponent, m);
            terrain[i] = d * m + W;
            s = 1.0f - m;
        } else if (d < 0.0f) {
            if (d >= -g) {
                // Here g is above zero as well, and t lies in -1..0. A cell 0.05 under the level
                // with g = 0.1 gets q = 0.25: it ends 0.0125 under the level with a beach value of
                // 0.75.
                const float t = d / g;
                const float q = t * t;
                terrain[i] = d * q + W;
                s = 1.0f - q;
            }
            // The depth is taken after the reshaping, so the cell that ends 0.0125 under the level
            // gets 0.0125 / 0.0175, about 0.71.
            o = (W - terrain[i]) / CoastalErosion::kWaterDepth;
            if (!(o < 1.0f)) o = 1.0f;   // saturates; NaN too
        }
        water[i] = o;
        beach[i] = s;
    }
}

void CoastBoxBlur(HField& destination, HField& source, int r) {
    const int w = source.Width(), h = source.Height();
    // Fields without cells, of different sizes or with a negative radius are left untouched.
    if (!source.cells || !destination.cells || destination.CellCount() != source.CellCount() || r < 0) return;
    // The box has 2r + 1 equal taps; r = 4 weighs each by 1/9.
    const float factor = 1.0f / static_cast<float>(2 * r + 1);
    // Room for one row with r extra cells at either end.
    std::vector<float> scratch(static_cast<size_t>(w) + 2 * static_cast<size_t>(r));
    for (int y = 0; y < h; ++y) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(w);
        BlurRowHorizontal(source.cells + row, destination.cells + row, w, 1, r, nullptr, factor, scratch.data());
    }
    // The vertical pass in bands of rows, each read through copied column strips.
    constexpr int kBandRows = 64;
    std::vector<float> strips;
    // The horizontal pass must be finished for all rows first, since a band also reads rows above
    // and below itself. The last row is inclusive: a height of 100 gives bands 0..63 and 64..99.
    for (int y = 0; y < h; y += kBandRows)
        BlurRowsVertical(destination.cells, source.cells + static_cast<size_t>(y) * static_cast<size_t>(w), w, h, 1, y,
                         std::min(y + kBandRows - 1, h - 1), r, nullptr, factor, &strips);
}

} // namespace Brisel

CoastalErosion::CoastalErosion() : BasicDevice(kTag, &Brisel::CreateDevice<CoastalErosion>, kRecordVersion) {
    SetupPorts(2, 3, PACKET_HEIGHTFIELD);
    inputs[1]->SetName("Hardness Map");
    inputs[1]->style = PORT_STYLE_HIGHLIGHT;
    outputs[1]->SetName("Water Map");
    outputs[1]->style = PORT_STYLE_HIGHLIGHT;
    outputs[2]->SetName("Beach Map");
    outputs[2]->style = PORT_STYLE_HIGHLIGHT;
    AddParameter(Parameter::Choice("Simulation Type", 0, {"Simple (fast)"}));
    AddParameter(Parameter::Boolean("Use Global Water Level", false));
    AddParameter(Parameter("Water Level", PT_FLOAT, ParameterValue::Float(0.1f), ParameterValue::Float(0.0f),
                           ParameterValue::Float(1.0f), PS_ELEVATION));
    AddParameter(Parameter::Float("Beach Size", 0.075f, 0.05f, 0.5f));
    AddParameter(Parameter::Choice("Transition Zone", 0, {"Smooth", "Cliffs"}));
    AddParameter(Parameter::Float("Transition Power", 0.5f, 0.0f, 1.0f));
    AddParameter(Parameter::Boolean("Smooth Underwater Features", true));
    AddParameter(Parameter::Integer("Smoothing Amount", 4, 1, 16));
    ParameterList& list = Parameters();
    // The device's own level can be edited only while the global one is not in use.
    list.AddRule("Water Level", "Use Global Water Level", ParameterRule::EnableWhenEqual, ParameterValue::Bool(false));
    list.AddRule("Smoothing Amount", "Smooth Underwater Features", ParameterRule::EnableWhenEqual,
                 ParameterValue::Bool(true));
}

bool CoastalErosion::DependsOn(int aspect) const {
    if (!(aspect & kAspectWaterLevel)) return false;
    const Parameter* p = Parameters().GetParameter(Parameters().IndexOf("Use Global Water Level"));
    return p && p->value.b != 0;
}

bool CoastalErosion::Activate(BuildContext& context) {
    HFieldRef terrain = CastToHField(RetrieveInput(0, context));
    if (!terrain) return false;
    HFieldRef hardness = CastToHField(RetrieveInput(1, context));
    // The hardness map is read at the terrain's cell indices.
    if (hardness) Tellurix::RequireSameGrid(terrain, hardness, "hardness map");
    context.ProgressRaw(this, 0, 0);

    const bool smooth = GetBoolParameter("Smooth Underwater Features") != 0;
    const int zone = GetIntParameter("Transition Zone");
    float level = GetFloatParameter("Water Level") + 0.0004f;
    if (GetBoolParameter("Use Global Water Level")) {
        // The world's settings are edited only while builds are held; the parameter is the
        // GUI thread's, so the level used is shown there once the build is over.
        if (const DeviceWorld* w = GetWorld()) {
            level = w->fields.waterLevel + 0.0004f;
            shownLevel.Post(*this, ParameterValue::Float(level));
        }
    }
    const CoastShape shape =
        CoastShape::Make(level, GetFloatParameter("Beach Size"), zone, GetFloatParameter("Transition Power"));

    HFieldRef water = HField::Create();
    water->SetAreaFrom(*terrain);
    HFieldRef beach = HField::Create();
    beach->SetAreaFrom(*terrain);

    const int w = terrain->Width(), h = terrain->Height();
    // With smoothing on, the shaping rows fill the first half of the progress, and the blend
    // reports the end.
    const int total = smooth ? 2 * h : h;
    if (terrain->HasCells()) {
        for (int y = 0; y < h; ++y) {
            const size_t row = static_cast<size_t>(y) * static_cast<size_t>(w);
            ShapeCoastCells(terrain->cells + row, hardness ? hardness->cells + row : nullptr, water->cells + row,
                            beach->cells + row, static_cast<uint64_t>(w), shape);
            context.Progress(this, y, total);
        }
    }

    if (smooth && terrain->HasCells()) {
        // Keeps the shaped heights, because the blur below writes its result over the terrain.
        HFieldRef shaped = CastToHField(terrain->Clone());
        HFieldRef scratch = HField::Create();
        scratch->SetAreaFrom(*terrain);
        int r = Brisel::CellsAtReferenceScale(GetIntParameter("Smoothing Amount"), terrain->area);
        // Past the grid's width the box only repeats edge cells, at a cost that grows with r.
        r = std::min(r, std::max(w - 1, 0));
        // The second argument receives the result, so from here on the terrain holds the blurred
        // heights and scratch only the horizontal pass.
        CoastBoxBlur(*scratch, *terrain, r);
        const uint64_t n = terrain->CellCount();
        // Water 0 keeps the shaped height and water 1 takes the blurred one. Shaped 0.08, blurred
        // 0.07 and water 0.5 give 0.075, so dry land is not smoothed.
        for (uint64_t i = 0; i < n; ++i)
            terrain->cells[i] = (terrain->cells[i] - shaped->cells[i]) * water->cells[i] + shaped->cells[i];
        context.Progress(this, total, total);
    }

    SetOutput(std::move(terrain), 0, context);
    SetOutput(std::move(water), 1, context);
    SetOutput(std::move(beach), 2, context);
    return true;
}
