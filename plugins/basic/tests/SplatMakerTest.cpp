// Splat Converter: the per-cell share-out (budgets, orders, sharpening, exclusion, empty
// cells), ports following the count, and the build over linked masks.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugins/basic/devices/SplatMaker.h"
#include "plugins/basic/tests/BasicWorldSupport.h"

using namespace BasicWorld;
using namespace Brisel;

namespace {

using SplatMakerTest = WorldFixture;

// Takes the vector by value because SplatCell rewrites the masks in place. The caller's inputs
// stay as they were and the shared-out values come back as the result.
std::vector<float> Splat(std::vector<float> v, int b, float p, float e) {
    SplatCell(v.data(), static_cast<int>(v.size()), b, p, e);
    return v;
}

// The size check is fatal so that the loop can't index past a short want. It only leaves this
// helper, though, and the calling test goes on to its next case.
void ExpectValues(const std::vector<float>& got, const std::vector<float>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-6f) << i;
}

} // namespace

TEST_F(SplatMakerTest, CellShareOut) {
    // In each row b picks the order in which inputs draw on the cell's budget of 1, p is the
    // priority and e the exclusion. With b = 4 the 0.9 is served first, 0.1 is left for the 0.6
    // and nothing for the 0.3. With b = 3 the 0.3 and 0.6 are served in full and the 0.9 gets the
    // remaining 0.1.
    struct Case {
        const char* what;
        std::vector<float> in;
        int b;
        float p, e;
        std::vector<float> out;
    } cases[] = {
        {"equal, sharpened to shares", {0.3f, 0.3f}, 0, 0.5f, 0.0f, {0.5f, 0.5f}},
        {"top first takes its value, budget rest", {0.8f, 0.8f}, 1, 1.0f, 0.0f, {0.8f, 0.2f}},
        {"bottom first", {0.8f, 0.8f}, 2, 1.0f, 0.0f, {0.2f, 0.8f}},
        {"priority 0 is equal shares", {0.8f, 0.8f}, 1, 0.0f, 0.0f, {0.5f, 0.5f}},
        {"best match: largest first", {0.3f, 0.9f, 0.6f}, 4, 1.0f, 0.0f, {0.0f, 0.9f / 1.0f, 0.1f}},
        {"variety: smallest first", {0.3f, 0.9f, 0.6f}, 3, 1.0f, 0.0f, {0.3f, 0.1f, 0.6f}},
        {"empty, equal: input 0", {0.0f, 0.0f, 0.0f}, 0, 0.5f, 0.0f, {1.0f, 0.0f, 0.0f}},
        {"empty, bottom: last input", {0.0f, 0.0f, 0.0f}, 2, 0.5f, 0.0f, {0.0f, 0.0f, 1.0f}},
        {"full exclusion", {0.2f, 0.5f, 0.4f}, 0, 0.5f, 1.0f, {0.0f, 1.0f, 0.0f}},
    };
    for (const Case& k : cases) {
        // The mismatch is reported from inside ExpectValues, so the trace is what names the
        // failing row.
        SCOPED_TRACE(k.what);
        ExpectValues(Splat(k.in, k.b, k.p, k.e), k.out);
    }
    // Exclusion between 0.75 and 1 moves part way: exponent 9.75 first, then halfway to 1/0.
    std::vector<float> v = Splat({0.5f, 0.25f}, 0, 0.0f, 0.875f);
    // 0.875 lies midway between 0.75 and 1. The sharpened share of the first input is about
    // 0.99884; going half the remaining way to 1 gives 0.99942, while the second falls to about
    // 0.00058.
    const double a = std::pow(0.5, 9.75), c = std::pow(0.25, 9.75);
    EXPECT_NEAR(v[0], a / (a + c) + (1.0 - a / (a + c)) * 0.5, 1e-5);
    EXPECT_NEAR(v[1], c / (a + c) * 0.5, 1e-5);
    // A NaN mask does not poison the cell.
    v = Splat({std::nanf(""), 0.5f}, 1, 0.5f, 0.0f);
    // The NaN input is served first in this order, so a NaN carried over in the budget would show
    // up in the second output.
    EXPECT_FALSE(std::isnan(v[1]));
}

