// The user-interface operations that need a device's name and description.
#include <string>

#include "core/HostGlobalAccess.h"
#include "core/device/Device.h"

namespace TXAppCore {

// The dialog edits a copy, so the device keeps its name when the dialog returns false.
bool TXUIImpl::RenameDialog(Device* device) {
    if (!device) return false;
    std::string name = device->GetName();
    if (!Tellurix::GetUIServices()->RunNameDialog(name)) return false;
    device->SetName(name.c_str());
    return true;
}

// A missing description becomes empty text, because a null pointer must not be appended to a
// std::string.
void TXUIImpl::ShowDeviceDescription(Device* device) {
    if (!device) return;
    const char* description = device->GetDescription();
    std::string text = std::string("About device: ") + device->GetName() + "\n\n" + (description ? description : "");
    MessageBox(text.c_str());
}

} // namespace TXAppCore
