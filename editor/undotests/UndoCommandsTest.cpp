// The undo history over the program's own commands: every step is made as a user makes it,
// through the function a key, a menu item or a click calls (the graph editor's mouse and
// commands, the layout view's mouse, commands and properties panel, the side panel's spin, the
// document's commands with their dialogs answered), so that a command that forgot its edit
// fails here. Ctrl+Z and Ctrl+Y then walk the whole sequence back and forth.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/doc/DocumentEdit.h"
#include "app/frame/CommandIds.h"
#include "app/frame/CommandRouter.h"
#include "app/doc/DocumentCommandTable.h"
#include "app/panel/SidePanel.h"
#include "app/params/GenericDialogModel.h"
#include "app/tests/AppTestSupport.h"
#include "buildengine/macro/MacroDev.h"
#include "core/io/BinaryStream.h"
#include "core/packet/HField.h"
#include "core/world/ContainerDeviceInterface.h"
#include "core/world/GraphTraversal.h"
#include "core/platform/MessageBoxCodes.h"
#include "core/world/GraphTraversal.h"
#include "editor/WorkViewController.h"
#include "layout/LayoutGenerator.h"
#include "layouteditor/model/LayoutPropState.h"
#include "layouteditor/model/LayoutViewModel.h"
#include "layout/shapes/LayoutShape.h"

using namespace Tellurix;

namespace {

// The generic dialog as a user works it: one parameter's value box typed, then OK.
class TypingUI : public ScriptedUI {
public:
    int RunGenericDialog(Device* device, bool* changed) override {
        if (typed.empty() || !device) return ScriptedUI::RunGenericDialog(device, changed);
        const auto [name, text] = typed.front();
        typed.pop_front();
        GenericDialogModel dialog(*device);
        dialog.Open();
        bool found = false;
        for (int row = 0; row < dialog.RowCount(); ++row)
            if (name == dialog.ParameterOf(row).GetName()) {
                GenericDialogModel::Show show;
                EXPECT_TRUE(dialog.ApplyTyped(row, text, &show)) << name << " " << text;
                found = true;
            }
        EXPECT_TRUE(found) << "no value box \"" << name << "\" in the dialog of " << device->GetName();
        dialog.Close();
        if (changed) *changed = dialog.changed;
        return TX_IDOK;
    }
    std::deque<std::pair<std::string, std::string>> typed;   // parameter, text
};

// The main frame as the document sees it: the open-file dialog answered, the editor's view.
class UndoCommandsFrame : public apptest::RecordingFrame {
public:
    bool ChooseOpenFile(const char*, const char*, const char*, std::string& chosen) override {
        if (openAnswer.empty()) return false;
        chosen = openAnswer;
        return true;
    }
    GraphEditorView* GetGraphEditor() override { return editor; }
    std::string openAnswer;
    GraphEditorView* editor = nullptr;
};

class UndoCommandsEditorWindow : public WorkViewWindow {
public:
    int ShowMenu(const ContextMenu&, int, int, bool) override { return 0; }
};

class UndoCommandsLayoutHost : public LayoutViewHost {
public:
    int ShowMenu(const ContextMenu&, int, int, bool) override { return 0; }
    void SetCursorShape(LayoutCursor) override {}
    void Repaint() override {}
    void SyncTabs(const std::vector<std::string>&, int) override {}
    void PanelsChanged() override {}
    bool WithContext(const std::function<void()>&) override { return false; }
    void SetIdleDrawing(bool) override {}
};

// The layout view's window hands the document's hints to its model.
class UndoCommandsLayoutHints : public DocumentObserver {
public:
    explicit UndoCommandsLayoutHints(LayoutViewModel& model) : model(model) {}
    void OnUpdate(DocumentObserver*, ViewHint hint, const HintObject* object) override { model.OnUpdate(hint, object); }
    LayoutViewModel& model;
};

// The side panel's tree and controls: only its spin is used here.
class UndoCommandsTree : public DeviceTreeControl {
public:
    Item FirstChild(Item) override { return nullptr; }
    Item NextSibling(Item) override { return nullptr; }
    Item Parent(Item) override { return nullptr; }
    Item Insert(Item, Item, const DeviceTreeItem&) override { return nullptr; }
    void Delete(Item) override {}
    void DeleteAll() override {}
    const DeviceTreeItem& Data(Item) override { return none; }
    void SetText(Item, const std::string&) override {}
    void SetImages(Item, int, int) override {}
    void Expand(Item) override {}
    void Collapse(Item) override {}
    void Select(Item) override {}
    DeviceTreeItem none;
};

class UndoCommandsPanelControls : public SidePanelControls {
public:
    void SetExtentLabel(const ExtentLabel&) override {}
    void SetNavigation(NavigationEnabling) override {}
    void SetWaterSlider(int) override {}
    void SetWaterVisible(bool) override {}
    void SetWaterText(const std::string&) override {}
    void SetLockChecked(bool) override {}
    void ShowModes(int, int) override {}
};

class UndoCommandsPanelPreview : public SidePanelPreview {
public:
    void PreviewDevice(Device*) override {}
    void ShowPortPacket(Device*, int) override {}
    void FitView() override {}
    void Repaint() override {}
};

class UndoCommandsTest : public apptest::DocFixture {
protected:
    void SetUp() override {
        DocFixture::SetUp();
        SetUIServices(&dialogs);
        doc->startupFinished = true;
        doc->prefs.snapToGrid = false;
        doc->prefs.layoutSnapGrid[0] = doc->prefs.layoutSnapGrid[1] = false;
        doc->catalogue = catalogue;
        doc->explorer.core.pollInterval = std::chrono::milliseconds(1);
        doc->SetFrame(&frame);
        doc->AddViewCommands(table);
        AddDocumentCommands(table, *doc, nullptr);
        doc->WorldForTest().GetActiveExtent().resolution = 32;

        view = std::make_unique<WorkViewModel>(*doc);
        view->OnSize(1600, 1200);
        editor = std::make_unique<WorkViewController>(*view, *doc, editorWindow);
        frame.editor = view.get();
        layout = std::make_unique<LayoutViewModel>(*doc, layoutHost);
        layout->OnSize(800, 600);
        layout->InitialUpdate();
        layoutHints = std::make_unique<UndoCommandsLayoutHints>(*layout);
        doc->AddObserver(layoutHints.get());
        panel = std::make_unique<SidePanel>(*doc, tree, panelControls, panelPreview);
        doc->StartUndoHistory();
    }
    void TearDown() override {
        doc->RemoveObserver(layoutHints.get());
        panel.reset();
        layoutHints.reset();
        layout.reset();
        editor.reset();
        WorkViewController::DropPrototype();
        view.reset();
        doc->explorer.core.StopWorkers(true);
        doc->SetFrame(nullptr);
        DocFixture::TearDown();
    }

