// The side panel preview's status text by packet type.
#include <gtest/gtest.h>

#include <string>

#include "app/panel/PreviewStatus.h"
#include "app/tests/AppTestSupport.h"
#include "core/packet/BMPacket.h"
#include "core/packet/CoordPacket.h"
#include "core/packet/HField.h"
#include "core/packet/MeshPacket.h"
#include "core/packet/ScalarPacket.h"
#include "core/packet/TerrainComboPacket.h"
#include "core/packet/TextPacket.h"

using namespace Tellurix;

namespace {
class PreviewStatusTest : public apptest::AppFixture {};
} // namespace

TEST_F(PreviewStatusTest, TextByPacketType) {
    struct StatusCase { PacketRef packet; std::string text; };
    // The null row has a text of its own, separate from the one for a packet whose type is
    // refused. The four rows with an empty text expect no message at all.
    const StatusCase cases[] = {
        {nullptr, "No Output"},
        {HField::Create(), ""},
        {BMPacket::Create(), ""},
        {TerrainComboPacket::Create(), ""},
        {MeshPacket::Create(), ""},
        {ScalarPacket::Create(), "Cannot Preview Datatype"},
        {TextPacket::Create(), "Cannot Preview Datatype"},
        {CoordPacket::Create(), "Cannot Preview Datatype"},
    };
    // The null row goes through the same loop, so the failure message asks a packet for its type
    // only when there is one and prints 0 otherwise.
    for (const StatusCase& c : cases)
        EXPECT_EQ(PreviewStatusText(c.packet.Get()), c.text) << (c.packet ? c.packet->GetType() : 0);
}
