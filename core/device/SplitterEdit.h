#pragma once
// The edit of a splitter's output count, shared by every splitter type: the generic dialog on
// the count parameter with its minimum raised so that no connected output can go, and on OK the
// outputs resized (the links of those that stay are kept) and the device marked changed.
class Device;

namespace Tellurix {

// `countName` names the integer parameter holding the output count, kept to
// `minOutputs`..`maxOutputs`; the inputs keep their number and the outputs carry `portMask`.
// Answers the dialog's answer (true for OK).
bool EditSplitterOutputs(Device& device, const char* countName, int minOutputs, int maxOutputs, int portMask);

// The output count held in `countName`, put back into `minOutputs`..`maxOutputs` (with the
// parameter's range) when a damaged record or preset took it outside: a count that sizes
// ports. `minOutputs` when the device has no such parameter.
int HeldSplitterOutputs(Device& device, const char* countName, int minOutputs, int maxOutputs);

// The index of the device's highest connected output, -1 when none is.
int LastConnectedOutput(const Device& device);

} // namespace Tellurix
