// The undo history: steps holding the state before and after one edit, applied one Ctrl+Z
// at a time over mixed sequences of edits, with the results of untouched devices kept, the
// modified mark following the saved state, merging, the bounds, and an undone world that
// builds as before.
#include "app/tests/AppTestSupport.h"

#include <filesystem>
#include <sstream>

#include "app/doc/DocumentEdit.h"
#include "app/frame/CommandIds.h"
#include "app/frame/CommandRouter.h"
#include "build/macro/MacroDev.h"
#include "core/io/BinaryStream.h"
#include "core/packet/HField.h"
#include "layout/LayoutGenerator.h"
#include "layout/shapes/BoxShape.h"

using namespace Tellurix;

namespace {

class UndoRecordingTest : public apptest::DocFixture {
protected:
    void SetUp() override {
        DocFixture::SetUp();
        doc->AddViewCommands(table);
        doc->WorldForTest().GetActiveExtent().resolution = 32;
        doc->StartUndoHistory();
    }
    Device* Add(const char* tag, IntPoint at = {10, 20}) {
        Device* d = Make(tag);
        EXPECT_TRUE(d) << tag;
        doc->AddDevice(&doc->WorldForTest(), d, at);
        return d;
    }
    bool Enabled(int id) {
        CommandState s;
        table.UpdateState(id, s);
        return s.enabled;
    }
    // {undo enabled, redo enabled}
    std::pair<bool, bool> Rules() { return {Enabled(Cmd::Undo), Enabled(Cmd::Redo)}; }
    Device* At(int i) { return doc->WorldForTest().devices[size_t(i)]; }
    Device* Named(const char* name) {
        for (Device* d : doc->WorldForTest().devices)
            if (std::string(d->GetName()) == name) return d;
        return nullptr;
    }
    float& Height(Device* d) { return d->GetFloatParameter("Height"); }
    void Link(Device* from, Device* to, int input = 0) {
        DocumentEdit edit(*doc);
        edit.Graph();
        ASSERT_TRUE(doc->WorldForTest().Connect(from->outputs[0], to->inputs[size_t(input)], true));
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
    CommandTable table;
};

using Rule = std::pair<bool, bool>;

TEST_F(UndoRecordingTest, EnablingFollowsASequenceOfEditsUndosAndRedos) {
    EXPECT_EQ(doc->UndoStepCount(), 0u);
    EXPECT_EQ(Rules(), Rule(false, false));
    Add("CHGT");
    EXPECT_EQ(Rules(), Rule(true, false));
    Add("GRAD");
    table.Execute(Cmd::Undo);
    EXPECT_EQ(doc->WorldForTest().DeviceCount(), 1);
    EXPECT_EQ(Rules(), Rule(true, true));
    table.Execute(Cmd::Undo);
    EXPECT_EQ(doc->WorldForTest().DeviceCount(), 0);
    EXPECT_EQ(Rules(), Rule(false, true));
    table.Execute(Cmd::Undo);   // nothing older
    EXPECT_EQ(doc->UndoPosition(), 2);
    table.Execute(Cmd::Redo);
    table.Execute(Cmd::Redo);
    EXPECT_EQ(doc->WorldForTest().DeviceCount(), 2);
    EXPECT_STREQ(At(1)->GetTag(), "GRAD");
    EXPECT_EQ(Rules(), Rule(true, false));

    // A new edit after an undo drops what Redo would have reached.
    table.Execute(Cmd::Undo);
    Add("CLMP");
    EXPECT_EQ(doc->UndoPosition(), 0);
    EXPECT_EQ(doc->UndoStepCount(), 2u);
    table.Execute(Cmd::Undo);
    EXPECT_EQ(doc->WorldForTest().DeviceCount(), 1);
    table.Execute(Cmd::Redo);
    ASSERT_EQ(doc->WorldForTest().DeviceCount(), 2);
    EXPECT_STREQ(At(1)->GetTag(), "CLMP");

    // Loading or starting a world starts the history again.
    doc->StartUndoHistory();
    EXPECT_EQ(Rules(), Rule(false, false));
}

// Every kind of edit after every other: each Ctrl+Z gives back exactly the state before the
// last edit not yet undone, each Ctrl+Y the state after it; a chain no step touches stays
// built throughout, and the modified mark is off exactly at the saved state.
TEST_F(UndoRecordingTest, MixedSequencesUndoOneStepAtATimeAndRedoToTheEnd) {
    // The chain that no step touches, built once.
    Device* keepSource = Add("GRAD", {-400, 300});
    Device* keep = Add("CLMP", {-200, 300});
    Link(keepSource, keep);
    // The devices the steps edit.
    Device* a = Add("CHGT", {0, 0});
    a->SetName("a");
    Device* b = Add("CLMP", {200, 0});
    b->SetName("b");
    auto* macro = new MacroDev();
    doc->AddDevice(&doc->WorldForTest(), macro, {0, 200});
    macro->SetName("macro");
    auto* layout = static_cast<LayoutGenerator*>(Make(LayoutGenerator::kTag));
    ASSERT_NE(layout, nullptr);
    doc->AddDevice(&doc->WorldForTest(), layout, {400, 0});
    layout->SetName("layout");
    doc->WorldForTest().extents.emplace_back("Second", 0.25f, 0.25f, 0.75f, 0.75f, 32);
    const std::string worldFile = (std::filesystem::path(::testing::TempDir()) / "undo-import.trd").string();
    {
        // A world file to import: the world as it stands.
        std::string why;
        ASSERT_TRUE(doc->SaveDocument(worldFile, &why)) << why;
    }
    doc->BuildWorld(nullptr, false);
    ASSERT_TRUE(doc->WorldForTest().IsBuilt(keep, 0));
    const std::vector<uint8_t> keepRecord = CTellurixDoc::SaveDeviceRecord(keep);

    struct Step {
        const char* what;
        std::function<void()> edit;
        bool extent = false;     // changes the active extent: every generator builds again
        bool keepsAll = false;   // changes nothing a build reads: every result stays
    };
    auto deviceEdit = [&](const char* name, float h) {
        return [this, name, h] {
            Device* d = Named(name);
            DocumentEdit edit(*doc, d);
            Height(d) = h;
            d->Changed();
        };
    };
    auto deleteDevice = [this](const char* name) {
        return [this, name] {
            DocumentEdit edit(*doc);
            Device* d = Named(name);
            doc->WorldForTest().DetachDevice(d);
            d->DisconnectAll();
            doc->WorldForTest().RemoveDevice(d);
            if (doc->GetSelectedDevice() == d) doc->SetSelectedDevice(nullptr);
            d->DeleteSelf();
            edit.Hint(ViewHint::DevicesAdded).RestartPreviews();
        };
    };
    const std::vector<Step> steps = {
        {"device edit", deviceEdit("a", 0.3f)},
        {"world edit after a device edit: a move", [&] {
             DocumentEdit edit(*doc);
             Named("b")->SetPosition({250, 40});
         }},
        {"device edit after a world edit", deviceEdit("a", 0.6f)},
        {"link", [&] { Link(Named("a"), Named("b")); }},
        {"macro rename", [&] {
             DocumentEdit edit(*doc, Named("macro"));
             Named("macro")->SetName("renamed");
         }, false, true},
        {"edit inside the macro", [&] {
             auto* m = static_cast<MacroDev*>(Named("renamed"));
             doc->AddDevice(&m->innerWorld, Make("CHGT"), {50, 50});
         }},
        {"link after a macro rename", [&] {
             DocumentEdit edit(*doc);
             edit.Graph();
             doc->WorldForTest().Disconnect(Named("a")->outputs[0], &Named("b")->maskPort);
             ASSERT_TRUE(doc->WorldForTest().Connect(Named("a")->outputs[0], &Named("b")->maskPort, true));
         }},
        {"layout shape edit", [&] {
             auto* l = static_cast<LayoutGenerator*>(Named("layout"));
             DocumentEdit edit(*doc, l);
             std::lock_guard<std::recursive_mutex> g(l->Lock());
             auto* box = static_cast<BoxShape*>(l->CreateShape(kShapeBox));
             box->position = {0.5f, 0.5f};
             box->size = {0.4f, 0.4f};
             l->AddShape(box);
             l->Changed();
         }},
        {"render-extent drag", [&] {
             DocumentEdit edit(*doc);
             doc->WorldForTest().GetActiveExtent().x1 = 0.8f;
             doc->WorldForTest().FalsifyDependents(DeviceWorld::kAspectExtent);
             edit.Hint(ViewHint::WorldSettingsChanged);
         }, true},
        {"device dialog after a layout edit", deviceEdit("a", 0.9f)},
        {"group", [&] {
             DocumentEdit edit(*doc);
             DeviceGroup g;
             g.name = "New Group";
             g.x1 = g.y1 = 100;
             doc->WorldForTest().groups.push_back(g);
             edit.Hint(ViewHint::GroupsChanged);
         }},
        {"import devices", [&] { ASSERT_TRUE(doc->ImportDevices(worldFile)); }},
        {"extent spin", [&] {
             DocumentEdit edit(*doc);
             doc->WorldForTest().SetActiveExtent(1);
         }, true},
        {"colour row", [&] {
             DocumentEdit edit(*doc);
             doc->SetColorRows(doc->GetColorRow() + 1, doc->maskColorRow);
         }},
        {"delete after a colour row", deleteDevice("b")},
        {"move after a delete", [&] {
             DocumentEdit edit(*doc);
             Named("a")->SetPosition({10, 10});
         }, false, true},
    };
    const size_t saveAt = 5;   // the state saved: after the macro rename

    doc->StartUndoHistory();
    doc->MarkSaved();
    std::vector<std::string> states{State()};
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].what);
        steps[i].edit();
        states.push_back(State());
        EXPECT_NE(states.back(), states[states.size() - 2]) << "the step changed nothing";
        EXPECT_EQ(doc->UndoStepCount(), i + 1) << "one step per edit";
        if (i + 1 == saveAt) doc->MarkSaved();
    }
    // Built before each undo and redo; the chain stays built unless the step moved the extent.
    std::vector<Device*> built;
    auto buildAll = [&] {
        doc->BuildWorld(nullptr, false);
        built.clear();
        for (Device* d : doc->World().devices)
            if (doc->World().IsBuilt(d, 0)) built.push_back(d);
    };
    auto sameState = [](const std::string& now, const std::string& want) {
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
        return ::testing::AssertionFailure() << "the records differ from byte " << at << " of " << want.size() << "\nnow  " << hex(now, at - 20) << "\nwant " << hex(want, at - 20);
    };
    auto keptBuilt = [&](const Step& step) {
        EXPECT_EQ(doc->WorldForTest().IndexOf(keep), 1);
        // Every device given back builds into this world's results, not the step's copy.
        for (Device* d : doc->WorldForTest().devices) EXPECT_EQ(d->GetWorld(), &doc->WorldForTest()) << d->GetName();
        if (!step.extent) {
            EXPECT_TRUE(doc->WorldForTest().IsBuilt(keep, 0)) << "an untouched device keeps its results";
        }
        if (step.keepsAll) {
            for (Device* d : built) EXPECT_TRUE(doc->World().IsBuilt(d, 0)) << d->GetName() << " keeps its results";
        }
    };
    for (size_t i = steps.size(); i-- > 0;) {
        SCOPED_TRACE(std::string("undo of ") + steps[i].what);
        buildAll();
        ASSERT_TRUE(doc->World().IsBuilt(keep, 0));
        table.Execute(Cmd::Undo);
        EXPECT_TRUE(sameState(State(), states[i]));
        EXPECT_EQ(doc->IsModified(), i != saveAt);
        keptBuilt(steps[i]);
    }
    EXPECT_FALSE(Enabled(Cmd::Undo));
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(std::string("redo of ") + steps[i].what);
        buildAll();
        table.Execute(Cmd::Redo);
        EXPECT_TRUE(sameState(State(), states[i + 1]));
        EXPECT_EQ(doc->IsModified(), i + 1 != saveAt);
        keptBuilt(steps[i]);
    }
    EXPECT_FALSE(Enabled(Cmd::Redo));
    EXPECT_EQ(CTellurixDoc::SaveDeviceRecord(keep), keepRecord);
}

