// The undo history and its door, DocumentEdit: the enabling rules, the open tabs, edits that
// change nothing, edits recorded at a drag's release, merging, nesting, scripts, the bounds and
// shared records. Sequences of the program's own commands are undone in editor/undotests.
#include "app/tests/AppTestSupport.h"

#include <algorithm>
#include <array>

#include "app/doc/DocumentEdit.h"
#include "app/frame/CommandIds.h"
#include "app/frame/CommandRouter.h"
#include "buildengine/macro/MacroDev.h"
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
    Device* At(int i) { return doc->WorldForTest().Devices()[size_t(i)]; }
    float& Height(Device* d) { return d->GetFloatParameter("Height"); }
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

// An edit made in a macro's tab, undone or redone, shows that tab; the tabs the user had open
// stay open, except one whose macro the step takes away.
TEST_F(UndoRecordingTest, UndoAndRedoKeepTheOpenTabsAndShowWhereTheStepWasMade) {
    auto* first = new MacroDev();
    doc->AddDevice(&doc->WorldForTest(), first, {0, 0});
    auto* second = new MacroDev();
    doc->AddDevice(&doc->WorldForTest(), second, {200, 0});
    doc->OpenWorld(&first->innerWorld);
    const int inner = first->innerWorld.DeviceCount();
    doc->AddDevice(&first->innerWorld, Make("CHGT"), {20, 20});   // made in the first tab
    doc->OpenWorld(&second->innerWorld);
    doc->SelectWorld(0);
    Add("CLMP", {400, 0});   // made at top level
    doc->SelectWorld(1);
    const std::vector<const DeviceWorld*> tabs{doc->WorldStack().front(), &first->innerWorld, &second->innerWorld};
    ASSERT_TRUE(std::ranges::equal(doc->WorldStack(), tabs));

    table.Execute(Cmd::Undo);   // the top-level clamp
    EXPECT_TRUE(std::ranges::equal(doc->WorldStack(), tabs));
    EXPECT_EQ(doc->GetActiveWorld(), doc->WorldStack().front());
    doc->SelectWorld(2);
    table.Execute(Cmd::Undo);   // the device added in the first tab
    EXPECT_TRUE(std::ranges::equal(doc->WorldStack(), tabs));
    EXPECT_EQ(doc->GetActiveWorld(), &first->innerWorld);
    EXPECT_EQ(first->innerWorld.DeviceCount(), inner);
    table.Execute(Cmd::Redo);
    EXPECT_EQ(first->innerWorld.DeviceCount(), inner + 1);
    EXPECT_EQ(doc->GetActiveWorld(), &first->innerWorld);
    EXPECT_TRUE(std::ranges::equal(doc->WorldStack(), tabs));

    // Undoing the second macro's placing closes its tab.
    table.Execute(Cmd::Undo);
    table.Execute(Cmd::Undo);
    ASSERT_EQ(doc->UndoPosition(), 3);
    EXPECT_EQ(doc->World().DeviceCount(), 1);
    EXPECT_TRUE(std::ranges::equal(doc->WorldStack(), std::vector<const DeviceWorld*>{&doc->World(), &first->innerWorld}));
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

// The views draw with the light the document published: what the last edit (each step of a
// merged one too), undo or redo left; a hint alone publishes nothing, nor an edit while a
// script holds the world.
TEST_F(UndoRecordingTest, TheViewsLightIsWhatTheLastEditOrUndoLeft) {
    using Light = std::array<float, 3>;
    auto setLight = [&](Light l, const void* key = nullptr) {
        DocumentEdit edit(*doc);
        edit.MergeUnder(key);
        edit.World().fields.lightDirection = l;
    };
    const Light first{0.6f, 0.0f, 0.8f}, second{0.0f, 0.6f, 0.8f}, dragged{0.0f, 0.0f, 1.0f};
    setLight(first);
    EXPECT_EQ(doc->ViewEngine().Light(), first);
    int key = 0;
    setLight(second, &key);
    EXPECT_EQ(doc->ViewEngine().Light(), second);
    setLight(dragged, &key);
    EXPECT_EQ(doc->ViewEngine().Light(), dragged) << "a merged step";
    table.Execute(Cmd::Undo);
    EXPECT_EQ(doc->ViewEngine().Light(), first);
    table.Execute(Cmd::Redo);
    EXPECT_EQ(doc->ViewEngine().Light(), dragged);

    doc->WorldForTest().fields.lightDirection = first;
    doc->UpdateAllViews(nullptr, ViewHint::LightChanged);
    EXPECT_EQ(doc->ViewEngine().Light(), dragged) << "a hint is no edit";
    doc->SetScriptHoldsWorld(true);
    setLight(second);
    doc->SetScriptHoldsWorld(false);
    EXPECT_EQ(doc->ViewEngine().Light(), dragged);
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
    doc->AddDevice(&doc->WorldForTest(), layout, {0, 0});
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

} // namespace

namespace {

// Back at the saved state by undo or redo, a save writes the saved file again byte for byte;
// every other state has a revision of its own, never one that an earlier state had.
TEST_F(UndoRecordingTest, TheSavedStateKeepsTheSavedFilesRevision) {
    Device* d = Add("CHGT");
    const std::string saved = scratch.path + "saved.trd";
    ASSERT_TRUE(doc->SaveDocument(saved));
    doc->MarkSaved();
    const std::vector<char> bytes = apptest::ReadBytes(saved);
    const uint64_t savedId = doc->WorldForTest().worldId;
    std::vector<uint64_t> seen{savedId};
    auto edit = [&](float h) {
        DocumentEdit e(*doc);
        Height(d) = h;
        d->Changed();
    };
    auto expectNew = [&] {
        const uint64_t id = doc->WorldForTest().worldId;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), id), 0) << std::hex << id;
        EXPECT_EQ(id >> 32, savedId >> 32);
        seen.push_back(id);
    };
    edit(0.25f);
    expectNew();
    table.Execute(Cmd::Undo);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(doc->WorldForTest().worldId, savedId);
    const std::string again = scratch.path + "again.trd";
    ASSERT_TRUE(doc->SaveDocument(again));
    EXPECT_EQ(apptest::ReadBytes(again), bytes);
    // A new edit from the saved state, its undo, a redo: none takes an id seen before.
    edit(0.75f);
    expectNew();
    table.Execute(Cmd::Undo);
    EXPECT_EQ(doc->WorldForTest().worldId, savedId);
    table.Execute(Cmd::Redo);
    expectNew();
    table.Execute(Cmd::Undo);
    table.Execute(Cmd::Undo);   // before the device was added
    EXPECT_TRUE(doc->IsModified());
    expectNew();
    table.Execute(Cmd::Redo);
    EXPECT_EQ(doc->WorldForTest().worldId, savedId);
    ASSERT_TRUE(doc->SaveDocument(again));
    EXPECT_EQ(apptest::ReadBytes(again), bytes);
}

} // namespace
