/*
 * Drives a LayoutShapeEditor from tests with no real window. A test sets the view's press point
 * and pixels, hands rays to the editor, then reads the outcome from the editor, the shapes, the
 * view's counters and the explorer's log. The view's getters return whatever was stored last, so
 * press data must be set before the editor call that needs it. SetUp adds no layout: a test calls
 * Start, or AddLayout followed by RefreshLayouts.
 */
#pragma once
// The shape editor's test bench: a fake layout view with the editor's side (heading, phase,
// press pixel, dialogs), an explorer that records every call with the lock depth it was made
// at, and a started document with the editor over both.
#include <memory>
#include <string>
#include <vector>

#include "layout/LayoutGenerator.h"
#include "layouteditor/model/LayoutShapeEditor.h"
#include "layouteditor/modeltests/LayoutModelTestSupport.h"
#include "layout/shapes/BoxShape.h"

namespace layouttest {

using namespace Tellurix;

class FakeEditorView : public FakeLayoutView, public LayoutEditorView {
public:
    FloatPoint GetCamera() const override { return FakeLayoutView::GetCamera(); }
    void SetCamera(FloatPoint t) override { FakeLayoutView::SetCamera(t); }
    float GetZoom() const override { return FakeLayoutView::GetZoom(); }
    void FlyTo(FloatPoint t, float z) override { FakeLayoutView::FlyTo(t, z); }
    void StopFlyTo() override { FakeLayoutView::StopFlyTo(); }
    FloatPoint GetPressPoint() const override { return press; }
    FloatPoint GetCursorMovement() const override { return movement; }
    IntPoint GetCursorPixel() const override { return pixel; }
    LayoutRect GetExtentRect() const override { return extentRect; }
    void SetExtentRect(const LayoutRect& r) override { extentRect = r; }
    int ShowMenu(const ContextMenu& m, int x, int y, bool c) override {
        // Taken before the menu answers, so a test can tell that the editor set the flag ahead of
        // the menu even though it is cleared again afterwards.
        menuOpenWhenShown = menuOpen;
        return FakeLayoutView::ShowMenu(m, x, y, c);
    }
    float GetHeading() const override { return heading; }
    float GetAnimationPhase() const override { return phase; }
    IntPoint GetPressPixel() const override { return pressPixel; }
    void UpdateTiles() override { ++tileUpdates; }
    bool IsSuspended() const override { return false; }
    void SetMenuOpen(bool open) override { menuOpen = open; }
    void RefreshCursor() override { ++cursorRefreshes; }
    LayoutShapeDialog* GetShapeDialog() override { return nullptr; }
    void RefreshShapeList() override { ++listRefreshes; }
    void SetShapeSelected(bool s) override { shapeSelected = s; }

    float heading = 0.0f, phase = 0.0f;
    IntPoint pressPixel{400, 300};
    int tileUpdates = 0, cursorRefreshes = 0, listRefreshes = 0;
    bool menuOpen = false, menuOpenWhenShown = false, shapeSelected = false;
};

// Records every call with the lock depth it was made at.
class RecordingExplorer : public LayoutExplorer {
public:
    struct Lock : ExplorerTileLock {
        RecordingExplorer* owner = nullptr;
        int id = 0;
        // The entry is logged before the depth changes, and the depth is shared by both locks, so
        // holding lock 0 and lock 1 together gives 2.
        void lock() override { owner->log.push_back("lock" + std::to_string(id)); ++owner->held; }
        void unlock() override { owner->log.push_back("unlock" + std::to_string(id)); --owner->held; }
    };
    RecordingExplorer() {
        locks[0].owner = locks[1].owner = this;
        locks[1].id = 1;
    }
    void SyncWorld(bool clear) override { log.push_back(clear ? "sync1" : "sync0"); }
    // A depth other than 2 changes the logged word, so a test that compares the whole log fails if
    // the editor cancels without both locks.
    void CancelPending() override { log.push_back(held == 2 ? "cancel" : "cancel-unlocked"); }
    void InvalidateRect(const ShapeBounds& r) override {
        log.push_back(held == 2 ? "rect" : "rect-unlocked");
        rects.push_back(r);
    }
    ExplorerTileLock& TileLock(int which) override { return locks[which]; }
    Lock locks[2];
    int held = 0;
    std::vector<std::string> log;
    std::vector<ShapeBounds> rects;
};

class ShapeEditorFixture : public apptest::DocFixture {
protected:
    void SetUp() override {
        DocFixture::SetUp();
        doc->startupFinished = true;
        editor = std::make_unique<LayoutShapeEditor>(*doc, view, explorer);
    }
    void TearDown() override {
        // The editor goes first, while the document it was built on still exists.
        editor.reset();
        DocFixture::TearDown();
    }
    LayoutGenerator* AddLayout() {
        auto* g = static_cast<LayoutGenerator*>(LayoutGenerator::Create());
        // The world gets the layout but the editor is not told; its list changes at the next
        // RefreshLayouts.
        doc->WorldForTest().AddDevice(g);
        return g;
    }
    // One layout, current, with boxes at the given centres and sizes.
    LayoutGenerator* Start() {
        LayoutGenerator* g = AddLayout();
        editor->RefreshLayouts();
        return g;
    }
    // x and y are the centre: a 2 by 2 box at (0, 0) has bounds -1..1. A box added later lies
    // above the earlier ones.
    BoxShape* Box(LayoutGenerator* g, float x, float y, float w, float h) {
        auto* b = static_cast<BoxShape*>(g->CreateShape(kShapeBox));
        b->SetPosition(x, y);
        b->size = {w, h};
        g->AddShape(b);
        return b;
    }
    void Hover(float x, float y) { editor->OnHover(Ray(x, y)); }
    // A drag by pixels from the press, with ground points one hundredth per pixel.
    void PixelDrag(int dy, int flags = 0) {
        // Pixels grow downwards and ground y upwards, hence the minus: dy = 100 ends at pixel y
        // 400 and ground y -1. Rotation follows the pixels at half a degree each, so dy = 360 is a
        // half turn and 1000 gives 500, wrapped to 140.
        view.press = {0.0f, 0.0f};
        view.pressPixel = {400, 300};
        editor->OnDragStart(Ray(0, 0), flags);
        view.pixel = {400, 300 + dy};
        editor->OnDrag(Ray(0, -dy * 0.01f), flags);
        editor->OnDragEnd(Ray(0, -dy * 0.01f), flags);
    }

    FakeEditorView view;
    RecordingExplorer explorer;
    std::unique_ptr<LayoutShapeEditor> editor;
};

} // namespace layouttest
