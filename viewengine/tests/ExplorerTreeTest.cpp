// The explorer's tile tree without workers: the root and its growth, neighbour links after
// splits, the refinement test, both selection passes with their post-pass (queue and draw
// order, patch masks), the level cap, invalidation with its apron, clearing, the guards
// against bad footprints and detail limits, and the height queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/packet/HField.h"
#include "core/packet/TerrainComboPacket.h"
#include "viewengine/explorer/ExplorerCore.h"
#include "viewengine/tests/ExplorerTileField.h"

using namespace Tellurix;

namespace {

class ExplorerTreeTest : public ::testing::Test {
protected:
    void SetUp() override { SetGlobalAccess(&host); }
    // The tiles' packets go back to the packet core while it is still the global one.
    void TearDown() override {
        core.ClearTiles();
        SetGlobalAccess(nullptr);
    }

    // The explorer pass with heading 0 and aspect 1.
    void ExplorerPass(float x, float y, float z, float viewDistance, int detail = ExplorerCore::kDefaultDetailMax) {
        const float eye[3] = {x, y, z};
        const float angles[2] = {0.0f, 0.0f};
        core.UpdateExplorerViewTiles(eye, angles, viewDistance, detail, 1.0f);
    }

    // Every tile holding children, level by level in the passes' child order.
    std::vector<ExplorerTile*> SplitTilesInOrder() {
        std::vector<ExplorerTile*> out, level{core.GetRoot()};
        const int order[9] = {4, 5, 3, 7, 1, 8, 0, 6, 2};
        while (!level.empty()) {
            std::vector<ExplorerTile*> next;
            for (ExplorerTile* t : level) {
                if (!t->children[0]) continue;
                out.push_back(t);
                for (int k : order) next.push_back(t->children[k]);
            }
            level.swap(next);
        }
        return out;
    }

    static HFieldRef TileField(const ExplorerTile& t, const std::function<float(int, int)>& f) {
        return ExplorerTileField(t, 1.0f, f);
    }

    HostGlobalAccess host;
    ExplorerCore core;
};

} // namespace

TEST_F(ExplorerTreeTest, RootStaysUntilAPointLeavesItThenGrowsThreeTimesWider) {
    ExplorerPass(0.0f, 0.0f, 0.01f, 5.0f);
    ExplorerTile* first = core.GetRoot();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->x0, -9.0f);
    EXPECT_EQ(first->y1, 9.0f);

    const float onEdge[1][2] = {{9.0f, 0.0f}};
    EXPECT_EQ(core.GetRoot(onEdge, 1), first);
    const float beyond[1][2] = {{9.001f, 0.0f}};
    ExplorerTile* grown = core.GetRoot(beyond, 1);
    ASSERT_NE(grown, first);
    EXPECT_EQ(grown->x0, -27.0f);
    EXPECT_EQ(grown->y0, -27.0f);
    EXPECT_EQ(grown->x1, 27.0f);
    EXPECT_EQ(grown->y1, 27.0f);
    EXPECT_EQ(grown->children[4], first);
    EXPECT_EQ(first->parent, grown);
    EXPECT_EQ(grown->parent, nullptr);
    EXPECT_EQ(grown->north, nullptr);
    // The new siblings are linked to the old root.
    EXPECT_EQ(grown->children[5]->west, first);
    EXPECT_EQ(first->east, grown->children[5]);
}