    // ---- the graph editor, by its pixels ----
    std::pair<int, int> Pixel(IntPoint g) const {
        const FloatPoint p = view->GraphToPixel({float(g.x), float(g.y)});
        return {int(std::lround(p.x)), int(std::lround(p.y))};
    }
    static IntPoint Centre(const Device* d) {
        const IntRect box = DeviceWorld::DeviceBox(d);
        return {box.x + box.width / 2, box.y + box.height / 2};
    }
    void Hover(IntPoint g) {
        const auto [x, y] = Pixel(g);
        editor->OnMouseMove(x, y, 0);
    }
    void Click(IntPoint g, int keys = 0) {
        Hover(g);
        const auto [x, y] = Pixel(g);
        editor->OnLeftDown(x, y, kButtonLeft | keys);
        editor->OnLeftUp(x, y, keys);
    }
    // A click on the device; without keys on nothing first, so that it is selected alone.
    void Select(Device* d, int keys = 0) {
        if (!keys) Click({700, -550});
        Click(Centre(d), keys);
        ASSERT_TRUE(view->IsSelected(d)) << d->GetName() << " selected by its click";
    }
    void DoubleClick(Device* d) {
        Select(d);
        const auto [x, y] = Pixel(Centre(d));
        editor->OnLeftDoubleClick(x, y, 0, false);
        editor->OnLeftUp(x, y, 0);
    }
    // A drag of the device's box by `by`, in four moves.
    void Drag(Device* d, IntPoint by) {
        const IntPoint from = Centre(d);
        Hover(from);
        auto [x, y] = Pixel(from);
        editor->OnLeftDown(x, y, kButtonLeft);
        for (int step = 1; step <= 4; ++step) {
            std::tie(x, y) = Pixel({from.x + by.x * step / 4, from.y + by.y * step / 4});
            editor->OnMouseMove(x, y, kButtonLeft);
        }
        editor->OnLeftUp(x, y, 0);
    }
    // A click on one port, then on another device's port: the link a user draws.
    void LinkPorts(Device* from, int output, Device* to, int index, int kind) {
        // A point of the device's box that hits the port, as the pointer finds it.
        // A macro's tab has a zoom of its own: the point is the one the pixel maps back to.
        auto port = [this](Device* d, int i, int k) {
            const IntRect box = DeviceWorld::DeviceBox(d);
            for (int y = box.y; y < box.y + box.height; ++y)
                for (int x = box.x; x < box.x + box.width; ++x) {
                    const auto [px, py] = Pixel({x, y});
                    const IntPoint p = view->MapPointer(px, py);
                    int kind = -1;
                    if (d->PortAtPoint(p, &kind) == i && kind == k && d->GetWorld()->DeviceAt(p) == d) return p;
                }
            ADD_FAILURE() << "no point of " << d->GetName() << " hits its port " << i << " of kind " << k;
            return d->GetPosition();
        };
        Click(port(from, output, PK_OUTPUT));
        ASSERT_EQ(view->GetDragMode(), DragMode::Linking) << "a click on the output of " << from->GetName();
        Click(port(to, index, kind));
        ASSERT_EQ(view->GetDragMode(), DragMode::Idle) << "a click on the port of " << to->GetName() << ": "
                                                       << view->help.Top();
    }
    bool Run(int command) { return editor->Execute(command); }

    // ---- the layout view, by its canvas pixels (no heading, no tilt) ----
    std::pair<int, int> LayoutPixel(float x, float y) const {
        const LayoutCamera& c = layout->camera;
        const float px = ((x - c.x) / (c.zoom * layout->Aspect()) + 1.0f) * float(layout->Width()) / 2.0f;
        const float py = (1.0f - (y - c.y) / c.zoom) * float(layout->Height()) / 2.0f;
        return {int(std::lround(px)), int(std::lround(py))};
    }
    // The layout view switched to (F6), looking at the world's unit square, and away again.
    void ShowLayoutView() {
        layout->OnShow();
        layout->camera.x = layout->camera.y = 0.5f;
        layout->camera.zoom = 1.0f;
    }
    void HideLayoutView() { layout->OnHide(); }
    void LayoutDrag(FloatPoint from, FloatPoint to) {
        auto [x, y] = LayoutPixel(from.x, from.y);
        layout->OnMouseMove(x, y, 0);
        layout->OnLeftDown(x, y, LayoutViewModel::kLeft);
        for (int step = 1; step <= 4; ++step) {
            std::tie(x, y) = LayoutPixel(from.x + (to.x - from.x) * float(step) / 4.0f,
                                         from.y + (to.y - from.y) * float(step) / 4.0f);
            layout->OnMouseMove(x, y, LayoutViewModel::kLeft);
        }
        layout->OnLeftUp(x, y, 0, true);
    }
    void LayoutClick(FloatPoint at) {
        const auto [x, y] = LayoutPixel(at.x, at.y);
        layout->OnMouseMove(x - 1, y, 0);
        layout->OnMouseMove(x, y, 0);
        layout->OnLeftDown(x, y, LayoutViewModel::kLeft);
        layout->OnLeftUp(x, y, 0, true);
    }

