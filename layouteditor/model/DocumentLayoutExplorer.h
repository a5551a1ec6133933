#pragma once
// The shape editor's view of the document's explorer core: the core's queue lock, then its
// tile lock (the order ClearTiles takes them), and edits invalidating the tiles under them. The
// world copy is taken by `sync`: the document's explorer session's in the program.
#include <functional>
#include <mutex>

#include "layouteditor/model/LayoutShapeEditor.h"
#include "viewengine/explorer/ExplorerCore.h"

namespace Tellurix {

class DocumentLayoutExplorer : public LayoutExplorer {
public:
    DocumentLayoutExplorer(ExplorerCore& core, std::function<void(bool clearTiles)> sync)
        : core(core), sync(std::move(sync)), locks{{core.queueLock}, {core.tileLock}} {}

    void SyncWorld(bool clearTiles) override {
        if (sync) sync(clearTiles);
    }
    void CancelPending() override { core.CancelPending(); }
    void InvalidateRect(const ShapeBounds& rect) override {
        const float r[4] = {rect.x0, rect.y0, rect.x1, rect.y1};
        core.InvalidateRect(core.GetRoot(), r);
    }
    ExplorerTileLock& TileLock(int which) override { return locks[which == 0 ? 0 : 1]; }

private:
    struct Lock : ExplorerTileLock {
        Lock(std::recursive_mutex& m) : mutex(m) {}
        void lock() override { mutex.lock(); }
        void unlock() override { mutex.unlock(); }
        std::recursive_mutex& mutex;
    };
    ExplorerCore& core;
    std::function<void(bool)> sync;
    Lock locks[2];
};

} // namespace Tellurix