// Undoing a device edit changes only that device: the selection stays, devices upstream
// keep their results, and the edited one gets back the results it had before the edit.
TEST_F(UndoRecordingTest, AnUndoKeepsTheSelectionAndTheResultsItDidNotTouch) {
    Device* source = Add("GRAD", {0, 0});
    Device* middle = Add("CHGT", {200, 0});
    Device* clamp = Add("CLMP", {400, 0});
    {
        DocumentEdit edit(*doc);
        ASSERT_TRUE(doc->WorldForTest().Connect(source->outputs[0], clamp->inputs[0], true));
    }
    doc->BuildWorld(nullptr, false);
    doc->SetSelectedDevice(clamp);
    {
        DocumentEdit edit(*doc, middle);
        Height(middle) = 0.5f;
        middle->Changed();
    }
    doc->BuildWorld(nullptr, false);
    ASSERT_TRUE(doc->WorldForTest().IsBuilt(clamp, 0));
    views.hints.clear();
    table.Execute(Cmd::Undo);
    EXPECT_EQ(Height(middle), 0.0f);
    EXPECT_EQ(doc->WorldForTest().devices[1], middle) << "loaded in place";
    EXPECT_EQ(doc->GetSelectedDevice(), clamp);
    EXPECT_TRUE(doc->World().IsBuilt(source, 0));
    EXPECT_TRUE(doc->World().IsBuilt(clamp, 0)) << "not below the edited device";
    EXPECT_TRUE(doc->World().IsBuilt(middle, 0)) << "its results from before the edit";
    table.Execute(Cmd::Redo);
    EXPECT_FALSE(doc->World().IsBuilt(middle, 0)) << "the redone edit builds again";
    table.Execute(Cmd::Undo);
    EXPECT_FALSE(doc->World().IsBuilt(middle, 0)) << "results come back once";
    for (const auto& h : views.hints) EXPECT_NE(h.hint, ViewHint::SelectionChanged);

    // A move or a rename changes nothing a build reads: undone, every result stays.
    doc->BuildWorld(nullptr, false);
    {
        DocumentEdit edit(*doc);
        source->SetPosition({0, 300});
        source->SetName("moved");
    }
    table.Execute(Cmd::Undo);
    EXPECT_EQ(source->GetPosition().y, 0);
    EXPECT_STRNE(source->GetName(), "moved");
    for (Device* d : {source, middle, clamp}) EXPECT_TRUE(doc->WorldForTest().IsBuilt(d, 0)) << d->GetName();
    table.Execute(Cmd::Redo);
    EXPECT_EQ(source->GetPosition().y, 300);
    EXPECT_TRUE(doc->WorldForTest().IsBuilt(clamp, 0));
    table.Execute(Cmd::Undo);

    // Undoing the link marks what was below it unbuilt; a device that goes takes the
    // selection with it.
    doc->BuildWorld(nullptr, false);
    table.Execute(Cmd::Undo);
    EXPECT_FALSE(clamp->IsPortConnected(0, PK_INPUT));
    EXPECT_FALSE(doc->WorldForTest().IsBuilt(clamp, 0));
    EXPECT_TRUE(doc->WorldForTest().IsBuilt(source, 0));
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
TEST_F(UndoRecordingTest, UndoingADeleteBringsTheDevicesBackSelected) {
    Device* source = Add("GRAD", {0, 0});
    Device* middle = Add("CLMP", {200, 0});
    Device* below = Add("CLMP", {400, 0});
    Device* beside = Add("GRAD", {0, 300});
    Link(source, middle);
    Link(middle, below);
    doc->BuildWorld(nullptr, false);
    ASSERT_TRUE(doc->World().IsBuilt(below, 0));
    doc->SetSelectedDevice(middle);
    const std::string before = State();
    {
        DocumentEdit edit(*doc);
        edit.World().DetachDevice(middle);
        middle->DisconnectAll();
        edit.World().RemoveDevice(middle);
        doc->SetSelectedDevice(nullptr);
        middle->DeleteSelf();
        edit.Graph();
    }
    ASSERT_EQ(doc->World().DeviceCount(), 3);
    const std::string after = State();
    doc->BuildWorld(nullptr, false);
    table.Execute(Cmd::Undo);
    EXPECT_EQ(State(), before);
    Device* back = At(1);
    EXPECT_EQ(doc->GetSelectedDevice(), back);
    EXPECT_TRUE(back->IsPortConnected(0, PK_INPUT));
    EXPECT_TRUE(below->IsPortConnected(0, PK_INPUT));
    for (Device* d : {source, back, below, beside}) EXPECT_TRUE(doc->World().IsBuilt(d, 0)) << d->GetName();
    table.Execute(Cmd::Redo);
    EXPECT_EQ(State(), after);
    EXPECT_EQ(doc->GetSelectedDevice(), nullptr);
}

// An edit made in a macro's tab, undone or redone, shows that tab; the tabs the user had open
// stay open, except one whose macro the step takes away.
TEST_F(UndoRecordingTest, UndoAndRedoKeepTheOpenTabsAndShowWhereTheStepWasMade) {
    auto* first = new MacroDev();
    doc->AddDevice(doc->WorldStack().front(), first, {0, 0});
    auto* second = new MacroDev();
    doc->AddDevice(doc->WorldStack().front(), second, {200, 0});
    doc->OpenWorld(&first->innerWorld);
    const int inner = first->innerWorld.DeviceCount();
    doc->AddDevice(&first->innerWorld, Make("CHGT"), {20, 20});   // made in the first tab
    doc->OpenWorld(&second->innerWorld);
    doc->SelectWorld(0);
    Add("CLMP", {400, 0});   // made at top level
    doc->SelectWorld(1);
    const std::deque<DeviceWorld*> tabs{doc->WorldStack().front(), &first->innerWorld, &second->innerWorld};
    ASSERT_EQ(doc->WorldStack(), tabs);

    table.Execute(Cmd::Undo);   // the top-level clamp
    EXPECT_EQ(doc->WorldStack(), tabs);
    EXPECT_EQ(doc->GetActiveWorld(), doc->WorldStack().front());
    doc->SelectWorld(2);
    table.Execute(Cmd::Undo);   // the device added in the first tab
    EXPECT_EQ(doc->WorldStack(), tabs);
    EXPECT_EQ(doc->GetActiveWorld(), &first->innerWorld);
    EXPECT_EQ(first->innerWorld.DeviceCount(), inner);
    table.Execute(Cmd::Redo);
    EXPECT_EQ(first->innerWorld.DeviceCount(), inner + 1);
    EXPECT_EQ(doc->GetActiveWorld(), &first->innerWorld);
    EXPECT_EQ(doc->WorldStack(), tabs);

    // Undoing the second macro's placing closes its tab.
    table.Execute(Cmd::Undo);
    table.Execute(Cmd::Undo);
    ASSERT_EQ(doc->UndoPosition(), 3);
    EXPECT_EQ(doc->World().DeviceCount(), 1);
    EXPECT_EQ(doc->WorldStack(), (std::deque<DeviceWorld*>{doc->WorldStack().front(), &first->innerWorld}));
    EXPECT_EQ(doc->GetActiveWorld(), doc->WorldStack().front());
}

// An edit that changes nothing records no step and marks nothing; a dropped edit that did
// change the world is still one.
TEST_F(UndoRecordingTest, AnEditThatChangesNothingIsNoStep) {
    Device* a = Add("CHGT");
    const size_t count = doc->UndoStepCount();
    doc->MarkSaved();
    DocumentEdit(*doc, a).Hint(ViewHint::ParametersEdited).End();
    DocumentEdit(*doc).RestartPreviews().End();
    {
        DocumentEdit edit(*doc);
        Height(a) = 0.5f;
        Height(a) = 0.0f;
    }
    EXPECT_EQ(doc->UndoStepCount(), count);
    EXPECT_FALSE(doc->IsModified());
    {
        DocumentEdit edit(*doc, a);
        Height(a) = 0.5f;
        EXPECT_FALSE(doc->IsModified());   // marked when it ends
        edit.Drop();
    }
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->UndoStepCount(), count + 1);
    table.Execute(Cmd::Undo);
    EXPECT_FALSE(doc->IsModified()) << "back at the saved state";
    EXPECT_EQ(Height(a), 0.0f);
    table.Execute(Cmd::Redo);
    EXPECT_TRUE(doc->IsModified());
}

