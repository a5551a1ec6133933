// Vantrel64's entry points and its device table: one row, the height curve.
#include <iterator>

#include "core/DevPluginRecord.h"
#include "plugins/curve/devices/HeightCurve.h"
#ifdef TX_VANTREL_DIALOGS
#include "plugins/curve/dialogs/VantrelDialogs.h"
#endif

namespace {

using Tellurix::DevPluginTableRow;

// tag, category, packet-kind mask, hidden, class
constexpr DevPluginTableRow kDeviceTable[] = {
    {"CURV", 4, 4, 0, &Tellurix::MakeTemporaryDevice<HeightCurve>},
};
static_assert(std::size(kDeviceTable) == 1);

} // namespace

TX_PLUGIN_EXPORT int GetHeaderVersion() { return Tellurix::kDevPluginHeaderVersion; }

// The core's own code (device bases, packet handles) reads the record through the shared
// core library, where it is stored.
TX_PLUGIN_EXPORT void SetupGlobalAccess(GlobalAccess* access) {
    if (access) Tellurix::SetGlobalAccess(access);
#ifdef TX_VANTREL_DIALOGS
    RegisterVantrelDialogs();
#endif
}

TX_PLUGIN_EXPORT bool GetDevPlugin(int index, DevPluginRecord* record) {
    return Tellurix::FillDevPluginRecord(kDeviceTable, std::size(kDeviceTable), index, record);
}
