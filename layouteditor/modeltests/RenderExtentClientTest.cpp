// The handle manager as the client of the main world's render extents: its handles and hints,
// moves and resizes through the mouse, the lock, activation by double click, viewport
// definition and the extent menu.
#include "layouteditor/modeltests/LayoutModelTestSupport.h"

#include <functional>

using namespace Tellurix;
using namespace layouttest;

namespace {

class RenderExtentClientTest : public ManagerFixture {
protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        manager->SetMode(HandleMode::RenderExtents);
    }
    // A drag of the handle under `from` to `to`, then the release.
    void Drag(FloatPoint from, FloatPoint to, int flags = 0) {
        manager->PickHandle(Ray(from.x, from.y));
        ASSERT_NE(manager->Current(), -1);
        view.movement = {to.x - from.x, to.y - from.y};
        manager->OnDrag(Ray(to.x, to.y), flags);
        manager->OnButtonUp(Ray(to.x, to.y));
    }
};

} // namespace

TEST_F(RenderExtentClientTest, HandlesAndHints) {
    const OVM_RQManager& m = *manager;
    EXPECT_EQ(m.GetClientType(), LayoutUIClient::kTypeRenderExtents);
    EXPECT_STREQ(m.GetName(), "INVALID");
    EXPECT_TRUE(m.DrawsHandleMarkers());
    EXPECT_TRUE(m.ReservedQueryA());
    EXPECT_TRUE(m.ReservedQueryB());
    EXPECT_EQ(m.GetHandleCount(), 10);

    LayoutHandle body = m.GetHandle(5);
    EXPECT_EQ(body.kind, LayoutHandle::Rectangle);
    EXPECT_EQ(body.index, 5);
    EXPECT_EQ(body.flags, 0);
    EXPECT_EQ(body.x0, 10.0f);
    EXPECT_EQ(body.y1, 2.0f);
    const float corners[4][2] = {{10, 0}, {12, 0}, {12, 2}, {10, 2}};
    for (int k = 1; k <= 4; ++k) {
        const LayoutHandle h = m.GetHandle(5 + k);
        EXPECT_EQ(h.kind, LayoutHandle::Point);
        EXPECT_EQ(h.index, 5 + k);
        EXPECT_EQ(h.flags, 3);
        EXPECT_EQ(h.x, corners[k - 1][0]);
        EXPECT_EQ(h.y, corners[k - 1][1]);
    }
    // A number beyond the list means extent 0.
    const LayoutHandle beyond = m.GetHandle(13);
    EXPECT_EQ(beyond.index, 13);
    EXPECT_EQ(beyond.x, 4.0f);
    EXPECT_EQ(beyond.y, 4.0f);

    EXPECT_STREQ(m.GetHandleHint(0), "Drag to move render extents");
    EXPECT_STREQ(m.GetHandleHint(5), "Drag to move, or Double-Click to set as active render extents");
    EXPECT_STREQ(m.GetHandleHint(7), "Drag manipulator to adjust extents. +SHIFT constrains to square");
    EXPECT_STREQ(m.GetHandleHint(20), "Drag to move render extents");
    EXPECT_EQ(manager->Handles().size(), 10u);
    EXPECT_EQ(manager->Handles()[6].client, manager.get());
}

TEST_F(RenderExtentClientTest, BodyAndCornerDragsKeepTheRectangleNormalised) {
    auto* d = Add(new LayoutTestDevice(false), false);
    MarkBuilt(d);
    Drag({1, 1}, {2, 1.5f});   // the body moves by the cursor's movement
    ExpectExtent(0, 1, 0.5f, 5, 4.5f, "moved");
    EXPECT_EQ(views.Codes(), (std::vector<int>{11, 31}));   // then every result dropped
    EXPECT_EQ(BuiltState(d), RESULT_NOT_BUILT);
    EXPECT_FALSE(manager->changed);

    // Each corner past its opposite corner flips the rectangle (from (10, 0)-(12, 2) each time).
    struct Case {
        FloatPoint corner, to;
        LayoutRect expect;
        const char* what;
    } cases[] = {
        {{10, 0}, {13, 3}, {12, 2, 13, 3}, "corner 1 past corner 3"},
        {{12, 0}, {9, 3}, {9, 2, 10, 3}, "corner 2 past corner 4"},
        {{12, 2}, {11, -1}, {10, -1, 11, 0}, "corner 3 past corner 1 in y"},
        {{10, 2}, {13, -1}, {12, -1, 13, 0}, "corner 4 past corner 2"},
    };
    for (const Case& c : cases) {
        RenderExtent& e = doc->WorldForTest().fields.extents[1];
        e.x0 = 10;
        e.y0 = 0;
        e.x1 = 12;
        e.y1 = 2;
        manager->RebuildHandles();   // as the view does on a world change
        Drag(c.corner, c.to);
        ExpectExtent(1, c.expect.x0, c.expect.y0, c.expect.x1, c.expect.y1, c.what);
    }
}

