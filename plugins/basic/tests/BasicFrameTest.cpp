/*
 * Checks the behaviour that devices inherit from BasicDevice, using a small device type defined
 * here and no world. The fixture installs the core services before each test, and devices need
 * them for their parameter texts. Saving writes the tag, the version, the extra state and then the
 * base record; loading takes the same path back and reports the version through AfterLoad. The
 * remaining tests cover seeds, text memory and the create and destroy functions.
 */
#include <gtest/gtest.h>

#include "plugins/basic/devices/BasicDevice.h"
#include "plugins/basic/tests/BasicTestSupport.h"

using namespace BasicTest;

namespace {

// Counts destructor runs across all tests in the process, so a test must compare against a value
// taken beforehand, not against zero.
int gDestroyed = 0;

// A seeded type with extra state, as the frame's seeded and stateful types are made.
class FrameTestDevice : public Brisel::BasicDevice<Filter> {
public:
    // The version given here is the one written into new records. The parameters are described by
    // index below, so their order matters: 0 is the seed and 1 the button.
    FrameTestDevice() : BasicDevice("TFRM", &Brisel::CreateDevice<FrameTestDevice>, 3) {
        SetupPorts(1, 1, PACKET_HEIGHTFIELD);
        AddParameter(Parameter::Integer("Seed", Brisel::SeedTick(), 0, 32767));
        AddParameter(Parameter::Button("New Seed", &Brisel::RandomizeSeedCommand), PF_NO_PORT);
        Brisel::DescribeParameter(*this, 0, "The random seed");
        Brisel::DescribeParameter(*this, 1, "Draws a new seed");
    }
    ~FrameTestDevice() override { ++gDestroyed; }
    const char* GetDescription() const override { return "frame test"; }
    const char* GetTypeName() const override { return "Frame Test"; }
    bool Activate(BuildContext&) override { return false; }
    // A nonzero seed is stored as given, even past the parameter's maximum; 0 asks for a newly
    // drawn one.
    bool RandomizeSeed(int seed) override { return Brisel::StoreSeed(*this, "Seed", seed); }
    int32_t Seed() { return Parameters().Find("Seed")->value.i; }

    int32_t kind = 4;          // extra state, in the record from version 2 on
    // Stays -1 until AfterLoad runs, a value no uint8_t version can equal.
    int afterLoadVersion = -1;

protected:
    bool LoadExtraState(Tellurix::BinaryReader& in, uint8_t version) override {
        if (version < 2) return true;   // version 1: no extra state
        return in.Read(kind);
    }
    // Writes without looking at a version, since saving always uses the current one; loading is
    // where old layouts are told apart.
    bool SaveExtraState(Tellurix::BinaryWriter& out) override { return out.Write(kind); }
    void AfterLoad(uint8_t version) override { afterLoadVersion = version; }
};

using BasicFrameTest = CoreFixture;

} // namespace

TEST_F(BasicFrameTest, SeedsStayInFifteenBitsAndRandomizeStoresUnclamped) {
    FrameTestDevice d;
    EXPECT_GE(d.Seed(), 0);
    EXPECT_LE(d.Seed(), 32767);
    // 40000 lies above the maximum of 32767, so reading it back proves that no clamping took
    // place.
    EXPECT_TRUE(d.RandomizeSeed(40000));
    EXPECT_EQ(d.Seed(), 40000);
    EXPECT_TRUE(d.RandomizeSeed(0));
    EXPECT_GE(d.Seed(), 0);
    EXPECT_LE(d.Seed(), 32767);

    // The button's callback draws a new seed for the device it is given.
    ASSERT_TRUE(d.RandomizeSeed(40000));
    Parameter* button = d.Parameters().Find("New Seed");
    ASSERT_EQ(button->type, PT_BUTTON);
    EXPECT_EQ(button->flags, PF_NO_PORT);
    // The seed is 40000 at this point, so a result within range can only come from a new draw.
    button->value.button(&d);
    EXPECT_LE(d.Seed(), 32767);
    // A null device must be tolerated; there is nothing to check but that the call returns.
    Brisel::RandomizeSeedCommand(nullptr);
}

