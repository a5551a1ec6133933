// The graph editor view's model over a document: pointer mapping and projection, the resize
// rule, the world tabs, every row of the hint table, the hints it ignores, the characters and
// fitting the view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>

#include "core/HeadlessDocument.h"
#include "editor/WorkViewModel.h"
#include "editor/tests/EditorDocFixture.h"
#include "editor/tests/EditorTestWorld.h"

using namespace Tellurix;
using editortest::EditorBox;

namespace {

class WorkViewHints : public DocumentObserver {
public:
    void OnUpdate(DocumentObserver*, ViewHint hint, const HintObject*) override { codes.push_back(int(hint)); }
    std::vector<int> codes;
};

class WorkView : public editortest::WorkViewFixture {
protected:
    void SetUp() override {
        WorkViewFixture::SetUp();
        WorkViewWindowHooks hooks;
        hooks.invalidate = [this] { ++redraws; };
        hooks.cursorChanged = [this](DragMode m) { cursors.push_back(m); };
        view->SetWindowHooks(std::move(hooks));
        doc->AddObserver(&hints);
        inner.SetName("Ridge");
        other.SetName("Delta");
    }
    void TearDown() override {
        doc->RemoveObserver(&hints);
        WorkViewFixture::TearDown();
    }
    EditorBox* Box(IntPoint at) {
        auto* d = new EditorBox(1, 1, 0);
        d->SetPosition(at);
        doc->WorldForTest().AddDevice(d);
        return d;
    }
    void Send(ViewHint hint, Device* device = nullptr) {
        HintObject object;
        object.device = device;
        doc->UpdateAllViews(nullptr, hint, device ? &object : nullptr);
    }

