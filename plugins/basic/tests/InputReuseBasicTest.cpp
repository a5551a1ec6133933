// Per-cell filters that reuse or read their input in place: heightfield and bitmap outputs
// pinned bit for bit (checksums taken before inputs were shared), threaded or not, with the
// upstream output left untouched while two consumers share it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>

#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "plugins/basic/devices/BiasGain.h"
#include "plugins/basic/devices/Blur.h"
#include "plugins/basic/devices/Inverter.h"
#include "plugins/basic/tests/BasicWorldSupport.h"

using namespace BasicWorld;

namespace {

// Mixes in the cells byte by byte with an xor and a multiplication, so both the values and their
// order count. Working on bytes also tells 0 from -0 and one NaN pattern from another, which a
// float comparison can't do. The area and tag are left out. A packet of neither kind has no bytes
// to add and gives the starting value.
uint64_t BasicReuseChecksum(const PacketRef& p) {
    const unsigned char* bytes = nullptr;
    size_t n = 0;
    if (HFieldRef h = CastToHField(p)) {
        bytes = reinterpret_cast<const unsigned char*>(h->cells);
        n = static_cast<size_t>(h->CellCount()) * sizeof(float);
    } else if (BMPacketRef b = CastToBMPacket(p)) {
        bytes = reinterpret_cast<const unsigned char*>(b->cells);
        n = static_cast<size_t>(b->CellCount()) * sizeof(rgb96_data_element);
    }
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

// The wave runs between -0.1 and 1.1 at most, so some cells lie outside 0..1, and one cell is NaN
// to pin how the filters treat it. The checksums in the case table depend on this formula and on
// the grid size, so a change to either invalidates them.
float BasicReuseHeight(int i, int j) {
    if (i == 3 && j == 4) return std::numeric_limits<float>::quiet_NaN();
    return 0.5f + 0.6f * std::sin(0.37f * static_cast<float>(i)) * std::cos(0.23f * static_cast<float>(j));
}

// Both sides are prime numbers, so rows and cells can't be shared out evenly among threads.
WorldArea BasicReuseArea() {
    WorldArea a;
    a.SetExtents(0.0f, 0.0f, 1.0f, 1.0f);
    a.SetSize(53, 29);
    return a;
}

// Returns a new packet with the same contents on every call, which lets Run make a second one as
// the reference. In the bitmap green uses swapped indices, so its NaN sits at (4, 3) while the red
// one is at (3, 4).
PacketRef BasicReuseInput(bool bitmap) {
    const WorldArea a = BasicReuseArea();
    if (bitmap) {
        BMPacketRef b = BMPacket::CreateWithArea(a);
        for (int j = 0; j < a.height; ++j)
            for (int i = 0; i < a.width; ++i)
                b->At(i, j) = {BasicReuseHeight(i, j), BasicReuseHeight(j, i), 0.25f};
        return b;
    }
    HFieldRef h = HField::CreateWithArea(a);
    for (int j = 0; j < a.height; ++j)
        for (int i = 0; i < a.width; ++i) h->At(i, j) = BasicReuseHeight(i, j);
    return h;
}

struct BasicReuseCase {
    const char* what;
    bool bitmap;
    // Run calls this twice per case to get two devices with equal settings in the cleared world.
    std::function<Device*(WorldFixture&)> make;
    uint64_t expected;
};

struct InputReuseBasicFixture : WorldFixture {
    uint64_t Run(const BasicReuseCase& c, bool threads) {
        ResetResults();
        world().Clear();
        PacketSource* src = Source(BasicReuseInput(c.bitmap));
        Device* d = c.make(*this);
        // Two equal devices read the same source packet. If the first one wrote into it, the
        // second would start from changed cells, and the comparison of the two outputs would show
        // it.
        Device* other = c.make(*this);
        EXPECT_TRUE(Link(src, 0, d, 0));
        EXPECT_TRUE(Link(src, 0, other, 0));
        BuildContext ctx = Context(BasicReuseArea(), threads);
        EXPECT_EQ(BuildAll({src, d, other}, ctx), BUILD_DONE) << c.what;
        // Compares the source's packet after the build with a freshly made input, so a single
        // changed byte is noticed.
        EXPECT_EQ(BasicReuseChecksum(Output(src)), BasicReuseChecksum(BasicReuseInput(c.bitmap))) << c.what;
        // A shared input may not be passed on as the output either, even when the cells would
        // match.
        EXPECT_NE(Output(d).Get(), Output(src).Get()) << c.what;
        EXPECT_EQ(BasicReuseChecksum(Output(d)), BasicReuseChecksum(Output(other))) << c.what;
        return BasicReuseChecksum(Output(d));
    }
};

std::function<Device*(WorldFixture&)> MakeBiasGain(float bias, float gain) {
    // The settings are captured by value, because the function is called long after the arguments
    // are gone.
    return [=](WorldFixture& f) {
        BiasGain* b = f.Add<BiasGain>();
        Param(*b, "Bias")->value.f = bias;
        Param(*b, "Gain")->value.f = gain;
        return static_cast<Device*>(b);
    };
}

std::function<Device*(WorldFixture&)> MakeBlur(int type, int radius) {
    return [=](WorldFixture& f) {
        GaussBlur* b = f.Add<GaussBlur>();
        Param(*b, "Blur type")->value.i = type;
        Param(*b, "Blur radius")->value.i = radius;
        // Parameters are looked up by label, so this text has to match the device's own spelling.
        Param(*b, "Scale-independant")->value.b = 0;
        Param(*b, "Direction")->value.f = 30.0f;
        return static_cast<Device*>(b);
    };
}

std::function<Device*(WorldFixture&)> MakeInverter() {
    return [](WorldFixture& f) { return static_cast<Device*>(f.Add<Inverter>()); };
}

TEST_F(InputReuseBasicFixture, OutputsStayBitIdentical) {
    // The neutral rows set bias, gain or both to 0.5, so a shortcut taken for a neutral setting is
    // pinned as well as the full calculation.
    const BasicReuseCase cases[] = {
        {"invert heights", false, MakeInverter(), 0x78d00b1d58590a57ull},
        {"invert colours", true, MakeInverter(), 0x44f98f30444c12a3ull},
        {"bias gain heights", false, MakeBiasGain(0.3f, 0.7f), 0xefbb5cc8bd009321ull},
        {"bias gain heights, neutral gain", false, MakeBiasGain(0.3f, 0.5f), 0x0c24cb8def129502ull},
        {"bias gain heights, neutral bias", false, MakeBiasGain(0.5f, 0.7f), 0xd64b3cb2cf3c122cull},
        {"bias gain heights, neutral", false, MakeBiasGain(0.5f, 0.5f), 0x62ac9464b4784357ull},
        {"bias gain colours", true, MakeBiasGain(0.8f, 0.2f), 0xfc938586190f5e8dull},
        {"uniform blur", false, MakeBlur(0, 3), 0x02277bf5be4a0a1eull},
        {"gaussian blur", false, MakeBlur(1, 4), 0xe95e9ad9adf6b9c9ull},
        {"gaussian blur colours", true, MakeBlur(1, 2), 0x2c488b4f6f434a77ull},
        {"motion blur", false, MakeBlur(2, 3), 0x5228efb2e57eb838ull},
    };
    // Threaded and unthreaded runs are held to the same checksum, so splitting the work may not
    // change even the last bit of a cell.
    for (const BasicReuseCase& c : cases)
        for (bool threads : {false, true})
            EXPECT_EQ(Run(c, threads), c.expected) << c.what << (threads ? " threaded" : "");
}

} // namespace
