// The handle manager over device clients and device origins: what each mode collects, the
// pick rules, drags by mode, what a release and a double click report, the right click, and
// the status hints.
#include <cstring>

#include "layouteditor/modeltests/LayoutModelTestSupport.h"

using namespace Tellurix;
using namespace layouttest;

namespace {

class HandleManagerTest : public ManagerFixture {};

std::vector<int> Codes(const apptest::RecordingObserver& views) { return views.Codes(); }

} // namespace

TEST_F(HandleManagerTest, ModesCollectTheirHandles) {
    auto* origin = Add(new LayoutTestDevice(true), false);
    origin->originX = 2.0f;
    origin->originY = 3.0f;
    std::strcpy(origin->name, "Ridge");
    Add(new LayoutTestDevice(false), false);   // neither client nor origin
    auto* both = Add(new ClientDevice(true), true);
    both->client.list = {RectHandle(0, 0, 0, 1, 1), PointHandle(1, 1, 1)};

    EXPECT_EQ(manager->Mode(), HandleMode::Navigate);
    manager->RebuildHandles();
    EXPECT_TRUE(manager->Handles().empty());

    // The selected device alone; with a client and a coordinate input only the client counts.
    manager->SetMode(HandleMode::DeviceEdit);
    ASSERT_EQ(manager->Clients().size(), 1u);
    EXPECT_EQ(manager->Clients()[0].kind, OVM_RQManager::ClientEntry::Client);
    EXPECT_EQ(manager->Clients()[0].client, &both->client);
    ASSERT_EQ(manager->Handles().size(), 2u);
    EXPECT_EQ(manager->Handles()[1].client, &both->client);
    EXPECT_FALSE(manager->Handles()[1].isOrigin);

    // Every device of the active world in list order.
    manager->showAllDevices = true;
    manager->RebuildHandles();
    ASSERT_EQ(manager->Clients().size(), 3u);
    EXPECT_EQ(manager->Clients()[0].kind, OVM_RQManager::ClientEntry::Origin);
    EXPECT_EQ(manager->Clients()[0].device, origin);
    EXPECT_EQ(manager->Clients()[1].kind, OVM_RQManager::ClientEntry::Nothing);
    EXPECT_EQ(manager->Clients()[1].client, nullptr);
    ASSERT_EQ(manager->Handles().size(), 3u);
    const OVM_RQManager::HandleEntry& o = manager->Handles()[0];
    EXPECT_TRUE(o.isOrigin);
    EXPECT_EQ(o.device, origin);
    EXPECT_EQ(o.handle.kind, LayoutHandle::Point);
    EXPECT_EQ(o.handle.index, -1);
    EXPECT_EQ(o.handle.flags, 3);
    EXPECT_EQ(o.handle.x, 2.0f);
    EXPECT_EQ(o.handle.y, 3.0f);

    // The world's extents, five handles each.
    manager->SetMode(HandleMode::RenderExtents);
    ASSERT_EQ(manager->Clients().size(), 1u);
    EXPECT_EQ(manager->Clients()[0].client, manager.get());
    EXPECT_EQ(manager->Handles().size(), 10u);
    manager->SetMode(HandleMode::DefineViewport);
    EXPECT_TRUE(manager->Handles().empty());

    // What the document's show-device-in-layout asks: DeviceEdit for the selection alone.
    manager->showAllDevices = true;
    manager->ResetEditState();
    EXPECT_EQ(manager->Mode(), HandleMode::DeviceEdit);
    EXPECT_FALSE(manager->showAllDevices);
    EXPECT_EQ(manager->Handles().size(), 2u);
    EXPECT_EQ(manager->Current(), -1);
}

