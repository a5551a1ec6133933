/*
 * Keeps a splitter's output count within its limits and never below what its connected outputs
 * need. The edit raises the parameter's minimum before the dialog opens, then resizes the ports
 * from the accepted value.
 */
#include "core/device/SplitterEdit.h"

#include <algorithm>

#include "core/device/Device.h"
#include "core/device/Parameter.h"

namespace Tellurix {

int LastConnectedOutput(const Device& device) {
    for (int i = device.OutputCount() - 1; i >= 0; --i)
        if (device.IsPortConnected(i, PK_OUTPUT)) return i;
    return -1;
}

int HeldSplitterOutputs(Device& device, const char* countName, int minOutputs, int maxOutputs) {
    Parameter* p = device.Parameters().Find(countName);
    if (!p) return minOutputs;
    p->value.i = std::clamp(p->value.i, minOutputs, maxOutputs);
    // A minimum already inside the limits is kept, so one raised by EditSplitterOutputs survives.
    if (p->minimum.i < minOutputs || p->minimum.i > maxOutputs) p->minimum.i = minOutputs;
    p->maximum.i = maxOutputs;
    return p->value.i;
}

bool EditSplitterOutputs(Device& device, const char* countName, int minOutputs, int maxOutputs, int portMask) {
    Parameter* p = device.Parameters().Find(countName);
    if (p) {
        // With output 4 as the highest connected, the minimum becomes 5 and a stored 3 is lifted
        // to 5. With none connected, -1 + 1 gives 0, which clamps to `minOutputs`.
        p->minimum.i = std::clamp(LastConnectedOutput(device) + 1, minOutputs, maxOutputs);
        p->maximum.i = maxOutputs;
        p->value.i = std::clamp(p->value.i, p->minimum.i, maxOutputs);
    }
    // The base class's dialog: a subclass's own EditParameters would call back in here.
    const bool ok = device.Device::EditParameters();
    if (ok) {
        // Looked up again rather than relying on a pointer taken before the dialog ran.
        p = device.Parameters().Find(countName);
        int count = p ? std::clamp(p->value.i, minOutputs, maxOutputs) : device.OutputCount();
        // The dialog keeps the value in its range; a connected output stays in any case.
        count = std::max(count, LastConnectedOutput(device) + 1);
        if (p) p->value.i = count;
        device.ResizePorts(device.InputCount(), count, portMask);
        device.Changed();
    }
    return ok;
}

} // namespace Tellurix
