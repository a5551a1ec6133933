#pragma once
// How a message names a device so that a user finds it: its name and type, the macros it lies
// in, and its place in the graph when another device of its world has the same name.
#include <string>

class Device;

namespace Tellurix {

// The name a user knows the device by: its own name; for an output without one, the file it
// writes as the user gave it; else its type name.
std::string DeviceShownName(const Device* device);
// "Name (Type)", or "Name" when they are equal, the name as DeviceShownName gives it; inside
// macros "Outer > Macro > Name (Type)"; " at (x, y)" follows when the name alone is ambiguous
// in the device's world.
std::string DeviceFailureLabel(const Device* device);

} // namespace Tellurix
