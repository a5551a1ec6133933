// The device build protocol: the Build wrapper, inputs and outputs, hand-off, masks,
// bypassing, parameter-port overrides, coordinates, previews and the memory estimate.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "core/TXThreadPool.h"
#include "core/device/PacketList.h"
#include "core/device/ThreadHelper.h"
#include "core/packet/ParamPacket.h"
#include "core/tests/DeviceBuildTestDevices.h"

using namespace buildtest;
using namespace Tellurix;

namespace {

// Builds small graphs of probe devices and checks what Build answers, what it stores in a device's
// result record and what it hands to the devices linked behind it. A probe takes its compute step
// as a lambda, so a test can make it succeed, decline, throw or stop. Links are made before the
// source is built, because the hand-off happens inside Build and fills the consumer's slots then.
// Tests read those slots through the record of a device in a numbered result set, and sometimes
// change a record's state by hand to force or block a step. The override tests put packets
// straight into parameter slots, with no build of the feeding device.
struct DeviceBuildFixture : buildtest::WorldFixture {
    // A source whose output 0 is a field of `v`.
    PlainProbe* Source(float v, const char* name = "Src") {
        // The value is captured by copy, since the lambda runs long after this call has returned.
        auto* s = Add<PlainProbe>(0, 1, [v](Device& d, BuildContext& c) { return AddConstant(d, c, v); });
        s->SetName(name);
        return s;
    }
    // With an input the result is input 0 plus `v`: the mask test feeds 0.2 to an adder of 1.0 and
    // counts on 1.2. Without inputs it is a plain field of `v`.
    static PlainProbe::Compute Adder(float v) {
        return [v](Device& d, BuildContext& c) { return AddConstant(d, c, v); };
    }
    // Answers a reference, so tests use it both to inspect a record and to change its state or
    // slots. Set 0 is the one the default context builds into.
    DeviceBuildResult& Rec(Device* d, int s = 0) { return set(s).doGetDevice(d); }
};

ScalarPacketRef Scalar(float v) {
    ScalarPacketRef p = ScalarPacket::Create();
    p->value = v;
    return p;
}

// Wraps a whole parameter, so its type and range travel with its value. The mapping depends on
// that type: an integer of 1 and a float of 1 are treated differently.
ParamPacketRef Carried(Parameter p) {
    ParamPacketRef r = ParamPacket::Create();
    r->parameter = p;
    return r;
}

} // namespace

TEST_F(DeviceBuildFixture, DisabledDeviceStoresAndHandsOnNothing) {
    PlainProbe* src = Source(1.0f);
    auto* sink = Add<PlainProbe>(1, 0);
    ASSERT_TRUE(Link(src, 0, sink, 0));
    // The link is already in place, so the empty input slot of the sink below comes from the
    // disabled build and not from a missing connection.
    src->SetEnabled(false);
    BuildContext c = Context();
    EXPECT_EQ(src->Build(c), BUILD_DISABLED);
    EXPECT_EQ(src->activations, 0);
    EXPECT_FALSE(Rec(src).GetPacket(RESULT_SLOT_OUTPUT, 0));
    EXPECT_FALSE(Rec(src).GetPacket(RESULT_SLOT_PREVIEW, 0));
    EXPECT_EQ(Rec(src).GetState(), RESULT_NOT_BUILT);
    EXPECT_FALSE(Rec(sink).GetPacket(RESULT_SLOT_INPUT, 0));
}

TEST_F(DeviceBuildFixture, BuildStatesPreviewAndAlreadyBuilt) {
    PlainProbe* src = Source(2.0f);
    BuildContext c = Context();
    EXPECT_EQ(src->Build(c), BUILD_DONE);
    EXPECT_EQ(Rec(src).GetState(), RESULT_BUILT);
    PacketRef out = Rec(src).GetPacket(RESULT_SLOT_OUTPUT, 0);
    ASSERT_TRUE(out);
    // SetOutput composes the tag from the device name and the output index.
    EXPECT_STREQ(out->GetTag(), "Src: slot 0");
    // The preview slot holds the very packet of output 0, not a copy.
    EXPECT_EQ(Rec(src).GetPacket(RESULT_SLOT_PREVIEW, 0), out);
    EXPECT_EQ(src->GetPreviewPacket(0), out);
    EXPECT_EQ(src->GetOutputPacket(0, 0), out);
    // The device has one output. Asking for a preview beyond it gives an empty reference and no
    // exception.
    EXPECT_FALSE(src->GetPreviewPacket(1));
    EXPECT_FALSE(src->GetPreviewPacket(7));

    // Built: not computed again. A record whose outputs were handed on is built again.
    EXPECT_EQ(src->Build(c), BUILD_ALREADY);
    EXPECT_EQ(src->activations, 1);
    // The state alone decides here: the output is still stored, but a record marked as handed on
    // counts as not available and the compute step runs a second time.
    Rec(src).SetState(RESULT_HANDED_ON);
    EXPECT_EQ(src->BuildIfNeeded(c), BUILD_DONE);
    EXPECT_EQ(src->activations, 2);
}

