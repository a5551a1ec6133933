// Probability: the scatter against a generator of the test's own, its bias and strength
// ends, reproducibility, and two devices built at once on different threads.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/platform/ClassicRandom.h"
#include "plugins/basic/devices/Probability.h"
#include "plugins/basic/tests/BasicWorldSupport.h"

using namespace BasicWorld;

namespace {

using ProbabilityTest = WorldFixture;

// The scatter as stated: the classic generator seeded with 12312, cells in index order, the
// second draw only when the first test passes.
std::vector<float> Reference(const std::vector<float>& v, float bias, float strength) {
    // The state is local, so each call starts the sequence afresh. It must be unsigned: the
    // generator relies on the product wrapping round at 32 bits.
    unsigned state = 12312;
    auto draw = [&] {
        state = state * 214013u + 2531011u;
        // Takes 15 bits of the state and scales them to 0..1 with both ends included. The first
        // draw from this seed is 7476 / 32767, about 0.228.
        return static_cast<float>((state >> 16) & 0x7FFF) / 32767.0f;
    };
    // Maps a bias of 0..1 to -1..1. A bias of 0.3 gives -0.4, so a height must exceed its draw by
    // at least 0.4.
    const float b = 2.0f * bias - 1.0f;
    std::vector<float> out;
    for (float x : v) {
        // A cell that fails the height test uses one draw and a passing cell two, because && skips
        // its right side. Swapping the tests or drawing both beforehand would shift the sequence
        // for the cells that follow.
        bool dot = x >= draw() - b && strength >= draw();
        out.push_back(dot ? 1.0f : 0.0f);
    }
    return out;
}

std::vector<float> Heights(int n) {
    std::vector<float> v;
    // Since 101 is prime, any 101 cells in a row take the values 0, 0.01 up to 1 once each, in
    // scattered order.
    for (int i = 0; i < n; ++i) v.push_back(static_cast<float>((i * 37) % 101) / 100.0f);
    return v;
}

// Copies the cells, so the values outlive a later ResetResults. A packet that is no heightfield
// gives an empty vector, which then fails the comparison with the reference.
std::vector<float> CellsOf(const PacketRef& p) {
    HFieldRef h = CastToHField(p);
    return h ? std::vector<float>(h->cells, h->cells + h->CellCount()) : std::vector<float>();
}

} // namespace

TEST_F(ProbabilityTest, IdentityAndParameters) {
    ProbScatter p;
    EXPECT_STREQ(p.GetTag(), "PROB");
    EXPECT_STREQ(p.GetTypeName(), "Probability");
    EXPECT_TRUE(p.HasMaskInput());
    EXPECT_TRUE(p.SupportsPresets());
    EXPECT_EQ(Param(p, "Probability Type")->GetChoiceCount(), 1);
    EXPECT_EQ(Param(p, "Bias")->value.f, 0.5f);
    EXPECT_EQ(Param(p, "Strength")->value.f, 1.0f);
    EXPECT_EQ(SaveRecord(p).substr(0, 5), std::string("PROB\x01", 5));
}

TEST_F(ProbabilityTest, ScatterFollowsTheStatedDrawsAndIsReproducible) {
    const WorldArea a = Area(37, 29);
    const std::vector<float> v = Heights(37 * 29);
    struct Case {
        // The cases pair an even bias, a mixed setting and the ends of both ranges, where a height
        // of exactly 0 or 1 decides the result.
        float bias, strength;
    } cases[] = {{0.5f, 1.0f}, {0.3f, 0.6f}, {1.0f, 1.0f}, {0.5f, 0.0f}, {0.0f, 1.0f}};
    for (const Case& c : cases) {
        ResetResults();
        PacketSource* src = Source(FieldOf(a, [&](uint64_t i) { return v[i]; }));
        auto* p = Add<ProbScatter>();
        Param(*p, "Bias")->value.f = c.bias;
        Param(*p, "Strength")->value.f = c.strength;
        ASSERT_TRUE(Link(src, 0, p, 0));
        BuildContext ctx = Context(a);
        ASSERT_EQ(BuildAll({src, p}, ctx), BUILD_DONE);
        const std::vector<float> first = CellsOf(Output(p));
        // The dots are exactly 0 or 1, so whole vectors can be compared; a differing number of
        // cells fails too.
        EXPECT_EQ(first, Reference(v, c.bias, c.strength)) << c.bias << " " << c.strength;
        EXPECT_EQ(Output(p)->displayHint, 1);
        // Again, after other draws on this thread: the same dots.
        for (int i = 0; i < 17; ++i) Tellurix::ClassicRand();
        ResetResults();
        // The same device is built a second time, so its generator has to be seeded in the build
        // and not when the device is created.
        ASSERT_EQ(BuildAll({src, p}, ctx), BUILD_DONE);
        EXPECT_EQ(CellsOf(Output(p)), first);
    }
}

