// The graph editor's mouse, keys and commands through synthetic events: the drag threshold,
// zoom limits, panning, the right-click dispatch and its menus, deleting (macros with open
// worlds among them), the clipboard, bypass, the macro conversion, Tab and the port preview.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "buildengine/macro/DeviceFile.h"
#include "buildengine/macro/MacroDev.h"
#include "buildengine/macro/MacroTypes.h"
#include "buildengine/tests/MacroTestDevices.h"
#include "core/HeadlessDocument.h"
#include "core/platform/MessageBoxCodes.h"
#include "editor/WorkViewController.h"
#include "editor/tests/EditorDocFixture.h"
#include "editor/tests/EditorTestWorld.h"

using namespace Tellurix;
using editortest::EditorBox;

namespace {

// Copies the span into a vector, because std::span has no operator== and EXPECT_EQ needs one to
// compare a world's device list with an expected list, order included.
std::vector<Device*> Listed(std::span<Device* const> devices) { return {devices.begin(), devices.end()}; }

// A device whose permanence and command list a test can change after the box is already in the
// world. The overrides read the public fields at each call, so a menu built afterwards follows the
// new values.
class ControllerBox : public EditorBox {
public:
    ControllerBox(int in, int out) : EditorBox(in, out, 0) {}
    bool IsPermanent() const override { return permanent; }
    int GetCommandCount() const override { return commandNames; }
    // The index is ignored, so the number of "Reseed" entries in a menu equals commandNames.
    const char* GetCommandName(int) const override { return "Reseed"; }
    bool RunCommand(int i) override {
        // Keeps the index the device receives, not the command id. Menu id 34000 arrives here as
        // 0.
        ran.push_back(i);
        return true;
    }
    bool permanent = false;
    int commandNames = 0;
    std::vector<int> ran;
};

// Records what the controller asks of its window and answers from fields the test fills in
// beforehand, so a menu "opens" and "closes" within a single call.
class ControllerWindow : public WorkViewWindow {
public:
    void CaptureMouse() override { ++captures; }
    void ReleaseMouse() override { ++releases; }
    // Stores a copy of the menu, so a test can read its items after the controller has dropped its
    // own. The order matters: the shared flag is sampled and whileOpen runs before the choice is
    // returned, which puts both inside the time the controller regards the menu as open.
    int ShowMenu(const WorkViewMenu& menu, int, int, bool isCentred) override {
        shown.push_back(menu);
        centred.push_back(isCentred);
        sharedFlagWhileOpen = WorkViewController::MenuOpen();
        // Calling an empty std::function throws, and most tests leave this one unset.
        if (whileOpen) whileOpen();
        return choice;
    }
    void EditGroup(int group) override { edited.push_back(group); }
    bool IsVisibleAndFocused() const override { return focused; }
    int captures = 0, releases = 0, choice = 0;
    // Focus defaults to true because command 173 does nothing without it. The focus test turns it
    // off on purpose.
    bool focused = true, sharedFlagWhileOpen = false;
    std::function<void()> whileOpen;
    std::vector<WorkViewMenu> shown;
    std::vector<bool> centred;
    std::vector<int> edited;
};

// Only the view switches are recorded. The other calls do nothing, the file chooser answers as if
// cancelled, and there is no graph editor to return.
class ControllerFrame : public DocumentFrame {
public:
    void ShowView(int kind) override { views.push_back(kind); }
    void NoteRecentDevice(const char*) override {}
    void ShowDeviceInLayout(Device*) override {}
    void SetTitle(const std::string&) override {}
    bool ChooseOpenFile(const char*, const char*, const char*, std::string&) override { return false; }
    GraphEditorView* GetGraphEditor() override { return nullptr; }
    std::vector<int> views;
};

class ControllerBar : public PartsBarButtons {
public:
    void UncheckButton(int32_t command) override { unchecked.push_back(command); }
    std::vector<int32_t> unchecked;
};

// Logs the document's notifications in the order they arrive. The two vectors grow together, so
// devices[i] belongs to codes[i] as long as a test clears both or reads only the codes.
class ControllerHints : public DocumentObserver {
public:
    void OnUpdate(DocumentObserver*, ViewHint hint, const HintObject* object) override {
        codes.push_back(int(hint));
        // A hint without an object still pushes a null entry. Skipping it would shift the later
        // devices against their codes.
        devices.push_back(object ? object->device : nullptr);
    }
    int Count(ViewHint hint) const { return int(std::count(codes.begin(), codes.end(), int(hint))); }
    std::vector<int> codes;
    std::vector<Device*> devices;
};

// Flattens one menu level to its texts, with "-" for a separator, so that order and grouping can
// be compared in one expectation. Submenus are not entered: their parent appears as a single line.
std::vector<std::string> ControllerMenuTexts(const WorkViewMenu& menu) {
    std::vector<std::string> texts;
    for (const WorkViewMenuItem& item : menu) texts.push_back(item.separator ? "-" : item.text);
    return texts;
}

// Searches the top level only and returns null when the id is absent. The pointer refers into the
// menu passed in, so that menu must be kept in a variable for as long as the item is used.
const WorkViewMenuItem* ControllerMenuItem(const WorkViewMenu& menu, int id) {
    for (const WorkViewMenuItem& item : menu)
        if (item.id == id) return &item;
    return nullptr;
}

// Joins a real document and view to the recording window, frame, parts bar and observer. Tests
// drive the controller with pixel events or command ids, then read the effects from the view, the
// world and the recorders.
class WorkViewControl : public editortest::WorkViewFixture {
protected:
    // The order keeps the recorders free of start-up noise: the observer is added once the view
    // and controller exist, and the message box log is cleared last, since tests compare that log
    // as a whole. Snapping is off so that exact coordinates, such as a paste offset of 16, are not
    // moved to a grid.
    void SetUp() override {
        OpenDocument();
        doc->prefs.snapToGrid = false;
        doc->SetFrame(&frame);
        OpenView();
        view->partsBar = &bar;
        view->OnSize(400, 300);   // zoom 1: a pixel is a graph unit, pixel (200, 150) is (0, 0)
        control = std::make_unique<WorkViewController>(*view, *doc, window);
        doc->AddObserver(&hints);
        ui.boxTexts.clear();
    }
    // The observer is a member of this fixture, so the document must forget it, and the controller
    // must go, before the base class takes down the document and view. The preview flag and the
    // macro prototype are static to WorkViewController and would otherwise carry over into the
    // next test.
    void TearDown() override {
        doc->RemoveObserver(&hints);
        control.reset();
        WorkViewController::portPreview = false;
        WorkViewController::DropPrototype();
        WorkViewFixture::TearDown();
    }
    // The top-level world, whichever tab is active. Tests with a macro's tab open rely on this to
    // check that the main world was left alone.
    DeviceWorld& World() { return doc->WorldForTest(); }
    // The world takes over the new box, so tests never delete it. The refresh afterwards lets the
    // view know the box before a test moves the mouse over it; links made later with Connect need
    // another refresh before their wires can be hovered.
    ControllerBox* Box(IntPoint at, int in = 1, int out = 1, const char* name = nullptr) {
        auto* d = new ControllerBox(in, out);
        d->SetPosition(at);
        if (name) d->SetName(name);
        World().AddDevice(d);
        view->Refresh(true);
        return d;
    }
    // Graph point to pixel at zoom 1 and pan (0, 0).
    static int Px(int gx) { return gx + 200; }
    // The view is 400 by 300 pixels with graph point (0, 0) at its centre, hence the offsets 200
    // and 150. For example, graph (-150, -100) is pixel (50, 50). Once a test changes zoom or pan,
    // these conversions no longer hold.
    static int Py(int gy) { return gy + 150; }
    // The move comes first because it sets what the view regards as hovered, and the menu depends
    // on that. Pressing and releasing on the same pixel keeps it a click rather than a pan.
    // ShowMenu answers at once, so the chosen command has already run when this returns.
    void RightClick(IntPoint g) {
        control->OnMouseMove(Px(g.x), Py(g.y), 0);
        control->OnRightDown(Px(g.x), Py(g.y));
        control->OnRightUp(Px(g.x), Py(g.y));
    }
    // Sets the selection directly, without mouse events. The first device also becomes the
    // document's selected device. An empty list clears only the view's selection and leaves the
    // document's selected device as it was.
    void Select(std::vector<Device*> devices) {
        view->selection = devices;
        if (!devices.empty()) doc->SetSelectedDeviceForTest(devices.front());
    }
    std::vector<IntPoint> Positions(const std::vector<Device*>& devices) {
        std::vector<IntPoint> at;
        for (const Device* d : devices) at.push_back(d->GetPosition());
        return at;
    }

