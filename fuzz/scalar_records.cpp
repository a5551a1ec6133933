// Records of the scalar library's devices from hostile bytes. The first byte picks the
// device, in the order of the library's table (S_GN, S_CP, S_IN, SSPL, S_AR, S_CM, I_GN,
// C_GN); the rest is its record, loaded, copied, written and read again.
#include <cstdint>

#include "fuzz/FuzzRecords.h"
#include "plugins/scalar/devices/CoordGenerator.h"
#include "plugins/scalar/devices/IntegerGenerator.h"
#include "plugins/scalar/devices/ScalarArithmetic.h"
#include "plugins/scalar/devices/ScalarClamp.h"
#include "plugins/scalar/devices/ScalarCombiner.h"
#include "plugins/scalar/devices/ScalarGenerator.h"
#include "plugins/scalar/devices/ScalarInverter.h"
#include "plugins/scalar/devices/ScalarSplitter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRecords::Host();
    if (size < 1) return 0;
    const uint8_t* record = data + 1;
    const size_t n = size - 1;
    switch (data[0] % 8) {
    case 0: FuzzRecords::ReadDevice<ScalarGenerator>(record, n); break;
    case 1: FuzzRecords::ReadDevice<ScalarClamp>(record, n); break;
    case 2: FuzzRecords::ReadDevice<ScalarInverter>(record, n); break;
    case 3: FuzzRecords::ReadDevice<ScalarSplitter>(record, n); break;
    case 4: FuzzRecords::ReadDevice<ScalarArithmetic>(record, n); break;
    case 5: FuzzRecords::ReadDevice<ScalarCombiner>(record, n); break;
    case 6: FuzzRecords::ReadDevice<IntegerGenerator>(record, n); break;
    default: FuzzRecords::ReadDevice<CoordGenerator>(record, n); break;
    }
    return 0;
}
