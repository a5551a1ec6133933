// The tooltip value texts of parameter and coordinate packets.
#include <gtest/gtest.h>

#include <string>

#include "core/HostGlobalAccess.h"
#include "core/packet/PacketFormat.h"
#include "core/packet/Packets.h"
#include "core/packet/ParamPacket.h"

using namespace Tellurix;

namespace {

// Checks what FormatPacketValue answers and writes: parameter and coordinate packets give true and
// a new text, while a null handle or a scalar packet gives false and leaves the string alone. The
// fixture registers its host before a test body runs and clears it afterwards, when the packet
// handles local to that body are already gone.
struct PacketFormatFixture : ::testing::Test {
    HostGlobalAccess host;
    void SetUp() override { SetGlobalAccess(&host); }
    void TearDown() override { SetGlobalAccess(nullptr); }
};

TEST_F(PacketFormatFixture, ParameterTypesAndCoordinates) {
    struct Row {
        Parameter parameter;
        const char* text;
    };
    const Row rows[] = {
        {Parameter::Integer("I", -7, -10, 10), "(Int -7)"},
        {Parameter::Choice("C", 2, {"a", "b", "c"}), "(Int 2)"},
        {Parameter::Float("F", 0.256f, 0.0f, 1.0f), "(Scalar 0.26)"},
        {Parameter::Boolean("B", true), "(True)"},
        {Parameter::Boolean("B", false), "(False)"},
        {Parameter::Text("T", "words"), ""},
    };
    for (const Row& row : rows) {
        ParamPacketRef p = ParamPacket::Create();
        p->parameter = row.parameter;
        // The old content makes the text-parameter row meaningful: it has to answer true and still
        // replace "old" with an empty string.
        std::string text = "old";
        EXPECT_TRUE(FormatPacketValue(p, text)) << row.text;
        EXPECT_EQ(text, row.text);
    }
    CoordPacketRef c = CoordPacket::Create();
    c->x = 1.5f;
    c->y = -0.126f;
    std::string text;
    EXPECT_TRUE(FormatPacketValue(c, text));
    EXPECT_EQ(text, "(1.50, -0.13)");
}

TEST_F(PacketFormatFixture, OtherPacketsAndNullAnswerFalse) {
    std::string text = "kept";
    EXPECT_FALSE(FormatPacketValue(PacketRef(), text));
    EXPECT_FALSE(FormatPacketValue(ScalarPacket::Create(), text));
    EXPECT_EQ(text, "kept");
}

} // namespace
