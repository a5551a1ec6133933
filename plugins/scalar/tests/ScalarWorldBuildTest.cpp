// The devices in whole worlds: a Scalar Generator driving a parameter port of a Perlin
// generator (the parameter takes the mapped value), and a Scalar Arithmetic built on several
// tiles, or threads, at once (meant for the ThreadSanitizer tree: "Current Value" is written
// on the GUI thread only).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "buildengine/tests/EngineTestSupport.h"
#include "core/world/DeviceWorldBuilder.h"
#include "core/world/RenderExtent.h"
#include "plugins/scalar/devices/ScalarArithmetic.h"
#include "plugins/scalar/devices/ScalarGenerator.h"
#include "plugins/scalar/tests/ScalarTestSupport.h"
#include "plugins/standard/devices/BasicPerlin.h"

namespace {

struct ScalarDrivesPerlin : ScalarTest::ScalarWorld {
    BasicPerlin* Perlin() {
        auto* p = Add<BasicPerlin>();
        ScalarTest::Param(*p, "Seed")->value.i = 1234;
        return p;
    }
    HFieldRef Heights(BasicPerlin* p) {
        DeviceWorldBuilder builder(&world());
        BuildContext c = Context(ScalarTest::Area(33, 33), false, &builder);
        builder.BuildDevice(c, p);
        return CastToHField(Output(p));
    }
};

bool SameHeights(const HFieldRef& a, const HFieldRef& b) {
    return a && b && a->CellCount() == b->CellCount() &&
           std::memcmp(a->cells, b->cells, a->CellCount() * sizeof(float)) == 0;
}

} // namespace

TEST_F(ScalarDrivesPerlin, TheDrivenParameterTakesTheMappedValue) {
    auto* generator = Add<ScalarGenerator>();
    ScalarTest::Param(*generator, "Value")->value.f = 0.2f;
    BasicPerlin* driven = Perlin();
    const int persistence = driven->GetParameterList().IndexOf("Persistence");
    ASSERT_GE(persistence, 0);
    ASSERT_TRUE(world().Connect(generator->outputs[0], driven->parameterPorts[static_cast<size_t>(persistence)], false));
    const HFieldRef drivenHeights = Heights(driven);
    ASSERT_TRUE(drivenHeights);
    EXPECT_TRUE(world().IsBuilt(generator, 0));
    EXPECT_FLOAT_EQ(ScalarTest::Param(*driven, "Persistence")->value.f, 0.5f);   // the stored value stays

    // The same field as a Perlin whose "Persistence" is set to 0.063 + (0.875 - 0.063) x 0.2,
    // and another than the stored 0.5 gives.
    ResetResults();
    BasicPerlin* set = Perlin();
    ScalarTest::Param(*set, "Persistence")->value.f = 0.063f + (0.875f - 0.063f) * 0.2f;
    EXPECT_TRUE(SameHeights(drivenHeights, Heights(set)));
    ResetResults();
    EXPECT_FALSE(SameHeights(drivenHeights, Heights(Perlin())));
}

namespace {

struct ScalarTiledBuild : enginetest::EngineFixture {};

} // namespace

TEST_F(ScalarTiledBuild, ArithmeticOnTilesAtOnceShowsItsValueAfterTheBuild) {
    Tellurix::TiledBuildData& tiles = world().fields.extents[0].tiledData;
    tiles.tilesX = tiles.tilesY = 3;
    tiles.tileResolution = 16;
    tiles.blend = 2;
    tiles.sharedEdges = 0;
    tiles.options = Tellurix::TiledCommonData::kOptionZeroPad;
    tiles.selection.Resize(3, 3);

    auto* generator = Add<ScalarGenerator>();
    ScalarTest::Param(*generator, "Value")->value.f = 0.8f;
    auto* arithmetic = Add<ScalarArithmetic>();
    ScalarTest::Param(*arithmetic, "Amount")->value.f = 0.5f;
    ScalarTest::Param(*arithmetic, "Clipping")->value.i = 0;   // rollover: 0.3
    ASSERT_TRUE(Link(generator, arithmetic));
    auto* perlin = Add<BasicPerlin>();
    const int persistence = perlin->GetParameterList().IndexOf("Persistence");
    ASSERT_TRUE(world().Connect(arithmetic->outputs[0], perlin->parameterPorts[static_cast<size_t>(persistence)], false));
    auto* out = Add<enginetest::TestOutput>("out");
    ASSERT_TRUE(Link(perlin, out));

    engine().StartTiledBuild(&world(), nullptr);
    engine().WaitForWorkers();
    ASSERT_TRUE(engine().IsFinished());
    EXPECT_FALSE(engine().GetOutcome().failed) << engine().GetFailureText();
    EXPECT_GT(out->writes.load(), 0);
    host.appImpl.ProcessRunFunctions();
    EXPECT_NEAR(ScalarTest::Param(*arithmetic, "Current Value")->value.f, 0.3f, 1e-6f);
}

// Builds of one Scalar Arithmetic on several threads at once, each into a result set of its
// own as the tiles of a tiled build do, with "Current Value" read on this thread meanwhile.
TEST_F(ScalarDrivesPerlin, ArithmeticBuiltOnSeveralThreadsAtOnce) {
    auto* source = FloatSource(0.8f);
    auto* arithmetic = Add<ScalarArithmetic>();
    ScalarTest::Param(*arithmetic, "Amount")->value.f = 0.5f;
    ASSERT_TRUE(Link(source, 0, arithmetic, 0));
    constexpr int kThreads = 4, kBuilds = 200;
    std::atomic<int> ready{0}, built{0}, finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            BuildResultSet own;
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            for (int k = 0; k < kBuilds; ++k) {
                own.Clear();
                BuildContext c(nullptr, &own);
                c.area = ScalarTest::Area(2, 2);
                source->Build(c);
                if (arithmetic->Build(c) == BUILD_DONE) built.fetch_add(1);
            }
            finished.fetch_add(1);
        });
    }
    // The GUI thread meanwhile: the dialog reads the value, the pump writes it.
    volatile float shown = 0.0f;
    while (finished.load() < kThreads) {
        shown = shown + ScalarTest::Param(*arithmetic, "Current Value")->value.f;
        PumpRunFunctions();
        std::this_thread::yield();
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(built.load(), kThreads * kBuilds);
    PumpRunFunctions();
    EXPECT_FLOAT_EQ(ScalarTest::Param(*arithmetic, "Current Value")->value.f, 1.0f);   // clipped 1.3
}