TEST_F(DeviceBuildFixture, NotBuiltHandsOnWhatWasSetAndKeepsTheState) {
    auto* dev = Add<PlainProbe>(0, 1, [](Device& d, BuildContext& c) {
        // The output is set before the step answers false. Unlike a throw, a false answer does not
        // withdraw it.
        d.SetOutput(Field(c.area, 4.0f), 0, c);
        return false;
    });
    auto* sink = Add<PlainProbe>(1, 0);
    ASSERT_TRUE(Link(dev, 0, sink, 0));
    BuildContext c = Context();
    EXPECT_EQ(dev->Build(c), BUILD_NOT_BUILT);
    // The state stays not built, so a later Build computes again instead of answering
    // BUILD_ALREADY, although the sink already has a packet.
    EXPECT_EQ(Rec(dev).GetState(), RESULT_NOT_BUILT);
    EXPECT_EQ(Cell(Rec(sink).GetPacket(RESULT_SLOT_INPUT, 0)), 4.0f);
    EXPECT_TRUE(Rec(dev).GetPacket(RESULT_SLOT_PREVIEW, 0));
}

TEST_F(DeviceBuildFixture, FailuresAnswerTwoHandNothingOnAndSayWhat) {
    struct Row {
        const char* what;
        PlainProbe::Compute fn;
        int code;
        const char* text;
    };
    // Each row gives a compute step, the code Build must answer and a piece of the failure text. A
    // stop is no failure: it answers BUILD_NOT_BUILT, yet it still leaves its name in the text.
    Row rows[] = {
        {"TXException", [](Device& d, BuildContext& c) -> bool {
             // An output is set before the throw to prove that it does not reach the sink. A step
             // that returns false at this point would have handed it on.
             d.SetOutput(Field(c.area, 1.0f), 0, c);
             throw TXException("device broke");
         }, BUILD_FAILED, "TXException: device broke"},
        {"unknown parameter", [](Device& d, BuildContext&) { return d.GetIntParameter("Nope") > 0; },
         BUILD_FAILED, "ParameterException: Parameter specified does not exist! (Nope)"},
        {"out of memory", [](Device&, BuildContext&) -> bool { throw OutOfMemoryException(1, 2); },
         BUILD_FAILED, "OutOfMemoryException"},
        {"stop", [](Device& d, BuildContext& c) -> bool {
             d.SetOutput(Field(c.area, 1.0f), 0, c);
             throw StopException();
         }, BUILD_NOT_BUILT, "StopException"},
    };
    for (Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row gets a fresh pair of devices, so no packet or state from the row before can
        // satisfy the checks.
        auto* dev = Add<PlainProbe>(0, 1, r.fn);
        auto* sink = Add<PlainProbe>(1, 0);
        ASSERT_TRUE(Link(dev, 0, sink, 0));
        BuildContext c = Context();
        EXPECT_EQ(dev->Build(c), r.code);
        EXPECT_NE(LastDeviceBuildFailure().find(r.text), std::string::npos) << LastDeviceBuildFailure();
        EXPECT_EQ(Rec(dev).GetState(), RESULT_NOT_BUILT);
        EXPECT_FALSE(Rec(sink).GetPacket(RESULT_SLOT_INPUT, 0));
    }

    // Exceptions outside the family leave Build.
    auto* foreign = Add<PlainProbe>(0, 1, [](Device&, BuildContext&) -> bool { throw std::runtime_error("x"); });
    // Build turns its own exception family into result codes. Anything else, such as a standard
    // exception, passes through to the caller, who must be ready for it.
    BuildContext c = Context();
    EXPECT_THROW(foreign->Build(c), std::runtime_error);
}

TEST_F(DeviceBuildFixture, BypassPassesInputZeroOn) {
    PlainProbe* src = Source(5.0f);
    // The adder would make 105 out of the 5 that comes in, so a result of 5 shows that the compute
    // step was skipped.
    auto* pass = Add<PlainProbe>(1, 1, Adder(100.0f));
    pass->SetName("Pass");
    pass->SetBypassed(true);
    ASSERT_TRUE(Link(src, 0, pass, 0));
    BuildContext c = Context();
    ASSERT_EQ(src->Build(c), BUILD_DONE);
    EXPECT_EQ(pass->Build(c), BUILD_DONE);
    EXPECT_EQ(pass->activations, 0);
    PacketRef out = Rec(pass).GetPacket(RESULT_SLOT_OUTPUT, 0);
    EXPECT_EQ(Cell(out), 5.0f);
    // The packet passed on carries the name of the bypassed device, as if that device had produced
    // it.
    EXPECT_STREQ(out->GetTag(), "Pass: slot 0");
    EXPECT_EQ(Rec(pass).GetState(), RESULT_BUILT);

    // With no input port there is nothing to pass on. The answer is not built, and the adder is
    // not used as a fallback.
    auto* lonely = Add<PlainProbe>(0, 1, Adder(1.0f));
    lonely->SetBypassed(true);
    EXPECT_EQ(lonely->Build(c), BUILD_NOT_BUILT);
    // This one has an input port, but nothing is linked to it, which ends the same way.
    auto* unfed = Add<PlainProbe>(1, 1, Adder(1.0f));
    unfed->SetBypassed(true);
    EXPECT_EQ(unfed->Build(c), BUILD_NOT_BUILT);
}

