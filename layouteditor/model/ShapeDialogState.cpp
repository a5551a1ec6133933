/*
 * Holds the values, texts, slider positions and enabled controls of the shape dialogs and turns
 * control events into property changes. Fill loads a selection into current and reference and
 * derives every slider and text from current. A slider, edit or button event then changes current,
 * rewrites the paired text or slider, and ends in Apply, which hands the whole property set and
 * the curve to the target. The active flag gates this: FillEmpty and Close clear it, and only Fill
 * sets it. The shape list helpers read the layout under its lock, and the precise vertex dialog
 * keeps its own separate fields.
 */
#include "layouteditor/model/ShapeDialogState.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <mutex>

#include "core/platform/Numbers.h"
#include "layout/LayoutGenerator.h"
#include "layouteditor/model/LayoutUnitText.h"

namespace Tellurix {

namespace {

// Every control that shows or sets a property (the name edit apart).
constexpr int kPropertyControls[] = {
    ShapeDialogState::kStrengthSlider, ShapeDialogState::kStrengthEdit, ShapeDialogState::kOpacitySlider,
    ShapeDialogState::kOpacityEdit, ShapeDialogState::kFalloffSlider, ShapeDialogState::kFalloffEdit,
    ShapeDialogState::kOpMaximum, ShapeDialogState::kOpSubtract, ShapeDialogState::kOpAdd,
    ShapeDialogState::kOpReplace, ShapeDialogState::kFalloffType1, ShapeDialogState::kFalloffType0,
    1012, 1013, 1014, 1015, 1016, ShapeDialogState::kEditCurve, ShapeDialogState::kFadeSlider,
    ShapeDialogState::kFadeEdit, ShapeDialogState::kBreakupSlider, ShapeDialogState::kBreakupEdit,
};

// The integer part of a value, kept within lo..hi; NaN gives lo.
int TruncWithin(float v, int lo, int hi) {
    // The negated comparison also catches NaN, which fails every ordering. Both bounds are tested
    // before the cast because converting a float outside the range of int is undefined.
    if (!(v >= static_cast<float>(lo))) return lo;
    if (v >= static_cast<float>(hi)) return hi;
    return static_cast<int>(v);
}

// "%d%%" of a value, its integer part within the range of int.
std::string Percent(float v) { return Numbers::Format("%d%%", TruncWithin(v, INT_MIN / 2, INT_MAX / 2)); }

// A typed integer read whole, with the "%" the box shows after it or without; any other text
// is refused and the user told why.
bool ReadInteger(const std::string& text, long& value) {
    std::string t = text;
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
    // Spaces go first so that "40% " still ends in its percent sign here. Just one sign is
    // removed, so "40%%" reaches the reader as "40%".
    if (!t.empty() && t.back() == '%') t.pop_back();
    return Units::ReadTypedInteger(t, value);
}

} // namespace

// Positions 0..64 become exponents -4..4, so the power runs from 1/16 to 16. Subtracting 1/16 and
// dividing by 15.9375 brings that to 0..1, then to 0..10. The middle position 32 gives about 0.59,
// which leaves fine steps for small falloffs.
float ShapeDialogState::FalloffFromPosition(int position) {
    const float p = static_cast<float>(position - kFalloffMax / 2) / 8.0f;
    return (std::pow(2.0f, p) - 0.0625f) / 15.9375f * 10.0f;
}

// The inverse, cut to a whole step towards the middle: falloff 1 gives l of about -5.8, cut to -5,
// and position 37. The result can pass 64 for falloffs above 10, so callers put it through
// SetSlider, which limits it.
int ShapeDialogState::PositionFromFalloff(float falloff) {
    const float l = -8.0f * std::log2(falloff / 10.0f * 15.9375f + 0.0625f);
    // A negative falloff can make the logarithm's argument negative (NaN) or zero (infinity); both
    // mean the slider's low end.
    if (std::isnan(l) || l > 1e6f) return 0;
    return kFalloffMax / 2 - TruncWithin(l, -1000000, 1000000);
}

ShapeDialogState::ShapeDialogState() {
    current = reference;
    FillEmpty();
}

// An unknown id gets 0, which pins any position for it to 0.
int ShapeDialogState::SliderMaximum(int id) {
    switch (id) {
    case kStrengthSlider: return kStrengthMax;
    case kOpacitySlider: return kOpacityMax;
    case kFalloffSlider: return kFalloffMax;
    case kBreakupSlider: return kBreakupMax;
    case kFadeSlider: return kFadeMax;
    default: return 0;
    }
}

// Only the slider is limited, not the value behind it: a strength of 3 asks for position 150 and
// rests at 50, while its text still shows the real strength.
void ShapeDialogState::SetSlider(int id, float position) { sliders[id] = TruncWithin(position, 0, SliderMaximum(id)); }

int ShapeDialogState::SliderPosition(int id) const {
    const auto it = sliders.find(id);
    return it == sliders.end() ? 0 : it->second;
}

std::string ShapeDialogState::Text(int id) const {
    const auto it = texts.find(id);
    return it == texts.end() ? std::string() : it->second;
}

void ShapeDialogState::WriteStrengthText() { texts[kStrengthEdit] = AppElevationText(current.strength, plain ? 3 : 0); }
void ShapeDialogState::WriteFalloffText() { texts[kFalloffEdit] = AppDistanceText(current.falloff, 0); }

// Leaves current, reference and the slider positions as they were; clearing active is what keeps
// those old values from being applied.
void ShapeDialogState::FillEmpty() {
    active = false;
    for (int id : kPropertyControls) SetEnabled(id, false);
    SetEnabled(kName, false);
    for (int id : std::initializer_list<int>{kName, kStrengthEdit, kOpacityEdit, kBreakupEdit, kFadeEdit, kFalloffEdit}) texts[id] = kEmptyText;
}

void ShapeDialogState::Fill(const ShapeDialogContent& content, bool plainMask) {
    single = content.singleShape;
    reference = content.reference;
    current = content.current;
    curve = content.curve;
    mask = content.propertyMask;
    plain = plainMask;

    // Stays off until values, sliders and texts agree, since Apply and MatchesReference both
    // depend on it.
    active = false;
    // Everything is enabled first and the mask then takes controls away, so nothing lingers from
    // an earlier fill.
    for (int id : kPropertyControls) SetEnabled(id, true);
    if (!(mask & 1)) {
        SetEnabled(kStrengthSlider, false);
        SetEnabled(kStrengthEdit, false);
    }
    if (!(mask & 0x40)) {
        SetEnabled(kOpacitySlider, false);
        SetEnabled(kOpacityEdit, false);
    }
    if (!(mask & 0x10)) {
        SetEnabled(kBreakupSlider, false);
        SetEnabled(kBreakupEdit, false);
    }
    // Bits 2 and 4 each allow one falloff type, and the shared falloff, fade and curve controls
    // need at least one of them. With a mask of 2 they stay enabled, type 0 can be chosen and type
    // 1 cannot.
    if (!(mask & 6)) {
        for (int id : std::initializer_list<int>{kFalloffSlider, kFalloffEdit, kFadeSlider, kFadeEdit, 1012, 1013, 1014, 1015, 1016, kEditCurve})
            SetEnabled(id, false);
    }
    if (!(mask & 4)) SetEnabled(kFalloffType1, false);
    if (!(mask & 2)) SetEnabled(kFalloffType0, false);
    if (!(mask & 8)) {
        for (int id : std::initializer_list<int>{kOpMaximum, kOpSubtract, kOpAdd}) SetEnabled(id, false);
    }

    SetSlider(kStrengthSlider, current.strength * 50.0f);
    WriteStrengthText();
    SetSlider(kOpacitySlider, current.opacity * 50.0f);
    texts[kOpacityEdit] = Percent(current.opacity * 100.0f);
    SetSlider(kFalloffSlider, static_cast<float>(PositionFromFalloff(current.falloff)));
    WriteFalloffText();
    SetSlider(kFadeSlider, current.fade * 16.0f);
    texts[kFadeEdit] = Percent(current.fade * 100.0f);
    // The slider has 16 steps for 0..1 but the text counts to 200%: a breakup of 0.5 is position 8
    // and reads "100%". OnSlider and OnEditLeft use the same scales.
    SetSlider(kBreakupSlider, current.breakup * 16.0f);
    texts[kBreakupEdit] = Percent(current.breakup * 200.0f);
    active = true;

    // A name is shown and editable for a single shape alone; a larger selection gets the
    // placeholder.
    texts[kName] = single ? content.name : kEmptyText;
    SetEnabled(kName, single);
}

bool ShapeDialogState::IsChecked(int id) const {
    switch (id) {
    case kOpMaximum: return current.op == 0;
    case kOpSubtract: return current.op == 1;
    case kOpAdd: return current.op == 2;
    case kOpReplace: return current.op == 3;
    case kFalloffType1: return current.falloff_type == 1;
    case kFalloffType0: return current.falloff_type == 0;
    case kCompact: return expanded;
    default:
        // The curve buttons have consecutive ids, so 1012..1016 stand for curves 0..4. OnButton
        // relies on the same order.
        if (id >= kCurve0 && id <= kCurveCustom) return current.falloff_curve == id - kCurve0;
        return false;
    }
}

// Exact comparison is enough for a value untouched since it was copied or set back to the very
// same number. While inactive nothing matches, so the placeholder texts are not coloured.
bool ShapeDialogState::MatchesReference(int id) const {
    if (!active) return false;
    switch (id) {
    case kStrengthEdit: return current.strength == reference.strength;
    case kFalloffEdit: return current.falloff == reference.falloff;
    case kBreakupEdit: return current.breakup == reference.breakup;
    case kFadeEdit: return current.fade == reference.fade;
    case kOpacityEdit: return current.opacity == reference.opacity;
    default: return false;
    }
}

// Sends all properties, not just the one that changed. The reference is left alone, so a value can
// match it again later.
void ShapeDialogState::Apply() {
    if (active && target && target->HasCurrentLayout()) target->ApplyProperties(current, curve);
}

void ShapeDialogState::OnSlider(int id, int position) {
    const int p = std::clamp(position, 0, SliderMaximum(id));
    switch (id) {
    case kStrengthSlider:
        current.strength = static_cast<float>(p) / 50.0f;
        WriteStrengthText();
        break;
    case kOpacitySlider:
        current.opacity = static_cast<float>(p) / 50.0f;
        texts[kOpacityEdit] = Percent(current.opacity * 100.0f);
        break;
    case kFalloffSlider:
        current.falloff = FalloffFromPosition(p);
        WriteFalloffText();
        break;
    case kBreakupSlider:
        current.breakup = static_cast<float>(p) * 0.0625f;
        texts[kBreakupEdit] = Percent(current.breakup * 200.0f);
        break;
    case kFadeSlider:
        current.fade = static_cast<float>(p) * 0.0625f;
        texts[kFadeEdit] = Percent(current.fade * 100.0f);
        break;
    default: return;
    }
    // Stores the position itself instead of deriving it from the new value, because the falloff's
    // way back truncates and could land one step lower or higher. An unknown id has already
    // returned, so it stores and applies nothing.
    sliders[id] = p;
    Apply();
}

// Text that cannot be read leaves the property as it was and returns before Apply. Text that is
// read is written back in the dialog's own format.
void ShapeDialogState::OnEditLeft(int id, const std::string& text) {
    long v = 0;
    switch (id) {
    case kStrengthEdit:
        if (!Units::ReadTypedElevation(text, current.strength)) return;
        SetSlider(kStrengthSlider, current.strength * 50.0f);
        WriteStrengthText();
        break;
    case kFalloffEdit: {
        float f = 0.0f;
        if (!Units::ReadTypedDistance(text, -1, f)) return;
        // Zero, negative and NaN become 0, and anything from 32 up becomes 32. A falloff of 12 is
        // kept and shown although its slider already stands at the end, which means 10.
        current.falloff = !(f > 0.0f) ? 0.0f : !(f < kMaxFalloff) ? kMaxFalloff : f;
        SetSlider(kFalloffSlider, static_cast<float>(PositionFromFalloff(current.falloff)));
        WriteFalloffText();
        break;
    }
    case kBreakupEdit:
        if (!ReadInteger(text, v)) return;
        v = std::clamp(v, 0L, 200L);
        current.breakup = static_cast<float>(v) / 200.0f;
        SetSlider(kBreakupSlider, current.breakup * 16.0f);
        // Written from the integer, so the box shows exactly the number accepted: 150 is stored as
        // 0.75, puts the slider at 12 and reads "150%".
        texts[kBreakupEdit] = Numbers::Format("%d%%", static_cast<int>(v));
        break;
    case kOpacityEdit: {
        const bool read = ReadInteger(text, v);
        if (read) current.opacity = static_cast<float>(v) / 100.0f;
        // Runs for refused text as well, which puts the current opacity back in the box; the
        // return below then skips Apply.
        SetSlider(kOpacitySlider, current.opacity * 50.0f);
        texts[kOpacityEdit] = Percent(current.opacity * 100.0f);
        if (!read) return;
        break;
    }
    case kName:
        // The name goes straight to the target and not through Apply, as it is not one of the
        // shape properties. If the rename fails, the shown name and the list stay unchanged.
        if (!single || !target || !target->RenameFirstSelected(text)) return;
        texts[kName] = LayoutShapeEditor::FitShapeName(text);
        target->RefreshShapeList();
        return;
    default: return;
    }
    Apply();
}

void ShapeDialogState::OnButton(int id) {
    switch (id) {
    case kOpMaximum: current.op = 0; break;
    case kOpSubtract: current.op = 1; break;
    case kOpAdd: current.op = 2; break;
    case kOpReplace: current.op = 3; break;
    case kFalloffType1: current.falloff_type = 1; break;
    case kFalloffType0: current.falloff_type = 0; break;
    default:
        if (id < kCurve0 || id > kCurveCustom) return;
        current.falloff_curve = id - kCurve0;
    }
    Apply();
}

void ShapeDialogState::OnCurveEdited(const LayoutCurve& edited) {
    // 4 is kCurveCustom - kCurve0, so the custom button now reads as checked. Index and curve are
    // both set before the single Apply.
    current.falloff_curve = 4;
    curve = edited;
    Apply();
}

int ShapeDialogState::ToggleCompact(int fullHeight) {
    const bool wasExpanded = expanded;
    expanded = !expanded;
    // The height belongs to the state just entered: 272 after collapsing, the caller's full height
    // after expanding.
    return wasExpanded ? kCompactHeight : fullHeight;
}

std::vector<ShapeListEntry> ShapeListEntries(const LayoutGenerator* layout) {
    std::vector<ShapeListEntry> rows;
    if (!layout) return rows;
    // Held for the whole loop so the list cannot change under it by anyone who takes the same
    // lock. The rows keep plain pointers after it is released, so check one with LayoutHoldsShape
    // before using it.
    std::lock_guard<std::recursive_mutex> guard(layout->Lock());
    for (LayoutShape* s : layout->Shapes()) rows.push_back({std::string(s->name, strnlen(s->name, LayoutShape::kNameSize)), s});
    return rows;
}

// Compares addresses without reading the shape, so a pointer to a deleted shape may be passed. The
// lock ends with the call, and the answer holds only until the list next changes.
bool LayoutHoldsShape(const LayoutGenerator* layout, const LayoutShape* shape) {
    if (!layout || !shape) return false;
    std::lock_guard<std::recursive_mutex> guard(layout->Lock());
    const std::vector<LayoutShape*>& list = layout->Shapes();
    return std::find(list.begin(), list.end(), shape) != list.end();
}

// Formats from the fields on each call, so after a refused edit the last accepted value is shown
// again.
std::string PreciseVertexState::Text(int id) const {
    switch (id) {
    case kX: return AppDistanceText(fields.x, 0);
    case kY: return AppDistanceText(fields.y, 0);
    case kValue: return AppElevationText(fields.value, 0);
    default: return {};
    }
}

bool PreciseVertexState::OnEditLeft(int id, const std::string& text) {
    switch (id) {
    case kX: return Units::ReadTypedDistance(text, -1, fields.x);
    case kY: return Units::ReadTypedDistance(text, -1, fields.y);
    case kValue:
        if (!Units::ReadTypedElevation(text, fields.value)) return false;
        // Set by any value that was read, even one equal to the old; coordinates and refused text
        // leave the flag alone.
        fields.valueEdited = true;
        return true;
    default: return true;
    }
}

} // namespace Tellurix
