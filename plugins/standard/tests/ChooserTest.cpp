// The Chooser: its three blends over heightfields and bitmaps with clamping, the inputs it
// refuses (missing, of different kinds, on another grid), the output type that follows the
// links, its records of every version, and its dialog's cancel.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/device/Parameter.h"
#include "core/packet/BMPacket.h"
#include "plugins/standard/devices/CorvexDevice.h"
#include "plugins/standard/filters/Chooser.h"
#include "plugins/standard/tests/NoiseDeviceSupport.h"

using namespace NoiseTest;

namespace {

using Color = rgb96_data_element;

// Hands out a copy of its bitmap at every build.
class BitmapSource : public Device {
public:
    // A generator without inputs and with one bitmap output. Load and Save refuse, so it serves
    // only in worlds built by a test, not in saved ones.
    explicit BitmapSource(BMPacketRef p) : bitmap(std::move(p)) {
        SetIdentity("TBMP", nullptr, nullptr);
        SetupPorts(0, 1, PACKET_BITMAP);
    }
    bool Load(Tellurix::BinaryReader&) override { return false; }
    bool Save(Tellurix::BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "bitmap source"; }
    const char* GetTypeName() const override { return "Bitmap Source"; }
    int GetCategory() const override { return DC_GENERATOR; }
    bool Activate(BuildContext& context) override {
        // Cloning keeps the stored bitmap intact for later builds, whatever the receiving device
        // does to its packet.
        SetOutput(bitmap->Clone(), 0, context);
        return true;
    }
    BMPacketRef bitmap;
};

BMPacketRef BitmapOf(const WorldArea& a, Color c) {
    BMPacketRef b = BMPacket::CreateWithArea(a);
    for (uint64_t i = 0; i < b->CellCount(); ++i) b->cells[i] = c;
    return b;
}

struct ChooserFixture : WorldFixture {
    WorldArea area = Area(3, 2);
    // Without an area the field covers the fixture's 3 x 2 grid. Passing another one produces the
    // mismatched inputs of the refusal test.
    HFieldRef Constant(float v, const WorldArea* a = nullptr) {
        return FieldOf(a ? *a : area, [v](int, int) { return v; });
    }
    // A, B and C as constant heightfields.
    Chooser* Wire(float a, float b, float c) {
        Chooser* d = Add<Chooser>();
        Link(Source(Constant(a)), d, 0);
        Link(Source(Constant(b)), d, 1);
        Link(Source(Constant(c)), d, 2);
        return d;
    }
    // Returns the packet uncast because the Chooser may give a heightfield or a bitmap. It is
    // meaningful only after a build, and is empty when the device produced nothing.
    PacketRef Out(Device* d) { return results().doGetDevice(d).GetPacket(RESULT_SLOT_OUTPUT, 0); }
};

TEST_F(ChooserFixture, Identity) {
    Chooser c;
    EXPECT_STREQ(c.GetTag(), "CHOS");
    EXPECT_STREQ(c.GetTypeName(), "Chooser");
    EXPECT_STREQ(c.GetDescription(), "Combine 2 inputs according to a 3rd");
    EXPECT_EQ(c.GetColor(), 0xB0723D);
    EXPECT_EQ(c.GetCategory(), 4);
    ASSERT_EQ(c.InputCount(), 3);
    EXPECT_STREQ(c.GetInputName(0), "Input A");
    EXPECT_STREQ(c.GetInputName(1), "Input B");
    EXPECT_STREQ(c.GetInputName(2), "Control C");
    // Index 3 is past the last input; the answer is a fallback name, not a null pointer.
    EXPECT_STREQ(c.GetInputName(3), "Primary Input");
    // The types are bits: 12 is 4 + 8, so A and B take one kind more than the control, which
    // accepts 4 alone.
    EXPECT_EQ(c.Inputs()[0]->acceptedTypes, 12);
    EXPECT_EQ(c.Inputs()[2]->acceptedTypes, 4);
    EXPECT_EQ(c.Outputs()[0]->acceptedTypes, 4);
    EXPECT_EQ(Param(c, "Method")->maximum.i, 2);
}

TEST_F(ChooserFixture, BlendsHeightfieldsAndClamps) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Method 0 goes from A to B as C rises: 0.2 + (0.8 - 0.2) * 0.5 = 0.5. Method 1 runs the other
    // way, so C = 0 gives B. Method 2 adds B scaled by C: 0.2 + 0.5 * 0.5 = 0.45, while 0.8 + 0.5
    // = 1.3 clamps to 1. Results below 0 become 0, and a NaN ends at the upper bound, 1.
    struct Case {
        int method;
        float a, b, c, expected;
    } cases[] = {
        {0, 0.2f, 0.8f, 0.0f, 0.2f}, {0, 0.2f, 0.8f, 1.0f, 0.8f}, {0, 0.2f, 0.8f, 0.5f, 0.5f},
        {1, 0.2f, 0.8f, 0.0f, 0.8f}, {1, 0.2f, 0.8f, 1.0f, 0.2f}, {2, 0.8f, 0.5f, 1.0f, 1.0f},
        {2, 0.2f, 0.5f, 0.5f, 0.45f}, {0, 0.2f, -3.0f, 1.0f, 0.0f}, {0, nan, 0.5f, 0.5f, 1.0f},
    };
    for (const Case& k : cases) {
        // Each case starts from an empty world, so the build contains only the Chooser under test
        // and its three sources.
        world().Clear();
        Chooser* d = Wire(k.a, k.b, k.c);
        Param(*d, "Method")->value.i = k.method;
        std::string failure;
        ASSERT_TRUE(BuildWorld(area, false, &failure)) << failure;
        HFieldRef out = CastToHField(Out(d));
        ASSERT_TRUE(out);
        for (uint64_t i = 0; i < out->CellCount(); ++i)
            EXPECT_NEAR(out->cells[i], k.expected, 1e-6f) << k.method << " " << k.a << " " << k.b << " " << k.c;
    }
}