TEST_F(ExplorerTreeTest, SplittingNextToASplitTileLinksFacingChildrenBothWays) {
    ExplorerPass(0.0f, 0.0f, 0.01f, 5.0f);   // splits the first root
    ExplorerTile* old = core.GetRoot();
    ASSERT_NE(old->children[0], nullptr);
    ExplorerTile* old2 = old->children[2];
    const float beyond[1][2] = {{9.001f, 0.0f}};
    ExplorerTile* root = core.GetRoot(beyond, 1);
    // The old root's children keep their links.
    EXPECT_EQ(old->children[4]->east, old->children[5]);
    EXPECT_EQ(old2->west, old->children[1]);

    ExplorerTile* east = root->children[5];
    east->Split();
    EXPECT_EQ(east->children[0]->west, old->children[2]);
    EXPECT_EQ(east->children[3]->west, old->children[5]);
    EXPECT_EQ(east->children[6]->west, old->children[8]);
    EXPECT_EQ(east->children[3]->southWest, old->children[2]);
    EXPECT_EQ(east->children[6]->southWest, old->children[5]);
    EXPECT_EQ(old->children[2]->east, east->children[0]);
    EXPECT_EQ(old->children[2]->northEast, east->children[3]);
    EXPECT_EQ(old->children[5]->east, east->children[3]);
    EXPECT_EQ(old->children[5]->northEast, east->children[6]);
    EXPECT_EQ(old->children[8]->east, east->children[6]);
    // Inside the tile the sibling links of Subdivide.
    EXPECT_EQ(east->children[0]->north, east->children[3]);
    EXPECT_EQ(east->children[0]->northEast, east->children[4]);
    EXPECT_EQ(east->children[8]->southWest, east->children[4]);
    EXPECT_EQ(east->children[4]->south, east->children[1]);
    // Child edges at thirds in single precision.
    EXPECT_EQ(east->children[1]->x0, east->x0 + (east->x1 - east->x0) * 0.33333334f);
    EXPECT_EQ(east->children[1]->x1, east->x1 - (east->x1 - east->x0) * 0.33333334f);
}

TEST_F(ExplorerTreeTest, DefaultDetailRefinesWhileSizeOverDistanceExceedsAbout0225) {
    const float k = 131000.0f / 262144.0f;
    const float eye[3] = {0.0f, 0.0f, 0.0f};
    for (float dist : {0.5f, 3.0f, 40.0f}) {
        for (float ratio : {0.23f, 0.22f}) {
            ExplorerTile t;
            const float size = ratio * (dist + 0.5f);
            t.x0 = dist - size / 2.0f;
            t.x1 = dist + size / 2.0f;
            t.y0 = -size / 2.0f;
            t.y1 = size / 2.0f;
            EXPECT_EQ(t.NeedsRefinement(eye, k), ratio > 0.225f) << "distance " << dist << " ratio " << ratio;
        }
    }
}

TEST_F(ExplorerTreeTest, ARootFailingTheTestQueuesAndDrawsNothing) {
    ExplorerPass(0.0f, 0.0f, 500.0f, 5.0f);
    ASSERT_NE(core.GetRoot(), nullptr);
    EXPECT_EQ(core.GetRoot()->children[0], nullptr);
    EXPECT_TRUE(core.buildQueue.empty());
    EXPECT_TRUE(core.drawList.empty());
    EXPECT_TRUE(core.Events().IsSet(ExplorerCore::kWorkEvent));
}

TEST_F(ExplorerTreeTest, ALevelOf15000TilesIsProcessedAndOneOf15001IsNot) {
    for (size_t count : {size_t(15000), size_t(15001)}) {
        std::vector<ExplorerTile> tiles(count);
        std::vector<ExplorerTile*> level;
        for (ExplorerTile& t : tiles) {
            t.x0 = t.y0 = 0.0f;
            t.x1 = t.y1 = 1.0f;
            level.push_back(&t);
        }
        const float box[4] = {0.0f, 1.0f, 0.0f, 1.0f};
        const float eye[3] = {0.5f, 0.5f, 0.0f};
        std::vector<ExplorerTile*> output;
        core.SelectExplorerLevels(level, box, eye, 0.5f, output);
        EXPECT_EQ(output.size(), count == 15000 ? count : 0u);
        EXPECT_EQ(tiles.back().children[0] != nullptr, count == 15000);
        // Their children, a level of 135000, were not processed.
        if (count == 15000) {
            EXPECT_EQ(tiles[0].children[4]->children[0], nullptr);
        }
        for (ExplorerTile& t : tiles)
            for (ExplorerTile*& c : t.children) delete c;
    }
}