TEST_F(DeviceBuildFixture, InputsShareTheOutputAndOtherPortsGetClones) {
    PlainProbe* src = Source(3.0f);
    auto* a = Add<PlainProbe>(1, 0);
    auto* b = Add<PlainProbe>(2, 0);
    auto* built = Add<PlainProbe>(1, 0);
    auto* p = Add<PlainProbe>(0, 0);
    p->AddParameter(Parameter::Float("F", 0.5f, 0.0f, 1.0f));
    auto* g = Add<GeneratorProbe>(0, 1);
    a->SetName("A");
    b->SetName("B");
    g->SetName("G");
    ASSERT_TRUE(Link(src, 0, a, 0));
    ASSERT_TRUE(Link(src, 0, b, 1));
    ASSERT_TRUE(Link(src, 0, built, 0));
    ASSERT_TRUE(LinkPort(src, 0, p->ParameterPorts()[0]));
    ASSERT_TRUE(LinkPort(src, 0, &g->MaskPort()));
    ASSERT_TRUE(LinkPort(src, 0, &g->CoordinatePort()));
    // A consumer that is already built gets no new input. Its slot is checked to be empty below,
    // although it is linked like the others.
    Rec(built).SetState(RESULT_BUILT);

    BuildContext c = Context();
    ASSERT_EQ(src->Build(c), BUILD_DONE);
    PacketRef own = Rec(src).GetPacket(RESULT_SLOT_OUTPUT, 0);
    PacketRef ia = Rec(a).GetPacket(RESULT_SLOT_INPUT, 0);
    PacketRef ib = Rec(b).GetPacket(RESULT_SLOT_INPUT, 1);
    ASSERT_TRUE(own && ia && ib);
    EXPECT_EQ(ia.Get(), own.Get());   // read without a copy
    EXPECT_EQ(ib.Get(), own.Get());
    // At this point the source record, the input slots and the local references share one packet,
    // so handing it out for writing would change what the others see.
    PacketRef mine = a->RetrieveInput(0, c);   // a writer gets a copy while others hold it
    ASSERT_TRUE(mine);
    EXPECT_NE(mine.Get(), own.Get());
    // Writing 42 into the copy must leave the 3 in the shared packet alone.
    CastToHField(mine)->cells[0] = 42.0f;
    EXPECT_EQ(Cell(ib), 3.0f);
    EXPECT_EQ(Cell(own), 3.0f);
    EXPECT_FALSE(Rec(built).GetPacket(RESULT_SLOT_INPUT, 0));
    // The tag tells the clone from the shared output, which is tagged "Src: slot 0". Relabelling
    // the shared packet itself would have changed the tag for the input ports too.
    EXPECT_STREQ(Rec(p).GetPacket(RESULT_SLOT_PARAMETER, 0)->GetTag(), "Parameter Packet");
    EXPECT_STREQ(Rec(g).GetPacket(RESULT_SLOT_MASK, 0)->GetTag(), "Mask Packet");
    // A heightfield at a coordinate port is stored like any other packet kind there.
    EXPECT_STREQ(Rec(g).GetPacket(RESULT_SLOT_COORDINATE, 0)->GetTag(), "G coord input 0");
}

TEST_F(DeviceBuildFixture, HandOnOutputsMovesThemAndTerminalKeepsThem) {
    PlainProbe* src = Source(1.0f);
    auto* sink = Add<PlainProbe>(1, 0);
    ASSERT_TRUE(Link(src, 0, sink, 0));
    BuildContext c = Context();
    // In this mode the source gives its packets away, so its output and preview slots end up empty
    // and its state says handed on.
    c.handOnOutputs = true;
    ASSERT_EQ(src->Build(c), BUILD_DONE);
    EXPECT_EQ(Rec(src).GetState(), RESULT_HANDED_ON);
    EXPECT_FALSE(Rec(src).GetPacket(RESULT_SLOT_OUTPUT, 0));
    EXPECT_FALSE(Rec(src).GetPacket(RESULT_SLOT_PREVIEW, 0));
    EXPECT_EQ(Cell(Rec(sink).GetPacket(RESULT_SLOT_INPUT, 0)), 1.0f);

    PlainProbe* last = Source(2.0f, "Last");
    auto* other = Add<PlainProbe>(1, 0);
    ASSERT_TRUE(Link(last, 0, other, 0));
    // `handOnOutputs` is still set from above, so this also shows that `terminal` wins: the
    // outputs stay in the record and the linked consumer receives nothing.
    c.terminal = true;
    ASSERT_EQ(last->Build(c), BUILD_DONE);
    EXPECT_EQ(Rec(last).GetState(), RESULT_BUILT);
    EXPECT_TRUE(Rec(last).GetPacket(RESULT_SLOT_OUTPUT, 0));
    EXPECT_TRUE(Rec(last).GetPacket(RESULT_SLOT_PREVIEW, 0));
    EXPECT_FALSE(Rec(other).GetPacket(RESULT_SLOT_INPUT, 0));
}