TEST_F(ChooserFixture, BlendsBitmapsPerChannel) {
    Chooser* d = Add<Chooser>();
    Device* a = Add<BitmapSource>(BitmapOf(area, {0.0f, 0.5f, 1.0f}));
    Device* b = Add<BitmapSource>(BitmapOf(area, {1.0f, 0.5f, 0.0f}));
    Link(a, d, 0);
    Link(b, d, 1);
    Link(Source(FieldOf(area, [](int i, int) { return 0.5f * static_cast<float>(i); })), d, 2);
    // The links alone have already switched the output port; no build has run yet.
    EXPECT_EQ(d->Outputs()[0]->acceptedTypes, PACKET_BITMAP);
    Param(*d, "Method")->value.i = Chooser::AddB;
    ASSERT_TRUE(BuildWorld(area, false));
    BMPacketRef out = CastToBMPacket(Out(d));
    ASSERT_TRUE(out);
    // Column i: C = 0.5 i.
    EXPECT_FLOAT_EQ(out->At(0, 0).r, 0.0f);
    EXPECT_FLOAT_EQ(out->At(1, 0).r, 0.5f);
    // Green is 0.5 in both bitmaps, so column 1 gives 0.5 + 0.5 * 0.5 = 0.75 and column 2 gives
    // 0.5 + 0.5 * 1 = 1.
    EXPECT_FLOAT_EQ(out->At(1, 0).g, 0.75f);
    EXPECT_FLOAT_EQ(out->At(2, 1).g, 1.0f);
    EXPECT_FLOAT_EQ(out->At(2, 1).b, 1.0f);
}

TEST_F(ChooserFixture, RefusesMissingMixedAndMismatchedInputs) {
    // Missing guide: not built, nothing reported.
    Chooser* d = Add<Chooser>();
    Link(Source(Constant(0.2f)), d, 0);
    Link(Source(Constant(0.4f)), d, 1);
    // The build as a whole still succeeds; the only sign is the absent output. The mixed kinds
    // below behave the same way, whereas a wrong grid makes the build fail with a message.
    ASSERT_TRUE(BuildWorld(area, false));
    EXPECT_FALSE(Out(d));

    // A heightfield at A and a bitmap at B.
    world().Clear();
    d = Add<Chooser>();
    Link(Source(Constant(0.2f)), d, 0);
    Link(Add<BitmapSource>(BitmapOf(area, {1, 1, 1})), d, 1);
    Link(Source(Constant(0.4f)), d, 2);
    ASSERT_TRUE(BuildWorld(area, false));
    EXPECT_FALSE(Out(d));

    // B or C on a smaller grid than A would be read past its end.
    const WorldArea small = Area(2, 2);
    for (int input : {1, 2}) {
        world().Clear();
        d = Add<Chooser>();
        // Only the input under test gets the 2 x 2 grid. A keeps the full one and is the size the
        // others are held to.
        for (int k = 0; k < 3; ++k) Link(Source(Constant(0.5f, k == input ? &small : nullptr)), d, k);
        std::string failure;
        EXPECT_FALSE(BuildWorld(area, false, &failure)) << input;
        // The message has to name the offending input, so the user can tell which link to change.
        EXPECT_NE(failure.find(input == 1 ? "Input B" : "Control C"), std::string::npos) << failure;
    }
}