// An edit made after the change it records (a drag's release) still starts from the state
// the last edit left.
TEST_F(UndoRecordingTest, ADragRecordedAtItsReleaseUndoesTheWholeDrag) {
    Device* a = Add("CHGT", {0, 0});
    for (int x = 1; x <= 5; ++x) a->SetPosition({x * 10, 0});
    DocumentEdit(*doc).Hint(ViewHint::GroupsChanged).End();
    table.Execute(Cmd::Undo);
    EXPECT_EQ(a->GetPosition().x, 0);
    table.Execute(Cmd::Redo);
    EXPECT_EQ(a->GetPosition().x, 50);
}

// A window's live changes under one key are one step; any other edit, or an undo, between
// two of them starts a new one.
TEST_F(UndoRecordingTest, EditsUnderOneKeyMergeIntoOneStep) {
    Add("CHGT");
    Add("CHGT");
    const int key = 0;
    auto live = [&](int at, float h) {
        DocumentEdit edit(*doc, At(at));
        edit.MergeUnder(&key);
        Height(At(at)) = h;
    };
    const size_t start = doc->UndoStepCount();
    for (float h : {0.1f, 0.2f, 0.3f}) live(0, h);
    EXPECT_EQ(doc->UndoStepCount(), start + 1);
    table.Execute(Cmd::Undo);
    EXPECT_EQ(Height(At(0)), 0.0f);
    table.Execute(Cmd::Redo);
    EXPECT_EQ(Height(At(0)), 0.3f);

    live(0, 0.4f);   // after a redo: a step of its own
    EXPECT_EQ(doc->UndoStepCount(), start + 2);
    {
        DocumentEdit other(*doc, At(1));
        Height(At(1)) = 0.9f;
    }
    live(0, 0.5f);
    live(0, 0.6f);
    EXPECT_EQ(doc->UndoStepCount(), start + 4);
    table.Execute(Cmd::Undo);
    EXPECT_EQ(Height(At(0)), 0.4f);
    EXPECT_EQ(Height(At(1)), 0.9f);
    table.Execute(Cmd::Undo);
    EXPECT_EQ(Height(At(1)), 0.0f);
}