TEST_F(DeviceBuildFixture, InputsAreCopiedOnlyWhenSomeoneElseHoldsThem) {
    PlainProbe* src = Source(7.0f);
    auto* f = Add<PlainProbe>(2, 1);
    ASSERT_TRUE(Link(src, 0, f, 0));
    BuildContext c = Context();
    ASSERT_EQ(src->Build(c), BUILD_DONE);
    PacketRef own = Rec(src).GetPacket(RESULT_SLOT_OUTPUT, 0);
    // The allocation counter reveals hidden copies that comparing cell values would miss.
    const uint64_t allocations = host.packetImpl.GetAllocationCount();

    {
        // The block ends the life of the pinned reference, so it is not a holder any more when the
        // next calls decide whether to copy.
        PinnedPacketRef read = f->ReadInput(0, c);   // the source's packet itself
        EXPECT_EQ(read.Get(), own.Get());
        // The hand-off had filled this slot during Build. The read takes the packet out of it, so
        // later calls have to fall back on the output still stored at the source.
        EXPECT_FALSE(Rec(f).GetPacket(RESULT_SLOT_INPUT, 0));
        EXPECT_EQ(host.packetImpl.GetAllocationCount(), allocations);
    }
    PacketRef got = f->RetrieveInput(0, c);   // slot empty, output held: a copy of the output
    ASSERT_TRUE(got);
    EXPECT_NE(got, own);
    EXPECT_EQ(Cell(got), 7.0f);
    EXPECT_STREQ(got->GetTag(), "RetrievedData");
    EXPECT_FALSE(got->GetPageable());
    GridPass pass;
    // The slot is still empty, so this input again comes from the source's record. Because that
    // record holds it too, the output must be a separate packet.
    ASSERT_TRUE(f->InputPass(0, c, pass));   // shared: read it, write a new field
    EXPECT_EQ(pass.in.Get(), own.Get());
    ASSERT_TRUE(pass.Out<HField>());
    EXPECT_NE(pass.out.Get(), own.Get());

    // Handed on to one consumer only, the packet is the consumer's alone: no copy.
    own = PacketRef();
    got = PacketRef();
    // The references from the first half are dropped, so that none of them counts as another
    // holder in the checks that follow.
    pass = GridPass();
    // Without this the record would still be marked built and Build would answer BUILD_ALREADY
    // without pushing anything.
    Rec(src).SetState(RESULT_NOT_BUILT);
    c.handOnOutputs = true;
    ASSERT_EQ(src->Build(c), BUILD_DONE);
    // A raw pointer is kept on purpose. A PacketRef would be a second holder, and the retrieve
    // below would then have to copy.
    TXPacket* pushed = Rec(f).GetPacket(RESULT_SLOT_INPUT, 0).Get();
    ASSERT_TRUE(pushed);
    const uint64_t before = host.packetImpl.GetAllocationCount();
    PacketRef alone = f->RetrieveInput(0, c);
    EXPECT_EQ(alone.Get(), pushed);
    EXPECT_FALSE(alone->GetPageable());
    EXPECT_EQ(host.packetImpl.GetAllocationCount(), before);
    // Retrieving took the packet out of the slot, so it is put back for the next check. The local
    // reference is then released, which leaves the slot as the single holder.
    Rec(f).SetInput(0, alone);
    alone = PacketRef();
    ASSERT_TRUE(f->InputPass(0, c, pass));
    EXPECT_EQ(pass.in.Get(), pushed);
    EXPECT_EQ(pass.out.Get(), pushed);   // written in place
    EXPECT_EQ(host.packetImpl.GetAllocationCount(), before);

    EXPECT_FALSE(f->RetrieveInput(1, c));    // not connected
    EXPECT_FALSE(f->ReadInput(1, c));
    EXPECT_FALSE(f->RetrieveInput(2, c));    // no such input
    EXPECT_FALSE(f->RetrieveInput(-1, c));
}

TEST_F(DeviceBuildFixture, SetOutputTagsAndDisplayHints) {
    auto* d = Add<PlainProbe>(0, 1);
    d->SetName("A rather long device nam");   // 23 characters are kept
    BuildContext c = Context();
    for (int hint : {0, 1, 2}) {
        d->SetDisplayHint(hint);
        HFieldRef h = Field(c.area, 0.0f);
        // The preset 5 makes an untouched hint visible. Device hint 0 keeps the packet's own
        // value, 1 sets it to 1 and 2 sets it to 0.
        h->displayHint = 5;
        d->SetOutput(h, 0, c);
        EXPECT_EQ(h->displayHint, hint == 0 ? 5 : hint == 1 ? 1 : 0);
        // The name has 24 characters and is cut to 23. With the 8 of ": slot 0" the tag comes to
        // 31, so the substr call takes nothing away here.
        EXPECT_EQ(std::string(h->GetTag()), std::string("A rather long device na: slot 0").substr(0, 31));
    }
    HFieldRef stray = Field(c.area, 0.0f);
    // The device has no output 3. The packet is tagged all the same, but it is not stored in
    // output 0 instead.
    d->SetOutput(stray, 3, c);
    EXPECT_STREQ(stray->GetTag(), "A rather long device na: slot 3");
    EXPECT_NE(Rec(d).GetPacket(RESULT_SLOT_OUTPUT, 0), stray);
    // An empty reference is ignored and does not clear the output stored before.
    d->SetOutput(PacketRef(), 0, c);   // nothing
    EXPECT_TRUE(Rec(d).GetPacket(RESULT_SLOT_OUTPUT, 0));
}

TEST_F(DeviceBuildFixture, GeneratorAndFilterMasks) {
    PlainProbe* mask = Source(0.25f, "Mask");
    auto* gen = Add<GeneratorProbe>(0, 1, Adder(1.0f));
    ASSERT_TRUE(LinkPort(mask, 0, &gen->MaskPort()));
    BuildContext c = Context();
    ASSERT_EQ(mask->Build(c), BUILD_DONE);
    ASSERT_EQ(gen->Build(c), BUILD_DONE);
    EXPECT_FLOAT_EQ(Cell(Rec(gen).GetPacket(RESULT_SLOT_OUTPUT, 0)), 0.25f);   // output x mask
    // The mask is used up by the build: its slot is empty afterwards.
    EXPECT_FALSE(Rec(gen).GetPacket(RESULT_SLOT_MASK, 0));

    PlainProbe* in = Source(0.2f, "In");
    PlainProbe* half = Source(0.5f, "Half");
    auto* filter = Add<FilterProbe>(1, 1, Adder(1.0f));
    // Makes the filter apply the mask as a blend between its result and input 0, instead of
    // leaving the input out of it.
    filter->maskInput = true;
    ASSERT_TRUE(Link(in, 0, filter, 0));
    ASSERT_TRUE(LinkPort(half, 0, &filter->MaskPort()));
    ASSERT_EQ(in->Build(c), BUILD_DONE);
    ASSERT_EQ(half->Build(c), BUILD_DONE);
    ASSERT_EQ(filter->Build(c), BUILD_DONE);
    // Blended toward input 0: (1.2 - 0.2) * 0.5 + 0.2.
    EXPECT_FLOAT_EQ(Cell(Rec(filter).GetPacket(RESULT_SLOT_OUTPUT, 0)), 0.7f);

    // A mask of another grid fails the build instead of reading past it.
    PlainProbe* wide = Add<PlainProbe>(0, 1, [](Device& d, BuildContext& k) {
        d.SetOutput(Field(Area(8, 4), 1.0f), 0, k);
        return true;
    });
    auto* gen2 = Add<GeneratorProbe>(0, 1, Adder(1.0f));
    ASSERT_TRUE(LinkPort(wide, 0, &gen2->MaskPort()));
    // The mask source itself builds without trouble. The mismatch shows up in the device that
    // applies the mask, and its record must stay not built.
    ASSERT_EQ(wide->Build(c), BUILD_DONE);
    EXPECT_EQ(gen2->Build(c), BUILD_FAILED);
    EXPECT_NE(LastDeviceBuildFailure().find("mask grid (8 x 4)"), std::string::npos) << LastDeviceBuildFailure();
    EXPECT_EQ(Rec(gen2).GetState(), RESULT_NOT_BUILT);
}