TEST_F(ExplorerTreeTest, ATileThatOnlyTouchesTheBoxCountsAsInside) {
    ExplorerTile t;
    t.x0 = 1.0f;
    t.x1 = 2.0f;
    t.y0 = 1.0f;
    t.y1 = 2.0f;
    EXPECT_TRUE(t.Meets(2.0f, 3.0f, 0.0f, 1.0f));    // the corner (2, 1)
    EXPECT_TRUE(t.Meets(0.0f, 1.0f, 1.5f, 1.6f));    // the west edge
    EXPECT_FALSE(t.Meets(2.0001f, 3.0f, 0.0f, 3.0f));
}

TEST_F(ExplorerTreeTest, PostPassQueuesInOutputOrderAndDrawsFromTheDeepestMeshes) {
    ExplorerPass(0.0f, 0.0f, 0.05f, 5.0f);
    std::vector<ExplorerTile*> split = SplitTilesInOrder();
    ASSERT_GT(split.size(), 10u);
    // A fresh tree: every split tile is queued, coarse first, in the passes' child order.
    EXPECT_EQ(std::vector<ExplorerTile*>(core.buildQueue.begin(), core.buildQueue.end()), split);
    EXPECT_TRUE(core.drawList.empty());

    // Mesh every split tile; one is building, one dirty.
    for (ExplorerTile* t : split) t->flags = ExplorerTile::kHasPacket | ExplorerTile::kHasMesh;
    ExplorerTile* building = split[3];
    ExplorerTile* dirty = split[5];
    building->flags |= ExplorerTile::kBuilding | ExplorerTile::kDirty;
    dirty->flags |= ExplorerTile::kDirty;
    ExplorerPass(0.0f, 0.0f, 0.05f, 5.0f);
    ASSERT_EQ(SplitTilesInOrder(), split);
    ASSERT_EQ(core.buildQueue.size(), 1u);
    EXPECT_EQ(core.buildQueue.front(), dirty);

    // Every meshed child cleared its bit in its parent; the draw list runs deepest first
    // and holds the tiles with some patch left.
    std::vector<ExplorerTile*> expected;
    for (auto it = split.rbegin(); it != split.rend(); ++it)
        if ((*it)->patchMask > 0) expected.push_back(*it);
    EXPECT_EQ(core.drawList, expected);
    for (ExplorerTile* t : split) {
        if (!t->parent) continue;
        EXPECT_EQ(t->parent->patchMask & (1 << t->index), 0) << "tile " << t->index;
    }
    // The root's in-view children are all split and meshed: nothing of it is drawn.
    EXPECT_EQ(core.GetRoot()->patchMask, 0);
    EXPECT_EQ(std::count(core.drawList.begin(), core.drawList.end(), core.GetRoot()), 0);
    EXPECT_EQ(std::count(core.drawList.begin(), core.drawList.end(), dirty), dirty->patchMask > 0 ? 1 : 0);
}

TEST_F(ExplorerTreeTest, ADirtyMeshedTileIsDrawnByBothPassesUntilItIsRebuilt) {
    core.SetTargetId(1);
    ExplorerPass(0.0f, 0.0f, 500.0f, 5.0f);   // makes the root, splits nothing
    ExplorerTile* root = core.GetRoot();
    root->flags = ExplorerTile::kHasMesh | ExplorerTile::kDirty;

    ExplorerPass(0.0f, 0.0f, 0.1f, 5.0f);
    ASSERT_NE(root->children[0], nullptr);
    root->children[4]->flags = 0;
    EXPECT_NE(root->patchMask, 0);
    EXPECT_EQ(std::count(core.drawList.begin(), core.drawList.end(), root), 1);

    const float centre[3] = {0.0f, 0.0f, 1.0f};
    const float angles[2] = {0.0f, 0.0f};
    const float cell = core.UpdateLayoutViewTiles(centre, angles, ExplorerCore::kDefaultDetailMax, 1.0f);
    EXPECT_GT(cell, 0.0f);
    EXPECT_NE(root->patchMask, 0);
    EXPECT_EQ(std::count(core.drawList.begin(), core.drawList.end(), root), 1) << "the old terrain stays shown";
    EXPECT_EQ(core.buildQueue.front(), root);
}

