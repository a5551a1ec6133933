// Writes the seed corpus of fuzz/scalar_records.cpp from records our own devices make:
//   txscalar_tests --gtest_also_run_disabled_tests --gtest_filter='*WriteScalarRecordsCorpus*'
// Each seed is the device's selector byte (its row in the library's table) and its record.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "plugins/scalar/devices/CoordGenerator.h"
#include "plugins/scalar/devices/IntegerGenerator.h"
#include "plugins/scalar/devices/ScalarArithmetic.h"
#include "plugins/scalar/devices/ScalarClamp.h"
#include "plugins/scalar/devices/ScalarCombiner.h"
#include "plugins/scalar/devices/ScalarGenerator.h"
#include "plugins/scalar/devices/ScalarInverter.h"
#include "plugins/scalar/devices/ScalarSplitter.h"
#include "plugins/scalar/tests/ScalarTestSupport.h"

namespace {

struct ScalarRecordsCorpus : ScalarTest::ScalarWorld {};

} // namespace

TEST_F(ScalarRecordsCorpus, DISABLED_WriteScalarRecordsCorpus) {
    std::vector<std::pair<std::string, std::string>> seeds;
    auto add = [&](const std::string& name, int selector, const std::string& bytes) {
        seeds.emplace_back(name, std::string(1, static_cast<char>(selector)) + bytes);
    };
    ScalarGenerator sg;
    ScalarClamp cp;
    ScalarInverter in;
    ScalarSplitter sp;
    ScalarArithmetic ar;
    ScalarCombiner cm;
    IntegerGenerator ig;
    CoordGenerator cg;
    Device* devices[] = {&sg, &cp, &in, &sp, &ar, &cm, &ig, &cg};
    for (int i = 0; i < 8; ++i) add(std::string(devices[i]->GetTag()) + "_default", i, ScalarTest::SaveRecord(*devices[i]));

    // The splitter: 16 outputs of heightfields, and its version 1 record without a mask.
    ScalarTest::Param(sp, "Outputs")->value.i = 16;
    const int32_t heights = PACKET_HEIGHTFIELD;
    add("SSPL_16_heights", 3, ScalarTest::RecordOf(sp, "SSPL", 2, std::string(reinterpret_cast<const char*>(&heights), 4)));
    add("SSPL_v1", 3, ScalarTest::RecordOf(sp, "SSPL", 1));
    // Set values: a clip of swapped bounds, a rollover subtraction, a coordinate.
    ScalarTest::Param(cp, "Min Range")->value.f = 0.8f;
    ScalarTest::Param(cp, "Max Range")->value.f = 0.2f;
    ScalarTest::Param(cp, "Type")->value.i = 1;
    add("S_CP_swapped_clip", 1, ScalarTest::SaveRecord(cp));
    ScalarTest::Param(ar, "Operation")->value.i = 1;
    ScalarTest::Param(ar, "Clipping")->value.i = 0;
    add("S_AR_subtract_rollover", 4, ScalarTest::SaveRecord(ar));
    ScalarTest::Param(cg, "X Value")->value.f = -128.0f;
    add("C_GN_set", 7, ScalarTest::SaveRecord(cg));

    const std::filesystem::path folder = std::filesystem::path(TX_SOURCE_DIR) / "fuzz" / "corpus" / "scalar_records";
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : seeds) {
        std::ofstream out(folder / name, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good()) << name;
    }
}