    // ---- the document ----
    Device* Place(const char* tag, IntPoint at) {
        Device* d = Make(tag);
        EXPECT_TRUE(d) << tag;
        doc->AddDevice(&doc->WorldForTest(), d, at);
        return d;
    }
    Device* At(int i) { return doc->WorldForTest().Devices()[size_t(i)]; }
    Device* Named(const char* name) {
        for (Device* d : doc->WorldForTest().Devices())
            if (std::string(d->GetName()) == name) return d;
        ADD_FAILURE() << "no device named " << name;
        return nullptr;
    }
    float Height(Device* d) { return d->GetFloatParameter("Height"); }
    bool Enabled(int id) {
        CommandState s;
        table.UpdateState(id, s);
        return s.enabled;
    }
    // The world's records and the colour row: what an undo step must give back exactly.
    std::string State() {
        DeviceWorld& w = doc->WorldForTest();
        const uint64_t id = w.worldId;
        w.worldId = 0;
        std::ostringstream out;
        BinaryWriter writer(out);
        EXPECT_TRUE(w.Save(writer));
        w.worldId = id;
        return out.str() + "row " + std::to_string(doc->GetColorRow());
    }

    TypingUI dialogs;
    UndoCommandsFrame frame;
    CommandTable table;   // the document's commands, Undo and Redo among them
    UndoCommandsEditorWindow editorWindow;
    std::unique_ptr<WorkViewModel> view;
    std::unique_ptr<WorkViewController> editor;
    UndoCommandsLayoutHost layoutHost;
    std::unique_ptr<LayoutViewModel> layout;
    std::unique_ptr<UndoCommandsLayoutHints> layoutHints;
    UndoCommandsTree tree;
    UndoCommandsPanelControls panelControls;
    UndoCommandsPanelPreview panelPreview;
    std::unique_ptr<SidePanel> panel;
};

// Where two states' records part, with the bytes around it.
::testing::AssertionResult UndoCommandsSameState(const std::string& now, const std::string& want) {
    if (now == want) return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < now.size() && at < want.size() && now[at] == want[at]) ++at;
    auto hex = [](const std::string& t, size_t from) {
        std::string out;
        char b[4];
        for (size_t k = from; k < t.size() && k < from + 120; ++k) {
            std::snprintf(b, sizeof b, "%02x ", unsigned(uint8_t(t[k])));
            out += b;
        }
        return out;
    };
    const size_t from = at > 20 ? at - 20 : 0;
    return ::testing::AssertionFailure() << "the records differ from byte " << at << " of " << want.size() << "\nnow  "
                                         << hex(now, from) << "\nwant " << hex(want, from);
}

