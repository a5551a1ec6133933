// The explorer's tile workers on a real pool, building a small Perlin Noise world: thread
// counts and pool refusals, the tile build's area, tag and debug colour, targets missing from
// the worker's copy, a world sync during a build, quit winning over work, the target deleted
// on the GUI thread while workers build, packets fitted to the tile grid, and failing builds.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/device/Device.h"
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/packet/ScalarPacket.h"
#include "core/packet/TerrainComboPacket.h"
#include "core/world/BuildContext.h"
#include "plugins/standard/devices/BasicPerlin.h"
#include "viewengine/explorer/ExplorerCore.h"

using namespace Tellurix;

namespace {

// Hands out a 257 x 257 heightfield over (-20, -20)-(20, 20) whose value is the world x, as a
// file input does with a file of its own size.
class ExplorerFileLikeSource : public Device {
public:
    ExplorerFileLikeSource() {
        SetIdentity("XFLS", &Make, &Drop);
        SetupPorts(0, 1, PACKET_HEIGHTFIELD);
    }
    static Device* Make() { return new ExplorerFileLikeSource; }
    static void Drop(Device* d) { delete d; }
    bool Load(Tellurix::BinaryReader&) override { return false; }
    bool Save(Tellurix::BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "file-like source"; }
    const char* GetTypeName() const override { return "File-like Source"; }
    int GetCategory() const override { return DC_GENERATOR; }
    bool Activate(BuildContext& context) override {
        WorldArea a;
        a.SetExtents(-20.0f, -20.0f, 20.0f, 20.0f);
        a.SetSize(257, 257);
        HFieldRef h = HField::CreateWithArea(a);
        for (int j = 0; j < 257; ++j)
            for (int i = 0; i < 257; ++i) h->At(i, j) = -20.0f + 40.0f * float(i) / 256.0f;
        SetOutput(h, 0, context);
        return true;
    }
};

// Fails with an exception outside the core's family.
class ExplorerThrowingSource : public Device {
public:
    ExplorerThrowingSource() {
        SetIdentity("XTHR", &Make, &Drop);
        SetupPorts(0, 1, PACKET_HEIGHTFIELD);
    }
    static Device* Make() { return new ExplorerThrowingSource; }
    static void Drop(Device* d) { delete d; }
    bool Load(Tellurix::BinaryReader&) override { return false; }
    bool Save(Tellurix::BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "throwing source"; }
    const char* GetTypeName() const override { return "Throwing Source"; }
    int GetCategory() const override { return DC_GENERATOR; }
    bool Activate(BuildContext&) override { throw std::runtime_error("tile build failed"); }
};

// A core whose builds can be held at their start; it notes the worker world's device count.
class GatedExplorerCore : public ExplorerCore {
public:
    using ExplorerCore::ExplorerCore;
    void BuildTile(ExplorerWorker& record, ExplorerTile& local) override {
        {
            std::unique_lock<std::mutex> hold(lock);
            deviceCounts.push_back(record.world.DeviceCount());
            changed.notify_all();
            changed.wait(hold, [this] { return !holding; });
        }
        if (throwing) throw std::logic_error("not a core exception");
        ExplorerCore::BuildTile(record, local);
    }
    void Hold(bool on) {
        {
            std::lock_guard<std::mutex> hold(lock);
            holding = on;
        }
        changed.notify_all();
    }
    void WaitBuilds(size_t n) {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return deviceCounts.size() >= n; });
    }
    std::vector<int> Counts() {
        std::lock_guard<std::mutex> hold(lock);
        return deviceCounts;
    }
    bool throwing = false;

private:
    std::mutex lock;
    std::condition_variable changed;
    bool holding = false;
    std::vector<int> deviceCounts;
};