// Edits inside an open one are steps of it: one undo step for all.
TEST_F(UndoRecordingTest, NestedEditsAreOneStep) {
    const size_t start = doc->UndoStepCount();
    {
        DocumentEdit outer(*doc);
        Add("CHGT");
        Add("GRAD");
        outer.Graph();
    }
    EXPECT_EQ(doc->UndoStepCount(), start + 1);
    table.Execute(Cmd::Undo);
    EXPECT_EQ(doc->WorldForTest().DeviceCount(), 0);
}

TEST_F(UndoRecordingTest, NothingIsRecordedWhileAScriptHoldsTheWorld) {
    Add("CHGT");
    doc->SetScriptHoldsWorld(true);
    Add("CHGT");
    doc->SetScriptHoldsWorld(false);
    EXPECT_EQ(doc->UndoStepCount(), 0u) << "the steps before it have nothing true to go back to";
    EXPECT_TRUE(doc->IsModified());
}

TEST_F(UndoRecordingTest, TheHistoryIsBoundedByCountAndBytes) {
    Device* a = Add("CHGT");
    for (size_t i = 0; i < CTellurixDoc::kUndoMaxItems + 20; ++i) {
        DocumentEdit edit(*doc, a);
        Height(a) = float(i + 1) / 1000.0f;
    }
    EXPECT_EQ(doc->UndoStepCount(), CTellurixDoc::kUndoMaxItems);
    EXPECT_LE(doc->UndoBytes(), CTellurixDoc::kUndoMaxBytes);
    for (size_t i = 0; i < CTellurixDoc::kUndoMaxItems; ++i) table.Execute(Cmd::Undo);
    EXPECT_NEAR(Height(a), 20.0f / 1000.0f, 1e-6f) << "the oldest steps went";
}

