// Corvex64's entry points and its device table: the one place that lists the library's
// device types. A row whose class is not written yet has no maker; the loader then sees the
// rows after it moved up (and the icon strip, drawn from what the table reports, follows).
#include <iterator>

#include "core/DevPluginRecord.h"
#include "plugins/standard/devices/AdvancedPerlin.h"
#include "plugins/standard/devices/BasicPerlin.h"
#include "plugins/standard/devices/BitmapOutput.h"
#include "plugins/standard/devices/FileInput.h"
#include "plugins/standard/devices/FileOutput.h"
#include "plugins/standard/devices/MeshOutput.h"
#include "plugins/standard/filters/Combiner.h"
#include "plugins/standard/filters/HeightSelect.h"
#include "plugins/standard/filters/MathTransform.h"
#include "plugins/standard/filters/ParamBank.h"
#include "plugins/standard/filters/SlopeSelect.h"
#include "plugins/standard/filters/Splitter.h"
#include "plugins/standard/filters/Terrace.h"
#include "plugins/standard/erosion/Erosion2.h"
#include "plugins/standard/filters/Chooser.h"
#include "plugins/standard/filters/Clamp.h"
#include "plugins/standard/filters/ColorGenerator.h"
#include "plugins/standard/filters/Colorizer.h"
#include "plugins/standard/filters/PullUp.h"
#include "plugins/standard/erosion/LegacyErosion.h"
#include "plugins/standard/erosion/ThermalWeathering.h"
#ifdef TX_CORVEX_DIALOGS
#include "plugins/standard/dialogs/CorvexDialogs.h"
#endif

namespace {

GlobalAccess* gAccess = nullptr;

using Tellurix::DevPluginTableRow;

// tag, category, packet-kind mask, hidden, class
constexpr DevPluginTableRow kDeviceTable[] = {
    {"BPRL", 1, 4, 0, &Tellurix::MakeTemporaryDevice<BasicPerlin>},
    {"FILI", 1, 12, 0, &Tellurix::MakeTemporaryDevice<FileInput>},
    {"OUTP", 2, 4, 0, &Tellurix::MakeTemporaryDevice<FileOutput>},
    {"SPLT", 4, 4, 1, &Tellurix::MakeTemporaryDevice<Splitter>},
    {"COMB", 3, 4, 1, &Tellurix::MakeTemporaryDevice<Combiner>},
    {"CHOS", 3, 12, 0, &Tellurix::MakeTemporaryDevice<Chooser>},
    {"CLMP", 4, 4, 0, &Tellurix::MakeTemporaryDevice<Clamp>},
    {"MTRN", 4, 4, 0, &Tellurix::MakeTemporaryDevice<MathTransform>},
    {"TRCE", 4, 4, 0, &Tellurix::MakeTemporaryDevice<Terrace>},
    {"ERD2", 5, 4, 0, &Tellurix::MakeTemporaryDevice<Erosion2>},
    {"EWTH", 5, 4, 0, &Tellurix::MakeTemporaryDevice<ErosionWeather>},
    {"HSEL", 6, 4, 0, &Tellurix::MakeTemporaryDevice<HeightSelect>},
    {"SSEL", 6, 4, 0, &Tellurix::MakeTemporaryDevice<SlopeSelect>},
    {"PULL", 7, 0, 0, &Tellurix::MakeTemporaryDevice<PullUp>},   // passes any kind: mask 0
    {"P_BA", 17, 3, 0, &Tellurix::MakeTemporaryDevice<ParamBank>},
    {"EROD", 5, 4, 1, &Tellurix::MakeTemporaryDevice<Erosion>},
    {"APRL", 1, 4, 0, &Tellurix::MakeTemporaryDevice<AdvPerlin>},
    {"PRBO", 2, 8, 0, &Tellurix::MakeTemporaryDevice<BitmapOutput>},
    {"PRMO", 2, 4, 0, &Tellurix::MakeTemporaryDevice<MeshOutput>},
    {"COLG", 1, 8, 0, &Tellurix::MakeTemporaryDevice<RGBConstantGenerator>},
    {"COG2", 9, 12, 0, &Tellurix::MakeTemporaryDevice<Colorizer>},
};
static_assert(std::size(kDeviceTable) == 21);

} // namespace

TX_PLUGIN_EXPORT int GetHeaderVersion() { return Tellurix::kDevPluginHeaderVersion; }

// The core's own code (device bases, packet handles) reads the record through the shared
// core library, so the same record is stored there as well.
TX_PLUGIN_EXPORT void SetupGlobalAccess(GlobalAccess* access) {
    gAccess = access;
    if (access) Tellurix::SetGlobalAccess(access);
#ifdef TX_CORVEX_DIALOGS
    RegisterCorvexDialogs();
#endif
}

// Negative indices are outside the table as well (the index is unsigned in the contract's
// description of this library).
TX_PLUGIN_EXPORT bool GetDevPlugin(int index, DevPluginRecord* record) {
    return Tellurix::FillDevPluginRecord(kDeviceTable, std::size(kDeviceTable), index, record);
}
