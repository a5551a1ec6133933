// Filters that read their input without copying it or reuse its cells: outputs pinned bit for
// bit (checksums taken before the inputs were shared), with and without row threads, and the
// upstream output left untouched when two consumers share it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "core/device/Parameter.h"
#include "plugins/standard/filters/Clamp.h"
#include "plugins/standard/filters/HeightSelect.h"
#include "plugins/standard/filters/Terrace.h"
#include "plugins/standard/tests/NoiseDeviceSupport.h"

using namespace NoiseTest;

namespace {

uint64_t ReuseChecksum(const HFieldRef& h) {
    uint64_t hash = 1469598103934665603ull;
    for (uint64_t i = 0; h && i < h->CellCount(); ++i) {
        uint32_t bits;
        std::memcpy(&bits, &h->cells[i], 4);
        hash = (hash ^ bits) * 1099511628211ull;
    }
    return hash;
}

// Heights over and under 0..1 with one NaN cell.
float ReuseHeight(int i, int j) {
    if (i == 5 && j == 7) return std::numeric_limits<float>::quiet_NaN();
    return 0.5f + 0.6f * std::sin(0.37f * static_cast<float>(i)) * std::cos(0.23f * static_cast<float>(j));
}

struct ReuseCase {
    const char* what;
    std::function<Device*(WorldFixture&)> make;
    uint64_t expected;
};

struct InputReuseFixture : WorldFixture {
    // Builds source -> device (and a second reader of the source) and answers the checksum
    // of the device's output; the source's output must keep its cells.
    uint64_t Run(const ReuseCase& c, bool threads) {
        world().Clear();
        const WorldArea a = Area(61, 37);
        FieldSource* src = Source(FieldOf(a, ReuseHeight));
        Device* d = c.make(*this);
        Device* other = c.make(*this);
        EXPECT_TRUE(Link(src, d, 0));
        EXPECT_TRUE(Link(src, other, 0));
        std::string failure;
        EXPECT_TRUE(BuildWorld(a, threads, &failure)) << c.what << ": " << failure;
        EXPECT_EQ(ReuseChecksum(Output(src)), ReuseChecksum(FieldOf(a, ReuseHeight))) << c.what;
        EXPECT_NE(Output(d).Get(), Output(src).Get()) << c.what;
        EXPECT_EQ(ReuseChecksum(Output(d)), ReuseChecksum(Output(other))) << c.what;
        return ReuseChecksum(Output(d));
    }
};

template <class D>
std::function<Device*(WorldFixture&)> Make(std::function<void(D&)> setup) {
    return [setup](WorldFixture& f) {
        D* d = f.Add<D>();
        setup(*d);
        return static_cast<Device*>(d);
    };
}

std::function<void(Clamp&)> ClampWith(float a, float b, int type, bool normalize) {
    return [=](Clamp& c) {
        Param(c, "Range1")->value.f = a;
        Param(c, "Range2")->value.f = b;
        Param(c, "Type")->value.i = type;
        Param(c, "Normalize")->value.b = normalize;
    };
}

TEST_F(InputReuseFixture, OutputsStayBitIdentical) {
    const ReuseCase cases[] = {
        {"clamp", Make<Clamp>(ClampWith(0.2f, 0.7f, 0, false)), 0xcc7ec67f8bd45afcull},
        {"clip", Make<Clamp>(ClampWith(0.7f, 0.2f, 1, false)), 0x47fea593915813beull},
        {"expand", Make<Clamp>(ClampWith(0.1f, 0.9f, 2, false)), 0x804ad2ec7ba02083ull},
        {"expand normalised", Make<Clamp>(ClampWith(0.1f, 0.9f, 2, true)), 0xa240aa3c6c6e0860ull},
        {"height select", Make<HeightSelect>([](HeightSelect& h) { Param(h, "Falloff type")->value.i = 1; }), 0x1b3172ce4bc8c807ull},
        {"height select linear inverted", Make<HeightSelect>([](HeightSelect& h) {
             Param(h, "Minimum")->value.f = 0.3f;
             Param(h, "Maximum")->value.f = 0.6f;
             Param(h, "Falloff")->value.f = 0.2f;
             Param(h, "Invert Selection")->value.b = true;
         }), 0xa6ee5c3039412ceaull},
        {"height select linear", Make<HeightSelect>([](HeightSelect&) {}), 0x3f681aa788911097ull},
        {"terrace simple", Make<Terrace>([](Terrace& t) { Param(t, "Terrace Method")->value.i = 0; }), 0xea4aeaa72ef33292ull},
    };
    for (const ReuseCase& c : cases)
        for (bool threads : {false, true})
            EXPECT_EQ(Run(c, threads), c.expected) << c.what << (threads ? " threaded" : "");

    // Smooth terracing runs on the vector units, whose powers may differ in the last place
    // between processors: the reference is its own kernel over the unshared input.
    const WorldArea a = Area(61, 37);
    HFieldRef reference = FieldOf(a, ReuseHeight);
    Corvex::TerraceSettings smooth;
    smooth.method = 2;
    const Corvex::TerraceKernel kernel(smooth);
    for (int32_t r = 0; r < a.height; ++r) {
        float* row = reference->cells + static_cast<size_t>(r) * static_cast<size_t>(a.width);
        kernel.Row(row, row, nullptr, static_cast<size_t>(a.width));
    }
    const ReuseCase terrace{"terrace smooth", Make<Terrace>([](Terrace& t) { Param(t, "Terrace Method")->value.i = 2; }),
                            ReuseChecksum(reference)};
    for (bool threads : {false, true})
        EXPECT_EQ(Run(terrace, threads), terrace.expected) << "terrace smooth" << (threads ? " threaded" : "");
}

} // namespace
