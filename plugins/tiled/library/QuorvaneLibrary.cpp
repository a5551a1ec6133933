// Quorvane64's entry points and its device table. The tile-cache registry's lock is a static
// object of the library: made when the library is loaded and destroyed when it is unloaded.
#include <iterator>

#include "core/DevPluginRecord.h"
#include "plugins/tiled/devices/CoverageMaker.h"
#include "plugins/tiled/devices/TextOutput.h"
#include "plugins/tiled/devices/TiledFileInput.h"
#ifdef TX_QUORVANE_DIALOGS
#include "plugins/tiled/dialogs/TiledDialogs.h"
#endif

namespace {

GlobalAccess* gAccess = nullptr;

using Tellurix::DevPluginTableRow;

// tag, category, packet-kind mask, hidden, class
constexpr DevPluginTableRow kDeviceTable[] = {
    {"TFLI", 1, 12, 0, &Tellurix::MakeTemporaryDevice<TiledFileInput>},
    {"PRTO", 2, 0, 0, &Tellurix::MakeTemporaryDevice<TextOutput>},
    {"PR_C", 9, 4, 0, &Tellurix::MakeTemporaryDevice<CoverageMaker>},
};
static_assert(std::size(kDeviceTable) == 3);

} // namespace

TX_PLUGIN_EXPORT int GetHeaderVersion() { return Tellurix::kDevPluginHeaderVersion; }

TX_PLUGIN_EXPORT void SetupGlobalAccess(GlobalAccess* access) {
    gAccess = access;
    if (access) Tellurix::SetGlobalAccess(access);
#ifdef TX_QUORVANE_DIALOGS
    RegisterQuorvaneDialogs();
#endif
}

TX_PLUGIN_EXPORT bool GetDevPlugin(int index, DevPluginRecord* record) {
    return Tellurix::FillDevPluginRecord(kDeviceTable, std::size(kDeviceTable), index, record);
}