    ControllerFrame frame;
    ControllerWindow window;
    ControllerBar bar;
    ControllerHints hints;
    std::unique_ptr<WorkViewController> control;
};

// ---- mouse ----

TEST_F(WorkViewControl, ADragStartsAtOneGraphUnitOfMovementAndAClickNeverDrags) {
    // At zoom 1 a pixel equals a graph unit, so 0 and 1 sit on either side of the threshold.
    struct Case { int dx; bool drags; };
    for (const Case c : {Case{0, false}, Case{1, true}}) {
        SCOPED_TRACE(c.dx);
        // The window is shared by both passes, so its counts restart for each.
        window.captures = window.releases = 0;
        // Nothing lies at (100, 100), so a drag from here becomes a rubber band rather than moving
        // a device.
        control->OnLeftDown(Px(100), Py(100), kButtonLeft);
        control->OnMouseMove(Px(100 + c.dx), Py(100), kButtonLeft);
        EXPECT_EQ(view->dragging, c.drags);
        EXPECT_EQ(view->GetDragMode(), c.drags ? DragMode::RubberBand : DragMode::Idle);
        control->OnLeftUp(Px(100 + c.dx), Py(100), 0);
        // The mouse is captured when the drag begins, not when the button goes down. A plain click
        // therefore has neither a capture nor a release.
        EXPECT_EQ(window.captures, c.drags ? 1 : 0);
        EXPECT_EQ(window.releases, c.drags ? 1 : 0);
        EXPECT_FALSE(view->leftButtonDown);
        EXPECT_FALSE(view->dragging);
    }
}

TEST_F(WorkViewControl, WheelAndDragZoomStayWithinTheLimits) {
    struct Case { float from; int delta; float to; };
    // The first two cases start on a limit and turn the wheel outwards, so the zoom must stay at
    // 16 or 0.5. The other two show the free step: a delta of 120 changes the zoom by 0.12,
    // downwards for a positive delta.
    for (const Case c : {Case{16.0f, -120, 16.0f}, Case{0.5f, 120, 0.5f}, Case{1.0f, 120, 0.88f}, Case{1.0f, -120, 1.12f}}) {
        view->zoom = c.from;
        control->OnWheel(c.delta);
        EXPECT_NEAR(view->zoom, c.to, 1e-5f) << c.from << " " << c.delta;
    }
    view->zoom = 1.0f;
    // A move without buttons sets the point from which the next move is measured. Twenty pixels
    // down with the middle button then add 0.1, which is 0.005 per pixel, and twenty back up take
    // it off again. Left and right held together act like the middle button.
    control->OnMouseMove(10, 10, 0);
    control->OnMouseMove(10, 30, kButtonMiddle);
    EXPECT_NEAR(view->zoom, 1.1f, 1e-5f);
    control->OnMouseMove(10, 10, kButtonLeft | kButtonRight);
    EXPECT_NEAR(view->zoom, 1.0f, 1e-5f);
}

TEST_F(WorkViewControl, ARightDragPansWithoutAJumpAndOpensNoMenu) {
    Box({0, 0});
    control->OnMouseMove(Px(0), Py(0), 0);
    control->OnRightDown(Px(0), Py(0));
    control->OnMouseMove(Px(5), Py(0), kButtonRight);   // starts the pan here
    EXPECT_EQ(control->rightState, 2);
    // The move that starts the pan only records its own position. The next one goes from (5, 0) to
    // (15, -4), a change of (10, -4), so the pan becomes (-10, 4). Measured from the press at (0,
    // 0), it would have jumped to -15.
    EXPECT_EQ(view->pan.x, 0);
    control->OnMouseMove(Px(15), Py(-4), kButtonRight);
    EXPECT_EQ(view->pan.x, -10);
    EXPECT_EQ(view->pan.y, 4);
    control->OnRightUp(Px(15), Py(-4));
    EXPECT_EQ(control->rightState, 0);
    EXPECT_EQ(window.captures, 1);
    EXPECT_EQ(window.releases, 1);
    // The press was on a box, which would normally open its menu on release. Having panned
    // suppresses both that menu and the view switch of a click on empty space.
    EXPECT_TRUE(window.shown.empty());
    EXPECT_TRUE(frame.views.empty());
}

TEST_F(WorkViewControl, DoubleClicksRenameEditOrPickTheGroup) {
    Device* d = Box({0, 0});
    // The rename prompt takes its answer from this queue, so the name must be in place before the
    // double click.
    ui.names.push_back("Renamed");
    control->OnLeftDoubleClick(Px(0), Py(0), kKeyShift, false);
    EXPECT_STREQ(d->GetName(), "Renamed");
    EXPECT_EQ(hints.Count(ViewHint::DeviceRenamed), 1);

    World().fields.groups.push_back({});
    World().fields.groups.back() = {};
    // The group covers 300 to 400 on both axes, far from the click at (-150, -100). The double
    // click therefore enters group mode with nothing picked, and no group is opened for editing.
    World().fields.groups[0].x0 = 300;
    World().fields.groups[0].y0 = 300;
    World().fields.groups[0].x1 = 400;
    World().fields.groups[0].y1 = 400;
    control->OnLeftDoubleClick(Px(-150), Py(-100), 0, false);
    EXPECT_EQ(view->GetDragMode(), DragMode::GroupSelected);
    EXPECT_EQ(view->selectedGroup, -1);
    EXPECT_TRUE(window.edited.empty());
}

TEST_F(WorkViewControl, EditingByDoubleClickOrCommandRestartsThePreviewsOnlyWhenChanged) {
    Device* d = Box({0, 0});
    Select({d});
    // Observers are told only when the dialog was accepted and also reports a change. An accepted
    // dialog without a change and a cancelled one with a change must both stay silent and leave
    // the document unmodified.
    struct Case { bool byCommand; int result; bool changed; bool told; };
    for (const Case c : {Case{false, TX_IDOK, true, true}, Case{false, TX_IDOK, false, false},
                         Case{true, TX_IDOK, true, true}, Case{true, TX_IDCANCEL, true, false}}) {
        SCOPED_TRACE(int(c.byCommand) * 100 + c.result * 10 + int(c.changed));
        ui.dialogAnswers.push_back({c.result, c.changed});
        // Both the saved state and the recorded codes are reset in each pass, since an earlier
        // pass that did change something would otherwise satisfy or spoil this one's checks.
        doc->MarkSaved();
        hints.codes.clear();
        if (c.byCommand)
            control->Execute(202);
        else
            control->OnLeftDoubleClick(Px(0), Py(0), 0, false);
        EXPECT_EQ(hints.Count(ViewHint::ParametersEdited), c.told ? 1 : 0);
        EXPECT_EQ(hints.Count(ViewHint::PreviewsRestarted), c.told ? 1 : 0);
        EXPECT_EQ(doc->IsModified(), c.told);
        // An empty queue proves the dialog really was shown. Without this check, the silent cases
        // would also pass if the double click or command had done nothing.
        EXPECT_TRUE(ui.dialogAnswers.empty());
    }
}

// ---- keys and cursor ----

TEST_F(WorkViewControl, CtrlOverAnOutputShowsItsPacketUntilReleased) {
    Device* d = Box({0, 0});
    // Port positions are in graph units and must go through Px and Py before they are used as
    // mouse coordinates.
    const IntPoint o = d->GetPortPosition(0, PK_OUTPUT);
    control->OnMouseMove(Px(o.x), Py(o.y), 0);
    ASSERT_EQ(view->hoveredPortKind, PK_OUTPUT);
    hints.codes.clear();
    hints.devices.clear();
    control->OnKeyDown(WorkViewKey::Ctrl, false);
    control->OnKeyDown(WorkViewKey::Ctrl, false);   // auto-repeat sends nothing more
    control->OnKeyUp(WorkViewKey::Ctrl, false);
    // Comparing the whole sequence also catches extra hints. The first names the device whose
    // packet is shown; the second, sent on release, carries no device and ends the display. This
    // is an ASSERT because the next lines index the devices recorded alongside.
    ASSERT_EQ(hints.codes, (std::vector<int>{int(ViewHint::ShowPortPacket), int(ViewHint::DeviceChanged)}));
    EXPECT_EQ(hints.devices[0], d);
    EXPECT_EQ(hints.devices[1], nullptr);

    // An unconnected input shows nothing.
    const IntPoint i = d->GetPortPosition(0, PK_INPUT);
    control->OnMouseMove(Px(i.x), Py(i.y), 0);
    hints.codes.clear();
    control->OnKeyDown(WorkViewKey::Ctrl, false);
    control->OnKeyUp(WorkViewKey::Ctrl, false);
    // The release is silent too, because no packet display was started that it would have to end.
    EXPECT_TRUE(hints.codes.empty());
}

TEST_F(WorkViewControl, TabCyclesTheOpenWorldsAndWraps) {
    // With only the main world open, Tab has nowhere to go, so it must not even announce a tab
    // change.
    control->OnKeyUp(WorkViewKey::Tab, false);
    EXPECT_EQ(doc->ActiveWorldIndex(), 0);
    EXPECT_EQ(hints.Count(ViewHint::WorldTabsChanged), 0);

    auto* a = new MacroDev();
    auto* b = new MacroDev();
    World().AddDevice(a);
    World().AddDevice(b);
    doc->OpenWorld(a->GetInnerWorld());
    doc->OpenWorld(b->GetInnerWorld());
    // Opening a world activates it, so the cycle is put back to a known start. From 0, three
    // forward steps give 1, 2 and then 0 by wrapping; the step with the flag set goes backwards
    // and wraps from 0 to 2.
    doc->SelectWorld(0);
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i) {
        control->OnKeyUp(WorkViewKey::Tab, false);
        seen.push_back(doc->ActiveWorldIndex());
    }
    control->OnKeyUp(WorkViewKey::Tab, true);
    seen.push_back(doc->ActiveWorldIndex());
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 0, 2}));
}

