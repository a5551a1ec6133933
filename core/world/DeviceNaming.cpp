/*
 * Builds the names that messages use for a device. DeviceShownName picks the name;
 * DeviceFailureLabel adds the type, a position when another device in the same world shows the
 * same name, and then the enclosing macros, climbing from world to owner device. Both give an
 * empty string for null.
 */
#include "core/world/DeviceNaming.h"

#include "core/device/Device.h"
#include "core/device/Output.h"
#include "core/world/ContainerDeviceInterface.h"
#include "core/world/DeviceWorld.h"

namespace Tellurix {

namespace {

std::string NameAndType(const Device* d) {
    const std::string name = DeviceShownName(d), type = d->GetTypeName();
    return name == type || type.empty() ? name : name + " (" + type + ")";
}

} // namespace

std::string DeviceShownName(const Device* device) {
    if (!device) return "";
    const std::string name = device->GetName(), type = device->GetTypeName();
    // A name equal to the type name counts as no name of its own; only then is an output's target
    // file asked for.
    if (name != type) return name;
    const auto* output = dynamic_cast<const Output*>(device);
    const std::string file = output ? output->TargetFile() : std::string();
    return file.empty() ? name : file;
}

std::string DeviceFailureLabel(const Device* device) {
    if (!device) return "";
    std::string label = NameAndType(device);
    const DeviceWorld* world = device->GetWorld();
    if (world) {
        const std::string name = DeviceShownName(device);
        for (const Device* other : world->Devices())
            if (other != device && other && name == DeviceShownName(other)) {
                const IntPoint at = device->GetPosition();
                label += " at (" + std::to_string(at.x) + ", " + std::to_string(at.y) + ")";
                break;
            }
    }
    // The macros around it, outermost first (a chain of at most a few levels).
    for (int depth = 0; world && world->GetOwner() && depth < 64; ++depth) {
        Device* macro = world->GetOwner()->GetContainerDevice();
        if (!macro) break;
        // Each pass puts the next macro in front: "Noise" becomes "Inner > Noise", then "Outer >
        // Inner > Noise".
        label = NameAndType(macro) + " > " + label;
        world = macro->GetWorld();
    }
    return label;
}

} // namespace Tellurix