template <class F>
bool WaitFor(F done, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class ExplorerWorkersTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetGlobalAccess(&host);
        host.poolImpl.Start(4, TXThreadPool::kPriorityNormal);
        perlin = new BasicPerlin;
        world.AddDevice(perlin);
    }
    void TearDown() override {
        core.reset();
        host.poolImpl.Stop();
        world.Clear();
        SetGlobalAccess(nullptr);
    }
    template <class Core = ExplorerCore>
    Core& MakeCore(TXThreadPool* pool = nullptr) {
        auto c = std::make_unique<Core>(&world, pool);
        Core& ref = *c;
        ref.pollInterval = std::chrono::milliseconds(1);
        core = std::move(c);
        return ref;
    }
    static void Pass(ExplorerCore& c) {
        const float eye[3] = {0.0f, 0.0f, 0.05f};
        const float angles[2] = {0.0f, 0.0f};
        c.UpdateExplorerViewTiles(eye, angles, 5.0f, ExplorerCore::kDefaultDetailMax, 1.0f);
    }
    static size_t Finished(ExplorerCore& c) {
        std::lock_guard<std::recursive_mutex> hold(c.tileLock);
        return c.finishedQueue.size();
    }
    static int Running(ExplorerCore& c) {
        int n = 0;
        for (int i = 0; i < ExplorerCore::kMaxWorkers; ++i) n += c.IsWorkerRunning(i) ? 1 : 0;
        return n;
    }
    // A gated core whose worker holds in the build of the pass's first tile.
    GatedExplorerCore& HeldInFirstBuild() {
        GatedExplorerCore& c = MakeCore<GatedExplorerCore>();
        c.SetTargetId(perlin->GetId());
        c.Hold(true);
        c.StartThreads();
        Pass(c);
        c.WaitBuilds(1);
        return c;
    }
    // A tile of side 96 (cells of 1) built on the calling thread in worker 0's copy.
    static void BuildSide96(ExplorerCore& c, ExplorerTile& local) {
        local.x0 = 0.0f;
        local.y0 = 0.0f;
        local.x1 = 96.0f;
        local.y1 = 96.0f;
        c.BuildTile(c.workers[0], local);
    }

    HostGlobalAccess host;
    DeviceWorld world;
    BasicPerlin* perlin = nullptr;
    std::unique_ptr<ExplorerCore> core;
};

} // namespace

TEST_F(ExplorerWorkersTest, ThreadCountsAreCappedAndZeroStartsNone) {
    ExplorerCore& c = MakeCore();
    EXPECT_EQ(c.GetWorkerCount(), 1);
    c.SetThreadCount(12);
    EXPECT_EQ(c.GetWorkerCount(), 8);
    c.SetThreadCount(0);
    EXPECT_EQ(c.GetWorkerCount(), 0);
    EXPECT_EQ(Running(c), 0);
    c.StartThreads();
    EXPECT_EQ(Running(c), 0);
    EXPECT_EQ(c.GetWorkerCount(), 0);
}

TEST_F(ExplorerWorkersTest, APoolRefusalLowersTheCountToTheWorkersStarted) {
    TXThreadPoolImp small;
    small.Start(2, TXThreadPool::kPriorityNormal);
    {
        ExplorerCore& c = MakeCore(&small);
        c.SetThreadCount(4);
        c.StartThreads();
        EXPECT_EQ(c.GetWorkerCount(), 2);
        EXPECT_TRUE(c.IsWorkerRunning(0));
        EXPECT_TRUE(c.IsWorkerRunning(1));
        EXPECT_FALSE(c.IsWorkerRunning(2));
        EXPECT_EQ(std::string(c.workers[1].name), "Thread 1");
        // Resizing while they run stops and restarts them.
        c.SetThreadCount(1);
        EXPECT_EQ(c.GetWorkerCount(), 1);
        EXPECT_EQ(Running(c), 1);
        c.StopWorkers(true);
        EXPECT_EQ(Running(c), 0);
        EXPECT_FALSE(c.Events().IsSet(ExplorerCore::kQuitEvent));
        core.reset();
    }
    small.Stop();
}

