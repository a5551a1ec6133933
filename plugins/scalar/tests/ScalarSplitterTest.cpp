// The Universal Splitter: a clone of any packet on every output; the type mask following the
// output its input hangs on, down a chain of splitters; the output count through the generic
// dialog with connected outputs kept; copies.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cstring>
#include <vector>

#include "core/packet/CoordPacket.h"
#include "core/platform/MessageBoxCodes.h"
#include "plugins/scalar/devices/ScalarSplitter.h"
#include "plugins/scalar/devices/StreamCopy.h"
#include "plugins/scalar/tests/ScalarTestSupport.h"

using namespace ScalarTest;

namespace {

using UniversalSplitter = ScalarWorld;

void ExpectOutputMasks(const Device& d, int mask) {
    for (const OutputPort* p : d.Outputs()) EXPECT_EQ(p->acceptedTypes, mask);
    ASSERT_EQ(d.InputCount(), 1);
    EXPECT_EQ(d.Inputs()[0]->acceptedTypes, 0);
}

} // namespace

TEST_F(UniversalSplitter, EveryOutputGetsItsOwnCloneOfAnyPacket) {
    const WorldArea a = Area(3, 2);
    CoordPacketRef coord = CoordPacket::Create();
    coord->x = 3.0f;
    const PacketRef packets[] = {FieldOf(a, [](uint64_t i) { return 0.1f * static_cast<float>(i); }), coord};
    for (const PacketRef& packet : packets) {
        SCOPED_TRACE(packet->GetTypeName());
        world().Clear();
        PacketSource* src = Source(packet);
        auto* s = Add<ScalarSplitter>();
        ASSERT_TRUE(Link(src, 0, s, 0));
        ResetResults();
        ASSERT_EQ(BuildWith(s, {src}), BUILD_DONE);
        const TXPacket* seen[3] = {};
        for (int i = 0; i < 3; ++i) {
            PacketRef out = Output(s, i);
            ASSERT_TRUE(out) << i;
            EXPECT_EQ(out->GetType(), packet->GetType());
            seen[i] = out.Get();
        }
        EXPECT_NE(seen[0], seen[1]);
        EXPECT_NE(seen[1], seen[2]);
        EXPECT_NE(seen[0], seen[2]);
        EXPECT_FLOAT_EQ(CastToHField(Output(s, 2)) ? CastToHField(Output(s, 2))->cells[4] : CastToCoordPacket(Output(s, 2))->x,
                        packet->GetType() == PACKET_HEIGHTFIELD ? 0.4f : 3.0f);
    }
    world().Clear();
    auto* lone = Add<ScalarSplitter>();
    EXPECT_EQ(BuildWith(lone, {}), BUILD_NOT_BUILT);
}

TEST_F(UniversalSplitter, MaskFollowsTheUpstreamOutputDownAChain) {
    PacketSource* heights = Source(FieldOf(Area(2, 2), [](uint64_t) { return 0.5f; }));
    ASSERT_EQ(heights->Outputs()[0]->acceptedTypes, PACKET_HEIGHTFIELD);
    auto* first = Add<ScalarSplitter>();
    auto* second = Add<ScalarSplitter>();
    auto* third = Add<ScalarSplitter>();
    // The chain is linked first: the mask travels down when its head is fed.
    ASSERT_TRUE(Link(first, 2, second, 0));
    ASSERT_TRUE(Link(second, 0, third, 0));
    ExpectOutputMasks(*second, 0);   // any type until fed
    ASSERT_TRUE(Link(heights, 0, first, 0));
    for (ScalarSplitter* s : {first, second, third}) {
        EXPECT_EQ(s->TypeMask(), PACKET_HEIGHTFIELD);
        ExpectOutputMasks(*s, PACKET_HEIGHTFIELD);
    }
    // Unlinking keeps the mask; the record keeps it too.
    world().Disconnect(first->Inputs()[0], nullptr);
    EXPECT_EQ(first->TypeMask(), PACKET_HEIGHTFIELD);
    ScalarSplitter loaded;
    ASSERT_TRUE(LoadRecord(loaded, SaveRecord(*third)));
    ExpectOutputMasks(loaded, PACKET_HEIGHTFIELD);
    // Fed by a parameter source, the chain follows again.
    ParamSource* value = FloatSource(0.5f);
    ASSERT_TRUE(Link(value, 0, first, 0));
    ExpectOutputMasks(*third, PACKET_PARAMETER | PACKET_SCALAR);
}