TEST_F(ChooserFixture, OutputTypeFollowsTheLinksMadeBefore) {
    Chooser* d = Add<Chooser>();
    Device* bitmapA = Add<BitmapSource>(BitmapOf(area, {1, 1, 1}));
    Device* bitmapB = Add<BitmapSource>(BitmapOf(area, {1, 1, 1}));
    Device* field = Source(Constant(0.3f));
    // The port layer reports a link once it is made: the first bitmap link switches.
    Link(bitmapA, d, 0);
    EXPECT_EQ(d->outputType, PACKET_BITMAP);
    Link(bitmapB, d, 1);
    EXPECT_EQ(d->outputType, PACKET_BITMAP);
    EXPECT_EQ(d->Outputs()[0]->acceptedTypes, PACKET_BITMAP);
    // Disconnecting never changes it; linking the guide neither.
    world().Disconnect(bitmapA->Outputs()[0], d->Inputs()[0]);
    Link(field, d, 2);
    EXPECT_EQ(d->outputType, PACKET_BITMAP);
    // A new link to A re-evaluates: B still holds a bitmap.
    Link(Source(Constant(0.1f)), d, 0);
    EXPECT_EQ(d->outputType, PACKET_BITMAP);
    // Heightfields at both: a heightfield output again.
    Link(Source(Constant(0.2f)), d, 1);
    // The new link has taken the place of bitmapB at input B, so no bitmap is left on either side.
    EXPECT_EQ(d->outputType, PACKET_HEIGHTFIELD);
    // Puts a bitmap back so that the copy below has to carry over a type other than the
    // heightfield a new Chooser starts with.
    Link(bitmapB, d, 1);

    Chooser copy;
    copy.CopyFrom(d);
    EXPECT_EQ(copy.outputType, PACKET_BITMAP);
    EXPECT_EQ(copy.Outputs()[0]->acceptedTypes, PACKET_BITMAP);
}

TEST(Chooser, RecordsOfEveryVersion) {
    Chooser c;
    // Set directly, with no link to derive it from: after loading, the type can only have come
    // from the record.
    c.outputType = PACKET_BITMAP;
    Param(c, "Method")->value.i = 1;
    const std::string bytes = SaveRecord(c);
    // The size is checked first because the bytes after the tag are indexed below.
    ASSERT_GE(bytes.size(), 10u);
    EXPECT_EQ(bytes.substr(0, 4), "CHOS");
    // The version byte follows the tag. The cast is needed because 0xCF is negative where char is
    // signed.
    EXPECT_EQ(static_cast<uint8_t>(bytes[4]), 0xCF);
    EXPECT_EQ(bytes[5], 4);
    Chooser back;
    ASSERT_TRUE(LoadRecord(back, bytes));
    EXPECT_EQ(back.outputType, PACKET_BITMAP);
    // Loading must update the output port as well as the field, or the port would still offer
    // heightfields.
    EXPECT_EQ(back.Outputs()[0]->acceptedTypes, PACKET_BITMAP);
    EXPECT_EQ(Param(back, "Method")->value.i, 1);

    // 0xCE: base record only; its "Method" 1 meant "Add B to A".
    Chooser writer;
    Param(writer, "Method")->value.i = 1;
    Chooser old;
    ASSERT_TRUE(LoadRecord(old, std::string("CHOS") + static_cast<char>(0xCE) + BaseRecord(writer)));
    // The old number 1 is translated to AddB, which is 2 now. This record holds no output type, so
    // the device stays with heightfields.
    EXPECT_EQ(Param(old, "Method")->value.i, Chooser::AddB);
    EXPECT_EQ(old.outputType, PACKET_HEIGHTFIELD);

    // No version byte: "Method" and 4 unused bytes, then the base record (whose own "Method"
    // is read last).
    Param(writer, "Method")->value.i = 2;
    std::string oldest = "CHOS";
    // This 1 differs from the 2 in the base record, so the result shows which of the two was kept.
    Append<int32_t>(oldest, 1);
    Append<int32_t>(oldest, 0x12345678);
    Chooser oldestDevice;
    ASSERT_TRUE(LoadRecord(oldestDevice, oldest + BaseRecord(writer)));
    EXPECT_EQ(Param(oldestDevice, "Method")->value.i, 2);

    Chooser other;
    // Everything but the tag is a valid record, so the tag alone causes the refusal.
    EXPECT_FALSE(LoadRecord(other, "CLMP" + bytes.substr(4)));
}

TEST_F(ChooserFixture, CancelAfterAClickRestoresTheMethod) {
    Chooser* d = Add<Chooser>();
    // Stands in for the dialog: it changes the method, reports the change as a click would, and
    // returns 2, which EditParameters treats as a cancel even though changed is true.
    Corvex::SetDialogHook("CHOS", [](Device* device, bool* changed) {
        Param(*device, "Method")->value.i = 2;
        Corvex::NotifyDeviceChanged(*device);
        *changed = true;
        return 2;
    });
    // Forgets the calls made while the device was being added, so that only those of the dialog
    // are counted.
    doc.ClearCalls();
    EXPECT_FALSE(d->EditParameters());
    // Hooks are registered by tag, not by device, so this one is removed before another Chooser
    // can meet it.
    Corvex::SetDialogHook("CHOS", nullptr);
    EXPECT_EQ(Param(*d, "Method")->value.i, 0);
    int reports = 0;
    // rfind with position 0 can match only at the start of the text, so this counts the calls
    // beginning with OnDeviceChanged.
    for (const std::string& call : doc.Calls()) reports += call.rfind("OnDeviceChanged", 0) == 0;
    // The hook sends one report itself; the other belongs to the cancel, which has to announce
    // that the old method is back.
    EXPECT_EQ(reports, 2);
}

} // namespace
