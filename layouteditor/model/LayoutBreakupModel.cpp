/*
 * Ties three slider positions and their texts to the breakup parameters of one layout. The
 * constructor reads the parameters and derives the positions; OnSlider goes the other way, writing
 * one parameter and then reading all three back, so Text reports what the layout holds. Access to
 * the parameters happens under the layout's lock, and the view is told of a change only after that
 * lock is released.
 */
#include "layouteditor/model/LayoutBreakupModel.h"

#include <algorithm>
#include <mutex>

#include "core/platform/Numbers.h"
#include "layout/LayoutGenerator.h"
#include "layouteditor/model/LayoutUnitText.h"

namespace Tellurix {

namespace {

constexpr const char* kBreakup = "Shape Breakup";
constexpr const char* kFrequency = "Shape Frequency";
constexpr const char* kRoughness = "Shape Roughness";

// Text ids and unknown ids give -1, which callers must test before indexing positions.
int SlotOf(int id) {
    switch (id) {
    case LayoutBreakupModel::kBreakupSlider: return 0;
    case LayoutBreakupModel::kFrequencySlider: return 1;
    case LayoutBreakupModel::kRoughnessSlider: return 2;
    default: return -1;
    }
}

// The integer part of v within lo..hi (NaN gives lo).
int PositionWithin(float v, int lo, int hi) {
    // Written as a negated comparison because NaN fails every comparison and so lands here, before
    // the cast that would be undefined for it.
    if (!(v >= static_cast<float>(lo))) return lo;
    if (v >= static_cast<float>(hi)) return hi;
    return static_cast<int>(v);
}

} // namespace

// Positions are truncated: a breakup of 0.99 gives 23.76 and so slider position 23. The roughness
// position alone is clamped, so a stored 9 puts the slider at 6 while Text still shows 9.
LayoutBreakupModel::LayoutBreakupModel(LayoutGenerator* target, LayoutResyncView* view) : target(target), view(view) {
    ReadTarget();
    positions[0] = PositionWithin(breakup * 24.0f, 0, kBreakupMax);
    positions[1] = PositionWithin(frequency * 24.0f, 0, kFrequencyMax);
    positions[2] = std::clamp(roughness, kRoughnessMin, kRoughnessMax);
}

// A missing target or parameter leaves the field at its earlier value, at first the default from
// the class.
void LayoutBreakupModel::ReadTarget() {
    if (!target) return;
    std::lock_guard<std::recursive_mutex> guard(target->Lock());
    if (const Parameter* p = target->parameters.Find(kBreakup)) breakup = p->value.f;
    if (const Parameter* p = target->parameters.Find(kFrequency)) frequency = p->value.f;
    if (const Parameter* p = target->parameters.Find(kRoughness)) roughness = p->value.i;
}

int LayoutBreakupModel::SliderMaximum(int id) {
    switch (id) {
    case kBreakupSlider: return kBreakupMax;
    case kFrequencySlider: return kFrequencyMax;
    case kRoughnessSlider: return kRoughnessMax;
    default: return 0;
    }
}

int LayoutBreakupModel::SliderPosition(int id) const {
    const int slot = SlotOf(id);
    return slot < 0 ? 0 : positions[slot];
}

std::string LayoutBreakupModel::Text(int id) const {
    switch (id) {
    case kBreakupText: return Numbers::Format("%.2f", breakup);
    case kFrequencyText: return AppDistanceText(frequency, 0);
    case kRoughnessText: return Numbers::Format("%d", roughness);
    default: return {};
    }
}

bool LayoutBreakupModel::OnSlider(int id, int position) {
    const int slot = SlotOf(id);
    if (!target || slot < 0) return false;
    // Breakup and frequency are stored in 24ths: position 30 is clamped to 24 and stored as 1.0,
    // position 6 as 0.25.
    const int p = std::clamp(position, SliderMinimum(id), SliderMaximum(id));
    positions[slot] = p;
    {
        std::lock_guard<std::recursive_mutex> guard(target->Lock());
        if (slot == 0) {
            if (Parameter* q = target->parameters.Find(kBreakup)) q->value.f = static_cast<float>(p) / 24.0f;
        } else if (slot == 1) {
            if (Parameter* q = target->parameters.Find(kFrequency)) q->value.f = static_cast<float>(p) / 24.0f;
        } else if (Parameter* q = target->parameters.Find(kRoughness)) {
            q->value.i = p;
        }
    }
    // The positions are not derived again here, so the slider stays at the step just taken.
    ReadTarget();
    // Every other change of a layout's settings marks it changed: without it a normal build
    // would keep the layout's old output.
    if (view) {
        view->TargetEdited();
        view->ArmDeferredResync();
        view->RequestUpdate();
    }
    return true;
}

} // namespace Tellurix