TEST_F(UniversalSplitter, OutputsThroughTheDialogKeepTheLinks) {
    PacketSource* heights = Source(FieldOf(Area(2, 2), [](uint64_t) { return 0.5f; }));
    auto* s = Add<ScalarSplitter>();
    ASSERT_TRUE(Link(heights, 0, s, 0));
    auto* downstream = Add<ScalarSplitter>();
    ASSERT_TRUE(Link(s, 2, downstream, 0));
    Port* kept = s->Outputs()[2];
    Parameter* outputs = Param(*s, "Outputs");

    // Offered: 3 (the highest connected output, index 2, must stay) to 16.
    int offeredMinimum = -1;
    ui.edit = [&](Device* d) {
        Parameter* p = Param(*d, "Outputs");
        offeredMinimum = p->minimum.i;
        p->value.i = 5;
    };
    ui.dialogAnswers.push_back({Tellurix::TX_IDOK, true});
    EXPECT_TRUE(s->EditParameters());
    EXPECT_EQ(offeredMinimum, 3);
    ASSERT_EQ(s->OutputCount(), 5);
    EXPECT_EQ(outputs->value.i, 5);
    EXPECT_EQ(s->Outputs()[2], kept);
    EXPECT_EQ(downstream->Inputs()[0]->GetConnectedPort(), kept);
    ExpectOutputMasks(*s, PACKET_HEIGHTFIELD);

    // A value below the offered minimum cannot remove the linked output; Cancel keeps all.
    ui.edit = [](Device* d) { Param(*d, "Outputs")->value.i = 2; };
    ui.dialogAnswers.push_back({Tellurix::TX_IDOK, true});
    EXPECT_TRUE(s->EditParameters());
    EXPECT_EQ(s->OutputCount(), 3);
    EXPECT_EQ(downstream->Inputs()[0]->GetConnectedPort(), kept);
    ui.edit = [](Device* d) { Param(*d, "Outputs")->value.i = 9; };
    ui.dialogAnswers.push_back({Tellurix::TX_IDCANCEL, true});
    EXPECT_FALSE(s->EditParameters());
    EXPECT_EQ(s->OutputCount(), 3);
    EXPECT_EQ(outputs->value.i, 3);
}

TEST_F(UniversalSplitter, CopyTakesTheMaskAndThePortCounts) {
    ScalarSplitter source;
    Param(source, "Outputs")->value.i = 6;
    const int32_t coordinates = PACKET_COORDINATE;
    std::string extra(reinterpret_cast<const char*>(&coordinates), 4);
    ASSERT_TRUE(LoadRecord(source, RecordOf(source, "SSPL", 2, extra)));
    ASSERT_EQ(source.OutputCount(), 6);
    ScalarSplitter copy;
    copy.CopyFrom(&source);
    EXPECT_EQ(copy.TypeMask(), PACKET_COORDINATE);
    ASSERT_EQ(copy.OutputCount(), 6);
    ExpectOutputMasks(copy, PACKET_COORDINATE);
    EXPECT_EQ(Param(copy, "Outputs")->value.i, 6);
}