// Every kind of edit after every other: each Ctrl+Z gives back exactly the state before the
// last edit not yet undone, each Ctrl+Y the state after it; a chain no step touches stays
// built throughout, and the modified mark is off exactly at the saved state.
TEST_F(UndoCommandsTest, MixedSequencesUndoOneStepAtATimeAndRedoToTheEnd) {
    // The chain that no step touches, built once.
    Device* keepSource = Place("GRAD", {-400, 300});
    Device* keep = Place("CLMP", {-200, 300});
    ASSERT_TRUE(doc->WorldForTest().Connect(keepSource->outputs[0], keep->inputs[0], true));
    // The devices the steps edit.
    Place("CHGT", {0, 0})->SetName("a");
    Place("CLMP", {250, 0})->SetName("b");
    auto* macro = new MacroDev();
    doc->AddDevice(&doc->WorldForTest(), macro, {0, 250});
    macro->SetName("macro");
    ASSERT_TRUE(layout->Commands().Execute(1037));   // New Layout
    Device* layoutDevice = doc->GetSelectedDevice();
    ASSERT_TRUE(layoutDevice && std::string(layoutDevice->GetTag()) == LayoutGenerator::kTag);
    layoutDevice->SetName("layout");
    doc->WorldForTest().fields.extents.emplace_back("Second", 0.25f, 0.25f, 0.75f, 0.75f, 32);
    const std::string worldFile = (std::filesystem::path(::testing::TempDir()) / "undo-commands-import.trd").string();
    {
        // A world file to import: the world as it stands.
        std::string why;
        ASSERT_TRUE(doc->SaveDocument(worldFile, &why)) << why;
    }
    frame.openAnswer = worldFile;
    doc->dialogs.colorTable = [](CTellurixDoc&, int32_t& terrain, int32_t&) {
        ++terrain;
        return true;
    };
    doc->BuildWorld(nullptr, false);
    ASSERT_TRUE(doc->WorldForTest().IsBuilt(keep, 0));
    const std::vector<uint8_t> keepRecord = CTellurixDoc::SaveDeviceRecord(keep);
    const int32_t constantCommand = doc->catalogue.CommandForTag("CHGT");
    ASSERT_GE(constantCommand, 0);
    LayoutPropState layoutPanel(*layout);

    struct Step {
        const char* what;
        std::function<void()> edit;
        bool extent = false;     // changes the active extent: every generator builds again
        bool keepsAll = false;   // changes nothing a build reads: every result stays
    };
    // The generic dialog of the selected device, from the editor's menu, with Height typed.
    auto dialogEdit = [this](const char* name, const char* height) {
        return [this, name, height] {
            Select(Named(name));
            dialogs.typed.emplace_back("Height", height);
            ASSERT_TRUE(Run(202));
            EXPECT_NEAR(Height(Named(name)), std::stof(height), 1e-6f);
        };
    };
    const std::vector<Step> steps = {
        {"device dialog", dialogEdit("a", "0.3")},
        {"world edit after a device edit: a drag of b", [&] { Drag(Named("b"), {50, 40}); }},
        {"device dialog opened by a double-click, after a world edit", [&] {
             dialogs.typed.emplace_back("Height", "0.6");
             DoubleClick(Named("a"));
             EXPECT_NEAR(Height(Named("a")), 0.6f, 1e-6f);
         }},
        {"link drawn from a to b", [&] {
             LinkPorts(Named("a"), 0, Named("b"), 0, PK_INPUT);
             EXPECT_TRUE(Named("b")->IsPortConnected(0, PK_INPUT));
         }},
        {"copy and paste into the macro's tab", [&] {
             Select(Named("a"));
             ASSERT_TRUE(Run(57634));
             doc->OpenWorld(&macro->innerWorld);
             view->OnTabSelChange(1);
             ASSERT_EQ(doc->GetActiveWorld(), &macro->innerWorld);
             ASSERT_TRUE(Run(57637));
         }},
        {"macro rename", [&] {
             view->OnTabSelChange(0);
             dialogs.names.push_back("renamed");
             Select(macro);
             ASSERT_TRUE(Run(203));
         }, false, true},
        {"placing inside the macro's tab after a rename", [&] {
             view->OnTabSelChange(1);
             ASSERT_EQ(doc->GetActiveWorld(), &macro->innerWorld);
             const int before = macro->innerWorld.DeviceCount();
             ASSERT_TRUE(Run(constantCommand));
             ASSERT_EQ(view->GetDragMode(), DragMode::PlacingDevice);
             ASSERT_EQ(macro->innerWorld.DeviceAt({300, 300}), nullptr);
             Click({300, 300});
             EXPECT_EQ(macro->innerWorld.DeviceCount(), before + 1);
             const auto [x, y] = Pixel({300, 300});   // a right click on it ends placing
             editor->OnRightDown(x, y);
             editor->OnRightUp(x, y);
             view->OnTabSelChange(0);
         }},
        {"link replacing b's input after an edit inside the macro", [&] {
             ASSERT_EQ(doc->GetActiveWorld(), &doc->WorldForTest());
             LinkPorts(Named("layout"), 0, Named("b"), 0, PK_INPUT);
             EXPECT_EQ(Named("b")->inputs[0]->GetConnectedDevice(), Named("layout"));
         }},
        {"layout shape drawn with the properties panel's box", [&] {
             ShowLayoutView();
             layout->SelectLayout(Named("layout"));
             layoutPanel.ChooseShape(kShapeBox);
             ASSERT_EQ(layout->Editor().Tool(), EditorTool::Creating);
             LayoutDrag({0.3f, 0.3f}, {0.7f, 0.7f});
             EXPECT_EQ(static_cast<LayoutGenerator*>(Named("layout"))->Shapes().size(), 1u);
         }},
        {"layout properties panel: invert", [&] { ASSERT_TRUE(layoutPanel.ToggleInvert()); }},
        {"render-extent drag", [&] {
             layout->OnTabChange(0);
             ASSERT_TRUE(layout->Commands().Execute(32843));   // Render Extents
             const float before = doc->WorldForTest().fields.extents[0].x0;
             LayoutDrag({0.1f, 0.5f}, {0.2f, 0.5f});
             EXPECT_NEAR(doc->WorldForTest().fields.extents[0].x0, before + 0.1f, 1e-3f);
             HideLayoutView();
         }, true},
        {"device dialog after a layout edit", dialogEdit("a", "0.9")},
        {"group of a and b", [&] {
             Select(Named("a"));
             Select(Named("b"), kKeyShift);
             const size_t groups = doc->WorldForTest().fields.groups.size();
             ASSERT_TRUE(Run(831));
             EXPECT_EQ(doc->WorldForTest().fields.groups.size(), groups + 1);
         }},
        {"import devices", [&] { ASSERT_TRUE(table.Execute(Cmd::ImportDevices)); }},
        {"drag of the imported devices, selected as they came", [&] {
             ASSERT_GT(view->selection.size(), 1u);
             Drag(view->selection.front(), {0, -600});
         }, false, true},
        {"extent spin", [&] {
             panel->OnSpin(1);
             EXPECT_EQ(doc->WorldForTest().fields.activeExtent, 1);
         }, true},
        {"colour row", [&] { ASSERT_TRUE(table.Execute(Cmd::ColorTable)); }},
        {"bypass of b", [&] {
             Select(Named("b"));
             ASSERT_TRUE(Run(206));
         }},
        {"disconnect of b", [&] {
             Select(Named("b"));
             ASSERT_TRUE(Run(205));
             EXPECT_FALSE(Named("b")->IsPortConnected(0, PK_INPUT));
         }},
        {"delete of b, answered Yes", [&] {
             Select(Named("b"));
             dialogs.boxAnswers.push_back(TX_IDYES);
             ASSERT_TRUE(Run(32805));
         }},
        {"layout shape deleted after a delete", [&] {
             ShowLayoutView();
             layout->SelectLayout(Named("layout"));
             LayoutClick({0.5f, 0.5f});
             ASSERT_EQ(layout->Editor().Selection().size(), 1u);
             ASSERT_TRUE(layout->Commands().Execute(32805));
             EXPECT_TRUE(static_cast<LayoutGenerator*>(Named("layout"))->Shapes().empty());
             HideLayoutView();
         }},
        {"move after a delete", [&] { Drag(Named("a"), {10, 10}); }, false, true},
    };
    const size_t saveAt = 6;   // the state saved: after the macro rename

    doc->StartUndoHistory();
    doc->MarkSaved();
    std::vector<std::string> states{State()};
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].what);
        steps[i].edit();
        states.push_back(State());
        EXPECT_TRUE(states.back() != states[states.size() - 2]) << "the step changed nothing";
        ASSERT_EQ(doc->UndoStepCount(), i + 1) << "one undo step per edit: the command made its change outside an edit";
        EXPECT_TRUE(doc->IsModified()) << "the edit marks the world modified";
        if (i + 1 == saveAt) doc->MarkSaved();
    }
    // Built before each undo and redo; the chain stays built unless the step moved the extent.
    std::vector<const Device*> built;
    auto buildAll = [&] {
        doc->BuildWorld(nullptr, false);
        built.clear();
        for (const Device* d : doc->World().Devices())
            if (doc->World().IsBuilt(d, 0)) built.push_back(d);
    };
    auto keptBuilt = [&](const Step& step) {
        EXPECT_EQ(doc->WorldForTest().IndexOf(keep), 1);
        // Every device given back builds into this world's results, not the step's copy.
        for (Device* d : doc->WorldForTest().Devices()) EXPECT_EQ(d->GetWorld(), &doc->WorldForTest()) << d->GetName();
        if (!step.extent) {
            EXPECT_TRUE(doc->WorldForTest().IsBuilt(keep, 0)) << "an untouched device keeps its results";
        }
        if (step.keepsAll) {
            for (const Device* d : built) EXPECT_TRUE(doc->World().IsBuilt(d, 0)) << d->GetName() << " keeps its results";
        }
    };
    // The graph editor's wires, kept from step to step, are those of its world built afresh.
    auto wiresAsBuilt = [this] {
        WireRouteList fresh;
        fresh.Rebuild(doc->GetActiveWorld());
        const auto& shown = view->wires.Wires();
        ASSERT_EQ(shown.size(), fresh.Wires().size());
        for (size_t w = 0; w < shown.size(); ++w) {
            EXPECT_EQ(shown[w].source, fresh.Wires()[w].source);
            EXPECT_EQ(shown[w].target, fresh.Wires()[w].target);
            EXPECT_EQ(shown[w].points, fresh.Wires()[w].points) << "wire " << w;
        }
    };
    for (size_t i = steps.size(); i-- > 0;) {
        SCOPED_TRACE(std::string("undo of ") + steps[i].what);
        buildAll();
        ASSERT_TRUE(doc->World().IsBuilt(keep, 0));
        ASSERT_TRUE(Enabled(Cmd::Undo));
        table.Execute(Cmd::Undo);
        EXPECT_TRUE(UndoCommandsSameState(State(), states[i]));
        EXPECT_EQ(doc->IsModified(), i != saveAt);
        keptBuilt(steps[i]);
        wiresAsBuilt();
    }
    EXPECT_FALSE(Enabled(Cmd::Undo));
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(std::string("redo of ") + steps[i].what);
        buildAll();
        ASSERT_TRUE(Enabled(Cmd::Redo));
        table.Execute(Cmd::Redo);
        EXPECT_TRUE(UndoCommandsSameState(State(), states[i + 1]));
        EXPECT_EQ(doc->IsModified(), i + 1 != saveAt);
        keptBuilt(steps[i]);
        wiresAsBuilt();
    }
    EXPECT_FALSE(Enabled(Cmd::Redo));
    EXPECT_EQ(CTellurixDoc::SaveDeviceRecord(keep), keepRecord);
}