TEST_F(WorkViewControl, EachWorldTabKeepsItsZoomAndAMacrosTabFollowsItsName) {
    auto* macro = new MacroDev();
    macro->SetName("Ridges");
    World().AddDevice(macro);
    view->zoom = 2.0f;
    view->pan = {40, -20};
    // Opening the macro switches tabs, which is the moment the main world's zoom of 2 and pan of
    // (40, -20) must be put aside. The values set afterwards belong to the macro's tab alone.
    doc->OpenWorld(macro->GetInnerWorld());
    ASSERT_EQ(view->tabs, (std::vector<std::string>{WorkViewModel::kTopLevelTab, "Ridges"}));
    view->zoom = 0.75f;   // zoomed in the macro's world
    view->pan = {5, 5};
    doc->SelectWorld(0);
    EXPECT_FLOAT_EQ(view->zoom, 2.0f);
    EXPECT_EQ(view->pan, (IntPoint{40, -20}));
    doc->SelectWorld(1);
    EXPECT_FLOAT_EQ(view->zoom, 0.75f);
    EXPECT_EQ(view->pan, (IntPoint{5, 5}));

    // Renamed (a rename tells the views DeviceRenamed): the tab shows the new name.
    macro->SetName("Sharp Ridges");
    doc->UpdateAllViews(nullptr, ViewHint::DeviceRenamed);
    EXPECT_EQ(view->tabs, (std::vector<std::string>{WorkViewModel::kTopLevelTab, "Sharp Ridges"}));
}

TEST_F(WorkViewControl, TheCursorFollowsTheModeAndTheGroupHandle) {
    struct Case { DragMode mode; int handle; WorkViewCursor cursor; };
    // Handles 0 and 3 share one diagonal cursor and handles 1 and 2 the other, both while a group
    // is selected and while it is resized. A handle of -1 gives the arrow. The Linking case has
    // handle 0 yet still expects the arrow, so the handle counts only in the group modes.
    for (const Case c : {Case{DragMode::PlacingDevice, -1, WorkViewCursor::Placing},
                         Case{DragMode::GroupSelected, 0, WorkViewCursor::SizeNwse},
                         Case{DragMode::ResizingGroup, 3, WorkViewCursor::SizeNwse},
                         Case{DragMode::GroupSelected, 1, WorkViewCursor::SizeNesw},
                         Case{DragMode::ResizingGroup, 2, WorkViewCursor::SizeNesw},
                         Case{DragMode::GroupSelected, -1, WorkViewCursor::Arrow},
                         Case{DragMode::Linking, 0, WorkViewCursor::Arrow}}) {
        view->SetDragMode(c.mode);
        view->groupHandle = c.handle;
        EXPECT_EQ(control->CursorNow(), c.cursor) << int(c.mode) << " " << c.handle;
    }
}

// ---- right clicks and menus ----

TEST_F(WorkViewControl, ARightClickOnEmptySpaceSwitchesBackToThePreviousView) {
    RightClick({-150, -100});
    // A click that hits nothing asks the frame once for view 0 and opens no menu.
    EXPECT_EQ(frame.views, std::vector<int>{0});
    EXPECT_TRUE(window.shown.empty());
}

TEST_F(WorkViewControl, ARightClickOnADeviceCancelsAPlacementAndOpensItsMenu) {
    Device* d = Box({0, 0});
    bool made = false;
    // The factory runs inside BeginPlacing, so a pending device already exists before the right
    // click. The number is the parts bar button that has to pop up again when the placement is
    // cancelled.
    view->BeginPlacing([&made]() -> Device* {
        made = true;
        return new EditorBox(1, 1, 0);
    }, 32905);
    ASSERT_TRUE(made);
    RightClick({0, 0});
    EXPECT_EQ(bar.unchecked, std::vector<int32_t>{32905});
    EXPECT_EQ(view->GetDragMode(), DragMode::Idle);
    EXPECT_EQ(view->pendingDevice, nullptr);
    // One click does both jobs: it ends the placement and still goes on to select the box under
    // the mouse and open its menu at the mouse position, not centred.
    EXPECT_EQ(doc->GetSelectedDevice(), d);
    ASSERT_EQ(window.shown.size(), 1u);
    EXPECT_FALSE(window.centred[0]);
    // The flag is shared by all controllers, so it must be true during the menu and false again
    // once the menu has returned.
    EXPECT_TRUE(window.sharedFlagWhileOpen);
    EXPECT_FALSE(WorkViewController::MenuOpen());
}

