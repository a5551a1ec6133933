// The document's tile engine: the preferences reaching it at start-up, its workers stopped
// for builds and started again, and the target the document publishes.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/doc/TellurixDoc.h"
#include "app/tests/AppTestSupport.h"
#include "core/packet/HField.h"
#include "layout/LayoutHooks.h"
#include "layout/shapes/LineNetwork.h"
#include "viewengine/explorer/ExplorerCore.h"

using namespace Tellurix;

namespace {

class DocumentExplorerTest : public apptest::DocFixture {
protected:
    void SetUp() override {
        DocFixture::SetUp();
        doc->explorer.core.pollInterval = std::chrono::milliseconds(1);
        doc->forTest.backgroundPollSleep = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
    }
    Device* Add(const char* tag) {
        Device* d = Make(tag);
        EXPECT_TRUE(d) << tag;
        doc->AddDevice(&doc->WorldForTest(), d, IntPoint{10, 20});
        return d;
    }
    int Running() {
        int n = 0;
        for (int i = 0; i < ExplorerCore::kMaxWorkers; ++i) n += doc->explorer.core.IsWorkerRunning(i) ? 1 : 0;
        return n;
    }
};

} // namespace

TEST_F(DocumentExplorerTest, TheSettingsOfWorldIniReachTheCoreAtStartUp) {
    const std::string ini = scratch.path + "world.ini";
    {
        std::ofstream out(ini, std::ios::binary);
        out << "Explorer_seamfix=0\nExplorer_bake=1\nLayout Video Cache=50\nLayout System Cache=70\n"
               "System_thread_max=3\nEND\n";
    }
    ASSERT_TRUE(doc->ReadPreferences(ini, host, 1u << 30));
    const ExplorerSettings& s = doc->explorer.core.settings;
    EXPECT_FALSE(s.seamFix);
    EXPECT_TRUE(s.bake);
    EXPECT_EQ(s.videoCacheBytes, 50ull << 20);
    EXPECT_EQ(s.systemCacheBytes, 70ull << 20);
    EXPECT_EQ(doc->explorer.core.GetWorkerCount(), 3);
    // Reading the preferences starts no worker: only a view showing the explorer does.
    EXPECT_EQ(Running(), 0);
}

TEST_F(DocumentExplorerTest, ABuildStopsRunningWorkersAndStartsThemAgain) {
    Device* d = Add("BPRL");
    doc->SetSelectedDevice(d);
    EXPECT_EQ(doc->explorer.workers, &doc->explorer.adapter);
    // Without running workers a build starts none.
    doc->BuildWorld(nullptr, false);
    EXPECT_EQ(Running(), 0);

    doc->explorer.core.SetThreadCount(2);
    doc->explorer.core.StartThreads();
    ASSERT_EQ(Running(), 2);
    EXPECT_EQ(doc->StopBackgroundWork() & 1, 1);
    EXPECT_EQ(Running(), 0);
    EXPECT_FALSE(doc->explorer.core.Events().IsSet(ExplorerCore::kQuitEvent));

    doc->explorer.core.StartThreads();
    doc->BuildWorld(nullptr, false);
    EXPECT_EQ(Running(), 2);
    EXPECT_TRUE(doc->WorldForTest().IsBuilt(d, 0));
}