// Undoing a dialog's edit changes only that device: the selection stays (the device the
// dialog was opened on), devices upstream and beside it keep their results, and the edited one
// gets back the results it had before the edit.
TEST_F(UndoCommandsTest, AnUndoKeepsTheSelectionAndTheResultsItDidNotTouch) {
    Device* source = Place("GRAD", {0, 0});
    Device* middle = Place("CHGT", {250, 0});
    Device* clamp = Place("CLMP", {500, 0});
    LinkPorts(source, 0, clamp, 0, PK_INPUT);
    doc->BuildWorld(nullptr, false);
    dialogs.typed.emplace_back("Height", "0.5");
    DoubleClick(middle);
    ASSERT_EQ(Height(middle), 0.5f);
    doc->BuildWorld(nullptr, false);
    ASSERT_TRUE(doc->WorldForTest().IsBuilt(clamp, 0));
    views.hints.clear();
    table.Execute(Cmd::Undo);
    EXPECT_EQ(Height(middle), 0.0f);
    EXPECT_EQ(At(1), middle) << "loaded in place";
    EXPECT_EQ(doc->GetSelectedDevice(), middle);
    EXPECT_TRUE(view->IsSelected(middle));
    EXPECT_TRUE(doc->World().IsBuilt(source, 0));
    EXPECT_TRUE(doc->World().IsBuilt(clamp, 0)) << "not below the edited device";
    EXPECT_TRUE(doc->World().IsBuilt(middle, 0)) << "its results from before the edit";
    table.Execute(Cmd::Redo);
    EXPECT_FALSE(doc->World().IsBuilt(middle, 0)) << "the redone edit builds again";
    table.Execute(Cmd::Undo);
    EXPECT_FALSE(doc->World().IsBuilt(middle, 0)) << "results come back once";
    for (const auto& h : views.hints) EXPECT_NE(h.hint, ViewHint::SelectionChanged);

    // A drag or a rename changes nothing a build reads: undone, every result stays.
    doc->BuildWorld(nullptr, false);
    Drag(source, {0, 300});
    dialogs.names.push_back("moved");
    ASSERT_EQ(doc->GetSelectedDevice(), source);
    ASSERT_TRUE(Run(203));
    table.Execute(Cmd::Undo);
    table.Execute(Cmd::Undo);
    EXPECT_EQ(source->GetPosition().y, 0);
    EXPECT_STRNE(source->GetName(), "moved");
    for (Device* d : {source, middle, clamp}) EXPECT_TRUE(doc->WorldForTest().IsBuilt(d, 0)) << d->GetName();
    table.Execute(Cmd::Redo);
    table.Execute(Cmd::Redo);
    EXPECT_EQ(source->GetPosition().y, 300);
    EXPECT_STREQ(source->GetName(), "moved");
    EXPECT_TRUE(doc->WorldForTest().IsBuilt(clamp, 0));
    table.Execute(Cmd::Undo);
    table.Execute(Cmd::Undo);

    // Undoing the link marks what was below it unbuilt; a device that goes takes the
    // selection with it.
    doc->BuildWorld(nullptr, false);
    table.Execute(Cmd::Undo);
    EXPECT_FALSE(clamp->IsPortConnected(0, PK_INPUT));
    EXPECT_FALSE(doc->WorldForTest().IsBuilt(clamp, 0));
    EXPECT_TRUE(doc->WorldForTest().IsBuilt(source, 0));
    Select(clamp);
    table.Execute(Cmd::Undo);   // the clamp's placing
    EXPECT_EQ(doc->WorldForTest().DeviceCount(), 2);
    EXPECT_EQ(doc->GetSelectedDevice(), nullptr);
    table.Execute(Cmd::Redo);
    ASSERT_EQ(doc->WorldForTest().DeviceCount(), 3);
    EXPECT_STREQ(At(2)->GetTag(), "CLMP");
}