// Heightfields and bitmaps larger than one copy band: each output its own packet with the
// input's cells and display hint, as a clone gives, with the upstream packet left as it was.
TEST_F(UniversalSplitter, GridOutputsAreWholeCopiesOverSeveralBands) {
    const WorldArea a = Area(301, 299);   // 360 KB of heights, 1 MB of colours: several bands and a tail
    HFieldRef heights = FieldOf(a, [](uint64_t i) { return static_cast<float>(i % 977) / 976.0f; });
    heights->displayHint = 1;
    const PacketRef packets[] = {heights, BitmapOf(a, [](uint64_t i) {
                                     return rgb96_data_element{0.001f * static_cast<float>(i % 1000), 0.5f, 1.0f};
                                 })};
    for (const PacketRef& packet : packets) {
        SCOPED_TRACE(packet->GetTypeName());
        for (bool threads : {false, true}) {
            world().Clear();
            ResetResults();
            PacketSource* src = Source(packet);
            auto* s = Add<ScalarSplitter>();
            ASSERT_TRUE(Link(src, 0, s, 0));
            BuildContext c = Context(a, threads);
            ASSERT_EQ(BuildAll({src, s}, c), BUILD_DONE);
            const auto* want = static_cast<const TXAreaPacket*>(packet.Get());
            const size_t bytes = packet->GetDataSize();
            ASSERT_GT(bytes, size_t(0));
            for (int i = 0; i < 3; ++i) {
                PacketRef out = Output(s, i);
                ASSERT_TRUE(out) << i;
                EXPECT_NE(out.Get(), packet.Get()) << i;
                ASSERT_EQ(out->GetType(), packet->GetType());
                const auto* got = static_cast<const TXAreaPacket*>(out.Get());
                EXPECT_EQ(got->displayHint, want->displayHint);
                EXPECT_EQ(got->area.width, a.width);
                EXPECT_EQ(got->area.height, a.height);
                const void* from = HFieldRef(CastToHField(packet)) ? static_cast<const void*>(CastToHField(packet)->cells)
                                                                   : static_cast<const void*>(CastToBMPacket(packet)->cells);
                const void* to = CastToHField(out) ? static_cast<const void*>(CastToHField(out)->cells)
                                                   : static_cast<const void*>(CastToBMPacket(out)->cells);
                EXPECT_EQ(std::memcmp(from, to, bytes), 0) << i;
            }
            EXPECT_NE(Output(s, 0).Get(), Output(s, 1).Get());
        }
    }
}

// The splitter's streamed copies on every vector target: destinations at every offset from a
// vector boundary, lengths of none, part vectors, whole vectors and a tail, and the bytes
// around each destination left alone.
TEST(SplitterStreamCopies, EveryTargetCopiesExactlyTheBytes) {
    std::vector<unsigned char> from(1000 + 77);
    for (size_t i = 0; i < from.size(); ++i) from[i] = static_cast<unsigned char>(i * 7 + 3);
    for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
        SCOPED_TRACE(hwy::TargetName(target));
        hwy::SetSupportedTargetsForTest(target);
        for (size_t offset : {0, 1, 4, 13, 63})
            for (size_t bytes : {0, 1, 63, 64, 65, 257, 1077}) {
                SCOPED_TRACE(testing::Message() << offset << " " << bytes);
                alignas(64) unsigned char a[64 + 1200], b[64 + 1200];
                std::memset(a, 0xEE, sizeof a);
                std::memset(b, 0xDD, sizeof b);
                void* to[2] = {a + 64 + offset, b + 64 + offset};
                Scalmir::StreamCopies(from.data(), to, 2, bytes);
                for (const unsigned char* c : {a, b}) {
                    const unsigned char fill = c == a ? 0xEE : 0xDD;
                    for (size_t i = 0; i < sizeof a; ++i) {
                        const bool inside = i >= 64 + offset && i < 64 + offset + bytes;
                        ASSERT_EQ(c[i], inside ? from[i - 64 - offset] : fill) << i;
                    }
                }
            }
    }
    hwy::SetSupportedTargetsForTest(0);
}
