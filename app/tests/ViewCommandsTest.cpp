// The document's view, preview, display-hint and undo commands, seen through a recording
// observer and a frame that records what it is asked.
#include "app/tests/AppTestSupport.h"

#include "app/doc/DocumentEdit.h"

#include <sstream>

#include "app/frame/CommandIds.h"
#include "app/frame/CommandRouter.h"
#include "core/io/BinaryStream.h"

using namespace Tellurix;
using apptest::RecordingObserver;

namespace {

// Records camera moves, resets and the selected layout. The count of moves lets a test tell "not
// moved" from "moved to the same place".
struct CommandsLayoutFake : LayoutViewOperations {
    void ResetEditState() override { ++resets; }
    float GetZoom() const override { return zoom; }
    void MoveCameraTo(FloatPoint t, float z) override {
        target = t;
        movedZoom = z;
        ++moves;
    }
    void SelectLayout(Device* d) override { layout = d; }
    int resets = 0, moves = 0;
    // The starting zoom lies below the smallest value the document will pass on, so the first
    // camera move shows the floor at work.
    float zoom = 0.001f, movedZoom = 0;
    FloatPoint target;
    Device* layout = nullptr;
};

// Records what the document asks of its frame and opens no window. Requests these tests do not
// follow are accepted and dropped.
struct CommandsFrameFake : DocumentFrame {
    void ShowView(int kind) override {
        shownKinds.push_back(kind);
        // Keeps CurrentViewKind in step with the last view shown, as later commands ask for it.
        current = kind;
    }
    void NoteRecentDevice(const char*) override {}
    void ShowDeviceInLayout(Device*) override {}
    void SetTitle(const std::string&) override {}
    bool ChooseOpenFile(const char*, const char*, const char*, std::string&) override { return false; }
    GraphEditorView* GetGraphEditor() override { return nullptr; }
    // Kinds 1 to 5 have a window. Kind 0 does not, and the image test uses it for that case.
    bool HasViewWindow(int kind) override { return kind >= 1 && kind <= 5; }
    int CurrentViewKind() override { return current; }
    void SaveViewImage(int kind) override { saved.push_back(kind); }
    // Clearing withLayout gives a null view, so a test can check that the document manages without
    // one.
    LayoutViewOperations* GetLayoutView() override { return withLayout ? &layout : nullptr; }
    bool ExecuteFrameCommand(int id) override {
        commands.push_back(id);
        return true;
    }
    std::vector<int> shownKinds, saved, commands;
    int current = 1;
    bool withLayout = true;
    CommandsLayoutFake layout;
};

class ViewCommandsTest : public apptest::DocFixture {
protected:
    void SetUp() override {
        // The base set-up has to come first because doc is used right after it. TearDown goes the
        // other way round and takes the frame away before the base cleans up.
        DocFixture::SetUp();
        doc->SetFrame(&frame);
    }
    void TearDown() override {
        doc->SetFrame(nullptr);
        DocFixture::TearDown();
    }
    Device* Add(const char* tag, IntPoint at = {10, 20}) {
        Device* d = Make(tag);
        // This is an EXPECT because googletest's ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(d) << tag;
        doc->AddDevice(&doc->WorldForTest(), d, at);
        return d;
    }
    CommandsFrameFake frame;
};

} // namespace

// Locking compares the selection with the locked device: a different one takes the lock, the same
// one releases it, and no selection leaves nothing locked.
TEST_F(ViewCommandsTest, LockPreviewTogglesOnTheSelectionAndAlwaysSendsHint35) {
    Device* a = Add("CHGT");
    Device* b = Add("GRAD");
    views.hints.clear();
    doc->OnLockPreview();   // nothing selected: released
    EXPECT_EQ(doc->GetPreviewLockedDevice(), nullptr);
    doc->SetSelectedDevice(a);
    doc->OnLockPreview();
    EXPECT_EQ(doc->GetPreviewLockedDevice(), a);
    doc->SetSelectedDevice(b);
    doc->OnLockPreview();   // another device: the lock moves
    EXPECT_EQ(doc->GetPreviewLockedDevice(), b);
    doc->OnLockPreview();   // the locked one: released
    EXPECT_EQ(doc->GetPreviewLockedDevice(), nullptr);
    // In order: 35 for the call with no selection, 20 and 35 for selecting and locking a, 20 and
    // 35 for b, then 35 for the release. The hint goes out even when the lock has not changed.
    EXPECT_EQ(views.Codes(), (std::vector<int>{35, 20, 35, 20, 35, 35}));
}