// Undoing a delete brings the devices back selected as they were, wired as they were, with
// the results they and what they fed had before the delete; what lies upstream of them and
// beside them keeps its results. Redo deletes them again.
TEST_F(UndoCommandsTest, UndoingADeleteBringsTheDevicesBackSelected) {
    Device* source = Place("GRAD", {0, 0});
    Device* middle = Place("CLMP", {250, 0});
    Device* below = Place("CLMP", {500, 0});
    Device* beside = Place("GRAD", {0, 300});
    LinkPorts(source, 0, middle, 0, PK_INPUT);
    LinkPorts(middle, 0, below, 0, PK_INPUT);
    doc->BuildWorld(nullptr, false);
    ASSERT_TRUE(doc->World().IsBuilt(below, 0));
    Select(middle);
    const std::string before = State();
    dialogs.boxAnswers.push_back(TX_IDYES);
    ASSERT_TRUE(Run(32805));
    ASSERT_EQ(doc->World().DeviceCount(), 3);
    EXPECT_EQ(doc->GetSelectedDevice(), nullptr);
    const std::string after = State();
    doc->BuildWorld(nullptr, false);
    table.Execute(Cmd::Undo);
    EXPECT_TRUE(UndoCommandsSameState(State(), before));
    Device* back = At(1);
    EXPECT_EQ(doc->GetSelectedDevice(), back);
    EXPECT_TRUE(view->IsSelected(back));
    EXPECT_TRUE(back->IsPortConnected(0, PK_INPUT));
    EXPECT_TRUE(below->IsPortConnected(0, PK_INPUT));
    for (Device* d : {source, back, below, beside}) EXPECT_TRUE(doc->World().IsBuilt(d, 0)) << d->GetName();
    table.Execute(Cmd::Redo);
    EXPECT_TRUE(UndoCommandsSameState(State(), after));
    EXPECT_EQ(doc->GetSelectedDevice(), nullptr);
}

// A world disconnected and undone builds the same outputs, cell by cell, from results it kept.
TEST_F(UndoCommandsTest, AnUndoneWorldBuildsTheSameOutputsCellByCell) {
    Device* gradient = Place("GRAD", {0, 0});
    Place("CLMP", {250, 20});
    LinkPorts(gradient, 0, At(1), 0, PK_INPUT);
    auto cells = [&] {
        doc->BuildWorld(nullptr, false);
        HFieldRef h = CastToHField(At(1)->GetOutputPacket(0, 0));
        EXPECT_TRUE(h);
        return h ? std::vector<float>(h->cells, h->cells + size_t(h->Width()) * size_t(h->Height())) : std::vector<float>();
    };
    const std::vector<float> before = cells();
    ASSERT_FALSE(before.empty());
    Select(gradient);
    ASSERT_TRUE(Run(205));   // Disconnect
    ASSERT_FALSE(At(1)->IsPortConnected(0, PK_INPUT));
    table.Execute(Cmd::Undo);
    ASSERT_EQ(doc->WorldForTest().DeviceCount(), 2);
    EXPECT_TRUE(At(1)->IsPortConnected(0, PK_INPUT));
    EXPECT_TRUE(doc->World().IsBuilt(At(1), 0)) << "its results from before the disconnect";
    EXPECT_TRUE(doc->WorldForTest().GetRootFlag());
    EXPECT_EQ(cells(), before);
}

// Seeded sequences of edits made inside a macro's tab and a nested macro's tab (drags, dialog
// edits, links drawn and cut): each undo and redo gives back exactly the recorded state, and
// every device of every world that the step's change does not reach keeps its results. The
// side chains edited here do not reach either macro's outputs, so both macros and what they
// feed at the top level stay built throughout; the first undo also gives back what its edit
// dropped, so that what was built when it was made is built again.
class UndoInsideMacrosTest : public UndoCommandsTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(UndoInsideMacrosTest, SeededEditsUndoExactlyAndKeepUntouchedResults) {
    // A macro made from a selection, as the editor's command makes it.
    auto makeMacro = [&](DeviceWorld& world, const std::vector<Device*>& inside, const char* name, IntPoint at) {
        std::vector<ExternalLink> links = world.CutExternalLinks(inside);
        for (Device* d : inside) world.RemoveDevice(d);
        auto* macro = new MacroDev();
        doc->AddDevice(&world, macro, at);
        macro->BuildFromDevices(inside, links);
        macro->SetName(name);
        return macro;
    };
    auto place = [&](DeviceWorld& world, const char* tag, IntPoint at, const char* name) {
        Device* d = Make(tag);
        doc->AddDevice(&world, d, at);
        d->SetName(name);
        return d;
    };
    // Every device of every world.
    auto everyDevice = [&] {
        std::vector<Device*> all;
        std::vector<DeviceWorld*> worlds{&doc->WorldForTest()};
        for (size_t w = 0; w < worlds.size(); ++w)
            for (Device* d : worlds[w]->Devices()) {
                all.push_back(d);
                if (auto* c = GetContainerInterface(d)) worlds.push_back(c->GetInnerWorld());
            }
        return all;
    };
    auto byId = [&](int32_t id) -> Device* {
        for (Device* d : everyDevice())
            if (d->GetId() == id) return d;
        return nullptr;
    };
    auto built = [&](Device* d) { return d->GetWorld() && d->GetWorld()->IsBuilt(d, 0); };

    DeviceWorld& top = doc->WorldForTest();
    Device* source = place(top, "GRAD", {0, 0}, "source");
    Device* through = place(top, "CLMP", {250, 0}, "through");
    Device* below = place(top, "CLMP", {500, 0}, "below");
    ASSERT_TRUE(top.Connect(source->outputs[0], through->inputs[0], true));
    ASSERT_TRUE(top.Connect(through->outputs[0], below->inputs[0], true));
    MacroDev* outer = makeMacro(top, {through}, "outer", {250, 0});
    DeviceWorld& outerWorld = outer->innerWorld;
    place(outerWorld, "CHGT", {0, 400}, "s1");
    place(outerWorld, "CLMP", {300, 400}, "s2");
    Device* n1 = place(outerWorld, "CHGT", {0, 700}, "n1");
    Device* n2 = place(outerWorld, "CLMP", {300, 700}, "n2");
    ASSERT_TRUE(outerWorld.Connect(n1->outputs[0], n2->inputs[0], true));
    place(outerWorld, "CHGT", {0, 900}, "n3");
    MacroDev* nested = makeMacro(outerWorld, {n1, n2, outerWorld.Devices().back()}, "nested", {600, 600});
    ASSERT_TRUE(outer->IsPortConnected(0, PK_INPUT) && below->IsPortConnected(0, PK_INPUT));
    doc->OpenWorld(&outerWorld);
    doc->OpenWorld(&nested->innerWorld);
    ASSERT_EQ(doc->WorldStack().size(), 3u);
    doc->StartUndoHistory();