TEST_F(ExplorerWorkersTest, ATileOfSide96IsBuiltOverItsWidenedAreaAt129Samples) {
    ExplorerCore& c = MakeCore();
    c.workers[0].world.CopyFrom(world);
    c.SetTargetId(perlin->GetId());
    ExplorerTile local;
    BuildSide96(c, local);
    ASSERT_TRUE(local.packet);
    HFieldRef h = CastToHField(local.packet);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->Width(), 129);
    EXPECT_EQ(h->Height(), 129);
    EXPECT_FLOAT_EQ(h->area.x0, -1.0f);
    EXPECT_FLOAT_EQ(h->area.y0, -1.0f);
    EXPECT_FLOAT_EQ(h->area.x1, 127.0f);
    EXPECT_FLOAT_EQ(h->area.y1, 127.0f);
    EXPECT_STREQ(h->GetTag(), "Layout Tile");
    EXPECT_FALSE(h->GetPageable());
    // No paging lock of the build's result set, which is gone: pinning it later must not lock it.
    EXPECT_EQ(h->GetPagingLock(), nullptr);
    PinnedPacketRef pinned(local.packet);
    EXPECT_TRUE(local.flags & ExplorerTile::kHasPacket);
    for (int shift : {0, 8, 16}) EXPECT_LE((local.debugColour >> shift) & 0xFFu, 254u);
    EXPECT_EQ(local.debugColour >> 24, 0u);
}

TEST_F(ExplorerWorkersTest, WorkersBuildQueuedTilesAndHandThemBack) {
    ExplorerCore& c = MakeCore();
    c.SetThreadCount(2);
    c.SetTargetId(perlin->GetId());
    c.StartThreads();
    Pass(c);
    ExplorerTile* root = c.GetRoot();
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::recursive_mutex> hold(c.tileLock);
        return (root->flags & ExplorerTile::kHasPacket) != 0 && c.finishedQueue.size() >= 3;
    }));
    c.StopWorkers(true);
    std::lock_guard<std::recursive_mutex> hold(c.tileLock);
    // The Perlin device seeds the thread's generator with its own seed each build: the debug
    // colours come from the workers' own and differ from tile to tile.
    std::set<uint32_t> colours;
    for (ExplorerTile* t : c.finishedQueue) colours.insert(t->debugColour);
    EXPECT_EQ(colours.size(), c.finishedQueue.size());
    EXPECT_EQ(root->flags, ExplorerTile::kHasPacket);
    HFieldRef h = CastToHField(root->packet);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->Width(), 129);
    // The build's result set is gone: its lock must not stay the packet's paging lock.
    EXPECT_EQ(h->GetPagingLock(), nullptr);
    const float cell = 18.0f / 96.0f;
    EXPECT_FLOAT_EQ(h->area.x0, -9.0f - cell);
    EXPECT_FLOAT_EQ(h->area.x1, 9.0f + 31.0f * cell);
}

TEST_F(ExplorerWorkersTest, ATargetMissingFromTheWorkersCopyGivesNoPacket) {
    ExplorerCore& c = MakeCore();
    c.workers[0].world.CopyFrom(world);
    BasicPerlin* added = new BasicPerlin;
    world.AddDevice(added);
    c.SetTargetId(added->GetId());
    ExplorerTile local;
    BuildSide96(c, local);
    EXPECT_FALSE(local.packet);
    EXPECT_FALSE(local.flags & ExplorerTile::kHasPacket);
    // Nor without a target.
    c.SetTargetId(0);
    BuildSide96(c, local);
    EXPECT_FALSE(local.packet);

    // Through a worker: the tile comes back unbuilt, neither dirty nor building.
    c.SetTargetId(added->GetId());
    c.StartThreads();   // copies the world: the device is found now
    c.StopWorkers(true);
    c.workers[0].world.Clear();   // the worker's copy lacks it again (not running: ours to write)
    {
        std::lock_guard<std::recursive_mutex> hold(c.worldLock);
        c.world.Clear();
    }
    ExplorerTile tile;
    tile.x1 = tile.y1 = 1.0f;
    tile.flags = ExplorerTile::kDirty;
    ExplorerTile copy;
    tile.flags |= ExplorerTile::kBuilding;
    copy.CopyFrom(tile);
    c.BuildTile(c.workers[0], copy);
    c.FinishTile(c.workers[0], copy);
    EXPECT_EQ(tile.flags, 0u);
    EXPECT_FALSE(tile.packet);
    std::lock_guard<std::recursive_mutex> hold(c.tileLock);
    c.finishedQueue.clear();
}