TEST_F(DeviceBuildFixture, PrepareOutputs) {
    auto* filter = Add<FilterProbe>(1, 2);
    BuildContext c = Context(0, 3, 2);
    HFieldRef input = Field(Area(3, 2), 3.0f);
    Rec(filter).SetInput(0, input);
    // The caller sizes the vector to the number of outputs, and PrepareOutputs fills the entries.
    std::vector<PacketRef> slots(2);
    EXPECT_TRUE(filter->PrepareOutputs(slots, c));
    ASSERT_TRUE(slots[0] && slots[1]);
    // Output 0 starts as a separate copy of input 0, so the filter can write to it without
    // touching the stored input. Output 1 has no matching input and starts at zero with the same 3
    // x 2 grid.
    EXPECT_NE(slots[0], input);
    EXPECT_EQ(Cell(slots[0]), 3.0f);
    HFieldRef zeros = CastToHField(slots[1]);
    ASSERT_TRUE(zeros);
    EXPECT_EQ(zeros->Width(), 3);
    EXPECT_EQ(zeros->Height(), 2);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(zeros->cells[i], 0.0f);
    EXPECT_EQ(Rec(filter).GetPacket(RESULT_SLOT_INPUT, 0), input);   // the input stays

    auto* gen = Add<GeneratorProbe>(0, 2);
    std::vector<PacketRef> g(2);
    EXPECT_TRUE(gen->PrepareOutputs(g, c));
    for (auto& p : g) {
        ASSERT_TRUE(CastToHField(p));
        EXPECT_EQ(CastToHField(p)->Width(), 3);
        // Index 5 is the last cell of a 3 x 2 grid. A generator has no input to copy, so both of
        // its outputs start at zero.
        EXPECT_EQ(Cell(p, 5), 0.0f);
    }
    auto* plain = Add<PlainProbe>(0, 1);
    std::vector<PacketRef> none(1);
    // A plain device prepares nothing and says so with false, which leaves creating the packets to
    // its compute step.
    EXPECT_FALSE(plain->PrepareOutputs(none, c));
}

TEST_F(DeviceBuildFixture, MaskBlendByPacketTypes) {
    WorldArea a = Area(2, 1);
    auto bitmap = [&](float v) {
        BMPacketRef b = BMPacket::CreateWithArea(a);
        // The three channels get different values, v, 2v and 3v, so a blend that mixed up channels
        // or wrote just the first one would be noticed.
        for (int i = 0; i < 2; ++i) b->cells[i] = {v, v * 2, v * 3};
        return b;
    };
    // Bitmap toward bitmap, and toward a heightfield.
    BMPacketRef o = bitmap(1.0f);
    // Blending is (output - previous) * mask + previous. Toward zeros at 0.5 the red 1 becomes 0.5
    // and the blue 3 becomes 1.5.
    MaskBlend(o, bitmap(0.0f), Field(a, 0.5f));
    EXPECT_FLOAT_EQ(o->cells[1].r, 0.5f);
    EXPECT_FLOAT_EQ(o->cells[1].b, 1.5f);
    o = bitmap(1.0f);
    MaskBlend(o, Field(a, 1.0f), Field(a, 0.5f));
    EXPECT_FLOAT_EQ(o->cells[0].g, 1.5f);   // (2 - 1) * 0.5 + 1
    // A heightfield output with a bitmap previous value, a missing mask or a mask that is no
    // heightfield: nothing happens.
    HFieldRef h = Field(a, 1.0f);
    // A mask of 0 would replace the output with the previous value. The cell staying at 1
    // therefore proves that no blend took place.
    MaskBlend(h, bitmap(0.0f), Field(a, 0.0f));
    MaskBlend(h, Field(a, 0.0f), PacketRef());
    MaskBlend(h, Field(a, 0.0f), bitmap(0.0f));
    MaskBlend(h, PacketRef(), Field(a, 0.0f));
    EXPECT_EQ(h->cells[0], 1.0f);
    // A previous value of another grid throws.
    EXPECT_THROW(MaskBlend(h, Field(Area(1, 2), 0.0f), Field(a, 0.0f)), TXException);
}