    // The tab of a world, and a device of it by name.
    auto show = [&](DeviceWorld& w) {
        const auto& stack = doc->WorldStack();
        view->OnTabSelChange(int(std::find(stack.begin(), stack.end(), &w) - stack.begin()));
        ASSERT_EQ(doc->GetActiveWorld(), &w);
    };
    auto in = [](DeviceWorld& w, const char* name) -> Device* {
        for (Device* d : w.Devices())
            if (std::string(d->GetName()) == name) return d;
        return nullptr;
    };
    struct Done {
        std::string what;
        std::vector<int32_t> reached;   // the ids of the devices whose results the step may drop
    };
    std::vector<Done> done;
    std::vector<std::string> states{State()};
    // The ids built before a step back or forth (a built macro is not built again, so an
    // edited side chain may stay unbuilt).
    auto builtIds = [&] {
        doc->BuildWorld(nullptr, false);
        std::vector<int32_t> ids;
        for (Device* d : everyDevice())
            if (built(d)) ids.push_back(d->GetId());
        return ids;
    };
    std::vector<int32_t> builtAtLastEdit;
    std::mt19937 random(GetParam());
    for (int step = 0; step < 8; ++step) {
        DeviceWorld& w = random() % 2 ? outerWorld : nested->innerWorld;
        show(w);
        Done d;
        builtAtLastEdit = builtIds();
        switch (random() % 3) {
        case 0: {   // a drag of any device of the tab
            Device* moved = w.Devices()[random() % w.Devices().size()];
            d.what = std::string("drag of ") + moved->GetName();
            Drag(moved, {int(random() % 80) - 40, 60});
            break;
        }
        case 1: {   // a dialog edit of a constant's height
            Device* edited = in(w, &w == &outerWorld ? "s1" : (random() % 2 ? "n1" : "n3"));
            const std::string height = std::to_string(0.1 * double(1 + random() % 8)).substr(0, 3);
            d.what = std::string("height of ") + edited->GetName() + " " + height;
            if (std::abs(Height(edited) - std::stof(height)) < 1e-6f) continue;
            for (Device* r : GraphOps::Downstream(edited)) d.reached.push_back(r->GetId());
            Select(edited);
            dialogs.typed.emplace_back("Height", height);
            ASSERT_TRUE(Run(202));
            break;
        }
        default: {   // the side link drawn or cut
            Device* from = in(w, &w == &outerWorld ? "s1" : "n1");
            Device* to = in(w, &w == &outerWorld ? "s2" : "n2");
            for (Device* r : GraphOps::Downstream(to)) d.reached.push_back(r->GetId());
            if (to->IsPortConnected(0, PK_INPUT)) {
                d.what = std::string("disconnect of ") + to->GetName();
                Select(to);
                ASSERT_TRUE(Run(205));
            } else {
                d.what = std::string("link to ") + to->GetName();
                LinkPorts(from, 0, to, 0, PK_INPUT);
            }
        }
        }
        ASSERT_EQ(doc->UndoStepCount(), done.size() + 1) << d.what;
        done.push_back(d);
        states.push_back(State());
    }

    // What was built before a step back or forth and is not reached by it keeps its results.
    auto check = [&](const Done& step, const std::vector<int32_t>& before) {
        SCOPED_TRACE(step.what);
        for (int32_t id : before) {
            Device* d = byId(id);
            ASSERT_TRUE(d) << id;
            const bool reached = std::find(step.reached.begin(), step.reached.end(), id) != step.reached.end();
            if (!reached) {
                EXPECT_TRUE(built(d)) << d->GetName() << " keeps its results";
            }
        }
        EXPECT_EQ(doc->WorldStack().size(), 3u) << "the tabs stay open";
    };
    for (size_t i = done.size(); i-- > 0;) {
        const std::vector<int32_t> before = builtIds();
        table.Execute(Cmd::Undo);
        EXPECT_TRUE(UndoCommandsSameState(State(), states[i])) << "undo of " << done[i].what;
        check(done[i], before);
        if (i + 1 == done.size()) {
            for (int32_t id : builtAtLastEdit) EXPECT_TRUE(byId(id) && built(byId(id))) << "given back: " << id;
        }
    }
    for (size_t i = 0; i < done.size(); ++i) {
        const std::vector<int32_t> before = builtIds();
        table.Execute(Cmd::Redo);
        EXPECT_TRUE(UndoCommandsSameState(State(), states[i + 1])) << "redo of " << done[i].what;
        check(done[i], before);
    }
    for (Device* d : {source, static_cast<Device*>(outer), below}) EXPECT_TRUE(built(d)) << d->GetName();
}

INSTANTIATE_TEST_SUITE_P(Seeds, UndoInsideMacrosTest, ::testing::Range(1u, 7u));

