/*
 * Turns a bitmap into a mask by measuring each pixel's distance from a selection and fading it out
 * over the falloff. Activate gathers the parameters into a ColorSelection once, then runs
 * SelectionDistance and SelectionWeight per cell. Target and Color are tied together by parameter
 * rules: for hue, saturation and value the swatch is written from the target. Saturation and value
 * are then matched against that swatch, not against the target itself.
 */
#include "plugins/basic/devices/SelectColor.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/image/ColorConversion.h"
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"

namespace Brisel {

Hsv RgbToHsv(float r, float g, float b) {
    const HsbColor c = RgbToHsb(r, g, b);
    return {c.h, c.s, c.b};
}

// Hue 0..1 is scaled to sectors of 60 degrees. Hue 1 gives 359 / 60 = 5.98, so it stays inside the
// sixth sector instead of reaching 6.
rgb96_data_element HsvToRgb(float h, float s, float v) { return HsbSectorToRgb(h * 359.0f / 60.0f, s, v); }

// Channels are clamped first, so an out-of-range value cannot spill into its neighbour; 0.5 gives
// 127.5, stored as 127.
int32_t PackColor(const rgb96_data_element& c) {
    auto byte = [](float x) { return static_cast<int32_t>(std::clamp(x, 0.0f, 1.0f) * 255.0f) & 0xFF; };
    return (byte(c.r) << 16) | (byte(c.g) << 8) | byte(c.b);
}

float SelectionDistance(const ColorSelection& sel, const rgb96_data_element& px) {
    switch (sel.type) {
    case 0: {
        const float dr = px.r - sel.color.r, dg = px.g - sel.color.g, db = px.b - sel.color.b;
        // Ranges up to the square root of 3, about 1.73 between black and white, so one falloff is
        // relatively tighter here than for the other types.
        return std::sqrt(dr * dr + dg * dg + db * db);
    }
    case 1: {
        // Round the circle both ways: hue 0.95 is as near target 0.05 as hue 0.15.
        const float d = std::fabs(RgbToHsv(px.r, px.g, px.b).h - sel.target);
        // For hue 0.95 and target 0.05, d is 0.9 and the way round is 0.1, which wins.
        return std::min(d, std::fabs(1.0f - d));
    }
    // The reference is the colour's own saturation; sel.target is not read here or for value, so
    // the swatch must already carry the target.
    case 2: return std::fabs(RgbToHsv(px.r, px.g, px.b).s - RgbToHsv(sel.color.r, sel.color.g, sel.color.b).s);
    case 3: return std::fabs(RgbToHsv(px.r, px.g, px.b).v - RgbToHsv(sel.color.r, sel.color.g, sel.color.b).v);
    // An unknown type is farther than the largest falloff the parameter allows, 0.5, and so
    // selects nothing.
    default: return 1.0f;
    }
}

float SelectionWeight(const ColorSelection& sel, float d) {
    // With falloff 0.1 a distance of 0.025 gives 0.75. A falloff of 0 never reaches the division,
    // because no distance is below it.
    return d < sel.falloff ? (sel.falloff - d) / sel.falloff : 0.0f;
}

} // namespace Brisel

namespace {

rgb96_data_element Unpack(int32_t rgb) {
    return {static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
            static_cast<float>(rgb & 0xFF) / 255.0f};
}

// The swatch follows the target for the hue, saturation and value selections.
void ColorFollowsTarget(Device* owner, ParameterRule*, bool) {
    if (!owner) return;
    const int type = owner->GetIntParameter("Selection Type");
    const float t = owner->GetFloatParameter("Target");
    rgb96_data_element c;
    switch (type) {
    case 1: c = Brisel::HsvToRgb(t, 1.0f, 1.0f); break;
    case 2: c = Brisel::HsvToRgb(0.0f, t, 1.0f); break;
    case 3: c = Brisel::HsvToRgb(0.0f, 0.0f, t); break;
    // Selecting by colour leaves the swatch as the user picked it.
    default: return;
    }
    // Packing truncates to bytes, so a value target of 0.5 is matched as 127 / 255, about 0.498.
    owner->GetColorParameter("Color") = Brisel::PackColor(c);
}

void ColorShownByType(Device* owner, ParameterRule* rule, bool matched) {
    if (!owner || !rule) return;
    Parameter* color = owner->Parameters().GetParameter(rule->target);
    if (!color) return;
    // Only these bits change, so the parameter's other flags survive switching between types.
    if (!matched) color->flags |= PF_SHOW_DISABLED;
    else color->flags &= ~(PF_SHOW_DISABLED | PF_RULE_DISABLED);
}

} // namespace

SelectColor::SelectColor() : BasicDevice(kTag, &Brisel::CreateDevice<SelectColor>, kRecordVersion) {
    SetupPorts(1, 1, PACKET_HEIGHTFIELD);
    // SetupPorts gave both ports the heightfield type; the input must take bitmaps instead.
    inputs[0]->acceptedTypes = PACKET_BITMAP;
    AddParameter(Parameter::Color("Color", 0xFF0000));
    AddParameter(Parameter::Choice("Selection Type", 1,
                                   {"Select by Color", "Select by Hue", "Select by Saturation", "Select by Value"},
                                   "Set the property of a color image to select"));
    AddParameter(Parameter::Float("Target", 0.0f, 0.0f, 1.0f, "Target value"));
    AddParameter(Parameter::Float("Falloff", 0.1f, 0.0125f, 0.5f, "How broad or narrowly to match the target value"));
    ParameterList& list = Parameters();
    // Color and Target take turns: Color is enabled for type 0 and Target for the others, while
    // the callback carries Target into Color.
    list.AddRule("Color", "Target", ParameterRule::Callback, ParameterValue::Int(0), &ColorFollowsTarget);
    list.AddRule("Color", "Selection Type", ParameterRule::EnableWhenEqual, ParameterValue::Int(0), &ColorShownByType);
    list.AddRule("Target", "Selection Type", ParameterRule::EnableWhenDifferent, ParameterValue::Int(0));
}

bool SelectColor::Activate(BuildContext& context) {
    BMPacketRef input = CastToBMPacket(RetrieveInput(0, context));
    if (!input) return false;
    HFieldRef output = HField::CreateWithArea(input->area);
    Brisel::ColorSelection sel;
    sel.type = GetIntParameter("Selection Type");
    sel.color = Unpack(GetColorParameter("Color"));
    sel.target = GetFloatParameter("Target");
    sel.falloff = GetFloatParameter("Falloff");
    if (input->HasCells() && output->HasCells()) {
        // The smaller count bounds the loop, so neither buffer is overrun.
        const uint64_t n = std::min(input->CellCount(), output->CellCount());
        for (uint64_t i = 0; i < n; ++i)
            output->cells[i] = Brisel::SelectionWeight(sel, Brisel::SelectionDistance(sel, input->cells[i]));
    }
    output->displayHint = 1;
    SetOutput(std::move(output), 0, context);
    return true;
}
