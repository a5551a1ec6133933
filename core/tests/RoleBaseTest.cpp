/*
 * Pins down what the device role base classes supply to concrete devices: colours, categories,
 * group codes, port names, special inputs and the choice of preview. Small concrete classes fill
 * in the pure virtual methods, so the answers tested come from the bases. The preview test links
 * devices through their ports and follows the links from a parameter device to its consumers. The
 * last tests cover the output base with its packet list, and the creation and cloning of parameter
 * packets. The fixture installs a host as global access for the length of each test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/HostGlobalAccess.h"
#include "core/device/Output.h"
#include "core/device/RoleBases.h"
#include "core/packet/ParamPacket.h"
#include "core/packet/Packets.h"

using namespace Tellurix;

namespace {

// Fills in what every concrete type must supply, over any base.
template <class Base>
class Concrete : public Base {
public:
    // The base is a template parameter, so its members are found only through this->.
    explicit Concrete(int in = 1, int out = 1) { this->SetupPorts(in, out, 4); }
    bool Load(BinaryReader&) override { return false; }
    bool Save(BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return ""; }
    const char* GetTypeName() const override { return "Concrete"; }
    bool Activate(BuildContext&) override { return true; }
};

// Has two inputs and no outputs; the packet list test relies on the two inputs for its slot count.
class TestOutput : public Output {
public:
    TestOutput() { SetupPorts(2, 0, 4); }
    bool Load(BinaryReader&) override { return false; }
    bool Save(BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return ""; }
    const char* GetTypeName() const override { return "Out"; }
    bool Activate(BuildContext&) override { return true; }
    bool Write(PacketList&) override { return true; }
    bool ShouldWrite(int) const override { return false; }
};

// A consumer whose preview packet the tests choose.
class Viewer : public Concrete<Filter> {
public:
    Viewer(bool previewable) : previewable(previewable) {}
    bool IsPreviewable() const override { return previewable; }
    // Ignores the index and hands back whatever the test stored, a null packet included.
    PacketRef GetPreviewPacket(int) override { return preview; }
    bool previewable;
    PacketRef preview;
};

struct RoleFixture : ::testing::Test {
    HostGlobalAccess host;
    void SetUp() override { SetGlobalAccess(&host); }
    void TearDown() override { SetGlobalAccess(nullptr); }
};

} // namespace

TEST_F(RoleFixture, ColoursCategoriesAndGroupCodes) {
    struct Row {
        std::unique_ptr<Device> device;
        int color, category, group;
    };
    // A plain array lets each row be built in place. The rows hold a unique_ptr and cannot be
    // copied, which a vector filled from an initializer list would require.
    Row rows[] = {
        {std::make_unique<Concrete<Generator>>(), 0x68B12C, 1, 3},
        {std::make_unique<Concrete<Filter>>(), 0xD5935E, 4, 4},
        {std::make_unique<Concrete<CombineFilter>>(), 0xB0723D, 3, 4},
        {std::make_unique<Concrete<NaturalFilter>>(), 0x456F9C, 5, 4},
        {std::make_unique<Concrete<Selector>>(), 0x965096, 6, 5},
        {std::make_unique<Concrete<Utility>>(), 0x6699FF, 7, 5},
        {std::make_unique<Concrete<Converter>>(), 0x4F6F4F, 9, 3},
        {std::make_unique<Concrete<ParamDevice>>(), 0xF4DDDD, 17, 5},
        {std::make_unique<Concrete<ScalarDevice>>(), 0xF4DDDD, 17, 5},
        {std::make_unique<Concrete<CoordDevice>>(), 0xF4DDDD, 17, 5},
        {std::make_unique<TestOutput>(), 0x3030CC, 2, 3},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.device->GetColor(), r.color);
        EXPECT_EQ(r.device->GetCategory(), r.category);
        EXPECT_EQ(r.device->ReservedGroupCode(), r.group);
    }
}

TEST_F(RoleFixture, GeneratorsHaveMaskAndCoordinateInputs) {
    Concrete<Generator> g(0, 1);
    EXPECT_TRUE(g.HasMaskInput());
    EXPECT_TRUE(g.HasCoordinateInput());
    EXPECT_TRUE(g.ReservedQuery1());
    EXPECT_TRUE(g.IsValid());
    g.SetOriginMode(ORIGIN_LOCAL);
    // The same generator was valid a moment before with no inputs; the change to local origin mode
    // alone makes it invalid.
    EXPECT_FALSE(g.IsValid());
    Concrete<Filter> f;
    EXPECT_FALSE(f.HasMaskInput());
    EXPECT_FALSE(f.HasCoordinateInput());
}

TEST_F(RoleFixture, ParameterDevicePortNames) {
    Concrete<ParamDevice> p(1, 1);
    Concrete<ScalarDevice> s(1, 1);
    Concrete<CoordDevice> c(1, 1);
    EXPECT_STREQ(p.GetInputName(0), "Parameter Input");
    // Each device has one port a side, so index 9 here and index 3 below are out of range. The
    // name is the same for any index tried.
    EXPECT_STREQ(p.GetOutputName(9), "Parameter Output");
    EXPECT_STREQ(s.GetInputName(3), "Scalar Input");
    EXPECT_STREQ(s.GetOutputName(0), "Scalar Output");
    EXPECT_STREQ(c.GetInputName(0), "Coordinate Input");
    EXPECT_STREQ(c.GetOutputName(0), "Coordinate Output");
    EXPECT_FALSE(p.IsPreviewable());
}

TEST_F(RoleFixture, ParameterDevicesShowWhatTheirConsumersShow) {
    Concrete<ScalarDevice> first(0, 2), second(1, 1);
    Viewer shown(true), hidden(false);
    shown.preview = HField::Create();
    hidden.preview = HField::Create();

    // With nothing connected, a parameter device is its own preview target and has no packet to
    // show.
    EXPECT_EQ(first.GetPreviewTarget(), &first);
    EXPECT_FALSE(first.GetPreviewPacket(0));

    // Output 0 feeds another scalar device that feeds nothing: its own target, no packet;
    // output 1 feeds a device that is not previewable but has a packet.
    first.Outputs()[0]->Connect(second.Inputs()[0]);
    first.Outputs()[1]->Connect(hidden.Inputs()[0]);
    // The target is found through output 0: second feeds nothing, so it answers with itself. The
    // packet search gets nothing from that branch and goes on to output 1, although index 0 was
    // asked for.
    EXPECT_EQ(first.GetPreviewTarget(), &second);
    EXPECT_EQ(first.GetPreviewPacket(0), hidden.preview);

    // A previewable consumer's answer is taken whatever it is.
    second.Outputs()[0]->Connect(shown.Inputs()[0]);
    // The search runs through second to its consumer, so a chain of parameter devices ends at the
    // first device that can show something.
    EXPECT_EQ(first.GetPreviewTarget(), &shown);
    EXPECT_EQ(first.GetPreviewPacket(1), shown.preview);
    // An empty answer from a previewable consumer ends that branch; the next output is asked.
    shown.preview = nullptr;
    // Index 1 gave the packet of shown before, so the index does not choose the output; outputs
    // are asked in order, and hidden is reached only because shown now answers with null.
    EXPECT_EQ(first.GetPreviewPacket(1), hidden.preview);

    // The devices are locals destroyed one after another, so the links are cut while all four
    // still exist.
    for (Device* d : std::initializer_list<Device*>{&first, &second, &shown, &hidden}) d->DisconnectAll();
}

TEST_F(RoleFixture, OutputInterface) {
    TestOutput a, b;
    EXPECT_TRUE(a.BlendAcrossTiles());
    a.writeEveryBuild = 1;
    a.tiledBuilds = 1;
    a.SetName("Writer");
    // The copy takes the output's own two flags along with the base's name.
    b.CopyFrom(&a);
    EXPECT_EQ(b.writeEveryBuild, 1);
    EXPECT_EQ(b.tiledBuilds, 1);
    EXPECT_STREQ(b.GetName(), "Writer");

    PacketList empty;
    EXPECT_FALSE(a.GetFirstPacket(empty));
    // The list gets one slot for each of the device's two inputs, all null at first.
    // GetFirstPacket therefore finds nothing until slot 0 is filled, and an index past the slots,
    // such as 5, gives null.
    PacketList list(&a, PacketList::OneTile);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.mode, PacketList::OneTile);
    EXPECT_FALSE(a.GetFirstPacket(list));
    HFieldRef h = HField::Create();
    list.packets[0] = h;
    PacketRef first = a.GetFirstPacket(list);
    EXPECT_EQ(first, h);
    EXPECT_FALSE(list.Get(5));
}

TEST_F(RoleFixture, ParameterPackets) {
    // The inner block releases every handle at its end, so the count must then be back at this
    // value; a higher one would mean a leaked packet.
    int before = host.packetImpl.GetPacketCount();
    {
        PacketRef created;
        host.packetImpl.CreatePacket(created, PACKET_PARAMETER);
        ASSERT_TRUE(created);
        EXPECT_EQ(created->GetType(), 1);
        EXPECT_STREQ(created->GetTypeName(), "Parameter");
        EXPECT_TRUE(created->IsType(1));
        EXPECT_FALSE(created->IsType(512));
        EXPECT_FALSE(created->IsSerializable());
        EXPECT_EQ(created->GetColor(), 0xFF0000);
        EXPECT_EQ(created->GetDataSize(), 0u);

        ParamPacketRef p = PacketCast<ParamPacket>(created);
        ASSERT_TRUE(p);
        // A new parameter packet holds a placeholder integer parameter without text until a real
        // one is assigned.
        EXPECT_STREQ(p->parameter.name, "UNINIT-PARAM");
        EXPECT_EQ(p->parameter.type, PT_INTEGER);
        EXPECT_EQ(p->parameter.GetText(), nullptr);

        p->parameter = Parameter::Choice("Mode", 1, {"a", "b"}, "description");
        p->SetTag("Source tag");
        PacketRef copy = p->Clone();
        ParamPacketRef c = PacketCast<ParamPacket>(copy);
        ASSERT_TRUE(c);
        EXPECT_STREQ(c->parameter.name, "Mode");
        EXPECT_EQ(c->parameter.GetChoiceCount(), 2);
        EXPECT_STREQ(c->parameter.GetText(), "description");
        // Equal text at different addresses: the clone owns its own copy of the description. The
        // tag, in contrast, is not carried over.
        EXPECT_NE(c->parameter.GetText(), p->parameter.GetText());
        EXPECT_STRNE(c->GetTag(), "Source tag");
        // Four handles but two packets: created and p share the first, copy and c the clone.
        EXPECT_EQ(host.packetImpl.GetPacketCount(), before + 2);
    }
    EXPECT_EQ(host.packetImpl.GetPacketCount(), before);
}