TEST_F(ExplorerTreeTest, LayoutPassRefinesDownToTheThresholdAndAnswersTheCellSize) {
    const float centre[3] = {0.0f, 0.0f, 1.0f};
    const float angles[2] = {0.0f, 0.0f};
    // Without a target the pass does nothing.
    EXPECT_EQ(core.UpdateLayoutViewTiles(centre, angles, ExplorerCore::kDefaultDetailMax, 1.0f), 0.0f);
    EXPECT_EQ(core.GetRoot(), nullptr);
    core.SetTargetId(7);
    // Box height 2: threshold 2 x 0.4997 / 291; cells 18/97 / 3^n until below it.
    const float cell = core.UpdateLayoutViewTiles(centre, angles, ExplorerCore::kDefaultDetailMax, 1.0f);
    EXPECT_NEAR(cell, 18.0f / 97.0f / 81.0f, 1e-6f);
    std::vector<ExplorerTile*> split = SplitTilesInOrder();
    EXPECT_EQ(split.size(), core.buildQueue.size());
    EXPECT_EQ(split.front(), core.GetRoot());
}

TEST_F(ExplorerTreeTest, BadFootprintsAndDetailLimitsLeaveThePassesBounded) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ExplorerPass(nan, 0.0f, 0.1f, 5.0f);
    EXPECT_EQ(core.GetRoot(), nullptr);
    ExplorerPass(0.0f, 0.0f, 0.1f, std::numeric_limits<float>::infinity());
    EXPECT_EQ(core.GetRoot(), nullptr);
    core.SetTargetId(1);
    const float centre[3] = {0.0f, nan, 1.0f};
    const float angles[2] = {0.0f, 0.0f};
    EXPECT_EQ(core.UpdateLayoutViewTiles(centre, angles, 1000, 1.0f), 0.0f);
    EXPECT_EQ(core.GetRoot(), nullptr);

    EXPECT_EQ(ClampExplorerDetail(0), 1);
    EXPECT_EQ(ClampExplorerDetail(-5), 1);
    EXPECT_EQ(ClampExplorerDetail(1 << 30), 1 << 20);
    // A detail of 0 from a preferences file: the coarsest selection, no division by zero.
    ExplorerPass(0.0f, 0.0f, 0.1f, 5.0f, 0);
    ASSERT_NE(core.GetRoot(), nullptr);
    EXPECT_EQ(core.GetRoot()->children[0], nullptr);
    const float layoutCentre[3] = {0.0f, 0.0f, 1.0f};
    EXPECT_GT(core.UpdateLayoutViewTiles(layoutCentre, angles, 0, 1.0f), 0.0f);
    // The finest detail stays bounded too: the layout pass has no level cap.
    EXPECT_GT(core.UpdateLayoutViewTiles(layoutCentre, angles, 1 << 30, 1.0f), 0.0f);
}

TEST_F(ExplorerTreeTest, InvalidateReachesTheHighSideApronAndKeepsTheMesh) {
    ExplorerTile tile;
    tile.x0 = 0.0f;
    tile.y0 = 0.0f;
    tile.x1 = 96.0f;
    tile.y1 = 96.0f;
    struct Case {
        float rect[4];
        bool hit;
    } cases[] = {
        {{120.0f, 120.0f, 126.5f, 126.5f}, true},   // beyond x1, within 31 cells
        {{127.5f, 10.0f, 130.0f, 20.0f}, false},
        {{-0.9f, 10.0f, -0.5f, 20.0f}, true},      // the one low-side cell
        {{-3.0f, 10.0f, -1.5f, 20.0f}, false},
    };
    for (const Case& c : cases) {
        tile.flags = ExplorerTile::kHasPacket | ExplorerTile::kHasMesh | ExplorerTile::kSeamFixed |
                     ExplorerTile::kBuilding;
        tile.debugColour = 0x123456;
        tile.packet = HField::Create();
        core.InvalidateRect(&tile, c.rect);
        if (c.hit) {
            EXPECT_EQ(tile.flags, ExplorerTile::kHasMesh | ExplorerTile::kDirty);
            EXPECT_FALSE(tile.packet);
            EXPECT_EQ(tile.debugColour, 0u);
        } else {
            EXPECT_TRUE(tile.packet);
            EXPECT_EQ(tile.debugColour, 0x123456u);
        }
    }
    tile.packet = nullptr;
}