TEST_F(BasicFrameTest, DescriptionsComeFromThePacketCoreHeap) {
    uint64_t before = host.packetImpl.GetBytesInUse();
    {
        // The inner scope ends the device's life before the final count of bytes is taken.
        FrameTestDevice d;
        EXPECT_STREQ(d.Parameters().GetParameter(0)->GetText(), "The random seed");
        EXPECT_GT(host.packetImpl.GetBytesInUse(), before);
        Brisel::DescribeParameter(d, 0, "Replaced");
        // The device has only parameters 0 and 1, so index 9 must be ignored.
        Brisel::DescribeParameter(d, 9, "No such parameter");
        EXPECT_STREQ(d.Parameters().GetParameter(0)->GetText(), "Replaced");
    }
    // Back to the starting count, so both the replaced text and the last one were released.
    EXPECT_EQ(host.packetImpl.GetBytesInUse(), before);
}

TEST_F(BasicFrameTest, RecordRoundTripsExtraStateAndReadsOlderVersions) {
    FrameTestDevice d;
    d.kind = 12;
    d.RandomizeSeed(1234);
    std::string bytes = SaveRecord(d);
    // Thirteen bytes are four of tag, one of version, four of kind and the four that open the base
    // record at offset 9.
    ASSERT_GE(bytes.size(), 13u);
    EXPECT_EQ(bytes.substr(0, 4), "TFRM");
    EXPECT_EQ(bytes[4], 3);
    EXPECT_EQ(bytes.substr(9, 4), "SPRK");

    FrameTestDevice e;
    EXPECT_TRUE(LoadRecord(e, bytes));
    EXPECT_EQ(e.kind, 12);
    EXPECT_EQ(e.Seed(), 1234);
    EXPECT_EQ(e.afterLoadVersion, 3);
    EXPECT_EQ(e.InputCount(), 1);
    EXPECT_EQ(e.OutputCount(), 1);

    // Version 1 carries no extra state: the base record follows the version byte.
    std::string v1 = bytes.substr(0, 4) + std::string(1, '\x01') + bytes.substr(9);
    // The shortened record skips bytes 5 to 8, where kind was stored, so f must keep its default 4
    // while the seed still loads.
    FrameTestDevice f;
    EXPECT_TRUE(LoadRecord(f, v1));
    EXPECT_EQ(f.kind, 4);
    EXPECT_EQ(f.Seed(), 1234);
    EXPECT_EQ(f.afterLoadVersion, 1);
}

TEST_F(BasicFrameTest, ForeignTagFailsAfterFourBytesAndChangesNothing) {
    FrameTestDevice d;
    d.RandomizeSeed(777);
    d.kind = 5;
    std::string bytes = SaveRecord(d);
    bytes.replace(0, 4, "CHGT");
    FrameTestDevice e;
    e.RandomizeSeed(42);
    uint64_t left = 0;
    EXPECT_FALSE(LoadRecord(e, bytes, &left));
    // Only the tag was consumed, so a caller knows exactly where the stream stands after a
    // refusal.
    EXPECT_EQ(left, bytes.size() - 4);
    EXPECT_EQ(e.Seed(), 42);
    EXPECT_EQ(e.kind, 4);
    // AfterLoad must not run for a record that was refused.
    EXPECT_EQ(e.afterLoadVersion, -1);
}

TEST_F(BasicFrameTest, CreateAndDestroyFunctions) {
    Device* a = Brisel::CreateDevice<FrameTestDevice>();
    Device* b = Brisel::CreateDevice<FrameTestDevice>();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_STREQ(a->GetTag(), "TFRM");
    EXPECT_EQ(a->GetIdentity().create, &Brisel::CreateDevice<FrameTestDevice>);
    EXPECT_EQ(a->GetIdentity().destroy, &Brisel::DestroyDevice);
    int destroyed = gDestroyed;
    a->DeleteSelf();
    Brisel::DestroyDevice(b);
    Brisel::DestroyDevice(nullptr);
    // Two devices went by two different routes, and the null call added nothing to the count.
    EXPECT_EQ(gDestroyed, destroyed + 2);

    // Without the packet core the parameter texts cannot be made: no device, no exception.
    Tellurix::SetGlobalAccess(nullptr);
    // Kept last, because no device can be made once the services are gone.
    EXPECT_EQ(Brisel::CreateDevice<FrameTestDevice>(), nullptr);
}
