// Every seeded device of the library draws its random seed within the seed parameter's range,
// whatever the tick it draws from, so a preset saved after Randomize loads the same seed.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/device/DeviceFrame.h"
#include "core/device/Parameter.h"
#include "plugins/standard/devices/AdvancedPerlin.h"
#include "plugins/standard/devices/BasicPerlin.h"
#include "plugins/standard/erosion/Erosion2.h"

namespace {

struct RandomizeRange : ::testing::Test {
    HostGlobalAccess host;
    void SetUp() override { Tellurix::SetGlobalAccess(&host); }
    void TearDown() override { Tellurix::SetGlobalAccess(nullptr); }
};

} // namespace

TEST_F(RandomizeRange, EverySeededDeviceDrawsWithinTheSeedsRange) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<Device>()> make;
        const char* seed;
    } cases[] = {
        {"Basic Perlin", [] { return std::unique_ptr<Device>(new BasicPerlin); }, "Seed"},
        {"Advanced Perlin", [] { return std::unique_ptr<Device>(new AdvPerlin); }, "Seed"},
        {"Erosion", [] { return std::unique_ptr<Device>(new Erosion2); }, "Seed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Device> d = c.make();
        const Parameter* p = d->Parameters().Find(c.seed);
        ASSERT_TRUE(p);
        // The device's own Randomize, and the draw it makes from ticks of every size.
        ASSERT_TRUE(d->RandomizeSeed(0));
        EXPECT_GE(p->value.i, p->minimum.i);
        EXPECT_LE(p->value.i, p->maximum.i);
        for (int32_t tick : {0x1FFFF, 0x10000, -7, INT32_MAX, 12345}) {
            Tellurix::StoreSeedParameter(*d, c.seed, 0, tick);
            EXPECT_GE(p->value.i, p->minimum.i) << tick;
            EXPECT_LE(p->value.i, p->maximum.i) << tick;
            if (tick >= p->minimum.i && tick <= p->maximum.i) {
                EXPECT_EQ(p->value.i, tick);   // kept as drawn
            }
        }
        // A seed given by the caller is stored as it is.
        Tellurix::StoreSeedParameter(*d, c.seed, 77, 0);
        EXPECT_EQ(p->value.i, 77);
    }
}