TEST_F(ExplorerTreeTest, ClearTilesDropsTheTreeAndCancelsPendingWork) {
    ExplorerPass(0.0f, 0.0f, 0.05f, 5.0f);
    ASSERT_FALSE(core.buildQueue.empty());
    core.workers[0].running.store(1);
    core.finishedQueue.push_back(core.GetRoot());
    core.ClearTiles();
    EXPECT_EQ(core.GetRoot(), nullptr);
    EXPECT_TRUE(core.buildQueue.empty());
    EXPECT_TRUE(core.finishedQueue.empty());
    EXPECT_EQ(core.workers[0].cancelRequested.load(), 1);
    // On an empty tree a clear does nothing at all.
    core.workers[0].cancelRequested.store(0);
    core.ClearTiles();
    EXPECT_EQ(core.workers[0].cancelRequested.load(), 0);
    core.workers[0].running.store(0);
    // The next pass starts from the first root again.
    ExplorerPass(0.0f, 0.0f, 0.05f, 5.0f);
    EXPECT_EQ(core.GetRoot()->x1, 9.0f);
}

TEST_F(ExplorerTreeTest, HeightQueriesSampleTheFinestBuiltTile) {
    const float nowhere[2] = {0.0f, 0.0f};
    EXPECT_EQ(core.GetHeightAt(nowhere), 0.0f);
    ExplorerPass(0.0f, 0.0f, 0.05f, 5.0f);
    ExplorerTile* root = core.GetRoot();
    ASSERT_NE(root->children[0], nullptr);
    // Only the root is built; the point lies in unbuilt children.
    root->packet = TileField(*root, [](int i, int j) { return float(i) + 1000.0f * float(j); });
    root->flags = ExplorerTile::kHasPacket;
    const float cell = 18.0f / 96.0f;
    const float inChild[2] = {-9.0f + 10.0f * cell, -9.0f + 20.0f * cell};
    EXPECT_NEAR(core.GetHeightAt(inChild), 11.0f + 21000.0f, 0.05f);
    // At x1 the sample is 97, not the apron's last.
    const float atX1[2] = {9.0f, -9.0f};
    EXPECT_NEAR(core.GetHeightAt(atX1), 97.0f + 1000.0f, 0.05f);
    // The slope: one column is 1 higher per cell, one row 1000, times the elevation range.
    float slope[2];
    core.GetSlopeAt(slope, inChild);
    EXPECT_NEAR(slope[0], 1.0f / cell, 0.05f);
    EXPECT_NEAR(slope[1], 1000.0f * slope[0], 0.5f);

    // A terrain combination: its heightfield part.
    TerrainComboRef combo = TerrainComboPacket::Create();
    combo->SetHeightfield(TileField(*root, [](int, int) { return 0.25f; }));
    root->packet = combo;
    EXPECT_FLOAT_EQ(core.GetHeightAt(inChild), 0.25f);
    // A child that is built answers for its region.
    ExplorerTile* deepest = ExplorerCore::FindDeepestTile(inChild, root);
    ASSERT_NE(deepest, root);
    deepest->packet = TileField(*deepest, [](int, int) { return 0.75f; });
    deepest->flags = ExplorerTile::kHasPacket;
    EXPECT_FLOAT_EQ(core.GetHeightAt(inChild), 0.75f);
    // Elevation: height x scale + offset of the core's world copy.
    core.world.fields.settings.elevationBase = 0.5f;
    core.world.fields.settings.elevationRange = 2.0f;
    const float point3[3] = {inChild[0], inChild[1], 0.0f};
    EXPECT_FLOAT_EQ(core.GetElevationAt(point3), 0.75f * 2.0f + 0.5f);
    // A tile flagged built without a packet answers 0 without climbing further.
    deepest->packet = nullptr;
    EXPECT_EQ(core.GetHeightAt(inChild), 0.0f);
    EXPECT_FLOAT_EQ(core.GetElevationAt(point3), 0.5f);
    core.ClearTiles();
}