TEST_F(WorkViewControl, TheDeviceMenuFollowsTheDevice) {
    ControllerBox* d = Box({0, 0});
    // Display hint 2 corresponds to item 200, which stands second in the submenu, between 198 and
    // 199. The tick must follow the hint's id and not its position.
    d->displayHint = 2;
    d->commandNames = 1;
    const WorkViewMenu menu = control->DeviceMenu(d);
    EXPECT_EQ(ControllerMenuTexts(menu),
              (std::vector<std::string>{"View output...", "Lock preview on device\tF", "Set device display hint", "-",
                                        "Get device description", "Set name", "Set properties", "Disconnect device\tX",
                                        "Disable device\tD", "Bypass device\tB", "Delete device!", "-", "Reseed", "-",
                                        "Convert selected devices into macro", "Group selected devices"}));
    EXPECT_EQ(ControllerMenuItem(menu, 34000)->text, "Reseed");
    const WorkViewMenu& hintsMenu = menu[2].submenu;
    ASSERT_EQ(hintsMenu.size(), 3u);
    EXPECT_EQ(hintsMenu[0].id, 198);
    EXPECT_EQ(hintsMenu[1].id, 200);
    EXPECT_EQ(hintsMenu[2].id, 199);
    EXPECT_TRUE(hintsMenu[1].checked);
    EXPECT_FALSE(hintsMenu[0].checked || hintsMenu[2].checked);

    // The texts follow the enabled and bypassed fields separately. A permanent device keeps the
    // text its state calls for, but its enable item is greyed.
    struct Case { bool enabled, bypassed, permanent; const char* enableText; const char* bypassText; };
    for (const Case c : {Case{true, false, false, "Disable device\tD", "Bypass device\tB"},
                         Case{false, true, false, "Enable device\tD", "Bypass device (remove)\tB"},
                         Case{false, false, true, "Enable device\tD", "Bypass device\tB"}}) {
        d->enabled = c.enabled;
        d->bypassed = c.bypassed;
        d->permanent = c.permanent;
        d->commandNames = 0;
        const WorkViewMenu m = control->DeviceMenu(d);
        EXPECT_EQ(ControllerMenuItem(m, 173)->text, c.enableText);
        EXPECT_EQ(ControllerMenuItem(m, 173)->enabled, !c.permanent);
        EXPECT_EQ(ControllerMenuItem(m, 206)->text, c.bypassText);
        // Without commands of its own, the device loses the "Reseed" line together with the
        // separator that closes that section, so the three separators above become two.
        EXPECT_EQ(std::count_if(m.begin(), m.end(), [](const WorkViewMenuItem& i) { return i.separator; }), 2);
    }
}

TEST_F(WorkViewControl, TheDeviceMenusChoiceIsSentAsACommand) {
    ControllerBox* d = Box({0, 0});
    d->commandNames = 1;
    window.choice = 34000;
    std::vector<int> sent;
    // The hook sees the command first. Because it answers false, the controller runs the command
    // itself, so the id is recorded here and the box also runs its command: 34000 stands for index
    // 0.
    control->sendCommand = [&](int id) {
        sent.push_back(id);
        return false;   // the view's own table then runs it
    };
    RightClick({0, 0});
    EXPECT_EQ(sent, std::vector<int>{34000});
    EXPECT_EQ(d->ran, std::vector<int>{0});
}

TEST_F(WorkViewControl, TheWireMenuKeepsItsWireAcrossARebuildWhileOpen) {
    Device* a = Box({-100, 0});
    Device* b = Box({100, 0});
    ASSERT_TRUE(a->outputs[0]->Connect(b->inputs[0]));
    view->Refresh(true);
    // The point halfway between the boxes lies on the wire and clear of both devices.
    control->OnMouseMove(Px(0), Py(0), 0);
    ASSERT_NE(view->hoveredWire, nullptr);
    window.choice = 2;
    // The refresh rebuilds the view's wires while the menu is up, so the hovered wire found before
    // the menu opened can no longer be relied on afterwards. Choice 2 must still disconnect this
    // very pair of ports.
    window.whileOpen = [&] { view->Refresh(true); };   // a build ending inside the menu's loop
    RightClick({0, 0});
    ASSERT_EQ(window.shown.size(), 1u);
    EXPECT_EQ(ControllerMenuTexts(window.shown[0]), (std::vector<std::string>{"Wire Menu", "-", "Clear route points", "Delete wire!"}));
    // The first line is a heading and must not be selectable.
    EXPECT_FALSE(window.shown[0][0].enabled);
    EXPECT_TRUE(window.centred[0]);
    EXPECT_FALSE(a->outputs[0]->Feeds(b->inputs[0]));
    EXPECT_EQ(view->hoveredWire, nullptr);
    EXPECT_TRUE(frame.views.empty());
}

TEST_F(WorkViewControl, ARoutePointSharedByTwoWiresOffersReleasingEach) {
    Device* a = Box({-200, 0}, 1, 1, "Source");
    Device* b = Box({200, -100}, 1, 1, "Upper");
    Device* c = Box({200, 100}, 1, 1, "Lower");
    ASSERT_TRUE(a->outputs[0]->Connect(b->inputs[0]));
    ASSERT_TRUE(a->outputs[0]->Connect(c->inputs[0]));
    const int32_t r = World().AddRoutePoint({0, 0});
    // Both routes go through the same point r, which is what makes the menu list one release line
    // per wire.
    World().InsertRoutePoint(a->outputs[0], b->inputs[0], r, -1);
    World().InsertRoutePoint(a->outputs[0], c->inputs[0], r, -1);
    view->Refresh(true);
    control->OnMouseMove(Px(0), Py(0), 0);
    ASSERT_EQ(view->HoveredRoutePoint(), r);
    window.choice = 11;   // the second wire
    RightClick({0, 0});
    ASSERT_EQ(window.shown.size(), 1u);
    EXPECT_EQ(ControllerMenuTexts(window.shown[0]),
              (std::vector<std::string>{"Route Point Menu", "-", "Remove route point", "Disconnect wires", "-",
                                        "Release from routing: Source to Upper", "Release from routing: Source to Lower"}));
    EXPECT_TRUE(World().FindRoute(a->outputs[0], b->inputs[0])->HasPoint(r));
    const WireRoute* lower = World().FindRoute(a->outputs[0], c->inputs[0]);
    // With its only point gone, the lower route may be dropped altogether or remain without that
    // point, so both are accepted. The point itself stays in use, because the upper wire still
    // runs through it.
    EXPECT_TRUE(!lower || !lower->HasPoint(r));
    EXPECT_TRUE(World().routePoints[size_t(r)].inUse);
    EXPECT_EQ(view->hoveredRoutePoint, -1);
}

// ---- deleting ----