TEST_F(RenderExtentClientTest, ShiftOrASquareOnlyWorldKeepsTheExtentSquare) {
    // About the opposite corner, the larger side wins; both ways of asking for it (from
    // (0, 0)-(4, 4) each time).
    struct Case {
        bool shift;
        FloatPoint corner, to;
        LayoutRect expect;
        const char* what;
    } cases[] = {
        {true, {4, 4}, {5, 7}, {0, 0, 7, 7}, "corner 3 with SHIFT"},
        {false, {0, 0}, {-1, 1}, {-1, -1, 4, 4}, "corner 1 in a square-only world"},
        {true, {4, 0}, {6, -1}, {0, -2, 6, 4}, "corner 2 with SHIFT"},
        {false, {0, 4}, {-3, 5}, {-3, 0, 4, 7}, "corner 4 in a square-only world"},
    };
    for (const Case& c : cases) {
        RenderExtent& e = doc->WorldForTest().fields.extents[0];
        e.x0 = e.y0 = 0;
        e.x1 = e.y1 = 4;
        doc->WorldForTest().fields.settings.allowNonSquare = c.shift ? 1 : 0;
        manager->RebuildHandles();
        Drag(c.corner, c.to, c.shift ? OVM_RQManager::kMouseShift : 0);
        ExpectExtent(0, c.expect.x0, c.expect.y0, c.expect.x1, c.expect.y1, c.what);
        EXPECT_FLOAT_EQ(Extent(0).Width(), Extent(0).Height()) << c.what;
    }
}

TEST_F(RenderExtentClientTest, ALockedExtentRefusesMovesAndSendsNothing) {
    doc->WorldForTest().fields.extents[0].flags |= RenderExtent::kFlagLocked;
    Drag({1, 1}, {2, 2});
    Drag({4, 4}, {6, 7});
    ExpectExtent(0, 0, 0, 4, 4, "locked");
    EXPECT_TRUE(views.hints.empty());
    EXPECT_FALSE(manager->MoveHandle(0, LayoutUIClient::kEventDoubleClick, 1, 1, 0));
    // The other extent still moves.
    Drag({11, 1}, {12, 1});
    ExpectExtent(1, 11, 0, 13, 2, "unlocked");
}

TEST_F(RenderExtentClientTest, DoubleClicksOnBodies) {
    // The active extent: nothing changes.
    EXPECT_TRUE(manager->MoveHandle(0, LayoutUIClient::kEventDoubleClick, 1, 1, 0));
    manager->PickHandle(Ray(1, 1));
    manager->OnDoubleClick(Ray(1, 1), 0);
    EXPECT_EQ(doc->WorldForTest().fields.activeExtent, 0);
    EXPECT_TRUE(views.hints.empty());
    ExpectExtent(0, 0, 0, 4, 4, "active");

    // Another one becomes active: hint 11, the preview rebuild, hint 31; nothing moves.
    manager->PickHandle(Ray(11, 1));
    manager->OnDoubleClick(Ray(11, 1), 0);
    EXPECT_EQ(doc->WorldForTest().fields.activeExtent, 1);
    EXPECT_EQ(views.Codes(), (std::vector<int>{11, 31}));
    ExpectExtent(1, 10, 0, 12, 2, "activated");
    EXPECT_FALSE(manager->changed);
    views.hints.clear();
    EXPECT_FALSE(manager->MoveHandle(0, LayoutUIClient::kEventDoubleClick, 1, 1, 0));
    EXPECT_EQ(doc->WorldForTest().fields.activeExtent, 0);

    // Corners take no double click.
    manager->PickHandle(Ray(4, 4));
    manager->OnDoubleClick(Ray(4, 4), 0);
    ExpectExtent(0, 0, 0, 4, 4, "corner");
}

TEST_F(RenderExtentClientTest, DefineViewportWritesTheActiveExtentAsTheDragGoes) {
    auto* d = Add(new LayoutTestDevice(false), false);
    doc->WorldForTest().fields.activeExtent = 1;
    // The panel's command: its hint pushed once, so the release leaves none behind.
    manager->SetMode(HandleMode::RenderExtents);
    manager->StartDefineViewport();
    EXPECT_EQ(manager->Mode(), HandleMode::DefineViewport);
    EXPECT_EQ(manager->hints.Top(), OVM_RQManager::kDefineViewportHint);
    EXPECT_EQ(manager->hints.Size(), 1u);
    view.press = {5, 5};

    // Free in a world that allows non-square extents.
    MarkBuilt(d);
    manager->OnDrag(Ray(8, 6), 0);
    ExpectExtent(1, 5, 5, 8, 6, "during the drag");
    EXPECT_EQ(BuiltState(d), RESULT_NOT_BUILT);
    EXPECT_FLOAT_EQ(view.extentRect.x1, 8.0f);
    // Towards the lower left with SHIFT: a square of the larger side from the press.
    manager->OnDrag(Ray(4, 2), OVM_RQManager::kMouseShift);
    ExpectExtent(1, 2, 2, 5, 5, "square");
    doc->WorldForTest().fields.settings.allowNonSquare = 0;
    manager->OnDrag(Ray(6, 1), 0);
    ExpectExtent(1, 5, 1, 9, 5, "square-only world");
    ExpectExtent(0, 0, 0, 4, 4, "the other extent");
    EXPECT_TRUE(views.hints.empty());

    // The release writes the view's rectangle and ends in RenderExtents.
    view.extentRect = {5, 1, 9, 5};
    manager->OnButtonUp(Ray(6, 1));
    ExpectExtent(1, 5, 1, 9, 5, "released");
    EXPECT_EQ(views.Codes(), (std::vector<int>{11, 31}));
    EXPECT_EQ(manager->Mode(), HandleMode::RenderExtents);
    EXPECT_EQ(manager->Handles().size(), 10u);
    EXPECT_EQ(manager->hints.Size(), 0u);
}