TEST_F(ExplorerTreeTest, OverTheCacheBudgetTilesOutOfUseAreReleasedFarthestFirst) {
    ExplorerPass(0.0f, 0.0f, 0.05f, 5.0f);
    std::vector<ExplorerTile*> split = SplitTilesInOrder();
    ASSERT_GT(split.size(), 10u);
    // Every split tile built; then the camera flies far away, where the tree grows anew.
    for (ExplorerTile* t : split) {
        t->packet = TileField(*t, [](int, int) { return 0.5f; });
        t->flags = ExplorerTile::kHasPacket;
    }
    const uint64_t one = ExplorerCore::TileBytes(*split.front());
    EXPECT_EQ(one, 129u * 129u * 4u);
    core.settings.systemCacheBytes = one * 5;
    ExplorerPass(40.0f, 40.0f, 0.05f, 5.0f);
    std::vector<ExplorerTile*> kept;
    for (ExplorerTile* t : split)
        if (t->packet) kept.push_back(t);
    ASSERT_EQ(kept.size(), 5u);
    // The nearest to the camera stayed; the released ones are as never built.
    auto distance = [](const ExplorerTile* t) {
        const float dx = (t->x0 + t->x1) / 2 - 40.0f, dy = (t->y0 + t->y1) / 2 - 40.0f;
        return dx * dx + dy * dy;
    };
    float farthestKept = 0.0f;
    for (ExplorerTile* t : kept) farthestKept = std::max(farthestKept, distance(t));
    for (ExplorerTile* t : split) {
        if (t->packet) continue;
        EXPECT_GE(distance(t), farthestKept);
        EXPECT_EQ(t->flags, 0u);
    }
    // Within the budget nothing more goes.
    ExplorerPass(40.0f, 40.0f, 0.05f, 5.0f);
    int still = 0;
    for (ExplorerTile* t : split) still += t->packet ? 1 : 0;
    EXPECT_EQ(still, 5);
}

TEST_F(ExplorerTreeTest, OverTheVideoCacheTilesOutOfUseGiveUpTheirMeshBuffersFarthestFirst) {
    ExplorerPass(0.0f, 0.0f, 0.05f, 5.0f);
    std::vector<ExplorerTile*> split = SplitTilesInOrder();
    ASSERT_GT(split.size(), 10u);
    // Every split tile built with a mesh buffer (names only: no backend deletes them).
    const uint64_t meshBytes = uint64_t(ExplorerCore::kMeshVertices) * sizeof(ExplorerVertex);
    uint32_t name = 100;
    for (ExplorerTile* t : split) {
        t->packet = TileField(*t, [](int, int) { return 0.5f; });
        t->flags = ExplorerTile::kHasPacket | ExplorerTile::kHasMesh;
        t->mesh.buffer = name++;
        core.videoBytes += meshBytes;
    }
    core.settings.videoCacheBytes = meshBytes * 5;
    ExplorerPass(40.0f, 40.0f, 0.05f, 5.0f);
    std::vector<ExplorerTile*> kept;
    for (ExplorerTile* t : split)
        if (t->mesh.buffer) kept.push_back(t);
    ASSERT_EQ(kept.size(), 5u);
    auto distance = [](const ExplorerTile* t) {
        const float dx = (t->x0 + t->x1) / 2 - 40.0f, dy = (t->y0 + t->y1) / 2 - 40.0f;
        return dx * dx + dy * dy;
    };
    float farthestKept = 0.0f;
    for (ExplorerTile* t : kept) farthestKept = std::max(farthestKept, distance(t));
    for (ExplorerTile* t : split) {
        if (t->mesh.buffer) continue;
        EXPECT_GE(distance(t), farthestKept);
        EXPECT_EQ(t->packet, nullptr);
    }
    EXPECT_EQ(core.freeBuffers.size(), split.size() - 5);
    core.freeBuffers.clear();
    for (ExplorerTile* t : kept) t->mesh.buffer = 0;
    core.videoBytes = 0;
}
