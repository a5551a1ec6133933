// Hostile device files (".dev"). Whatever loads is copied and written again, and the written
// file read back, so the copy and the writers see the states the readers can make.
#include <cstdint>
#include <sstream>
#include <string>

#include "buildengine/macro/DeviceFile.h"
#include "buildengine/tests/MacroTestDevices.h"
#include "core/HeadlessDocument.h"
#include "core/HostGlobalAccess.h"
#include "core/platform/MessageBoxCodes.h"

namespace {

class QuietUI : public Tellurix::HeadlessUI {
public:
    int ShowMessageBox(const char*, const char*, unsigned) override { return Tellurix::TX_IDOK; }
};

struct Environment {
    HostGlobalAccess host;
    QuietUI ui;
    Environment() {
        Tellurix::SetGlobalAccess(&host);
        Tellurix::SetUIServices(&ui);
        macrotest::RegisterMacroTestTypes(host.deviceImpl);
    }
};

Environment& Env() {
    static Environment env;
    return env;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Env();
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::istringstream in(bytes, std::ios::binary);
    int version = 0;
    uint8_t flags = 0;
    Device* device = Tellurix::ReadDeviceFile(in, &version, &flags);
    if (!device) return 0;
    if (Device* copy = device->identity.create ? device->identity.create() : nullptr) {
        copy->CopyFrom(device);
        copy->DeleteSelf();
    }
    std::ostringstream out(std::ios::binary);
    if (Tellurix::WriteDeviceFile(out, device)) {
        std::istringstream again(out.str(), std::ios::binary);
        if (Device* back = Tellurix::ReadDeviceFile(again)) back->DeleteSelf();
    }
    device->DeleteSelf();
    return 0;
}