TEST_F(ExplorerWorkersTest, ASyncDuringABuildDropsItsResultAndTheWorkerRecopies) {
    GatedExplorerCore& c = HeldInFirstBuild();
    ExplorerTile* first = c.GetRoot();
    world.AddDevice(new BasicPerlin);
    c.SyncWorld(false);
    EXPECT_EQ(c.workers[0].cancelRequested.load(), 1);
    c.Hold(false);
    c.WaitBuilds(2);
    c.StopWorkers(true);
    const std::vector<int> counts = c.Counts();
    EXPECT_EQ(counts[0], 1);
    EXPECT_EQ(counts[1], 2);
    {
        std::lock_guard<std::recursive_mutex> hold(c.tileLock);
        // The dropped result never reached the tile, which goes back to the queue.
        EXPECT_EQ(first->flags, ExplorerTile::kDirty);
        EXPECT_FALSE(first->packet);
        for (ExplorerTile* t : c.finishedQueue) EXPECT_NE(t, first);
    }
    // The next pass queues it again and it is built on the new world.
    c.StartThreads();
    Pass(c);
    EXPECT_TRUE(WaitFor([&] {
        std::lock_guard<std::recursive_mutex> hold(c.tileLock);
        return (first->flags & ExplorerTile::kHasPacket) != 0;
    }));
    c.StopWorkers(true);
}

TEST_F(ExplorerWorkersTest, ATileFreedWhileItsBuildRunsIsNotTouchedWhenTheBuildEnds) {
    GatedExplorerCore& c = HeldInFirstBuild();
    c.ClearTiles();   // frees the tile being built (the sanitizer runs see a touch)
    EXPECT_EQ(c.workers[0].building, nullptr);
    c.Hold(false);
    c.StopWorkers(true);
    std::lock_guard<std::recursive_mutex> hold(c.tileLock);
    EXPECT_TRUE(c.finishedQueue.empty());
}

TEST_F(ExplorerWorkersTest, QuitWinsOverWorkForAWaitingWorker) {
    ExplorerCore& c = MakeCore();
    c.StartThreads();
    ASSERT_TRUE(WaitFor([&] { return c.workers[0].waiting.load() == 1 && c.IsWorkerRunning(0); }));
    c.Events().Set(ExplorerCore::kWorkEvent);
    c.Events().Set(ExplorerCore::kQuitEvent);
    EXPECT_TRUE(WaitFor([&] { return !c.IsWorkerRunning(0); }));
    c.ResetQuitEvent();
    c.ResetWorkEvent();
}

TEST_F(ExplorerWorkersTest, TheTargetDeletedOnTheGuiThreadWhileWorkersBuild) {
    ExplorerCore& c = MakeCore();
    c.SetThreadCount(3);
    c.SetTargetId(perlin->GetId());
    c.StartThreads();
    Pass(c);
    ASSERT_TRUE(WaitFor([&] { return Finished(c) >= 1; }));
    // The document's device goes (and the world changes) while the workers build.
    world.RemoveDevice(perlin);
    delete perlin;
    perlin = nullptr;
    Pass(c);
    ASSERT_TRUE(WaitFor([&] { return Finished(c) >= 4; }));
    c.SyncWorld(true);
    c.StopWorkers(true);
    EXPECT_EQ(c.GetRoot(), nullptr);
}