// States share the records an edit did not touch, and the history counts a shared record once:
// 50 moves beside a large layout count far less than 50 copies of it, and each edit of the
// layout itself counts its own record.
TEST_F(UndoRecordingTest, TheHistoryCountsASharedRecordOnce) {
    auto* layout = static_cast<LayoutGenerator*>(Make(LayoutGenerator::kTag));
    ASSERT_NE(layout, nullptr);
    doc->AddDevice(doc->WorldStack().front(), layout, {0, 0});
    {
        DocumentEdit edit(*doc, layout);
        std::lock_guard<std::recursive_mutex> g(layout->Lock());
        for (int i = 0; i < 2000; ++i) {
            auto* box = static_cast<BoxShape*>(layout->CreateShape(kShapeBox));
            box->position = {float(i % 50) / 50.0f, float(i / 50) / 40.0f};
            box->size = {0.01f, 0.01f};
            layout->AddShape(box);
        }
        layout->Changed();
    }
    const size_t record = CTellurixDoc::SaveDeviceRecord(layout).size();
    ASSERT_GT(record, 100000u);
    Device* other = Add("CLMP", {300, 0});
    doc->StartUndoHistory();
    for (int i = 0; i < 50; ++i) {
        DocumentEdit edit(*doc);
        other->SetPosition({300 + i + 1, 0});
    }
    ASSERT_EQ(doc->UndoStepCount(), 50u);
    EXPECT_LT(doc->UndoBytes(), 2 * record) << "the layout's record is held once";
    const size_t moves = doc->UndoBytes();
    for (int i = 0; i < 5; ++i) {
        DocumentEdit edit(*doc, layout);
        layout->Changed();
        layout->plainMask = i % 2 ? 0 : 1;
    }
    EXPECT_GT(doc->UndoBytes(), moves + 4 * record) << "each edit of the layout holds a record of its own";
    for (int i = 0; i < 55; ++i) table.Execute(Cmd::Undo);
    EXPECT_EQ(other->GetPosition().x, 300);
}

