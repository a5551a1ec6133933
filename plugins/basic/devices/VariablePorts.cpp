/*
 * Keeps count and choice parameters consistent with a device's ports while it is loaded or edited.
 * The small helpers find a parameter by name and adjust its range or value, and tolerate a missing
 * one. EditCountedPorts combines them around a dialog, while WidenForLoad and RestoreRanges form a
 * pair around reading a record.
 */
#include "plugins/basic/devices/VariablePorts.h"

#include <algorithm>

namespace Brisel {

int ClampedCount(Device& device, const char* name, int lo, int hi, int fallback) {
    Parameter* p = device.Parameters().Find(name);
    if (!p) return std::clamp(fallback, lo, hi);
    p->value.i = std::clamp(p->value.i, lo, hi);
    return p->value.i;
}

void SetMinimum(Device& device, const char* name, int lo) {
    if (Parameter* p = device.Parameters().Find(name)) p->minimum.i = lo;
}

void LimitChoice(Device& device, const char* name, int n) {
    Parameter* p = device.Parameters().Find(name);
    if (!p) return;
    // A count of 0 still leaves the valid range 0..0.
    const int top = std::max(n - 1, 0);
    p->minimum.i = 0;
    p->maximum.i = top;
    p->value.i = std::clamp(p->value.i, 0, top);
}

// Searches from the top, so gaps below do not matter: links on ports 0 and 3 give 4.
int HighestLinkedPort(const Device& device, int kind) {
    const int count = kind == PK_INPUT ? device.InputCount() : device.OutputCount();
    for (int i = count - 1; i >= 0; --i)
        if (device.IsPortConnected(i, kind)) return i + 1;
    return 0;
}

void MarkOptional(Device& device, int kind) {
    if (kind == PK_INPUT)
        for (Port* p : device.Inputs()) p->style = PORT_STYLE_HIGHLIGHT;
    else
        for (OutputPort* p : device.Outputs()) p->style = PORT_STYLE_HIGHLIGHT;
}

} // namespace Brisel

namespace Brisel {

// A parameter that is not found leaves its saved field at 0, and RestoreRanges skips it in the
// same way.
CountedRanges WidenForLoad(Device& device, const CountedPorts& spec) {
    CountedRanges saved;
    ParameterList& list = device.Parameters();
    if (Parameter* c = list.Find(spec.count)) {
        saved.countMinimum = c->minimum.i;
        c->minimum.i = spec.lo;
    }
    if (Parameter* k = list.Find(spec.choice)) {
        saved.choiceMaximum = k->maximum.i;
        k->maximum.i = spec.hi - 1;
    }
    return saved;
}

void RestoreRanges(Device& device, const CountedPorts& spec, const CountedRanges& saved) {
    ParameterList& list = device.Parameters();
    if (Parameter* c = list.Find(spec.count)) c->minimum.i = saved.countMinimum;
    if (Parameter* k = list.Find(spec.choice)) k->maximum.i = saved.choiceMaximum;
}

bool EditCountedPorts(Device& device, const CountedPorts& spec, const std::function<bool()>& dialog,
                      const std::function<void(int)>& resize) {
    // The upper bound is applied last, so the minimum cannot pass spec.hi.
    const int lowest = std::min(std::max(2, HighestLinkedPort(device, spec.kind)), spec.hi);
    SetMinimum(device, spec.count, lowest);
    const int before = ClampedCount(device, spec.count, lowest, spec.hi,
                                    spec.kind == PK_INPUT ? device.InputCount() : device.OutputCount());
    // Before the dialog the choice is limited by the current count; LimitChoice refits it to the
    // new one afterwards.
    if (Parameter* k = device.Parameters().Find(spec.choice)) k->maximum.i = before - 1;
    // A cancelled dialog leaves ports and choice value alone, but the ranges set above stay in
    // place.
    if (!dialog()) return false;
    // The dialog keeps the count in range; a value from elsewhere is held to it all the same,
    // so that no linked port is dropped.
    const int n = ClampedCount(device, spec.count, lowest, spec.hi, before);
    // The ports must exist before they are marked, since MarkOptional walks the device's current
    // ports.
    resize(n);
    MarkOptional(device, spec.kind);
    LimitChoice(device, spec.choice, n);
    device.Changed();
    return true;
}

} // namespace Brisel