    WorkViewHints hints;
    DeviceWorld inner, other;
    int redraws = 0;
    std::vector<DragMode> cursors;
};

TEST_F(WorkView, PointerMappingAndProjectionInvertEachOtherWithAndWithoutTabs) {
    for (bool withTabs : {false, true}) {
        if (withTabs) doc->OpenWorld(&inner);
        view->OnSize(401, 301);
        EXPECT_EQ(view->Area().clientHeight, withTabs ? 273 : 301);
        for (float zoom : {0.5f, 1.0f, 3.0f, 16.0f}) {
            view->SetZoom(zoom);
            view->SetOrigin({37, -12});
            const GraphProjection box = view->Projection();
            // The box's edges are the graph area's edges, the pan point at pixel (w/2, h/2).
            EXPECT_FLOAT_EQ(view->PixelToGraph(0, 0).x, 37 + box.left);
            EXPECT_FLOAT_EQ(view->PixelToGraph(401, 0).x, 37 + box.right);
            EXPECT_FLOAT_EQ(view->PixelToGraph(0, 0).y, -12 + box.top);
            EXPECT_FLOAT_EQ(view->PixelToGraph(0, float(view->Area().clientHeight)).y, -12 + box.bottom);
            EXPECT_EQ(view->MapPointer(200, view->Area().clientHeight / 2), (IntPoint{37, -12})) << zoom << withTabs;
            for (IntPoint p : {IntPoint{0, 0}, IntPoint{17, 250}, IntPoint{400, 272}, IntPoint{123, 5}}) {
                const FloatPoint g = view->PixelToGraph(float(p.x), float(p.y));
                const FloatPoint back = view->GraphToPixel(g);
                EXPECT_NEAR(back.x, p.x, 1e-3) << zoom;
                EXPECT_NEAR(back.y, p.y, 1e-3) << zoom;
                EXPECT_EQ(view->MapPointer(p.x, p.y), (IntPoint{int32_t(g.x), int32_t(g.y)}));
            }
        }
    }
}

TEST_F(WorkView, ResizeKeepsTheVisibleWidthOnlyOnceStarted) {
    view->OnSize(400, 300);
    view->SetZoom(1.0f);
    view->OnSize(800, 300);
    EXPECT_FLOAT_EQ(view->GetZoom(), 0.5f);
    view->OnSize(0, 300);
    EXPECT_FLOAT_EQ(view->GetZoom(), 0.5f);
    view->OnSize(400, 0);
    EXPECT_FLOAT_EQ(view->GetZoom(), 0.5f);
    // From a zero width nothing is scaled either; the zoom is not clamped.
    view->OnSize(400, 300);
    EXPECT_FLOAT_EQ(view->GetZoom(), 0.5f);
    view->OnSize(40000, 300);
    EXPECT_FLOAT_EQ(view->GetZoom(), 0.005f);

    doc->startupFinished = false;
    view->OnSize(100, 100);
    EXPECT_EQ(view->GetDrawingSize(), (IntPoint{40000, 300}));
}

TEST_F(WorkView, WorldLoadedBeforeAnySizeKeepsZoomAndPanAndForgetsTheRoutePoint) {
    Box({0, 0});
    view->SetZoom(3.0f);
    view->SetOrigin({5, 6});
    view->HoverForTest().routePoint = 4;
    Send(ViewHint::WorldLoaded);
    EXPECT_FLOAT_EQ(view->GetZoom(), 3.0f);
    EXPECT_EQ(view->GetOrigin(), (IntPoint{5, 6}));
    EXPECT_EQ(view->Hover().routePoint, -1);
    EXPECT_EQ(cursors.back(), DragMode::Idle);

    // With a size the world is fitted, and the selected device is kept in the selection.
    Device* far = Box({1000, 400});
    doc->SetSelectedDevice(far);
    view->OnSize(400, 300);
    view->HoverForTest().routePoint = 0;
    Send(ViewHint::WorldLoaded);
    EXPECT_EQ(view->GetOrigin(), (IntPoint{500, 200}));
    EXPECT_FLOAT_EQ(view->GetZoom(), (1000.0f + 128) / 400);
    EXPECT_EQ(view->Selection(), std::vector<Device*>{far});
    EXPECT_EQ(view->Hover().routePoint, -1);
}

TEST_F(WorkView, WorldTabsAndTheRightClickRule) {
    view->OnSize(400, 300);
    EXPECT_FALSE(view->Tabs().shown);
    doc->OpenWorld(&inner);
    doc->OpenWorld(&other);
    EXPECT_EQ(view->Tabs().names, (std::vector<std::string>{"(Top-Level)", "Ridge", "Delta"}));
    EXPECT_TRUE(view->Tabs().shown);
    EXPECT_EQ(view->TabHeight(), 28);
    EXPECT_EQ(view->Tabs().selected, 2);
    EXPECT_EQ(view->GetDrawingSize(), (IntPoint{400, 272}));

    // A tab change: the world becomes active; a selected device is cleared with hint 20.
    Device* d = Box({0, 0});
    doc->SetSelectedDevice(d);
    hints.codes.clear();
    view->OnTabSelChange(0);
    EXPECT_EQ(doc->ActiveWorldIndex(), 0);
    EXPECT_EQ(doc->GetSelectedDevice(), nullptr);
    EXPECT_EQ(hints.codes, (std::vector<int>{20, 51}));
    EXPECT_TRUE(view->Selection().empty());

    // "(Top-Level)" and empty space close nothing.
    view->OnTabRightClick(0);
    view->OnTabRightClick(-1);
    view->OnTabRightClick(3);
    EXPECT_EQ(doc->WorldStack().size(), 3u);
    view->OnTabRightClick(1);
    EXPECT_EQ(view->Tabs().names, (std::vector<std::string>{"(Top-Level)", "Delta"}));
    view->OnTabRightClick(1);
    EXPECT_FALSE(view->Tabs().shown);
    EXPECT_EQ(view->TabHeight(), 0);
    EXPECT_TRUE(view->Tabs().names.empty());
    EXPECT_EQ(view->GetDrawingSize(), (IntPoint{400, 300}));
}

TEST_F(WorkView, EveryRowOfTheHintTable) {
    view->OnSize(400, 300);
    EditorBox* a = Box({0, 0});
    EditorBox* b = Box({200, 0});
    ASSERT_TRUE(a->Outputs()[0]->Connect(b->Inputs()[0]));
    doc->WorldForTest().fields.groups.push_back(DeviceGroup{});
    view->Refresh(true);
    ASSERT_EQ(view->Wires().Wires().size(), 1u);

    // Hover and selection state a hint may clear.
    auto dirty = [&] {
        view->AssignSelection({a});
        view->SelectGroup(0);
        view->HoverForTest().device = b;
        view->HoverForTest().wire = const_cast<WireShape*>(&view->Wires().Wires()[0]);
        view->HoverForTest().segment = 2;
        view->HoverForTest().routePoint = 0;
        redraws = 0;
    };
    for (ViewHint h : {ViewHint::GraphEdited, ViewHint::GroupsChanged, ViewHint::DeviceRenamed, ViewHint::BuildDone,
                       ViewHint::DeviceOutputChanged, ViewHint::PreviewLockChanged}) {
        dirty();
        Send(h);
        EXPECT_EQ(view->Hover().wire, nullptr) << int(h);   // rebuilt
        EXPECT_EQ(view->Hover().segment, -1) << int(h);
        EXPECT_EQ(view->Hover().routePoint, -1) << int(h);
        EXPECT_EQ(view->Selection(), std::vector<Device*>{a}) << int(h);
        EXPECT_EQ(view->Wires().Wires()[0].flags & WireShape::kSelected, WireShape::kSelected) << int(h);
        EXPECT_EQ(view->SelectedGroup(), 0) << int(h);
        EXPECT_EQ(redraws, 1) << int(h);
    }

    dirty();
    Send(ViewHint::WorldSettingsChanged);
    EXPECT_EQ(redraws, 1);
    EXPECT_NE(view->Hover().wire, nullptr);

    dirty();
    Send(ViewHint::DevicesAdded);
    EXPECT_TRUE(view->Selection().empty());
    EXPECT_EQ(view->SelectedGroup(), -1);
    EXPECT_EQ(view->Hover().device, nullptr);
    EXPECT_EQ(view->Hover().wire, nullptr);
    EXPECT_EQ(view->Wires().Wires()[0].flags & WireShape::kSelected, 0);

    // An undo keeps the selection of devices still in the world, and the group.
    dirty();
    Send(ViewHint::UndoApplied);
    EXPECT_EQ(view->Selection(), std::vector<Device*>{a});
    EXPECT_EQ(view->SelectedGroup(), 0);
    EXPECT_EQ(view->Hover().device, nullptr);
    EXPECT_EQ(view->Hover().wire, nullptr);
    EXPECT_EQ(view->Hover().segment, -1);
    EXPECT_EQ(view->Hover().routePoint, -1);

    // The document choosing a device alone (hint 20): the selection is it.
    dirty();
    doc->SetSelectedDevice(b);
    EXPECT_EQ(view->Selection(), std::vector<Device*>{b});
    EXPECT_EQ(view->Hover().wire, nullptr);
    doc->SetSelectedDevice(nullptr);
    EXPECT_TRUE(view->Selection().empty());

    // 42, 43, 44: dependents of aspects 1, 4 and 2 falsified; the previews restart (31).
    const struct {
        ViewHint hint;
        int aspect;
    } light[] = {{ViewHint::LightChanged, 1}, {ViewHint::ColorTableChanged, 4}, {ViewHint::WaterChanged, 2}};
    for (const auto& c : light) {
        for (int aspect : {c.aspect, 99}) {
            b->dependsOn = aspect;
            hints.codes.clear();
            Send(c.hint);
            const bool restarted = std::count(hints.codes.begin(), hints.codes.end(), 31) == 1;
            EXPECT_EQ(restarted, aspect == c.aspect) << int(c.hint) << " " << aspect;
        }
    }
    b->dependsOn = 0;

    dirty();
    view->SetDragMode(DragMode::RubberBand);
    cursors.clear();
    Send(ViewHint::WorldTabsChanged);
    EXPECT_EQ(view->SelectedGroup(), -1);
    EXPECT_TRUE(view->Selection().empty());
    EXPECT_EQ(view->GetDragMode(), DragMode::Idle);
    EXPECT_EQ(cursors, std::vector<DragMode>{DragMode::Idle});
    EXPECT_EQ(view->Hover().routePoint, -1);
    // Fitted by the selection it held: device a alone (128 / 300 clamped).
    EXPECT_EQ(view->GetOrigin(), (IntPoint{0, 0}));
    EXPECT_FLOAT_EQ(view->GetZoom(), 0.5f);
}

TEST_F(WorkView, IgnoredHintsChangeNothing) {
    view->OnSize(400, 300);
    EditorBox* a = Box({0, 0});
    EditorBox* b = Box({200, 0});
    ASSERT_TRUE(a->Outputs()[0]->Connect(b->Inputs()[0]));
    view->Refresh(true);
    view->AssignSelection({a});
    view->HoverForTest().wire = const_cast<WireShape*>(&view->Wires().Wires()[0]);
    view->HoverForTest().segment = 1;
    view->HoverForTest().routePoint = 0;
    view->SetZoom(2.0f);
    view->SetOrigin({3, 4});
    redraws = 0;
    cursors.clear();
    for (ViewHint h : {ViewHint::ExtentChanged, ViewHint::PreviewsRestarted, ViewHint::DeviceChanged,
                       ViewHint::PreferencesRead, ViewHint::StartUp}) {
        Send(h, a);
        EXPECT_EQ(view->Selection(), std::vector<Device*>{a}) << int(h);
        EXPECT_EQ(view->Hover().wire, &view->Wires().Wires()[0]) << int(h);
        EXPECT_EQ(view->Hover().segment, 1) << int(h);
        EXPECT_EQ(view->Hover().routePoint, 0) << int(h);
        EXPECT_FLOAT_EQ(view->GetZoom(), 2.0f);
        EXPECT_EQ(view->GetOrigin(), (IntPoint{3, 4}));
    }
    EXPECT_EQ(redraws, 0);
    EXPECT_TRUE(cursors.empty());
}

TEST_F(WorkView, CharactersToggleParamPortsPreviewLockAndFit) {
    view->OnSize(400, 300);
    const bool before = host.appImpl.showParamPorts;
    view->OnChar('`');
    EXPECT_NE(host.appImpl.showParamPorts, before);
    EXPECT_EQ(doc->prefs.showParamPorts, !before);
    view->OnChar('`');
    EXPECT_EQ(host.appImpl.showParamPorts, before);
    EXPECT_EQ(doc->prefs.showParamPorts, before);

    // "f": locks the document's selected device while the view has a selection; with none
    // it releases the lock even though a device is selected.
    EditorBox* a = Box({0, 0});
    EditorBox* b = Box({1200, 600});
    doc->SetSelectedDevice(a);
    ASSERT_EQ(view->Selection(), std::vector<Device*>{a});
    hints.codes.clear();
    view->OnChar('f');
    EXPECT_EQ(doc->GetPreviewLockedDevice(), a);
    EXPECT_EQ(hints.codes, std::vector<int>{35});
    view->OnChar('f');   // the same device again: released
    EXPECT_EQ(doc->GetPreviewLockedDevice(), nullptr);
    view->OnChar('f');
    view->ClearSelection();
    view->OnChar('f');
    EXPECT_EQ(doc->GetPreviewLockedDevice(), nullptr);

    // Space with nothing selected fits all devices and groups, and again right after.
    DeviceGroup g;
    g.x0 = -400;
    g.y0 = -100;
    g.x1 = -300;
    g.y1 = 0;
    doc->WorldForTest().fields.groups.push_back(g);
    const float all = std::max((1600.0f + 128) / 400, (700.0f + 128) / 300);
    for (int press = 0; press < 2; ++press) {
        view->OnChar(' ');
        EXPECT_FLOAT_EQ(view->GetZoom(), all) << press;
        EXPECT_EQ(view->GetOrigin(), (IntPoint{400, 250})) << press;
    }
    // With a selection: the selection, then (the same zoom again) everything.
    view->AssignSelection({a, b});
    view->OnChar(' ');
    EXPECT_FLOAT_EQ(view->GetZoom(), (1200.0f + 128) / 400);
    EXPECT_EQ(view->GetOrigin(), (IntPoint{600, 300}));
    view->OnChar(' ');
    EXPECT_FLOAT_EQ(view->GetZoom(), all);
    EXPECT_EQ(view->GetOrigin(), (IntPoint{400, 250}));
    // The selected group, mode 1.
    view->ClearSelection();
    view->SelectGroup(0);
    view->OnChar(' ');
    EXPECT_FLOAT_EQ(view->GetZoom(), 228.0f / 300);
    EXPECT_EQ(view->GetOrigin(), (IntPoint{-350, -50}));
    // Integer pan: (-401 + 0) / 2 truncates toward zero.
    doc->WorldForTest().fields.groups[0].x0 = -401;
    view->SetZoom(1.0f);
    view->OnChar(' ');
    EXPECT_EQ(view->GetOrigin().x, -350);
}

TEST_F(WorkView, HoveredRoutePointIsRangeChecked) {
    view->HoverForTest().routePoint = 3;
    EXPECT_EQ(view->HoveredRoutePoint(), -1);
    doc->WorldForTest().AddRoutePoint({0, 0});
    view->HoverForTest().routePoint = 0;
    EXPECT_EQ(view->HoveredRoutePoint(), 0);
    // A tab switched without a pointer move: the index of the old world is gone.
    doc->OpenWorld(&inner);
    EXPECT_EQ(view->HoveredRoutePoint(), -1);
    EXPECT_EQ(view->Hover().routePoint, -1);
}

} // namespace

