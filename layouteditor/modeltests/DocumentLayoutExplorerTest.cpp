// The shape editor's edits reach the document's explorer core: its locks, in its own order,
// and the tiles under an edited area.
#include <gtest/gtest.h>

#include <future>

#include "layouteditor/model/DocumentLayoutExplorer.h"

namespace Tellurix {
namespace {

// The mutex is recursive, so its owner could lock it again; only a try from another thread shows
// whether it is held. A successful try unlocks at once, leaving the mutex free.
bool TryFromAnotherThread(std::recursive_mutex& m) {
    return std::async(std::launch::async, [&] {
        if (!m.try_lock()) return false;
        m.unlock();
        return true;
    }).get();
}

TEST(DocumentLayoutExplorer, TakesTheQueueLockThenTheTileLockAndInvalidatesTheTilesUnderARect) {
    ExplorerCore core;
    DocumentLayoutExplorer explorer(core, nullptr);
    // Index 0 is the queue lock and index 1 the tile lock, so the tile lock is still free here.
    explorer.TileLock(0).lock();
    EXPECT_FALSE(TryFromAnotherThread(core.queueLock));
    EXPECT_TRUE(TryFromAnotherThread(core.tileLock));
    explorer.TileLock(1).lock();
    EXPECT_FALSE(TryFromAnotherThread(core.tileLock));

    // No tree yet: nothing to invalidate.
    explorer.InvalidateRect(ShapeBounds{0.0f, 0.0f, 1.0f, 1.0f});
    const float point[1][2] = {{0.5f, 0.5f}};
    ExplorerTile* root = core.GetRoot(point, 1);
    ASSERT_TRUE(root);
    root->flags = ExplorerTile::kHasPacket | ExplorerTile::kHasMesh;
    // A thousand root widths out, the rect misses the root and its flags must stay.
    const float far = 1000.0f * (root->x1 - root->x0);
    explorer.InvalidateRect(ShapeBounds{far, far, far + 1.0f, far + 1.0f});
    EXPECT_EQ(root->flags, ExplorerTile::kHasPacket | ExplorerTile::kHasMesh);
    // This rect overlaps the root: the packet flag goes, the dirty flag comes and the mesh flag
    // stays.
    explorer.InvalidateRect(ShapeBounds{0.25f, 0.25f, 0.75f, 0.75f});
    EXPECT_EQ(root->flags, ExplorerTile::kHasMesh | ExplorerTile::kDirty);

    core.buildQueue.push_back(root);
    explorer.CancelPending();
    EXPECT_TRUE(core.buildQueue.empty());
    explorer.TileLock(1).unlock();
    explorer.TileLock(0).unlock();
    // Free again after one unlock, so the calls above left no extra hold on the recursive lock.
    EXPECT_TRUE(TryFromAnotherThread(core.queueLock));
}

} // namespace
} // namespace Tellurix