TEST_F(DeviceBuildFixture, RequireSameGrid) {
    EXPECT_NO_THROW(RequireSameGrid(Field(Area(2, 2), 0), Field(Area(2, 2), 1), "input 1"));
    EXPECT_NO_THROW(RequireSameGrid(Field(Area(2, 2), 0), PacketRef(), "input 1"));
    // A packet without a grid, like an empty one, has nothing to compare and is accepted.
    EXPECT_NO_THROW(RequireSameGrid(Field(Area(2, 2), 0), Scalar(1), "input 1"));
    // Heightfields and bitmaps are compared with each other too, since both have a grid.
    EXPECT_THROW(RequireSameGrid(Field(Area(2, 2), 0), BMPacket::CreateWithArea(Area(3, 2)), "input 1"),
                 TXException);
}

// ---- parameter-port overrides ----------------------------------------------------------------

struct OverrideFixture : DeviceBuildFixture {
    PlainProbe* dev = nullptr;
    PlainProbe* feed = nullptr;
    void SetUp() override {
        // The base set-up comes first, because Add needs the world it prepares.
        DeviceBuildFixture::SetUp();
        dev = Add<PlainProbe>(0, 0);
        dev->AddParameter(Parameter::Integer("I", 3, 0, 10));
        dev->AddParameter(Parameter::Float("F", 7.0f, 0.0f, 100.0f));
        Parameter e = Parameter::Float("E", 7.0f, 0.0f, 100.0f);
        e.style = PS_EXPONENTIAL;
        dev->AddParameter(e);
        // The flag makes a scalar count as the value itself instead of a position in the range: 42
        // means 42, not 42 times the range.
        dev->AddParameter(Parameter::Float("R", 7.0f, 0.0f, 100.0f), PF_RAW_OVERRIDE);
        dev->AddParameter(Parameter::Boolean("B", true));
        dev->AddParameter(Parameter::Color("C", 0xABCDEF));
        feed = Add<PlainProbe>(0, 1);
        // Each port is linked, because a packet in a parameter slot is considered only while its
        // port has a connection. The feed is not built in these tests.
        for (Port* p : dev->ParameterPorts()) EXPECT_TRUE(LinkPort(feed, 0, p));
    }
    // Stores a packet as if a build had delivered it to the named parameter, in result set `s`.
    void Put(const char* name, PacketRef p, int s = 0) {
        set(s).doGetDevice(dev).SetParameter(dev->Parameters().IndexOf(name), std::move(p));
    }
};

TEST_F(OverrideFixture, MappingTable) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        const char* name;
        PacketRef packet;
        double expected;
    };
    // A scalar or carried float is a position in the range: 0.25 of 0..10 is 2.5, truncated to 2.
    // A carried integer is the value itself, clamped, so 42 gives 10. A boolean needs more than
    // one half: 0.5 is false and 0.51 is true. A packet that does not fit, or NaN, leaves the
    // stored 3, 7 or 0xABCDEF in force, which is why the stored values differ from the mapped
    // results.
    Row rows[] = {
        {"I", Scalar(0.25f), 2},
        {"I", Scalar(1.5f), 15},     // scalars are not clamped
        {"I", Scalar(-0.25f), -2},   // truncated toward zero
        {"I", Scalar(nan), 3},
        {"I", Carried(Parameter::Float("x", 1.5f, 0, 1)), 10},   // clamped to 0..1 first
        {"I", Carried(Parameter::Float("x", 0.55f, 0, 1)), 5},
        {"I", Carried(Parameter::Integer("x", 42, 0, 100)), 10},
        {"I", Carried(Parameter::Integer("x", -3, -5, 5)), 0},
        {"I", Carried(Parameter::Choice("x", 2, {"a", "b", "c"})), 2},
        {"I", Carried(Parameter::Boolean("x", true)), 3},
        {"I", TextPacket::Create(), 3},
        {"F", Scalar(0.5f), 50},
        {"F", Carried(Parameter::Float("x", 0.25f, 0, 1)), 25},
        {"F", Carried(Parameter::Integer("x", 1, 0, 1)), 7},
        {"E", Scalar(0.5f), 100.0 / 17.0},   // about 5.88
        {"E", Scalar(0.0f), 0},
        {"E", Scalar(1.0f), 100},
        {"R", Scalar(150.0f), 100},          // used as it comes, clamped
        {"R", Scalar(42.0f), 42},
        {"B", Scalar(0.5f), 0},
        {"B", Scalar(0.51f), 1},
        {"B", Carried(Parameter::Boolean("x", false)), 0},
        {"B", Carried(Parameter::Integer("x", 0, 0, 9)), 0},
        {"B", Carried(Parameter::Integer("x", 5, 0, 9)), 1},
        {"B", Carried(Parameter::Float("x", 0.7f, 0, 1)), 1},
        {"B", Carried(Parameter::Color("x", 1)), 1},
        {"C", Carried(Parameter::Color("x", 0x123456)), 0x123456},
        {"C", Scalar(0.9f), 0xABCDEF},
    };
    BuildContext c = Context();
    for (Row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + " from a " + r.packet->GetTypeName());
        Put(r.name, r.packet);
        // The scope ties the device to this context for the length of one row, so the getters look
        // for packets in the context's result set.
        DeviceBuildScope scope(dev, &c);
        double got = 0;
        // The first letter of the name picks the getter. F, E and R are floats and share the
        // default branch.
        switch (r.name[0]) {
        case 'I': got = dev->GetIntParameter(r.name); break;
        case 'B': got = dev->GetBoolParameter(r.name); break;
        case 'C': got = dev->GetColorParameter(r.name); break;
        default: got = dev->GetFloatParameter(r.name); break;
        }
        EXPECT_NEAR(got, r.expected, 1e-4);
    }
    // The stored values are what the user set.
    const ParameterList& list = dev->Parameters();
    // An override is worked out anew for the reader and must not be written back, or the user's
    // setting would be lost after one build.
    EXPECT_EQ(list.parameters[0].value.i, 3);
    EXPECT_EQ(list.parameters[1].value.f, 7.0f);
    EXPECT_EQ(list.parameters[4].value.b, 1);
    EXPECT_EQ(list.parameters[5].value.i, 0xABCDEF);
}

