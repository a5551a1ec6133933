#pragma once
// The five macro device types that live in the program: one create function per type and one
// destroy function for all of them, as the plug-in loader registers them with the device
// core ("MACR", "MACI", "MACO", "MACP", "MACH").
class Device;

namespace Tellurix {
class DeviceCore;
}

Device* CreateMacroDev();     // "MACR"
Device* CreateMacroIn();      // "MACI"
Device* CreateMacroOut();     // "MACO"
Device* CreateMacroParam();   // "MACP"
Device* CreateMacroHelp();    // "MACH"
// Deletes a device made by any of the five create functions.
void DestroyMacroDevice(Device* device);

// Registers the five types with the device core; false when one was registered already.
bool RegisterMacroTypes(Tellurix::DeviceCore* core);