TEST_F(UndoRecordingTest, AnUndoneWorldBuildsTheSameOutputsCellByCell) {
    Device* gradient = Add("GRAD");
    Device* clamp = Add("CLMP", {200, 20});
    Link(gradient, clamp);
    auto cells = [&] {
        doc->BuildWorld(nullptr, false);
        HFieldRef h = CastToHField(At(1)->GetOutputPacket(0, 0));
        EXPECT_TRUE(h);
        return h ? std::vector<float>(h->cells, h->cells + size_t(h->Width()) * size_t(h->Height())) : std::vector<float>();
    };
    const std::vector<float> before = cells();
    ASSERT_FALSE(before.empty());
    {
        DocumentEdit edit(*doc);
        edit.Graph();
        doc->WorldForTest().DetachDevice(gradient);   // unlinking
    }
    table.Execute(Cmd::Undo);
    ASSERT_EQ(doc->WorldForTest().DeviceCount(), 2);
    EXPECT_TRUE(At(1)->IsPortConnected(0, PK_INPUT));
    EXPECT_TRUE(doc->World().IsBuilt(At(1), 0)) << "its results from before the unlinking";
    EXPECT_TRUE(doc->WorldForTest().GetRootFlag());
    EXPECT_EQ(cells(), before);
}

} // namespace