TEST_F(RenderExtentClientTest, TheExtentMenuTogglesTheLock) {
    manager->PickHandle(Ray(11, 1));
    view.pixel = {123, 45};
    view.answers = {OVM_RQManager::kCommandLockExtent, 0, OVM_RQManager::kCommandLockExtent};
    manager->OnRightClick(Ray(11, 1));
    ASSERT_EQ(view.menus.size(), 1u);
    const ContextMenu& menu = view.menus[0];
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(menu[0].text, "-- Render Extent South --");
    EXPECT_FALSE(menu[0].enabled);
    EXPECT_EQ(menu[0].id, 0);
    EXPECT_EQ(menu[1].text, "Lock Render Extents");
    EXPECT_TRUE(menu[1].enabled);
    EXPECT_FALSE(menu[1].checked);
    EXPECT_EQ(view.menuAt.x, 123);
    EXPECT_EQ(view.menuAt.y, 45);
    EXPECT_TRUE(view.menuCentred);
    EXPECT_EQ(Extent(1).flags, RenderExtent::kFlagLocked);
    EXPECT_EQ(Extent(0).flags, 0);
    EXPECT_EQ(manager->Mode(), HandleMode::RenderExtents);
    EXPECT_EQ(manager->Current(), 5);   // picked again after the rebuild

    // Dismissed: nothing changes; the menu now shows the lock.
    manager->OnRightClick(Ray(11, 1));
    EXPECT_TRUE(view.menus[1][1].checked);
    EXPECT_EQ(Extent(1).flags, RenderExtent::kFlagLocked);
    // Chosen again: unlocked, other flag bits kept.
    doc->WorldForTest().fields.extents[1].flags |= 0x10;
    manager->OnRightClick(Ray(11, 1));
    EXPECT_EQ(Extent(1).flags, 0x10);
    EXPECT_TRUE(views.hints.empty());
}

// Each change of the extents made here marks the world and is one undo step that gives the
// extents and the active one back.
TEST_F(RenderExtentClientTest, EveryExtentEditIsMarkedAndOneUndoStep) {
    struct Case {
        const char* what;
        std::function<void()> edit;
    };
    const Case cases[] = {
        {"body drag", [&] { Drag({1, 1}, {2, 1.5f}); }},
        {"corner drag", [&] { Drag({12, 2}, {13, 3}); }},
        {"activation", [&] {
             manager->PickHandle(Ray(11, 1));
             manager->OnDoubleClick(Ray(11, 1), 0);
         }},
        {"viewport", [&] {
             manager->SetMode(HandleMode::DefineViewport);
             view.press = {5, 5};
             manager->OnDrag(Ray(8, 6), 0);
             view.extentRect = {5, 5, 8, 6};
             manager->OnButtonUp(Ray(8, 6));
         }},
        {"lock from the menu", [&] {
             manager->PickHandle(Ray(2, 2));
             view.answers = {OVM_RQManager::kCommandLockExtent};
             manager->OnRightClick(Ray(2, 2));
         }},
    };
    auto state = [&] {
        std::vector<float> s{float(doc->WorldForTest().fields.activeExtent)};
        for (const RenderExtent& e : doc->WorldForTest().fields.extents) s.insert(s.end(), {e.x0, e.y0, e.x1, e.y1, float(e.flags)});
        return s;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager->SetMode(HandleMode::RenderExtents);
        doc->StartUndoHistory();
        doc->MarkSaved();
        const std::vector<float> before = state();
        c.edit();
        const std::vector<float> after = state();
        EXPECT_NE(after, before);
        EXPECT_TRUE(doc->IsModified());
        EXPECT_EQ(doc->UndoStepCount(), 1u);
        doc->OnUndo();
        EXPECT_EQ(state(), before);
        doc->OnRedo();
        EXPECT_EQ(state(), after);
    }
}
