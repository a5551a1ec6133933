#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "core/TXException.h"
#include "core/packet/HField.h"
#include "core/packet/ScalarPacket.h"
#include "core/tests/WorldTestDevices.h"

using namespace worldtest;

namespace {

struct ResultSets : worldtest::WorldFixture {
    static WorldArea Area(int n) {
        WorldArea a;
        a.SetExtents(0, 0, 1, 1);
        a.SetResolution(n);
        return a;
    }
    // A heightfield whose cell i holds i + offset.
    static HFieldRef Field(int n, float offset = 0.0f) {
        HFieldRef h = HField::CreateWithArea(Area(n));
        for (int y = 0; y < h->area.height; ++y)
            for (int x = 0; x < h->area.width; ++x) h->At(x, y) = float(x + y * h->area.width) + offset;
        return h;
    }
    static bool Holds(const HField& h, float offset) {
        if (!h.HasCells()) return false;
        for (int y = 0; y < h.area.height; ++y)
            for (int x = 0; x < h.area.width; ++x)
                if (h.At(x, y) != float(x + y * h.area.width) + offset) return false;
        return true;
    }
};

TEST_F(ResultSets, RecordsAreSizedToTheDevicesPorts) {
    auto* d = Add<Shaped<2, 1, 3>>();
    DeviceBuildResult& r = set(0).doGetDevice(d);
    EXPECT_EQ(r.OutputCount(), 1);
    EXPECT_EQ(r.InputCount(), 2);
    EXPECT_EQ(r.ParameterCount(), 3);
    EXPECT_EQ(r.GetState(), RESULT_NOT_BUILT);
    for (int k = 0; k <= 5; ++k) EXPECT_FALSE(r.GetPacket(k, 0));
    EXPECT_EQ(&set(0).doGetDevice(d), &r);   // same record, through the cache
    EXPECT_EQ(r.setLock, &set(0).GetLock());

    // A new input keeps the packets present and adds a null slot.
    HFieldRef h = Field(4);
    r.SetInput(1, h);
    d->AddPort(PK_INPUT, 4, -1);
    EXPECT_EQ(r.InputCount(), 3);
    EXPECT_EQ(r.GetPacket(RESULT_SLOT_INPUT, 1).Get(), h.Get());
    EXPECT_FALSE(r.GetPacket(RESULT_SLOT_INPUT, 2));
    // A removed input releases its packet.
    d->RemovePort(PK_INPUT, 2);
    d->RemovePort(PK_INPUT, 1);
    EXPECT_EQ(r.InputCount(), 1);
    EXPECT_EQ(h->GetRefCount(), 1);

    try {
        set(0).doGetDevice(nullptr);
        FAIL() << "no exception";
    } catch (const Tellurix::TXException& e) {
        EXPECT_STREQ(e.what(), "Null device pointer to doGetDevice()!");
    }
}

TEST_F(ResultSets, FalsifyRemoveAndClear) {
    auto* d = Add<Shaped<2, 1, 1>>();
    DeviceBuildResult& r = set(0).doGetDevice(d);
    HFieldRef out = Field(4);
    r.SetOutput(0, out);
    r.SetInput(0, Field(4));
    r.SetParameter(0, ScalarPacket::Create());
    r.SetMask(Field(4));
    r.SetPreviewPacket(out);
    r.SetState(RESULT_BUILT);
    set(0).Falsify(d);
    EXPECT_EQ(r.GetState(), RESULT_NOT_BUILT);
    for (int k = 0; k <= 5; ++k) EXPECT_FALSE(r.GetPacket(k, 0));
    EXPECT_EQ(r.InputCount(), 2);
    EXPECT_EQ(out->GetRefCount(), 1);

    // Removing the cached record, then asking again, gives a fresh record.
    r.SetOutput(0, out);
    set(0).RemoveDevice(d);
    EXPECT_EQ(set(0).FindDevice(d), nullptr);
    EXPECT_EQ(out->GetRefCount(), 1);
    DeviceBuildResult& again = set(0).doGetDevice(d);
    EXPECT_FALSE(again.GetPacket(RESULT_SLOT_OUTPUT, 0));
    set(0).RemoveDevice(d);
    set(0).RemoveDevice(d);   // nothing left: nothing happens

    Source* other = Add<Source>();
    set(0).doGetDevice(d);
    set(0).doGetDevice(other);
    EXPECT_EQ(set(0).RecordCount(), 2u);
    set(0).Clear();
    EXPECT_EQ(set(0).RecordCount(), 0u);
    EXPECT_EQ(set(0).FindDevice(d), nullptr);
}

TEST_F(ResultSets, SlotSettersTagAndPageAsTheTypeAllows) {
    auto* d = Add<Shaped<1, 1, 1>>();
    DeviceBuildResult& r = set(0).doGetDevice(d);
    HFieldRef p = Field(4);
    ASSERT_TRUE(r.SetParameter(0, p));
    EXPECT_STREQ(p->GetTag(), "Parameter Packet");
    EXPECT_FALSE(p->GetPageable());
    HFieldRef m = Field(4);
    ASSERT_TRUE(r.SetMask(m));
    EXPECT_STREQ(m->GetTag(), "Mask Packet");
    EXPECT_TRUE(m->GetPageable());
    ScalarPacketRef s = ScalarPacket::Create();
    ASSERT_TRUE(r.SetOutput(0, s));
    EXPECT_FALSE(s->GetPageable());
    EXPECT_EQ(s->GetPagingLock(), &set(0).GetLock());
    EXPECT_FALSE(r.SetInput(5, Field(4)));   // outside the slots: refused
    EXPECT_FALSE(r.SetParameter(-1, Field(4)));
    EXPECT_FALSE(r.GetPacket(6, 0));
    EXPECT_FALSE(r.GetPacket(RESULT_SLOT_OUTPUT, 3));
    EXPECT_FALSE(r.TakeInput(9));
    EXPECT_THROW(r.GetParameterSlot(4), Tellurix::TXException);

    // A taken packet is resident and not pageable; the slot is left empty.
    HFieldRef in = Field(4, 1.0f);
    r.SetInput(0, in);
    ASSERT_TRUE(in->PageOut());
    PacketRef taken = r.TakeInput(0);
    EXPECT_EQ(taken.Get(), in.Get());
    EXPECT_FALSE(in->IsPagedOut());
    EXPECT_FALSE(in->GetPageable());
    EXPECT_TRUE(Holds(*in, 1.0f));
    EXPECT_FALSE(r.GetPacket(RESULT_SLOT_INPUT, 0));
    // The parameter slot is handed out itself.
    PacketRef& slot = r.GetParameterSlot(0);
    EXPECT_EQ(slot.Get(), p.Get());
    slot = nullptr;
    EXPECT_FALSE(r.GetPacket(RESULT_SLOT_PARAMETER, 0));
}

TEST_F(ResultSets, PageOutTakesUnpinnedPageablePackets) {
    Filter1* a = Add<Filter1>();
    Filter1* b = Add<Filter1>();
    Filter1* c = Add<Filter1>();
    ASSERT_LT(a->GetId(), b->GetId());
    DeviceBuildResult& ra = set(0).doGetDevice(a);
    DeviceBuildResult& rb = set(0).doGetDevice(b);
    DeviceBuildResult& rc = set(0).doGetDevice(c);
    HFieldRef outA = Field(16), inA = Field(16), maskA = Field(16);
    ra.SetOutput(0, outA);
    ra.SetInput(0, inA);
    ra.SetMask(maskA);
    ra.SetPreviewPacket(outA);   // the same packet twice: paged once
    HFieldRef outB = Field(16, 2.0f);
    rb.SetOutput(0, outB);
    PinnedPacketRef pinned = rb.GetOutput(0);
    HFieldRef outC = Field(16, 3.0f);
    rc.SetOutput(0, outC);
    rc.SetParameter(0, ScalarPacket::Create());   // no parameter slot: refused, never paged

    uint64_t one = outA->GetDataSize();
    // A limit reached at the first record stops there.
    EXPECT_EQ(set(0).PageOut(1), 3 * one);
    EXPECT_TRUE(outA->IsPagedOut() && inA->IsPagedOut() && maskA->IsPagedOut());
    EXPECT_FALSE(outC->IsPagedOut());
    EXPECT_TRUE(std::filesystem::exists(outA->GetPageFilePath()));
    // 0: everything that can go; the pinned packet stays.
    EXPECT_EQ(set(0).PageOut(0), one);
    EXPECT_TRUE(outC->IsPagedOut());
    EXPECT_FALSE(outB->IsPagedOut());
    EXPECT_EQ(set(0).PageOut(0), 0u);

    // Pinned access brings a packet back whole.
    PinnedPacketRef back = ra.GetPreviewPacket();
    EXPECT_FALSE(outA->IsPagedOut());
    EXPECT_TRUE(Holds(*outA, 0.0f));
    pinned.Reset();
    EXPECT_EQ(set(0).PageOut(0), one);   // outB now
}

TEST_F(ResultSets, CopiedRecordsShareTheirPackets) {
    Filter1* a = Add<Filter1>();
    DeviceBuildResult& r = set(0).doGetDevice(a);
    HFieldRef h = Field(4);
    r.SetOutput(0, h);
    r.SetState(RESULT_BUILT);
    {
        DeviceBuildResult copy(r);
        EXPECT_EQ(copy.GetState(), RESULT_BUILT);
        EXPECT_EQ(copy.GetPacket(RESULT_SLOT_OUTPUT, 0).Get(), h.Get());
        EXPECT_EQ(h->GetRefCount(), 3);
        DeviceBuildResult moved(std::move(copy));
        EXPECT_EQ(h->GetRefCount(), 3);
    }
    EXPECT_EQ(h->GetRefCount(), 2);
}

// Workers replace and read slots of their own records while other threads page the set out,
// as the packet core does when an allocation goes over the limit.
TEST_F(ResultSets, ConcurrentSlotsAndPageOut) {
    constexpr int kWorkers = 4;
    constexpr int kRounds = 60;
    std::vector<Filter1*> devices;
    for (int i = 0; i < kWorkers; ++i) devices.push_back(Add<Filter1>());
    doc.world = &world();
    host.packetImpl.SetLimit(host.packetImpl.GetBytesInUse() + 4096);   // every field goes over

    std::atomic<bool> failed{false};
    std::atomic<int> running{kWorkers};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWorkers; ++w) {
        threads.emplace_back([&, w] {
            Filter1* d = devices[static_cast<size_t>(w)];
            for (int round = 0; round < kRounds; ++round) {
                DeviceBuildResult& r = set(0).doGetDevice(d);
                float offset = float(w * 1000 + round);
                r.SetOutput(0, Field(16, offset));
                r.SetInput(0, Field(16, offset + 0.5f));
                r.SetPreviewPacket(r.GetPacket(RESULT_SLOT_OUTPUT, 0));
                {
                    PinnedPacketRef p = r.GetOutput(0);
                    if (!p || !Holds(static_cast<const HField&>(*p), offset)) failed = true;
                }
                PacketRef taken = r.TakeInput(0);
                if (!taken || !Holds(static_cast<const HField&>(*taken), offset + 0.5f)) failed = true;
                if (round % 7 == 0) set(0).Falsify(d);
                r.SetState(RESULT_BUILT);
                if (!world().IsBuilt(d, 0)) failed = true;
            }
            --running;
        });
    }
    threads.emplace_back([&] {
        while (running.load() > 0) set(0).PageOut(0);
    });
    for (std::thread& t : threads) t.join();
    EXPECT_FALSE(failed.load());
    host.packetImpl.SetLimit(2147483648ull);
}