TEST_F(WorkViewControl, DeleteAsksAndShiftDeleteDoesNot) {
    struct Case { int command; int answer; bool deleted; bool asked; };
    for (const Case c : {Case{32805, TX_IDYES, true, true}, Case{32805, TX_IDNO, false, true},
                         Case{32799, 0, true, false}}) {
        SCOPED_TRACE(c.command * 10 + c.answer);
        // The case answered with No leaves its two boxes behind, which would upset the next pass's
        // device count.
        World().Clear();
        Device* a = Box({0, 0});
        Device* b = Box({100, 0});
        Select({a, b});
        ui.boxTexts.clear();
        // An answer is queued only where a question is expected. The command that does not ask
        // leaves the box log empty, which is checked below.
        if (c.asked) ui.boxAnswers.push_back(c.answer);
        EXPECT_TRUE(control->Execute(c.command));
        EXPECT_EQ(World().DeviceCount(), c.deleted ? 0 : 2);
        if (c.asked) {
            EXPECT_EQ(ui.boxTexts, std::vector<std::string>{"Deletion Warning|Are you sure you want to delete these 2 "
                                                            "devices?\n(You may bypass this dialog by holding Shift "
                                                            "while deleting)"});
        } else {
            EXPECT_TRUE(ui.boxTexts.empty());
        }
        if (c.deleted) {
            EXPECT_EQ(doc->GetSelectedDevice(), nullptr);
        }
    }
}

TEST_F(WorkViewControl, TheDeletionQuestionNamesWhatGoes) {
    Device* d = Box({0, 0});
    World().fields.groups.push_back({});
    const std::string tail = "\n(You may bypass this dialog by holding Shift while deleting)";
    // The wording depends on what would be deleted: selected devices, or else the selected group.
    // With neither, or in the middle of linking, the command asks nothing even if a device is
    // selected.
    struct Case { bool device; int group; DragMode mode; std::string asked; };
    for (const Case& c : {Case{true, -1, DragMode::Idle, "this device?"}, Case{false, 0, DragMode::GroupSelected, "this group?"},
                          Case{false, -1, DragMode::Idle, ""}, Case{true, -1, DragMode::Linking, ""}}) {
        SCOPED_TRACE(c.asked);
        view->SetDragMode(c.mode);
        Select(c.device ? std::vector<Device*>{d} : std::vector<Device*>{});
        view->selectedGroup = c.group;
        ui.boxTexts.clear();
        ui.boxAnswers.push_back(TX_IDNO);
        control->Execute(32805);
        if (c.asked.empty())
            EXPECT_TRUE(ui.boxTexts.empty());
        else
            EXPECT_EQ(ui.boxTexts, std::vector<std::string>{"Deletion Warning|Are you sure you want to delete " + c.asked + tail});
        // The cases that ask nothing leave their No unused, and it must not answer a later
        // question.
        ui.boxAnswers.clear();
    }
    EXPECT_EQ(World().DeviceCount(), 1);
    EXPECT_EQ(World().fields.groups.size(), 1u);
}

TEST_F(WorkViewControl, DeletingKeepsThePermanentDevicesAndAGroupWithDevicesSelected) {
    ControllerBox* keep = Box({0, 0});
    keep->permanent = true;
    Device* gone = Box({100, 0});
    World().fields.groups.push_back({});
    view->selectedGroup = 0;
    Select({keep, gone});
    control->Execute(32799);
    // The permanent box produces an error but does not stop the rest of the selection from being
    // deleted. The group survives although it is selected too, because selected devices take
    // precedence over it.
    EXPECT_EQ(Listed(World().Devices()), std::vector<Device*>{keep});
    EXPECT_EQ(World().fields.groups.size(), 1u);
    EXPECT_EQ(ui.boxTexts, std::vector<std::string>{"Error|You cannot delete a permanent device."});

    // Then the group alone.
    view->selection.clear();
    // Set again so that this half does not depend on what the first deletion did to the group
    // selection. The device selection is emptied for the same reason: with a device in it, the
    // group would be spared.
    view->selectedGroup = 0;
    control->Execute(32799);
    EXPECT_TRUE(World().fields.groups.empty());
    EXPECT_EQ(World().DeviceCount(), 1);
}

TEST_F(WorkViewControl, DeletingTheViewDeviceClearsItAndTheExplorersTarget) {
    Device* shown = Box({0, 0});
    Device* gone = Box({100, 0});
    doc->SetViewDevice(shown);
    // The view device and the selection are independent. The first deletion must leave the
    // explorer's target id alone; deleting the view device itself must reset that id to 0.
    Select({gone});
    EXPECT_EQ(doc->explorer.core.GetTargetId(), shown->GetId());
    // Another device goes: the view device stays the target.
    control->Execute(32799);
    EXPECT_EQ(doc->GetViewDevice(), shown);
    EXPECT_EQ(doc->explorer.core.GetTargetId(), shown->GetId());
    Select({shown});
    control->Execute(32799);
    EXPECT_EQ(doc->GetViewDevice(), nullptr);
    EXPECT_EQ(doc->explorer.core.GetTargetId(), 0);
}

TEST_F(WorkViewControl, DeletingAMacroClosesItsWorldAndTheWorldsNestedInIt) {
    auto* outer = new MacroDev();
    World().AddDevice(outer);
    auto* inner = new MacroDev();
    outer->GetInnerWorld()->AddDevice(inner);
    auto* deep = new ControllerBox(1, 1);
    inner->GetInnerWorld()->AddDevice(deep);
    doc->OpenWorld(outer->GetInnerWorld());
    doc->OpenWorld(inner->GetInnerWorld());
    Device* other = Box({300, 0});
    doc->SetSelectedDevice(deep);
    doc->SetPreviewLockedDevice(other);
    // The preview points at a device two levels below the macro that is deleted. Clearing
    // references to the macro alone would leave this pointer aimed at a destroyed device.
    doc->GetPreviewEngine()->target = deep;
    doc->SelectWorld(0);
    // The stack holds the main, outer and inner worlds. Deleting the outer macro must close the
    // last two, although only the outer one is in the selection.
    ASSERT_EQ(doc->WorldStack().size(), 3u);
    Select({outer});
    control->Execute(32799);
    EXPECT_EQ(doc->WorldStack().size(), 1u);
    EXPECT_EQ(doc->ActiveWorldIndex(), 0);
    // The locked device lies outside the macro and survives, yet the lock is expected to be
    // released.
    EXPECT_EQ(doc->GetPreviewLockedDevice(), nullptr);
    EXPECT_EQ(doc->GetPreviewEngine()->target, nullptr);
    EXPECT_EQ(doc->GetSelectedDevice(), nullptr);
    EXPECT_EQ(Listed(World().Devices()), std::vector<Device*>{other});
    view->RebuildWorldTabs();
}