TEST_F(OverrideFixture, WithoutAPacketOrPortTheStoredValueIsAnswered) {
    // With no packet present the answer refers to the stored value itself and not to a copy, so
    // writing through it changes the parameter.
    int32_t& i = dev->GetIntParameter("I");
    EXPECT_EQ(&i, &dev->Parameters().parameters[0].value.i);
    Put("I", Scalar(0.5f));
    dev->ParameterPorts()[0]->GetConnectedPort()->Disconnect(dev->ParameterPorts()[0]);
    EXPECT_EQ(dev->GetIntParameter("I"), 3);
    EXPECT_THROW(dev->GetFloatParameter(nullptr), ParameterException);
    EXPECT_THROW(dev->GetBoolParameter("b"), ParameterException);   // names are case-sensitive
    // An index beyond the ports gives an empty reference, while an unknown name above throws.
    EXPECT_FALSE(dev->GetParameterPortPacket(99));
}

TEST_F(OverrideFixture, TheBuildsOwnResultSetComesFirst) {
    Put("I", Scalar(0.1f), 1);   // a preview's value in the world's set 1
    BuildResultSet tile;         // the set of one tile of a tiled build
    tile.doGetDevice(dev).SetParameter(0, Scalar(0.5f));
    // The context carries the tile's own set. Inside the scope its 0.5 gives 5, and the 0.1
    // waiting in the world's set 1 is passed over.
    BuildContext c(nullptr, &tile);
    {
        DeviceBuildScope scope(dev, &c);
        EXPECT_EQ(dev->GetIntParameter("I"), 5);
    }
    EXPECT_EQ(dev->GetIntParameter("I"), 1);   // outside a build: the world's sets 1, 2, 0
    // Set 1 still holds its packet at this point and would win. Once its record is falsified, the
    // search moves on to set 2, where 0.9 of 0..10 gives 9.
    Put("I", Scalar(0.9f), 2);
    set(1).Falsify(dev);
    EXPECT_EQ(dev->GetIntParameter("I"), 9);
}

TEST_F(OverrideFixture, ConcurrentTileBuildsKeepTheirOwnValues) {
    // The same device built at once on two tiles, each with its own override.
    dev->compute = [](Device& d, BuildContext& c) {
        float v = d.GetFloatParameter("F");
        d.SetOutput(Field(c.area, v), 0, c);
        return true;
    };
    // The fixture creates the device without outputs, so it needs one before SetOutput can store
    // anything.
    dev->ResizePorts(0, 1, PACKET_HEIGHTFIELD);
    // Repeated because a clash between the two threads would depend on timing and could be missed
    // in one round.
    for (int round = 0; round < 50; ++round) {
        BuildResultSet tiles[2];
        BuildContext contexts[2] = {BuildContext(nullptr, &tiles[0]), BuildContext(nullptr, &tiles[1])};
        for (int t = 0; t < 2; ++t) {
            contexts[t].area = Area(2, 2);
            // Index 1 is F with the range 0..100, so the tiles must see 25 and 75. A value kept in
            // the device instead of the build would leak from one thread to the other.
            tiles[t].doGetDevice(dev).SetParameter(1, Scalar(t == 0 ? 0.25f : 0.75f));
        }
        int codes[2] = {0, 0};
        std::thread other([&] { codes[1] = dev->Build(contexts[1]); });
        codes[0] = dev->Build(contexts[0]);
        // The join must come before `codes[1]` and the second tile are read, since the other
        // thread writes them.
        other.join();
        ASSERT_EQ(codes[0], BUILD_DONE);
        ASSERT_EQ(codes[1], BUILD_DONE);
        EXPECT_EQ(Cell(tiles[0].doGetDevice(dev).GetPacket(RESULT_SLOT_OUTPUT, 0)), 25.0f);
        EXPECT_EQ(Cell(tiles[1].doGetDevice(dev).GetPacket(RESULT_SLOT_OUTPUT, 0)), 75.0f);
    }
    EXPECT_EQ(dev->Parameters().parameters[1].value.f, 7.0f);
}

// ---- coordinates, inputs of outputs, estimates --------------------------------------------------

TEST_F(DeviceBuildFixture, CoordinatesFollowTheOriginMode) {
    auto* g = Add<GeneratorProbe>(0, 1);
    g->SetOrigin(0.1f, 0.2f);
    BuildContext c = Context();
    // No coordinate packet is stored yet, so the device's own origin is the answer.
    FloatPoint p = g->GetCoordinate(c);
    EXPECT_EQ(p.x, 0.1f);
    EXPECT_EQ(p.y, 0.2f);

    CoordPacketRef at = CoordPacket::Create();
    at->x = 3.0f;
    at->y = 4.0f;
    Rec(g).SetCoordinate(at);
    // The packet's position replaces the origin and is not added to it: x is 3, not 3.1.
    p = g->GetCoordinate(c);
    EXPECT_EQ(p.x, 3.0f);
    EXPECT_EQ(p.y, 4.0f);
    CoordPacketRef preview = CoordPacket::Create();
    preview->x = 5.0f;
    Rec(g, 1).SetCoordinate(preview);
    EXPECT_EQ(g->GetCoordinateFromWorld().x, 5.0f);   // set 1 before set 0
    // In local mode stored coordinates are ignored, both with a context and through the world.
    g->SetOriginMode(ORIGIN_LOCAL);
    EXPECT_EQ(g->GetCoordinate(c).x, 0.1f);
    EXPECT_EQ(g->GetCoordinateFromWorld().x, 0.1f);
    g->SetOriginMode(ORIGIN_WORLD);
    Rec(g).SetCoordinate(Field(c.area, 1.0f));         // not a coordinate: the origin
    EXPECT_EQ(g->GetCoordinate(c).x, 0.1f);
}