namespace {

class WorkViewFrame : public DocumentFrame {
public:
    explicit WorkViewFrame(WorkViewModel* view) : view(view) {}
    void ShowView(int) override {}
    void NoteRecentDevice(const char*) override {}
    void ShowDeviceInLayout(Device*) override {}
    void SetTitle(const std::string&) override {}
    bool ChooseOpenFile(const char*, const char*, const char*, std::string&) override { return false; }
    GraphEditorView* GetGraphEditor() override { return view; }
    WorkViewModel* view;
};

TEST_F(WorkView, WorldFileKeepsTheViewOriginAndZoom) {
    WorkViewFrame frame(view.get());
    doc->SetFrame(&frame);
    view->SetOrigin({-70, 45});
    view->SetZoom(2.5f);
    std::stringstream file(std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(doc->WriteWorldFile(file, ""));

    // Read back into a view that has no size yet (a world opened from the command line):
    // the stored origin and zoom stay, as hint 8 cannot fit without a size.
    view->SetOrigin({0, 0});
    view->SetZoom(1.0f);
    file.seekg(0);
    ASSERT_TRUE(doc->ReadWorldFile(file, ""));
    EXPECT_EQ(view->GetOrigin(), (IntPoint{-70, 45}));
    EXPECT_FLOAT_EQ(view->GetZoom(), 2.5f);
    EXPECT_EQ(doc->GetStoredView().origin, (IntPoint{-70, 45}));

    // Without a view the document keeps them for the next save.
    doc->SetFrame(nullptr);
    file.seekg(0);
    doc->SetStoredView(doc->GetStoredView().origin, 1.0f);
    ASSERT_TRUE(doc->ReadWorldFile(file, ""));
    EXPECT_FLOAT_EQ(doc->GetStoredView().zoom, 2.5f);

    // An import selects the devices it added.
    doc->SetFrame(&frame);
    Device* only = Box({0, 0});
    view->SelectDevices({only});
    EXPECT_EQ(view->Selection(), std::vector<Device*>{only});
    doc->SetFrame(nullptr);
}

} // namespace