// A macro deleted or cut from another macro's tab leaves that world, not the main one,
// although closing its own open world made the main world active.
TEST_F(WorkViewControl, DeleteAndCutOfAMacroInsideAMacroWorkOnItsOwnWorld) {
    // The worlds are not cleared between the two commands, so the second pass starts with the
    // first pass's outer macro still present and its tab still open.
    for (int command : {32799, 57635}) {
        SCOPED_TRACE(command);
        auto* outer = new MacroDev();
        World().AddDevice(outer);
        DeviceWorld* outerWorld = outer->GetInnerWorld();
        auto* inner = new MacroDev();
        outerWorld->AddDevice(inner);
        DeviceWorld* innerWorld = inner->GetInnerWorld();
        innerWorld->AddDevice(new ControllerBox(1, 1));
        doc->OpenWorld(outerWorld);
        doc->OpenWorld(innerWorld);
        const auto stack = doc->WorldStack();
        // The tab is searched for because the number of open worlds differs between the passes.
        const auto tab = std::find(stack.begin(), stack.end(), outerWorld);
        ASSERT_NE(tab, stack.end());
        doc->SelectWorld(int(tab - stack.begin()));
        ASSERT_EQ(view->ActiveWorld(), outerWorld);
        const std::vector<Device*> mainDevices(World().Devices().begin(), World().Devices().end());
        // The expected lists are taken before the command runs. A macro's world can hold devices
        // of its own, so what should remain is the previous list without the inner macro, not an
        // empty one.
        std::vector<Device*> outerLeft(outerWorld->Devices().begin(), outerWorld->Devices().end());
        outerLeft.erase(std::find(outerLeft.begin(), outerLeft.end(), inner));
        Select({inner});
        control->Execute(command);
        EXPECT_FALSE(doc->IsWorldOpen(innerWorld));
        EXPECT_TRUE(doc->IsWorldOpen(outerWorld));
        EXPECT_EQ(Listed(World().Devices()), mainDevices);
        EXPECT_EQ(Listed(outerWorld->Devices()), outerLeft);
        if (command == 57635) {
            EXPECT_EQ(control->Clipboard(), std::vector<Device*>{inner});
            // A cut macro is kept alive by the clipboard and belongs to no world, while a deleted
            // one is gone and must not be looked at. That is why only the cut is checked through
            // the pointer.
            EXPECT_EQ(inner->GetWorld(), nullptr);
        }
        view->RebuildWorldTabs();
    }
}

// ---- clipboard ----

TEST_F(WorkViewControl, EachPasteLandsSixteenUnitsFurther) {
    Device* a = Box({0, 0});
    Device* b = Box({100, 50});
    ASSERT_TRUE(a->outputs[0]->Connect(b->inputs[0]));
    Select({a, b});
    control->Execute(57634);
    for (int n = 1; n <= 3; ++n) {
        control->Execute(57637);
        ASSERT_EQ(view->selection.size(), 2u);
        // The offset grows with each paste from the same copy: the second paste puts the clones at
        // (32, 32) and (132, 82). The pasted devices become the selection, in the copied order,
        // and the wire between them is rebuilt between the clones.
        EXPECT_EQ(Positions(view->selection), (std::vector<IntPoint>{{16 * n, 16 * n}, {100 + 16 * n, 50 + 16 * n}}));
        EXPECT_TRUE(view->selection[0]->outputs[0]->Feeds(view->selection[1]->inputs[0]));
    }
    // Two originals and three pastes of two make eight.
    EXPECT_EQ(World().DeviceCount(), 8);
}

TEST_F(WorkViewControl, ACutDeviceStaysInTheClipboardAndPastesIntoIndependentClones) {
    Device* a = Box({0, 0});
    Device* b = Box({100, 0});
    ASSERT_TRUE(a->outputs[0]->Connect(b->inputs[0]));
    Select({b});
    control->Execute(57635);
    // The clipboard holds the very device that was cut, not a copy. The cut also removes its wire,
    // so the box left behind has no connected output.
    EXPECT_EQ(control->Clipboard(), std::vector<Device*>{b});
    EXPECT_EQ(Listed(World().Devices()), std::vector<Device*>{a});
    EXPECT_EQ(a->CountConnectedOutputs(), 0);
    EXPECT_EQ(doc->GetSelectedDevice(), nullptr);
    EXPECT_TRUE(view->selection.empty());

    control->Execute(57637);
    const std::vector<Device*> first = view->selection;
    control->Execute(57637);
    const std::vector<Device*> second = view->selection;
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(first[0], second[0]);
    // A paste must not hand out the clipboard's own device, or the next paste would have nothing
    // separate to copy from. The count is the remaining box plus two clones.
    EXPECT_NE(first[0], b);
    EXPECT_EQ(World().DeviceCount(), 3);
    first[0]->SetName("One");
    EXPECT_STRNE(second[0]->GetName(), "One");
    EXPECT_EQ(control->Clipboard(), std::vector<Device*>{b});
}

TEST_F(WorkViewControl, CommandsAfterACutDoNotReachTheCutDevice) {
    Device* a = Box({0, 0});
    Select({a});
    control->Execute(57635);
    ui.boxTexts.clear();
    control->Execute(202);
    control->Execute(206);
    control->Execute(57635);   // nothing selected: the clipboard keeps the device
    EXPECT_EQ(control->Clipboard(), std::vector<Device*>{a});
    EXPECT_EQ(ui.boxTexts.size(), 1u);   // 206 finds no selected device
}

TEST_F(WorkViewControl, PermanentDevicesAreNeitherCutNorCopied) {
    ControllerBox* d = Box({0, 0});
    d->permanent = true;
    Select({d});
    control->Execute(57635);
    control->Execute(57634);
    EXPECT_EQ(ui.boxTexts, (std::vector<std::string>{"Error|You cannot cut a permanent device.",
                                                     "Error|You cannot copy a permanent device."}));
    // Both commands refuse with their own message, and the device must neither enter the clipboard
    // nor leave the world.
    EXPECT_TRUE(control->Clipboard().empty());
    EXPECT_EQ(World().DeviceCount(), 1);
}

// ---- bypass, macros ----

TEST_F(WorkViewControl, BypassNeedsAnInputAndAnOutput) {
    // No input and one output: one missing side is enough for the refusal. The later box has one
    // of each and is bypassed.
    Device* generator = Box({0, 0}, 0, 1);
    Select({generator});
    control->Execute(206);
    EXPECT_EQ(ui.boxTexts, std::vector<std::string>{"Bypass Error|The device cannot be bypassed since it does not "
                                                    "have both an input and an output."});
    EXPECT_FALSE(generator->IsBypassed());
    Device* filter = Box({100, 0});
    Select({filter});
    control->Execute(206);
    EXPECT_TRUE(filter->IsBypassed());
}

// Bypass and rename are edits like any other: each marks the world and records one undo step;
// a cancelled rename does neither.
TEST_F(WorkViewControl, BypassAndRenameMarkTheWorldAndRecordOneStep) {
    Device* filter = Box({100, 0});
    Select({filter});
    // The history starts after the box is in place, so adding it is not one of the counted steps.
    doc->StartUndoHistory();
    struct Case {
        const char* what;
        std::function<void()> run;
        bool edits;
    };
    const Case cases[] = {
        {"bypass", [&] { control->Execute(206); }, true},
        {"rename", [&] {
             ui.names.push_back("Renamed");
             control->Execute(203);
         }, true},
        {"cancelled rename", [&] { control->Execute(203); }, false},
    };
    // The last case queues no name, which the rename prompt treats as a cancel. The saved mark and
    // the step count are taken afresh each time, so every case is judged by its own effect.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        doc->MarkSaved();
        const size_t steps = doc->UndoStepCount();
        c.run();
        EXPECT_EQ(doc->IsModified(), c.edits);
        EXPECT_EQ(doc->UndoStepCount(), steps + (c.edits ? 1 : 0));
    }
    EXPECT_TRUE(filter->IsBypassed());
    EXPECT_STREQ(filter->GetName(), "Renamed");
}

TEST_F(WorkViewControl, MacroConversionRefusesEmptyAndPermanentSelections) {
    // Run on an empty world, so the first message comes from having no selection. The second run
    // has a selection, but one that may not be moved into a macro.
    control->Execute(193);
    ControllerBox* d = Box({0, 0});
    d->permanent = true;
    Select({d});
    control->Execute(193);
    EXPECT_EQ(ui.boxTexts,
              (std::vector<std::string>{
                  "Error|You must first select a group of devices that will become the macro device.",
                  "Error|You have tried to include device(s) that cannot be included in a macro device."}));
    EXPECT_EQ(Listed(World().Devices()), std::vector<Device*>{d});
}