TEST_F(ExplorerWorkersTest, PacketsOfAnotherSizeAreResampledOverTheBuildArea) {
    ExplorerCore& c = MakeCore();
    Device* source = new ExplorerFileLikeSource;
    world.AddDevice(source);
    c.workers[0].world.CopyFrom(world);
    c.SetTargetId(source->GetId());
    ExplorerTile local;
    local.x0 = -8.0f;
    local.y0 = -8.0f;
    local.x1 = 4.0f;
    local.y1 = 4.0f;
    c.BuildTile(c.workers[0], local);
    HFieldRef h = CastToHField(local.packet);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->Width(), 129);
    EXPECT_EQ(h->Height(), 129);
    const float cell = 12.0f / 96.0f;
    EXPECT_FLOAT_EQ(h->area.x0, -8.0f - cell);
    EXPECT_FLOAT_EQ(h->area.x1, 4.0f + 31.0f * cell);
    for (int i : {0, 1, 64, 97, 128})
        EXPECT_NEAR(h->At(i, 50), h->area.x0 + float(i) * (h->area.x1 - h->area.x0) / 128.0f, 1e-3f) << i;
    EXPECT_STREQ(h->GetTag(), "Layout Tile");

    // Bitmaps and both parts of a combination alike; other packets are dropped.
    const float rect[4] = {0.0f, 0.0f, 10.0f, 10.0f};
    WorldArea a;
    a.SetExtents(0.0f, 0.0f, 20.0f, 20.0f);
    a.SetSize(257, 257);
    BMPacketRef bitmap = BMPacket::CreateWithArea(a);
    for (uint64_t i = 0; i < bitmap->CellCount(); ++i) bitmap->cells[i] = {0.25f, 0.5f, 0.75f};
    BMPacketRef fittedBitmap = CastToBMPacket(FitTilePacket(bitmap, rect, 129));
    ASSERT_TRUE(fittedBitmap);
    EXPECT_EQ(fittedBitmap->Width(), 129);
    EXPECT_FLOAT_EQ(fittedBitmap->At(100, 100).g, 0.5f);
    TerrainComboRef combo = TerrainComboPacket::Create();
    combo->SetHeightfield(HField::CreateWithArea(a));
    combo->SetBitmap(bitmap);
    combo->heightfield->Fill(0.5f);
    TerrainComboRef fittedCombo = CastToTerrainComboPacket(FitTilePacket(combo, rect, 129));
    ASSERT_TRUE(fittedCombo);
    EXPECT_NE(fittedCombo.Get(), combo.Get());
    EXPECT_EQ(fittedCombo->heightfield->Width(), 129);
    EXPECT_EQ(fittedCombo->bitmap->Width(), 129);
    EXPECT_FLOAT_EQ(fittedCombo->heightfield->At(3, 3), 0.5f);
    EXPECT_EQ(combo->heightfield->Width(), 257);   // the build's own packet is left alone
    EXPECT_FALSE(FitTilePacket(ScalarPacket::Create(), rect, 129));
}

TEST_F(ExplorerWorkersTest, FailingBuildsLeaveNoPacketAndTheWorkerGoesOn) {
    Device* failing = new ExplorerThrowingSource;
    world.AddDevice(failing);
    {
        ExplorerCore& c = MakeCore();
        c.workers[0].world.CopyFrom(world);
        c.SetTargetId(failing->GetId());
        ExplorerTile local;
        EXPECT_NO_THROW(BuildSide96(c, local));
        EXPECT_FALSE(local.packet);
    }
    GatedExplorerCore& c = MakeCore<GatedExplorerCore>();
    c.throwing = true;
    c.SetTargetId(perlin->GetId());
    c.StartThreads();
    Pass(c);
    // The loop goes on after each throw and hands each tile back unbuilt.
    ASSERT_TRUE(WaitFor([&] { return Finished(c) >= 3; }));
    EXPECT_TRUE(c.IsWorkerRunning(0));
    c.StopWorkers(true);
    EXPECT_FALSE(c.IsWorkerRunning(0));
    std::lock_guard<std::recursive_mutex> hold(c.tileLock);
    for (ExplorerTile* t : c.finishedQueue) EXPECT_FALSE(t->packet);
}
