#pragma once
// How a message names a device so that a user finds it: its name and type, the macros it lies
// in, and its place in the graph when another device of its world has the same name.
#include <string>

class Device;

namespace Tellurix {

// "Name (Type)", or "Name" when they are equal; inside macros "Outer > Macro > Name (Type)";
// " at (x, y)" follows when the name alone is ambiguous in the device's world.
std::string DeviceFailureLabel(const Device* device);

} // namespace Tellurix
