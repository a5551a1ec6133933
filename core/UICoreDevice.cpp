// The user-interface operations that need a device's name and description.
#include "core/HostGlobalAccess.h"

namespace TXAppCore {

bool TXUIImpl::RenameDialog(Device*) { return false; }

void TXUIImpl::ShowDeviceDescription(Device*) {}

} // namespace TXAppCore
