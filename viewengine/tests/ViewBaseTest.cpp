// The plain set-up steps: the perspective matrix in place of the GLU call, the detail
// texture's luminance and the resources folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/image/Bitmap.h"
#include "viewengine/base/ViewBase.h"

using namespace Tellurix;

namespace {

TEST(ViewBaseTest, PerspectiveMatchesTheClassicProjection) {
    double m[16];
    PerspectiveMatrix(90.0, 2.0, 1.0, 3.0, m);
    const double expected[16] = {0.5, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, -3, 0};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], 1e-12) << i;
    PerspectiveMatrix(60.0, 1.0, 0.1, 100.0, m);
    EXPECT_NEAR(m[5], 1.0 / std::tan(M_PI / 6.0), 1e-12);
    EXPECT_EQ(GetResourcesFolder("/opt/tellurix/"), "/opt/tellurix/resources/");
}

// The bitmap's pixels come from the packet core.
class ViewBaseLuminanceTest : public ::testing::Test {
protected:
    void SetUp() override { SetGlobalAccess(&host); }
    void TearDown() override { SetGlobalAccess(nullptr); }
    HostGlobalAccess host;
};

TEST_F(ViewBaseLuminanceTest, LuminanceIsTheIntegerMeanOfThreeColourBytes) {
    Bitmap b;
    b.Create(2, 1);
    const uint8_t pixels[8] = {10, 20, 31, 255, 255, 255, 254, 0};   // blue, green, red, alpha
    std::copy(pixels, pixels + 8, b.data);
    EXPECT_EQ(DetailLuminance(b), (std::vector<uint8_t>{20, 254}));
    b.format = Bitmap::Format16;
    EXPECT_EQ(DetailLuminance(b), (std::vector<uint8_t>{0, 0}));
    EXPECT_TRUE(DetailLuminance(Bitmap()).empty());
}

} // namespace
