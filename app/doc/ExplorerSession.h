#pragma once
// The document's one explorer session: what the explorer view and the layout view share over
// the explorer core. It keeps the core's world copy in step with the document's world while a
// view shows the tiles (and marks it stale otherwise), clears the tiles when the device they
// show changes, starts the workers when a view shows the tiles and pauses them when none does,
// keeps the shared top-down camera and the explorer's flag word, and has the meshes made again
// in the current colours. Whatever hint comes, a world changed since the copy was taken is
// taken again, so that both views show what the world builds now after any edit and build. It takes the document's hints itself, before the views, so that each
// hint reaches the core once whichever views are shown. Qt-free; GUI thread.
#include <chrono>
#include <cstdint>
#include <functional>

#include "app/doc/ViewHint.h"

namespace Tellurix {

class CTellurixDoc;

class ExplorerSession : public DocumentObserver {
public:
    // The views that show the core's tiles.
    enum Client : uint32_t { kExplorerView = 1, kLayoutView = 2 };
    // The explorer's flag word: bit 0 is set when the world changes.
    static constexpr uint32_t kWorldChanged = 1;
    // The camera no view has stored yet (far above the world).
    static constexpr float kUnstoredCamera[4] = {0.0f, 0.0f, 10.0f, 0.0f};
    static constexpr std::chrono::milliseconds kStopPoll{150};

    explicit ExplorerSession(CTellurixDoc& doc);

    // ---- the views ----
    // A view shows the tiles: a stale copy is taken again (not while a script holds the world),
    // tiles of another device are cleared, and the workers start.
    void Show(Client client);
    // A view no longer shows them: the workers pause (the call does not wait) once no view does.
    void Hide(Client client);
    bool Shown() const { return clients != 0; }
    bool ShownBy(Client client) const { return (clients & client) != 0; }
    // Stops the workers and waits for them in 150 ms steps (`sleep`), then resets the quit event;
    // true when it waited for a worker.
    bool StopWorkers(const std::function<void(std::chrono::milliseconds)>& sleep);

    // ---- the world copy ----
    // The document's world into the core's copy now; while a script holds the world the copy
    // is marked stale instead.
    void Sync(bool clearTiles);
    // The copy misses changes of the world: the next view shown takes it again.
    bool Stale() const { return stale; }
    void MarkStale() { stale = true; }
    uint32_t Flags() const { return flags; }
    void ClearFlags() { flags = 0; }

    // ---- per frame, with the drawing view's context current ----
    // The meshes in the current colours when the colours (or, baking, the light) changed
    // since the last frame; before the frame's finished tiles are made into meshes.
    void BeforeFrame();
    bool MeshesStale() const { return meshesStale; }

    // ---- the shared top-down camera ----
    // x, y of the ground point at the view's centre (the layout view's centre, the point the
    // explorer looks at), distance (twice the layout view's zoom, the explorer's altitude),
    // heading (0 from the layout view).
    const float* Camera() const { return camera; }
    void StoreCamera(float x, float y, float distance, float heading);
    // Whether a view has stored the camera yet: a view shown without one looks at the active
    // render extent instead.
    bool CameraStored() const;
    // Back to the start values, so that the next view shown looks at the active extent.
    void ForgetCamera();

    void OnUpdate(DocumentObserver* sender, ViewHint hint, const HintObject* object) override;

private:
    // A world hint: the copy again while a view shows the tiles, else stale.
    void WorldChanged(bool clearTiles);
    // The tiles' device may have changed (selection, preview lock).
    void TargetMayHaveChanged();
    bool Live() const;

    // Whether the world was changed since the copy was taken (its change stamp moved): an edit
    // that sent no world hint is taken at the next hint, a build's end among them.
    bool WorldMoved() const;

    CTellurixDoc& doc;
    uint64_t syncedStamp = 0;   // the world's change stamp at the last copy; 0 before the first
    uint32_t clients = 0;
    bool stale = false;
    bool meshesStale = false;
    uint32_t flags = 0;
    int32_t tilesTarget = 0;   // the device id the tiles are of
    float camera[4] = {kUnstoredCamera[0], kUnstoredCamera[1], kUnstoredCamera[2], kUnstoredCamera[3]};
};

} // namespace Tellurix
