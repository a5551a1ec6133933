/*
 * Turns a set of heightfield masks into texture weights cell by cell, and keeps the device's ports
 * in step with its count parameter. Ports are built from the count in SetPortCounts, which the
 * constructor, AfterLoad, CopyFrom and an accepted edit each call once the count is in place.
 * Activate gathers one mask per input, passes their values at each cell through SplatCell and
 * writes the results back into the same fields before publishing them. SplatCell may reorder the
 * masks to rank them, so each entry carries its input index.
 */
#include "plugins/basic/devices/SplatMaker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "core/packet/HField.h"
#include "core/world/BuildContext.h"
#include "plugins/basic/devices/PacketVisitor.h"
#include "plugins/basic/devices/VariablePorts.h"

namespace {

constexpr const char* kCount = "Number of Inputs";
constexpr const char* kBehavior = "Priority Behavior";
constexpr const char* kPriority = "Priority";
constexpr const char* kExclusion = "Exclusion";

} // namespace

namespace Brisel {

void SplatCell(float* values, int n, int behavior, float priority, float exclusion) {
    if (n <= 0) return;
    struct Entry {
        int index;
        float value;
    };
    Entry entries[SplatMaker::kMaxMasks];
    // The entry array has a fixed size, so inputs past kMaxMasks are left as they came.
    n = std::min(n, SplatMaker::kMaxMasks);
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) {
        entries[i] = {i, values[i]};
        sum += values[i];
    }
    // The negated test also sends a NaN sum down the empty path. Otherwise the scale only shrinks:
    // masks summing to 1.4 are divided by 1.4, while a sum of 0.6 keeps its values here.
    const bool empty = !(sum > 1e-6f);
    const float s = empty ? 0.0f : (sum > 1.0f ? 1.0f / sum : 1.0f);

    if (behavior == kSplatVariety || behavior == kSplatBestMatch)
        std::stable_sort(entries, entries + n, [](const Entry& a, const Entry& b) { return a.value < b.value; });
    // Entry order is priority order. Best match sorts ascending and is then reversed, so the
    // largest value is served first; variety keeps the ascending order and serves the smallest
    // first.
    if (behavior == kSplatBottom || behavior == kSplatBestMatch) std::reverse(entries, entries + n);

    float remaining = 1.0f;
    for (int i = 0; i < n; ++i) {
        Entry& e = entries[i];
        const float w = e.value * s;
        if (behavior == kSplatEqual) {
            e.value = w;
            continue;
        }
        // Priority blends the scaled value towards the raw one, and each entry takes what it can
        // from a budget of 1. With 0.8 and 0.6, top order and priority 0.5, the first gets 0.686
        // and the second wants 0.514 but is cut to the remaining 0.314.
        const float t = w + (e.value - w) * priority;
        if (t > remaining) {
            e.value = remaining;
            remaining = 0.0f;
        } else {
            e.value = t;
            remaining -= t;
        }
    }

    // The exponent runs from 1 to 11. At exclusion 0.1 it is 2, and the shares 0.686 and 0.314
    // become about 0.83 and 0.17 after the division by their total.
    const float exponent = exclusion * 10.0f + 1.0f;
    double total = 0.0;
    for (int i = 0; i < n; ++i) {
        entries[i].value = std::pow(entries[i].value, exponent);
        total += entries[i].value;
    }
    for (int i = 0; i < n; ++i)
        entries[i].value = total > 1e-11 ? static_cast<float>(entries[i].value / total) : 0.0f;

    // A tie goes to the earlier entry in priority order, not input order. With masks that are all
    // zero this picks input 0 for equal, top and variety, and the last input for bottom and best
    // match.
    int dominant = 0;
    for (int i = 1; i < n; ++i)
        if (entries[i].value > entries[dominant].value) dominant = i;

    if (empty) {
        for (int i = 0; i < n; ++i) entries[i].value = i == dominant ? 1.0f : 0.0f;
    } else if (exclusion > 0.75f) {
        // The last quarter of the range fades into a single winner: 0.875 gives f = 0.5, halfway
        // there, and 1 leaves the dominant mask alone.
        const float f = (exclusion - 0.75f) * 4.0f;
        for (int i = 0; i < n; ++i) {
            const float target = i == dominant ? 1.0f : 0.0f;
            entries[i].value += (target - entries[i].value) * f;
        }
    }
    for (int i = 0; i < n; ++i) values[entries[i].index] = entries[i].value;
}

} // namespace Brisel