// A ladder of 40 Choosers, each fed at A and B by the one before: a link drawn into the first,
// a delete in the ladder, their undos and redos each give every Chooser the type of what is
// above it (a type change reaches each one once, not along each of the 2^40 paths).
TEST_F(UndoCommandsTest, ALadderOfChoosersLinksDeletesUndoesAndRedoes) {
    Device* bitmap = Place("COGR", {-300, 0});
    Device* heightfield = Place("CLMP", {-300, 200});
    std::vector<Device*> ladder;
    {
        DocumentEdit edit(*doc);
        edit.Graph();
        for (int i = 0; i < 40; ++i) {
            Device* c = Make("CHOS");
            ASSERT_TRUE(c);
            doc->AddDevice(&edit.World(), c, {(i % 8) * 200, (i / 8) * 150});
            if (!ladder.empty()) {
                ASSERT_TRUE(edit.World().Connect(ladder.back()->outputs[0], c->inputs[0], true));
                ASSERT_TRUE(edit.World().Connect(ladder.back()->outputs[0], c->inputs[1], true));
            }
            ladder.push_back(c);
        }
    }
    auto types = [&] {
        std::vector<int32_t> out;
        for (Device* d : doc->WorldForTest().Devices())
            if (std::string(d->GetTag()) == "CHOS") out.push_back(d->outputs[0]->acceptedTypes);
        return out;
    };
    auto all = [&](size_t n, int32_t type) { return std::vector<int32_t>(n, type); };
    ASSERT_EQ(types(), all(40, PACKET_HEIGHTFIELD));
    const std::string unlinked = State();
    LinkPorts(bitmap, 0, ladder[0], 0, PK_INPUT);
    EXPECT_EQ(types(), all(40, PACKET_BITMAP));
    const std::string linked = State();

    Select(ladder[1]);
    ASSERT_TRUE(Run(32799));   // Shift+Delete
    ASSERT_EQ(doc->WorldForTest().DeviceCount(), 41);
    EXPECT_EQ(ladder[2]->inputs[0]->GetConnectedDevice(), ladder[0]);
    EXPECT_EQ(ladder[2]->inputs[1]->GetConnectedDevice(), ladder[0]);
    EXPECT_EQ(types(), all(39, PACKET_BITMAP));
    const std::string deleted = State();
    LinkPorts(heightfield, 0, ladder[0], 0, PK_INPUT);
    EXPECT_EQ(types(), all(39, PACKET_HEIGHTFIELD));

    table.Execute(Cmd::Undo);
    EXPECT_TRUE(UndoCommandsSameState(State(), deleted));
    table.Execute(Cmd::Undo);
    EXPECT_TRUE(UndoCommandsSameState(State(), linked));
    EXPECT_EQ(types(), all(40, PACKET_BITMAP));
    table.Execute(Cmd::Undo);
    EXPECT_TRUE(UndoCommandsSameState(State(), unlinked));
    for (int step = 0; step < 3; ++step) table.Execute(Cmd::Redo);
    EXPECT_EQ(doc->WorldForTest().DeviceCount(), 41);
    EXPECT_EQ(types(), all(39, PACKET_HEIGHTFIELD));
}

// A selection deleted at once, or switched off or on, marks unbuilt exactly what lay below
// any of its devices, in random graphs of Choosers; undo and redo give back each state.
TEST_F(UndoCommandsTest, ASelectionDeletedOrSwitchedMarksWhatLayBelowAnyOfItsDevices) {
    for (int command : {173, 32799})   // enabling, Shift+Delete
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(testing::Message() << "command " << command << " seed " << seed);
            std::mt19937 random(seed);
            std::vector<Device*> all;
            {
                // The world is cleared under the document: nothing may still point at its devices.
                doc->SetSelectedDevice(nullptr);
                view->selection.clear();
                DocumentEdit edit(*doc);
                edit.Graph();
                edit.World().Clear();
                for (int i = 0; i < 24; ++i) {
                    Device* d = Make("CHOS");
                    doc->AddDevice(&edit.World(), d, {(i % 6) * 200, (i / 6) * 150});
                    for (size_t k = 0; k < 3 && i > 0; ++k)
                        if (random() % 3)
                            edit.World().Connect(all[random() % all.size()]->outputs[0], d->inputs[k], true);
                    all.push_back(d);
                }
            }
            std::vector<Device*> chosen;
            for (Device* d : all)
                if (random() % 5 == 0) chosen.push_back(d);
            std::set<Device*> below;
            for (Device* d : chosen)
                for (Device* b : GraphOps::Downstream(d)) below.insert(b);
            BuildResultSet* results = doc->WorldForTest().GetResultSet(0);
            ASSERT_TRUE(results);
            for (Device* d : all) results->doGetDevice(d).SetState(RESULT_BUILT);
            const std::string before = State();
            view->selection = chosen;
            ASSERT_TRUE(Run(command));
            for (Device* d : doc->WorldForTest().Devices())
                EXPECT_EQ(doc->WorldForTest().IsBuilt(d, 0), !below.count(d)) << d->GetName();
            const std::string after = State();
            table.Execute(Cmd::Undo);
            EXPECT_TRUE(UndoCommandsSameState(State(), before));
            table.Execute(Cmd::Redo);
            EXPECT_TRUE(UndoCommandsSameState(State(), after));
        }
}

// An undo and a redo of a link at the head of a wide fan give back its fan-out in its order.
TEST_F(UndoCommandsTest, ALinkAtAFanHeadUndoesAndRedoesInTheFansOrder) {
    Device* head = Place("CHGT", {0, 0});
    std::vector<Device*> fed;
    {
        DocumentEdit edit(*doc);
        edit.Graph();
        for (int i = 0; i < 200; ++i) {
            Device* d = Make("CLMP");
            doc->AddDevice(&edit.World(), d, {(i % 20) * 200, 200 + (i / 20) * 150});
            // Every other one at its mask first, so that the list is not in the world's order.
            ASSERT_TRUE(edit.World().Connect(head->outputs[0], i % 2 ? &d->maskPort : d->inputs[0], true));
            fed.push_back(d);
        }
    }
    const std::string unlinked = State();
    const std::vector<Port*> fan = head->outputs[0]->fanOut;
    {
        DocumentEdit edit(*doc);
        edit.Graph();
        ASSERT_TRUE(edit.World().Connect(head->outputs[0], &fed[100]->maskPort, true));
        ASSERT_TRUE(edit.World().Disconnect(head->outputs[0], fed[7]->inputs[0]));
    }
    const std::string linked = State();
    table.Execute(Cmd::Undo);
    EXPECT_TRUE(UndoCommandsSameState(State(), unlinked));
    EXPECT_EQ(head->outputs[0]->fanOut, fan);
    table.Execute(Cmd::Redo);
    EXPECT_TRUE(UndoCommandsSameState(State(), linked));
}

} // namespace
