#pragma once
// Shared steps of the devices whose port count follows an integer parameter (Router, Route
// Picker, Height Chooser, Height Splitter). A count read from a record or a copied device is
// pulled into the type's fixed range before any port is built from it.
#include "core/device/Device.h"

namespace Brisel {

// The named integer's value clamped into lo..hi and stored back; `fallback` (also stored
// nowhere) when the list has no such parameter (a record that replaced the whole list).
int ClampedCount(Device& device, const char* name, int lo, int hi, int fallback);

// Sets the named parameter's minimum, leaving the value alone. Before a record is read the
// minimum goes back to the type's own (an edit may have raised it), so that the record's count
// is not pulled up by what the editor once enforced.
void SetMinimum(Device& device, const char* name, int lo);

// Choice range 0..n - 1 for the named parameter, its value clamped into it.
void LimitChoice(Device& device, const char* name, int n);

// 1 + the index of the highest linked port of the side (PK_INPUT or PK_OUTPUT); 0 when none.
int HighestLinkedPort(const Device& device, int kind);

// Marks every port of the side optional (drawn in the second colour).
void MarkOptional(Device& device, int kind);

} // namespace Brisel

#include <functional>

namespace Brisel {

// A count parameter that sizes one side of a device's ports and a choice parameter that picks
// one port of that side (Router, Route Picker).
struct CountedPorts {
    const char* count;    // integer parameter, lo..hi
    const char* choice;   // integer parameter, 0..count - 1
    int kind;             // PK_INPUT or PK_OUTPUT: the side that follows the count
    int lo;
    int hi;
};

// Before a record is read: the count's minimum back to lo and the choice's maximum to hi - 1,
// so that merging the record's values keeps them as stored (they are fitted to the ports
// after the load). Answers what to put back when the record turns out to be foreign.
struct CountedRanges {
    int countMinimum = 0;
    int choiceMaximum = 0;
};
CountedRanges WidenForLoad(Device& device, const CountedPorts& spec);
void RestoreRanges(Device& device, const CountedPorts& spec, const CountedRanges& saved);

// The generic dialog for a counted side: the count's minimum is raised so that no linked port
// can go (at least 2), the choice's maximum follows the count; `dialog` runs the base edit.
// On OK `resize` gets the new count (never below the raised minimum), the side is made
// optional, the choice is fitted to the count and the device is marked changed.
bool EditCountedPorts(Device& device, const CountedPorts& spec, const std::function<bool()>& dialog,
                      const std::function<void(int)>& resize);

} // namespace Brisel