SplatMaker::SplatMaker() : BasicDevice(kTag, &Brisel::CreateDevice<SplatMaker>, kRecordVersion) {
    AddParameter(Parameter::Integer(kCount, 4, kMinMasks, kMaxMasks,
                                    "How many mask inputs and outputs should this device utilize."),
                 PF_NO_PORT);
    AddParameter(Parameter::Choice(kBehavior, 0,
                                   {"Equal priority", "Favor top inputs", "Favor bottom inputs", "Favor variety",
                                    "Favor best match"},
                                   "Determine which input masks to favor. Experiment for best effect."));
    AddParameter(Parameter::Float(kPriority, 0.5f, 0.0f, 1.0f,
                                  "The strength of the priority effect. A value of zero is the same as equal priority."));
    AddParameter(Parameter::Float(kExclusion, 0.0f, 0.0f, 1.0f,
                                  "How strongly should the dominant mask exclude all other masks."));
    Parameters().AddRule(kPriority, kBehavior, ParameterRule::EnableWhenDifferent, ParameterValue::Int(0));
    // Comes after the parameters are added, because the port count is read from one of them.
    SetPortCounts();
}

void SplatMaker::SetPortCounts() {
    const int n = Brisel::ClampedCount(*this, kCount, kMinMasks, kMaxMasks, InputCount());
    ResizePorts(n, n, PACKET_HEIGHTFIELD);
    char name[32];
    for (int i = 0; i < n; ++i) {
        std::snprintf(name, sizeof name, "Input Mask %d", i);
        inputs[static_cast<size_t>(i)]->SetName(name);
        std::snprintf(name, sizeof name, "Splat Mask %d", i);
        outputs[static_cast<size_t>(i)]->SetName(name);
    }
}

void SplatMaker::AfterLoad(uint8_t) {
    // A record may carry a raised minimum from an old edit; the count is held to the type's range.
    Brisel::SetMinimum(*this, kCount, kMinMasks);
    SetPortCounts();
}

void SplatMaker::CopyFrom(Device* other) {
    if (!other || other == this) return;
    BasicDevice::CopyFrom(other);
    SetPortCounts();
}

bool SplatMaker::EditParameters() {
    // The highest linked input, not the number of links: lowering to the count of links would
    // drop a linked port when the links are not the first ones.
    const int lowest = std::min(std::max(kMinMasks, Brisel::HighestLinkedPort(*this, PK_INPUT)), kMaxMasks);
    Brisel::SetMinimum(*this, kCount, lowest);
    const bool ok = BasicDevice::EditParameters();
    if (ok) {
        Brisel::ClampedCount(*this, kCount, lowest, kMaxMasks, InputCount());
        SetPortCounts();
        Changed();
    }
    return ok;
}

bool SplatMaker::Activate(BuildContext& context) {
    const int n = InputCount();
    std::vector<HFieldRef> masks;
    for (int i = 0; i < n; ++i) {
        HFieldRef m = CastToHField(RetrieveInput(i, context));
        // A single missing mask stops the build, since the shares in a cell depend on every input.
        if (!m) return false;
        masks.push_back(std::move(m));
    }
    if (masks.empty()) return false;
    const int behavior = GetIntParameter(kBehavior);
    const float priority = GetFloatParameter(kPriority);
    const float exclusion = GetFloatParameter(kExclusion);

    // The first mask sets up the visitor and is also added as a packet, so that cells[i] belongs
    // to mask i.
    Tellurix::PacketVisitor<HField> visitor(masks[0]);
    for (const HFieldRef& m : masks) visitor.AddPacket(m);
    visitor.SetCallback(this, context);
    const bool done = visitor.Visit([&](Tellurix::VisitCursor<float>& c) {
        float values[kMaxMasks];
        for (int i = 0; i < n; ++i) values[i] = *c.cells[static_cast<size_t>(i)];
        Brisel::SplatCell(values, n, behavior, priority, exclusion);
        for (int i = 0; i < n; ++i) *c.cells[static_cast<size_t>(i)] = values[i];
    });
    if (!done) return false;
    for (int i = 0; i < n && i < OutputCount(); ++i) {
        // Clamped before the move, which hands the reference over to the output.
        masks[static_cast<size_t>(i)]->Clamp01();
        SetOutput(std::move(masks[static_cast<size_t>(i)]), i, context);
    }
    return true;
}
