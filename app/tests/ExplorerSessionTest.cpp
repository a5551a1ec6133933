// The document's explorer session, which the explorer view and the layout view share: the
// world copy synchronised once per hint while a view shows the tiles and marked stale otherwise,
// changes a script kept from the copy taken on the next show, the tiles cleared only when the
// device they show changes (the preview lock holds it), the workers paused only when neither
// view shows the tiles, and the meshes made again at the next frame after a colour change.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/doc/DocumentEdit.h"
#include "app/doc/TellurixDoc.h"
#include "app/tests/AppTestSupport.h"

using namespace Tellurix;

namespace {

class SessionWorkers : public ExplorerWorkers {
public:
    void ResetWorkEvent() override { calls.push_back("reset work"); }
    void SetQuitEvent() override { calls.push_back("quit"); }
    void ResetQuitEvent() override { calls.push_back("reset quit"); }
    int GetWorkerCount() override { return 1; }
    bool IsWorkerRunning(int) override { return false; }
    void ClearTiles() override { calls.push_back("clear"); }
    void StartThreads() override { calls.push_back("start"); }
    void SyncWorld(bool clear) override { calls.push_back(clear ? "sync clear" : "sync keep"); }
    void RebuildMeshes(const DisplaySettings&) override { calls.push_back("meshes"); }
    std::vector<std::string> Take() { return std::exchange(calls, {}); }
    std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

class ExplorerSessionTest : public apptest::DocFixture {
protected:
    void SetUp() override {
        DocFixture::SetUp();
        doc->explorer.workers = &workers;
    }
    void TearDown() override {
        doc->explorer.workers = &doc->explorer.adapter;
        DocFixture::TearDown();
    }
    Device* Add(const char* tag) {
        Device* d = Make(tag);
        EXPECT_TRUE(d) << tag;
        doc->WorldForTest().AddDevice(d);
        return d;
    }
    ExplorerSession& session() { return doc->explorer.session; }
    SessionWorkers workers;
};

} // namespace

TEST_F(ExplorerSessionTest, WorldHintsSyncTheCopyOnceWhileShownAndMarkItStaleOtherwise) {
    struct Case {
        ViewHint hint;
        Calls shown;      // the workers' calls while a view shows the tiles
        bool flag;        // the explorer's flag bit
    };
    const Case cases[] = {
        {ViewHint::WorldLoaded, {"sync clear"}, true},       {ViewHint::DevicesAdded, {"sync clear"}, true},
        {ViewHint::GraphEdited, {"sync clear"}, true},       {ViewHint::UndoApplied, {"sync clear"}, true},
        {ViewHint::WorldSettingsChanged, {"sync keep"}, false}, {ViewHint::ParametersEdited, {"sync clear"}, false},
        {ViewHint::LightChanged, {}, false},                 {ViewHint::WaterChanged, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.hint));
        // Both views shown: still one synchronisation.
        session().Show(ExplorerSession::kExplorerView);
        session().Show(ExplorerSession::kLayoutView);
        workers.Take();
        session().ClearFlags();
        doc->UpdateAllViews(nullptr, c.hint);
        EXPECT_EQ(workers.Take(), c.shown);
        EXPECT_FALSE(session().Stale());
        EXPECT_EQ(session().Flags(), c.flag ? ExplorerSession::kWorldChanged : 0u);
        // Hidden: nothing is synchronised, the copy is stale for a world change.
        session().Hide(ExplorerSession::kExplorerView);
        session().Hide(ExplorerSession::kLayoutView);
        workers.Take();
        doc->UpdateAllViews(nullptr, c.hint);
        EXPECT_TRUE(workers.Take().empty());
        EXPECT_EQ(session().Stale(), !c.shown.empty());
        // Shown again: a stale copy is taken with the tiles cleared.
        session().Show(ExplorerSession::kLayoutView);
        const Calls again = c.shown.empty() ? Calls{"start"} : Calls{"sync clear", "start"};
        EXPECT_EQ(workers.Take(), again);
        session().Hide(ExplorerSession::kLayoutView);
    }
}

// An edit that sends no world hint (a bypass restarts the previews only; the water box sends
// the extent's) still reaches the copy: at its own hints while a view shows the tiles, at the
// next show otherwise, and a build's end takes what was left. A hint after no edit copies
// nothing.
TEST_F(ExplorerSessionTest, AnEditWithoutAWorldHintReachesTheCopyAtTheNextHint) {
    Device* d = Add("BPRL");
    session().Show(ExplorerSession::kLayoutView);
    doc->UpdateAllViews(nullptr, ViewHint::GraphEdited);   // the first copy
    workers.Take();
    const auto edit = [&](ViewHint hint) {
        DocumentEdit e(*doc);
        d->SetBypassed(!d->IsBypassed());
        d->Touch();
        e.Hint(hint);
    };
    for (ViewHint hint : {ViewHint::PreviewsRestarted, ViewHint::ExtentChanged, ViewHint::DeviceChanged}) {
        SCOPED_TRACE(int(hint));
        edit(hint);
        EXPECT_EQ(workers.Take(), Calls{"sync clear"});
        doc->UpdateAllViews(nullptr, ViewHint::BuildDone);
        EXPECT_TRUE(workers.Take().empty()) << "nothing changed since";
    }
    // An edit that told nobody: the build's end takes it.
    {
        DocumentEdit e(*doc);
        d->SetBypassed(!d->IsBypassed());
        d->Touch();
    }
    EXPECT_TRUE(workers.Take().empty());
    doc->UpdateAllViews(nullptr, ViewHint::BuildDone);
    EXPECT_EQ(workers.Take(), Calls{"sync clear"});
    // Hidden: stale, and taken when shown again.
    session().Hide(ExplorerSession::kLayoutView);
    workers.Take();
    edit(ViewHint::PreviewsRestarted);
    EXPECT_TRUE(workers.Take().empty());
    EXPECT_TRUE(session().Stale());
    session().Show(ExplorerSession::kLayoutView);
    EXPECT_EQ(workers.Take(), (Calls{"sync clear", "start"}));
}

