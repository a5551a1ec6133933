// Recording the undo history after edits: the enabling rules over a sequence of edits, both
// kinds of item, the redo branch, the bounds, and an undone world that builds as before.
#include "app/tests/AppTestSupport.h"

#include "app/doc/DocumentEdit.h"

#include "app/frame/CommandIds.h"
#include "app/frame/CommandRouter.h"
#include "core/packet/HField.h"

using namespace Tellurix;

namespace {

class UndoRecordingTest : public apptest::DocFixture {
protected:
    void SetUp() override {
        DocFixture::SetUp();
        doc->AddViewCommands(table);
        doc->StartUndoHistory();
    }
    Device* Add(const char* tag, IntPoint at = {10, 20}) {
        Device* d = Make(tag);
        EXPECT_TRUE(d) << tag;
        DocumentEdit edit(*doc);
        doc->AddDevice(&doc->mainWorld, d, at);
        return d;
    }
    bool Enabled(int id) {
        CommandState s;
        table.UpdateState(id, s);
        return s.enabled;
    }
    // {undo enabled, redo enabled}
    std::pair<bool, bool> Rules() { return {Enabled(Cmd::Undo), Enabled(Cmd::Redo)}; }
    Device* At(int i) { return doc->mainWorld.devices[size_t(i)]; }
    float& Height(Device* d) { return d->GetFloatParameter("Height"); }
    CommandTable table;
};

using Rule = std::pair<bool, bool>;

TEST_F(UndoRecordingTest, EnablingFollowsASequenceOfEditsUndosAndRedos) {
    EXPECT_EQ(doc->undo.items.size(), 1u);   // the world as it started
    EXPECT_EQ(Rules(), Rule(false, false));
    Add("CHGT");
    EXPECT_EQ(Rules(), Rule(true, false));
    Add("GRAD");
    EXPECT_EQ(Rules(), Rule(true, false));
    table.Execute(Cmd::Undo);
    EXPECT_EQ(doc->mainWorld.DeviceCount(), 1);
    EXPECT_EQ(Rules(), Rule(true, true));
    table.Execute(Cmd::Undo);
    EXPECT_EQ(doc->mainWorld.DeviceCount(), 0);
    EXPECT_EQ(Rules(), Rule(false, true));
    table.Execute(Cmd::Undo);   // nothing older
    EXPECT_EQ(doc->undo.position, 2);
    table.Execute(Cmd::Redo);
    table.Execute(Cmd::Redo);
    EXPECT_EQ(doc->mainWorld.DeviceCount(), 2);
    EXPECT_STREQ(At(1)->GetTag(), "GRAD");
    EXPECT_EQ(Rules(), Rule(true, false));
    EXPECT_TRUE(doc->IsModified());

    // A new edit after an undo drops what Redo would have reached.
    table.Execute(Cmd::Undo);
    Add("CLMP");
    EXPECT_EQ(doc->undo.position, 0);
    EXPECT_EQ(doc->undo.items.size(), 3u);
    EXPECT_EQ(Rules(), Rule(true, false));
    table.Execute(Cmd::Undo);
    EXPECT_EQ(doc->mainWorld.DeviceCount(), 1);
    table.Execute(Cmd::Redo);
    ASSERT_EQ(doc->mainWorld.DeviceCount(), 2);
    EXPECT_STREQ(At(1)->GetTag(), "CLMP");

    // Loading or starting a world starts the history again.
    doc->StartUndoHistory();
    EXPECT_EQ(Rules(), Rule(false, false));
}

TEST_F(UndoRecordingTest, DeviceItemsGiveBackEachDevicesValuesInTurn) {
    Device* a = Add("CHGT");
    Device* b = Add("CHGT");
    auto edit = [&](Device* d, float h) {
        DocumentEdit values(*doc, d);
        Height(d) = h;
    };
    edit(a, 0.25f);
    edit(a, 0.5f);
    EXPECT_EQ(doc->undo.items[0].kind, 2);
    EXPECT_EQ(doc->undo.items[0].deviceIndex, 0);
    edit(b, 0.75f);   // another device's item before it: the state before is kept whole

    const size_t count = doc->undo.items.size();
    table.Execute(Cmd::Undo);
    EXPECT_EQ(Height(At(0)), 0.5f);
    EXPECT_EQ(Height(At(1)), 0.0f);
    table.Execute(Cmd::Undo);
    EXPECT_EQ(Height(At(0)), 0.25f);
    table.Execute(Cmd::Undo);
    EXPECT_EQ(Height(At(0)), 0.0f);
    EXPECT_EQ(Height(At(1)), 0.0f);
    for (int i = 0; i < 3; ++i) table.Execute(Cmd::Redo);
    EXPECT_EQ(Height(At(0)), 0.5f);
    EXPECT_EQ(Height(At(1)), 0.75f);
    EXPECT_EQ(doc->undo.items.size(), count);

    // A device item after a snapshot applies onto the same device without replacing it.
    table.Execute(Cmd::Undo);
    Device* same = At(1);
    table.Execute(Cmd::Redo);
    EXPECT_EQ(At(1), same);
}

// A dialog's OK that changed nothing (the library dialogs answer OK as a change) is no step:
// the next Ctrl+Z still undoes the edit before it.
TEST_F(UndoRecordingTest, AnEditThatLeftTheDeviceAsItWasAddsNoItem) {
    Device* a = Add("CHGT");
    const size_t count = doc->undo.items.size();
    doc->MarkSaved();
    DocumentEdit(*doc, a).Hint(ViewHint::ParametersEdited).End();
    EXPECT_EQ(doc->undo.items.size(), count);
    EXPECT_FALSE(doc->IsModified());
    table.Execute(Cmd::Undo);
    EXPECT_EQ(doc->mainWorld.DeviceCount(), 0);
}

// The modified mark is the change stamp against the one saved: an edit moves it, a dropped
// edit does not, and an undo back past the save is a change again.
TEST_F(UndoRecordingTest, AnEditMarksTheWorldAndADroppedOneDoesNot) {
    Device* a = Add("CHGT");
    doc->MarkSaved();
    DocumentEdit dropped(*doc);
    Height(a) = 0.5f;
    Height(a) = 0.0f;
    dropped.Drop();
    EXPECT_FALSE(doc->IsModified());
    {
        DocumentEdit edit(*doc, a);
        Height(a) = 0.5f;
        EXPECT_FALSE(doc->IsModified());   // marked when it ends
    }
    EXPECT_TRUE(doc->IsModified());
    doc->MarkSaved();
    table.Execute(Cmd::Undo);
    EXPECT_TRUE(doc->IsModified());
}

// A window's live changes under one key are one step; any other edit, or an undo, between
// two of them starts a new one.
TEST_F(UndoRecordingTest, EditsUnderOneKeyMergeIntoOneStep) {
    Add("CHGT");
    Add("CHGT");
    const int key = 0;
    // Undo may give back a snapshot: the devices are named by their place.
    auto live = [&](int at, float h) {
        DocumentEdit edit(*doc, At(at));
        edit.MergeUnder(&key);
        Height(At(at)) = h;
    };
    const size_t start = doc->undo.items.size();
    for (float h : {0.1f, 0.2f, 0.3f}) live(0, h);
    EXPECT_EQ(doc->undo.items.size(), start + 1);
    table.Execute(Cmd::Undo);
    EXPECT_EQ(Height(At(0)), 0.0f);
    table.Execute(Cmd::Redo);
    EXPECT_EQ(Height(At(0)), 0.3f);

    live(0, 0.4f);   // after a redo: a step of its own
    EXPECT_EQ(doc->undo.items.size(), start + 2);
    {
        DocumentEdit other(*doc, At(1));
        Height(At(1)) = 0.9f;
    }
    live(0, 0.5f);
    live(0, 0.6f);
    EXPECT_EQ(doc->undo.items.size(), start + 4);
    table.Execute(Cmd::Undo);
    EXPECT_EQ(Height(At(0)), 0.4f);
    EXPECT_EQ(Height(At(1)), 0.9f);
}

TEST_F(UndoRecordingTest, NothingIsRecordedWhileAScriptHoldsTheWorld) {
    doc->SetScriptHoldsWorld(true);
    Add("CHGT");
    doc->SetScriptHoldsWorld(false);
    EXPECT_EQ(doc->undo.items.size(), 1u);
}

TEST_F(UndoRecordingTest, TheHistoryIsBoundedByCountAndBytesOldestFirst) {
    for (size_t i = 0; i < CTellurixDoc::kUndoMaxItems + 20; ++i) DocumentEdit(*doc).End();
    EXPECT_EQ(doc->undo.items.size(), CTellurixDoc::kUndoMaxItems);

    CTellurixDoc::UndoHistory history;
    for (int i = 0; i < 5; ++i) {
        CTellurixDoc::UndoItem item;
        item.kind = 2;
        item.deviceIndex = i;
        item.bytes = 400;
        history.Push(item, 100, 1000);
    }
    ASSERT_EQ(history.items.size(), 2u);   // the newest two fit in 1000 bytes
    EXPECT_EQ(history.items[0].deviceIndex, 4);
    EXPECT_EQ(history.items[1].deviceIndex, 3);
    CTellurixDoc::UndoItem big;
    big.bytes = 5000;
    history.Push(big, 100, 1000);   // one item beyond the bound still stays
    EXPECT_EQ(history.items.size(), 1u);
}

TEST_F(UndoRecordingTest, AnUndoneWorldBuildsTheSameOutputsCellByCell) {
    doc->mainWorld.GetActiveExtent().resolution = 32;
    Device* gradient = Add("GRAD");
    Device* clamp = Add("CLMP", {200, 20});
    ASSERT_TRUE(doc->mainWorld.Connect(gradient->outputs[0], clamp->inputs[0], false));
    doc->OnGraphEdited();
    auto cells = [&] {
        doc->BuildWorld(nullptr, false);
        HFieldRef h = CastToHField(At(1)->GetOutputPacket(0, 0));
        EXPECT_TRUE(h);
        return h ? std::vector<float>(h->cells, h->cells + size_t(h->Width()) * size_t(h->Height())) : std::vector<float>();
    };
    const std::vector<float> before = cells();
    ASSERT_FALSE(before.empty());

    doc->mainWorld.DetachDevice(gradient);   // unlinking
    doc->OnGraphEdited();
    table.Execute(Cmd::Undo);
    ASSERT_EQ(doc->mainWorld.DeviceCount(), 2);
    EXPECT_TRUE(At(1)->IsPortConnected(0, PK_INPUT));
    EXPECT_FALSE(doc->mainWorld.IsBuilt(At(1), 0));   // a snapshot comes back unbuilt
    EXPECT_TRUE(doc->mainWorld.GetRootFlag());
    EXPECT_EQ(cells(), before);
}

} // namespace
