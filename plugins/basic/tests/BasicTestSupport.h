#pragma once
// What the basic library's device tests share: the core services and a way to build one
// device over an area without a world.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/HostGlobalAccess.h"
#include "core/device/Device.h"
#include "core/io/BinaryStream.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"
#include "core/world/BuildResultSet.h"

namespace BasicTest {

struct CoreFixture : ::testing::Test {
    HostGlobalAccess host;
    void SetUp() override { Tellurix::SetGlobalAccess(&host); }
    void TearDown() override { Tellurix::SetGlobalAccess(nullptr); }
};

// A context over width x height cells of the rectangle, storing into `results`.
inline BuildContext MakeContext(BuildResultSet& results, int width, int height, float x0 = 0.0f, float y0 = 0.0f,
                                float x1 = 1.0f, float y1 = 1.0f) {
    BuildContext context(nullptr, &results);
    context.area.SetExtents(x0, y0, x1, y1);
    context.area.SetSize(width, height);
    return context;
}

// Output i of the device in the results, as a heightfield (null when there is none).
inline HFieldRef OutputField(BuildResultSet& results, Device& device, int i = 0) {
    return CastToHField(results.doGetDevice(&device).GetPacket(RESULT_SLOT_OUTPUT, i));
}

inline std::string SaveRecord(Device& device) {
    std::ostringstream out;
    Tellurix::BinaryWriter writer(out);
    EXPECT_TRUE(device.Save(writer));
    return out.str();
}

// Loads the record; `left` receives the bytes not read.
inline bool LoadRecord(Device& device, const std::string& bytes, uint64_t* left = nullptr) {
    Tellurix::MemoryInputStream in(bytes.data(), bytes.size());
    Tellurix::BinaryReader reader(in);
    bool ok = device.Load(reader);
    if (left) *left = reader.Remaining();
    return ok;
}

} // namespace BasicTest