TEST_F(ProbabilityTest, BiasAndStrengthEnds) {
    const int n = 500;
    const WorldArea a = Area(n, 1);
    auto run = [&](float height, float bias, float strength) {
        ResetResults();
        PacketSource* src = Source(FieldOf(a, [=](uint64_t) { return height; }));
        auto* p = Add<ProbScatter>();
        Param(*p, "Bias")->value.f = bias;
        Param(*p, "Strength")->value.f = strength;
        EXPECT_TRUE(Link(src, 0, p, 0));
        BuildContext ctx = Context(a);
        EXPECT_EQ(BuildAll({src, p}, ctx), BUILD_DONE);
        int dots = 0;
        for (float x : CellsOf(Output(p))) dots += x == 1.0f;
        return dots;
    };
    EXPECT_EQ(run(1.0f, 0.5f, 1.0f), n);   // height 1 always passes, strength 1 always allows
    EXPECT_EQ(run(0.0f, 1.0f, 1.0f), n);   // bias 1: every height from 0 up passes
    EXPECT_LE(run(0.0f, 0.5f, 1.0f), 1);   // height 0 only on a first draw of 0
    EXPECT_LE(run(1.0f, 0.5f, 0.0f), 1);   // strength 0 only on a second draw of 0
    // At height 0.5 and an even bias about half of the 500 draws pass. The bounds are 166 and 333,
    // and the fixed seed makes the count the same on each run.
    const int half = run(0.5f, 0.5f, 1.0f);
    EXPECT_GT(half, n / 3);
    EXPECT_LT(half, 2 * n / 3);
}

TEST_F(ProbabilityTest, TwoDevicesBuiltAtOnceOnDifferentThreadsEachGiveTheirOwnScatter) {
    const WorldArea a = Area(64, 48);
    const std::vector<float> v = Heights(64 * 48);
    PacketSource* src = Source(FieldOf(a, [&](uint64_t i) { return v[i]; }));
    auto* p1 = Add<ProbScatter>();
    auto* p2 = Add<ProbScatter>();
    Param(*p2, "Bias")->value.f = 0.3f;
    ASSERT_TRUE(Link(src, 0, p1, 0));
    ASSERT_TRUE(Link(src, 0, p2, 0));
    BuildContext ctx = Context(a);
    // The source is built once before the threads start, so both devices find its result ready.
    ASSERT_EQ(src->Build(ctx), BUILD_DONE);
    for (int round = 0; round < 5; ++round) {
        int c1 = 0, c2 = 0;
        std::thread t1([&] {
            // Each thread builds with its own copy of the context, so the two builds do not share
            // a changing one. The result codes are separate variables read after the joins.
            BuildContext own = ctx;
            c1 = p1->Build(own);
        });
        std::thread t2([&] {
            BuildContext own = ctx;
            c2 = p2->Build(own);
        });
        // A third thread drawing all the while changes neither.
        std::thread noise([] {
            // Seeding and drawing here would disturb the scatters if the generator's state were
            // shared between threads.
            Tellurix::ClassicSrand(99);
            for (int i = 0; i < 200000; ++i) Tellurix::ClassicRand();
        });
        // All three threads are joined before the first ASSERT. A failed ASSERT leaves the
        // function at once, and destroying a thread that is still joinable ends the program.
        t1.join();
        t2.join();
        noise.join();
        ASSERT_EQ(c1, BUILD_DONE);
        ASSERT_EQ(c2, BUILD_DONE);
        // Each output is held against its own bias, 0.5 and 0.3, so mixed-up draws or swapped
        // results would both show.
        EXPECT_EQ(CellsOf(Output(p1)), Reference(v, 0.5f, 1.0f));
        EXPECT_EQ(CellsOf(Output(p2)), Reference(v, 0.3f, 1.0f));
        // The results are cleared and the source built again, because the threads of the next
        // round build the two devices alone.
        ResetResults();
        ASSERT_EQ(src->Build(ctx), BUILD_DONE);
    }
}