TEST_F(DocumentExplorerTest, TheTargetIsTheViewDeviceElseTheLockedElseTheSelectedOne) {
    Device* a = Add("BPRL");
    Device* b = Add("BPRL");
    EXPECT_EQ(doc->explorer.core.GetTargetId(), 0);
    doc->SetSelectedDevice(a);
    EXPECT_EQ(doc->explorer.core.GetTargetId(), a->GetId());
    // View > Lock Preview holds the explorer on a while b is clicked.
    doc->OnLockPreview();
    doc->SetSelectedDevice(b);
    EXPECT_EQ(doc->explorer.core.GetTargetId(), a->GetId());
    doc->OnLockPreview();   // the lock moves to b
    EXPECT_EQ(doc->explorer.core.GetTargetId(), b->GetId());
    doc->ClearPreviewLock();
    doc->SetSelectedDevice(a);
    doc->SetViewDevice(b);
    EXPECT_EQ(doc->explorer.core.GetTargetId(), b->GetId());
    doc->SetSelectedDevice(nullptr);
    EXPECT_EQ(doc->explorer.core.GetTargetId(), b->GetId());
    doc->SetSelectedDevice(a);
    doc->ClearPreviewLock();
    EXPECT_EQ(doc->GetViewDevice(), nullptr);
    EXPECT_EQ(doc->explorer.core.GetTargetId(), a->GetId());
    // A new project (the template's world) names none of the old devices.
    doc->NewProject();
    EXPECT_EQ(doc->GetViewDevice(), nullptr);
    Device* selected = doc->GetSelectedDevice();
    EXPECT_EQ(doc->explorer.core.GetTargetId(), selected ? selected->GetId() : 0);
}

// The heights the layout shapes ask for come from the tile engine's built tiles: a line's
// vertex appended with the modifier takes the terrain height under it as its key value.
TEST_F(DocumentExplorerTest, TheLayoutsTerrainHeightIsTheTileEnginesHeight) {
    Tellurix::SetLayoutDocument(doc.get());
    const float inside[2] = {1.5f, -2.0f};
    EXPECT_EQ(doc->GetTerrainHeightAt(inside[0], inside[1]), 0.0f);   // nothing built yet
    ExplorerTile* root = doc->explorer.core.GetRoot(&inside, 1);
    ASSERT_NE(root, nullptr);
    WorldArea area;
    area.SetExtents(root->x0, root->y0, root->x1, root->y1);
    area.SetSize(33, 33);
    area.elevationRange = 1.0f;
    HFieldRef field = HField::CreateWithArea(area);
    // Rising along x: a height that a constant 0 or 1 answer cannot match.
    for (int j = 0; j < 33; ++j)
        for (int i = 0; i < 33; ++i) field->At(i, j) = float(i) / 32.0f;
    {
        std::lock_guard<std::recursive_mutex> hold(doc->explorer.core.tileLock);
        root->packet = field;
        root->flags = ExplorerTile::kHasPacket;
    }
    const float expected = (inside[0] - root->x0) / (root->x1 - root->x0);
    EXPECT_NEAR(doc->GetTerrainHeightAt(inside[0], inside[1]), expected, 1e-4f);
    LineNetwork line;
    line.AppendVertex({inside[0], inside[1]}, 1);
    line.AppendVertex({inside[0], inside[1]}, 0);
    EXPECT_NEAR(line.vertices[0].value, expected, 1e-4f);
    EXPECT_EQ(line.vertices[0].key, 1);
    EXPECT_EQ(line.vertices[1].value, 1.0f);
    Tellurix::SetLayoutDocument(nullptr);
    doc->explorer.core.ClearTiles();
}

// A replaced world takes what belonged to it: the tile tree, and the blocks the packet core
// kept for reuse go back to the system.
TEST_F(DocumentExplorerTest, ANewProjectClearsTheTilesAndReturnsTheKeptBlocks) {
    const float inside[2] = {1.5f, -2.0f};
    ExplorerTile* root = doc->explorer.core.GetRoot(&inside, 1);
    ASSERT_NE(root, nullptr);
    WorldArea area;
    area.SetExtents(root->x0, root->y0, root->x1, root->y1);
    area.SetSize(33, 33);
    {
        std::lock_guard<std::recursive_mutex> hold(doc->explorer.core.tileLock);
        root->packet = HField::CreateWithArea(area);
        root->flags = ExplorerTile::kHasPacket;
    }
    SimpleCoreImplementation::PacketImpl* packets = SimpleCoreImplementation::InstalledPackets();
    ASSERT_NE(packets, nullptr);
    packets->Free(packets->Allocate(64ull << 20, false));
    ASSERT_GE(packets->GetPooledBytes(), 64ull << 20);
    doc->NewProject();
    EXPECT_EQ(doc->explorer.core.GetRoot(), nullptr);
    EXPECT_EQ(packets->GetPooledBytes(), 0u);
}