TEST_F(HandleManagerTest, PickRules) {
    auto* d = Add(new ClientDevice(), true);
    d->client.list = {
        RectHandle(0, 0, 0, 10, 10),
        RectHandle(1, 2, 2, 6, 6),     // overlaps the first: the later one wins
        PointHandle(2, 5.0f, 5.0f),
        PointHandle(3, 5.1f, 5.1f),    // within the radius of the same point: the first wins
        PointHandle(4, 8.0f, 8.0f),    // inside the first rectangle: the point wins
    };
    manager->SetMode(HandleMode::DeviceEdit);
    struct Case {
        float x, y;
        int expect;
        const char* what;
    } cases[] = {
        {1.0f, 1.0f, 0, "inside the first rectangle only"},
        {3.0f, 3.0f, 1, "the last of overlapping rectangles"},
        {5.05f, 5.05f, 2, "the first of two point handles within the radius"},
        {5.25f, 5.25f, 3, "only the second within the radius"},
        {8.1f, 7.9f, 4, "a point handle inside a rectangle"},
        {8.25f, 8.0f, 0, "beyond the radius: the rectangle around it"},
        {10.0f, 10.0f, 0, "a rectangle's edge is inside"},
        {11.0f, 11.0f, -1, "outside everything"},
    };
    for (const Case& c : cases) {
        manager->PickHandle(Ray(c.x, c.y));
        EXPECT_EQ(manager->Current(), c.expect) << c.what;
    }
    // The radius is min(zoom, 8) x 0.04.
    view.zoom = 100.0f;
    manager->PickHandle(Ray(8.3f, 8.0f));
    EXPECT_EQ(manager->Current(), 4);
    view.zoom = 1.0f;
    manager->PickHandle(Ray(8.05f, 8.0f));
    EXPECT_EQ(manager->Current(), 0);
}

TEST_F(HandleManagerTest, HoversPushAndPopTheHints) {
    auto* origin = Add(new LayoutTestDevice(true), false);
    std::strcpy(origin->name, "Ridge %s");   // the name is text, never a format
    origin->originX = 20.0f;
    origin->originY = 20.0f;
    auto* d = Add(new ClientDevice(), true);
    d->client.list = {RectHandle(0, 0, 0, 4, 4), PointHandle(1, 4, 4), PointHandle(2, 0, 4)};
    d->client.hintTexts = {"body", "corner"};   // handle 2 has none
    manager->showAllDevices = true;
    manager->SetMode(HandleMode::DeviceEdit);
    EXPECT_EQ(manager->hints.Top(), OVM_RQManager::kDefaultHint);
    status.clear();

    manager->PickHandle(Ray(8, 8));    // nothing, nothing before: no change
    manager->PickHandle(Ray(1, 1));    // body
    manager->PickHandle(Ray(2, 2));    // still the body: no change
    manager->PickHandle(Ray(4, 4));    // corner
    manager->PickHandle(Ray(0, 4));    // the hintless handle
    manager->PickHandle(Ray(20, 20));  // the origin
    manager->PickHandle(Ray(8, 8));    // away
    const std::string def = OVM_RQManager::kDefaultHint;
    const std::string origins =
        "Ridge %s: Drag to adjust the origin, Ctrl+Click to select for viewing, or Double Click to set properties.";
    EXPECT_EQ(status, (std::vector<std::string>{"body", def, "corner", def, "", def, origins, def}));
    EXPECT_EQ(manager->hints.Size(), 0u);

    // A rebuild while a handle is current takes its hint away.
    manager->PickHandle(Ray(1, 1));
    EXPECT_EQ(manager->hints.Size(), 1u);
    manager->RebuildHandles();
    EXPECT_EQ(manager->hints.Size(), 0u);
    EXPECT_EQ(manager->Current(), -1);
}

TEST_F(HandleManagerTest, DragsWithoutAHandleDoNothingButNavigatePans) {
    auto* d = Add(new ClientDevice(), true);
    d->client.list = {RectHandle(0, 0, 0, 1, 1)};
    view.camera = {3.0f, 4.0f};
    view.press = {20.0f, 20.0f};
    for (HandleMode m : {HandleMode::DeviceEdit, HandleMode::RenderExtents}) {
        manager->SetMode(m);
        manager->PickHandle(Ray(20, 20));
        ASSERT_EQ(manager->Current(), -1);
        manager->OnDrag(Ray(21, 22), 0);
        manager->OnButtonUp(Ray(21, 22));
        EXPECT_EQ(view.camera.x, 3.0f);
        EXPECT_EQ(view.camera.y, 4.0f);
        EXPECT_EQ(view.stops, 0);
    }
    EXPECT_TRUE(d->client.moves.empty());
    ExpectExtent(0, 0, 0, 4, 4, "no extent moved");
    EXPECT_TRUE(views.hints.empty());

    // Navigate: the point grabbed at the press stays under the cursor through the drag.
    manager->SetMode(HandleMode::Navigate);
    view.flying = true;
    const IntPoint pressPixel{420, 310};
    view.press = view.Ground(pressPixel);
    const FloatPoint grabbed = view.press;
    for (IntPoint p : {IntPoint{450, 300}, IntPoint{500, 250}, IntPoint{380, 390}}) {
        const FloatPoint under = view.Ground(p);
        manager->OnDrag(Ray(under.x, under.y), 0);
        const FloatPoint now = view.Ground(p);
        EXPECT_NEAR(now.x, grabbed.x, 1e-5f);
        EXPECT_NEAR(now.y, grabbed.y, 1e-5f);
    }
    EXPECT_FALSE(view.flying);
}