// The packet core pages result set 0 of the document's world out when it goes over its soft
// limit; pinned access pages a packet back in.
TEST_F(ResultSets, SoftLimitPageOutAndPageInThroughSetZero) {
    Filter1* a = Add<Filter1>();
    Filter1* b = Add<Filter1>();
    DeviceBuildResult& ra = set(0).doGetDevice(a);
    HFieldRef first = Field(64, 7.0f);
    const uint64_t firstBytes = first->GetDataSize();
    ra.SetOutput(0, first);
    ra.SetPreviewPacket(first);
    std::string pageFile;

    doc.world = &world();
    ASSERT_EQ(doc.GetPagingStore(), &set(0));
    std::vector<uint64_t> released;
    host.packetImpl.SetPageOutListener([&](uint64_t n) { released.push_back(n); });
    host.packetImpl.SetLimit(host.packetImpl.GetBytesInUse() + 1024);   // a tiny limit

    HFieldRef second = Field(64, 9.0f);   // over the limit: set 0 gives up the first field
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0], firstBytes);
    EXPECT_TRUE(first->IsPagedOut());
    EXPECT_FALSE(first->HasCells());
    pageFile = first->GetPageFilePath();
    EXPECT_TRUE(std::filesystem::exists(pageFile));
    EXPECT_EQ(first->GetPagingLock(), &set(0).GetLock());

    set(0).doGetDevice(b).SetOutput(0, second);
    {
        // Paging the first field in allocates over the limit again: the second goes out.
        PinnedPacketRef back = ra.GetOutput(0);
        EXPECT_FALSE(first->IsPagedOut());
        EXPECT_TRUE(Holds(*first, 7.0f));
        EXPECT_FALSE(std::filesystem::exists(pageFile));
        EXPECT_TRUE(second->IsPagedOut());
        EXPECT_EQ(set(0).PageOut(0), 0u);   // the pinned field stays in memory
    }
    PinnedPacketRef secondBack = set(0).doGetDevice(b).GetOutput(0);
    EXPECT_TRUE(Holds(*second, 9.0f));

    // Without the world, or with paging switched off, nothing is asked of the set.
    host.packetImpl.pagingEnabled = false;
    EXPECT_FALSE(host.packetImpl.PageOut(1));
    host.packetImpl.pagingEnabled = true;
    doc.world = nullptr;
    EXPECT_FALSE(host.packetImpl.PageOut(1));
    host.packetImpl.SetPageOutListener(nullptr);
    host.packetImpl.SetLimit(2147483648ull);
}

} // namespace
