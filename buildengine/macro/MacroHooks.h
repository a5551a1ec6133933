#pragma once
// What the macro devices ask of the program around them: the document (is a world open as a
// tab, open it, close it) and the dialogs that edit a macro's interface and documentation.
// The program fills both when it starts; without them (headless runs, tests) no world counts
// as open and every dialog answers Cancel.
#include <cstdint>
#include <string>
#include <vector>

#include "buildengine/macro/MacroGuid.h"
#include "core/device/Parameter.h"

class Bitmap;
class Device;
class DeviceWorld;
class MacroHelp;
class MacroParam;

namespace Tellurix {

class MacroDocument {
public:
    // Whether the world is shown as a tab of the document. Asked from build threads while
    // the GUI thread waits behind the build dialog, so it must not change the document.
    virtual bool IsWorldOpen(const DeviceWorld* world) = 0;
    // Opens the world as a tab and selects it.
    virtual void OpenWorld(DeviceWorld* world) = 0;
    virtual void CloseWorld(const DeviceWorld* world) = 0;
protected:
    virtual ~MacroDocument() = default;
};

// The document the macros talk to; null (the default) for none.
void SetMacroDocument(MacroDocument* document);
MacroDocument* GetMacroDocument();

// Row states of the set-up dialogs: an existing row keeps its index when the dialog opened.
enum MacroRowStatus : int32_t {
    MACRO_ROW_NEW = -1,
    MACRO_ROW_DELETED = -2,
    MACRO_ROW_NEW_DELETED = -3,
};

// One row of the port set-up dialog.
struct MacroPortRow {
    std::string name;          // at most 23 characters are taken
    int32_t style = 0;         // 0 required, anything else optional
    int32_t mask = 4;          // accepted PacketType bits
    int32_t status = MACRO_ROW_NEW;
};

// One row of the parameter set-up dialog.
struct MacroParameterRow {
    Parameter parameter;
    int32_t status = MACRO_ROW_NEW;
};

// What the documentation dialog edits beside the icon.
struct MacroDocumentation {
    std::string author;
    std::string description;
    MacroGuid identifier;
};

// The dialogs, filled by the GUI part when the program starts. The rows and fields arrive
// holding the current state (row status = row index); each dialog answers true for OK with
// them edited, false for Cancel.
struct MacroDialogHooks {
    // mode 0: the outputs of a MacroIn (the macro's inputs); 1: the inputs of a MacroOut.
    bool (*editPorts)(Device* boundary, int mode, std::vector<MacroPortRow>& rows) = nullptr;
    bool (*editParameters)(MacroParam* device, std::vector<MacroParameterRow>& rows) = nullptr;
    // The icon is rewritten by the dialog on OK.
    bool (*editDocumentation)(MacroHelp* device, Bitmap& icon, MacroDocumentation& fields) = nullptr;
};

void SetMacroDialogHooks(const MacroDialogHooks& hooks);
MacroDialogHooks GetMacroDialogHooks();

} // namespace Tellurix