TEST_F(ViewCommandsTest, DisplayHintsChangeTheSelectedDeviceOnly) {
    CommandTable table;
    doc->AddViewCommands(table);
    Device* d = Add("CHGT");
    // The world's id serves as a change stamp here: it must stay put when nothing is selected and
    // grow by one for each command that sets a hint.
    const uint64_t stamp = doc->WorldForTest().worldId;
    // Adding the device was a change too. Marking the document saved lets the later checks see
    // only what the commands do.
    doc->MarkSaved();
    views.hints.clear();
    table.Execute(Cmd::DisplayHintTerrain);   // nothing selected
    EXPECT_TRUE(views.hints.empty());
    EXPECT_EQ(doc->WorldForTest().worldId, stamp);
    EXPECT_FALSE(doc->IsModified());

    doc->SetSelectedDevice(d);
    // Selecting sends a hint of its own, which is dropped here so that only the three 31s of the
    // commands remain.
    views.hints.clear();
    const std::pair<int, int> cases[] = {
        {Cmd::DisplayHintTerrain, 2}, {Cmd::DisplayHintMask, 1}, {Cmd::DisplayHintStandard, 0}};
    for (const auto& [command, hint] : cases) {
        table.Execute(command);
        EXPECT_EQ(d->displayHint, hint) << command;
    }
    EXPECT_EQ(views.Codes(), (std::vector<int>{31, 31, 31}));
    EXPECT_EQ(doc->WorldForTest().worldId, stamp + 3);
    EXPECT_TRUE(doc->IsModified());
}

// Of the five kinds, 2, 3 and 5 reach the frame, while 1 and 4 each bring up a message, which
// makes the two boxes counted below.
TEST_F(ViewCommandsTest, SaveViewImageAsksTheGraphicalViewsAndRefusesTheWorkviews) {
    for (int kind : {1, 2, 3, 4, 5}) {
        frame.current = kind;
        doc->OnSaveViewImage();
    }
    EXPECT_EQ(frame.saved, (std::vector<int>{2, 3, 5}));
    ASSERT_EQ(ui.boxTexts.size(), 2u);
    EXPECT_EQ(ui.boxTexts[0], "Tellurix|You cannot save the workview as an image file.\nSwitch to a Graphical view and try again.");
    frame.current = 0;   // no window for the kind: nothing
    doc->OnSaveViewImage();
    EXPECT_EQ(ui.boxTexts.size(), 2u);
    EXPECT_EQ(frame.saved.size(), 3u);
}

// The view is switched and its edit state reset even without a device. Selection and camera move
// only when there is one.
TEST_F(ViewCommandsTest, ShowDeviceInLayoutSwitchesSelectsAndMovesTheCamera) {
    Device* d = Add("CHGT", {300, 200});
    views.hints.clear();
    doc->ShowDeviceInLayout(nullptr);
    EXPECT_EQ(frame.shownKinds, (std::vector<int>{4}));
    EXPECT_EQ(frame.layout.resets, 1);
    EXPECT_EQ(frame.layout.moves, 0);
    EXPECT_EQ(doc->GetSelectedDevice(), nullptr);
    EXPECT_TRUE(views.hints.empty());

    doc->ShowDeviceInLayout(d);
    EXPECT_EQ(doc->GetSelectedDevice(), d);
    ASSERT_EQ(views.Codes(), (std::vector<int>{20}));
    EXPECT_EQ(views.hints[0].device, d);
    EXPECT_EQ(frame.layout.moves, 1);
    // The view's 0.001 is raised to 0.00625. The 0.5 set further down is above that floor and
    // passes through unchanged.
    EXPECT_FLOAT_EQ(frame.layout.movedZoom, 0.00625f);   // the view's zoom was below the floor
    const FloatPoint at = d->GetCoordinateFromWorld();
    EXPECT_FLOAT_EQ(frame.layout.target.x, at.x);
    EXPECT_FLOAT_EQ(frame.layout.target.y, at.y);
    frame.layout.zoom = 0.5f;
    doc->ShowDeviceInLayout(d);   // already selected: no second hint
    EXPECT_EQ(views.Codes(), (std::vector<int>{20}));
    EXPECT_FLOAT_EQ(frame.layout.movedZoom, 0.5f);

    // A placeholder layout view: the switch alone.
    frame.withLayout = false;
    doc->EditLayoutShapes(d);
    EXPECT_EQ(frame.shownKinds.back(), 4);
    frame.withLayout = true;
    doc->EditLayoutShapes(d);
    EXPECT_EQ(frame.layout.layout, d);
}