TEST_F(WorkViewControl, MacroConversionMovesTheSelectionIntoANewSelectedMacro) {
    Device* source = Box({-200, 0});
    Device* a = Box({0, 0});
    Device* b = Box({101, 20});
    Device* sink = Box({300, 0});
    ASSERT_TRUE(source->outputs[0]->Connect(a->inputs[0]));
    ASSERT_TRUE(a->outputs[0]->Connect(b->inputs[0]));
    ASSERT_TRUE(b->outputs[0]->Connect(sink->inputs[0]));
    World().fields.settings.elevationRange = 3.0f;
    Select({a, b});
    control->Execute(193);
    // Four boxes, less the two that moved, plus the macro give three.
    ASSERT_EQ(World().DeviceCount(), 3);
    auto* macro = dynamic_cast<MacroDev*>(World().Devices().back());
    ASSERT_NE(macro, nullptr);
    // The macro is put midway between the converted boxes at (0, 0) and (101, 20). The odd 101
    // fixes the rounding: 50.5 becomes 50.
    EXPECT_EQ(macro->GetPosition(), (IntPoint{50, 10}));
    EXPECT_EQ(view->selection, std::vector<Device*>{macro});
    EXPECT_EQ(doc->GetSelectedDevice(), macro);
    EXPECT_EQ(a->GetWorld(), macro->GetInnerWorld());
    // The inner world takes over the settings of the world it was made from. The range was changed
    // to 3 beforehand to show this.
    EXPECT_FLOAT_EQ(macro->GetInnerWorld()->fields.settings.elevationRange, 3.0f);
    EXPECT_NE(macro->identifier, MacroGuid{});
    // The outside links now end on the macro.
    EXPECT_EQ(source->CountConnectedOutputs(), 1);
    EXPECT_EQ(sink->CountConnectedInputs(), 1);
    EXPECT_EQ(source->outputs[0]->FanOut().front()->owner, macro);
}

TEST_F(WorkViewControl, AConvertedWorldBuildsTheSameOutputs) {
    macrotest::RegisterMacroTestTypes(host.deviceImpl);
    auto add = [&](const char* tag, IntPoint at) {
        Device* d = host.deviceImpl.CreateDevice(tag);
        d->SetPosition(at);
        World().AddDevice(d);
        return d;
    };
    Device* g = add("MTGN", {0, 0});
    Device* a = add("MTAD", {100, 0});
    Device* b = add("MTMX", {200, 0});
    Device* end = add("MTAD", {300, 0});
    // The generator feeds both selected devices, a directly and b through its second input, so the
    // conversion has to carry two links from one outside output into the macro. A chain without
    // the branch would not test this.
    ASSERT_TRUE(g->outputs[0]->Connect(a->inputs[0]));
    ASSERT_TRUE(g->outputs[0]->Connect(b->inputs[1]));
    ASSERT_TRUE(a->outputs[0]->Connect(b->inputs[0]));
    ASSERT_TRUE(b->outputs[0]->Connect(end->inputs[0]));
    const WorldArea area = macrotest::Area(0, 0, 1, 1, 9);
    BuildResultSet before;
    macrotest::BuildInto(World(), before, area);
    // The result is read at the end device, which stays outside the macro, so the same pointer
    // identifies the output before and after. The area has 9 by 9 cells, hence 81 values.
    const std::vector<float> flat = macrotest::OutputCells(before, end);
    ASSERT_EQ(flat.size(), 81u);

    Select({a, b});
    control->Execute(193);
    ASSERT_EQ(World().DeviceCount(), 3);
    BuildResultSet after;
    macrotest::BuildInto(World(), after, area);
    // An exact comparison without a tolerance: moving devices into a macro must not change a
    // single value.
    EXPECT_EQ(macrotest::OutputCells(after, end), flat);
}

TEST_F(WorkViewControl, TheMainMenuEnablesConversionAndGroupingOnlyWithASelection) {
    EXPECT_FALSE(control->MainMenuState(193).enabled);
    EXPECT_FALSE(control->MainMenuState(831).enabled);
    Select({Box({0, 0})});
    EXPECT_TRUE(control->MainMenuState(193).enabled);
    EXPECT_TRUE(control->MainMenuState(831).enabled);
}

TEST_F(WorkViewControl, TheRouterSendsTheDeviceMenusDocumentCommandsToTheDocument) {
    CommandTable documentTable;
    doc->AddViewCommands(documentTable);
    CommandRouter router;
    // Two tables are registered, so an id reaches either the view or the document. The
    // controller's hook passes menu choices to the router and returns its answer, as opposed to
    // running them from its own table first.
    router.SetTable(CommandTarget::ActiveView, &control->Commands());
    router.SetTable(CommandTarget::Document, &documentTable);
    control->sendCommand = [&router](int id) { return router.Dispatch(id); };
    EXPECT_FALSE(router.Update(193).enabled);

    Device* d = Box({0, 0});
    window.choice = 176;
    RightClick({0, 0});
    EXPECT_EQ(doc->GetPreviewLockedDevice(), d);
    window.choice = 200;
    RightClick({0, 0});
    EXPECT_EQ(d->displayHint, 2);
    // The right clicks selected the box, which is what enables the conversion that was disabled at
    // the start.
    EXPECT_TRUE(router.Update(193).enabled);
    // The box offers no commands, yet the id still resolves to the view: the routing does not
    // depend on the current device's command count.
    EXPECT_EQ(router.HandlerOf(34003), CommandTarget::ActiveView);
}

TEST_F(WorkViewControl, AMacroFromAFileIsPlacedAsCopiesOfThePrototype) {
    std::string folderAsked;
    // The hook takes the place of the file dialog and hands over a newly made macro. It also notes
    // the folder it is given, which ends in a slash although it was set without one.
    doc->dialogs.macroLoad = [&](CTellurixDoc&, const std::string& folder) -> Device* {
        folderAsked = folder;
        auto* macro = new MacroDev();
        macro->SetName("Loaded");
        return macro;
    };
    ASSERT_TRUE(host.appImpl.SetFolder(TXAppCore::TXAppImpl::Macros, "/tmp/macros"));
    control->Execute(197);
    EXPECT_EQ(folderAsked, "/tmp/macros/");
    EXPECT_EQ(view->GetDragMode(), DragMode::PlacingDevice);
    ASSERT_NE(view->pendingDevice, nullptr);
    // The device being placed is already a copy. The prototype itself never enters a world, so it
    // can serve for further placements.
    EXPECT_NE(view->pendingDevice, WorkViewController::macroPrototype);
    EXPECT_STREQ(view->pendingDevice->GetName(), "Loaded");
    control->OnLeftDown(Px(0), Py(0), kButtonLeft);
    control->OnLeftUp(Px(0), Py(0), 0);
    // A second click places another copy without the command being repeated, so placing goes on
    // after the first one.
    control->OnLeftDown(Px(200), Py(0), kButtonLeft);
    control->OnLeftUp(Px(200), Py(0), 0);
    ASSERT_EQ(World().DeviceCount(), 2);
    EXPECT_NE(World().Devices()[0], World().Devices()[1]);
    EXPECT_STREQ(World().Devices()[1]->GetName(), "Loaded");
    EXPECT_EQ(std::string(World().Devices()[1]->GetTag()), "MACR");
    // The last view going deletes the shared prototype.
    ASSERT_NE(WorkViewController::macroPrototype, nullptr);
    // Destroying the controller here is part of the test. The reset in TearDown then finds an
    // empty pointer and does nothing.
    control.reset();
    EXPECT_EQ(WorkViewController::macroPrototype, nullptr);
}