TEST_F(DeviceBuildFixture, BuiltInputsComeFromSetZero) {
    auto* out = Add<PlainProbe>(2, 0);
    PacketList list(out, PacketList::OneTile);
    EXPECT_EQ(list.mode, PacketList::OneTile);
    // The list is sized by the device's inputs, connected or not.
    EXPECT_EQ(list.Count(), 2);
    HFieldRef h = Field(Area(2, 2), 1.0f);
    h->SetPageable(true);
    Rec(out).SetInput(1, h);
    out->GetBuiltInputs(list);
    // Fetching the built inputs also switches the list to single-build mode, whatever mode it was
    // created with.
    EXPECT_EQ(list.mode, PacketList::SingleBuild);
    EXPECT_FALSE(list.Get(0));
    EXPECT_EQ(list.Get(1), h);
    // The packet was made pageable above. The list holds one pin on it for as long as it keeps the
    // packet.
    EXPECT_EQ(h->GetPinCount(), 1);
}

TEST_F(DeviceBuildFixture, EstimateOutputMemory) {
    world().fields.extents[0].resolution = 1024;
    auto* d = Add<PlainProbe>(0, 2, PlainProbe::Compute{}, PACKET_HEIGHTFIELD);
    d->SetOutputType(1, PACKET_BITMAP);
    auto* a = Add<PlainProbe>(1, 0);
    auto* b = Add<PlainProbe>(1, 0);
    ASSERT_TRUE(Link(d, 0, a, 0));
    ASSERT_TRUE(Link(d, 0, b, 0));
    uint32_t hf = world().MemoryPerPacket(PACKET_HEIGHTFIELD);
    uint32_t bm = world().MemoryPerPacket(PACKET_BITMAP);
    EXPECT_EQ(hf, 4096u);   // 1024 x 1024 cells: 4 kB a kilo-cell
    // Output 0 counts once for itself and once for each of its two connections, which makes three
    // heightfields. The unlinked bitmap output counts once.
    EXPECT_EQ(d->EstimateOutputMemory(), static_cast<int>(3 * hf + bm));
    EXPECT_EQ(a->EstimateOutputMemory(), 0);
    // A device that was not added to a world has no resolution to work from and reports 0.
    PlainProbe loose(0, 1);
    EXPECT_EQ(loose.EstimateOutputMemory(), 0);
}

// Row passes through the row helper: a stopped pass leaves the device not built (and the next
// build does it again); a failed pass fails the build.
TEST_F(DeviceBuildFixture, StoppedAndFailedRowPasses) {
    host.poolImpl.Start(3, TXThreadPool::kPriorityNormal);
    // Captured by reference, so the one device can be stopped, made to fail and completed in turn,
    // which also shows that neither outcome blocks the next build.
    int mode = 0;   // 0 stop, 1 fail, 2 complete
    auto* dev = Add<PlainProbe>(0, 1, [&mode](Device& d, BuildContext& c) {
        HFieldRef out = Field(c.area, 0.0f);
        bool done = RunItems(out->Height(), c.threadsAllowed, [&](int row, ThreadHelper& helper) {
            // The row goes on and returns true after asking for the stop, so it is the stop
            // request that makes RunItems answer false.
            if (row == 2 && mode == 0) helper.Stop();
            if (row == 2 && mode == 1) throw TXException("row failed");
            for (int x = 0; x < out->Width(); ++x) out->At(x, row) = 1.0f;
            return true;
        });
        // A half-filled field must not be published, so the step leaves before SetOutput and
        // passes the false answer on to Build.
        if (!done) return false;
        d.SetOutput(out, 0, c);
        return true;
    });
    BuildContext c = Context(0, 4, 64);
    c.threadsAllowed = true;
    EXPECT_EQ(dev->Build(c), BUILD_NOT_BUILT);
    EXPECT_EQ(Rec(dev).GetState(), RESULT_NOT_BUILT);
    mode = 1;
    EXPECT_EQ(dev->Build(c), BUILD_FAILED);
    // The row throws a TXException, but the failure text names a BuildException, the form in which
    // the row helper's failure reaches Build.
    EXPECT_NE(LastDeviceBuildFailure().find("BuildException"), std::string::npos) << LastDeviceBuildFailure();
    EXPECT_EQ(Rec(dev).GetState(), RESULT_NOT_BUILT);
    mode = 2;
    EXPECT_EQ(dev->Build(c), BUILD_DONE);
    // Index 255 is the last cell of the 4 x 64 field, so the pass has reached its final row.
    EXPECT_EQ(Cell(Rec(dev).GetPacket(RESULT_SLOT_OUTPUT, 0), 4 * 64 - 1), 1.0f);
    // Only EXPECT checks stand between start and stop, so a failed check does not skip stopping
    // the pool.
    host.poolImpl.Stop();
}