TEST_F(HandleManagerTest, ClientDragsByHandleKindAndModifiers) {
    auto* d = Add(new ClientDevice(), true);
    d->client.list = {RectHandle(7, 0, 0, 4, 4), PointHandle(8, 4, 4, LayoutHandle::kFlagAbsolute)};
    manager->SetMode(HandleMode::DeviceEdit);
    view.movement = {0.25f, -0.5f};

    manager->PickHandle(Ray(1, 1));
    manager->OnDrag(Ray(1.25f, 0.5f), OVM_RQManager::kMouseShift);
    manager->PickHandle(Ray(4, 4));
    manager->OnDrag(Ray(5, 6), OVM_RQManager::kMouseCtrl | OVM_RQManager::kMouseShift);
    ASSERT_EQ(d->client.moves.size(), 2u);
    const ScriptedClient::Move& rel = d->client.moves[0];
    EXPECT_EQ(rel.handle, 7);   // the handle's own index
    EXPECT_EQ(rel.event, LayoutUIClient::kEventDrag);
    EXPECT_EQ(rel.x, 0.25f);    // the movement since the last mouse message
    EXPECT_EQ(rel.y, -0.5f);
    EXPECT_EQ(rel.modifiers, LayoutUIClient::kModifierShift);
    const ScriptedClient::Move& abs = d->client.moves[1];
    EXPECT_EQ(abs.handle, 8);
    EXPECT_EQ(abs.event, LayoutUIClient::kEventMoveTo);
    EXPECT_EQ(abs.x, 5.0f);     // the cursor's position
    EXPECT_EQ(abs.y, 6.0f);
    EXPECT_EQ(abs.modifiers, LayoutUIClient::kModifierShift | LayoutUIClient::kModifierCtrl);
    EXPECT_TRUE(manager->changed);
}

// Every drag that started on a handle reports its device changed on release, even when the
// client moved nothing: the view sets the flag when the drag starts. The device's results are
// dropped and the document is marked modified.
TEST_F(HandleManagerTest, DeviceEditReleaseReportsTheDeviceChanged) {
    auto* origin = Add(new LayoutTestDevice(true), false);
    auto* d = Add(new ClientDevice(), true);
    d->client.list = {RectHandle(0, 0, 0, 4, 4)};
    d->client.answer = false;
    manager->SetMode(HandleMode::DeviceEdit);

    struct Step {
        Device* device;
        FloatPoint at;
    };
    for (const Step& s : {Step{d, {1, 1}}, Step{origin, {9, 9}}}) {
        SCOPED_TRACE(s.device == d ? "client handle" : "origin handle");
        if (s.device == origin) {
            manager->showAllDevices = true;
            manager->RebuildHandles();
        }
        MarkBuilt(s.device);
        doc->MarkSaved();
        views.hints.clear();
        auto* test = static_cast<LayoutTestDevice*>(s.device);
        const int changesBefore = test->changes;
        origin->originX = origin->originY = 9.0f;
        manager->RebuildHandles();

        manager->PickHandle(Ray(s.at.x, s.at.y));
        ASSERT_NE(manager->Current(), -1);
        manager->changed = true;   // the view, as the drag starts
        manager->OnDrag(Ray(s.at.x + 0.5f, s.at.y + 0.5f), 0);
        manager->OnButtonUp(Ray(s.at.x + 0.5f, s.at.y + 0.5f));

        ASSERT_EQ(Codes(views), (std::vector<int>{22, 32}));
        EXPECT_EQ(views.hints[0].device, s.device);
        EXPECT_EQ(test->changes, changesBefore + 1);
        EXPECT_EQ(BuiltState(s.device), RESULT_NOT_BUILT);
        EXPECT_TRUE(doc->IsModified());
        EXPECT_FALSE(manager->changed);
        EXPECT_NE(manager->Current(), -1);   // picked again after the rebuild
    }
    // The origin moved with the cursor.
    EXPECT_EQ(origin->originX, 9.5f);
    EXPECT_EQ(origin->originY, 9.5f);

    // A release without a current handle reports nothing.
    views.hints.clear();
    manager->PickHandle(Ray(30, 30));
    manager->changed = true;
    manager->OnButtonUp(Ray(30, 30));
    EXPECT_TRUE(views.hints.empty());
}