TEST_F(WorkViewControl, ALibraryMacroIsPlacedAsCopiesAndTheLibraryKeepsItsOwn) {
    RegisterMacroTypes(&host.deviceImpl);
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/txeditor-library-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    {
        MacroDev macro;
        macro.SetName("Library Macro");
        ASSERT_TRUE(SaveDeviceFile(std::string(folder) + "/one.tmd", &macro));
    }
    // The file that does not exist is skipped without an empty entry, so the macro that loads
    // becomes entry 0, and command 33502 picks it.
    doc->macroLibrary.Load(folder, {"missing.tmd", "one.tmd"});
    ASSERT_EQ(doc->macroLibrary.Entries().size(), 1u);
    Device* own = doc->macroLibrary.Entries()[0].device;
    control->Execute(33502);
    ASSERT_EQ(view->GetDragMode(), DragMode::PlacingDevice);
    ASSERT_NE(view->pendingDevice, nullptr);
    EXPECT_NE(view->pendingDevice, own);
    EXPECT_STREQ(view->pendingDevice->GetName(), "Library Macro");
    control->OnLeftDown(Px(0), Py(0), kButtonLeft);
    control->OnLeftUp(Px(0), Py(0), 0);
    ASSERT_EQ(World().DeviceCount(), 1);
    // The library keeps its device for later placements. If the original were placed, the world
    // and the library would both hold the same object.
    EXPECT_NE(World().Devices()[0], own);
    EXPECT_STREQ(World().Devices()[0]->GetName(), "Library Macro");
    doc->macroLibrary.Clear();
    // The file goes first, because remove deletes a directory only when it is empty.
    std::remove((std::string(folder) + "/one.tmd").c_str());
    std::remove(folder);
}

TEST_F(WorkViewControl, DisableActsOnlyWhileTheViewHasTheFocus) {
    Device* d = Box({0, 0});
    Select({d});
    // The device stays selected throughout, so the focus alone decides whether the same command
    // takes effect.
    window.focused = false;
    control->Execute(173);
    EXPECT_TRUE(d->IsEnabled());
    window.focused = true;
    control->Execute(173);
    EXPECT_FALSE(d->IsEnabled());
}

// ---- macro set-up and undo ----

// The set-up dialogs as their hooks answer: a parameter renamed, a live value kept by a
// Cancel, a port added.
MacroDev* gSetUpMacro = nullptr;
// Changes only the rows handed to the dialog. Returning true is the accept that makes the caller
// apply them to the macro.
bool RenameFirstParameter(MacroParam*, std::vector<MacroParameterRow>& rows) {
    rows[0].parameter.SetName("Depth");
    return true;
}
// Writes to the macro itself and not to the rows, then cancels. The rows are discarded but the
// value of 7 stays, so the edit still has to be recorded for undo. The macro comes through a
// global because the hooks are plain function pointers and cannot capture.
bool MoveAValueAndCancel(MacroParam*, std::vector<MacroParameterRow>&) {
    gSetUpMacro->parameters.parameters[0].value.i = 7;
    return false;
}
bool CancelUntouched(MacroParam*, std::vector<MacroParameterRow>&) { return false; }
bool AddAPort(Device*, int, std::vector<MacroPortRow>& rows) {
    rows.push_back(MacroPortRow{"Extra", 0, 4, MACRO_ROW_NEW});
    return true;
}

TEST_F(WorkViewControl, MacroSetUpEditsInTheMacrosWorldAreUndoneOneByOne) {
    RegisterMacroTypes(host.devices);   // as the program does: an undo reads macro records
    auto* m = new MacroDev();
    World().AddDevice(m);
    // The starting parameter is added before the history begins, so "Steps" with value 2 is the
    // state that the last undo must return to.
    m->GetParametersDevice()->ApplyParameterRows({MacroParameterRow{Parameter::Integer("Steps", 2, 0, 8), MACRO_ROW_NEW}});
    doc->StartUndoHistory();
    // Looks the macro up again each time, because an undo or redo can replace the device and leave
    // an earlier pointer stale.
    const auto macro = [this] { return dynamic_cast<MacroDev*>(World().Devices()[0]); };
    // Runs one set-up dialog as a user would: opens the macro's world, selects one of its boundary
    // devices and sends the edit command. The hooks and the global are set first, since the dialog
    // reads them during Execute, and the hooks are emptied afterwards so that none reaches a later
    // edit.
    const auto edit = [&](const char* what, Device* (*boundary)(MacroDev*), MacroDialogHooks hooks) {
        SCOPED_TRACE(what);
        SetMacroDialogHooks(hooks);
        gSetUpMacro = macro();
        doc->OpenWorld(gSetUpMacro->GetInnerWorld());
        ASSERT_EQ(view->ActiveWorld(), gSetUpMacro->GetInnerWorld());
        Select({boundary(gSetUpMacro)});
        control->Execute(202);
        SetMacroDialogHooks(MacroDialogHooks{});
    };
    const auto params = [](MacroDev* d) -> Device* { return d->GetParametersDevice(); };
    const auto inputs = [](MacroDev* d) -> Device* { return d->GetInputsDevice(); };
    MacroDialogHooks rename, cancelMoved, cancelUntouched, addPort;
    rename.editParameters = &RenameFirstParameter;
    cancelMoved.editParameters = &MoveAValueAndCancel;
    cancelUntouched.editParameters = &CancelUntouched;
    addPort.editPorts = &AddAPort;

    edit("rename", params, rename);
    EXPECT_STREQ(macro()->parameters.parameters[0].name, "Depth");
    EXPECT_EQ(doc->UndoStepCount(), 1u);
    edit("cancel after a live change", params, cancelMoved);
    EXPECT_EQ(macro()->parameters.parameters[0].value.i, 7);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->UndoStepCount(), 2u);
    edit("untouched cancel", params, cancelUntouched);
    // A cancel that touched nothing adds no step, whereas the cancel before it did, because the
    // macro had really changed.
    EXPECT_EQ(doc->UndoStepCount(), 2u);
    edit("port", inputs, addPort);
    EXPECT_EQ(macro()->InputCount(), 1);
    EXPECT_EQ(doc->UndoStepCount(), 3u);

    // Each undo takes back exactly one edit: first the port goes while the value stays 7, then the
    // value returns to 2 while the name stays "Depth", and last the name becomes "Steps" again.
    doc->OnUndo();
    EXPECT_EQ(macro()->InputCount(), 0);
    EXPECT_EQ(macro()->parameters.parameters[0].value.i, 7);
    doc->OnUndo();
    EXPECT_EQ(macro()->parameters.parameters[0].value.i, 2);
    EXPECT_STREQ(macro()->parameters.parameters[0].name, "Depth");
    doc->OnUndo();
    EXPECT_STREQ(macro()->parameters.parameters[0].name, "Steps");
    // Three redos bring back the three recorded edits, including the value that was left behind by
    // a cancelled dialog.
    for (int i = 0; i < 3; ++i) doc->OnRedo();
    EXPECT_EQ(macro()->InputCount(), 1);
    EXPECT_EQ(macro()->parameters.parameters[0].value.i, 7);
    EXPECT_STREQ(macro()->GetInputsDevice()->GetOutputName(0), "Extra");
}

} // namespace