TEST_F(ExplorerSessionTest, TheWorkersPauseOnlyWhenNeitherViewShowsTheTiles) {
    session().Show(ExplorerSession::kExplorerView);
    session().Show(ExplorerSession::kLayoutView);
    EXPECT_EQ(workers.Take(), Calls{"start"});
    session().Hide(ExplorerSession::kExplorerView);
    EXPECT_TRUE(workers.Take().empty());
    EXPECT_TRUE(session().Shown());
    session().Hide(ExplorerSession::kLayoutView);
    EXPECT_EQ(workers.Take(), (Calls{"reset work", "quit"}));
    session().Hide(ExplorerSession::kLayoutView);   // hidden twice: nothing more
    EXPECT_TRUE(workers.Take().empty());
}

// While a script thread holds the world no view copies it, the layout view neither; what the
// script changed is taken when a view shows the tiles again, even after a hide.
TEST_F(ExplorerSessionTest, ChangesSkippedWhileAScriptHoldsTheWorldAreTakenOnTheNextShow) {
    session().Show(ExplorerSession::kLayoutView);
    workers.Take();
    doc->SetScriptHoldsWorld(true);
    doc->UpdateAllViews(nullptr, ViewHint::GraphEdited);
    session().Sync(true);   // the layout view's deferred resync, the shape editor's
    EXPECT_TRUE(workers.Take().empty());
    EXPECT_TRUE(session().Stale());
    session().Hide(ExplorerSession::kLayoutView);
    session().Show(ExplorerSession::kExplorerView);   // still held: nothing copied
    EXPECT_EQ(workers.Take(), (Calls{"reset work", "quit", "start"}));
    session().Hide(ExplorerSession::kExplorerView);
    doc->SetScriptHoldsWorld(false);
    workers.Take();
    session().Show(ExplorerSession::kExplorerView);
    EXPECT_EQ(workers.Take(), (Calls{"sync clear", "start"}));
    EXPECT_FALSE(session().Stale());
}

// The tiles are of the view device, else the preview-locked device, else the selected one:
// they are cleared when that changes and kept while the lock holds them.
TEST_F(ExplorerSessionTest, TheTilesFollowTheirDeviceAndThePreviewLockHoldsThem) {
    Device* a = Add("BPRL");
    Device* b = Add("BPRL");
    session().Show(ExplorerSession::kExplorerView);
    workers.Take();
    doc->SetSelectedDevice(a);
    EXPECT_EQ(workers.Take(), Calls{"clear"});
    doc->OnLockPreview();   // on a
    EXPECT_TRUE(workers.Take().empty());
    doc->SetSelectedDevice(b);
    EXPECT_EQ(doc->explorer.core.GetTargetId(), a->GetId());
    EXPECT_TRUE(workers.Take().empty());
    doc->OnLockPreview();   // on b, the selected device
    EXPECT_EQ(doc->explorer.core.GetTargetId(), b->GetId());
    EXPECT_EQ(workers.Take(), Calls{"clear"});
    doc->OnLockPreview();   // released: still b
    EXPECT_TRUE(workers.Take().empty());
    // Hidden, the tiles are cleared when a view shows them again.
    session().Hide(ExplorerSession::kExplorerView);
    doc->SetSelectedDevice(a);
    workers.Take();
    session().Show(ExplorerSession::kLayoutView);
    EXPECT_EQ(workers.Take(), (Calls{"clear", "start"}));
}

// Colours (and, baking, the light) changed while the tiles were hidden or shown: the meshes are
// made again at the next frame, once.
TEST_F(ExplorerSessionTest, TheMeshesAreMadeAgainAtTheNextFrameAfterAColourChange) {
    doc->UpdateAllViews(nullptr, ViewHint::ColorTableChanged);
    EXPECT_TRUE(workers.Take().empty());
    session().Show(ExplorerSession::kExplorerView);
    workers.Take();
    session().BeforeFrame();
    session().BeforeFrame();
    EXPECT_EQ(workers.Take(), Calls{"meshes"});
    doc->UpdateAllViews(nullptr, ViewHint::LightChanged);
    session().BeforeFrame();
    EXPECT_TRUE(workers.Take().empty());
    doc->explorer.core.settings.bake = true;
    doc->UpdateAllViews(nullptr, ViewHint::LightChanged);
    session().BeforeFrame();
    EXPECT_EQ(workers.Take(), Calls{"meshes"});
}

TEST_F(ExplorerSessionTest, ANewWorldForgetsTheSharedCamera) {
    EXPECT_FALSE(session().CameraStored());
    session().StoreCamera(1.0f, 2.0f, 3.0f, 0.0f);
    EXPECT_TRUE(session().CameraStored());
    doc->UpdateAllViews(nullptr, ViewHint::DevicesAdded);
    EXPECT_TRUE(session().CameraStored());
    doc->UpdateAllViews(nullptr, ViewHint::WorldLoaded);
    EXPECT_FALSE(session().CameraStored());
}