TEST_F(HandleManagerTest, DoubleClicks) {
    auto* origin = Add(new LayoutTestDevice(true), false);
    origin->originX = origin->originY = 9.0f;
    auto* d = Add(new ClientDevice(), true);
    d->client.list = {RectHandle(0, 0, 0, 4, 4), PointHandle(1, 4, 4, 3)};
    manager->showAllDevices = true;
    manager->SetMode(HandleMode::DeviceEdit);

    // An origin opens the device's parameters.
    manager->PickHandle(Ray(9, 9));
    manager->OnDoubleClick(Ray(9, 9), 0);
    EXPECT_EQ(origin->edits, 1);
    ASSERT_EQ(Codes(views), (std::vector<int>{22}));
    EXPECT_EQ(views.hints[0].device, origin);

    // An absolute handle takes no double click.
    views.hints.clear();
    manager->PickHandle(Ray(4, 4));
    manager->OnDoubleClick(Ray(4, 4), 0);
    EXPECT_TRUE(d->client.moves.empty());

    // Another handle gets the event at the cursor; a change is reported with the device.
    manager->PickHandle(Ray(1, 2));
    manager->OnDoubleClick(Ray(1, 2), OVM_RQManager::kMouseShift);
    ASSERT_EQ(d->client.moves.size(), 1u);
    EXPECT_EQ(d->client.moves[0].event, LayoutUIClient::kEventDoubleClick);
    EXPECT_EQ(d->client.moves[0].x, 1.0f);
    EXPECT_EQ(d->client.moves[0].y, 2.0f);
    EXPECT_EQ(d->client.moves[0].modifiers, LayoutUIClient::kModifierShift);
    ASSERT_EQ(Codes(views), (std::vector<int>{22}));
    EXPECT_EQ(views.hints[0].device, d);
    EXPECT_FALSE(manager->changed);   // reported here, not again on a later release
    views.hints.clear();
    d->client.answer = false;
    manager->OnDoubleClick(Ray(1, 2), 0);
    EXPECT_TRUE(views.hints.empty());

    // Navigate flies to the point, keeping the zoom (at least the smallest one).
    manager->SetMode(HandleMode::Navigate);
    view.zoom = 0.001f;
    manager->OnDoubleClick(Ray(6, 7), 0);
    EXPECT_TRUE(view.flying);
    EXPECT_EQ(view.flyTarget.x, 6.0f);
    EXPECT_EQ(view.flyTarget.y, 7.0f);
    EXPECT_FLOAT_EQ(view.flyZoom, 0.00625f);
    view.zoom = 3.0f;
    manager->OnDoubleClick(Ray(6, 7), 0);
    EXPECT_FLOAT_EQ(view.flyZoom, 3.0f);
}

TEST_F(HandleManagerTest, RightClickOutsideAnExtentReturnsToNavigate) {
    auto* d = Add(new ClientDevice(), true);
    d->client.list = {RectHandle(0, 0, 0, 4, 4)};
    for (HandleMode m : {HandleMode::DeviceEdit, HandleMode::RenderExtents, HandleMode::DefineViewport}) {
        manager->SetMode(m);
        manager->PickHandle(Ray(1, 1));   // in DeviceEdit the device's own body: still no menu
        manager->OnRightClick(Ray(1, 1));
        EXPECT_EQ(manager->Mode(), m == HandleMode::RenderExtents ? HandleMode::RenderExtents : HandleMode::Navigate);
        manager->SetMode(HandleMode::RenderExtents);
        manager->PickHandle(Ray(30, 30));
        manager->OnRightClick(Ray(30, 30));
        EXPECT_EQ(manager->Mode(), HandleMode::Navigate);
        EXPECT_TRUE(manager->Handles().empty());
    }
    EXPECT_EQ(view.menus.size(), 1u);   // only on the extent in RenderExtents
    // The define-viewport hint left with its mode.
    EXPECT_EQ(manager->hints.Size(), 0u);
    EXPECT_EQ(manager->hints.Top(), OVM_RQManager::kDefaultHint);
}
