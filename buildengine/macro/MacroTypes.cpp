/*
 * Creates and destroys the macro devices and enters one create and destroy pair per type in the
 * device core.
 */
#include "buildengine/macro/MacroTypes.h"

#include <cstring>

#include "buildengine/macro/MacroBoundary.h"
#include "buildengine/macro/MacroDev.h"
#include "core/CoreInterfaces.h"

Device* CreateMacroDev() { return MacroDev::Create(); }
Device* CreateMacroIn() { return MacroIn::Create(); }
Device* CreateMacroOut() { return MacroOut::Create(); }
Device* CreateMacroParam() { return MacroParam::Create(); }
Device* CreateMacroHelp() { return MacroHelp::Create(); }

void DestroyMacroDevice(Device* device) { delete device; }

bool RegisterMacroTypes(Tellurix::DeviceCore* core) {
    if (!core) return false;
    const struct {
        const char* tag;
        Device* (*create)();
    } types[] = {{MacroDev::kTag, &CreateMacroDev},
                 {MacroIn::kTag, &CreateMacroIn},
                 {MacroOut::kTag, &CreateMacroOut},
                 {MacroParam::kTag, &CreateMacroParam},
                 {MacroHelp::kTag, &CreateMacroHelp}};
    bool all = true;
    for (const auto& t : types) {
        DeviceTypeEntry e{};
        // Exactly four bytes are copied, so no terminating zero reaches the entry from here.
        std::memcpy(e.tag, t.tag, 4);
        e.create = t.create;
        e.destroy = &DestroyMacroDevice;
        // The call stands left of &&, so after one refusal the later types are still registered.
        all = core->RegisterType(e) && all;
    }
    return all;
}