TEST_F(SplatMakerTest, PortsFollowTheCount) {
    SplatMaker d;
    ASSERT_EQ(d.InputCount(), 4);
    ASSERT_EQ(d.OutputCount(), 4);
    EXPECT_STREQ(d.Inputs()[3]->GetName(), "Input Mask 3");
    EXPECT_STREQ(d.Outputs()[0]->GetName(), "Splat Mask 0");
    EXPECT_EQ(d.Outputs()[2]->acceptedTypes, PACKET_HEIGHTFIELD);

    // A record's count beyond the range is clamped before ports are built.
    Param(d, "Number of Inputs")->value.i = 40;
    const std::string record = SaveRecord(d);
    SplatMaker loaded;
    ASSERT_TRUE(LoadRecord(loaded, record));
    EXPECT_EQ(loaded.InputCount(), 16);
    EXPECT_EQ(loaded.OutputCount(), 16);
    // The parameter has to come down along with the ports, or the dialog would show a count the
    // device doesn't have.
    EXPECT_EQ(Param(loaded, "Number of Inputs")->value.i, 16);

    SplatMaker copy;
    copy.CopyFrom(&loaded);
    // A fresh device has 4 inputs, so 16 shows that the copy rebuilt its ports from the copied
    // count.
    EXPECT_EQ(copy.InputCount(), 16);
}

TEST_F(SplatMakerTest, EditKeepsLinkedInputs) {
    const WorldArea a = Area(2, 2);
    auto* d = Add<SplatMaker>();
    PacketSource* src = Source(FieldOf(a, [](uint64_t) { return 0.5f; }));
    ASSERT_TRUE(Link(src, 0, d, 2));
    ui.edit = [](Device* dev) { Param(*dev, "Number of Inputs")->value.i = 2; };
    EXPECT_TRUE(d->EditParameters());
    // Input 2 is linked, so at least 2 + 1 = 3 inputs must remain. The edit asks for 2, the
    // minimum rises to 3 and the count ends there with the link intact.
    EXPECT_EQ(Param(*d, "Number of Inputs")->minimum.i, 3);
    EXPECT_EQ(d->InputCount(), 3);
    EXPECT_TRUE(d->IsPortConnected(2, PK_INPUT));
    ui.edit = [](Device* dev) { Param(*dev, "Number of Inputs")->value.i = 6; };
    EXPECT_TRUE(d->EditParameters());
    EXPECT_EQ(d->InputCount(), 6);
    EXPECT_EQ(d->OutputCount(), 6);
    EXPECT_TRUE(d->IsPortConnected(2, PK_INPUT));
}

TEST_F(SplatMakerTest, BuildsEveryMaskThreadedAsUnthreaded) {
    const WorldArea a = Area(9, 7);
    std::vector<PacketRef> results[2];
    for (int threaded = 0; threaded < 2; ++threaded) {
        ResetResults();
        auto* d = Add<SplatMaker>();
        Param(*d, "Number of Inputs")->value.i = 3;
        // Writing the parameter directly leaves the ports alone. Without this call the fourth
        // default input would remain and stay unlinked.
        d->SetPortCounts();
        Param(*d, "Priority Behavior")->value.i = 4;
        std::vector<Device*> order;
        for (int i = 0; i < 3; ++i) {
            // The fields run from 0 to 6 / 5 = 1.2, so values above 1 occur too. In every seventh
            // cell all three masks are 0, which brings the empty-cell rule into the build.
            PacketSource* s = Source(FieldOf(a, [i](uint64_t c) { return static_cast<float>((c * (i + 3)) % 7) / 5.0f; }));
            ASSERT_TRUE(Link(s, 0, d, i));
            order.push_back(s);
        }
        BuildContext c = Context(a, threaded == 1);
        for (Device* s : order) s->Build(c);
        ASSERT_EQ(d->Build(c), BUILD_DONE);
        for (int i = 0; i < 3; ++i) results[threaded].push_back(Output(d, i));
        for (uint64_t cell = 0; cell < a.CellCount(); ++cell) {
            float sum = 0.0f;
            for (int i = 0; i < 3; ++i) {
                const float v = CastToHField(Output(d, i))->cells[cell];
                EXPECT_GE(v, 0.0f);
                EXPECT_LE(v, 1.0f);
                sum += v;
            }
            EXPECT_LE(sum, 1.0f + 1e-5f);
        }
    }
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(SameCells(results[0][static_cast<size_t>(i)], results[1][static_cast<size_t>(i)]));

    // A missing mask: not built.
    auto* lone = Add<SplatMaker>();
    BuildContext c = Context(a);
    EXPECT_EQ(lone->Build(c), BUILD_NOT_BUILT);
    EXPECT_FALSE(Output(lone));
}
