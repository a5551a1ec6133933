// Scalmir64's entry points and its device table: the one place that lists the library's
// device types.
#include <iterator>

#include "core/DevPluginRecord.h"
#include "plugins/scalar/devices/CoordGenerator.h"
#include "plugins/scalar/devices/IntegerGenerator.h"
#include "plugins/scalar/devices/ScalarArithmetic.h"
#include "plugins/scalar/devices/ScalarClamp.h"
#include "plugins/scalar/devices/ScalarCombiner.h"
#include "plugins/scalar/devices/ScalarGenerator.h"
#include "plugins/scalar/devices/ScalarInverter.h"
#include "plugins/scalar/devices/ScalarSplitter.h"

namespace {

using Tellurix::DevPluginTableRow;
using Tellurix::MakeTemporaryDevice;

// tag, category, packet-kind mask, hidden, class. The devices themselves all answer category
// 17; the loader files them under the record's.
constexpr DevPluginTableRow kDeviceTable[] = {
    {"S_GN", DC_SCALAR, 3, 0, &MakeTemporaryDevice<ScalarGenerator>},
    {"S_CP", DC_SCALAR, 3, 0, &MakeTemporaryDevice<ScalarClamp>},
    {"S_IN", DC_SCALAR, 3, 0, &MakeTemporaryDevice<ScalarInverter>},
    {"SSPL", DC_PARAMETER, 3, 0, &MakeTemporaryDevice<ScalarSplitter>},
    {"S_AR", DC_SCALAR, 3, 0, &MakeTemporaryDevice<ScalarArithmetic>},
    {"S_CM", DC_SCALAR, 3, 0, &MakeTemporaryDevice<ScalarCombiner>},
    {"I_GN", DC_PARAMETER, 3, 0, &MakeTemporaryDevice<IntegerGenerator>},
    {"C_GN", DC_PARAMETER, 3, 0, &MakeTemporaryDevice<CoordGenerator>},
};
static_assert(std::size(kDeviceTable) == 8);

} // namespace

TX_PLUGIN_EXPORT int GetHeaderVersion() { return Tellurix::kDevPluginHeaderVersion; }

// The core's own code (device bases, packet handles, parameter texts) reads the record through
// the shared core library, where it is stored.
TX_PLUGIN_EXPORT void SetupGlobalAccess(GlobalAccess* access) {
    if (access) Tellurix::SetGlobalAccess(access);
}

TX_PLUGIN_EXPORT bool GetDevPlugin(int index, DevPluginRecord* record) {
    return Tellurix::FillDevPluginRecord(kDeviceTable, std::size(kDeviceTable), index, record);
}