TEST_F(ViewCommandsTest, UndoAndRedoApplyTheirStepsWithTheirHints) {
    CommandTable table;
    doc->AddViewCommands(table);
    // Asks the table for the command's state as a menu would, starting from a fresh CommandState
    // each time so that no earlier answer carries over.
    auto enabled = [&](int id) {
        CommandState s;
        table.UpdateState(id, s);
        return s.enabled;
    };
    Device* d = Add("CHGT");
    d->SetName("before");
    // History starts after the name is set, so "before" is the oldest state that undo can reach.
    doc->StartUndoHistory();
    // No steps: both disabled.
    EXPECT_FALSE(enabled(Cmd::Undo));
    EXPECT_FALSE(enabled(Cmd::Redo));
    {
        // The block matters: the edit object is destroyed at its end, and the undo step is checked
        // only after that.
        DocumentEdit edit(*doc, d);
        d->SetName("after");
    }
    EXPECT_TRUE(enabled(Cmd::Undo));
    EXPECT_FALSE(enabled(Cmd::Redo));

    doc->SetSelectedDevice(d);
    views.hints.clear();
    table.Execute(Cmd::Undo);
    // The position counts steps back from the newest state: 1 after the undo, 0 again after the
    // redo.
    EXPECT_EQ(doc->UndoPosition(), 1);
    EXPECT_STREQ(d->GetName(), "before");
    EXPECT_EQ(doc->GetSelectedDevice(), d) << "the device is still there";
    EXPECT_EQ(views.Codes(), (std::vector<int>{15, 12, 31}));
    EXPECT_FALSE(enabled(Cmd::Undo));
    EXPECT_TRUE(enabled(Cmd::Redo));

    views.hints.clear();
    table.Execute(Cmd::Undo);   // nothing older: nothing applied, nothing told
    EXPECT_EQ(doc->UndoPosition(), 1);
    EXPECT_TRUE(views.hints.empty());

    table.Execute(Cmd::Redo);
    EXPECT_EQ(doc->UndoPosition(), 0);
    EXPECT_STREQ(d->GetName(), "after");
    // Undo and redo load into the existing device object, so pointers to it, such as the
    // selection, stay valid across both.
    EXPECT_EQ(doc->WorldForTest().Devices().front(), d) << "loaded in place";
    EXPECT_FALSE(enabled(Cmd::Redo));
}

TEST_F(ViewCommandsTest, ThePreferencesCountOpensWindowsThroughTheFrame) {
    // The document opens no window itself; it passes the frame one NewViewWindow command per call.
    doc->OpenSecondaryViewWindow();
    EXPECT_EQ(frame.commands, (std::vector<int>{Cmd::NewViewWindow}));
}

// What the preferences file keeps of the session: the windows open now, and the one stored
// shading mode as the side panel left it.
TEST_F(ViewCommandsTest, TheOpenWindowCountAndTheShadingModeAreWrittenToThePreferences) {
    // The stored count is deliberately different from the one window noted next. The file must say
    // 1, so the number written comes from the open windows and not from this old value.
    doc->prefs.multipleMonitors = 4;
    doc->NoteSecondaryWindow(true);
    doc->SetDisplayMode(2);
    const std::string path = scratch.path + "world.ini";
    std::filesystem::create_directories(scratch.path + "macros/");
    ASSERT_TRUE(doc->WritePreferences(path));
    const std::vector<char> bytes = apptest::ReadBytes(path);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("Multiple Monitors Enabled=1"), std::string::npos);
    EXPECT_NE(text.find("Preview_Mode=2"), std::string::npos);
}
