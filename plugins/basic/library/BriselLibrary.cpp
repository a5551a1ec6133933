// Brisel64's entry points and its device table: the one place that lists the library's
// device types. A row whose class is not written yet has no maker; the loader then sees the
// rows after it moved up (and the icon strip, drawn from what the table reports, follows).
#include <iterator>

#include "core/DevPluginRecord.h"
#include "plugins/basic/devices/AddNoise.h"
#include "plugins/basic/devices/ArithmeticCombiner.h"
#include "plugins/basic/devices/BiasGain.h"
#include "plugins/basic/devices/Blur.h"
#include "plugins/basic/devices/ChannelCombiner.h"
#include "plugins/basic/devices/ChannelSplitter.h"
#include "plugins/basic/devices/Checkpoint.h"
#include "plugins/basic/devices/CoastErosion.h"
#include "plugins/basic/devices/Colorize.h"
#include "plugins/basic/devices/Combiner.h"
#include "plugins/basic/devices/Constant.h"
#include "plugins/basic/devices/Equalizer.h"
#include "plugins/basic/devices/Expander.h"
#include "plugins/basic/devices/Flipper.h"
#include "plugins/basic/devices/Gradient.h"
#include "plugins/basic/devices/HeightChooser.h"
#include "plugins/basic/devices/HeightSplitter.h"
#include "plugins/basic/devices/IntegerEquals.h"
#include "plugins/basic/devices/Inverter.h"
#include "plugins/basic/devices/LightMapMaker.h"
#include "plugins/basic/devices/NormalMaker.h"
#include "plugins/basic/devices/OverlayOutput.h"
#include "plugins/basic/devices/Probability.h"
#include "plugins/basic/devices/RadialGrad.h"
#include "plugins/basic/devices/Ramp.h"
#include "plugins/basic/devices/RoutePicker.h"
#include "plugins/basic/devices/Router.h"
#include "plugins/basic/devices/SelectAngle.h"
#include "plugins/basic/devices/SelectColor.h"
#include "plugins/basic/devices/SelectConvexity.h"
#include "plugins/basic/devices/SimpleDisplacement.h"
#include "plugins/basic/devices/Snow.h"
#include "plugins/basic/devices/SplatMaker.h"
#include "plugins/basic/devices/Switch.h"
#include "plugins/basic/devices/Voronoi.h"

namespace {

GlobalAccess* gAccess = nullptr;

using Tellurix::DevPluginTableRow;
using Tellurix::MakeTemporaryDevice;

// tag, category, packet-kind mask, hidden, class
constexpr DevPluginTableRow kDeviceTable[] = {
    {"CHGT", 1, 4, 0, &MakeTemporaryDevice<ConstantHeight>},
    {"GRAD", 1, 4, 0, &MakeTemporaryDevice<GradGen>},
    {"IVRT", 4, 12, 0, &MakeTemporaryDevice<Inverter>},
    {"TCMB", 3, 4, 1, &MakeTemporaryDevice<TrueCombiner>},
    {"WARP", 4, 4, 0, &MakeTemporaryDevice<Displacement>},
    {"RAMP", 4, 4, 0, &MakeTemporaryDevice<Ramp>},
    {"HSPL", 4, 4, 0, &MakeTemporaryDevice<HeightSplitter>},
    {"SELF", 6, 4, 0, &MakeTemporaryDevice<SelectFacing>},
    {"MSWC", 7, 0, 0, &MakeTemporaryDevice<MultiSwitch>},  // passes any kind: mask 0
    {"U_MC", 7, 0, 0, &MakeTemporaryDevice<MultiChooser>},
    {"ANOI", 4, 4, 0, &MakeTemporaryDevice<AddNoise>},
    {"PROB", 4, 4, 0, &MakeTemporaryDevice<ProbScatter>},
    {"BIGA", 4, 12, 0, &MakeTemporaryDevice<BiasGain>},
    {"CGRD", 1, 4, 0, &MakeTemporaryDevice<CircularGrad>},
    {"SWCH", 7, 0, 0, &MakeTemporaryDevice<Switch>},
    {"FLIP", 4, 4, 0, &MakeTemporaryDevice<Flipper>},
    {"I_EQ", 17, 3, 0, &MakeTemporaryDevice<Equals>},
    {"EQUA", 4, 4, 0, &MakeTemporaryDevice<Equalizer>},
    {"CMB2", 3, 12, 0, &MakeTemporaryDevice<Combiner2>},
    {"OLVW", 2, 12, 0, &MakeTemporaryDevice<OverlayOutput>},
    {"SELC", 6, 4, 0, &MakeTemporaryDevice<ConvexSelector>},
    {"COGR", 9, 8, 1, &MakeTemporaryDevice<ColorGradient>},
    {"PRNO", 9, 4, 0, &MakeTemporaryDevice<NormalMaker>},
    {"PRCS", 9, 8, 0, &MakeTemporaryDevice<ChannelSplitter>},
    {"PRCC", 9, 8, 0, &MakeTemporaryDevice<ChannelCombiner>},
    {"PRLM", 9, 12, 0, &MakeTemporaryDevice<LightMapMaker>},
    {"BLUR", 4, 4, 0, &MakeTemporaryDevice<GaussBlur>},
    {"EXPA", 4, 4, 0, &MakeTemporaryDevice<Expander>},
    {"CELL", 1, 4, 0, &MakeTemporaryDevice<CellularTex>},
    {"SNOW", 5, 4, 0, &MakeTemporaryDevice<SnowLevel>},
    {"COER", 5, 4, 0, &MakeTemporaryDevice<CoastalErosion>},
    {"CHKP", 7, 4, 0, &MakeTemporaryDevice<CheckPoint>},  // flow control, but keeps the default mask 4
    {"SELU", 6, 4, 0, &MakeTemporaryDevice<SelectColor>},
    {"HCMB", 3, 4, 0, &MakeTemporaryDevice<HeightCombiner>},
    {"NORM", 9, 4, 0, &MakeTemporaryDevice<SplatMaker>},
};
static_assert(std::size(kDeviceTable) == 35);

} // namespace

TX_PLUGIN_EXPORT int GetHeaderVersion() { return Tellurix::kDevPluginHeaderVersion; }

// The core's own code (device bases, packet handles) reads the record through the shared
// core library, so the same record is stored there as well.
TX_PLUGIN_EXPORT void SetupGlobalAccess(GlobalAccess* access) {
    gAccess = access;
    if (access) Tellurix::SetGlobalAccess(access);
}

TX_PLUGIN_EXPORT bool GetDevPlugin(int index, DevPluginRecord* record) {
    return Tellurix::FillDevPluginRecord(kDeviceTable, std::size(kDeviceTable), index, record);
}
